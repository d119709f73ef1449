#pragma once

#include <QIcon>
#include <QString>

/// The designer's tool bar pictures, drawn rather than shipped so that they stay sharp at any
/// screen scale: "save", "preview", "undo", "redo", "cut", "copy", "paste", "delete",
/// "select", "text", "line", "rect", "picture", "band", "align-left", "align-hcentre",
/// "align-right", "align-top", "align-vcentre", "align-bottom", "centre-band", "same-width",
/// "same-height", "same-size", "front", "back", "grid", "snap", "zoom-in", "zoom-out",
/// "fit-width", "page".
QIcon designerIcon(const QString& name);
