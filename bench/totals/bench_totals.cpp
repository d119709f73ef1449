// The money routine: the totals of one large invoice, and the totals check over a large data
// set (what `veltra-db check` and the start-up recovery read).

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/common/benchutil.h"
#include "books/invoicecheck.h"
#include "books/totals.h"
#include "tools/generate.h"

using namespace Qt::StringLiterals;

namespace {

// Both budgets are in milliseconds and are held against the median of the runs. Passing one only
// adds "OVER BUDGET" to the printed line and leaves the exit code as it is.
constexpr double invoiceBudgetMs = 1;
constexpr double checkBudgetMs = 3000;

// The fixed seed gives the same lines on each run, so timings can be compared. Prices run from
// 0.01 to 50000.00, and about one line in four gets a discount of 5 to 24 percent.
std::vector<TotalsLine> invoiceLines(int count)
{
    std::mt19937 rng(7);
    static const double rates[] = {1, 8, 18, 20};
    std::vector<TotalsLine> lines;
    for (int i = 0; i < count; ++i) {
        const double price = double(1 + rng() % 5000000) / 100.0;
        lines.push_back({price, rates[rng() % 4], double(rng() % 4 == 0 ? 5 + rng() % 20 : 0)});
    }
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Times an invoice's totals and the totals check."_s);
    parser.addHelpOption();
    parser.addOption(
        {u"dir"_s, u"Check this data directory instead of generating one."_s, u"DIR"_s});
    parser.addOption({{u"invoices"_s, u"rows"_s},
                      u"Invoices to generate (default 100000)."_s,
                      u"N"_s,
                      u"100000"_s});
    parser.addOption({u"lines"_s, u"Lines to generate (default 500000)."_s, u"M"_s, u"500000"_s});
    parser.addOption({u"runs"_s, u"Timed runs of each (default 5)."_s, u"N"_s, u"5"_s});
    parser.process(app);
    // Text that is not a number reads as 0, so the floor of 1 keeps both sample lists from being
    // empty when their medians are taken.
    const int runs = std::max(1, parser.value(u"runs"_s).toInt());

    // One invoice of 200 lines, three rates and discounts mixed, in both modes.
    const std::vector<TotalsLine> lines = invoiceLines(200);
    std::vector<double> one;
    Money::Kurus seen = 0;
    // Odd and even rounds take the two modes in turn: the default of 5 runs gives 100 samples, 50
    // for each mode.
    for (int r = 0; r < runs * 20; ++r) {
        QElapsedTimer t;
        t.start();
        const InvoiceTotals totals = computeTotals(lines, r % 2 ? VatMode::Dahil : VatMode::Haric);
        // Summing the results keeps the compiler from dropping the work being timed. The amount in
        // words is part of the measured time.
        seen += totals.Toplam + totals.words().size();
        one.push_back(msSince(t));
    }

    QTemporaryDir temp;
    QString dir = parser.value(u"dir"_s);
    // The set is generated before any timer starts, so its cost stays out of the check's times.
    // `temp` is declared outside this block because its directory is removed when it is destroyed.
    if (dir.isEmpty()) {
        dir = temp.path();
        GenerateOptions o;
        o.invoices = parser.value(u"invoices"_s).toLongLong();
        o.lines = parser.value(u"lines"_s).toLongLong();
        o.stock = 100;
        o.customers = 100;
        generateSet(dir, o);
    }
    std::vector<double> check;
    InvoiceCheck result;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        // Each run overwrites the result, so the counts printed below are those of the last run.
        result = checkInvoiceTotals(dir);
        check.push_back(msSince(t));
    }

    std::printf("totals of a 200-line invoice: median %.3f ms (budget %.0f ms)%s\n", median(one),
                invoiceBudgetMs, median(one) <= invoiceBudgetMs ? "" : "  OVER BUDGET");
    std::printf("check of %lld invoices, %lld lines: median %.0f ms (budget %.0f ms)%s; "
                "%zu disagree, %zu left-over sets\n",
                result.invoices, result.lines, median(check), checkBudgetMs,
                median(check) <= checkBudgetMs ? "" : "  OVER BUDGET", result.disagreements.size(),
                result.leftOver.size());
    return seen == 0 ? 1 : 0;
}
