/*
 * Copies all tables and report templates between a data directory and a server, in either
 * direction, and proves each copy by reading it back. Every table is streamed through copyTable,
 * which checks each value for the receiving side and tallies what the source handed over. tallyOf
 * then reads the receiving store again, and compare throws at the first table whose two tallies
 * differ. Tallies are matched by position, so both lists must be built in the order of
 * Schemas::tables(). Failures travel as exceptions: once the server's transaction is open, the
 * catch blocks of push and pull roll it back and rethrow.
 */
#include "tools/servercopy.h"

#include "books/invoicecheck.h"
#include "books/storedtotals.h"
#include "books/totals.h"
#include "data/dirlock.h"
#include "data/errors.h"
#include "data/location.h"
#include "data/serverstore.h"
#include "data/servertemplates.h"
#include "data/store.h"
#include "data/storekeys.h"
#include "data/table.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// A Number field counts as money by this exact display format alone. A field given another format
// drops out of the tallies, and its total is then no longer compared.
const QString kAmountFormat = u"##,###.00"_s;

bool isAmount(const FieldDef& f)
{
    return f.kind == FieldKind::Number && f.displayFormat == kAmountFormat;
}

/// A tally being added up record by record, from the stored fields in declared order.
class Tally
{
public:
    // Each amount field starts with a zero total, so an empty table lists the same fields on both
    // sides and its tallies can be equal.
    explicit Tally(const TableSchema& s)
    {
        m_tally.table = s.sqlName;
        const QList<FieldDef> fields = s.storedFields();
        for (int i = 0; i < fields.size(); ++i) {
            if (isAmount(fields[i])) {
                m_tally.amounts.insert(fields[i].name, 0);
                m_amounts.append({i, fields[i].name});
            }
        }
    }
    // Takes the values in the order of storedFields(), the order in which the constructor noted
    // the positions of the amounts.
    void record(const RecordValues& values)
    {
        ++m_tally.records;
        for (const auto& [at, field] : m_amounts) {
            const QVariant& v = values.value(at);
            // A null, or anything else not held as a double, adds nothing and is not counted as
            // unreadable either.
            if (v.typeId() != QMetaType::Double)
                continue;
            // When the conversion or the addition raises ConvertError the assignment is not
            // reached: a sum of 12.50 stays 12.50 and only the counter goes up. Both sides count
            // such values, so they are compared as well.
            try {
                Money::Kurus& sum = m_tally.amounts[field];
                sum = Money::add(sum, Money::fromDouble(v.toDouble()));
            } catch (const ConvertError&) {
                ++m_tally.unreadableAmounts;
            }
        }
    }
    const TableTally& result() const { return m_tally; }

private:
    TableTally m_tally;
    // Position among the stored fields, and name, of each amount.
    QList<std::pair<int, QString>> m_amounts;
};

/// The records and amount totals of a table as the store holds it now.
TableTally tallyOf(DataStore& store, const TableSchema& s)
{
    Tally t(s);
    QStringList fields;
    for (const FieldDef& f : s.storedFields())
        fields.append(f.name);
    // The fields are asked for in storedFields() order because Tally finds its amounts by
    // position; another order would add up the wrong columns.
    std::unique_ptr<RecordReader> r = store.read(s, fields);
    while (r->next())
        t.record(r->values());
    return t.result();
}

// Both lists must have the same length and table order, as got is indexed by the positions of
// expected. With 15 records copied and 14 found, the error quotes both tallies in full.
void compare(const std::vector<TableTally>& expected, const std::vector<TableTally>& got,
             const QString& where)
{
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != got[i])
            throw EngineError(u"%1 disagrees with what was copied: expected %2, found %3"_s.arg(
                where, expected[i].text(), got[i].text()));
    }
}

/// "Fatura.db, record 12, field Tarih: …".
[[noreturn]] void refuseValue(const TableSchema& s, qint64 key, const FieldDef& f,
                              const QString& what)
{
    // The field name and the message go in through one arg call, so a percent sign in a quoted
    // value is not taken for a place marker.
    throw EngineError(u"%1, record %2, field %3: %4"_s.arg(s.fileName).arg(key).arg(f.name, what));
}

/// Refuses a value of a file the server's column would not take.
void checkFileValues(const TableSchema& s, qint64 key, const RecordValues& values)
{
    const QList<FieldDef> fields = s.storedFields();
    for (int i = 0; i < fields.size(); ++i) {
        const QVariant& v = values.value(i);
        if (v.isNull())
            continue;
        const FieldDef& f = fields[i];
        // The type of the variant decides, not whether its text could be converted: the text '12'
        // is refused just as 'abc' is.
        if (f.kind == FieldKind::Number && v.typeId() != QMetaType::Double)
            refuseValue(s, key, f, u"'%1' is not a number"_s.arg(v.toString()));
        // A date must exist in the calendar, so '2025-02-30' is refused although it has the right
        // shape.
        if (f.kind == FieldKind::Date && !QDate::fromString(v.toString(), Qt::ISODate).isValid())
            refuseValue(s, key, f, u"'%1' is not a date"_s.arg(v.toString()));
    }
}

/// Refuses a value of the server a file would not keep as the program reads it.
void checkServerValues(const TableSchema& s, const RecordValues& values)
{
    const QList<FieldDef> fields = s.storedFields();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].kind != FieldKind::Date || values.value(i).isNull())
            continue;
        const QString text = values.value(i).toString();
        const QDate d = QDate::fromString(text, Qt::ISODate);
        // The round trip is stricter than validity: '2025-01-15T10:00' parses as a date but comes
        // back as '2025-01-15', which differs from the stored text, so it is refused.
        if (!d.isValid() || d.toString(Qt::ISODate) != text)
            throw EngineError(u"%1, field %2: the date '%3' has no place in a data directory"_s.arg(
                s.sqlName, fields[i].name, text));
    }
}

/// Copies one table between the stores, tallying what went.
TableTally copyTable(DataStore& from, DataStore& to, const TableSchema& s,
                     const std::function<void(qint64, const RecordValues&)>& check)
{
    Tally tally(s);
    // The tally is of the values as the source gives them, not as the target keeps them; otherwise
    // the later comparison would prove nothing. A throw from check leaves the copy half done, so
    // the caller needs an open transaction on the target.
    from.copyRecords(s, to, [&](qint64 key, const RecordValues& values) {
        check(key, values);
        tally.record(values);
    });
    return tally.result();
}

/// The report templates of a directory: name → bytes, "*.frf" in any letter case.
QMap<QString, QByteArray> templatesIn(const QString& dir)
{
    QMap<QString, QByteArray> out;
    // QDir takes an empty path for the working directory, whose templates must not be picked up by
    // accident.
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

// QMap::contains minds letter case and would miss 'rapor.frf' when asked for 'Rapor.frf', hence
// the scan over the keys.
bool containsNoCase(const QMap<QString, QByteArray>& map, const QString& name)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

/// What keeps a directory from being pushed, each with what mends it where something does.
void refuseUnsound(const QString& dir, Store& files)
{
    const QStringList problems = checkDataDirectory(dir);
    if (!problems.isEmpty()) {
        // Collects the problems the repair can mend, to tell whether advising it makes sense. They
        // are matched with the list above by their exact text, so both checks must word the same
        // problem alike.
        QStringList mendable;
        for (const TableSchema* s : Schemas::all()) {
            const QString path = findFileNoCase(dir, s->fileName);
            if (!path.isEmpty())
                mendable.append(StoreKeys::checkFile(path, *s));
        }
        QString text =
            u"the data directory has problems; nothing was copied:\n"_s + problems.join(u'\n');
        if (std::any_of(problems.begin(), problems.end(),
                        [&](const QString& p) { return mendable.contains(p); }))
            text +=
                u"\n'veltra-db check %1 --repair' mends the search keys and the kept sums"_s.arg(
                    QDir::toNativeSeparators(dir));
        throw EngineError(text);
    }
    QStringList tooLong;
    for (const ContentProblem& p : files.contentProblems()) {
        // An amount beyond the kuruş is told from a long text only by how its wording ends, and
        // does not stop a push. Changing that wording would turn such amounts into refusals.
        if (!p.text.endsWith(u"kuruş"_s))
            tooLong.append(p.message());
    }
    if (!tooLong.isEmpty())
        throw EngineError(u"texts longer than their fields; nothing was copied (shorten them in "
                          u"Veltra, which keeps them to their fields):\n"_s +
                          tooLong.join(u'\n'));
}

} // namespace

QString TableTally::text() const
{
    // The amounts come in the order of their names, as QMap sorts them. A table without amounts
    // ends after its record count, and unreadable amounts are mentioned only when there are some.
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

std::vector<TableTally> push(const QString& dir, ServerStore& server)
{
    if (!QFileInfo(dir).isDir())
        throw EngineError(u"Directory does not exist: "_s + QDir::toNativeSeparators(dir));
    // Taken before the checks and held until push returns, so the files that passed are the files
    // that get copied.
    DirectoryLock lock(dir);
    if (!lock.tryLock())
        throw EngineError(
            u"%1 is open in Veltra (%2)"_s.arg(QDir::toNativeSeparators(dir), lock.holder()));
    const std::shared_ptr<Store> files = Store::forDirectory(QFileInfo(dir).canonicalFilePath());
    refuseUnsound(dir, *files);

    server.begin();
    try {
        if (server.holdsTables())
            throw EngineError(u"the database already holds Veltra's tables; nothing was copied"_s);
        server.createTables();
        std::vector<TableTally> copied;
        for (const TableSchema* s : Schemas::tables())
            copied.push_back(copyTable(*files, server, *s, [s](qint64 key, const RecordValues& v) {
                checkFileValues(*s, key, v);
            }));

        QMap<QString, QByteArray> templates = templatesIn(dir);
        const QMap<QString, QByteArray> defaults = templatesIn(defaultTemplatesDir());
        // The directory's own templates take precedence: its 'rapor.frf' keeps the default
        // 'Rapor.frf' out.
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            if (!containsNoCase(templates, it.key()))
                templates.insert(it.key(), it.value());
        }
        for (auto it = templates.cbegin(); it != templates.cend(); ++it)
            server.addTemplate(it.key(), it.value());

        // Read back before the commit, so a disagreement can still undo the tables, records and
        // templates together.
        std::vector<TableTally> onServer;
        for (const TableSchema* s : Schemas::tables())
            onServer.push_back(tallyOf(server, *s));
        compare(copied, onServer, u"the server"_s);
        server.commit();
        return copied;
    } catch (...) {
        server.rollback();
        throw;
    }
}

std::vector<TableTally> pull(ServerStore& server, const QString& dir)
{
    const QFileInfo info(dir);
    // A missing dir is made further down, and an existing one may hold other files as long as none
    // of them is a table.
    if (info.exists() && !info.isDir())
        throw EngineError(QDir::toNativeSeparators(dir) + u" is not a directory"_s);
    if (info.isDir() && tableFilesIn(dir) > 0)
        throw EngineError(QDir::toNativeSeparators(dir) +
                          u" already holds tables; pull makes a new data directory"_s);
    const QStringList problems = server.structureProblems();
    if (!problems.isEmpty())
        throw EngineError(u"the server's tables have problems; nothing was copied:\n"_s +
                          problems.join(u'\n'));

    // One snapshot: the copy is of one moment of the server.
    server.begin(true);
    try {
        const std::vector<std::pair<QString, QByteArray>> templates = server.templates();
        if (!QDir().mkpath(dir))
            throw EngineError(u"Cannot create the directory "_s + QDir::toNativeSeparators(dir));
        for (const auto& [name, content] : templates) {
            // The name becomes a file name in dir, so each one is checked before the staging
            // folder is made.
            if (!ServerTemplates::isTemplateName(name))
                throw EngineError(
                    u"the server holds a template named '%1', which is no template's name"_s.arg(
                        name));
            if (!findFileNoCase(dir, name).isEmpty())
                throw EngineError(u"%1 already holds %2; nothing was copied"_s.arg(
                    QDir::toNativeSeparators(dir), name));
        }

        // Staging inside dir keeps the later renames within one folder tree. The destructor
        // removes the folder with whatever is left in it, on success and on a throw alike.
        QTemporaryDir staging(QDir(dir).filePath(u".veltra-pull-XXXXXX"_s));
        if (!staging.isValid())
            throw EngineError(u"Cannot create a folder in "_s + QDir::toNativeSeparators(dir));
        createDataDirectory(staging.path());
        std::vector<TableTally> copied;
        {
            // The inner block gives up this function's hold on the store before its files are
            // renamed.
            const std::shared_ptr<Store> files =
                Store::forDirectory(QFileInfo(staging.path()).canonicalFilePath());
            files->attachTables(Schemas::tables());
            files->begin();
            try {
                for (const TableSchema* s : Schemas::tables()) {
                    // The directory was made with a company record and units: the server's
                    // replace them.
                    Query clear =
                        files->query(u"DELETE FROM "_s + files->tableName(*s), s->fileName);
                    clear->next();
                    copied.push_back(
                        copyTable(server, *files, *s, [s](qint64, const RecordValues& v) {
                            checkServerValues(*s, v);
                        }));
                }
                files->commit();
            } catch (...) {
                files->rollback();
                throw;
            }
            // Read after the commit, so the comparison is with what the new files really keep. On
            // a disagreement nothing has reached dir itself yet.
            std::vector<TableTally> inFiles;
            for (const TableSchema* s : Schemas::tables())
                inFiles.push_back(tallyOf(*files, *s));
            compare(copied, inFiles, u"the new data directory"_s);
        }

        QStringList names;
        for (const TableSchema* s : Schemas::all())
            names.append(s->fileName);
        for (const auto& [name, content] : templates) {
            QFile f(QDir(staging.path()).filePath(name));
            // QFile buffers what is written, so a full disk may show only at flush().
            if (!f.open(QIODevice::WriteOnly) || f.write(content) < 0 || !f.flush())
                throw EngineError(u"cannot write the template "_s + name);
            names.append(name);
        }
        server.commit();

        // Into place; QFile::rename never replaces a file.
        QStringList moved;
        for (const QString& name : names) {
            const QString target = QDir(dir).filePath(name);
            // If the third rename fails, the first two files are removed from dir again and the
            // rest go with the staging folder. The list holds only targets this call has made, so
            // files that were there before are not touched.
            if (!QFile::rename(QDir(staging.path()).filePath(name), target)) {
                for (const QString& m : moved)
                    QFile::remove(m);
                throw EngineError(u"cannot move %1 into %2; nothing was copied"_s.arg(
                    name, QDir::toNativeSeparators(dir)));
            }
            moved.append(target);
        }
        return copied;
    } catch (...) {
        server.rollback();
        throw;
    }
}

} // namespace ServerCopy
