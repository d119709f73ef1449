// The expression language of text objects: any text is split or refused with a ReportError.

#include "tests/fuzz/fuzz.h"

#include "reports/engine/expression.h"
#include "reports/engine/report.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    try {
        const QList<ReportExpr> parts = parseReportText(text);
        for (const ReportExpr& e : parts) {
            if (e.kind < ReportExpr::Literal || e.kind > ReportExpr::Aggregate ||
                e.function < ReportExpr::Sum || e.function > ReportExpr::Avg)
                qFatal("an expression of no known kind");
        }
    } catch (const ReportError&) {
    }
    return 0;
}
