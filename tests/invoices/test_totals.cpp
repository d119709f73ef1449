// The totals routine on its own: plain lines in, kuruş out.

#include <QTest>

#include <random>

#include "data/errors.h"
#include "data/money.h"
#include "books/totals.h"

using namespace Qt::StringLiterals;

// Checks computeTotals against hand-worked invoices, rounding edge cases, random invoices and
// amounts out of range. Lines go in as lira doubles with a VAT percent and a discount percent;
// integer kuruş come back, overall and per VAT rate. Haric treats the amounts as excluding VAT,
// Dahil as including it. Running through the tests is one identity, Toplam = AraToplam - Indirim +
// Kdv, which must hold to the kuruş after rounding. The random test rebuilds the expected sums
// with the same Money helpers, so the fixed figures elsewhere are what pin those helpers down.
Q_DECLARE_METATYPE(std::vector<TotalsLine>)
Q_DECLARE_METATYPE(VatMode)

namespace {

using Lines = std::vector<TotalsLine>;

Lines repeated(const TotalsLine& line, int times)
{
    // The count must not be negative: the cast to size_t would turn -1 into an enormous length.
    return Lines(size_t(times), line);
}

} // namespace

class TestTotals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest pairs a slot with the one of the same name plus _data: the data slot runs first and
    // the test slot then runs once per row. Renaming one without the other breaks the pair.
    void workedExamples_data();
    void workedExamples();
    void ratesMixed();
    void halfKurus_data();
    void halfKurus();
    void discountRates_data();
    void discountRates();
    void returns();
    void bothModesSameTotal_data();
    void bothModesSameTotal();
    void randomInvoices();
    void tooLarge_data();
    void tooLarge();
    void lineArithmetic();
};

void TestTotals::workedExamples_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<VatMode>("mode");
    QTest::addColumn<QString>("araToplam");
    QTest::addColumn<QString>("indirim");
    QTest::addColumn<QString>("kdv");
    QTest::addColumn<QString>("toplam");
    QTest::addColumn<QString>("words");

    const auto H = VatMode::Haric;
    const auto D = VatMode::Dahil;
    // A line reads {amount in lira, VAT percent, discount percent}. Here 18 % of 100.50 is 18.09
    // and 8 % of 10.00 is 0.80, together 18.89.
    QTest::newRow("two rates") << Lines{{100.50, 18, 0}, {10.00, 8, 0}} << H << u"110.50"_s
                               << u"0.00"_s << u"18.89"_s << u"129.39"_s
                               << u"YüzYirmiDokuz Lira OtuzDokuz Krş."_s;
    QTest::newRow("large line") << Lines{{1234567.89, 18, 0}} << H << u"1234567.89"_s << u"0.00"_s
                                << u"222222.22"_s << u"1456790.11"_s
                                << u"BirMilyonDörtYüzElliAltıBinYediYüzDoksan Lira OnBir Krş."_s;
    // Shows that VAT is rounded once per rate: 18 % of 0.30 is 0.054, so 0.05. Rounding line by
    // line would give three times 0.02, or 0.06. The words keep their leading space when there are
    // no whole lira.
    QTest::newRow("three small lines") << repeated({0.10, 18, 0}, 3) << H << u"0.30"_s << u"0.00"_s
                                       << u"0.05"_s << u"0.35"_s << u" Lira OtuzBeş Krş."_s;
    // VAT is taken on 200 - 20 = 180, giving 32.40; on the undiscounted 200 it would be 36.00.
    QTest::newRow("discount before VAT")
        << Lines{{200, 18, 10}} << H << u"200.00"_s << u"20.00"_s << u"32.40"_s << u"212.40"_s
        << u"İkiYüzOnİki Lira Kırk Krş."_s;
    QTest::newRow("VAT included") << Lines{{118, 18, 0}} << D << u"100.00"_s << u"0.00"_s
                                  << u"18.00"_s << u"118.00"_s << u"YüzOnSekiz Lira "_s;
    // Half of 236 leaves 118 to pay, which splits into a base of 100 and VAT of 18. AraToplam and
    // Indirim are both reported without VAT, so they read 200 and 100, not 236 and 118.
    QTest::newRow("VAT included, half off")
        << Lines{{236, 18, 50}} << D << u"200.00"_s << u"100.00"_s << u"18.00"_s << u"118.00"_s
        << u"YüzOnSekiz Lira "_s;
    QTest::newRow("quantity times price")
        << Lines{{Money::toDouble(Money::multiply(2.5, 62)), 18, 0}} << H << u"155.00"_s
        << u"0.00"_s << u"27.90"_s << u"182.90"_s << u"YüzSeksenİki Lira Doksan Krş."_s;
    // An empty invoice is valid input and gives zeros, not an error.
    QTest::newRow("no lines") << Lines{} << H << u"0.00"_s << u"0.00"_s << u"0.00"_s << u"0.00"_s
                              << u" Lira "_s;
}

void TestTotals::workedExamples()
{
    QFETCH(Lines, lines);
    QFETCH(VatMode, mode);
    const InvoiceTotals t = computeTotals(lines, mode);
    // QTEST fetches the expected value from the named column itself, so only the inputs need a
    // QFETCH.
    QTEST(Money::plainText(t.AraToplam), "araToplam");
    QTEST(Money::plainText(t.Indirim), "indirim");
    QTEST(Money::plainText(t.Kdv), "kdv");
    QTEST(Money::plainText(t.Toplam), "toplam");
    QTEST(t.words(), "words");
    QCOMPARE(t.Toplam, t.AraToplam - t.Indirim + t.Kdv);
}

void TestTotals::ratesMixed()
{
    // VAT per rate on the sum of that rate's bases: three lines of 0.05 at 18 give 0.03 (not
    // three times 0.01), the others likewise.
    const Lines lines{{0.05, 18, 0}, {0.05, 18, 0}, {0.05, 18, 0},
                      {12.34, 8, 0}, {99.99, 1, 0}, {0.50, 8, 10}};
    const InvoiceTotals t = computeTotals(lines, VatMode::Haric);
    QCOMPARE(t.rates.size(), size_t(3));
    // The rates come back in ascending order, one entry per distinct rate, although the lines
    // arrive as 18, 8, 1. The indexes below depend on that order.
    QCOMPARE(t.rates[0].rate, 1);
    QCOMPARE(t.rates[0].base, 9999);
    QCOMPARE(t.rates[0].vat, 100); // 0.9999 → 1.00
    QCOMPARE(t.rates[1].rate, 8);
    QCOMPARE(t.rates[1].base, 1234 + 45); // the discount of 0.05 comes off first
    QCOMPARE(t.rates[1].vat, 102);        // 1.0232
    QCOMPARE(t.rates[2].rate, 18);
    QCOMPARE(t.rates[2].base, 15);
    QCOMPARE(t.rates[2].vat, 3); // 0.027
    QCOMPARE(t.Kdv, 100 + 102 + 3);
    QCOMPARE(t.Indirim, 5);
    // AraToplam is the sum before discount, so the last line counts with its full 50: 11298 in
    // all. Then 11298 - 5 + 205 = 11498, which the gross sums 10099 + 1381 + 18 must also reach.
    QCOMPARE(t.AraToplam, 15 + 1234 + 9999 + 50);
    QCOMPARE(t.Toplam, t.AraToplam - t.Indirim + t.Kdv);
    Money::Kurus gross = 0;
    for (const VatRateTotal& r : t.rates) {
        QCOMPARE(r.gross, r.base + r.vat);
        gross += r.gross;
    }
    QCOMPARE(gross, t.Toplam);
}

void TestTotals::halfKurus_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<VatMode>("mode");
    // QTest checks the type of a streamed value against its column, which is why the rows spell
    // out Money::Kurus instead of passing plain integers.
    QTest::addColumn<Money::Kurus>("araToplam");
    QTest::addColumn<Money::Kurus>("kdv");
    const auto H = VatMode::Haric;
    const auto D = VatMode::Dahil;
    // 0.25 at 18 = 0.045 and 0.75 at 18 = 0.135: halves go away from zero, both ways.
    QTest::newRow("half up") << Lines{{0.25, 18, 0}} << H << Money::Kurus(25) << Money::Kurus(5);
    // 18 % of 24 kuruş is 4.32, so this row goes down to 4 where 25 kuruş, at exactly 4.5, goes up
    // to 5.
    QTest::newRow("just below half")
        << Lines{{0.24, 18, 0}} << H << Money::Kurus(24) << Money::Kurus(4);
    QTest::newRow("half up again")
        << Lines{{0.75, 18, 0}} << H << Money::Kurus(75) << Money::Kurus(14);
    QTest::newRow("negative half")
        << Lines{{-0.25, 18, 0}} << H << Money::Kurus(-25) << Money::Kurus(-5);
    // 1.005 is stored as a double just below it; read by its shortest form it is 1.005.
    QTest::newRow("stored half kuruş")
        << Lines{{1.005, 0, 0}} << H << Money::Kurus(101) << Money::Kurus(0);
    // Dahil at 100 %: the base of 0.03 is 1.5 kuruş, rounded up; the VAT is what is left.
    QTest::newRow("included base half")
        << Lines{{0.03, 100, 0}} << D << Money::Kurus(2) << Money::Kurus(1);
    // Mirrors the row above: -1.5 goes to -2 and the VAT is the remainder, -3 - (-2) = -1.
    // Rounding both halves on their own would give -4 for a line of -3.
    QTest::newRow("included base negative half")
        << Lines{{-0.03, 100, 0}} << D << Money::Kurus(-2) << Money::Kurus(-1);
}

void TestTotals::halfKurus()
{
    QFETCH(Lines, lines);
    QFETCH(VatMode, mode);
    const InvoiceTotals t = computeTotals(lines, mode);
    QTEST(t.AraToplam, "araToplam");
    QTEST(t.Kdv, "kdv");
    QCOMPARE(t.Toplam, t.AraToplam - t.Indirim + t.Kdv);
}

void TestTotals::discountRates_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<Money::Kurus>("discount");
    // The rate is read as a whole number, halves to even; 0 or less gives none.
    QTest::newRow("0") << 0.0 << Money::Kurus(0);
    QTest::newRow("0.4") << 0.4 << Money::Kurus(0);
    QTest::newRow("0.5 to even") << 0.5 << Money::Kurus(0);
    // On 100.00 one percent is 100 kuruş, so 200 means a rate of 2. Both 1.5 and 2.5 land there,
    // whereas half away from zero would make the latter 3.
    QTest::newRow("1.5 to even") << 1.5 << Money::Kurus(200);
    QTest::newRow("2.5 to even") << 2.5 << Money::Kurus(200);
    QTest::newRow("negative") << -10.0 << Money::Kurus(0);
    QTest::newRow("whole") << 15.0 << Money::Kurus(1500);
}

void TestTotals::discountRates()
{
    QFETCH(double, rate);
    QFETCH(Money::Kurus, discount);
    const InvoiceTotals t = computeTotals({{100, 18, rate}}, VatMode::Haric);
    QCOMPARE(t.Indirim, discount);
    // The expected VAT follows from the discounted base: at 15 % that is 8500 kuruş, and 18 % of
    // it is 1530.
    QCOMPARE(t.Kdv, Money::mulDiv(10000 - discount, 18, 100));
    QCOMPARE(t.Toplam, t.AraToplam - t.Indirim + t.Kdv);
}

void TestTotals::returns()
{
    // A returned line takes its VAT and discount back: goods and return cancel out.
    const Lines lines{{123.45, 18, 10}, {-123.45, 18, 10}, {50, 8, 0}};
    // 10 % of 12345 kuruş is 1234.5, a half on purpose. Rounding away from zero gives 1235 and
    // -1235, which cancel; rounding halves upward would give 1235 and -1234 and leave a stray
    // kuruş in Indirim.
    for (VatMode mode : {VatMode::Haric, VatMode::Dahil}) {
        const InvoiceTotals t = computeTotals(lines, mode);
        const InvoiceTotals alone = computeTotals({{50, 8, 0}}, mode);
        QCOMPARE(t.Toplam, alone.Toplam);
        QCOMPARE(t.Kdv, alone.Kdv);
        QCOMPARE(t.Indirim, 0);
    }
    // A return on its own has every figure negated: -200 less a discount of -20 is -180, its VAT
    // -32.40, and the total -212.40.
    const InvoiceTotals back = computeTotals({{-200, 18, 10}}, VatMode::Haric);
    QCOMPARE(back.Indirim, -2000);
    QCOMPARE(back.Kdv, -3240);
    QCOMPARE(back.Toplam, -21240);
}

void TestTotals::bothModesSameTotal_data()
{
    QTest::addColumn<Lines>("exclusive");
    QTest::addColumn<Lines>("inclusive");
    QTest::newRow("one rate") << Lines{{100, 18, 0}} << Lines{{118, 18, 0}};
    QTest::newRow("three rates") << Lines{{100, 18, 0}, {250, 8, 0}, {40, 1, 0}}
                                 << Lines{{118, 18, 0}, {270, 8, 0}, {40.40, 1, 0}};
    // The discount applies to the price as entered: 10 % off 236 leaves 212.40, which splits into
    // 180 and 32.40. Without VAT that is again 200 less 20, the same as the exclusive line.
    QTest::newRow("with discount") << Lines{{200, 18, 10}} << Lines{{236, 18, 10}};
}

void TestTotals::bothModesSameTotal()
{
    QFETCH(Lines, exclusive);
    QFETCH(Lines, inclusive);
    const InvoiceTotals h = computeTotals(exclusive, VatMode::Haric);
    const InvoiceTotals d = computeTotals(inclusive, VatMode::Dahil);
    QCOMPARE(d.Toplam, h.Toplam);
    QCOMPARE(d.Kdv, h.Kdv);
    QCOMPARE(d.AraToplam, h.AraToplam);
    QCOMPARE(d.Indirim, h.Indirim);
}

void TestTotals::randomInvoices()
{
    // The fixed seed makes a failure repeatable. The values come from the raw generator with %,
    // since the standard fixes the output of mt19937 but not that of its distributions.
    std::mt19937 rng(20240521);
    static const double rates[] = {0, 1, 8, 18, 20};
    for (int n = 0; n < 2000; ++n) {
        Lines lines;
        const int count = 1 + int(rng() % 12);
        for (int i = 0; i < count; ++i) {
            // Gives -2000.00 to 17999.99 in whole kuruş, so returns are mixed in. The cast comes
            // before the subtraction because the generator's result is unsigned and would wrap
            // instead of going negative.
            const double amount = (double(rng() % 2000000) - 200000) / 100.0;
            // About a third of the lines draw a rate from -5 to 54, which also covers negative
            // rates that must count as no discount.
            const double discount = rng() % 3 == 0 ? double(rng() % 60) - 5 : 0;
            lines.push_back({amount, rates[rng() % 5], discount});
        }
        for (VatMode mode : {VatMode::Haric, VatMode::Dahil}) {
            const InvoiceTotals t = computeTotals(lines, mode);
            QCOMPARE(t.Toplam, t.AraToplam - t.Indirim + t.Kdv);
            // What the customers pay for each rate's lines adds up to the total.
            Money::Kurus paid = 0, vat = 0;
            for (const VatRateTotal& r : t.rates) {
                QCOMPARE(r.gross, r.base + r.vat);
                paid += r.gross;
                vat += r.vat;
            }
            QCOMPARE(paid, t.Toplam);
            QCOMPARE(vat, t.Kdv);
            // Each mode keeps a different figure exact, so each has its own check. The Haric check
            // would fail for Dahil: 0.03 at 100 % has a base of 2 and VAT of 1, while 100 % of
            // that base is 2.
            if (mode == VatMode::Dahil) {
                // Prices with VAT: the customer pays exactly the discounted line totals.
                Money::Kurus lineSum = 0;
                for (const TotalsLine& l : lines) {
                    const Money::Kurus a = Money::fromDouble(l.BToplam);
                    lineSum += a - lineDiscount(a, Money::wholeRate(l.Bisk));
                }
                QCOMPARE(t.Toplam, lineSum);
            } else {
                // Prices without VAT: each rate's VAT is its rounded share of the bases.
                for (const VatRateTotal& r : t.rates)
                    QCOMPARE(r.vat, Money::mulDiv(r.base, r.rate, 100));
            }
        }
    }
}

void TestTotals::tooLarge_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::newRow("line beyond the range") << Lines{{2e13, 0, 0}};
    QTest::newRow("sum beyond the range") << repeated({9e12, 18, 0}, 2);
    // NaN compares false with any number, so a bare "greater than the limit" test would let it
    // through; it has to end in the same error as the large amounts.
    QTest::newRow("not a number") << Lines{{qQNaN(), 18, 0}};
}

void TestTotals::tooLarge()
{
    QFETCH(Lines, lines);
    try {
        computeTotals(lines, VatMode::Haric);
        // Reached only when computeTotals returned normally. QFAIL records the failure and leaves
        // the function, so the handler below sees nothing but real conversion errors.
        QFAIL("no error");
    } catch (const ConvertError& e) {
        QCOMPARE(e.message(), Money::tooLargeMessage());
    }
}

void TestTotals::lineArithmetic()
{
    // Quantity × price to the kuruş, half away from zero; the price back with 4 decimals.
    QCOMPARE(Money::multiply(2.5, 62), 15500);
    QCOMPARE(Money::multiply(3, 0.335), 101); // 1.005
    QCOMPARE(Money::multiply(-3, 0.335), -101);
    QCOMPARE(Money::multiply(0.1, 0.1), 1);
    // divide takes kuruş and returns lira: 10000 kuruş over 8 is 12.5.
    QCOMPARE(Money::divide(10000, 8), 12.5);
    QCOMPARE(Money::divide(10000, 3), 33.3333);
    QCOMPARE(Money::divide(20000, 3), 66.6667);
    // The raw difference, about 0.0042, is under half a kuruş and must come out as exactly 0:
    // QCOMPARE's tolerance for doubles is relative, so it gives no leeway against zero.
    QCOMPARE(Money::difference(4706.21418762207, 4706.21), 0.0);
    QCOMPARE(Money::difference(118, 100), 18.0);
}

// The .moc include has to follow, because a Q_OBJECT class defined in a .cpp file gets its
// meta-object code from there; without it the program does not link.
QTEST_MAIN(TestTotals)
#include "test_totals.moc"
