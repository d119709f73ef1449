#pragma once

#include "reports/engine/report.h"

#include <QPointF>
#include <QString>

class PreparedReport;
class QPrinter;

/// Exports read the prepared report alone, so they show what the preview shows. Each raises
/// ReportError when the file cannot be written.
namespace ReportExport {

/// The file dialog's filter of a kind ("PDF (*.pdf)") and the file suffix ("pdf").
QString filterText(TfrExportFilter::Kind kind);
QString suffix(TfrExportFilter::Kind kind);

void write(const PreparedReport& report, TfrExportFilter::Kind kind, const QString& path);

/// PDF with its fonts embedded.
void pdf(const PreparedReport& report, const QString& path);
/// RTF with every text in a frame at its place on its page.
void rtf(const PreparedReport& report, const QString& path);
/// Workbook: one row per band, numbers as numbers with their display format.
void xlsx(const PreparedReport& report, const QString& path);
/// ";"-separated, one line per band, UTF-8.
void csv(const PreparedReport& report, const QString& path);
/// Plain text at scale 1 x 1: a column as wide as an average character of the report's
/// narrowest font (between 20 and 10 per inch), a line of 4.23 mm (6 per inch); every text
/// whole, texts on one line in order with a blank between; pages separated by a form feed.
void text(const PreparedReport& report, const QString& path);

/// The coarsest character grid of the text export (mm per column, mm per line).
constexpr double textCellWidth = 25.4 / 10;
constexpr double textCellHeight = 25.4 / 6;

/// Prints pages first..last (0-based, inclusive) on printer, shifted by offsetMm (for
/// pre-printed forms).
void print(const PreparedReport& report, QPrinter& printer, const QPointF& offsetMm, int first,
           int last);

} // namespace ReportExport
