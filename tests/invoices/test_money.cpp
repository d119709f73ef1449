// Money through the windows and the tables: totals typed with real keys, payments, stored
// totals that follow stored lines, the totals check and the start-up recovery.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QStandardPaths>
#include <QTest>
#include <QTextStream>
#include <QToolButton>
#include <QTreeView>

#include <sqlite3.h>

#include <memory>

#include "books/invoicecheck.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/keys.h"
#include "data/errors.h"
#include "data/format.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "invoices/recovery.h"
#include "reports/raporform.h"
#include "tests/fixture/fixture.h"
#include "tests/invoices/rawtable.h"
#include "tools/demodata.h"
#include "tools/totalscheck.h"

using namespace Qt::StringLiterals;

namespace {

// Opens a fresh RawTable for each call and reads the table file with plain SQL, so a test sees
// what was really stored and not the values the windows still hold in edit. The number goes in
// through a plain %2, which Qt writes in the C locale whatever default locale init() has set.
double stored(const QString& dir, const QString& field, double fisNo)
{
    return RawTable(dir, u"Fatura.db"_s)
        .number(u"SELECT %1 FROM Fatura WHERE FisNo = %2"_s.arg(field).arg(fisNo));
}

// Counts by FisNo alone and does not ask whether an invoice with that number exists, so lines
// without a header are counted too. The recovery test depends on this.
int storedLines(const QString& dir, double fisNo)
{
    return int(RawTable(dir, u"Kalems.db"_s)
                   .number(u"SELECT COUNT(*) FROM Kalems WHERE FisNo = %1"_s.arg(fisNo)));
}

/// The number the lines of the invoice being entered are stored under: its own, or where
/// other workstations enter invoices too, the workstation's own key until it is stored.
double newLinesKey(Forms& forms, double shown)
{
    // A null link value means the lines already hang on the shown number. A test that counts lines
    // before F2 must go through this key; after F2 the invoice number itself is the right one.
    const QVariant draft = forms.invoiceLineTable()->LinkValue();
    return draft.isNull() ? shown : draft.toDouble();
}

int storedInvoices(const QString& dir)
{
    return int(RawTable(dir, u"Fatura.db"_s).number(u"SELECT COUNT(*) FROM Fatura"_s));
}

/// One line as typed: quantity, VAT rate, discount rate, unit price (Turkish decimals).
struct Typed
{
    QString quantity;
    QString vat;
    QString discount;
    QString price;
};

void press(Qt::Key key)
{
    // The key goes to whichever widget has the focus, as from a real keyboard. A test therefore
    // has to activate the window and focus a control first, since focusWidget() is null when
    // nothing has the focus.
    QTest::keyClick(QApplication::focusWidget(), key);
}

/// Types each line from column 3 to 6 and leaves it with Enter in column 7, as a user does.
void typeLines(TFaturaIslem1* entry, const QList<Typed>& lines)
{
    for (const Typed& l : lines) {
        Ui::typeIntoCell(entry->DBGrid1, 3, l.quantity);
        Ui::typeIntoCell(entry->DBGrid1, 4, l.vat);
        Ui::typeIntoCell(entry->DBGrid1, 5, l.discount);
        Ui::typeIntoCell(entry->DBGrid1, 6, l.price);
        // The empty string types nothing: the line total in column 7 stays as it was computed from
        // the four cells before it, and only the Enter counts.
        Ui::typeIntoCell(entry->DBGrid1, 7, QString());
    }
}

/// "Yeni İşlem" in the register: a new invoice in the active entry window.
TFaturaIslem1* newInvoice(Forms& forms)
{
    // The click puts the register on the new record. The entry window is one and the same object
    // each time, so a second call returns the same pointer, now showing another invoice.
    forms.CariHareket1->ToolButton1->click();
    TFaturaIslem1* entry = forms.FaturaIslem1;
    QApplication::setActiveWindow(entry);
    // Only a warning, because QVERIFY returns without a value and cannot be used in a function
    // that returns a pointer. If activation fails, the later key presses may miss the grid.
    if (!QTest::qWaitForWindowActive(entry))
        qWarning("entry window not active");
    entry->DBGrid1->setFocus();
    return entry;
}

// Reads the register's current record, including values not stored yet; stored() is the
// counterpart that reads the file. Comparing the two shows whether a change has reached the disk.
Field* invoiceField(Forms& forms, const QString& name)
{
    return forms.CariHareket1->Table1->FieldByName(name);
}

bool totalsMatchLines(const QString& dir)
{
    // Has to outlive the check: a QTemporaryDir removes its directory when destroyed, and filesOf
    // may hand back a path inside it.
    std::unique_ptr<QTemporaryDir> copy;
    const InvoiceCheck c = checkInvoiceTotals(RawTable::filesOf(dir, copy));
    // Names each invoice that disagrees before the caller's QVERIFY fails, since the bool alone
    // would not tell which one it was.
    for (const auto& d : c.disagreements)
        qWarning() << "disagrees:" << d.fisNo << d.stored.Toplam << d.computed.Toplam;
    return c.disagreements.empty();
}

} // namespace

// Lets Qt Test carry QList<Typed> in a data column. The macro specialises a template of the global
// namespace, so it must stand outside the unnamed namespace that holds Typed.
Q_DECLARE_METATYPE(Typed)

class TestMoney : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Qt Test calls a _data slot first and then runs the test of the same name once per row, with
    // init() before each run. Each test builds its own AppFixture, so none relies on what an
    // earlier one stored.
    void typedExamples_data();
    void typedExamples();
    void tooLargeRefused();
    void fullPaymentClosesInvoice_data();
    void fullPaymentClosesInvoice();
    void changedLineKeepsTotalsInStep_data();
    void changedLineKeepsTotalsInStep();
    void deletedLineKeepsTotalsInStep();
    void saveIsOneTransaction();
    void demoEnterOnUntouchedQuantity();
    void checkAndRepair();
    void newInvoiceSkipsLeftOverLines();
    void recovery_data();
    void recovery();
};

void TestMoney::initTestCase()
{
    // Sends the QStandardPaths locations to separate test directories, so a run does not touch the
    // user's own settings and data. It has to happen before the first fixture is made.
    QStandardPaths::setTestModeEnabled(true);
}

void TestMoney::init()
{
    // The figures are typed with a decimal comma, such as 100,50, so the default locale must be
    // Turkish before any form parses or shows a number.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
}

void TestMoney::typedExamples_data()
{
    QTest::addColumn<QList<Typed>>("lines");
    QTest::addColumn<bool>("included");
    QTest::addColumn<double>("araToplam");
    QTest::addColumn<double>("indirim");
    QTest::addColumn<double>("kdv");
    QTest::addColumn<double>("toplam");
    QTest::addColumn<QString>("words");

    // Base 100.50 + 10 = 110.50. VAT is 18.09 at 18 % and 0.80 at 8 %, together 18.89, so the
    // total is 129.39. The payment and recovery tests reuse this sum.
    QTest::newRow("two rates") << QList<Typed>{{u"1"_s, u"18"_s, u"0"_s, u"100,50"_s},
                                               {u"1"_s, u"8"_s, u"0"_s, u"10"_s}}
                               << false << 110.5 << 0.0 << 18.89 << 129.39
                               << u"YüzYirmiDokuz Lira OtuzDokuz Krş."_s;
    // 18 % of 1234567.89 is 222222.2202, stored as 222222.22. The row checks that figures in the
    // millions keep their kuruş, in the number and in the words.
    QTest::newRow("large line") << QList<Typed>{{u"1"_s, u"18"_s, u"0"_s, u"1234567,89"_s}} << false
                                << 1234567.89 << 0.0 << 222222.22 << 1456790.11
                                << u"BirMilyonDörtYüzElliAltıBinYediYüzDoksan Lira OnBir Krş."_s;
    const Typed dime{u"1"_s, u"18"_s, u"0"_s, u"0,10"_s};
    // Shows where rounding happens. Each line carries 0.018 VAT; summed first that is 0.054, which
    // rounds to 0.05. Rounding each line to 0.02 would give 0.06 and a total of 0.36.
    QTest::newRow("three small lines") << QList<Typed>{dime, dime, dime} << false << 0.3 << 0.0
                                       << 0.05 << 0.35 << u" Lira OtuzBeş Krş."_s;
    // The discount comes off before VAT: 200 - 20 = 180, and 18 % of 180 is 32.40, which makes
    // 212.40.
    QTest::newRow("discount") << QList<Typed>{{u"1"_s, u"18"_s, u"10"_s, u"200"_s}} << false
                              << 200.0 << 20.0 << 32.4 << 212.4 << u"İkiYüzOnİki Lira Kırk Krş."_s;
    // The typed price already holds the VAT: 118 / 1.18 = 100, leaving 18 as tax. The total is the
    // price typed.
    QTest::newRow("VAT included") << QList<Typed>{{u"1"_s, u"18"_s, u"0"_s, u"118"_s}} << true
                                  << 100.0 << 0.0 << 18.0 << 118.0 << u"YüzOnSekiz Lira "_s;
    // 2 × 118 = 236 with VAT is 200 without it. Half off leaves 100, VAT on that is 18, and the
    // total is 118. The sub-total stays at 200, before the discount.
    QTest::newRow("VAT included, half off")
        << QList<Typed>{{u"2"_s, u"18"_s, u"50"_s, u"118"_s}} << true << 200.0 << 100.0 << 18.0
        << 118.0 << u"YüzOnSekiz Lira "_s;
    // 2.5 × 62 = 155, and 18 % of it is 27.90. A quantity cut to a whole number would give 124
    // instead.
    QTest::newRow("quantity with a fraction")
        << QList<Typed>{{u"2,5"_s, u"18"_s, u"0"_s, u"62"_s}} << false << 155.0 << 0.0 << 27.9
        << 182.9 << u"YüzSeksenİki Lira Doksan Krş."_s;
}

void TestMoney::typedExamples()
{
    QFETCH(QList<Typed>, lines);
    QFETCH(bool, included);
    QFETCH(double, araToplam);
    QFETCH(double, indirim);
    QFETCH(double, kdv);
    QFETCH(double, toplam);
    QFETCH(QString, words);
    AppFixture fx;
    TFaturaIslem1* entry = newInvoice(fx.forms());
    if (included) {
        entry->ComboBox1->setCurrentIndex(1);
        // setCurrentIndex() called from code does not emit activated(), which Qt keeps for a
        // choice made by the user, so it is emitted by hand. The mode is set before the first line
        // is typed.
        Q_EMIT entry->ComboBox1->activated(1);
    }

    typeLines(entry, lines);

    QVERIFY2(fx.dialogs.texts(u"error"_s).isEmpty(),
             qPrintable(fx.dialogs.texts(u"error"_s).join(u'|')));
    // Compared before F2, so these are the totals the form works out while lines are entered. An
    // expected 0.0 must be met exactly, as the tolerance of QCOMPARE is relative.
    QCOMPARE(invoiceField(fx.forms(), u"AraToplam"_s)->AsFloat(), araToplam);
    QCOMPARE(invoiceField(fx.forms(), u"Indirim"_s)->AsFloat(), indirim);
    QCOMPARE(invoiceField(fx.forms(), u"Kdv"_s)->AsFloat(), kdv);
    QCOMPARE(invoiceField(fx.forms(), u"Toplam"_s)->AsFloat(), toplam);
    QCOMPARE(invoiceField(fx.forms(), u"Yazi_ile"_s)->AsString(), words);
    QCOMPARE(entry->panelText(1), words);
    // "Matrah:" shows the tax base, "Ara Toplam:" the sub-total.
    QCOMPARE(entry->DBEdit8->text(), Format::number(araToplam - indirim, u"##,###.00"_s));
    // Walking through it with Tab, as a keyboard user reads the totals, leaves it shown.
    entry->DBEdit3->setFocus();
    press(Qt::Key_Tab);
    QVERIFY(entry->DBEdit8->hasFocus());
    press(Qt::Key_Tab);
    QCOMPARE(entry->DBEdit8->text(), Format::number(araToplam - indirim, u"##,###.00"_s));

    press(Qt::Key_F2);
    QCOMPARE(fx.dialogs.texts(u"message"_s), QStringList{u"Kayıt Tamamlandı!"_s});
    QCOMPARE(stored(fx.dir(), u"Toplam"_s, 1), toplam);
    QCOMPARE(stored(fx.dir(), u"Kdv"_s, 1), kdv);
    // The mode is text and number() gives a double, so SQL does the comparison and returns 1 or 0.
    // No WHERE is needed, as this invoice is the only one in the table.
    QCOMPARE(
        RawTable(fx.dir(), u"Fatura.db"_s)
            .number(u"SELECT KdvModu = '%1' FROM Fatura"_s.arg(included ? u"Dahil"_s : u"Hariç"_s)),
        1.0);
    QCOMPARE(storedLines(fx.dir(), 1), lines.size());
    QVERIFY(totalsMatchLines(fx.dir()));
}

void TestMoney::tooLargeRefused()
{
    AppFixture fx;
    TFaturaIslem1* entry = newInvoice(fx.forms());
    typeLines(entry, {{u"1"_s, u"18"_s, u"0"_s, u"10"_s}});
    // One line of 10 at 18 %, so 11.80. A refused amount must leave this total alone.
    const double before = invoiceField(fx.forms(), u"Toplam"_s)->AsFloat();

    // 1.2 × 10^13 lira: refused, the line stays in edit with the price typed, nothing stored.
    Ui::typeIntoCell(entry->DBGrid1, 3, u"2"_s);
    // Leaving the quantity cell has already stored the second line, with no price yet. The count
    // stays at 2 from here on, so the checks below look at the price in the file as well.
    QCOMPARE(storedLines(fx.dir(), newLinesKey(fx.forms(), 1)), 2);
    Ui::typeIntoCell(entry->DBGrid1, 6, u"6000000000000"_s);

    QCOMPARE(fx.dialogs.texts(u"error"_s).size(), 1);
    QVERIFY(fx.dialogs.texts(u"error"_s).first().startsWith(u"Tutar çok büyük"_s));
    Table* lines = fx.forms().CariHareket1->Table2;
    // The refusal must not drop or store the edit: the field still holds 6e12 for the user to
    // correct, while the file has no price above 1000.
    QVERIFY(lines->state() != Table::dsBrowse);
    QCOMPARE(lines->FieldByName(u"BFiyat"_s)->AsFloat(), 6e12);
    QCOMPARE(storedLines(fx.dir(), newLinesKey(fx.forms(), 1)), 2);
    QCOMPARE(RawTable(fx.dir(), u"Kalems.db"_s)
                 .number(u"SELECT count(*) FROM Kalems WHERE BFiyat > 1000"_s),
             0.0);
    QCOMPARE(invoiceField(fx.forms(), u"Toplam"_s)->AsFloat(), before);

    // A line total typed beyond the range the same way: refused before it is stored.
    fx.dialogs.clear();
    // Brings the price back to 1, so 2 × 1 is within the range and only the line total typed next
    // can cause the refusal.
    lines->FieldByName(u"BFiyat"_s)->setAsFloat(1);
    Ui::typeIntoCell(entry->DBGrid1, 7, u"20000000000000"_s);
    QCOMPARE(fx.dialogs.texts(u"error"_s).size(), 1);
    QVERIFY(fx.dialogs.texts(u"error"_s).first().startsWith(u"Tutar çok büyük"_s));
    QCOMPARE(storedLines(fx.dir(), newLinesKey(fx.forms(), 1)), 2);
}

void TestMoney::fullPaymentClosesInvoice_data()
{
    QTest::addColumn<QString>("paid");
    QTest::addColumn<double>("kalan");
    QTest::addColumn<int>("owed");
    // The invoice comes to 129.39 in each row. The rows cover nothing left, 0.01 left, 0.61 too
    // much, and 129,394, which must count as 129.39 and leave exactly zero.
    QTest::newRow("paid in full") << u"129,39"_s << 0.0 << 0;
    QTest::newRow("a kuruş short") << u"129,38"_s << 0.01 << 1;
    QTest::newRow("overpaid") << u"130"_s << -0.61 << 0;
    QTest::newRow("a fraction of a kuruş typed") << u"129,394"_s << 0.0 << 0;
}

void TestMoney::fullPaymentClosesInvoice()
{
    QFETCH(QString, paid);
    QFETCH(double, kalan);
    QFETCH(int, owed);
    AppFixture fx;
    TFaturaIslem1* entry = newInvoice(fx.forms());
    typeLines(entry, {{u"1"_s, u"18"_s, u"0"_s, u"100,50"_s}, {u"1"_s, u"8"_s, u"0"_s, u"10"_s}});
    entry->DBEdit11->setFocus();
    QTest::keyClicks(entry->DBEdit11, paid);
    // Enter is pressed in the payment field before F2, so the typed amount is entered first and
    // the save then works with it.
    press(Qt::Key_Return);
    press(Qt::Key_F2);
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());

    Table* invoices = fx.forms().CariHareket1->Table1;
    QCOMPARE(invoices->FieldByName(u"Kalan"_s)->AsFloat(), kalan);
    // Only the sign decides whether the invoice is owed: an overpayment leaves -0.61 and must not
    // count as a debt.
    QCOMPARE(invoices->FieldByName(u"Kalan"_s)->AsFloat() > 0, owed > 0);

    // The amount received is stored to the kuruş.
    const double received = stored(fx.dir(), u"Alinan"_s, 1);
    // Going to Money and back changes nothing only if the value is a whole number of kuruş; a
    // stored 129.394 would come back as 129.39 and fail.
    QCOMPARE(Money::toDouble(Money::fromDouble(received)), received);
    QCOMPARE(received, 129.39 - kalan);

    TRaporForm1* rap = fx.forms().RaporForm1;
    // Called directly, so the list is filled without showing the report window. It must hold one
    // row where something is still owed and none otherwise, with the same count in the panel.
    rap->FormActivate();
    QCOMPARE(rap->ListView1->model()->rowCount(), owed);
    QCOMPARE(rap->panelText(1), QString::number(owed));
}

void TestMoney::changedLineKeepsTotalsInStep_data()
{
    QTest::addColumn<QString>("end");
    // Each row is a way to leave an invoice whose line was changed but whose header was not saved
    // with F2.
    QTest::newRow("F3") << u"F3"_s;
    QTest::newRow("Vazgeç") << u"cancel"_s;
    QTest::newRow("entry window closed") << u"close"_s;
    QTest::newRow("another invoice") << u"move"_s;
    QTest::newRow("program end") << u"end"_s;
}

void TestMoney::changedLineKeepsTotalsInStep()
{
    QFETCH(QString, end);
    AppFixture fx(false);
    // The test owns the forms itself so that the last row can destroy them while the data
    // directory and the recorded dialogs live on. Being declared after fx, they also go first in
    // the other rows.
    auto forms = std::make_unique<Forms>(fx.dir());
    TFaturaIslem1* entry = newInvoice(*forms);
    typeLines(entry, {{u"1"_s, u"18"_s, u"0"_s, u"100"_s}, {u"2"_s, u"8"_s, u"0"_s, u"10"_s}});
    press(Qt::Key_F2);
    entry = newInvoice(*forms); // a second invoice to move to
    typeLines(entry, {{u"1"_s, u"0"_s, u"0"_s, u"5"_s}});
    press(Qt::Key_F2);
    Table* invoices = forms->CariHareket1->Table1;
    // Entering the second invoice left the register there, so it goes back to the first: 118 +
    // 21.60 = 139.60.
    QVERIFY(invoices->FindKey(1));
    QCOMPARE(stored(fx.dir(), u"Toplam"_s, 1), 139.6);

    // The quantity of the first line changes: the line is stored as the totals are recomputed;
    // a header change (the document number) is typed as well.
    entry->DBGrid1->setFocus();
    forms->CariHareket1->Table2->First();
    Ui::typeIntoCell(entry->DBGrid1, 3, u"3"_s);
    invoices->FieldByName(u"BelgeNo"_s)->setAsString(u"X-1"_s);
    // The first line is now 3 × 100 with 54 VAT, so 354, and the second stays at 21.60: together
    // 375.60, with 54 + 1.60 = 55.60 as VAT.
    QCOMPARE(invoices->FieldByName(u"Toplam"_s)->AsFloat(), 375.6);

    if (end == u"F3") {
        press(Qt::Key_F3);
    } else if (end == u"cancel") {
        entry->ToolButton3->click();
    } else if (end == u"close") {
        // The answer is queued first because close() asks its question before it returns.
        fx.dialogs.answers << Dialogs::Answer::No; // "Değişiklikler kaydedilsin mi?"
        entry->close();
    } else if (end == u"move") {
        // Going to another record stores the edited header on the way, unlike the other ways out,
        // which drop it.
        invoices->FindKey(2);
    } else {
        // Destroys the windows and tables with the edit still open. entry and invoices dangle from
        // here on, so the checks below read only the files and the fixture.
        forms.reset();
    }

    QVERIFY2(fx.dialogs.texts(u"error"_s).isEmpty(),
             qPrintable(fx.dialogs.texts(u"error"_s).join(u'|')));
    QCOMPARE(storedLines(fx.dir(), 1), 2);
    // The changed line is already in the file however the invoice was left, so the stored totals
    // must include it even where the header edit was dropped.
    QCOMPARE(stored(fx.dir(), u"Toplam"_s, 1), 375.6);
    QCOMPARE(stored(fx.dir(), u"Kdv"_s, 1), 55.6);
    QVERIFY(totalsMatchLines(fx.dir()));
    // The header's own change is stored only where the header is stored.
    const bool headerKept = end == u"move";
    QCOMPARE(RawTable(fx.dir(), u"Fatura.db"_s)
                 .number(u"SELECT count(*) FROM Fatura WHERE BelgeNo = 'X-1'"_s),
             headerKept ? 1.0 : 0.0);
}

void TestMoney::deletedLineKeepsTotalsInStep()
{
    AppFixture fx;
    TFaturaIslem1* entry = newInvoice(fx.forms());
    typeLines(entry, {{u"1"_s, u"18"_s, u"0"_s, u"100"_s}, {u"2"_s, u"8"_s, u"0"_s, u"10"_s}});
    press(Qt::Key_F2);
    Table* lines = fx.forms().CariHareket1->Table2;
    lines->First();
    // Queued before the trigger, which runs the deletion and its question at once. The line of 118
    // goes, leaving 2 × 10 plus 8 %, or 21.60.
    fx.dialogs.answers = {Dialogs::Answer::Yes};
    entry->SatrSil1->trigger();
    QCOMPARE(storedLines(fx.dir(), 1), 1);
    QCOMPARE(stored(fx.dir(), u"Toplam"_s, 1), 21.6);
    QVERIFY(totalsMatchLines(fx.dir()));
}

void TestMoney::saveIsOneTransaction()
{
    AppFixture fx;
    newInvoice(fx.forms());
    TCariHareket1* reg = fx.forms().CariHareket1;
    Table* lines = reg->Table2;
    // A line being typed, not yet stored, when the header's store fails.
    lines->Edit();
    lines->FieldByName(u"Aciklama"_s)->setAsString(u"Vida"_s);
    lines->FieldByName(u"BToplam"_s)->setAsFloat(50);
    const Table::Event own = reg->Table1->BeforePost;
    // Runs the form's own handler first and then fails, so the store breaks off as late as this
    // event allows. The lambda keeps its own copy of the handler, so replacing BeforePost does not
    // take it away.
    reg->Table1->BeforePost = [own](Table& t) {
        own(t);
        throw EngineError(u"Disk dolu"_s);
    };

    press(Qt::Key_F2);

    QCOMPARE(fx.dialogs.texts(u"error"_s).size(), 1);
    QVERIFY(fx.dialogs.texts(u"message"_s).isEmpty());
    // Neither half may be left behind: a stored line without its header, or a header without its
    // line, would break the agreement of the two tables.
    QCOMPARE(storedInvoices(fx.dir()), 0);
    QCOMPARE(storedLines(fx.dir(), 1), 0);
    // Nothing the user typed is lost: the line and the header are still being edited.
    QCOMPARE(lines->state(), Table::dsInsert);
    QCOMPARE(lines->FieldByName(u"Aciklama"_s)->AsString(), u"Vida"_s);
    QCOMPARE(reg->Table1->state(), Table::dsInsert);

    // With the handler restored, the same F2 must succeed on the edits kept from the failed try.
    // The line has no VAT rate, so the total is its 50.
    reg->Table1->BeforePost = own;
    press(Qt::Key_F2);
    QCOMPARE(fx.dialogs.texts(u"message"_s), QStringList{u"Kayıt Tamamlandı!"_s});
    QCOMPARE(storedLines(fx.dir(), 1), 1);
    QCOMPARE(stored(fx.dir(), u"Toplam"_s, 1), 50.0);
    QVERIFY(totalsMatchLines(fx.dir()));
}

void TestMoney::demoEnterOnUntouchedQuantity()
{
    FILES_ONLY(); // the demo data are written into the files
    AppFixture fx(false);
    // The files are filled before fx.make() builds the forms, so the windows open on finished
    // data. The check that follows proves the starting point agrees.
    fillDemoData(fx.dir());
    QVERIFY(checkInvoiceTotals(fx.dir()).sound());
    Forms& forms = fx.make();
    TCariHareket1* reg = forms.CariHareket1;
    showForm(forms.FaturaIslem1);
    QApplication::setActiveWindow(forms.FaturaIslem1);
    QVERIFY(QTest::qWaitForWindowActive(forms.FaturaIslem1));
    for (int no = 1; no <= 15; ++no) {
        QVERIFY(reg->Table1->FindKey(no));
        const double total = reg->Table1->FieldByName(u"Toplam"_s)->AsFloat();
        const QString words = reg->Table1->FieldByName(u"Yazi_ile"_s)->AsString();
        reg->Table2->Last();
        // Passes Enter through the quantity of the last line without typing. The recalculation
        // must give back the stored total and words, not a slightly different rounding, for each
        // of the 15 demo invoices.
        Ui::typeIntoCell(forms.FaturaIslem1->DBGrid1, 3, QString());
        QCOMPARE(reg->Table1->FieldByName(u"Toplam"_s)->AsFloat(), total);
        QCOMPARE(reg->Table1->FieldByName(u"Yazi_ile"_s)->AsString(), words);
        press(Qt::Key_F2);
    }
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
    QVERIFY(totalsMatchLines(fx.dir()));
}

void TestMoney::checkAndRepair()
{
    FILES_ONLY();
    AppFixture fx(false);
    fillDemoData(fx.dir());
    {
        RawTable fatura(fx.dir(), u"Fatura.db"_s);
        // Invoice 3 disagrees; invoice 5 is stored unrounded but agrees at the kuruş.
        fatura.exec(u"UPDATE Fatura SET Kdv = 1 WHERE FisNo = 3"_s);
        // 0.004 is less than half a kuruş, so the total still rounds to the same amount and must
        // be neither reported nor rewritten.
        fatura.exec(u"UPDATE Fatura SET Toplam = Toplam + 0.004 WHERE FisNo = 5"_s);
    }
    const double unrounded = stored(fx.dir(), u"Toplam"_s, 5);
    // Takes the right VAT from the check before the repair changes the file. The guard is needed
    // because front() on an empty list is undefined.
    const double kdv = [&] {
        const InvoiceCheck c = checkInvoiceTotals(fx.dir());
        return c.disagreements.empty() ? 0.0
                                       : Money::toDouble(c.disagreements.front().computed.Kdv);
    }();

    QString text;
    QTextStream out(&text);
    // Without repair the result is 1 while an invoice disagrees; with repair it is 0 once the
    // totals are put right.
    QCOMPARE(checkTotals(fx.dir(), false, out), 1);
    out.flush();
    QVERIFY2(text.contains(u"invoice 000003 (Hariç): totals disagree"_s), qPrintable(text));
    QVERIFY(text.contains(u"Kdv 1,"_s));
    QVERIFY(!text.contains(u"000005"_s));

    text.clear();
    QCOMPARE(checkTotals(fx.dir(), true, out), 0);
    out.flush();
    QVERIFY(text.contains(u"repaired the totals of 1 invoice"_s));
    QCOMPARE(stored(fx.dir(), u"Kdv"_s, 3), kdv);
    // The repair touches only what disagrees at the kuruş, so invoice 5 keeps its extra 0.004.
    QCOMPARE(stored(fx.dir(), u"Toplam"_s, 5), unrounded);
    QVERIFY(checkInvoiceTotals(fx.dir()).sound());
    // The copy written first still holds the disagreement.
    const QStringList copies = QDir(fx.dir()).entryList({u"Fatura.db.onarim-*"_s}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QTemporaryDir other;
    // The check needs both tables, so the copy is put under its normal name beside the current
    // lines. The one disagreement found there shows the copy was taken before the repair wrote
    // anything.
    QVERIFY(QFile::copy(QDir(fx.dir()).filePath(copies.first()), other.filePath(u"Fatura.db"_s)));
    QVERIFY(QFile::copy(QDir(fx.dir()).filePath(u"Kalems.db"_s), other.filePath(u"Kalems.db"_s)));
    QCOMPARE(checkInvoiceTotals(other.path()).disagreements.size(), size_t(1));
}

void TestMoney::newInvoiceSkipsLeftOverLines()
{
    FILES_ONLY();
    AppFixture fx;
    TFaturaIslem1* entry = newInvoice(fx.forms());
    typeLines(entry, {{u"1"_s, u"18"_s, u"0"_s, u"100"_s}});
    press(Qt::Key_F2);
    // Two lines under numbers 2 and 3, which have no invoice. Only invoice 1 exists, so counting
    // on from the invoices alone would give 2 and take over a foreign line.
    RawTable(fx.dir(), u"Kalems.db"_s)
        .exec(u"INSERT INTO Kalems (FisNo, BToplam, Bkdv) VALUES (2, 10, 18), (3, 5, 8)"_s);
    fx.forms().CariHareket1->Table1->Last();

    newInvoice(fx.forms());
    // The new number lies beyond the highest used in either table: 3 among the lines, so 4. The
    // new invoice starts empty and the old line under 2 stays where it was.
    QCOMPARE(invoiceField(fx.forms(), u"FisNo"_s)->AsFloat(), 4.0);
    QCOMPARE(fx.forms().CariHareket1->Table2->RecordCount(), 0);
    QCOMPARE(storedLines(fx.dir(), 2), 1);
}

void TestMoney::recovery_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestMoney::recovery()
{
    FILES_ONLY();
    QFETCH(bool, yes);
    AppFixture fx(false);
    fillDemoData(fx.dir());
    // Lines without an invoice, as an entry broken off before F2 leaves them. 110.50 plus VAT of
    // 18 + 0.80 + 0.09 gives 129.39.
    RawTable(fx.dir(), u"Kalems.db"_s)
        .exec(u"INSERT INTO Kalems (FisNo, BToplam, Bkdv, Bisk) VALUES "
              u"(42, 100, 18, 0), (42, 10, 8, 0), (42, 0.5, 18, 0)"_s);
    // A second, separate fault: a wrong total on a stored invoice. It has to be put right
    // whichever answer is given, and without a question of its own.
    RawTable(fx.dir(), u"Fatura.db"_s).exec(u"UPDATE Fatura SET Toplam = 1 WHERE FisNo = 7"_s);
    fx.dialogs.answers = {yes ? Dialogs::Answer::Yes : Dialogs::Answer::No};
    Forms& forms = fx.make();

    QVERIFY(recoverInvoices(forms));

    QCOMPARE(fx.dialogs.texts(u"yesNo"_s),
             QStringList{u"Kaydedilmemiş fatura bulundu (000042, 3 satır). Geri yüklensin mi?"_s});
    QVERIFY(fx.dialogs.texts(u"error"_s).isEmpty());
    QCOMPARE(storedInvoices(fx.dir()), yes ? 16 : 15);
    // Yes builds a header for the three lines, so there are 16 invoices; No removes the lines, so
    // that they are not offered again.
    QCOMPARE(storedLines(fx.dir(), 42), yes ? 3 : 0);
    QVERIFY(checkInvoiceTotals(fx.dir()).sound());
    QCOMPARE(forms.FaturaIslem1->isVisible(), yes);
    if (yes) {
        Table* invoices = forms.CariHareket1->Table1;
        QCOMPARE(invoices->FieldByName(u"FisNo"_s)->AsFloat(), 42.0);
        // The lines carry no date, so the restored invoice gets the current day.
        QCOMPARE(invoices->FieldByName(u"Tarih"_s)->AsDate(), QDate::currentDate());
        QCOMPARE(stored(fx.dir(), u"Toplam"_s, 42), 129.39);
        QCOMPARE(forms.CariHareket1->Table2->RecordCount(), 3);
    }
    // Found once, repaired once: the next start finds nothing.
    fx.dialogs.clear();
    // The result is true when something was found and false when nothing was; the second call must
    // also ask no question.
    QVERIFY(!recoverInvoices(forms));
    QVERIFY(fx.dialogs.calls.isEmpty());
}

// Provides main() with a QApplication, which the windows and key events need. The .moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMoney)
#include "test_money.moc"
