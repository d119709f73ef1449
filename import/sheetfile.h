#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>

/// The rows of a spreadsheet-like file as texts, the first row being the headings.
struct SheetData
{
    QList<QStringList> rows;
    /// The file's line (CSV) or row number (xlsx) where each row starts, for messages.
    QList<int> lineNumbers;
    /// How numbers are written in the file: true when ',' is the decimal separator.
    bool decimalComma = false;
    QString encoding;   ///< "UTF-8", "UTF-8 BOM", "Windows-1254"; empty for xlsx
    QChar separator;    ///< CSV only
    QStringList sheets; ///< xlsx only: the names of the workbook's sheets
    /// Cells whose text could not be read as the file means it (a formula without its result,
    /// a date out of range), by (line number, column): the row is bad where the column is
    /// imported.
    QHash<QPair<int, int>, QString> cellProblems;

    /// Why the cell at `line`, `column` cannot be read; empty when it can.
    QString cellProblem(int line, int column) const
    {
        return cellProblems.value(qMakePair(line, column));
    }
};

namespace SheetFile {

/// What the readers take in at most; a file over any of them is refused with a message naming
/// the limit before its contents are held in memory.
constexpr qint64 kMaxBytes = 500LL * 1024 * 1024; ///< the file, and each part of a workbook
constexpr int kMaxRows = 1000000;
constexpr int kMaxColumns = 1000;

/// Texts of CSV bytes: encoding (UTF-8 with or without byte-order mark, else Windows-1254)
/// and separator (';', ',' or tab) are detected; quoted fields may hold separators, doubled
/// quotes and line breaks.
SheetData readCsv(const QByteArray& bytes, const QString& label = QStringLiteral("CSV"),
                  const std::atomic_bool* stop = nullptr);
/// Windows-1254 bytes as text.
QString fromWindows1254(const QByteArray& bytes);

/// Cells of one sheet of an xlsx workbook (the first when `sheet` is empty): shared and inline
/// strings as they stand, numbers as their cell's format shows them (a percent as the percent,
/// "000000" with its zeros, otherwise the shortest form with '.'), dates as "dd.MM.yyyy",
/// booleans as "1"/"0". Raises a VeltraError naming the file when it cannot be read.
SheetData readXlsx(const QString& path, const QString& sheet = QString(),
                   const std::atomic_bool* stop = nullptr);

/// Reads CSV or xlsx by the file's contents (an xlsx is a zip file). Setting `stop` (from
/// another thread) ends the reading soon with a VeltraError.
SheetData read(const QString& path, const QString& sheet = QString(),
               const std::atomic_bool* stop = nullptr);

/// A number as written in a file: decimal comma or point, thousands separators, blanks and a
/// leading sign allowed. With both '.' and ',' the last one is the decimal separator; with one
/// kind alone `decimalComma` tells. Returns false when the text is no number.
bool parseNumber(const QString& text, bool decimalComma, double* value);

} // namespace SheetFile
