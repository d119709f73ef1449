#pragma once

#include "reports/engine/template.h"

#include <QGraphicsView>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <memory>

class DesignerDocument;
class MmMetrics;

/// The page canvas: the sheet at its paper size with its margins and bands, the objects as
/// they print, and every mouse and keyboard way of placing them. Scene units are millimetres
/// from the sheet's top left corner. Drags show their outcome live on a copy of the template
/// and hand it to the document as one step when the button is released.
class DesignerCanvas final : public QGraphicsView
{
    Q_OBJECT

public:
    enum class Tool { Select, Text, Line, Rectangle, Picture };

    explicit DesignerCanvas(DesignerDocument* doc, QWidget* parent = nullptr);
    ~DesignerCanvas() override;

    Tool tool() const { return m_tool; }
    void setTool(Tool tool);

    /// 1 = the paper's real size on the screen.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    /// The zoom at which the sheet fills the view's width.
    void fitWidth();

    bool gridVisible() const { return m_gridVisible; }
    void setGridVisible(bool visible);
    bool snapToGrid() const { return m_snap; }
    void setSnapToGrid(bool snap);
    double gridStep() const { return m_gridStep; }
    void setGridStep(double mm);

    /// Screen pixels per millimetre at the current zoom.
    double pixelsPerMm() const;
    /// Sheet millimetres to the viewport's pixels and back.
    QPoint toView(const QPointF& mm) const;
    QPointF toPage(const QPointF& viewPos) const;
    /// The template as the canvas shows it now (a drag's outcome while dragging).
    const ReportTemplate& shown() const;
    /// The box around the selected objects (or band) on the sheet; empty when none.
    QRectF selectionExtent() const;

Q_SIGNALS:
    void toolChanged(Tool tool);
    void zoomChanged(double zoom);
    /// The pointer's place on the sheet.
    void pointerMoved(const QPointF& mm);
    /// Scrolled, zoomed, or a drag went on: the rulers and the status bar follow.
    void viewChanged();
    /// Double click on an object, or Enter with one selected.
    void editRequested(int objectId);
    void contextMenuWanted(const QPoint& globalPos);
    /// A short note for the status bar ("Nesneler bir bandın içine konur").
    void hint(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Drag { None, Pending, Move, Resize, BandHeight, Rubber, Create };
    struct Hit
    {
        enum Kind { Nothing, Handle, BandEdge, Object, Band } kind = Nothing;
        int id = 0; ///< object or band
        int handle = -1;
    };

    void rebuild();
    void updateSceneRect();
    Hit hitTest(const QPointF& viewPos) const;
    double snap(double mm) const;
    void updateDrag(const QPointF& viewPos, Qt::KeyboardModifiers mods);
    void finishDrag();
    void cancelDrag();
    void updateCursor(const QPointF& viewPos);
    QList<QPointF> handlePoints(const ReportObject& object, const QRectF& band) const;
    bool canDrop(const QPointF& viewPos, const class QMimeData* mime) const;
    /// The decoded picture, kept while the same bytes come back on the next rebuilds.
    QImage picture(const QByteArray& data);

    DesignerDocument* m_doc;
    QGraphicsScene* m_scene;
    std::unique_ptr<MmMetrics> m_metrics;
    Tool m_tool = Tool::Select;
    double m_zoom = 1;
    bool m_gridVisible = true;
    bool m_snap = true;
    double m_gridStep = 2.5;
    bool m_fitted = false;

    Drag m_drag = Drag::None;
    ReportTemplate m_preview;
    QPointF m_pressPage; ///< sheet mm where the button went down
    QPointF m_pressView; ///< viewport pixels where it went down
    QPointF m_dragPage;  ///< sheet mm the pointer is at now
    int m_dragId = 0;    ///< the object grabbed or the band being sized
    int m_dragHandle = -1;
    bool m_rubberAdds = false;
    QList<int> m_rubberStart;
    QPointF m_dropPage;
    bool m_dropShown = false;
    QHash<QByteArray, QImage> m_pictures;
};

/// The format the data tree drags expressions in (the expression text, UTF-8).
extern const QString designerExpressionMime;
