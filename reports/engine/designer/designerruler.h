#pragma once

#include <QWidget>

class DesignerCanvas;

/// A ruler in millimetres along one edge of the canvas, measured from the sheet's top left
/// corner. It marks the selection's extent and where the pointer is.
class DesignerRuler final : public QWidget
{
    Q_OBJECT

public:
    DesignerRuler(Qt::Orientation orientation, DesignerCanvas* canvas, QWidget* parent = nullptr);
    void setPointer(const QPointF& mm);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// The ruler coordinate of a sheet millimetre.
    double at(double mm) const;

    Qt::Orientation m_orientation;
    DesignerCanvas* m_canvas;
    double m_pointer = 0;
    bool m_hasPointer = false;
};
