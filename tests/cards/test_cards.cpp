/*
 * Drives the customer card, stock card, stock finder, unit list and calendar windows, mostly by
 * key and mouse events, and checks the focus, filters and records that result. Each test makes its
 * own AppFixture, fills the tables through the windows' cursors and reads the outcome back from a
 * cursor or from storage. The windows are tied together by shared tables: the finder filters the
 * stock card window's Table1 and writes its pick into the lines of CariHareket1, so a test often
 * acts on one window and checks another. Message boxes are answered through app.dialogs, where the
 * answer has to be set before the action that asks.
 */
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "cards/birims.h"
#include "cards/bulform.h"
#include "cards/carikart.h"
#include "cards/stokkart.h"
#include "cards/takvim.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "controls/keys.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "tests/fixture/fixture.h"

using namespace Qt::StringLiterals;

namespace {

// The three fields that the customer search can look in, one for each mode of its combo.
struct Customer
{
    QString kod, unvan, yetkili;
};

// A stock card to be stored. The amounts default to 0 so that a test can leave them out.
struct Card
{
    QString kod, aciklama, ozelKod, birim;
    double kdv = 0;
    double fiyat = 0;
};

// Titles and descriptions begin alike, so that one table of searches serves both windows.
const QList<Customer> customers = {
    {u"A1"_s, u"ABC Ltd"_s, u"Ali"_s},   {u"a2"_s, u"abacı Gıda"_s, u"Ayşe"_s},
    {u"B1"_s, u"O'Kelly"_s, u"Bora"_s},  {u"İ1"_s, u"İzmir Gıda"_s, u"Işık"_s},
    {u"i2"_s, u"ilk Ltd"_s, u"İlker"_s}, {u"I3"_s, u"Isparta"_s, u"ıhlamur"_s},
    {u"ı4"_s, u"ılgaz"_s, u"Zeki"_s},
};
const QList<Card> cards = {
    {u"A1"_s, u"ABC vida"_s, u"X1"_s, u"Adet"_s, 18, 1.5},
    {u"a2"_s, u"abacus"_s, u"x2"_s, u"Kg"_s, 8, 20},
    {u"B1"_s, u"O'Kelly somun"_s, u"Y1"_s, u"Adet"_s, 18, 0.75},
    {u"İ1"_s, u"İnce kalem"_s, u"Z1"_s, u"Kutu"_s, 18, 12},
    {u"i2"_s, u"ip"_s, u"Z2"_s, u"Metre"_s, 8, 3},
    {u"I3"_s, u"Işıklı"_s, u"Z3"_s, u"Adet"_s, 18, 40},
    {u"ı4"_s, u"ıspanak"_s, u"Z4"_s, u"Kg"_s, 1, 25},
};
// The order of entry, which is also the order of the unfiltered view.
const QStringList allCodes = {u"A1"_s, u"a2"_s, u"B1"_s, u"İ1"_s, u"i2"_s, u"I3"_s, u"ı4"_s};

// Callers put the table into insert or edit state first and call Post() themselves.
void set(Table* t, const QString& field, const QVariant& value)
{
    t->FieldByName(field)->setValue(value);
}

void addCustomers(Table* t)
{
    for (const Customer& c : customers) {
        t->Append();
        set(t, u"Kod"_s, c.kod);
        set(t, u"Unvan"_s, c.unvan);
        set(t, u"Yetkili"_s, c.yetkili);
        t->Post();
    }
    // Back to A1: tests that edit or press keys without moving first work on that customer.
    t->First();
}

void addCards(Table* t, const QList<Card>& list = cards)
{
    for (const Card& c : list) {
        t->Append();
        set(t, u"Kod"_s, c.kod);
        set(t, u"Aciklama"_s, c.aciklama);
        set(t, u"OzelKod"_s, c.ozelKod);
        set(t, u"Birim"_s, c.birim);
        set(t, u"Kdv"_s, c.kdv);
        set(t, u"Fiyat1"_s, c.fiyat);
        t->Post();
    }
    // Leaves the cursor on the first card, from where the tests start moving or searching.
    t->First();
}

QStringList codesInView(Table* t)
{
    // Reads the view by row number instead of walking it with First() and Next(), so the current
    // record stays put and can still be checked afterwards.
    const int kod = t->FieldByName(u"Kod"_s)->index();
    QStringList codes;
    for (int row = 0; row < t->viewRowCount(); ++row)
        codes << t->valueAt(row, kod).toString();
    return codes;
}

QString text(Table* t, const QString& field)
{
    return t->FieldByName(field)->AsString();
}

/// One key event per character, Turkish letters included.
void typeText(QWidget* w, const QString& s)
{
    for (const QChar ch : s)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(ch.toUpper().unicode()), QString(ch),
                            Qt::NoModifier);
}

void pressEnter(QWidget* w = nullptr)
{
    // Without a widget the key goes to whatever has the focus, as for a real user. That needs an
    // active window, or there is no focus widget to send it to.
    QTest::keyClick(w ? w : QApplication::focusWidget(), Qt::Key_Return);
}

/// Search steps: "t:ab" types into the search edit, "b:2" presses Backspace twice, "m:1" picks
/// item 1 of the mode combo, "c:x" types into the mode combo's own text, "e" presses Enter in it.
void runSearch(QLineEdit* edit, QComboBox* combo, const QStringList& steps)
{
    // The letter before the colon is the action and the argument starts at the third character.
    // For "e" the argument is simply empty.
    for (const QString& step : steps) {
        const QString arg = step.mid(2);
        switch (step.at(0).toLatin1()) {
        case 't':
            typeText(edit, arg);
            break;
        case 'b':
            for (int i = 0; i < arg.toInt(); ++i)
                QTest::keyClick(edit, Qt::Key_Backspace);
            break;
        case 'm':
            combo->setCurrentIndex(arg.toInt());
            break;
        case 'c':
            typeText(combo, arg);
            break;
        case 'e':
            QTest::keyClick(combo, Qt::Key_Return);
            break;

        // QFAIL leaves this helper only; the calling test is marked as failed but runs on.
        default:
            QFAIL("unknown step");
        }
    }
}

void activate(QWidget* w)
{
    // QApplication::focusWidget() is of use only in an active window, so tests that check or rely
    // on the focus wait for that here.
    showForm(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
}

/// Stored rows of a table, read through a cursor of its own.
int storedCount(const QString& dir, const QString& table)
{
    // A record still being inserted or edited in a window is not counted, as it has not been
    // posted.
    Table t;
    t.setDatabaseName(dir);
    t.setTableName(table);
    t.Open();
    return t.RecordCount();
}

// A header with nothing but its number. Tests that select in the finder need one, since the pick
// is written into a line of the current invoice.
void addInvoice(Table* invoices, double fisNo)
{
    invoices->Append();
    set(invoices, u"FisNo"_s, fisNo);
    invoices->Post();
}

} // namespace

class TestCards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The customer search and the stock finder's search, step by step, side by side.
    void searches_data()
    {
        // One list of steps and two sets of results: filter expression, whether it is on, and the
        // codes in view. The finder gets its own set because its fields differ and because it
        // treats a typed mode differently.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("customerFilter");
        QTest::addColumn<bool>("customerFiltered");
        QTest::addColumn<QStringList>("customerCodes");
        QTest::addColumn<QString>("finderFilter");
        QTest::addColumn<bool>("finderFiltered");
        QTest::addColumn<QStringList>("finderCodes");

        const QStringList a{u"A1"_s, u"a2"_s};
        const QStringList dotted{u"İ1"_s, u"i2"_s};
        const QStringList dotless{u"I3"_s, u"ı4"_s};
        QTest::newRow("no mode yet: a code prefix") << QStringList{u"t:a"_s} << u"[Kod]='a*'"_s
                                                    << true << a << u"[Kod]='a*'"_s << true << a;
        QTest::newRow("letter case ignored") << QStringList{u"t:A"_s} << u"[Kod]='A*'"_s << true
                                             << a << u"[Kod]='A*'"_s << true << a;
        // Deleting the last character switches the filter off, but its expression stays behind as
        // '*'.
        QTest::newRow("typed, then deleted")
            << QStringList{u"t:ab"_s, u"b:2"_s} << u"[Kod]='*'"_s << false << allCodes
            << u"[Kod]='*'"_s << false << allCodes;
        // Picking a mode with no text does switch the filter on. '*' matches every record, so the
        // view is the same as without a filter and only the flag tells the two apart.
        QTest::newRow("mode picked, empty text")
            << QStringList{u"m:1"_s} << u"[Unvan]='*'"_s << true << allCodes << u"[Aciklama]='*'"_s
            << true << allCodes;
        QTest::newRow("mode picked after the text")
            << QStringList{u"t:ab"_s, u"m:1"_s} << u"[Unvan]='ab*'"_s << true << a
            << u"[Aciklama]='ab*'"_s << true << a;
        QTest::newRow("mode picked, text typed and deleted")
            << QStringList{u"m:1"_s, u"t:a"_s, u"b:1"_s} << u"[Unvan]='*'"_s << false << allCodes
            << u"[Aciklama]='*'"_s << false << allCodes;
        // Text typed into the combo is no mode. The customer window falls back to the code and
        // searches again, and no code begins with "ab"; the finder does nothing and keeps its
        // filter on the description.
        QTest::newRow("mode typed after a search in another mode")
            << QStringList{u"m:1"_s, u"t:ab"_s, u"c:x"_s} << u"[Kod]='ab*'"_s << true
            << QStringList{} << u"[Aciklama]='ab*'"_s << true << a;
        // The same difference before any search: the customer window sets a filter on the code,
        // while the finder has an empty expression with the filter on, which hides nothing.
        QTest::newRow("mode typed before any search")
            << QStringList{u"c:x"_s} << u"[Kod]='*'"_s << true << allCodes << QString() << true
            << allCodes;
        QTest::newRow("Enter in the mode combo picks nothing")
            << QStringList{u"t:a"_s, u"e"_s} << u"[Kod]='a*'"_s << true << a << u"[Kod]='a*'"_s
            << true << a;
        // A quote is doubled inside the expression, so o'k becomes 'o''k*' and finds O'Kelly. Left
        // single, it would end the quoted text early.
        QTest::newRow("quote searched literally")
            << QStringList{u"m:1"_s, u"t:o'k"_s} << u"[Unvan]='o''k*'"_s << true
            << QStringList{u"B1"_s} << u"[Aciklama]='o''k*'"_s << true << QStringList{u"B1"_s};
        QTest::newRow("a lone quote") << QStringList{u"t:'"_s} << u"[Kod]='''*'"_s << true
                                      << QStringList{} << u"[Kod]='''*'"_s << true << QStringList{};
        // The third fields have unlike contents: one contact begins with z, but four special codes
        // do.
        QTest::newRow("third mode") << QStringList{u"m:2"_s, u"t:z"_s} << u"[Yetkili]='z*'"_s
                                    << true << QStringList{u"ı4"_s} << u"[OzelKod]='z*'"_s << true
                                    << QStringList{u"İ1"_s, u"i2"_s, u"I3"_s, u"ı4"_s};
        QTest::newRow("i finds İ and i") << QStringList{u"t:i"_s} << u"[Kod]='i*'"_s << true
                                         << dotted << u"[Kod]='i*'"_s << true << dotted;
        QTest::newRow("I finds I and ı") << QStringList{u"t:I"_s} << u"[Kod]='I*'"_s << true
                                         << dotless << u"[Kod]='I*'"_s << true << dotless;
        QTest::newRow("ı by title") << QStringList{u"m:1"_s, u"t:ı"_s} << u"[Unvan]='ı*'"_s << true
                                    << dotless << u"[Aciklama]='ı*'"_s << true << dotless;
        QTest::newRow("İ by title") << QStringList{u"m:1"_s, u"t:İ"_s} << u"[Unvan]='İ*'"_s << true
                                    << dotted << u"[Aciklama]='İ*'"_s << true << dotted;
    }
    void searches()
    {
        QFETCH(QStringList, steps);
        AppFixture app;
        Forms& f = app.forms();

        TCariKart1* customer = f.CariKart1;
        addCustomers(customer->Table1);
        // A combo that shows "Kod" without having an item picked is the starting state that the
        // "no mode yet" rows depend on.
        QCOMPARE(customer->ComboBox1->currentIndex(), -1);
        QCOMPARE(customer->ComboBox1->currentText(), u"Kod"_s);
        runSearch(customer->Edit1, customer->ComboBox1, steps);
        Table* c = customer->Table1;
        QTEST(c->Filter(), "customerFilter");
        QTEST(c->Filtered(), "customerFiltered");
        QTEST(codesInView(c), "customerCodes");
        // Some rows leave nothing in view, and first() must not be called on an empty list. Where
        // there are records, the search has to leave the cursor on the first one in view.
        if (c->RecordCount() > 0)
            QCOMPARE(text(c, u"Kod"_s), codesInView(c).first());

        // The finder has no records of its own to check: its search sets the filter on the stock
        // card window's table.
        TBulForm1* finder = f.BulForm1;
        Table* s = f.StokKart1->Table1;
        addCards(s);
        QCOMPARE(finder->ComboBox1->currentIndex(), -1);
        QCOMPARE(finder->ComboBox1->currentText(), u"Kod"_s);
        runSearch(finder->Edit1, finder->ComboBox1, steps);
        QTEST(s->Filter(), "finderFilter");
        QTEST(s->Filtered(), "finderFiltered");
        QTEST(codesInView(s), "finderCodes");
        if (s->RecordCount() > 0)
            QCOMPARE(text(s, u"Kod"_s), codesInView(s).first());
        QVERIFY(app.dialogs.calls.isEmpty());
    }

    // Every Turkish capital finds its small letter and the other way round, at the start of a
    // description and within it; the dotted and dotless i stay apart.
    void descriptionSearchFoldsTurkishLetters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("codes");
        const QStringList c{u"C1"_s, u"C2"_s, u"C3"_s};
        QTest::newRow("ç") << u"ç"_s << c;
        QTest::newRow("Ç") << u"Ç"_s << c;
        // Çivi goes on with a dotted i and ÇIRA with a dotless I, so "çi" and "çı" each find just
        // one of them.
        QTest::newRow("çi") << u"çi"_s << QStringList{u"C1"_s};
        QTest::newRow("çı") << u"çı"_s << QStringList{u"C3"_s};
        QTest::newRow("ÖL") << u"ÖL"_s << QStringList{u"O2"_s};
        QTest::newRow("öğ") << u"öğ"_s << QStringList{u"O1"_s};
        QTest::newRow("Ş") << u"Ş"_s << QStringList{u"S1"_s, u"S2"_s};
        QTest::newRow("ü") << u"ü"_s << QStringList{u"U1"_s, u"U2"_s};
        QTest::newRow("ğ within") << u"kağ"_s << QStringList{u"K1"_s, u"K2"_s};
        // The typed text is a prefix with a space in it: Kağıt is too short to match, so only
        // KAĞIT KALEM is left.
        QTest::newRow("Ğ within") << u"KAĞIT K"_s << QStringList{u"K2"_s};
        QTest::newRow("g is not ğ") << u"kag"_s << QStringList{u"K3"_s};
        // Three codes do begin with C, but the search is on the description, and none of those
        // begins with a plain c.
        QTest::newRow("ç is not c") << u"c"_s << QStringList{};
    }
    void descriptionSearchFoldsTurkishLetters()
    {
        QFETCH(QString, typed);
        AppFixture app;
        Forms& f = app.forms();
        Table* s = f.StokKart1->Table1;
        QList<Card> list;
        // Each entry is a two-character code, a space and the description, taken apart by
        // position. A longer code would spill into the description.
        for (const QString& card :
             {u"C1 Çivi"_s, u"C2 çatal"_s, u"C3 ÇIRA"_s, u"O1 Öğe"_s, u"O2 ölçü"_s, u"S1 Şeker"_s,
              u"S2 şal"_s, u"U1 Ürün"_s, u"U2 üzüm"_s, u"K1 Kağıt"_s, u"K2 KAĞIT KALEM"_s,
              u"K3 Kagit"_s})
            list.append({card.left(2), card.mid(3), {}, {}, 0, 0});
        addCards(s, list);
        TBulForm1* finder = f.BulForm1;
        // Item 1 searches the description. The mode is picked before typing so that every
        // keystroke already searches that field.
        finder->ComboBox1->setCurrentIndex(1);
        typeText(finder->Edit1, typed);
        QTEST(codesInView(s), "codes");
    }

    void customerFilterSurvivesCloseAndNarrowsTheInvoiceLookup()
    {
        AppFixture app;
        Forms& f = app.forms();
        TCariKart1* w = f.CariKart1;
        addCustomers(w->Table1);
        showForm(w);
        typeText(w->Edit1, u"a"_s);
        // Closed by the window's own button, with the search text still in the edit.
        Ui::click(w->ToolButton2);
        QVERIFY(!w->isVisible());

        DBLookupComboBox* lookup = f.FaturaIslem1->DBLookupComboBox1;
        // The invoice window's customer list offers only what the filter lets through, even though
        // the customer window is closed.
        QCOMPARE(lookup->listItems(), (QStringList{u"ABC Ltd"_s, u"abacı Gıda"_s}));

        showForm(w);
        QCOMPARE(w->Edit1->text(), u"a"_s);
        QVERIFY(w->Table1->Filtered());
        QCOMPARE(codesInView(w->Table1), (QStringList{u"A1"_s, u"a2"_s}));
    }

    void customerSearchStoresAPendingEditFirst()
    {
        AppFixture app;
        TCariKart1* w = app.forms().CariKart1;
        addCustomers(w->Table1);
        // The key lands at the end of the title of A1 and puts the table into edit state. The next
        // keystroke, in the search edit, has to post that before the filter moves the cursor.
        typeText(w->DBEdit2, u"X"_s);
        QCOMPARE(w->Table1->state(), Table::dsEdit);
        typeText(w->Edit1, u"a"_s);
        QCOMPARE(w->Table1->state(), Table::dsBrowse);

        // A second cursor on the same file shows that the title really was stored and is not just
        // held in the window's own cursor.
        Table stored;
        stored.setDatabaseName(app.dir());
        stored.setTableName(u"CariKart.db"_s);
        stored.Open();
        QVERIFY(stored.Locate(u"Kod"_s, u"A1"_s));
        QCOMPARE(text(&stored, u"Unvan"_s), u"ABC LtdX"_s);
    }

    void telephoneKeepsTheLiterals()
    {
        AppFixture app;
        TCariKart1* w = app.forms().CariKart1;
        addCustomers(w->Table1);
        activate(w);
        w->DBEdit4->setFocus();
        // Home puts the cursor at the start of the mask, so that the eleven digits fill it from
        // the first place on.
        QTest::keyClick(w->DBEdit4, Qt::Key_Home);
        QTest::keyClicks(w->DBEdit4, u"02125551234"_s);
        pressEnter(w->DBEdit4);
        // The field keeps the mask's own characters, the leading space included, and not just the
        // digits typed.
        QCOMPARE(text(w->Table1, u"Telefon"_s), u" 0(212)555-1234"_s);
    }

    void priceTypeStoresTheText_data()
    {
        // downs is the position of the item to pick in the opened list; 0 leaves the list closed
        // and types the text instead.
        QTest::addColumn<int>("downs");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("first item") << 1 << QString() << u"1. Fiyat"_s;
        QTest::newRow("third item") << 3 << QString() << u"3. Fiyat"_s;
        QTest::newRow("typed freely") << 0 << u"Özel"_s << u"Özel"_s;
    }
    void priceTypeStoresTheText()
    {
        QFETCH(int, downs);
        QFETCH(QString, typed);
        AppFixture app;
        TCariKart1* w = app.forms().CariKart1;
        addCustomers(w->Table1);
        activate(w);
        w->DBComboBox1->setFocus();
        // The list opens with Alt+Down; its arrows move and Enter picks.
        if (downs > 0) {
            QTest::keyClick(w->DBComboBox1, Qt::Key_Down, Qt::AltModifier);
            // The list may open with a delay, so the test waits until it is visible before it
            // sends keys to it.
            QTRY_VERIFY(w->DBComboBox1->view()->isVisible());
            // The first item is already current when the list opens, so the count starts at 1: the
            // third item takes two presses.
            for (int i = 1; i < downs; ++i)
                QTest::keyClick(w->DBComboBox1->view(), Qt::Key_Down);
            QTest::keyClick(w->DBComboBox1->view(), Qt::Key_Return);
        }
        // On the rows that picked an item the text is empty and nothing is typed.
        typeText(w->DBComboBox1, typed);
        QCOMPARE(w->Table1->state(), Table::dsEdit);
        w->Table1->Post();
        QTEST(text(w->Table1, u"FiyatTipi"_s), "stored");
    }

    void finderFilterSurvivesCloseAndNarrowsTheStockWindow()
    {
        AppFixture app;
        Forms& f = app.forms();
        TBulForm1* finder = f.BulForm1;
        addCards(f.StokKart1->Table1);
        showForm(finder);
        typeText(finder->Edit1, u"b"_s);
        finder->close();
        QVERIFY(!finder->isVisible());

        showForm(f.StokKart1);
        // Only B1 begins with b. The stock window shows one row because the filter sits on its
        // table and outlives the finder.
        QCOMPARE(f.StokKart1->DBGrid1->model()->rowCount(), 1);
        QCOMPARE(codesInView(f.StokKart1->Table1), QStringList{u"B1"_s});
        // Opening the finder again must not reset the search: text and filter are still those from
        // before.
        Ui::click(f.StokKart1->ToolButton1);
        QVERIFY(finder->isVisible());
        QCOMPARE(finder->Edit1->text(), u"b"_s);
        QVERIFY(f.StokKart1->Table1->Filtered());
    }

    void finderUpAndDownMoveTheStockCursor()
    {
        AppFixture app;
        Forms& f = app.forms();
        Table* s = f.StokKart1->Table1;
        addCards(s);
        TBulForm1* finder = f.BulForm1;
        // The search leaves İ1 and i2 in view, in this order, so one step down and one step up can
        // be told from no move at all.
        typeText(finder->Edit1, u"i"_s);
        QCOMPARE(text(s, u"Kod"_s), u"İ1"_s);
        QTest::keyClick(finder->Edit1, Qt::Key_Down);
        QCOMPARE(text(s, u"Kod"_s), u"i2"_s);
        QTest::keyClick(finder->Edit1, Qt::Key_Up);
        QCOMPARE(text(s, u"Kod"_s), u"İ1"_s);
        // The arrows go to the stock cursor, and the search text is not touched.
        QCOMPARE(finder->Edit1->text(), u"i"_s);
    }

    void finderKeyboardFromSearchToSelect()
    {
        AppFixture app;
        Forms& f = app.forms();
        // The last Enter selects a card, which has to have an invoice to go to.
        addInvoice(f.CariHareket1->Table1, 1);
        addCards(f.StokKart1->Table1);
        TBulForm1* finder = f.BulForm1;
        activate(finder);
        QCOMPARE(QApplication::focusWidget(), finder->Edit1);
        typeText(finder->Edit1, u"b"_s);
        pressEnter();
        QCOMPARE(QApplication::focusWidget(), finder->ComboBox1);
        pressEnter();
        QCOMPARE(QApplication::focusWidget(), finder->DBGrid1);
        // Enter went on without picking a mode.
        QCOMPARE(finder->ComboBox1->currentIndex(), -1);
        QCOMPARE(f.StokKart1->Table1->Filter(), u"[Kod]='b*'"_s);
        // In the grid Enter selects the current card: the finder closes and the code is written to
        // the invoice line.
        pressEnter();
        QVERIFY(!finder->isVisible());
        QCOMPARE(text(f.CariHareket1->Table2, u"Skodu"_s), u"B1"_s);
    }

    void selectStartsALineOnAnInvoiceWithout_data()
    {
        // The rate becomes a whole number with halves going to the even neighbour: 8.5 gives 8 but
        // 17.5 gives 18. Rounding halves up would fail on 8.5 and 0.5, cutting off would fail on
        // 17.5 and 1.5.
        QTest::addColumn<double>("kdv");
        QTest::addColumn<double>("bkdv");
        QTest::newRow("8.5 to the even 8") << 8.5 << 8.0;
        QTest::newRow("17.5 to the even 18") << 17.5 << 18.0;
        QTest::newRow("0.5 to 0") << 0.5 << 0.0;
        QTest::newRow("1.5 to 2") << 1.5 << 2.0;
        QTest::newRow("7.49 to 7") << 7.49 << 7.0;
        QTest::newRow("whole 18 stays") << 18.0 << 18.0;
    }
    void selectStartsALineOnAnInvoiceWithout()
    {
        QFETCH(double, kdv);
        QFETCH(double, bkdv);
        AppFixture app;
        Forms& f = app.forms();
        Table* invoices = f.CariHareket1->Table1;
        Table* lines = f.CariHareket1->Table2;
        addInvoice(invoices, 7);
        Table* s = f.StokKart1->Table1;
        // K1 is put second on purpose. After the select the cursor has to be on record 1, and with
        // K1 in first place that would prove nothing.
        addCards(
            s,
            {cards[0], {u"K1"_s, u"Kurşun kalem"_s, u"Q1"_s, u"Düzine"_s, kdv, 12.25}, cards[1]});
        // Opened from the stock card window: the finder still writes into the register.
        Ui::click(f.StokKart1->ToolButton1);
        TBulForm1* finder = f.BulForm1;
        QVERIFY(finder->isVisible());
        typeText(finder->Edit1, u"k"_s);
        QCOMPARE(codesInView(s), QStringList{u"K1"_s});
        Ui::click(finder->ToolButton1);

        // The select opens the header for editing and starts a new line, but posts neither. The
        // line gets its FisNo of 7 from the invoice it hangs on.
        QCOMPARE(invoices->state(), Table::dsEdit);
        QCOMPARE(lines->state(), Table::dsInsert);
        QCOMPARE(lines->FieldByName(u"FisNo"_s)->AsFloat(), 7.0);
        QCOMPARE(text(lines, u"Skodu"_s), u"K1"_s);
        QCOMPARE(text(lines, u"Aciklama"_s), u"Kurşun kalem"_s);
        QCOMPARE(text(lines, u"Birim"_s), u"Düzine"_s);
        QCOMPARE(lines->FieldByName(u"Bkdv"_s)->AsFloat(), bkdv);
        QCOMPARE(lines->FieldByName(u"BFiyat"_s)->AsFloat(), 12.25);
        QVERIFY(!finder->isVisible());
        // Selecting also ends the search: the filter is off and the stock cursor is back on the
        // first record.
        QVERIFY(!s->Filtered());
        QCOMPARE(s->RecNo(), 1);
        // Neither the line nor the totals are stored by the select.
        QCOMPARE(storedCount(app.dir(), u"Kalems.db"_s), 0);
        QVERIFY(app.dialogs.calls.isEmpty());
    }

    void selectWithNothingInViewWritesBlanks()
    {
        AppFixture app;
        Forms& f = app.forms();
        Table* lines = f.CariHareket1->Table2;
        addInvoice(f.CariHareket1->Table1, 1);
        // With a line already there, the select edits that line instead of starting one, so every
        // field gets a value that must be seen to disappear.
        lines->Append();
        set(lines, u"Skodu"_s, u"OLD"_s);
        set(lines, u"Aciklama"_s, u"eski"_s);
        set(lines, u"Birim"_s, u"Kg"_s);
        set(lines, u"Bkdv"_s, 18.0);
        set(lines, u"BFiyat"_s, 5.0);
        lines->Post();
        addCards(f.StokKart1->Table1);

        TBulForm1* finder = f.BulForm1;
        finder->openForSearch(0, u"zzz"_s);
        // An empty view means there is no current card to copy from, which is the case under test.
        QCOMPARE(f.StokKart1->Table1->viewRowCount(), 0);
        Ui::click(finder->ToolButton1);
        QCOMPARE(lines->state(), Table::dsEdit);
        // The old values must not stay behind: texts become empty and the amounts 0, without any
        // message.
        QCOMPARE(text(lines, u"Skodu"_s), QString());
        QCOMPARE(text(lines, u"Aciklama"_s), QString());
        QCOMPARE(text(lines, u"Birim"_s), QString());
        QCOMPARE(lines->FieldByName(u"Bkdv"_s)->AsFloat(), 0.0);
        QCOMPARE(lines->FieldByName(u"BFiyat"_s)->AsFloat(), 0.0);
        QVERIFY(app.dialogs.calls.isEmpty());
    }

    void addingACardWithAFilterOnGoesAfterTheWholeTable()
    {
        AppFixture app;
        Forms& f = app.forms();
        Table* s = f.StokKart1->Table1;
        addCards(s);
        TBulForm1* finder = f.BulForm1;
        showForm(finder);
        typeText(finder->Edit1, u"a"_s);
        QCOMPARE(codesInView(s), (QStringList{u"A1"_s, u"a2"_s}));
        // Adding from the finder drops the filter first, then starts the new card in the stock
        // window. The finder itself stays open.
        Ui::click(finder->ToolButton5);
        QVERIFY(!s->Filtered());
        QCOMPARE(s->state(), Table::dsInsert);
        QVERIFY(f.StokKart1->isVisible());
        QVERIFY(finder->isVisible());

        set(s, u"Kod"_s, u"NEW"_s);
        s->Post();
        // Walking back from the end shows where the card went: before it stands the last card of
        // the whole table, not a2, the last one of the filtered view.
        s->Last();
        QCOMPARE(text(s, u"Kod"_s), u"NEW"_s);
        s->Prior();
        QCOMPARE(text(s, u"Kod"_s), allCodes.last());
        QCOMPARE(s->RecordCount(), int(cards.size()) + 1);
    }

    void openForSearch_data()
    {
        // -2 is used because -1 already has a meaning for a combo: no item picked.
        QTest::addColumn<int>("firstMode"); // -2: no earlier search
        QTest::addColumn<QString>("firstText");
        QTest::addColumn<bool>("selectBetween");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("searched");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("comboText");

        const QStringList a{u"A1"_s, u"a2"_s};
        QTest::newRow("by code") << -2 << QString() << false << 0 << u"a"_s << u"[Kod]='a*'"_s << a
                                 << u"Kod"_s;
        QTest::newRow("by description") << -2 << QString() << false << 1 << u"ab"_s
                                        << u"[Aciklama]='ab*'"_s << a << u"Açıklama"_s;
        // The mode has to change along with the text. Were the description still searched, "i"
        // would happen to find the same two codes, so the filter expression is compared as well.
        QTest::newRow("by code after a search by description")
            << 1 << u"ab"_s << false << 0 << u"i"_s << u"[Kod]='i*'"_s
            << QStringList{u"İ1"_s, u"i2"_s} << u"Kod"_s;
        // A line edit given the text it already holds sends no textChanged signal, so this row
        // checks that the filter comes back on even when the text is the same.
        QTest::newRow("same text again after a select")
            << 0 << u"a"_s << true << 0 << u"a"_s << u"[Kod]='a*'"_s << a << u"Kod"_s;
        // Both searches find A1 and a2 or nothing depending on the field: no code begins with
        // "ab", so the two codes show that the new mode is in force.
        QTest::newRow("same text, other mode")
            << 0 << u"ab"_s << false << 1 << u"ab"_s << u"[Aciklama]='ab*'"_s << a << u"Açıklama"_s;
    }
    void openForSearch()
    {
        QFETCH(int, firstMode);
        QFETCH(QString, firstText);
        QFETCH(bool, selectBetween);
        QFETCH(int, mode);
        QFETCH(QString, searched);
        AppFixture app;
        Forms& f = app.forms();
        addInvoice(f.CariHareket1->Table1, 1);
        Table* s = f.StokKart1->Table1;
        addCards(s);
        TBulForm1* finder = f.BulForm1;
        if (firstMode != -2)
            finder->openForSearch(firstMode, firstText);
        if (selectBetween) {
            // The select takes the filter off, and openForSearch() then has to put it on again.
            Ui::click(finder->ToolButton1);
            QVERIFY(!s->Filtered());
        }
        finder->openForSearch(mode, searched);
        QVERIFY(finder->isVisible());
        QCOMPARE(finder->Edit1->text(), searched);
        QCOMPARE(finder->ComboBox1->currentIndex(), mode);
        QTEST(finder->ComboBox1->currentText(), "comboText");
        QTEST(s->Filter(), "filter");
        QVERIFY(s->Filtered());
        QTEST(codesInView(s), "codes");
        // Besides filtering, the search has to place the cursor on the first match.
        QCOMPARE(text(s, u"Kod"_s), codesInView(s).first());
    }

    void stockStatusBarShowsThePlaceBeforeTheMove_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("placeAfter");
        QTest::addColumn<int>("countAfter");
        QTest::newRow("next from the third")
            << 3 << int(DBNavigator::nbNext) << true << u"3"_s << 4 << 5;
        QTest::newRow("prior from the third")
            << 3 << int(DBNavigator::nbPrior) << true << u"3"_s << 2 << 5;
        QTest::newRow("first from the fifth")
            << 5 << int(DBNavigator::nbFirst) << true << u"5"_s << 1 << 5;
        QTest::newRow("delete declined")
            << 2 << int(DBNavigator::nbDelete) << false << u"2"_s << 2 << 5;
        // The place stays 2 because the next card moves up into the gap. The count panel still
        // says 5 while the table is down to 4 records.
        QTest::newRow("delete") << 2 << int(DBNavigator::nbDelete) << true << u"2"_s << 2 << 4;
    }
    void stockStatusBarShowsThePlaceBeforeTheMove()
    {
        QFETCH(int, start);
        QFETCH(int, button);
        QFETCH(bool, confirm);
        AppFixture app;
        TStokKart1* w = app.forms().StokKart1;
        addCards(w->Table1, cards.mid(0, 5));
        showForm(w);
        QCOMPARE(w->panelText(0), u"Kayıt:"_s);
        // Both numbers stay empty until a navigator button is pressed; showing the window does not
        // fill them.
        QVERIFY(w->panelText(1).isEmpty());
        QVERIFY(w->panelText(2).isEmpty());

        w->Table1->setRecNo(start);
        // Set before the click, since the delete button asks for confirmation while the click is
        // still being handled.
        app.dialogs.answers = {confirm ? Dialogs::Answer::Ok : Dialogs::Answer::Cancel};
        QTest::mouseClick(w->DBNavigator1->button(DBNavigator::Button(button)), Qt::LeftButton);
        QTEST(w->panelText(1), "number");
        QCOMPARE(w->panelText(2), u"5"_s);
        QTEST(w->Table1->RecNo(), "placeAfter");
        QTEST(w->Table1->RecordCount(), "countAfter");
    }

    void unitComboKeepsTheUnitCursorOnTheCard()
    {
        AppFixture app;
        Forms& f = app.forms();
        Table* units = f.BirimForm1->Table1;
        for (const QString& u : {u"Metre"_s, u"Kg"_s}) {
            units->Append();
            set(units, u"Birim"_s, u);
            units->Post();
        }
        Table* s = f.StokKart1->Table1;
        // The third card has a unit that is missing from the list on purpose, for the lookup that
        // finds nothing.
        addCards(s, {{u"S1"_s, u"ip"_s, {}, u"Metre"_s, 18, 1},
                     {u"S2"_s, u"un"_s, {}, u"Kg"_s, 8, 2},
                     {u"S3"_s, u"su"_s, {}, u"Damacana"_s, 8, 3}});
        showForm(f.StokKart1);
        QCOMPARE(text(units, u"Birim"_s), u"Metre"_s);
        s->Next();
        QCOMPARE(text(units, u"Birim"_s), u"Kg"_s);
        // A unit that is not in the list leaves the unit cursor where it was.
        s->Next();
        QCOMPARE(text(units, u"Birim"_s), u"Kg"_s);
        // Going back to the first card shows that the failed lookup did not stop the unit cursor
        // from following.
        s->First();
        QCOMPARE(text(units, u"Birim"_s), u"Metre"_s);

        // A unit added in the list is offered at once; renaming a unit leaves the cards alone.
        units->Append();
        set(units, u"Birim"_s, u"Koli"_s);
        units->Post();
        DBLookupComboBox* combo = f.StokKart1->DBLookupComboBox1;
        QVERIFY(combo->listItems().contains(u"Koli"_s));
        QVERIFY(units->Locate(u"Birim"_s, u"Metre"_s));
        units->Edit();
        set(units, u"Birim"_s, u"Metrekare"_s);
        units->Post();
        // A card holds the text of its unit and not a link to the unit record, so it keeps the old
        // name after the change.
        QCOMPARE(text(s, u"Birim"_s), u"Metre"_s);
    }

    void unitButtonShowsTheListModally_data()
    {
        QTest::addColumn<bool>("openBefore");
        // The unit list can also be open as an ordinary window when the button asks for it
        // modally; both cases have to end the same way.
        QTest::newRow("list closed") << false;
        QTest::newRow("list already open on its own") << true;
    }
    void unitButtonShowsTheListModally()
    {
        QFETCH(bool, openBefore);
        AppFixture app;
        Forms& f = app.forms();
        if (openBefore)
            showForm(f.BirimForm1);
        showForm(f.StokKart1);
        QWidget* shown = nullptr;
        // Plays the user's part: it notes which window was shown modally and closes it, so that
        // the click below can return.
        app.dialogs.onModal = [&](QWidget* w) {
            shown = w;
            w->close();
        };
        Ui::click(f.StokKart1->SpeedButton1);
        QCOMPARE(shown, static_cast<QWidget*>(f.BirimForm1));
        // No error message may appear, even when the list was already on screen before the button
        // asked to show it.
        QCOMPARE(app.dialogs.texts(u"error"_s), QStringList());
        QVERIFY(!f.BirimForm1->isVisible());
    }

    void enterFollowsTheFocusOrder_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // The names are the object names of the controls, which the test looks up with
        // findChild(). Window and starting control together make up the row's name, so each pair
        // should appear only once.
        auto row = [](const char* window, const char* from, const char* to) {
            QTest::addRow("%s %s", window, from)
                << QString::fromLatin1(window) << QString::fromLatin1(from)
                << QString::fromLatin1(to);
        };
        row("StokKart1", "DBEdit1", "DBEdit2");
        row("StokKart1", "DBEdit2", "DBEdit3");  // Aciklama skips the unit combo to Kdv
        row("StokKart1", "DBEdit3", "DBEdit11"); // Kdv, then its exemption code
        row("StokKart1", "DBEdit11", "DBEdit4");
        row("StokKart1", "DBEdit8", "DBEdit9");
        row("StokKart1", "DBEdit9", "DBEdit10");
        row("StokKart1", "DBEdit10", "DBImage1");
        row("StokKart1", "DBLookupComboBox1", "DBGrid1");
        // Enter goes on from the picture to the unit combo, which the keyboard reaches so.
        row("StokKart1", "DBImage1", "DBLookupComboBox1");
        row("CariKart1", "DBEdit1", "DBEdit2");
        row("CariKart1", "DBEdit3", "DBMemo1");
        row("CariKart1", "DBEdit4", "DBEdit5");
        row("CariKart1", "DBEdit6", "DBEdit7"); // Vno, then Risk
        row("CariKart1", "DBEdit7", "DBComboBox1");
        // Starting and ending on the same control means that Enter does not move on from it. In
        // the customer window this holds for the memo, the price type and the search edit.
        row("CariKart1", "DBMemo1", "DBMemo1");
        row("CariKart1", "DBComboBox1", "DBComboBox1");
        row("CariKart1", "Edit1", "Edit1");
        // In the finder, by contrast, the search edit passes the focus on, which makes the way
        // from search to select possible with Enter alone.
        row("BulForm1", "Edit1", "ComboBox1");
        row("BulForm1", "ComboBox1", "DBGrid1");
    }
    void enterFollowsTheFocusOrder()
    {
        QFETCH(QString, window);
        QFETCH(QString, from);
        AppFixture app;
        Forms& f = app.forms();
        addCustomers(f.CariKart1->Table1);
        addCards(f.StokKart1->Table1);
        QWidget* w = window == u"StokKart1"_s   ? static_cast<QWidget*>(f.StokKart1)
                     : window == u"CariKart1"_s ? static_cast<QWidget*>(f.CariKart1)
                                                : static_cast<QWidget*>(f.BulForm1);
        activate(w);
        auto* source = w->findChild<QWidget*>(from);
        // A misspelt name in a row ends the test here rather than with a null pointer below.
        QVERIFY(source);
        source->setFocus();
        // A control that cannot take the focus would leave Enter going elsewhere, and the row
        // would then test another control.
        QCOMPARE(QApplication::focusWidget(), source);
        pressEnter();
        QVERIFY(QApplication::focusWidget());
        QTEST(QApplication::focusWidget()->objectName(), "to");
        QVERIFY(app.dialogs.calls.isEmpty());
    }

    void leavingTheModeComboKeepsNoMode_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("key");
        QTest::newRow("customer cards, Tab") << u"CariKart1"_s << int(Qt::Key_Tab);
        QTest::newRow("customer cards, Enter") << u"CariKart1"_s << int(Qt::Key_Return);
        QTest::newRow("stock finder, Tab") << u"BulForm1"_s << int(Qt::Key_Tab);
        QTest::newRow("stock finder, Enter") << u"BulForm1"_s << int(Qt::Key_Return);
    }
    void leavingTheModeComboKeepsNoMode()
    {
        QFETCH(QString, window);
        QFETCH(int, key);
        AppFixture app;
        Forms& f = app.forms();
        addCustomers(f.CariKart1->Table1);
        addCards(f.StokKart1->Table1);
        // The customer window searches its own table, the finder the one of the stock window, so
        // the filter has to be checked on different tables.
        const bool customer = window == u"CariKart1"_s;
        QWidget* w = customer ? static_cast<QWidget*>(f.CariKart1) : f.BulForm1;
        QComboBox* combo = customer ? f.CariKart1->ComboBox1 : f.BulForm1->ComboBox1;
        Table* t = customer ? f.CariKart1->Table1 : f.StokKart1->Table1;
        activate(w);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key(key));
        // Enter stays in the customer window's combo and moves on in the finder; Tab moves on in
        // both.
        if (customer && key == Qt::Key_Return)
            QCOMPARE(QApplication::focusWidget(), combo);
        else
            QVERIFY(QApplication::focusWidget() != combo);
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->currentText(), u"Kod"_s);
        // Leaving the combo must not start a search either: the filter is off and its expression
        // was never set.
        QVERIFY(!t->Filtered());
        QVERIFY(t->Filter().isEmpty());
    }

    void ctrlDeleteAsksFirst_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("confirm");
        // Each window with a record grid is tried with both answers, which makes eight rows.
        for (const char* window : {"CariKart1", "StokKart1", "BirimForm1", "BulForm1"}) {
            QTest::addRow("%s, OK", window) << QString::fromLatin1(window) << true;
            QTest::addRow("%s, Cancel", window) << QString::fromLatin1(window) << false;
        }
    }
    void ctrlDeleteAsksFirst()
    {
        QFETCH(QString, window);
        QFETCH(bool, confirm);
        AppFixture app;
        Forms& f = app.forms();
        addCustomers(f.CariKart1->Table1);
        addCards(f.StokKart1->Table1);
        DBGrid* grid = nullptr;
        Table* table = nullptr;
        if (window == u"CariKart1"_s) {
            grid = f.CariKart1->DBGrid1;
            table = f.CariKart1->Table1;
        } else if (window == u"StokKart1"_s) {
            grid = f.StokKart1->DBGrid1;
            table = f.StokKart1->Table1;
        } else if (window == u"BirimForm1"_s) {
            grid = f.BirimForm1->DBGrid1;
            table = f.BirimForm1->Table1;
            // The unit list gets a record of its own here, as the two helpers above fill only
            // customers and stock cards.
            table->Append();
            set(table, u"Birim"_s, u"Koli"_s);
            table->Post();
        } else {
            grid = f.BulForm1->DBGrid1;
            // The finder's grid shows the stock cards, so deleting there removes a card from the
            // stock window's table.
            table = f.StokKart1->Table1;
        }
        activate(grid->window());
        const int before = table->RecordCount();
        // With no record to delete the comparison at the end would say nothing about the key.
        QVERIFY(before > 0);
        app.dialogs.answers = {confirm ? Dialogs::Answer::Ok : Dialogs::Answer::Cancel};
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        // The question has to come exactly once, whatever the answer; only OK then removes a
        // record.
        QCOMPARE(app.dialogs.texts(u"okCancel"_s), QStringList{u"Delete record?"_s});
        QCOMPARE(table->RecordCount(), confirm ? before - 1 : before);
    }

    void calendarReturnsToToday()
    {
        AppFixture app;
        TTakvim1* w = app.forms().Takvim1;
        QCOMPARE(w->MonthCalendar1->selectedDate(), QDate::currentDate());
        // The calendar keeps the chosen day and the month on display separately, so both are moved
        // away from today and both are checked afterwards.
        w->MonthCalendar1->setSelectedDate(QDate(2001, 2, 3));
        w->MonthCalendar1->setCurrentPage(2001, 2);
        // Called directly, so the test does not depend on the window really being activated.
        w->FormActivate();
        const QDate today = QDate::currentDate();
        QCOMPARE(w->MonthCalendar1->selectedDate(), today);
        QCOMPARE(w->MonthCalendar1->yearShown(), today.year());
        QCOMPARE(w->MonthCalendar1->monthShown(), today.month());
    }
};

// As above, moc's output follows the class because that is declared in the .cpp itself.
QTEST_MAIN(TestCards)
#include "test_cards.moc"
