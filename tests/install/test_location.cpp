/*
 * Starts and ends the program against scratch folders and checks which data directory it settles
 * on, what it creates there and what it tells the user. The tests of the choice call
 * prepareDataDirectory directly, those of a whole start go through runVeltra with recorded
 * dialogs, and the last one runs the real executable so that it can be sent signals. Environment
 * variables point into a temporary folder before each start, since the choice depends on the
 * --data option, the working directory, XDG_DATA_HOME and HOME. Several tests compare file lists
 * taken before and after, to show that a refused or redirected start leaves a directory as it was.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include <csignal>

#include "app/session.h"
#include "app/startup.h"
#include "data/backup.h"
#include "data/dirlock.h"
#include "data/errors.h"
#include "data/location.h"
#include "data/schema.h"
#include "data/table.h"
#include "tests/fixture/fixture.h"

using namespace Qt::StringLiterals;

namespace {

/// Sets an environment variable for one test and puts the old value back.
class EnvSetting
{
public:
    // A null value unsets the variable, while an empty but non-null one sets it to an empty
    // string. The old state is read in the initialisers, before the body changes anything.
    EnvSetting(const char* name, const QString& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~EnvSetting()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    // Kept apart from m_old because qgetenv gives an empty array both for an unset variable and
    // for one set to nothing.
    bool m_had;
    QByteArray m_old;
};

/// Whether a process has its own handler for SIGTERM (from its status in /proc).
bool catchesTermination(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // SigCgt is a hexadecimal mask in which signal n has bit n - 1. SIGTERM is 15, so a mask
        // of 4000 shifted right by 14 gives 1: a handler is installed. A process that is gone has
        // no status file and counts as not catching.
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// Hidden files and subfolders are left out, so a .veltra.lock or a yedek folder does not disturb
// the comparisons.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Must stay in name order and exact letter case, including the .DB of StokKart, because it is
// compared element by element with the sorted result of filesIn.
const QStringList kMadeDirectory{u"Ayar.db"_s,   u"Birimler.db"_s, u"CariKart.db"_s,
                                 u"Fatura.db"_s, u"Finans.frf"_s,  u"Kalems.db"_s,
                                 u"Rapor.frf"_s, u"StokKart.DB"_s};

} // namespace

class TestLocation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode holds for this process only and keeps QStandardPaths away from the user's own
    // folders; the program started by the last test gets its own XDG_DATA_HOME instead.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void theDataDirectoryOfAStart_data()
    {
        QTest::addColumn<QString>("working");  // what the working directory holds
        QTest::addColumn<QString>("option");   // --data, relative to the scratch folder
        QTest::addColumn<bool>("xdgSet");      // XDG_DATA_HOME set, else only HOME
        QTest::addColumn<QString>("expected"); // relative to the scratch folder
        QTest::addColumn<bool>("created");
        QTest::newRow("working directory with tables")
            << u"tables"_s << QString() << true << u"work"_s << false;
        // A single table is enough for the working directory to be taken, and the missing ones
        // must not be added.
        QTest::newRow("working directory with one table only")
            << u"Kalems.db"_s << QString() << true << u"work"_s << false;
        QTest::newRow("working directory without tables")
            << u"nothing"_s << QString() << true << u"xdg/veltra"_s << true;
        QTest::newRow("templates are not tables")
            << u"templates"_s << QString() << true << u"xdg/veltra"_s << true;
        QTest::newRow("no XDG_DATA_HOME")
            << u"nothing"_s << QString() << false << u"home/.local/share/veltra"_s << true;
        // The option wins even though the working directory holds tables.
        QTest::newRow("--data a new folder")
            << u"tables"_s << u"elsewhere/shop"_s << true << u"elsewhere/shop"_s << true;
        QTest::newRow("--data the folder with tables")
            << u"tables"_s << u"work"_s << true << u"work"_s << false;
    }
    // For the row without XDG_DATA_HOME, option is empty and the variable is unset, so the result
    // must be home/.local/share/veltra under the scratch folder, newly made.
    void theDataDirectoryOfAStart()
    {
        QFETCH(QString, working);
        QFETCH(QString, option);
        QFETCH(bool, xdgSet);
        QFETCH(QString, expected);
        QFETCH(bool, created);
        QTemporaryDir tmp;
        const QString base = tmp.path();
        const QString work = base + u"/work"_s;
        QDir().mkpath(work);
        // Besides the three known words, the value is a file name: "Kalems.db" creates an empty
        // file of that name, so the directory is expected to be taken without a readable table in
        // it.
        if (working == u"tables"_s)
            createDataDirectory(work);
        else if (working == u"templates"_s)
            copyDefaultTemplates(work);
        else if (working != u"nothing"_s)
            QFile(work + u'/' + working).open(QIODevice::WriteOnly);
        // Taken after the setup, so that a later difference can only come from the start itself.
        const QStringList workBefore = filesIn(work);
        EnvSetting home("HOME", base + u"/home"_s);
        EnvSetting xdg("XDG_DATA_HOME", xdgSet ? base + u"/xdg"_s : QString());

        const DataLocation loc =
            prepareDataDirectory(option.isEmpty() ? QString() : base + u'/' + option, work);
        QCOMPARE(loc.dir, base + u'/' + expected);
        QCOMPARE(loc.created, created);
        if (created)
            QCOMPARE(filesIn(loc.dir), kMadeDirectory);
        // When another directory is chosen, the working directory must not gain or lose files.
        if (loc.dir != work)
            QCOMPARE(filesIn(work), workBefore);
        // A directory with some tables is opened as it is: nothing is made beside them.
        if (working == u"Kalems.db"_s)
            QCOMPARE(filesIn(work), QStringList{u"Kalems.db"_s});
    }

    void aDirectoryThatLostItsTablesIsSaidNeverLeftForAnother_data()
    {
        QTest::addColumn<QString>("mark"); // what shows the directory held tables
        QTest::addColumn<bool>("byOption");
        QTest::newRow("its copies, as the working directory") << u"yedek"_s << false;
        QTest::newRow("its copies, by --data") << u"yedek"_s << true;
        QTest::newRow("its lock, as the working directory") << u"lock"_s << false;
        QTest::newRow("a restore cut short") << u"restore"_s << false;
    }
    // Two outcomes are accepted, each tied to its mark: a return is right only for the cut-short
    // restore, an exception only for the copies and the lock. In both cases no new directory may
    // appear under XDG_DATA_HOME, since an empty shop opened elsewhere would hide the loss.
    void aDirectoryThatLostItsTablesIsSaidNeverLeftForAnother()
    {
        QFETCH(QString, mark);
        QFETCH(bool, byOption);
        QTemporaryDir tmp;
        const QString work = tmp.path() + u"/work"_s;
        QDir().mkpath(work);
        if (mark == u"yedek"_s)
            QDir().mkpath(work + u"/yedek/2026-12-01_180502"_s);
        else
            QFile(work + (mark == u"lock"_s ? u"/.veltra.lock"_s : u"/.veltra-restore"_s))
                .open(QIODevice::WriteOnly);
        EnvSetting xdg("XDG_DATA_HOME", tmp.path() + u"/xdg"_s);
        const QStringList before = filesIn(work);
        try {
            const DataLocation loc = prepareDataDirectory(byOption ? work : QString(), work);
            // A restore cut short is finished by the start, on this directory.
            QCOMPARE(mark, u"restore"_s);
            QCOMPARE(loc.dir, work);
            QVERIFY(!loc.created);
        } catch (const VeltraError& e) {
            QVERIFY(mark != u"restore"_s);
            QVERIFY2(e.message().startsWith(u"Veri klasöründe tablolar yok: "_s + work),
                     qPrintable(e.message()));
        }
        // The marks are hidden files or a folder, which filesIn skips, so this list is empty
        // before and must still be empty after.
        QCOMPARE(filesIn(work), before);
        QVERIFY(!QFileInfo::exists(tmp.path() + u"/xdg/veltra"_s));
    }

    void firstStartMakesTheDirectoryAndSaysSoOnce()
    {
        QTemporaryDir tmp;
        EnvSetting xdg("XDG_DATA_HOME", tmp.path() + u"/xdg"_s);
        AppFixture app(false);
        QVERIFY(QDir::setCurrent(tmp.path())); // a folder without tables
        const QString made = tmp.path() + u"/xdg/veltra"_s;
        for (int start = 1; start <= 2; ++start) {
            Forms* forms = nullptr;
            QCOMPARE(runVeltra(false, &forms), 0);
            // The caller owns the forms. Holding them inside the loop destroys them at the end of
            // each pass, before the next start.
            std::unique_ptr<Forms> owned(forms);
            Ui::settle();
            QCOMPARE(owned->dataDir(), made);
            QCOMPARE(QDir::currentPath(), made);
            QCOMPARE(filesIn(made), kMadeDirectory);
            // The recorded calls are not cleared between the passes, so a count of 1 in the second
            // pass proves that it was silent.
            QCOMPARE(app.dialogs.calls.size(), 1); // the second start says nothing
            QCOMPARE(app.dialogs.calls[0].kind, u"message"_s);
            QVERIFY2(app.dialogs.calls[0].text.contains(made),
                     qPrintable(app.dialogs.calls[0].text));
            // The start moved the current directory to the made one. Without going back, the
            // second start would find tables in its working directory and no longer test the XDG
            // path.
            QVERIFY(QDir::setCurrent(tmp.path()));
        }
    }

    // One table is missing and another holds plain text. The start must fail with one error dialog
    // and neither recreate the first nor rewrite the second.
    void aDamagedDataDirectoryIsNeverMadeOver()
    {
        QTemporaryDir tmp;
        const QString data = tmp.path() + u"/xdg/veltra"_s;
        createDataDirectory(data);
        QVERIFY(QFile::remove(data + u"/Kalems.db"_s));
        {
            // The inner scope closes the file, so the text is on disk before the program reads it.
            QFile f(data + u"/Fatura.db"_s);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("this is not a table");
        }
        EnvSetting xdg("XDG_DATA_HOME", tmp.path() + u"/xdg"_s);
        AppFixture app(false);
        QVERIFY(QDir::setCurrent(tmp.path()));
        Forms* forms = nullptr;
        QCOMPARE(runVeltra(false, &forms), 1);
        QVERIFY(forms == nullptr);
        QCOMPARE(app.dialogs.calls.size(), 1);
        QCOMPARE(app.dialogs.calls[0].kind, u"error"_s);
        QCOMPARE(app.dialogs.calls[0].caption, u"Veltra"_s);
        QVERIFY(!QFile::exists(data + u"/Kalems.db"_s));
        QFile f(data + u"/Fatura.db"_s);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("this is not a table"));
    }

    // The first backup works and is silent. Removing a table makes the second fail, which must
    // name that file, keep the earlier copy and add no partial one to the list, hence a count of 1
    // both times.
    void aCopyThatFailsAtTheEndIsSaid()
    {
        AppFixture app(false);
        backUpAtEnd(app.dir());
        QVERIFY(app.dialogs.calls.isEmpty());
        QCOMPARE(Backup::list(app.dir()).size(), 1);
        QVERIFY(QFile::remove(app.path(u"Birimler.db"_s)));
        backUpAtEnd(app.dir());
        QCOMPARE(app.dialogs.calls.size(), 1);
        QCOMPARE(app.dialogs.calls[0].kind, u"error"_s);
        QCOMPARE(app.dialogs.calls[0].caption, u"Veltra"_s);
        QVERIFY2(app.dialogs.calls[0].text.startsWith(u"Yedek alınamadı: "_s),
                 qPrintable(app.dialogs.calls[0].text));
        QVERIFY2(app.dialogs.calls[0].text.contains(u"Birimler.db"_s),
                 qPrintable(app.dialogs.calls[0].text));
        QCOMPARE(Backup::list(app.dir()).size(), 1);
    }

    void aTerminatedProgramEndsNormally_data()
    {
        QTest::addColumn<bool>("firstStart"); // a message window is open when the signal comes
        QTest::addColumn<QString>("end");
        QTest::newRow("first start, SIGTERM") << true << u"term"_s;
        QTest::newRow("existing directory, SIGTERM") << false << u"term"_s;
        QTest::newRow("logout, SIGHUP") << false << u"hup"_s;
        QTest::newRow("the display killed") << false << u"display"_s;
    }
    void aTerminatedProgramEndsNormally()
    {
        QFETCH(bool, firstStart);
        QFETCH(QString, end);
        QTemporaryDir tmp;
        const QString data = tmp.path() + u"/shop"_s;
        if (!firstStart)
            createDataDirectory(data);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        QProcess display;
        if (end == u"display"_s) {
            if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
                QSKIP("Xvfb is not installed");
            // A display of its own, on the first free number, that the test can kill.
            display.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s});
            QVERIFY(display.waitForReadyRead(20000));
            const QString number = QString::fromLatin1(display.readLine()).trimmed();
            QVERIFY(!number.isEmpty());
            env.insert(u"DISPLAY"_s, u':' + number);
            env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        }
        env.insert(u"XDG_DATA_HOME"_s, tmp.path() + u"/xdg"_s);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(tmp.path());
        program.start(QStringLiteral(VELTRA_APP), {u"--data"_s, data});
        QVERIFY(program.waitForStarted());
        // A signal sent before the handler is installed would kill the process by default action,
        // and the exit would not count as normal.
        QTRY_VERIFY_WITH_TIMEOUT(catchesTermination(program.processId()), 20000);
        // On a first start the program makes the directory itself, so the test waits until one of
        // its files is there.
        if (firstStart)
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data + u"/Rapor.frf"_s), 20000);
        QTest::qWait(1000); // the main window up and the loop running
        QCOMPARE(program.state(), QProcess::Running);
        if (end == u"term"_s) {
            program.terminate();
        } else if (end == u"hup"_s) {
            ::kill(pid_t(program.processId()), SIGHUP);
        } else {
            // No signal reaches the program here; it only loses its connection to the X server and
            // must still end in order.
            display.kill();
            display.waitForFinished();
        }
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // An orderly end leaves exactly one backup without problems, and the lock is both released
        // and its file removed.
        const QList<Backup::Copy> copies = Backup::list(data);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(Backup::problems(copies[0].path), QStringList());
        QVERIFY(!QFile::exists(data + u'/' + DirectoryLock::fileName()));
        QVERIFY(!DirectoryLock::isHeld(data));
    }
};

QTEST_MAIN(TestLocation)
#include "test_location.moc"
