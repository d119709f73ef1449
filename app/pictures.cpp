/*
 * Draws an SVG into a transparent pixmap; an unreadable one gives a null pixmap.
 */
#include "app/pictures.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

QPixmap svgPicture(const QString& resource, const QWidget* on)
{
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    const qreal ratio = on ? on->devicePixelRatioF() : 1.0;
    const QSize size = renderer.defaultSize();
    QPixmap pixmap(size * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    // Set after painting: 50 units at ratio 2 fill 100 pixels, then count as 50.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}
