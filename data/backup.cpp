/*
 * Makes, thins out, lists and restores copies of a data directory in its "yedek" folder. A copy is
 * built in a hidden ".part" folder, checked and flushed, and only then renamed to its time stamp.
 * entries() reads the time and order of the copies back from those names, and rotate() and list()
 * work on its result. restore() goes the other way: it stages and checks the files under the
 * directory lock, moves the current ones aside and puts the new ones in place, undoing the moves
 * when a step fails.
 */
#include "data/backup.h"

#include "data/dirlock.h"
#include "data/errors.h"
#include "data/schema.h"
#include "data/store.h"
#include "data/table.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Backup {

namespace {

// Group 1 is the moment, group 2 the optional tie-break: a name ending in "_142530-2" gives 2, one
// ending in "_142530" leaves the group empty. The anchors keep out names that merely contain a
// stamp.
const QRegularExpression& stampPattern()
{
    static const QRegularExpression re(u"^(\\d{4}-\\d{2}-\\d{2}_\\d{6})(?:-(\\d+))?$"_s);
    return re;
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString sqliteError(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

/// Flushes a file or a folder's entries to disk; false when the system says it could not.
bool syncToDisk(const QString& path, bool folder)
{
    // Opening with O_DIRECTORY fails when the path is not a folder. Flushing a folder makes the
    // names in it last, which flushing the files alone does not promise.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

/// A complete copy's folder, with the moment in its name and the tie-break of copies taken
/// within the same second.
struct Entry
{
    QString name;
    QDateTime at;
    int seq = 0;
};

// Gives the copies oldest first; rotate() relies on this when it takes the newest from the end.
QList<Entry> entries(const QString& root)
{
    QList<Entry> out;
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const auto m = stampPattern().match(name);
        if (!m.hasMatch())
            continue; // onceki-…, unfinished copies and the user's own folders are not ours
        Entry e;
        e.name = name;
        e.at = QDateTime::fromString(m.captured(1), u"yyyy-MM-dd_HHmmss"_s);
        // The first copy of a second has no number and counts as 1, since freeName() starts its
        // numbering at 2.
        e.seq = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
        // The pattern checks digits only, so a name with month 13 matches it but gives no valid
        // time, and is left out here.
        if (e.at.isValid())
            out.append(e);
    }
    // The tie-break is compared as a number: "-2" comes before "-10", which sorting the names as
    // text would turn round.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        return a.at != b.at ? a.at < b.at : a.seq < b.seq;
    });
    return out;
}

/// `base`, or `base-2`, `base-3` … when a folder of that name is there already.
QString freeName(const QString& root, const QString& base)
{
    QString name = base;
    for (int n = 2; QFileInfo::exists(QDir(root).filePath(name)); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

/// The six table files of a directory, by their schema's file name; throws on a missing one.
QList<QPair<const TableSchema*, QString>> tableFiles(const QString& dir)
{
    // One missing table stops the whole list, so a caller never goes on with part of the set.
    QList<QPair<const TableSchema*, QString>> out;
    for (const TableSchema* s : Schemas::all()) {
        const QString path = findFileNoCase(dir, s->fileName);
        if (path.isEmpty())
            throw EngineError(u"Table does not exist: "_s + s->fileName);
        out.append({s, path});
    }
    return out;
}

QStringList templateFiles(const QString& dir)
{
    QStringList out;
    const QFileInfoList found = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : found) {
        if (f.suffix().compare(u"frf"_s, Qt::CaseInsensitive) == 0)
            out.append(f.absoluteFilePath());
    }
    return out;
}

/// Copies every table into `target` from one read transaction over all of them: no writer
/// can commit between the first table and the last, so the copies belong together.
void copyTables(const QList<QPair<const TableSchema*, QString>>& tables, const QString& target)
{
    // The in-memory database only serves as a host: the table files are attached to it as t0, t1
    // and so on, which lets one transaction span them all. SQLITE_OPEN_URI makes ATTACH read the
    // names as file URIs.
    sqlite3* src = nullptr;
    if (sqlite3_open_v2(":memory:", &src, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        // SQLite may hand out a connection even when opening fails, so it is closed here too;
        // closing null does nothing.
        sqlite3_close(src);
        throw EngineError(u"Cannot open SQLite"_s);
    }
    // Never returns: it ends the transaction, closes the connection and throws, so the calls below
    // need no cleanup of their own.
    auto fail = [&](const QString& what) {
        // Taken first, since the ROLLBACK below replaces the connection's last error.
        const QString msg = what + u": "_s + sqliteError(src);
        sqlite3_exec(src, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(src);
        throw EngineError(msg);
    };
    // A program storing an invoice holds its files only for the moment of the store.
    sqlite3_busy_timeout(src, 10000);
    for (int i = 0; i < tables.size(); ++i) {
        sqlite3_stmt* st = nullptr;
        // The file name is bound as a value, so a quote in the path cannot break the statement.
        // The schema name is built from the index.
        const QByteArray sql = "ATTACH ?1 AS t" + QByteArray::number(i);
        const QByteArray uri = fileUri(tables[i].second);
        if (sqlite3_prepare_v2(src, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            fail(tables[i].first->fileName);
        sqlite3_bind_text(st, 1, uri.constData(), int(uri.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            fail(tables[i].first->fileName);
    }
    if (sqlite3_exec(src, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(u"BEGIN"_s);
    // A plain BEGIN takes no lock yet; a file joins the transaction when it is first read. Reading
    // every sqlite_master here ties all the files down before the first is copied. Without this
    // loop a writer could still commit to t1 while t0 is being copied.
    for (int i = 0; i < tables.size(); ++i) {
        const QByteArray sql = "SELECT count(*) FROM t" + QByteArray::number(i) + ".sqlite_master";
        if (sqlite3_exec(src, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(tables[i].first->fileName);
    }
    for (int i = 0; i < tables.size(); ++i) {
        const QString name = tables[i].first->fileName;
        const QString path = QDir(target).filePath(name);
        sqlite3* dest = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &dest,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            const QString msg = sqliteError(dest);
            sqlite3_close(dest);
            fail(name + u" ("_s + msg + u')');
        }
        const QByteArray schema = "t" + QByteArray::number(i);
        sqlite3_backup* b = sqlite3_backup_init(dest, "main", src, schema.constData());
        // The step of -1 copies all pages in one call and ends with SQLITE_DONE. When the backup
        // cannot start, its error is on the destination connection.
        int rc = b ? sqlite3_backup_step(b, -1) : sqlite3_errcode(dest);
        if (b)
            sqlite3_backup_finish(b);
        // Read before sqlite3_close(), after which the connection can no longer be asked.
        const QString msg = rc == SQLITE_DONE ? QString() : sqliteError(dest);
        // A destination that does not close properly turns a finished copy into a failed one.
        if (sqlite3_close(dest) != SQLITE_OK && rc == SQLITE_DONE)
            rc = SQLITE_ERROR;
        // fail() is not used here because it reports the source connection's error, and this one
        // belongs to the destination. When the destination has no text of its own ("not an
        // error"), the result code's text is used.
        if (rc != SQLITE_DONE) {
            const QString text =
                name + u": "_s +
                (msg.isEmpty() || msg == u"not an error"_s ? QString::fromUtf8(sqlite3_errstr(rc))
                                                           : msg);
            sqlite3_exec(src, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(src);
            throw EngineError(text);
        }
    }
    // Nothing was written; this only ends the shared read and lets writers go on.
    sqlite3_exec(src, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(src);
}

// The target must not exist yet: QFile::copy() does not overwrite, and the failure branch removes
// whatever stands at `to`. The callers copy into folders they have just made. Comparing the sizes
// catches a copy that was cut short.
void copyFile(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.copy(to) || QFileInfo(to).size() != QFileInfo(from).size()) {
        const QString why = source.errorString();
        QFile::remove(to);
        throw EngineError(u"Cannot copy "_s + native(from) + u" to "_s + native(to) +
                          (why.isEmpty() ? QString() : u": "_s + why));
    }
}

void syncFolder(const QString& dir)
{
    // Files come first and the folder itself last, so its entries are flushed once the contents
    // are on disk. Subfolders are not entered.
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : files) {
        if (!syncToDisk(f.absoluteFilePath(), false))
            throw EngineError(u"Cannot write "_s + native(f.absoluteFilePath()) + u" to disk"_s);
    }
    if (!syncToDisk(dir, true))
        throw EngineError(u"Cannot write "_s + native(dir) + u" to disk"_s);
}

// Gives -1 when the table is missing or cannot be read, which keeps that case apart from a copy
// with 0 invoices. The file is opened read-only, so listing a copy does not change it.
qint64 invoiceCount(const QString& copyDir)
{
    const QString path = findFileNoCase(copyDir, Schemas::Fatura().fileName);
    if (path.isEmpty())
        return -1;
    sqlite3* db = nullptr;
    qint64 n = -1;
    if (sqlite3_open_v2(fileUri(path, "ro").constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql =
            "SELECT count(*) FROM " + sqlQuoted(Schemas::Fatura().sqlName).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

} // namespace

QString folderOf(const QString& dataDir)
{
    return QDir(dataDir).absoluteFilePath(u"yedek"_s);
}

// entries() parses this same format back, and stampPattern() matches it. The three must change
// together, or existing copies vanish from list() and rotate().
QString stampName(const QDateTime& at)
{
    return at.toString(u"yyyy-MM-dd_HHmmss"_s);
}

// Checks the folder, the time and the presence of all tables before it creates anything, so a
// missing table leaves no trace. Returns the path of the finished copy; a failure before the final
// rename throws and leaves no copy behind.
QString make(const QString& dataDir, const QDateTime& at)
{
    const QString dir = QDir(dataDir).absolutePath();
    if (!QFileInfo(dir).isDir())
        throw EngineError(u"Directory does not exist: "_s + native(dir));
    if (!at.isValid())
        throw EngineError(u"No valid time for the copy"_s);
    const auto tables = tableFiles(dir);
    const QString root = folderOf(dir);
    if (!QDir().mkpath(root))
        throw EngineError(u"Cannot create the directory "_s + native(root));
    const QString name = freeName(root, stampName(at));
    const QString final = QDir(root).filePath(name);
    // Unfinished, the copy has a name no listing, rotation or restore takes for a copy.
    const QString temp = QDir(root).filePath(u'.' + name + u".part"_s);
    // A leftover of the same name from an interrupted run would make mkdir() fail.
    QDir(temp).removeRecursively();
    if (!QDir().mkdir(temp))
        throw EngineError(u"Cannot write in "_s + native(root));
    try {
        copyTables(tables, temp);
        for (const QString& t : templateFiles(dir))
            copyFile(t, QDir(temp).filePath(QFileInfo(t).fileName()));
        // Checks the copy and not the source, so damage that came in while copying is found before
        // the folder gets its final name.
        const QStringList wrong = checkDataDirectory(temp);
        if (!wrong.isEmpty())
            throw EngineError(u"The copy failed its check: "_s + wrong.join(u"; "_s));
        // Must come before the rename: after a power cut the final name could otherwise stand over
        // contents that never reached the disk.
        syncFolder(temp);
        if (!QDir().rename(temp, final))
            throw EngineError(u"Cannot rename "_s + native(temp) + u" to "_s + native(final));
    } catch (...) {
        QDir(temp).removeRecursively();
        throw;
    }
    // Makes the rename itself last. The result is not looked at, since the copy is complete under
    // its final name by now.
    syncToDisk(root, true);
    return final;
}

// Keeps the newest ten copies and the last copy of each of the twelve months before the month of
// `now`, and removes the other stamped folders. A copy may be kept by both rules. The "onceki-"
// folders of restore() match neither pattern used here and stay.
QStringList rotate(const QString& dataDir, const QDateTime& now)
{
    const QString root = folderOf(dataDir);
    const QList<Entry> all = entries(root);
    std::set<int> keep;
    // With 14 copies the indexes 4 to 13 are kept; with 7 the lower bound is held at 0 and all
    // stay.
    for (int i = std::max(0, int(all.size()) - 10); i < all.size(); ++i)
        keep.insert(i);
    // The current month is not among the twelve: run in March, back = 1 is February and back = 12
    // is March of the year before.
    const QDate month(now.date().year(), now.date().month(), 1);
    for (int back = 1; back <= 12; ++back) {
        const QDate m = month.addMonths(-back);
        // Searched from the newest down, so the first hit is the month's last copy; a month
        // without copies adds nothing.
        for (int i = int(all.size()) - 1; i >= 0; --i) {
            const QDate d = all[i].at.date();
            if (d.year() == m.year() && d.month() == m.month()) {
                keep.insert(i);
                break;
            }
        }
    }
    QStringList removed;
    for (int i = 0; i < all.size(); ++i) {
        if (keep.count(i))
            continue;
        const QString path = QDir(root).filePath(all[i].name);
        // Only folders that are wholly gone are reported; one that cannot be removed is passed
        // over without an error.
        if (QDir(path).removeRecursively())
            removed.append(path);
    }
    // Left by a copy that a power cut or a crash stopped half-way.
    static const QRegularExpression unfinished(u"^\\..*\\.part$"_s);
    // Names starting with a dot are listed only with QDir::Hidden. The pattern covers the working
    // folders of both make() and restore().
    const QStringList hidden =
        QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : hidden) {
        if (unfinished.match(name).hasMatch())
            QDir(QDir(root).filePath(name)).removeRecursively();
    }
    return removed;
}

QString makeAndRotate(const QString& dataDir, const QDateTime& at)
{
    // When this throws, rotate() is not reached, so a failed copy never costs an older one.
    const QString made = make(dataDir, at);
    rotate(dataDir, at);
    return made;
}

QList<Copy> list(const QString& dataDir)
{
    QList<Copy> out;
    const QString root = folderOf(dataDir);
    for (const Entry& e : entries(root)) {
        Copy c;
        c.path = QDir(root).filePath(e.name);
        c.at = e.at;
        QDirIterator it(c.path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            c.bytes += it.fileInfo().size();
        }
        // A copy whose invoices cannot be counted is still listed, with -1.
        c.invoices = invoiceCount(c.path);
        out.append(c);
    }
    return out;
}

QStringList problems(const QString& copyDir)
{
    // Answered here with one line of its own, so that callers can take an empty list to mean that
    // no problem was found.
    if (!QFileInfo(copyDir).isDir())
        return {u"No copy at "_s + native(copyDir)};
    return checkDataDirectory(copyDir);
}

// Nothing in dataDir is replaced until the copy has passed its check, the lock is held and a
// second set of the files lies checked and flushed in a staging folder. From there on the work is
// done by renames, which undo() can take back. Returns the folder that holds the replaced files.
QString restore(const QString& copyDir, const QString& dataDir, const QDateTime& at)
{
    const QString source = QDir(copyDir).absolutePath();
    const QString dir = QDir(dataDir).absolutePath();
    const QStringList wrong = problems(source);
    if (!wrong.isEmpty())
        throw EngineError(u"The copy "_s + native(source) +
                          u" is damaged; nothing was changed:\n"_s + wrong.join(u'\n'));
    if (!QDir().mkpath(dir))
        throw EngineError(u"Cannot create the directory "_s + native(dir));
    QString holder;
    if (DirectoryLock::isHeld(dir, &holder))
        throw EngineError(u"Veltra has "_s + native(dir) + u" open ("_s + holder +
                          u"); close it, then restore again. Nothing was changed."_s);
    // Held while the files change, so that no program starts on half of them.
    DirectoryLock lock(dir);
    // The question above gives the early answer, but this call decides: another program may have
    // taken the lock in between.
    if (!lock.tryLock())
        throw EngineError(u"Veltra has "_s + native(dir) + u" open ("_s + lock.holder() +
                          u"); close it, then restore again. Nothing was changed."_s);

    const QString root = folderOf(dir);
    if (!QDir().mkpath(root))
        throw EngineError(u"Cannot create the directory "_s + native(root));
    const QString stamp = stampName(at);
    // Lying below the data directory, the stage is normally on the same file system, so putting
    // its files in place is a rename and not another copy. The ".part" ending lets rotate() clear
    // it away after a crash.
    const QString stage = QDir(root).filePath(u".restore-"_s + stamp + u".part"_s);
    QDir(stage).removeRecursively();
    if (!QDir().mkdir(stage))
        throw EngineError(u"Cannot write in "_s + native(root));

    // The names the copy brings: the tables under their own names, and its templates.
    QStringList names;
    try {
        for (const auto& [schema, path] : tableFiles(source)) {
            // Stored under the schema's own file name, even when the copy spells it with other
            // capitals.
            copyFile(path, QDir(stage).filePath(schema->fileName));
            names.append(schema->fileName);
        }
        for (const QString& t : templateFiles(source)) {
            copyFile(t, QDir(stage).filePath(QFileInfo(t).fileName()));
            names.append(QFileInfo(t).fileName());
        }
        // The source was checked before copying; this check covers the files that will really be
        // put in place.
        const QStringList staged = checkDataDirectory(stage);
        if (!staged.isEmpty())
            throw EngineError(u"The copy changed on its way: "_s + staged.join(u"; "_s));
        syncFolder(stage);
    } catch (...) {
        QDir(stage).removeRecursively();
        throw;
    }

    // The "onceki-" prefix keeps this folder out of entries(), so it is neither listed as a copy
    // nor removed by rotate().
    const QString aside = QDir(root).filePath(freeName(root, u"onceki-"_s + stamp));
    QList<QPair<QString, QString>> moved; // from, to
    QStringList placed;
    // The order matters: the new files go first, because QFile::rename() does not overwrite and
    // the old ones need their names back. rmdir() takes only an empty folder, so a file that could
    // not be moved back stays in `aside`.
    auto undo = [&] {
        for (const QString& p : placed)
            QFile::remove(p);
        for (const auto& [from, to] : moved)
            QFile::rename(to, from);
        QDir().rmdir(aside);
        QDir(stage).removeRecursively();
    };
    try {
        if (!QDir().mkdir(aside))
            throw EngineError(u"Cannot create the directory "_s + native(aside));
        // The current files and their journals: a journal belongs to the file it was made for.
        for (const QString& name : names) {
            // An old "-journal" or "-wal" left beside the restored table could be taken by SQLite
            // for its own at the next opening and be applied to it.
            for (const QString& suffix : {QString(), u"-journal"_s, u"-wal"_s, u"-shm"_s}) {
                const QString current = findFileNoCase(dir, name + suffix);
                if (current.isEmpty())
                    continue;
                const QString to = QDir(aside).filePath(QFileInfo(current).fileName());
                if (!QFile::rename(current, to))
                    throw EngineError(u"Cannot move "_s + native(current) + u" to "_s +
                                      native(aside));
                // Recorded only after the rename has worked, as with `placed` below, so undo()
                // touches nothing but finished steps.
                moved.append({current, to});
            }
        }
        // Starts only when all the current files are out of the way, since a rename onto an
        // existing name fails. A file in the data directory whose name the copy does not bring,
        // such as a newer template, stays where it is.
        for (const QString& name : names) {
            const QString to = QDir(dir).filePath(name);
            if (!QFile::rename(QDir(stage).filePath(name), to))
                throw EngineError(u"Cannot put "_s + name + u" into "_s + native(dir));
            placed.append(to);
        }
    } catch (...) {
        undo();
        throw;
    }
    QDir(stage).removeRecursively();
    // Both folders had entries changed by the renames, so both are flushed. The results are not
    // looked at, as the files are in place already.
    syncToDisk(dir, true);
    syncToDisk(aside, true);
    return aside;
}

} // namespace Backup
