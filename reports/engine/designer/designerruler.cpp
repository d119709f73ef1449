/*
 * Paints a millimetre scale that stays in step with the canvas beside it. Each repaint asks the
 * canvas for its scale and selection and turns sheet millimetres into ruler pixels with at(), so
 * no scroll or zoom state is kept here. Repaints are asked for by the canvas's viewChanged signal
 * and by setPointer, which stores the one coordinate that matters to this orientation.
 */
#include "reports/engine/designer/designerruler.h"

#include "reports/engine/designer/designercanvas.h"

#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr int thickness = 22;
}

DesignerRuler::DesignerRuler(Qt::Orientation orientation, DesignerCanvas* canvas, QWidget* parent)
    : QWidget(parent)
    , m_orientation(orientation)
    , m_canvas(canvas)
{
    setObjectName(orientation == Qt::Horizontal ? u"horizontalRuler"_s : u"verticalRuler"_s);
    if (orientation == Qt::Horizontal)
        setFixedHeight(thickness);
    else
        setFixedWidth(thickness);
    connect(canvas, &DesignerCanvas::viewChanged, this, qOverload<>(&QWidget::update));
}

QSize DesignerRuler::sizeHint() const
{
    return QSize(thickness, thickness);
}

void DesignerRuler::setPointer(const QPointF& mm)
{
    m_pointer = m_orientation == Qt::Horizontal ? mm.x() : mm.y();
    m_hasPointer = true;
    update();
}

double DesignerRuler::at(double mm) const
{
    const QPointF pt = m_orientation == Qt::Horizontal ? QPointF(mm, 0) : QPointF(0, mm);
    // The viewport and the ruler are separate widgets, so the point goes through global
    // coordinates to get from one widget's origin to the other's.
    const QPoint global = m_canvas->viewport()->mapToGlobal(m_canvas->toView(pt));
    const QPoint local = mapFromGlobal(global);
    return m_orientation == Qt::Horizontal ? local.x() : local.y();
}

void DesignerRuler::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool horizontal = m_orientation == Qt::Horizontal;
    const int length = horizontal ? width() : height();
    p.fillRect(rect(), QColor(0xf1, 0xf3, 0xf5));
    p.setPen(QColor(0xb0, 0xb8, 0xc0));
    if (horizontal)
        p.drawLine(0, height() - 1, width(), height() - 1);
    else
        p.drawLine(width() - 1, 0, width() - 1, height());

    const double ppm = m_canvas->pixelsPerMm();
    // Without a positive scale the divisions below would have no meaning, so the background and
    // edge line are all that is drawn.
    if (ppm <= 0)
        return;
    // The selection's extent, shaded.
    const QRectF sel = m_canvas->selectionExtent();
    if (!sel.isNull()) {
        const double a = at(horizontal ? sel.left() : sel.top());
        const double b = at(horizontal ? sel.right() : sel.bottom());
        // A selection with no extent along this axis still shows, as a band one pixel wide.
        const QRectF band = horizontal ? QRectF(a, 0, std::max(1.0, b - a), thickness - 1)
                                       : QRectF(0, a, thickness - 1, std::max(1.0, b - a));
        p.fillRect(band, QColor(0xcf, 0xe3, 0xf7));
    }

    // Ticks: a labelled one at least 48 px apart, small ones no closer than 4 px.
    double major = 5;
    // At 4 px per mm, 5 mm gives 20 px and 10 mm gives 40 px, both too tight, so 20 mm (80 px)
    // gets the labels and the small ticks fall every 1 mm. If even 500 mm is too tight, 500 is
    // used.
    for (double step : {5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
        major = step;
        if (step * ppm >= 48)
            break;
    }
    double minor = major;
    for (double m : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0}) {
        // The small step must divide the major one, or the loop would step over labelled ticks.
        if (m * ppm >= 4 && std::fmod(major, m) == 0) {
            minor = m;
            break;
        }
    }

    // The millimetres under the ruler's two ends; rounding outwards to whole minor steps keeps the
    // loop to the visible part.
    const double first = (0 - at(0)) / ppm;
    const double last = (length - at(0)) / ppm;
    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    const long from = long(std::floor(first / minor));
    const long to = long(std::ceil(last / minor));
    for (long i = from; i <= to; ++i) {
        const double mm = i * minor;
        const double pos = std::round(at(mm)) + 0.5;
        // These are doubles, so nearness to a multiple is tested, with half a minor step as the
        // tolerance.
        const bool isMajor = std::abs(std::remainder(mm, major)) < minor / 2;
        const bool isHalf = !isMajor && std::abs(std::remainder(mm, major / 2)) < minor / 2;
        const int tick = isMajor ? thickness - 4 : isHalf ? 7 : 4;
        p.setPen(QColor(0x60, 0x6c, 0x78));
        if (horizontal)
            p.drawLine(QPointF(pos, thickness - 1 - tick), QPointF(pos, thickness - 1));
        else
            p.drawLine(QPointF(thickness - 1 - tick, pos), QPointF(thickness - 1, pos));
        if (isMajor) {
            const QString label = QString::number(std::lround(mm));
            p.setPen(QColor(0x37, 0x47, 0x4f));
            if (horizontal) {
                p.drawText(QPointF(pos + 2, 10), label);
            } else {
                p.save();
                p.translate(10, pos + 2);
                p.rotate(90);
                p.drawText(QPointF(0, 0), label);
                p.restore();
            }
        }
    }
    if (m_hasPointer) {
        const double pos = at(m_pointer);
        p.setPen(QColor(0xd3, 0x2f, 0x2f));
        if (horizontal)
            p.drawLine(QPointF(pos, 0), QPointF(pos, thickness));
        else
            p.drawLine(QPointF(0, pos), QPointF(thickness, pos));
    }
}
