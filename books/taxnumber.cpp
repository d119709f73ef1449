/*
 * Checks Turkish tax numbers by their check digits and turns the stored number back into text.
 * Typed text is trimmed, padded to ten digits when shorter, and then has to pass as one of the two
 * kinds; the length alone decides which check can apply.
 */
#include "books/taxnumber.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

bool allDigits(QStringView s)
{
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return !s.isEmpty();
}

int digit(QStringView s, int i)
{
    return s[i].unicode() - u'0';
}

} // namespace

namespace TaxNumber {

bool validVkn(QStringView d)
{
    if (d.size() != 10 || !allDigits(d))
        return false;
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
        // For 0002469136 the nine terms are 9, 5, 5, 8, 9, 0, 7, 3 and 8, in sum 54, so the check
        // digit is 6.
        const int shifted = (digit(d, i) + 9 - i) % 10;
        // 9 stays 9; the others are weighted by a power of two, modulo 9.
        sum += shifted == 9 ? 9 : (shifted * (1 << (9 - i))) % 9;
    }
    return (10 - sum % 10) % 10 == digit(d, 9);
}

bool validTckn(QStringView d)
{
    if (d.size() != 11 || !allDigits(d) || d[0] == u'0')
        return false;
    const int odd = digit(d, 0) + digit(d, 2) + digit(d, 4) + digit(d, 6) + digit(d, 8);
    const int even = digit(d, 1) + digit(d, 3) + digit(d, 5) + digit(d, 7);
    // The difference can be negative, and % keeps the sign: 1 * 7 - 36 = -29 gives -9, which the
    // added 10 turns into 1.
    if (((odd * 7 - even) % 10 + 10) % 10 != digit(d, 9))
        return false;
    int sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += digit(d, i);
    return sum % 10 == digit(d, 10);
}

Kind kindOf(QStringView digits)
{
    if (validVkn(digits))
        return Kind::Vkn;
    if (validTckn(digits))
        return Kind::Tckn;
    return Kind::None;
}

QString text(double stored)
{
    if (stored == 0 || !std::isfinite(stored))
        return QString();
    const QString plain = QString::number(stored, 'f', 0);
    // Padding such a value would make it look like a VKN, so it is shown as it is.
    if (stored < 0 || std::floor(stored) != stored || plain.size() > 11)
        return QString::number(stored, 'g', 15);
    return plain.size() < 10 ? plain.rightJustified(10, u'0') : plain;
}

QString invalidMessage()
{
    return u"Vergi numarası geçersiz (kontrol hanesi)."_s;
}

QString typedTextError(const QString& typed)
{
    const QString t = typed.trimmed();
    if (t.isEmpty())
        return QString();
    if (!allDigits(t))
        return invalidMessage();
    const QString padded = t.size() < 10 ? t.rightJustified(10, u'0') : t;
    return kindOf(padded) == Kind::None ? invalidMessage() : QString();
}

} // namespace TaxNumber
