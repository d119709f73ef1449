// Report engine speed and memory. Prints the figures and whether each budget is met:
//   preparing the register report over 100,000 invoices (2,001 pages)  >= 2,000 pages per second
//   its PDF export, in a fresh process                                 >= 400 pages per second
// beside the time the cursor alone takes to walk the same invoices, and the memory a
// 20,000-page report takes.
//
// bench_report [--rows N | N]   (invoices, default 100000)
// bench_report --export FILE.frp [OUT.pdf]   (the export alone, as the first run starts it)

#include "bench/common/benchutil.h"
#include "data/table.h"
#include "reports/engine/exports.h"
#include "reports/engine/prepared.h"
#include "reports/engine/renderer.h"
#include "reports/engine/template.h"
#include "tools/generate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

/// Peak and current resident memory of the process, in MiB.
std::pair<double, double> memoryMiB()
{
    QFile f(u"/proc/self/status"_s);
    double peak = 0, now = 0;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
            else if (line.startsWith("VmRSS:"))
                now = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        }
    }
    return {peak, now};
}

/// The register template with a tall master band: five invoices a page.
ReportTemplate tallListing(const ReportTemplate& base)
{
    ReportTemplate t = base;
    for (ReportBand& b : t.bands) {
        if (b.kind != BandKind::MasterData)
            continue;
        b.height = 52;
        const QList<ReportObject> row = b.objects;
        for (int copy = 1; copy < 9; ++copy) {
            for (ReportObject o : row) {
                o.y += copy * 5.5;
                o.id = t.newId();
                b.objects.append(o);
            }
        }
    }
    return t;
}

/// Exports a saved prepared report to PDF and prints the pages and seconds on one line.
int exportOnly(const QString& frp, const QString& keep)
{
    const auto prepared = PreparedReport::load(frp);
    QTemporaryDir out;
    const QString pdf = keep.isEmpty() ? out.filePath(u"rapor.pdf"_s) : keep;
    QElapsedTimer clock;
    clock.start();
    ReportExport::pdf(*prepared, pdf);
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("%d %.6f %lld\n", prepared->pageCount(), seconds, QFile(pdf).size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    if (argc > 2 && QByteArray(argv[1]) == "--export")
        return exportOnly(QString::fromLocal8Bit(argv[2]),
                          argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    const QStringList args = app.arguments();
    // The count alone ("bench_report 5000") is still understood.
    const qint64 invoices =
        argumentValue(args, u"--rows"_s, args.size() == 2 ? args[1].toLongLong() : 100000);

    QTemporaryDir dir;
    std::printf("Generating %lld invoices...\n", invoices);
    GenerateOptions gen;
    gen.invoices = invoices;
    gen.lines = invoices * 2;
    gen.customers = 500;
    gen.stock = 500;
    generateData(dir.path(), gen);

    Table fatura;
    fatura.setDatabaseName(dir.path());
    fatura.setTableName(u"Fatura.db"_s);
    fatura.OnCalcFields = [](Table& t) {
        t.FieldByName(u"Kalan"_s)
            ->setAsFloat(t.FieldByName(u"Toplam"_s)->AsFloat() -
                         t.FieldByName(u"Alinan"_s)->AsFloat());
    };
    fatura.Open();
    Table kalems;
    kalems.setDatabaseName(dir.path());
    kalems.setTableName(u"Kalems.db"_s);
    kalems.setIndexFieldNames(u"FisNo"_s);
    kalems.setMasterSource(&fatura);
    kalems.setMasterFields(u"FisNo"_s);
    kalems.Open();
    Table ayar;
    ayar.setDatabaseName(dir.path());
    ayar.setTableName(u"Ayar.db"_s);
    ayar.Open();
    const QList<RenderDataset> datasets{
        {u"frDBDataSet1"_s, &fatura}, {u"frDBDataSet2"_s, &kalems}, {u"frDBDataSet3"_s, &ayar}};

    // The cursor alone: the walk the report makes, reading the fields it prints.
    QElapsedTimer clock;
    clock.start();
    fatura.DisableControls();
    fatura.First();
    qint64 walked = 0;
    qint64 chars = 0;
    Field* fields[] = {fatura.FieldByName(u"FisNo"_s),  fatura.FieldByName(u"Tarih"_s),
                       fatura.FieldByName(u"Unvan"_s),  fatura.FieldByName(u"BelgeNo"_s),
                       fatura.FieldByName(u"Toplam"_s), fatura.FieldByName(u"Alinan"_s),
                       fatura.FieldByName(u"Kalan"_s),  fatura.FieldByName(u"OdemeTarihi"_s)};
    while (!fatura.Eof()) {
        for (Field* f : fields)
            chars += f->DisplayText().size();
        ++walked;
        fatura.Next();
    }
    fatura.First();
    fatura.EnableControls();
    const double walkSeconds = clock.nsecsElapsed() / 1e9;

    const ReportTemplate rapor =
        ReportTemplate::fromFile(QStringLiteral(VELTRA_TEMPLATES_DIR "/Rapor.frf"));
    clock.restart();
    const auto prepared = prepareReport(rapor, datasets);
    const double prepareSeconds = clock.nsecsElapsed() / 1e9;
    const int pages = prepared->pageCount();

    // The export runs in a fresh process, as it does for a user who saves a report: no font,
    // glyph or page cache of the preparing is warm.
    QTemporaryDir out;
    const QString frp = out.filePath(u"rapor.frp"_s);
    prepared->save(frp);
    if (qEnvironmentVariableIsSet("VELTRA_BENCH_KEEP"))
        prepared->save(qEnvironmentVariable("VELTRA_BENCH_KEEP"));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {u"--export"_s, frp});
    child.waitForFinished(-1);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || figures.size() != 3) {
        std::printf("the export process failed\n");
        return 1;
    }
    const double pdfSeconds = figures[1].toDouble();
    const double pdfBytes = figures[2].toDouble();

    std::printf("\nRegister report over %lld invoices: %d pages\n", walked, pages);
    std::printf("  cursor walk alone (8 fields read)          %8.3f s  (%.0f records/s)\n",
                walkSeconds, walked / walkSeconds);
    std::printf("  preparing                                  %8.3f s  (%.1f x the walk)\n",
                prepareSeconds, prepareSeconds / walkSeconds);
    std::printf("  PDF export                                 %8.3f s  (%.1f MiB file)\n",
                pdfSeconds, pdfBytes / 1048576.0);
    printFigure("preparing", pages / prepareSeconds, 2000, "pages/s", true);
    printFigure("PDF export (fresh process)", pages / pdfSeconds, 400, "pages/s", true);
    (void)chars;

    // Memory: a 20,000-page report (five invoices a page).
    const auto before = memoryMiB();
    const ReportTemplate tall = tallListing(rapor);
    clock.restart();
    auto big = prepareReport(tall, datasets);
    const double bigSeconds = clock.nsecsElapsed() / 1e9;
    const auto after = memoryMiB();
    qint64 items = 0;
    for (int p = 0; p < big->pageCount(); p += 97)
        items += big->page(p).size();
    std::printf("\nLarge report: %d pages prepared in %.2f s (%.0f pages/s)\n", big->pageCount(),
                bigSeconds, big->pageCount() / bigSeconds);
    std::printf("  resident memory before %.0f MiB, after %.0f MiB (peak %.0f MiB)\n",
                before.second, after.second, after.first);
    std::printf("  encoded pages held in memory %.1f MiB (the rest in a temporary file)\n",
                big->memoryBytes() / 1048576.0);
    std::printf("  growth of the peak while preparing: %.0f MiB\n", after.first - before.first);
    (void)items;
    return 0;
}
