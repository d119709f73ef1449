// The register's activation (the walk over every invoice and the status bar) on a large data
// set, beside the bare cursor walk that does the same reading without the window.

#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/common/benchutil.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "data/table.h"
#include "invoices/carihar.h"

using namespace Qt::StringLiterals;

namespace {

// Compared with the median activation, not the first one; it also decides the exit code.
constexpr double budgetMs = 150;

// Generates the invoices, binding the seven placeholders by position for each i. For i = 1000 the
// name is Müşteri 0, Toplam 128.75 and Alinan 78, which leaves a Kalan of 50.75.
bool fill(const QString& dir, int invoices)
{
    const QDate start(2024, 1, 1);
    return fillTable(findFileNoCase(dir, u"Fatura.db"_s),
                     "INSERT INTO Fatura (FisNo, Unvan, Tarih, BelgeNo, Toplam, Alinan, "
                     "Telefon) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     invoices, [&](sqlite3_stmt* st, int i) {
                         const QByteArray name = "Müşteri " + QByteArray::number(i % 500);
                         // Dates repeat after 700 days, so they run from 2024-01-01 to 2025-11-30.
                         const QByteArray date =
                             start.addDays(i % 700).toString(Qt::ISODate).toUtf8();
                         const QByteArray doc = "B" + QByteArray::number(i);
                         sqlite3_bind_double(st, 1, i);
                         // SQLITE_TRANSIENT makes SQLite take its own copy, needed because these
                         // byte arrays die when the lambda returns. The phone literal below
                         // outlives the statement, so it can be SQLITE_STATIC.
                         sqlite3_bind_text(st, 2, name.constData(), -1, SQLITE_TRANSIENT);
                         sqlite3_bind_text(st, 3, date.constData(), -1, SQLITE_TRANSIENT);
                         sqlite3_bind_text(st, 4, doc.constData(), -1, SQLITE_TRANSIENT);
                         sqlite3_bind_double(st, 5, 100 + (i % 977) * 1.25);
                         // Every third invoice has a NULL Alinan rather than a zero; the others
                         // get 0 to 105.
                         if (i % 3)
                             sqlite3_bind_double(st, 6, (i % 211) * 0.5);
                         else
                             sqlite3_bind_null(st, 6);
                         sqlite3_bind_text(st, 7, " 0(212)555-0101", -1, SQLITE_STATIC);
                     });
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin while being constructed.
    offscreenUnlessSet();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Times the invoice register's activation."_s);
    parser.addHelpOption();
    parser.addOption({u"dir"_s, u"Use this data directory instead of generating one."_s, u"DIR"_s});
    // Two names for one option: a count given as --rows is also found under "invoices" below.
    parser.addOption({{u"invoices"_s, u"rows"_s},
                      u"Invoices to generate (default 100000)."_s,
                      u"N"_s,
                      u"100000"_s});
    parser.addOption({u"runs"_s, u"Timed runs of each walk (default 5)."_s, u"N"_s, u"5"_s});
    parser.process(app);

    QTemporaryDir temp;
    QString dir = parser.value(u"dir"_s);
    // With --dir nothing is generated and the invoice count is ignored.
    if (dir.isEmpty()) {
        dir = temp.path();
        createDataDirectory(dir);
        const int n = parser.value(u"invoices"_s).toInt();
        QElapsedTimer t;
        t.start();
        if (!fill(dir, n)) {
            std::fprintf(stderr, "cannot fill %s\n", qPrintable(dir));
            return 1;
        }
        std::printf("generated %d invoices in %.0f ms\n", n, msSince(t));
    }
    // At least one run, so the medians have a sample; text that is not a number parses as 0 and
    // also becomes 1.
    const int runs = std::max(1, parser.value(u"runs"_s).toInt());
    RecordingDialogs dialogs;
    // Installed before the windows are made, so messages from their creation are recorded too.
    Dialogs::install(&dialogs);

    // The bare walk: one cursor with the register's calculated field, nothing else.
    std::vector<double> walk;
    int count = 0;
    {
        Table t;
        t.setDatabaseName(dir);
        t.setTableName(u"Fatura.db"_s);
        t.Open();
        // Looked up once, so the timed loop does not pay for finding fields by name. The pointers
        // are used only while t is alive.
        Field* toplam = t.FieldByName(u"Toplam"_s);
        Field* alinan = t.FieldByName(u"Alinan"_s);
        Field* kalan = t.FieldByName(u"Kalan"_s);
        // The handler captures the field pointers by reference, so it must not outlive this block.
        t.OnCalcFields = [&](Table&) { kalan->setAsFloat(toplam->AsFloat() - alinan->AsFloat()); };
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer timer;
            timer.start();
            double a = 0, b = 0, c = 0;
            t.DisableControls();
            t.First();
            while (!t.Eof()) {
                a += toplam->AsFloat();
                b += alinan->AsFloat();
                c += kalan->AsFloat();
                t.Next();
            }
            t.EnableControls();
            walk.push_back(msSince(timer));
            // Counted after the time is taken, so its cost stays out of the walk.
            count = t.RecordCount();
            // Testing the sums gives them a use, so the compiler cannot drop the additions.
            if (a < 0 || b < 0 || c < -1e300)
                std::printf("?\n");
        }
    }

    std::vector<double> activation;
    double first = 0;
    QString sums;
    {
        QElapsedTimer open;
        open.start();
        // The windows live only in this block, so they are gone before the dialogs are
        // uninstalled.
        Forms forms(dir);
        const double openMs = msSince(open);
        TCariHareket1* reg = forms.CariHareket1;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer timer;
            timer.start();
            // Called directly, with no event processing by this loop, so work left in the event
            // queue is not in the figure.
            reg->FormActivate();
            const double ms = msSince(timer);
            // The first run is kept apart for printing but also counts in the median; with one run
            // the two are equal.
            if (r == 0)
                first = ms;
            activation.push_back(ms);
        }
        // Read after the last timed run and while the windows still exist.
        sums = reg->panelText(2) + u" invoices, "_s + reg->panelText(4) + u" / "_s +
               reg->panelText(5) + u" / "_s + reg->panelText(6);
        std::printf("windows made in %.0f ms\n", openMs);
    }
    // dialogs is a local object, so the installed pointer is cleared before main returns.
    Dialogs::install(nullptr);

    const double act = median(activation);
    const double bare = median(walk);
    std::printf("%d invoices (%s)\n", count, qPrintable(sums));
    std::printf("cursor-only walk:     %8.1f ms (median of %d)\n", bare, runs);
    // The ratio sets activation against the bare walk: 120 ms over 80 ms prints 1.50. A zero walk
    // time prints 0.00 instead of dividing.
    std::printf("register activation:  %8.1f ms (median of %d, first %.1f ms), %.2f x the walk\n",
                act, runs, first, bare > 0 ? act / bare : 0.0);
    std::printf("budget %.0f ms: %s\n", budgetMs, act <= budgetMs ? "met" : "MISSED");
    // Recorded messages are printed but do not change the exit code.
    if (!dialogs.calls.isEmpty())
        std::printf("errors shown: %s\n", qPrintable(dialogs.texts(u"error"_s).join(u"; "_s)));
    // A median of exactly 150 ms still meets the budget. A miss returns 2, apart from the 1 for
    // data that could not be generated.
    return act <= budgetMs ? 0 : 2;
}
