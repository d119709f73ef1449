// The windows of two workstations on one server: new invoices started at the same moment
// both get a number, each with its own lines. The server is named by VELTRA_TEST_PG_URI;
// without it the tests are skipped.

#include "app/startup.h"
#include "books/invoicedocument.h"
#include "books/storedtotals.h"
#include "books/totals.h"
#include "cards/importwizard.h"
#include "cards/stokkart.h"
#include "controls/dbgrid.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/keys.h"
#include "data/datastore.h"
#include "data/errors.h"
#include "data/serverconfig.h"
#include "data/serverstore.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "invoices/recovery.h"
#include "tests/pg/pgfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

/// A line of the register's current invoice, as the entry window stores it.
void addLine(TCariHareket1& reg, const QString& code, double amount)
{
    // Append and Post work on whatever invoice the register stands on, so the caller must have
    // started or opened one first. The quantity is fixed at 1, which lets the same amount serve as
    // both price and line total: two lines of 20 and 30 give the invoice a subtotal of 50.
    reg.Table2->Append();
    reg.Table2->FieldByName(u"Skodu"_s)->setAsString(code);
    reg.Table2->FieldByName(u"Miktar"_s)->setAsFloat(1);
    reg.Table2->FieldByName(u"BFiyat"_s)->setAsFloat(amount);
    reg.Table2->FieldByName(u"BToplam"_s)->setAsFloat(amount);
    reg.Table2->Post();
}

/// The program started as a user starts it, in a new workstation directory naming a fresh
/// database with tables; what it changed is put back when this goes.
struct StartedOnServer
{
    // The order matters: the directory must name the server and be the current one before
    // runVeltra looks for its data, and the recording dialogs must be installed before it can show
    // anything. A failure here ends the whole test program with qFatal, because QVERIFY leaves by
    // a plain return, and a half-made object would then go on being used.
    explicit StartedOnServer(ServerDatabases& databases)
        : before(QDir::currentPath())
    {
        if (!nameServer(dir.path(), databases.makeWithTables(QStringLiteral(VELTRA_DB))) ||
            !QDir::setCurrent(dir.path()))
            qFatal("cannot make the workstation's directory");
        Dialogs::install(&dialogs);
        // Stays null if the start hands over no windows; a caller checks exitCode and the pointer
        // before it touches forms. Whatever is handed over is owned by forms from here on.
        Forms* made = nullptr;
        exitCode = runVeltra(false, &made);
        forms.reset(made);
    }
    ~StartedOnServer()
    {
        // The windows go first, while the dialogs they may call are still installed and the
        // directory still exists. The current directory is put back in this body because dir, a
        // member, is deleted only after the body has run.
        forms.reset();
        Dialogs::install(nullptr);
        QDir::setCurrent(before);
    }
    // The dialogs and the current directory belong to the whole process, so exactly one object may
    // put them back.
    StartedOnServer(const StartedOnServer&) = delete;
    StartedOnServer& operator=(const StartedOnServer&) = delete;

    QString before;
    QTemporaryDir dir;
    RecordingDialogs dialogs;
    std::unique_ptr<Forms> forms;
    // Holds -1 until runVeltra has returned, so a start that never finished can't be taken for
    // success.
    int exitCode = -1;
};

/// The test server stopped at once (`halt`) or started again (`resume`): a server that goes
/// away and comes back. The server's folder comes from VELTRA_TEST_PG_DIR.
bool serverDoes(const QString& what)
{
    QProcess p;
    // The script gets its command and the server's folder as two arguments.
    p.start(u"bash"_s, {QStringLiteral(VELTRA_SOURCE_DIR) + u"/scripts/pg-test-server.sh"_s, what,
                        qEnvironmentVariable("VELTRA_TEST_PG_DIR")});
    // True only when the script ended within 90 seconds and reported 0. The exit code is read only
    // after the wait succeeded, so a script that never started or hangs counts as a failure too.
    return p.waitForFinished(90000) && p.exitCode() == 0;
}

/// Dialogs that take what the server tells while a message is open, as a real message box's
/// own event loop does.
class WaitingDialogs final : public Dialogs
{
public:
    // Keeps the record and the prepared answers; every call ends up here, so a test can inspect it
    // as it would a plain RecordingDialogs.
    RecordingDialogs recorded;
    void message(const QString& text) override
    {
        recorded.message(text);
        // qWait runs the event loop for 900 ms, so timers and server notices are handled while the
        // caller is still inside its message call. The text is recorded first, so the record keeps
        // the order in which messages opened, even if another one opens during the wait.
        QTest::qWait(900);
    }
    void error(const QString& caption, const QString& text) override
    {
        recorded.error(caption, text);
        QTest::qWait(900);
    }
    // From here on the calls pass straight through without a wait: only message and error let
    // events in.
    Answer yesNo(const QString& text, Icon icon, const QString& caption) override
    {
        return recorded.yesNo(text, icon, caption);
    }
    Answer okCancel(const QString& text) override { return recorded.okCancel(text); }
    Answer yesNoCancel(const QString& text) override { return recorded.yesNoCancel(text); }
    QString openPicture(QWidget* parent, const QString& start) override
    {
        return recorded.openPicture(parent, start);
    }
    QString saveFile(QWidget* parent, const QString& caption, const QString& filter,
                     const QString& start) override
    {
        return recorded.saveFile(parent, caption, filter, start);
    }
    QString openFile(QWidget* parent, const QString& caption, const QString& filter,
                     const QString& start) override
    {
        return recorded.openFile(parent, caption, filter, start);
    }
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& start) override
    {
        return recorded.chooseFolder(parent, caption, start);
    }
    void startProgram(const QString& program, const QStringList& arguments) override
    {
        recorded.startProgram(program, arguments);
    }
    void openUrl(const QString& url) override { recorded.openUrl(url); }
    void runModal(QWidget* window) override { recorded.runModal(window); }
};

/// A table of the server a workstation's directory names, open.
std::unique_ptr<Table> serverTable(const QString& dir, const QString& name)
{
    // The database name given to a table is the workstation's directory, not the server's address;
    // the directory's own configuration leads to the server. The caller owns the open table.
    auto t = std::make_unique<Table>();
    t->setDatabaseName(dir);
    t->setTableName(name);
    t->Open();
    return t;
}

// Opens a table of its own for each count, so the answer doesn't depend on the cursor, filter or
// pending edit of a window's table.
int recordsOf(const QString& dir, const QString& name)
{
    return serverTable(dir, name)->RecordCount();
}

/// The stock cards the typing workstations enter: K1 to K5.
void addStockCards(const QString& dir)
{
    Table stock;
    stock.setDatabaseName(dir);
    stock.setTableName(u"StokKart.DB"_s);
    stock.Open();
    for (int k = 1; k <= 5; ++k) {
        stock.Append();
        stock.FieldByName(u"Kod"_s)->setAsString(u"K%1"_s.arg(k));
        stock.FieldByName(u"Aciklama"_s)->setAsString(u"Kart %1"_s.arg(k));
        // Odd cards get 20 and even ones 10, so invoices made of several cards mix VAT rates. K2
        // has rate 10 and price 2.50, K3 has rate 20 and price 3.75.
        stock.FieldByName(u"Kdv"_s)->setAsFloat(k % 2 ? 20 : 10);
        stock.FieldByName(u"Fiyat1"_s)->setAsFloat(1.25 * k);
        stock.Post();
    }
}

} // namespace

// Each test makes its own fresh database through m_databases, which is why the invoice numbers
// expected below start at 1 whatever ran before. Tests that install dialogs keep their windows in
// an inner block, so that the windows are gone before the dialogs are taken away.
class TestPgWindows : public QObject
{
    Q_OBJECT

    ServerDatabases m_databases;

    /// A fresh database with the tables, and two workstations' directories naming it (the
    /// second through a connection of its own).
    QString twoStations(QTemporaryDir& first, QTemporaryDir& second)
    {
        const QString uri = m_databases.makeWithTables(QStringLiteral(VELTRA_DB));
        // Both strings lead to the same database and differ only in the added application_name.
        // The windows of both stations live in this one process, so without that difference they
        // would not be two separate workstations to the server.
        if (!nameServer(first.path(), uri) ||
            !nameServer(second.path(), uri + u" application_name=veltra_second"_s))
            qFatal("cannot name the server");
        return uri;
    }

private slots:
    void initTestCase()
    {
        // Skipping inside initTestCase makes Qt Test skip every test of the class, so the tests
        // need no check of their own for the server.
        SKIP_WITHOUT_SERVER();
        DataStore::setConfiguredServers(true);
    }

    void theProgramStartsOnTheServerItsDirectoryNames()
    {
        StartedOnServer started(m_databases);
        // Checked before the windows are used: after a failed start there may be none.
        QCOMPARE(started.exitCode, 0);
        Forms* made = started.forms.get();
        QVERIFY(made != nullptr);
        const QTemporaryDir& dir = started.dir;
        // A good start asks and tells nothing. The text is fetched with value(0), which gives an
        // empty entry for an empty list, where an index would be out of range.
        QVERIFY2(started.dialogs.calls.isEmpty(), qPrintable(started.dialogs.calls.value(0).text));
        // The templates came from the server; no table file, lock or copy is made here.
        QVERIFY(QFile::exists(dir.filePath(u"Rapor.frf"_s)));
        QVERIFY(QFile::exists(dir.filePath(u"Finans.frf"_s)));
        // The search ignores case, so a table file written under any spelling of the name would be
        // found.
        QVERIFY(findFileNoCase(dir.path(), u"Fatura.db"_s).isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(u".veltra.lock"_s)));
        // The windows read the server: the company record init made.
        QCOMPARE(made->CariHareket1->Table1->RecordCount(), 0);
    }

    void theImportWindowImportsIntoTheServer()
    {
        StartedOnServer started(m_databases);
        QCOMPARE(started.exitCode, 0);
        Forms* made = started.forms.get();
        const QTemporaryDir& dir = started.dir;
        RecordingDialogs& dialogs = started.dialogs;
        QFile csv(dir.filePath(u"stok.csv"_s));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // Two cards with two different units, of which only one is expected to be added below: the
        // other is already among the units in the database.
        csv.write("Stok Kodu;Açıklama;Birim\nZ1;Zeytin;Adet\nZ2;Işıldak;Kangal\n");
        csv.close();
        // The answer to the file question has to be waiting before the wizard's choose button is
        // clicked, as the click asks for it at once.
        dialogs.files << csv.fileName();
        CardImport::Result result;
        // Called while the wizard would be running modally, this plays the user: it chooses the
        // file, imports, and copies the result out while the wizard still exists. The checks after
        // the click on ImportButton rely on that copy.
        dialogs.onModal = [&](QWidget* w) {
            auto* wizard = qobject_cast<ImportWizard*>(w);
            QVERIFY(wizard);
            QTest::mouseClick(wizard->findChild<QWidget*>(u"ChooseButton"_s), Qt::LeftButton);
            QTest::mouseClick(wizard->findChild<QWidget*>(u"ImportButton"_s), Qt::LeftButton);
            result = wizard->result();
        };
        QTest::mouseClick(made->StokKart1->ImportButton, Qt::LeftButton);
        QVERIFY(result.stored);
        QCOMPARE(result.added, 2);
        QCOMPARE(result.unitsAdded, 1);
        // The window shows them from the server, found by their search keys; the copy of the
        // table before the import is a table file in the workstation's directory.
        Table* cards = made->StokKart1->Table1;
        QCOMPARE(cards->RecordCount(), 2);
        cards->setFilterOptions(Table::foCaseInsensitive);
        cards->setFilter(u"[Aciklama]='IŞI*'"_s);
        cards->setFiltered(true);
        QCOMPARE(cards->RecordCount(), 1);
        QCOMPARE(cards->FieldByName(u"Kod"_s)->AsString(), u"Z2"_s);
        QVERIFY(QFile::exists(result.backup + u"/StokKart.DB"_s));
        QVERIFY(findFileNoCase(dir.path(), u"StokKart.DB"_s).isEmpty());
    }

    void twoProgramsStoringNewInvoicesTogetherGetTwoNumbers()
    {
        const QString uri = m_databases.makeWithTables(QStringLiteral(VELTRA_DB));
        QTemporaryDir first, second;
        QVERIFY(nameServer(first.path(), uri));
        QVERIFY(nameServer(second.path(), uri));
        QProcess a, b;
        // Both programs are started before either is waited for, so they really run side by side.
        // The second argument is the stock code of the line each stores, which tells their lines
        // apart later.
        a.start(QStringLiteral(PG_INVOICESTATION), {first.path(), u"A1"_s});
        b.start(QStringLiteral(PG_INVOICESTATION), {second.path(), u"B1"_s});
        // Both have taken the next number and stored a line under it.
        for (QProcess* p : {&a, &b}) {
            // This loop is the meeting point: neither program is allowed to go on until both have
            // said ready, so both hold the same next number when they store. Without it one could
            // finish before the other began and the test would prove nothing.
            QVERIFY(p->waitForReadyRead(60000));
            QCOMPARE(p->readLine().trimmed(), QByteArray("ready"));
        }
        // The newline is the signal to store the invoice; the two are sent back to back so that
        // the stores compete.
        a.write("\n");
        b.write("\n");
        QStringList numbers;
        for (QProcess* p : {&a, &b}) {
            QVERIFY(p->waitForFinished(60000));
            // The "ready" line has been read already, so what is left of the output is the number
            // under which the program stored its invoice.
            const QString out = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
            QVERIFY2(p->exitCode() == 0, qPrintable(out));
            numbers.append(out);
        }
        // Which program wins is left to chance, so the numbers are sorted before they are
        // compared.
        numbers.sort();
        QCOMPARE(numbers, (QStringList{u"1"_s, u"2"_s}));
        // Each with its own line.
        Table lines;
        lines.setDatabaseName(first.path());
        lines.setTableName(u"Kalems.db"_s);
        lines.Open();
        QCOMPARE(lines.RecordCount(), 2);
        QVERIFY(lines.Locate(u"Skodu"_s, u"A1"_s));
        const double fisA = lines.FieldByName(u"FisNo"_s)->AsFloat();
        QVERIFY(lines.Locate(u"Skodu"_s, u"B1"_s));
        // Either line may belong to invoice 1, so the sum is checked: 1 + 2 gives 3, while two
        // lines under the same number would give 2 or 4.
        QCOMPARE(fisA + lines.FieldByName(u"FisNo"_s)->AsFloat(), 3.0);
    }

    void newInvoicesStartedTogetherGetTheirOwnNumbers()
    {
        QTemporaryDir first, second;
        twoStations(first, second);
        RecordingDialogs dialogs;
        Dialogs::install(&dialogs);
        {
            // The inner block closes both sets of windows before the dialogs are uninstalled and
            // before the tables are read again below.
            Forms a(first.path());
            Forms b(second.path());
            TCariHareket1& ra = *a.CariHareket1;
            TCariHareket1& rb = *b.CariHareket1;
            // Both take the next number before either stores its invoice.
            ra.appendNewInvoice();
            rb.appendNewInvoice();
            QCOMPARE(ra.Table1->FieldByName(u"FisNo"_s)->AsFloat(), 1.0);
            // The number shown while an invoice is being entered is provisional: both show 1, and
            // only storing decides who keeps it.
            QCOMPARE(rb.Table1->FieldByName(u"FisNo"_s)->AsFloat(), 1.0);
            addLine(ra, u"A1"_s, 10);
            addLine(rb, u"B1"_s, 20);
            addLine(rb, u"B2"_s, 30);
            a.FaturaIslem1->ToolButton2Click();
            // Drops what the first store reported, so that the count and the indexes below concern
            // the second workstation alone.
            dialogs.calls.clear();
            b.FaturaIslem1->ToolButton2Click();
            // The order counts: the user first learns that the number changed from 1 to 2, then
            // that the invoice is stored.
            QCOMPARE(dialogs.calls.size(), 2);
            QCOMPARE(dialogs.calls[0].text,
                     u"000001 numaralı fişi bu arada başka bir kullanıcı kaydetti; fiş 000002 "
                     u"numarasıyla kaydedildi."_s);
            QCOMPARE(dialogs.calls[1].text, u"Kayıt Tamamlandı!"_s);
            QCOMPARE(rb.Table1->FieldByName(u"FisNo"_s)->AsFloat(), 2.0);
        }
        Dialogs::install(nullptr);
        // Each invoice with its own lines and their totals.
        Table invoices;
        invoices.setDatabaseName(first.path());
        invoices.setTableName(u"Fatura.db"_s);
        invoices.Open();
        Table lines;
        lines.setDatabaseName(first.path());
        lines.setTableName(u"Kalems.db"_s);
        lines.setIndexFieldNames(u"FisNo"_s);
        // Ties the lines to the current invoice: each FindKey on invoices below also changes which
        // lines RecordCount and FieldByName see. The index and the master field must both be FisNo
        // for that.
        lines.setMasterSource(&invoices);
        lines.setMasterFields(u"FisNo"_s);
        lines.Open();
        QCOMPARE(invoices.RecordCount(), 2);
        QVERIFY(invoices.FindKey(1));
        QCOMPARE(lines.RecordCount(), 1);
        QCOMPARE(lines.FieldByName(u"Skodu"_s)->AsString(), u"A1"_s);
        QCOMPARE(invoices.FieldByName(u"AraToplam"_s)->AsFloat(), 10.0);
        QVERIFY(invoices.FindKey(2));
        QCOMPARE(lines.RecordCount(), 2);
        // 20 + 30 from the second workstation. If the first one's line of 10 had come under this
        // number, it would be 60.
        QCOMPARE(invoices.FieldByName(u"AraToplam"_s)->AsFloat(), 50.0);
    }

    void aLineChangedOnTwoWorkstationsHasOneWayOut()
    {
        QTemporaryDir first, second;
        twoStations(first, second);
        RecordingDialogs dialogs;
        Dialogs::install(&dialogs);
        {
            Forms a(first.path());
            Forms b(second.path());
            InvoiceDocument& da = *a.invoice();
            InvoiceDocument& db = *b.invoice();
            da.newInvoice();
            da.setLineValue(u"Miktar"_s, 1.0);
            da.setLineValue(u"BFiyat"_s, 10.0);
            // Stores the line as 1 × 10. The steps below change its quantity from both sides.
            da.quantityOrPriceEntered();
            da.save();
            QCOMPARE(da.number(), 1.0);
            QCOMPARE(a.invoiceLineTable()->RecordCount(), 1);
            QCOMPARE(a.invoiceLineTable()->FieldByName(u"FisNo"_s)->AsFloat(), 1.0);
            // Waiting this way runs the event loop, which both sets of windows share, so the
            // second workstation can take in the new invoice before it opens it.
            QTest::qWait(800); // the second workstation hears of it
            // Both open the invoice; the second types a quantity, the first stores another.
            QVERIFY(db.open(1));
            QCOMPARE(b.invoiceLineTable()->RecordCount(), 1);
            // The second workstation begins its edit before the first one stores, so its 3 is
            // based on the quantity 1 that is about to be replaced.
            db.editLine();
            db.setLineValue(u"Miktar"_s, 3.0);
            QVERIFY(da.open(1));
            da.editLine();
            da.setLineValue(u"Miktar"_s, 2.0);
            // Works out the line again as 2 × 10 = 20, the total the second workstation must show
            // once it has given up its own change.
            da.quantityOrPriceEntered();
            da.save();
            QTest::qWait(800);
            // The second's store is refused, once; coming back to its register tries nothing.
            QCOMPARE(b.invoiceLineTable()->state(), Table::dsEdit);
            // News of the other store must not overwrite typing: the line is still in edit, still
            // modified, and still reads 3.
            QVERIFY(b.invoiceLineTable()->Modified());
            QCOMPARE(b.invoiceLineTable()->FieldByName(u"Miktar"_s)->AsFloat(), 3.0);
            QVERIFY_THROWS_EXCEPTION(ChangedElsewhereError, b.FaturaIslem1->ToolButton2Click());
            // The table remembers the refusal. That is what lets the activation below pass
            // silently, instead of trying the same store and failing again each time the user
            // returns to the window.
            QVERIFY(b.invoiceLineTable()->Conflicted());
            dialogs.clear();
            b.CariHareket1->FormActivate();
            QVERIFY(dialogs.calls.isEmpty());
            // Vazgeç: the stored line is shown and nothing is in edit any more.
            b.FaturaIslem1->ToolButton3Click();
            QVERIFY(!db.editing());
            QCOMPARE(b.invoiceLineTable()->state(), Table::dsBrowse);
            // Cancelling shows 2, which the first workstation stored, and not the 1 this one read
            // when its edit began.
            QCOMPARE(b.invoiceLineTable()->FieldByName(u"Miktar"_s)->AsFloat(), 2.0);
            QCOMPARE(b.invoiceTable()->FieldByName(u"Toplam"_s)->AsFloat(), 20.0);
            b.CariHareket1->FormActivate();
            QVERIFY(dialogs.calls.isEmpty());
        }
        Dialogs::install(nullptr);
    }

    void aWorkstationKilledWhileTyping_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("offered back: Yes") << u"yes"_s;
        // Both answers settle the draft for good, but with different results: Yes keeps its three
        // lines, No removes them.
        QTest::newRow("offered back: No") << u"no"_s;
        QTest::newRow("removed by check --repair") << u"repair"_s;
    }
    void aWorkstationKilledWhileTyping()
    {
        QFETCH(QString, then);
        const QString uri = m_databases.makeWithTables(QStringLiteral(VELTRA_DB));
        QTemporaryDir killed, other;
        QVERIFY(nameServer(killed.path(), uri));
        QVERIFY(nameServer(other.path(), uri + u" application_name=veltra_other"_s));
        // The cards must be there before the typist starts, since its lines are entered from them.
        addStockCards(other.path());
        // A workstation types three lines of a new invoice and is killed in the fourth.
        QProcess typist;
        // The arguments after the directory are the station, the number of invoices and the lines
        // of each. Twenty lines are far more than needed, so the program is still typing when it
        // is killed.
        typist.start(QStringLiteral(PG_TYPIST), {killed.path(), u"1"_s, u"1"_s, u"20"_s, u"7"_s});
        QByteArray said;
        while (!said.contains("line 0 2") && typist.waitForReadyRead(60000))
            said += typist.readAllStandardOutput();
        QVERIFY2(said.contains("line 0 2"), said.constData());
        // kill gives the program no chance to tidy up, so its three stored lines stay on the
        // server without an invoice.
        typist.kill();
        QVERIFY(typist.waitForFinished(10000));

        RecordingDialogs dialogs;
        Dialogs::install(&dialogs);
        {
            // Another workstation stores an invoice meanwhile: it gets the first number and its
            // own line alone.
            Forms b(other.path());
            InvoiceDocument& doc = *b.invoice();
            doc.newInvoice();
            doc.setLineValue(u"Miktar"_s, 1.0);
            doc.setLineValue(u"BFiyat"_s, 5.0);
            doc.quantityOrPriceEntered();
            doc.save();
            // The unfinished invoice of the killed program has not used up a number: this one gets
            // 1, and its single line shows that none of the abandoned lines were drawn in.
            QCOMPARE(doc.number(), 1.0);
            QCOMPARE(b.invoiceLineTable()->RecordCount(), 1);
        }
        // The check of the server names what was left.
        QProcess check;
        // The check is run in two forms: through the workstation's directory when it repairs, and
        // through the server's address when it only reports.
        check.start(QStringLiteral(VELTRA_DB),
                    then == u"repair"_s ? QStringList{u"check"_s, killed.path(), u"--repair"_s}
                                        : QStringList{u"check"_s, u"--server"_s, uri});
        QVERIFY(check.waitForFinished(60000));
        const QString checked = QString::fromUtf8(check.readAllStandardOutput());
        QVERIFY2(checked.contains(u"3"_s), qPrintable(checked));
        if (then == u"repair"_s) {
            QVERIFY2(checked.contains(u"removed the lines"_s), qPrintable(checked));
            // absolutePath gives the parent of the workstation's directory. The copy of the
            // removed lines is written there, where deleting the temporary directory doesn't reach
            // it, so the test removes it itself.
            const QStringList copies = QDir(QFileInfo(killed.path()).absolutePath())
                                           .entryList({u"sahipsiz-satirlar-*.csv"_s}, QDir::Files);
            QVERIFY(!copies.isEmpty());
            for (const QString& c : copies)
                QFile::remove(QDir(QFileInfo(killed.path()).absolutePath()).filePath(c));
        } else {
            // Without --repair, finding abandoned lines is reported by exit code 1, and the lines
            // stay for the next step.
            QCOMPARE(check.exitCode(), 1);
        }
        {
            // The killed workstation starts again: its invoice is offered back.
            dialogs.answers = {then == u"yes"_s ? Dialogs::Answer::Yes : Dialogs::Answer::No};
            Forms a(killed.path());
            // recoverDraft returns true when there was something to offer, whether the user takes
            // it or not; after a repair nothing is left to offer.
            QCOMPARE(recoverDraft(a), then != u"repair"_s);
            if (then != u"repair"_s)
                QCOMPARE(dialogs.texts(u"yesNo"_s),
                         QStringList{u"Kaydedilmemiş fatura bulundu (000002, 3 satır). "
                                     u"Geri yüklensin mi?"_s});
            if (then == u"yes"_s) {
                QCOMPARE(a.invoiceTable()->FieldByName(u"FisNo"_s)->AsFloat(), 2.0);
                QCOMPARE(a.invoiceLineTable()->RecordCount(), 3);
                QVERIFY(a.invoiceTable()->FieldByName(u"Toplam"_s)->AsFloat() > 0);
            }
            // A second call finds nothing in all three cases: an answered draft must not be
            // offered again.
            QVERIFY(!recoverDraft(a));
        }
        Dialogs::install(nullptr);
        // Yes leaves three recovered lines and the other workstation's one, 4 in all. After No or
        // the repair only that one remains.
        QCOMPARE(recordsOf(other.path(), u"Kalems.db"_s), then == u"yes"_s ? 4 : 1);
    }

    void theRepairLeavesAnInvoiceBeingEnteredAlone()
    {
        const QString uri = m_databases.makeWithTables(QStringLiteral(VELTRA_DB));
        QTemporaryDir station;
        QVERIFY(nameServer(station.path(), uri));
        RecordingDialogs dialogs;
        Dialogs::install(&dialogs);
        {
            Forms a(station.path());
            InvoiceDocument& doc = *a.invoice();
            doc.newInvoice();
            doc.setLineValue(u"Miktar"_s, 2.0);
            doc.setLineValue(u"BFiyat"_s, 5.0);
            doc.quantityOrPriceEntered(); // the line is stored, under the draft
            QProcess check;
            check.setWorkingDirectory(station.path());
            // The repair runs while the windows of this process still hold the draft. Its stored
            // line has no invoice yet, just like the lines of a killed workstation, and the repair
            // has to tell the two apart.
            check.start(QStringLiteral(VELTRA_DB), {u"check"_s, u"--server"_s, uri, u"--repair"_s});
            QVERIFY(check.waitForFinished(60000));
            const QString out = QString::fromUtf8(check.readAllStandardOutput());
            QVERIFY2(out.contains(u"left alone"_s), qPrintable(out));
            // Still there, and stored with the invoice.
            doc.save();
            QCOMPARE(doc.number(), 1.0);
            QCOMPARE(a.invoiceLineTable()->RecordCount(), 1);
            // 2 × 5 = 10: the line that was stored before the repair ran is the one the invoice is
            // stored with.
            QCOMPARE(a.invoiceTable()->FieldByName(u"Toplam"_s)->AsFloat(), 10.0);
        }
        Dialogs::install(nullptr);
    }

    void theServerGoesAwayAndComesBack_data()
    {
        QTest::addColumn<bool>("storeWhileAway");
        QTest::newRow("during an edit") << false;
        QTest::newRow("during a save") << true;
    }
    void theServerGoesAwayAndComesBack()
    {
        QFETCH(bool, storeWhileAway);
        if (qEnvironmentVariableIsEmpty("VELTRA_TEST_PG_DIR"))
            QSKIP("the test server's folder (VELTRA_TEST_PG_DIR) is needed to stop and start it");
        const QString uri = m_databases.makeWithTables(QStringLiteral(VELTRA_DB));
        QTemporaryDir station;
        QVERIFY(nameServer(station.path(), uri));
        RecordingDialogs dialogs;
        Dialogs::install(&dialogs);
        {
            Forms a(station.path());
            InvoiceDocument& doc = *a.invoice();
            doc.newInvoice();
            doc.setLineValue(u"Miktar"_s, 2.0);
            doc.setLineValue(u"BFiyat"_s, 5.0);
            // The two lines are left in different states on purpose: this one, 2 × 5 = 10, is
            // already on the server when it halts, while the next, 7.5, exists only in the window.
            doc.quantityOrPriceEntered(); // stored, under the draft
            doc.addLine();
            doc.setLineValue(u"Miktar"_s, 1.0);
            doc.setLineValue(u"BFiyat"_s, 7.5);
            doc.setLineValue(u"BToplam"_s, 7.5); // being typed
            // (The test server writes its log lazily: what it took is on its disk by now.)
            QTest::qWait(700);
            QVERIFY(serverDoes(u"halt"_s));
            // A failed check returns from the test at once; the guard starts the server again even
            // then, so that later tests don't find it halted. When all goes well the script is
            // simply told to resume a second time.
            const auto resumed = qScopeGuard([] { serverDoes(u"resume"_s); });
            QTest::qWait(300);
            if (storeWhileAway) {
                try {
                    a.FaturaIslem1->ToolButton2Click();
                    QFAIL("stored with the server away");
                } catch (const EngineError& e) {
                    QCOMPARE(e.message(), u"Sunucuya bağlantı koptu; yeniden bağlanılıyor…"_s);
                }
            } else {
                // Noticed between the user's actions; the typing goes on meanwhile.
                const auto store =
                    std::dynamic_pointer_cast<ServerStore>(DataStore::of(a.invoiceTable()));
                // Nothing asks the server for anything here: the store has to notice the loss by
                // itself while the event loop runs, within five seconds.
                QTRY_VERIFY_WITH_TIMEOUT(!store->connected(), 5000);
                doc.setLineValue(u"Aciklama"_s, u"Bekleyen"_s);
            }
            // The edit is kept as it was.
            QVERIFY(doc.isNew());
            // After the failed store or the continued typing, the invoice is still new and the
            // unfinished line still holds its 7.5, so nothing has to be typed again.
            QCOMPARE(a.invoiceLineTable()->FieldByName(u"BToplam"_s)->AsFloat(), 7.5);
            QVERIFY(serverDoes(u"resume"_s));
            const auto store =
                std::dynamic_pointer_cast<ServerStore>(DataStore::of(a.invoiceTable()));
            QVERIFY(store);
            // The same windows and the same edit must survive the reconnection; nothing is
            // reopened here.
            QTRY_VERIFY_WITH_TIMEOUT(store->connected(), 30000);
            dialogs.clear();
            a.FaturaIslem1->ToolButton2Click();
            QCOMPARE(dialogs.texts(u"message"_s), QStringList{u"Kayıt Tamamlandı!"_s});
            QCOMPARE(doc.number(), 1.0);
            QCOMPARE(a.invoiceLineTable()->RecordCount(), 2);
            // 10 from the line stored before the halt and 7.5 from the one that was only being
            // typed.
            QCOMPARE(a.invoiceTable()->FieldByName(u"AraToplam"_s)->AsFloat(), 17.5);
        }
        Dialogs::install(nullptr);
        // Counted through a new table after the windows have closed. In the row that tried to save
        // while the server was away, a second invoice here would mean that the failed attempt had
        // been stored after all.
        QCOMPARE(recordsOf(station.path(), u"Fatura.db"_s), 1); // stored once
    }

    void aStoreWhoseAnswerIsLostIsStoredOnce()
    {
        const QString uri = m_databases.makeWithTables(QStringLiteral(VELTRA_DB));
        QTemporaryDir station;
        QVERIFY(nameServer(station.path(), uri));
        RecordingDialogs dialogs;
        Dialogs::install(&dialogs);
        {
            Forms a(station.path());
            InvoiceDocument& doc = *a.invoice();
            doc.newInvoice();
            for (int i = 0; i < 2; ++i) {
                if (i > 0)
                    doc.addLine();
                doc.setLineValue(u"Miktar"_s, 1.0);
                // The prices are 10 and 11, so the subtotal read at the end must be 21.
                doc.setLineValue(u"BFiyat"_s, 10.0 + i);
                doc.quantityOrPriceEntered();
            }
            // The server takes the store; its answer never comes back.
            qputenv("VELTRA_TEST_LOSE_COMMIT_ANSWER", "1");
            // The variable is set only now, after both lines have been entered, so the answer that
            // gets lost is the one to the invoice's own store. The user sees the same message as
            // for any lost connection, since at that moment nobody can tell whether the store was
            // taken.
            try {
                a.FaturaIslem1->ToolButton2Click();
                QFAIL("the store was answered");
            } catch (const EngineError& e) {
                QCOMPARE(e.message(), u"Sunucuya bağlantı koptu; yeniden bağlanılıyor…"_s);
            }
            const auto store =
                std::dynamic_pointer_cast<ServerStore>(DataStore::of(a.invoiceTable()));
            QTRY_VERIFY_WITH_TIMEOUT(store->connected(), 30000);
            // Nothing is stored a second time: the invoice is there, as stored.
            QVERIFY(!doc.isNew());
            // By now the document knows it is no longer new. Clicking again raises an error and
            // leaves number 1 with its two lines, where a blind retry would have made a second
            // invoice.
            QVERIFY_THROWS_EXCEPTION(EngineError, a.FaturaIslem1->ToolButton2Click());
            QCOMPARE(a.invoiceTable()->FieldByName(u"FisNo"_s)->AsFloat(), 1.0);
            QCOMPARE(a.invoiceLineTable()->RecordCount(), 2);
        }
        Dialogs::install(nullptr);
        // Read back through a table of its own, to see what the server holds and not what the
        // windows remember.
        const auto invoices = serverTable(station.path(), u"Fatura.db"_s);
        QCOMPARE(invoices->RecordCount(), 1);
        QCOMPARE(invoices->FieldByName(u"AraToplam"_s)->AsFloat(), 21.0);
    }

    void terminationEndsTheProgramAtOnce_data()
    {
        QTest::addColumn<bool>("serverAway");
        QTest::newRow("the server there") << false;
        QTest::newRow("the server away") << true;
    }
    void terminationEndsTheProgramAtOnce()
    {
        QFETCH(bool, serverAway);
        if (serverAway && qEnvironmentVariableIsEmpty("VELTRA_TEST_PG_DIR"))
            QSKIP("the test server's folder (VELTRA_TEST_PG_DIR) is needed to stop and start it");
        const QString uri = m_databases.makeWithTables(QStringLiteral(VELTRA_DB));
        QTemporaryDir station;
        QVERIFY(nameServer(station.path(), uri));
        QProcess veltra;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program open its windows on a machine without a display.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        veltra.setProcessEnvironment(env);
        veltra.start(QStringLiteral(VELTRA_APP), {u"--data"_s, station.path()});
        QVERIFY(veltra.waitForStarted());
        QTest::qWait(2500); // the windows are up
        // Makes sure that the program is really running before it is told to end; one that had
        // already stopped would say nothing about termination.
        QCOMPARE(veltra.state(), QProcess::Running);
        // The guard is in place before the server is halted, so a halt that fails halfway is
        // followed by a resume as well.
        const auto resumed = qScopeGuard([serverAway] {
            if (serverAway)
                serverDoes(u"resume"_s);
        });
        if (serverAway) {
            QVERIFY(serverDoes(u"halt"_s));
            QTest::qWait(1000);
        }
        QElapsedTimer t;
        t.start();
        veltra.terminate(); // SIGTERM
        QVERIFY2(veltra.waitForFinished(2000),
                 qPrintable(QString::fromUtf8(veltra.readAllStandardError())));
        QVERIFY(t.elapsed() < 2000);
        // A process killed by an unhandled SIGTERM is reported as CrashExit. NormalExit with code
        // 0 shows that the program took the signal and ended through its own exit, even with no
        // server to answer it.
        QCOMPARE(veltra.exitStatus(), QProcess::NormalExit);
        QCOMPARE(veltra.exitCode(), 0);
    }

    void anotherWorkstationsChangeArrivingAnywhere()
    {
        QTemporaryDir first, second;
        twoStations(first, second);
        WaitingDialogs dialogs;
        Dialogs::install(&dialogs);
        {
            Forms a(first.path());
            Forms b(second.path());
            InvoiceDocument& da = *a.invoice();
            da.newInvoice();
            for (int i = 0; i < 150; ++i) {
                if (i > 0)
                    da.addLine();
                da.setLineValue(u"Miktar"_s, 1.0);
                // The line totals run from 1 to 150, so each row can be told from its neighbours.
                da.setLineValue(u"BToplam"_s, double(i + 1));
            }
            da.save();
            TFaturaIslem1* entry = a.FaturaIslem1;
            showForm(entry);
            entry->DBGrid1->setFocus();
            // The first workstation stands on line 10, typing into it, its grid showing lines.
            a.invoiceLineTable()->First();
            // Counted from 0, row 10 is the eleventh line, with total 11. It lies among the thirty
            // that survive the deletions below, so the line being typed is not one of those taken
            // away.
            a.invoiceLineTable()->MoveBy(10);
            da.editLine();
            da.setLineValue(u"Miktar"_s, 4.0);
            entry->DBGrid1->grab();
            // The second takes most of the lines away, and changes the header.
            QTest::qWait(800);
            InvoiceDocument& db = *b.invoice();
            QVERIFY(db.open(1));
            Table* lines = b.invoiceLineTable();
            // Deleting starts at the end: 120 of 150 lines go and the first 30 stay.
            lines->Last();
            for (int i = 0; i < 120; ++i)
                db.deleteLine();
            db.setField(u"BelgeNo"_s, u"B-2"_s);
            db.save();
            // Before it hears of it, the first paints, sums and reads rows that went.
            entry->DBGrid1->grab();
            (void)da.totals();
            // Asks for rows up to 149 although only 30 are left on the server. The values are
            // thrown away: the point is that painting, summing and reading get through it.
            for (int row = 0; row < 150; ++row)
                (void)a.invoiceLineTable()->valueAt(row, 0);
            // Then it hears: the line being typed stays as typed, the record stays the one.
            QTest::qWait(900);
            QCOMPARE(a.invoiceLineTable()->state(), Table::dsEdit);
            QCOMPARE(a.invoiceLineTable()->FieldByName(u"Miktar"_s)->AsFloat(), 4.0);
            QCOMPARE(a.invoiceTable()->FieldByName(u"FisNo"_s)->AsFloat(), 1.0);
            entry->DBGrid1->grab();
            // Storing it while a message is open and the second stores again meanwhile.
            QTimer::singleShot(300, [&] {
                db.setField(u"BelgeNo"_s, u"B-3"_s);
                db.save();
            });
            try {
                // Both outcomes are accepted, as the timing decides between them: the store goes
                // through, or it is refused and cancelled. Either way the document must end up out
                // of edit with 30 lines.
                entry->ToolButton2Click();
            } catch (const EngineError&) {
                // Refused when the record changed meanwhile: the way out is Vazgeç.
                entry->ToolButton3Click();
            }
            QTest::qWait(900);
            entry->DBGrid1->grab();
            QVERIFY(!da.editing());
            QCOMPARE(a.invoiceLineTable()->RecordCount(), 30);
        }
        Dialogs::install(nullptr);
    }

    void severalWorkstationsTypingAtOnce_data()
    {
        QTest::addColumn<int>("stations");
        QTest::newRow("2 workstations") << 2;
        QTest::newRow("4 workstations") << 4;
        QTest::newRow("8 workstations") << 8;
    }
    void severalWorkstationsTypingAtOnce()
    {
        QFETCH(int, stations);
        const int invoicesEach = 3;
        const int linesEach = 3;
        const QString uri = m_databases.makeWithTables(QStringLiteral(VELTRA_DB));
        QTemporaryDir check;
        QVERIFY(nameServer(check.path(), uri));
        addStockCards(check.path());
        // Every workstation its own program and directory, typing at once.
        std::vector<std::unique_ptr<QTemporaryDir>> dirs;
        std::vector<std::unique_ptr<QProcess>> typists;
        // All programs are started before the loop further down waits for the first. Stations
        // count from 1, and the last argument differs for each of them.
        for (int s = 1; s <= stations; ++s) {
            dirs.push_back(std::make_unique<QTemporaryDir>());
            QVERIFY(nameServer(dirs.back()->path(), uri));
            typists.push_back(std::make_unique<QProcess>());
            typists.back()->start(QStringLiteral(PG_TYPIST),
                                  {dirs.back()->path(), QString::number(s),
                                   QString::number(invoicesEach), QString::number(linesEach),
                                   QString::number(1000 + s)});
        }
        // Which station stored which invoice, as each says.
        std::map<double, int> storedBy;
        // Maps the invoice number to its owner. The programs are waited for one after another
        // while the rest keep running, so the order of waiting doesn't hold them back.
        for (int s = 1; s <= stations; ++s) {
            QProcess& p = *typists[size_t(s - 1)];
            QVERIFY(p.waitForFinished(300000));
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            const QString err = QString::fromUtf8(p.readAllStandardError());
            if (qEnvironmentVariableIsSet("TYPIST_DEBUG"))
                qWarning("%s", qPrintable(err));
            QVERIFY2(p.exitCode() == 0, qPrintable(out + err));
            int told = 0;
            for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
                const QStringList w = line.split(u' ');
                // Only lines of the form "invoice", count, number matter here; whatever else the
                // typist prints is passed over.
                if (w.value(0) != u"invoice"_s)
                    continue;
                const double no = w.value(2).toDouble();
                // Must come before the assignment, which would silently replace the first owner of
                // a number that was given out twice.
                QVERIFY2(!storedBy.count(no),
                         qPrintable(u"number %1 told twice: %2"_s.arg(no).arg(out)));
                // Packs the station and its invoice into one number: invoice 2 of station 3
                // becomes 302.
                storedBy[no] = s * 100 + w.value(1).toInt();
                ++told;
            }
            QCOMPARE(told, invoicesEach);
        }
        // On the server: every invoice stored once, with exactly the lines its workstation
        // typed for it, and totals that are those of its lines.
        Table invoices;
        invoices.setDatabaseName(check.path());
        invoices.setTableName(u"Fatura.db"_s);
        invoices.Open();
        Table lines;
        lines.setDatabaseName(check.path());
        lines.setTableName(u"Kalems.db"_s);
        lines.setIndexFieldNames(u"FisNo"_s);
        lines.setMasterSource(&invoices);
        lines.setMasterFields(u"FisNo"_s);
        lines.Open();
        // With 8 stations this is 24 invoices. Together with the lookup of every number below, it
        // rules out both lost and extra ones.
        QCOMPARE(invoices.RecordCount(), stations * invoicesEach);
        for (invoices.First(); !invoices.Eof(); invoices.Next()) {
            const double no = invoices.FieldByName(u"FisNo"_s)->AsFloat();
            QVERIFY2(storedBy.count(no), qPrintable(u"invoice %1 nobody stored"_s.arg(no)));
            const int owner = storedBy[no];
            // lines follows the current invoice, so this counts the lines under its number alone.
            QCOMPARE(lines.RecordCount(), linesEach);
            std::vector<TotalsLine> counted;
            for (lines.First(); !lines.Eof(); lines.Next()) {
                const int quantity = int(lines.FieldByName(u"Miktar"_s)->AsFloat());
                // The typist puts the owner into the quantity, as owner × 100 plus a remainder
                // below 100: for owner 302 the quantities lie between 30200 and 30299, and the
                // whole-number division gives back 302. A line that landed under another station's
                // invoice shows up here.
                QVERIFY2(quantity / 100 == owner,
                         qPrintable(u"invoice %1 holds a line of %2"_s.arg(no).arg(quantity)));
                counted.push_back({lines.FieldByName(u"BToplam"_s)->AsFloat(),
                                   lines.FieldByName(u"Bkdv"_s)->AsFloat(),
                                   lines.FieldByName(u"Bisk"_s)->AsFloat()});
            }
            // The totals are worked out afresh from the lines on the server and compared with
            // those stored in the invoice, so totals saved from an incomplete set of lines would
            // be noticed.
            QVERIFY2(StoredTotals::agree(invoices, computeTotals(counted, VatMode::Haric)),
                     qPrintable(u"invoice %1: totals"_s.arg(no)));
        }
        // The loop above sees only lines that belong to an invoice. Counting the whole table, 8 ×
        // 3 × 3 = 72 for eight stations, also catches lines left without one.
        QCOMPARE(recordsOf(check.path(), u"Kalems.db"_s), stations * invoicesEach * linesEach);
    }
};

QTEST_MAIN(TestPgWindows)
#include "test_pgwindows.moc"
