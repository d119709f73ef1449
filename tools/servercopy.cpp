#include "tools/servercopy.h"

#include "books/invoicecheck.h"
#include "books/storedtotals.h"
#include "books/totals.h"
#include "data/dirlock.h"
#include "data/errors.h"
#include "data/location.h"
#include "data/pgconnection.h"
#include "data/pgschema.h"
#include "data/servertemplates.h"
#include "data/store.h"
#include "data/storekeys.h"
#include "data/table.h"
#include "data/textfold.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

const QString kAmountFormat = u"##,###.00"_s;

bool isAmount(const FieldDef& f)
{
    return f.kind == FieldKind::Number && f.displayFormat == kAmountFormat;
}

/// A tally being added up value by value.
class Tally
{
public:
    explicit Tally(const TableSchema& s)
    {
        m_tally.table = s.sqlName;
        for (const FieldDef& f : s.storedFields()) {
            if (isAmount(f))
                m_tally.amounts.insert(f.name, 0);
        }
    }
    void record() { ++m_tally.records; }
    void amount(const QString& field, double value)
    {
        try {
            Money::Kurus& sum = m_tally.amounts[field];
            sum = Money::add(sum, Money::fromDouble(value));
        } catch (const ConvertError&) {
            ++m_tally.unreadableAmounts;
        }
    }
    const TableTally& result() const { return m_tally; }

private:
    TableTally m_tally;
};

/// One table file opened on its own connection.
class File
{
public:
    File(const QString& path, const QString& label, bool writable)
        : m_label(label)
    {
        const int flags =
            (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_URI;
        if (sqlite3_open_v2(fileUri(path, writable ? "rw" : "ro").constData(), &m_db, flags,
                            nullptr) != SQLITE_OK)
            fail();
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~File() { sqlite3_close_v2(m_db); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    [[noreturn]] void fail() const
    {
        throw EngineError(m_label + u": "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    void exec(const QString& sql) const
    {
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    Stmt prepare(const QString& sql) const
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
            fail();
        return Stmt(s);
    }
    QString label() const { return m_label; }

private:
    sqlite3* m_db = nullptr;
    QString m_label;
};

QString columnText(sqlite3_stmt* s, int column)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, column)) : QString();
}

QString fieldList(const TableSchema& s)
{
    QStringList names;
    for (const FieldDef& f : s.storedFields())
        names.append(pgQuoted(f.name));
    return names.join(u", "_s);
}

/// "Fatura.db, record 12, field Tarih: …".
[[noreturn]] void refuseValue(const TableSchema& s, qint64 rowid, const FieldDef& f,
                              const QString& what)
{
    throw EngineError(
        u"%1, record %2, field %3: %4"_s.arg(s.fileName).arg(rowid).arg(f.name, what));
}

/// A value of a file as the server takes it.
PgValue fileValue(sqlite3_stmt* st, int column, const TableSchema& s, qint64 rowid,
                  const FieldDef& f)
{
    const int type = sqlite3_column_type(st, column);
    if (type == SQLITE_NULL)
        return std::monostate{};
    switch (f.kind) {
    case FieldKind::Number:
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
            return sqlite3_column_double(st, column);
        refuseValue(s, rowid, f, u"'%1' is not a number"_s.arg(columnText(st, column)));
    case FieldKind::Counter:
        return qint64(sqlite3_column_int64(st, column));
    case FieldKind::Date: {
        const QString text = columnText(st, column);
        if (!QDate::fromString(text, Qt::ISODate).isValid())
            refuseValue(s, rowid, f, u"'%1' is not a date"_s.arg(text));
        return text;
    }
    case FieldKind::Picture: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, column));
        return QByteArray(p ? p : "", sqlite3_column_bytes(st, column));
    }
    case FieldKind::Text:
    case FieldKind::Memo:
    case FieldKind::Calculated:
        break;
    }
    return columnText(st, column);
}

/// Walks the rows of a SELECT through a cursor, a block at a time, inside the caller's
/// transaction: a large table is never held whole.
void walk(const PgConnection& c, const QString& select,
          const std::function<void(const PgResult&, int)>& row)
{
    c.exec(u"DECLARE veltra_walk NO SCROLL CURSOR FOR "_s + select);
    for (;;) {
        const PgResult r = c.exec(u"FETCH FORWARD 5000 FROM veltra_walk"_s);
        if (r.rows() == 0)
            break;
        for (int i = 0; i < r.rows(); ++i)
            row(r, i);
    }
    c.exec(u"CLOSE veltra_walk"_s);
}

TableTally serverTally(const PgConnection& c, const TableSchema& s)
{
    Tally t(s);
    QStringList amounts;
    for (const FieldDef& f : s.storedFields()) {
        if (isAmount(f))
            amounts.append(f.name);
    }
    QStringList cols{u"1"_s};
    for (const QString& a : amounts)
        cols.append(pgQuoted(a));
    walk(c, u"SELECT "_s + cols.join(u", "_s) + u" FROM "_s + PgSchema::qualified(s.sqlName),
         [&](const PgResult& r, int i) {
             t.record();
             for (int a = 0; a < amounts.size(); ++a) {
                 if (!r.isNull(i, a + 1))
                     t.amount(amounts[a], r.number(i, a + 1));
             }
         });
    return t.result();
}

TableTally fileTally(const QString& dir, const TableSchema& s)
{
    Tally t(s);
    File file(findFileNoCase(dir, s.fileName), s.fileName, false);
    QStringList amounts;
    for (const FieldDef& f : s.storedFields()) {
        if (isAmount(f))
            amounts.append(f.name);
    }
    QStringList cols{u"1"_s};
    for (const QString& a : amounts)
        cols.append(sqlQuoted(a));
    Stmt st = file.prepare(u"SELECT "_s + cols.join(u", "_s) + u" FROM "_s + sqlQuoted(s.sqlName));
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        t.record();
        for (int a = 0; a < amounts.size(); ++a) {
            if (sqlite3_column_type(st.get(), a + 1) != SQLITE_NULL)
                t.amount(amounts[a], sqlite3_column_double(st.get(), a + 1));
        }
    }
    if (rc != SQLITE_DONE)
        file.fail();
    return t.result();
}

void compare(const std::vector<TableTally>& expected, const std::vector<TableTally>& got,
             const QString& where)
{
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != got[i])
            throw EngineError(u"%1 disagrees with what was copied: expected %2, found %3"_s.arg(
                where, expected[i].text(), got[i].text()));
    }
}

/// Copies one table file into the server table, many records per statement.
TableTally copyTableUp(const QString& dir, const TableSchema& s, const PgConnection& c)
{
    const QList<FieldDef> fields = s.storedFields();
    const bool addedKey = !PgSchema::rowKeyIsField(s);
    // The folded search keys go with the fields, as the program writes them.
    std::vector<int> folded;
    QString columns = fieldList(s);
    if (addedKey)
        columns += u", "_s + pgQuoted(PgSchema::rowKey(s));
    for (const QString& f : StoreKeys::foldedFields(s)) {
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].name == f)
                folded.push_back(i);
        }
        columns += u", "_s + pgQuoted(StoreKeys::foldedColumn(f));
    }
    const int width = int(fields.size()) + (addedKey ? 1 : 0) + int(folded.size());
    const QString insert =
        u"INSERT INTO "_s + PgSchema::qualified(s.sqlName) + u" ("_s + columns + u") VALUES "_s;
    const int perStatement = qMin(500, 60000 / width);

    File file(findFileNoCase(dir, s.fileName), s.fileName, false);
    QStringList sqlCols{u"rowid"_s};
    for (const FieldDef& f : fields)
        sqlCols.append(sqlQuoted(f.name));
    Stmt st = file.prepare(u"SELECT "_s + sqlCols.join(u", "_s) + u" FROM "_s +
                           sqlQuoted(s.sqlName) + u" ORDER BY rowid"_s);
    Tally tally(s);
    std::vector<PgValue> values;
    int rows = 0;
    auto flush = [&] {
        if (rows == 0)
            return;
        QStringList tuples;
        for (int r = 0; r < rows; ++r) {
            QStringList ps;
            for (int k = 0; k < width; ++k)
                ps.append(u'$' + QString::number(r * width + k + 1));
            tuples.append(u'(' + ps.join(u", "_s) + u')');
        }
        c.exec(insert + tuples.join(u", "_s), values);
        values.clear();
        rows = 0;
    };
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const qint64 rowid = sqlite3_column_int64(st.get(), 0);
        tally.record();
        for (int i = 0; i < fields.size(); ++i) {
            PgValue v = fileValue(st.get(), i + 1, s, rowid, fields[i]);
            if (isAmount(fields[i]) && std::holds_alternative<double>(v))
                tally.amount(fields[i].name, std::get<double>(v));
            values.push_back(std::move(v));
        }
        const size_t first = values.size() - size_t(fields.size());
        if (addedKey)
            values.push_back(rowid);
        for (int i : folded) {
            const PgValue& v = values[first + size_t(i)];
            const auto* text = std::get_if<QString>(&v);
            values.push_back(text ? PgValue(TextFold::fold(*text)) : PgValue(std::monostate{}));
        }
        if (++rows == perStatement)
            flush();
    }
    if (rc != SQLITE_DONE)
        file.fail();
    flush();
    // New records continue after the copied numbers (an empty table starts at 1).
    const QString key = PgSchema::rowKey(s);
    c.exec(u"SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence($1, $2), "
           u"COALESCE(m, 1), m IS NOT NULL) FROM (SELECT max("_s +
               pgQuoted(key) + u") AS m FROM "_s + PgSchema::qualified(s.sqlName) + u") AS k"_s,
           {PgSchema::qualified(s.sqlName), key});
    return tally.result();
}

/// The report templates of a directory: name → bytes, "*.frf" in any letter case.
QMap<QString, QByteArray> templatesIn(const QString& dir)
{
    QMap<QString, QByteArray> out;
    if (dir.isEmpty())
        return out;
    const QDir d(dir);
    for (const QString& name : d.entryList({u"*.frf"_s}, QDir::Files)) {
        QFile f(d.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            throw EngineError(u"cannot read the template "_s +
                              QDir::toNativeSeparators(d.filePath(name)));
        out.insert(name, f.readAll());
    }
    return out;
}

bool containsNoCase(const QMap<QString, QByteArray>& map, const QString& name)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void bindFromServer(sqlite3_stmt* st, int index, const PgResult& r, int row, int column,
                    const FieldDef& f, const TableSchema& s)
{
    if (r.isNull(row, column)) {
        sqlite3_bind_null(st, index);
        return;
    }
    switch (f.kind) {
    case FieldKind::Number:
        sqlite3_bind_double(st, index, r.number(row, column));
        return;
    case FieldKind::Counter:
        sqlite3_bind_int64(st, index, r.integer(row, column));
        return;
    case FieldKind::Picture: {
        const QByteArray b = r.bytes(row, column);
        if (b.isEmpty())
            sqlite3_bind_zeroblob(st, index, 0);
        else
            sqlite3_bind_blob(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return;
    }
    case FieldKind::Date: {
        const QString text = r.text(row, column);
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid() || d.toString(Qt::ISODate) != text)
            throw EngineError(u"%1, field %2: the date '%3' has no place in a data directory"_s.arg(
                s.sqlName, f.name, text));
        break;
    }
    case FieldKind::Text:
    case FieldKind::Memo:
    case FieldKind::Calculated:
        break;
    }
    const QByteArray t = r.text(row, column).toUtf8();
    sqlite3_bind_text(st, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
}

/// Fills one new table file from the server table, in one transaction.
TableTally copyTableDown(const PgConnection& c, const TableSchema& s, const QString& dir)
{
    const QList<FieldDef> fields = s.storedFields();
    const bool addedKey = !PgSchema::rowKeyIsField(s);
    File file(findFileNoCase(dir, s.fileName), s.fileName, true);
    file.exec(u"BEGIN"_s);
    // The directory was made with a company record and units: the server's replace them.
    file.exec(u"DELETE FROM "_s + sqlQuoted(s.sqlName));
    QStringList cols;
    QStringList marks;
    for (const FieldDef& f : fields) {
        cols.append(sqlQuoted(f.name));
        marks.append(u"?"_s);
    }
    if (addedKey) {
        cols.append(u"rowid"_s);
        marks.append(u"?"_s);
    }
    Stmt ins = file.prepare(u"INSERT INTO "_s + sqlQuoted(s.sqlName) + u" ("_s +
                            cols.join(u", "_s) + u") VALUES ("_s + marks.join(u", "_s) + u')');
    QString select = u"SELECT "_s + fieldList(s);
    if (addedKey)
        select += u", "_s + pgQuoted(PgSchema::rowKey(s));
    select += u" FROM "_s + PgSchema::qualified(s.sqlName) + u" ORDER BY "_s +
              pgQuoted(PgSchema::rowKey(s));
    Tally tally(s);
    walk(c, select, [&](const PgResult& r, int row) {
        tally.record();
        for (int i = 0; i < fields.size(); ++i) {
            bindFromServer(ins.get(), i + 1, r, row, i, fields[i], s);
            if (isAmount(fields[i]) && !r.isNull(row, i))
                tally.amount(fields[i].name, r.number(row, i));
        }
        if (addedKey)
            sqlite3_bind_int64(ins.get(), int(fields.size()) + 1,
                               r.integer(row, int(fields.size())));
        if (sqlite3_step(ins.get()) != SQLITE_DONE)
            file.fail();
        sqlite3_reset(ins.get());
    });
    ins.finalize();
    file.exec(u"COMMIT"_s);
    return tally.result();
}

QString amountText(double v)
{
    return QString::number(v, 'g', 15);
}

} // namespace

QString TableTally::text() const
{
    QStringList parts;
    for (auto it = amounts.cbegin(); it != amounts.cend(); ++it)
        parts.append(it.key() + u' ' + Money::plainText(it.value()));
    QString t =
        u"%1: %2 %3"_s.arg(table).arg(records).arg(records == 1 ? u"record"_s : u"records"_s);
    if (!parts.isEmpty())
        t += u"; "_s + parts.join(u", "_s);
    if (unreadableAmounts > 0)
        t += u"; %1 unreadable amounts"_s.arg(unreadableAmounts);
    return t;
}

namespace ServerCopy {

std::vector<TableTally> push(const QString& dir, const PgConnection& server)
{
    if (!QFileInfo(dir).isDir())
        throw EngineError(u"Directory does not exist: "_s + QDir::toNativeSeparators(dir));
    DirectoryLock lock(dir);
    if (!lock.tryLock())
        throw EngineError(
            u"%1 is open in Veltra (%2)"_s.arg(QDir::toNativeSeparators(dir), lock.holder()));
    const QStringList problems = checkDataDirectory(dir);
    if (!problems.isEmpty())
        throw EngineError(u"the data directory has problems; nothing was copied:\n"_s +
                          problems.join(u'\n'));
    PgTransaction tx(server);
    if (PgSchema::holdsTables(server))
        throw EngineError(u"the database already holds Veltra's tables; nothing was copied"_s);
    PgSchema::create(server);
    std::vector<TableTally> copied;
    for (const TableSchema* s : Schemas::tables())
        copied.push_back(copyTableUp(dir, *s, server));

    QMap<QString, QByteArray> templates = templatesIn(dir);
    const QMap<QString, QByteArray> defaults = templatesIn(defaultTemplatesDir());
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        if (!containsNoCase(templates, it.key()))
            templates.insert(it.key(), it.value());
    }
    for (auto it = templates.cbegin(); it != templates.cend(); ++it)
        server.exec(u"INSERT INTO "_s + PgSchema::qualified(PgSchema::templateTable()) +
                        u" (name, content) VALUES ($1, $2)"_s,
                    {it.key(), it.value()});

    std::vector<TableTally> onServer;
    for (const TableSchema* s : Schemas::tables())
        onServer.push_back(serverTally(server, *s));
    compare(copied, onServer, u"the server"_s);
    tx.commit();
    return copied;
}

std::vector<TableTally> pull(const PgConnection& server, const QString& dir)
{
    const QFileInfo info(dir);
    if (info.exists() && !info.isDir())
        throw EngineError(QDir::toNativeSeparators(dir) + u" is not a directory"_s);
    if (info.isDir() && tableFilesIn(dir) > 0)
        throw EngineError(QDir::toNativeSeparators(dir) +
                          u" already holds tables; pull makes a new data directory"_s);
    const QStringList problems = PgSchema::problems(server);
    if (!problems.isEmpty())
        throw EngineError(u"the server's tables have problems; nothing was copied:\n"_s +
                          problems.join(u'\n'));

    // One snapshot: the copy is of one moment of the server.
    PgTransaction tx(server, true);
    const PgResult templates =
        server.exec(u"SELECT name, content FROM "_s +
                    PgSchema::qualified(PgSchema::templateTable()) + u" ORDER BY name"_s);
    if (!QDir().mkpath(dir))
        throw EngineError(u"Cannot create the directory "_s + QDir::toNativeSeparators(dir));
    for (int i = 0; i < templates.rows(); ++i) {
        const QString name = templates.text(i, 0);
        if (!ServerTemplates::isPlainFileName(name))
            throw EngineError(
                u"the server holds a template named '%1', which is no file name"_s.arg(name));
        if (!findFileNoCase(dir, name).isEmpty())
            throw EngineError(u"%1 already holds %2; nothing was copied"_s.arg(
                QDir::toNativeSeparators(dir), name));
    }

    QTemporaryDir staging(QDir(dir).filePath(u".veltra-pull-XXXXXX"_s));
    if (!staging.isValid())
        throw EngineError(u"Cannot create a folder in "_s + QDir::toNativeSeparators(dir));
    createDataDirectory(staging.path());
    std::vector<TableTally> copied;
    for (const TableSchema* s : Schemas::tables())
        copied.push_back(copyTableDown(server, *s, staging.path()));
    // The search keys the file store keeps beside the fields are its own: made here.
    StoreKeys::repairDirectory(staging.path());
    std::vector<TableTally> inFiles;
    for (const TableSchema* s : Schemas::tables())
        inFiles.push_back(fileTally(staging.path(), *s));
    compare(copied, inFiles, u"the new data directory"_s);

    QStringList names;
    for (const TableSchema* s : Schemas::all())
        names.append(s->fileName);
    for (int i = 0; i < templates.rows(); ++i) {
        const QString name = templates.text(i, 0);
        QFile f(QDir(staging.path()).filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(templates.bytes(i, 1)) < 0 || !f.flush())
            throw EngineError(u"cannot write the template "_s + name);
        names.append(name);
    }
    tx.commit();

    // Into place; QFile::rename never replaces a file.
    QStringList moved;
    for (const QString& name : names) {
        const QString target = QDir(dir).filePath(name);
        if (!QFile::rename(QDir(staging.path()).filePath(name), target)) {
            for (const QString& m : moved)
                QFile::remove(m);
            throw EngineError(u"cannot move %1 into %2; nothing was copied"_s.arg(
                name, QDir::toNativeSeparators(dir)));
        }
        moved.append(target);
    }
    return copied;
}

int checkTotals(const PgConnection& server, QTextStream& out)
{
    PgTransaction tx(server, true);
    const TableSchema& fatura = Schemas::Fatura();
    const TableSchema& kalems = Schemas::Kalems();
    InvoiceCheck check;

    // Lines in number order, read alongside the invoices (a merge of two ordered walks); one
    // walk is read whole per block, the other through its own cursor.
    const QString linesSelect = u"SELECT COALESCE(\"FisNo\", 0), \"BToplam\", \"Bkdv\", \"Bisk\" "
                                u"FROM "_s +
                                PgSchema::qualified(kalems.sqlName) +
                                u" ORDER BY COALESCE(\"FisNo\", 0)"_s;
    server.exec(u"DECLARE veltra_lines NO SCROLL CURSOR FOR "_s + linesSelect);
    std::unique_ptr<PgResult> block;
    int at = 0;
    auto lineRow = [&]() -> bool {
        if (block && at < block->rows())
            return true;
        block = std::make_unique<PgResult>(server.exec(u"FETCH FORWARD 5000 FROM veltra_lines"_s));
        at = 0;
        return block->rows() > 0;
    };
    auto lineNo = [&] { return block->number(at, 0); };
    auto takeLinesBelow = [&](double limit, bool all) {
        while (lineRow() && (all || lineNo() < limit)) {
            const double no = lineNo();
            int count = 0;
            while (lineRow() && lineNo() == no) {
                ++count;
                ++check.lines;
                ++at;
            }
            check.leftOver.push_back({no, count});
        }
    };
    std::vector<TotalsLine> lines;
    walk(
        server,
        u"SELECT COALESCE(\"FisNo\", 0), \"Indirim\", \"AraToplam\", \"Kdv\", \"Toplam\", "
        u"\"Yazi_ile\", \"KdvModu\" FROM "_s +
            PgSchema::qualified(fatura.sqlName) + u" ORDER BY COALESCE(\"FisNo\", 0)"_s,
        [&](const PgResult& r, int i) {
            ++check.invoices;
            const double no = r.number(i, 0);
            takeLinesBelow(no, false);
            lines.clear();
            while (lineRow() && lineNo() == no) {
                lines.push_back({block->number(at, 1), block->number(at, 2), block->number(at, 3)});
                ++check.lines;
                ++at;
            }
            InvoiceCheck::Disagreement d;
            d.fisNo = no;
            d.mode = vatModeFromText(r.text(i, 6));
            d.stored.Indirim = r.number(i, 1);
            d.stored.AraToplam = r.number(i, 2);
            d.stored.Kdv = r.number(i, 3);
            d.stored.Toplam = r.number(i, 4);
            d.stored.Yazi_ile = r.text(i, 5);
            try {
                d.computed = computeTotals(lines, d.mode);
            } catch (const VeltraError& e) {
                d.error = e.message();
                check.disagreements.push_back(std::move(d));
                return;
            }
            if (!StoredTotals::agree(d.stored, d.computed))
                check.disagreements.push_back(std::move(d));
        });
    takeLinesBelow(0, true);
    server.exec(u"CLOSE veltra_lines"_s);

    for (const InvoiceCheck::Disagreement& d : check.disagreements) {
        out << "Fatura: invoice " << invoiceNumberText(d.fisNo) << " (" << vatModeText(d.mode)
            << "): ";
        if (!d.error.isEmpty()) {
            out << "its lines give no totals: " << d.error << '\n';
            continue;
        }
        const InvoiceTotals& t = d.computed;
        out << "totals disagree with its lines: stored Indirim " << amountText(d.stored.Indirim)
            << ", AraToplam " << amountText(d.stored.AraToplam) << ", Kdv "
            << amountText(d.stored.Kdv) << ", Toplam " << amountText(d.stored.Toplam)
            << "; computed Indirim " << Money::plainText(t.Indirim) << ", AraToplam "
            << Money::plainText(t.AraToplam) << ", Kdv " << Money::plainText(t.Kdv) << ", Toplam "
            << Money::plainText(t.Toplam);
        if (d.stored.Yazi_ile != t.words())
            out << "; stored words '" << d.stored.Yazi_ile << "', computed '" << t.words() << '\'';
        out << '\n';
    }
    for (const InvoiceCheck::LeftOverLines& l : check.leftOver)
        out << "Kalems: " << l.lines << (l.lines == 1 ? " line" : " lines") << " under number "
            << invoiceNumberText(l.fisNo) << ", which no invoice has\n";
    tx.commit();
    return int(check.disagreements.size() + check.leftOver.size());
}

} // namespace ServerCopy
