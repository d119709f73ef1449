// The invoice document on its own: its operations over the two cursors, no window.

#include <QDate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "books/invoicecheck.h"
#include "books/invoicedocument.h"
#include "data/errors.h"
#include "data/table.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {

/// One line as given: quantity, unit price, VAT rate, discount rate.
struct Line
{
    double quantity;
    double price;
    double vat;
    double discount;
};

/// A fresh data directory with the invoice cursors and the document over them, and a stock
/// cursor.
struct Books
{
    Books()
    {
        // The tables have to exist before a cursor can open them, so the directory is filled
        // first. Table names, index and master link are then set while the cursors are still
        // closed.
        createDataDirectory(dir.path());
        for (auto [t, name] : {std::pair{&invoices, u"Fatura.db"_s},
                               std::pair{&lines, u"Kalems.db"_s},
                               std::pair{&stock, u"StokKart.DB"_s}}) {
            t->setDatabaseName(dir.path());
            t->setTableName(name);
        }
        // Index and master link on FisNo tie the lines to the current invoice. Tests lean on this:
        // lines.IsEmpty() means that this invoice has no lines, not that Kalems.db is empty.
        lines.setIndexFieldNames(u"FisNo"_s);
        lines.setMasterSource(&invoices);
        lines.setMasterFields(u"FisNo"_s);
        // The document works on these same two cursors, so a test can read its effects straight
        // from invoices and lines.
        document = std::make_unique<InvoiceDocument>(invoices, lines);
        invoices.Open();
        lines.Open();
        stock.Open();
    }
    /// A new invoice with the lines, each entered as the entry window's Enter does, stored.
    void enter(const QList<Line>& typed, VatMode mode = VatMode::Haric)
    {
        document->newInvoice();
        document->setVatMode(mode);
        for (int i = 0; i < typed.size(); ++i) {
            // newInvoice() already leaves a first line open for input, so addLine() is needed only
            // from the second one on.
            if (i > 0)
                document->addLine();
            const Line& l = typed.at(i);
            document->setLineValue(u"Miktar"_s, l.quantity);
            document->setLineValue(u"BFiyat"_s, l.price);
            document->setLineValue(u"Bkdv"_s, l.vat);
            document->setLineValue(u"Bisk"_s, l.discount);
            // Comes after all four values, because it works out BToplam from quantity and price
            // and stores the line together with its rates.
            document->quantityOrPriceEntered();
        }
        document->save();
    }
    double header(const QString& field) { return invoices.FieldByName(field)->AsFloat(); }
    // Goes by the directory, not by the cursors, so it judges the totals and lines as stored.
    bool sound() { return checkInvoiceTotals(dir.path()).sound(); }
    int storedLines(double fisNo)
    {
        // A cursor of its own, without the master link, also finds lines whose invoice is not the
        // current one or has been deleted. Each comparison adds 0 or 1 to the count.
        Table t;
        t.setDatabaseName(dir.path());
        t.setTableName(u"Kalems.db"_s);
        t.Open();
        int n = 0;
        for (t.First(); !t.Eof(); t.Next())
            n += t.FieldByName(u"FisNo"_s)->AsFloat() == fisNo;
        return n;
    }
    void addCard(const QString& code, const QString& text, double vat, double price)
    {
        stock.Append();
        stock.FieldByName(u"Kod"_s)->setAsString(code);
        stock.FieldByName(u"Aciklama"_s)->setAsString(text);
        stock.FieldByName(u"Birim"_s)->setAsString(u"Adet"_s);
        stock.FieldByName(u"Kdv"_s)->setAsFloat(vat);
        stock.FieldByName(u"Fiyat1"_s)->setAsFloat(price);
        stock.Post();
    }

    // Members are destroyed in reverse order: the document first, then the cursors it works on,
    // then the directory with their files. Keep dir above the tables, or the files go while
    // cursors are still open on them.
    QTemporaryDir dir;
    Table invoices, lines, stock;
    std::unique_ptr<InvoiceDocument> document;
};

} // namespace

// Lets the test tables below carry these types in their columns. The macro has to stand at global
// scope, so it cannot move into the unnamed namespace with Line.
Q_DECLARE_METATYPE(Line)
Q_DECLARE_METATYPE(VatMode)

class TestDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sends QStandardPaths to separate test locations, so that a run leaves the user's own
    // settings and data alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void totalsKeptThroughEveryOperation_data()
    {
        QTest::addColumn<QList<Line>>("lines");
        QTest::addColumn<VatMode>("mode");
        QTest::addColumn<double>("subTotal");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("vat");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("words");
        // VAT is worked out at each line's own rate: 18% of 100.5 is 18.09 and 8% of 10 is 0.80,
        // together 18.89 on top of 110.5.
        QTest::newRow("two rates") << QList<Line>{{1, 100.5, 18, 0}, {1, 10, 8, 0}}
                                   << VatMode::Haric << 110.5 << 0.0 << 18.89 << 129.39
                                   << u"YüzYirmiDokuz Lira OtuzDokuz Krş."_s;
        // The discount comes off before VAT: 2 x 50 = 100, less 10% leaves 90, 18% of that is
        // 16.2, and 90 + 16.2 = 106.2. AraToplam stays at the 100 before the discount.
        QTest::newRow("a discount") << QList<Line>{{2, 50, 18, 10}} << VatMode::Haric << 100.0
                                    << 10.0 << 16.2 << 106.2 << u"YüzAltı Lira Yirmi Krş."_s;
        // With VAT inside the price the net amount is divided out: 118 / 1.18 and 108 / 1.08 give
        // 100 each, leaving 18 + 8 = 26 of VAT. With no kuruş the words stop after "Lira" and its
        // space.
        QTest::newRow("prices with VAT") << QList<Line>{{1, 118, 18, 0}, {1, 108, 8, 0}}
                                         << VatMode::Dahil << 200.0 << 0.0 << 26.0 << 226.0
                                         << u"İkiYüzYirmiAltı Lira "_s;
        // 3 x 0.1 is not exactly 0.3 in a double, and its VAT of 0.054 has to round to 0.05. Below
        // one lira the words have no number in front, so they begin with the space before "Lira".
        QTest::newRow("a third of a kuruş") << QList<Line>{{3, 0.1, 18, 0}} << VatMode::Haric
                                            << 0.3 << 0.0 << 0.05 << 0.35
                                            << u" Lira OtuzBeş Krş."_s;
    }
    void totalsKeptThroughEveryOperation()
    {
        QFETCH(QList<Line>, lines);
        QFETCH(VatMode, mode);
        Books b;
        b.enter(lines, mode);
        QTEST(b.header(u"AraToplam"_s), "subTotal");
        QTEST(b.header(u"Indirim"_s), "discount");
        QTEST(b.header(u"Kdv"_s), "vat");
        QTEST(b.header(u"Toplam"_s), "total");
        QTEST(b.invoices.FieldByName(u"Yazi_ile"_s)->AsString(), "words");
        QCOMPARE(b.invoices.FieldByName(u"KdvModu"_s)->AsString(), vatModeText(mode));
        QVERIFY(b.sound());

        // A quantity changed and recomputed stores the line; cancelling the header keeps the
        // stored totals those of the stored lines.
        b.lines.First();
        b.document->editLine();
        b.document->setLineValue(u"Miktar"_s, 7.0);
        b.document->quantityOrPriceEntered();
        // The changed line is stored by now, yet the document still counts as changed until save()
        // or cancel().
        QVERIFY(b.document->hasUnsavedChanges());
        b.document->cancel();
        QVERIFY(!b.document->editing());
        QVERIFY(b.sound());
        // A line deleted takes its totals along; the last one deleted leaves zeros.
        while (!b.lines.IsEmpty()) {
            // editLine() opens the edit that deleteLine() then has to close by itself, with the
            // totals already stored. The loop ends because each pass takes one line away.
            b.document->editLine();
            b.document->deleteLine();
            QVERIFY(!b.document->editing());
            QVERIFY(b.sound());
        }
        QCOMPARE(b.header(u"Toplam"_s), 0.0);
        // Zero has neither a word for the liras nor a kuruş part, so only " Lira " is left.
        QCOMPARE(b.invoices.FieldByName(u"Yazi_ile"_s)->AsString(), u" Lira "_s);
    }

    void numbering()
    {
        Books b;
        b.document->newInvoice();
        // On an empty table the numbering starts at 1.
        QCOMPARE(b.document->number(), 1.0);
        QCOMPARE(b.invoices.FieldByName(u"Tarih"_s)->AsDate(), QDate::currentDate());
        QVERIFY(b.document->isNew());
        QVERIFY(!b.document->hasUnsavedChanges()); // the numbering is no change of the user's
        b.document->discard();
        QVERIFY(b.invoices.IsEmpty());

        for (double no : {1.0, 2.0, 5.0}) {
            b.invoices.Append();
            b.invoices.FieldByName(u"FisNo"_s)->setAsFloat(no);
            b.invoices.Post();
        }
        b.document->newInvoice();
        // The new number is the highest one plus one; the gap at 3 and 4 is not filled.
        QCOMPARE(b.document->number(), 6.0);
        b.document->discard();
        // Lines left under 6 by an entry never saved are not taken over.
        {
            // Written through a cursor without the master link, so that a line can be stored under
            // 6 while no invoice 6 exists.
            Table raw;
            raw.setDatabaseName(b.dir.path());
            raw.setTableName(u"Kalems.db"_s);
            raw.Open();
            raw.Append();
            raw.FieldByName(u"FisNo"_s)->setAsFloat(6);
            raw.FieldByName(u"BToplam"_s)->setAsFloat(10);
            raw.Post();
        }
        b.document->newInvoice();
        QCOMPARE(b.document->number(), 7.0);
        QVERIFY(b.lines.IsEmpty());
        // Offered back, they make their invoice.
        b.document->discard();
        // Makes a header for the lines stored under 6. The raw line has a total of 10 and no VAT
        // or discount rate, so the invoice comes to exactly 10.
        b.document->takeLeftOverLines(6, true);
        QVERIFY(b.document->open(6));
        QCOMPARE(b.header(u"Toplam"_s), 10.0);
        QVERIFY(b.sound());
    }

    void modeChangeIsAnEdit()
    {
        Books b;
        b.enter({{1, 118, 18, 0}});
        // The price is taken as without VAT at first: 118 x 1.18 = 139.24. After the switch the
        // same 118 already contains its VAT and is the total itself.
        QCOMPARE(b.header(u"Toplam"_s), 139.24);
        b.document->setVatMode(VatMode::Dahil);
        QVERIFY(b.document->editing());
        QCOMPARE(b.header(u"Toplam"_s), 118.0);
        // Cancelling has to bring back both the total and the mode; otherwise the next
        // recomputation would use a mode that the stored total does not match.
        b.document->cancel();
        QCOMPARE(b.header(u"Toplam"_s), 139.24);
        QCOMPARE(b.document->vatMode(), VatMode::Haric);
        b.document->setVatMode(VatMode::Dahil);
        b.document->save();
        QCOMPARE(b.header(u"Toplam"_s), 118.0);
        QCOMPARE(b.invoices.FieldByName(u"KdvModu"_s)->AsString(), u"Dahil"_s);
        QVERIFY(b.sound());
        // The next new invoice starts in the mode chosen last.
        b.document->newInvoice();
        QCOMPARE(b.document->vatMode(), VatMode::Dahil);
    }

    void thePriceFollowsOnlyATypedTotal()
    {
        Books b;
        b.document->newInvoice();
        b.document->setLineValue(u"Miktar"_s, 2.5);
        b.document->setLineValue(u"BFiyat"_s, 45.75);
        b.document->quantityOrPriceEntered();
        // These pointers are fetched once and serve for the second line as well, because a field
        // reads whichever record its cursor is on.
        Field* price = b.lines.FieldByName(u"BFiyat"_s);
        Field* total = b.lines.FieldByName(u"BToplam"_s);
        QCOMPARE(total->AsFloat(), 114.38);
        // 2.5 x 45.75 = 114.375 is stored as 114.38, and dividing that back would give 45.752. A
        // total that was only computed must therefore leave the price as typed.
        b.document->lineTotalEntered();
        QCOMPARE(price->AsFloat(), 45.75);
        b.document->setLineValue(u"BToplam"_s, 100.0);
        // This total was typed, so the price follows it: 100 / 2.5 = 40.
        b.document->lineTotalEntered();
        QCOMPARE(price->AsFloat(), 40.0);
        // Typed with no quantity: nothing to divide by; untyped, nothing is divided.
        b.document->addLine();
        b.document->setLineValue(u"BFiyat"_s, 3.0);
        b.document->lineTotalEntered();
        b.document->setLineValue(u"BToplam"_s, 9.0);
        // Dividing 9 by the missing quantity throws before the price is written, so it keeps its
        // 3.0.
        QVERIFY_THROWS_EXCEPTION(ConvertError, b.document->lineTotalEntered());
        QCOMPARE(price->AsFloat(), 3.0);
        // A typed 0 counts as typed too, so the division is still tried. The message is compared
        // as well as the type of the exception.
        b.document->setLineValue(u"BToplam"_s, 0.0);
        try {
            b.document->lineTotalEntered();
            QFAIL("no error");
        } catch (const ConvertError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), u"Invalid floating point operation"_s);
        }
    }

    void theCustomerIsCopiedLinesStay()
    {
        Books b;
        CustomerDetails c;
        c.Kod = u"C7"_s;
        c.Unvan = u"Öztürk Ltd."_s;
        c.Adres = u"Bağdat Cad. 12"_s;
        c.Vdairesi = u"Kadıköy Vergi Dairem"_s;
        c.Vno = 1234567890;
        c.Telefon = u" 0(216)555-0101"_s;
        b.document->newInvoice();
        b.document->chooseCustomer(c);
        // The tax office is cut to 15 characters, so the 20 typed above lose "airem" at the end.
        QCOMPARE(b.invoices.FieldByName(u"Vdairesi"_s)->AsString(), u"Kadıköy Vergi D"_s);
        QCOMPARE(b.invoices.FieldByName(u"CariKod"_s)->AsString(), u"C7"_s);
        QCOMPARE(b.invoices.FieldByName(u"Vno"_s)->AsFloat(), 1234567890.0);
        // The first line starts at rates 0, untouched until typed into.
        QCOMPARE(b.lines.state(), Table::dsInsert);
        QCOMPARE(b.lines.FieldByName(u"Bkdv"_s)->IsNull(), false);
        QVERIFY(!b.lines.Modified());
        b.document->setLineValue(u"Miktar"_s, 1.0);
        b.document->setLineValue(u"BFiyat"_s, 10.0);
        b.document->setLineValue(u"Bkdv"_s, 18.0);
        b.document->setLineValue(u"Bisk"_s, 5.0);
        b.document->quantityOrPriceEntered();
        b.document->save();
        // Choosing again never touches a line that exists.
        b.document->chooseCustomer(c);
        b.lines.First();
        QCOMPARE(b.lines.FieldByName(u"Bkdv"_s)->AsFloat(), 18.0);
        QCOMPARE(b.lines.FieldByName(u"Bisk"_s)->AsFloat(), 5.0);
        // Choosing a customer changes the header only. The lines cursor stays in browse state, so
        // no line was even opened for editing.
        QCOMPARE(b.lines.state(), Table::dsBrowse);
        b.document->save();
        QVERIFY(b.sound());
    }

    void linesFromTheStockCards()
    {
        Books b;
        b.addCard(u"ABC"_s, u"Vida"_s, 17.5, 2.5);
        b.addCard(u"ABD"_s, u"Somun"_s, 8, 1);
        b.document->newInvoice();
        // Exactly, letter case and all: "abc" and "AB" are misses.
        for (const QString& miss : {u"abc"_s, u"AB"_s}) {
            b.document->setLineField(u"Skodu"_s, miss);
            QVERIFY(!b.document->fillFromStock(b.stock, InvoiceDocument::Lookup::ByCode));
            // A miss leaves the stock cursor at the end, not on a card that nearly matches.
            QVERIFY(b.stock.Eof());
        }
        b.document->setLineField(u"Skodu"_s, u"ABC"_s);
        QVERIFY(b.document->fillFromStock(b.stock, InvoiceDocument::Lookup::ByCode));
        QCOMPARE(b.lines.FieldByName(u"Aciklama"_s)->AsString(), u"Vida"_s);
        // The lookup by code copies the rate as it is on the card, 17.5, unlike the finder's pick
        // further down.
        QCOMPARE(b.lines.FieldByName(u"Bkdv"_s)->AsFloat(), 17.5);
        QCOMPARE(b.lines.FieldByName(u"BFiyat"_s)->AsFloat(), 2.5);
        b.document->addLine();
        b.document->setLineField(u"Aciklama"_s, u"Somun"_s);
        QVERIFY(b.document->fillFromStock(b.stock, InvoiceDocument::Lookup::ByDescription));
        QCOMPARE(b.lines.FieldByName(u"Skodu"_s)->AsString(), u"ABD"_s);
        // The finder's pick takes the rate as a whole number.
        b.stock.First();
        b.document->takeStockCard(StockDetails::fromCard(b.stock));
        QCOMPARE(b.lines.FieldByName(u"Bkdv"_s)->AsFloat(), 18.0);
    }

    void deleteTakesTheLinesAlong()
    {
        Books b;
        b.enter({{1, 10, 18, 0}, {2, 5, 8, 0}});
        b.enter({{1, 3, 18, 0}});
        QVERIFY(b.document->open(1));
        b.document->remove();
        QCOMPARE(b.storedLines(1), 0);
        // The other invoice's line has to survive: only lines with the deleted number may go.
        QCOMPARE(b.storedLines(2), 1);
        QVERIFY(!b.document->open(1));
        QVERIFY(b.sound());
        // A new invoice dropped takes the lines stored for it.
        b.document->newInvoice();
        b.document->setLineValue(u"Miktar"_s, 1.0);
        b.document->setLineValue(u"BFiyat"_s, 4.0);
        b.document->quantityOrPriceEntered();
        // The line is in the table before the invoice is saved, since entering quantity or price
        // stores it. That is why discard() below has something to remove. The number is 3 because
        // 2 is the highest one left.
        QCOMPARE(b.storedLines(3), 1);
        QVERIFY(b.document->hasUnsavedChanges());
        b.document->discard();
        QCOMPARE(b.storedLines(3), 0);
        QVERIFY(b.sound());
    }

    void aFailedSaveKeepsTheLineTyped()
    {
        Books b;
        b.document->newInvoice();
        b.document->setLineValue(u"Miktar"_s, 1.0);
        b.document->setLineValue(u"BFiyat"_s, 4.0);
        // The total is set by hand, as quantityOrPriceEntered() would try to store the line before
        // save() does.
        b.document->setLineValue(u"BToplam"_s, 4.0);
        b.document->setLineValue(u"Bkdv"_s, 101.0); // refused when stored
        QVERIFY_THROWS_EXCEPTION(EngineError, b.document->save());
        // After the refusal the line is still being inserted with everything typed, so correcting
        // the rate and saving again is enough. Then 4 plus 18% gives 4.72.
        QCOMPARE(b.lines.state(), Table::dsInsert);
        QCOMPARE(b.lines.FieldByName(u"Bkdv"_s)->AsFloat(), 101.0);
        QVERIFY(b.document->isNew());
        b.document->setLineValue(u"Bkdv"_s, 18.0);
        b.document->save();
        QCOMPARE(b.header(u"Toplam"_s), 4.72);
        QVERIFY(b.sound());
    }
};

// The class with Q_OBJECT is declared in this .cpp, so moc's output has to be included below it;
// otherwise its meta-object code is missing at link time.
QTEST_MAIN(TestDocument)
#include "test_document.moc"
