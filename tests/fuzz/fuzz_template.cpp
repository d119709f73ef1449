// The template loader: any bytes are either refused with a ReportError or give a template whose
// file text reads back to the same file text.

#include "tests/fuzz/fuzz.h"

#include "reports/engine/expression.h"
#include "reports/engine/report.h"
#include "reports/engine/template.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::makeApplication<QGuiApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReportTemplate t;
    try {
        t = ReportTemplate::fromJson(Fuzz::bytes(data, size));
    } catch (const ReportError&) {
        return 0;
    }
    ReportTemplate back;
    try {
        back = ReportTemplate::fromJson(t.toJson());
    } catch (const ReportError& e) {
        qFatal("a loaded template does not read back: %s", qPrintable(e.message()));
    }
    // What the writer keeps of a template must read back the same (a property that means
    // nothing for an object's kind, as a text object's picture, is not written).
    if (back.toJson() != t.toJson())
        qFatal("a loaded template reads back different");
    for (const ReportBand& b : t.bands) {
        for (const ReportObject& o : b.objects) {
            try {
                parseReportText(o.text);
            } catch (const ReportError&) {
            }
        }
    }
    return 0;
}
