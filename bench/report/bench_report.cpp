// Report engine speed and memory. Prints the figures and whether each budget is met:
//   preparing the register report over 100,000 invoices   >= 500 pages per second
//   its PDF export                                         >= 200 pages per second
// beside the time the cursor alone takes to walk the same invoices, and the memory a
// 20,000-page report takes.
//
// bench_report [--rows N | N]   (invoices, default 100000)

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

void budget(const char* what, double value, double limit)
{
    std::printf("  %-44s %10.0f pages/s   budget >= %.0f: %s\n", what, value, limit,
                value >= limit ? "met" : "MISSED");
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    qint64 invoices = 100000;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--rows" && i + 1 < argc)
            invoices = QByteArray(argv[++i]).toLongLong();
        else
            invoices = QByteArray(argv[i]).toLongLong();
    }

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
    const QList<RenderDataset> datasets{{u"frDBDataSet1"_s, &fatura}, {u"frDBDataSet2"_s, &kalems}};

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

    QTemporaryDir out;
    const QString pdf = out.filePath(u"rapor.pdf"_s);
    clock.restart();
    ReportExport::pdf(*prepared, pdf);
    const double pdfSeconds = clock.nsecsElapsed() / 1e9;

    std::printf("\nRegister report over %lld invoices: %d pages\n", walked, pages);
    std::printf("  cursor walk alone (8 fields read)          %8.3f s  (%.0f records/s)\n",
                walkSeconds, walked / walkSeconds);
    std::printf("  preparing                                  %8.3f s  (%.1f x the walk)\n",
                prepareSeconds, prepareSeconds / walkSeconds);
    std::printf("  PDF export                                 %8.3f s  (%.1f MiB file)\n",
                pdfSeconds, QFile(pdf).size() / 1048576.0);
    budget("preparing", pages / prepareSeconds, 500);
    budget("PDF export", pages / pdfSeconds, 200);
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
