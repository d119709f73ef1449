#include "data/textfold.h"

#include <QChar>

#include <algorithm>

namespace TextFold {

namespace {

/// The capitals outside ASCII that fold, and their small letters, in UTF-8.
struct TwoBytes
{
    unsigned char capital[2];
    unsigned char small[2];
};
constexpr TwoBytes kTurkish[] = {
    {{0xC4, 0xB0}, {'i', 0}},     // İ -> i
    {{0xC3, 0x87}, {0xC3, 0xA7}}, // Ç -> ç
    {{0xC4, 0x9E}, {0xC4, 0x9F}}, // Ğ -> ğ
    {{0xC3, 0x96}, {0xC3, 0xB6}}, // Ö -> ö
    {{0xC5, 0x9E}, {0xC5, 0x9F}}, // Ş -> ş
    {{0xC3, 0x9C}, {0xC3, 0xBC}}, // Ü -> ü
};
constexpr unsigned char kDotlessI[2] = {0xC4, 0xB1}; // ı

/// Folds the character at t (n bytes left, n > 0): its folded bytes into out, their number as
/// the result, the bytes it took in `taken`. Bytes that are no folding capital stand for
/// themselves, whatever they are.
inline int foldAt(const unsigned char* t, int n, int& taken, unsigned char out[2])
{
    const unsigned char b = t[0];
    taken = 1;
    if (b < 0x80) {
        if (b == 'I') {
            out[0] = kDotlessI[0];
            out[1] = kDotlessI[1];
            return 2;
        }
        out[0] = (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
        return 1;
    }
    if (b >= 0xC3 && b <= 0xC5 && n > 1) {
        for (const TwoBytes& f : kTurkish) {
            if (f.capital[0] == b && f.capital[1] == t[1]) {
                taken = 2;
                out[0] = f.small[0];
                out[1] = f.small[1];
                return f.small[1] ? 2 : 1;
            }
        }
    }
    out[0] = b;
    return 1;
}

} // namespace

char32_t foldChar(char32_t c)
{
    if (c < 0x80) {
        if (c == U'I')
            return 0x131;
        return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    }
    switch (c) {
    case 0x130: // İ
        return U'i';
    case 0xC7: // Ç
    case 0xD6: // Ö
    case 0xDC: // Ü
        return c + 0x20;
    case 0x11E: // Ğ
    case 0x15E: // Ş
        return c + 1;
    default:
        return c;
    }
}

QString fold(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Every folding capital and its small letter lie in the basic plane.
    for (QChar c : text)
        out.append(QChar(char16_t(foldChar(c.unicode()))));
    return out;
}

bool matches(const char* text, int textBytes, const char* pattern, int patternBytes, bool prefix,
             bool caseInsensitive)
{
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const auto* p = reinterpret_cast<const unsigned char*>(pattern);
    if (!caseInsensitive) {
        if (prefix)
            return textBytes >= patternBytes && std::equal(p, p + patternBytes, t);
        return textBytes == patternBytes && std::equal(p, p + patternBytes, t);
    }
    // Runs once per record of a filtered scan: the text is folded as it is compared.
    int ti = 0;
    int pi = 0;
    while (ti < textBytes) {
        if (pi == patternBytes)
            return prefix;
        unsigned char folded[2];
        int taken = 1;
        const int n = foldAt(t + ti, textBytes - ti, taken, folded);
        if (pi + n > patternBytes || folded[0] != p[pi] || (n == 2 && folded[1] != p[pi + 1]))
            return false;
        ti += taken;
        pi += n;
    }
    return pi == patternBytes;
}

QByteArray foldUtf8(const char* text, int bytes)
{
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    QByteArray out;
    out.reserve(bytes + bytes / 8);
    int i = 0;
    while (i < bytes) {
        unsigned char folded[2];
        int taken = 1;
        const int n = foldAt(t + i, bytes - i, taken, folded);
        out.append(reinterpret_cast<const char*>(folded), n);
        i += taken;
    }
    return out;
}

} // namespace TextFold
