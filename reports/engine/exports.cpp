/*
 * Turns a prepared report into a PDF, RTF, xlsx, CSV or plain text file, or sends it to a printer.
 * PDF and printing paint the pages through PagePainter; CSV and xlsx share SheetLayout, which must
 * measure the whole report before it hands out rows page by page; RTF places the items by their
 * page coordinates, and plain text maps them onto a grid of character cells. The file exports
 * report through Progress, whose Cancelled exception they turn into a false result, while failures
 * leave as ReportError. The target is replaced through QSaveFile, so an old file survives until
 * the new one is complete.
 */
#include "reports/engine/exports.h"

#include "reports/engine/painter.h"
#include "reports/engine/prepared.h"

#include "data/format.h"
#include "data/money.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// RTF measures in twips, 1440 to the inch, so 10 mm become 567 after rounding.
constexpr double twipsPerMm = 1440 / 25.4;
// Also sets the painter's scale in pdf(): 1200 / 25.4, about 47.24 device units per millimetre.
constexpr int pdfDpi = 1200;

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Being noreturn, it ends the caller's path: code after a failed check may rely on the file or
// workbook being there.
[[noreturn]] void cannotWrite(const QString& path, const QString& why)
{
    throw ReportError(u"Cannot write %1: %2"_s.arg(shown(path), why));
}

/// Writes a text file in one go: nothing half-written is left behind.
void writeFile(const QString& path, const QByteArray& data)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(). When
    // cannotWrite() throws, the destructor discards the temporary file and the old target stays.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        cannotWrite(path, f.errorString());
    // The order matters: after a short write commit() isn't called, so incomplete data never
    // replaces the target.
    if (f.write(data) != data.size() || !f.commit())
        cannotWrite(path, f.errorString());
}

// QPageSize describes the sheet upright and the orientation turns it: 297 x 210 mm is passed as
// 210 x 297 plus Landscape. The margins are zero because item positions count from the paper's
// edge.
QPageLayout pageLayout(const QSizeF& mm)
{
    if (mm.width() > mm.height())
        return QPageLayout(QPageSize(mm.transposed(), QPageSize::Millimeter),
                           QPageLayout::Landscape, QMarginsF());
    return QPageLayout(QPageSize(mm, QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF());
}

bool isRepeatedBand(quint8 band)
{
    return band == quint8(BandKind::PageHeader) || band == quint8(BandKind::PageFooter);
}

// Carries no data; it only unwinds from Progress::step() to the export function, which must catch
// it so that a cancel comes back as false instead of an exception.
struct Cancelled
{
};

/// Reports progress, page by page; cancelling stops the export before anything is written.
class Progress
{
public:
    // Keeps a reference to the callback, which must outlive this object. The total is at least 1,
    // so an empty report doesn't hand the callback a zero to divide by.
    Progress(const ReportExport::ProgressFn& fn, int total)
        : m_fn(fn)
        , m_total(qMax(1, total))
    {}
    void step()
    {
        // Counts first, so the callback sees 1 after the first page. The value is capped at the
        // total; an empty callback means no reporting and no cancelling, and a callback returning
        // false cancels.
        ++m_done;
        if (m_fn && !m_fn(qMin(m_done, m_total), m_total))
            throw Cancelled{};
    }

private:
    const ReportExport::ProgressFn& m_fn;
    int m_total;
    int m_done = 0;
};

bool isHeadingBand(quint8 band)
{
    return band == quint8(BandKind::ColumnHeader) || band == quint8(BandKind::DetailHeader);
}

bool isTableBand(quint8 band)
{
    return isHeadingBand(band) || band == quint8(BandKind::MasterData) ||
           band == quint8(BandKind::DetailData);
}

/// One line of a table-like export: the texts of one text line of one band, each in its
/// column (nullptr where the line has nothing).
struct SheetRow
{
    // The cells point into the PreparedPage given to SheetLayout::rows(), so that page must stay
    // alive while the row is used. There are at least as many cells as columns, and more when
    // place() had to append.
    int page = 0;
    bool heading = false;
    std::vector<const PreparedItem*> cells;
};

/// The columns of a table-like export and the rows of each page in them. Columns come from
/// the report's table (column headers and data bands): their texts' left edges, those within
/// a millimetre taken as one. Every text then goes to the column it overlaps most, so that a
/// total stands under its heading and a title or a header field falls into the table's
/// columns rather than making new ones. Page headers and footers and repeated column headers
/// are left out.
class SheetLayout
{
public:
    // Call measure() once before rows(), then rows() in page order: the columns come from the
    // first, and the column header to keep is remembered between calls of the second.
    explicit SheetLayout(const PreparedReport& report)
        : m_report(report)
    {}

    /// Reads every page once for the columns.
    void measure(Progress& progress)
    {
        // Keys are left edges in tenths of a millimetre, so tiny differences fall together (12.34
        // and 12.31 both give 123), and the map hands them out from left to right.
        std::map<int, double> edges; // x in 1/10 mm -> widest text there (mm)
        std::map<int, double> tableEdges;
        for (int p = 0; p < m_report.pageCount(); ++p) {
            for (const PreparedItem& it : m_report.page(p)) {
                if (it.kind != PreparedItem::Text || isRepeatedBand(it.band))
                    continue;
                // A new edge starts with width 0, so the maximum below works from the first text
                // on.
                double& w =
                    (isTableBand(it.band) ? tableEdges : edges)[int(std::lround(it.x * 10))];
                w = qMax(w, double(it.w));
            }
            progress.step();
        }
        // Texts outside the table count only when the report has no table texts at all; otherwise
        // a title's left edge would add a column.
        if (!tableEdges.empty())
            edges = std::move(tableEdges);
        // Each edge is compared with the left edge its column began with, not with the last edge
        // merged, so a column can't creep to the right. Edges 100, 108 and 115 give columns at 100
        // and 115, since 115 is more than 10 tenths from 100.
        for (const auto& [x, w] : edges) {
            if (!m_lefts.empty() && x - m_lefts.back() <= 10) {
                m_widths.back() = qMax(m_widths.back(), w);
                continue;
            }
            m_lefts.push_back(x);
            m_widths.push_back(w);
        }
        // Without any text there is still one column, 20 mm wide, so that callers needn't handle
        // an empty layout.
        if (m_lefts.empty()) {
            m_lefts.push_back(0);
            m_widths.push_back(20);
        }
    }

    int columnCount() const { return int(m_lefts.size()); }
    // The index isn't checked; it must lie between 0 and columnCount() - 1.
    double columnWidth(int c) const { return m_widths[size_t(c)]; }

    /// The rows of one page, in order.
    std::vector<SheetRow> rows(int page, const PreparedPage& items)
    {
        // Pointers into items are sorted instead of copies, and they end up in the returned rows.
        std::vector<const PreparedItem*> sorted;
        for (const PreparedItem& it : items) {
            if (it.kind != PreparedItem::Text || isRepeatedBand(it.band))
                continue;
            // The first column header met sets m_headerRow; header texts with another row number
            // are then skipped, on this page and on later ones. Texts of that first header share
            // its number and all stay.
            if (it.band == quint8(BandKind::ColumnHeader)) {
                if (m_headerRow >= 0 && it.row != m_headerRow)
                    continue;
                m_headerRow = it.row;
            }
            sorted.push_back(&it);
        }
        // Puts the texts of one band together, then orders them from top to bottom and left to
        // right. The loop below depends on it, because it only compares a text with the line
        // currently open.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const PreparedItem* a, const PreparedItem* b) {
                             if (a->row != b->row)
                                 return a->row < b->row;
                             if (a->y != b->y)
                                 return a->y < b->y;
                             return a->x < b->x;
                         });
        std::vector<SheetRow> out;
        // These describe the open line: its band, the top of its first text and how far below that
        // top another text may start and still belong to it.
        qint32 band = -1;
        double lineTop = 0;
        double sameLine = 0;
        for (const PreparedItem* it : sorted) {
            // Texts whose tops lie within half a line of the line's first text share it.
            if (it->row != band || it->y >= lineTop + sameLine) {
                out.push_back(SheetRow{page, isHeadingBand(it->band),
                                       std::vector<const PreparedItem*>(m_lefts.size())});
                band = it->row;
                lineTop = it->y;
                // Half the first text's height, held between 0.5 and 3 mm: a 5 mm text lets in
                // tops less than 2.5 mm lower, while a 20 mm memo stops at 3 mm and doesn't
                // swallow the lines beside it.
                sameLine = qBound(0.5, it->h / 2.0, 3.0);
            }
            place(out.back(), it);
        }
        return out;
    }

private:
    /// The column a text stands in: where its text starts for a left-aligned one, ends for a
    /// right-aligned one (an amount under its heading), its middle when centred.
    int columnOf(const PreparedItem& it, const PreparedStyle& st) const
    {
        // The anchor lies 1 mm inside the box so that a text touching the next column stays in its
        // own: right-aligned at 20 mm with a width of 30 mm it is 49, short of a column starting
        // at 50. It also absorbs left edges that measure() merged.
        double anchor = it.x + 1;
        if (st.hAlign == HAlign::Right)
            anchor = it.x + it.w - 1;
        else if (st.hAlign == HAlign::Center)
            anchor = it.x + it.w / 2;
        // Finds the last column starting at or before the anchor; m_lefts must be ascending, as
        // measure() leaves it. With lefts 0, 200 and 500, a key of 490 gives column 1. A text left
        // of the first column goes to column 0.
        const int key = int(std::lround(anchor * 10));
        auto at = std::upper_bound(m_lefts.begin(), m_lefts.end(), key);
        return at == m_lefts.begin() ? 0 : int(at - m_lefts.begin()) - 1;
    }

    void place(SheetRow& row, const PreparedItem* it) const
    {
        int c = columnOf(*it, m_report.style(it->style));
        // A column already taken on this line: the next free one to the right.
        while (c < int(row.cells.size()) && row.cells[size_t(c)])
            ++c;
        // No free column is left to the right, so the row grows by a cell rather than losing the
        // text. Such cells lie beyond columnCount().
        if (c >= int(row.cells.size())) {
            row.cells.push_back(it);
            return;
        }
        row.cells[size_t(c)] = it;
    }

    // Held by reference, so the report must outlive the layout.
    const PreparedReport& m_report;
    // Left edges in tenths of a millimetre, ascending; m_widths runs parallel to it but holds
    // millimetres.
    std::vector<int> m_lefts;
    std::vector<double> m_widths;
    // Row number of the column header that is kept, or -1 until one is met; it lasts across pages.
    qint32 m_headerRow = -1;
};

/// The decimals a number pattern shows ("##,###.00" -> 2); -1 for general notation.
int decimalsOf(const QString& pattern)
{
    // An empty pattern gives -1, which callers must tell from 0, the answer for a pattern without
    // a point.
    if (pattern.isEmpty())
        return -1;
    const qsizetype dot = pattern.indexOf(u'.');
    if (dot < 0)
        return 0;
    // Counts both "0" and "#" after the point and passes over anything else, so "0.0#" and "0.00
    // %" both give 2.
    int n = 0;
    for (qsizetype i = dot + 1; i < pattern.size(); ++i) {
        if (pattern[i] == u'0' || pattern[i] == u'#')
            ++n;
    }
    return n;
}

/// A stored amount may carry binary noise (4706.21418762207): it goes out rounded as shown.
double shownNumber(const PreparedItem& it, const PreparedStyle& st)
{
    // Without a pattern there is nothing to round to, and the number goes out as stored.
    const int decimals = decimalsOf(st.numberFormat);
    return decimals < 0 ? it.number : Money::roundTo(it.number, decimals);
}

// --- CSV -------------------------------------------------------------------------------

QString csvField(const QString& s)
{
    // Quotes are added only where a separator, a quote or a line break would split or garble the
    // field. The text a;b "c" becomes "a;b ""c""", with the inner quotes doubled.
    if (!s.contains(u';') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r'))
        return s;
    QString q = s;
    q.replace(u"\""_s, u"\"\""_s);
    return u'"' + q + u'"';
}

// --- RTF -------------------------------------------------------------------------------

QByteArray rtfText(const QString& s)
{
    // Everything returned is plain ASCII, so the result doesn't depend on the code page the reader
    // assumes.
    QByteArray out;
    out.reserve(s.size() + 8);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\n') {
            // A line break instead of a new paragraph keeps the text in one paragraph and so in
            // one frame. The space after the control word ends it and isn't shown.
            out += "\\line ";
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u < 0x20) {
            // Other control characters, carriage returns among them, are dropped.
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

// RTF lengths are whole numbers, so the result is rounded: 210 mm become 11906.
QByteArray tw(double mm)
{
    return QByteArray::number(qint64(std::lround(mm * twipsPerMm)));
}

// Builds the document body first and the header last, because writing the body is what fills the
// font and colour tables that the header lists.
class RtfWriter
{
public:
    RtfWriter(const PreparedReport& r, Progress& progress)
        : m_r(r)
        , m_progress(progress)
    {}
    QByteArray run();

private:
    int font(const QString& family);
    int color(const QColor& c);
    QByteArray frame(const PreparedItem& it, const PreparedStyle& st, const QString& text);
    QByteArray shape(const PreparedItem& it, const PreparedStyle& st);
    QByteArray picture(const PreparedItem& it);

    const PreparedReport& m_r;
    Progress& m_progress;
    // A font's position here is its \f number, so entries may be appended but not reordered or
    // removed once text refers to them.
    QStringList m_fonts;
    QList<QRgb> m_colors;
};

// Returns the table index of a family and adds the family on first use.
int RtfWriter::font(const QString& family)
{
    qsizetype i = m_fonts.indexOf(family);
    if (i < 0) {
        m_fonts.append(family);
        i = m_fonts.size() - 1;
    }
    return int(i);
}

// An invalid colour counts as black. Transparency is dropped, since the table holds only red,
// green and blue.
int RtfWriter::color(const QColor& c)
{
    const QRgb rgb = c.isValid() ? c.rgb() : qRgb(0, 0, 0);
    qsizetype i = m_colors.indexOf(rgb);
    if (i < 0) {
        m_colors.append(rgb);
        i = m_colors.size() - 1;
    }
    return int(i) + 1; // 0 is the automatic colour
}

// Places a text as a paragraph at a fixed position measured from the page's corner. The minus
// after \absh makes the height exact instead of a minimum, and both sizes are at least 1 mm, so a
// box without height doesn't end up as zero.
QByteArray RtfWriter::frame(const PreparedItem& it, const PreparedStyle& st, const QString& text)
{
    QByteArray o = "{\\pard\\plain\\pvpg\\phpg\\posx" + tw(it.x) + "\\posy" + tw(it.y) + "\\absw" +
                   tw(qMax(1.0f, it.w)) + "\\absh-" + tw(qMax(1.0f, it.h)) +
                   "\\nowrap\\dxfrtext0\\dfrmtxtx" + tw(textPaddingX) + "\\dfrmtxty" +
                   tw(textPaddingY);
    // The two arrays belong together by index: the control word at i draws the side whose bit is
    // at i.
    static const char* const sides[] = {"\\brdrl", "\\brdrt", "\\brdrr", "\\brdrb"};
    static const int bits[] = {FrameLeft, FrameTop, FrameRight, FrameBottom};
    for (int i = 0; i < 4; ++i) {
        if (st.frameSides & bits[i])
            o += QByteArray(sides[i]) + "\\brdrs\\brdrw" + tw(qMax(0.05, st.frameWidth)) +
                 "\\brdrcf" + QByteArray::number(color(st.frameColor));
    }
    if (st.fillColor.isValid())
        o += "\\cbpat" + QByteArray::number(color(st.fillColor));
    switch (st.hAlign) {
    case HAlign::Left:
        o += "\\ql";
        break;
    case HAlign::Center:
        o += "\\qc";
        break;
    case HAlign::Right:
        o += "\\qr";
        break;
    case HAlign::Justify:
        o += "\\qj";
        break;
    }
    // \fs counts half points, so 10.5 pt becomes 21.
    o += "\\f" + QByteArray::number(font(st.font.family)) + "\\fs" +
         QByteArray::number(qint64(std::lround(st.font.pointSize * 2)));
    if (st.font.bold)
        o += "\\b";
    if (st.font.italic)
        o += "\\i";
    if (st.font.underline)
        o += "\\ul";
    // The space ends the \cf number. Without it a text beginning with digits would run into it:
    // colour 1 and the text 2024 would read as \cf12024.
    o += "\\cf" + QByteArray::number(color(st.textColor)) + ' ' + rtfText(text) + "\\par}\n";
    return o;
}

// Draws a line or a rectangle as a drawing object placed relative to the page, bypassing the
// paragraph flow.
QByteArray RtfWriter::shape(const PreparedItem& it, const PreparedStyle& st)
{
    // A line's width or height may be negative, depending on its direction, but a shape needs its
    // left, top, right and bottom in order.
    const double x1 = qMin(it.x, it.x + it.w), x2 = qMax(it.x, it.x + it.w);
    const double y1 = qMin(it.y, it.y + it.h), y2 = qMax(it.y, it.y + it.h);
    const bool line = it.kind == PreparedItem::Line;
    const QColor c = st.frameColor.isValid() ? st.frameColor : QColor(Qt::black);
    const auto sp = [](const char* n, const QByteArray& v) {
        return "{\\sp{\\sn " + QByteArray(n) + "}{\\sv " + v + "}}";
    };
    QByteArray o = "{\\shp{\\*\\shpinst\\shpleft" + tw(x1) + "\\shptop" + tw(y1) + "\\shpright" +
                   tw(x2) + "\\shpbottom" + tw(y2) +
                   "\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpz0";
    o += sp("shapeType", line ? "20" : "1");
    // Ordering the corners lost the line's slope. It rises when exactly one of the two sizes is
    // negative: 40 wide and -10 high needs the flip, while -40 and -10 is the same falling
    // diagonal as 40 and 10.
    if (line && ((it.w < 0) != (it.h < 0)))
        o += sp("fFlipV", "1");
    // Shape colours are single numbers with red in the lowest byte and blue in the highest: pure
    // red is 255, pure blue 16711680.
    o += sp("lineColor",
            QByteArray::number(qRed(c.rgb()) | qGreen(c.rgb()) << 8 | qBlue(c.rgb()) << 16));
    // Line widths are in EMU, 36000 to the millimetre: 0.5 mm gives 18000.
    o += sp("lineWidth", QByteArray::number(qint64(std::lround(st.frameWidth * 36000))));
    // A rectangle is filled and outlined by default, so a missing fill or frame has to be switched
    // off explicitly.
    if (!line) {
        if (st.fillColor.isValid()) {
            const QRgb f = st.fillColor.rgb();
            o += sp("fillColor", QByteArray::number(qRed(f) | qGreen(f) << 8 | qBlue(f) << 16));
        } else {
            o += sp("fFilled", "0");
        }
        if (st.frameSides == FrameNone)
            o += sp("fLine", "0");
    }
    o += "}}\n";
    return o;
}

// A null image gives no output at all, and the rest of the page goes on.
QByteArray RtfWriter::picture(const PreparedItem& it)
{
    const QImage img = m_r.image(it.picture);
    if (img.isNull())
        return QByteArray();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    // Only the image's proportions matter here; scaling turns the size into millimetres. An 800 x
    // 400 image in a 40 x 40 mm box becomes 40 x 20 mm with KeepAspect and 40 x 40 mm without.
    QSizeF size = img.size();
    size.scale(QSizeF(it.w, it.h),
               (it.flags & PreparedItem::KeepAspect) ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
    // \picw and \pich give the size in pixels, the goal values the size on paper in twips. The PNG
    // bytes follow as hexadecimal text.
    return "{\\pard\\plain\\pvpg\\phpg\\posx" + tw(it.x) + "\\posy" + tw(it.y) + "\\absw" +
           tw(it.w) + "\\absh-" + tw(it.h) + "{\\pict\\pngblip\\picw" +
           QByteArray::number(img.width()) + "\\pich" + QByteArray::number(img.height()) +
           "\\picwgoal" + tw(size.width()) + "\\pichgoal" + tw(size.height()) + ' ' + png.toHex() +
           "}\\par}\n";
}

QByteArray RtfWriter::run()
{
    // Collected apart from the header, whose tables are complete only after the last page.
    QByteArray body;
    for (int p = 0; p < m_r.pageCount(); ++p) {
        if (p > 0)
            body += "\\page\n";
        const PreparedPage items = m_r.page(p);
        for (const PreparedItem& it : items) {
            const PreparedStyle& st = m_r.style(it.style);
            switch (it.kind) {
            case PreparedItem::Text: {
                // Fill and frame as a shape below, text in a frame above: word processors
                // draw frame borders around the text only, not the whole box.
                if (st.fillColor.isValid() || st.frameSides != FrameNone) {
                    // Changing the kind of the copy is enough to make shape() draw a rectangle;
                    // position, size and style stay those of the text.
                    PreparedItem box = it;
                    box.kind = PreparedItem::Rect;
                    body += shape(box, st);
                }
                // The shape already carries fill and frame, so they are cleared in a copy of the
                // style to keep frame() from drawing them again.
                PreparedStyle plain = st;
                plain.frameSides = FrameNone;
                plain.fillColor = QColor();
                body += frame(it, plain, m_r.text(it, p));
                break;
            }
            case PreparedItem::Line:
            case PreparedItem::Rect:
                body += shape(it, st);
                break;
            case PreparedItem::Picture:
                body += picture(it);
                break;
            }
        }
        // An empty paragraph anchors the page's frames and shapes.
        body += "\\pard\\plain\\fs2\\par\n";
        // May throw Cancelled; so far everything exists only in memory.
        m_progress.step();
    }
    const QSizeF page = m_r.pageSize;
    QByteArray head = "{\\rtf1\\ansi\\ansicpg1254\\deff0\\uc1\n{\\fonttbl";
    // Walks the list in order because the number must match what font() returned. Names are
    // escaped like text, since a brace or a letter outside ASCII would break the table.
    for (int i = 0; i < m_fonts.size(); ++i)
        head += "{\\f" + QByteArray::number(i) + "\\fnil " + rtfText(m_fonts.at(i)) + ";}";
    // \deff0 refers to font 0, so the table needs that entry even when no text was written.
    if (m_fonts.isEmpty())
        head += "{\\f0\\fnil DejaVu Sans;}";
    // The lone semicolon is entry 0, the automatic colour, which is why color() returns its index
    // plus one.
    head += "}\n{\\colortbl;";
    for (QRgb c : m_colors)
        head += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) +
                "\\blue" + QByteArray::number(qBlue(c)) + ';';
    head += "}\n{\\info{\\title " + rtfText(m_r.title) + "}}\n";
    // The margins are zero and the paper size is given for both the document and the section, so
    // that page coordinates start at the paper's corner.
    head += "\\paperw" + tw(page.width()) + "\\paperh" + tw(page.height()) +
            (page.width() > page.height() ? "\\landscape" : "") +
            "\\margl0\\margr0\\margt0\\margb0\\sectd\\pgwsxn" + tw(page.width()) + "\\pghsxn" +
            tw(page.height()) + "\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0\n";
    return head + body + "}\n";
}

// --- xlsx ------------------------------------------------------------------------------

/// Our display patterns in the workbook's number format language: a literal "%" must not
/// multiply by a hundred there.
QByteArray excelFormat(const QString& pattern)
{
    QByteArray out;
    for (QChar c : pattern) {
        if (c == u'#' || c == u'0' || c == u',' || c == u'.')
            out += char(c.unicode());
        else if (c == u'%')
            out += "\\%";
        else
            out += '\\' + QString(c).toUtf8();
    }
    return out;
}

QString sheetName(const QString& title)
{
    // A sheet name may not contain these characters or be longer than 31, or the workbook library
    // rejects it. "Fatura 01/2024" becomes "Fatura 01_2024", and a blank title falls back to
    // "Rapor".
    QString s = title;
    static const QString bad = u"[]:*?/\\"_s;
    for (QChar& c : s) {
        if (bad.contains(c))
            c = u'_';
    }
    s = s.trimmed().left(31);
    return s.isEmpty() ? u"Rapor"_s : s;
}

// --- Plain text ------------------------------------------------------------------------

/// The characters whose average width makes one cell of the text grid.
const QString cellSample = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"_s;
/// The finest grid: past this a tiny font would spread the rest over hundreds of columns.
constexpr double minTextCellWidth = 25.4 / 20;

/// The grid of one report: a cell as wide as an average character of its narrowest font,
/// so that every text takes about as many cells as it has characters.
struct TextGrid
{
    // The starting values are upper limits: textGrid() lowers the cell width and sameLine for
    // smaller fonts but leaves the line height alone.
    double cellWidth = ReportExport::textCellWidth;
    double lineHeight = ReportExport::textCellHeight;
    /// Text lines whose tops lie closer than this share a line.
    double sameLine = ReportExport::textCellHeight / 2;
};

// Looks at the fonts of the whole report, so that columns line up from page to page.
TextGrid textGrid(const PreparedReport& report, MmMetrics& metrics)
{
    // Collects each style once, so its font is measured once however many texts use it. Blank
    // texts are ignored, as their font would narrow the grid for nothing.
    QSet<int> used;
    for (int p = 0; p < report.pageCount(); ++p) {
        for (const PreparedItem& it : report.page(p)) {
            if (it.kind == PreparedItem::Text && !it.text.trimmed().isEmpty())
                used.insert(it.style);
        }
    }
    TextGrid g;
    for (int s : used) {
        const ReportFont& font = report.style(s).font;
        g.cellWidth = qMin(g.cellWidth, metrics.width(font, cellSample) / cellSample.size());
        g.sameLine = qMin(g.sameLine, metrics.lineSpacing(font) / 2);
    }
    // Applied after the minimum over all fonts: an average of 1 mm is raised to 1.27 mm, 20 cells
    // to the inch.
    g.cellWidth = qMax(g.cellWidth, minTextCellWidth);
    return g;
}

/// A control character (a tab, a form feed from a memo) would break the page's layout.
QString plainLine(QString s)
{
    // Replaces one character by one blank, so the text keeps its length and the positions worked
    // out from it still hold.
    for (QChar& c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return s;
}

/// One line of one text, where the page prints it.
struct TextPiece
{
    double top = 0;  ///< mm
    double left = 0; ///< the box's left edge (mm): the order on the line
    // Keeps texts with the same left edge in the order in which the page lists them.
    int order = 0;
    int from = 0; ///< the box's inner edges in cells
    int to = 0;
    HAlign align = HAlign::Left;
    QString text;
};

/// One page as lines of text: text lines whose tops nearly agree share a grid line, each
/// further line of the page takes at least one grid line more, and blank space keeps about
/// its height. On a line the texts keep their order and at least one blank between them:
/// a text that would run into the one before it moves right, never is it cut.
QStringList textPage(const PreparedReport& report, int page, const TextGrid& grid,
                     MmMetrics& metrics)
{
    // Must be complete and sorted before the rows are formed, because those hold pointers into it
    // that any later growth or sorting would upset.
    std::vector<TextPiece> pieces;
    const PreparedPage items = report.page(page);
    for (const PreparedItem& it : items) {
        if (it.kind != PreparedItem::Text)
            continue;
        const QString t = report.text(it, page);
        if (t.trimmed().isEmpty())
            continue;
        const PreparedStyle& st = report.style(it.style);
        const QStringList lines = t.split(u'\n');
        const double lineH = metrics.lineSpacing(st.font);
        const double innerTop = it.y + textPaddingY;
        const double innerH = it.h - 2 * textPaddingY;
        // With 18 mm of inner height and two lines of 4 mm, a centred text starts 5 mm down and a
        // bottom one 10 mm. A text taller than its box gives a negative offset and starts above
        // the inner edge.
        double top = innerTop;
        if (st.vAlign == VAlign::Center)
            top = innerTop + (innerH - lines.size() * lineH) / 2;
        else if (st.vAlign == VAlign::Bottom)
            top = innerTop + innerH - lines.size() * lineH;
        for (int k = 0; k < lines.size(); ++k) {
            TextPiece piece;
            piece.top = top + k * lineH;
            piece.left = it.x;
            piece.order = int(pieces.size());
            // With cells of 2 mm, an inner edge at 30 mm is cell 15. The right edge is never left
            // of the left one, even when the box is narrower than its padding.
            piece.from = int(std::lround((it.x + textPaddingX) / grid.cellWidth));
            piece.to =
                qMax(piece.from, int(std::lround((it.x + it.w - textPaddingX) / grid.cellWidth)));
            piece.align = st.hAlign;
            piece.text = plainLine(lines.at(k));
            pieces.push_back(piece);
        }
    }
    // Ordering by top lets the rows be formed in one pass; stable, so pieces at the same height
    // stay in page order.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const TextPiece& a, const TextPiece& b) { return a.top < b.top; });

    // Lines: blank space counts a line once it is about three quarters of one.
    std::vector<std::vector<const TextPiece*>> rows;
    double rowTop = 0;
    for (const TextPiece& piece : pieces) {
        // The distance is taken from the row's first piece, so a series of slightly lower texts
        // can't stretch a row without end.
        if (rows.empty() || piece.top - rowTop >= grid.sameLine) {
            const double above = rows.empty() ? qMax(0.0, piece.top) : piece.top - rowTop;
            // With a line height of 4 mm, a gap of 4 gives 1 and no blank line, while 7 gives 2
            // and one blank line. One is subtracted because the new row itself takes up a line;
            // the first row has none before it, so a top at 3 mm already gives one blank line.
            const int skip = int(std::floor(above / grid.lineHeight + 0.25));
            const int blank = rows.empty() ? skip : qMax(0, skip - 1);
            // Adds the blank rows, which stay empty, and one more for the piece below.
            rows.resize(rows.size() + size_t(blank) + 1);
            rowTop = piece.top;
        }
        rows.back().push_back(&piece);
    }

    QStringList out;
    for (std::vector<const TextPiece*>& row : rows) {
        std::stable_sort(row.begin(), row.end(), [](const TextPiece* a, const TextPiece* b) {
            if (a->left != b->left)
                return a->left < b->left;
            return a->order < b->order;
        });
        QString line;
        for (const TextPiece* piece : row) {
            const int size = int(piece->text.size());
            // Between cells 10 and 20, a text of 5 starts at 10 left-aligned, 15 right-aligned and
            // 12 centred. One of 13 gets 8 when centred: floor rounds -1.5 down to -2.
            int at = piece->from;
            if (piece->align == HAlign::Right)
                at = piece->to - size;
            else if (piece->align == HAlign::Center)
                at = piece->from + int(std::floor((piece->to - piece->from - size) / 2.0));
            // The first text may start at 0, which also catches negative starts: 12 characters
            // ending at cell 8 would begin at -4. Later ones start one blank after the text
            // before, so the padding count below can't be negative.
            const int earliest = line.isEmpty() ? 0 : int(line.size()) + 1;
            at = qMax(at, earliest);
            line += QString(at - int(line.size()), u' ');
            line += piece->text;
        }
        // Also removes blanks the texts themselves ended with.
        while (line.endsWith(u' '))
            line.chop(1);
        out.append(line);
    }
    return out;
}

} // namespace

namespace ReportExport {

QString filterText(TfrExportFilter::Kind kind)
{
    switch (kind) {
    case TfrExportFilter::Rtf:
        return u"RTF belgesi (*.rtf)"_s;
    case TfrExportFilter::Xlsx:
        return u"Excel çalışma kitabı (*.xlsx)"_s;
    case TfrExportFilter::Csv:
        return u"CSV, noktalı virgülle ayrılmış (*.csv)"_s;
    case TfrExportFilter::Text:
        return u"Metin dosyası (*.txt)"_s;
    case TfrExportFilter::Pdf:
        return u"PDF belgesi (*.pdf)"_s;
    }
    return QString();
}

QString suffix(TfrExportFilter::Kind kind)
{
    // The suffix comes without its dot; a value outside the enum gives an empty string.
    switch (kind) {
    case TfrExportFilter::Rtf:
        return u"rtf"_s;
    case TfrExportFilter::Xlsx:
        return u"xlsx"_s;
    case TfrExportFilter::Csv:
        return u"csv"_s;
    case TfrExportFilter::Text:
        return u"txt"_s;
    case TfrExportFilter::Pdf:
        return u"pdf"_s;
    }
    return QString();
}

// True means the file was written and false that the user cancelled or the kind is unknown;
// failures are thrown by the export called.
bool write(const PreparedReport& report, TfrExportFilter::Kind kind, const QString& path,
           const ProgressFn& progress)
{
    switch (kind) {
    case TfrExportFilter::Rtf:
        return rtf(report, path, progress);
    case TfrExportFilter::Xlsx:
        return xlsx(report, path, progress);
    case TfrExportFilter::Csv:
        return csv(report, path, progress);
    case TfrExportFilter::Text:
        return text(report, path, progress);
    case TfrExportFilter::Pdf:
        return pdf(report, path, progress);
    }
    return false;
}

bool pdf(const PreparedReport& report, const QString& path, const ProgressFn& progressFn)
{
    // Written beside the target first, so that a failure or a cancel leaves no half-written
    // file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, file.errorString());
    // Remembered in a flag because the painter and the writer have to finish before the file can
    // be dropped.
    bool cancelled = false;
    {
        // The inner block ends the writer before commit(), so that nothing is still to be written
        // to the file when it replaces the target.
        QPdfWriter writer(&file);
        writer.setResolution(pdfDpi);
        writer.setCreator(u"Veltra"_s);
        writer.setTitle(report.title);
        writer.setPageLayout(pageLayout(report.pageSize));
        QPainter p;
        if (!p.begin(&writer))
            cannotWrite(path, u"the PDF could not be started"_s);
        PagePainter pages(report, &writer, pdfDpi / 25.4);
        Progress progress(progressFn, report.pageCount());
        try {
            for (int i = 0; i < report.pageCount(); ++i) {
                // The writer starts with a page already open, so a new one is asked for only
                // between pages.
                if (i > 0)
                    writer.newPage();
                pages.paint(p, i, QPointF());
                progress.step();
            }
        } catch (const Cancelled&) {
            cancelled = true;
        } catch (...) {
            // The painter is ended before its device goes away, then the error travels on; the
            // uncommitted file is discarded.
            p.end();
            throw;
        }
        // After a cancel the output is thrown away, so a failing end is of no interest then.
        if (!p.end() && !cancelled)
            cannotWrite(path, u"the PDF could not be finished"_s);
    }
    if (cancelled) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        cannotWrite(path, file.errorString());
    return true;
}

bool csv(const PreparedReport& report, const QString& path, const ProgressFn& progressFn)
{
    try {
        // Twice the page count, because measure() and the loop below each step once per page.
        Progress progress(progressFn, report.pageCount() * 2);
        SheetLayout layout(report);
        layout.measure(progress);
        // Numbers with the decimal comma and without grouping, as spreadsheets read them.
        const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
        QString out;
        QStringList cells;
        for (int p = 0; p < report.pageCount(); ++p) {
            // Kept in a variable for the whole loop, as the rows point into it.
            const PreparedPage items = report.page(p);
            for (const SheetRow& row : layout.rows(p, items)) {
                cells.clear();
                for (const PreparedItem* it : row.cells) {
                    if (!it) {
                        cells.append(QString());
                        continue;
                    }
                    const PreparedStyle& st = report.style(it->style);
                    // Only numbers shown with decimals are rewritten; dates, whole numbers and
                    // numbers without a pattern go out as printed. With "##,###.00", 1234.5
                    // becomes 1234,50, which needs no quotes since the separator is a semicolon.
                    if ((it->flags & PreparedItem::HasNumber) &&
                        !(it->flags & PreparedItem::IsDate) && decimalsOf(st.numberFormat) > 0) {
                        const QString pattern =
                            u"0."_s + QString(decimalsOf(st.numberFormat), u'0');
                        cells.append(Format::number(shownNumber(*it, st), pattern, turkish));
                    } else {
                        cells.append(csvField(report.text(*it, p)));
                    }
                }
                out += cells.join(u';');
                out += u"\r\n"_s;
            }
            progress.step();
        }
        // The byte order mark lets spreadsheets read the Turkish letters right.
        writeFile(path, "\xEF\xBB\xBF" + out.toUtf8());
    } catch (const Cancelled&) {
        return false;
    }
    return true;
}

bool text(const PreparedReport& report, const QString& path, const ProgressFn& progressFn)
{
    try {
        Progress progress(progressFn, report.pageCount());
        MmMetrics metrics;
        // One grid for all pages, worked out before the first is laid out.
        const TextGrid grid = textGrid(report, metrics);
        QString out;
        for (int p = 0; p < report.pageCount(); ++p) {
            // A form feed stands between pages, not after the last.
            if (p > 0)
                out += u'\f';
            const QStringList lines = textPage(report, p, grid, metrics);
            for (const QString& line : lines) {
                out += line;
                out += u'\n';
            }
            progress.step();
        }
        writeFile(path, out.toUtf8());
    } catch (const Cancelled&) {
        return false;
    }
    return true;
}

bool rtf(const PreparedReport& report, const QString& path, const ProgressFn& progressFn)
{
    try {
        Progress progress(progressFn, report.pageCount());
        RtfWriter w(report, progress);
        // run() finishes before writeFile() starts, so a cancel never touches the target.
        writeFile(path, w.run());
    } catch (const Cancelled&) {
        return false;
    }
    return true;
}

bool xlsx(const PreparedReport& report, const QString& path, const ProgressFn& progressFn)
{
    // As in csv(), measuring and writing each count every page once.
    Progress progress(progressFn, report.pageCount() * 2);
    SheetLayout layout(report);
    try {
        layout.measure(progress);
    } catch (const Cancelled&) {
        return false;
    }

    // Opened before the workbook is built, so an unwritable target shows at once and not after a
    // long export.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, file.errorString());
    // The workbook library writes to a path of its own, so it works in a temporary folder and the
    // finished file is copied through QSaveFile. The folder is removed when this goes out of
    // scope.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        cannotWrite(path, u"no temporary folder"_s);
    // options.tmpdir points into this array, so it must live until the workbook is closed.
    const QByteArray tmpDir = QFile::encodeName(tmp.path());
    const QByteArray target = QFile::encodeName(tmp.filePath(u"out.xlsx"_s));
    lxw_workbook_options options{};
    // Only the current row is kept in memory, which means rows must be written from top to bottom;
    // r below only ever grows.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpDir.constData());
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(target.constData(), &options);
    if (!wb)
        cannotWrite(path, u"the workbook could not be started"_s);
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName(report.title).toUtf8().constData());
    // The width is in characters, taken as 2 mm each: a 30 mm column gets 15, and none gets fewer
    // than 4.
    for (int c = 0; c < layout.columnCount(); ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), qMax(4.0, layout.columnWidth(c) / 2.0),
                             nullptr);

    enum class Cell { Text, Number, Date };
    // One format per look, shared by its cells; without this each cell would add a format to the
    // workbook. The workbook owns the formats and frees them when it closes.
    QHash<QString, lxw_format*> formats;
    const auto formatOf = [&](const PreparedStyle& st, Cell cell) -> lxw_format* {
        // The key must name everything the code below sets, or two looks would share a format. The
        // pattern counts only for numbers, so texts don't multiply formats over it.
        const QString key = u"%1|%2|%3|%4|%5"_s.arg(int(st.font.bold))
                                .arg(int(st.font.italic))
                                .arg(int(st.hAlign))
                                .arg(int(cell))
                                .arg(cell == Cell::Number ? st.numberFormat : QString());
        auto it = formats.constFind(key);
        if (it != formats.constEnd())
            return it.value();
        lxw_format* f = workbook_add_format(wb);
        if (st.font.bold)
            format_set_bold(f);
        if (st.font.italic)
            format_set_italic(f);
        if (st.hAlign == HAlign::Right)
            format_set_align(f, LXW_ALIGN_RIGHT);
        else if (st.hAlign == HAlign::Center)
            format_set_align(f, LXW_ALIGN_CENTER);
        if (cell == Cell::Number && !st.numberFormat.isEmpty())
            format_set_num_format(f, excelFormat(st.numberFormat).constData());
        if (cell == Cell::Date)
            format_set_num_format(f, "dd.mm.yyyy"); // the Turkish short date
        formats.insert(key, f);
        return f;
    };

    // Days are counted from 30 December 1899 in a workbook.
    const qint64 dayZero = QDate(1899, 12, 30).toJulianDay();
    lxw_row_t r = 0;
    bool frozen = false;
    bool cancelled = false;
    try {
        for (int p = 0; p < report.pageCount() && r < LXW_ROW_MAX; ++p) {
            const PreparedPage items = report.page(p);
            for (const SheetRow& row : layout.rows(p, items)) {
                if (r >= LXW_ROW_MAX)
                    break;
                for (size_t c = 0; c < row.cells.size(); ++c) {
                    const PreparedItem* it = row.cells[c];
                    if (!it)
                        continue;
                    const PreparedStyle& st = report.style(it->style);
                    // Tested before HasNumber, so that a date carrying both flags isn't written as
                    // a plain number. The number is a Julian day: 2460311, 1 January 2024, less
                    // 2415019 gives 45292.
                    if (it->flags & PreparedItem::IsDate) {
                        worksheet_write_number(ws, r, lxw_col_t(c),
                                               double(qint64(it->number) - dayZero),
                                               formatOf(st, Cell::Date));
                    } else if (it->flags & PreparedItem::HasNumber) {
                        worksheet_write_number(ws, r, lxw_col_t(c), shownNumber(*it, st),
                                               formatOf(st, Cell::Number));
                    } else {
                        const QByteArray s = report.text(*it, p).toUtf8();
                        worksheet_write_string(ws, r, lxw_col_t(c), s.constData(),
                                               formatOf(st, Cell::Text));
                    }
                }
                // The table's heading stays in view while the rows scroll.
                if (row.heading && !frozen && r < 30) {
                    worksheet_freeze_panes(ws, r + 1, 0);
                    frozen = true;
                }
                // Counts across pages, so the pages follow one another on a single sheet.
                ++r;
            }
            progress.step();
        }
    } catch (const Cancelled&) {
        cancelled = true;
    }
    // Closed after a cancel as well, because this is what frees the workbook; the file it writes
    // then goes away with the temporary folder.
    const lxw_error err = workbook_close(wb);
    if (cancelled)
        return false;
    if (err != LXW_NO_ERROR)
        cannotWrite(path, QString::fromUtf8(lxw_strerror(err)));
    // decodeName() reverses the encodeName() above, so both sides mean the same file.
    QFile made(QFile::decodeName(target));
    if (!made.open(QIODevice::ReadOnly))
        cannotWrite(path, made.errorString());
    const QByteArray data = made.readAll();
    if (file.write(data) != data.size() || !file.commit())
        cannotWrite(path, file.errorString());
    return true;
}

// Pages count from 0 and both ends are included; the offset shifts the whole page to make up for
// the printer's feed.
void print(const PreparedReport& report, QPrinter& printer, const QPointF& offsetMm, int first,
           int last)
{
    // Full page puts the origin at the paper's corner instead of the printable area's, to match
    // the item positions. It and the layout are set before begin(), as they shape the first page.
    printer.setFullPage(true);
    printer.setPageLayout(pageLayout(report.pageSize));
    if (!report.title.isEmpty())
        printer.setDocName(report.title);
    // In a report of 5 pages, 0 to 99 becomes 0 to 4. A last page before the first prints just the
    // first.
    first = qBound(0, first, report.pageCount() - 1);
    last = qBound(first, last, report.pageCount() - 1);
    QPainter p;
    if (!p.begin(&printer))
        throw ReportError(u"The printer could not be started"_s);
    // Uses the printer's own resolution: at 600 dpi a millimetre is about 23.6 dots, so an offset
    // of 2 mm moves the page by about 47.
    const double pxPerMm = printer.resolution() / 25.4;
    PagePainter pages(report, &printer, pxPerMm);
    const QPointF origin(offsetMm.x() * pxPerMm, offsetMm.y() * pxPerMm);
    for (int i = first; i <= last; ++i) {
        if (i > first)
            printer.newPage();
        pages.paint(p, i, origin);
    }
    p.end();
}

} // namespace ReportExport
