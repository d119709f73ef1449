#include "books/yaziyacevir.h"

#include "data/errors.h"

using namespace Qt::StringLiterals;

namespace {

// Indexed by digit; zero has no word.
const char16_t* const hundredsWords[] = {u"",         u"Yüz",     u"İkiYüz",  u"ÜçYüz",
                                         u"DörtYüz",  u"BeşYüz",  u"AltıYüz", u"YediYüz",
                                         u"SekizYüz", u"DokuzYüz"};
const char16_t* const tensWords[] = {u"",     u"On",     u"Yirmi",  u"Otuz",   u"Kırk",
                                     u"Elli", u"Altmış", u"Yetmiş", u"Seksen", u"Doksan"};
const char16_t* const onesWords[] = {u"",    u"Bir",  u"İki",  u"Üç",    u"Dört",
                                     u"Beş", u"Altı", u"Yedi", u"Sekiz", u"Dokuz"};
// The seven three-digit groups of a lira amount, from 10^18 down to the ones.
const char16_t* const scaleWords[] = {u"KenTrilyon", u"KaTrilyon", u"Trilyon", u"Milyar",
                                      u"Milyon",     u"Bin",       u""};
constexpr int groupCount = 7;
constexpr int thousandsGroup = 5;

QString word(const char16_t* const table[], QChar digit)
{
    if (digit < u'0' || digit > u'9')
        return QString();
    return QString::fromUtf16(table[digit.unicode() - u'0']);
}

bool isDecimalInteger(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

/// Some digit, and no letter outside the separator's place (which may hold any character).
bool looksLikeAmount(const QString& amount)
{
    const qsizetype separator = amount.size() - 3;
    bool digit = false;
    for (qsizetype i = 0; i < amount.size(); ++i) {
        const QChar c = amount.at(i);
        if (i == separator)
            continue;
        if (c.isLetter())
            return false;
        digit = digit || (c >= u'0' && c <= u'9');
    }
    return digit;
}

} // namespace

QString YaziyaCevir(const QString& amount)
{
    // A text that is no number at all (a total gone "NAN" or "INF") has nothing to be worded;
    // the digit error below would only name two of its letters.
    if (!looksLikeAmount(amount))
        throw ConvertError(u"Tutar geçersiz"_s);
    const qsizetype n = amount.size();
    const QString kurusText = amount.right(2);
    if (!isDecimalInteger(kurusText))
        throw ConvertError(u"'%1' is not a valid integer value"_s.arg(kurusText));
    const int kurus = kurusText.toInt();

    QString lira = amount.left(n > 3 ? n - 3 : 0);
    const bool negative = lira.startsWith(u'-');
    if (negative)
        lira.remove(0, 1);
    qsizetype zeros = 0;
    while (zeros < lira.size() && lira[zeros] == u'0')
        ++zeros;
    lira.remove(0, zeros);
    if (lira.size() > groupCount * 3)
        throw ConvertError(u"Tutar çok büyük"_s);
    lira = lira.rightJustified(groupCount * 3, u'0');

    QString words;
    for (int group = 0; group < groupCount; ++group) {
        const QString digits = lira.mid(group * 3, 3);
        const bool thousandAlone = group == thousandsGroup && digits == u"001"_s;
        words += word(hundredsWords, digits[0]);
        words += word(tensWords, digits[1]);
        // A thousand is "Bin", not "BirBin".
        words += thousandAlone ? u"Bin"_s : word(onesWords, digits[2]);
        if (digits != u"000"_s && !thousandAlone)
            words += QString::fromUtf16(scaleWords[group]);
    }

    const QString kurusWords = word(tensWords, QChar(char16_t(u'0' + kurus / 10))) +
                               word(onesWords, QChar(char16_t(u'0' + kurus % 10)));

    QString result;
    // The sign gives no scale word; an amount that is zero after all is not worded as negative.
    if (negative && (lira != QString(groupCount * 3, u'0') || kurus != 0))
        result += u"Eksi"_s;
    result += words + u" Lira "_s + kurusWords;
    if (!kurusWords.isEmpty())
        result += u" Krş."_s;
    return result;
}
