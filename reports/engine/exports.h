#pragma once

#include "reports/engine/report.h"

#include <QPointF>
#include <QString>

#include <functional>

class PreparedReport;
class QPrinter;

/// Exports read the prepared report alone, so they show what the preview shows. Each raises
/// ReportError when the file cannot be written.
namespace ReportExport {

/// The file dialog's filter of a kind ("PDF (*.pdf)") and the file suffix ("pdf").
QString filterText(TfrExportFilter::Kind kind);
QString suffix(TfrExportFilter::Kind kind);

/// Told the pages done and their total now and then; returning false cancels the export,
/// which then leaves no file behind (a file already there stays as it was).
using ProgressFn = std::function<bool(int done, int total)>;

/// Each returns false when cancelled through `progress`.
bool write(const PreparedReport& report, TfrExportFilter::Kind kind, const QString& path,
           const ProgressFn& progress = {});

/// PDF with its fonts embedded.
bool pdf(const PreparedReport& report, const QString& path, const ProgressFn& progress = {});
/// RTF with every text in a frame at its place on its page.
bool rtf(const PreparedReport& report, const QString& path, const ProgressFn& progress = {});
/// Workbook: each text line of a band one row, each text in the column of the table's heading
/// it stands under; numbers as numbers with their display format (rounded as shown), dates
/// as dates, column widths from the report, the heading row frozen.
bool xlsx(const PreparedReport& report, const QString& path, const ProgressFn& progress = {});
/// ";"-separated in the rows and columns of xlsx(), an empty field for each empty position,
/// UTF-8 with a byte order mark, numbers with the decimal comma.
bool csv(const PreparedReport& report, const QString& path, const ProgressFn& progress = {});
/// Plain text at scale 1 x 1: a column as wide as an average character of the report's
/// narrowest font (between 20 and 10 per inch), a line of 4.23 mm (6 per inch); every text
/// whole, texts on one line in order with a blank between; pages separated by a form feed.
bool text(const PreparedReport& report, const QString& path, const ProgressFn& progress = {});

/// The coarsest character grid of the text export (mm per column, mm per line).
constexpr double textCellWidth = 25.4 / 10;
constexpr double textCellHeight = 25.4 / 6;

/// Prints pages first..last (0-based, inclusive) on printer, shifted by offsetMm (for
/// pre-printed forms).
void print(const PreparedReport& report, QPrinter& printer, const QPointF& offsetMm, int first,
           int last);

} // namespace ReportExport
