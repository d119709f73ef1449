#pragma once

#include <QString>

class Table;

/// GİB invoice numbers: three letters or digits of the issuer's own, the year and a running
/// number of nine digits ("VLT2027000000001"), given in order without gaps, one series per
/// prefix and year.
namespace GibNumber {

/// The number of `sequence` in the series of `prefix` and `year`.
QString make(const QString& prefix, int year, qint64 sequence);
/// A number of the form GİB gives ("VLT2027000000001").
bool isValid(const QString& number);
/// A prefix of the form GİB allows: three capital letters (A–Z) or digits.
bool isValidPrefix(const QString& prefix);
/// The year a number was given in; 0 for a text that is no number.
int yearOf(const QString& number);

/// Takes the next number of the series from `numbers`, an open cursor on GibNumara, and stores
/// it there as the last one given. Runs inside the caller's transaction, so that the number and
/// the invoice it is given to are stored together or not at all, under the store's numbering
/// lock (another workstation on the server waits for that transaction to end).
QString take(Table& numbers, const QString& prefix, int year);

/// The file an e-invoice is written to: its number and ".xml". Raises a VeltraError for a text
/// that is no GİB number, so that no other text ever becomes a path.
QString fileName(const QString& number);

} // namespace GibNumber
