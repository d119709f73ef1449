/*
 * Builds the designer window over the application's active window and runs it modally for the
 * given report.
 */
#include "reports/engine/designer_api.h"

#include "reports/engine/designer/designerwindow.h"

#include "controls/dialogs.h"
#include "reports/engine/report.h"

#include <QApplication>

void runReportDesigner(TfrReport& report)
{
    TfrDesignerForm designer(report, QApplication::activeWindow());
    Dialogs::current().runModal(&designer);
}
