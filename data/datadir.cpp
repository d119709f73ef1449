/*
 * Creates, finds and checks the files of a data directory, where each main table of the schema
 * list is an SQLite file that also holds its companion tables. Creation turns a schema into SQL
 * text, runs it in a temporary file and renames that into place. Checking opens the finished file
 * through the engine first and then reads it through SQLite directly. Both look files up without
 * regard to letter case, so a table stored under another casing is used and not made a second
 * time. Creation throws at the first failure, while the checks collect their findings as text and
 * carry on. Nothing is remembered between calls except the files themselves.
 */
#include "data/datadir.h"

#include "data/errors.h"
#include "data/store.h"
#include "data/storekeys.h"
#include "data/table.h"
#include "data/upgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The order matters to the caller, which runs the list from front to back: table, indexes, seed
// rows. As the unique indexes exist before the seeds go in, a schema whose seed rows collide fails
// at creation.
QStringList createStatements(const TableSchema& s)
{
    QStringList cols;
    for (const FieldDef& f : s.storedFields())
        cols.append(sqlQuoted(f.name) + u' ' + declaredType(f));
    const QString table = sqlQuoted(s.sqlName);
    QStringList sql{u"CREATE TABLE "_s + table + u" ("_s + cols.join(u", "_s) + u')'};
    // Index names share one namespace within an SQLite file, and companion tables live in the same
    // file, so the table's name goes in front: field A of table T gives T_A.
    auto index = [&](const QString& field, bool unique) {
        sql.append(u"CREATE "_s + (unique ? u"UNIQUE "_s : QString()) + u"INDEX "_s +
                   sqlQuoted(s.sqlName + u'_' + field) + u" ON "_s + table + u" ("_s +
                   sqlQuoted(field) + u')');
    };
    if (!s.primaryIndexField.isEmpty())
        index(s.primaryIndexField, true);
    if (!s.requiredIndexField.isEmpty())
        index(s.requiredIndexField, false);
    for (const QString& field : s.extraIndexes)
        index(field, false);
    // One index over the fields together, not one for each: with two fields, the rows (1, 2) and
    // (1, 3) can both exist, but a second (1, 2) is refused.
    if (!s.uniqueFields.isEmpty()) {
        QStringList fields;
        for (const QString& f : s.uniqueFields)
            fields.append(sqlQuoted(f));
        sql.append(u"CREATE UNIQUE INDEX "_s +
                   sqlQuoted(s.sqlName + u'_' + s.uniqueFields.join(u'_')) + u" ON "_s + table +
                   u" ("_s + fields.join(u", "_s) + u')');
    }
    for (const TableSchema::SeedRow& row : s.seedRows) {
        // SQL has no form with an empty column list, so a row that sets nothing needs DEFAULT
        // VALUES.
        if (row.isEmpty()) {
            sql.append(u"INSERT INTO "_s + table + u" DEFAULT VALUES"_s);
            continue;
        }
        QStringList names;
        QStringList values;
        for (const auto& [field, value] : row) {
            names.append(sqlQuoted(field));
            // Values go in as text literals with quotes doubled (it's becomes 'it''s'); a column
            // with numeric affinity turns '5' into the number 5 when storing it.
            values.append(u'\'' + QString(value).replace(u'\'', u"''"_s) + u'\'');
        }
        sql.append(u"INSERT INTO "_s + table + u" ("_s + names.join(u", "_s) + u") VALUES ("_s +
                   values.join(u", "_s) + u')');
    }
    return sql;
}

namespace {

// Stops at the first statement that fails, leaving the earlier ones in effect; a transaction left
// open is the caller's to deal with.
void execAll(sqlite3* db, const QStringList& statements, const QString& label)
{
    for (const QString& sql : statements) {
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw EngineError(label + u": "_s + QString::fromUtf8(sqlite3_errmsg(db)));
    }
}

/// Flushes a file (or, with O_DIRECTORY, a directory's entries) to disk; nothing when it cannot
/// be opened.
void syncToDisk(const QString& path, int openFlags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), openFlags);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// Makes one table under a temporary name and renames it into place, so that a failure never
/// leaves a half-made table behind and an existing file is never replaced.
/// It has a connection of its own, not the directory's store: the store never creates a file
/// (a cursor must not make a table by opening a misspelt one), keeps a journal and full sync
/// for its cursors' commits, and would still hold the temporary name after the rename.
void createTableFile(const QString& dir, const TableSchema& s)
{
    const QString target = QDir(dir).filePath(s.fileName);
    const QString temp = target + u".new"_s;
    // A run that was cut short may have left this name behind, and CREATE TABLE would fail on the
    // tables already in it.
    QFile::remove(temp);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(temp).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // The text belongs to the connection, so it is copied before the close. A failed open
        // usually still hands back a handle that must be closed.
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        throw EngineError(s.fileName + u": "_s + msg);
    }
    try {
        // The file is new and private until renamed: no journal, one flush at the end.
        execAll(db, {u"PRAGMA journal_mode=OFF"_s, u"PRAGMA synchronous=OFF"_s, u"BEGIN"_s},
                s.fileName);
        execAll(db, createStatements(s), s.fileName);
        StoreKeys::build(db, u"main"_s, s, s.fileName);
        // Companions are created in the same transaction and file, so the table never gets its
        // name without them.
        for (const TableSchema* companion : Schemas::companionsOf(s))
            execAll(db, createStatements(*companion), s.fileName);
        execAll(db, {u"PRAGMA user_version = %1"_s.arg(kSchemaVersion), u"COMMIT"_s}, s.fileName);
    } catch (...) {
        sqlite3_close(db);
        QFile::remove(temp);
        throw;
    }
    sqlite3_close(db);
    // On disk before it gets its name, so that a crash never leaves a torn table behind.
    syncToDisk(temp, O_RDONLY);
    // QFile::rename does not overwrite. If it fails because the target has appeared in the
    // meantime, that file is kept and counts as success; only a target that is still absent is an
    // error.
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        if (!QFile::exists(target))
            throw EngineError(s.fileName + u": cannot be created in "_s +
                              QDir::toNativeSeparators(dir));
    }
}

/// SQLite's own verdict on a file; empty when it is sound.
QStringList integrityProblems(const QString& path, const QString& label)
{
    QStringList out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(fileUri(path, "ro").constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        out.append(label + u": "_s + QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) {
        out.append(label + u": "_s + QString::fromUtf8(sqlite3_errmsg(db)));
    } else {
        int rc;
        // A sound file yields the single row "ok", a damaged one a row for each finding. The loop
        // can also end in an error, so anything but SQLITE_DONE is reported too.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const QString line =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            if (line != u"ok"_s)
                out.append(label + u": "_s + line);
        }
        if (rc != SQLITE_DONE)
            out.append(label + u": "_s + QString::fromUtf8(sqlite3_errmsg(db)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

} // namespace

// An empty `dir` means the current directory. A path that is no directory gives true, so the
// answer does not prove that the directory exists. The directory itself must be writable as well
// as the tables, since SQLite creates its journals beside them; tables not there yet are passed
// over.
bool isDataDirectoryWritable(const QString& dir)
{
    const QFileInfo info(dir.isEmpty() ? QDir::currentPath() : dir);
    if (!info.isDir())
        return true;
    // access() and not the permission bits: it also knows read-only mounts.
    auto writable = [](const QString& path) {
        return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
    };
    if (!writable(info.absoluteFilePath()))
        return false;
    for (const TableSchema* s : Schemas::all()) {
        const QString path = findFileNoCase(info.absoluteFilePath(), s->fileName);
        if (!path.isEmpty() && !writable(path))
            return false;
    }
    return true;
}

QString readOnlyMessage()
{
    return u"Veri klasörü salt okunur: değişiklik kaydedilemez."_s;
}

// Throws the same text that readOnlyMessage() gives for display; call it before a change is begun.
void refuseWhenReadOnly(const DataStore& store)
{
    if (store.readOnly())
        throw EngineError(readOnlyMessage());
}

// Deletes super-journals that no journal names any more and returns their names. One that is still
// named must stay: SQLite takes its absence to mean that the commit was completed, and would then
// not roll back the table whose journal names it.
QStringList removeStaleSuperJournals(const QString& dir)
{
    const QDir d(dir);
    // A journal of a multi-file commit ends with the name of its super-journal.
    QList<QByteArray> journalTails;
    for (const QString& name : d.entryList({u"*-journal"_s}, QDir::Files | QDir::Hidden)) {
        QFile f(d.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) {
            journalTails.append(QByteArray()); // unreadable: it may name any of them
            continue;
        }
        const qint64 tail = 4096;
        // Only the end is read: a journal of 10000 bytes from offset 5904, one of 300 bytes from
        // 0.
        f.seek(qMax<qint64>(0, f.size() - tail));
        journalTails.append(f.read(tail));
    }
    // An empty tail, from an unreadable or a zero-length journal, cannot rule out any
    // super-journal, so a single one stops the whole removal.
    const bool unknown = std::any_of(journalTails.begin(), journalTails.end(),
                                     [](const QByteArray& t) { return t.isEmpty(); });
    QStringList removed;
    if (unknown)
        return removed;
    for (const QString& name : d.entryList({u"*-mj*"_s}, QDir::Files | QDir::Hidden)) {
        const QByteArray encoded = QFile::encodeName(name);
        const bool named = std::any_of(journalTails.begin(), journalTails.end(),
                                       [&](const QByteArray& t) { return t.contains(encoded); });
        if (!named && QFile::remove(d.filePath(name)))
            removed.append(name);
    }
    return removed;
}

// Returns an absolute path, or an empty string when nothing matches. Names with a slash are turned
// down, so the result lies directly in `dir`. The exact spelling wins over other casings; failing
// that, the first match in the listing is taken.
QString findFileNoCase(const QString& dir, const QString& name)
{
    const QDir d(dir.isEmpty() ? QDir::currentPath() : dir);
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    const QString exact = d.filePath(name);
    if (QFileInfo(exact).isFile())
        return d.absoluteFilePath(name);
    const QStringList entries = d.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return d.absoluteFilePath(entry);
    }
    return {};
}

// Existing tables are left untouched and only the new ones are returned. If one table fails, those
// made before it stay, and a later call continues with the missing ones.
QStringList createDataDirectory(const QString& dir)
{
    if (!QDir().mkpath(dir))
        throw EngineError(u"Cannot create the directory "_s + QDir::toNativeSeparators(dir));
    QStringList made;
    for (const TableSchema* s : Schemas::all()) {
        if (!findFileNoCase(dir, s->fileName).isEmpty())
            continue;
        createTableFile(dir, *s);
        made.append(QDir(dir).absoluteFilePath(s->fileName));
    }
    if (!made.isEmpty()) {
        // The new names themselves on disk.
        syncToDisk(dir, O_RDONLY | O_DIRECTORY);
    }
    return made;
}

QStringList checkDataDirectory(const QString& dir)
{
    QStringList problems;
    // Reported alone, as otherwise each table would be listed as missing too.
    if (!QFileInfo(dir).isDir())
        return {u"Directory does not exist: "_s + QDir::toNativeSeparators(dir)};
    for (const TableSchema* s : Schemas::all())
        problems.append(checkTableFile(dir, *s));
    return problems;
}

QStringList checkTableFile(const QString& dir, const TableSchema& schema)
{
    QStringList problems;
    const TableSchema* s = &schema;
    {
        const QString path = findFileNoCase(dir, s->fileName);
        if (path.isEmpty())
            return {u"Table does not exist: "_s + s->fileName};
        // Set as soon as Open() succeeds, so a failure in the key probe after it does not suppress
        // the deeper checks below.
        bool opened = false;
        try {
            Table t;
            t.setDatabaseName(dir);
            t.setTableName(s->fileName);
            t.Open();
            opened = true;
            if (!s->primaryIndexField.isEmpty()) {
                try {
                    // A probe: whether a record is found does not matter, only whether the engine
                    // throws for want of an index to search.
                    t.FindKey(0);
                } catch (const EngineError&) {
                    problems.append(u"%1: no primary index led by '%2'"_s.arg(
                        s->fileName, s->primaryIndexField));
                }
            }
        } catch (const VeltraError& e) {
            problems.append(e.message());
        }
        // Companions are opened by table name, having no file of their own, and each in its own
        // try, so one bad companion does not hide the next.
        for (const TableSchema* companion : Schemas::companionsOf(*s)) {
            try {
                Table t;
                t.setDatabaseName(dir);
                t.setTableName(companion->sqlName);
                t.Open();
            } catch (const VeltraError& e) {
                problems.append(e.message());
            }
        }
        problems.append(declarationProblems(path, *s));
        // A file the engine could not open has its reason listed already; the content checks run
        // only on one that opened.
        if (opened) {
            problems.append(integrityProblems(path, s->fileName));
            problems.append(StoreKeys::checkFile(path, *s));
        }
    }
    return problems;
}
