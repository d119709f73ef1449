/*
 * Paints the designer's icons in code on a square of 24 by 24 units, so no image files are needed.
 * designerIcon makes one pixmap for normal and one for double density and has draw paint the same
 * picture on both; draw picks the picture by name and shares a few helpers for pages, magnifiers,
 * arrows and alignment bars. Shapes painted later cover earlier ones, so the order of calls
 * matters. Only arrow and alignment restore the painter; after the other helpers the pen and brush
 * are changed.
 */
#include "reports/engine/designer/designericons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QColor ink(0x37, 0x47, 0x4f);
const QColor accent(0x1e, 0x78, 0xd7);
const QColor soft(0xcf, 0xe3, 0xf7);
// Also used for the guide lines of the alignment pictures, not only for the delete cross.
const QColor danger(0xc6, 0x28, 0x28);

// Round caps reach half the pen's width past each end of a line, so end points need that much room
// from the edge of the icon.
QPen pen(const QColor& c, double w = 1.6)
{
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

void page(QPainter& p, const QRectF& r)
{
    QPainterPath path;
    path.moveTo(r.topLeft());
    // The top right corner is cut off by 4 units, so the rectangle must be larger than that both
    // ways. For (4, 3, 13, 17) the cut runs from (13, 3) to (17, 7).
    path.lineTo(r.right() - 4, r.top());
    path.lineTo(r.right(), r.top() + 4);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(pen(ink, 1.3));
    p.setBrush(Qt::white);
    p.drawPath(path);
}

void magnifier(QPainter& p, const QPointF& c, double r)
{
    p.setPen(pen(ink, 2));
    // Slightly see-through, so what lies under the glass still shows faintly.
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(c, r, r);
    // 0.7 of the radius along both axes lies just about on the circle, so the handle starts at the
    // rim. With the centre at 15 and radius 4 it ends at 21.4, still inside the icon.
    p.drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r * 1.6, r * 1.6));
}

void arrow(QPainter& p, bool mirrored)
{
    p.save();
    if (mirrored) {
        // Together these two turn x into 24 - x, so the tip of the arrow goes from 3 to 21. The
        // restore at the end keeps the flip from affecting later drawing.
        p.translate(24, 0);
        p.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(6, 10);
    path.cubicTo(10, 5, 19, 5, 19, 13);
    path.cubicTo(19, 17, 16, 19, 13, 19);
    p.setPen(pen(accent, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // Drawn after the curve, so it covers the curve's start at (6, 10).
    QPolygonF head({QPointF(3, 10), QPointF(9, 5.5), QPointF(9.5, 13.5)});
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawPolygon(head);
    p.restore();
}

// Bars of an alignment picture, drawn along x (rotated for the vertical kinds).
void alignment(QPainter& p, int where, bool vertical)
{
    p.save();
    if (vertical) {
        // Turns the point (x, y) into (24 - y, x): the bars stand upright, and what was at the
        // left edge is now at the top.
        p.translate(24, 0);
        p.rotate(90);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    const double longW = 15;
    const double shortW = 9;
    // where is 0 for the start, 1 for the middle and anything else for the end. The short bar, 9
    // wide, starts at 5, 7.5 or 10, so both bars share the edge or centre line that is being
    // shown.
    const auto x = [&](double w) { return where == 0 ? 5.0 : where == 1 ? 12 - w / 2 : 19 - w; };
    p.drawRoundedRect(QRectF(x(longW), 6, longW, 4.5), 1, 1);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(x(shortW), 13.5, shortW, 4.5), 1, 1);
    p.setPen(pen(danger, 1.4));
    // One unit outside the shared edge at 5 or 19, or right through the middle.
    const double lx = where == 0 ? 4 : where == 1 ? 12 : 20;
    p.drawLine(QPointF(lx, 3), QPointF(lx, 21));
    p.restore();
}

// Compares the name with each known one in turn. An unknown name paints nothing and raises no
// error, so a new icon needs its own branch here.
void draw(QPainter& p, const QString& n)
{
    if (n == u"save"_s) {
        p.setPen(pen(ink, 1.4));
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 4, 10, 6));
        p.setBrush(soft);
        p.drawRect(QRectF(7, 13, 10, 7));
    } else if (n == u"preview"_s) {
        page(p, QRectF(4, 3, 13, 17));
        p.setPen(pen(QColor(0x90, 0xa4, 0xae), 1.2));
        // Three lines of text, at 7, 10 and 13; the magnifier is painted afterwards and covers
        // part of them.
        for (int y = 7; y <= 13; y += 3)
            p.drawLine(QPointF(7, y), QPointF(14, y));
        magnifier(p, QPointF(15, 15), 4);
    } else if (n == u"undo"_s || n == u"redo"_s) {
        arrow(p, n == u"redo"_s);
    } else if (n == u"cut"_s) {
        p.setPen(pen(ink, 1.6));
        p.drawLine(QPointF(8, 4), QPointF(15, 15));
        p.drawLine(QPointF(16, 4), QPointF(9, 15));
        // The rings are filled and painted after the blades, so they hide the blades' lower ends.
        p.setBrush(Qt::white);
        p.setPen(pen(accent, 1.8));
        p.drawEllipse(QPointF(7.5, 17.5), 3, 3);
        p.drawEllipse(QPointF(16.5, 17.5), 3, 3);
    } else if (n == u"copy"_s) {
        page(p, QRectF(4, 3, 11, 14));
        // The second page is filled white and so covers the corner of the first.
        page(p, QRectF(9, 7, 11, 14));
    } else if (n == u"paste"_s) {
        p.setPen(pen(ink, 1.3));
        p.setBrush(QColor(0xd7, 0xb0, 0x7a));
        p.drawRoundedRect(QRectF(4, 5, 13, 16), 1.5, 1.5);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(7.5, 3, 6, 4), 1, 1);
        page(p, QRectF(10, 10, 10, 11));
    } else if (n == u"delete"_s) {
        p.setPen(pen(danger, 2.6));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    } else if (n == u"select"_s) {
        QPolygonF a({QPointF(6, 3), QPointF(6, 19), QPointF(10, 15), QPointF(13, 21),
                     QPointF(15.5, 20), QPointF(12.5, 14), QPointF(18, 14)});
        p.setPen(pen(ink, 1.3));
        p.setBrush(Qt::white);
        p.drawPolygon(a);
    } else if (n == u"text"_s) {
        p.setPen(pen(QColor(0x90, 0xa4, 0xae), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(3, 4, 18, 16));
        QFont f(u"DejaVu Sans"_s);
        // Set in pixels rather than points, so the letter keeps its proportion to the icon
        // whatever the screen's resolution.
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRectF(3, 4, 18, 16), Qt::AlignCenter, u"A"_s);
    } else if (n == u"line"_s) {
        p.setPen(pen(ink, 2.2));
        p.drawLine(QPointF(4, 19), QPointF(20, 5));
    } else if (n == u"rect"_s) {
        p.setPen(pen(ink, 1.8));
        p.setBrush(soft);
        p.drawRect(QRectF(4, 6, 16, 12));
    } else if (n == u"picture"_s) {
        p.setPen(pen(ink, 1.4));
        p.setBrush(QColor(0xe3, 0xf2, 0xfd));
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x43, 0xa0, 0x47));
        p.drawPolygon(QPolygonF(
            {QPointF(4, 18), QPointF(10, 10), QPointF(14, 15), QPointF(16, 13), QPointF(20, 18)}));
        p.setBrush(QColor(0xf9, 0xa8, 0x25));
        p.drawEllipse(QPointF(16, 9), 2, 2);
    } else if (n == u"band"_s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xb0, 0xbe, 0xc5));
        p.drawRect(QRectF(3, 4, 18, 4));
        p.setBrush(accent);
        p.drawRect(QRectF(3, 10, 18, 4));
        p.setBrush(QColor(0xb0, 0xbe, 0xc5));
        p.drawRect(QRectF(3, 16, 18, 4));
    } else if (n == u"align-left"_s || n == u"align-hcentre"_s || n == u"align-right"_s) {
        // Turns the name into the 0, 1 or 2 that alignment expects; the last name is the one left
        // over.
        alignment(p, n == u"align-left"_s ? 0 : n == u"align-hcentre"_s ? 1 : 2, false);
    } else if (n == u"align-top"_s || n == u"align-vcentre"_s || n == u"align-bottom"_s) {
        // Turned a quarter clockwise, "left" lands at the top.
        alignment(p, n == u"align-top"_s ? 0 : n == u"align-vcentre"_s ? 1 : 2, true);
    } else if (n == u"centre-band"_s) {
        p.setPen(pen(QColor(0x90, 0xa4, 0xae), 1.4));
        p.drawLine(QPointF(3, 4), QPointF(3, 20));
        p.drawLine(QPointF(21, 4), QPointF(21, 20));
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(8, 8, 8, 8), 1, 1);
        p.setPen(pen(danger, 1.2));
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
    } else if (n == u"same-width"_s || n == u"same-height"_s || n == u"same-size"_s) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        if (n == u"same-width"_s) {
            // The blue shape stands for the anchor and the dark one for the object that takes over
            // its size.
            p.drawRect(QRectF(4, 4, 16, 6));
            p.setBrush(ink);
            p.drawRect(QRectF(4, 14, 16, 6));
        } else if (n == u"same-height"_s) {
            p.drawRect(QRectF(4, 4, 6, 16));
            p.setBrush(ink);
            p.drawRect(QRectF(14, 4, 6, 16));
        } else {
            p.drawRect(QRectF(3, 3, 9, 9));
            p.setBrush(ink);
            p.drawRect(QRectF(12, 12, 9, 9));
        }
    } else if (n == u"front"_s || n == u"back"_s) {
        // The chosen object is the blue one: on top, or beneath.
        const bool front = n == u"front"_s;
        p.setPen(pen(ink, 1.2));
        p.setBrush(front ? QColor(0xb0, 0xbe, 0xc5) : accent);
        p.drawRect(QRectF(4, 4, 11, 11));
        p.setBrush(front ? accent : QColor(0xb0, 0xbe, 0xc5));
        p.drawRect(QRectF(9, 9, 11, 11));
    } else if (n == u"grid"_s || n == u"snap"_s) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Five rows of five dots, at 4, 8, 12, 16 and 20.
        for (int y = 4; y <= 20; y += 4) {
            for (int x = 4; x <= 20; x += 4)
                p.drawEllipse(QPointF(x, y), 1, 1);
        }
        if (n == u"snap"_s) {
            p.setPen(pen(accent, 1.6));
            p.setBrush(soft);
            // Its corners at 8 and 16 fall exactly on dots of the grid.
            p.drawRect(QRectF(8, 8, 8, 8));
        }
    } else if (n == u"zoom-in"_s || n == u"zoom-out"_s) {
        magnifier(p, QPointF(10, 10), 6);
        p.setPen(pen(accent, 2));
        p.drawLine(QPointF(7, 10), QPointF(13, 10));
        // Both zoom icons share the bar of the minus; the upright stroke makes it a plus.
        if (n == u"zoom-in"_s)
            p.drawLine(QPointF(10, 7), QPointF(10, 13));
    } else if (n == u"fit-width"_s) {
        page(p, QRectF(6, 3, 12, 18));
        p.setPen(pen(accent, 1.8));
        p.drawLine(QPointF(2, 12), QPointF(22, 12));
        p.drawLine(QPointF(2, 12), QPointF(5, 9));
        p.drawLine(QPointF(2, 12), QPointF(5, 15));
        p.drawLine(QPointF(22, 12), QPointF(19, 9));
        p.drawLine(QPointF(22, 12), QPointF(19, 15));
    } else if (n == u"page"_s) {
        page(p, QRectF(5, 3, 14, 18));
        // Built directly because the pen helper offers only solid lines.
        p.setPen(QPen(accent, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(7.5, 6, 9, 12));
    }
}

} // namespace

// An unknown name gives two fully transparent pixmaps, so isNull() on the icon is false all the
// same.
QIcon designerIcon(const QString& name)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pm(24 * scale, 24 * scale);
        // Must be set before the painter is opened: the pixmap of 48 pixels then still measures 24
        // units, and draw needs no scaling of its own.
        pm.setDevicePixelRatio(scale);
        // A new pixmap has undefined contents, so it is cleared before anything is painted.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, name);
        // Painting has to be finished before the icon takes its copy of the pixmap.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
