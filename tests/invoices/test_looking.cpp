// A stored invoice changes only when its user changes it: looking, moving, previewing and
// leaving store nothing, and what the user did change is never dropped without a word.

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "books/invoicecheck.h"
#include "books/invoicedocument.h"
#include "cards/bulform.h"
#include "cards/carikart.h"
#include "cards/stokkart.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/keys.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "tests/fixture/fixture.h"
#include "tests/invoices/rawtable.h"
#include "tools/demodata.h"

// Lets the answer be a data column of leavingAsks, since QTest keeps its columns in a QVariant.
Q_DECLARE_METATYPE(Dialogs::Answer)

using namespace Qt::StringLiterals;

namespace {

// Sends the key where a real one would go: to the focus widget, otherwise to the active window.
// With neither it does nothing, which the random walk needs once Esc has closed the last window.
void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        w = QApplication::activeWindow();
    if (w)
        QTest::keyClick(w, Qt::Key(key), mods);
}

// Climbs from the focused widget to the nearest one named DB…, Edit… or ComboBox…, as the inner
// editors of grids and combos aren't the controls the tests name. It stops at the window, and
// gives an empty text without a focus.
QString focusName()
{
    QWidget* w = QApplication::focusWidget();
    // A grid's cell editor stands for its grid.
    while (w && !w->objectName().startsWith(u"DB"_s) && !w->objectName().startsWith(u"Edit"_s) &&
           !w->objectName().startsWith(u"ComboBox"_s) && w->parentWidget() && !w->isWindow())
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

void activate(QWidget* window)
{
    showForm(window);
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window))
        qWarning("%s not active", qPrintable(window->objectName()));
}

/// The demo's books with the windows over them; `before` what the files held at the start.
struct Demo
{
    // The order matters: the fixture starts without its windows, the demo books are filled, both
    // snapshots are taken, and only then are the windows built. Anything the windows store on
    // opening therefore already counts as a change.
    Demo()
        : fx(false)
    {
        fillDemoData(fx.dir());
        before = RawTable::allRows(fx.dir());
        beforeBytes = fileBytes();
        fx.make();
    }
    Forms& forms() { return fx.forms(); }
    InvoiceDocument& invoice() { return *fx.forms().invoice(); }
    TFaturaIslem1* entry() { return fx.forms().FaturaIslem1; }
    /// Opens a stored invoice in the active entry window, as the register's Enter does.
    void open(double fisNo)
    {
        QVERIFY(invoice().open(fisNo));
        activate(entry());
    }
    /// A digest of every table file's bytes.
    QStringList fileBytes() const
    {
        // Sorted by name, so two digests can be compared item by item. A file that can't be opened
        // is left out, which also makes the lists differ.
        QStringList out;
        for (const QString& name :
             QDir(fx.dir()).entryList({u"*.db"_s, u"*.DB"_s}, QDir::Files, QDir::Name)) {
            QFile f(QDir(fx.dir()).filePath(name));
            if (f.open(QIODevice::ReadOnly))
                out << name + u' ' +
                           QString::fromLatin1(
                               QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)
                                   .toHex());
        }
        return out;
    }
    // Compares the rows first, because they can name what changed, and then the bytes. The
    // warnings are the only trace of the difference, as the caller gets just true or false.
    bool unchanged() const
    {
        const QStringList now = RawTable::allRows(fx.dir());
        if (now == before) {
            // Not a byte written either: a store of the same values would show here.
            const QStringList bytes = fileBytes();
            if (bytes != beforeBytes)
                qWarning("files written: %s", qPrintable(bytes.join(u", "_s)));
            return bytes == beforeBytes;
        }
        for (int i = 0; i < qMax(now.size(), before.size()); ++i) {
            // value() gives an empty text past the end, so an added or missing row appears against
            // nothing instead of reading out of range.
            const QString a = before.value(i), b = now.value(i);
            if (a != b) {
                qWarning("first change: %s -> %s", qPrintable(a), qPrintable(b));
                break;
            }
        }
        return false;
    }
    AppFixture fx;
    QStringList before;
    QStringList beforeBytes;
};

} // namespace

class TestLooking : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void lookingAfterACustomerSearch_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Tab once") << u"Tab"_s;
        QTest::newRow("preview and close") << u"preview"_s;
        QTest::newRow("arrow keys on the customer") << u"arrows"_s;
        QTest::newRow("through the header and the lines") << u"walk"_s;
    }
    void lookingAfterACustomerSearch()
    {
        FILES_ONLY();
        QFETCH(QString, how);
        Demo demo;
        // One search in the customer window: its cursor, which the lookup lists, keeps only
        // "Çukurova Tarım Ürünleri".
        TCariKart1* customers = demo.forms().CariKart1;
        activate(customers);
        // Index and signal together imitate a pick by the user, as setCurrentIndex alone emits no
        // activated.
        customers->ComboBox1->setCurrentIndex(1);
        Q_EMIT customers->ComboBox1->activated(1); // "Ünvan"
        customers->Edit1->setFocus();
        Ui::type(customers->Edit1, u"çu"_s);
        // The test rests on this: with the list cut down to one customer, the titles of the
        // invoices opened below are not in it.
        QCOMPARE(customers->Table1->RecordCount(), 1);
        customers->close();

        // All three go through the same windows, so something left over from one invoice would
        // show in the next.
        for (const double no : {3.0, 5.0, 7.0}) {
            demo.open(no);
            TFaturaIslem1* entry = demo.entry();
            // Copied before any key is pressed, so a title that changed in the invoice can't also
            // change what it is compared with.
            const QString title = demo.invoice().invoices().FieldByName(u"Unvan"_s)->AsString();
            QCOMPARE(focusName(), u"DBLookupComboBox1"_s);
            // The lookup shows the invoice's own title, though the list no longer holds it.
            QCOMPARE(entry->DBLookupComboBox1->currentText(), title);
            if (how == u"Tab"_s) {
                // Leaving the combo is the risky moment: its text matches no entry of the list and
                // must not be written back as blank or as another customer.
                press(Qt::Key_Tab);
            } else if (how == u"preview"_s) {
                entry->ToolButton5->click();
            } else if (how == u"arrows"_s) {
                // Keys that move the selection in an ordinary combo box. Here they must not put
                // the one customer left in the list into the invoice.
                for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_End})
                    press(key);
                press(Qt::Key_Tab);
            } else {
                // Twelve Tabs lead on from the customer combo, the arrows then move wherever the
                // focus has come to, and Shift+Tab takes one step back.
                for (int i = 0; i < 12; ++i)
                    press(Qt::Key_Tab);
                for (int key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left})
                    press(key);
                press(Qt::Key_Tab, Qt::ShiftModifier);
            }
            QCOMPARE(entry->DBLookupComboBox1->currentText(), title);
            QVERIFY(!demo.invoice().hasUnsavedChanges());
            // F3 with nothing to drop must be harmless, and Esc must close without asking; the
            // empty yesNoCancel list after the loop confirms it.
            press(Qt::Key_F3);
            press(Qt::Key_Escape);
            QVERIFY(!entry->isVisible());
        }
        QVERIFY(demo.fx.dialogs.texts(u"error"_s).isEmpty());
        QVERIFY(demo.fx.dialogs.texts(u"yesNoCancel"_s).isEmpty());
        QVERIFY(demo.unchanged());
    }

    void theModeIsTheInvoices()
    {
        FILES_ONLY();
        Demo demo;
        TFaturaIslem1* entry = demo.entry();
        // Invoice 4 is "Dahil", 5 "Hariç": the combo shows each one's own.
        demo.open(4);
        QCOMPARE(demo.invoice().vatMode(), VatMode::Dahil);
        QCOMPARE(entry->ComboBox1->currentText(), u"Dahil"_s);
        demo.open(5);
        QCOMPARE(entry->ComboBox1->currentText(), u"Hariç"_s);
        // Kept to show further down that the new quantity really was stored; otherwise an
        // unchanged mode would prove nothing.
        const double total = demo.invoice().invoices().FieldByName(u"Toplam"_s)->AsFloat();

        // A quantity changed and stored keeps the invoice "Hariç".
        demo.invoice().lines().First();
        Ui::typeIntoCell(entry->DBGrid1, 3, u"2"_s);
        press(Qt::Key_F2);
        // Reads past the cursors, so it shows what is stored and not what is still pending in the
        // window. The same connection is asked again after the mode changes.
        RawTable fatura(demo.fx.dir(), u"Fatura.db"_s);
        QCOMPARE(fatura.rows(u"SELECT KdvModu FROM Fatura WHERE FisNo = 5"_s),
                 QStringList{u"Hariç"_s});
        QVERIFY(checkInvoiceTotals(demo.fx.dir()).sound());
        QVERIFY(fatura.number("SELECT Toplam FROM Fatura WHERE FisNo = 5") != total);

        // Changing the mode is an edit: dropped at F3, stored with its totals at F2.
        const QStringList stored = RawTable::allRows(demo.fx.dir());
        // The first time the change is dropped with F3, so the combo goes back to "Hariç" and the
        // tables stay as they were. The second time the same steps end with F2 and are stored.
        entry->ComboBox1->setCurrentIndex(1);
        Q_EMIT entry->ComboBox1->activated(1);
        QVERIFY(demo.invoice().hasUnsavedChanges());
        QVERIFY(entry->ToolButton2->isEnabled());
        press(Qt::Key_F3);
        QCOMPARE(entry->ComboBox1->currentText(), u"Hariç"_s);
        QCOMPARE(RawTable::allRows(demo.fx.dir()), stored);
        entry->ComboBox1->setCurrentIndex(1);
        Q_EMIT entry->ComboBox1->activated(1);
        press(Qt::Key_F2);
        QCOMPARE(fatura.rows(u"SELECT KdvModu FROM Fatura WHERE FisNo = 5"_s),
                 QStringList{u"Dahil"_s});
        QVERIFY(checkInvoiceTotals(demo.fx.dir()).sound());

        // A new invoice starts with the mode chosen last; the next stored one shows its own.
        entry->DBEdit4->setFocus();
        press(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(entry->ComboBox1->currentText(), u"Dahil"_s);
        QCOMPARE(demo.invoice().vatMode(), VatMode::Dahil);
        QCOMPARE(focusName(), u"DBLookupComboBox1"_s);
        // Invoice 6 is stored as "Hariç", and its own mode must win over the "Dahil" chosen last.
        demo.open(6);
        QCOMPARE(entry->ComboBox1->currentText(), u"Hariç"_s);
        QVERIFY(demo.fx.dialogs.texts(u"error"_s).isEmpty());
    }

    void thePriceTypedStays()
    {
        AppFixture fx;
        TFaturaIslem1* entry = fx.forms().FaturaIslem1;
        activate(entry);
        entry->ToolButton1->click();
        Table* line = fx.forms().invoiceLineTable();
        // Decimal commas, as a Turkish user types them. 2.5 × 45.75 is 114.375, kept as 114.38.
        Ui::typeIntoCell(entry->DBGrid1, 3, u"2,5"_s);
        Ui::typeIntoCell(entry->DBGrid1, 6, u"45,75"_s);
        QCOMPARE(line->FieldByName(u"BToplam"_s)->AsFloat(), 114.38);
        // Enter passing over the total keeps the price; a new quantity gives its total.
        Ui::typeIntoCell(entry->DBGrid1, 7, QString());
        // Enter in the last column has stored the line and opened a new one, so the cursor steps
        // back to the line under test.
        line->Prior();
        QCOMPARE(line->FieldByName(u"BFiyat"_s)->AsFloat(), 45.75);
        Ui::typeIntoCell(entry->DBGrid1, 3, u"10"_s);
        // 10 × 45.75, which also shows that the price came through unrounded.
        QCOMPARE(line->FieldByName(u"BToplam"_s)->AsFloat(), 457.5);
        // A total typed gives the price.
        entry->DBGrid1->setSelectedIndex(7);
        // A total that was typed does change the price: 500 / 10 = 50.
        Ui::typeIntoCell(entry->DBGrid1, 7, u"500"_s);
        line->Prior();
        QCOMPARE(line->FieldByName(u"BFiyat"_s)->AsFloat(), 50.0);
        QCOMPARE(line->FieldByName(u"BToplam"_s)->AsFloat(), 500.0);
        // Enter over a total with quantity 0 divides by nothing when the total is not typed.
        line->Append();
        Ui::typeIntoCell(entry->DBGrid1, 6, u"3"_s);
        Ui::typeIntoCell(entry->DBGrid1, 7, QString());
        QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
        press(Qt::Key_F2);
        QCOMPARE(fx.dialogs.texts(u"message"_s), QStringList{u"Kayıt Tamamlandı!"_s});
        QVERIFY(checkInvoiceTotals(fx.dir()).sound());
    }

    void leavingAsks_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<Dialogs::Answer>("answer");
        // Two ways out and three answers make six rows; both ways must ask the same question and
        // obey it alike.
        for (const QString& how : {u"Esc"_s, u"close"_s}) {
            QTest::addRow("%s, Evet", qPrintable(how)) << how << Dialogs::Answer::Yes;
            QTest::addRow("%s, Hayır", qPrintable(how)) << how << Dialogs::Answer::No;
            QTest::addRow("%s, İptal", qPrintable(how)) << how << Dialogs::Answer::Cancel;
        }
    }
    void leavingAsks()
    {
        QFETCH(QString, how);
        QFETCH(Dialogs::Answer, answer);
        AppFixture fx;
        TFaturaIslem1* entry = fx.forms().FaturaIslem1;
        activate(entry);
        entry->ToolButton1->click();
        // The two cells are typed before the header field, so that there is a stored line as well
        // as a pending header when the question comes.
        Ui::typeIntoCell(entry->DBGrid1, 3, u"2"_s);
        Ui::typeIntoCell(entry->DBGrid1, 6, u"10"_s);
        entry->DBEdit6->setFocus();
        Ui::type(entry->DBEdit6, u"B-1"_s);
        // Queued before leaving, because the question is asked and answered inside the call that
        // closes the window.
        fx.dialogs.answers << answer;
        if (how == u"Esc"_s)
            press(Qt::Key_Escape);
        else
            entry->close(); // as Alt+F4 does
        QCOMPARE(fx.dialogs.texts(u"yesNoCancel"_s),
                 QStringList{u"Değişiklikler kaydedilsin mi?"_s});
        // Only İptal keeps the window open.
        QCOMPARE(entry->isVisible(), answer == Dialogs::Answer::Cancel);
        RawTable fatura(fx.dir(), u"Fatura.db"_s);
        RawTable kalems(fx.dir(), u"Kalems.db"_s);
        const bool stored = answer == Dialogs::Answer::Yes;
        // The header reaches the file only with Evet; after İptal it is still pending.
        QCOMPARE(fatura.number("SELECT COUNT(*) FROM Fatura"), stored ? 1.0 : 0.0);
        // The line stored while it was typed goes with the invoice dropped.
        QCOMPARE(kalems.number("SELECT COUNT(*) FROM Kalems"),
                 answer == Dialogs::Answer::No ? 0.0 : 1.0);
        if (answer == Dialogs::Answer::Cancel) {
            QVERIFY(fx.forms().invoice()->hasUnsavedChanges());
            QCOMPARE(fx.forms().invoiceTable()->FieldByName(u"BelgeNo"_s)->AsString(), u"B-1"_s);
        } else {
            QVERIFY(checkInvoiceTotals(fx.dir()).sound());
        }
        // Nothing changed: closed without a question.
        fx.dialogs.clear();
        entry->ToolButton1->setEnabled(true);
        // Left out after İptal, where changes are still pending and closing would rightly ask
        // again.
        if (answer != Dialogs::Answer::Cancel) {
            activate(entry);
            entry->close();
            QVERIFY(fx.dialogs.texts(u"yesNoCancel"_s).isEmpty());
        }
    }

    void aCardNeedsACodeOfItsOwn_data()
    {
        QTest::addColumn<bool>("stock");
        QTest::newRow("stock card") << true;
        QTest::newRow("customer card") << false;
    }
    void aCardNeedsACodeOfItsOwn()
    {
        FILES_ONLY();
        QFETCH(bool, stock);
        Demo demo;
        // The casts give both branches the common type Form*, as two pointers to different classes
        // can't meet in one conditional.
        Form* window = stock ? static_cast<Form*>(demo.forms().StokKart1)
                             : static_cast<Form*>(demo.forms().CariKart1);
        Table* cards = stock ? demo.forms().StokKart1->Table1 : demo.forms().CariKart1->Table1;
        DBEdit* code = stock ? demo.forms().StokKart1->DBEdit1 : demo.forms().CariKart1->DBEdit1;
        DBEdit* title = stock ? demo.forms().StokKart1->DBEdit2 : demo.forms().CariKart1->DBEdit2;
        activate(window);
        // Ctrl+N: a new card with the focus on its code, wherever the focus was.
        title->setFocus();
        press(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(cards->state(), Table::dsInsert);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(code));
        title->setFocus();
        Ui::type(title, u"Yeni Kart"_s);
        press(Qt::Key_F2);
        QCOMPARE(demo.fx.dialogs.texts(u"error"_s), QStringList{u"Kod boş olamaz."_s});
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(code));
        // Still inserting: a refused store keeps the card and its typed title for the user to
        // complete.
        QCOMPARE(cards->state(), Table::dsInsert);

        demo.fx.dialogs.clear();
        // Codes the demo's cards already use. The message has to name the card that holds the
        // code, so the user can find it.
        Ui::type(code, stock ? u"AB001"_s : u"C001"_s);
        // Moves away again, so the second refusal has to bring the focus back to the code by
        // itself.
        title->setFocus();
        press(Qt::Key_F2);
        QCOMPARE(demo.fx.dialogs.texts(u"error"_s),
                 QStringList{stock ? u"Bu kod başka bir kartta var: Vida 4x40 (100'lü)"_s
                                   : u"Bu kod başka bir kartta var: Anadolu Gıda Ltd. Şti."_s});
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(code));
        // Two refused stores have reached neither the rows nor the bytes of the files, although
        // the new card is still open.
        QVERIFY(demo.unchanged());

        demo.fx.dialogs.clear();
        Ui::type(code, u"9"_s);
        press(Qt::Key_F2);
        QVERIFY(demo.fx.dialogs.texts(u"error"_s).isEmpty());
        QCOMPARE(cards->state(), Table::dsBrowse);
        // A card's other fields change with its code kept.
        title->setFocus();
        // The card's own code is in the table by now, and the check for duplicates must not count
        // the card against itself.
        Ui::type(title, u"!"_s);
        press(Qt::Key_F2);
        QVERIFY(demo.fx.dialogs.texts(u"error"_s).isEmpty());

        // Esc closes the window, asking first about a card in edit.
        Ui::type(title, u"?"_s);
        // With Hayır the "?" is dropped, the window closes and the cursor is back in browse, with
        // no edit left hanging.
        demo.fx.dialogs.answers << Dialogs::Answer::No;
        press(Qt::Key_Escape);
        QCOMPARE(demo.fx.dialogs.texts(u"yesNoCancel"_s),
                 QStringList{u"Değişiklikler kaydedilsin mi?"_s});
        QVERIFY(!window->isVisible());
        QCOMPARE(cards->state(), Table::dsBrowse);
    }

    void aDeletedLineTakesItsTotalsAlong()
    {
        FILES_ONLY();
        Demo demo;
        TFaturaIslem1* entry = demo.entry();
        demo.open(3);
        entry->DBGrid1->setFocus();
        press(Qt::Key_Down); // the invoice into edit, as any key in the lines does
        QVERIFY(demo.invoice().editing());
        // The answer to the delete question, queued because the trigger returns only after it has
        // been asked.
        demo.fx.dialogs.answers << Dialogs::Answer::Yes;
        entry->SatrSil1->trigger();
        QCOMPARE(demo.fx.dialogs.texts(u"yesNo"_s), QStringList{u"Satır Çıkarılacak?"_s});
        // Nothing but the totals was pending, so the deletion stores them with the invoice and
        // takes it out of edit.
        QVERIFY(!demo.invoice().editing());
        QVERIFY(checkInvoiceTotals(demo.fx.dir()).sound());
        // The same words are expected in the invoice cursor, in the window's panel and in the
        // file, so none of the three may lag behind the deletion.
        const QString words = demo.invoice().invoices().FieldByName(u"Yazi_ile"_s)->AsString();
        QCOMPARE(entry->panelText(1), words);
        QCOMPARE(RawTable(demo.fx.dir(), u"Fatura.db"_s)
                     .rows(u"SELECT Yazi_ile FROM Fatura WHERE FisNo = 3"_s),
                 QStringList{words});

        // With another change of the header pending, that change stays pending.
        entry->DBEdit6->setFocus();
        // Added at the end of the document number, a mark that is easy to find in the cursor and
        // in the file.
        Ui::type(entry->DBEdit6, u"-X"_s);
        entry->DBGrid1->setFocus();
        demo.fx.dialogs.answers << Dialogs::Answer::Yes;
        entry->SatrSil1->trigger();
        // The file's totals fit its lines although the header edit is still open, so the totals
        // are stored without taking the "-X" along.
        QVERIFY(checkInvoiceTotals(demo.fx.dir()).sound());
        QVERIFY(demo.invoice().hasUnsavedChanges());
        QVERIFY(demo.invoice().invoices().FieldByName(u"BelgeNo"_s)->AsString().endsWith(u"-X"_s));
        // F3 drops the pending number. The file must end without "-X", which it would have if the
        // deletion had stored the whole header.
        press(Qt::Key_F3);
        QVERIFY(!RawTable(demo.fx.dir(), u"Fatura.db"_s)
                     .rows(u"SELECT BelgeNo FROM Fatura WHERE FisNo = 3"_s)
                     .constFirst()
                     .endsWith(u"-X"_s));
        QVERIFY(demo.fx.dialogs.texts(u"error"_s).isEmpty());
    }

    void keysOutOfTheGrids()
    {
        AppFixture fx;
        TFaturaIslem1* entry = fx.forms().FaturaIslem1;
        activate(entry);
        entry->ToolButton1->click();
        entry->DBGrid1->setFocus();
        // Ctrl+Tab leaves the lines for the next control, DBEdit11, and Ctrl+Shift+Tab goes back
        // to the customer combo.
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(focusName(), u"DBEdit11"_s);
        // A cell being edited is left as well.
        entry->DBGrid1->setFocus();
        entry->DBGrid1->setSelectedIndex(5);
        // The digit opens the cell editor, which then holds the focus in place of the grid, so the
        // shortcut has to work from there too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_1);
        QVERIFY(entry->DBGrid1->editorWidget());
        // Qt reports Shift+Tab as Key_Backtab with Shift, so that is the key to send.
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(focusName(), u"DBLookupComboBox1"_s);

        // Esc in the lines cancels the row being edited first; a second Esc closes.
        entry->DBGrid1->setFocus();
        // Puts a row into edit, so the first Esc has something of its own to cancel and the window
        // stays open.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y);
        press(Qt::Key_Escape);
        QVERIFY(entry->isVisible());
        fx.dialogs.answers << Dialogs::Answer::No;
        press(Qt::Key_Escape);
        QVERIFY(!entry->isVisible());

        // Tab leaves the card windows' grids.
        for (Form* window :
             {static_cast<Form*>(fx.forms().StokKart1), static_cast<Form*>(fx.forms().CariKart1)}) {
            activate(window);
            DBGrid* grid = window->findChild<DBGrid*>(u"DBGrid1"_s);
            grid->setFocus();
            // Both directions are tried in both windows, since a grid that keeps Tab for its cells
            // would hold a keyboard user inside it.
            press(Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() != grid, qPrintable(window->objectName()));
            grid->setFocus();
            press(Qt::Key_Tab, Qt::ShiftModifier);
            QVERIFY2(QApplication::focusWidget() != grid, qPrintable(window->objectName()));
        }
        QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
    }

    /// A seeded random walk of everything that changes nothing: opening invoices, moving with
    /// Tab and the arrows through every control, previews, the windows one after another,
    /// searches, F3 and Esc. Afterwards every table is as it was, row for row.
    void aWalkThatTypesNothingChangesNothing()
    {
        FILES_ONLY();
        Demo demo;
        // The environment can make the walk longer or shorter. A value that isn't a number reads
        // as 0 and gives a walk without steps.
        const int steps = qEnvironmentVariableIsSet("VELTRA_WALK_STEPS")
                              ? qEnvironmentVariableIntValue("VELTRA_WALK_STEPS")
                              : 1000;
        // The seed is cut to 31 bits because it is read back from the environment as a signed int;
        // the printed number can thus be given again unchanged.
        const quint32 seed = qEnvironmentVariableIsSet("VELTRA_WALK_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("VELTRA_WALK_SEED"))
                                 : quint32(QRandomGenerator::global()->generate() & 0x7fffffff);
        // Printed before the walk starts, so that it is known even if the run breaks off.
        qInfo("walk: %d steps, VELTRA_WALK_SEED=%u", steps, seed);
        QRandomGenerator random(seed);
        Forms& f = demo.forms();
        // Answers that would store: none may be needed.
        for (int i = 0; i < 50; ++i)
            demo.fx.dialogs.answers << Dialogs::Answer::No;
        const QList<Form*> windows{f.CariHareket1, f.FaturaIslem1, f.CariKart1, f.StokKart1};
        const int keys[] = {Qt::Key_Tab,  Qt::Key_Backtab, Qt::Key_Up,       Qt::Key_Down,
                            Qt::Key_Left, Qt::Key_Right,   Qt::Key_PageDown, Qt::Key_Home};
        activate(f.CariHareket1);
        QString log;
        QStringList trail; // the last steps, for a failure to name
        for (int step = 0; step < steps; ++step) {
            // A draw out of 100 weighs the actions: 40 plain keys, 12 register, 10 window changes,
            // 6 previews, 8 searches, 8 F3, 8 Esc, 4 into the lines and 4 into some control.
            // Adding or moving a draw changes the walk that a given seed stands for.
            const int what = int(random.bounded(100));
            if (what < 40) {
                const int key = keys[random.bounded(int(std::size(keys)))];
                // Backtab in the list stands for Shift+Tab and is sent as Tab with Shift.
                press(key == Qt::Key_Backtab ? Qt::Key_Tab : key,
                      key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                log = u"key %1"_s.arg(key);
            } else if (what < 52) {
                // The register: a step, and Enter opens the invoice.
                activate(f.CariHareket1);
                f.CariHareket1->DBGrid1->setFocus();
                press(random.bounded(2) ? Qt::Key_Down : Qt::Key_Up);
                // About half the register steps open an invoice; the others only move the cursor
                // under the entry window.
                if (random.bounded(2))
                    press(Qt::Key_Return);
                log = u"register"_s;
            } else if (what < 62) {
                // Brings up a window even if an earlier Esc closed it, so the walk doesn't run
                // dry.
                activate(windows[random.bounded(int(windows.size()))]);
                log = u"window"_s;
            } else if (what < 68) {
                // The preview button is clicked only when a user could click it too.
                if (f.FaturaIslem1->isVisible() && f.FaturaIslem1->ToolButton5->isEnabled())
                    f.FaturaIslem1->ToolButton5->click();
                log = u"preview"_s;
            } else if (what < 76) {
                // A search in the customer window or the stock finder.
                const bool customers = random.bounded(2);
                QLineEdit* search = customers ? f.CariKart1->Edit1 : f.BulForm1->Edit1;
                activate(customers ? static_cast<QWidget*>(f.CariKart1)
                                   : static_cast<QWidget*>(f.BulForm1));
                search->setFocus();
                search->selectAll();
                const QString letters = u"açbdgiıkmsşuüAÇ"_s;
                Ui::type(search, QString(letters.at(random.bounded(letters.size()))));
                // One search in three is emptied again, which gives the lookup its full list back.
                if (random.bounded(3) == 0)
                    QTest::keyClick(search, Qt::Key_Backspace);
                log = u"search"_s;
            } else if (what < 84) {
                // With the entry window open F3 is aimed at it; otherwise it goes to whatever is
                // in front.
                if (f.FaturaIslem1->isVisible())
                    activate(f.FaturaIslem1);
                press(Qt::Key_F3);
                log = u"F3"_s;
            } else if (what < 92) {
                press(Qt::Key_Escape);
                log = u"Esc"_s;
            } else if (what < 96) {
                // Straight into the lines of the invoice open.
                activate(f.FaturaIslem1);
                f.FaturaIslem1->DBGrid1->setFocus();
                log = u"lines"_s;
            } else {
                // Into any control of the window in front, as a click does.
                QWidget* window = QApplication::activeWindow();
                QList<QWidget*> controls;
                // After Esc there may be no active window at all, and the step then does nothing.
                if (window) {
                    for (QWidget* w : window->findChildren<QWidget*>()) {
                        // Widgets that take no focus are left out, as are hidden and disabled
                        // ones, because a click couldn't put the focus there either.
                        if (w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
                            controls << w;
                    }
                }
                if (!controls.isEmpty()) {
                    QWidget* w = controls.at(random.bounded(int(controls.size())));
                    w->setFocus(Qt::MouseFocusReason);
                    log = u"focus "_s + w->objectName();
                }
            }
            trail << u"%1 %2 in %3"_s.arg(step).arg(log).arg(
                QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                            : QString());
            // Eight steps are enough to show how a failure came about while keeping its message
            // readable.
            if (trail.size() > 8)
                trail.removeFirst();
            log = trail.join(u"; "_s);
            // Checked after each step and not just at the end, so a failure names the step that
            // caused it.
            QVERIFY2(demo.fx.dialogs.texts(u"error"_s).isEmpty(),
                     qPrintable(u"step %1 (%2): %3"_s.arg(step).arg(log).arg(
                         demo.fx.dialogs.texts(u"error"_s).join(u'|'))));
            QVERIFY2(demo.fx.dialogs.texts(u"yesNoCancel"_s).isEmpty(),
                     qPrintable(u"step %1 (%2) asked to store"_s.arg(step).arg(log)));
            // Catches a change while it is only pending in memory; the comparison of the files at
            // the end couldn't see it.
            QVERIFY2(!f.invoice()->hasUnsavedChanges(),
                     qPrintable(u"step %1 (%2) changed the invoice"_s.arg(step).arg(log)));
        }
        // Leaving every window and moving once more stores nothing either.
        for (Form* w : windows)
            w->close();
        f.CariHareket1->Table1->First();
        QVERIFY(demo.fx.dialogs.texts(u"yesNoCancel"_s).isEmpty());
        // The slow comparison with the files runs once, and its message repeats the seed so that
        // the walk can be run again.
        QVERIFY2(demo.unchanged(), qPrintable(u"seed %1"_s.arg(seed)));
    }
};

QTEST_MAIN(TestLooking)
#include "test_looking.moc"
