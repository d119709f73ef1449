#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

/// One of the program's pictures, drawn from its SVG source at the device pixel ratio of the
/// screen `on` shows on, so that it stays crisp at any display scale. Icons take the SVG file
/// straight into QIcon, whose SVG engine renders each requested size the same way.
QPixmap svgPicture(const QString& resource, const QWidget* on);
