/*
 * Support shared by the benchmarks: filling tables, generating data sets, reading arguments,
 * timing, and printing a figure against its budget. fillTable writes through SQLite directly and
 * then rebuilds the search keys, so it should finish before a cursor opens the file. The helpers
 * keep no state between calls, but offscreenUnlessSet changes the process environment and must run
 * before the application object is created.
 */
#include "bench/common/benchutil.h"

#include "data/schema.h"
#include "data/storekeys.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

bool fillTable(const QString& file, const char* sql, int count,
               const std::function<void(sqlite3_stmt*, int)>& bindRow)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed as
        // well.
        sqlite3_close(db);
        return false;
    }
    // Without one enclosing transaction each row would be committed by itself, which is far
    // slower.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    bool ok = true;
    for (int i = 1; ok && i <= count; ++i) {
        bindRow(st, i);
        ok = sqlite3_step(st) == SQLITE_DONE;
        // A reset keeps the old bindings, so bindRow has to set each parameter for every row.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // The final "&& ok" keeps a refused row a failure even though its ROLLBACK succeeds.
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    // Rows written here bypass the store: its search keys are brought up to date, as
    // 'veltra-db check --repair' does after another program wrote a file.
    if (const TableSchema* schema = ok ? Schemas::find(QFileInfo(file).fileName()) : nullptr) {
        try {
            // The rows are already committed here: a failure makes the result false but does not
            // take them back.
            StoreKeys::build(db, QStringLiteral("main"), *schema, schema->fileName);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            ok = false;
        }
    }
    sqlite3_close(db);
    return ok;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // An even count gives the upper of the two middle values: 1, 2, 3, 4 yields 3.
    return v.empty() ? 0 : v[v.size() / 2];
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void offscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

qint64 argumentValue(const QStringList& args, const QString& name, qint64 fallback)
{
    const qsizetype at = args.indexOf(name);
    // A name standing last has no value and counts as absent; a value that is no number also gives
    // the fallback.
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    bool ok = false;
    const qint64 v = args.at(at + 1).toLongLong(&ok);
    return ok ? v : fallback;
}

GenerateOptions dataSet(qint64 rows)
{
    GenerateOptions o;
    o.invoices = rows;
    o.lines = rows * 5;
    o.stock = rows;
    // 5 rows would round down to no customer, so at least one is kept.
    o.customers = std::max<qint64>(1, rows / 10);
    return o;
}

void generateSet(const QString& dir, const GenerateOptions& o)
{
    QElapsedTimer t;
    t.start();
    generateData(dir, o);
    std::printf("generated %lld invoices, %lld lines, %lld stock cards in %.1f s\n",
                static_cast<long long>(o.invoices), static_cast<long long>(o.lines),
                static_cast<long long>(o.stock), msSince(t) / 1000);
}

bool printFigure(const char* what, double value, double budget, const char* unit, bool atLeast)
{
    // A value equal to the budget is within it, in both directions.
    const bool ok = atLeast ? value >= budget : value <= budget;
    std::printf("  %-44s %10.2f %s   budget %s %.0f %s: %s\n", what, value, unit,
                atLeast ? ">=" : "<=", budget, unit, ok ? "ok" : "OVER");
    return ok;
}
