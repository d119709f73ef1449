// The cursor on a database server: the same moves, filters, posts, transactions and details
// as on the table files, against a fresh database made by `veltra-db init --server`. The
// server is named by VELTRA_TEST_PG_URI; without it the tests are skipped.

#include "data/datadir.h"
#include "data/datastore.h"
#include "data/errors.h"
#include "data/pgconnection.h"
#include "data/serverconfig.h"
#include "data/serverstore.h"
#include "data/servertemplates.h"
#include "data/table.h"
#include "import/cardimport.h"
#include "import/sheetfile.h"
#include "tests/data/cursors.h"
#include "tests/pg/pgfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {} // namespace

// Plays one or two workstations against one server database and checks the Table cursor's moves,
// edits, filters, transactions and imports there. init() gives a test its database and two
// directories that name it: cursors opened on m_dir are "mine", those on m_other "theirs", through
// another connection. Where the rival has to be killed or has to wait, a separate PG_WORKSTATION
// process takes its part and reports by a word on its output. Some tests take their expected
// result from table files that hold the same records, so the files define what is right.
class TestPgCursor : public QObject
{
    Q_OBJECT

    ServerDatabases m_databases;
    // init() replaces both directories, which removes the folders of the test before. The cursors
    // are locals of the test functions, so they are gone by then.
    std::unique_ptr<QTemporaryDir> m_dir;   ///< a data directory naming this test's database
    std::unique_ptr<QTemporaryDir> m_other; ///< the same database through a second connection

private slots:
    void initTestCase()
    {
        SKIP_WITHOUT_SERVER();
        // With this on, a directory's veltra.conf decides where openTable reads. It is a setting
        // of the whole program, so a test that turns it off has to turn it on again, as
        // cardsAreImportedIntoTheServer does.
        DataStore::setConfiguredServers(true);
    }

    // Qt Test runs this before each test function and before each data row, so records left by one
    // do not reach the next. The filter test alone therefore makes 36 databases.
    void init()
    {
        const QString uri = m_databases.makeWithTables(QStringLiteral(VELTRA_DB));
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(nameServer(m_dir->path(), uri));
        // Another workstation: its own connection, as another program would have.
        m_other = std::make_unique<QTemporaryDir>();
        // The added word names the session and leaves the target alone: both addresses lead to the
        // same database, but their texts differ.
        QVERIFY(nameServer(m_other->path(), uri + u" application_name=veltra_other"_s));
    }

    // Two cursors stand on the same record, and the one that stores second must be refused. C1 is
    // for the change and C2 for the delete, so the second half does not depend on what the first
    // left in C1.
    void aRecordChangedOrDeletedMeanwhileIsNotOverwritten()
    {
        auto mine = openTable(m_dir->path(), u"CariKart.db"_s);
        for (const char16_t* code : {u"C1", u"C2"}) {
            mine->Append();
            mine->FieldByName(u"Kod"_s)->setAsString(QString::fromUtf16(code));
            mine->FieldByName(u"Unvan"_s)->setAsString(u"Eski"_s);
            mine->Post();
        }
        // Opened after both posts, so it finds C1 and C2 without having to wait for news from the
        // server.
        auto theirs = openTable(m_other->path(), u"CariKart.db"_s);
        QVERIFY(mine->Locate(u"Kod"_s, u"C1"_s));
        QVERIFY(theirs->Locate(u"Kod"_s, u"C1"_s));
        // Mine starts to edit before theirs stores. The other way round, mine would start from the
        // new title and there would be no conflict to find.
        mine->Edit();
        mine->FieldByName(u"Unvan"_s)->setAsString(u"Benim"_s);
        theirs->Edit();
        theirs->FieldByName(u"Unvan"_s)->setAsString(u"Onların"_s);
        theirs->Post();
        try {
            mine->Post();
            // QFAIL marks the failure and returns from the function, so the handler below sees
            // just what Post raised.
            QFAIL("a record changed meanwhile was overwritten");
        } catch (const EngineError& e) {
            QCOMPARE(e.message(), u"Kayıt başka bir kullanıcı tarafından değiştirildi."_s);
        }
        // The edit keeps what was typed; given up, the record shows as the other stored it.
        QCOMPARE(mine->state(), Table::dsEdit);
        QCOMPARE(mine->FieldByName(u"Unvan"_s)->AsString(), u"Benim"_s);
        mine->Cancel();
        QCOMPARE(mine->FieldByName(u"Unvan"_s)->AsString(), u"Onların"_s);
        // Edited again from there, it is stored.
        mine->Edit();
        mine->FieldByName(u"Unvan"_s)->setAsString(u"Benim"_s);
        // The same edit as the refused one now goes through, because Cancel took over the record
        // as the other stored it.
        mine->Post();
        theirs->Refresh();
        QCOMPARE(theirs->FieldByName(u"Unvan"_s)->AsString(), u"Benim"_s);

        // Deleted by the other while edited here.
        QVERIFY(mine->Locate(u"Kod"_s, u"C2"_s));
        QVERIFY(theirs->Locate(u"Kod"_s, u"C2"_s));
        mine->Edit();
        mine->FieldByName(u"Unvan"_s)->setAsString(u"Yeni"_s);
        theirs->Delete();
        try {
            mine->Post();
            QFAIL("a record deleted meanwhile was stored");
        } catch (const EngineError& e) {
            QCOMPARE(e.message(), u"Kayıt başka bir kullanıcı tarafından silindi."_s);
        }
        mine->Cancel();
        // Read again from the server, the table has the two posted records less the deleted C2,
        // which leaves 1.
        mine->Refresh();
        QCOMPARE(mine->RecordCount(), 1);
    }

    // Puts the same filter, with case ignored, to the demo files and to their pushed copy. Push
    // makes the tables itself, so it gets a bare database from make() and not the one init()
    // prepared.
    void pushedCardsAreFoundByTheirSearchKeys()
    {
        // The demo data pushed into a database of its own: the folded keys go with the cards.
        QTemporaryDir work;
        const QString demo = work.filePath(u"demo"_s);
        const QString uri = m_databases.make();
        // The order matters: the first command writes the demo directory that the second one
        // reads.
        for (const QStringList& args :
             {QStringList{u"demo"_s, demo}, QStringList{u"push"_s, demo, u"--server"_s, uri}}) {
            QProcess p;
            p.start(QStringLiteral(VELTRA_DB), args);
            QVERIFY(p.waitForFinished(120000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        }
        auto files = openTable(demo, u"CariKart.db"_s);
        // Writes over the veltra.conf that init() made, so it has to come before the first
        // openTable on m_dir in this test.
        QVERIFY(nameServer(m_dir->path(), uri));
        auto server = openTable(m_dir->path(), u"CariKart.db"_s);
        QCOMPARE(server->RecordCount(), files->RecordCount());
        for (Table* t : {files.get(), server.get()}) {
            t->setFilterOptions(Table::foCaseInsensitive);
            t->setFilter(u"[Unvan]='Y*'"_s);
            t->setFiltered(true);
        }
        const QStringList found = walk(*files, u"Kod"_s);
        // Two empty lists would be equal as well, so the files must have at least one match before
        // the comparison means anything.
        QVERIFY(!found.isEmpty());
        QCOMPARE(walk(*server, u"Kod"_s), found);
    }

    // The conflicts of the test with two cursors again, now with a real second process, and then a
    // process that dies inside its transaction.
    void anotherProcessCannotLoseAnUpdateNorLeaveHalfAPost()
    {
        // Returns what the workstation printed. One that did not start or finish in time printed
        // no "ok", so the comparison at the call catches it.
        auto run = [&](const QStringList& args) {
            QProcess p;
            p.start(QStringLiteral(PG_WORKSTATION), QStringList{m_dir->path()} + args);
            p.waitForFinished(60000);
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        };
        auto mine = openTable(m_dir->path(), u"CariKart.db"_s);
        for (const char16_t* code : {u"C1", u"C2"}) {
            mine->Append();
            mine->FieldByName(u"Kod"_s)->setAsString(QString::fromUtf16(code));
            mine->Post();
        }
        // A lost update: the other process stores first.
        QVERIFY(mine->Locate(u"Kod"_s, u"C1"_s));
        mine->Edit();
        mine->FieldByName(u"Unvan"_s)->setAsString(u"Benim"_s);
        // run() waits for the process to end, so the other title is stored before mine->Post()
        // below.
        QCOMPARE(run({u"edit"_s, u"C1"_s, u"Onların"_s}), u"ok"_s);
        QVERIFY_THROWS_EXCEPTION(EngineError, mine->Post());
        mine->Cancel();
        QCOMPARE(mine->FieldByName(u"Unvan"_s)->AsString(), u"Onların"_s);
        // A delete while this one edits.
        QVERIFY(mine->Locate(u"Kod"_s, u"C2"_s));
        mine->Edit();
        mine->FieldByName(u"Unvan"_s)->setAsString(u"Yeni"_s);
        QCOMPARE(run({u"delete"_s, u"C2"_s}), u"ok"_s);
        try {
            mine->Post();
            QFAIL("stored over a deleted record");
        } catch (const EngineError& e) {
            QCOMPARE(e.message(), u"Kayıt başka bir kullanıcı tarafından silindi."_s);
        }
        mine->Cancel();

        // A workstation killed in the middle of a post: the server keeps nothing of it.
        QProcess held;
        held.start(QStringLiteral(PG_WORKSTATION), {m_dir->path(), u"hold"_s, u"7"_s});
        // The kill must wait for the word "posted". Killed sooner, the process might not have
        // written anything, and the empty tables below would prove nothing.
        QVERIFY(held.waitForReadyRead(60000));
        QCOMPARE(held.readLine().trimmed(), QByteArray("posted"));
        held.kill();
        QVERIFY(held.waitForFinished(60000));
        auto invoices = openTable(m_dir->path(), u"Fatura.db"_s);
        auto lines = openTable(m_dir->path(), u"Kalems.db"_s);
        QTRY_COMPARE_WITH_TIMEOUT(invoices->FindKey(7), false, 5000);
        QVERIFY(!lines->Locate(u"FisNo"_s, 7.0));
        // Both tables were empty before the killed process wrote to them, so any record counted
        // here would be a piece of its post.
        QCOMPARE(invoices->RecordCount(), 0);
        QCOMPARE(lines->RecordCount(), 0);
        // Nor does it hold the number: another workstation stores it at once.
        invoices->Append();
        // Number 7 is the one the killed process had posted. PostgreSQL makes an insert of a
        // unique key wait while another open transaction holds the same key, so this Post also
        // shows that the dead session's transaction is over.
        invoices->FieldByName(u"FisNo"_s)->setAsFloat(7);
        invoices->Post();
        QCOMPARE(invoices->RecordCount(), 1);
    }

    // Each process prints the number it took and then waits for a line on its input before it
    // finishes. That lets the test hold the first transaction open while the second asks for the
    // same series.
    void twoWorkstationsTakeTheNextGibNumbersInTurn()
    {
        // The first holds its number uncommitted; the second waits for it, then takes the next.
        QProcess first, second;
        first.start(QStringLiteral(PG_WORKSTATION), {m_dir->path(), u"gib"_s, u"VLT"_s, u"2027"_s});
        QVERIFY(first.waitForReadyRead(60000));
        QCOMPARE(first.readLine().trimmed(), QByteArray("VLT2027000000001"));
        second.start(QStringLiteral(PG_WORKSTATION),
                     {m_other->path(), u"gib"_s, u"VLT"_s, u"2027"_s});
        QVERIFY(second.waitForStarted(60000));
        // Here the timeout is the wanted result: 1.5 seconds of silence while the first still
        // holds its number. A number printed now would have been taken without regard to the
        // first.
        QVERIFY(!second.waitForReadyRead(1500));
        // The line lets the first go on and finish. Its number 1 then stands, and the waiting
        // second gets 2.
        first.write("\n");
        first.closeWriteChannel();
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(second.waitForReadyRead(60000));
        QCOMPARE(second.readLine().trimmed(), QByteArray("VLT2027000000002"));
        second.write("\n");
        second.closeWriteChannel();
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 0);
        auto numbers = openTable(m_dir->path(), u"GibNumara"_s);
        // Both numbers belong to the series VLT of 2027, so there is one record and its last
        // number has gone from 1 to 2.
        QCOMPARE(numbers->RecordCount(), 1);
        QCOMPARE(numbers->FieldByName(u"Son"_s)->AsFloat(), 2.0);
    }

    // No Refresh is called on mine: the news must come from the server. QTRY_COMPARE and qWait
    // keep the event loop running while they wait, which gives the cursor its chance to take the
    // news in.
    void anotherWorkstationsChangesShowWithinASecond()
    {
        auto mine = openTable(m_dir->path(), u"StokKart.DB"_s);
        for (const char16_t* code : {u"S1", u"S2", u"S3"}) {
            mine->Append();
            mine->FieldByName(u"Kod"_s)->setAsString(QString::fromUtf16(code));
            mine->Post();
        }
        // Standing on S2, which theirs is about to change, lets the test see two things at once:
        // the cursor keeps its place, and the record under it shows the new text.
        QVERIFY(mine->Locate(u"Kod"_s, u"S2"_s));
        auto theirs = openTable(m_other->path(), u"StokKart.DB"_s);
        theirs->Append();
        theirs->FieldByName(u"Kod"_s)->setAsString(u"S4"_s);
        theirs->Post();
        QVERIFY(theirs->Locate(u"Kod"_s, u"S2"_s));
        theirs->Edit();
        theirs->FieldByName(u"Aciklama"_s)->setAsString(u"Değişti"_s);
        theirs->Post();
        // Told by the server: the records are read again, the current one stays current.
        QTRY_COMPARE_WITH_TIMEOUT(mine->RecordCount(), 4, 1000);
        QCOMPARE(mine->FieldByName(u"Kod"_s)->AsString(), u"S2"_s);
        QCOMPARE(mine->FieldByName(u"Aciklama"_s)->AsString(), u"Değişti"_s);
        // An edit under way is left as it is.
        mine->Edit();
        mine->FieldByName(u"Aciklama"_s)->setAsString(u"Benim"_s);
        theirs->Append();
        theirs->FieldByName(u"Kod"_s)->setAsString(u"S5"_s);
        theirs->Post();
        // Long enough for the news of S5 to arrive in the middle of the edit. The state and the
        // typed text must both outlast it.
        QTest::qWait(700);
        QCOMPARE(mine->state(), Table::dsEdit);
        QCOMPARE(mine->FieldByName(u"Aciklama"_s)->AsString(), u"Benim"_s);
        // S5 was left aside during the edit. After the post it is counted with the four from
        // before, which makes 5.
        mine->Post();
        QCOMPARE(mine->RecordCount(), 5);
    }

    // 18 filters, each with case ignored and with case kept, make 36 rows.
    void filtersFindOnTheServerWhatTheyFindInTheFiles_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("ignoreCase");
        const char16_t* filters[] = {u"[Unvan]='ab*'",   u"[Unvan]='AB*'",  u"[Unvan]='ı*'",
                                     u"[Unvan]='I*'",    u"[Unvan]='İ*'",   u"[Unvan]='i*'",
                                     u"[Unvan]='ŞAH*'",  u"[Unvan]='öz*'",  u"[Unvan]='Ç*'",
                                     u"[Unvan]='o''b*'", u"[Unvan]='ab**'", u"[Unvan]='ab'",
                                     u"[Unvan]='ÖZ'",    u"[Unvan]='*'",    u"[Unvan]=''",
                                     u"[Unvan]='zz*'",   u"[Kod]='k01*'",   u"[Unvan]='ab l*'"};
        for (const char16_t* f : filters) {
            for (bool ignoreCase : {true, false})
                QTest::addRow("%s, %s", QString::fromUtf16(f).toUtf8().constData(),
                              ignoreCase ? "case ignored" : "case kept")
                    << QString::fromUtf16(f) << ignoreCase;
        }
    }

    // No expected list is written down: whatever the filter finds in the files is what it must
    // find on the server, in the same order.
    void filtersFindOnTheServerWhatTheyFindInTheFiles()
    {
        QFETCH(QString, filter);
        QFETCH(bool, ignoreCase);
        // The same customers in files and on the server.
        QTemporaryDir files;
        createDataDirectory(files.path());
        const QStringList names{
            u"Işık Ltd"_s, u"ışık gıda"_s,  u"İnci Ticaret"_s, u"inci yapı"_s,  u"ISIK"_s,
            u"Şahin"_s,    u"şahin oğlu"_s, u"SAHİN"_s,        u"Öz Ticaret"_s, u"öz"_s,
            u"O'Brien"_s,  u"o'brien co"_s, u"Ab*"_s,          u"ab"_s,         u"AB ltd"_s,
            u"abc"_s,      u"Çelik"_s,      u"çelik"_s,        u"Ü"_s,          u"i"_s,
            u"I"_s,        u"ı"_s,          QString()};
        QStringList found[2];
        int side = 0;
        // The files come first, so found[0] is the expected side and found[1] the server's.
        for (const QString& dir : {files.path(), m_dir->path()}) {
            auto t = openTable(dir, u"CariKart.db"_s);
            int n = 0;
            for (const QString& name : names) {
                t->Append();
                // Gives K001 to K023 in the order of the names, the same on both sides, so the
                // codes can be compared in place of the titles. The filter 'k01*' with case
                // ignored is meant for K010 to K019.
                t->FieldByName(u"Kod"_s)->setAsString(u"K%1"_s.arg(++n, 3, 10, QChar(u'0')));
                // The last name is a null string, so K023 is posted with its title untouched. It
                // shows how filters such as '*' and '' treat a record without one.
                if (!name.isNull())
                    t->FieldByName(u"Unvan"_s)->setAsString(name);
                t->Post();
            }
            t->setFilterOptions(ignoreCase ? Table::foCaseInsensitive : 0);
            t->setFilter(filter);
            t->setFiltered(true);
            found[side] = walk(*t, u"Kod"_s);
            // The count under the filter goes in as a last entry, so a RecordCount that disagrees
            // between the two sides fails the comparison too.
            found[side].append(QString::number(t->RecordCount()));
            ++side;
        }
        QCOMPARE(found[1], found[0]);
    }

    // Stores a template from one folder and fetches it into another, where a file of the same name
    // in other letter case lies already.
    void templatesAreKeptOnTheServer()
    {
        QTemporaryDir here;
        QFile made(here.filePath(u"Rapor.frf"_s));
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write("benim tasarımım");
        made.close();
        auto t = openTable(m_dir->path(), u"Ayar.db"_s); // the store of this test's server
        const PgConnection& server =
            ServerStore::forAddress(serverFromConfig(m_dir->path()).value())->connection();
        ServerTemplates::store(server, made.fileName());
        // Another workstation's directory gets it, over its own file of that name.
        QTemporaryDir there;
        QFile old(there.filePath(u"rapor.frf"_s));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("eski");
        old.close();
        // The list has the name as the server spells it, while the bytes go into the existing
        // rapor.frf. It is searched and not compared as a whole, because `veltra-db init` puts
        // templates on the server as well.
        const QStringList written = ServerTemplates::fetch(server, there.path()).written;
        QVERIFY(written.contains(u"Rapor.frf"_s));
        QFile got(there.filePath(u"rapor.frf"_s));
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), QByteArray("benim tasarımım"));
    }

    // Runs two imports over one existing card: the first must change nothing, the second updates
    // S1 and adds S2. The cursor opened before them stays open throughout and has to show the
    // result.
    void cardsAreImportedIntoTheServer()
    {
        auto stock = openTable(m_dir->path(), u"StokKart.DB"_s);
        stock->Append();
        stock->FieldByName(u"Kod"_s)->setAsString(u"S1"_s);
        stock->FieldByName(u"Aciklama"_s)->setAsString(u"Eski"_s);
        stock->Post();
        auto import = [&](const QList<QStringList>& rows, bool update) {
            SheetData sheet;
            sheet.rows = {{u"Stok Kodu"_s, u"Açıklama"_s, u"Birim"_s}};
            sheet.rows += rows;
            for (int i = 0; i < sheet.rows.size(); ++i)
                sheet.lineNumbers.append(i + 1);
            CardImport::Options options;
            options.updateExisting = update;
            return CardImport::run(m_dir->path(), CardImport::Kind::Stock, sheet,
                                   CardImport::autoMapping(CardImport::Kind::Stock, sheet.rows[0]),
                                   options);
        };
        // The same checks as on the files: one bad row, nothing stored.
        CardImport::Result r = import(
            {{u"S2"_s, u"Çivi"_s, u"Adet"_s}, {u"S12345678901"_s, u"Uzun kod"_s, u"Adet"_s}}, true);
        QVERIFY(!r.stored);
        QVERIFY(!r.problems.isEmpty());
        for (const CardImport::Problem& p : r.problems)
            QCOMPARE(p.row, 3);
        // S2 had nothing wrong with it, yet it is not stored either: the import takes all rows or
        // none.
        QCOMPARE(stock->RecordCount(), 1);

        r = import({{u"S1"_s, u"Işık"_s, u"Adet"_s}, {u"S2"_s, u"çivi"_s, u"Düzine"_s}}, true);
        QVERIFY(r.stored);
        // S1 exists and is updated, S2 is new and is added, and Düzine is a unit the table lacked.
        // Adet is there from the start and does not count.
        QCOMPARE(r.added, 1);
        QCOMPARE(r.updated, 1);
        QCOMPARE(r.unitsAdded, 1);
        // The windows' cursors show them, found by their search keys.
        QCOMPARE(stock->RecordCount(), 2);
        stock->setFilterOptions(Table::foCaseInsensitive);
        // Under Turkish folding this asks for titles that begin with "ışı". The old title Eski
        // would not match, so a hit shows that the import renewed the search key together with the
        // title.
        stock->setFilter(u"[Aciklama]='IŞI*'"_s);
        stock->setFiltered(true);
        QCOMPARE(walk(*stock, u"Kod"_s), QStringList{u"S1"_s});
        stock->setFilter(u"[Kod]='s*'"_s);
        QCOMPARE(walk(*stock, u"Kod"_s), (QStringList{u"S1"_s, u"S2"_s}));
        auto units = openTable(m_dir->path(), u"Birimler.db"_s);
        QVERIFY(units->Locate(u"Birim"_s, u"Düzine"_s));

        // The copy taken first is of the server's table as it was, in a table file.
        QVERIFY(!r.backup.isEmpty());
        QVERIFY(r.backup.startsWith(m_dir->path() + u"/yedek/ice-aktarma-"_s));
        // Off for this one opening, so that the table can come from nowhere but the files of the
        // copy.
        DataStore::setConfiguredServers(false);
        auto before = openTable(r.backup, u"StokKart.DB"_s);
        DataStore::setConfiguredServers(true);
        // The old title alone: the copy was taken before the second import wrote, and the refused
        // one before it had left no trace.
        QCOMPARE(walk(*before, u"Aciklama"_s), QStringList{u"Eski"_s});
        QVERIFY(openTable(r.backup, u"Birimler.db"_s)->Locate(u"Birim"_s, u"Adet"_s));
    }

    void cardsPostFindFilterAndDelete()
    {
        auto t = openTable(m_dir->path(), u"StokKart.DB"_s);
        QCOMPARE(t->RecordCount(), 0);
        QVERIFY(t->Eof());
        const QStringList codes{u"IŞ01"_s, u"iş02"_s, u"AB01"_s, u"ab02"_s, u"ÇE01"_s};
        const QStringList names{u"Işık"_s, u"ışıl"_s, u"Ampul"_s, u"abajur"_s, u"Çivi"_s};
        for (int i = 0; i < codes.size(); ++i) {
            t->Append();
            t->FieldByName(u"Kod"_s)->setAsString(codes[i]);
            t->FieldByName(u"Aciklama"_s)->setAsString(names[i]);
            // Prices rise by 1.25 from record to record, so AB01, the third, has 3 times 1.25,
            // which is the 3.75 checked below.
            t->FieldByName(u"Fiyat1"_s)->setAsFloat(1.25 * (i + 1));
            t->Post();
        }
        QCOMPARE(t->RecordCount(), 5);
        QCOMPARE(walk(*t, u"Kod"_s), codes); // the order of the records as stored
        QVERIFY(t->Locate(u"Kod"_s, u"AB01"_s));
        QCOMPARE(t->FieldByName(u"Aciklama"_s)->AsString(), u"Ampul"_s);
        QCOMPARE(t->FieldByName(u"Fiyat1"_s)->AsFloat(), 3.75);

        // Begins-with filters, letter case ignored under Turkish rules or kept.
        t->setFilterOptions(Table::foCaseInsensitive);
        t->setFiltered(true);
        // Sets the filter on a cursor that is already filtered and lists the codes that remain, so
        // a change of filter has to take effect without turning filtering off and on.
        auto found = [&](const QString& filter) {
            t->setFilter(filter);
            return walk(*t, u"Kod"_s);
        };
        QCOMPARE(found(u"[Aciklama]='IŞI*'"_s), (QStringList{u"IŞ01"_s, u"iş02"_s}));
        QCOMPARE(found(u"[Kod]='ab*'"_s), (QStringList{u"AB01"_s, u"ab02"_s}));
        QCOMPARE(found(u"[Aciklama]='çivi'"_s), QStringList{u"ÇE01"_s});
        t->setFilterOptions(0);
        // With case kept, AB01 drops out of the pair found just before.
        QCOMPARE(found(u"[Kod]='ab*'"_s), QStringList{u"ab02"_s});
        QCOMPARE(found(u"[Aciklama]='*'"_s), codes);
        t->setFiltered(false);

        // An edit moves the search key along; a delete stands on the next record.
        QVERIFY(t->Locate(u"Kod"_s, u"ab02"_s));
        t->Edit();
        t->FieldByName(u"Aciklama"_s)->setAsString(u"Işıldak"_s);
        // This record's title was "abajur". It is found under 'ışı*' below only if the post wrote
        // a new search key, and it comes last because an edit does not move it in the stored
        // order.
        t->Post();
        t->setFilterOptions(Table::foCaseInsensitive);
        t->setFiltered(true);
        QCOMPARE(found(u"[Aciklama]='ışı*'"_s), (QStringList{u"IŞ01"_s, u"iş02"_s, u"ab02"_s}));
        t->setFiltered(false);
        t->First();
        // Removes IŞ01, the first of five. The cursor then stands on iş02, and four records
        // remain.
        t->Delete();
        QCOMPARE(t->FieldByName(u"Kod"_s)->AsString(), u"iş02"_s);
        QCOMPARE(t->RecordCount(), 4);
    }

    // The lines cursor is bound to the invoices cursor by FisNo, so it shows just the lines of the
    // invoice on which the other stands. Moving the invoices with FindKey is enough to change what
    // lines counts.
    void invoicesWithLinesInOneTransaction()
    {
        auto invoices = openTable(m_dir->path(), u"Fatura.db"_s);
        auto lines = std::make_unique<Table>();
        lines->setDatabaseName(m_dir->path());
        lines->setTableName(u"Kalems.db"_s);
        lines->setIndexFieldNames(u"FisNo"_s);
        lines->setMasterSource(invoices.get());
        lines->setMasterFields(u"FisNo"_s);
        lines->Open();
        // Invoice 2 is stored before invoice 1, and each gets one line more than its number: three
        // lines for 2 and two for 1. The differing counts show whose lines are visible.
        for (int no : {2, 1}) {
            Transaction tr(*invoices);
            invoices->Append();
            invoices->FieldByName(u"FisNo"_s)->setAsFloat(no);
            // Gives 20.01 and 10.005. The second lies on half a kuruş, which a binary number
            // cannot hold exactly, so the sum below depends on careful rounding.
            invoices->FieldByName(u"Toplam"_s)->setAsFloat(no * 10.005);
            invoices->Post();
            for (int l = 0; l < no + 1; ++l) {
                lines->Append();
                lines->FieldByName(u"FisNo"_s)->setAsFloat(no);
                lines->FieldByName(u"Miktar"_s)->setAsFloat(l + 1);
                lines->Post();
            }
            // Without this the destructor of tr undoes the posts, as the next block shows.
            tr.commit();
        }
        // A transaction rolled back leaves nothing.
        {
            Transaction tr(*invoices);
            invoices->Append();
            invoices->FieldByName(u"FisNo"_s)->setAsFloat(3);
            invoices->Post();
        }
        QCOMPARE(invoices->RecordCount(), 2);
        QVERIFY(invoices->FindKey(1));
        QCOMPARE(lines->RecordCount(), 2);
        QVERIFY(invoices->FindKey(2));
        QCOMPARE(lines->RecordCount(), 3);
        QCOMPARE(walk(*lines, u"Miktar"_s), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        // The sums at the kuruş, rounded half away from zero: 10,01 + 20,01.
        QCOMPARE(invoices->sumAtKurus({u"Toplam"_s}).at(0), qint64(3002));
        // A second record with the same number is refused.
        invoices->Append();
        invoices->FieldByName(u"FisNo"_s)->setAsFloat(1);
        QVERIFY_THROWS_EXCEPTION(EngineError, invoices->Post());
        // Gives up the refused record, so that the count below is of stored invoices and not of
        // one still being typed.
        invoices->Cancel();
        QCOMPARE(invoices->RecordCount(), 2);
    }
};

// Runs without a GUI but with a QCoreApplication, whose event loop the news from the server and
// the QProcess calls rely on.
QTEST_GUILESS_MAIN(TestPgCursor)
#include "test_pgcursor.moc"
