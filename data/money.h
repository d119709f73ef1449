#pragma once

#include <QString>
#include <QtGlobal>

/// Amounts of money as whole kuruş, and the one rounding rule of the program: half away from
/// zero. A stored number is read by its shortest decimal form (the digits a user typed or the
/// program wrote), so 1.005 rounds to 1.01 although the double lies just below it.
namespace Money {
using Kurus = qint64;

/// The largest amount held exactly: 10^13 lira.
constexpr Kurus kMaxKurus = Kurus(1000000000000000LL);

/// The message of an amount beyond kMaxKurus (a ConvertError).
QString tooLargeMessage();

/// A stored number as kuruş, rounded half away from zero. Raises a ConvertError beyond
/// kMaxKurus or when the number is not finite.
Kurus fromDouble(double value);
/// The double nearest to the kuruş amount (what is stored).
double toDouble(Kurus amount);
/// `value` rounded to `decimals` places (0 to 8), half away from zero, by its shortest decimal
/// form; not finite stays as it is.
double roundTo(double value, int decimals);
/// `quantity` × `price` rounded to the kuruş, exactly (both read by their shortest decimal
/// form). Raises a ConvertError beyond kMaxKurus.
Kurus multiply(double quantity, double price);
/// `amount` ÷ `quantity` with `decimals` places (a unit price from a line total), rounded half
/// away from zero. `quantity` must not be 0.
double divide(Kurus amount, double quantity, int decimals = 4);
/// `amount` × `numerator` ÷ `denominator`, rounded half away from zero; `denominator` > 0.
Kurus mulDiv(Kurus amount, qint64 numerator, qint64 denominator);
/// A rate as the totals read it: a whole number, to nearest, halves to even.
qint64 wholeRate(double rate);
/// Sum that refuses to leave the range instead of wrapping.
Kurus add(Kurus a, Kurus b);
/// `a` − `b` at the kuruş (both read as stored amounts), as a double: what is still owed on an
/// invoice. Amounts beyond the range fall back to the plain difference.
double difference(double a, double b);
/// The stored form of an amount: rounded to the kuruş; beyond the range it stays as it is.
double rounded(double value);
/// "####0.00": no thousands separators, '.' before the two decimals, '-' when negative.
QString plainText(Kurus amount);
} // namespace Money
