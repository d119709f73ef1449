/*
 * Builds, checks and repairs derived data kept inside a table's own SQLite file: indexed columns
 * holding folded text for searches, and a one-row table of totals and record count kept by
 * triggers. A fixed list says which tables have what, and a table not on it passes through every
 * function here without effect. The SQL for one record's contribution is generated in one place
 * and reused for the first fill, for the triggers and for the check, so the three agree on
 * rounding and column order. Repair first checks a file read only, and opens it for writing only
 * when something was found wrong. Failures in building surface as exceptions, failures in checking
 * as lines of text.
 */
#include "data/storekeys.h"

#include "data/errors.h"
#include "data/store.h"
#include "data/table.h"

#include <QFile>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// One switch for the whole process. Building and checking the keys pay no heed to it, so the
// columns stay in order while it is off.
bool g_foldedSearch = true;

/// The searched fields and the summed amounts, by table.
struct Keys
{
    // Compared with the schema's sqlName without regard to letter case.
    const char16_t* table;
    QStringList folded;
    // Either empty or at least two fields, and their order matters: shares() takes the first as
    // the amount due and the second as the amount to subtract from it for "owed".
    QStringList sums;
    bool counted; ///< keeps the number of records (always, where it keeps sums)
};

// The list is made on first use and never changes afterwards, so the pointers keysOf() hands out
// into it stay valid until the program ends.
const std::vector<Keys>& allKeys()
{
    static const std::vector<Keys> keys{
        {u"StokKart", {u"Kod"_s, u"Aciklama"_s}, {}, true},
        {u"CariKart", {u"Kod"_s, u"Unvan"_s}, {}, true},
        {u"Fatura", {}, {u"Toplam"_s, u"Alinan"_s}, true},
    };
    return keys;
}

// Gives nullptr for a table that keeps no keys; callers test for it before reading anything.
const Keys* keysOf(const TableSchema& schema)
{
    for (const Keys& k : allKeys()) {
        if (schema.sqlName.compare(QStringView(k.table), Qt::CaseInsensitive) == 0)
            return &k;
    }
    return nullptr;
}

// For Fatura this gives Fatura_veltra_sums. The name comes back unquoted, so code placing it in
// SQL quotes it.
QString sumsTable(const TableSchema& schema)
{
    return schema.sqlName + u"_veltra_sums"_s;
}

/// The kuruş of one amount expression, as every sum of the store reads it.
QString kurus(const QString& expr)
{
    // ROUND comes before the cast because a cast to INTEGER cuts the fraction off: 0.29 * 100 is
    // 28.999999999999996 in floating point, which would become 28 instead of 29. A NULL amount
    // counts as 0.
    return u"CAST(ROUND(IFNULL("_s + expr + u", 0) * 100) AS INTEGER)"_s;
}

// build() writes these names into its SQL without quotes, so a summed field needs a name that is a
// plain SQL identifier.
QString sumColumnName(const QString& field)
{
    return u"sum_"_s + field;
}

/// The columns of the sums row.
QStringList sumsColumns(const Keys& k)
{
    // The order here must match shares() entry for entry, since the sums row is filled and
    // compared by position. For Fatura it is sum_Toplam, sum_Alinan, owed, records; for a card
    // table it is records alone.
    QStringList out;
    for (const QString& f : k.sums)
        out.append(sumColumnName(f));
    if (!k.sums.isEmpty())
        out.append(u"owed"_s);
    out.append(u"records"_s);
    return out;
}

/// What one record (`rec`: NEW, OLD or the table) adds to each column of the sums row.
QStringList shares(const Keys& k, const QString& rec)
{
    // A Fatura record with Toplam 100.50 and Alinan 40.25 gives 10050, 4025, 6025 and 1. With
    // Alinan 120 the third share is 0 and not negative, so an overpaid record does not lower what
    // the others owe.
    QStringList out;
    for (const QString& f : k.sums)
        out.append(kurus(rec + u'.' + sqlQuoted(f)));
    if (!k.sums.isEmpty()) {
        const QString t = rec + u'.' + sqlQuoted(k.sums.at(0));
        const QString p = rec + u'.' + sqlQuoted(k.sums.at(1));
        out.append(u"CASE WHEN IFNULL("_s + t + u", 0) - IFNULL("_s + p + u", 0) > 0 THEN "_s +
                   kurus(t) + u" - "_s + kurus(p) + u" ELSE 0 END"_s);
    }
    out.append(u"1"_s);
    return out;
}

/// The sums row computed afresh from the records.
QString freshSums(const Keys& k, const QString& table)
{
    // SUM over no records is NULL, so IFNULL turns it into 0; an empty table then still gives a
    // full row of zeros, which the NOT NULL columns accept.
    QStringList cols;
    for (const QString& s : shares(k, table))
        cols.append(u"IFNULL(SUM("_s + s + u"), 0)"_s);
    return u"SELECT "_s + cols.join(u", "_s) + u" FROM "_s + table;
}

/// The triggers keeping the sums row: after insert, delete and update.
QStringList triggerNames(const TableSchema& schema)
{
    // build() pairs these names with its trigger bodies by position, and triggersNeeded() drops
    // the last one, so the update trigger has to stay at the end.
    return {schema.sqlName + u"_veltra_sums_insert"_s, schema.sqlName + u"_veltra_sums_delete"_s,
            schema.sqlName + u"_veltra_sums_update"_s};
}

/// Those a table needs: a count alone does not change when a record does.
QStringList triggersNeeded(const TableSchema& schema, const Keys& k)
{
    QStringList out = triggerNames(schema);
    if (k.sums.isEmpty())
        out.removeLast();
    return out;
}

// Lists the names of one type of object ("table" or "trigger") in an attached file. A statement
// that cannot be prepared gives an empty list, which sumsWhole() then reads as objects that are
// missing.
QStringList objectsOf(sqlite3* db, const QString& schemaName, const char* type)
{
    QStringList out;
    sqlite3_stmt* st = nullptr;
    const QByteArray sql =
        (u"SELECT name FROM "_s + sqlQuoted(schemaName) + u".sqlite_master WHERE type = ?1"_s)
            .toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, type, -1, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW)
            out.append(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
    }
    sqlite3_finalize(st);
    return out;
}

// Looks only at whether the table and the needed triggers exist by name. Whether the numbers are
// right is compared in problems().
bool sumsWhole(sqlite3* db, const QString& schemaName, const TableSchema& schema, const Keys& k)
{
    const QStringList triggers = objectsOf(db, schemaName, "trigger");
    for (const QString& t : triggersNeeded(schema, k)) {
        if (!triggers.contains(t, Qt::CaseInsensitive))
            return false;
    }
    return objectsOf(db, schemaName, "table").contains(sumsTable(schema), Qt::CaseInsensitive);
}

// For field Kod of StokKart this gives StokKart_veltra_fold_Kod. The table name is part of it
// because index names are shared across a whole schema, and both card tables have a Kod.
QString foldedIndex(const TableSchema& schema, const QString& field)
{
    return schema.sqlName + u"_veltra_fold_"_s + field;
}

// Runs SQL whose result rows, if any, are of no interest, and turns a failure into an EngineError
// carrying SQLite's message. The savepoint handling in build() depends on this throwing.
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
        // Both table_info and index_list put a sequence number in column 0 and the name in column
        // 1, so one reader serves the two.
        while (sqlite3_step(st) == SQLITE_ROW)
            out.append(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
    }
    sqlite3_finalize(st);
    return out;
}

// A table the file does not have yields no rows and so an empty list, not an error.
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

QString sumColumn(const QString& field)
{
    return sumColumnName(field);
}

// The name alone does not mean that the file has the table; sumsKept() tells that.
QString keptSums(const TableSchema& schema)
{
    const Keys* k = keysOf(schema);
    return k && k->counted ? sumsTable(schema) : QString();
}

QStringList summedFields(const TableSchema& schema)
{
    const Keys* k = keysOf(schema);
    return k ? k->sums : QStringList();
}

QString kurusOf(const QString& expr)
{
    return kurus(expr);
}

bool sumsKept(sqlite3* db, const QString& schemaName, const TableSchema& schema)
{
    const Keys* k = keysOf(schema);
    return k && k->counted && sumsWhole(db, schemaName, schema, *k);
}

// For Kod this gives veltra_fold_Kod. Filters, the structure check and build() must all take the
// name from here to meet on the same column.
QString foldedColumn(const QString& field)
{
    return u"veltra_fold_"_s + field;
}

// Checks names only, so it is much cheaper than problems(), which reads the records. A wrong key
// value or a lost index therefore goes unnoticed here.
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
    // A kept count alone is not missed: without it the records are counted.
    return !k->sums.isEmpty() && !sumsWhole(db, schemaName, schema, *k);
}

void build(sqlite3* db, const QString& schemaName, const TableSchema& schema, const QString& label)
{
    const Keys* k = keysOf(schema);
    if (!k)
        return;
    // veltra_fold in the statements below is not a function of SQLite itself, and
    // repairDirectory() passes a connection it has only just opened.
    registerSqlFunctions(db);
    const QString table = sqlQuoted(schemaName) + u'.' + sqlQuoted(schema.sqlName);
    const QStringList columns = columnsOf(db, schemaName, schema);
    // A savepoint also works inside a transaction that is already open, where BEGIN would fail.
    run(db, u"SAVEPOINT veltra_keys"_s, label);
    try {
        for (const QString& f : k->folded) {
            const QString col = sqlQuoted(foldedColumn(f));
            // ADD COLUMN has no IF NOT EXISTS form in SQLite, hence the look at the columns first.
            // The new column is NULL in every record, and IS NOT in the update below sees NULL as
            // different from a text, which a plain <> would not.
            if (!columns.contains(foldedColumn(f), Qt::CaseInsensitive))
                run(db, u"ALTER TABLE "_s + table + u" ADD COLUMN "_s + col + u" TEXT"_s, label);
            // Only the records whose key is wrong are written: a sound file stays untouched.
            run(db,
                u"UPDATE "_s + table + u" SET "_s + col + u" = veltra_fold("_s + sqlQuoted(f) +
                    u") WHERE "_s + col + u" IS NOT veltra_fold("_s + sqlQuoted(f) + u')',
                label);
            // SQLite takes the schema name on the index and wants the table after ON without one;
            // the index lands in the same file as its table.
            run(db,
                u"CREATE INDEX IF NOT EXISTS "_s + sqlQuoted(schemaName) + u'.' +
                    sqlQuoted(foldedIndex(schema, f)) + u" ON "_s + sqlQuoted(schema.sqlName) +
                    u" ("_s + col + u')',
                label);
        }
        if (k->counted) {
            // One row of sums kept by triggers: they use SQLite's own functions only, so the
            // sums stay right whichever program writes the file.
            const QString sums = sqlQuoted(schemaName) + u'.' + sqlQuoted(sumsTable(schema));
            // These names are matched by position with shares(), both in the first fill and in the
            // trigger bodies.
            const QStringList cols = sumsColumns(*k);
            // All three names are dropped, not only those needed, so no trigger is left over from
            // an earlier build. They go before the table they write to.
            for (const QString& t : triggerNames(schema))
                run(db, u"DROP TRIGGER IF EXISTS "_s + sqlQuoted(schemaName) + u'.' + sqlQuoted(t),
                    label);
            run(db, u"DROP TABLE IF EXISTS "_s + sums, label);
            run(db,
                u"CREATE TABLE "_s + sums + u" ("_s + cols.join(u" INTEGER NOT NULL, "_s) +
                    u" INTEGER NOT NULL)"_s,
                label);
            // The INSERT names no columns, so it relies on freshSums() giving its values in the
            // order the table was created with.
            run(db, u"INSERT INTO "_s + sums + u' ' + freshSums(*k, table), label);
            // Writes the UPDATE that adds or takes away one record's shares, such as records =
            // records + (1). It needs no WHERE because the table holds one row, and the table name
            // carries no schema because SQLite refuses a qualified name there inside a trigger.
            auto change = [&](const QString& rec, const char* sign) {
                QStringList sets;
                const QStringList add = shares(*k, rec);
                for (int i = 0; i < cols.size(); ++i)
                    sets.append(cols[i] + u" = "_s + cols[i] + QLatin1String(sign) + u'(' + add[i] +
                                u')');
                return u"UPDATE "_s + sqlQuoted(sumsTable(schema)) + u" SET "_s +
                       sets.join(u", "_s) + u';';
            };
            const QStringList names = triggersNeeded(schema, *k);
            const QString on = u" ON "_s + sqlQuoted(schema.sqlName) + u" BEGIN "_s;
            // An update takes the old record out and puts the new one in. When Alinan goes from 0
            // to 40 on a Toplam of 100, owed loses 10000 and gains 6000, while records loses 1 and
            // gains 1.
            const QString bodies[] = {u" AFTER INSERT"_s + on + change(u"NEW"_s, " + ") + u" END"_s,
                                      u" AFTER DELETE"_s + on + change(u"OLD"_s, " - ") + u" END"_s,
                                      u" AFTER UPDATE"_s + on + change(u"OLD"_s, " - ") +
                                          change(u"NEW"_s, " + ") + u" END"_s};
            // The loop runs over the names, so a card table gets the first two bodies only.
            for (int i = 0; i < names.size(); ++i)
                run(db,
                    u"CREATE TRIGGER "_s + sqlQuoted(schemaName) + u'.' + sqlQuoted(names[i]) +
                        bodies[i],
                    label);
        }
        run(db, u"RELEASE veltra_keys"_s, label);
    } catch (...) {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE has to follow.
        // Both bypass run(), which could throw and replace the error being passed on.
        sqlite3_exec(db, "ROLLBACK TO veltra_keys", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "RELEASE veltra_keys", nullptr, nullptr, nullptr);
        throw;
    }
}

void dropKept(sqlite3* db, const QString& schemaName, const TableSchema& schema,
              const QString& label)
{
    const Keys* k = keysOf(schema);
    if (!k || !k->counted)
        return;
    // Triggers go first: one left without its table would make the next insert or delete fail. IF
    // EXISTS lets this run on a file that has none of them.
    for (const QString& t : triggerNames(schema))
        run(db, u"DROP TRIGGER IF EXISTS "_s + sqlQuoted(schemaName) + u'.' + sqlQuoted(t), label);
    run(db,
        u"DROP TABLE IF EXISTS "_s + sqlQuoted(schemaName) + u'.' + sqlQuoted(sumsTable(schema)),
        label);
}

// Gathers every finding as a line of text instead of stopping at the first. It is stricter than
// missing(): a card table without its kept count is reported here too.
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
            // The count below reads this column, so nothing more can be checked for the field.
            out.append(u"%1: no search key for field '%2'"_s.arg(label, f));
            continue;
        }
        if (!indexes.contains(foldedIndex(schema, f), Qt::CaseInsensitive))
            out.append(u"%1: no index on the search key for field '%2'"_s.arg(label, f));
        const QString col = sqlQuoted(foldedColumn(f));
        sqlite3_stmt* st = nullptr;
        // IS NOT also counts a record whose key is NULL while its folded field is not; with <> the
        // comparison would give NULL and the record would be passed over.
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
    if (k->counted) {
        if (!sumsWhole(db, schemaName, schema, *k)) {
            out.append(u"%1: the kept sums are missing"_s.arg(label));
        } else {
            // The kept row against the sums made afresh.
            const QString sql = u"SELECT COUNT(*) FROM (SELECT * FROM "_s + sqlQuoted(schemaName) +
                                u'.' + sqlQuoted(sumsTable(schema)) + u" EXCEPT "_s +
                                freshSums(*k, table) + u')';
            sqlite3_stmt* st = nullptr;
            const QByteArray utf8 = sql.toUtf8();
            if (sqlite3_prepare_v2(db, utf8.constData(), -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW) {
                // EXCEPT leaves the kept row over when it differs from the fresh one in any
                // column. A kept 10050, 4025, 6025, 2 against a fresh 10050, 4025, 6025, 1 gives a
                // count of 1.
                if (sqlite3_column_int64(st, 0) != 0)
                    out.append(u"%1: the kept sums do not match the records"_s.arg(label));
            } else {
                out.append(label + u": "_s + QString::fromUtf8(sqlite3_errmsg(db)));
            }
            sqlite3_finalize(st);
        }
    }
    return out;
}

QStringList checkFile(const QString& path, const TableSchema& schema)
{
    sqlite3* db = nullptr;
    QStringList out;
    // SQLite usually hands back a connection even when opening fails. The message is read from it,
    // and it needs closing on both paths.
    if (sqlite3_open_v2(fileUri(path, "ro").constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK)
        out = problems(db, u"main"_s, schema, schema.fileName);
    else
        out.append(schema.fileName + u": "_s + QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_close(db);
    return out;
}

// Works through the known tables one file at a time. An exception stops it there: files mended
// before stay mended, but their list is not returned.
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
            // The message belongs to the connection, so it is copied before the close.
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
        // The lines are the findings of the check made before the build, each marked as mended.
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
