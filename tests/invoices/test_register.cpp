/*
 * Exercises the invoice register window and its entry window against database files in a temporary
 * fixture directory. A test builds the forms through the fixture, fills Table1 with invoices and
 * Table2 with their lines, then drives buttons, keys, menus or the cursors themselves. Results are
 * read from the cursors and status panels, and where storage matters, by SQL straight from
 * Fatura.db and Kalems.db, so a row merely pending in a cursor is not mistaken for a stored one.
 * Questions, errors and modal runs go to fx.dialogs, which hands back answers queued beforehand
 * and records the texts for checking. Table2 follows the invoice Table1 stands on, so cursor
 * position matters in nearly every scenario.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <sqlite3.h>

#include <memory>

#include "cards/birims.h"
#include "cards/carikart.h"
#include "controls/datasource.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/guard.h"
#include "controls/keys.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "reports/engine/report.h"
#include "tests/fixture/fixture.h"
#include "tests/invoices/rawtable.h"

using namespace Qt::StringLiterals;

namespace {

const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
const QLocale english(QLocale::English, QLocale::UnitedStates);

// Counts by SQL in Kalems.db instead of asking Table2, which shows the lines of the current
// invoice and may hold a line that is still being typed. The number is passed as a double because
// FisNo is a floating-point field.
int storedLines(const QString& dir, double fisNo)
{
    RawTable kalems(dir, u"Kalems.db"_s);
    return int(kalems.number("SELECT COUNT(*) FROM Kalems WHERE FisNo = ?", fisNo));
}

/// The number the lines of the invoice being entered are stored under: its own, or where
/// other workstations enter invoices too, the workstation's own key until it is stored.
double newLinesKey(Forms& forms, double shown)
{
    // A null link value means the lines are filed under the number shown on the invoice. Ask while
    // that invoice is still open, since the link belongs to the line table's present state.
    const QVariant draft = forms.invoiceLineTable()->LinkValue();
    return draft.isNull() ? shown : draft.toDouble();
}

// An invoice that has been appended but not posted is not counted here, which is how numbering()
// tells the two apart.
int storedInvoices(const QString& dir)
{
    RawTable fatura(dir, u"Fatura.db"_s);
    return int(fatura.number("SELECT COUNT(*) FROM Fatura"));
}

/// Stores an invoice (blank amounts stay blank) and its lines through the register's cursors.
void addInvoice(TCariHareket1* reg, double fisNo, const QVariant& toplam = {},
                const QVariant& alinan = {}, const QStringList& lines = {})
{
    // The invoice is posted before its lines are appended: Post leaves Table1 on the new invoice
    // and Table2 is linked to it, so the lines get their number from the link and none is set
    // here. Afterwards Table1 stands on the invoice just added, and tests that need another one
    // must move first.
    Table* t = reg->Table1;
    t->Append();
    t->FieldByName(u"FisNo"_s)->setAsFloat(fisNo);
    // A null variant leaves the field untouched, so it stays blank instead of becoming 0. The sums
    // and the red drawing are both tested with blank amounts.
    if (!toplam.isNull())
        t->FieldByName(u"Toplam"_s)->setAsFloat(toplam.toDouble());
    if (!alinan.isNull())
        t->FieldByName(u"Alinan"_s)->setAsFloat(alinan.toDouble());
    t->Post();
    for (const QString& code : lines) {
        reg->Table2->Append();
        reg->Table2->FieldByName(u"Skodu"_s)->setAsString(code);
        reg->Table2->Post();
    }
}

// Adds a line to whatever invoice is current without posting that invoice, which addInvoice()
// cannot do. orphanLines() needs this for an invoice that is never stored.
void addLine(TCariHareket1* reg, const QString& code)
{
    reg->Table2->Append();
    reg->Table2->FieldByName(u"Skodu"_s)->setAsString(code);
    reg->Table2->Post();
}

/// The grid column whose title is given (the indicator, when it is a column, is skipped).
int gridColumn(DBGrid* grid, const QString& title)
{
    // Columns are looked up by title so that the tests do not depend on their positions or on
    // whether an indicator column comes first. The result is -1 when no title matches, so the
    // titles used here must stay in step with those checked in window().
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == title)
            return c;
    }
    return -1;
}

// The point is in viewport coordinates, so mouse events built from it have to be sent to the
// grid's viewport and not to the grid. Rows count from 0: row 2 is record 3.
QPoint cellCentre(DBGrid* grid, int row, const QString& title = u"Ünvan"_s)
{
    return grid->visualRect(grid->model()->index(row, gridColumn(grid, title))).center();
}

/// Pixels of a cell that are plainly red.
int redPixels(DBGrid* grid, int row, const QString& title)
{
    // The grab is in device pixels while visualRect() is in logical ones, hence the scaling: at a
    // ratio of 2, logical x 10 is read at pixel 20. The cell must be inside the visible viewport,
    // so callers show the window first.
    const QImage image = grid->viewport()->grab().toImage();
    const QRect cell = grid->visualRect(grid->model()->index(row, gridColumn(grid, title)));
    const qreal ratio = image.devicePixelRatio();
    int red = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(int(x * ratio), int(y * ratio));
            // The limits accept strong red and leave out pale blends: (255, 0, 0) counts, while
            // (255, 128, 128) fails on green and blue.
            if (c.red() > 160 && c.green() < 90 && c.blue() < 90)
                ++red;
        }
    }
    return red;
}

// Gives one character for each button from ToolButton1 to ToolButton5, 1 for enabled. "10011"
// therefore means that the second and third are off, and "01100" is the exact opposite.
QString buttonStates(TFaturaIslem1* entry)
{
    QString s;
    for (QToolButton* b : {entry->ToolButton1, entry->ToolButton2, entry->ToolButton3,
                           entry->ToolButton4, entry->ToolButton5})
        s += b->isEnabled() ? u'1' : u'0';
    return s;
}

} // namespace

// A slot ending in _data supplies the rows for the slot it is named after; init() runs before
// every row. The tests build their own AppFixture, so invoices stored by one are not there for the
// next.
class TestRegister : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void window();
    void sums_data();
    void sums();
    void activationFailureKeepsSums();
    void numbering_data();
    void numbering();
    void placeRefresh();
    void openEntry_data();
    void openEntry();
    void modalWhileVisible();
    void collection();
    void redRemaining_data();
    void redRemaining();
    void cascade_data();
    void cascade();
    void cascadeFailureKeepsBoth();
    void returningStoresPending_data();
    void returningStoresPending();
    void entryButtons_data();
    void entryButtons();
    void orphanLines_data();
    void orphanLines();
    void typedNumberKeepsLines();
    void entrySave();
    void entrySaveWhileBrowsing();
    void entryDelete_data();
    void entryDelete();
    void customerChosen_data();
    void customerChosen();
    void unitPickList();
    void printAndDesign_data();
    void printAndDesign();
};

// Test mode redirects Qt's standard locations to separate test directories, so a run does not read
// or write the user's own settings and data.
void TestRegister::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestRegister::init()
{
    // sums() changes the process-wide default locale and ends on an English row. Without this
    // reset the tests after it would start English and their expectations such as "100,00" would
    // fail.
    QLocale::setDefault(turkish);
}

void TestRegister::window()
{
    AppFixture fx;
    // The register is neither shown nor activated in this test, because the panel checks below
    // describe the state before the first activation fills in the counts and sums.
    TCariHareket1* reg = fx.forms().CariHareket1;
    QCOMPARE(reg->windowTitle(), u"Cari Hareket"_s);
    QCOMPARE(reg->size(), QSize(814, 500));
    QCOMPARE(reg->ToolButton3->text(), u"     Yazdır     "_s);

    QStringList titles;
    QList<int> widths;
    for (const GridColumn& c : reg->DBGrid1->Columns()) {
        titles << c.title;
        widths << c.width;
    }
    // Nine titles are compared but just the first seven widths, so the widths of the payment date
    // and telephone columns can change without failing here.
    QCOMPARE(titles, (QStringList{u"Fiş No"_s, u"Ünvan"_s, u"Tarih"_s, u"Belge No"_s, u"Toplam"_s,
                                  u"Alınan"_s, u"Kalan"_s, u"Ödeme Tarihi"_s, u"Telefon"_s}));
    QCOMPARE(widths.mid(0, 7), (QList<int>{46, 170, 61, 82, 85, 82, 91}));

    // Fixed sections as the window starts; the rest stays empty until it becomes active.
    QCOMPARE(reg->panelText(0), u"Kayıt:"_s);
    QCOMPARE(reg->panelText(3), u"Toplamlar:"_s);
    for (int i : {1, 2, 4, 5, 6})
        QVERIFY(reg->panelText(i).isEmpty());

    // Separators are turned into "-" so that the grouping is compared along with the texts.
    // "Düzenle" appears twice on purpose: the first opens the entry window, the second the report
    // design.
    QStringList items;
    for (QAction* a : reg->PopupMenu1->actions())
        items << (a->isSeparator() ? u"-"_s : a->text());
    QCOMPARE(items, (QStringList{u"Tahsilat"_s, u"Düzenle"_s, u"-"_s, u"Yazdır"_s, u"Düzenle"_s,
                                 u"-"_s, u"e-Fatura / e-Arşiv XML (toplu)…"_s}));

    // The entry window starts with only saving and cancelling off.
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    QCOMPARE(buttonStates(entry), u"10011"_s);
    QCOMPARE(entry->windowTitle(), u"Cari İşlem"_s);
    QCOMPARE(entry->size(), QSize(582, 524));
    // Equal minimum and maximum sizes mean the user cannot resize the entry window.
    QCOMPARE(entry->minimumSize(), entry->maximumSize());
    QCOMPARE(entry->panelText(0), u"F2-Kaydet"_s);
    QCOMPARE(entry->ComboBox1->currentText(), u"Hariç"_s);
}

void TestRegister::sums_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QVariantList>("toplam");
    QTest::addColumn<QVariantList>("alinan");
    QTest::addColumn<QStringList>("panels"); // sections 1, 2, 4, 5, 6

    // With no invoices the sums have no digit before the decimal separator: zero is shown as ",00"
    // or ".00", not "0,00".
    QTest::newRow("empty, Turkish") << turkish << QVariantList{} << QVariantList{}
                                    << QStringList{u"0"_s, u"0"_s, u",00"_s, u",00"_s, u",00"_s};
    QTest::newRow("empty, English") << english << QVariantList{} << QVariantList{}
                                    << QStringList{u"0"_s, u"0"_s, u".00"_s, u".00"_s, u".00"_s};
    QTest::newRow("two invoices") << turkish << QVariantList{100.0, 50.0}
                                  << QVariantList{40.0, 50.0}
                                  << QStringList{u"2"_s, u"2"_s, u"150,00"_s, u"90,00"_s,
                                                 u"60,00"_s};
    // The totals add up to 1000000 + 1234.5 + 100 = 1001334.5 and the received amounts to 0 + 0.25
    // + 120 = 120.25, which leaves 1001214.25. The third invoice is overpaid by 20 and lowers the
    // remaining sum; it is not cut off at zero.
    QTest::newRow("blank received counts 0, thousands, Turkish")
        << turkish << QVariantList{1000000.0, 1234.5, 100.0}
        << QVariantList{QVariant(), 0.25, 120.0}
        << QStringList{u"3"_s, u"3"_s, u"1.001.334,50"_s, u"120,25"_s, u"1.001.214,25"_s};
    QTest::newRow("blank received counts 0, thousands, English")
        << english << QVariantList{1000000.0, 1234.5, 100.0}
        << QVariantList{QVariant(), 0.25, 120.0}
        << QStringList{u"3"_s, u"3"_s, u"1,001,334.50"_s, u"120.25"_s, u"1,001,214.25"_s};
    QTest::newRow("owed less than received")
        << english << QVariantList{100.0} << QVariantList{120.0}
        << QStringList{u"1"_s, u"1"_s, u"100.00"_s, u"120.00"_s, u"-20.00"_s};
}

void TestRegister::sums()
{
    QFETCH(QLocale, locale);
    QFETCH(QVariantList, toplam);
    QFETCH(QVariantList, alinan);
    QFETCH(QStringList, panels);

    AppFixture fx;
    // The program is Turkish from its start; the sums follow whatever locale is set after.
    QLocale::setDefault(locale);
    TCariHareket1* reg = fx.forms().CariHareket1;
    // Invoices are numbered from 1 in row order, and toplam and alinan must have the same length
    // because both are read with the same index.
    for (int i = 0; i < toplam.size(); ++i)
        addInvoice(reg, i + 1, toplam.at(i), alinan.at(i));
    // Starting from the first invoice makes the record number check below meaningful: ending on
    // the last one then proves that activation walked the register.
    reg->Table1->First();

    // The handler is called directly, so the result does not depend on the window system
    // activating a window.
    reg->FormActivate();
    QCOMPARE((QStringList{reg->panelText(1), reg->panelText(2), reg->panelText(4),
                          reg->panelText(5), reg->panelText(6)}),
             panels);
    // The walk leaves the register on the last invoice.
    QCOMPARE(reg->Table1->RecNo(), int(toplam.size()));
    // The walk must switch the bound controls back on when it is done, otherwise the grid would
    // stop following the cursor.
    QVERIFY(!reg->Table1->ControlsDisabled());
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
}

// Sums from an earlier activation must survive one that fails. The first activation gives a known
// count of 1 and a total of 100,00 to compare with.
void TestRegister::activationFailureKeepsSums()
{
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    addInvoice(reg, 1, 100.0, 40.0, {u"A"_s});
    reg->FormActivate();
    QCOMPARE(reg->panelText(4), u"100,00"_s);

    // A line that cannot be stored makes the first move fail.
    addInvoice(reg, 2, 50.0, 0.0);
    // The line stays pending. Moving Table1 would have to store it first, and the rate of 101 is
    // refused at that point.
    reg->Table2->Append();
    reg->Table2->FieldByName(u"Bkdv"_s)->setAsFloat(101);
    reg->FormActivate();
    QCOMPARE(fx.dialogs.texts(u"error"_s).size(), 1);
    // Two invoices are stored by now, so a completed walk would show 2 and 150,00. The panels
    // still show 1 and 100,00, the failure is reported once, and the controls are enabled again in
    // spite of it.
    QCOMPARE(reg->panelText(2), u"1"_s);
    QCOMPARE(reg->panelText(4), u"100,00"_s);
    QVERIFY(!reg->Table1->ControlsDisabled());
}

// The new number is one above the last and gaps are not filled: after 1, 2 and 5 comes 6, not 3.
void TestRegister::numbering_data()
{
    QTest::addColumn<QList<double>>("existing");
    QTest::addColumn<double>("expected");
    QTest::newRow("empty register") << QList<double>{} << 1.0;
    QTest::newRow("after 1") << QList<double>{1} << 2.0;
    QTest::newRow("after 1, 2, 5") << QList<double>{1, 2, 5} << 6.0;
    QTest::newRow("after 41") << QList<double>{41} << 42.0;
}

void TestRegister::numbering()
{
    QFETCH(QList<double>, existing);
    QFETCH(double, expected);
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    for (double n : existing)
        addInvoice(reg, n);
    // Moves away from the last invoice, so a number derived from the current record would be
    // wrong: with 1, 2, 5 it would give 2 instead of 6.
    reg->Table1->First();

    reg->ToolButton1->click();
    Table* t = reg->Table1;
    QCOMPARE(t->state(), Table::dsInsert);
    QCOMPARE(t->FieldByName(u"FisNo"_s)->AsFloat(), expected);
    // The stored value is a plain number; the leading zeros are display format. The number 6 is
    // shown as 000006.
    QCOMPARE(t->FieldByName(u"FisNo"_s)->DisplayText(),
             QString::number(int(expected)).rightJustified(6, u'0'));
    QCOMPARE(t->FieldByName(u"Tarih"_s)->AsDate(), QDate::currentDate());
    QVERIFY(fx.forms().FaturaIslem1->isVisible());
    // Appended, not yet stored.
    QCOMPARE(storedInvoices(fx.dir()), int(existing.size()));
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
}

void TestRegister::placeRefresh()
{
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    for (int n = 1; n <= 3; ++n)
        addInvoice(reg, n);
    showForm(reg);
    QVERIFY(QTest::qWaitForWindowExposed(reg));
    // Activation walks to the end of the register, so the place panel reads 3 before the test
    // moves back to the first invoice.
    reg->FormActivate();
    QCOMPARE(reg->panelText(1), u"3"_s);

    reg->Table1->First();
    reg->DBGrid1->setFocus();
    // The key is seen before the grid moves: the section keeps the place left.
    QTest::keyClick(reg->DBGrid1, Qt::Key_Down);
    QCOMPARE(reg->Table1->RecNo(), 2);
    QCOMPARE(reg->panelText(1), u"1"_s);

    // Unlike a key press, a click updates the panel after the cursor has moved, so the panel and
    // the record number agree here.
    QTest::mouseClick(reg->DBGrid1->viewport(), Qt::LeftButton, {}, cellCentre(reg->DBGrid1, 2));
    QCOMPARE(reg->Table1->RecNo(), 3);
    QCOMPARE(reg->panelText(1), u"3"_s);
    QTest::mouseClick(reg->DBGrid1->viewport(), Qt::LeftButton, {}, cellCentre(reg->DBGrid1, 1));
    QCOMPARE(reg->panelText(1), u"2"_s);
}

void TestRegister::openEntry_data()
{
    // The double click and Enter open the entry window beside the register, while the menu command
    // runs it modally. The column "modal" holds this difference.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("modal");
    QTest::newRow("double click") << u"double click"_s << false;
    QTest::newRow("Enter") << u"Enter"_s << false;
    QTest::newRow("first Düzenle") << u"Dzenle1"_s << true;
}

void TestRegister::openEntry()
{
    QFETCH(QString, how);
    QFETCH(bool, modal);
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    addInvoice(reg, 1);
    addInvoice(reg, 2);
    showForm(reg);
    QVERIFY(QTest::qWaitForWindowExposed(reg));
    reg->DBGrid1->setFocus();
    reg->Table1->First();

    if (how == u"double click")
        QTest::mouseDClick(reg->DBGrid1->viewport(), Qt::LeftButton, {},
                           cellCentre(reg->DBGrid1, 0));
    else if (how == u"Enter")
        QTest::keyClick(reg->DBGrid1, Qt::Key_Return);
    else
        reg->Dzenle1->trigger();

    // A modal opening is recognised by the recorded runModal call carrying the window's object
    // name; visibility is checked for the other two ways.
    QCOMPARE(fx.dialogs.texts(u"runModal"_s).contains(entry->objectName()), modal);
    if (!modal)
        QVERIFY(entry->isVisible());
    // The entry window works on the invoice that was current.
    QCOMPARE(reg->Table1->FieldByName(u"FisNo"_s)->AsFloat(), 1.0);
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
}

void TestRegister::modalWhileVisible()
{
    // "Düzenle" while the entry window is open brings it to the front with the invoice chosen;
    // another invoice than the one open there is asked about first when that one has changes.
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    addInvoice(reg, 1);
    addInvoice(reg, 2);
    showForm(reg);
    QVERIFY(QTest::qWaitForWindowActive(reg));
    reg->Table1->First();
    showForm(entry);
    entry->DBEdit6->setFocus();
    // Typing into the bound field leaves invoice 1 with an unsaved document number, which is what
    // gives the program something to ask about.
    Ui::type(entry->DBEdit6, u"B-7"_s);
    // (Coming back to the register stores the open invoice; the menu is reached without.)

    // The menu opened on the second row; "İptal" keeps everything as it was.
    auto openMenuOnRow = [reg](int row) {
        const QPoint at = reg->DBGrid1->visualRect(reg->DBGrid1->model()->index(row, 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                reg->DBGrid1->viewport()->mapToGlobal(at));
        QApplication::sendEvent(reg->DBGrid1->viewport(), &event);
        reg->PopupMenu1->hide();
    };
    // Answers are queued before the action, because the question is put and answered inside
    // trigger().
    fx.dialogs.answers << Dialogs::Answer::Cancel;
    openMenuOnRow(1);
    reg->Dzenle1->trigger();
    QCOMPARE(fx.dialogs.texts(u"yesNoCancel"_s), QStringList{u"Değişiklikler kaydedilsin mi?"_s});
    // After cancelling, the cursor is still on invoice 1 and the typed text is still there, so
    // nothing was stored away or thrown out.
    QCOMPARE(reg->Table1->FieldByName(u"FisNo"_s)->AsFloat(), 1.0);
    QCOMPARE(reg->Table1->FieldByName(u"BelgeNo"_s)->AsString(), u"B-7"_s);

    // "Evet" stores the open invoice and the window comes to the front on the one chosen.
    fx.dialogs.clear();
    // The recorded calls were cleared just above, so the count of one below belongs to this
    // attempt and not to the cancelled one.
    fx.dialogs.answers << Dialogs::Answer::Yes;
    openMenuOnRow(1);
    reg->Dzenle1->trigger();
    QCOMPARE(fx.dialogs.texts(u"yesNoCancel"_s).size(), 1);
    QCOMPARE(reg->Table1->FieldByName(u"FisNo"_s)->AsFloat(), 2.0);
    QVERIFY(entry->isVisible());
    // The window was already open, so it must be raised as it is and not started a second time as
    // a modal one.
    QVERIFY(fx.dialogs.texts(u"runModal"_s).isEmpty());
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
    reg->Table1->First();
    QCOMPARE(reg->Table1->FieldByName(u"BelgeNo"_s)->AsString(), u"B-7"_s);

    // The same invoice: nothing to ask.
    fx.dialogs.clear();
    // Invoice 2 is current already and is also the one on row 1, so the command changes no
    // invoice.
    reg->Table1->Last();
    openMenuOnRow(1);
    reg->Dzenle1->trigger();
    QVERIFY(fx.dialogs.texts(u"yesNoCancel"_s).isEmpty());
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
}

void TestRegister::collection()
{
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    addInvoice(reg, 1, 118.0);
    showForm(reg);

    reg->ToolButton2->click();
    QVERIFY(entry->isVisible());
    // focusWidget() tells which child holds the focus inside the window even when the window
    // itself is not active, so no waiting is needed. The cast gives QCOMPARE two operands of the
    // same type.
    QCOMPARE(entry->focusWidget(), static_cast<QWidget*>(entry->DBEdit11));
    QCOMPARE(entry->DBEdit11->palette().color(QPalette::Base), QColor(Qt::yellow));

    // Yellow for the rest of the run, however the window is opened again.
    entry->close();
    QVERIFY(!entry->isVisible());
    // This route is not the collection button, yet the field must still be yellow: the colour is
    // not reset on closing or reopening.
    reg->DBGrid1DblClick();
    QVERIFY(entry->isVisible());
    QCOMPARE(entry->DBEdit11->palette().color(QPalette::Base), QColor(Qt::yellow));
}

// Red depends on the amount rounded to the kuruş. In the "paid as shown" row the raw remainder is
// about 0.0042, less than half a kuruş, so it counts as 0 and is not red although it is above
// zero.
void TestRegister::redRemaining_data()
{
    QTest::addColumn<QVariant>("toplam");
    QTest::addColumn<QVariant>("alinan");
    QTest::addColumn<bool>("red");
    QTest::newRow("still owed") << QVariant(100.0) << QVariant(40.0) << true;
    QTest::newRow("owed, nothing received") << QVariant(100.0) << QVariant() << true;
    QTest::newRow("paid") << QVariant(100.0) << QVariant(100.0) << false;
    QTest::newRow("overpaid") << QVariant(100.0) << QVariant(120.0) << false;
    // Amounts count at the kuruş: a total stored unrounded and paid as shown owes nothing.
    QTest::newRow("paid as shown") << QVariant(4706.21418762207) << QVariant(4706.21) << false;
    QTest::newRow("blank") << QVariant() << QVariant() << false;
}

void TestRegister::redRemaining()
{
    QFETCH(QVariant, toplam);
    QFETCH(QVariant, alinan);
    QFETCH(bool, red);
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    addInvoice(reg, 1, toplam, alinan); // the current row: selection colours
    addInvoice(reg, 2, toplam, alinan);
    // Two invoices with the same amounts are stored and the second is made current, so the loop
    // below checks the colour both in an ordinary row and in the one drawn as current.
    reg->Table1->Last();
    showForm(reg);
    QVERIFY(QTest::qWaitForWindowExposed(reg));

    for (int row : {0, 1}) {
        // Checked in both directions: a row that still owes must have some red pixels and any
        // other must have none.
        QCOMPARE(redPixels(reg->DBGrid1, row, u"Kalan"_s) > 0, red);
        // Other columns keep the standard drawing.
        QCOMPARE(redPixels(reg->DBGrid1, row, u"Toplam"_s), 0);
    }
}

// The rows reach the same deletion by the grid key, the entry window's button and the cursor. The
// last shows that removing the lines belongs to Table1 itself and not to a window.
void TestRegister::cascade_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Ctrl+Delete in the grid") << u"grid"_s << true;
    QTest::newRow("Ctrl+Delete, not confirmed") << u"grid"_s << false;
    QTest::newRow("entry window's Sil") << u"Sil"_s << true;
    QTest::newRow("the cursor itself") << u"cursor"_s << true;
}

void TestRegister::cascade()
{
    QFETCH(QString, how);
    QFETCH(bool, confirmed);
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    // The three invoices have 2, 3 and 1 lines, so lines removed from a neighbour would show up in
    // the counts at the end.
    addInvoice(reg, 1, {}, {}, {u"A"_s, u"B"_s});
    addInvoice(reg, 2, {}, {}, {u"C"_s, u"D"_s, u"E"_s});
    addInvoice(reg, 3, {}, {}, {u"F"_s});
    showForm(reg);
    QVERIFY(QTest::qWaitForWindowActive(reg));
    reg->Table1->First();
    reg->Table1->Next();
    // Makes sure that Table2 is on the middle invoice before anything is deleted.
    QCOMPARE(reg->Table2->RecordCount(), 3);

    if (how == u"grid") {
        fx.dialogs.answers = {confirmed ? Dialogs::Answer::Ok : Dialogs::Answer::Cancel};
        reg->DBGrid1->setFocus();
        QTest::keyClick(reg->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(fx.dialogs.texts(u"okCancel"_s).size(), 1);
    } else if (how == u"Sil") {
        fx.forms().FaturaIslem1->ToolButton4->click();
    } else {
        QVERIFY(guarded([&] { reg->Table1->Delete(); }));
    }

    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
    QCOMPARE(storedInvoices(fx.dir()), confirmed ? 2 : 3);
    QCOMPARE(storedLines(fx.dir(), 2), confirmed ? 0 : 3);
    // The invoices before and after the deleted one must keep their lines.
    QCOMPARE(storedLines(fx.dir(), 1), 2);
    QCOMPARE(storedLines(fx.dir(), 3), 1);
}

void TestRegister::cascadeFailureKeepsBoth()
{
    FILES_ONLY();
    AppFixture fx(false);
    {
        // A line the store refuses to delete, in the middle of the invoice's lines.
        RawTable kalems(fx.dir(), u"Kalems.db"_s);
        // SQLite runs this trigger before each row is deleted, and RAISE(ABORT) makes the
        // statement fail. The WHEN clause limits it to the line LOCK, so the other two lines can
        // be deleted. It is set up before the forms are made, and the enclosing block ends the raw
        // connection's life first.
        kalems.exec("CREATE TRIGGER keep_locked BEFORE DELETE ON Kalems WHEN OLD.Skodu = 'LOCK' "
                    "BEGIN SELECT RAISE(ABORT, 'line is locked'); END");
    }
    TCariHareket1* reg = fx.make().CariHareket1;
    addInvoice(reg, 1, {}, {}, {u"A"_s, u"LOCK"_s, u"C"_s});
    addInvoice(reg, 2, {}, {}, {u"D"_s});
    reg->Table1->First();

    // The deletion has to work as a whole. If lines were removed one by one for good, A could be
    // gone by the time LOCK is refused; the expected count of 3 requires such a partial deletion
    // to be undone.
    QVERIFY(!guarded([&] { reg->Table1->Delete(); }));
    QCOMPARE(fx.dialogs.texts(u"error"_s).size(), 1);
    QCOMPARE(storedInvoices(fx.dir()), 2);
    QCOMPARE(storedLines(fx.dir(), 1), 3);
    QCOMPARE(storedLines(fx.dir(), 2), 1);
    // After the failure the line table must be usable again: controls enabled, still on invoice 1,
    // and showing its three lines.
    QVERIFY(!reg->Table2->ControlsDisabled());
    QCOMPARE(reg->Table1->FieldByName(u"FisNo"_s)->AsFloat(), 1.0);
    QCOMPARE(reg->Table2->RecordCount(), 3);
}

void TestRegister::returningStoresPending_data()
{
    QTest::addColumn<bool>("newInvoice");
    QTest::newRow("new invoice with a customer") << true;
    QTest::newRow("changed stored invoice") << false;
}

void TestRegister::returningStoresPending()
{
    QFETCH(bool, newInvoice);
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    addInvoice(reg, 1, 100.0);
    addInvoice(reg, 2, 50.0);
    reg->Table1->First();
    if (newInvoice)
        reg->ToolButton1->click();
    else
        reg->Table1->Edit();
    // Only cursor fields are set and nothing is posted, so storing is left to the activation that
    // follows.
    reg->Table1->FieldByName(u"Unvan"_s)->setAsString(u"Öztürk Ltd."_s);
    reg->Table1->FieldByName(u"Alinan"_s)->setAsFloat(30);

    // Activation must post the pending invoice before it walks the register; otherwise the count
    // and sums would miss it.
    reg->FormActivate();
    QCOMPARE(reg->Table1->state(), Table::dsBrowse);
    const int count = newInvoice ? 3 : 2;
    QCOMPARE(storedInvoices(fx.dir()), count);
    QCOMPARE(reg->panelText(2), QString::number(count));
    // The walk ends on the last invoice, so the place equals the count. Both invoices were added
    // with a blank received amount, which is why the received sum is exactly 30,00.
    QCOMPARE(reg->panelText(1), QString::number(count));
    QCOMPARE(reg->panelText(5), u"30,00"_s);
    RawTable fatura(fx.dir(), u"Fatura.db"_s);
    // Looks the invoice up by customer in the file: a new one has taken number 3, while the edited
    // one was the first and keeps number 1.
    QCOMPARE(fatura.number("SELECT FisNo FROM Fatura WHERE Unvan = 'Öztürk Ltd.'"),
             newInvoice ? 3.0 : 1.0);
    QCOMPARE(buttonStates(fx.forms().FaturaIslem1), u"10011"_s);
}

// The steps are words separated by spaces and are carried out in order; an empty text means that
// none is taken.
void TestRegister::entryButtons_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("states"); // Yeni Fiş, Kaydet, Vazgeç, Sil, Yazdır
    QTest::newRow("start") << QString() << u"10011"_s;
    QTest::newRow("new invoice") << u"new"_s << u"01100"_s;
    QTest::newRow("editing") << u"edit"_s << u"01100"_s;
    QTest::newRow("stored") << u"edit post"_s << u"10011"_s;
    QTest::newRow("new, stored") << u"new post"_s << u"10011"_s;
    QTest::newRow("new, cancelled") << u"new cancel"_s << u"10011"_s;
    QTest::newRow("editing, cancelled") << u"edit cancel"_s << u"10011"_s;
    QTest::newRow("arrow key in the line grid") << u"gridkey"_s << u"01100"_s;
    QTest::newRow("deleted") << u"delete"_s << u"10011"_s;
}

void TestRegister::entryButtons()
{
    QFETCH(QString, steps);
    QFETCH(QString, states);
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    addInvoice(reg, 1, {}, {}, {u"A"_s});
    addInvoice(reg, 2);
    reg->Table1->First();
    QCOMPARE(buttonStates(entry), u"10011"_s);

    for (const QString& step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step == u"new") {
            reg->ToolButton1->click();
        } else if (step == u"edit") {
            reg->Table1->Edit();
        } else if (step == u"post") {
            reg->Table1->Post();
        } else if (step == u"cancel") {
            reg->Table1->Cancel();
        } else if (step == u"delete") {
            reg->Table1->Delete();
        } else if (step == u"gridkey") {
            // Pressing an arrow key in the line grid is enough to put the invoice into edit state,
            // before anything is typed, and so turns saving and cancelling on.
            showForm(entry);
            entry->DBGrid1->setFocus();
            QTest::keyClick(entry->DBGrid1, Qt::Key_Up);
            QCOMPARE(reg->Table1->state(), Table::dsEdit);
        }
    }
    QCOMPARE(buttonStates(entry), states);
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
}

// Lines are stored as they are posted, while their invoice may still be unsaved. Each row drops
// the invoice in some way, with or without an unfinished line, and the lines already stored must
// go with it.
void TestRegister::orphanLines_data()
{
    QTest::addColumn<QString>("drop");
    QTest::addColumn<bool>("pendingLine");
    QTest::newRow("Vazgeç") << u"cancel"_s << false;
    QTest::newRow("F3 with a line being typed") << u"F3"_s << true;
    QTest::newRow("entry window closed") << u"close"_s << false;
    QTest::newRow("entry window closed, line being typed") << u"close"_s << true;
    QTest::newRow("program end") << u"end"_s << false;
    QTest::newRow("program end, line being typed") << u"end"_s << true;
}

void TestRegister::orphanLines()
{
    QFETCH(QString, drop);
    QFETCH(bool, pendingLine);
    AppFixture fx(false);
    // The forms are held here and not by the fixture, so that the "end" row can destroy them while
    // the directory remains for inspection.
    auto forms = std::make_unique<Forms>(fx.dir());
    TCariHareket1* reg = forms->CariHareket1;
    TFaturaIslem1* entry = forms->FaturaIslem1;
    addInvoice(reg, 1, {}, {}, {u"A"_s});

    reg->ToolButton1->click(); // number 2, never stored
    addLine(reg, u"B"_s);
    addLine(reg, u"C"_s);
    // The key has to be read now: after the invoice is dropped the link no longer leads to these
    // lines, and in the "end" rows the forms are gone.
    const double key = newLinesKey(*forms, 2);
    QCOMPARE(storedLines(fx.dir(), key), 2);
    if (pendingLine) {
        // This third line is never posted, so it must neither be stored by the dropping nor cause
        // an error.
        reg->Table2->Append();
        reg->Table2->FieldByName(u"Skodu"_s)->setAsString(u"D"_s);
    }

    if (drop == u"cancel") {
        entry->ToolButton3->click();
    } else if (drop == u"F3") {
        QVERIFY(QTest::qWaitForWindowActive(entry));
        entry->DBEdit11->setFocus();
        QTest::keyClick(entry->DBEdit11, Qt::Key_F3);
    } else if (drop == u"close") {
        // Asked whether to keep it: "Hayır".
        fx.dialogs.answers << Dialogs::Answer::No;
        entry->close();
        QCOMPARE(fx.dialogs.texts(u"yesNoCancel"_s),
                 QStringList{u"Değişiklikler kaydedilsin mi?"_s});
    } else {
        // Destroys the forms with the invoice still open, as at program end. The pointers reg and
        // entry are invalid from here on, which is why later use of them is guarded by a check of
        // forms.
        forms.reset();
    }

    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
    QCOMPARE(storedInvoices(fx.dir()), 1);
    // Both the shown number and the key the lines were stored under are checked, so lines moved
    // from one to the other would be noticed. Where the two are equal the checks coincide.
    QCOMPARE(storedLines(fx.dir(), 2), 0);
    QCOMPARE(storedLines(fx.dir(), key), 0);
    QCOMPARE(storedLines(fx.dir(), 1), 1);
    if (forms) {
        // The next new invoice takes the same number and starts without lines.
        reg->ToolButton1->click();
        QCOMPARE(reg->Table1->FieldByName(u"FisNo"_s)->AsFloat(), 2.0);
        QCOMPARE(reg->Table2->RecordCount(), 0);
    }
}

// The counterpart of orphanLines(): dropping an unsaved invoice must delete the lines entered for
// it, but not lines that belong to a stored invoice with the same number. Both Vazgeç and closing
// the window are tried.
void TestRegister::typedNumberKeepsLines()
{
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    addInvoice(reg, 1, {}, {}, {u"A"_s, u"B"_s});
    addInvoice(reg, 3, {}, {}, {u"C"_s});
    // A new invoice given the number of a stored one shows that invoice's lines: they stay.
    reg->Table1->Append();
    reg->Table1->FieldByName(u"FisNo"_s)->setAsFloat(1);
    QCOMPARE(reg->Table2->RecordCount(), 2);
    fx.forms().FaturaIslem1->ToolButton3->click();
    QCOMPARE(storedLines(fx.dir(), 1), 2);

    // The second attempt uses invoice 3 and closes the window with the answer No, which takes a
    // different path to the same cancelling.
    reg->Table1->Append();
    reg->Table1->FieldByName(u"FisNo"_s)->setAsFloat(3);
    showForm(fx.forms().FaturaIslem1);
    fx.dialogs.answers << Dialogs::Answer::No;
    fx.forms().FaturaIslem1->close();
    QCOMPARE(storedLines(fx.dir(), 3), 1);
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
}

void TestRegister::entrySave()
{
    AppFixture fx;
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    TCariHareket1* reg = fx.forms().CariHareket1;
    addInvoice(reg, 4);
    // A new invoice can be started from the entry window as well, and it follows the same
    // numbering: 4 is stored, so it gets 5.
    entry->ToolButton1->click();
    QCOMPARE(reg->Table1->FieldByName(u"FisNo"_s)->AsFloat(), 5.0);
    QCOMPARE(buttonStates(entry), u"01100"_s);
    entry->ToolButton2->click();
    QCOMPARE(fx.dialogs.texts(u"message"_s), QStringList{u"Kayıt Tamamlandı!"_s});
    QCOMPARE(storedInvoices(fx.dir()), 2);
    QCOMPARE(buttonStates(entry), u"10011"_s);
}

void TestRegister::entrySaveWhileBrowsing()
{
    AppFixture fx;
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    addInvoice(fx.forms().CariHareket1, 1);
    showForm(entry);
    QVERIFY(QTest::qWaitForWindowActive(entry));
    entry->DBEdit4->setFocus();
    // F2 works whatever the button states; storing while browsing is refused.
    QTest::keyClick(entry->DBEdit4, Qt::Key_F2);
    // The invoice is in browse state because nothing was changed, so posting fails with the
    // dataset's own message in its displayed form. The completion message must not appear after
    // such a failure.
    QCOMPARE(fx.dialogs.texts(u"error"_s),
             QStringList{errorDisplayText(u"Dataset not in edit or insert mode"_s)});
    QVERIFY(fx.dialogs.texts(u"message"_s).isEmpty());
}

void TestRegister::entryDelete_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestRegister::entryDelete()
{
    QFETCH(bool, yes);
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    addInvoice(reg, 1, {}, {}, {u"A"_s, u"B"_s});
    addInvoice(reg, 2, {}, {}, {u"C"_s});
    reg->Table1->First();
    fx.dialogs.answers = {yes ? Dialogs::Answer::Yes : Dialogs::Answer::No};
    fx.forms().FaturaIslem1->ToolButton4->click();
    QCOMPARE(fx.dialogs.texts(u"yesNo"_s), QStringList{u"Silmek istediğinize eminmisiniz?"_s});
    // The first recorded dialog is the confirmation, so its caption can be taken from the start of
    // the list.
    QCOMPARE(fx.dialogs.calls.constFirst().caption, u"Dikkat!"_s);
    QCOMPARE(storedInvoices(fx.dir()), yes ? 1 : 2);
    QCOMPARE(storedLines(fx.dir(), 1), yes ? 0 : 2);
    QCOMPARE(storedLines(fx.dir(), 2), 1);
}

void TestRegister::customerChosen_data()
{
    QTest::addColumn<bool>("withLine");
    QTest::newRow("invoice without lines") << false;
    QTest::newRow("invoice with a line") << true;
}

void TestRegister::customerChosen()
{
    QFETCH(bool, withLine);
    AppFixture fx;
    Table* customers = fx.forms().CariKart1->Table1;
    customers->Append();
    customers->FieldByName(u"Kod"_s)->setAsString(u"C1"_s);
    customers->FieldByName(u"Unvan"_s)->setAsString(u"Öztürk Ltd."_s);
    customers->FieldByName(u"Adres"_s)->setAsString(u"Bağdat Cad. 12"_s);
    customers->FieldByName(u"Vdairesi"_s)->setAsString(u"Kadıköy Vergi Dairem"_s);
    customers->FieldByName(u"Vno"_s)->setAsFloat(1234567890);
    customers->FieldByName(u"Telefon"_s)->setAsString(u" 0(216)555-0101"_s);
    customers->Post();

    TCariHareket1* reg = fx.forms().CariHareket1;
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    addInvoice(reg, 1, {}, {}, withLine ? QStringList{u"A"_s} : QStringList{});
    if (withLine) {
        // Table2 still stands on the line just added. The values 18 and 3 differ from the starting
        // value 0, so overwriting an existing line would be seen below.
        reg->Table2->Edit();
        reg->Table2->FieldByName(u"Bkdv"_s)->setAsFloat(18);
        reg->Table2->FieldByName(u"Miktar"_s)->setAsFloat(3);
        reg->Table2->Post();
    }
    showForm(entry);
    QVERIFY(QTest::qWaitForWindowActive(entry));
    entry->DBLookupComboBox1->setFocus();
    // The arrow on the closed list chooses nothing; the list opened with Alt+Down does.
    QTest::keyClick(entry->DBLookupComboBox1, Qt::Key_Down);
    QCOMPARE(reg->Table1->state(), Table::dsBrowse);
    QTest::keyClick(entry->DBLookupComboBox1, Qt::Key_Down, Qt::AltModifier);
    // The list opens through the event loop, so its visibility is waited for before Enter is sent
    // to the view.
    QTRY_VERIFY(entry->DBLookupComboBox1->view()->isVisible());
    QTest::keyClick(entry->DBLookupComboBox1->view(), Qt::Key_Return);

    Table* invoice = reg->Table1;
    QCOMPARE(invoice->FieldByName(u"Unvan"_s)->AsString(), u"Öztürk Ltd."_s);
    QCOMPARE(invoice->FieldByName(u"Adres"_s)->AsString(), u"Bağdat Cad. 12"_s);
    // The customer's text has 20 characters but the invoice takes just the first 15, so "Kadıköy
    // Vergi Dairem" arrives as "Kadıköy Vergi D".
    QCOMPARE(invoice->FieldByName(u"Vdairesi"_s)->AsString(), u"Kadıköy Vergi D"_s);
    QCOMPARE(invoice->FieldByName(u"Vno"_s)->AsFloat(), 1234567890.0);
    QCOMPARE(invoice->FieldByName(u"Telefon"_s)->AsString(), u" 0(216)555-0101"_s);
    // A line that exists is never touched; the first line of an invoice starts with the
    // VAT and discount rates 0 and is no line until something is typed into it.
    Table* line = reg->Table2;
    QCOMPARE(line->state(), withLine ? Table::dsBrowse : Table::dsInsert);
    QCOMPARE(line->FieldByName(u"Bkdv"_s)->IsNull(), false);
    QCOMPARE(line->FieldByName(u"Bkdv"_s)->AsFloat(), withLine ? 18.0 : 0.0);
    QCOMPARE(line->FieldByName(u"Bisk"_s)->AsFloat(), 0.0);
    QCOMPARE(line->FieldByName(u"Skodu"_s)->AsString(), withLine ? u"A"_s : QString());
    QCOMPARE(line->FieldByName(u"Miktar"_s)->AsFloat(), withLine ? 3.0 : 0.0);
    // For the invoice without lines this is the key condition: the starting rates are set, yet the
    // inserted line does not count as changed.
    QCOMPARE(line->Modified(), false);
    // Choosing a customer changes the invoice, so it is now in edit state with saving and
    // cancelling enabled.
    QCOMPARE(buttonStates(entry), u"01100"_s);
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
}

void TestRegister::unitPickList()
{
    AppFixture fx;
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    Table* units = fx.forms().BirimForm1->Table1;
    QStringList expected;
    // Collects the expected units in table order and leaves the cursor at the end, a position the
    // check after showing the window relies on.
    for (units->First(); !units->Eof(); units->Next())
        expected << units->FieldByName(u"Birim"_s)->AsString();

    showForm(entry);
    QCOMPARE(entry->DBGrid1->Columns().at(2).pickList, expected);
    // Filling the pick list must leave the unit table's cursor where it was, since the units
    // window works on the same table.
    QVERIFY(units->Eof());

    // A unit added while the window shows is offered once it has been shown again.
    units->Append();
    units->FieldByName(u"Birim"_s)->setAsString(u"Koli"_s);
    units->Post();
    // The list is taken when the window is shown and does not follow the table, so the new unit is
    // absent until the window is closed and shown again.
    QCOMPARE(entry->DBGrid1->Columns().at(2).pickList, expected);
    entry->close();
    showForm(entry);
    QCOMPARE(entry->DBGrid1->Columns().at(2).pickList, expected << u"Koli"_s);
}

void TestRegister::printAndDesign_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("templateFile");
    QTest::newRow("register's print button") << u"ToolButton3"_s << u"Rapor.frf"_s;
    QTest::newRow("register's pop-up Yazdır") << u"Yazdr1"_s << u"Rapor.frf"_s;
    QTest::newRow("register's second Düzenle") << u"Dzenle2"_s << u"Rapor.frf"_s;
    QTest::newRow("entry window's Yazdır") << u"ToolButton5"_s << u"Finans.frf"_s;
}

void TestRegister::printAndDesign()
{
    QFETCH(QString, command);
    QFETCH(QString, templateFile);
    AppFixture fx;
    TCariHareket1* reg = fx.forms().CariHareket1;
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    addInvoice(reg, 1, 100.0, 40.0, {u"A"_s});
    addInvoice(reg, 2, 50.0);
    reg->Table1->First();

    // The first three commands use the register's report; the entry window has its own, chosen in
    // the last branch.
    TfrReport* report = reg->frReport1;
    if (command == u"ToolButton3") {
        reg->ToolButton3->click();
    } else if (command == u"Yazdr1") {
        reg->Yazdr1->trigger();
    } else if (command == u"Dzenle2") {
        reg->Dzenle2->trigger();
    } else {
        report = entry->frReport1;
        entry->ToolButton5->click();
    }
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
    // Just the file name is compared, because the directory depends on where the program finds its
    // templates.
    QCOMPARE(QFileInfo(report->fileName()).fileName(), templateFile);
    QCOMPARE(fx.dialogs.texts(u"runModal"_s).size(), 1);
    // The entry window's report also has the register's data set as its first one, so both reports
    // print from the same cursors.
    QCOMPARE(report->datasets().constFirst(), reg->frDBDataSet1);
    // Printing or designing must not leave the user on another invoice; two are stored, so a walk
    // that did not return would show here.
    QCOMPARE(reg->Table1->RecNo(), 1);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestRegister)
#include "test_register.moc"
