/*
 * Drives the invoice entry window from the keyboard and checks what it works out: stock lookups,
 * line totals and unit prices, the invoice's totals with their amount in words, the VAT mode and
 * Enter in the remark. A test usually has openInvoice start an invoice and show the window, types
 * through typeIntoCell or calls ToplamlariHesapla, then reads the results through lineField and
 * invoiceField. Those two read the register window's cursors, Table2 for the lines and Table1 for
 * the invoice, which the entry window shares, so a result belongs to the row the cursor stands on
 * at that moment. Each data row runs on an AppFixture of its own.
 */
#include <QApplication>
#include <QComboBox>
#include <QLocale>
#include <QStandardPaths>
#include <QTest>

#include "books/yaziyacevir.h"
#include "cards/bulform.h"
#include "cards/stokkart.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/guard.h"
#include "controls/keys.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "tests/fixture/fixture.h"

using namespace Qt::StringLiterals;

namespace {

/// One invoice line: line total, VAT rate, discount rate.
struct Line
{
    double total;
    double vat;
    // In percent of the line total: 10 on a line of 200 takes 20 off.
    double discount;
};

void addCard(Forms& forms, const QString& code, const QString& text, double vat, double price)
{
    Table* stock = forms.StokKart1->Table1;
    stock->Append();
    stock->FieldByName(u"Kod"_s)->setAsString(code);
    stock->FieldByName(u"Aciklama"_s)->setAsString(text);
    stock->FieldByName(u"Birim"_s)->setAsString(u"Adet"_s);
    stock->FieldByName(u"Kdv"_s)->setAsFloat(vat);
    // This price becomes the line's BFiyat when a lookup finds the card, just as Kdv becomes its
    // Bkdv.
    stock->FieldByName(u"Fiyat1"_s)->setAsFloat(price);
    stock->Post();
}

/// The three cards the lookups search: two codes sharing a beginning, one other.
void addCards(Forms& forms)
{
    // VAT rate and price differ from card to card, so the numbers that arrive in a line tell which
    // card was copied.
    addCard(forms, u"ABC"_s, u"Vida"_s, 17.5, 2.5);
    addCard(forms, u"ABD"_s, u"Somun"_s, 8, 1);
    addCard(forms, u"XYZ"_s, u"Pul"_s, 18, 0.2);
}

/// A new invoice with stored lines, shown in the active entry window, the grid focused.
TFaturaIslem1* openInvoice(Forms& forms, const QList<Line>& lines = {})
{
    TFaturaIslem1* entry = forms.FaturaIslem1;
    // Starts the new invoice, and must come before the lines so that they belong to it.
    entry->ToolButton1Click();
    Table* t = forms.CariHareket1->Table2;
    for (const Line& l : lines) {
        // The lines go in through the cursor and not by typing, with a total but neither quantity
        // nor price, so a test can give any total it needs.
        t->Append();
        t->FieldByName(u"BToplam"_s)->setAsFloat(l.total);
        t->FieldByName(u"Bkdv"_s)->setAsFloat(l.vat);
        t->FieldByName(u"Bisk"_s)->setAsFloat(l.discount);
        t->Post();
    }
    showForm(entry);
    QApplication::setActiveWindow(entry);
    // Only a warning, because QVERIFY returns without a value and so can't be used in a function
    // that returns a pointer.
    if (!QTest::qWaitForWindowActive(entry))
        qWarning("entry window not active");
    // Comes after the window is shown, because its first show puts the focus on the customer
    // combo.
    entry->DBGrid1->setFocus();
    return entry;
}

/// Types text into a cell of the grid (the first key opens the editor) and presses Enter.
void typeIntoCell(DBGrid* grid, int column, const QString& text)
{
    grid->setFocus();
    grid->setSelectedIndex(column);
    // The focus widget is asked for again at each key: the first key goes to the grid and opens
    // the editor, which then takes the rest. toLatin1 limits the text to Latin-1 characters.
    for (QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

Field* lineField(Forms& forms, const QString& name)
{
    return forms.CariHareket1->Table2->FieldByName(name);
}

Field* invoiceField(Forms& forms, const QString& name)
{
    return forms.CariHareket1->Table1->FieldByName(name);
}

} // namespace

// Lets lists of Line travel through the QVariant that QTest keeps its data columns in.
Q_DECLARE_METATYPE(Line)

class TestEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void firstShowFocusesCustomer();
    void stockLookup_data();
    void stockLookup();
    void lineTotal_data();
    void lineTotal();
    void priceFromLastColumn();
    void divisionFailure_data();
    void divisionFailure();
    void totals_data();
    void totals();
    void vatMode_data();
    void vatMode();
    void remarkEnter_data();
    void remarkEnter();
};

void TestEntry::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestEntry::init()
{
    // Runs before each data row and before the fixture builds its windows, so numbers are read and
    // written the Turkish way whatever the machine is set to.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
}

void TestEntry::firstShowFocusesCustomer()
{
    AppFixture fx;
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    showForm(entry);
    QApplication::setActiveWindow(entry);
    // No widget has the focus until the window is active, so reading it earlier would fail for the
    // wrong reason.
    QVERIFY(QTest::qWaitForWindowActive(entry));
    QCOMPARE(QApplication::focusWidget(), entry->DBLookupComboBox1);
}

void TestEntry::stockLookup_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("code");        // the line's Skodu afterwards
    QTest::addColumn<QString>("description"); // the line's Aciklama afterwards
    QTest::addColumn<int>("finderMode");      // -1: the finder stays closed
    QTest::addColumn<int>("cardsInView");     // stock cards the cursor shows afterwards

    QTest::newRow("exact code") << 0 << u"ABC"_s << u"ABC"_s << u"Vida"_s << -1 << 3;
    // Only the exact spelling counts as found. "abc" opens the finder, whose search ignores case
    // and so leaves one card in view, ABC.
    QTest::newRow("code in other case") << 0 << u"abc"_s << u"abc"_s << QString() << 0 << 1;
    // "AB" begins both ABC and ABD, hence two cards in view; the line keeps the text as typed.
    QTest::newRow("code beginning only") << 0 << u"AB"_s << u"AB"_s << QString() << 0 << 2;
    QTest::newRow("exact description") << 1 << u"Somun"_s << u"ABD"_s << u"Somun"_s << -1 << 3;
    // A missed description opens the finder in mode 1. "So" fits only Somun, but the line's code
    // stays blank, because a single candidate isn't taken by itself.
    QTest::newRow("description missed") << 1 << u"So"_s << QString() << u"So"_s << 1 << 1;
}

void TestEntry::stockLookup()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, code);
    QFETCH(QString, description);
    QFETCH(int, finderMode);
    QFETCH(int, cardsInView);
    AppFixture fx;
    addCards(fx.forms());
    TFaturaIslem1* entry = openInvoice(fx.forms());

    typeIntoCell(entry->DBGrid1, column, typed);

    TBulForm1* finder = fx.forms().BulForm1;
    QCOMPARE(lineField(fx.forms(), u"Skodu"_s)->AsString(), code);
    QCOMPARE(lineField(fx.forms(), u"Aciklama"_s)->AsString(), description);
    QCOMPARE(finder->isVisible(), finderMode >= 0);
    // The finder narrows the stock window's own cursor: three cards mean it was left alone, fewer
    // mean the search ran on the typed text.
    QCOMPARE(fx.forms().StokKart1->Table1->RecordCount(), cardsInView);
    if (finderMode >= 0) {
        QCOMPARE(finder->ComboBox1->currentIndex(), finderMode);
        QCOMPARE(finder->Edit1->text(), typed);
        // Nothing is copied from a card on a miss, even when the finder shows just one.
        QCOMPARE(lineField(fx.forms(), u"BFiyat"_s)->IsNull(), true);
    } else {
        // Only two cards are ever hit in the data, so this picks between Vida's 17.5 and 2.50 and
        // Somun's 8 and 1.00.
        const bool vida = description == u"Vida"_s;
        QCOMPARE(lineField(fx.forms(), u"Birim"_s)->AsString(), u"Adet"_s);
        QCOMPARE(lineField(fx.forms(), u"Bkdv"_s)->AsFloat(), vida ? 17.5 : 8.0);
        QCOMPARE(lineField(fx.forms(), u"BFiyat"_s)->AsFloat(), vida ? 2.5 : 1.0);
    }
    // A lookup never recomputes; hit or miss, the selection moves on.
    QVERIFY(invoiceField(fx.forms(), u"Toplam"_s)->IsNull());
    QCOMPARE(entry->DBGrid1->SelectedIndex(), column + 1);
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
}

void TestEntry::lineTotal_data()
{
    QTest::addColumn<int>("column");
    QTest::newRow("quantity") << 3;
    QTest::newRow("unit price") << 6;
}

void TestEntry::lineTotal()
{
    QFETCH(int, column);
    AppFixture fx;
    // The edited line lies between two others, so the totals have to run over lines before and
    // after it and come back; RecNo 2 below proves the return.
    TFaturaIslem1* entry = openInvoice(fx.forms(), {{10, 18, 0}, {0, 18, 0}, {20, 8, 0}});
    Table* lines = fx.forms().CariHareket1->Table2;
    lines->First();
    lines->Next(); // the second line holds the other factor: 3 × 2.50
    lines->Edit();
    lineField(fx.forms(), column == 3 ? u"BFiyat"_s : u"Miktar"_s)->setAsFloat(2.5);

    typeIntoCell(entry->DBGrid1, column, u"3"_s);

    // The product replaces the stored 0 whichever factor was typed last.
    QCOMPARE(lineField(fx.forms(), u"BToplam"_s)->AsFloat(), 7.5);
    QCOMPARE(lines->RecNo(), 2);
    QCOMPARE(entry->DBGrid1->SelectedIndex(), column + 1);
    // 37.5 with VAT 18 % of 17.50 and 8 % of 20.00: 3.15 + 1.60, the kuruş kept.
    QCOMPARE(invoiceField(fx.forms(), u"AraToplam"_s)->AsFloat(), 37.5);
    QCOMPARE(invoiceField(fx.forms(), u"Kdv"_s)->AsFloat(), 4.75);
    QCOMPARE(invoiceField(fx.forms(), u"Toplam"_s)->AsFloat(), 42.25);
    QCOMPARE(invoiceField(fx.forms(), u"Yazi_ile"_s)->AsString(), u"Kırkİki Lira YirmiBeş Krş."_s);
    QCOMPARE(entry->panelText(1), u"Kırkİki Lira YirmiBeş Krş."_s);
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
}

void TestEntry::priceFromLastColumn()
{
    AppFixture fx;
    TFaturaIslem1* entry = openInvoice(fx.forms());
    Table* lines = fx.forms().CariHareket1->Table2;
    lines->Edit();
    // With quantity 8 and a typed total of 100 the price must come out as 100 / 8 = 12.5.
    lineField(fx.forms(), u"Miktar"_s)->setAsFloat(8);

    typeIntoCell(entry->DBGrid1, 7, u"100"_s);
    Ui::settle();

    // The line is stored with its price, and a new line waits at the end in column 0.
    QCOMPARE(entry->DBGrid1->SelectedIndex(), 0);
    QCOMPARE(lines->state(), Table::dsInsert);
    // Two rows: the stored line and the one being inserted.
    QCOMPARE(entry->DBGrid1->model()->rowCount(), 2);
    // Leaves the new blank line for the stored one, since lineField reads the current row.
    lines->First();
    QCOMPARE(lineField(fx.forms(), u"BFiyat"_s)->AsFloat(), 12.5);
    QCOMPARE(lineField(fx.forms(), u"BToplam"_s)->AsFloat(), 100.0);
    QCOMPARE(invoiceField(fx.forms(), u"AraToplam"_s)->AsFloat(), 100.0);
    // The line was given no VAT rate, so total and subtotal are both 100.
    QCOMPARE(invoiceField(fx.forms(), u"Toplam"_s)->AsFloat(), 100.0);
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
}

void TestEntry::divisionFailure_data()
{
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("message");
    // 100 / 0 and 0 / 0 are different floating point errors, and each must reach the user with its
    // own message.
    QTest::newRow("total over no quantity") << u"100"_s << u"Floating point division by zero"_s;
    QTest::newRow("nothing over nothing") << u"0"_s << u"Invalid floating point operation"_s;
}

void TestEntry::divisionFailure()
{
    QFETCH(QString, total);
    QFETCH(QString, message);
    AppFixture fx;
    TFaturaIslem1* entry = openInvoice(fx.forms());
    Table* lines = fx.forms().CariHareket1->Table2;
    lines->Edit();
    // A price set beforehand shows that the failed division writes nothing: it is still 5
    // afterwards.
    lineField(fx.forms(), u"BFiyat"_s)->setAsFloat(5);

    typeIntoCell(entry->DBGrid1, 7, total);

    QCOMPARE(fx.dialogs.texts(u"error"_s), QStringList{errorDisplayText(message)});
    QCOMPARE(lineField(fx.forms(), u"BFiyat"_s)->AsFloat(), 5.0);
    QVERIFY(invoiceField(fx.forms(), u"Toplam"_s)->IsNull());
    // The Enter never reached the grid: the cell is still being edited, no line was added.
    QCOMPARE(entry->DBGrid1->SelectedIndex(), 7);
    QVERIFY(entry->DBGrid1->EditorMode());
    QCOMPARE(entry->DBGrid1->model()->rowCount(), 1);
}

void TestEntry::totals_data()
{
    QTest::addColumn<QList<Line>>("lines");
    QTest::addColumn<bool>("included");
    QTest::addColumn<double>("subTotal");
    QTest::addColumn<double>("vat");
    QTest::addColumn<double>("discount");
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("words");

    // Amounts to the kuruş, VAT per rate on the discounted bases.
    QTest::newRow("two rates") << QList<Line>{{100.50, 18, 0}, {10.00, 8, 0}} << false << 110.5
                               << 18.89 << 0.0 << 129.39 << u"YüzYirmiDokuz Lira OtuzDokuz Krş."_s;
    // Without kuruş the words end after "Lira" and its blank. With less than one lira, as in the
    // small amounts, they begin with the blank before "Lira".
    QTest::newRow("whole VAT") << QList<Line>{{100, 18, 0}} << false << 100.0 << 18.0 << 0.0
                               << 118.0 << u"YüzOnSekiz Lira "_s;
    QTest::newRow("large line") << QList<Line>{{1234567.89, 18, 0}} << false << 1234567.89
                                << 222222.22 << 0.0 << 1456790.11
                                << u"BirMilyonDörtYüzElliAltıBinYediYüzDoksan Lira OnBir Krş."_s;
    // VAT is rounded once per rate: 18 % of 0.30 is 0.054, so 0.05. Rounding each line would give
    // 0.02 three times, 0.06.
    QTest::newRow("small amounts")
        << QList<Line>{{0.10, 18, 0}, {0.10, 18, 0}, {0.10, 18, 0}} << false << 0.3 << 0.05 << 0.0
        << 0.35 << u" Lira OtuzBeş Krş."_s;
    // To even, 17.5 becomes 18 and 8.5 becomes 8, which makes 26, as the unrounded rates also do.
    // Rounding halves up would give 18 and 9, so 27.
    QTest::newRow("rates halves to even")
        << QList<Line>{{100, 17.5, 0}, {100, 8.5, 0}} << false << 200.0 << 26.0 << 0.0 << 226.0
        << u"İkiYüzYirmiAltı Lira "_s;
    // 10 % of 200 is 20, leaving 180, and 18 % of that is 32.40. The 0.4 % on the second line
    // counts as nothing: it would otherwise add 0.20 to the discount.
    QTest::newRow("discount") << QList<Line>{{200, 18, 10}, {50, 0, 0.4}} << false << 250.0 << 32.4
                              << 20.0 << 262.4 << u"İkiYüzAltmışİki Lira Kırk Krş."_s;
    // The expected words come from YaziyaCevir itself, so this row shows which text the window
    // hands it, with two decimals and a point.
    QTest::newRow("negative VAT") << QList<Line>{{-25, 10, 0}} << false << -25.0 << -2.5 << 0.0
                                  << -27.5 << YaziyaCevir(u"-27.50"_s);
    // VAT is taken out of the line totals: 118 / 1.18 and 108 / 1.08 are 100 each, and the total
    // is again what was entered, 226.
    QTest::newRow("VAT included") << QList<Line>{{118, 18, 0}, {108, 8, 0}} << true << 200.0 << 26.0
                                  << 0.0 << 226.0 << u"İkiYüzYirmiAltı Lira "_s;
    // The VAT comes out before the discount: 236 / 1.18 = 200, half of it off leaves 100, and 18 %
    // on that makes 118.
    QTest::newRow("VAT included, discounted") << QList<Line>{{236, 18, 50}} << true << 200.0 << 18.0
                                              << 100.0 << 118.0 << u"YüzOnSekiz Lira "_s;
    QTest::newRow("no lines") << QList<Line>{} << false << 0.0 << 0.0 << 0.0 << 0.0 << u" Lira "_s;
}

void TestEntry::totals()
{
    QFETCH(QList<Line>, lines);
    QFETCH(bool, included);
    QFETCH(double, subTotal);
    QFETCH(double, vat);
    QFETCH(double, discount);
    QFETCH(double, total);
    QFETCH(QString, words);
    AppFixture fx;
    TFaturaIslem1* entry = openInvoice(fx.forms(), lines);
    if (included) {
        entry->ComboBox1->setCurrentIndex(1);
        // Setting the index from code doesn't emit activated, the signal a user's pick sends, so
        // it is sent by hand.
        Q_EMIT entry->ComboBox1->activated(1);
    }
    Table* t = fx.forms().CariHareket1->Table2;
    t->First();

    entry->ToplamlariHesapla();

    QCOMPARE(invoiceField(fx.forms(), u"AraToplam"_s)->AsFloat(), subTotal);
    QCOMPARE(invoiceField(fx.forms(), u"Kdv"_s)->AsFloat(), vat);
    QCOMPARE(invoiceField(fx.forms(), u"Indirim"_s)->AsFloat(), discount);
    QCOMPARE(invoiceField(fx.forms(), u"Toplam"_s)->AsFloat(), total);
    QCOMPARE(invoiceField(fx.forms(), u"Kalan"_s)->AsFloat(), total);
    QCOMPARE(invoiceField(fx.forms(), u"Yazi_ile"_s)->AsString(), words);
    QCOMPARE(entry->panelText(1), words);
    // Back on the line that was current, in edit; an invoice without lines gets a new one.
    QCOMPARE(t->state(), lines.isEmpty() ? Table::dsInsert : Table::dsEdit);
    QCOMPARE(t->RecNo(), lines.isEmpty() ? 0 : 1);
}

void TestEntry::vatMode_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<double>("total");
    // 118 taken as a price without VAT: 118 + 21.24. With VAT included the same line stays 118, so
    // the total alone tells which mode was used.
    const double exclusive = 139.24;
    QTest::newRow("start-up text") << QString() << exclusive;
    QTest::newRow("Dahil picked") << u"pick1"_s << 118.0;
    QTest::newRow("Hariç picked") << u"pick1 pick0"_s << exclusive;
    // The mode follows a pick from the list, not the text: "Dahil" typed by hand still adds the
    // VAT, and typed over a picked "Dahil" it undoes the pick.
    QTest::newRow("Dahil typed") << u"type"_s << exclusive;
    QTest::newRow("typed over Dahil") << u"pick1 type"_s << exclusive;
    QTest::newRow("picked again after typing") << u"type pick1"_s << 118.0;
}

void TestEntry::vatMode()
{
    QFETCH(QString, steps);
    QFETCH(double, total);
    AppFixture fx;
    TFaturaIslem1* entry = openInvoice(fx.forms(), {{118, 18, 0}});
    QComboBox* combo = entry->ComboBox1;
    // Steps are separated by blanks and run in order. The empty string gives none and so tests the
    // combo as it starts up.
    for (const QString& step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step.startsWith(u"pick")) {
            // As a pick from the list does: the item becomes current and is activated.
            const int item = step.back().digitValue();
            combo->setCurrentIndex(item);
            Q_EMIT combo->activated(item);
        } else {
            combo->setFocus();
            combo->lineEdit()->selectAll();
            QTest::keyClicks(combo->lineEdit(), u"Dahil"_s);
            QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        }
    }

    entry->ToplamlariHesapla();

    QCOMPARE(invoiceField(fx.forms(), u"Toplam"_s)->AsFloat(), total);
}

void TestEntry::remarkEnter_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("finder");
    QTest::addColumn<QString>("memo");
    // Enter in the remark acts for the column selected in the grid. In column 0 it looks up the
    // code QQQ, finds no card and opens the finder; the Enter is used up and the memo gets no new
    // line.
    QTest::newRow("unknown code") << 0 << true << u"Not"_s;
    // In column 7 the price is worked out, 50 / 2 = 25, the line is stored and a new one added,
    // and the Enter still reaches the memo.
    QTest::newRow("last column") << 7 << false << u"Not\n"_s;
}

void TestEntry::remarkEnter()
{
    QFETCH(int, column);
    QFETCH(bool, finder);
    QFETCH(QString, memo);
    AppFixture fx;
    addCards(fx.forms());
    TFaturaIslem1* entry = openInvoice(fx.forms());
    Table* lines = fx.forms().CariHareket1->Table2;
    lines->Edit();
    lineField(fx.forms(), u"Skodu"_s)->setAsString(u"QQQ"_s);
    lineField(fx.forms(), u"Miktar"_s)->setAsFloat(2);
    lineField(fx.forms(), u"BToplam"_s)->setAsFloat(50);
    entry->DBGrid1->setSelectedIndex(column);

    entry->DBMemo2->setFocus();
    QTest::keyClicks(entry->DBMemo2, u"Not"_s);
    QTest::keyClick(entry->DBMemo2, Qt::Key_Return);

    QCOMPARE(fx.forms().BulForm1->isVisible(), finder);
    QCOMPARE(entry->DBMemo2->toPlainText(), memo);
    // Only the last column computes the totals; after the missed lookup they are still blank.
    QCOMPARE(invoiceField(fx.forms(), u"Toplam"_s)->IsNull(), finder);
    QCOMPARE(entry->DBGrid1->model()->rowCount(), finder ? 1 : 2);
    if (!finder) {
        lines->First();
        QCOMPARE(lineField(fx.forms(), u"BFiyat"_s)->AsFloat(), 25.0);
    }
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
}

QTEST_MAIN(TestEntry)
#include "test_entry.moc"
