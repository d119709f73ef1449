/*
 * Checks the window that lists invoices with money still owed: which ones it shows, the count and
 * sum in its panels, the search by name and dates, and opening an invoice to enter a payment. A
 * case stores invoices through the register's table, sets off the window by its activation, its
 * buttons, the mouse or the keyboard, and reads the list and panels back. Window and register
 * share that table, so listing moves its current record, and several cases check where it ends up.
 * Activation also sets the to-date to today, so a case that needs another end date for its search
 * sets it afterwards.
 */
#include <QAbstractItemModel>
#include <QDateEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTest>
#include <QTime>
#include <QToolButton>
#include <QTreeView>

#include "controls/dbcontrols.h"
#include "controls/guard.h"
#include "controls/keys.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "reports/raporform.h"
#include "tests/fixture/fixture.h"

using namespace Qt::StringLiterals;

namespace {

// Named locales instead of the system's, so the expected dates and amounts do not depend on the
// machine.
const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
const QLocale english(QLocale::English, QLocale::UnitedStates);

/// One invoice as the register stores it; blank values stay blank.
struct Invoice
{
    double fisNo;
    // A variant can tell a blank amount from a stored zero, which a plain double could not.
    QVariant toplam;
    QVariant alinan;
    QString unvan;
    QDate tarih;
    // An invalid date stands for one never entered.
    QDate odemeTarihi;
};

// Sets just the fields that have a value before posting, so the others are stored blank. An amount
// of 0.0 is not null and is written as zero. The new invoice is the table's current record
// afterwards.
void addInvoice(Table* t, const Invoice& invoice)
{
    t->Append();
    t->FieldByName(u"FisNo"_s)->setAsFloat(invoice.fisNo);
    if (!invoice.toplam.isNull())
        t->FieldByName(u"Toplam"_s)->setAsFloat(invoice.toplam.toDouble());
    if (!invoice.alinan.isNull())
        t->FieldByName(u"Alinan"_s)->setAsFloat(invoice.alinan.toDouble());
    if (!invoice.unvan.isEmpty())
        t->FieldByName(u"Unvan"_s)->setAsString(invoice.unvan);
    if (invoice.tarih.isValid())
        t->FieldByName(u"Tarih"_s)->setAsDate(invoice.tarih);
    if (invoice.odemeTarihi.isValid())
        t->FieldByName(u"OdemeTarihi"_s)->setAsDate(invoice.odemeTarihi);
    t->Post();
}

// The register's own table, which the report window walks through; moving it in a test therefore
// changes what the window starts from.
Table* invoices(AppFixture& fx)
{
    return fx.forms().CariHareket1->Table1;
}

/// The texts of one column of the list, top to bottom.
QStringList column(TRaporForm1* rap, int c)
{
    // Read from the model, so rows scrolled out of view count too, and the window need not be
    // shown.
    QAbstractItemModel* m = rap->ListView1->model();
    QStringList texts;
    for (int r = 0; r < m->rowCount(); ++r)
        texts << m->index(r, c).data().toString();
    return texts;
}

/// Rows as "number balance".
QStringList rows(TRaporForm1* rap)
{
    // Column 0 is the invoice number and column 4 the balance, so an invoice 1 owing 60 comes out
    // as "000001 60,00".
    const QStringList numbers = column(rap, 0);
    const QStringList balances = column(rap, 4);
    QStringList result;
    for (int r = 0; r < numbers.size(); ++r)
        result << numbers.at(r) + u' ' + balances.at(r);
    return result;
}

// The point is in viewport coordinates, as the mouse events sent to the viewport need it. Column
// 2, the name, is the widest, so the point lies well inside the row.
QPoint rowCentre(TRaporForm1* rap, int row)
{
    return rap->ListView1->visualRect(rap->ListView1->model()->index(row, 2)).center();
}

// Calls the activation handler without showing the window. The guard turns an exception into an
// error dialog that the fixture records, which the failure test counts.
void activate(TRaporForm1* rap)
{
    guarded([rap] { rap->FormActivate(); });
}

/// The customers of the search cases: name, date and balance (Toplam; Alinan stays blank).
const Invoice searchInvoices[] = {
    {1, 10.0, {}, u"ABC Ticaret"_s, QDate(2024, 1, 10), {}},
    {2, 20.0, {}, u"Abdullah Usta"_s, QDate(2024, 1, 15), {}},
    {3, 30.0, {}, u"aBa Gıda"_s, QDate(2024, 2, 1), {}},
    {4, 40.0, {}, u"abone"_s, QDate(2024, 2, 20), {}},
    {5, 50.0, {}, u"ÖZ Market"_s, QDate(2024, 3, 1), {}},
    {6, 60.0, {}, u"öz market"_s, QDate(2024, 3, 2), {}},
    {7, 70.0, {}, u"Ab"_s, QDate(2024, 3, 5), {}},
    {8, 100.0, 100.0, u"AB Kapandı"_s, QDate(2024, 1, 12), {}},
    {9, 5.0, {}, u"Ab Tarihsiz"_s, {}, {}},
    {10, 1.5, {}, u"Ali Veli"_s, QDate(2024, 1, 20), {}},
};

} // namespace

// Functions ending in _data supply the rows for the test of the same name without the ending;
// renaming one of a pair means renaming the other.
class TestReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void window();
    void listing_data();
    void listing();
    void dateTexts_data();
    void dateTexts();
    void search_data();
    void search();
    void searchPanelsFollowTheWalk();
    void failureKeepsWhatWasThere_data();
    void failureKeepsWhatWasThere();
    void openForPayment_data();
    void openForPayment();
    void openWithoutSelection();
    void openDeletedInvoice();
    void hoverSelects();
    void closeHides();
};

void TestReports::initTestCase()
{
    // Keeps the tests away from the user's own settings; it has to be set before the first fixture
    // is made.
    QStandardPaths::setTestModeEnabled(true);
}

// Runs before each test function and each data row, so the US locale that one date case sets does
// not reach the next.
void TestReports::init()
{
    QLocale::setDefault(turkish);
}

// Pins down how the window looks before anything is listed: title, size, headings, panels and tab
// order.
void TestReports::window()
{
    AppFixture fx;
    TRaporForm1* rap = fx.forms().RaporForm1;
    QCOMPARE(rap->windowTitle(), u"Rapor"_s);
    QCOMPARE(rap->size(), QSize(516, 499));
    QCOMPARE(rap->font().pointSize(), 8);
    QCOMPARE(rap->ToolButton1->text(), u"  Bul  "_s);
    QCOMPARE(rap->ToolButton5->text(), u"   Kapat  "_s);
    // The fixed from-date the window starts with; unlike the to-date, it does not follow the
    // calendar.
    QCOMPARE(rap->DateTimePicker1->date(), QDate(2004, 9, 19));
    QVERIFY(rap->DateTimePicker1->calendarPopup());
    QCOMPARE(rap->DateTimePicker1->text(), u"19.09.2004"_s);

    QStringList captions;
    QList<int> widths;
    QList<int> alignments;
    QAbstractItemModel* m = rap->ListView1->model();
    for (int c = 0; c < m->columnCount(); ++c) {
        captions << m->headerData(c, Qt::Horizontal).toString();
        widths << rap->ListView1->columnWidth(c);
        // The mask drops the vertical part of the alignment, so that only left, centre and right
        // are compared.
        alignments << int(m->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
                          Qt::AlignHorizontal_Mask);
    }
    QCOMPARE(captions,
             (QStringList{u"Fiş No"_s, u"Tarih"_s, u"Ünvan"_s, u"Ö.Tarihi"_s, u"Borç"_s}));
    QCOMPARE(widths, (QList<int>{50, 70, 200, 70, 100}));
    QCOMPARE(alignments, (QList<int>{Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignHCenter,
                                     Qt::AlignRight}));

    // Panels 0 and 2 are captions, 1 holds the count and 3 the sum. Both values are blank, not
    // zero, until the first listing.
    QCOMPARE((QStringList{rap->panelText(0), rap->panelText(1), rap->panelText(2),
                          rap->panelText(3), rap->panelText(4)}),
             (QStringList{u"Kayıt:"_s, {}, u"Toplam:"_s, {}, {}}));

    // From-date, name, to-date, whatever lies inside the pickers.
    QList<QWidget*> order;
    const QList<QWidget*> wanted{rap->DateTimePicker1, rap->Edit1, rap->DateTimePicker2};
    QWidget* w = rap->DateTimePicker1;
    // Walks the focus ring once round. The pickers contain widgets of their own, so anything not
    // wanted is passed over and a widget met again is not added twice.
    do {
        if (wanted.contains(w) && !order.contains(w))
            order << w;
        w = w->nextInFocusChain();
    } while (w != rap->DateTimePicker1);
    QCOMPARE(order, wanted);
}

void TestReports::listing_data()
{
    QTest::addColumn<QVariantList>("toplam");
    QTest::addColumn<QVariantList>("alinan");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("sum");

    // The amount format has no leading zero, so a sum of nothing reads ",00".
    QTest::newRow("empty register")
        << QVariantList{} << QVariantList{} << QStringList{} << u",00"_s;
    // Balances are 60, 0 and -20. Only the first is listed: an invoice paid in full or beyond owes
    // nothing.
    QTest::newRow("owed, paid, overpaid")
        << QVariantList{100.0, 100.0, 100.0} << QVariantList{40.0, 100.0, 120.0}
        << QStringList{u"000001 60,00"_s} << u"60,00"_s;
    // A blank amount counts as zero: 1250,5 less nothing stays owed in full, and an invoice with
    // both amounts blank is left out.
    QTest::newRow("blank amounts")
        << QVariantList{1250.5, QVariant()} << QVariantList{QVariant(), QVariant()}
        << QStringList{u"000001 1.250,50"_s} << u"1.250,50"_s;
    // Amounts count at the kuruş: a stored total a fraction of a kuruş above what was paid
    // owes nothing.
    QTest::newRow("paid to the kuruş")
        << QVariantList{100.004, 20.0, 4706.21418762207} << QVariantList{100.0, 10.0, 4706.21}
        << QStringList{u"000002 10,00"_s} << u"10,00"_s;
    // Balances are 999.999,50, -5 and 0,75. The overpaid invoice is not listed and does not lower
    // the sum either; otherwise it would read 999.995,25 instead of 1.000.000,25.
    QTest::newRow("sum of the listed balances")
        << QVariantList{1000000.0, 0.0, 0.75} << QVariantList{0.5, 5.0, QVariant()}
        << QStringList{u"000001 999.999,50"_s, u"000003 ,75"_s} << u"1.000.000,25"_s;
}

void TestReports::listing()
{
    QFETCH(QVariantList, toplam);
    QFETCH(QVariantList, alinan);
    QFETCH(QStringList, listed);
    QFETCH(QString, sum);

    AppFixture fx;
    TRaporForm1* rap = fx.forms().RaporForm1;
    Table* t = invoices(fx);
    // Invoices are numbered from 1 in the order of the data row, so "000003" in the expected list
    // is the third pair of amounts.
    for (int i = 0; i < toplam.size(); ++i)
        addInvoice(t, {double(i + 1), toplam.at(i), alinan.at(i), {}, {}, {}});
    // Puts the register on its first invoice, so ending on the last one must come from the
    // listing.
    t->First();
    // A date long past, so that the reset to today can be seen below.
    rap->DateTimePicker2->setDate(QDate(2020, 1, 1));

    // Every activation lists afresh: nothing carries over from the one before.
    for (int round = 0; round < 2; ++round) {
        // The second round would show doubled rows, or a count or sum added to the old one, if the
        // list were not cleared first.
        activate(rap);
        QCOMPARE(rows(rap), listed);
        QCOMPARE(rap->panelText(1), QString::number(listed.size()));
        QCOMPARE(rap->panelText(3), sum);
    }
    // Activation moves the end of the range to the current day.
    QCOMPARE(rap->DateTimePicker2->date(), QDate::currentDate());
    // The walk leaves the register on its last invoice, its views following again.
    QCOMPARE(t->RecNo(), int(toplam.size()));
    // The walk switches the views of the table off while it runs. Left off, the register window
    // would no longer show the current invoice.
    QVERIFY(!t->ControlsDisabled());
    QVERIFY(fx.dialogs.calls.isEmpty());
}

void TestReports::dateTexts_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDate>("tarih");
    QTest::addColumn<QDate>("odemeTarihi");
    QTest::addColumn<QString>("tarihText");
    QTest::addColumn<QString>("odemeText");

    // A blank date shows blank, not as midnight.
    QTest::newRow("Turkish, not paid yet")
        << turkish << QDate(2024, 3, 5) << QDate() << u"05.03.2024"_s << QString();
    QTest::newRow("Turkish, both dates") << turkish << QDate(2024, 12, 31) << QDate(2025, 1, 2)
                                         << u"31.12.2024"_s << u"02.01.2025"_s;
    // The same day as in the first row, with the month in front: 03/05/2024 is the fifth of March.
    QTest::newRow("US English, not paid yet")
        << english << QDate(2024, 3, 5) << QDate() << u"03/05/2024"_s << QString();
    QTest::newRow("no invoice date")
        << turkish << QDate() << QDate(2025, 1, 2) << QString() << u"02.01.2025"_s;
}

void TestReports::dateTexts()
{
    QFETCH(QLocale, locale);
    QFETCH(QDate, tarih);
    QFETCH(QDate, odemeTarihi);
    QFETCH(QString, tarihText);
    QFETCH(QString, odemeText);

    AppFixture fx;
    // The program is Turkish from its start; the dates follow whatever locale is set after.
    QLocale::setDefault(locale);
    TRaporForm1* rap = fx.forms().RaporForm1;
    // A balance of 10 is needed, since a paid invoice would not be listed and there would be no
    // date texts to compare.
    addInvoice(invoices(fx), {7, 10.0, {}, u"Öztürk Ltd. Şti."_s, tarih, odemeTarihi});
    activate(rap);
    QCOMPARE(column(rap, 1), QStringList{tarihText});
    QCOMPARE(column(rap, 2), QStringList{u"Öztürk Ltd. Şti."_s});
    QCOMPARE(column(rap, 3), QStringList{odemeText});
}

void TestReports::search_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("sum");

    // Wide enough to take in all dated invoices of the table above; the start equals the window's
    // initial from-date.
    const QDate start(2004, 9, 19);
    const QDate end(2024, 12, 31);
    // Eight of the ten remain: invoice 8 is paid and invoice 9 has no date. The sum is 10 + 20 +
    // 30 + 40 + 50 + 60 + 70 + 1,50 = 281,50.
    QTest::newRow("no name: every open invoice with a date")
        << QString() << start << end
        << QStringList{u"000001"_s, u"000002"_s, u"000003"_s, u"000004"_s,
                       u"000005"_s, u"000006"_s, u"000007"_s, u"000010"_s}
        << u"281,50"_s;
    // The text is compared with the beginning of the name, whatever the case. Invoices 8 and 9
    // also begin with "ab" but stay out, one paid and one undated, which leaves 10 + 20 + 30 + 40
    // + 70 = 170,00.
    QTest::newRow("ab finds AB, Ab, aB and ab")
        << u"ab"_s << start << end
        << QStringList{u"000001"_s, u"000002"_s, u"000003"_s, u"000004"_s, u"000007"_s}
        << u"170,00"_s;
    QTest::newRow("AB typed in capitals")
        << u"AB"_s << start << end
        << QStringList{u"000001"_s, u"000002"_s, u"000003"_s, u"000004"_s, u"000007"_s}
        << u"170,00"_s;
    // Letter case folds the Turkish way, as in the card windows.
    QTest::newRow("öz finds ÖZ") << u"öz"_s << start << end << QStringList{u"000005"_s, u"000006"_s}
                                 << u"110,00"_s;
    QTest::newRow("ÖZ finds öz") << u"ÖZ"_s << start << end << QStringList{u"000005"_s, u"000006"_s}
                                 << u"110,00"_s;
    // "abone" is only the start of the text typed, which is not enough: the name has to begin with
    // the whole text.
    QTest::newRow("a name shorter than the text")
        << u"abone kaydı"_s << start << end << QStringList{} << u",00"_s;
    // Matches "ABC Ticaret"; the space is compared like a letter.
    QTest::newRow("a space in the text counts")
        << u"abc t"_s << start << end << QStringList{u"000001"_s} << u"10,00"_s;
    // The text is not trimmed, so no name begins with it.
    QTest::newRow("a leading space counts")
        << u" abc"_s << start << end << QStringList{} << u",00"_s;
    // Invoice 2 falls on the first day and invoice 3 on the last, with invoice 10 in between: 20 +
    // 30 + 1,50 = 51,50.
    QTest::newRow("both bounds belong to the range")
        << QString() << QDate(2024, 1, 15) << QDate(2024, 2, 1)
        << QStringList{u"000002"_s, u"000003"_s, u"000010"_s} << u"51,50"_s;
    // Moving each bound in by a day drops invoices 2 and 3 and leaves the one of 20 January.
    QTest::newRow("one day inside each bound")
        << QString() << QDate(2024, 1, 16) << QDate(2024, 1, 31) << QStringList{u"000010"_s}
        << u"1,50"_s;
    // The dates are not swapped and no message appears; the range is simply empty.
    QTest::newRow("from-date after the to-date")
        << QString() << QDate(2024, 3, 1) << QDate(2024, 2, 1) << QStringList{} << u",00"_s;
    // Only "Ab Tarihsiz" begins with this text. It must stay out even with the lowest day a date
    // picker accepts by default, so a blank date is not treated as a very early one.
    QTest::newRow("an invoice without a date, from the earliest day")
        << u"ab t"_s << QDate(1752, 9, 14) << QDate(7999, 12, 31) << QStringList{} << u",00"_s;
}

void TestReports::search()
{
    QFETCH(QString, name);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, listed);
    QFETCH(QString, sum);

    AppFixture fx;
    TRaporForm1* rap = fx.forms().RaporForm1;
    Table* t = invoices(fx);
    for (const Invoice& invoice : searchInvoices)
        addInvoice(t, invoice);
    // Activation comes before the inputs are filled, because it would set the to-date back to
    // today.
    activate(rap);

    rap->DateTimePicker1->setDate(from);
    rap->DateTimePicker2->setDate(to);
    rap->Edit1->setText(name);
    rap->ToolButton1->click();
    // Just the numbers are compared, in the order in which the invoices were stored.
    QCOMPARE(column(rap, 0), listed);
    QCOMPARE(rap->panelText(1), QString::number(listed.size()));
    QCOMPARE(rap->panelText(3), sum);
    // Ten invoices were stored and the walk ends on the tenth, even when few or none of them
    // match.
    QCOMPARE(t->RecNo(), int(std::size(searchInvoices)));
    QVERIFY(!t->ControlsDisabled());
    // The filter inputs stay as the user left them.
    QCOMPARE(rap->Edit1->text(), name);
    QCOMPARE(rap->DateTimePicker1->date(), from);
    QVERIFY(fx.dialogs.calls.isEmpty());
}

// The count and sum are written as the walk goes from invoice to invoice. A search that examines
// some but finds none shows zero, while one with no invoice to examine leaves the old figures.
void TestReports::searchPanelsFollowTheWalk()
{
    AppFixture fx;
    TRaporForm1* rap = fx.forms().RaporForm1;
    Table* t = invoices(fx);
    addInvoice(t, {1, 100.0, 40.0, u"Kaya"_s, QDate(2024, 5, 1), {}});
    activate(rap);
    QCOMPARE(rap->panelText(1), u"1"_s);
    QCOMPARE(rap->panelText(3), u"60,00"_s);

    // Nothing found among invoices examined: the panels say so.
    rap->Edit1->setText(u"Yok"_s);
    rap->ToolButton1->click();
    QVERIFY(column(rap, 0).isEmpty());
    QCOMPARE(rap->panelText(1), u"0"_s);
    QCOMPARE(rap->panelText(3), u",00"_s);

    // No invoice to examine: the list empties, the panels keep what they showed.
    rap->Edit1->clear();
    // Brings the panels back to 1 and 60,00, so that old figures can be told from a zero written
    // by the next search.
    activate(rap);
    // The listing left the register on its one invoice, so this empties the table.
    t->Delete();
    rap->ToolButton1->click();
    QVERIFY(column(rap, 0).isEmpty());
    QCOMPARE(rap->panelText(1), u"1"_s);
    QCOMPARE(rap->panelText(3), u"60,00"_s);
}

void TestReports::failureKeepsWhatWasThere_data()
{
    QTest::addColumn<bool>("bySearch");
    QTest::addColumn<QStringList>("left");
    // The activation empties the list before it moves; the search moves first.
    QTest::newRow("activation") << false << QStringList{};
    // When the search fails, the row from the earlier activation is still there.
    QTest::newRow("search") << true << QStringList{u"000001 60,00"_s};
}

void TestReports::failureKeepsWhatWasThere()
{
    QFETCH(bool, bySearch);
    QFETCH(QStringList, left);

    AppFixture fx;
    TRaporForm1* rap = fx.forms().RaporForm1;
    TCariHareket1* reg = fx.forms().CariHareket1;
    addInvoice(reg->Table1, {1, 100.0, 40.0, u"Kaya"_s, QDate(2024, 5, 1), {}});
    activate(rap);

    // An edit that cannot be stored (a number taken already) makes the first move fail.
    addInvoice(reg->Table1, {2, 50.0, {}, u"Kaya"_s, QDate(2024, 5, 2), {}});
    reg->Table1->Edit();
    // Invoice 2 now claims number 1, which is taken. The edit stays pending, and the table tries
    // to store it when the window first moves to another record.
    reg->Table1->FieldByName(u"FisNo"_s)->setAsFloat(1);
    // Set after the first activation and different from today, so it shows whether the failing
    // handler got as far as resetting it.
    rap->DateTimePicker2->setDate(QDate(2024, 12, 31));
    if (bySearch)
        rap->ToolButton1->click();
    else
        activate(rap);

    // One failure must give one message, not one for each record or step.
    QCOMPARE(fx.dialogs.texts(u"error"_s).size(), 1);
    QCOMPARE(rows(rap), left);
    // The figures belong to the first activation, when invoice 2 did not exist yet: one invoice
    // owing 100 - 40 = 60.
    QCOMPARE(rap->panelText(1), u"1"_s);
    QCOMPARE(rap->panelText(3), u"60,00"_s);
    // The handler stopped before it reached the to-date.
    QCOMPARE(rap->DateTimePicker2->date(), QDate(2024, 12, 31));
    // The views must be switched on again when the walk ends in an exception too, or the register
    // would stay frozen after the message.
    QVERIFY(!reg->Table1->ControlsDisabled());
}

// Mouse and keyboard must both lead to the same payment steps, so the whole test runs once for
// each.
void TestReports::openForPayment_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("double click") << false;
    QTest::newRow("Enter") << true;
}

void TestReports::openForPayment()
{
    QFETCH(bool, byKey);

    AppFixture fx;
    TRaporForm1* rap = fx.forms().RaporForm1;
    TFaturaIslem1* entry = fx.forms().FaturaIslem1;
    Table* t = invoices(fx);
    addInvoice(t, {1, 100.0, {}, u"ABC Ticaret"_s, QDate(2024, 1, 10), {}});
    addInvoice(t, {2, 50.0, {}, u"Ali Veli"_s, QDate(2024, 1, 20), {}});
    addInvoice(t, {3, 30.0, {}, u"Can Usta"_s, QDate(2024, 2, 1), {}});

    // Shows the window this time, because focus, key presses and window activation are part of
    // what is tested.
    showForm(rap);
    QVERIFY(QTest::qWaitForWindowActive(rap));
    QCOMPARE(column(rap, 0), (QStringList{u"000001"_s, u"000002"_s, u"000003"_s}));

    // Narrow the list: the names beginning with "a", up to a day in the past.
    rap->DateTimePicker2->setDate(QDate(2024, 12, 31));
    rap->Edit1->setFocus();
    Ui::type(rap->Edit1, u"a"_s);
    // Enter in the name field starts the search, as the button does. "Can Usta" drops out because
    // its name does not begin with "a".
    Ui::enter(rap->Edit1);
    QCOMPARE(column(rap, 0), (QStringList{u"000001"_s, u"000002"_s}));

    if (byKey) {
        rap->ListView1->setFocus();
        rap->ListView1->setCurrentIndex(rap->ListView1->model()->index(1, 0));
        Ui::enter(rap->ListView1);
    } else {
        // A single click comes before the double click, as with a hand on the mouse, and selects
        // the row that the double click then opens.
        QTest::mouseClick(rap->ListView1->viewport(), Qt::LeftButton, {}, rowCentre(rap, 1));
        QTest::mouseDClick(rap->ListView1->viewport(), Qt::LeftButton, {}, rowCentre(rap, 1));
    }
    QVERIFY(entry->isVisible());
    // The register must stand on the invoice chosen, because the payment is entered into its
    // current record. The listing had left it on invoice 3.
    QCOMPARE(t->FieldByName(u"FisNo"_s)->AsFloat(), 2.0);
    QVERIFY(QTest::qWaitForWindowActive(entry));
    // The payment field is ready for typing, and its yellow background shows where the input goes.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(entry->DBEdit11));
    QCOMPARE(entry->DBEdit11->palette().color(QPalette::Base), QColor(Qt::yellow));

    // The payment is typed; coming back stores it and lists the balances as they now stand.
    entry->DBEdit11->selectAll();
    Ui::type(entry->DBEdit11, u"50"_s);
    Ui::enter(entry->DBEdit11);
    // Going back without a save step is deliberate here: the return to the list has to store the
    // pending payment by itself.
    showForm(rap);
    QVERIFY(QTest::qWaitForWindowActive(rap));
    QCOMPARE(t->state(), Table::dsBrowse);
    // Invoice 2 is paid and gone. Invoice 3 is back although "a" still stands in the name field,
    // since activation does not filter by name: 100 + 30 = 130,00.
    QCOMPARE(column(rap, 0), (QStringList{u"000001"_s, u"000003"_s}));
    QCOMPARE(rap->panelText(1), u"2"_s);
    QCOMPARE(rap->panelText(3), u"130,00"_s);
    QCOMPARE(rap->DateTimePicker2->date(), QDate::currentDate());
    QCOMPARE(rap->Edit1->text(), u"a"_s);
    // Moves the register back to the invoice that was paid, so that its stored values can be read.
    QVERIFY(t->FindKey(2));
    QCOMPARE(t->FieldByName(u"Alinan"_s)->AsFloat(), 50.0);
    // The test types an amount but no date; the payment date has to be filled in along with it.
    QCOMPARE(t->FieldByName(u"OdemeTarihi"_s)->AsDate(), QDate::currentDate());
    QVERIFY(fx.dialogs.calls.isEmpty());
}

void TestReports::openWithoutSelection()
{
    AppFixture fx;
    TRaporForm1* rap = fx.forms().RaporForm1;
    Table* t = invoices(fx);
    addInvoice(t, {1, 100.0, {}, u"ABC Ticaret"_s, QDate(2024, 1, 10), {}});
    addInvoice(t, {2, 50.0, {}, u"Ali Veli"_s, QDate(2024, 1, 20), {}});
    showForm(rap);
    QVERIFY(QTest::qWaitForWindowActive(rap));
    // Listing alone selects no row, so there is nothing a stray double click could open.
    QVERIFY(rap->ListView1->selectionModel()->selectedRows().isEmpty());

    // Below the last row: no row is selected.
    const QPoint below(rowCentre(rap, 1) + QPoint(0, 100));
    QTest::mouseDClick(rap->ListView1->viewport(), Qt::LeftButton, {}, below);
    QVERIFY(!fx.forms().FaturaIslem1->isVisible());
    // The register stays where the listing left it, on the second and last invoice.
    QCOMPARE(t->RecNo(), 2);
    QVERIFY(fx.dialogs.calls.isEmpty());
}

void TestReports::openDeletedInvoice()
{
    AppFixture fx;
    TRaporForm1* rap = fx.forms().RaporForm1;
    Table* t = invoices(fx);
    addInvoice(t, {1, 100.0, {}, u"ABC Ticaret"_s, QDate(2024, 1, 10), {}});
    addInvoice(t, {2, 50.0, {}, u"Ali Veli"_s, QDate(2024, 1, 20), {}});
    activate(rap);

    // The second invoice goes after the list was made; the first is current then.
    t->Delete();
    // The row of the deleted invoice is still in the list, since nothing has listed afresh since.
    rap->ListView1->setCurrentIndex(rap->ListView1->model()->index(1, 0));
    guarded([rap] { rap->ListView1DblClick(); });
    // No payment may land on another invoice than the one chosen.
    QVERIFY(!fx.forms().FaturaIslem1->isVisible());
    QCOMPARE(t->FieldByName(u"FisNo"_s)->AsFloat(), 1.0);
    // The invoice is looked up by the number in the row, and the message names it with its six
    // digits.
    QCOMPARE(fx.dialogs.texts(u"message"_s), QStringList{u"000002 numaralı fiş bulunamadı!"_s});
}

void TestReports::hoverSelects()
{
    AppFixture fx;
    TRaporForm1* rap = fx.forms().RaporForm1;
    Table* t = invoices(fx);
    addInvoice(t, {1, 100.0, {}, u"ABC Ticaret"_s, QDate(2024, 1, 10), {}});
    addInvoice(t, {2, 50.0, {}, u"Ali Veli"_s, QDate(2024, 1, 20), {}});
    showForm(rap);
    QVERIFY(QTest::qWaitForWindowActive(rap));

    QWidget* viewport = rap->ListView1->viewport();
    const QPoint at = rowCentre(rap, 1);
    // A move with no button held, which is hovering and not dragging. It goes to the viewport,
    // where a list view receives its mouse events, and the point is given both in the viewport and
    // on the screen.
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    const QModelIndexList selected = rap->ListView1->selectionModel()->selectedRows();
    // Exactly the row under the pointer is selected, without a click, and the hand cursor marks it
    // as something to open.
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 1);
    QCOMPARE(rap->ListView1->viewport()->cursor().shape(), Qt::PointingHandCursor);
}

void TestReports::closeHides()
{
    AppFixture fx;
    TRaporForm1* rap = fx.forms().RaporForm1;
    Table* t = invoices(fx);
    addInvoice(t, {1, 100.0, {}, u"ABC Ticaret"_s, QDate(2024, 1, 10), {}});
    showForm(rap);
    QVERIFY(QTest::qWaitForWindowActive(rap));
    rap->Edit1->setText(u"abc"_s);
    // Closing hides the window and does not destroy it, so the same object can be shown again
    // below.
    rap->ToolButton5->click();
    QVERIFY(!rap->isVisible());

    // Shown again, it keeps the name text and lists afresh.
    showForm(rap);
    QVERIFY(QTest::qWaitForWindowActive(rap));
    // The name text survives hiding and the new activation, unlike the to-date, which activation
    // resets.
    QCOMPARE(rap->Edit1->text(), u"abc"_s);
    QCOMPARE(column(rap, 0), QStringList{u"000001"_s});
}

QTEST_MAIN(TestReports)
#include "test_reports.moc"
