/*
 * Does money arithmetic on whole kuruş in 128-bit integers, so that binary fractions do not
 * disturb the rounding. A double is split into decimal digits and a power of ten, shifted to the
 * wanted number of places with halves going away from zero, and checked against the limit before
 * it is narrowed to 64 bits. fromDouble() and multiply() take that whole path; roundTo() and
 * divide() return doubles and skip the limit check. No state is kept between calls.
 */
#include "data/money.h"

#include "data/errors.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

using Int128 = __int128;

/// A finite double as mantissa × 10^exponent from its shortest round-trip decimal form.
struct Decimal
{
    Int128 mantissa = 0;
    int exponent = 0;
};

Decimal decimalOf(double value)
{
    // 'e' with the shortest precision gives "d.ddddde±x" with no more digits than needed.
    const QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
    Decimal d;
    bool negative = false;
    int i = 0;
    if (i < text.size() && text.at(i) == u'-') {
        negative = true;
        ++i;
    }
    int fractionDigits = 0;
    bool inFraction = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'.') {
            inFraction = true;
        } else if (c.isDigit()) {
            d.mantissa = d.mantissa * 10 + c.digitValue();
            if (inFraction)
                ++fractionDigits;
        } else {
            break;
        }
    }
    int exponent = 0;
    if (i < text.size() && (text.at(i) == u'e' || text.at(i) == u'E'))
        exponent = text.mid(i + 1).toInt();
    d.exponent = exponent - fractionDigits;
    if (negative)
        d.mantissa = -d.mantissa;
    return d;
}

// The callers keep n at 36 or below; 10^38 is the last power of ten an Int128 holds.
Int128 pow10(int n)
{
    Int128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

/// n ÷ d rounded half away from zero; d > 0.
Int128 divRound(Int128 n, Int128 d)
{
    const bool negative = n < 0;
    const Int128 a = negative ? -n : n;
    // Adding half the divisor before the truncating division rounds halves up on the magnitude:
    // -25 ÷ 10 gives (25 + 5) / 10 = 3, then -3.
    const Int128 q = (a + d / 2) / d;
    return negative ? -q : q;
}

constexpr Int128 kLimit = Int128(Money::kMaxKurus);

/// mantissa × 10^(exponent + places), rounded half away from zero; beyond the range raises.
Int128 scaled(const Decimal& d, int places)
{
    // For 1.005 at 2 places the shift is -3 + 2 = -1, so 1005 is divided by 10 and rounds to 101.
    const int shift = d.exponent + places;
    if (d.mantissa == 0)
        return 0;
    if (shift >= 0) {
        if (shift > 20)
            throw ConvertError(Money::tooLargeMessage());
        return d.mantissa * pow10(shift);
    }
    // A mantissa has at most 34 digits (a product of two), so dividing by 10^37 or more rounds to
    // 0. Returning here also keeps pow10() from overflowing.
    if (shift < -36)
        return 0;
    return divRound(d.mantissa, pow10(-shift));
}

Money::Kurus checked(Int128 v)
{
    if (v > kLimit || v < -kLimit)
        throw ConvertError(Money::tooLargeMessage());
    return Money::Kurus(v);
}

void requireFinite(double value)
{
    if (!std::isfinite(value))
        throw ConvertError(Money::tooLargeMessage());
}

} // namespace

namespace Money {

QString tooLargeMessage()
{
    return u"Tutar çok büyük: bir tutar en çok 10.000.000.000.000 lira olabilir"_s;
}

Kurus fromDouble(double value)
{
    requireFinite(value);
    // A coarse bound, ten times the real limit, which checked() applies after the rounding.
    if (std::fabs(value) > 1e14)
        throw ConvertError(tooLargeMessage());
    return checked(scaled(decimalOf(value), 2));
}

double toDouble(Kurus amount)
{
    // Dividing the exact integer by 100 gives the double nearest to the decimal.
    return double(amount) / 100.0;
}

double roundTo(double value, int decimals)
{
    if (!std::isfinite(value) || value == 0)
        return value;
    decimals = qBound(0, decimals, 8);
    // Doubles this large are whole numbers, so there are no decimals to round.
    if (std::fabs(value) >= 1e17)
        return value;
    const Int128 units = scaled(decimalOf(value), decimals);
    return double(units) / double(pow10(decimals));
}

Kurus multiply(double quantity, double price)
{
    requireFinite(quantity);
    requireFinite(price);
    if (std::fabs(quantity) > 1e15 || std::fabs(price) > 1e15) {
        // A zero factor is let through whatever the size of the other: scaled() returns 0 for a
        // zero mantissa.
        if (quantity != 0 && price != 0)
            throw ConvertError(tooLargeMessage());
    }
    Decimal q = decimalOf(quantity);
    const Decimal p = decimalOf(price);
    Decimal product;
    product.mantissa = q.mantissa * p.mantissa; // at most 17 + 17 digits
    // 1.5 × 0.333 is 15 × 333 = 4995 with exponent -1 - 3 = -4; scaled to kuruş that is 4995 /
    // 100, rounded to 50.
    product.exponent = q.exponent + p.exponent;
    return checked(scaled(product, 2));
}

double divide(Kurus amount, double quantity, int decimals)
{
    requireFinite(quantity);
    decimals = qBound(0, decimals, 8);
    const Decimal q = decimalOf(quantity);
    if (q.mantissa == 0)
        throw ConvertError(u"Floating point division by zero"_s);
    // amount / 100 / (m × 10^e) × 10^decimals = amount × 10^(decimals - 2 - e) / m
    const int shift = decimals - 2 - q.exponent;
    // 1000 kuruş ÷ 3 at 4 decimals: the shift is 2, 100000 / 3 rounds to 33333, and the result is
    // 3.3333.
    Int128 numerator = amount;
    Int128 denominator = q.mantissa;
    // divRound() needs a positive divisor, so the sign moves to the numerator.
    if (denominator < 0) {
        denominator = -denominator;
        numerator = -numerator;
    }
    if (shift >= 0) {
        // Up to 18 the product still fits 128 bits, even for the largest qint64; beyond that the
        // quotient is computed in doubles.
        if (shift > 18)
            return double(amount) / 100.0 / quantity;
        numerator *= pow10(shift);
    } else {
        if (-shift > 18)
            return roundTo(double(amount) / 100.0 / quantity, decimals);
        denominator *= pow10(-shift);
    }
    return double(divRound(numerator, denominator)) / double(pow10(decimals));
}

Kurus mulDiv(Kurus amount, qint64 numerator, qint64 denominator)
{
    if (denominator <= 0)
        throw ConvertError(u"Floating point division by zero"_s);
    // The product of two 64-bit values fits 128 bits, so only the final result can be out of
    // range.
    return checked(divRound(Int128(amount) * numerator, denominator));
}

qint64 wholeRate(double rate)
{
    if (!std::isfinite(rate))
        return 0;
    // Keeps the conversion to qint64 below within its range.
    if (std::fabs(rate) > 1e15)
        throw ConvertError(tooLargeMessage());
    return qint64(std::nearbyint(rate)); // the default rounding mode: halves to even
}

Kurus add(Kurus a, Kurus b)
{
    return checked(Int128(a) + b);
}

double difference(double a, double b)
{
    // Subtracting whole kuruş removes binary residue: 0.3 - 0.1 is 30 - 10 = 20, which reads 0.2.
    try {
        return toDouble(fromDouble(a) - fromDouble(b));
    } catch (const ConvertError&) {
        return a - b;
    }
}

double rounded(double value)
{
    try {
        return toDouble(fromDouble(value));
    } catch (const ConvertError&) {
        return value;
    }
}

// The sign is written apart because -5 / 100 is 0 and would lose it: -5 gives "-0.05", with the
// remainder padded to two digits.
QString plainText(Kurus amount)
{
    const bool negative = amount < 0;
    const qint64 a = negative ? -amount : amount;
    return (negative ? u"-"_s : QString()) + QString::number(a / 100) + u'.' +
           QString::number(a % 100).rightJustified(2, u'0');
}

} // namespace Money
