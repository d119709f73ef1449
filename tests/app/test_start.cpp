/*
 * Starts and ends the program on prepared data directories and checks what is left on disk and
 * what the user was asked. A start happens either inside the test process, through runVeltra(),
 * which returns the exit code and hands over the windows, or as a separate process, which can be
 * killed to imitate a crash. Answers to questions have to be queued in the fixture's dialogs
 * before the start that asks them. The caller owns the windows it receives, and destroying them
 * ends that run and removes its lock file. The small helpers read files, lock and stored fields
 * afresh from disk, apart from the windows under test.
 */
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <sqlite3.h>

#include "app/menuler.h"
#include "app/startup.h"
#include "books/invoicecheck.h"
#include "cards/carikart.h"
#include "controls/dbcontrols.h"
#include "controls/guard.h"
#include "data/backup.h"
#include "data/datadir.h"
#include "data/dirlock.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "tests/data/readonlymount.h"
#include "tests/fixture/fixture.h"
#include "tools/generate.h"

using namespace Qt::StringLiterals;

namespace {

/// Name, size, time and content of every file of a directory.
QStringList snapshot(const QString& dir)
{
    // Hidden files are included, so a lock file that appears or changes shows up too. Sorting by
    // name makes two lists of the same directory comparable line by line, and a file that cannot
    // be opened gets an empty hash.
    QStringList out;
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& fi : files) {
        QFile f(fi.absoluteFilePath());
        QByteArray hash;
        if (f.open(QIODevice::ReadOnly))
            hash = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
        out.append(u"%1 %2 %3 %4"_s.arg(fi.fileName())
                       .arg(fi.size())
                       .arg(fi.lastModified().toMSecsSinceEpoch())
                       .arg(QString::fromLatin1(hash)));
    }
    return out;
}

// Talks to SQLite directly instead of through Table, to bring a file into a state that the tests
// cannot get by way of the windows.
void exec(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free() releases it, and the database is closed before
    // the check, because a failed QVERIFY2 returns at once.
    const QString msg = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(msg));
}

// Sends the events to the given widget whether or not it has the focus. The key code is that of
// the capital letter, as Qt names its keys, while the text carries the letter as typed: "b" goes
// out as Key_B with the text "b".
void typeText(QWidget* w, const QString& s)
{
    for (const QChar ch : s)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(ch.toUpper().unicode()), QString(ch),
                            Qt::NoModifier);
}

QString storedField(const QString& dir, const QString& table, const QString& keyField,
                    const QString& key, const QString& field)
{
    // Opens a table of its own on the file, so it sees what was stored and not what a window still
    // holds unsaved. A missing record gives "(none)", which cannot be confused with an empty
    // field.
    Table t;
    t.setDatabaseName(dir);
    t.setTableName(table);
    t.Open();
    if (!t.Locate(keyField, key))
        return u"(none)"_s;
    return t.FieldByName(field)->AsString();
}

/// The first line of the directory's lock file: the holder's process id.
qint64 lockPid(const QString& dir)
{
    QFile f(QDir(dir).filePath(DirectoryLock::fileName()));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readLine().trimmed().toLongLong();
}

/// The program itself, started on dir without a screen.
std::unique_ptr<QProcess> startProgram(const QString& dir)
{
    // The program gets no arguments; it finds its data through the working directory. Destroying a
    // QProcess kills a process that still runs, so a test that fails early leaves no program
    // behind.
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(dir);
    // The whole environment is copied and one variable replaced, so the program still finds its
    // libraries and paths. It has to be set before start().
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(VELTRA_BIN), {});
    return p;
}

bool waitForLockOf(const QString& dir, qint64 pid)
{
    // Looks every 50 ms for up to a minute. Comparing with the process id matters when an earlier
    // program's lock file is still there: its mere existence would say nothing about the new one.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        if (lockPid(dir) == pid)
            return true;
        QTest::qWait(50);
    }
    return false;
}

} // namespace

// Each test passes false to the fixture, so no windows exist until the test has put its files in
// place and makes them or starts the program itself.
class TestStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Three ways to end the program, which must lead to the same question and the same stored
    // data.
    void endingStoresOnlyWhatTheUserSays_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Kapat") << u"Kapat"_s;
        QTest::newRow("main window closed") << u"close"_s;
        QTest::newRow("SpeedButton4") << u"SpeedButton4"_s;
    }
    void endingStoresOnlyWhatTheUserSays()
    {
        QFETCH(QString, how);
        AppFixture app(false);
        {
            // The inner block ends the life of the windows and their tables before anything is
            // read back from disk.
            Forms f(app.dir());
            Table* customers = f.CariKart1->Table1;
            for (const QString& name : {u"Alfa"_s, u"Beta"_s}) {
                customers->Append();
                customers->FieldByName(u"Kod"_s)->setAsString(name.left(1));
                customers->FieldByName(u"Unvan"_s)->setAsString(name);
                customers->Post();
            }
            Table* invoices = f.CariHareket1->Table1;
            // This one invoice is posted, so the count of 1 at the end shows that the second,
            // begun further down, was not stored.
            invoices->Append();
            invoices->FieldByName(u"FisNo"_s)->setAsFloat(1);
            invoices->FieldByName(u"Unvan"_s)->setAsString(u"Beta"_s);
            invoices->Post();
            f.Menuler1->show();

            // "Yeni İşlem": a new invoice open in the entry window.
            f.CariHareket1->ToolButton1Click();
            QCOMPARE(invoices->state(), Table::dsInsert);
            // In "Cari Kartı" the first customer's name typed over, not saved.
            showForm(f.CariKart1);
            // After the two appends the table stands on Beta. First() moves it to Alfa, and the
            // typed X goes behind the name and puts the record into edit state.
            customers->First();
            typeText(f.CariKart1->DBEdit2, u"X"_s);
            QCOMPARE(customers->state(), Table::dsEdit);
            QCOMPARE(customers->FieldByName(u"Unvan"_s)->AsString(), u"AlfaX"_s);

            // The customer typed over is asked about ("Hayır"); the new invoice, where nothing
            // was typed yet, is not.
            app.dialogs.answers << Dialogs::Answer::No;
            if (how == u"Kapat"_s)
                f.Menuler1->Kapat1->trigger();
            else if (how == u"close"_s)
                f.Menuler1->close();
            else
                Ui::click(f.Menuler1->SpeedButton4);
            QVERIFY(f.Menuler1->endRequested());
        } // the windows and tables go, as after the event loop
        QCOMPARE(app.dialogs.texts(u"yesNoCancel"_s),
                 QStringList{u"Değişiklikler kaydedilsin mi?"_s});
        // Counts dialogs of every kind, so an additional message or a question about the untouched
        // invoice would fail here.
        QCOMPARE(app.dialogs.calls.size(), 1);
        // The answer was No, so the file must still say Alfa although the window showed AlfaX.
        QCOMPARE(storedField(app.dir(), u"CariKart.db"_s, u"Kod"_s, u"A"_s, u"Unvan"_s), u"Alfa"_s);
        Table stored;
        stored.setDatabaseName(app.dir());
        stored.setTableName(u"Fatura.db"_s);
        stored.Open();
        QCOMPARE(stored.RecordCount(), 1);
    }

    void aSecondCopyRefusesTheDirectory_data()
    {
        QTest::addColumn<bool>("firstInThisProcess");
        QTest::newRow("first copy in this process") << true;
        QTest::newRow("first copy a program of its own") << false;
    }
    void aSecondCopyRefusesTheDirectory()
    {
        QFETCH(bool, firstInThisProcess);
        AppFixture app(false);
        // Left by a commit cut short: a start that holds the directory removes it.
        const QString staleSuper = app.path(u"Fatura.db-mj0A1B2C3D"_s);
        {
            QFile f(staleSuper);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("/x/Kalems.db-journal");
        }
        std::unique_ptr<Forms> inProcess;
        std::unique_ptr<QProcess> first;
        qint64 firstPid = 0;
        // Both branches leave a running first copy and its process id. In this process that id is
        // the test's own; otherwise it is the id of the started program.
        if (firstInThisProcess) {
            Forms* made = nullptr;
            QCOMPARE(runVeltra(false, &made), 0);
            inProcess.reset(made);
            firstPid = QCoreApplication::applicationPid();
        } else {
            first = startProgram(app.dir());
            QVERIFY(first->waitForStarted(30000));
            firstPid = first->processId();
        }
        QVERIFY(waitForLockOf(app.dir(), firstPid));
        // The lock comes first and the clean-up right after it: a program of its own may still
        // be at it.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(staleSuper), 30000);
        {
            // Put there a second time, now that the first copy has finished cleaning. The second
            // copy does not get the lock and so must not remove it; the snapshot taken next
            // includes this file.
            QFile f(staleSuper);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("/x/Kalems.db-journal");
        }
        const QStringList before = snapshot(app.dir());

        auto second = startProgram(app.dir());
        QVERIFY(second->waitForFinished(60000));
        // Refusing is an orderly end with code 1, not a crash. The reason goes to standard error
        // and names the machine and the process id of the holder.
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 1);
        const QString said = QString::fromLocal8Bit(second->readAllStandardError());
        const QString expected = u"Bu veri klasörü başka bir Veltra penceresinde açık (%1, %2)."_s
                                     .arg(QSysInfo::machineHostName())
                                     .arg(firstPid);
        QVERIFY2(said.contains(expected), qPrintable(said));
        // Names, sizes, times and contents are all as before: the refused copy wrote nothing, not
        // even into the lock file.
        QCOMPARE(snapshot(app.dir()), before);

        // The first copy dies without letting go: the next start takes the lock over.
        if (first) {
            // A killed process cannot tidy up, so the lock file still names it afterwards.
            first->kill();
            QVERIFY(first->waitForFinished(30000));
            QCOMPARE(lockPid(app.dir()), firstPid);
        } else {
            // A copy in this process cannot be killed alone. Its windows are destroyed instead,
            // which is a normal end and removes the lock file.
            inProcess.reset();
            QVERIFY(!QFile::exists(app.path(DirectoryLock::fileName())));
        }
        Forms* made = nullptr;
        QCOMPARE(runVeltra(false, &made), 0);
        std::unique_ptr<Forms> next(made);
        QCOMPARE(lockPid(app.dir()), QCoreApplication::applicationPid());
        // The holder was a process of this machine that no longer runs, or there was no lock at
        // all, so the takeover needs no question.
        QVERIFY(app.dialogs.calls.isEmpty());
        QVERIFY(!QFile::exists(staleSuper));
    }

    void leftOverLinesAreLookedForAfterACrashOnly()
    {
        AppFixture app(false);
        {
            // Lines an interrupted save left under a number no invoice has.
            Table lines;
            // Written through a table in a block of its own, which is closed before the program
            // starts. There are two lines for number 42 and no invoice with it, and the question
            // shows that number filled up to six digits.
            lines.setDatabaseName(app.dir());
            lines.setTableName(u"Kalems.db"_s);
            lines.Open();
            for (int i = 0; i < 2; ++i) {
                lines.Append();
                lines.FieldByName(u"FisNo"_s)->setAsFloat(42);
                lines.FieldByName(u"BToplam"_s)->setAsFloat(10);
                lines.Post();
            }
        }
        const QString question =
            u"Kaydedilmemiş fatura bulundu (000042, 2 satır). Geri yüklensin mi?"_s;
        // Queued for the start after the crash. The start before it must not ask this question at
        // all.
        app.dialogs.answers << Dialogs::Answer::No;
        {
            // A start after a normal end: nothing to look for.
            Forms* made = nullptr;
            QCOMPARE(runVeltra(false, &made), 0);
            // Ends the first run in the normal way, so the next one finds no lock left over.
            delete made;
            QVERIFY(!app.dialogs.texts(u"yesNo"_s).contains(question));
        }
        // A program of its own dies holding the directory: the next start looks.
        auto first = startProgram(app.dir());
        QVERIFY(first->waitForStarted(30000));
        // Killing has to wait for the lock: a program that dies before it holds the directory
        // leaves no sign of a crash for the next start to find.
        QVERIFY(waitForLockOf(app.dir(), first->processId()));
        first->kill();
        QVERIFY(first->waitForFinished(30000));
        Forms* made = nullptr;
        QCOMPARE(runVeltra(false, &made), 0);
        std::unique_ptr<Forms> next(made);
        QCOMPARE(app.dialogs.texts(u"yesNo"_s), QStringList{question});
    }

    void aLockFileThatNamesNoProgramIsTakenOverOnlyWithAYes_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::addColumn<bool>("yes");
        // Process id, program and machine, one to a line. Whether process 4242 runs on another
        // machine cannot be seen from here, so the user has to decide.
        const QByteArray foreign = "4242\nVeltra\nbaska-makine\n";
        QTest::newRow("empty, yes") << QByteArray() << true;
        QTest::newRow("garbage, yes") << QByteArray("\x01\x02 not a lock") << true;
        QTest::newRow("another machine's, yes") << foreign << true;
        QTest::newRow("empty, no") << QByteArray() << false;
        QTest::newRow("another machine's, no") << foreign << false;
    }
    void aLockFileThatNamesNoProgramIsTakenOverOnlyWithAYes()
    {
        QFETCH(QByteArray, lock);
        QFETCH(bool, yes);
        AppFixture app(false);
        {
            // Lines an interrupted save left: a taken-over lock runs the recovery.
            Table lines;
            lines.setDatabaseName(app.dir());
            lines.setTableName(u"Kalems.db"_s);
            lines.Open();
            lines.Append();
            lines.FieldByName(u"FisNo"_s)->setAsFloat(77);
            lines.Post();
        }
        QFile f(app.path(DirectoryLock::fileName()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(lock);
        f.close();
        // The first answer is for the lock, the second for the recovery question that follows a
        // takeover. When the lock is refused, the start ends before the second one is needed.
        app.dialogs.answers << (yes ? Dialogs::Answer::Yes : Dialogs::Answer::No)
                            << Dialogs::Answer::No;
        Forms* made = nullptr;
        QCOMPARE(runVeltra(false, &made), yes ? 0 : 1);
        // Owns the windows after a start that succeeded and holds null after a refused one.
        std::unique_ptr<Forms> running(made);
        const QStringList questions = app.dialogs.texts(u"yesNo"_s);
        QVERIFY(!questions.isEmpty());
        QVERIFY2(questions.first().contains(u"Kilit devralınsın mı?"_s),
                 qPrintable(questions.first()));
        if (yes) {
            QCOMPARE(lockPid(app.dir()), QCoreApplication::applicationPid());
            // value(1) gives an empty text when there was no second question, so the comparison
            // fails instead of reading past the end of the list.
            QCOMPARE(questions.value(1),
                     u"Kaydedilmemiş fatura bulundu (000077, 1 satır). Geri yüklensin mi?"_s);
        } else {
            // After a No the file must hold the same bytes as before, and the start reports an
            // error that speaks of the lock file.
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), lock);
            QVERIFY(app.dialogs.texts(u"error"_s).value(0).contains(u"kilit dosyası"_s));
        }
    }

    void aCopyWhoseInvoicesDisagreeIsPutRightAfterItsRestore()
    {
        AppFixture app(false);
        GenerateOptions o;
        o.invoices = 5;
        o.lines = 10;
        generateData(app.dir(), o);
        // Taken while an invoice was being entered: its lines are in, its totals are not.
        const QString copy = Backup::make(app.dir(), QDateTime::currentDateTime().addSecs(-60));
        // Changes the total of invoice 3 in the copy alone; the live files still agree with their
        // lines until the restore puts the copy in their place.
        exec(copy + u"/Fatura.db"_s, u"UPDATE Fatura SET Toplam = 1 WHERE FisNo = 3"_s);
        // The check has to be handed over before restore(), which uses it to tell whether the copy
        // needs repair. The result outlives the restore and is read back by needsRepair().
        Backup::setCopyNeedsRepair(
            [](const QString& dir) { return !checkInvoiceTotals(dir).sound(); });
        Backup::restore(copy, app.dir(), QDateTime::currentDateTime());
        QVERIFY(Backup::needsRepair(app.dir()));
        Forms* made = nullptr;
        // The start does the repair: afterwards the totals agree with the lines again and the
        // directory is no longer marked.
        QCOMPARE(runVeltra(false, &made), 0);
        std::unique_ptr<Forms> running(made);
        QVERIFY(checkInvoiceTotals(app.dir()).sound());
        QVERIFY(!Backup::needsRepair(app.dir()));
    }

    void aStartAfterACrashSettlesEveryInvoiceEvenWhenKilledDuringIt()
    {
        AppFixture app(false);
        GenerateOptions o;
        // So many invoices make settling them take long enough to be killed part of the way
        // through.
        o.invoices = 100000;
        o.lines = 200000;
        generateData(app.dir(), o);
        // Totals that disagree with their lines everywhere, as older programs left them, and a
        // run that did not end normally.
        exec(app.path(u"Fatura.db"_s), u"UPDATE Fatura SET Toplam = Toplam + 1"_s);
        QVERIFY(!checkInvoiceTotals(app.dir()).sound());
        // The first program serves to leave a crash behind. The second finds the dead lock, takes
        // it over and begins to settle the totals.
        auto first = startProgram(app.dir());
        QVERIFY(first->waitForStarted(30000));
        QVERIFY(waitForLockOf(app.dir(), first->processId()));
        first->kill();
        QVERIFY(first->waitForFinished(30000));
        auto second = startProgram(app.dir());
        QVERIFY(second->waitForStarted(30000));
        // Once the lock names the second program, it has taken the directory over. The second of
        // waiting after that gives it time to get into its work before it is killed.
        QVERIFY(waitForLockOf(app.dir(), second->processId()));
        QTest::qWait(1000); // in the middle of it
        second->kill();
        QVERIFY(second->waitForFinished(30000));
        // The next start settles what is left before its windows open.
        Forms* made = nullptr;
        QCOMPARE(runVeltra(false, &made), 0);
        std::unique_ptr<Forms> running(made);
        const InvoiceCheck after = checkInvoiceTotals(app.dir());
        QVERIFY(after.sound());
        // All invoices are still there: being stopped twice lost none. Their lines all have an
        // invoice, so there is nothing to offer for recovery and no question is expected.
        QCOMPARE(after.invoices, 100000);
        QVERIFY(app.dialogs.texts(u"yesNo"_s).isEmpty());
    }

    void aServerThatCannotBeReachedIsNamedAndTheStartFails()
    {
        AppFixture app(false);
        QFile conf(app.path(u"veltra.conf"_s));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // The host is a path, which PostgreSQL's client library takes as the directory of a local
        // socket. No such directory exists here, so connecting fails without any network being
        // involved.
        conf.write("server=postgresql://kasa@/defter?host=" + app.path(u"yok"_s).toUtf8() +
                   "&port=5999\n");
        conf.close();
        Forms* made = nullptr;
        QCOMPARE(runVeltra(false, &made), 1);
        QVERIFY(made == nullptr);
        const auto calls = app.dialogs.calls;
        // One error and nothing else: the start gives up instead of going on with the files in the
        // directory.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, u"error"_s);
        QVERIFY2(calls[0].text.startsWith(u"Veritabanı sunucusuna bağlanılamadı (sunucu: %1, "
                                          u"port: 5999"_s.arg(app.path(u"yok"_s))),
                 qPrintable(calls[0].text));
        // Nothing of the files was touched: no lock, no copy.
        QVERIFY(!QFile::exists(app.path(u".veltra.lock"_s)));
    }

    void theRefusalIsShownInAWindow()
    {
        AppFixture app(false);
        // The lock is held by an object in this same process, so the refusal must name the test's
        // own process id and may not treat that id as permission to go on.
        DirectoryLock other(app.dir());
        QVERIFY(other.tryLock());
        Forms* made = nullptr;
        QCOMPARE(runVeltra(false, &made), 1);
        QVERIFY(made == nullptr);
        const auto calls = app.dialogs.calls;
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, u"error"_s);
        QCOMPARE(calls[0].caption, u"Veltra"_s);
        QCOMPARE(calls[0].text, u"Bu veri klasörü başka bir Veltra penceresinde açık (%1, %2)."_s
                                    .arg(QSysInfo::machineHostName())
                                    .arg(QCoreApplication::applicationPid()));
        // The failed start must not leave any window open on the screen.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!w->isVisible());
    }

    void olderFilesAreUpgradedOnceAtStart()
    {
        AppFixture app(false);
        const QString cari = app.path(u"CariKart.db"_s);
        // The fixture's own file has to go first, because the CREATE TABLE below would fail on an
        // existing table.
        QVERIFY(QFile::remove(cari));
        // A customer file as the program declared it before: the memo as MEMO.
        exec(cari, u"CREATE TABLE CariKart (Id INTEGER PRIMARY KEY, Kod VARCHAR(10), "
                   u"Unvan VARCHAR(35), Yetkili VARCHAR(30), Adres MEMO, Telefon VARCHAR(20), "
                   u"Vdairesi VARCHAR(20), Vno REAL, FiyatTipi VARCHAR(10), Risk REAL, Resim BLOB);"
                   u"CREATE INDEX CariKart_Unvan ON CariKart (Unvan);"
                   u"INSERT INTO CariKart (Kod, Unvan, Adres) VALUES ('A', 'Alfa', '00123');"_s);
        // A version number of 0 makes the invoice file count as an older one too, so the start has
        // two files to upgrade and names both in its message.
        exec(app.path(u"Fatura.db"_s), u"PRAGMA user_version = 0"_s);
        {
            Forms* made = nullptr;
            QCOMPARE(runVeltra(false, &made), 0);
            std::unique_ptr<Forms> forms(made);
            QCOMPARE(app.dialogs.texts(u"message"_s),
                     QStringList{u"Veri dosyaları bu sürüme yükseltildi: Fatura.db, CariKart.db."
                                 u"\nEski hallerinin kopyaları: Fatura.db.v1, CariKart.db.v1."_s});
            Table* customers = forms->CariKart1->Table1;
            QVERIFY(customers->Locate(u"Kod"_s, u"A"_s));
            // What the old declaration turned into a number stays one.
            QCOMPARE(customers->FieldByName(u"Adres"_s)->AsString(), u"123"_s);
            // The same text is entered again after the upgrade. This time the column is a text
            // column and the zeros must survive, which is checked on disk once the windows are
            // gone.
            customers->Edit();
            customers->FieldByName(u"Adres"_s)->setAsString(u"00123"_s);
            customers->Post();
        }
        QVERIFY(QFile::exists(app.path(u"CariKart.db.v1"_s)));
        QVERIFY(QFile::exists(app.path(u"Fatura.db.v1"_s)));
        QCOMPARE(storedField(app.dir(), u"CariKart.db"_s, u"Kod"_s, u"A"_s, u"Adres"_s),
                 u"00123"_s);
        // Forgets the messages of the first start, so that the second one can be seen to say
        // nothing: the files are upgraded already.
        app.dialogs.clear();
        Forms* made = nullptr;
        QCOMPARE(runVeltra(false, &made), 0);
        delete made;
        QVERIFY(app.dialogs.calls.isEmpty());
    }

    void readOnlyDirectoryIsOnlyBrowsed()
    {
        AppFixture app(false);
        {
            // The two customers are stored while the directory can still be written. The table is
            // closed at the end of the block, before the read-only view is made.
            Table c;
            c.setDatabaseName(app.dir());
            c.setTableName(u"CariKart.db"_s);
            c.Open();
            for (const QString& name : {u"Alfa"_s, u"Beta"_s}) {
                c.Append();
                c.FieldByName(u"Kod"_s)->setAsString(name.left(1));
                c.FieldByName(u"Unvan"_s)->setAsString(name);
                c.Post();
            }
        }
        ReadOnlyView view(app.dir());
        // Not every system lets the test make such a view; then the test is skipped with the
        // reason and does not fail.
        if (!view.isValid())
            QSKIP(qPrintable(view.reason()));
        const QStringList before = snapshot(view.path());
        // runVeltra() is given no path, so the current directory decides which data it opens.
        QDir::setCurrent(view.path());
        {
            Forms* made = nullptr;
            QCOMPARE(runVeltra(false, &made), 0);
            std::unique_ptr<Forms> forms(made);
            QCOMPARE(forms->Menuler1->windowTitle(), u"Veltra2004 [Menüler] (salt okunur)"_s);
            QVERIFY(app.dialogs.calls.isEmpty());

            // Browsing and searching.
            TCariKart1* w = forms->CariKart1;
            showForm(w);
            Table* customers = w->Table1;
            QCOMPARE(customers->RecordCount(), 2);
            customers->Last();
            QCOMPARE(customers->FieldByName(u"Unvan"_s)->AsString(), u"Beta"_s);
            // One letter in the search box filters the list down to Beta. Filtering changes no
            // record, so it has to work here as well.
            typeText(w->Edit1, u"b"_s);
            QVERIFY(customers->Filtered());
            QCOMPARE(customers->RecordCount(), 1);

            // Every change refused as it begins, with one message each time.
            typeText(w->DBEdit2, u"X"_s);
            QCOMPARE(customers->state(), Table::dsBrowse);
            QCOMPARE(w->DBEdit2->text(), u"Beta"_s);
            QVERIFY(!guarded([&] { forms->CariHareket1->ToolButton1Click(); }));
            QVERIFY(!guarded([&] { customers->Delete(); }));
            QVERIFY(!guarded([&] { customers->Append(); }));
            // Four attempts, four messages: typing into the name, a new invoice, deleting and
            // appending. guarded() returns false for each attempt made through it.
            QCOMPARE(app.dialogs.texts(u"error"_s), QStringList(4, readOnlyMessage()));
            // The filter is still on, so 1 is the number from before the attempts: Beta was not
            // deleted and nothing was added.
            QCOMPARE(customers->RecordCount(), 1);

            // Printing the register.
            app.dialogs.clear();
            // Printing needs no writing, so it must get as far as a modal window without a single
            // error.
            QVERIFY(guarded([&] { forms->CariHareket1->ToolButton3Click(); }));
            QCOMPARE(app.dialogs.texts(u"error"_s), QStringList());
            QCOMPARE(app.dialogs.calls.size(), 1);
            QCOMPARE(app.dialogs.calls.first().kind, u"runModal"_s);
        }
        // Leaves the view before it is destroyed at the end of the test, so the process does not
        // stand in a directory that is going away.
        QDir::setCurrent(app.dir());
        // Nothing written: no lock file, no journal, no file changed.
        QCOMPARE(snapshot(view.path()), before);
    }
};

// Makes a QApplication and not just a core one, because runVeltra() opens real windows inside this
// process.
QTEST_MAIN(TestStart)
#include "test_start.moc"
