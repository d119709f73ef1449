/*
 * Folds letter case by Turkish rules, both for QString text and for raw UTF-8 bytes. One
 * per-code-point rule, foldChar, serves every path, so the results agree for well-formed text. The
 * UTF-8 side decodes a letter, folds it and encodes it again; matches() does this while comparing
 * and stores no folded text, whereas foldUtf8() returns the folded bytes. For two-byte letters
 * matches() reads a table filled from the same rule on first use.
 */
#include "data/textfold.h"

#include <QChar>
#include <QList>

#include <algorithm>

namespace TextFold {

char32_t foldChar(char32_t c)
{
    if (c < 0x80) {
        if (c == U'I')
            return 0x131;
        if (c >= U'A' && c <= U'Z')
            return c + 32;
        return c;
    }
    if (c == 0x130)
        return U'i';
    return QChar::toLower(c);
}

QString fold(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // UCS-4 joins surrogate pairs, so a letter above U+FFFF is folded whole and split again below.
    for (char32_t c : text.toUcs4()) {
        const char32_t f = foldChar(c);
        if (QChar::requiresSurrogates(f)) {
            out.append(QChar(QChar::highSurrogate(f)));
            out.append(QChar(QChar::lowSurrogate(f)));
        } else {
            out.append(QChar(char16_t(f)));
        }
    }
    return out;
}

namespace {

/// Decodes one code point; malformed bytes stand for themselves.
char32_t decode(const unsigned char* s, int n, int& len)
{
    const unsigned char b = s[0];
    auto cont = [&](int i) { return i < n && (s[i] & 0xC0) == 0x80; };
    // Lead bytes 0xC0 and 0xC1 could only spell ASCII in two bytes, so they fall through to the
    // malformed case. There one byte is consumed and its value becomes the code point: a lone 0xFF
    // reads as U+00FF.
    if (b >= 0xC2 && b < 0xE0 && cont(1)) {
        len = 2;
        return char32_t(b & 0x1F) << 6 | (s[1] & 0x3F);
    }
    if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
        len = 3;
        return char32_t(b & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    }
    if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
        len = 4;
        return char32_t(b & 0x07) << 18 | char32_t(s[1] & 0x3F) << 12 | char32_t(s[2] & 0x3F) << 6 |
               (s[3] & 0x3F);
    }
    len = 1;
    return b;
}

// Needs room for four bytes in out and returns how many it wrote. U+0131 gives 0xC4 0xB1.
int encode(char32_t c, unsigned char* out)
{
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

/// The folds of the two-byte UTF-8 range (U+0080 to U+07FF, the Turkish letters among them),
/// worked out once by foldChar and kept encoded, ready to compare with the pattern's bytes.
struct TwoByteFolds
{
    struct Fold
    {
        unsigned char size;
        // A fold may differ in length from its two-byte source: U+0130 shrinks to the single byte
        // of i, while U+023A grows to the three bytes of U+2C65. Only the first size bytes count.
        unsigned char bytes[3];
    };
    Fold folded[0x800 - 0x80];
    TwoByteFolds()
    {
        for (char32_t c = 0x80; c < 0x800; ++c) {
            unsigned char buf[4];
            Fold& f = folded[c - 0x80];
            f.size = static_cast<unsigned char>(encode(foldChar(c), buf));
            std::copy(buf, buf + 3, f.bytes);
        }
    }
};

const TwoByteFolds& twoByteFolds()
{
    // Built on the first call; C++ makes this initialization happen once even when threads race to
    // it.
    static const TwoByteFolds folds;
    return folds;
}

} // namespace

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
    // Runs once per record of a filtered scan: no call out per letter.
    const TwoByteFolds::Fold* const fold2 = twoByteFolds().folded;
    int ti = 0;
    int pi = 0;
    while (ti < textBytes) {
        // Also keeps p[pi] below within the pattern. An empty pattern is therefore a prefix of
        // every text, but equals only an empty one.
        if (pi == patternBytes)
            return prefix;
        const unsigned char b = t[ti];
        if (b < 0x80 && b != 'I') {
            // The common case: one ASCII byte against one pattern byte.
            const unsigned char f = (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
            if (p[pi] != f)
                return false;
            ++ti;
            ++pi;
            continue;
        }
        int len = 1;
        unsigned char buf[4];
        const unsigned char* folded = buf;
        int n;
        // The same test as decode()'s two-byte branch; the 0xC2 bound keeps the index from going
        // negative. For 0xC4 0xB0 the code point is 0x130, the index 0xB0, and the fold one byte,
        // so ti moves by 2 and pi by 1.
        if (b >= 0xC2 && b < 0xE0 && ti + 1 < textBytes && (t[ti + 1] & 0xC0) == 0x80) {
            const TwoByteFolds::Fold& f =
                fold2[(unsigned(b & 0x1F) << 6 | (t[ti + 1] & 0x3F)) - 0x80];
            folded = f.bytes;
            n = f.size;
            len = 2;
        } else {
            const char32_t c = b < 0x80 ? char32_t(b) : decode(t + ti, textBytes - ti, len);
            n = encode(foldChar(c), buf);
        }
        // A pattern that ends inside a folded letter does not match, even as a prefix.
        if (pi + n > patternBytes)
            return false;
        for (int k = 0; k < n; ++k) {
            if (folded[k] != p[pi + k])
                return false;
        }
        ti += len;
        pi += n;
    }
    // The text is used up: leftover pattern bytes mean no match, with prefix too.
    return pi == patternBytes;
}

QByteArray foldUtf8(const char* text, int bytes)
{
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    QByteArray out;
    out.reserve(bytes);
    int i = 0;
    while (i < bytes) {
        // The same decoding as matches(), so that a stored folded key agrees with it.
        int len = 1;
        const char32_t c = t[i] < 0x80 ? char32_t(t[i]) : decode(t + i, bytes - i, len);
        unsigned char buf[4];
        const int n = encode(foldChar(c), buf);
        out.append(reinterpret_cast<const char*>(buf), n);
        i += len;
    }
    return out;
}

} // namespace TextFold
