#pragma once

#include <QString>

class QTextStream;

/// `veltra-db check`'s part on money: every invoice whose stored totals disagree with its lines
/// (number, stored, computed) and the lines under numbers no invoice has. With `repair` the
/// disagreeing totals are stored anew, in one transaction, after a copy of Fatura.db is written
/// beside it. Returns the number of problems left.
int checkTotals(const QString& dir, bool repair, QTextStream& out);
