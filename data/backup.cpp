#include "data/backup.h"

#include "data/datadir.h"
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
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Backup {

namespace {

const QRegularExpression& stampPattern()
{
    static const QRegularExpression re(
        u"^(ice-aktarma-)?(\\d{4}-\\d{2}-\\d{2}_\\d{6})(?:-(\\d+))?$"_s);
    return re;
}

constexpr int kNewest = 10;
constexpr int kMonths = 12;
constexpr int kImportCopies = 10;
constexpr qint64 kLongestGapDays = 400;

/// A copy's own note of who took it and whether the clock looked wrong then.
QString infoFile()
{
    return u".yedek"_s;
}

std::function<QString(const QString&)>& templateCheck()
{
    static std::function<QString(const QString&)> check;
    return check;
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
    Kind kind = Kind::AtEnd;
    bool clockWrong = false;
};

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
        e.at = QDateTime::fromString(m.captured(2), u"yyyy-MM-dd_HHmmss"_s);
        e.seq = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
        if (!m.captured(1).isEmpty()) {
            e.kind = Kind::BeforeImport;
        } else {
            QFile info(QDir(root).filePath(name + u'/' + infoFile()));
            if (info.open(QIODevice::ReadOnly)) {
                const QByteArray text = info.read(4096);
                e.kind = text.contains("tur=komut") ? Kind::ByCommand : Kind::AtEnd;
                e.clockWrong = text.contains("saat=yanlis");
            }
        }
        if (e.at.isValid())
            out.append(e);
    }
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

/// The table files a copy holds: all six of a whole copy, those an import copied of its own.
QList<QPair<const TableSchema*, QString>> tableFilesHeld(const QString& dir, bool whole)
{
    if (whole)
        return tableFiles(dir);
    QList<QPair<const TableSchema*, QString>> out;
    for (const TableSchema* s : Schemas::all()) {
        const QString path = findFileNoCase(dir, s->fileName);
        if (!path.isEmpty())
            out.append({s, path});
    }
    if (out.isEmpty())
        throw EngineError(u"The copy holds no table: "_s + native(dir));
    return out;
}

bool isImportCopy(const QString& copyDir)
{
    return QFileInfo(copyDir).fileName().startsWith(u"ice-aktarma-"_s);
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

std::function<bool(const QString&)>& copyNeedsRepair()
{
    static std::function<bool(const QString&)> check;
    return check;
}

QString restoreJournalName()
{
    return u".veltra-restore"_s;
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != u"."_s && name != u".."_s;
}

/// For the tests of an interrupted restore: the process dies right after its step `step`
/// (0: the journal written; n: the n-th rename) when VELTRA_RESTORE_KILL_AT names it.
void stopHereForTests(int step)
{
    static const int at = qEnvironmentVariableIsSet("VELTRA_RESTORE_KILL_AT")
                              ? qEnvironmentVariableIntValue("VELTRA_RESTORE_KILL_AT")
                              : -1;
    if (step == at)
        ::raise(SIGKILL);
}

void writeRestoreJournal(const QString& dir, const QString& stage, const QString& aside,
                         const QStringList& names)
{
    QByteArray text = "stage=" + stage.toUtf8() + "\naside=" + aside.toUtf8() + '\n';
    for (const QString& n : names)
        text += "name=" + n.toUtf8() + '\n';
    const QString path = QDir(dir).filePath(restoreJournalName());
    const QString temp = path + u".part"_s;
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.flush() ||
        !syncToDisk(temp, false)) {
        f.remove();
        throw EngineError(u"Cannot write in "_s + native(dir));
    }
    f.close();
    if (!QFile::rename(temp, path) || !syncToDisk(dir, true)) {
        QFile::remove(temp);
        throw EngineError(u"Cannot write in "_s + native(dir));
    }
}

/// Moves the directory's current files (with their journals) aside and the staged ones into
/// their place, name by name; what an earlier, interrupted run of it did already is skipped.
void placeRestored(const QString& dir, const QString& stage, const QString& aside,
                   const QStringList& names)
{
    int step = 0;
    for (const QString& name : names) {
        const QString staged = QDir(stage).filePath(name);
        if (!QFileInfo::exists(staged))
            continue; // in place already
        // A journal belongs to the file it was made for.
        for (const QString& suffix : {QString(), u"-journal"_s, u"-wal"_s, u"-shm"_s}) {
            const QString current = findFileNoCase(dir, name + suffix);
            const bool link = QFileInfo(QDir(dir).filePath(name + suffix)).isSymLink();
            const QString from = link ? QDir(dir).filePath(name + suffix) : current;
            if (from.isEmpty())
                continue;
            const QString to = QDir(aside).filePath(QFileInfo(from).fileName());
            if (QFileInfo::exists(to) && !QFile::remove(to))
                throw EngineError(u"Cannot move "_s + native(from) + u" to "_s + native(aside));
            if (!QFile::rename(from, to))
                throw EngineError(u"Cannot move "_s + native(from) + u" to "_s + native(aside));
            stopHereForTests(++step);
        }
        if (!QFile::rename(staged, QDir(dir).filePath(name)))
            throw EngineError(u"Cannot put "_s + name + u" into "_s + native(dir));
        stopHereForTests(++step);
    }
    syncToDisk(dir, true);
    syncToDisk(aside, true);
}

void endRestoreJournal(const QString& dir, const QString& stage, const QString& aside)
{
    QFile::remove(QDir(dir).filePath(restoreJournalName()));
    syncToDisk(dir, true);
    QDir(stage).removeRecursively();
    syncToDisk(aside, true);
}

void markForRepair(const QString& dir)
{
    QFile f(QDir(dir).filePath(u".veltra-onarim"_s));
    if (f.open(QIODevice::WriteOnly))
        f.close();
    syncToDisk(dir, true);
}

/// What in a copy's folder is not the program's: anything but its tables, its templates and
/// its own note, and every link.
QStringList foreignFiles(const QString& copyDir)
{
    QStringList out;
    const QFileInfoList all = QDir(copyDir).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                          QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : all) {
        const QString name = f.fileName();
        if (f.isSymLink()) {
            out.append(name + u": a link, not a file of the copy"_s);
            continue;
        }
        bool known =
            f.isFile() && (name == infoFile() || name.endsWith(u".frf"_s, Qt::CaseInsensitive));
        for (const TableSchema* s : Schemas::all())
            known = known || (f.isFile() && name.compare(s->fileName, Qt::CaseInsensitive) == 0);
        if (!known)
            out.append(name + u": not a file of Veltra's"_s);
    }
    return out;
}

/// Runs `sql` on a table file of a copy, read only; false when the file is missing or the
/// statement fails. `row` gets the statement's first row.
bool readCopy(const QString& copyDir, const TableSchema& schema, const QString& sql,
              const std::function<void(sqlite3_stmt*)>& row)
{
    const QString path = findFileNoCase(copyDir, schema.fileName);
    if (path.isEmpty())
        return false;
    sqlite3* db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(fileUri(path, "ro").constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const QByteArray text = QString(sql).arg(sqlQuoted(schema.sqlName)).toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            row(st);
            ok = true;
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ok;
}

qint64 countOf(const QString& copyDir, const TableSchema& schema)
{
    qint64 n = -1;
    readCopy(copyDir, schema, u"SELECT count(*) FROM %1"_s,
             [&](sqlite3_stmt* st) { n = sqlite3_column_int64(st, 0); });
    return n;
}

void writeInfo(const QString& copyDir, Kind kind, bool clockWrong)
{
    QFile f(QDir(copyDir).filePath(infoFile()));
    if (!f.open(QIODevice::WriteOnly))
        throw EngineError(u"Cannot write in "_s + native(copyDir));
    QByteArray text = kind == Kind::ByCommand ? "tur=komut\n" : "tur=sonu\n";
    if (clockWrong)
        text += "saat=yanlis\n";
    if (f.write(text) != text.size() || !f.flush())
        throw EngineError(u"Cannot write in "_s + native(copyDir));
}

/// Why the time of a run looks wrong beside the copies there; empty when it looks right.
QString clockDoubt(const QList<Entry>& all, const QDateTime& now, const QDateTime& realNow,
                   const QString& keep)
{
    if (now > realNow.addDays(1))
        return u"Yedeğin zamanı (%1) saatin gösterdiğinden bir günden çok ileride."_s.arg(
            now.toString(u"yyyy-MM-dd HH:mm:ss"_s));
    // The newest copy of a run whose time looked right; a copy the run itself took, and those
    // taken while the clock looked wrong, are no measure.
    QDateTime newest;
    for (const Entry& e : all) {
        if (e.name != keep && !e.clockWrong && (!newest.isValid() || e.at > newest))
            newest = e.at;
    }
    if (!newest.isValid())
        return {};
    if (now < newest)
        return u"Saat (%1) en yeni yedekten (%2) geride."_s.arg(
            now.toString(u"yyyy-MM-dd HH:mm:ss"_s), newest.toString(u"yyyy-MM-dd HH:mm:ss"_s));
    if (newest.daysTo(now) > kLongestGapDays)
        return u"Saat (%1) en yeni yedekten (%2) %3 günden çok ileride."_s.arg(
            now.toString(u"yyyy-MM-dd HH:mm:ss"_s), newest.toString(u"yyyy-MM-dd HH:mm:ss"_s),
            QString::number(kLongestGapDays));
    return {};
}

} // namespace

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::AtEnd:
        return u"program sonunda"_s;
    case Kind::ByCommand:
        return u"komutla"_s;
    case Kind::BeforeImport:
        break;
    }
    return u"içe aktarmadan önce"_s;
}

void setTemplateCheck(std::function<QString(const QString&)> check)
{
    templateCheck() = std::move(check);
}

QStringList templateProblems(const QString& dir)
{
    QStringList out;
    if (!templateCheck())
        return out;
    for (const QString& t : templateFiles(dir)) {
        const QString why = templateCheck()(t);
        if (!why.isEmpty())
            out.append(QFileInfo(t).fileName() + u": "_s + why);
    }
    return out;
}

QString clockMessage()
{
    return u"Saat yanlış görünüyor: yedekler silinmedi."_s;
}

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

namespace {

QString makeCopy(const QString& dataDir, const QDateTime& at, Kind kind, bool clockWrong)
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
    QDir(temp).removeRecursively();
    if (!QDir().mkdir(temp))
        throw EngineError(u"Cannot write in "_s + native(root));
    try {
        copyTables(tables, temp);
        for (const QString& t : templateFiles(dir))
            copyFile(t, QDir(temp).filePath(QFileInfo(t).fileName()));
        const QStringList wrong = checkDataDirectory(temp);
        if (!wrong.isEmpty())
            throw EngineError(u"The copy failed its check: "_s + wrong.join(u"; "_s));
        writeInfo(temp, kind, clockWrong);
        syncFolder(temp);
        if (!QDir().rename(temp, final))
            throw EngineError(u"Cannot rename "_s + native(temp) + u" to "_s + native(final));
    } catch (...) {
        QDir(temp).removeRecursively();
        throw;
    }
    syncToDisk(root, true);
    return final;
}

} // namespace

QString make(const QString& dataDir, const QDateTime& at, Kind kind)
{
    return makeCopy(dataDir, at, kind, false);
}

Rotation rotate(const QString& dataDir, const QDateTime& now, const QDateTime& realNow,
                const QString& keep)
{
    const QString root = folderOf(dataDir);
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).fileName();
    Rotation result;
    const QList<Entry> every = entries(root);
    QList<Entry> copies;
    QList<Entry> imports;
    for (const Entry& e : every)
        (e.kind == Kind::BeforeImport ? imports : copies).append(e);
    result.clockProblem = clockDoubt(copies, now, realNow, kept);

    // Left by a copy that a power cut or a crash stopped half-way.
    static const QRegularExpression unfinished(u"^\\..*\\.part$"_s);
    const QStringList hidden =
        QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    // The files a restore cut short has still to put in place are kept for it.
    const bool restoring = QFileInfo::exists(QDir(dataDir).filePath(restoreJournalName()));
    for (const QString& name : hidden) {
        if (unfinished.match(name).hasMatch() && !(restoring && name.startsWith(u".restore-"_s)))
            QDir(QDir(root).filePath(name)).removeRecursively();
    }
    if (!result.clockProblem.isEmpty())
        return result;

    // A copy stamped later than this run's time is kept aside until the time reaches it.
    auto present = [&](const QList<Entry>& list) {
        QList<Entry> out;
        for (const Entry& e : list) {
            if (e.at <= now)
                out.append(e);
        }
        return out;
    };
    const QList<Entry> all = present(copies);
    const QList<Entry> before = present(imports);
    std::set<QString> keepNames{kept};
    for (int i = std::max(0, int(all.size()) - kNewest); i < all.size(); ++i)
        keepNames.insert(all[i].name);
    for (int i = std::max(0, int(before.size()) - kImportCopies); i < before.size(); ++i)
        keepNames.insert(before[i].name);
    const QDate month(now.date().year(), now.date().month(), 1);
    for (int back = 1; back <= kMonths; ++back) {
        const QDate m = month.addMonths(-back);
        for (int i = int(all.size()) - 1; i >= 0; --i) {
            const QDate d = all[i].at.date();
            if (d.year() == m.year() && d.month() == m.month()) {
                keepNames.insert(all[i].name);
                break;
            }
        }
    }
    for (const QList<Entry>* list : {&all, &before}) {
        for (const Entry& e : *list) {
            if (keepNames.count(e.name))
                continue;
            const QString path = QDir(root).filePath(e.name);
            if (QDir(path).removeRecursively())
                result.removed.append(path);
        }
    }
    return result;
}

Outcome backUp(const QString& dataDir, const QDateTime& at, Kind kind, const QDateTime& realNow)
{
    // Judged before the copy, so that the copy can carry the verdict for later runs.
    const bool wrong = !clockDoubt(entries(folderOf(dataDir)), at, realNow, QString()).isEmpty();
    Outcome o;
    o.made = makeCopy(dataDir, at, kind, wrong);
    o.rotation = rotate(dataDir, at, realNow, o.made);
    return o;
}

QString makeAndRotate(const QString& dataDir, const QDateTime& at)
{
    return backUp(dataDir, at, Kind::AtEnd, at).made;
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
        c.kind = e.kind;
        c.clockWrong = e.clockWrong;
        c.invoices = countOf(c.path, Schemas::Fatura());
        c.customers = countOf(c.path, Schemas::CariKart());
        c.stock = countOf(c.path, Schemas::StokKart());
        readCopy(c.path, Schemas::Fatura(),
                 u"SELECT FisNo, Tarih FROM %1 ORDER BY FisNo DESC LIMIT 1"_s,
                 [&](sqlite3_stmt* st) {
                     c.lastInvoice = sqlite3_column_double(st, 0);
                     const auto* d = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                     if (d)
                         c.lastInvoiceDate = QDate::fromString(QString::fromUtf8(d), Qt::ISODate);
                 });
        out.append(c);
    }
    return out;
}

QStringList problems(const QString& copyDir)
{
    if (!QFileInfo(copyDir).isDir())
        return {u"No copy at "_s + native(copyDir)};
    QStringList out = foreignFiles(copyDir);
    if (!isImportCopy(copyDir))
        return out + checkDataDirectory(copyDir) + templateProblems(copyDir);
    try {
        for (const auto& [schema, path] : tableFilesHeld(copyDir, false))
            out.append(checkTableFile(copyDir, *schema));
    } catch (const VeltraError& e) {
        out.append(e.message());
    }
    return out;
}

QString restore(const QString& copyDir, const QString& dataDir, const QDateTime& at, bool lockHeld)
{
    const QString source = QDir(copyDir).absolutePath();
    const QString dir = QDir(dataDir).absolutePath();
    const QStringList wrong = problems(source);
    if (!wrong.isEmpty())
        throw EngineError(u"The copy "_s + native(source) +
                          u" is damaged; nothing was changed:\n"_s + wrong.join(u'\n'));
    if (!QDir().mkpath(dir))
        throw EngineError(u"Cannot create the directory "_s + native(dir));
    if (!isDataDirectoryWritable(dir))
        throw EngineError(native(dir) + u": "_s + readOnlyMessage() + u" Nothing was changed."_s);
    QString holder;
    if (DirectoryLock::isHeld(dir, &holder))
        throw EngineError(u"Veltra has "_s + native(dir) + u" open ("_s + holder +
                          u"); close it, then restore again. Nothing was changed."_s);
    // Held while the files change, so that no program starts on half of them.
    DirectoryLock lock(dir);
    if (!lockHeld && !lock.tryLock())
        throw EngineError(u"Veltra has "_s + native(dir) + u" open ("_s + lock.holder() +
                          u"); close it, then restore again. Nothing was changed."_s);
    const bool whole = !isImportCopy(source);
    finishInterruptedRestore(dir);

    const QString root = folderOf(dir);
    if (!QDir().mkpath(root))
        throw EngineError(u"Cannot create the directory "_s + native(root));
    const QString stamp = stampName(at);
    const QString stage = QDir(root).filePath(u".restore-"_s + stamp + u".part"_s);
    QDir(stage).removeRecursively();
    if (!QDir().mkdir(stage))
        throw EngineError(u"Cannot write in "_s + native(root));

    // The names the copy brings: the tables under their own names, and its templates.
    QStringList names;
    try {
        QList<const TableSchema*> staged;
        for (const auto& [schema, path] : tableFilesHeld(source, whole)) {
            copyFile(path, QDir(stage).filePath(schema->fileName));
            names.append(schema->fileName);
            staged.append(schema);
        }
        if (whole) {
            for (const QString& t : templateFiles(source)) {
                copyFile(t, QDir(stage).filePath(QFileInfo(t).fileName()));
                names.append(QFileInfo(t).fileName());
            }
        }
        QStringList changed =
            whole ? checkDataDirectory(stage) + templateProblems(stage) : QStringList();
        for (const TableSchema* schema : staged) {
            if (!whole)
                changed.append(checkTableFile(stage, *schema));
        }
        if (!changed.isEmpty())
            throw EngineError(u"The copy changed on its way: "_s + changed.join(u"; "_s));
        syncFolder(stage);
    } catch (...) {
        QDir(stage).removeRecursively();
        throw;
    }

    const QString aside = QDir(root).filePath(freeName(root, u"onceki-"_s + stamp));
    if (!QDir().mkdir(aside)) {
        QDir(stage).removeRecursively();
        throw EngineError(u"Cannot create the directory "_s + native(aside));
    }
    // From here on the journal says what is being done: a kill at any moment is finished by
    // the next start (or command) before anything else looks at the directory.
    writeRestoreJournal(dir, stage, aside, names);
    stopHereForTests(0);
    placeRestored(dir, stage, aside, names);
    // A program that died holding the directory hands its recovery on to the next start,
    // whatever the copy holds; so does a copy whose invoices disagree with their lines.
    if (lock.tookOverStale() || (copyNeedsRepair() && copyNeedsRepair()(dir)))
        markForRepair(dir);
    endRestoreJournal(dir, stage, aside);
    return aside;
}

std::optional<QString> finishInterruptedRestore(const QString& dataDir)
{
    const QString dir = QDir(dataDir).absolutePath();
    QFile journal(QDir(dir).filePath(restoreJournalName()));
    if (!journal.exists())
        return std::nullopt;
    if (!journal.open(QIODevice::ReadOnly))
        throw EngineError(u"Cannot read "_s + native(journal.fileName()));
    QString stage;
    QString aside;
    QStringList names;
    for (const QByteArray& raw : journal.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(u"stage="_s))
            stage = line.mid(6);
        else if (line.startsWith(u"aside="_s))
            aside = line.mid(6);
        else if (line.startsWith(u"name="_s))
            names.append(line.mid(5));
    }
    journal.close();
    // Only what this program wrote is followed: folders of the directory's own copies.
    const QString root = folderOf(dir);
    auto ours = [&](const QString& path) {
        return !path.isEmpty() && QFileInfo(path).absolutePath() == root;
    };
    for (const QString& name : names) {
        if (!isPlainName(name))
            throw EngineError(u"Damaged restore journal: "_s + native(journal.fileName()));
    }
    if (!ours(stage) || !ours(aside))
        throw EngineError(u"Damaged restore journal: "_s + native(journal.fileName()));
    QDir().mkpath(aside);
    placeRestored(dir, stage, aside, names);
    if (copyNeedsRepair() && copyNeedsRepair()(dir))
        markForRepair(dir);
    endRestoreJournal(dir, stage, aside);
    return aside;
}

QString repairMarkName()
{
    return u".veltra-onarim"_s;
}

bool needsRepair(const QString& dataDir)
{
    return QFileInfo::exists(QDir(dataDir).filePath(repairMarkName()));
}

void repaired(const QString& dataDir)
{
    QFile::remove(QDir(dataDir).filePath(repairMarkName()));
}

void setCopyNeedsRepair(std::function<bool(const QString&)> check)
{
    copyNeedsRepair() = std::move(check);
}

} // namespace Backup
