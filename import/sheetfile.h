#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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
};

namespace SheetFile {

/// Texts of CSV bytes: encoding (UTF-8 with or without byte-order mark, else Windows-1254)
/// and separator (';', ',' or tab) are detected; quoted fields may hold separators, doubled
/// quotes and line breaks.
SheetData readCsv(const QByteArray& bytes);
/// Windows-1254 bytes as text.
QString fromWindows1254(const QByteArray& bytes);

/// Cells of one sheet of an xlsx workbook (the first when `sheet` is empty): shared and inline
/// strings as they stand, numbers in their shortest form with '.', dates as "dd.MM.yyyy",
/// booleans as "1"/"0". Raises a VeltraError naming the file when it cannot be read.
SheetData readXlsx(const QString& path, const QString& sheet = QString());

/// Reads CSV or xlsx by the file's contents (an xlsx is a zip file).
SheetData read(const QString& path, const QString& sheet = QString());

/// A number as written in a file: decimal comma or point, thousands separators, blanks and a
/// leading sign allowed. With both '.' and ',' the last one is the decimal separator; with one
/// kind alone `decimalComma` tells. Returns false when the text is no number.
bool parseNumber(const QString& text, bool decimalComma, double* value);

} // namespace SheetFile
