/*
 * Measures report text in millimetres and draws prepared pages on a paint device. MmMetrics
 * measures on a tiny image of fixed resolution, so line breaks and widths do not depend on where
 * the page is shown. PagePainter::paint() walks the items of a page twice: first to collect fills,
 * pictures and strokes, which it draws in that order, then to place the texts. Text goes out as
 * ready glyphs where the font allows it and through QPainter's own text drawing otherwise. Both
 * classes keep the fonts they made, since building fonts and metrics per item would be slow.
 */
#include "reports/engine/painter.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Measuring at a high resolution keeps hinting out of the layout.
constexpr int measureDpi = 1200;
constexpr double mmPerInch = 25.4;

} // namespace

// The three flags share one integer, a bit each: bold and underlined gives 1 + 4 = 5.
size_t qHash(const ReportFont& f, size_t seed) noexcept
{
    return qHashMulti(seed, f.family, f.pointSize,
                      int(f.bold) | int(f.italic) << 1 | int(f.underline) << 2);
}

QFont toQFont(const ReportFont& f)
{
    QFont font(f.family);
    font.setPointSizeF(f.pointSize);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    // Without hinting, glyph widths grow in step with the size, so lines broken at the measuring
    // resolution still fit when drawn at another one.
    font.setHintingPreference(QFont::PreferNoHinting);
    // With kerning off, the width of a line is the sum of its characters' advances, which is how
    // PagePainter::glyphs() places them.
    font.setKerning(false);
    return font;
}

// --- measuring -------------------------------------------------------------------------

struct MmMetrics::Entry
{
    // One font's metrics on the measuring device, with the widths of texts already measured in it,
    // in measuring pixels.
    QFontMetricsF metrics;
    QHash<QString, double> widths;
};

MmMetrics::MmMetrics()
{
    // Nothing is drawn on this image; it lends its resolution to the font metrics, so 8 x 8 pixels
    // are enough.
    auto image = std::make_unique<QImage>(8, 8, QImage::Format_ARGB32);
    // Qt takes the resolution in dots per metre: 1200 / 25.4 * 1000 is 47244.09, rounded to 47244.
    const int dpm = int(std::lround(measureDpi / mmPerInch * 1000));
    image->setDotsPerMeterX(dpm);
    image->setDotsPerMeterY(dpm);
    m_device = std::move(image);
}

MmMetrics::~MmMetrics() = default;

MmMetrics::Entry& MmMetrics::entry(const ReportFont& font)
{
    // A run of calls with one font skips the hash lookup. m_last may point into the entry because
    // the entry is held by shared_ptr and stays where it is when the hash grows.
    if (m_last && font == m_lastFont)
        return *m_last;
    auto it = m_entries.find(font);
    if (it == m_entries.end())
        it = m_entries.insert(
            font, std::make_shared<Entry>(Entry{QFontMetricsF(toQFont(font), m_device.get()), {}}));
    m_lastFont = font;
    m_last = it.value().get();
    return *m_last;
}

double MmMetrics::lineSpacing(const ReportFont& font)
{
    // From measuring pixels to millimetres: a spacing of 200 pixels is 200 * 25.4 / 1200 = 4.23
    // mm.
    return entry(font).metrics.lineSpacing() * mmPerInch / measureDpi;
}

double MmMetrics::ascent(const ReportFont& font)
{
    return entry(font).metrics.ascent() * mmPerInch / measureDpi;
}

namespace {

/// The advance of a text in measuring pixels; texts repeat from record to record (names,
/// units), so their widths are kept, up to a bound.
double advance(const QFontMetricsF& metrics, QHash<QString, double>& cache, const QString& text)
{
    auto it = cache.constFind(text);
    if (it != cache.constEnd())
        return it.value();
    // The bound holds per font. Emptying the whole cache costs a few repeated measurements and
    // needs no record of which text was used last.
    if (cache.size() >= 20000)
        cache.clear();
    const double w = metrics.horizontalAdvance(text);
    cache.insert(text, w);
    return w;
}

} // namespace

double MmMetrics::width(const ReportFont& font, const QString& text)
{
    Entry& e = entry(font);
    return advance(e.metrics, e.widths, text) * mmPerInch / measureDpi;
}

QStringList MmMetrics::wrap(const ReportFont& font, const QString& text, double width)
{
    Entry& e = entry(font);
    // The limit is turned into measuring pixels once, so the loops below compare without
    // converting: 50 mm is about 2362 pixels.
    const double limit = width * measureDpi / mmPerInch;
    QStringList out;
    const QStringList paragraphs = text.split(u'\n');
    for (QString para : paragraphs) {
        // Text with "\r\n" breaks leaves a "\r" at the end of each paragraph, which would
        // otherwise be measured and kept in the line.
        if (para.endsWith(u'\r'))
            para.chop(1);
        // A paragraph that fits is taken over unchanged, blanks included. Whole paragraphs go
        // through the width cache because they recur; the trial lines below are measured directly
        // and do not fill it.
        if (advance(e.metrics, e.widths, para) <= limit) {
            out.append(para);
            continue;
        }
        QString line;
        // Two blanks in a row give an empty word between them, so joining with single blanks
        // restores them within a line.
        const QStringList words = para.split(u' ');
        for (const QString& word : words) {
            const QString candidate = line.isEmpty() ? word : line + u' ' + word;
            if (e.metrics.horizontalAdvance(candidate) <= limit) {
                line = candidate;
                continue;
            }
            // The word does not fit behind what is there: the line so far is finished and the word
            // starts the next one. With an empty line there is nothing to finish, as when the
            // first word is too long.
            if (!line.isEmpty())
                out.append(line);
            line = word;
            // A word longer than the line is broken where it must.
            while (line.size() > 1 && e.metrics.horizontalAdvance(line) > limit) {
                // Looks for the longest beginning that fits, starting one character short of the
                // whole. It stops at one character even if that is too wide, so each round takes
                // something off and the loop ends for a width of zero too.
                qsizetype n = line.size() - 1;
                while (n > 1 && e.metrics.horizontalAdvance(line.left(n)) > limit)
                    --n;
                out.append(line.left(n));
                // The rest stays in line, and the next words may still join it.
                line = line.mid(n);
            }
        }
        // Whatever is left ends the paragraph, so a paragraph gives at least one line.
        out.append(line);
    }
    return out;
}

// --- painting --------------------------------------------------------------------------

namespace {

/// A stroke of a frame or a line, in device pixels, with the style whose pen draws it.
struct Segment
{
    int style;
    QPointF a;
    QPointF b;
};

/// Joins the strokes of one pen that continue each other on one level or upright line: the
/// bottom frames of a row of cells become one line, which keeps PDFs small and fast.
QList<Segment> mergeSegments(QList<Segment> segs)
{
    const auto horizontal = [](const Segment& s) { return qAbs(s.a.y() - s.b.y()) < 0.01; };
    const auto vertical = [](const Segment& s) { return qAbs(s.a.x() - s.b.x()) < 0.01; };
    // Turns strokes to run left to right or top to bottom, so that a is the start and b the end in
    // the sorting and joining below.
    for (Segment& sg : segs) {
        if ((horizontal(sg) && sg.a.x() > sg.b.x()) || (vertical(sg) && sg.a.y() > sg.b.y()))
            std::swap(sg.a, sg.b);
    }
    QList<Segment> out;
    out.reserve(segs.size());
    QList<Segment> hs, vs;
    for (const Segment& sg : segs) {
        if (horizontal(sg))
            hs.append(sg);
        else if (vertical(sg))
            vs.append(sg);
        else
            out.append(sg);
    }
    const auto mergeLine = [&](QList<Segment>& list, bool isH) {
        // Sorts by pen, then by level, then by start: strokes that can join become neighbours, and
        // comparing with the last one put out is enough.
        std::sort(list.begin(), list.end(), [isH](const Segment& l, const Segment& r) {
            if (l.style != r.style)
                return l.style < r.style;
            const double lk = isH ? l.a.y() : l.a.x(), rk = isH ? r.a.y() : r.a.x();
            if (qAbs(lk - rk) >= 0.01)
                return lk < rk;
            return (isH ? l.a.x() : l.a.y()) < (isH ? r.a.x() : r.a.y());
        });
        for (const Segment& sg : list) {
            if (!out.isEmpty()) {
                Segment& last = out.last();
                // The last stroke in out may be a slanted one or come from the pass over the other
                // direction, so its own direction is tested as well as its level.
                const bool sameLine = last.style == sg.style &&
                                      (isH ? horizontal(last) && qAbs(last.a.y() - sg.a.y()) < 0.01
                                           : vertical(last) && qAbs(last.a.x() - sg.a.x()) < 0.01);
                const double end = isH ? last.b.x() : last.b.y();
                const double begin = isH ? sg.a.x() : sg.a.y();
                // Strokes from 0 to 50 and from 50 to 80 on one level become 0 to 80; with the
                // second starting at 60 the gap is kept and both remain.
                if (sameLine && begin <= end + 0.01) {
                    // The larger end counts, because a stroke may lie inside the one before: 0 to
                    // 100 followed by 20 to 40 stays 0 to 100.
                    if (isH)
                        last.b.setX(qMax(end, sg.b.x()));
                    else
                        last.b.setY(qMax(end, sg.b.y()));
                    continue;
                }
            }
            out.append(sg);
        }
    };
    mergeLine(hs, true);
    mergeLine(vs, false);
    return out;
}

} // namespace

// The report is kept by reference and the device by pointer, so both must live as long as this
// object is used. A change of zoom needs a new painter, as cached fonts are made for this scale.
PagePainter::PagePainter(const PreparedReport& report, QPaintDevice* device, double pxPerMm)
    : m_report(report)
    , m_device(device)
    , m_scale(pxPerMm)
{}

PagePainter::~PagePainter() = default;

// Looks up the entry by style number first and by font second, and builds it when both miss.
// Returned references stay valid while the painter lives, because entries are shared pointers that
// are not removed.
PagePainter::FontEntry& PagePainter::font(int style)
{
    auto it = m_fonts.find(style);
    if (it == m_fonts.end()) {
        const ReportFont& rf = m_report.style(style).font;
        // Styles that differ in alignment or frame share their font.
        if (auto same = m_fontsByFont.constFind(rf); same != m_fontsByFont.constEnd())
            return *m_fonts.insert(style, same.value()).value();
        QFont f = toQFont(rf);
        // Point sizes are relative to the device's resolution; the wanted size is in mm.
        const double dpi = m_device->logicalDpiY();
        // The device's resolution cancels out: with 96 dpi and 96 / 25.4 pixels per mm, 10 points
        // stay 10, and at double zoom they become 20.
        f.setPointSizeF(rf.pointSize * mmPerInch * m_scale / dpi);
        const QFontMetricsF metrics(f, m_device);
        auto entry = std::make_shared<FontEntry>(FontEntry{f, metrics, metrics.maxWidth(), {}, {}});
        // Glyphs straight from the font file: no shaping per text, which is what makes long
        // exports fast. Underlined text goes through the painter's own text drawing.
        if (!rf.underline) {
            // An underlined font leaves raw invalid, which glyphs() takes as the sign to refuse.
            // Otherwise the size is set in pixels to match the QFont above: 10 points at 96 dpi
            // are 10 / 72 * 96 = 13.3 pixels.
            entry->raw = QRawFont::fromFont(toQFont(rf));
            if (entry->raw.isValid())
                entry->raw.setPixelSize(rf.pointSize / 72.0 * mmPerInch * m_scale);
        }
        // Counted before the insertion, so ids start at 1 and grow with the fonts made.
        entry->id = int(m_fontsByFont.size()) + 1;
        m_fontsByFont.insert(rf, entry);
        it = m_fonts.insert(style, entry);
    }
    return *it.value();
}

bool PagePainter::glyphs(FontEntry& fe, const QString& line, std::vector<quint32>& indexes,
                         std::vector<double>& offsets, double& width)
{
    // After a return of false, indexes and offsets may hold part of the line and width is not set;
    // the caller has to measure the line itself.
    if (!fe.raw.isValid())
        return false;
    indexes.clear();
    offsets.clear();
    double x = 0;
    for (QChar c : line) {
        // Half of a surrogate pair has no glyph of its own, and the lookup here goes one QChar at
        // a time.
        if (c.isSurrogate())
            return false;
        auto g = fe.glyphs.constFind(c.unicode());
        if (g == fe.glyphs.constEnd()) {
            quint32 index = 0;
            int n = 1;
            if (!fe.raw.glyphIndexesForChars(&c, 1, &index, &n) || n != 1)
                return false;
            // Index 0 is a font's glyph for missing characters. A blank may have it, since nothing
            // needs to be seen there.
            if (index == 0 && !c.isSpace())
                return false; // not in this font: let the painter find one that has it
            QPointF advance;
            fe.raw.advancesForGlyphIndexes(&index, &advance, 1);
            g = fe.glyphs.insert(c.unicode(), {index, advance.x()});
        }
        indexes.push_back(g->first);
        // The offset is noted before the advance is added: advances of 5, 7 and 6 give offsets 0,
        // 5 and 12 and a width of 18.
        offsets.push_back(x);
        x += g->second;
    }
    width = x;
    return true;
}

void PagePainter::paint(QPainter& p, int pageIndex, const QPointF& origin,
                        const std::function<bool(const PreparedItem&, const QString&)>& mark)
{
    // A copy of the page, so it stays whole for both passes even if the report's cache drops the
    // page meanwhile.
    const PreparedPage items = m_report.page(pageIndex);
    const double s = m_scale;
    // On a fine device (PDF, printer) whole device units are finer than the eye can tell, and
    // a PDF's page text gets much shorter with whole numbers: every position is written out.
    const bool fine = s >= 20;
    const auto snap = [fine](double v) { return fine ? std::round(v) : v; };
    // Corners are rounded after adding origin and size, not the size by itself, so an edge at the
    // same place in two neighbouring items lands on the same device unit.
    const auto pt = [&](double x, double y) {
        return QPointF(snap(origin.x() + x * s), snap(origin.y() + y * s));
    };

    // Fills and pictures first, then every stroke, then the texts on top. Fills of one colour
    // go out together.
    QList<Segment> segments;
    std::vector<std::pair<QRgb, QList<QRectF>>> fills;
    const auto fill = [&](const QRectF& r, const QColor& c) {
        // Colours are painted in the order in which they first appear on the page: red, blue, red
        // draws both red areas and then the blue one over them.
        const QRgb rgba = c.rgba();
        for (auto& [colour, rects] : fills) {
            if (colour == rgba) {
                rects.append(r);
                return;
            }
        }
        fills.push_back({rgba, {r}});
    };
    std::vector<std::pair<QRectF, int>> pictures;
    for (const PreparedItem& it : items) {
        const PreparedStyle& st = m_report.style(it.style);
        const QRectF box(pt(it.x, it.y), pt(it.x + it.w, it.y + it.h));
        if (it.kind == PreparedItem::Line) {
            // For a line, w and h lead from its start to its end, so a slanted line needs nothing
            // special here. Its pen comes from the frame colour and width of its style.
            segments.append({it.style, pt(it.x, it.y), pt(it.x + it.w, it.y + it.h)});
            continue;
        }
        if (it.kind == PreparedItem::Picture) {
            const QImage img = m_report.image(it.picture);
            // A picture that could not be decoded leaves its place empty; the rest of the page is
            // still painted.
            if (img.isNull())
                continue;
            QRectF target = box;
            // A picture of 200 x 100 in a box of 60 x 60 is drawn as 60 x 30, with 15 free above
            // and below.
            if (it.flags & PreparedItem::KeepAspect) {
                QSizeF size = img.size();
                size.scale(box.size(), Qt::KeepAspectRatio);
                target = QRectF(box.topLeft(), size);
                target.moveCenter(box.center());
            }
            pictures.push_back({target, it.picture});
            continue;
        }
        if (st.fillColor.isValid())
            fill(box, st.fillColor);
        // mark receives the text as shown, with page numbers filled in. The highlight is half
        // transparent and goes in after the item's own fill.
        if (it.kind == PreparedItem::Text && mark && mark(it, m_report.text(it, pageIndex)))
            fill(box, QColor(255, 230, 0, 160));
        // Sides go in one by one instead of as a rectangle, so that mergeSegments() can join them
        // with those of neighbouring cells.
        if (st.frameSides & FrameLeft)
            segments.append({it.style, box.topLeft(), box.bottomLeft()});
        if (st.frameSides & FrameTop)
            segments.append({it.style, box.topLeft(), box.topRight()});
        if (st.frameSides & FrameRight)
            segments.append({it.style, box.topRight(), box.bottomRight()});
        if (st.frameSides & FrameBottom)
            segments.append({it.style, box.bottomLeft(), box.bottomRight()});
    }

    if (!fills.empty()) {
        p.save();
        // Without a pen drawRects() paints the areas alone; an outline would make them larger than
        // their boxes.
        p.setPen(Qt::NoPen);
        for (const auto& [colour, rects] : fills) {
            p.setBrush(QColor::fromRgba(colour));
            p.drawRects(rects.constData(), int(rects.size()));
        }
        p.restore();
    }
    for (const auto& [target, picture] : pictures)
        p.drawImage(target, m_report.image(picture));

    // The strokes of one pen go out together.
    int penStyle = -1;
    QList<QLineF> strokes;
    // Has to run before the pen changes and once after the loop, as the strokes gathered so far
    // belong to the pen that is set.
    const auto flushStrokes = [&] {
        if (!strokes.isEmpty())
            p.drawLines(strokes.constData(), int(strokes.size()));
        strokes.clear();
    };
    for (const Segment& sg : mergeSegments(segments)) {
        if (sg.style != penStyle) {
            flushStrokes();
            const PreparedStyle& st = m_report.style(sg.style);
            QPen pen(st.frameColor.isValid() ? st.frameColor : QColor(Qt::black));
            // At least one device pixel, so thin frames stay visible on a screen: 0.1 mm at 3.78
            // pixels per mm would be 0.38.
            pen.setWidthF(qMax(1.0, st.frameWidth * s));
            // Square caps reach half a pen width beyond the ends, which closes the corners where
            // two sides of a frame meet.
            pen.setCapStyle(Qt::SquareCap);
            p.setPen(pen);
            penStyle = sg.style;
        }
        strokes.append(QLineF(sg.a, sg.b));
    }
    flushStrokes();

    // Texts that need no clipping go out as one glyph run per font and colour: a PDF then
    // holds one text object for them instead of one per item.
    struct Batch
    {
        FontEntry* font = nullptr;
        QRgb color = 0;
        QList<quint32> indexes;
        QList<QPointF> positions;
    };
    std::vector<Batch> batches;
    const auto batchOf = [&](FontEntry& fe, QRgb color) -> Batch& {
        // Compared by id, so that styles sharing a font also share a batch.
        for (Batch& b : batches) {
            if (b.font->id == fe.id && b.color == color)
                return b;
        }
        // The reference is good until the next batch is added, as the vector may then move its
        // elements; take it anew for each line.
        batches.push_back(Batch{&fe, color, {}, {}});
        return batches.back();
    };
    std::vector<quint32> indexes;
    std::vector<double> offsets;

    int fontStyle = -1;
    QRgb textColor = 0;
    bool colorSet = false;
    // Sets font and pen just when they differ from the last ones set. colorSet starts as false
    // because the painter still has the pen of the strokes.
    const auto usePen = [&](const PreparedItem& it, QRgb color, FontEntry& fe) {
        if (it.style != fontStyle) {
            p.setFont(fe.font);
            fontStyle = it.style;
        }
        if (!colorSet || color != textColor) {
            p.setPen(QColor::fromRgba(color));
            textColor = color;
            colorSet = true;
        }
    };
    for (const PreparedItem& it : items) {
        if (it.kind != PreparedItem::Text)
            continue;
        const QString text = m_report.text(it, pageIndex);
        if (text.isEmpty())
            continue;
        const PreparedStyle& st = m_report.style(it.style);
        FontEntry& fe = font(it.style);
        const QRgb color = st.textColor.isValid() ? st.textColor.rgba() : qRgb(0, 0, 0);
        const QRectF box(pt(it.x, it.y), QSizeF(it.w * s, it.h * s));
        const QRectF inner =
            box.adjusted(textPaddingX * s, textPaddingY * s, -textPaddingX * s, -textPaddingY * s);
        const double lineH = fe.metrics.lineSpacing();
        const qsizetype lineCount = text.count(u'\n') + 1;
        // The last line has no gap below it: three lines with a spacing of 14 and a leading of 1
        // are 3 * 14 - 1 = 41 high.
        const double textH = lineCount * lineH - fe.metrics.leading();
        double top = inner.top();
        if (st.vAlign == VAlign::Center)
            top = inner.top() + (inner.height() - textH) / 2;
        else if (st.vAlign == VAlign::Bottom)
            top = inner.bottom() - textH;
        // Both ways of drawing take the baseline, not the top of the line.
        double baseline = top + fe.metrics.ascent();
        bool clipped = false;
        qsizetype from = 0;
        // The end of the text is let in too, so a text ending in "\n" has an empty last line, in
        // keeping with lineCount.
        while (from <= text.size()) {
            qsizetype to = text.indexOf(u'\n', from);
            if (to < 0)
                to = text.size();
            const QString line = text.mid(from, to - from);
            from = to + 1;
            double w = 0;
            const bool viaGlyphs = glyphs(fe, line, indexes, offsets, w);
            if (!viaGlyphs)
                w = fe.metrics.horizontalAdvance(line);
            // Alignments other than right and centre start at the left padding, justified text
            // included.
            double x = inner.left();
            if (st.hAlign == HAlign::Right)
                x = inner.right() - w;
            else if (st.hAlign == HAlign::Center)
                x = inner.left() + (inner.width() - w) / 2;
            // Text wider than its box is cut at the box, as on paper; the prepared text keeps
            // it whole for exports and find.
            const bool tooWide = w > inner.width() + 0.5;
            // tooWide allows half a pixel, so that rounding alone does not cause clipping. Batched
            // lines are drawn after the loop, outside this item's clip, which is why a line that
            // needs clipping cannot join a batch.
            if (viaGlyphs && !tooWide) {
                Batch& b = batchOf(fe, color);
                const double y = snap(baseline);
                for (size_t g = 0; g < indexes.size(); ++g) {
                    b.indexes.append(indexes[g]);
                    // Each glyph is rounded from its exact offset, so rounding errors do not add
                    // up along the line.
                    b.positions.append(QPointF(snap(x + offsets[g]), y));
                }
                baseline += lineH;
                continue;
            }
            usePen(it, color, fe);
            // The clip is set once per item, at the first line that is too wide, and holds for its
            // later lines drawn here. IntersectClip respects a clip the caller has set.
            if (!clipped && tooWide) {
                p.save();
                p.setClipRect(box, Qt::IntersectClip);
                clipped = true;
            }
            if (viaGlyphs) {
                QGlyphRun run;
                run.setRawFont(fe.raw);
                run.setGlyphIndexes(QList<quint32>(indexes.begin(), indexes.end()));
                QList<QPointF> positions;
                positions.reserve(qsizetype(offsets.size()));
                for (double o : offsets)
                    positions.append(QPointF(o, 0));
                // These positions count from the start of the line; drawGlyphRun() adds x and the
                // baseline.
                run.setPositions(positions);
                p.drawGlyphRun(QPointF(x, baseline), run);
            } else {
                p.drawText(QPointF(x, baseline), line);
            }
            baseline += lineH;
        }
        // restore() also takes back font and pen, so the remembered ones are dropped and the next
        // usePen() sets both again.
        if (clipped) {
            p.restore();
            fontStyle = -1;
            colorSet = false;
        }
    }
    for (Batch& b : batches) {
        if (b.indexes.isEmpty())
            continue;
        p.setPen(QColor::fromRgba(b.color));
        QGlyphRun run;
        run.setRawFont(b.font->raw);
        run.setGlyphIndexes(b.indexes);
        run.setPositions(b.positions);
        // Batch positions are already places on the device, so the run is drawn at the zero point.
        p.drawGlyphRun(QPointF(), run);
    }
}
