#include "data/upgrade.h"

#include "data/datadir.h"
#include "data/errors.h"
#include "data/store.h"
#include "data/storekeys.h"
#include "data/table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

/// One connection to one table file, closed at the end of the scope.
class Connection
{
public:
    Connection(const QString& path, bool readOnly)
        : m_label(QFileInfo(path).fileName())
    {
        const int rc = sqlite3_open_v2(
            fileUri(path, readOnly ? "ro" : "rw").constData(), &m_db,
            (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI, nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
            sqlite3_close(m_db);
            m_db = nullptr;
            throw EngineError(m_label + u": "_s + msg);
        }
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return m_db; }
    const QString& label() const { return m_label; }

    [[noreturn]] void fail() const
    {
        throw EngineError(m_label + u": "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    void exec(const QString& sql) const
    {
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    /// The rows of a query, each as texts (NULL reads as a null QString).
    QList<QStringList> rows(const QString& sql, const QString& bound = QString()) const
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            fail();
        const QByteArray b = bound.toUtf8();
        if (!bound.isNull())
            sqlite3_bind_text(st, 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        QList<QStringList> out;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                row.append(t ? QString::fromUtf8(t, sqlite3_column_bytes(st, i)) : QString());
            }
            out.append(row);
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            fail();
        return out;
    }
    int version() const
    {
        const QList<QStringList> r = rows(u"PRAGMA user_version"_s);
        return r.isEmpty() ? 0 : r.first().value(0).toInt();
    }

private:
    QString m_label;
    sqlite3* m_db = nullptr;
};

struct Column
{
    QString name;
    QString type;
    bool pk = false;
};

/// The file's SQL table as it stands: its name (letter case as stored) and its columns.
struct StoredTable
{
    QString name; ///< empty when the file holds no such table
    std::vector<Column> columns;

    const Column* column(const QString& field) const
    {
        for (const Column& c : columns) {
            if (c.name.compare(field, Qt::CaseInsensitive) == 0)
                return &c;
        }
        return nullptr;
    }
};

StoredTable readTable(const Connection& c, const TableSchema& schema)
{
    StoredTable t;
    const QList<QStringList> found = c.rows(u"SELECT name FROM sqlite_master WHERE type = 'table' "
                                            u"AND name = ?1 COLLATE NOCASE"_s,
                                            schema.sqlName);
    if (found.isEmpty())
        return t;
    t.name = found.first().value(0);
    for (const QStringList& r : c.rows(u"PRAGMA table_info("_s + sqlQuoted(t.name) + u')'))
        t.columns.push_back({r.value(1), r.value(2), r.value(5).toInt() != 0});
    return t;
}

/// The version whose fields a file holds: files made before versions were recorded hold the
/// first version's.
int heldVersion(int recorded)
{
    return qMax(1, recorded);
}

/// True when the program can use the table once it is upgraded: every field of the file's own
/// version is there, and every field present has a type of its kind.
bool upgradable(const StoredTable& t, const TableSchema& schema, int recorded)
{
    if (t.name.isEmpty())
        return false;
    for (const FieldDef& f : schema.storedFields()) {
        const Column* c = t.column(f.name);
        if (!c) {
            if (f.since <= heldVersion(recorded))
                return false;
        } else if (!declaredTypeFits(f.kind, c->type, c->pk)) {
            return false;
        }
    }
    return true;
}

/// A free name for a copy of the file: "Fatura.db.v1", then "Fatura.db.v1-2", ...
QString copyName(const QString& path, int recorded)
{
    const QString base = path + u".v"_s + QString::number(heldVersion(recorded));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + u".new"_s); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

void syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// Copies the file byte for byte while the caller's write transaction keeps it unchanged.
QString writeCopy(const QString& path, int recorded, const QString& label)
{
    const QString target = copyName(path, recorded);
    const QString temp = target + u".new"_s;
    if (!QFile::copy(path, temp)) {
        QFile::remove(temp);
        throw EngineError(label + u": cannot write the copy "_s + QFileInfo(target).fileName());
    }
    syncFile(temp);
    // Never over a copy already there (QFile::rename refuses an existing target).
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        throw EngineError(label + u": cannot write the copy "_s + QFileInfo(target).fileName());
    }
    syncFile(QFileInfo(target).absolutePath());
    return target;
}

/// The statements that make the table's indexes and triggers again after the rebuild.
QStringList indexStatements(const Connection& c, const StoredTable& t)
{
    QStringList out;
    QStringList taken;
    for (const QStringList& r : c.rows(u"SELECT name FROM sqlite_master"_s))
        taken.append(r.value(0).toLower());
    const QString table = sqlQuoted(t.name);
    for (const QStringList& idx : c.rows(u"PRAGMA index_list("_s + table + u')')) {
        const QString name = idx.value(1);
        const bool unique = idx.value(2).toInt() != 0;
        const QString origin = idx.value(3);
        if (origin == u"c"_s) {
            const QList<QStringList> sql =
                c.rows(u"SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1"_s, name);
            if (!sql.isEmpty() && !sql.first().value(0).isNull())
                out.append(sql.first().value(0));
            continue;
        }
        // An index the table's own UNIQUE or PRIMARY KEY made: the same key as a named index.
        QStringList keys;
        QStringList names;
        for (const QStringList& k : c.rows(u"PRAGMA index_xinfo("_s + sqlQuoted(name) + u')')) {
            if (k.value(5).toInt() == 0 || k.value(2).isNull())
                continue;
            QString key = sqlQuoted(k.value(2));
            if (!k.value(4).isEmpty() && k.value(4).compare(u"BINARY"_s, Qt::CaseInsensitive) != 0)
                key += u" COLLATE "_s + sqlQuoted(k.value(4));
            if (k.value(3).toInt() != 0)
                key += u" DESC"_s;
            keys.append(key);
            names.append(k.value(2));
        }
        if (keys.isEmpty())
            continue;
        QString made = t.name + u'_' + names.join(u'_');
        for (int n = 2; taken.contains(made.toLower()); ++n)
            made = t.name + u'_' + names.join(u'_') + QString::number(n);
        taken.append(made.toLower());
        out.append(u"CREATE "_s + (unique ? u"UNIQUE "_s : QString()) + u"INDEX "_s +
                   sqlQuoted(made) + u" ON "_s + table + u" ("_s + keys.join(u", "_s) + u')');
    }
    for (const QStringList& r :
         c.rows(u"SELECT sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?1 "
                u"COLLATE NOCASE AND sql IS NOT NULL"_s,
                t.name))
        out.append(r.value(0));
    return out;
}

/// Rebuilds the table with the current declarations inside the caller's transaction.
void rebuild(const Connection& c, const StoredTable& t, const TableSchema& schema)
{
    QStringList declared;
    QStringList copied;
    bool hasCounter = false;
    // A counter that never gave a number twice keeps that promise.
    const QList<QStringList> made =
        c.rows(u"SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1"_s, t.name);
    const bool autoIncrement =
        !made.isEmpty() && made.first().value(0).contains(u"AUTOINCREMENT"_s, Qt::CaseInsensitive);
    for (const FieldDef& f : schema.storedFields()) {
        declared.append(sqlQuoted(f.name) + u' ' + declaredType(f));
        if (f.kind == FieldKind::Counter) {
            hasCounter = true;
            if (autoIncrement)
                declared.last() += u" AUTOINCREMENT"_s;
        }
        if (t.column(f.name))
            copied.append(sqlQuoted(f.name));
    }
    // Columns the program does not know stay as they were declared.
    for (const Column& col : t.columns) {
        const FieldDef* known = schema.field(col.name);
        if (!known || known->kind == FieldKind::Calculated) {
            declared.append(sqlQuoted(col.name) +
                            (col.type.isEmpty() ? QString() : u' ' + col.type));
            copied.append(sqlQuoted(col.name));
        }
    }
    // Without a counter the row ids are the store's order: keep them.
    if (!hasCounter)
        copied.prepend(u"rowid"_s);

    const QStringList indexes = indexStatements(c, t);
    QString temp = t.name + u"_upgrade"_s;
    for (int n = 2;
         !c.rows(u"SELECT 1 FROM sqlite_master WHERE name = ?1 COLLATE NOCASE"_s, temp).isEmpty();
         ++n)
        temp = t.name + u"_upgrade"_s + QString::number(n);
    const QString list = copied.join(u", "_s);
    c.exec(u"CREATE TABLE "_s + sqlQuoted(temp) + u" ("_s + declared.join(u", "_s) + u')');
    c.exec(u"INSERT INTO "_s + sqlQuoted(temp) + u" ("_s + list + u") SELECT "_s + list +
           u" FROM "_s + sqlQuoted(t.name));
    c.exec(u"DROP TABLE "_s + sqlQuoted(t.name));
    // The table keeps its name; nothing else in the file refers to the old one.
    c.exec(u"PRAGMA legacy_alter_table = ON"_s);
    c.exec(u"ALTER TABLE "_s + sqlQuoted(temp) + u" RENAME TO "_s + sqlQuoted(t.name));
    c.exec(u"PRAGMA legacy_alter_table = OFF"_s);
    for (const QString& sql : indexes)
        c.exec(sql);
}

/// New fields of an upgraded file that start with a value (a customer's country).
void writeDefaults(const Connection& c, const StoredTable& before, const TableSchema& schema)
{
    for (const FieldDef& f : schema.storedFields()) {
        if (f.defaultText.isEmpty() || before.column(f.name))
            continue;
        sqlite3_stmt* st = nullptr;
        const QString sql = u"UPDATE "_s + sqlQuoted(before.name) + u" SET "_s + sqlQuoted(f.name) +
                            u" = ?1 WHERE "_s + sqlQuoted(f.name) + u" IS NULL"_s;
        if (sqlite3_prepare_v2(c.db(), sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            c.fail();
        const QByteArray value = f.defaultText.toUtf8();
        sqlite3_bind_text(st, 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            c.fail();
    }
}

/// Tables held in the file beside its own that the file does not have yet (GibNumara).
void addCompanions(const Connection& c, const TableSchema& schema)
{
    for (const TableSchema* companion : Schemas::companionsOf(schema)) {
        if (!readTable(c, *companion).name.isEmpty())
            continue;
        for (const QString& sql : createStatements(*companion))
            c.exec(sql);
    }
}

/// A statement with texts bound in order, run to its end.
void run(const Connection& c, const QString& sql, const QStringList& values)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db(), sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        c.fail();
    QList<QByteArray> bytes;
    for (int i = 0; i < values.size(); ++i) {
        bytes.append(values[i].toUtf8());
        if (values[i].isNull())
            sqlite3_bind_null(st, i + 1);
        else
            sqlite3_bind_text(st, i + 1, bytes.last().constData(), int(bytes.last().size()),
                              SQLITE_TRANSIENT);
    }
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        c.fail();
}

/// The invoices of a file from before the e-invoice take what their customer's card holds of
/// it: its code and its address, from the card found by the invoice's title where exactly one
/// card has it. A card file of an older version holds no address fields yet: those invoices get
/// the country its upgrade gives every card.
void fillBuyers(const Connection& c, const StoredTable& invoices, const QString& invoicePath)
{
    const QString cardPath =
        findFileNoCase(QFileInfo(invoicePath).absolutePath(), Schemas::CariKart().fileName);
    if (cardPath.isEmpty())
        return;
    const QStringList copied{u"Ilce"_s, u"Il"_s, u"Ulke"_s, u"Eposta"_s};
    QList<QStringList> cards;
    try {
        Connection cardFile(cardPath, true);
        const StoredTable t = readTable(cardFile, Schemas::CariKart());
        if (t.name.isEmpty() || !t.column(u"Unvan"_s) || !t.column(u"Kod"_s))
            return;
        QStringList cols{u"Unvan"_s, u"Kod"_s};
        for (const QString& f : copied) {
            if (t.column(f))
                cols.append(sqlQuoted(f));
            else if (const FieldDef* def = Schemas::CariKart().field(f);
                     def && !def->defaultText.isEmpty())
                cols.append(u'\'' + QString(def->defaultText).replace(u'\'', u"''"_s) + u'\'');
            else
                cols.append(u"NULL"_s);
        }
        cards = cardFile.rows(u"SELECT "_s + cols.join(u", "_s) + u" FROM "_s + sqlQuoted(t.name) +
                              u" WHERE Unvan IN (SELECT Unvan FROM "_s + sqlQuoted(t.name) +
                              u" WHERE Unvan IS NOT NULL GROUP BY Unvan HAVING count(*) = 1)"_s);
    } catch (const EngineError&) {
        return; // an unreadable card file fills nothing; opening it says what is wrong
    }
    if (cards.isEmpty())
        return;
    c.exec(u"CREATE TEMP TABLE veltra_upgrade_cards (Unvan TEXT PRIMARY KEY, Kod TEXT, Ilce TEXT, "
           u"Il TEXT, Ulke TEXT, Eposta TEXT)"_s);
    for (const QStringList& card : cards)
        run(c, u"INSERT OR IGNORE INTO veltra_upgrade_cards VALUES (?1, ?2, ?3, ?4, ?5, ?6)"_s,
            card);
    const QString table = sqlQuoted(invoices.name);
    QStringList sets{u"CariKod = COALESCE(NULLIF("_s + table + u".CariKod, ''), k.Kod)"_s};
    for (const QString& f : copied)
        sets.append(sqlQuoted(f) + u" = k."_s + sqlQuoted(f));
    c.exec(u"UPDATE "_s + table + u" SET "_s + sets.join(u", "_s) +
           u" FROM veltra_upgrade_cards AS k WHERE k.Unvan = "_s + table + u".Unvan"_s);
    c.exec(u"DROP TABLE veltra_upgrade_cards"_s);
}

/// What a file from before the e-invoice gains besides the new fields: the UN/ECE codes of the
/// units of the default names, the company's city and e-mail in their new fields, the invoices'
/// buyers from their cards.
void fillEInvoiceFields(const Connection& c, const StoredTable& before, const TableSchema& schema,
                        const QString& path)
{
    const QString table = sqlQuoted(before.name);
    if (&schema == &Schemas::Birimler() && !before.column(u"Kod"_s)) {
        for (const auto& [unit, code] : Schemas::defaultUnits())
            run(c, u"UPDATE "_s + table + u" SET Kod = ?1 WHERE Kod IS NULL AND trim(Birim) = ?2"_s,
                {code, unit});
    } else if (&schema == &Schemas::Ayar()) {
        if (!before.column(u"Il"_s) && before.column(u"Sehir"_s))
            c.exec(u"UPDATE "_s + table + u" SET Il = Sehir WHERE Il IS NULL"_s);
        if (!before.column(u"Eposta"_s) && before.column(u"Mail"_s))
            c.exec(u"UPDATE "_s + table + u" SET Eposta = Mail WHERE Eposta IS NULL"_s);
    } else if (&schema == &Schemas::Fatura() && !before.column(u"Il"_s)) {
        fillBuyers(c, before, path);
    }
}

} // namespace

QList<UpgradeStep>& upgradeSteps()
{
    // An upgraded file gets its amounts at the kuruş, then the keys the store keeps beside the
    // fields (the sums made from the rounded amounts), in the same transaction.
    static QList<UpgradeStep> steps{[](sqlite3* db, const TableSchema& schema) {
        StoreKeys::roundAmounts(db, u"main"_s, schema, schema.fileName);
        StoreKeys::build(db, u"main"_s, schema, schema.fileName);
    }};
    return steps;
}

int schemaVersionOf(const QString& path)
{
    try {
        Connection c(path, true);
        c.rows(u"SELECT count(*) FROM sqlite_master"_s);
        return c.version();
    } catch (const EngineError&) {
        return -1;
    }
}

QString upgradeTableFile(const QString& path, const TableSchema& schema,
                         const QList<UpgradeStep>& steps)
{
    Connection c(path, false);
    // Reading the file first rolls back what an interrupted commit left in its journal.
    try {
        c.rows(u"SELECT count(*) FROM sqlite_master"_s);
    } catch (const EngineError&) {
        return {}; // not a database: opening it says so
    }
    const int recorded = c.version();
    if (recorded >= kSchemaVersion)
        return {};
    if (!upgradable(readTable(c, schema), schema, recorded))
        return {};
    // The write lock first: the copy and the rebuild then see the same file.
    c.exec(u"BEGIN IMMEDIATE"_s);
    QString copy;
    try {
        const StoredTable t = readTable(c, schema);
        copy = writeCopy(path, recorded, c.label());
        rebuild(c, t, schema);
        writeDefaults(c, t, schema);
        addCompanions(c, schema);
        fillEInvoiceFields(c, t, schema, path);
        for (const UpgradeStep& step : steps)
            step(c.db(), schema);
        c.exec(u"PRAGMA user_version = %1"_s.arg(kSchemaVersion));
        c.exec(u"COMMIT"_s);
    } catch (...) {
        sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        if (!copy.isEmpty())
            QFile::remove(copy);
        throw;
    }
    return copy;
}

QString DirectoryUpgrade::message() const
{
    if (files.isEmpty())
        return {};
    return u"Veri dosyaları bu sürüme yükseltildi: %1.\nEski hallerinin kopyaları: %2."_s.arg(
        files.join(u", "_s), copies.join(u", "_s));
}

DirectoryUpgrade upgradeDataDirectory(const QString& dir)
{
    DirectoryUpgrade done;
    for (const TableSchema* s : Schemas::all()) {
        const QString path = findFileNoCase(dir, s->fileName);
        if (path.isEmpty())
            continue;
        const QString copy = upgradeTableFile(path, *s);
        if (copy.isEmpty())
            continue;
        done.files.append(QFileInfo(path).fileName());
        done.copies.append(QFileInfo(copy).fileName());
    }
    return done;
}

QStringList filesLackingNewerFields(const QString& dir)
{
    QStringList out;
    for (const TableSchema* s : Schemas::all()) {
        const QString path = findFileNoCase(dir, s->fileName);
        if (path.isEmpty())
            continue;
        try {
            Connection c(path, true);
            const int recorded = c.version();
            if (recorded >= kSchemaVersion)
                continue;
            const StoredTable t = readTable(c, *s);
            if (t.name.isEmpty())
                continue;
            for (const FieldDef& f : s->storedFields()) {
                if (f.since > heldVersion(recorded) && !t.column(f.name)) {
                    out.append(QFileInfo(path).fileName());
                    break;
                }
            }
        } catch (const EngineError&) {
            // Opening it says what is wrong.
        }
    }
    return out;
}

QStringList declarationProblems(const QString& path, const TableSchema& schema)
{
    QStringList out;
    const QString label = schema.fileName;
    try {
        Connection c(path, true);
        const int recorded = c.version();
        if (recorded < kSchemaVersion)
            out.append(u"%1: schema version %2 is older than the program's %3 (Veltra upgrades "
                       u"the file when it next starts on a writable directory)"_s.arg(
                           label, QString::number(recorded), QString::number(kSchemaVersion)));
        else if (recorded > kSchemaVersion)
            out.append(u"%1: schema version %2 is newer than the program's %3"_s.arg(
                label, QString::number(recorded), QString::number(kSchemaVersion)));
        const StoredTable t = readTable(c, schema);
        for (const FieldDef& f : schema.storedFields()) {
            const Column* col = t.column(f.name);
            // A missing field or one of another kind: opening the table reports it.
            if (!col || !declaredTypeFits(f.kind, col->type, col->pk))
                continue;
            const Affinity has = affinityOf(col->type);
            const Affinity wanted = wantedAffinity(f.kind);
            if (has != wanted)
                out.append(u"%1: field '%2' is declared %3, which gives %4 affinity where %5 "
                           u"keeps what is stored"_s.arg(label, f.name, col->type,
                                                         affinityName(has), affinityName(wanted)));
        }
    } catch (const EngineError&) {
        // Not a database: opening the table reports it.
    }
    return out;
}
