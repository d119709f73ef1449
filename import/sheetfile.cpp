/*
 * Turns a CSV or xlsx file into rows of text, kept together with the row numbers they had in the
 * file, and turns such text into numbers. The reader looks at the first bytes: a zip goes to the
 * xlsx path, anything else is decoded as CSV, whose separator and decimal sign are guessed from
 * the content. The xlsx path first collects sheet names, shared strings and cell formats, then
 * scans the worksheet twice, once to count and once to keep the rows. Limits on bytes, rows and
 * cells are checked along the way, and a limit passed, a damaged sheet or a raised stop flag ends
 * the reading with a VeltraError.
 */
#include "import/sheetfile.h"

#include "data/errors.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

// A row counts with its empty fields too, up to the last one in use, because those take memory as
// well. One filled cell in the fiftieth column therefore counts as fifty.
constexpr qint64 kMaxCells = 50000000; // a million rows of fifty columns

// Turkish grouping puts a point between thousands, so 50000000 reads "50.000.000" in the messages.
QString grouped(qint64 n)
{
    return QLocale(QLocale::Turkish, QLocale::Turkey).toString(n);
}

// Does not return, so callers need no return of their own after it. `what` is one of the limit
// texts below and lands in the brackets of the message.
[[noreturn]] void tooLarge(const QString& label, const QString& what)
{
    throw VeltraError(label + u": dosya okunamayacak kadar büyük ("_s + what +
                      u"); dosyayı bölüp parça parça aktarın"_s);
}

// A null flag means the reading cannot be stopped. Relaxed order is enough because the flag
// carries no other data with it, and leaving by an exception lets the half-built rows be freed on
// the way out.
void checkStop(const std::atomic_bool* stop)
{
    if (stop && stop->load(std::memory_order_relaxed))
        throw VeltraError(u"Okuma durduruldu"_s);
}

QString rowsLimit()
{
    return u"en çok "_s + grouped(SheetFile::kMaxRows) + u" satır okunur"_s;
}

QString cellsLimit()
{
    return u"en çok "_s + grouped(kMaxCells) + u" hücre okunur"_s;
}

QString bytesLimit()
{
    return u"en çok "_s + grouped(SheetFile::kMaxBytes / (1024 * 1024)) + u" MB okunur"_s;
}

// Windows-1254 upper half; 0 marks bytes the code page leaves undefined.
const char16_t kCp1254[128] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0,      0,      0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0,      0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x011E, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF};

// Walks the bytes lead by lead: the lead byte tells how many continuation bytes (10xxxxxx) must
// follow. Text in a one-byte code page soon fails this, as when 0xE7 is followed by a plain letter
// where two continuation bytes are due. Plain ASCII and empty input pass.
bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        int extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // A sequence cut off by the end of the data fails here as well, so the bytes must be the
        // whole file and not a part of it.
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

/// Splits CSV text into rows with the given separator. With a `label`, a text holding more rows
/// or cells than the readers take is refused as it is read.
QList<QStringList> splitCsv(const QString& text, QChar separator, QList<int>* lines = nullptr,
                            const QString& label = QString(),
                            const std::atomic_bool* stop = nullptr)
{
    QList<QStringList> rows;
    qint64 cells = 0;
    // Counts one field. Without a label nothing is counted, which suits the trial splits of
    // detectSeparator: they see a short piece of text and have no file name to report.
    auto count = [&] {
        if (label.isEmpty())
            return;
        if (++cells > kMaxCells)
            tooLarge(label, cellsLimit());
    };
    QList<int> starts;
    int line = 1;
    int rowStart = 1;
    QStringList row;
    QString field;
    bool quoted = false;
    // A quote opens a quoted field only as its first character. In 12"x3 the quote is plain text,
    // and whatever follows a closing quote is added to the same field, so "ab"c gives abc.
    bool fieldStarted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'\n')
                ++line;
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                continue; // a line break inside a field is kept as one '\n'
            if (c == u'"') {
                // Two quotes inside a quoted field stand for one: "5"" boru" gives 5" boru. The
                // second is stepped over so that it does not close the field.
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == separator) {
            count();
            row << field;
            field.clear();
            fieldStarted = false;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF is taken as one line end; a lone CR or a lone LF ends the row too.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            ++line;
            count();
            row << field;
            // Tested before the row is added, so kMaxRows + 1 rows fit: the headings and kMaxRows
            // rows under them. Blank lines still count here, since they are dropped only after the
            // split.
            if (!label.isEmpty() && rows.size() > SheetFile::kMaxRows)
                tooLarge(label, rowsLimit());
            // Looks at the stop flag once in 1024 rows, which keeps the check cheap in long files.
            if ((rows.size() & 1023) == 0)
                checkStop(stop);
            rows << row;
            starts << rowStart;
            rowStart = line;
            row.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // The last row may lack a line break. When the text does end with one, all three are empty and
    // no extra row appears. A quote left open also ends here, with the rest of the text as one
    // field.
    if (fieldStarted || !field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows << row;
        starts << rowStart;
    }
    // Blank lines carry nothing to import.
    QList<QStringList> kept;
    // Filtered in step with the rows, so that keptStarts.at(i) stays the line of kept.at(i) after
    // blank lines are gone. A line holding separators alone, such as ";;;", counts as blank.
    QList<int> keptStarts;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList& r = rows.at(i);
        if (std::all_of(r.begin(), r.end(), [](const QString& f) { return f.trimmed().isEmpty(); }))
            continue;
        kept << r;
        keptStarts << starts.at(i);
    }
    if (lines)
        *lines = keptStarts;
    return kept;
}

/// The separator that splits the first lines most evenly into more than one field.
QChar detectSeparator(const QString& text)
{
    // The order settles ties, because a later candidate must score strictly higher. A file with
    // one column scores for none of them and keeps ';', which detectDecimalComma then takes as a
    // sign of the decimal comma.
    const QChar candidates[] = {u';', u'\t', u','};
    QChar best = u';';
    int bestScore = -1;
    for (QChar c : candidates) {
        // A piece of the text is enough for the guess. The cut may fall inside a row, but that
        // spoils at most the last row of the piece.
        const QList<QStringList> rows = splitCsv(text.left(64 * 1024), c);
        if (rows.isEmpty())
            continue;
        // The first row, normally the headings, sets the width the others are compared with. With
        // "Kod;Fiyat" over "A1;12,50" the comma is ruled out here, as it leaves the first row in
        // one field.
        const int width = int(rows.first().size());
        if (width < 2)
            continue;
        int even = 0;
        const int looked = int(std::min<qsizetype>(rows.size(), 50));
        for (int i = 0; i < looked; ++i)
            even += rows.at(i).size() == width ? 1 : 0;
        // Evenness weighs first and width breaks ties: ten rows of three equal fields score 10003,
        // while nine even rows of eight fields score 9008.
        const int score = even * 1000 + width;
        if (score > bestScore) {
            bestScore = score;
            best = c;
        }
    }
    return best;
}

/// True when the numbers of the file use the decimal comma: a ';'-separated file does, as
/// Turkish spreadsheet programs write it; otherwise a field like "12,50" says so.
bool detectDecimalComma(const QList<QStringList>& rows, QChar separator)
{
    if (separator == u';')
        return true;
    // Only one or two digits after the sign count as a vote. "1,234" could be a grouped thousand,
    // so it matches neither pattern, while "1.234,50" votes for the comma.
    static const QRegularExpression comma(u"^-?[0-9.]*[0-9],[0-9]{1,2}$"_s);
    static const QRegularExpression point(u"^-?[0-9,]*[0-9]\\.[0-9]{1,2}$"_s);
    int commas = 0;
    int points = 0;
    // Starts below the first row, whose headings hold no amounts, and looks at no more than 199
    // rows. A tie, or no votes at all, means the decimal point.
    for (qsizetype r = 1; r < rows.size() && r < 200; ++r) {
        for (const QString& f : rows.at(r)) {
            if (comma.match(f.trimmed()).hasMatch())
                ++commas;
            else if (point.match(f.trimmed()).hasMatch())
                ++points;
        }
    }
    return commas > points;
}

// --- xlsx --------------------------------------------------------------------------------

class Zip
{
public:
    // Does not throw when the archive cannot be opened: the handle stays null, and isOpen must be
    // asked before read is called. The label is the bare file name used in messages.
    explicit Zip(const QString& path)
        : m_label(QFileInfo(path).fileName())
    {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    }
    ~Zip()
    {
        // zip_discard closes the archive without writing anything back, which fits a file opened
        // read-only.
        if (m_zip)
            zip_discard(m_zip);
    }
    // The handle has one owner; a copy would close the same archive a second time.
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;
    bool isOpen() const { return m_zip != nullptr; }
    /// The bytes of a member; `found` false when it is missing.
    QByteArray read(const QString& name, bool* found = nullptr) const
    {
        // Set to false first and to true only after a full read, so every early return reports a
        // missing member. That is how a caller tells an empty member from one that could not be
        // read.
        if (found)
            *found = false;
        zip_stat_t st;
        zip_stat_init(&st);
        const QByteArray n = name.toUtf8();
        if (zip_stat(m_zip, n.constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return {};
        // A part that unpacks to more than a real shop's workbook holds is refused before
        // anything is allocated for it.
        if (st.size > quint64(SheetFile::kMaxBytes))
            tooLarge(m_label, bytesLimit());
        zip_file_t* f = zip_fopen(m_zip, n.constData(), 0);
        if (!f)
            return {};
        QByteArray data;
        data.resize(qsizetype(st.size));
        const zip_int64_t got = zip_fread(f, data.data(), st.size);
        // More than the directory said is not read: the size checked above is the bound.
        char extra = 0;
        const bool longer = got >= 0 && zip_uint64_t(got) == st.size && zip_fread(f, &extra, 1) > 0;
        zip_fclose(f);
        if (got < 0 || longer)
            return {};
        // The member may unpack to fewer bytes than stated; the buffer is cut to what really came,
        // so no filler bytes reach the XML readers.
        data.resize(qsizetype(got));
        if (found)
            *found = true;
        return data;
    }

private:
    QString m_label;
    zip_t* m_zip = nullptr;
};

/// Column index (0-based) of a cell reference such as "AB12"; -1 when none.
int columnOf(QStringView ref)
{
    // Counts in base 26 with A as 1: for "AB12", A gives 1, B gives 1 × 26 + 2 = 28, and the index
    // is 27. The limit of 16384 (column XFD) is tested inside the loop, so a long run of letters
    // cannot overflow the int.
    int col = 0;
    int letters = 0;
    for (QChar c : ref) {
        if (c >= u'A' && c <= u'Z') {
            col = col * 26 + (c.unicode() - u'A' + 1);
            ++letters;
            if (col > 16384)
                return -1;
        } else {
            break;
        }
    }
    return letters ? col - 1 : -1;
}

/// How a cell's number format shows its number, as far as the import needs it.
struct CellFormat
{
    // General also covers the formats that get no special treatment: a number shown with
    // "#,##0.00" is written out plainly, without its grouping.
    enum Kind { General, Date, Percent, Padded };
    Kind kind = General;
    int digits = 0;   ///< Padded: the digits before the decimal separator, zeros in front
    int decimals = 0; ///< Padded: the digits after it
};

/// The parts of a format code outside quotes, brackets and escapes, in lower case.
QString bareFormat(const QString& code)
{
    // Leaves what decides the kind of format: [Red]0.00" adet" becomes 0.00. Without this the d of
    // the quoted word would make the number look like a date.
    QString bare;
    bool inQuote = false;
    bool inBracket = false;
    bool escaped = false;
    for (QChar c : code) {
        if (escaped) {
            escaped = false;
        } else if (c == u'"') {
            inQuote = !inQuote;
        } else if (inQuote) {
            continue;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c == u'[') {
            inBracket = true;
        } else if (c == u']') {
            inBracket = false;
        } else if (!inBracket) {
            bare += c.toLower();
        }
    }
    return bare;
}

// The two ranges are the built-in date and time formats, which a workbook refers to by id without
// writing out their code. Other ids are judged by the letters of the code.
bool isDateFormat(int id, const QString& code)
{
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
        return true;
    if (code.isEmpty())
        return false;
    // Quoted texts and [colour] parts are not date letters.
    const QString bare = bareFormat(code);
    // An m beside digit places is a unit, not a month: "0 m" stays a number, whereas "mm:ss" has
    // no digit place and is taken as a date or time.
    return bare.contains(u'd') || bare.contains(u'y') ||
           (bare.contains(u'm') && !bare.contains(u'0') && !bare.contains(u'#'));
}

// The kinds are tried in a fixed order: built-in percent, date, percent by code, then padding. A
// built-in id normally comes with an empty code, so beyond the ids named here and in isDateFormat
// it ends up General.
CellFormat cellFormat(int id, const QString& code)
{
    CellFormat f;
    if (id == 9 || id == 10) { // "0%", "0.00%"
        f.kind = CellFormat::Percent;
        return f;
    }
    if (isDateFormat(id, code)) {
        f.kind = CellFormat::Date;
        return f;
    }
    // The first section is the one for positive numbers, which codes are.
    const QString bare = bareFormat(code.section(u';', 0, 0));
    if (bare.contains(u'%')) {
        f.kind = CellFormat::Percent;
        return f;
    }
    // Needs at least two zeros in front. "00000" gives five digits and no decimals, so that codes
    // keep their leading zeros; "0.00" has a single one and stays General, so 1.5 reads "1.5" and
    // not "1.50".
    static const QRegularExpression padded(u"^(0+)(?:\\.(0+))?$"_s);
    const auto m = padded.match(bare);
    if (m.hasMatch() && m.capturedLength(1) > 1) {
        f.kind = CellFormat::Padded;
        f.digits = int(m.capturedLength(1));
        f.decimals = int(m.capturedLength(2));
    }
    return f;
}

// The shortest digits that read back as the same double, so 0.1 does not turn into
// 0.1000000000000000055. The decimal sign is a point whatever the locale, and an exponent may
// appear, which parseNumber accepts.
QString numberText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

/// A number as its cell's format shows it.
QString formattedNumber(double v, const CellFormat& format)
{
    switch (format.kind) {
    case CellFormat::Percent:
        // 0.07 × 100 is 7.000000000000001 in binary; the cell shows 7.
        return numberText(QString::number(v * 100, 'g', 15).toDouble());
    case CellFormat::Padded:
        // Zeros are put between the sign and the digits: 42 under "00000" gives "00042", and -7.5
        // under "000.00" gives "-007.50". Numbers from 1e15 up are past what a double holds digit
        // by digit with room to spare and are written plainly.
        if (std::fabs(v) < 1e15) {
            const QString digits = QString::number(std::fabs(v), 'f', format.decimals);
            const qsizetype whole = format.decimals ? digits.indexOf(u'.') : digits.size();
            const QString zeros(std::max<qsizetype>(0, format.digits - whole), u'0');
            return (v < 0 ? u"-"_s : QString()) + zeros + digits;
        }
        break;
    case CellFormat::General:
    case CellFormat::Date:
        break;
    }
    return numberText(v);
}

/// Spreadsheet serial days count from 30 December 1899 (with the 1900 leap-year quirk already
/// folded into that base for every date after February 1900); the last day a spreadsheet
/// shows is 31 December 9999. False for a number out of that range.
bool dateText(double serial, QString* text)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. `text` is left as it was on failure.
    if (!(serial >= 1 && serial < 2958466))
        return false;
    // The fraction of the serial is the time of day and is dropped: 45292.75 gives "01.01.2024".
    const QDate base(1899, 12, 30);
    *text = base.addDays(qint64(std::floor(serial))).toString(u"dd.MM.yyyy"_s);
    return true;
}

// Cells name these strings by position, so every <si> adds an entry, even an empty one; leaving
// one out would shift all texts after it. Text in several formatted runs is joined, and phonetic
// runs are left out. Empty input, as from a workbook without this part, gives an empty list.
QStringList sharedStrings(const QByteArray& xml, const QString& label)
{
    QStringList strings;
    QXmlStreamReader r(xml);
    QString current;
    bool inSi = false;
    int phonetic = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == u"si") {
                inSi = true;
                current.clear();
            } else if (r.name() == u"rPh") {
                ++phonetic;
            } else if (r.name() == u"t" && inSi && !phonetic) {
                // readElementText also consumes the closing tag, so the loop does not meet the end
                // of <t>.
                current += r.readElementText();
            }
        } else if (r.isEndElement()) {
            if (r.name() == u"si") {
                if (strings.size() >= kMaxCells)
                    tooLarge(label, cellsLimit());
                strings << current;
                inSi = false;
            } else if (r.name() == u"rPh") {
                --phonetic;
            }
        }
    }
    return strings;
}

/// Per cell style index: how it shows a number.
QList<CellFormat> cellFormats(const QByteArray& xml)
{
    // Filled from the numFmt elements, which the format places ahead of cellXfs, so a custom code
    // is known by the time an xf asks for it.
    QHash<int, QString> custom;
    QList<CellFormat> styles;
    QXmlStreamReader r(xml);
    // The styles part has xf elements in cellStyleXfs as well. Cells index into cellXfs, so
    // counting the others would shift every style.
    bool inCellXfs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == u"numFmt") {
                custom.insert(r.attributes().value(QLatin1StringView("numFmtId")).toInt(),
                              r.attributes().value(QLatin1StringView("formatCode")).toString());
            } else if (r.name() == u"cellXfs") {
                inCellXfs = true;
            } else if (inCellXfs && r.name() == u"xf") {
                const int id = r.attributes().value(QLatin1StringView("numFmtId")).toInt();
                styles << cellFormat(id, custom.value(id));
            }
        } else if (r.isEndElement() && r.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    return styles;
}

/// A worksheet's cells, read by a small scanner of its own: a sheet of 100,000 rows is tens of
/// megabytes of the same few elements, which a general XML reader takes seconds over. The
/// scanner knows the elements of a worksheet (row, c, v, is, t; any namespace prefix),
/// entities and character references, comments and CDATA; what it cannot read is refused as a
/// damaged sheet.
class SheetScanner
{
public:
    struct Cell
    {
        // Stays -1 when the cell carries no usable reference; the reader then places it right
        // after the cell before it.
        int column = -1;
        int style = 0;
        // A view of one of the literals in typeOf, not of the XML, so it stays valid in every copy
        // of the cell. The value is a copy of its own because entities are decoded into it.
        QByteArrayView type;
        QByteArray value;
        bool formula = false;
        bool hasValue = false; ///< a <v> or an inline string was there
    };
    /// Called at each row's end with its number and cells, in order.
    std::function<void(int, const QList<Cell>&)> onRow;

    /// False when the XML is malformed.
    bool scan(const QByteArray& xml)
    {
        // The cursor points into `xml`, which must stay alive and unchanged until scan returns.
        // onRow must be set before the call, and the cell list it gets is reused for the next row,
        // so what is needed later has to be copied.
        m_p = xml.constData();
        m_end = m_p + xml.size();
        int rowNumber = 0;
        QList<Cell> cells;
        Cell cell;
        bool inRow = false;
        bool inCell = false;
        int textDepth = 0; // inside <v> or an inline string's <t>
        while (m_p < m_end) {
            if (*m_p != '<') {
                const char* start = m_p;
                while (m_p < m_end && *m_p != '<')
                    ++m_p;
                // Text outside <v> and <t>, such as the blanks between tags, is passed over.
                // Inside them it is appended, so a value interrupted by a comment or spread over
                // several runs comes out whole.
                if (inCell && textDepth > 0 && !decode(start, m_p, cell.value))
                    return false;
                continue;
            }
            ++m_p;
            if (m_p >= m_end)
                return false;
            if (*m_p == '?') {
                if (!skipPast("?>"))
                    return false;
                continue;
            }
            if (*m_p == '!') {
                if (startsWith("!--")) {
                    if (!skipPast("-->"))
                        return false;
                } else if (startsWith("![CDATA[")) {
                    // Eight is the length of "![CDATA[". After skipPast the cursor stands behind
                    // "]]>", hence the 3 taken off the end. The content is copied without
                    // decoding, since an ampersand in CDATA is a plain character.
                    m_p += 8;
                    const char* start = m_p;
                    if (!skipPast("]]>"))
                        return false;
                    if (inCell && textDepth > 0)
                        cell.value.append(start, m_p - 3 - start);
                } else if (!skipPast(">")) {
                    return false;
                }
                continue;
            }
            const bool closing = *m_p == '/';
            if (closing)
                ++m_p;
            QByteArrayView name = tagName();
            if (name.isEmpty())
                return false;
            Attributes a;
            bool selfClosing = false;
            if (!attributes(closing ? nullptr : &a, &selfClosing))
                return false;
            if (!closing && name == "row") {
                inRow = true;
                // The row number is optional in the file; a row without one follows the last, so
                // after row 7 it becomes 8.
                const int n = a.r.isEmpty() ? 0 : QByteArrayView(a.r).toInt();
                rowNumber = n > 0 ? n : rowNumber + 1;
                cells.clear();
                // An empty row written as a single tag has no end tag that could report it, so it
                // is reported at once.
                if (selfClosing) {
                    inRow = false;
                    onRow(rowNumber, cells);
                }
            } else if (closing && name == "row") {
                if (inRow)
                    onRow(rowNumber, cells);
                inRow = false;
            } else if (!closing && name == "c" && inRow) {
                // Starts from a fresh cell, so no value or formula mark of the cell before carries
                // over. A self-closing cell holds a style at most and is added right away, because
                // no end tag will come for it.
                cell = Cell();
                cell.column = a.r.isEmpty() ? -1 : columnOf(QString::fromLatin1(a.r));
                cell.style = a.s.isEmpty() ? 0 : QByteArrayView(a.s).toInt();
                cell.type = typeOf(a.t);
                if (selfClosing)
                    cells << cell;
                else
                    inCell = true;
            } else if (closing && name == "c") {
                if (inCell)
                    cells << cell;
                inCell = false;
                textDepth = 0;
            } else if (inCell && name == "f") {
                // The mark is set for a self-closing <f/> too, as used by cells that share a
                // formula. The formula's text is skipped so that it does not mix with the stored
                // result in <v>.
                cell.formula = true;
                if (!closing && !selfClosing && !skipPastElement("f"))
                    return false;
            } else if (inCell && (name == "v" || name == "t")) {
                // A self-closing <v/> brings no text and leaves hasValue off, which together with
                // a formula means that no result was saved.
                if (selfClosing)
                    continue;
                cell.hasValue = true;
                textDepth += closing ? -1 : 1;
                if (textDepth < 0)
                    textDepth = 0;
            } else if (inCell && !closing && name == "rPh" && !selfClosing) {
                // A phonetic run is no part of the text: skip to its end.
                if (!skipPastElement("rPh"))
                    return false;
            }
        }
        // Input that ends inside a row or cell was cut short and counts as malformed, even though
        // the rows before it have already been handed to onRow.
        return !inRow && !inCell;
    }

private:
    struct Attributes
    {
        QByteArray r, s, t;
    };

    // Maps the attribute to a literal that outlives the tag. An unknown type becomes the empty
    // view and is then read like a cell without a type, as a number.
    static QByteArrayView typeOf(const QByteArray& t)
    {
        for (const char* known : {"s", "str", "inlineStr", "b", "e", "n", "d"}) {
            if (t == known)
                return QByteArrayView(known);
        }
        return QByteArrayView();
    }

    bool startsWith(const char* text) const
    {
        const qsizetype n = qsizetype(std::strlen(text));
        return m_end - m_p >= n && std::memcmp(m_p, text, size_t(n)) == 0;
    }
    bool skipPast(const char* text)
    {
        // Leaves the cursor behind the text it finds. On failure the cursor has run to near the
        // end of the data, so the scan cannot go on and callers return false.
        const qsizetype n = qsizetype(std::strlen(text));
        while (m_end - m_p >= n) {
            if (std::memcmp(m_p, text, size_t(n)) == 0) {
                m_p += n;
                return true;
            }
            ++m_p;
        }
        return false;
    }
    bool skipPastElement(const char* local)
    {
        // Goes to the first end tag with this local name and does not count nested elements of the
        // same name. The prefix is ignored, so "x:f" ends an "f".
        for (;;) {
            if (!skipPast("</"))
                return false;
            if (tagName() == local)
                return skipPast(">");
        }
    }
    static bool isNameChar(char c)
    {
        return c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '=';
    }
    /// The element's local name (after any prefix).
    QByteArrayView tagName()
    {
        // Serves element and attribute names alike, which is why '=' ends a name. With a prefix,
        // `local` moves behind the colon: "x:row" gives "row".
        const char* start = m_p;
        const char* local = m_p;
        while (m_p < m_end && isNameChar(*m_p)) {
            if (*m_p == ':')
                local = m_p + 1;
            ++m_p;
        }
        (void)start;
        return QByteArrayView(local, m_p - local);
    }
    /// Reads attributes up to '>' (r, s and t kept when `a` is given).
    bool attributes(Attributes* a, bool* selfClosing)
    {
        for (;;) {
            while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
                ++m_p;
            if (m_p >= m_end)
                return false;
            if (*m_p == '>') {
                ++m_p;
                return true;
            }
            if (*m_p == '/') {
                ++m_p;
                if (m_p >= m_end || *m_p != '>')
                    return false;
                ++m_p;
                *selfClosing = true;
                return true;
            }
            const QByteArrayView name = tagName();
            if (name.isEmpty() || m_p >= m_end || *m_p != '=')
                return false;
            ++m_p;
            if (m_p >= m_end || (*m_p != '"' && *m_p != '\''))
                return false;
            const char quote = *m_p++;
            const char* start = m_p;
            // Runs to the matching quote, so a '>' or '/' inside a value does not end the tag.
            while (m_p < m_end && *m_p != quote)
                ++m_p;
            if (m_p >= m_end)
                return false;
            // Other attributes are stepped over without copying or decoding, which saves work in a
            // sheet with millions of cells. End tags pass null and come here just to find their
            // '>'.
            if (a) {
                QByteArray* target = name == "r"   ? &a->r
                                     : name == "s" ? &a->s
                                     : name == "t" ? &a->t
                                                   : nullptr;
                if (target && !decode(start, m_p, *target))
                    return false;
            }
            ++m_p;
        }
    }
    /// Appends text with its entities and character references decoded, as UTF-8.
    static bool decode(const char* p, const char* end, QByteArray& out)
    {
        // Copies whole stretches between ampersands, so text without any is a single append. `out`
        // may hold earlier pieces and is added to, not replaced.
        while (p < end) {
            const char* amp = static_cast<const char*>(std::memchr(p, '&', size_t(end - p)));
            if (!amp) {
                out.append(p, end - p);
                return true;
            }
            out.append(p, amp - p);
            const char* semi = static_cast<const char*>(std::memchr(amp, ';', size_t(end - amp)));
            // The longest reference needed, &#x10FFFF;, has its semicolon nine characters on, so
            // one further than 12 means a stray ampersand.
            if (!semi || semi - amp > 12)
                return false;
            const QByteArrayView e(amp + 1, semi - amp - 1);
            if (e == "amp")
                out += '&';
            else if (e == "lt")
                out += '<';
            else if (e == "gt")
                out += '>';
            else if (e == "quot")
                out += '"';
            else if (e == "apos")
                out += '\'';
            else if (e.startsWith('#')) {
                bool ok = false;
                const uint code = e.size() > 1 && (e.at(1) == 'x' || e.at(1) == 'X')
                                      ? e.sliced(2).toByteArray().toUInt(&ok, 16)
                                      : e.sliced(1).toByteArray().toUInt(&ok, 10);
                // Zero, values past 0x10FFFF and the surrogate range are not characters that XML
                // allows, and the sheet is refused for them. A good one is written as UTF-8:
                // &#252; becomes the two bytes of ü.
                if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
                    return false;
                const char32_t c = char32_t(code);
                out += QString::fromUcs4(&c, 1).toUtf8();
            } else {
                return false;
            }
            p = semi + 1;
        }
        return true;
    }

    const char* m_p = nullptr;
    const char* m_end = nullptr;
};

struct SheetRef
{
    QString name;
    QString target;
};

// The workbook part lists names with a relationship id, and the relationships part gives the file
// behind each id, so that one is read first into a map. The sheets keep the workbook's order,
// which makes the first entry the default sheet.
QList<SheetRef> workbookSheets(const Zip& zip)
{
    QHash<QString, QString> targets;
    {
        QXmlStreamReader r(zip.read(u"xl/_rels/workbook.xml.rels"_s));
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == u"Relationship")
                targets.insert(r.attributes().value(QLatin1StringView("Id")).toString(),
                               r.attributes().value(QLatin1StringView("Target")).toString());
        }
    }
    QList<SheetRef> sheets;
    QXmlStreamReader r(zip.read(u"xl/workbook.xml"_s));
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"sheet") {
            SheetRef s;
            s.name = r.attributes().value(QLatin1StringView("name")).toString();
            QString rid;
            // The id is found by its local name because the prefix in front of it is up to the
            // program that wrote the file.
            for (const QXmlStreamAttribute& a : r.attributes()) {
                if (a.name() == u"id")
                    rid = a.value().toString();
            }
            QString target = targets.value(rid);
            // Targets are relative to xl/ unless they start with a slash: "worksheets/sheet1.xml"
            // becomes "xl/worksheets/sheet1.xml", and "/xl/worksheets/sheet1.xml" just loses its
            // slash, as zip member names have none in front.
            if (target.startsWith(u'/'))
                target = target.mid(1);
            else if (!target.isEmpty())
                target = u"xl/"_s + target;
            s.target = target;
            sheets << s;
        }
    }
    return sheets;
}

} // namespace

namespace SheetFile {

// Each byte gives exactly one character and no input fails; bytes the code page leaves undefined
// become the replacement character U+FFFD.
QString fromWindows1254(const QByteArray& bytes)
{
    QString s;
    s.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            s += QChar(char16_t(b));
        else
            s += QChar(kCp1254[b - 0x80] ? kCp1254[b - 0x80] : char16_t(0xFFFD));
    }
    return s;
}

// The order of the encoding tests matters: a byte-order mark is decisive, then strict UTF-8 is
// tried, and Windows-1254 comes last because it accepts any bytes at all. The steps after it build
// on each other: the separator is needed for the rows, and both for the decimal sign.
SheetData readCsv(const QByteArray& bytes, const QString& label, const std::atomic_bool* stop)
{
    if (bytes.size() > SheetFile::kMaxBytes)
        tooLarge(label, bytesLimit());
    SheetData data;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // The three bytes of the mark are cut off; left in, they would stick to the first heading
        // and keep it from matching.
        text = QString::fromUtf8(bytes.mid(3));
        data.encoding = u"UTF-8 BOM"_s;
    } else if (isValidUtf8(bytes)) {
        text = QString::fromUtf8(bytes);
        data.encoding = u"UTF-8"_s;
    } else {
        text = fromWindows1254(bytes);
        data.encoding = u"Windows-1254"_s;
    }
    data.separator = detectSeparator(text);
    data.rows = splitCsv(text, data.separator, &data.lineNumbers, label, stop);
    data.decimalComma = detectDecimalComma(data.rows, data.separator);
    return data;
}

SheetData readXlsx(const QString& path, const QString& sheet, const std::atomic_bool* stop)
{
    const QString label = QFileInfo(path).fileName();
    Zip zip(path);
    if (!zip.isOpen())
        throw VeltraError(label + u": dosya okunamadı"_s);
    SheetData data;
    const QList<SheetRef> sheets = workbookSheets(zip);
    for (const SheetRef& s : sheets)
        data.sheets << s.name;
    if (sheets.isEmpty())
        throw VeltraError(label + u": çalışma kitabında sayfa yok"_s);
    // Without a name the first sheet is read. A given name must match exactly, upper and lower
    // case included; the list in data.sheets is what a user can choose from.
    const SheetRef* chosen = &sheets.first();
    if (!sheet.isEmpty()) {
        chosen = nullptr;
        for (const SheetRef& s : sheets) {
            if (s.name == sheet)
                chosen = &s;
        }
        if (!chosen)
            throw VeltraError(label + u": '"_s + sheet + u"' adlı sayfa yok"_s);
    }
    // Both parts may be absent: read then gives no bytes and the lists stay empty, which suits a
    // sheet of plain numbers. The worksheet itself is required and raises an error.
    const QStringList strings = sharedStrings(zip.read(u"xl/sharedStrings.xml"_s), label);
    const QList<CellFormat> formats = cellFormats(zip.read(u"xl/styles.xml"_s));
    bool found = false;
    const QByteArray xml = zip.read(chosen->target, &found);
    if (!found)
        throw VeltraError(label + u": sayfa okunamadı ("_s + chosen->name + u')');

    // What the rows would take is counted before any of them is held: a few kilobytes of zip
    // can stand for a sheet of billions of cells.
    {
        SheetScanner counter;
        qint64 rows = 0;
        qint64 cells = 0;
        counter.onRow = [&](int, const QList<SheetScanner::Cell>& row) {
            int width = 0;
            int next = 0;
            for (const SheetScanner::Cell& c : row) {
                // Places cells by the same rule as the second pass, including the columns past XFD
                // and the cells without content that are left out. The two must stay alike, or the
                // count would not match the rows that are kept.
                const int column = c.column >= 0 ? c.column : next;
                next = column + 1;
                if (column <= 16383 && (c.hasValue || c.formula))
                    width = std::max(width, column + 1);
            }
            if (width > 0) {
                ++rows;
                cells += width;
            }
            // One more than the limit is allowed for the headings, as in splitCsv. Throwing from
            // here leaves scan at once, before the rest of the sheet is read.
            if (rows > SheetFile::kMaxRows + 1)
                tooLarge(label, rowsLimit());
            if (cells > kMaxCells)
                tooLarge(label, cellsLimit());
            if ((rows & 4095) == 0)
                checkStop(stop);
        };
        if (!counter.scan(xml))
            throw VeltraError(label + u": sayfa bozuk ("_s + chosen->name + u')');
    }
    SheetScanner scanner;
    qint64 cellsHeld = 0;
    scanner.onRow = [&](int rowNumber, const QList<SheetScanner::Cell>& cells) {
        if ((data.rows.size() & 1023) == 0)
            checkStop(stop);
        QStringList row;
        int nextColumn = 0;
        bool problem = false;
        for (const SheetScanner::Cell& cell : cells) {
            const int column = cell.column >= 0 ? cell.column : nextColumn;
            nextColumn = column + 1;
            if (column > 16383)
                continue;
            // A cell that is only formatted (whole rows often are, out to the last column)
            // holds nothing: the row is not widened for it.
            if (!cell.hasValue && !cell.formula)
                continue;
            // A formula's file keeps its last result beside it; a program that writes formulas
            // without computing them leaves none (an empty text result is a result).
            if (cell.formula && (!cell.hasValue || (cell.value.isEmpty() && cell.type != "str"))) {
                // Recorded under the file's row number and the 0-based column, while the row
                // itself gets no text for the cell. `problem` keeps the row even if the rest of it
                // is blank, so the message has a row to belong to.
                data.cellProblems.insert(qMakePair(rowNumber, column),
                                         u"formül sonucu yok, dosyayı kaydedip tekrar deneyin"_s);
                problem = true;
                continue;
            }
            QString text;
            const QByteArrayView type = cell.type;
            if (type == "s") {
                bool ok = false;
                // The value is a position in the shared strings; one that is no number or lies
                // outside the list gives an empty text.
                const int i = QByteArrayView(cell.value).trimmed().toInt(&ok);
                text = ok && i >= 0 && i < strings.size() ? strings.at(i) : QString();
            } else if (type == "inlineStr" || type == "str") {
                text = QString::fromUtf8(cell.value);
            } else if (type == "b") {
                text = cell.value.trimmed() == "1" ? u"1"_s : u"0"_s;
            } else if (type == "e") {
                // An error value such as #N/A is imported as an empty field.
                text.clear();
            } else if (!cell.value.isEmpty()) {
                bool ok = false;
                const double v = QByteArrayView(cell.value).trimmed().toDouble(&ok);
                // A style index outside the list falls back to General, so the number is still
                // read, without its format.
                const CellFormat format = cell.style >= 0 && cell.style < formats.size()
                                              ? formats.at(cell.style)
                                              : CellFormat();
                // What does not parse as a number is kept as it stands. That includes cells of
                // type "d", whose value is a date written as text.
                if (!ok || !std::isfinite(v)) {
                    text = QString::fromUtf8(cell.value);
                } else if (format.kind == CellFormat::Date) {
                    // On failure the text stays empty and the cell is reported: a 0 shown as a
                    // date is below the first valid serial, 1.
                    if (!dateText(v, &text)) {
                        data.cellProblems.insert(qMakePair(rowNumber, column),
                                                 u"'"_s + numberText(v) +
                                                     u"' geçerli bir tarih değil"_s);
                        problem = true;
                    }
                } else {
                    text = formattedNumber(v, format);
                }
            }
            // Counts the fields the row is about to gain. With two fields present and a cell in
            // column 5, that is 6 - 2 = 4: three empty ones and the cell.
            if (column >= row.size()) {
                cellsHeld += column + 1 - row.size();
                if (cellsHeld > kMaxCells)
                    tooLarge(label, cellsLimit());
            }
            while (row.size() < column)
                row << QString();
            // Cells normally come from left to right and are appended. One that points back to a
            // column already filled replaces the text there, so the last one wins.
            if (row.size() == column)
                row << text;
            else
                row[column] = text;
        }
        const bool blank = std::all_of(row.begin(), row.end(),
                                       [](const QString& f) { return f.trimmed().isEmpty(); });
        if (!blank || problem) {
            if (data.rows.size() > SheetFile::kMaxRows)
                tooLarge(label, rowsLimit());
            // Rows and line numbers are added together and stay parallel. Blank rows are left out
            // of both, so the number in the file cannot be worked out from the index.
            data.rows << row;
            data.lineNumbers << rowNumber;
        }
    };
    if (!scanner.scan(xml))
        throw VeltraError(label + u": sayfa bozuk ("_s + chosen->name + u')');
    return data;
}

// Decides by content, not by the file's ending: the four bytes are the start of a zip archive.
// `sheet` has a meaning for workbooks only and is ignored for CSV.
SheetData read(const QString& path, const QString& sheet, const std::atomic_bool* stop)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw VeltraError(QFileInfo(path).fileName() + u": dosya açılamadı"_s);
    // peek leaves the position at the start, so readAll below still gets the whole file.
    const QByteArray head = f.peek(4);
    if (head.startsWith("PK\x03\x04")) {
        f.close();
        return readXlsx(path, sheet, stop);
    }
    const QString label = QFileInfo(path).fileName();
    // Asked before readAll so that a huge file is not loaded just to be refused. readCsv tests
    // again for callers that hand it bytes directly.
    if (f.size() > SheetFile::kMaxBytes)
        tooLarge(label, bytesLimit());
    return readCsv(f.readAll(), label, stop);
}

// Settles which sign is the decimal one, checks the grouping, rewrites the text with a point and
// checks its form before converting. `value` is written on success only, and empty text is a
// failure, not zero.
bool parseNumber(const QString& input, bool decimalComma, double* value)
{
    QString t = input.trimmed();
    t.remove(u' ');
    t.remove(QChar(0x00A0));
    if (t.isEmpty())
        return false;
    const qsizetype lastComma = t.lastIndexOf(u',');
    const qsizetype lastPoint = t.lastIndexOf(u'.');
    QChar decimal = decimalComma ? u',' : u'.';
    if (lastComma >= 0 && lastPoint >= 0) {
        // With both signs present the later one is the decimal: "1.234,50" and "1,234.50" both
        // give 1234.5, whatever the file's convention.
        decimal = lastComma > lastPoint ? u',' : u'.';
    } else if (lastComma >= 0 || lastPoint >= 0) {
        const QChar c = lastComma >= 0 ? u',' : u'.';
        const qsizetype at = std::max(lastComma, lastPoint);
        const QChar other = c == u',' ? u'.' : u',';
        if (t.count(c) > 1)
            decimal = other; // "1.234.567": groups of thousands
        else if (t.size() - at - 1 != 3)
            decimal = c; // "12,5" or "1.25": only a decimal separator reads so
        // "1.234" or "1,234" could be either: the file's convention decides.
    }
    // With exactly three digits behind a single sign the convention has decided: "1,234" is 1.234
    // with the decimal comma and 1234 without it.
    const QChar thousands = decimal == u',' ? u'.' : u',';
    // Thousands separators must stand between groups of three digits.
    const qsizetype decimalAt = t.lastIndexOf(decimal);
    const QString whole = decimalAt >= 0 ? t.left(decimalAt) : t;
    if (whole.contains(thousands)) {
        // The sign is taken off so that it does not count as a digit of the first group. "12.34,5"
        // is refused because 34 is no group of three, and "1234.567,8" because the first group has
        // four digits.
        const QStringList groups = QString(whole).remove(u'-').remove(u'+').split(thousands);
        for (int i = 1; i < groups.size(); ++i) {
            if (groups.at(i).size() != 3)
                return false;
        }
        if (groups.first().isEmpty() || groups.first().size() > 3)
            return false;
    }
    // Must come after the group check, which needs the separators in place.
    t.remove(thousands);
    if (decimal == u',')
        t.replace(u',', u'.');
    // Digits with at most one '.', an optional sign in front and an optional exponent.
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-'))
        ++i;
    // Digits are counted so that a lone sign or point is refused.
    int digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.' && !point)
            point = true;
        else
            break;
    }
    if (!digits)
        return false;
    // An exponent needs at least one digit: "1E+05" passes and "1e" does not.
    if (i < t.size() && (t.at(i) == u'e' || t.at(i) == u'E')) {
        ++i;
        if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-'))
            ++i;
        const qsizetype start = i;
        while (i < t.size() && t.at(i) >= u'0' && t.at(i) <= u'9')
            ++i;
        if (i == start)
            return false;
    }
    // Anything left over makes the text no number, so "12 TL" is refused instead of being read as
    // 12.
    if (i != t.size())
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // The form was right, but the value may still be too large for a double, as in "1e999".
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

} // namespace SheetFile
