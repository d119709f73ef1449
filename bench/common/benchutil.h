#pragma once

#include "tools/generate.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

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

/// Windows are drawn off screen unless the caller names a platform: a benchmark runs on a
/// machine without a display, and its figures must not depend on one.
void offscreenUnlessSet();

/// The number after `name` on the command line ("--rows 5000"), `fallback` when it is absent.
qint64 argumentValue(const QStringList& args, const QString& name, qint64 fallback);

/// The data set of `rows`: as many invoices and stock cards, five lines an invoice, a customer
/// for every ten invoices.
GenerateOptions dataSet(qint64 rows);
/// Generates the set into dir and prints what was made and how long it took.
void generateSet(const QString& dir, const GenerateOptions& o);

/// One figure beside its budget ("  what   12.34 ms   budget 50 ms: ok"); true when within.
/// With `atLeast` the budget is a floor (pages a second), otherwise a ceiling.
bool printFigure(const char* what, double value, double budget, const char* unit = "ms",
                 bool atLeast = false);
