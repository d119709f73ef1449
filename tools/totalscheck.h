#pragma once

#include <QString>

class DataStore;
class QTextStream;

/// `veltra-db check`'s part on money: every invoice whose stored totals disagree with its lines
/// (number, stored, computed) and the lines under numbers no invoice has. With `repair` the
/// disagreeing totals are stored anew, in one transaction, after a copy of Fatura.db is written
/// beside it. Returns the number of problems left.
int checkTotals(const QString& dir, bool repair, QTextStream& out);
/// The same without repair on any store (the tables of a server).
int checkTotals(DataStore& store, QTextStream& out);

/// What the tables hold that the program would not have stored: texts longer than their field
/// and amounts beyond the kuruş (table, record, field, what). With `repair` (table files only)
/// the amounts are rounded to the kuruş, in one transaction, after a copy of each file changed
/// is written beside it; a long text is the user's to shorten. Returns the number left.
int checkContents(DataStore& store, bool repair, QTextStream& out);
