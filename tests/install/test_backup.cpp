/*
 * Tests the backup, rotation and restore of a data directory against real files and real SQLite
 * tables. Some tests call Backup directly with a chosen time; others run the command line program
 * at VELTRA_DB and read its exit code and output, and several do both. The usual proof is a
 * snapshot by filesOf() before and after an operation, compared for equality, with foldersIn()
 * showing which copies stand beside the data. Tests that need a directory in use start this same
 * executable again with --hold-lock, which main() handles before the test framework sees the
 * arguments. The test directories are temporary, so the tests share no data.
 */
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sqlite3.h>
#include <string>

#include "data/backup.h"
#include "data/dirlock.h"
#include "data/errors.h"
#include "data/location.h"
#include "data/schema.h"
#include "data/table.h"
#include "tools/generate.h"

using namespace Qt::StringLiterals;

namespace {

/// The bytes of every file directly in dir, by name (the lock left out: it is no data).
std::map<QString, QByteArray> filesOf(const QString& dir)
{
    // Holds SHA-1 hashes rather than contents, so two snapshots compare cheaply with ==. A file
    // that cannot be opened gets no entry, and hidden files are included, so a leftover marker
    // file shows up as a difference.
    std::map<QString, QByteArray> out;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden)) {
        // The lock file comes and goes with the process that uses the directory; counting it would
        // make snapshots differ although no data changed.
        if (f.fileName() == DirectoryLock::fileName())
            continue;
        QFile file(f.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly))
            out[f.fileName()] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
    }
    return out;
}

// Sorted by name, so the result can be compared directly with an expected list. Hidden folders are
// included, which makes a leftover working folder fail such a comparison even if its name starts
// with a dot.
QStringList foldersIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs a query that gives one number and returns the first column of its first row. Returns -1,
// with a warning in the test log, when the query cannot be prepared or gives no row; a count is
// never negative, so -1 cannot pass for a real one.
qint64 scalar(sqlite3* db, const QByteArray& sql)
{
    sqlite3_stmt* st = nullptr;
    qint64 v = -1;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    else
        qWarning() << sql << sqlite3_errmsg(db);
    // Runs on the failure path too: after a failed prepare st is still null, and finalizing null
    // does nothing.
    sqlite3_finalize(st);
    return v;
}

// Opens read-only, so asking about a missing table file does not create an empty one in the
// directory under test. A failed open ends as -1 through scalar().
qint64 invoicesIn(const QString& dir)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dir + u"/Fatura.db"_s).constData(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    const qint64 n = scalar(db, "SELECT count(*) FROM Fatura");
    sqlite3_close(db);
    return n;
}

// Result of one run of the command line program. The code stays -1 unless the process ended by
// itself, so a crash or a timeout never equals the exit codes 0, 1 and 2 that the tests expect.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the program to its end and collects both output streams as UTF-8, since the tests look for
// Turkish text in them.
Run veltraDb(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(VELTRA_DB), args);
    Run r;
    // Also taken when the program could not be started. The result then has code -1 and empty
    // texts; a program still running is killed when p is destroyed.
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Turns a thrown VeltraError into its message, and no error into a null string, so a test that
// searches the message also fails when nothing was thrown. Other exception types pass through to
// the caller.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VeltraError& e) {
        return e.message();
    }
    return {};
}

/// The copies the rotation keeps at `now` of those taken at `made`: the ten newest, and the
/// newest of each of the twelve months before this one.
std::set<QString> keptByTheRule(const QList<QDateTime>& made, const QDateTime& now)
{
    // An independent statement of the rule, to be compared with what the rotation left on disk.
    // The list made must be in ascending time order: both the ten newest and the newest of a month
    // are found by position. A copy that meets both conditions is counted once, because the result
    // is a set.
    std::set<QString> kept;
    // With fewer than ten copies the start would be negative; it is held at 0 and all of them are
    // kept.
    for (qsizetype i = std::max<qsizetype>(0, made.size() - 10); i < made.size(); ++i)
        kept.insert(Backup::stampName(made[i]));
    const QDate thisMonth(now.date().year(), now.date().month(), 1);
    // This month itself gets no monthly copy. For a time in December 2026 the loop goes from
    // November 2026 back to December 2025.
    for (int back = 1; back <= 12; ++back) {
        const QDate m = thisMonth.addMonths(-back);
        QDateTime last;
        for (const QDateTime& t : made) {
            // Later matches overwrite earlier ones, so the last in list order wins. A month
            // without copies leaves last invalid and adds nothing.
            if (t.date().year() == m.year() && t.date().month() == m.month())
                last = t;
        }
        if (last.isValid())
            kept.insert(Backup::stampName(last));
    }
    return kept;
}

// Gives local time. Text in another form gives an invalid QDateTime rather than an error, so the
// literals must match the pattern exactly.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), u"yyyy-MM-dd HH:mm:ss"_s);
}

/// A second process holding the lock of a data directory, as a running program does.
class LockHolder
{
public:
    // Returns only after the child has reported that it owns the lock, or after ten seconds
    // without a word. A test must check held() before it relies on the lock; a child that failed
    // to get it exits silently and leaves held() false.
    explicit LockHolder(const QString& dir)
    {
        m_process.start(QCoreApplication::applicationFilePath(), {u"--hold-lock"_s, dir});
        m_held = m_process.waitForReadyRead(10000) &&
                 m_process.readAllStandardOutput().startsWith("held");
    }
    ~LockHolder() { release(); }
    bool held() const { return m_held; }
    qint64 pid() const { return m_process.processId(); }
    // Waits until the child is gone, so the caller can use the directory straight after. A second
    // call, such as the one from the destructor, finds no running process and returns at once.
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel(); // the holder ends when its input closes
        // A holder that ignores the closed input for ten seconds is killed, so a stuck child
        // cannot hang the test run.
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    bool m_held = false;
};

/// A small file system mounted over a folder for the life of the object, when this process
/// may mount one.
class SmallFileSystem
{
public:
    // Mounting normally needs privileges. When it fails the object still exists, mounted() is
    // false and why() has the text mount printed, which the tests use as the reason to skip. The
    // mount hides whatever was in the folder, so it has to come before the first copy is made.
    SmallFileSystem(const QString& at, const QString& size)
        : m_at(at)
    {
        QDir().mkpath(at);
        QProcess p;
        p.start(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size="_s + size, u"tmpfs"_s, at});
        m_mounted =
            p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!m_mounted)
            m_why = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    }
    ~SmallFileSystem()
    {
        // The lazy unmount detaches the folder even if something still uses it. In the tests this
        // object is declared after the QTemporaryDir and so destroyed first, which lets the
        // temporary directory be removed afterwards.
        if (m_mounted)
            QProcess::execute(u"umount"_s, {u"-l"_s, m_at});
    }
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }

private:
    QString m_at;
    bool m_mounted = false;
    QString m_why;
};

} // namespace

// Each private slot is a test that builds its own directory. A slot whose name ends in _data
// supplies the rows for the test of the same name, which then runs once per row.
class TestBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sends QStandardPaths to its test locations, so code that asks for settings or data folders
    // does not touch those of the user.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void copyIsWholeWhileAnotherConnectionReads()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/shop"_s;
        GenerateOptions o;
        o.invoices = 10000;
        o.lines = 30000;
        o.stock = 500;
        o.customers = 200;
        generateData(dir, o);
        copyDefaultTemplates(dir);

        // Another program in the middle of reading the invoices.
        sqlite3* reader = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(dir + u"/Fatura.db"_s).constData(), &reader,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        // A plain BEGIN takes no lock yet; the read lock comes with the first step of the SELECT
        // below.
        QCOMPARE(sqlite3_exec(reader, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt* walk = nullptr;
        QCOMPARE(sqlite3_prepare_v2(reader, "SELECT * FROM Fatura", -1, &walk, nullptr), SQLITE_OK);
        // Stopping after 100 of 10000 rows leaves the statement unfinished, so the reader still
        // holds its read transaction while the copy is made. Finalizing it earlier would take away
        // the point of the test.
        for (int i = 0; i < 100; ++i)
            QCOMPARE(sqlite3_step(walk), SQLITE_ROW);

        const QString copy = Backup::make(dir, at("2026-05-04 18:30:00"));
        sqlite3_finalize(walk);
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);

        QCOMPARE(copy, dir + u"/yedek/2026-05-04_183000"_s);
        QCOMPARE(Backup::problems(copy), QStringList());
        // Row for row, both ways, for every table.
        sqlite3* db = nullptr;
        // The empty in-memory database only serves as a host: the original is attached as a and
        // its copy as b, so one query can compare them.
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        for (const TableSchema* s : Schemas::all()) {
            const QByteArray a = QFile::encodeName(dir + u'/' + s->fileName);
            const QByteArray b = QFile::encodeName(copy + u'/' + s->fileName);
            QCOMPARE(sqlite3_exec(db, ("ATTACH '" + a + "' AS a").constData(), nullptr, nullptr,
                                  nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, ("ATTACH '" + b + "' AS b").constData(), nullptr, nullptr,
                                  nullptr),
                     SQLITE_OK);
            const QByteArray t = s->sqlName.toUtf8();
            const qint64 rows = scalar(db, "SELECT count(*) FROM a." + t);
            QCOMPARE(scalar(db, "SELECT count(*) FROM b." + t), rows);
            // EXCEPT drops duplicate rows, but the rowid makes each row distinct, so nothing is
            // hidden. This direction finds rows missing or changed in the copy; the next one finds
            // rows the copy has in excess.
            QCOMPARE(scalar(db, "SELECT count(*) FROM (SELECT rowid, * FROM a." + t +
                                    " EXCEPT SELECT rowid, * FROM b." + t + ")"),
                     0);
            QCOMPARE(scalar(db, "SELECT count(*) FROM (SELECT rowid, * FROM b." + t +
                                    " EXCEPT SELECT rowid, * FROM a." + t + ")"),
                     0);
            // Two empty tables would also compare equal; the known count proves that there was
            // something to compare.
            if (s == &Schemas::Fatura())
                QCOMPARE(rows, 10000);
            // Both names must be free again before the next table is attached under them.
            sqlite3_exec(db, "DETACH a", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "DETACH b", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
        const auto original = filesOf(dir);
        const auto copied = filesOf(copy);
        for (const QString& name : {u"Rapor.frf"_s, u"Finans.frf"_s}) {
            QVERIFY(copied.count(name));
            QCOMPARE(copied.at(name), original.at(name));
        }
        // Nothing of the unfinished copy stays behind.
        QCOMPARE(foldersIn(dir + u"/yedek"_s), QStringList{u"2026-05-04_183000"_s});
    }

    // Plays 730 days of closing, from 2025-01-01 to 2026-12-31, and after each day compares the
    // folders on disk with keptByTheRule(). Checking daily catches a copy that was deleted too
    // early, which the final state alone might not show.
    void rotationOverTwoYearsOfDailyCloses()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path();
        createDataDirectory(dir);
        const QString root = Backup::folderOf(dir);
        // Folders that are not copies are never rotated away.
        QVERIFY(QDir().mkpath(root + u"/onceki-2024-12-01_090000"_s));
        QVERIFY(QDir().mkpath(root + u"/kendi-notlarim"_s));

        QList<QDateTime> made;
        const QDateTime first = at("2025-01-01 18:00:00");
        for (int day = 0; day < 730; ++day) {
            QDateTime close = first.addDays(day);
            // Some days the program is closed twice.
            const int closes = day % 9 == 0 ? 2 : 1;
            for (int c = 0; c < closes; ++c) {
                // The first close adds nothing and stays at 18:00; the second comes an hour later
                // at 19:00. The list made therefore stays in ascending order, as keptByTheRule()
                // needs.
                close = close.addSecs(c * 3600);
                Backup::makeAndRotate(dir, close);
                made.append(close);
            }
            const std::set<QString> expected = keptByTheRule(made, close);
            std::set<QString> there;
            for (const QString& name : foldersIn(root)) {
                // The stamps in this test begin with the year, so the first character separates
                // them from the two folders that are not copies.
                if (name.startsWith(u'2'))
                    there.insert(name);
            }
            if (there != expected)
                QFAIL(qPrintable(u"day %1: %2 copies, expected %3"_s.arg(day)
                                     .arg(there.size())
                                     .arg(expected.size())));
        }
        QVERIFY(QFileInfo(root + u"/onceki-2024-12-01_090000"_s).isDir());
        QVERIFY(QFileInfo(root + u"/kendi-notlarim"_s).isDir());
        // At the end of the two years: 10 of December 2026 and one of each month of 2026
        // before December, and December 2025.
        QCOMPARE(Backup::list(dir).size(), 10 + 12);
    }

    void aWrongClockDeletesNothing()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path();
        createDataDirectory(dir);
        const QString root = Backup::folderOf(dir);
        // Two years of daily closes; for three days in the middle of the first the clock is
        // two years behind (a dead battery), and in the second it is in 2030 for three days.
        QList<QDateTime> made;
        QStringList wrongStamps;
        const QDateTime first = at("2025-01-01 18:00:00");
        for (int day = 0; day < 730; ++day) {
            const QDateTime real = first.addDays(day);
            QDateTime clock = real;
            // Days 200 to 202 are 20 to 22 July 2025 and get stamps of July 2023.
            if (day >= 200 && day < 203)
                clock = real.addYears(-2);
            // Days 400 to 402 are 5 to 7 February 2026 and get stamps of 1 to 3 January 2030.
            if (day >= 400 && day < 403)
                clock = QDateTime(QDate(2030, 1, 1).addDays(day - 400), real.time());
            const int before = int(foldersIn(root).size());
            const Backup::Outcome o = Backup::backUp(dir, clock, Backup::Kind::AtEnd, clock);
            // With a clock that cannot be right the copy is still made, but the rotation must
            // report the problem and remove nothing, hence exactly one folder more.
            if (clock != real) {
                wrongStamps << Backup::stampName(clock);
                QVERIFY2(!o.rotation.clockProblem.isEmpty(), qPrintable(clock.toString()));
                QVERIFY(o.rotation.removed.isEmpty());
                QCOMPARE(int(foldersIn(root).size()), before + 1);
                continue;
            }
            // The first right day after a wrong spell must rotate as usual, although folders with
            // odd stamps are still there.
            QVERIFY2(o.rotation.clockProblem.isEmpty(),
                     qPrintable(real.toString() + u": "_s + o.rotation.clockProblem));
            made.append(real);
            // The rule over the copies of the right clock, at the run's own time.
            const std::set<QString> expected = keptByTheRule(made, real);
            std::set<QString> there;
            for (const QString& name : foldersIn(root)) {
                // Wrong stamps are left out here because the rule is only computed over right
                // times; what became of them is checked after the loop.
                if (!wrongStamps.contains(name))
                    there.insert(name);
            }
            if (there != expected)
                QFAIL(qPrintable(u"day %1: %2 copies, expected %3"_s.arg(day)
                                     .arg(there.size())
                                     .arg(expected.size())));
        }
        // The copies stamped 2030 wait for their time; those stamped two years back were old
        // by the rule once the clock was right again.
        for (const QString& stamp : wrongStamps)
            QCOMPARE(QFileInfo(root + u'/' + stamp).isDir(), stamp.startsWith(u"2030"_s));

        // A time given by hand more than a day after the clock deletes nothing either.
        const QDateTime now = first.addDays(730);
        const int before = int(foldersIn(root).size());
        // The copy is stamped 2027-01-04 while the clock given says 2027-01-01, a gap of three
        // days.
        const Backup::Outcome o = Backup::backUp(dir, now.addDays(3), Backup::Kind::ByCommand, now);
        QVERIFY(!o.rotation.clockProblem.isEmpty());
        QCOMPARE(int(foldersIn(root).size()), before + 1);
        // Here the program uses the real clock, and 2020 lies far behind the copies present. The
        // exit code is still 0, since the copy itself succeeded; the clock problem only appears as
        // a message on the error stream.
        const Run r = veltraDb({u"backup"_s, dir, u"--at=2020-01-01 10:00:00"_s});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(Backup::clockMessage()), qPrintable(r.err));
        QCOMPARE(int(foldersIn(root).size()), before + 2);
    }

    void copiesBeforeAnImportAreListedRestoredAndRotated()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/shop"_s;
        GenerateOptions o;
        o.invoices = 12;
        o.lines = 30;
        o.stock = 40;
        o.customers = 7;
        generateData(dir, o);
        copyDefaultTemplates(dir);
        const auto before = filesOf(dir);
        const QString csv = tmp.path() + u"/stok.csv"_s;
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Stok Kodu;Açıklama\nYENI1;Yeni kart\n");
        f.close();
        Run r = veltraDb({u"import"_s, dir, u"stock"_s, csv});
        QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
        // The import must really have changed the stock table, or the restore further down would
        // prove nothing.
        QVERIFY(filesOf(dir).at(u"StokKart.DB"_s) != before.at(u"StokKart.DB"_s));

        r = veltraDb({u"backups"_s, dir});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(u"içe aktarmadan önce"_s), qPrintable(r.out));
        // 40 is the count before the import added its card, which shows that the copy was taken
        // first.
        QVERIFY2(r.out.contains(u"40 stock cards"_s), qPrintable(r.out));
        const QList<Backup::Copy> copies = Backup::list(dir);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.first().kind, Backup::Kind::BeforeImport);
        // The directory has 12 invoices, so -1 stands for a count this copy does not have, as
        // distinct from zero.
        QCOMPARE(copies.first().invoices, -1);

        // Restored: the stock cards as they were, and nothing else touched.
        r = veltraDb({u"restore"_s, copies.first().path, dir});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const auto after = filesOf(dir);
        for (const auto& [name, hash] : before)
            QVERIFY2(after.count(name) && after.at(name) == hash, qPrintable(name));

        // The rotation keeps the ten newest of them.
        const QString root = Backup::folderOf(dir);
        // Builds twelve more import copies by hand, stamped 1 to 12 March 2026. With the one the
        // import made there are thirteen, and ten may stay: with the import's own as the newest, 4
        // to 12 March survive beside it and 1 to 3 March go.
        for (int i = 0; i < 12; ++i) {
            const QString copy =
                root + u"/ice-aktarma-2026-03-%1_120000"_s.arg(i + 1, 2, 10, QLatin1Char('0'));
            QVERIFY(QDir().mkpath(copy));
            QVERIFY(QFile::copy(dir + u"/StokKart.DB"_s, copy + u"/StokKart.DB"_s));
        }
        // One minute ahead keeps this time after the copy that the import has just made. The same
        // value is passed as stamp and as clock, so the two do not disagree.
        const QDateTime now = QDateTime::currentDateTime().addSecs(60);
        Backup::backUp(dir, now, Backup::Kind::AtEnd, now);
        QStringList left;
        for (const Backup::Copy& c : Backup::list(dir)) {
            if (c.kind == Backup::Kind::BeforeImport)
                left << QFileInfo(c.path).fileName();
        }
        QCOMPARE(left.size(), 10);
        QVERIFY(!left.contains(u"ice-aktarma-2026-03-03_120000"_s));
        QVERIFY(left.contains(u"ice-aktarma-2026-03-04_120000"_s));
    }

    void aTemplateThatDoesNotLoadIsFoundAndRefused()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/shop"_s;
        createDataDirectory(dir);
        copyDefaultTemplates(dir);
        Run r = veltraDb({u"backup"_s, dir, u"--at"_s, u"2026-02-01 12:00:00"_s});
        QCOMPARE(r.code, 0);
        const QString copy = Backup::folderOf(dir) + u"/2026-02-01_120000"_s;
        QFile t(copy + u"/Rapor.frf"_s);
        // Opening for writing empties the file first, so only the broken text remains under the
        // template's name.
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("{ not a template");
        t.close();
        r = veltraDb({u"check"_s, copy});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(u"Rapor.frf"_s), qPrintable(r.out));
        const auto before = filesOf(dir);
        r = veltraDb({u"restore"_s, copy, dir});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"Rapor.frf"_s), qPrintable(r.err));
        QVERIFY(filesOf(dir) == before);
        // A refused restore must not have begun to set the current files aside, so there is no
        // second folder.
        QCOMPARE(foldersIn(Backup::folderOf(dir)), QStringList{u"2026-02-01_120000"_s});
    }

    void commandsThatWriteTakeTheLockAndLeaveAStaleOne()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/shop"_s;
        createDataDirectory(dir);
        const QString csv = tmp.path() + u"/stok.csv"_s;
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Stok Kodu;Açıklama\nK1;Kart\n");
        f.close();
        // One call of each command that writes to the directory. Each must be refused both under a
        // live lock and under a stale one.
        const QList<QStringList> writers{{u"import"_s, dir, u"stock"_s, csv},
                                         {u"generate"_s, dir, u"--invoices"_s, u"3"_s},
                                         {u"check"_s, dir, u"--repair"_s},
                                         {u"templates"_s, dir}};
        const auto before = filesOf(dir);
        {
            // While the program has the directory, nothing writes it.
            LockHolder program(dir);
            QVERIFY(program.held());
            for (const QStringList& args : writers) {
                const Run r = veltraDb(args);
                QCOMPARE(r.code, 1);
                QVERIFY2(r.err.contains(u"Veltra'da açık"_s), qPrintable(r.err));
            }
            QVERIFY(filesOf(dir) == before);
        }
        // A program that died holding the directory: its stale lock waits for the program's
        // recovery, whatever command comes first; nothing is written meanwhile.
        QFile lock(dir + u'/' + DirectoryLock::fileName());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // One line each for a process number, a program name and this machine's host name. The
        // test counts on 999999 not being a running process here, and state() must then say Stale.
        lock.write("999999\nVeltra\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        for (const QStringList& args : writers) {
            const Run r = veltraDb(args);
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(u"düzgün kapanmamış"_s), qPrintable(r.err));
            // Were one command to clear the stale lock, the next in the list would find the
            // directory free and write to it.
            QVERIFY(QFile::exists(dir + u'/' + DirectoryLock::fileName()));
        }
        QCOMPARE(DirectoryLock::state(dir), DirectoryLock::State::Stale);
        QVERIFY(filesOf(dir) == before);
        // Once the lock is gone (a normal end of the program), the commands work.
        QVERIFY(QFile::remove(dir + u'/' + DirectoryLock::fileName()));
        const Run r = veltraDb({u"generate"_s, dir, u"--invoices=3"_s, u"--lines=6"_s});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The command takes a lock of its own while it works and must remove it at the end.
        QVERIFY(!QFile::exists(dir + u'/' + DirectoryLock::fileName()));
    }

    void aRestoreKilledAtAnyStepLeavesTheOldOrTheNewDirectory()
    {
        // Steps 0 to 16 each cut the restore at another point; step 17 is the run that gets
        // through. A new step in the restore moves these limits and the check on killed below.
        for (int step = 0; step <= 17; ++step) {
            QTemporaryDir tmp;
            const QString dir = tmp.path() + u"/shop"_s;
            GenerateOptions o;
            o.invoices = 8;
            o.lines = 16;
            generateData(dir, o);
            copyDefaultTemplates(dir);
            const QString copy = Backup::make(dir, at("2026-02-01 12:00:00"));
            const auto copied = filesOf(copy);
            // The second generateData() adds invoices to the first ones, so the current data
            // differs from the copy and the two can be told apart afterwards.
            o.invoices = 3;
            generateData(dir, o);
            const auto current = filesOf(dir);

            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Set only for this child process; it tells the restore at which step to kill itself.
            env.insert(u"VELTRA_RESTORE_KILL_AT"_s, QString::number(step));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(VELTRA_DB), {u"restore"_s, copy, dir});
            QVERIFY(p.waitForFinished(60000));
            // CrashExit is how Qt reports an end by a signal, as opposed to a restore that gave up
            // with an exit code.
            const bool killed = p.exitStatus() == QProcess::CrashExit;
            // Past the last rename there is nothing left to cut short.
            QCOMPARE(killed, step <= 16);
            if (killed) {
                // The next command that looks at the directory finishes the restore first.
                const Run r = veltraDb({u"check"_s, dir});
                QVERIFY2(r.code == 0, qPrintable(QString::number(step) + u": "_s + r.out + r.err));
            }
            auto now = filesOf(dir);
            // This file is left out on both sides, so it does not decide whether the tables and
            // templates match.
            now.erase(u".yedek"_s);
            auto expected = copied;
            expected.erase(u".yedek"_s);
            // Whatever the step, the end state asked for is the copy: even after a kill at step 0
            // the check that follows has to carry the restore through.
            QVERIFY2(now == expected, qPrintable(u"step %1"_s.arg(step)));
            // A restore that is finished leaves no record of itself behind that a later command
            // could take up again.
            QVERIFY(!QFile::exists(dir + u"/.veltra-restore"_s));
            // The files that were there went aside whole.
            const QStringList aside =
                QDir(Backup::folderOf(dir)).entryList({u"onceki-*"_s}, QDir::Dirs);
            QCOMPARE(aside.size(), 1);
            QVERIFY(filesOf(Backup::folderOf(dir) + u'/' + aside.first()) == current);
        }
    }

    void aCopyWithFilesNotItsOwnIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a template that is a link") << u"link"_s;
        QTest::newRow("a file of another program") << u"foreign"_s;
    }
    void aCopyWithFilesNotItsOwnIsRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/shop"_s;
        createDataDirectory(dir);
        copyDefaultTemplates(dir);
        const QString copy = Backup::make(dir, at("2026-02-01 12:00:00"));
        const QString outside = tmp.path() + u"/gizli.txt"_s;
        QFile o(outside);
        QVERIFY(o.open(QIODevice::WriteOnly));
        o.write("dışarıdaki dosya");
        o.close();
        // The link keeps the expected name but leads to a file outside the copy; the other case
        // adds a file with a name the copy should not have. The error has to name the offending
        // file in both.
        if (kind == u"link"_s) {
            QVERIFY(QFile::remove(copy + u"/Rapor.frf"_s));
            QVERIFY(QFile::link(outside, copy + u"/Rapor.frf"_s));
        } else {
            QVERIFY(QFile::copy(outside, copy + u"/notlar.txt"_s));
        }
        const auto before = filesOf(dir);
        const Run r = veltraDb({u"restore"_s, copy, dir});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(kind == u"link"_s ? u"Rapor.frf"_s : u"notlar.txt"_s),
                 qPrintable(r.err));
        QVERIFY(filesOf(dir) == before);
    }

    void backupCommandStampsAndLists()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/shop"_s;
        GenerateOptions o;
        o.invoices = 37;
        o.lines = 50;
        generateData(dir, o);
        Run r = veltraDb({u"backup"_s, dir, u"--at"_s, u"2026-03-15 09:05:07"_s});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(u"yedek/2026-03-15_090507"_s), qPrintable(r.out));
        r = veltraDb({u"backups"_s, dir});
        QCOMPARE(r.code, 0);
        // The listing starts with the stamp given by --at, not with the time of the run; there is
        // only one copy, so it is the first line.
        QVERIFY2(r.out.startsWith(u"2026-03-15 09:05:07"_s), qPrintable(r.out));
        QVERIFY2(r.out.contains(u" 37 invoices "_s), qPrintable(r.out));
        QVERIFY2(r.out.contains(u"komutla"_s), qPrintable(r.out));
        // No customers were asked for, and the listing must show that as zero rather than leave it
        // out.
        QVERIFY2(r.out.contains(u" 0 customers "_s), qPrintable(r.out));
        QVERIFY2(r.out.contains(u"last 000037 of "_s), qPrintable(r.out));
        QVERIFY2(r.out.contains(u"kB"_s), qPrintable(r.out));
        // A time in the wrong form is an error in the call and gives 2, while 1 stands for an
        // operation that was tried and refused or failed.
        r = veltraDb({u"backup"_s, dir, u"--at"_s, u"15.03.2026"_s});
        QCOMPARE(r.code, 2);
        // A directory that is not a data directory has nothing to copy.
        r = veltraDb({u"backup"_s, tmp.path() + u"/none"_s});
        QCOMPARE(r.code, 1);
        QVERIFY(!r.err.isEmpty());
    }

    void failedCopyOnAFullDiskLeavesOlderCopies()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path();
        createDataDirectory(dir);
        copyDefaultTemplates(dir);
        // Only the backup folder lies on the small disk. The data directory around it is not
        // limited, so generateData() can still grow the tables that then no longer fit as a copy.
        SmallFileSystem disk(Backup::folderOf(dir), u"512k"_s);
        if (!disk.mounted())
            QSKIP(qPrintable(u"cannot mount a small file system here: "_s + disk.why()));
        const QString older = Backup::makeAndRotate(dir, at("2026-01-10 17:00:00"));
        const auto olderFiles = filesOf(older);

        // Now the tables outgrow what the disk has left.
        GenerateOptions o;
        o.invoices = 4000;
        o.lines = 12000;
        generateData(dir, o);
        // The failure is provoked twice, by a direct call and then by the command, because both
        // have to report the full disk and clean up after themselves.
        const QString error =
            errorOf([&] { Backup::makeAndRotate(dir, at("2026-01-11 17:00:00")); });
        QVERIFY2(error.contains(u"full"_s), qPrintable(error));
        const Run r = veltraDb({u"backup"_s, dir, u"--at"_s, u"2026-01-12 17:00:00"_s});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"full"_s), qPrintable(r.err));

        // The only folder left is the first copy: neither failed attempt left a part of itself,
        // and no older copy was deleted to make way.
        QCOMPARE(foldersIn(Backup::folderOf(dir)), QStringList{u"2026-01-10_170000"_s});
        QVERIFY(filesOf(older) == olderFiles);
        QCOMPARE(Backup::problems(older), QStringList());
    }

    void anImportOnAFullDiskLeavesNoEmptyCopy()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/shop"_s;
        GenerateOptions o;
        o.stock = 4000;
        generateData(dir, o);
        // 64 kB is too little for a copy of 4000 stock cards, so the copy that comes before the
        // import fails.
        SmallFileSystem disk(Backup::folderOf(dir), u"64k"_s);
        if (!disk.mounted())
            QSKIP(qPrintable(u"cannot mount a small file system here: "_s + disk.why()));
        const QString csv = tmp.path() + u"/stok.csv"_s;
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Stok Kodu;Açıklama\nYENI;Yeni\n");
        f.close();
        const auto before = filesOf(dir);
        const Run r = veltraDb({u"import"_s, dir, u"stock"_s, csv});
        // Without that copy the import must not start: the stock table stays as it was, and not
        // even an empty folder remains.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"Yedek alınamadı"_s), qPrintable(r.err));
        QCOMPARE(foldersIn(Backup::folderOf(dir)), QStringList());
        QVERIFY(filesOf(dir) == before);
    }

    void restoreIsRefusedWhileTheDirectoryIsOpenAndWorksAfter()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/shop"_s;
        GenerateOptions o;
        o.invoices = 20;
        o.lines = 40;
        generateData(dir, o);
        copyDefaultTemplates(dir);
        const QString copy = Backup::make(dir, at("2026-02-01 12:00:00"));
        o.invoices = 5; // the day's work after the copy
        generateData(dir, o);
        QCOMPARE(invoicesIn(dir), 25);
        const auto before = filesOf(dir);

        {
            LockHolder program(dir);
            QVERIFY(program.held());
            const Run r = veltraDb({u"restore"_s, copy, dir});
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(u"open"_s), qPrintable(r.err));
            // The message must name the process that has the directory open, so that the user can
            // find it.
            QVERIFY2(r.err.contains(QString::number(program.pid())), qPrintable(r.err));
            QVERIFY(filesOf(dir) == before);
            QCOMPARE(foldersIn(Backup::folderOf(dir)), QStringList{u"2026-02-01_120000"_s});
        }

        // The time given here names the folder for the files set aside, which makes its path known
        // to the checks below.
        const Run r = veltraDb({u"restore"_s, copy, dir, u"--at"_s, u"2026-02-02 08:00:00"_s});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(invoicesIn(dir), 20);
        QCOMPARE(checkDataDirectory(dir), QStringList());
        const QString aside = Backup::folderOf(dir) + u"/onceki-2026-02-02_080000"_s;
        QCOMPARE(invoicesIn(aside), 25);
        // The previous files, all of them, went aside unchanged.
        for (const auto& [name, hash] : before) {
            QVERIFY2(filesOf(aside).count(name), qPrintable(name));
            QVERIFY(filesOf(aside).at(name) == hash);
        }
        // The restore must have given up its own lock, or the program could not open the directory
        // afterwards.
        QVERIFY(!DirectoryLock::isHeld(dir));
    }

    void restoreOfADamagedCopyChangesNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("damage");
        QTest::newRow("invoice pages overwritten") << u"Fatura.db"_s << u"pages"_s;
        QTest::newRow("lines missing") << u"Kalems.db"_s << u"missing"_s;
        QTest::newRow("customers not a table") << u"CariKart.db"_s << u"text"_s;
    }
    void restoreOfADamagedCopyChangesNothing()
    {
        QFETCH(QString, file);
        QFETCH(QString, damage);
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/shop"_s;
        GenerateOptions o;
        o.invoices = 300;
        o.lines = 900;
        o.customers = 50;
        generateData(dir, o);
        const QString copy = Backup::make(dir, at("2026-02-01 12:00:00"));
        const QString target = copy + u'/' + file;
        if (damage == u"missing"_s) {
            QVERIFY(QFile::remove(target));
        } else {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (damage == u"pages"_s) {
                // The damage covers bytes 4196 to 12387. A file of whole 4096-byte pages that is
                // larger than 12288 has at least 16384, so the write stays inside it and the size
                // does not change.
                QVERIFY(f.size() > 3 * 4096);
                // The start of the file, with the SQLite header, stays intact, so it still looks
                // like a database and only a check of its contents can find the damage.
                f.seek(4096 + 100);
                f.write(QByteArray(2 * 4096, '\x5a'));
            } else {
                f.resize(0);
                f.write("this is not a table");
            }
        }
        const auto before = filesOf(dir);
        const QString error =
            errorOf([&] { Backup::restore(copy, dir, at("2026-02-02 08:00:00")); });
        QVERIFY2(error.contains(u"damaged"_s), qPrintable(error));
        QVERIFY2(error.contains(file), qPrintable(error));
        QVERIFY(filesOf(dir) == before);
        QCOMPARE(foldersIn(Backup::folderOf(dir)), QStringList{u"2026-02-01_120000"_s});
        // The command must refuse the same copy as the direct call did, and again leave the data
        // alone.
        QCOMPARE(veltraDb({u"restore"_s, copy, dir}).code, 1);
        QVERIFY(filesOf(dir) == before);
    }
};

int main(int argc, char** argv)
{
    // The second process of the restore test: holds the lock until its input closes.
    if (argc == 3 && std::string(argv[1]) == "--hold-lock") {
        QCoreApplication app(argc, argv);
        DirectoryLock lock(QString::fromLocal8Bit(argv[2]));
        // Ending without printing anything is what tells LockHolder that the lock was not
        // obtained.
        if (!lock.tryLock())
            return 1;
        std::printf("held\n");
        // Output to a pipe is buffered; without the flush the word would stay here until the
        // process ends, and LockHolder would wait its ten seconds in vain.
        std::fflush(stdout);
        std::string line;
        // Blocks until end of input, which comes when the parent closes its end of the pipe or
        // ends itself, so no holder outlives the test run. Lines that do arrive are ignored.
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    // Must exist before the tests run: LockHolder asks it for the path of this executable.
    QCoreApplication app(argc, argv);
    TestBackup t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_backup.moc"
