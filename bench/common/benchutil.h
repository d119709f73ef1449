#pragma once

#include <QElapsedTimer>
#include <QString>

#include <sqlite3.h>

#include <functional>
#include <vector>

/// Inserts `count` rows through `sql` into the table file in one transaction, `bindRow` binding
/// row i (1 to count) before each step; false when the file or a row is refused.
bool fillTable(const QString& file, const char* sql, int count,
               const std::function<void(sqlite3_stmt*, int)>& bindRow);

/// The middle value, 0 for none.
double median(std::vector<double> v);

double msSince(const QElapsedTimer& t);
