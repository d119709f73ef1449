#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

/// The program's number and date patterns, with the separators of the user's regional
/// settings (the default QLocale). Numbers are rounded on their shortest decimal reading, not on
/// the binary double: 2.675 gives "2.68", 1.005 gives "1.01".
namespace Format {

/// Formats with a display pattern:
/// "000000"    whole number, at least six digits with leading zeros;
/// "##,###.00" two decimals, thousands separators, no compulsory digit before the separator
///             (0 gives ",00" in Turkish), leading minus when negative;
/// "####0.00"  two decimals, halves away from zero, no thousands separators, at least one digit;
/// "%00"       "%" and the value rounded to a whole number, at least two digits.
/// Any other pattern of '#', '0', ',' and '.' works by the same rules; an empty pattern gives
/// general notation.
QString number(double value, const QString& pattern, const QLocale& locale = QLocale());

/// General notation: up to 15 significant digits, the locale's decimal separator, no grouping.
QString general(double value, const QLocale& locale = QLocale());

/// Parses a number typed by the user (the locale's separators; a plain "." or "," decimal is
/// accepted too). Returns false for text that is not a number. Leading/trailing blanks ignored.
bool parseNumber(const QString& text, double* value, const QLocale& locale = QLocale());

/// Rounds to nearest, halves to the even neighbour (8.5 -> 8, 17.5 -> 18).
qint64 roundHalfEven(double value);

/// The regional short date with two-digit day and month and a four-digit year, in the locale's
/// order and separator ("21.12.2026" in Turkish, "12/21/2026" in US English).
QString date(const QDate& date, const QLocale& locale = QLocale());
/// The Qt date format string used by date() ("dd.MM.yyyy").
QString dateFormat(const QLocale& locale = QLocale());
/// The edit mask of a date in the locale's order: "99.99.0000" style text with blanks,
/// i.e. the mask "!99/99/0000;1;_" with the locale's separator.
QString dateMaskText(const QLocale& locale = QLocale());
/// Parses a date in the form date() writes; an invalid QDate when it is not a real date.
QDate parseDate(const QString& text, const QLocale& locale = QLocale());

} // namespace Format
