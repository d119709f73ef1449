// bench_engine: times the table engine beside raw SQLite doing the same work.
//
//   bench_engine [--dir DIR] [--rows N] [--large] [--repeat N]
//
// Without --dir a data set of 100,000 invoices, 500,000 lines and 100,000 stock cards is
// generated in a temporary directory; --large adds a run on 1,000,000 invoices and 5,000,000
// lines. Each figure is the median of the repeats.

#include "bench/common/benchutil.h"
#include "data/table.h"
#include "tools/generate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

/// Milliseconds of one run of f, median over `repeat` runs.
double timeMs(int repeat, const std::function<void()>& f)
{
    std::vector<double> runs;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        runs.push_back(msSince(t));
    }
    return median(runs);
}

/// Engine and raw runs taken in turns, so that a busy machine slows both alike.
std::pair<double, double> paired(int repeat, const std::function<void()>& engine,
                                 const std::function<void()>& raw)
{
    // Each side gets its own median, so the two results may come from different turns.
    std::vector<double> e, r;
    for (int i = 0; i < repeat; ++i) {
        e.push_back(timeMs(1, engine));
        r.push_back(timeMs(1, raw));
    }
    return {median(e), median(r)};
}

// The highest resident memory of the process so far, in kB, read from Linux's /proc; -1 where the
// file or the entry is absent. The mark does not fall when memory is freed, so a later reading
// includes all earlier work.
long peakKb()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // "VmHWM:    51200 kB" loses its six-character label and the blanks, and the first word,
        // 51200, is the number.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

/// Raw SQLite: one connection with the files attached, as the engine's store has them.
class Raw
{
public:
    // Fatura.db is the main database and the other files are attached under their table names,
    // which is why queries say CariKart.CariKart but plain Fatura.
    explicit Raw(const QString& dir)
    {
        auto uri = [&](const QString& f) {
            // Percent-encoding keeps a blank, "?" or quote in the path from ending the URI or the
            // ATTACH literal; the slashes stay as they are. mode=rw opens an existing file and
            // does not create a missing one.
            return "file:" + QUrl::toPercentEncoding(findFileNoCase(dir, f), "/") + "?mode=rw";
        };
        // SQLITE_OPEN_URI makes the file: form understood here and in the ATTACH statements run on
        // this connection.
        sqlite3_open_v2(uri(u"Fatura.db"_s).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
        const std::pair<QString, const char*> files[] = {{u"Kalems.db"_s, "Kalems"},
                                                         {u"CariKart.db"_s, "CariKart"},
                                                         {u"StokKart.DB"_s, "StokKart"},
                                                         {u"Birimler.db"_s, "Birimler"},
                                                         {u"Ayar.db"_s, "Ayar"}};
        for (const auto& [file, name] : files) {
            const QByteArray sql = "ATTACH '" + uri(file) + "' AS " + name;
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        }
        // A negative size counts KiB instead of pages: 8 MiB.
        sqlite3_exec(db, "PRAGMA cache_size=-8192", nullptr, nullptr, nullptr);
    }
    ~Raw() { sqlite3_close(db); }
    // The object owns the connection; a copy would close it a second time.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    /// Steps a query; `row` sees each row.
    void each(const char* sql, const std::function<void(sqlite3_stmt*)>& row) const
    {
        // A query that cannot be prepared ends the whole program with exit code 1. The statement
        // passed to `row` is valid only during that call, so values have to be taken out there.
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        while (sqlite3_step(s) == SQLITE_ROW)
            row(s);
        sqlite3_finalize(s);
    }
    sqlite3* db = nullptr;
};

/// The six cursors as the program sets them up.
struct Cursors
{
    // Members are destroyed in reverse order, so kalems goes before fatura, the master it points
    // to. Keep fatura declared first.
    Table fatura, kalems, cari, stok, birim, ayar;
    explicit Cursors(const QString& dir)
    {
        for (auto [t, name] :
             {std::pair{&fatura, u"Fatura.db"_s}, std::pair{&kalems, u"Kalems.db"_s},
              std::pair{&cari, u"CariKart.db"_s}, std::pair{&stok, u"StokKart.DB"_s},
              std::pair{&birim, u"Birimler.db"_s}, std::pair{&ayar, u"Ayar.db"_s}}) {
            t->setDatabaseName(dir);
            t->setTableName(name);
        }
        // Kalan is computed, not stored: Toplam 100 and Alinan 30 give 70. The raw walk does the
        // same subtraction itself, so both sides carry the same arithmetic.
        fatura.OnCalcFields = [](Table& t) {
            t.FieldByName(u"Kalan"_s)
                ->setAsFloat(t.FieldByName(u"Toplam"_s)->AsFloat() -
                             t.FieldByName(u"Alinan"_s)->AsFloat());
        };
        // Ties the lines to the invoice: kalems shows the rows whose FisNo equals that of fatura's
        // current record. The step measurement depends on this link.
        kalems.setIndexFieldNames(u"FisNo"_s);
        kalems.setMasterSource(&fatura);
        kalems.setMasterFields(u"FisNo"_s);
        cari.setFilterOptions(Table::foCaseInsensitive);
        // Lets 'ab*' find codes written in capitals, as the raw query's LIKE does for ASCII
        // letters.
        stok.setFilterOptions(Table::foCaseInsensitive);
        // Opened only after names, links and options are set, with the master fatura ahead of its
        // lines.
        for (Table* t : {&fatura, &kalems, &cari, &stok, &birim, &ayar})
            t->Open();
    }
};

// Times in milliseconds; a name ending in Raw is plain SQLite's time for the same work. The
// invoice step has no raw counterpart.
struct Figures
{
    qint64 invoices = 0;
    double open = 0, openRaw = 0, walk = 0, walkRaw = 0, filter = 0, filterRaw = 0, step = 0,
           stepMax = 0;
};

void line(const char* what, double engine, double raw, double budget, const char* unit = "ms")
{
    // A raw time of 0 prints ratio 0 instead of dividing by it.
    std::printf("  %-34s %9.2f %s   raw %9.2f %s   ratio %5.2f   budget %s %6.2f %s\n", what,
                engine, unit, raw, unit, raw > 0 ? engine / raw : 0.0,
                engine <= budget ? "ok  " : "OVER", budget, unit);
}

// Runs the four measurements on one directory. Opening is timed with fresh objects in each turn;
// the walk, the filter and the steps then share one set of cursors and one raw connection, so each
// has to leave the cursors as the next expects them.
Figures measure(const QString& dir, int repeat)
{
    Figures out;
    // Warm the file cache once, as a second start of the program would find it.
    {
        Cursors warm(dir);
    }

    // Both sides build and destroy their objects inside the timed call, so closing is part of the
    // figure. The raw side also reads the keys of each table, because opening a SQLite file by
    // itself reads next to nothing.
    std::tie(out.open, out.openRaw) = paired(
        repeat, [&] { Cursors c(dir); },
        [&] {
            Raw raw(dir);
            std::vector<qint64> keys;
            for (const char* sql :
                 {"SELECT rowid FROM Fatura ORDER BY FisNo, rowid",
                  "SELECT rowid FROM CariKart.CariKart ORDER BY rowid",
                  "SELECT rowid FROM StokKart.StokKart ORDER BY rowid",
                  "SELECT rowid FROM Birimler.Birimler ORDER BY rowid",
                  "SELECT rowid FROM Ayar.Ayar ORDER BY rowid",
                  "SELECT rowid FROM Kalems.Kalems WHERE FisNo = 1 ORDER BY FisNo, rowid"})
                raw.each(sql, [&](sqlite3_stmt* s) { keys.push_back(sqlite3_column_int64(s, 0)); });
        });

    // Opened outside any timing and kept to the end, so later figures hold no opening cost.
    Cursors c(dir);
    Raw raw(dir);
    out.invoices = c.fatura.RecordCount();
    // Written by the last turn of each side and compared below, to show that both walked the same
    // rows.
    double sumEngine = 0, sumRaw = 0;
    std::tie(out.walk, out.walkRaw) = paired(
        repeat,
        [&] {
            Table& t = c.fatura;
            double toplam = 0, alinan = 0, kalan = 0;
            // Holds for the walk only and must be balanced by EnableControls, since the steps
            // below use this same cursor.
            t.DisableControls();
            t.First();
            while (!t.Eof()) {
                toplam += t.FieldByName(u"Toplam"_s)->AsFloat();
                alinan += t.FieldByName(u"Alinan"_s)->AsFloat();
                kalan += t.FieldByName(u"Kalan"_s)->AsFloat();
                t.Next();
            }
            t.EnableControls();
            // One invoice of 100 with 30 paid adds 100 + 30 + 70 = 200, on the raw side too.
            sumEngine = toplam + alinan + kalan;
        },
        [&] {
            double toplam = 0, alinan = 0, kalan = 0;
            raw.each("SELECT Toplam, Alinan FROM Fatura ORDER BY FisNo, rowid",
                     [&](sqlite3_stmt* s) {
                         const double a = sqlite3_column_double(s, 0);
                         const double b = sqlite3_column_double(s, 1);
                         toplam += a;
                         alinan += b;
                         kalan += a - b;
                     });
            sumRaw = toplam + alinan + kalan;
        });
    // Adding many doubles may round differently, so the tolerance grows with the sum: 1e-6 of it,
    // and at least 1e-6. A difference is printed but does not stop the run.
    if (std::fabs(sumEngine - sumRaw) > 1e-6 * std::max(1.0, std::fabs(sumRaw)))
        std::printf("  walk sums differ: engine %.2f raw %.2f\n", sumEngine, sumRaw);

    // One keystroke in the stock finder: from 'a*' to 'ab*'.
    c.stok.setFiltered(true);
    int engineRows = 0, rawRows = 0;
    std::vector<double> e, r;
    // At least five turns even with a smaller --repeat.
    for (int i = 0; i < std::max(repeat, 5); ++i) {
        // Untimed return to the wider filter; without it the second turn would set the filter that
        // is already there.
        c.stok.setFilter(u"[Kod]='a*'"_s);
        // The field is read inside the timing, so the figure ends with a row delivered and not
        // merely with the filter accepted.
        e.push_back(timeMs(1, [&] {
            c.stok.setFilter(u"[Kod]='ab*'"_s);
            (void)c.stok.FieldByName(u"Kod"_s)->AsString();
        }));
        // Counted after the clock has stopped.
        engineRows = c.stok.RecordCount();
        r.push_back(timeMs(1, [&] {
            std::vector<qint64> keys;
            raw.each("SELECT rowid FROM StokKart.StokKart WHERE Kod LIKE 'ab%' ORDER BY rowid",
                     [&](sqlite3_stmt* s) { keys.push_back(sqlite3_column_int64(s, 0)); });
            rawRows = int(keys.size());
        }));
    }
    out.filter = median(e);
    out.filterRaw = median(r);
    c.stok.setFiltered(false);
    // Unequal counts mean the two sides did different work, and their times cannot be compared.
    if (engineRows != rawRows)
        std::printf("  filter rows differ: engine %d raw %d\n", engineRows, rawRows);

    // The register moving one invoice on, its lines following, as a window shows them.
    c.fatura.First();
    std::vector<double> steps;
    // From the first record only count - 1 moves land on another one: 5 invoices allow 4 steps, a
    // single invoice none, and an empty table gives -1, which also skips the loop.
    const int stepCount = int(std::min<qint64>(2000, out.invoices - 1));
    for (int i = 0; i < stepCount; ++i) {
        // The reads after Next belong to the step: they fetch the new invoice's number and the
        // code of its first line.
        QElapsedTimer t;
        t.start();
        c.fatura.Next();
        (void)c.fatura.FieldByName(u"FisNo"_s)->AsFloat();
        (void)c.kalems.FieldByName(u"Skodu"_s)->AsString();
        steps.push_back(msSince(t));
    }
    // max_element on no steps returns the end, which must not be read.
    out.stepMax = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
    double total = 0;
    for (double s : steps)
        total += s;
    // The step figure is the mean, not the median as elsewhere; the slowest step is reported next
    // to it.
    out.step = steps.empty() ? 0 : total / double(steps.size());
    return out;
}

// Some budgets follow the raw time. The filter may take twice the raw time but at most 20 ms: raw
// 4 ms allows 8, raw 15 ms allows 20. For the step the mean is judged and the slowest only shown.
// A figure over budget does not alter the exit code.
void report(const Figures& f)
{
    line("open the six tables", f.open, f.openRaw, 300);
    line("register walk (3 fields, calc)", f.walk, f.walkRaw, 2 * f.walkRaw);
    line("filter keystroke [Kod]='ab*'", f.filter, f.filterRaw, std::min(20.0, 2 * f.filterRaw));
    std::printf("  %-34s %9.3f ms   (slowest %.3f ms)   budget %s %6.2f ms\n",
                "invoice step, lines following", f.step, f.stepMax, f.step <= 1 ? "ok  " : "OVER",
                1.0);
}

// Returns the directory so that the call can stand where a path is wanted. Customers stay at 1000
// whatever the number of invoices.
QString makeData(const QString& dir, qint64 invoices, qint64 lines, qint64 stock)
{
    GenerateOptions o;
    o.invoices = invoices;
    o.lines = lines;
    o.stock = stock;
    o.customers = 1000;
    generateSet(dir, o);
    return dir;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Buffering has to be set before anything is written to the stream.
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show as they come, also into a file
    QString dir;
    bool large = false;
    // A --repeat value that is no number parses as 0 and is raised to 1.
    int repeat = 5;
    const QStringList args = QCoreApplication::arguments();
    // Zero or a negative number of rows becomes 1.
    const qint64 rows = std::max<qint64>(1, argumentValue(args, u"--rows"_s, 100000));
    // --rows has been read above, so the loop merely steps over its value. An option lacking its
    // value falls through to the usage text and exit code 2.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--dir"_s && i + 1 < args.size())
            dir = args[++i];
        else if (args[i] == u"--large"_s)
            large = true;
        else if (args[i] == u"--repeat"_s && i + 1 < args.size())
            repeat = std::max(1, args[++i].toInt());
        else if (args[i] == u"--rows"_s && i + 1 < args.size())
            ++i;
        else {
            std::printf("usage: bench_engine [--dir DIR] [--rows N] [--large] [--repeat N]\n");
            return 2;
        }
    }
    try {
        // Lives until the end of the try block, because the large set is put in it too; the
        // generated files go with it.
        QTemporaryDir tmp;
        if (dir.isEmpty()) {
            dir = makeData(tmp.path() + u"/base"_s, rows, rows * 5, rows);
        } else if (findFileNoCase(dir, u"Fatura.db"_s).isEmpty()) {
            // A named directory without invoices is filled and kept, so the next run with it
            // measures the same data. Once it holds an invoice file, --rows has no effect on it.
            makeData(dir, rows, rows * 5, rows);
        }
        Figures base = measure(dir, repeat);
        std::printf("\n%lld invoices:\n", static_cast<long long>(base.invoices));
        report(base);
        std::printf("  peak memory so far %ld kB\n", peakKb());
        if (large) {
            const QString big = makeData(tmp.path() + u"/large"_s, 1000000, 5000000, 100000);
            // The large set is repeated at most three times to bound the running time.
            const Figures f = measure(big, std::min(repeat, 3));
            std::printf("\n%lld invoices:\n", static_cast<long long>(f.invoices));
            report(f);
            // From 100,000 to 1,000,000 invoices this is 10; a walk that grows in step with the
            // rows then shows about 10x as well.
            const double n = double(f.invoices) / double(std::max<qint64>(base.invoices, 1));
            std::printf("  growth for %.0fx the invoices: open %.1fx, walk %.1fx\n", n,
                        f.open / base.open, f.walk / base.walk);
            // Covers the whole process, including the smaller run and the generating of both sets
            // made here. The limit of 250 MB is 256,000 kB.
            const long peak = peakKb();
            std::printf("  peak memory %ld kB (%.0f MB)   budget %s 250 MB\n", peak,
                        double(peak) / 1024, peak <= 250 * 1024 ? "ok  " : "OVER");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_engine: %s\n", e.what());
        return 1;
    }
    return 0;
}
