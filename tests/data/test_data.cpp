/*
 * Checks the table cursors, the stores behind them and the command-line companion against exact
 * texts, record counts, event sequences and error messages. Most tests make a Dir, which gives
 * each run tables of its own, open cursors on it, drive them through edits and moves, and then ask
 * two witnesses: the cursor itself and a query run on the file past the program's connection. The
 * same tests run on a server store, where Dir names a database in the directory and the query
 * reads a pulled copy; tests that damage files or need them as files stop at FILES_ONLY() first.
 * The helpers in front of the test class append records, list a column, log events and turn a
 * thrown error into text that can be compared.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/datastore.h"
#include "data/errors.h"
#include "data/format.h"
#include "data/money.h"
#include "data/table.h"
#include "tests/data/rawfile.h"
#include "tests/pg/pgfixture.h"

using namespace Qt::StringLiterals;

namespace {

/// A fresh data directory and the cursors opened on it.
class Dir
{
public:
    // On the file store the temporary directory gets the tables themselves. On a server it gets
    // only the configuration that names a freshly made database, and m_server stays set as the
    // mark query() goes by. Failures end the whole program with qFatal, because a QVERIFY in a
    // constructor would merely return from it and let the test go on with half a directory.
    Dir()
    {
        if (!m_dir.isValid())
            qFatal("no temporary directory");
        if (!onServerStore()) {
            createDataDirectory(m_dir.path());
            return;
        }
        // One maker serves every Dir of the run. As a function-local static it is built at the
        // first server-side Dir, so a run on files does not make one.
        static ServerDatabases databases;
        try {
            m_server = databases.makeWithTables(QStringLiteral(VELTRA_DB));
        } catch (const std::exception& e) {
            qFatal("%s", e.what());
        }
        if (!nameServer(m_dir.path(), m_server))
            qFatal("cannot write veltra.conf");
        DataStore::setConfiguredServers(true);
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.path() + u'/' + name; }

    // With `now` false the cursor comes back closed, for callers that must set an index or a
    // master before Open, or that want to watch Open itself fail.
    std::unique_ptr<Table> open(const QString& name, bool now = true)
    {
        auto t = std::make_unique<Table>();
        t->setDatabaseName(path());
        t->setTableName(name);
        if (now)
            t->Open();
        return t;
    }

    /// The invoice lines, following the invoices' current record.
    std::unique_ptr<Table> openLines(Table& invoices)
    {
        // The order index and the master link are set while the cursor is still closed, so that
        // Open already finds them. Open refuses the table when no index on FisNo exists, as
        // openingFailsCleanly shows.
        auto k = open(u"Kalems.db"_s, false);
        k->setIndexFieldNames(u"FisNo"_s);
        k->setMasterSource(&invoices);
        k->setMasterFields(u"FisNo"_s);
        k->Open();
        return k;
    }

    /// A statement run on the file itself, outside the program's connection.
    void sql(const QString& name, const QString& statement) const
    {
        // There is no server branch here, so each test that calls this begins with FILES_ONLY().
        execOnFile(file(name), statement);
    }

    /// The rows a query gives on the file itself, values joined by '|', rows by ';'. On a
    /// server: on a copy of what it holds now, pulled into files as `veltra-db pull` makes it.
    QString query(const QString& name, const QString& statement) const
    {
        // An empty m_server means the tables are files in the directory and can be asked directly.
        if (m_server.isEmpty())
            return queryOnFile(file(name), statement);
        // The copy lives only for this call: the query's answer is text already taken out of the
        // file when the directory is removed on return.
        QTemporaryDir copy;
        try {
            const QString pulled = pullServer(QStringLiteral(VELTRA_DB), m_server, copy.path());
            return queryOnFile(findFileNoCase(pulled, name), statement);
        } catch (const std::exception& e) {
            // A failed pull takes the same form as a failed query, so the comparison in the
            // calling test fails and prints the reason instead of the exception leaving the test.
            return u"ERROR "_s + QString::fromUtf8(e.what());
        }
    }

private:
    // Deleted with the Dir. The tests declare their Dir ahead of their cursors, so by C++'s
    // reverse order of destruction the cursors are gone before the directory is.
    QTemporaryDir m_dir;
    QString m_server; ///< the database the directory names, on a server
};

// An empty title and a total of 0 are not written at all, so those fields stay null instead of
// holding an empty value. The cursor ends on the new record at its place in the order, and some
// tests rely on that to add lines to the invoice just made.
void addInvoice(Table& t, double fisNo, const QString& unvan = QString(), double toplam = 0)
{
    t.Append();
    t.FieldByName(u"FisNo"_s)->setAsFloat(fisNo);
    if (!unvan.isEmpty())
        t.FieldByName(u"Unvan"_s)->setAsString(unvan);
    if (toplam != 0)
        t.FieldByName(u"Toplam"_s)->setAsFloat(toplam);
    t.Post();
}

// The number is written even when the cursor follows a master and has already taken it over, so
// the same helper serves linked and free cursors. On a linked cursor the callers pass the number
// the master stands on; any other would put the line out of the cursor's view.
void addLine(Table& t, double fisNo, const QString& skodu)
{
    t.Append();
    t.FieldByName(u"FisNo"_s)->setAsFloat(fisNo);
    t.FieldByName(u"Skodu"_s)->setAsString(skodu);
    t.Post();
}

// An empty code leaves the field null, and the explicit Post still stores the untouched record.
// That differs from moving away, which drops an unchanged insert; the filter tests need the blank
// record this makes.
void addStock(Table& t, const QString& kod)
{
    t.Append();
    if (!kod.isEmpty())
        t.FieldByName(u"Kod"_s)->setAsString(kod);
    t.Post();
}

// Moves the cursor and leaves it on the last record with Eof set. An empty result can mean no
// records or a single blank one, so tests where that matters compare RecordCount too.
QString column(Table& t, const QString& field)
{
    QStringList out;
    t.First();
    while (!t.Eof()) {
        out.append(t.FieldByName(field)->AsString());
        t.Next();
    }
    return out.join(u',');
}

/// Records the events and notifications of a cursor, in order.
struct Recorder
{
    QStringList log;
    // The handlers hold the address of this object and write to its log, so a copy of a Recorder
    // would have a log that stays as it was when copied.
    explicit Recorder(Table& t)
    {
        auto on = [this](const char* name) {
            return [this, name](Table&) { log.append(QString::fromLatin1(name)); };
        };
        t.BeforeInsert = on("BeforeInsert");
        t.OnNewRecord = on("OnNewRecord");
        t.AfterInsert = on("AfterInsert");
        t.BeforeEdit = on("BeforeEdit");
        t.AfterEdit = on("AfterEdit");
        t.BeforePost = on("BeforePost");
        t.AfterPost = on("AfterPost");
        t.BeforeCancel = on("BeforeCancel");
        t.AfterCancel = on("AfterCancel");
        t.BeforeDelete = on("BeforeDelete");
        t.AfterDelete = on("AfterDelete");
        // The three signals go into the same list as the event handlers, under short names, so one
        // joined string proves the order between signals and events as well as their number.
        QObject::connect(&t, &Table::stateChanged, &t, [this] { log.append(u"state"_s); });
        QObject::connect(&t, &Table::dataSetChanged, &t, [this] { log.append(u"data"_s); });
        QObject::connect(&t, &Table::scrolled, &t, [this] { log.append(u"scrolled"_s); });
    }
};

// Gives the words used in the `state` column of the test rows, so a failure prints a name instead
// of a number.
QString stateName(Table::State s)
{
    switch (s) {
    case Table::dsInactive:
        return u"inactive"_s;
    case Table::dsBrowse:
        return u"browse"_s;
    case Table::dsEdit:
        return u"edit"_s;
    case Table::dsInsert:
        return u"insert"_s;
    }
    return {};
}

/// Runs the command-line companion; its output is not wanted here.
int veltraDb(const QStringList& args)
{
    // Returns -1 when the companion could not be started, ran for over two minutes or crashed. A
    // normal exit code on this platform lies between 0 and 255, so the two cannot be mixed up.
    QProcess p;
    p.start(QStringLiteral(VELTRA_DB), args);
    if (!p.waitForFinished(120000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Returns an empty text when nothing was thrown, so one column of expected errors can hold both
// the refused and the accepted cases. Only VeltraError is caught; any other exception leaves the
// test and fails it.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VeltraError& e) {
        return e.message();
    }
    return {};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows its namesake
// is run with, once per row. A test builds its directory inside its own body, so rows and tests do
// not see each other's records and can be run singly.
class TestData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Whatever the program looks up through QStandardPaths during the run then lies in a test
        // location and not in the user's own.
        QStandardPaths::setTestModeEnabled(true);
        // A QLocale made without arguments takes this default, so the results do not hang on the
        // locale of the machine. The expected texts below are Turkish ones, with a decimal comma
        // and dots between thousands.
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    }

    // --- schemas -------------------------------------------------------------------------

    void schemasListTheFieldsInDeclaredOrder_data()
    {
        // Each row pins the complete field list in order, so adding, renaming or moving a field in
        // a schema has to be matched here. Kalan is listed with the stored fields of Fatura
        // although it is calculated and has no column in the file, which
        // calculatedFieldFollowsTheRecord checks.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("fields");
        QTest::newRow("Fatura")
            << u"Fatura.db"_s
            << u"FisNo Fatura_id CariKod Unvan Tarih Adres Telefon Vdairesi Vno "
               u"BelgeNo Indirim AraToplam Kdv Toplam Alinan Kalan OdemeTarihi "
               u"Aciklama Yazi_ile Not1 IrsaliyeNo Depo Grup Tipi KdvModu Ettn GibNo Senaryo "
               u"FaturaTipi IadeGibNo IadeTarih Ilce Il Ulke Eposta"_s;
        QTest::newRow("Kalems") << u"Kalems.db"_s
                                << u"FisNo Kalem_id CariKod Skodu Aciklama Birim Miktar Bkdv Bisk "
                                   u"BFiyat BToplam IstisnaKodu"_s;
        QTest::newRow("CariKart") << u"CariKart.db"_s
                                  << u"Id Kod Unvan Yetkili Adres Telefon Vdairesi Vno FiyatTipi "
                                     u"Risk Resim Ilce Il Ulke Eposta Ad Soyad EFatura"_s;
        QTest::newRow("StokKart") << u"StokKart.DB"_s
                                  << u"Id Kod Aciklama Birim Kdv Onay OzelKod Fiyat1 Fiyat2 Fiyat3 "
                                     u"Min Max Resim IstisnaKodu"_s;
        QTest::newRow("Birimler") << u"Birimler.db"_s << u"Birim Kod"_s;
        QTest::newRow("Ayar")
            << u"Ayar.db"_s
            << u"Unvan Yetkili Adres1 Adres2 Sehir Telefon Update Mail Web Vdairesi Vno Ilce Il "
               u"Eposta EFaturaOnek EArsivOnek"_s;
        QTest::newRow("GibNumara") << u"GibNumara"_s << u"Onek Yil Son"_s;
    }
    void schemasListTheFieldsInDeclaredOrder()
    {
        QFETCH(QString, table);
        QFETCH(QString, fields);
        Dir dir;
        auto t = dir.open(table);
        QStringList names;
        for (int i = 0; i < t->FieldCount(); ++i)
            names.append(t->Fields(i)->FieldName());
        QCOMPARE(names.join(u' '), fields);
    }

    void fieldsCarryTheirFormatsAndLimits_data()
    {
        // Each value has two texts: the one shown and the one offered for typing. 1234.5 in an
        // amount field shows as 1.234,50 but is edited as 1234,5, and a rate loses its percent
        // sign when edited. The invoice number and Vno keep their leading zeros in both.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("edit");
        QTest::newRow("invoice number")
            << u"Fatura.db"_s << u"FisNo"_s << 7.0 << u"000007"_s << u"000007"_s;
        QTest::newRow("amount") << u"Fatura.db"_s << u"Toplam"_s << 1234.5 << u"1.234,50"_s
                                << u"1234,5"_s;
        QTest::newRow("rate") << u"Kalems.db"_s << u"Bkdv"_s << 18.0 << u"%18"_s << u"18"_s;
        QTest::newRow("plain number")
            << u"Kalems.db"_s << u"Miktar"_s << 2.5 << u"2,5"_s << u"2,5"_s;
        // The display format has no digit it must show before the comma, so zero appears as ,00
        // while the text for editing is a plain 0.
        QTest::newRow("price tier") << u"StokKart.DB"_s << u"Fiyat1"_s << 0.0 << u",00"_s << u"0"_s;
        // A VKN keeps its leading zeros; a TCKN has eleven digits of its own.
        QTest::newRow("VKN") << u"CariKart.db"_s << u"Vno"_s << 2469136.0 << u"0002469136"_s
                             << u"0002469136"_s;
        QTest::newRow("TCKN") << u"Fatura.db"_s << u"Vno"_s << 10000000146.0 << u"10000000146"_s
                              << u"10000000146"_s;
    }
    void fieldsCarryTheirFormatsAndLimits()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(QString, display);
        QFETCH(QString, edit);
        Dir dir;
        auto t = dir.open(table);
        t->Append();
        t->FieldByName(field)->setAsFloat(value);
        // The texts are compared twice, here on the pending record and again after Post on the
        // stored one, so a format that only works on one of the two is caught. The other fields
        // stay blank, which these tables accept.
        QCOMPARE(t->FieldByName(field)->DisplayText(), display);
        QCOMPARE(t->FieldByName(field)->EditText(), edit);
        t->Post();
        QCOMPARE(t->FieldByName(field)->DisplayText(), display);
    }

    void counterIsAssignedAndReadOnly()
    {
        Dir dir;
        auto t = dir.open(u"CariKart.db"_s);
        QVERIFY(t->FieldByName(u"Id"_s)->def().readOnly);
        t->Append();
        // The refused write must leave the insert usable: the same record then takes its code and
        // is posted. The counter ends as 1,2, so the refusal used up no number.
        QCOMPARE(errorOf([&] { t->FieldByName(u"Id"_s)->setAsInteger(5); }),
                 u"Field 'Id' cannot be modified"_s);
        t->FieldByName(u"Kod"_s)->setAsString(u"A"_s);
        t->Post();
        t->Append();
        t->FieldByName(u"Kod"_s)->setAsString(u"B"_s);
        t->Post();
        QCOMPARE(column(*t, u"Id"_s), u"1,2"_s);
    }

    // --- moving --------------------------------------------------------------------------

    void scanFromFirstUntilEofEndsOnTheLastRecord()
    {
        Dir dir;
        auto t = dir.open(u"Fatura.db"_s);
        // On an empty table both ends are true at once and RecNo is 0, which is what lets a loop
        // from First until Eof run zero times.
        QVERIFY(t->Eof());
        QVERIFY(t->Bof());
        QCOMPARE(t->RecNo(), 0);
        for (double n : {3.0, 1.0, 2.0})
            addInvoice(*t, n);
        // The records went in as 3, 1, 2. The walk leaves the cursor on record 3 with Eof set, not
        // on a place after it, and the next lines start from there.
        QCOMPARE(column(*t, u"FisNo"_s), u"1,2,3"_s); // the primary index's order
        QCOMPARE(t->RecNo(), 3);
        QVERIFY(t->Eof());
        t->Prior();
        QVERIFY(!t->Eof());
        QCOMPARE(t->RecNo(), 2);
        // From record 2 a move by 5 stops on record 3 and sets Eof. Last right after it stands on
        // the same record with Eof clear: Eof tells that a step tried to go beyond the end, not
        // that the cursor is on the last record. Bof behaves likewise for MoveBy(-5).
        t->MoveBy(5);
        QVERIFY(t->Eof());
        t->Last();
        QVERIFY(!t->Eof());
        QCOMPARE(t->RecordCount(), 3);
        t->Prior();
        QCOMPARE(t->RecNo(), 2);
        t->MoveBy(-5);
        QCOMPARE(t->RecNo(), 1);
        QVERIFY(t->Bof());
        t->setRecNo(3);
        QCOMPARE(t->FieldByName(u"FisNo"_s)->AsInteger(), 3);
    }

    void aMoveIsCompleteWhenItIsAnnounced_data()
    {
        // `place` is written as where() builds it: the record number, then bof or eof if set.
        // `from` is the record the move starts on. Last and Prior show no mark in their rows,
        // since reaching an end record is not the same as running past it.
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("move");
        QTest::addColumn<QString>("place"); // RecNo, Bof, Eof after the move
        QTest::newRow("First from the last") << 3 << u"First"_s << u"1 bof"_s;
        QTest::newRow("Last from the first") << 1 << u"Last"_s << u"3"_s;
        QTest::newRow("Next from the first") << 1 << u"Next"_s << u"2"_s;
        QTest::newRow("Prior to the first") << 2 << u"Prior"_s << u"1"_s;
        QTest::newRow("MoveBy past the end") << 1 << u"MoveBy 5"_s << u"3 eof"_s;
        QTest::newRow("MoveBy before the start") << 3 << u"MoveBy -5"_s << u"1 bof"_s;
        QTest::newRow("RecNo") << 1 << u"RecNo 3"_s << u"3"_s;
        QTest::newRow("FindKey") << 1 << u"FindKey 2"_s << u"2"_s;
    }
    void aMoveIsCompleteWhenItIsAnnounced()
    {
        QFETCH(int, from);
        QFETCH(QString, move);
        QFETCH(QString, place);
        Dir dir;
        auto t = dir.open(u"Fatura.db"_s);
        auto lines = dir.openLines(*t);
        // Each invoice gets one line named after its number, L1 to L3, so the line text seen in
        // where() tells which invoice the detail cursor is showing.
        for (double n : {1.0, 2.0, 3.0}) {
            addInvoice(*t, n);
            addLine(*lines, n, u"L%1"_s.arg(n));
        }
        // Stand on `from` as a walk leaves it: Bof after First, neither after a step.
        t->First();
        // First sets Bof, and the step away from it clears it again, so the two rows starting on
        // record 3 and the one starting on record 2 begin with neither mark.
        if (from > 1)
            t->MoveBy(from - 1);
        // Reads the detail cursor along with the master's place. Called from inside the
        // announcements, it proves that a listener already sees the new record, its end marks and
        // its lines.
        auto where = [&] {
            return QString::number(t->RecNo()) + (t->Bof() ? u" bof"_s : QString()) +
                   (t->Eof() ? u" eof"_s : QString()) + u' ' +
                   lines->FieldByName(u"Skodu"_s)->AsString();
        };
        QStringList heard;
        QObject::connect(t.get(), &Table::scrolled, t.get(),
                         [&] { heard << u"scrolled "_s + where(); });
        t->AfterScroll = [&](Table&) { heard << u"AfterScroll "_s + where(); };
        const QStringList words = move.split(u' ');
        // A move without an argument has no second word; value(1) then gives an empty text and the
        // number is 0, which those moves do not use.
        const int arg = words.value(1).toInt();
        if (words[0] == u"First"_s)
            t->First();
        else if (words[0] == u"Last"_s)
            t->Last();
        else if (words[0] == u"Next"_s)
            t->Next();
        else if (words[0] == u"Prior"_s)
            t->Prior();
        else if (words[0] == u"MoveBy"_s)
            t->MoveBy(arg);
        else if (words[0] == u"RecNo"_s)
            t->setRecNo(arg);
        else if (words[0] == u"FindKey"_s)
            t->FindKey(arg);
        // The invoice's lines have followed too.
        place += u" L"_s + place.section(u' ', 0, 0);
        // The expected place grows by the line's name from its own first word: "3 eof" becomes "3
        // eof L3". The second comparison holds the order and the count too: one scrolled signal,
        // then one AfterScroll, both seeing the finished move.
        QCOMPARE(where(), place);
        QCOMPARE(heard, (QStringList{u"scrolled "_s + place, u"AfterScroll "_s + place}));
    }

    // --- states and events ---------------------------------------------------------------

    void stateAndEventSequences_data()
    {
        // A row starts with `records` stored records, runs the words of `script` on the first of
        // them and lists each event and signal expected. `count` is the number of stored records
        // afterwards, so a pending insert is not in it.
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        // Shared pieces of the expected sequences. In each of them the signals come between the
        // Before and the After event, so an After handler runs when the listeners have already
        // been told of the change.
        const QString ins = u"BeforeInsert OnNewRecord state data AfterInsert"_s;
        const QString post = u"BeforePost state data scrolled AfterPost"_s;
        const QString cancel = u"BeforeCancel state data scrolled AfterCancel"_s;
        QTest::newRow("append") << 2 << u"append"_s << ins << u"insert"_s << 2 << QString();
        QTest::newRow("append post")
            << 2 << u"append set post"_s << ins + u' ' + post << u"browse"_s << 3 << QString();
        QTest::newRow("append cancel")
            << 2 << u"append set cancel"_s << ins + u' ' + cancel << u"browse"_s << 2 << QString();
        // This row and the next hold the rule for leaving an insert: one with a written field is
        // posted (2 records become 3), an untouched one is cancelled and leaves the count at 2.
        QTest::newRow("append twice stores the first")
            << 2 << u"append set append"_s << ins + u' ' + post + u' ' + ins << u"insert"_s << 3
            << QString();
        QTest::newRow("append untouched then append drops it")
            << 2 << u"append append"_s << ins + u' ' + cancel + u' ' + ins << u"insert"_s << 2
            << QString();
        QTest::newRow("edit") << 2 << u"edit"_s << u"BeforeEdit state AfterEdit"_s << u"edit"_s << 2
                              << QString();
        QTest::newRow("edit while editing does nothing")
            << 2 << u"edit edit"_s << u"BeforeEdit state AfterEdit"_s << u"edit"_s << 2
            << QString();
        QTest::newRow("edit on an empty cursor appends")
            << 0 << u"edit"_s << ins << u"insert"_s << 0 << QString();
        QTest::newRow("edit post")
            << 2 << u"edit set post"_s << u"BeforeEdit state AfterEdit "_s + post << u"browse"_s
            << 2 << QString();
        QTest::newRow("edit cancel")
            << 2 << u"edit set cancel"_s << u"BeforeEdit state AfterEdit "_s + cancel << u"browse"_s
            << 2 << QString();
        QTest::newRow("cancel while browsing does nothing")
            << 2 << u"cancel"_s << QString() << u"browse"_s << 2 << QString();
        QTest::newRow("post while browsing") << 2 << u"post"_s << QString() << u"browse"_s << 2
                                             << u"Dataset not in edit or insert mode"_s;
        QTest::newRow("write while browsing") << 2 << u"set"_s << QString() << u"browse"_s << 2
                                              << u"Dataset not in edit or insert mode"_s;
        // There is no `state` signal here because the cursor is browsing before and after.
        // Deleting during an edit has it, as the edit ends as part of the delete, but without
        // BeforeCancel or AfterCancel.
        QTest::newRow("delete") << 2 << u"delete"_s << u"BeforeDelete data scrolled AfterDelete"_s
                                << u"browse"_s << 1 << QString();
        QTest::newRow("delete while inserting cancels")
            << 2 << u"append set delete"_s << ins + u' ' + cancel << u"browse"_s << 2 << QString();
        QTest::newRow("delete while editing drops the edit")
            << 2 << u"edit set delete"_s
            << u"BeforeEdit state AfterEdit BeforeDelete state data scrolled AfterDelete"_s
            << u"browse"_s << 1 << QString();
        QTest::newRow("delete on an empty cursor")
            << 0 << u"delete"_s << QString() << u"browse"_s << 0
            << u"Cannot perform this operation on an empty dataset"_s;
        // `scrolled` comes twice: the first belongs to the Post that ends the edit, the second to
        // the move itself. The same holds for the cancelled edit in the next row.
        QTest::newRow("move stores a changed record")
            << 2 << u"edit set next"_s << u"BeforeEdit state AfterEdit "_s + post + u" scrolled"_s
            << u"browse"_s << 2 << QString();
        QTest::newRow("move drops an unchanged record")
            << 2 << u"edit next"_s << u"BeforeEdit state AfterEdit "_s + cancel + u" scrolled"_s
            << u"browse"_s << 2 << QString();
    }
    void stateAndEventSequences()
    {
        QFETCH(int, records);
        QFETCH(QString, script);
        QFETCH(QString, events);
        QFETCH(QString, state);
        QFETCH(int, count);
        QFETCH(QString, error);
        Dir dir;
        auto t = dir.open(u"StokKart.DB"_s);
        for (int i = 0; i < records; ++i)
            addStock(*t, u"K%1"_s.arg(i));
        t->First();
        // Attached after the records are made and the cursor is on the first one, so the log holds
        // the script's events alone.
        Recorder rec(*t);
        // The first refusal stops the rest of the script. The log, the state and the counts are
        // compared afterwards in any case, so the rows with an error also prove that the refused
        // step announced nothing and changed nothing.
        const QString raised = errorOf([&] {
            for (const QString& op : script.split(u' ', Qt::SkipEmptyParts)) {
                if (op == u"append"_s)
                    t->Append();
                else if (op == u"edit"_s)
                    t->Edit();
                else if (op == u"post"_s)
                    t->Post();
                else if (op == u"cancel"_s)
                    t->Cancel();
                else if (op == u"delete"_s)
                    t->Delete();
                else if (op == u"next"_s)
                    t->Next();
                else if (op == u"set"_s)
                    t->FieldByName(u"Aciklama"_s)->setAsString(u"changed"_s);
            }
        });
        QCOMPARE(raised, error);
        QCOMPARE(rec.log.join(u' '), events);
        QCOMPARE(stateName(t->state()), state);
        QCOMPARE(t->RecordCount(), count);
        // Asks the file as well, since the cursor's own count would not show a record that was
        // kept in memory but not stored, or stored although it was cancelled.
        QCOMPARE(dir.query(u"StokKart.DB"_s, u"SELECT count(*) FROM StokKart"_s),
                 QString::number(count));
    }

    void deleteStandsOnTheFollowingRecord()
    {
        Dir dir;
        auto t = dir.open(u"Fatura.db"_s);
        for (double n : {1.0, 2.0, 3.0})
            addInvoice(*t, n);
        // Starting in the middle shows both directions: deleting 2 stands on 3, deleting 3 falls
        // back to 1, and deleting 1 leaves an empty cursor with Eof set. Loops that delete until
        // Eof depend on this and must not call Next as well.
        QVERIFY(t->FindKey(2));
        t->Delete();
        QCOMPARE(t->FieldByName(u"FisNo"_s)->AsInteger(), 3);
        t->Delete();
        QCOMPARE(t->FieldByName(u"FisNo"_s)->AsInteger(), 1); // the previous after the last
        t->Delete();
        QVERIFY(t->IsEmpty());
        QVERIFY(t->Eof());
    }

    void cancelGoesBackToTheRecordBeforeTheAppend()
    {
        Dir dir;
        auto t = dir.open(u"Fatura.db"_s);
        for (double n : {1.0, 2.0, 3.0})
            addInvoice(*t, n);
        t->FindKey(2);
        t->Append();
        // A record being inserted has no number yet, so RecNo is 0, while its grid row is 3: rows
        // count from 0 and the three stored records take 0 to 2.
        QCOMPARE(t->RecNo(), 0);
        QCOMPARE(t->currentRow(), 3);
        QVERIFY(t->FieldByName(u"FisNo"_s)->IsNull());
        t->Cancel();
        QCOMPARE(t->FieldByName(u"FisNo"_s)->AsInteger(), 2);
    }

    void postStandsOnTheStoredRecord()
    {
        Dir dir;
        auto t = dir.open(u"Fatura.db"_s);
        for (double n : {1.0, 5.0, 9.0})
            addInvoice(*t, n);
        t->First();
        addInvoice(*t, 6);
        // After 1 and 5 comes 6, so the new record is the third of 1, 5, 6, 9. Post follows the
        // record to its place and does not stay where the cursor stood before.
        QCOMPARE(t->RecNo(), 3);
        QCOMPARE(t->FieldByName(u"FisNo"_s)->AsInteger(), 6);
        // Renumbering moves the record to its place in the order.
        t->Edit();
        t->FieldByName(u"FisNo"_s)->setAsFloat(10);
        t->Post();
        QCOMPARE(t->RecNo(), 4);
        QCOMPARE(column(*t, u"FisNo"_s), u"1,5,9,10"_s);
    }

    // --- the pending-edit rule -----------------------------------------------------------

    void everyMoveEndsAPendingEdit_data()
    {
        // Twelve ways of leaving a record, each from an edit and an insert, each changed and
        // unchanged: 48 rows. The rule they share is that a changed record is posted and an
        // unchanged one is dropped. A new way to move the cursor belongs in this list and in the
        // chain of the test.
        QTest::addColumn<QString>("move");
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<bool>("changed");
        const QStringList moves{u"First"_s,  u"Last"_s,   u"Next"_s,     u"Prior"_s,
                                u"MoveBy"_s, u"RecNo"_s,  u"FindKey"_s,  u"Locate"_s,
                                u"Append"_s, u"Filter"_s, u"Filtered"_s, u"CheckBrowseMode"_s};
        for (const QString& m : moves) {
            for (bool inserting : {false, true}) {
                for (bool changed : {false, true}) {
                    QTest::addRow("%s %s %s", qPrintable(m), inserting ? "insert" : "edit",
                                  changed ? "changed" : "unchanged")
                        << m << inserting << changed;
                }
            }
        }
    }
    void everyMoveEndsAPendingEdit()
    {
        QFETCH(QString, move);
        QFETCH(bool, inserting);
        QFETCH(bool, changed);
        Dir dir;
        auto t = dir.open(u"Fatura.db"_s);
        for (double n : {1.0, 2.0, 3.0})
            addInvoice(*t, n, u"old"_s);
        // The middle record leaves room for a move in either direction, so none of the moves is
        // stopped by an end of the table.
        t->FindKey(2);
        if (inserting) {
            t->Append();
            if (changed) {
                // The number has to be new: posting an existing one would fail with a key
                // violation instead of ending the insert. The unchanged insert writes nothing at
                // all, not even its number.
                t->FieldByName(u"FisNo"_s)->setAsFloat(4);
                t->FieldByName(u"Unvan"_s)->setAsString(u"new"_s);
            }
        } else {
            t->Edit();
            if (changed)
                t->FieldByName(u"Unvan"_s)->setAsString(u"new"_s);
        }
        // Filter and Filtered count as moves although filtering is off: setting a filter that is
        // not in force, and switching off what is already off, must still end the edit.
        if (move == u"First"_s)
            t->First();
        else if (move == u"Last"_s)
            t->Last();
        else if (move == u"Next"_s)
            t->Next();
        else if (move == u"Prior"_s)
            t->Prior();
        else if (move == u"MoveBy"_s)
            t->MoveBy(1);
        else if (move == u"RecNo"_s)
            t->setRecNo(1);
        else if (move == u"FindKey"_s)
            t->FindKey(1);
        else if (move == u"Locate"_s)
            t->Locate(u"FisNo"_s, 3.0);
        else if (move == u"Append"_s)
            t->Append();
        else if (move == u"Filter"_s)
            t->setFilter(u"[Unvan]='o*'"_s);
        else if (move == u"Filtered"_s)
            t->setFiltered(false);
        else if (move == u"CheckBrowseMode"_s)
            t->CheckBrowseMode();
        // After Append the state is insert again, but for the new blank record; the pending one
        // before it has been settled, which the stored rows below confirm.
        QCOMPARE(t->state(), move == u"Append"_s ? Table::dsInsert : Table::dsBrowse);
        // FisNo is a real number in the file, so joined with the title it reads 1.0old. The inner
        // ORDER BY fixes the order of the joined list.
        const QString stored =
            dir.query(u"Fatura.db"_s, u"SELECT group_concat(FisNo || Unvan, ',') FROM "
                                      u"(SELECT * FROM Fatura ORDER BY FisNo)"_s);
        QString expected = u"1.0old,2.0old,3.0old"_s;
        // A changed insert adds 4.0new at the end, a changed edit turns 2.0old into 2.0new, and
        // the unchanged cases leave the three old records as they were.
        if (changed)
            expected = inserting ? expected + u",4.0new"_s : u"1.0old,2.0new,3.0old"_s;
        QCOMPARE(stored, expected);
    }

    // --- master-detail -------------------------------------------------------------------

    void detailFollowsItsMaster()
    {
        Dir dir;
        auto f = dir.open(u"Fatura.db"_s);
        auto k = dir.openLines(*f);
        addInvoice(*f, 1);
        addInvoice(*f, 2);
        {
            // A cursor without a master can write lines for any invoice. Invoice 2's line goes in
            // first, so a detail cursor that showed the store's first lines instead of the
            // invoice's own would give B1 for invoice 1.
            auto raw = dir.open(u"Kalems.db"_s);
            addLine(*raw, 2, u"B1"_s);
            addLine(*raw, 1, u"A1"_s);
            addLine(*raw, 1, u"A2"_s);
        }
        f->First();
        QCOMPARE(column(*k, u"Skodu"_s), u"A1,A2"_s);
        // The detail must announce itself once for one move of the master; more would make
        // everything that listens to it refresh needlessly.
        QSignalSpy changed(k.get(), &Table::dataSetChanged);
        f->Next();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(column(*k, u"Skodu"_s), u"B1"_s);
        QCOMPARE(k->RecNo(), 1);
        // Setting the master's number shows that number's lines.
        f->Edit();
        // The detail follows the number in the master's pending record, before any Post: 1 has two
        // lines. Cancel puts the number 2 back, and its single line is shown again.
        f->FieldByName(u"FisNo"_s)->setAsFloat(1);
        QCOMPARE(k->RecordCount(), 2);
        f->Cancel();
        QCOMPARE(k->RecordCount(), 1);
        // A new invoice has no lines yet.
        f->Append();
        // The appended invoice has no number yet, and a blank number selects no lines.
        QVERIFY(k->IsEmpty());
        f->Cancel();
        QCOMPARE(k->FieldByName(u"Skodu"_s)->AsString(), u"B1"_s);
    }

    void detailAppendTakesTheMastersNumberFirst_data()
    {
        QTest::addColumn<bool>("newMaster");
        QTest::newRow("stored invoice") << false;
        QTest::newRow("new unsaved invoice") << true;
    }
    void detailAppendTakesTheMastersNumberFirst()
    {
        QFETCH(bool, newMaster);
        Dir dir;
        auto f = dir.open(u"Fatura.db"_s);
        auto k = dir.openLines(*f);
        addInvoice(*f, 3);
        if (newMaster) {
            f->Append();
            f->FieldByName(u"FisNo"_s)->setAsFloat(7);
        }
        // No invoice has the number -1, so the comparison also fails if OnNewRecord was not called
        // at all.
        double seen = -1;
        k->OnNewRecord = [&](Table& t) { seen = t.FieldByName(u"FisNo"_s)->AsFloat(); };
        k->Append();
        QCOMPARE(seen, newMaster ? 7.0 : 3.0);
        // Taking over the master's number does not count as a change. If it did, a line that was
        // appended and left untouched would be stored instead of dropped.
        QVERIFY(!k->Modified());
        k->FieldByName(u"Skodu"_s)->setAsString(u"X"_s);
        // With a new invoice the line is still pending when the invoice is posted. The line must
        // reach the file under 7, the number typed into the invoice, and stay in the detail's view
        // afterwards.
        if (newMaster)
            f->Post(); // stores the line first
        else
            k->Post();
        QCOMPARE(dir.query(u"Kalems.db"_s, u"SELECT FisNo, Skodu FROM Kalems"_s),
                 newMaster ? u"7.0|X"_s : u"3.0|X"_s);
        QCOMPARE(k->RecordCount(), 1);
    }

    void masterMoveEndsTheDetailsPendingEdit_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("changed");
        for (const QString& a : {u"move"_s, u"post"_s, u"cancel"_s, u"number"_s}) {
            QTest::addRow("%s changed", qPrintable(a)) << a << true;
            QTest::addRow("%s unchanged", qPrintable(a)) << a << false;
        }
    }
    void masterMoveEndsTheDetailsPendingEdit()
    {
        QFETCH(QString, action);
        QFETCH(bool, changed);
        Dir dir;
        auto f = dir.open(u"Fatura.db"_s);
        auto k = dir.openLines(*f);
        addInvoice(*f, 1);
        addInvoice(*f, 2);
        f->First();
        addLine(*k, 1, u"A"_s);
        // A move starts from a browsing master, while posting, cancelling or renumbering needs it
        // in edit first. The line's own edit begins after that, so it is the one pending when the
        // master acts.
        if (action != u"move"_s)
            f->Edit();
        k->Edit();
        if (changed)
            k->FieldByName(u"Skodu"_s)->setAsString(u"B"_s);
        if (action == u"move"_s)
            f->Next();
        else if (action == u"post"_s)
            f->Post();
        else if (action == u"cancel"_s)
            f->Cancel();
        else
            f->FieldByName(u"FisNo"_s)->setAsFloat(2);
        QCOMPARE(k->state(), Table::dsBrowse);
        // A changed line is stored even when the invoice's edit is cancelled: the master's Cancel
        // undoes the invoice's own fields, not the lines entered under it.
        QCOMPARE(dir.query(u"Kalems.db"_s, u"SELECT Skodu FROM Kalems"_s),
                 changed ? u"B"_s : u"A"_s);
    }

    void disabledMasterLeavesItsDetailAlone()
    {
        Dir dir;
        auto f = dir.open(u"Fatura.db"_s);
        auto k = dir.openLines(*f);
        addInvoice(*f, 1);
        addInvoice(*f, 2);
        // The master stands on invoice 2, just added, so the line belongs in the detail's view.
        // Going back to invoice 1 then gives the empty detail the next checks start from.
        addLine(*k, 2, u"B"_s);
        f->First();
        QVERIFY(k->IsEmpty());
        QSignalSpy state(f.get(), &Table::stateChanged);
        QSignalSpy data(f.get(), &Table::dataSetChanged);
        QSignalSpy scrolled(f.get(), &Table::scrolled);
        // Disabled twice on purpose: the calls are counted, and only the second EnableControls
        // below brings the signals and the detail back.
        f->DisableControls();
        f->DisableControls();
        f->Next();
        f->Edit();
        f->FieldByName(u"Unvan"_s)->setAsString(u"x"_s);
        f->Post();
        // The master has moved to invoice 2, which has a line, and was edited and posted there,
        // yet the detail still shows invoice 1's empty list and nobody was told.
        QVERIFY(k->IsEmpty());
        QCOMPARE(state.count() + data.count() + scrolled.count(), 0);
        // The detail can be made to catch up by hand while the master is silent. It then stays on
        // invoice 2 when the master goes back to the first, until the controls are enabled again.
        k->followMaster();
        QCOMPARE(k->RecordCount(), 1);
        f->First();
        f->EnableControls();
        QCOMPARE(k->RecordCount(), 1); // still disabled once
        f->EnableControls();
        QVERIFY(k->IsEmpty());
        // However much happened while disabled, the last EnableControls sends each signal once.
        QCOMPARE(state.count(), 1);
        QCOMPARE(data.count(), 1);
        QCOMPARE(scrolled.count(), 1);
    }

    // --- filters -------------------------------------------------------------------------

    void filterKeepsMatchingRecords_data()
    {
        // `codes` is the filtered column as column() joins it, and `count` settles what the joined
        // text cannot: an empty text with 1 means the blank record was kept, with 0 that nothing
        // matched. A star at the end makes the pattern a prefix; without it the whole code must be
        // equal.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QString>("codes");
        QTest::addColumn<int>("count");
        QTest::newRow("prefix ignoring case") << u"[Kod]='ab*'"_s << true << u"ABC,abd,Abe"_s << 3;
        QTest::newRow("prefix with case") << u"[Kod]='ab*'"_s << false << u"abd"_s << 1;
        QTest::newRow("equal") << u"[Kod]='abd'"_s << true << u"abd"_s << 1;
        QTest::newRow("equal is not prefix") << u"[Kod]='ab'"_s << true << QString() << 0;
        // Two quotes inside the pattern stand for one, so this looks for codes beginning with o'k.
        QTest::newRow("doubled quotes") << u"[Kod]='o''k*'"_s << true << u"O'K1,o'k2"_s << 2;
        QTest::newRow("dotless i") << u"[Kod]='ışık*'"_s << true << u"IŞIK,ışık2"_s << 2;
        QTest::newRow("capital I is dotless") << u"[Kod]='IŞ*'"_s << true << u"IŞIK,ışık2"_s << 2;
        QTest::newRow("dotted i") << u"[Kod]='ipek*'"_s << true << u"İpek,ipek2"_s << 2;
        QTest::newRow("dotted capital") << u"[Kod]='İP*'"_s << true << u"İpek,ipek2"_s << 2;
        QTest::newRow("c cedilla") << u"[Kod]='çay*'"_s << true << u"ÇAY,çay2"_s << 2;
        QTest::newRow("soft g, o, s, u umlauts") << u"[Kod]='ğöşü'"_s << true << u"ĞÖŞÜ"_s << 1;
        QTest::newRow("case kept without the option")
            << u"[Kod]='ÇAY*'"_s << false << u"ÇAY"_s << 1;
        QTest::newRow("empty pattern keeps blanks") << u"[Kod]='*'"_s << true
                                                    << u"ABC,abd,Abe,xyz,O'K1,o'k2,IŞIK,ışık2,"
                                                       u"İpek,ipek2,ÇAY,çay2,ĞÖŞÜ,"_s
                                                    << 14;
        QTest::newRow("equal to nothing") << u"[Kod]=''"_s << true << u""_s << 1;
        QTest::newRow("no filter") << QString() << true
                                   << u"ABC,abd,Abe,xyz,O'K1,o'k2,IŞIK,ışık2,İpek,ipek2,ÇAY,"
                                      u"çay2,ĞÖŞÜ,"_s
                                   << 14;
        // The whole pattern is a single text, x' OR '1'='1 followed by the star. No code begins
        // with it, so nothing matches; if its quotes were taken as the end of the text, the filter
        // would keep every record.
        QTest::newRow("quotes stay text")
            << u"[Kod]='x'' OR ''1''=''1*'"_s << true << QString() << 0;
        QTest::newRow("blanks around") << u"  [ Kod ] = 'XY*'  "_s << true << u"xyz"_s << 1;
    }
    void filterKeepsMatchingRecords()
    {
        QFETCH(QString, filter);
        QFETCH(bool, ignoreCase);
        QFETCH(QString, codes);
        QFETCH(int, count);
        Dir dir;
        auto t = dir.open(u"StokKart.DB"_s);
        for (const QString& k :
             {u"ABC"_s, u"abd"_s, u"Abe"_s, u"xyz"_s, u"O'K1"_s, u"o'k2"_s, u"IŞIK"_s, u"ışık2"_s,
              u"İpek"_s, u"ipek2"_s, u"ÇAY"_s, u"çay2"_s, u"ĞÖŞÜ"_s, QString()})
            addStock(*t, k);
        // Options and filter are set before filtering is switched on, so the filter comes into
        // force once, complete. The last of the 14 codes is empty and gives the blank record,
        // which is why a full list ends in a comma.
        t->setFilterOptions(ignoreCase ? Table::foCaseInsensitive : 0);
        t->setFilter(filter);
        t->setFiltered(true);
        QCOMPARE(column(*t, u"Kod"_s), codes);
        QCOMPARE(t->RecordCount(), count);
    }

    void badFiltersAreRefused_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("error");
        QTest::newRow("unclosed quote") << u"[Kod]='ab*"_s << u"Invalid filter: [Kod]='ab*"_s;
        QTest::newRow("no brackets") << u"Kod='ab*'"_s << u"Invalid filter: Kod='ab*'"_s;
        QTest::newRow("trailing text")
            << u"[Kod]='a' OR 1=1"_s << u"Invalid filter: [Kod]='a' OR 1=1"_s;
        QTest::newRow("unknown field")
            << u"[Yok]='a*'"_s << u"Field 'Yok' not found in table StokKart.DB"_s;
    }
    void badFiltersAreRefused()
    {
        QFETCH(QString, filter);
        QFETCH(QString, error);
        Dir dir;
        auto t = dir.open(u"StokKart.DB"_s);
        t->setFilter(u"[Kod]='a*'"_s);
        // The filter is checked when it is set, although filtering is off here. A refused one must
        // leave the earlier filter in place, which the next line confirms.
        QCOMPARE(errorOf([&] { t->setFilter(filter); }), error);
        QCOMPARE(t->Filter(), u"[Kod]='a*'"_s);
    }

    void filterChangesMoveToTheFirstRecord()
    {
        Dir dir;
        auto t = dir.open(u"StokKart.DB"_s);
        t->setFilterOptions(Table::foCaseInsensitive);
        for (const QString& k : {u"a1"_s, u"b1"_s, u"a2"_s, u"b2"_s})
            addStock(*t, k);
        t->Last();
        t->setFilter(u"[Kod]='a*'"_s); // not filtered yet: nothing moves
        QCOMPARE(t->RecNo(), 4);
        QCOMPARE(t->RecordCount(), 4);
        t->setFiltered(true);
        QCOMPARE(t->FieldByName(u"Kod"_s)->AsString(), u"a1"_s);
        // Moves on to a2 first, so that the new filter has something to show: keeping the second
        // place would give b2, but a changed filter goes to the first match, b1.
        t->Next();
        t->setFilter(u"[Kod]='b*'"_s);
        QCOMPARE(t->FieldByName(u"Kod"_s)->AsString(), u"b1"_s);
        QCOMPARE(t->RecordCount(), 2);
        t->setFiltered(false);
        QCOMPARE(t->RecordCount(), 4);
        QCOMPARE(t->RecNo(), 1);
    }

    // --- finding -------------------------------------------------------------------------

    void findKeyStandsOnTheEqualRecord()
    {
        Dir dir;
        auto t = dir.open(u"Fatura.db"_s);
        for (double n : {10.0, 20.0, 30.0})
            addInvoice(*t, n);
        QVERIFY(t->FindKey(20));
        QCOMPARE(t->RecNo(), 2);
        // A key that is not there returns false and leaves the cursor on record 2. It does not go
        // to the nearest key, nor to an end.
        QVERIFY(!t->FindKey(25));
        QCOMPARE(t->RecNo(), 2);
        auto c = dir.open(u"CariKart.db"_s);
        // A table without a primary index raises an error instead of returning false, so a caller
        // cannot take it for "no such record".
        QCOMPARE(errorOf([&] { c->FindKey(1); }), u"Table does not have a primary index"_s);
    }

    void findKeyWithoutThePrimaryIndexFails()
    {
        FILES_ONLY();
        Dir dir;
        // The index is dropped before a cursor opens the table. The table still opens and takes
        // records; FindKey refuses, and the directory check names the lack.
        dir.sql(u"Fatura.db"_s, u"DROP INDEX Fatura_FisNo"_s);
        auto t = dir.open(u"Fatura.db"_s); // opens: only the search needs the index
        addInvoice(*t, 1);
        QCOMPARE(errorOf([&] { t->FindKey(1); }), u"Table does not have a primary index"_s);
        QVERIFY(!checkDataDirectory(dir.path()).isEmpty());
    }

    void locateComparesExactly()
    {
        Dir dir;
        auto t = dir.open(u"CariKart.db"_s);
        // Three names that differ only in letter case or in a blank at the end. Each search must
        // reach its own record, and the all-capital form none, so Locate neither folds case nor
        // trims, unlike a filter with foCaseInsensitive.
        for (const QString& u : {u"Işık Ltd"_s, u"ışık ltd"_s, u"Işık Ltd "_s}) {
            t->Append();
            t->FieldByName(u"Unvan"_s)->setAsString(u);
            t->Post();
        }
        t->First();
        QVERIFY(t->Locate(u"Unvan"_s, u"ışık ltd"_s));
        QCOMPARE(t->RecNo(), 2);
        QVERIFY(!t->Locate(u"Unvan"_s, u"IŞIK LTD"_s));
        QCOMPARE(t->RecNo(), 2);
        QVERIFY(t->Locate(u"Unvan"_s, u"Işık Ltd "_s));
        QCOMPARE(t->RecNo(), 3);
    }

    // --- fields --------------------------------------------------------------------------

    void longTextsAreCutToTheField_data()
    {
        // `length` characters are written and `stored` must remain. The expected cut is the
        // field's own width, and the memo field has none.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("stored");
        QTest::newRow("name of 35 kept") << u"Fatura.db"_s << u"Unvan"_s << 35 << 35;
        QTest::newRow("tax office of 20 cut to 15") << u"Fatura.db"_s << u"Vdairesi"_s << 20 << 15;
        QTest::newRow("description of 30 fits 50") << u"Kalems.db"_s << u"Aciklama"_s << 30 << 30;
        QTest::newRow("words cut to 255") << u"Fatura.db"_s << u"Yazi_ile"_s << 300 << 255;
        QTest::newRow("unit cut to 10") << u"Birimler.db"_s << u"Birim"_s << 11 << 10;
        QTest::newRow("memo kept whole") << u"Fatura.db"_s << u"Aciklama"_s << 250 << 250;
    }
    void longTextsAreCutToTheField()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(int, length);
        QFETCH(int, stored);
        Dir dir;
        auto t = dir.open(table);
        QString text;
        // Six of each ten characters take two bytes in UTF-8, so a limit counted in bytes would
        // cut too early and differ from left(), which counts characters.
        for (int i = 0; i < length; ++i)
            text.append(QChar(u"ŞıĞüÇö0123"[i % 10]));
        t->Append();
        t->FieldByName(field)->setAsString(text);
        // The cut is made when the value is written, so the pending record already shows what will
        // be stored. Closing and opening again below makes sure the text comes from the store.
        QCOMPARE(t->FieldByName(field)->AsString(), text.left(stored));
        t->Post();
        t->Close();
        t->Open();
        // A new Birimler table already holds units, so the record just stored is the last one and
        // not the first.
        t->Last();
        QCOMPARE(t->FieldByName(field)->AsString(), text.left(stored));
    }

    void refusedValuesKeepTheRecordInEdit_data()
    {
        // An empty `error` means the value must be accepted as it is. For the others, `mended` is
        // the value that replaces the refused one in the same record, to show that the record can
        // still be saved. 29.02.2024 is a real day, as 2024 is a leap year.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("mended");
        const QString range = u"%0  ile %100 arası olmalı!"_s;
        QTest::newRow("rate above 100")
            << u"Kalems.db"_s << u"Bkdv"_s << u"101"_s << range << u"18"_s;
        QTest::newRow("rate below 0") << u"Kalems.db"_s << u"Bkdv"_s << u"-1"_s << range << u"0"_s;
        QTest::newRow("rate of 100")
            << u"Kalems.db"_s << u"Bkdv"_s << u"100"_s << QString() << QString();
        QTest::newRow("rate of 0")
            << u"Kalems.db"_s << u"Bkdv"_s << u"0"_s << QString() << QString();
        QTest::newRow("duplicate number")
            << u"Fatura.db"_s << u"FisNo"_s << u"1"_s << u"Key violation"_s << u"5"_s;
        QTest::newRow("new number")
            << u"Fatura.db"_s << u"FisNo"_s << u"2"_s << QString() << QString();
        QTest::newRow("not a number") << u"Kalems.db"_s << u"Miktar"_s << u"abc"_s
                                      << u"'abc' is not a valid floating point value"_s << u"3"_s;
        QTest::newRow("impossible date")
            << u"Fatura.db"_s << u"Tarih"_s << u"31.02.2024"_s
            << u"'31.02.2024' is not a valid date"_s << u"29.02.2024"_s;
        QTest::newRow("real date")
            << u"Fatura.db"_s << u"Tarih"_s << u"29.02.2024"_s << QString() << QString();
    }
    void refusedValuesKeepTheRecordInEdit()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QFETCH(QString, mended);
        Dir dir;
        auto t = dir.open(table);
        // The first record takes number 1, so that writing 1 into the second is a duplicate. The
        // second starts as 9, a free number, so in the other rows the number is no reason for a
        // refusal.
        t->Append();
        t->FieldByName(u"FisNo"_s)->setAsFloat(1);
        t->Post();
        t->Append();
        t->FieldByName(u"FisNo"_s)->setAsFloat(9);
        // A value may be refused when it is written or when the record is posted. The test takes
        // either, but the record must stay in insert with nothing stored.
        const QString raised = errorOf([&] {
            t->FieldByName(field)->setAsString(value);
            t->Post();
        });
        QCOMPARE(raised, error);
        if (!error.isEmpty()) {
            QCOMPARE(t->state(), Table::dsInsert);
            QCOMPARE(t->RecordCount(), 1);
            QCOMPARE(dir.query(table, u"SELECT count(*) FROM "_s + t->schema().sqlName), u"1"_s);
            // A text that cannot be converted fails in the write itself and so leaves the field
            // null. For the other errors the test says nothing about what the field holds.
            if (error.contains(u"not a valid"_s))
                QVERIFY(t->FieldByName(field)->IsNull()); // nothing reached the record
            // Mended, the record is stored.
            t->FieldByName(field)->setAsString(mended);
            t->Post();
            // From here on both kinds of row expect the same: two stored records, with the last
            // accepted value in the field.
            value = mended;
        }
        QCOMPARE(t->state(), Table::dsBrowse);
        QCOMPARE(t->RecordCount(), 2);
        QCOMPARE(dir.query(table, u"SELECT count(*) FROM "_s + t->schema().sqlName), u"2"_s);
        QCOMPARE(t->FieldByName(field)->AsString(), value);
    }

    void numbersReadAsTheyShould_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint64>("integer");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("blank") << QVariant() << qint64(0) << 0.0 << QString();
        // AsInteger rounds a half to the even neighbour: 2.5 gives 2, 3.5 gives 4 and the typed
        // 17,5 gives 18. Code that expects halves to go up would be off by one on every second
        // whole number.
        QTest::newRow("half down to even") << QVariant(2.5) << qint64(2) << 2.5 << u"2,5"_s;
        QTest::newRow("half up to even") << QVariant(3.5) << qint64(4) << 3.5 << u"3,5"_s;
        QTest::newRow("negative half") << QVariant(-2.5) << qint64(-2) << -2.5 << u"-2,5"_s;
        QTest::newRow("below half") << QVariant(2.49) << qint64(2) << 2.49 << u"2,49"_s;
        QTest::newRow("text typed") << QVariant(u"17,5"_s) << qint64(18) << 17.5 << u"17,5"_s;
    }
    void numbersReadAsTheyShould()
    {
        QFETCH(QVariant, value);
        QFETCH(qint64, integer);
        QFETCH(double, number);
        QFETCH(QString, text);
        Dir dir;
        auto t = dir.open(u"Kalems.db"_s);
        t->Append();
        t->FieldByName(u"Miktar"_s)->setValue(value);
        t->Post();
        Field* f = t->FieldByName(u"Miktar"_s);
        QCOMPARE(f->AsInteger(), integer);
        QCOMPARE(f->AsFloat(), number);
        QCOMPARE(f->AsString(), text);
        // A blank number reads as 0, 0.0 and an empty text, so only IsNull tells it from a real
        // zero.
        QCOMPARE(f->IsNull(), !value.isValid());
        QCOMPARE(t->FieldByName(u"Skodu"_s)->AsString(), QString()); // blank text reads empty
    }

    void datesAreStoredAsCalendarDays()
    {
        Dir dir;
        auto t = dir.open(u"Fatura.db"_s);
        t->Append();
        // Only the day is kept: 15:30 is gone from the file, and the value reads back as midnight.
        // The date is stored as year-month-day text, although it is shown as 21.12.2024.
        t->FieldByName(u"Tarih"_s)->setAsDateTime(QDateTime(QDate(2024, 12, 21), QTime(15, 30)));
        t->FieldByName(u"OdemeTarihi"_s)->setAsString(u"  .  .    "_s); // an empty mask
        t->Post();
        QCOMPARE(dir.query(u"Fatura.db"_s, u"SELECT Tarih, OdemeTarihi FROM Fatura"_s),
                 u"2024-12-21|NULL"_s);
        QCOMPARE(t->FieldByName(u"Tarih"_s)->AsDateTime(),
                 QDateTime(QDate(2024, 12, 21), QTime(0, 0)));
        QCOMPARE(t->FieldByName(u"Tarih"_s)->DisplayText(), u"21.12.2024"_s);
        QVERIFY(!t->FieldByName(u"OdemeTarihi"_s)->AsDateTime().isValid());
    }

    void emptyTextIsStoredBlank()
    {
        Dir dir;
        auto t = dir.open(u"CariKart.db"_s);
        t->Append();
        t->FieldByName(u"Kod"_s)->setAsString(QString());
        t->FieldByName(u"Unvan"_s)->setAsString(u"x"_s);
        t->Post();
        // Asks the column itself whether it is null, because AsString gives an empty text for a
        // null field too and could not tell the two apart.
        QCOMPARE(dir.query(u"CariKart.db"_s, u"SELECT Kod IS NULL FROM CariKart"_s), u"1"_s);
        QVERIFY(t->FieldByName(u"Kod"_s)->IsNull());
    }

    void sumsFormedInSqlAgreeWithTheMoneyType_data()
    {
        QTest::addColumn<double>("amount");
        // Doubles just below their halves (1.005 is 1.00499…), one just above (1.015), a
        // negative one, a sum of tenths and the largest amount at a fraction.
        QTest::newRow("1.005") << 1.005;
        QTest::newRow("0.285") << 0.285;
        QTest::newRow("1.015") << 1.015;
        QTest::newRow("-2.675") << -2.675;
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2;
        QTest::newRow("1e13 - 0.005") << 1e13 - 0.005;
        QTest::newRow("2.5e-3") << 0.0025;
    }
    void sumsFormedInSqlAgreeWithTheMoneyType()
    {
        QFETCH(double, amount);
        Dir dir;
        auto t = dir.open(u"Fatura.db"_s);
        // Stored as another program may have stored it: not at the kuruş.
        for (int no = 1; no <= 3; ++no) {
            t->Append();
            t->FieldByName(u"FisNo"_s)->setAsFloat(no);
            t->FieldByName(u"Unvan"_s)->setAsString(u"Müşteri"_s);
            t->FieldByName(u"Toplam"_s)->setAsFloat(amount);
            // The third invoice is paid in full and the other two not at all, so Alinan sums to
            // one amount and two amounts are still owed.
            t->FieldByName(u"Alinan"_s)->setAsFloat(no == 3 ? amount : 0);
            t->Post();
        }
        const Money::Kurus one = Money::fromDouble(amount);
        // Each record is rounded before it is added. With 1.005 taken as 1.01, as the repair test
        // further down stores it, three records give 3.03, while rounding the plain sum 3.015 once
        // gives at most 3.02. A negative amount counts as nothing owed, not as a credit.
        const Money::Kurus owed = one > 0 ? 2 * one : 0;
        auto sums = [&] {
            const std::vector<Money::Kurus> s = t->sumAtKurus({u"Toplam"_s, u"Alinan"_s});
            return QList<Money::Kurus>{s.at(0), s.at(1), t->owedAtKurus(u"Toplam"_s, u"Alinan"_s)};
        };
        // The whole table (a file's kept row) and a pass over the records a filter keeps.
        QCOMPARE(sums(), (QList<Money::Kurus>{3 * one, one, owed}));
        t->setFilter(u"[Unvan]='müş*'"_s);
        // The pattern is in small letters and the stored title begins with a capital, so this
        // option is what lets the filter keep all three records.
        t->setFilterOptions(Table::foCaseInsensitive);
        t->setFiltered(true);
        QCOMPARE(t->RecordCount(), 3);
        QCOMPARE(sums(), (QList<Money::Kurus>{3 * one, one, owed}));
    }

    void calculatedFieldFollowsTheRecord()
    {
        Dir dir;
        auto t = dir.open(u"Fatura.db"_s);
        // The handler writes Kalan without an edit, which only a calculated field allows: in the
        // browse state an ordinary field refuses a write.
        t->OnCalcFields = [](Table& f) {
            f.FieldByName(u"Kalan"_s)
                ->setAsFloat(f.FieldByName(u"Toplam"_s)->AsFloat() -
                             f.FieldByName(u"Alinan"_s)->AsFloat());
        };
        addInvoice(*t, 1, QString(), 100);
        Field* kalan = t->FieldByName(u"Kalan"_s);
        QCOMPARE(kalan->AsFloat(), 100.0);
        QSignalSpy changed(t.get(), &Table::recordChanged);
        t->Edit();
        t->FieldByName(u"Alinan"_s)->setAsFloat(120);
        QCOMPARE(kalan->AsFloat(), -20.0);
        // Writing Alinan must also announce Kalan by its index, or a control showing only the
        // calculated field would keep the old 100 while the value is already 100 - 120 = -20.
        QVERIFY(changed.contains(QVariantList{kalan->index()}));
        QCOMPARE(kalan->DisplayText(), u"-20,00"_s);
        t->Post();
        QCOMPARE(kalan->AsFloat(), -20.0);
        QVERIFY(!dir.query(u"Fatura.db"_s, u"PRAGMA table_info(Fatura)"_s).contains(u"Kalan"_s));
        // Each grid row gets its own calculation.
        addInvoice(*t, 2, QString(), 50);
        // The cursor now stands on invoice 2, so row 0 can only give -20 if it was calculated from
        // its own record and not from the current one.
        QCOMPARE(t->valueAt(0, kalan->index()).toDouble(), -20.0);
        QCOMPARE(t->displayTextAt(1, kalan->index()), u"50,00"_s);
    }

    void pictureTakesTheFilesBytes()
    {
        Dir dir;
        // The bytes include a zero and a value that cannot occur in UTF-8, so storing or reading
        // them as text anywhere on the way would change them.
        const QByteArray bytes = QByteArray::fromHex("424d0001ff00fe7f20");
        QFile file(dir.file(u"p.bmp"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        auto t = dir.open(u"StokKart.DB"_s);
        addStock(*t, u"A"_s);
        Field* resim = t->FieldByName(u"Resim"_s);
        QCOMPARE(errorOf([&] { resim->LoadFromFile(file.fileName()); }),
                 u"Dataset not in edit or insert mode"_s);
        t->Edit();
        resim->LoadFromFile(file.fileName());
        t->Post();
        QCOMPARE(resim->AsBytes(), bytes);
        // The file is missing, but the Edit before it has taken effect, so the record is still
        // being edited when the failure is caught. The Clear and Post below depend on that.
        QVERIFY(!errorOf([&] {
                     t->Edit();
                     resim->LoadFromFile(dir.file(u"missing.bmp"_s));
                 }).isEmpty());
        resim->Clear();
        t->Post();
        QVERIFY(resim->IsNull());
    }

    // --- grid rows -----------------------------------------------------------------------

    void gridRowsShowThePendingRecord()
    {
        Dir dir;
        auto t = dir.open(u"StokKart.DB"_s);
        // Codes are padded to three digits, so grid row n holds the code numbered n: row 70 is
        // K070.
        for (int i = 0; i < 150; ++i)
            addStock(*t, u"K%1"_s.arg(i, 3, 10, QChar(u'0')));
        const int kod = t->FieldByName(u"Kod"_s)->index();
        QCOMPARE(t->viewRowCount(), 150);
        QCOMPARE(t->valueAt(149, kod).toString(), u"K149"_s);
        QCOMPARE(t->displayTextAt(70, kod), u"K070"_s);
        // Record numbers count from 1 and grid rows from 0, so record 71 is row 70, the one whose
        // pending value is checked next.
        t->setRecNo(71);
        t->Edit();
        t->FieldByName(u"Kod"_s)->setAsString(u"changed"_s);
        QCOMPARE(t->valueAt(70, kod).toString(), u"changed"_s);
        t->Cancel();
        QCOMPARE(t->valueAt(70, kod).toString(), u"K070"_s);
        t->Append();
        // The insert adds one row after the stored ones while it is pending. Post turns that row
        // into a stored record, so the count stays at 151 and the value stays in row 150.
        QCOMPARE(t->viewRowCount(), 151);
        QVERIFY(t->isInsertRow(150));
        QCOMPARE(t->currentRow(), 150);
        t->FieldByName(u"Kod"_s)->setAsString(u"new"_s);
        QCOMPARE(t->valueAt(150, kod).toString(), u"new"_s);
        t->Post();
        QCOMPARE(t->viewRowCount(), 151);
        QCOMPARE(t->valueAt(150, kod).toString(), u"new"_s);
        // A row past the end gives an invalid value and raises nothing, so a grid may ask for it.
        QVERIFY(!t->valueAt(151, kod).isValid());
    }

    // --- transactions --------------------------------------------------------------------

    void cascadeIsOneTransaction_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("stored") << false;
        QTest::newRow("rolled back") << true;
    }
    void cascadeIsOneTransaction()
    {
        QFETCH(bool, fail);
        Dir dir;
        auto f = dir.open(u"Fatura.db"_s);
        auto k = dir.openLines(*f);
        addInvoice(*f, 1);
        addLine(*k, 1, u"A"_s);
        addLine(*k, 1, u"B"_s);
        addInvoice(*f, 2);
        f->First();
        f->BeforeDelete = [&](Table&) {
            // Deletes the lines through the detail cursor, from inside the invoice's own Delete.
            // There is no Next in the loop: after A is gone the cursor stands on B, and after B it
            // is empty and at Eof.
            k->First();
            while (!k->Eof())
                k->Delete();
            // Thrown when both lines are already deleted, so the test can only pass if those
            // deletes belong to the same transaction as the invoice's and are undone with it.
            if (fail)
                throw EngineError(u"disk full"_s);
        };
        QCOMPARE(errorOf([&] { f->Delete(); }), fail ? u"disk full"_s : QString());
        QCOMPARE(dir.query(u"Kalems.db"_s, u"SELECT count(*) FROM Kalems"_s),
                 fail ? u"2"_s : u"0"_s);
        QCOMPARE(dir.query(u"Fatura.db"_s, u"SELECT count(*) FROM Fatura"_s),
                 fail ? u"2"_s : u"1"_s);
        QCOMPARE(f->RecordCount(), fail ? 2 : 1);
        QCOMPARE(k->RecordCount(), fail ? 2 : 0); // the cursors were refreshed
        // After the failure the cursor is still on invoice 1; after a delete that went through it
        // stands on the following one, invoice 2, which has no lines.
        QCOMPARE(f->FieldByName(u"FisNo"_s)->AsInteger(), fail ? 1 : 2);
    }

    void transactionSpansTables()
    {
        Dir dir;
        auto f = dir.open(u"Fatura.db"_s);
        auto k = dir.open(u"Kalems.db"_s);
        {
            // The transaction is made on the invoices' cursor, but it covers the writes through
            // the lines' cursor too, as both tables belong to one directory.
            Transaction t(*f);
            addInvoice(*f, 1);
            addLine(*k, 1, u"A"_s);
            {
                // A transaction inside another undoes only its own part when it ends without
                // commit: line B goes, line A stays. The outer one then ends the same way and
                // takes the invoice and line A with it, and both cursors show that without being
                // reopened.
                Transaction inner(*k);
                addLine(*k, 1, u"B"_s);
            } // inner one rolled back alone
            QCOMPARE(k->RecordCount(), 1);
        } // never committed
        QCOMPARE(f->RecordCount(), 0);
        QCOMPARE(k->RecordCount(), 0);
        {
            Transaction t(*f);
            addInvoice(*f, 1);
            addLine(*k, 1, u"A"_s);
            t.commit();
        }
        QCOMPARE(dir.query(u"Fatura.db"_s, u"SELECT count(*) FROM Fatura"_s), u"1"_s);
        QCOMPARE(dir.query(u"Kalems.db"_s, u"SELECT count(*) FROM Kalems"_s), u"1"_s);
    }

    void aKilledProgramLeavesEveryFileConsistent_data()
    {
        QTest::addColumn<bool>("committed");
        QTest::newRow("killed inside the transaction") << false;
        QTest::newRow("killed after the commit") << true;
    }
    void aKilledProgramLeavesEveryFileConsistent()
    {
        FILES_ONLY();
        QFETCH(bool, committed);
        Dir dir;
        {
            auto f = dir.open(u"Fatura.db"_s);
            // The cursor is closed at the end of this block, before the fork: an SQLite connection
            // must not be carried over into a child process.
            addInvoice(*f, 1, u"kept"_s);
        }
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The child writes to both files and dies without closing anything.
            Table f, k;
            f.setDatabaseName(dir.path());
            f.setTableName(u"Fatura.db"_s);
            k.setDatabaseName(dir.path());
            k.setTableName(u"Kalems.db"_s);
            f.Open();
            k.Open();
            Transaction t(f);
            for (int i = 0; i < 200; ++i)
                addLine(k, 2, u"L"_s);
            f.Edit();
            f.FieldByName(u"Unvan"_s)->setAsString(u"changed"_s);
            f.Post();
            addInvoice(f, 2);
            if (committed)
                t.commit();
            // Leaves without running destructors, so the transaction is not rolled back and the
            // cursors are not closed, which is how a killed program leaves the files. It also
            // keeps the child from going on with the rest of the tests.
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(checkDataDirectory(dir.path()), QStringList());
        auto f = dir.open(u"Fatura.db"_s);
        auto k = dir.open(u"Kalems.db"_s);
        // The child renamed invoice 1 and added invoice 2 without a title, hence the comma at the
        // end. The title, the second invoice and the 200 lines must appear together or not at all,
        // though they lie in two files.
        QCOMPARE(column(*f, u"Unvan"_s), committed ? u"changed,"_s : u"kept"_s);
        QCOMPARE(k->RecordCount(), committed ? 200 : 0);
    }

    // --- opening -------------------------------------------------------------------------

    void openingFailsCleanly_data()
    {
        // `damage` is a keyword or SQL: "remove" deletes the file, "garbage" fills it with bytes
        // that are no database, "empty" makes a database with some other table. SQL beginning with
        // CREATE builds a new file; other SQL runs on the existing one.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing file")
            << u"Kalems.db"_s << u"remove"_s << u"Table does not exist: Kalems.db"_s;
        QTest::newRow("not a database") << u"CariKart.db"_s << u"garbage"_s
                                        << u"CariKart.db is not a table (not a database file)"_s;
        QTest::newRow("main file not a database")
            << u"Fatura.db"_s << u"garbage"_s
            << u"Fatura.db is not a table (not a database file)"_s;
        QTest::newRow("another database") << u"StokKart.DB"_s << u"empty"_s
                                          << u"StokKart.DB is not a table of Veltra (it holds no "
                                             u"table 'StokKart')"_s;
        // The statement here and in the next row leaves out Ilce, Il, Ulke and other later fields
        // besides, yet the error expected is about Vno.
        QTest::newRow("missing field") << u"CariKart.db"_s
                                       << u"CREATE TABLE CariKart (Id INTEGER PRIMARY KEY, Kod "
                                          u"VARCHAR(10), Unvan VARCHAR(35), Yetkili VARCHAR(30), "
                                          u"Adres MEMO, Telefon VARCHAR(20), Vdairesi VARCHAR(20), "
                                          u"FiyatTipi VARCHAR(10), Risk REAL, Resim BLOB)"_s
                                       << u"Field 'Vno' not found in table CariKart.db"_s;
        QTest::newRow("field of another kind")
            << u"CariKart.db"_s
            << u"CREATE TABLE CariKart (Id INTEGER PRIMARY KEY, Kod VARCHAR(10), Unvan "
               u"VARCHAR(35), Yetkili VARCHAR(30), Adres MEMO, Telefon VARCHAR(20), Vdairesi "
               u"VARCHAR(20), Vno VARCHAR(20), FiyatTipi VARCHAR(10), Risk REAL, Resim BLOB)"_s
            << u"Field 'Vno' of table CariKart.db has the wrong type"_s;
        QTest::newRow("text field held as a number")
            << u"Birimler.db"_s << u"DROP TABLE Birimler; CREATE TABLE Birimler (Birim REAL)"_s
            << u"Field 'Birim' of table Birimler.db has the wrong type"_s;
        QTest::newRow("lines without their index") << u"Kalems.db"_s << u"DROP INDEX Kalems_FisNo"_s
                                                   << u"Kalems.db: no index for fields 'FisNo'"_s;
        // An index on the right field is not enough: running downwards, it does not count as the
        // order the lines need.
        QTest::newRow("lines with a descending index")
            << u"Kalems.db"_s << u"DROP INDEX Kalems_FisNo; CREATE INDEX k ON Kalems (FisNo DESC)"_s
            << u"Kalems.db: no index for fields 'FisNo'"_s;
    }
    void openingFailsCleanly()
    {
        FILES_ONLY();
        QFETCH(QString, table);
        QFETCH(QString, damage);
        QFETCH(QString, error);
        Dir dir;
        auto other = dir.open(u"Ayar.db"_s); // a store already open on the directory
        const QString path = dir.file(table);
        if (damage == u"remove"_s || damage == u"garbage"_s || damage == u"empty"_s ||
            damage.startsWith(u"CREATE"_s)) {
            // The file goes first in all four cases, so what is written next is a new file and not
            // a change to the old table.
            QFile::remove(path);
            if (damage == u"garbage"_s) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(4096, 'x'));
            } else if (damage != u"remove"_s) {
                dir.sql(table, damage == u"empty"_s ? u"CREATE TABLE other (a)"_s : damage);
            }
        } else {
            dir.sql(table, damage);
        }
        const QByteArray before = QFile::exists(path) ? QByteArray("there") : QByteArray();
        // The same failure must come out whether another table of the directory is already open or
        // this file is the first to be opened. The second round closes Ayar.db for that.
        for (bool fresh : {false, true}) {
            std::unique_ptr<Table> t = dir.open(table, false);
            if (fresh)
                other.reset(); // the failing file is the first of its store
            QCOMPARE(errorOf([&] { t->Open(); }), error);
            QVERIFY(!t->Active());
        }
        // SQLite by default creates a file that is missing when it opens it, so a refused open
        // could leave an empty table file behind and turn "does not exist" into another error next
        // time.
        QCOMPARE(QFile::exists(path), !before.isEmpty()); // nothing made or removed
        QVERIFY(checkDataDirectory(dir.path()).contains(error));
        // The other tables still open.
        QVERIFY(errorOf([&] { dir.open(u"Ayar.db"_s); }).isEmpty());
    }

    void fileNamesIgnoreLetterCase()
    {
        FILES_ONLY();
        Dir dir;
        QVERIFY(QFile::rename(dir.file(u"StokKart.DB"_s), dir.file(u"stokkart.db"_s)));
        auto t = dir.open(u"StokKart.DB"_s);
        QVERIFY(t->Active());
        // The answer carries the name as it stands on disk, not as it was asked for; a file that
        // is not there gives an empty text.
        QCOMPARE(findFileNoCase(dir.path(), u"STOKKART.DB"_s), dir.file(u"stokkart.db"_s));
        QCOMPARE(findFileNoCase(dir.path(), u"none.db"_s), QString());
        // createDataDirectory returns what it made. An empty list shows that it recognised the
        // renamed file and did not put a second one beside it.
        QCOMPARE(createDataDirectory(dir.path()), QStringList()); // no second StokKart
    }

    void closingDropsAPendingEdit_data()
    {
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<bool>("destroy");
        QTest::newRow("edit, closed") << false << false;
        QTest::newRow("insert, closed") << true << false;
        QTest::newRow("edit, cursor gone") << false << true;
        QTest::newRow("insert, cursor gone") << true << true;
    }
    void closingDropsAPendingEdit()
    {
        QFETCH(bool, inserting);
        QFETCH(bool, destroy);
        Dir dir;
        auto t = dir.open(u"StokKart.DB"_s);
        addStock(*t, u"A"_s);
        if (inserting)
            t->Append();
        else
            t->Edit();
        // The record is changed, so a move would have stored it. Closing the cursor, or destroying
        // it, must throw the change away, and only A is left in the file.
        t->FieldByName(u"Kod"_s)->setAsString(u"B"_s);
        if (destroy)
            t.reset();
        else
            t->Close();
        QCOMPARE(dir.query(u"StokKart.DB"_s, u"SELECT group_concat(Kod) FROM StokKart"_s), u"A"_s);
    }

    void orderNeedsAnIndex()
    {
        Dir dir;
        auto t = dir.open(u"CariKart.db"_s, false);
        t->setIndexFieldNames(u"Kod"_s);
        // On a closed cursor the missing index shows at Open. On an open one, as below with
        // Yetkili, setting the order fails at once and the earlier order stays in force.
        QCOMPARE(errorOf([&] { t->Open(); }), u"CariKart.db: no index for fields 'Kod'"_s);
        t->setIndexFieldNames(u"Unvan"_s);
        t->Open();
        for (const QString& u : {u"Zeki"_s, u"Ali"_s, u"Mert"_s}) {
            t->Append();
            t->FieldByName(u"Unvan"_s)->setAsString(u);
            t->Post();
        }
        QCOMPARE(column(*t, u"Unvan"_s), u"Ali,Mert,Zeki"_s);
        QCOMPARE(errorOf([&] { t->setIndexFieldNames(u"Yetkili"_s); }),
                 u"CariKart.db: no index for fields 'Yetkili'"_s);
        QCOMPARE(column(*t, u"Unvan"_s), u"Ali,Mert,Zeki"_s);
        t->setIndexFieldNames(QString());
        QCOMPARE(column(*t, u"Unvan"_s), u"Zeki,Ali,Mert"_s); // the store's order
    }

    void unknownFieldsAreNamed()
    {
        Dir dir;
        auto t = dir.open(u"CariKart.db"_s);
        // Names are found whatever their letter case, and both calls give the same Field. For an
        // unknown name FindField returns null and FieldByName raises an error, so only the first
        // is fit for asking whether a field exists.
        QCOMPARE(t->FieldByName(u"unvan"_s), t->FieldByName(u"Unvan"_s));
        QVERIFY(t->FindField(u"Yok"_s) == nullptr);
        QCOMPARE(errorOf([&] { t->FieldByName(u"Yok"_s); }),
                 u"Field 'Yok' not found in table CariKart.db"_s);
    }

    // --- data directories ----------------------------------------------------------------

    void newDirectoryPassesTheCheck()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/yeni"_s;
        // The directory does not exist yet and is made along with its six files. A plain temporary
        // directory is used because Dir would have filled it already.
        QCOMPARE(createDataDirectory(dir).size(), 6);
        QCOMPARE(checkDataDirectory(dir), QStringList());
        Table ayar, birim;
        ayar.setDatabaseName(dir);
        ayar.setTableName(u"Ayar.db"_s);
        ayar.Open();
        QCOMPARE(ayar.RecordCount(), 1);
        birim.setDatabaseName(dir);
        birim.setTableName(u"Birimler.db"_s);
        birim.Open();
        QVERIFY(birim.Locate(u"Birim"_s, u"Adet"_s));
        // A second run leaves what is there.
        ayar.Edit();
        ayar.FieldByName(u"Unvan"_s)->setAsString(u"Firma"_s);
        ayar.Post();
        QCOMPARE(createDataDirectory(dir), QStringList());
        // Reopened so that the title is read from the store; the second createDataDirectory must
        // not have put a fresh settings record over it.
        ayar.Close();
        ayar.Open();
        QCOMPARE(ayar.FieldByName(u"Unvan"_s)->AsString(), u"Firma"_s);
    }

    void commandLineCompanion_data()
    {
        // The commands run in order on one directory, and `damage` names a table overwritten just
        // before the check. Exit code and output are those of the last command.
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("init then check")
            << QStringList{u"init"_s, u"check"_s} << QString() << 0 << u"all tables are sound"_s;
        QTest::newRow("demo then check")
            << QStringList{u"demo"_s, u"check"_s} << QString() << 0 << u"all tables are sound"_s;
        QTest::newRow("generate then check")
            << QStringList{u"generate --invoices 30 --lines 90 --stock 20 --customers 5"_s,
                           u"check"_s}
            << QString() << 0 << u"all tables are sound"_s;
        QTest::newRow("damaged") << QStringList{u"init"_s, u"check"_s} << u"Kalems.db"_s << 1
                                 << u"Kalems.db is not a table (not a database file)"_s;
        QTest::newRow("missing") << QStringList{u"check"_s} << QString() << 1
                                 << u"Table does not exist: Fatura.db"_s;
    }
    void commandLineCompanion()
    {
        QFETCH(QStringList, commands);
        QFETCH(QString, damage);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/data"_s;
        QDir().mkpath(dir);
        QString out;
        int code = -1;
        for (const QString& command : commands) {
            if (command == u"check"_s && !damage.isEmpty()) {
                QFile f(dir + u'/' + damage);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(1024, '!'));
            }
            QStringList args = command.split(u' ');
            // The directory belongs right after the command word: "generate --invoices 30" is run
            // as "generate DIR --invoices 30".
            args.insert(1, dir);
            QProcess p;
            p.start(QStringLiteral(VELTRA_DB), args);
            QVERIFY(p.waitForFinished(120000));
            out = QString::fromUtf8(p.readAllStandardOutput());
            code = p.exitCode();
            // The commands before the last only prepare the directory and must succeed, or the
            // final result would say nothing about the check.
            if (command != commands.last())
                QCOMPARE(code, 0);
        }
        QCOMPARE(code, exitCode);
        QVERIFY2(out.contains(output), qPrintable(out));
    }

    void checkNamesWhatAnotherProgramStoredPastTheFields()
    {
        FILES_ONLY();
        Dir dir;
        // Stored by another program: a title longer than its field, amounts beyond the kuruş
        // (the line's total and the invoice's agree at the kuruş).
        dir.sql(u"CariKart.db"_s,
                u"INSERT INTO CariKart (Kod, Unvan) VALUES ('K1', '%1')"_s.arg(QString(101, u'Ş')));
        dir.sql(u"Fatura.db"_s, u"INSERT INTO Fatura (FisNo, AraToplam, Toplam, Yazi_ile, KdvModu) "
                                u"VALUES (7, 1.005, 1.005, 'Bir Lira Bir Krş.', 'Hariç')"_s);
        dir.sql(u"Kalems.db"_s,
                u"INSERT INTO Kalems (FisNo, BToplam, Bkdv) VALUES (7, 1.005, 0)"_s);
        // What a copy checks is not what the records hold: it still passes.
        QCOMPARE(checkDataDirectory(dir.path()), QStringList());
        // Runs the companion's check with optional extra arguments and gives back its exit code
        // and what it printed. It looks at stored values, which checkDataDirectory, passing just
        // above, does not.
        auto check = [&](const QStringList& extra) {
            QProcess p;
            p.start(QStringLiteral(VELTRA_DB), QStringList{u"check"_s, dir.path()} + extra);
            p.waitForFinished(120000);
            return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
        };
        const QStringList named{
            u"CariKart.db, record 1 (code K1), field Unvan: 101 characters, the field holds 100"_s,
            u"Fatura.db, invoice 000007, field AraToplam: 1.005 is not at the kuruş"_s,
            u"Fatura.db, invoice 000007, field Toplam: 1.005 is not at the kuruş"_s,
            u"Kalems.db, line 1 of invoice 000007, field BToplam: 1.005 is not at the kuruş"_s};
        const auto [code, out] = check({});
        QCOMPARE(code, 1);
        for (const QString& n : named)
            QVERIFY2(out.contains(n), qPrintable(out));
        // The raw amounts are off the kuruş but equal once rounded, so they may be named one by
        // one but not reported as totals that disagree.
        QVERIFY2(!out.contains(u"totals disagree"_s), qPrintable(out));

        // The repair rounds the amounts after copying their files; a long text is the user's.
        const auto [repairCode, repaired] = check({u"--repair"_s});
        // Still 1 after the repair, because the title of 101 characters is left as it is. The
        // three rounded amounts are AraToplam and Toplam of the invoice and BToplam of its line.
        QCOMPARE(repairCode, 1);
        QVERIFY2(repaired.contains(u"rounded 3 amounts to the kuruş"_s), qPrintable(repaired));
        QCOMPARE(dir.query(u"Fatura.db"_s, u"SELECT AraToplam, Toplam FROM Fatura"_s),
                 u"1.01|1.01"_s);
        QCOMPARE(dir.query(u"Kalems.db"_s, u"SELECT BToplam FROM Kalems"_s), u"1.01"_s);
        // One copy for each file the repair changed, so what was there before the rounding can
        // still be looked up.
        QCOMPARE(QDir(dir.path()).entryList({u"Fatura.db.onarim-*"_s}).size(), 1);
        QCOMPARE(QDir(dir.path()).entryList({u"Kalems.db.onarim-*"_s}).size(), 1);
        const auto [afterCode, after] = check({});
        QCOMPARE(afterCode, 1);
        QVERIFY2(after.contains(named.first()), qPrintable(after));
        QVERIFY2(!after.contains(u"kuruş"_s), qPrintable(after));
    }

    void demoInvoicesAddUp()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/demo"_s;
        QCOMPARE(veltraDb({u"demo"_s, dir}), 0);
        auto f = std::make_unique<Table>();
        f->setDatabaseName(dir);
        f->setTableName(u"Fatura.db"_s);
        auto k = std::make_unique<Table>();
        k->setDatabaseName(dir);
        k->setTableName(u"Kalems.db"_s);
        // The link is set up by hand, as this directory comes from the companion and not from Dir,
        // and it is in place before either cursor opens.
        k->setIndexFieldNames(u"FisNo"_s);
        k->setMasterSource(f.get());
        k->setMasterFields(u"FisNo"_s);
        f->Open();
        k->Open();
        QVERIFY(f->RecordCount() >= 10);
        int included = 0;
        for (f->First(); !f->Eof(); f->Next()) {
            double sum = 0;
            for (k->First(); !k->Eof(); k->Next())
                sum += k->FieldByName(u"BToplam"_s)->AsFloat();
            QVERIFY(k->RecordCount() > 0);
            // Prices with VAT included: the sub-total is without it.
            if (f->FieldByName(u"KdvModu"_s)->AsString() == u"Dahil"_s) {
                ++included;
                // When prices include VAT, taking it out must leave less than the sum of the
                // lines; the exact amount is not checked. In the other mode the sub-total is the
                // sum rounded to two decimals.
                QVERIFY(f->FieldByName(u"AraToplam"_s)->AsFloat() < sum);
            } else {
                QCOMPARE(f->FieldByName(u"AraToplam"_s)->AsFloat(), std::round(sum * 100) / 100);
            }
            // The discount is taken off the sub-total of the lines.
            QCOMPARE(f->FieldByName(u"Toplam"_s)->AsFloat(),
                     std::round((f->FieldByName(u"AraToplam"_s)->AsFloat() -
                                 f->FieldByName(u"Indirim"_s)->AsFloat() +
                                 f->FieldByName(u"Kdv"_s)->AsFloat()) *
                                100) /
                         100);
        }
        // Makes sure the sample has at least one invoice with VAT included; without one, that
        // branch above would pass unseen.
        QVERIFY(included > 0);
        Table c;
        c.setDatabaseName(dir);
        c.setTableName(u"CariKart.db"_s);
        c.Open();
        QVERIFY(c.RecordCount() >= 20);
        QCOMPARE(c.FieldByName(u"Telefon"_s)->AsString().size(), 15);
        // Running it again refuses to mix a second sample in.
        QCOMPARE(veltraDb({u"demo"_s, dir}), 1);
    }

    void damagedDirectoryFailsTheCheck_data()
    {
        // `problem` is compared as the beginning of the first message only, since for a broken
        // page the rest is worded by SQLite.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing table") << u"remove"_s << u"Table does not exist: StokKart.DB"_s;
        QTest::newRow("overwritten table")
            << u"garbage"_s << u"StokKart.DB is not a table (not a database file)"_s;
        QTest::newRow("broken page") << u"page"_s << u"StokKart.DB: "_s;
    }
    void damagedDirectoryFailsTheCheck()
    {
        FILES_ONLY();
        QFETCH(QString, damage);
        QFETCH(QString, problem);
        Dir dir;
        {
            auto t = dir.open(u"StokKart.DB"_s);
            // 300 records make the file long enough to have pages beyond the first few, which the
            // size check in the page case asks for. The cursor is closed with this block, so the
            // damage is not done under an open connection.
            for (int i = 0; i < 300; ++i)
                addStock(*t, u"KOD%1"_s.arg(i));
        }
        const QString path = dir.file(u"StokKart.DB"_s);
        QFile f(path);
        if (damage == u"remove"_s) {
            QVERIFY(f.remove());
        } else if (damage == u"garbage"_s) {
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, '\x5a'));
        } else {
            // Scribble over the index pages, past the table's own root page.
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            QVERIFY(size > 4 * 4096);
            // Starts 8 bytes into the last 4096 of the file. In a file of 20480 bytes that is
            // offset 16392, and the 2000 bytes end before 18392, so the file's header is untouched
            // and it still opens as a database.
            f.seek(size - 4096 + 8);
            f.write(QByteArray(2000, '\x11'));
        }
        // Closing writes out what QFile still buffers; before that the check could read the file
        // without the damage.
        f.close();
        const QStringList problems = checkDataDirectory(dir.path());
        QVERIFY2(!problems.isEmpty(), "the damage went unnoticed");
        QVERIFY2(problems.first().startsWith(problem), qPrintable(problems.join(u'\n')));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestData)
#include "test_data.moc"
