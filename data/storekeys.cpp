#include "data/storekeys.h"

#include "data/errors.h"
#include "data/store.h"
#include "data/table.h"

#include <QFile>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

bool g_foldedSearch = true;

/// The searched fields and the summed amounts, by table.
struct Keys
{
    const char16_t* table;
    QStringList folded;
    QStringList sums;
};

const std::vector<Keys>& allKeys()
{
    static const std::vector<Keys> keys{
        {u"StokKart", {u"Kod"_s, u"Aciklama"_s}, {}},
        {u"CariKart", {u"Kod"_s, u"Unvan"_s}, {}},
        {u"Fatura", {}, {u"Toplam"_s, u"Alinan"_s}},
    };
    return keys;
}

const Keys* keysOf(const TableSchema& schema)
{
    for (const Keys& k : allKeys()) {
        if (schema.sqlName.compare(QStringView(k.table), Qt::CaseInsensitive) == 0)
            return &k;
    }
    return nullptr;
}

QString sumsIndex(const TableSchema& schema)
{
    return schema.sqlName + u"_veltra_sums"_s;
}

QString foldedIndex(const TableSchema& schema, const QString& field)
{
    return schema.sqlName + u"_veltra_fold_"_s + field;
}

void run(sqlite3* db, const QString& sql, const QString& label)
{
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EngineError(label + u": "_s + QString::fromUtf8(sqlite3_errmsg(db)));
}

/// The names (letter case kept) of the table's columns, or of its indexes.
QStringList names(sqlite3* db, const QString& sql)
{
    QStringList out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            out.append(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
    }
    sqlite3_finalize(st);
    return out;
}

QStringList columnsOf(sqlite3* db, const QString& schemaName, const TableSchema& schema)
{
    return names(db, u"PRAGMA "_s + sqlQuoted(schemaName) + u".table_info("_s +
                         sqlQuoted(schema.sqlName) + u')');
}

QStringList indexesOf(sqlite3* db, const QString& schemaName, const TableSchema& schema)
{
    return names(db, u"PRAGMA "_s + sqlQuoted(schemaName) + u".index_list("_s +
                         sqlQuoted(schema.sqlName) + u')');
}

} // namespace

namespace StoreKeys {

QStringList foldedFields(const TableSchema& schema)
{
    const Keys* k = keysOf(schema);
    return k ? k->folded : QStringList();
}

QString foldedColumn(const QString& field)
{
    return u"veltra_fold_"_s + field;
}

bool missing(sqlite3* db, const QString& schemaName, const TableSchema& schema)
{
    const Keys* k = keysOf(schema);
    if (!k)
        return false;
    const QStringList columns = columnsOf(db, schemaName, schema);
    for (const QString& f : k->folded) {
        if (!columns.contains(foldedColumn(f), Qt::CaseInsensitive))
            return true;
    }
    if (!k->sums.isEmpty() &&
        !indexesOf(db, schemaName, schema).contains(sumsIndex(schema), Qt::CaseInsensitive))
        return true;
    return false;
}

void build(sqlite3* db, const QString& schemaName, const TableSchema& schema, const QString& label)
{
    const Keys* k = keysOf(schema);
    if (!k)
        return;
    registerSqlFunctions(db);
    const QString table = sqlQuoted(schemaName) + u'.' + sqlQuoted(schema.sqlName);
    const QStringList columns = columnsOf(db, schemaName, schema);
    run(db, u"SAVEPOINT veltra_keys"_s, label);
    try {
        for (const QString& f : k->folded) {
            const QString col = sqlQuoted(foldedColumn(f));
            if (!columns.contains(foldedColumn(f), Qt::CaseInsensitive))
                run(db, u"ALTER TABLE "_s + table + u" ADD COLUMN "_s + col + u" TEXT"_s, label);
            // Only the records whose key is wrong are written: a sound file stays untouched.
            run(db,
                u"UPDATE "_s + table + u" SET "_s + col + u" = veltra_fold("_s + sqlQuoted(f) +
                    u") WHERE "_s + col + u" IS NOT veltra_fold("_s + sqlQuoted(f) + u')',
                label);
            run(db,
                u"CREATE INDEX IF NOT EXISTS "_s + sqlQuoted(schemaName) + u'.' +
                    sqlQuoted(foldedIndex(schema, f)) + u" ON "_s + sqlQuoted(schema.sqlName) +
                    u" ("_s + col + u')',
                label);
        }
        if (!k->sums.isEmpty()) {
            QStringList cols;
            for (const QString& f : k->sums)
                cols.append(sqlQuoted(f));
            run(db,
                u"CREATE INDEX IF NOT EXISTS "_s + sqlQuoted(schemaName) + u'.' +
                    sqlQuoted(sumsIndex(schema)) + u" ON "_s + sqlQuoted(schema.sqlName) + u" ("_s +
                    cols.join(u", "_s) + u')',
                label);
        }
        run(db, u"RELEASE veltra_keys"_s, label);
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK TO veltra_keys", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "RELEASE veltra_keys", nullptr, nullptr, nullptr);
        throw;
    }
}

QStringList problems(sqlite3* db, const QString& schemaName, const TableSchema& schema,
                     const QString& label)
{
    QStringList out;
    const Keys* k = keysOf(schema);
    if (!k)
        return out;
    registerSqlFunctions(db);
    const QString table = sqlQuoted(schemaName) + u'.' + sqlQuoted(schema.sqlName);
    const QStringList columns = columnsOf(db, schemaName, schema);
    const QStringList indexes = indexesOf(db, schemaName, schema);
    for (const QString& f : k->folded) {
        if (!columns.contains(foldedColumn(f), Qt::CaseInsensitive)) {
            out.append(u"%1: no search key for field '%2'"_s.arg(label, f));
            continue;
        }
        if (!indexes.contains(foldedIndex(schema, f), Qt::CaseInsensitive))
            out.append(u"%1: no index on the search key for field '%2'"_s.arg(label, f));
        const QString col = sqlQuoted(foldedColumn(f));
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = (u"SELECT COUNT(*) FROM "_s + table + u" WHERE "_s + col +
                                u" IS NOT veltra_fold("_s + sqlQuoted(f) + u')')
                                   .toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            const qint64 wrong = sqlite3_column_int64(st, 0);
            if (wrong > 0)
                out.append(u"%1: %2 records with a wrong search key for field '%3'"_s.arg(
                    label, QString::number(wrong), f));
        } else {
            out.append(label + u": "_s + QString::fromUtf8(sqlite3_errmsg(db)));
        }
        sqlite3_finalize(st);
    }
    if (!k->sums.isEmpty() && !indexes.contains(sumsIndex(schema), Qt::CaseInsensitive))
        out.append(u"%1: no index for the sums"_s.arg(label));
    return out;
}

QStringList checkFile(const QString& path, const TableSchema& schema)
{
    sqlite3* db = nullptr;
    QStringList out;
    if (sqlite3_open_v2(fileUri(path, "ro").constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK)
        out = problems(db, u"main"_s, schema, schema.fileName);
    else
        out.append(schema.fileName + u": "_s + QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_close(db);
    return out;
}

QStringList repairDirectory(const QString& dir)
{
    QStringList mended;
    for (const TableSchema* s : Schemas::all()) {
        const QString path = findFileNoCase(dir, s->fileName);
        if (path.isEmpty())
            continue;
        const QStringList wrong = checkFile(path, *s);
        if (wrong.isEmpty())
            continue;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(fileUri(path, "rw").constData(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_close(db);
            throw EngineError(s->fileName + u": "_s + msg);
        }
        try {
            build(db, u"main"_s, *s, s->fileName);
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
        sqlite3_close(db);
        for (const QString& w : wrong)
            mended.append(w + u": mended"_s);
    }
    return mended;
}

void setFoldedSearch(bool on)
{
    g_foldedSearch = on;
}

bool foldedSearch()
{
    return g_foldedSearch;
}

} // namespace StoreKeys
