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

QString fontKey(const ReportFont& f)
{
    return u"%1|%2|%3%4%5"_s.arg(f.family)
        .arg(f.pointSize)
        .arg(int(f.bold))
        .arg(int(f.italic))
        .arg(int(f.underline));
}

} // namespace

QFont toQFont(const ReportFont& f)
{
    QFont font(f.family);
    font.setPointSizeF(f.pointSize);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

// --- measuring -------------------------------------------------------------------------

struct MmMetrics::Entry
{
    QFontMetricsF metrics;
    QHash<QString, double> widths;
};

MmMetrics::MmMetrics()
{
    auto image = std::make_unique<QImage>(8, 8, QImage::Format_ARGB32);
    const int dpm = int(std::lround(measureDpi / mmPerInch * 1000));
    image->setDotsPerMeterX(dpm);
    image->setDotsPerMeterY(dpm);
    m_device = std::move(image);
}

MmMetrics::~MmMetrics() = default;

MmMetrics::Entry& MmMetrics::entry(const ReportFont& font)
{
    const QString key = fontKey(font);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        it = m_entries.insert(key, std::make_shared<Entry>(
                                       Entry{QFontMetricsF(toQFont(font), m_device.get()), {}}));
    return *it.value();
}

double MmMetrics::lineSpacing(const ReportFont& font)
{
    return entry(font).metrics.lineSpacing() * mmPerInch / measureDpi;
}

double MmMetrics::ascent(const ReportFont& font)
{
    return entry(font).metrics.ascent() * mmPerInch / measureDpi;
}

double MmMetrics::width(const ReportFont& font, const QString& text)
{
    return entry(font).metrics.horizontalAdvance(text) * mmPerInch / measureDpi;
}

QStringList MmMetrics::wrap(const ReportFont& font, const QString& text, double width)
{
    Entry& e = entry(font);
    const double limit = width * measureDpi / mmPerInch;
    QStringList out;
    const QStringList paragraphs = text.split(u'\n');
    for (QString para : paragraphs) {
        if (para.endsWith(u'\r'))
            para.chop(1);
        if (e.metrics.horizontalAdvance(para) <= limit) {
            out.append(para);
            continue;
        }
        QString line;
        const QStringList words = para.split(u' ');
        for (const QString& word : words) {
            const QString candidate = line.isEmpty() ? word : line + u' ' + word;
            if (e.metrics.horizontalAdvance(candidate) <= limit) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty())
                out.append(line);
            line = word;
            // A word longer than the line is broken where it must.
            while (line.size() > 1 && e.metrics.horizontalAdvance(line) > limit) {
                qsizetype n = line.size() - 1;
                while (n > 1 && e.metrics.horizontalAdvance(line.left(n)) > limit)
                    --n;
                out.append(line.left(n));
                line = line.mid(n);
            }
        }
        out.append(line);
    }
    return out;
}

// --- painting --------------------------------------------------------------------------

PagePainter::PagePainter(const PreparedReport& report, QPaintDevice* device, double pxPerMm)
    : m_report(report)
    , m_device(device)
    , m_scale(pxPerMm)
{
}

PagePainter::~PagePainter() = default;

PagePainter::FontEntry& PagePainter::font(int style)
{
    auto it = m_fonts.find(style);
    if (it == m_fonts.end()) {
        QFont f = toQFont(m_report.style(style).font);
        // Point sizes are relative to the device's resolution; the wanted size is in mm.
        const double dpi = m_device->logicalDpiY();
        f.setPointSizeF(m_report.style(style).font.pointSize * mmPerInch * m_scale / dpi);
        const QFontMetricsF metrics(f, m_device);
        it = m_fonts.insert(style,
                            std::make_shared<FontEntry>(FontEntry{f, metrics, metrics.maxWidth()}));
    }
    return *it.value();
}

void PagePainter::paint(QPainter& p, int pageIndex, const QPointF& origin,
                        const std::function<bool(const PreparedItem&, const QString&)>& mark)
{
    const PreparedPage items = m_report.page(pageIndex);
    const double s = m_scale;
    const auto pt = [&](double x, double y) { return QPointF(origin.x() + x * s, origin.y() + y * s); };
    const auto pen = [&](const PreparedStyle& st) {
        QPen pen(st.frameColor.isValid() ? st.frameColor : QColor(Qt::black));
        pen.setWidthF(qMax(1.0, st.frameWidth * s));
        pen.setCapStyle(Qt::SquareCap);
        return pen;
    };
    for (const PreparedItem& it : items) {
        const PreparedStyle& st = m_report.style(it.style);
        const QRectF box(pt(it.x, it.y), QSizeF(it.w * s, it.h * s));
        switch (it.kind) {
        case PreparedItem::Line:
            p.setPen(pen(st));
            p.drawLine(pt(it.x, it.y), pt(it.x + it.w, it.y + it.h));
            break;
        case PreparedItem::Picture: {
            const QImage img = m_report.image(it.picture);
            if (img.isNull())
                break;
            QRectF target = box;
            if (it.flags & PreparedItem::KeepAspect) {
                QSizeF size = img.size();
                size.scale(box.size(), Qt::KeepAspectRatio);
                target = QRectF(box.topLeft(), size);
                target.moveCenter(box.center());
            }
            p.drawImage(target, img);
            break;
        }
        case PreparedItem::Rect:
        case PreparedItem::Text: {
            if (st.fillColor.isValid())
                p.fillRect(box, st.fillColor);
            QString text;
            if (it.kind == PreparedItem::Text) {
                text = m_report.text(it, pageIndex);
                if (mark && mark(it, text))
                    p.fillRect(box, QColor(255, 230, 0, 160));
            }
            if (st.frameSides != FrameNone) {
                p.setPen(pen(st));
                if (st.frameSides == FrameAll) {
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(box);
                } else {
                    if (st.frameSides & FrameLeft)
                        p.drawLine(box.topLeft(), box.bottomLeft());
                    if (st.frameSides & FrameTop)
                        p.drawLine(box.topLeft(), box.topRight());
                    if (st.frameSides & FrameRight)
                        p.drawLine(box.topRight(), box.bottomRight());
                    if (st.frameSides & FrameBottom)
                        p.drawLine(box.bottomLeft(), box.bottomRight());
                }
            }
            if (text.isEmpty())
                break;
            FontEntry& fe = font(it.style);
            p.setFont(fe.font);
            p.setPen(st.textColor.isValid() ? st.textColor : QColor(Qt::black));
            const QRectF inner = box.adjusted(textPaddingX * s, textPaddingY * s,
                                              -textPaddingX * s, -textPaddingY * s);
            const double lineH = fe.metrics.lineSpacing();
            const QStringList lines = text.split(u'\n');
            const double textH = lines.size() * lineH - fe.metrics.leading();
            double top = inner.top();
            if (st.vAlign == VAlign::Center)
                top = inner.top() + (inner.height() - textH) / 2;
            else if (st.vAlign == VAlign::Bottom)
                top = inner.bottom() - textH;
            double baseline = top + fe.metrics.ascent();
            // Text wider than its box is cut at the box, as on paper; the prepared text keeps
            // it whole for exports and find. Only long texts are measured.
            bool clipped = false;
            for (const QString& line : lines) {
                if (line.size() * fe.maxCharWidth > inner.width() &&
                    fe.metrics.horizontalAdvance(line) > inner.width() + 0.5) {
                    clipped = true;
                    break;
                }
            }
            if (clipped) {
                p.save();
                p.setClipRect(box, Qt::IntersectClip);
            }
            for (const QString& line : lines) {
                double x = inner.left();
                if (st.hAlign == HAlign::Right || st.hAlign == HAlign::Center) {
                    const double w = fe.metrics.horizontalAdvance(line);
                    x = st.hAlign == HAlign::Right ? inner.right() - w
                                                   : inner.left() + (inner.width() - w) / 2;
                }
                p.drawText(QPointF(x, baseline), line);
                baseline += lineH;
            }
            if (clipped)
                p.restore();
            break;
        }
        }
    }
}
