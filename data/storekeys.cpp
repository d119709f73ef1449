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

/// The searched fields, the summed amounts and the amounts kept at the kuruş, by table.
struct Keys
{
    const char16_t* table;
    QStringList folded;
    QStringList sums;
    bool counted; ///< keeps the number of records (always, where it keeps sums)
    QStringList atKurus;
};

const std::vector<Keys>& allKeys()
{
    static const std::vector<Keys> keys{
        {u"StokKart", {u"Kod"_s, u"Aciklama"_s}, {}, true, {}},
        {u"CariKart", {u"Kod"_s, u"Unvan"_s}, {}, true, {}},
        {u"Fatura",
         {},
         {u"Toplam"_s, u"Alinan"_s},
         true,
         {u"Indirim"_s, u"AraToplam"_s, u"Kdv"_s, u"Toplam"_s, u"Alinan"_s}},
        {u"Kalems", {}, {}, false, {u"BToplam"_s}},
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

/// The kuruş of one amount expression, as every sum of the file reads it.
QString kurus(const QString& expr)
{
    return StoreKeys::kurusSql(expr, StoreKeys::Dialect::Sqlite);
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
QStringList sumsTriggerNames(const TableSchema& schema)
{
    return {schema.sqlName + u"_veltra_sums_insert"_s, schema.sqlName + u"_veltra_sums_delete"_s,
            schema.sqlName + u"_veltra_sums_update"_s};
}

/// Those a table needs: a count alone does not change when a record does.
QStringList sumsTriggersNeeded(const TableSchema& schema, const Keys& k)
{
    if (!k.counted)
        return {};
    QStringList out = sumsTriggerNames(schema);
    if (k.sums.isEmpty())
        out.removeLast();
    return out;
}

/// The triggers keeping the folded search keys: after insert and after update.
QStringList foldTriggerNames(const TableSchema& schema, const Keys& k)
{
    if (k.folded.isEmpty())
        return {};
    return {schema.sqlName + u"_veltra_fold_insert"_s, schema.sqlName + u"_veltra_fold_update"_s};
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

/// The first column of the first row of a query; raises an EngineError naming `label`.
qint64 scalar(sqlite3* db, const QString& sql, const QString& label)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    qint64 out = 0;
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &st, nullptr) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
        throw EngineError(label + u": "_s + msg);
    }
    out = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return out;
}

/// The names (letter case kept) in the second column of a query's rows.
QStringList names(sqlite3* db, const QString& sql, const char* bound = nullptr)
{
    QStringList out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        if (bound)
            sqlite3_bind_text(st, 1, bound, -1, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW)
            out.append(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
    }
    sqlite3_finalize(st);
    return out;
}

QStringList objectsOf(sqlite3* db, const QString& schemaName, const char* type)
{
    return names(db,
                 u"SELECT type, name FROM "_s + sqlQuoted(schemaName) +
                     u".sqlite_master WHERE type = ?1"_s,
                 type);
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

bool containsAll(const QStringList& have, const QStringList& wanted)
{
    for (const QString& w : wanted) {
        if (!have.contains(w, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

bool sumsWhole(sqlite3* db, const QString& schemaName, const TableSchema& schema, const Keys& k)
{
    return containsAll(objectsOf(db, schemaName, "trigger"), sumsTriggersNeeded(schema, k)) &&
           objectsOf(db, schemaName, "table").contains(sumsTable(schema), Qt::CaseInsensitive);
}

/// "key IS NOT folded field" for every folded field, joined by OR; `rec` is NEW or the table.
QString keysWrong(const Keys& k, const QString& rec)
{
    QStringList parts;
    for (const QString& f : k.folded)
        parts.append(rec + u'.' + sqlQuoted(StoreKeys::foldedColumn(f)) + u" IS NOT "_s +
                     StoreKeys::foldSql(rec + u'.' + sqlQuoted(f)));
    return parts.join(u" OR "_s);
}

void dropTriggers(sqlite3* db, const QString& schemaName, const QStringList& triggers,
                  const QString& label)
{
    for (const QString& t : triggers)
        run(db, u"DROP TRIGGER IF EXISTS "_s + sqlQuoted(schemaName) + u'.' + sqlQuoted(t), label);
}

/// The triggers that keep every record's folded keys right, whoever writes it. They mend only
/// a record whose keys are wrong, so the program's own writes (which carry their keys) cost
/// one comparison; the mending write does not wake them again (its keys are right).
void makeFoldTriggers(sqlite3* db, const QString& schemaName, const TableSchema& schema,
                      const Keys& k, const QString& label)
{
    const QStringList names = foldTriggerNames(schema, k);
    if (names.isEmpty())
        return;
    dropTriggers(db, schemaName, names, label);
    QStringList sets;
    for (const QString& f : k.folded)
        sets.append(sqlQuoted(StoreKeys::foldedColumn(f)) + u" = "_s +
                    StoreKeys::foldSql(u"NEW."_s + sqlQuoted(f)));
    const QString body = u" ON "_s + sqlQuoted(schema.sqlName) + u" WHEN "_s +
                         keysWrong(k, u"NEW"_s) + u" BEGIN UPDATE "_s + sqlQuoted(schema.sqlName) +
                         u" SET "_s + sets.join(u", "_s) + u" WHERE rowid = NEW.rowid; END"_s;
    const char* events[] = {" AFTER INSERT", " AFTER UPDATE"};
    for (int i = 0; i < 2; ++i)
        run(db,
            u"CREATE TRIGGER "_s + sqlQuoted(schemaName) + u'.' + sqlQuoted(names[i]) +
                QLatin1String(events[i]) + body,
            label);
}

/// The row of sums made afresh from the records, and the triggers keeping it. They use
/// SQLite's own functions only, so the sums stay right whichever program writes the file.
void makeSums(sqlite3* db, const QString& schemaName, const TableSchema& schema, const Keys& k,
              const QString& label)
{
    if (!k.counted)
        return;
    const QString table = sqlQuoted(schemaName) + u'.' + sqlQuoted(schema.sqlName);
    const QString sums = sqlQuoted(schemaName) + u'.' + sqlQuoted(sumsTable(schema));
    const QStringList cols = sumsColumns(k);
    dropTriggers(db, schemaName, sumsTriggerNames(schema), label);
    run(db, u"DROP TABLE IF EXISTS "_s + sums, label);
    run(db,
        u"CREATE TABLE "_s + sums + u" ("_s + cols.join(u" INTEGER NOT NULL, "_s) +
            u" INTEGER NOT NULL)"_s,
        label);
    run(db, u"INSERT INTO "_s + sums + u' ' + freshSums(k, table), label);
    auto change = [&](const QString& rec, const char* sign) {
        QStringList sets;
        const QStringList add = shares(k, rec);
        for (int i = 0; i < cols.size(); ++i)
            sets.append(cols[i] + u" = "_s + cols[i] + QLatin1String(sign) + u'(' + add[i] + u')');
        return u"UPDATE "_s + sqlQuoted(sumsTable(schema)) + u" SET "_s + sets.join(u", "_s) + u';';
    };
    const QStringList names = sumsTriggersNeeded(schema, k);
    const QString on = u" ON "_s + sqlQuoted(schema.sqlName) + u" BEGIN "_s;
    const QString bodies[] = {u" AFTER INSERT"_s + on + change(u"NEW"_s, " + ") + u" END"_s,
                              u" AFTER DELETE"_s + on + change(u"OLD"_s, " - ") + u" END"_s,
                              u" AFTER UPDATE"_s + on + change(u"OLD"_s, " - ") +
                                  change(u"NEW"_s, " + ") + u" END"_s};
    for (int i = 0; i < names.size(); ++i)
        run(db,
            u"CREATE TRIGGER "_s + sqlQuoted(schemaName) + u'.' + sqlQuoted(names[i]) + bodies[i],
            label);
}

/// Runs `work` inside a savepoint: a failure leaves the file as it was.
template <typename Work> void inSavepoint(sqlite3* db, const QString& label, Work work)
{
    run(db, u"SAVEPOINT veltra_keys"_s, label);
    try {
        work();
        run(db, u"RELEASE veltra_keys"_s, label);
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK TO veltra_keys", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "RELEASE veltra_keys", nullptr, nullptr, nullptr);
        throw;
    }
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

QStringList kurusFields(const TableSchema& schema)
{
    const Keys* k = keysOf(schema);
    return k ? k->atKurus : QStringList();
}

QString kurusSql(const QString& expr, Dialect dialect)
{
    // The kuruş of the amount's shortest decimal form, rounded half away from zero, with
    // nothing but arithmetic every SQL engine does alike (IEEE doubles, truncation to a whole
    // number): ROUND() and the text of a double differ between engines and their versions.
    // Of |v| × 100 truncated to h, the answer is h or h + 1: h + 1 when |v| lies above the
    // double nearest to (h + ½) ÷ 100, h when below. When |v| is that double, the decimal
    // (h + ½) ÷ 100 is its shortest form (half away: h + 1), unless |v| ≥ 2^43, where a double
    // spans more than a thousandth: its shortest form is then its nearest thousandth, and the
    // whole numbers 25 × |v| × 512 and 64 × (2h + 1) tell on which side of the half it lies.
    const bool pg = dialect == Dialect::Postgres;
    auto whole = [&](const QString& e) {
        return pg ? u"CAST(trunc("_s + e + u") AS bigint)"_s : u"CAST("_s + e + u" AS INTEGER)"_s;
    };
    auto real = [&](const char* literal) {
        const QString l = QLatin1String(literal);
        return pg ? u"CAST("_s + l + u" AS double precision)"_s : l;
    };
    const QString v = u"COALESCE("_s + expr + u", 0)"_s;
    const QString a = u"abs("_s + v + u')';
    const QString h = whole(a + u" * 100"_s);
    const QString half = u"(("_s + h + u" + "_s + real("0.5") + u") / "_s + real("100.0") + u')';
    return u"(CASE WHEN "_s + v + u" < 0 THEN -1 ELSE 1 END * ("_s + h + u" + CASE WHEN "_s + a +
           u" > "_s + half + u" THEN 1 WHEN "_s + a + u" < "_s + half + u" THEN 0 WHEN "_s + a +
           u" < "_s + real("8796093022208.0") + u" THEN 1 WHEN 25 * "_s + whole(a + u" * 512"_s) +
           u" >= 128 * "_s + h + u" + 58 THEN 1 ELSE 0 END))"_s;
}

QString notAtKurusSql(const QString& expr, Dialect dialect)
{
    const QString atKurus = dialect == Dialect::Postgres
                                ? u"CAST("_s + kurusSql(expr, dialect) +
                                      u" AS double precision) / CAST(100 AS double precision)"_s
                                : kurusSql(expr, dialect) + u" / 100.0"_s;
    // Only numbers within the money's range: a text another program left in the field, or an
    // amount beyond the range, is no amount to round.
    const QString isNumber = dialect == Dialect::Postgres
                                 ? expr + u" IS NOT NULL"_s
                                 : u"typeof("_s + expr + u") IN ('real', 'integer')"_s;
    return u"("_s + isNumber + u" AND abs("_s + expr + u") <= "_s +
           (dialect == Dialect::Postgres ? u"CAST(1e13 AS double precision)"_s : u"1e13"_s) +
           u" AND "_s + expr + u" <> "_s + atKurus + u')';
}

QString foldSql(const QString& expr)
{
    // I and İ before lower(): where lower() knows more than ASCII (SQLite built with ICU) it
    // would make them i and i with a dot above. Few enough calls deep for any SQLite's parser.
    return u"replace(replace(replace(replace(replace(lower(replace(replace("_s + expr +
           u", 'I', 'ı'), 'İ', 'i')), 'Ç', 'ç'), 'Ğ', 'ğ'), 'Ö', 'ö'), 'Ş', 'ş'), 'Ü', 'ü')"_s;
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

bool missing(sqlite3* db, const QString& schemaName, const TableSchema& schema)
{
    const Keys* k = keysOf(schema);
    if (!k || k->folded.isEmpty())
        return false;
    const QStringList columns = columnsOf(db, schemaName, schema);
    for (const QString& f : k->folded) {
        if (!columns.contains(foldedColumn(f), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void build(sqlite3* db, const QString& schemaName, const TableSchema& schema, const QString& label)
{
    const Keys* k = keysOf(schema);
    if (!k)
        return;
    const QString table = sqlQuoted(schemaName) + u'.' + sqlQuoted(schema.sqlName);
    const QStringList columns = columnsOf(db, schemaName, schema);
    inSavepoint(db, label, [&] {
        for (const QString& f : k->folded) {
            const QString col = sqlQuoted(foldedColumn(f));
            if (!columns.contains(foldedColumn(f), Qt::CaseInsensitive))
                run(db, u"ALTER TABLE "_s + table + u" ADD COLUMN "_s + col + u" TEXT"_s, label);
            run(db,
                u"CREATE INDEX IF NOT EXISTS "_s + sqlQuoted(schemaName) + u'.' +
                    sqlQuoted(foldedIndex(schema, f)) + u" ON "_s + sqlQuoted(schema.sqlName) +
                    u" ("_s + col + u')',
                label);
        }
        // Only the records whose keys are wrong are written: a sound file stays untouched.
        if (!k->folded.isEmpty()) {
            QStringList sets;
            for (const QString& f : k->folded)
                sets.append(sqlQuoted(foldedColumn(f)) + u" = "_s + foldSql(sqlQuoted(f)));
            run(db,
                u"UPDATE "_s + table + u" SET "_s + sets.join(u", "_s) + u" WHERE "_s +
                    keysWrong(*k, table),
                label);
        }
        makeFoldTriggers(db, schemaName, schema, *k, label);
        makeSums(db, schemaName, schema, *k, label);
    });
}

bool suspend(sqlite3* db, const QString& schemaName, const TableSchema& schema,
             const QString& label)
{
    const Keys* k = keysOf(schema);
    if (!k || missing(db, schemaName, schema))
        return false;
    dropTriggers(db, schemaName, foldTriggerNames(schema, *k) + sumsTriggerNames(schema), label);
    return true;
}

void resume(sqlite3* db, const QString& schemaName, const TableSchema& schema, const QString& label)
{
    const Keys* k = keysOf(schema);
    if (!k)
        return;
    inSavepoint(db, label, [&] {
        makeFoldTriggers(db, schemaName, schema, *k, label);
        makeSums(db, schemaName, schema, *k, label);
    });
}

int roundAmounts(sqlite3* db, const QString& schemaName, const TableSchema& schema,
                 const QString& label)
{
    const Keys* k = keysOf(schema);
    if (!k || k->atKurus.isEmpty())
        return 0;
    const QString table = sqlQuoted(schemaName) + u'.' + sqlQuoted(schema.sqlName);
    const QStringList columns = columnsOf(db, schemaName, schema);
    int changed = 0;
    inSavepoint(db, label, [&] {
        for (const QString& f : k->atKurus) {
            if (!columns.contains(f, Qt::CaseInsensitive))
                continue;
            const QString col = sqlQuoted(f);
            run(db,
                u"UPDATE "_s + table + u" SET "_s + col + u" = "_s + kurus(col) +
                    u" / 100.0 WHERE "_s + notAtKurusSql(col, Dialect::Sqlite),
                label);
            changed += sqlite3_changes(db);
        }
    });
    return changed;
}

QStringList problems(sqlite3* db, const QString& schemaName, const TableSchema& schema,
                     const QString& label)
{
    QStringList out;
    const Keys* k = keysOf(schema);
    if (!k)
        return out;
    const QString table = sqlQuoted(schemaName) + u'.' + sqlQuoted(schema.sqlName);
    const QStringList columns = columnsOf(db, schemaName, schema);
    const QStringList indexes = indexesOf(db, schemaName, schema);
    bool keysThere = true;
    for (const QString& f : k->folded) {
        if (!columns.contains(foldedColumn(f), Qt::CaseInsensitive)) {
            out.append(u"%1: no search key for field '%2'"_s.arg(label, f));
            keysThere = false;
            continue;
        }
        if (!indexes.contains(foldedIndex(schema, f), Qt::CaseInsensitive))
            out.append(u"%1: no index on the search key for field '%2'"_s.arg(label, f));
        const QString col = sqlQuoted(foldedColumn(f));
        try {
            const qint64 wrong = scalar(db,
                                        u"SELECT COUNT(*) FROM "_s + table + u" WHERE "_s + col +
                                            u" IS NOT "_s + foldSql(sqlQuoted(f)),
                                        label);
            if (wrong > 0)
                out.append(u"%1: %2 records with a wrong search key for field '%3'"_s.arg(
                    label, QString::number(wrong), f));
        } catch (const EngineError& e) {
            out.append(e.message());
        }
    }
    if (keysThere &&
        !containsAll(objectsOf(db, schemaName, "trigger"), foldTriggerNames(schema, *k)))
        out.append(u"%1: the triggers keeping the search keys are missing"_s.arg(label));
    if (k->counted) {
        if (!sumsWhole(db, schemaName, schema, *k)) {
            out.append(u"%1: the kept sums are missing"_s.arg(label));
        } else {
            // The kept row against the sums made afresh.
            try {
                if (scalar(db,
                           u"SELECT COUNT(*) FROM (SELECT * FROM "_s + sqlQuoted(schemaName) +
                               u'.' + sqlQuoted(sumsTable(schema)) + u" EXCEPT "_s +
                               freshSums(*k, table) + u')',
                           label) != 0)
                    out.append(u"%1: the kept sums do not match the records"_s.arg(label));
            } catch (const EngineError& e) {
                out.append(e.message());
            }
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
        sqlite3_busy_timeout(db, 5000);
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
