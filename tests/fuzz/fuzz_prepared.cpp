// The prepared-report loader: any file is refused with a ReportError or loads into a report
// whose every page decodes and paints.

#include "tests/fuzz/fuzz.h"

#include "reports/engine/painter.h"
#include "reports/engine/prepared.h"
#include "reports/engine/report.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace {
QString g_path;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::makeApplication<QGuiApplication>(argc, argv);
    static QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("input.frp"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QFile f(g_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the input file");
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    std::unique_ptr<PreparedReport> report;
    try {
        report = PreparedReport::load(g_path);
    } catch (const ReportError&) {
        return 0;
    }
    // A small device keeps painting cheap; the places still go through every conversion.
    QImage device(64, 64, QImage::Format_RGB32);
    PagePainter pages(*report, &device, 0.25);
    for (int i = 0; i < report->pageCount() && i < 8; ++i) {
        const PreparedPage page = report->page(i);
        for (const PreparedItem& it : page) {
            report->text(it, i);
            report->style(it.style);
            if (it.kind == PreparedItem::Picture)
                report->image(it.picture);
        }
        QPainter p(&device);
        pages.paint(p, i, QPointF(0, 0));
    }
    return 0;
}
