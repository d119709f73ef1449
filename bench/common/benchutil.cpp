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
        sqlite3_close(db);
        return false;
    }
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
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    // Rows written here bypass the store: its search keys are brought up to date, as
    // 'veltra-db check --repair' does after another program wrote a file.
    if (const TableSchema* schema = ok ? Schemas::find(QFileInfo(file).fileName()) : nullptr) {
        try {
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
    return v.empty() ? 0 : v[v.size() / 2];
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}
