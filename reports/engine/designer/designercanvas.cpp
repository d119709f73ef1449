/*
 * The report designer's drawing surface: a graphics view whose scene units are millimetres of the
 * sheet. rebuild() discards the scene and builds page, band and object items from shown(), which
 * is the document's template or, during a move or resize, a private preview. A drag runs from
 * mousePressEvent() through updateDrag() to finishDrag(): updateDrag() derives the preview from
 * the unchanged document, and finishDrag() hands the result to DesignerDocument, whose signals
 * rebuild the scene. Handles, rubber band and drop outline are painted over the items by
 * drawForeground().
 */
#include "reports/engine/designer/designercanvas.h"

#include "reports/engine/designer/bandlayout.h"
#include "reports/engine/designer/designerdocument.h"
#include "reports/engine/painter.h"

#include "controls/guard.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// DesignerDataTree writes this format when an entry is dragged, and canDrop() insists on it.
const QString designerExpressionMime = u"application/x-veltra-report-expression"_s;

namespace {

constexpr double mmPerInch = 25.4;
constexpr int handleSize = 7;    // px
constexpr int edgeGrip = 4;      // px either side of a band's sizing edge
constexpr int lineGrip = 4;      // px either side of a line
constexpr int dragThreshold = 3; // px before a press becomes a move
constexpr int labelWidth = 104;  // px of a band's label left of the sheet
// Must stay in ascending order: setZoom() takes the first and last entries as its limits, and
// zoomIn() and zoomOut() stop at the first step beyond the current zoom.
constexpr double zoomSteps[] = {0.25, 0.33, 0.5, 0.67, 0.75, 1, 1.25, 1.5, 2, 3, 4};

const QColor selectionColour(0x1e, 0x78, 0xd7);

QColor bandColour(BandKind kind)
{
    switch (kind) {
    case BandKind::ReportTitle:
    case BandKind::ReportSummary:
        return QColor(0x8e, 0x5e, 0xc9);
    case BandKind::PageHeader:
    case BandKind::PageFooter:
        return QColor(0x3f, 0x7f, 0xbf);
    case BandKind::ColumnHeader:
        return QColor(0x2a, 0x9d, 0x8f);
    case BandKind::GroupHeader:
    case BandKind::GroupFooter:
        return QColor(0xd9, 0x82, 0x2b);
    case BandKind::MasterData:
        return QColor(0x3c, 0x9a, 0x4a);
    case BandKind::DetailHeader:
    case BandKind::DetailData:
    case BandKind::DetailFooter:
        return QColor(0x9a, 0x9a, 0x2c);
    }
    return Qt::gray;
}

/// Paints in device pixels: world transforms would blur hairlines and scale fonts twice.
class DevicePainting
{
public:
    explicit DevicePainting(QPainter* p)
        : m_p(p)
        , m_t(p->worldTransform())
    {
        // The transform has been copied by now, so map() still converts millimetres after the
        // reset. The save is paired with the restore in the destructor, which also undoes pens,
        // fonts and brushes an item sets while this object lives.
        p->save();
        p->resetTransform();
    }
    ~DevicePainting() { m_p->restore(); }
    QRectF map(const QRectF& r) const { return m_t.mapRect(r); }
    QPointF map(const QPointF& pt) const { return m_t.map(pt); }
    // The horizontal factor serves for both directions, because the canvas scales x and y alike.
    // It is the number of device pixels per millimetre.
    double scale() const { return m_t.m11(); }

private:
    QPainter* m_p;
    QTransform m_t;
};

/// The sheet: paper, shadow and the margins.
class PageItem final : public QGraphicsItem
{
public:
    PageItem(const QRectF& paper, const QRectF& printable, bool empty)
        : m_paper(paper)
        , m_printable(printable)
        , m_empty(empty)
    {}
    QRectF boundingRect() const override { return m_paper.adjusted(-1, -1, 3, 3); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        DevicePainting d(p);
        const QRectF paper = d.map(m_paper);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 40));
        p->drawRect(paper.translated(4, 4));
        p->setBrush(QColor(0, 0, 0, 25));
        p->drawRect(paper.translated(2, 2));
        p->setBrush(Qt::white);
        p->setPen(QPen(QColor(0x9a, 0xa0, 0xa6), 1));
        p->drawRect(paper);
        QPen margin(QColor(0xb8, 0xc4, 0xd0), 1, Qt::DashLine);
        p->setPen(margin);
        p->setBrush(Qt::NoBrush);
        p->drawRect(d.map(m_printable));
        if (m_empty) {
            // A new template: say where to begin.
            QFont f = p->font();
            f.setPixelSize(13);
            p->setFont(f);
            p->setPen(QColor(0x70, 0x7c, 0x88));
            const QRectF r = d.map(m_printable).adjusted(30, 40, -30, 0);
            p->drawText(QRectF(r.left(), r.top(), r.width(), 120),
                        Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                        u"Şablonda henüz bant yok.\n«Bant Ekle» ile bir bant ekleyin; sonra "
                        "soldaki listeden alanları banda sürükleyin."_s);
        }
    }

private:
    QRectF m_paper;
    QRectF m_printable;
    bool m_empty;
};

/// A band's strip on the sheet: a light tint, its grid and its sizing edge.
class BandItem final : public QGraphicsItem
{
public:
    BandItem(const BandPlace& place, bool selected, double grid)
        : m_place(place)
        , m_selected(selected)
        , m_grid(grid)
    {}
    QRectF boundingRect() const override { return m_place.rect.adjusted(0, -0.5, 0, 0.5); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        DevicePainting d(p);
        const QRectF r = d.map(m_place.rect);
        QColor tint = m_selected ? selectionColour : bandColour(m_place.kind);
        tint.setAlpha(m_selected ? 30 : 14);
        p->fillRect(r, tint);
        // A grid of 0 means no dots; rebuild() passes that when the grid is hidden.
        if (m_grid > 0) {
            // Dots no closer than 6 px: a fine grid at a small zoom is a grey blur.
            double step = m_grid * d.scale();
            int every = 1;
            // At 1.89 px per millimetre a 1 mm grid is thinned to each fourth dot: three steps
            // make 5.67 px, which is still too close, and four make 7.56.
            while (step * every < 6)
                ++every;
            step *= every;
            QPen dot(QColor(0x9c, 0xa8, 0xb4));
            dot.setWidth(1);
            p->setPen(dot);
            QList<QPointF> points;
            // The small allowance keeps the last row and column when repeated adding of the step
            // overshoots the edge by a rounding error.
            for (double y = r.top(); y <= r.bottom() + 0.01; y += step) {
                for (double x = r.left(); x <= r.right() + 0.01; x += step)
                    points.append(QPointF(std::round(x), std::round(y)));
            }
            p->drawPoints(points.constData(), int(points.size()));
        }
        QColor edge = bandColour(m_place.kind);
        edge.setAlpha(150);
        p->setPen(QPen(edge, 1, Qt::DashLine));
        // A page footer is sized by its top edge, since its strip normally rests on the bottom
        // margin. hitTest() picks the edge by the same rule, and the two must agree.
        const double y = m_place.kind == BandKind::PageFooter ? r.top() : r.bottom();
        p->drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }

private:
    BandPlace m_place;
    bool m_selected;
    double m_grid;
};

/// A band's label in the gutter left of the sheet, the same size at every zoom.
class BandLabelItem final : public QGraphicsItem
{
public:
    BandLabelItem(const BandPlace& place, const QString& caption, const QString& detail,
                  bool selected, double pxPerMm)
        : m_kind(place.kind)
        , m_caption(caption)
        , m_detail(detail)
        , m_selected(selected)
        , m_height(std::max(1.0, place.rect.height() * pxPerMm))
    {
        // From here on the item's own units are pixels measured from its position. That is why the
        // constructor converts the height with pxPerMm, and why labels have to be built anew after
        // each change of zoom.
        setFlag(ItemIgnoresTransformations);
    }
    QRectF boundingRect() const override
    {
        // Negative x puts the label left of the sheet's edge, ending 8 px short of it. hitTest()
        // counts the same labelWidth + 8 pixels as the gutter.
        return QRectF(-labelWidth - 8, 0, labelWidth, m_height);
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const QRectF r = boundingRect().adjusted(0, 0.5, -0.5, -0.5);
        const QColor c = m_selected ? selectionColour : bandColour(m_kind);
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(r, 3, 3);
        // A pale wash of the band's colour; the selected band's label is solid.
        const auto mix = [](double v) { return float(0.8 + 0.2 * v); };
        const QColor wash = QColor::fromRgbF(mix(c.redF()), mix(c.greenF()), mix(c.blueF()));
        p->fillPath(path, m_selected ? c : wash);
        p->fillRect(QRectF(r.right() - 4, r.top(), 4, r.height()), c);
        // A strip lower than 10 px has no room for letters and shows its colour alone.
        if (r.height() < 10)
            return;
        QFont f = p->font();
        f.setPixelSize(r.height() >= 16 ? 11 : 9);
        f.setBold(true);
        p->setFont(f);
        p->setPen(m_selected ? Qt::white : c.darker(170));
        const QRectF text = r.adjusted(6, r.height() >= 16 ? 2 : 0, -8, 0);
        p->drawText(text, Qt::AlignLeft | Qt::AlignTop, m_caption);
        // The second line starts 15 px below the caption, so it appears only from a height of 30
        // px.
        if (!m_detail.isEmpty() && r.height() >= 30) {
            f.setBold(false);
            f.setPixelSize(10);
            p->setFont(f);
            p->drawText(text.adjusted(0, 15, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                        QFontMetrics(f).elidedText(m_detail, Qt::ElideRight, int(text.width())));
        }
    }

private:
    BandKind m_kind;
    QString m_caption;
    QString m_detail;
    bool m_selected;
    double m_height;
};

/// An object as it prints, with a light outline where the print shows nothing.
class ObjectItem final : public QGraphicsItem
{
public:
    ObjectItem(const ReportObject& object, const QRectF& band, MmMetrics* metrics,
               const QImage& picture)
        : m_object(object)
        , m_origin(band.topLeft())
        , m_metrics(metrics)
        , m_picture(picture)
    {}
    QRectF box() const
    {
        // Normalised because a line may run left or up with a negative width or height, and Qt
        // expects a bounding rectangle with positive sides.
        return QRectF(m_origin.x() + m_object.x, m_origin.y() + m_object.y, m_object.width,
                      m_object.height)
            .normalized();
    }
    QRectF boundingRect() const override { return box().adjusted(-1, -1, 1, 1); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        DevicePainting d(p);
        const double s = d.scale();
        const ReportObject& o = m_object;
        const QRectF r = d.map(box());
        QPen pen(o.frameColor.isValid() ? o.frameColor : QColor(Qt::black));
        // Thin frames would vanish at a small zoom, so the pen does not go below one pixel.
        pen.setWidthF(std::max(1.0, o.frameWidth * s));
        pen.setCapStyle(Qt::SquareCap);

        if (o.kind == ObjectKind::Line) {
            // Level and vertical lines stay crisp without smoothing; sloping ones need it.
            p->setRenderHint(QPainter::Antialiasing, o.width != 0 && o.height != 0);
            p->setPen(pen);
            // The end points come from the object itself and not from box(), since normalising
            // loses which diagonal the line follows.
            const QPointF a = d.map(QPointF(m_origin.x() + o.x, m_origin.y() + o.y));
            const QPointF b =
                d.map(QPointF(m_origin.x() + o.x + o.width, m_origin.y() + o.y + o.height));
            p->drawLine(a, b);
            return;
        }
        // Painting goes fill, then picture or text, then frame, so that the frame stays visible
        // over the content.
        if (o.fillColor.isValid())
            p->fillRect(r, o.fillColor);
        if (o.kind == ObjectKind::Picture)
            paintPicture(p, r);
        if (o.kind == ObjectKind::Text)
            paintText(p, r, s);
        if (o.frameSides != FrameNone) {
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            if (o.frameSides == FrameAll) {
                p->drawRect(r);
            } else {
                if (o.frameSides & FrameLeft)
                    p->drawLine(r.topLeft(), r.bottomLeft());
                if (o.frameSides & FrameTop)
                    p->drawLine(r.topLeft(), r.topRight());
                if (o.frameSides & FrameRight)
                    p->drawLine(r.topRight(), r.bottomRight());
                if (o.frameSides & FrameBottom)
                    p->drawLine(r.bottomLeft(), r.bottomRight());
            }
        }
        if (o.frameSides != FrameAll) {
            // Where the print draws no frame the designer still shows where the object is.
            p->setPen(QPen(QColor(0xa0, 0xaa, 0xb4), 1, Qt::DotLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
    }

private:
    void paintPicture(QPainter* p, const QRectF& r)
    {
        // An object tied to a field shows the field's name, even if it also holds picture data.
        // Without a field, data that could not be decoded ends in the placeholder as well.
        if (!m_picture.isNull() && m_object.pictureField.isEmpty()) {
            QRectF target = r;
            if (m_object.keepAspectRatio) {
                QSizeF size = m_picture.size();
                // A 200 x 100 image in a 50 x 50 box becomes 50 x 25 and is centred.
                size.scale(r.size(), Qt::KeepAspectRatio);
                target = QRectF(r.topLeft(), size);
                target.moveCenter(r.center());
            }
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(target, m_picture);
            return;
        }
        p->fillRect(r, QColor(0xee, 0xf2, 0xf6));
        p->setPen(QColor(0x8a, 0x96, 0xa3));
        QFont f = p->font();
        f.setPixelSize(std::clamp(int(r.height() / 5), 8, 12));
        p->setFont(f);
        const QString what =
            m_object.pictureField.isEmpty() ? u"Resim"_s : u"[%1]"_s.arg(m_object.pictureField);
        p->drawText(r, Qt::AlignCenter | Qt::TextWordWrap, what);
    }

    void paintText(QPainter* p, const QRectF& r, double s)
    {
        const ReportObject& o = m_object;
        if (o.text.isEmpty())
            return;
        QFont f = toQFont(o.font);
        const double dpi = p->device()->logicalDpiY();
        // The painter turns points into pixels with the device's dpi, so dividing by it here
        // leaves a size that depends on the page scale alone. At 96 dpi and zoom 1 the scale is
        // 3.78 px per millimetre and 10 points stay 10; at zoom 2 they become 20.
        f.setPointSizeF(std::max(0.5, o.font.pointSize * mmPerInch * s / dpi));
        const QFontMetricsF fm(f, p->device());
        const QRectF inner =
            r.adjusted(textPaddingX * s, textPaddingY * s, -textPaddingX * s, -textPaddingY * s);
        // Wrapping is measured in millimetres and not in screen pixels, so the line breaks stay
        // the same at each zoom.
        const QStringList lines = o.wordWrap
                                      ? m_metrics->wrap(o.font, o.text, o.width - 2 * textPaddingX)
                                      : o.text.split(u'\n');
        const double lineH = fm.lineSpacing();
        // Line spacing includes the gap below a line; the last line has none, so one gap is taken
        // off to centre the text properly.
        const double textH = lines.size() * lineH - fm.leading();
        double top = inner.top();
        if (o.vAlign == VAlign::Center)
            top = inner.top() + (inner.height() - textH) / 2;
        else if (o.vAlign == VAlign::Bottom)
            top = inner.bottom() - textH;
        p->save();
        // Text too long for its box is cut at the box, with half a pixel to spare. Intersecting
        // keeps any clip that the view has already set.
        p->setClipRect(r.adjusted(-0.5, -0.5, 0.5, 0.5), Qt::IntersectClip);
        p->setFont(f);
        p->setPen(o.textColor.isValid() ? o.textColor : QColor(Qt::black));
        double baseline = top + fm.ascent();
        for (const QString& line : lines) {
            double x = inner.left();
            if (o.hAlign == HAlign::Right || o.hAlign == HAlign::Center) {
                const double w = fm.horizontalAdvance(line);
                x = o.hAlign == HAlign::Right ? inner.right() - w
                                              : inner.left() + (inner.width() - w) / 2;
            }
            p->drawText(QPointF(x, baseline), line);
            baseline += lineH;
        }
        p->restore();
    }

    ReportObject m_object;
    QPointF m_origin;
    // Borrowed from the canvas, which must outlive its scene items.
    MmMetrics* m_metrics;
    QImage m_picture; // shared with the canvas's cache
};

// Projects p onto the line through a and b and limits the foot to the segment. For a = (0,0) and b
// = (10,0), the point (5,3) is 3 away, while (13,4) is measured from b and is 5 away. When both
// ends coincide, it is the distance to that point.
double distanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    double t = len2 == 0 ? 0 : QPointF::dotProduct(p - a, ab) / len2;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF q = a + t * ab;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

bool touches(const QRectF& a, const QRectF& b)
{
    // Level and vertical lines have no area; they still meet a rubber band that crosses them.
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

Qt::CursorShape handleCursor(ObjectKind kind, int handle)
{
    if (kind == ObjectKind::Line)
        return Qt::CrossCursor;
    // The numbers are positions in the list from handlePoints(): 0 is the top left corner and they
    // run clockwise. Opposite handles share a cursor.
    switch (handle) {
    case 0:
    case 4:
        return Qt::SizeFDiagCursor;
    case 2:
    case 6:
        return Qt::SizeBDiagCursor;
    case 1:
    case 5:
        return Qt::SizeVerCursor;
    default:
        return Qt::SizeHorCursor;
    }
}

} // namespace

// --- the canvas ----------------------------------------------------------------------------

DesignerCanvas::DesignerCanvas(DesignerDocument* doc, QWidget* parent)
    : QGraphicsView(parent)
    , m_doc(doc)
    , m_scene(new QGraphicsScene(this))
    , m_metrics(std::make_unique<MmMetrics>())
{
    setObjectName(u"canvas"_s);
    setScene(m_scene);
    setBackgroundBrush(QColor(0x78, 0x84, 0x90));
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setViewportUpdateMode(FullViewportUpdate);
    setDragMode(NoDrag);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves with no button held would not arrive, and neither the cursor shape
    // nor pointerMoved() would follow the mouse.
    viewport()->setMouseTracking(true);
    setTransform(QTransform::fromScale(pixelsPerMm(), pixelsPerMm()));

    // The preview was derived from the template as it stood before, so a change to the document
    // ends the drag instead of letting finishDrag() write old content over the new. A rubber band
    // holds only points and may go on.
    connect(m_doc, &DesignerDocument::changed, this, [this] {
        if (m_drag != Drag::None && m_drag != Drag::Rubber)
            m_drag = Drag::None;
        rebuild();
    });
    connect(m_doc, &DesignerDocument::selectionChanged, this, [this] { rebuild(); });
    rebuild();
}

DesignerCanvas::~DesignerCanvas() = default;

const ReportTemplate& DesignerCanvas::shown() const
{
    // Only these three drags have a preview. Code that draws must read the template from here, or
    // handles and objects would part during a drag.
    switch (m_drag) {
    case Drag::Move:
    case Drag::Resize:
    case Drag::BandHeight:
        return m_preview;
    default:
        return m_doc->templ();
    }
}

void DesignerCanvas::setTool(Tool tool)
{
    if (tool == m_tool)
        return;
    m_tool = tool;
    viewport()->setCursor(tool == Tool::Select ? Qt::ArrowCursor : Qt::CrossCursor);
    Q_EMIT toolChanged(tool);
}

double DesignerCanvas::pixelsPerMm() const
{
    // At 96 dpi and zoom 1 this gives 96 / 25.4 = 3.78 pixels per millimetre.
    return m_zoom * logicalDpiX() / mmPerInch;
}

void DesignerCanvas::setZoom(double zoom)
{
    zoom = std::clamp(zoom, zoomSteps[0], zoomSteps[std::size(zoomSteps) - 1]);
    // An unchanged zoom leaves early, without a rebuild or a signal. showEvent() has to allow for
    // that.
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    // Zooming keeps the selection in sight, else the middle of the view where it was.
    const QRectF selection = selectionExtent();
    // The centre must be read before the transform changes, because mapToScene() answers by the
    // current one.
    const QPointF centre =
        selection.isNull() ? mapToScene(viewport()->rect().center()) : selection.center();
    m_zoom = zoom;
    setTransform(QTransform::fromScale(pixelsPerMm(), pixelsPerMm()));
    // Label heights and the scene's margins are worked out in pixels for one zoom, so setting the
    // transform is not enough.
    rebuild();
    centerOn(centre);
    Q_EMIT zoomChanged(m_zoom);
    Q_EMIT viewChanged();
}

void DesignerCanvas::zoomIn()
{
    for (double z : zoomSteps) {
        // The margin keeps rounding errors from choosing the present step again. A zoom between
        // steps, as fitWidth() leaves behind, moves to its neighbour: 0.7 goes in to 0.75 and out
        // to 0.67.
        if (z > m_zoom + 0.001) {
            setZoom(z);
            return;
        }
    }
}

void DesignerCanvas::zoomOut()
{
    for (auto it = std::rbegin(zoomSteps); it != std::rend(zoomSteps); ++it) {
        if (*it < m_zoom - 0.001) {
            setZoom(*it);
            return;
        }
    }
}

void DesignerCanvas::fitWidth()
{
    const double sheet = m_doc->templ().page.pageSize().width();
    // Keeps room for the label gutter and 40 px of air. A window too narrow for that leaves the
    // zoom alone.
    const double room = viewport()->width() - labelWidth - 40;
    if (sheet <= 0 || room <= 0)
        return;
    // Rounds down to a multiple of 0.05 so that the sheet still fits. A 210 mm sheet at 96 dpi is
    // 793.7 px wide; with 856 px of room the ratio 1.078 becomes 1.05.
    setZoom(std::floor(room / (sheet * logicalDpiX() / mmPerInch) * 20) / 20);
}

void DesignerCanvas::setGridVisible(bool visible)
{
    m_gridVisible = visible;
    rebuild();
}

void DesignerCanvas::setSnapToGrid(bool snap)
{
    m_snap = snap;
}

void DesignerCanvas::setGridStep(double mm)
{
    // The lower limit also keeps snap() from dividing by zero.
    m_gridStep = std::clamp(mm, 0.1, 50.0);
    rebuild();
}

double DesignerCanvas::snap(double mm) const
{
    if (!m_snap)
        return roundMm(mm);
    // With a 2.5 mm step, 6.1 becomes 5 and 6.4 becomes 7.5. For positions, callers subtract the
    // band's corner first, because the grid starts anew in each band.
    return roundMm(std::round(mm / m_gridStep) * m_gridStep);
}

QPoint DesignerCanvas::toView(const QPointF& mm) const
{
    return mapFromScene(mm);
}

QPointF DesignerCanvas::toPage(const QPointF& viewPos) const
{
    // Uses the inverted transform because mapToScene() takes whole pixels, and the fraction of the
    // pointer position would be lost.
    return viewportTransform().inverted().map(viewPos);
}

QRectF DesignerCanvas::selectionExtent() const
{
    const ReportTemplate& t = shown();
    const QList<BandPlace> places = layoutBands(t);
    // A selected band takes precedence over objects. With nothing selected the result is a null
    // rectangle, which setZoom() tests for.
    if (m_doc->selectedBand())
        return bandRect(places, m_doc->selectedBand());
    QRectF extent;
    for (const ReportBand& b : t.bands) {
        for (const ReportObject& o : b.objects) {
            if (m_doc->selectedObjects().contains(o.id))
                extent = extent.isNull() ? objectPageRect(places, b.id, o)
                                         : extent.united(objectPageRect(places, b.id, o));
        }
    }
    return extent;
}

QImage DesignerCanvas::picture(const QByteArray& data)
{
    auto it = m_pictures.find(data);
    if (it == m_pictures.end()) {
        // The cache is keyed by the picture's bytes and emptied in one go once it holds more than
        // 32 entries. Items keep their own shared copy, so emptying it does not disturb the scene.
        // Data that cannot be decoded is stored as a null image and not tried again until then.
        if (m_pictures.size() > 32)
            m_pictures.clear();
        it = m_pictures.insert(data, QImage::fromData(data));
    }
    return it.value();
}

void DesignerCanvas::rebuild()
{
    // Deletes all the items, so no pointer to one may be kept across a rebuild. During a move or
    // resize this happens at each mouse step.
    m_scene->clear();
    const ReportTemplate& t = shown();
    const ReportPageSetup& page = t.page;
    const QRectF paper(QPointF(0, 0), page.pageSize());
    const QRectF printable(page.marginLeft, page.marginTop, page.printableSize().width(),
                           page.printableSize().height());
    m_scene->addItem(new PageItem(paper, printable, t.bands.isEmpty()));

    const QList<BandPlace> places = layoutBands(t);
    const double ppm = pixelsPerMm();
    int z = 1;
    for (const BandPlace& place : places) {
        const ReportBand* b = t.band(place.bandId);
        const bool selected = m_doc->selectedBand() == b->id;
        auto* strip = new BandItem(place, selected, m_gridVisible ? m_gridStep : 0);
        // The sheet lies at 0, band strips at 1, objects from 11 upwards and labels far above
        // them.
        strip->setZValue(1);
        m_scene->addItem(strip);
        QString detail;
        if (bandKindHasData(b->kind))
            detail = b->dataset.isEmpty() ? u"(ana veri kümesi)"_s : b->dataset;
        else if (b->kind == BandKind::GroupHeader)
            detail = b->groupExpression;
        auto* label = new BandLabelItem(place, bandCaption(b->kind), detail, selected, ppm);
        label->setPos(0, place.rect.top());
        label->setZValue(100000);
        m_scene->addItem(label);
    }
    // Objects are stacked in band order and then list order. hitTest() walks the same order
    // backwards, so a click meets the object that is drawn on top.
    for (const BandPlace& place : places) {
        const ReportBand* b = t.band(place.bandId);
        for (const ReportObject& o : b->objects) {
            const QImage img = o.kind == ObjectKind::Picture && !o.pictureData.isEmpty()
                                   ? picture(o.pictureData)
                                   : QImage();
            auto* item = new ObjectItem(o, place.rect, m_metrics.get(), img);
            item->setZValue(10 + z++);
            m_scene->addItem(item);
        }
    }
    updateSceneRect();
    viewport()->update();
    Q_EMIT viewChanged();
}

void DesignerCanvas::updateSceneRect()
{
    const ReportTemplate& t = shown();
    QRectF r(QPointF(0, 0), t.page.pageSize());
    // Bands may reach past the end of the sheet, so their strips widen the area that can be
    // scrolled to.
    for (const BandPlace& p : layoutBands(t))
        r = r.united(p.rect);
    const double ppm = pixelsPerMm();
    // Pixels are turned into millimetres here, so the gutter stays 128 px wide on screen at each
    // zoom.
    const double gutter = (labelWidth + 24) / ppm;
    const double pad = 24 / ppm;
    m_scene->setSceneRect(r.adjusted(-gutter, -pad, pad, pad));
}

QList<QPointF> DesignerCanvas::handlePoints(const ReportObject& o, const QRectF& band) const
{
    const QPointF a(band.left() + o.x, band.top() + o.y);
    // A line has two handles, 0 at its start and 1 at its end. Other objects have eight, clockwise
    // from the top left corner. handleCursor() and updateDrag() depend on this numbering.
    if (o.kind == ObjectKind::Line)
        return {a, a + QPointF(o.width, o.height)};
    const QRectF r(a, QSizeF(o.width, o.height));
    const QPointF c = r.center();
    return {r.topLeft(),     QPointF(c.x(), r.top()),    r.topRight(),   QPointF(r.right(), c.y()),
            r.bottomRight(), QPointF(c.x(), r.bottom()), r.bottomLeft(), QPointF(r.left(), c.y())};
}

DesignerCanvas::Hit DesignerCanvas::hitTest(const QPointF& viewPos) const
{
    // Reads the document and not the preview, so the answer describes the last committed state.
    const ReportTemplate& t = m_doc->templ();
    const QList<BandPlace> places = layoutBands(t);
    const QPointF mm = toPage(viewPos);
    // The size of one screen pixel in millimetres. Grips are multiplied by it so that they feel
    // the same at each zoom.
    const double px = 1 / pixelsPerMm();

    // Handles of the selected objects come first: they sit on the objects' edges.
    for (int id : m_doc->selectedObjects()) {
        const ReportBand* b = t.bandOf(id);
        // The ids must belong to objects in the document's template, because both pointers are
        // used unchecked.
        const ReportObject* o = t.object(id);
        const QList<QPointF> points = handlePoints(*o, bandRect(places, b->id));
        for (int i = 0; i < points.size(); ++i) {
            const QPointF v = mapFromScene(points[i]);
            // In whole numbers 7 / 2 + 1 is 4, so a handle reacts up to 4 px from its centre, a
            // little beyond the drawn square.
            if (std::abs(v.x() - viewPos.x()) <= handleSize / 2 + 1 &&
                std::abs(v.y() - viewPos.y()) <= handleSize / 2 + 1)
                return {Hit::Handle, id, i};
        }
    }
    // Edges are tested before objects, so a band can still be resized where an object lies against
    // its edge. The edge can be gripped on the strip and beside it in the label gutter.
    for (const BandPlace& p : places) {
        const double edge = p.kind == BandKind::PageFooter ? p.rect.top() : p.rect.bottom();
        const bool inGutter = mm.x() < 0 && mm.x() >= -(labelWidth + 8) * px;
        if (std::abs(mm.y() - edge) <= edgeGrip * px &&
            (inGutter || (mm.x() >= p.rect.left() && mm.x() <= p.rect.right())))
            return {Hit::BandEdge, p.bandId, -1};
    }
    for (auto pit = places.crbegin(); pit != places.crend(); ++pit) {
        const ReportBand* b = t.band(pit->bandId);
        for (auto it = b->objects.crbegin(); it != b->objects.crend(); ++it) {
            const ReportObject& o = *it;
            if (o.kind == ObjectKind::Line) {
                const QPointF a(pit->rect.left() + o.x, pit->rect.top() + o.y);
                const QPointF e = a + QPointF(o.width, o.height);
                // A line is hit near its stroke only; its box would catch clicks far from a
                // sloping line.
                if (distanceToSegment(mm, a, e) <= lineGrip * px)
                    return {Hit::Object, o.id, -1};
            } else if (objectPageRect(places, b->id, o).adjusted(-px, -px, px, px).contains(mm)) {
                return {Hit::Object, o.id, -1};
            }
        }
    }
    // What is left inside a strip, or on its label, counts as the band itself.
    for (const BandPlace& p : places) {
        const bool inLabel = mm.x() < 0 && mm.x() >= -(labelWidth + 8) * px;
        if (mm.y() >= p.rect.top() && mm.y() < p.rect.bottom() &&
            (inLabel || (mm.x() >= p.rect.left() && mm.x() <= p.rect.right())))
            return {Hit::Band, p.bandId, -1};
    }
    return {};
}

void DesignerCanvas::updateCursor(const QPointF& viewPos)
{
    if (m_tool != Tool::Select) {
        viewport()->setCursor(Qt::CrossCursor);
        return;
    }
    const Hit hit = hitTest(viewPos);
    switch (hit.kind) {
    case Hit::Handle:
        viewport()->setCursor(handleCursor(m_doc->templ().object(hit.id)->kind, hit.handle));
        break;
    case Hit::BandEdge:
        viewport()->setCursor(Qt::SplitVCursor);
        break;
    case Hit::Object:
        viewport()->setCursor(Qt::SizeAllCursor);
        break;
    default:
        viewport()->setCursor(Qt::ArrowCursor);
        break;
    }
}

// --- mouse ---------------------------------------------------------------------------------

void DesignerCanvas::mousePressEvent(QMouseEvent* event)
{
    guarded([&] {
        setFocus(Qt::MouseFocusReason);
        // A second button pressed during a drag must not replace the starting point.
        if (m_drag != Drag::None)
            return;
        const QPointF pos = event->position();
        m_pressView = pos;
        m_pressPage = toPage(pos);
        m_dragPage = m_pressPage;
        const bool adds = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        const Hit hit = hitTest(pos);

        if (event->button() == Qt::RightButton) {
            // An object that is already selected leaves the selection as it is, so that a context
            // menu can apply to several objects.
            if (hit.kind == Hit::Object && !m_doc->selectedObjects().contains(hit.id))
                m_doc->selectObjects({hit.id});
            else if (hit.kind == Hit::Band || hit.kind == Hit::BandEdge)
                m_doc->selectBand(hit.id);
            return;
        }
        if (event->button() != Qt::LeftButton)
            return;

        if (m_tool != Tool::Select) {
            // An object needs a band to belong to, and the height of the press decides which. The
            // horizontal position does not matter.
            if (!bandAt(layoutBands(m_doc->templ()), m_pressPage.y())) {
                Q_EMIT hint(u"Nesneler bir bandın içine konur: önce bir bant ekleyin."_s);
                return;
            }
            m_drag = Drag::Create;
            return;
        }
        switch (hit.kind) {
        case Hit::Handle:
            m_drag = Drag::Resize;
            m_dragId = hit.id;
            m_dragHandle = hit.handle;
            // shown() returns the preview as soon as the drag is set, so it has to be filled
            // before anything paints.
            m_preview = m_doc->templ();
            break;
        case Hit::BandEdge:
            // Selecting comes before the drag is set: a selection change rebuilds the scene, and
            // with BandHeight already set it would be drawn from an old preview.
            m_doc->selectBand(hit.id);
            m_drag = Drag::BandHeight;
            m_dragId = hit.id;
            m_preview = m_doc->templ();
            break;
        case Hit::Object:
            if (adds) {
                m_doc->toggleObject(hit.id);
                return;
            }
            if (!m_doc->selectedObjects().contains(hit.id))
                m_doc->selectObjects({hit.id});
            // Not a move yet. updateDrag() turns this into one once the pointer has gone 3 px, and
            // otherwise finishDrag() treats it as a click.
            m_drag = Drag::Pending;
            m_dragId = hit.id;
            break;
        case Hit::Band:
        case Hit::Nothing:
            if (!adds) {
                if (hit.kind == Hit::Band)
                    m_doc->selectBand(hit.id);
                else
                    m_doc->clearSelection();
            }
            m_drag = Drag::Rubber;
            m_rubberAdds = adds;
            // Remembered so that a rubber band with Shift or Ctrl adds to the selection present at
            // the press.
            m_rubberStart = m_doc->selectedObjects();
            break;
        }
        viewport()->update();
    });
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent* event)
{
    guarded([&] {
        const QPointF pos = event->position();
        const QPointF mm = toPage(pos);
        Q_EMIT pointerMoved(mm);
        if (m_drag == Drag::None) {
            updateCursor(pos);
            return;
        }
        // A move without the left button means its release did not arrive here. The drag then ends
        // at the last position it was updated with.
        if (!(event->buttons() & Qt::LeftButton)) {
            finishDrag();
            return;
        }
        updateDrag(pos, event->modifiers());
    });
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    guarded([&] {
        if (event->button() != Qt::LeftButton || m_drag == Drag::None)
            return;
        // Brings the preview to the exact point of release, which may lie beyond the last move
        // event.
        updateDrag(event->position(), event->modifiers());
        finishDrag();
        updateCursor(event->position());
    });
}

void DesignerCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    guarded([&] {
        if (event->button() != Qt::LeftButton || m_tool != Tool::Select)
            return;
        const Hit hit = hitTest(event->position());
        if (hit.kind == Hit::Object || hit.kind == Hit::Handle) {
            // With no drag set, the release that follows a double click is ignored by
            // mouseReleaseEvent().
            m_drag = Drag::None;
            m_doc->selectObjects({hit.id});
            Q_EMIT editRequested(hit.id);
        }
    });
}

void DesignerCanvas::updateDrag(const QPointF& viewPos, Qt::KeyboardModifiers mods)
{
    const QPointF mm = toPage(viewPos);
    m_dragPage = mm;
    // Each step starts from the unchanged document and the whole distance since the press, so
    // rounding to the grid cannot add up over many small moves.
    const ReportTemplate& base = m_doc->templ();
    const QList<BandPlace> places = layoutBands(base);

    switch (m_drag) {
    case Drag::None:
        return;
    case Drag::Pending: {
        const QPointF d = viewPos - m_pressView;
        if (std::max(std::abs(d.x()), std::abs(d.y())) < dragThreshold)
            return;
        m_drag = Drag::Move;
        m_preview = base;
        [[fallthrough]];
    }
    case Drag::Move: {
        // The grabbed object snaps to the grid of the band it lands in; the rest follow it.
        const ReportBand* from = base.bandOf(m_dragId);
        const ReportObject* o = base.object(m_dragId);
        if (!from || !o)
            return;
        const QRectF fromBand = bandRect(places, from->id);
        const QPointF start(fromBand.left() + o->x, fromBand.top() + o->y);
        const QPointF moved = mm - m_pressPage;
        const QPointF raw = start + moved;
        const QRectF box = objectPageRect(places, from->id, *o).translated(moved);
        // The top of the moved box decides the target band. Outside all the strips the object is
        // measured against the band it came from.
        const int to = bandAt(places, box.top());
        const QRectF toBand = to ? bandRect(places, to) : fromBand;
        // An axis the pointer has hardly moved along keeps its place: a sideways drag must not
        // pull a carefully placed object onto the grid's rows.
        const double half = m_snap ? m_gridStep / 2 : 0;
        // For a band top at 50, an object at y 3, a pointer moved by 6 and a 5 mm grid, the raw
        // page height is 59, or 9 within the band. That snaps to 10, so the shift is 60 - 53 = 7.
        // Entering another band snaps the height even after a short move, because the object needs
        // a place on the new band's grid.
        QPointF d(std::abs(moved.x()) < half
                      ? 0
                      : toBand.left() + snap(raw.x() - toBand.left()) - start.x(),
                  std::abs(moved.y()) < half && to == from->id
                      ? 0
                      : toBand.top() + snap(raw.y() - toBand.top()) - start.y());
        m_preview = movedObjects(base, m_doc->selectedObjects(), d.x(), d.y());
        break;
    }
    case Drag::Resize: {
        const ReportBand* b = base.bandOf(m_dragId);
        const ReportObject* o = base.object(m_dragId);
        if (!b || !o)
            return;
        const QRectF band = bandRect(places, b->id);
        // As for moves: an axis the pointer has hardly moved along keeps the handle's place.
        const QPointF grip = handlePoints(*o, band).value(m_dragHandle) - band.topLeft();
        const QPointF moved = mm - m_pressPage;
        const double half = m_snap ? m_gridStep / 2 : 0;
        const QPointF p(std::abs(moved.x()) < half ? grip.x() : snap(mm.x() - band.left()),
                        std::abs(moved.y()) < half ? grip.y() : snap(mm.y() - band.top()));
        if (o->kind == ObjectKind::Line) {
            QPointF a(o->x, o->y);
            QPointF e(o->x + o->width, o->y + o->height);
            QPointF& moving = m_dragHandle == 0 ? a : e;
            const QPointF& fixed = m_dragHandle == 0 ? e : a;
            moving = p;
            // Shift makes the line level or vertical, whichever it is closer to, by giving the
            // moving end one coordinate of the fixed end.
            if (mods & Qt::ShiftModifier) {
                if (std::abs(moving.x() - fixed.x()) >= std::abs(moving.y() - fixed.y()))
                    moving.setY(fixed.y());
                else
                    moving.setX(fixed.x());
            }
            m_preview = withObjectGeometry(base, o->id, a.x(), a.y(), e.x() - a.x(), e.y() - a.y());
        } else {
            // Each handle changes only the sides it touches: a corner two, a middle handle one.
            double l = o->x, t = o->y, r = o->x + o->width, bo = o->y + o->height;
            switch (m_dragHandle) {
            case 0:
                l = p.x();
                t = p.y();
                break;
            case 1:
                t = p.y();
                break;
            case 2:
                r = p.x();
                t = p.y();
                break;
            case 3:
                r = p.x();
                break;
            case 4:
                r = p.x();
                bo = p.y();
                break;
            case 5:
                bo = p.y();
                break;
            case 6:
                l = p.x();
                bo = p.y();
                break;
            case 7:
                l = p.x();
                break;
            }
            // Dragging a side past its opposite turns the box over: a left side pulled to 30 with
            // the right at 20 gives x 20 and width 10.
            const QRectF box = QRectF(QPointF(l, t), QPointF(r, bo)).normalized();
            m_preview =
                withObjectGeometry(base, o->id, box.x(), box.y(), box.width(), box.height());
        }
        break;
    }
    case Drag::BandHeight: {
        const ReportBand* b = base.band(m_dragId);
        if (!b)
            return;
        const double dy = mm.y() - m_pressPage.y();
        // A footer is pulled by its top edge, so moving up by 4 mm makes dy -4 and the footer 4 mm
        // higher. Other bands grow downwards.
        const double h = b->kind == BandKind::PageFooter ? b->height - dy : b->height + dy;
        // Pulling the edge beyond the band's other side stops at a height of 0.
        m_preview = withBandHeight(base, b->id, std::max(0.0, snap(h)));
        break;
    }
    case Drag::Rubber:
    case Drag::Create:
        // These two drags leave the template alone, so a repaint of the foreground is enough and
        // the rebuild below is skipped.
        viewport()->update();
        Q_EMIT viewChanged();
        return;
    }
    rebuild();
}

void DesignerCanvas::finishDrag()
{
    const Drag drag = m_drag;
    // Cleared before anything is committed: the document's signals rebuild the scene, and shown()
    // must return the document by then, not the preview.
    m_drag = Drag::None;
    const ReportTemplate& base = m_doc->templ();
    const QList<BandPlace> places = layoutBands(base);
    switch (drag) {
    case Drag::None:
        break;
    case Drag::Pending:
        // A click without a drag on one of several selected objects picks that one alone.
        if (m_doc->selectedObjects().size() > 1)
            m_doc->selectObjects({m_dragId});
        break;
    case Drag::Move:
        m_doc->commit(u"Taşı"_s, m_preview, m_doc->selectedObjects());
        break;
    case Drag::Resize:
        m_doc->commit(u"Boyutlandır"_s, m_preview, m_doc->selectedObjects());
        break;
    case Drag::BandHeight:
        // Only the height is taken from the preview; the document makes the change itself. A band
        // that is no longer there is passed over.
        if (const ReportBand* b = m_preview.band(m_dragId))
            m_doc->setBandHeight(b->id, b->height);
        break;
    case Drag::Rubber: {
        const QRectF area = QRectF(m_pressPage, m_dragPage).normalized();
        const QPointF d = mapFromScene(m_dragPage) - mapFromScene(m_pressPage);
        // Less than 3 px counts as a click, and the press has already set the selection for that.
        if (std::max(std::abs(d.x()), std::abs(d.y())) < dragThreshold)
            break;
        QList<int> ids = m_rubberAdds ? m_rubberStart : QList<int>();
        for (const BandPlace& p : places) {
            for (const ReportObject& o : base.band(p.bandId)->objects) {
                if (touches(area, objectPageRect(places, p.bandId, o)) && !ids.contains(o.id))
                    ids.append(o.id);
            }
        }
        // An empty rubber band clears the selection of objects, unless Shift or Ctrl asked to add
        // to it.
        if (!ids.isEmpty() || !m_rubberAdds)
            m_doc->selectObjects(ids);
        break;
    }
    case Drag::Create: {
        // The band under the press takes the object, even if the drag ended over another band.
        const int bandId = bandAt(places, m_pressPage.y());
        const QRectF band = bandRect(places, bandId);
        if (!bandId)
            break;
        const ObjectKind kind = m_tool == Tool::Text        ? ObjectKind::Text
                                : m_tool == Tool::Line      ? ObjectKind::Line
                                : m_tool == Tool::Rectangle ? ObjectKind::Rectangle
                                                            : ObjectKind::Picture;
        const QPointF a(snap(m_pressPage.x() - band.left()), snap(m_pressPage.y() - band.top()));
        QPointF e(snap(m_dragPage.x() - band.left()), snap(m_dragPage.y() - band.top()));
        const QPointF d = mapFromScene(m_dragPage) - mapFromScene(m_pressPage);
        QRectF r;
        // A plain click gives the default size. So does a drag whose two ends snap to the same
        // grid point, which would otherwise leave an object without any extent.
        if (std::max(std::abs(d.x()), std::abs(d.y())) < dragThreshold || a == e) {
            r = QRectF(a, defaultObjectSize(kind));
        } else if (kind == ObjectKind::Line) {
            if (std::abs(e.x() - a.x()) >= std::abs(e.y() - a.y()) * 4)
                e.setY(a.y()); // nearly level is meant to be level
            else if (std::abs(e.y() - a.y()) >= std::abs(e.x() - a.x()) * 4)
                e.setX(a.x());
            r = QRectF(a, e); // not normalised: a line keeps its direction
        } else {
            r = QRectF(a, e).normalized();
        }
        // The tool serves for one object and then returns to selecting. The kind has to be read
        // from m_tool before this.
        setTool(Tool::Select);
        m_doc->insertObject(bandId, kind, r);
        break;
    }
    }
    // Some cases above leave without touching the document and so without a signal; this removes
    // what remains of the drag from the view.
    rebuild();
}

void DesignerCanvas::cancelDrag()
{
    // Dropping the drag is all it takes, because the document has not been changed while the
    // preview was shown.
    m_drag = Drag::None;
    rebuild();
}

// --- keyboard, wheel, menu ------------------------------------------------------------------

void DesignerCanvas::keyPressEvent(QKeyEvent* event)
{
    // Set inside the lambda and read after it, where the event is either accepted or passed to the
    // view.
    bool handled = true;
    guarded([&] {
        const int key = event->key();
        const Qt::KeyboardModifiers mods = event->modifiers();
        // Escape undoes one thing at a time: first a running drag, then the chosen tool, then the
        // selection.
        if (key == Qt::Key_Escape) {
            if (m_drag != Drag::None)
                cancelDrag();
            else if (m_tool != Tool::Select)
                setTool(Tool::Select);
            else
                m_doc->clearSelection();
            return;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            m_doc->selectedObjects().size() == 1) {
            Q_EMIT editRequested(m_doc->selectedObjects().first());
            return;
        }
        if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
            key == Qt::Key_Down) {
            // With no object to move, the arrow keys go on to the view, which scrolls with them.
            if (m_doc->selectedObjects().isEmpty() || m_drag != Drag::None) {
                handled = false;
                return;
            }
            // Ctrl gives the fine step; without it the grid's step (or a millimetre).
            const double step = (mods & Qt::ControlModifier) ? 0.1 : m_snap ? m_gridStep : 1.0;
            const double dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
            const double dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
            m_doc->nudgeSelection(dx, dy, mods & Qt::ShiftModifier);
            return;
        }
        handled = false;
    });
    if (!handled)
        QGraphicsView::keyPressEvent(event);
    else
        event->accept();
}

void DesignerCanvas::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // A purely sideways wheel movement has a y of 0 and changes nothing, but it is still
        // accepted.
        if (event->angleDelta().y() > 0)
            zoomIn();
        else if (event->angleDelta().y() < 0)
            zoomOut();
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
}

void DesignerCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    Q_EMIT contextMenuWanted(event->globalPos());
    event->accept();
}

// --- dropping fields ------------------------------------------------------------------------

bool DesignerCanvas::canDrop(const QPointF& viewPos, const QMimeData* mime) const
{
    // Plain text dragged from elsewhere is refused; the tree's own format has to be present.
    if (!mime || !mime->hasFormat(designerExpressionMime))
        return false;
    const QPointF mm = toPage(viewPos);
    return bandAt(layoutBands(m_doc->templ()), mm.y()) != 0;
}

void DesignerCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    // The format alone is tested here, since a drag normally enters outside any band. Refusing it
    // now would keep later move events from arriving, so the band is tested in dragMoveEvent().
    if (event->mimeData()->hasFormat(designerExpressionMime))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DesignerCanvas::dragMoveEvent(QDragMoveEvent* event)
{
    const bool ok = canDrop(event->position(), event->mimeData());
    // drawForeground() paints the drop outline from these two fields, which is why a repaint
    // follows even when the drop is refused.
    m_dropShown = ok;
    m_dropPage = toPage(event->position());
    viewport()->update();
    if (ok)
        event->acceptProposedAction();
    else
        event->ignore();
}

void DesignerCanvas::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dropShown = false;
    viewport()->update();
    event->accept();
}

void DesignerCanvas::dropEvent(QDropEvent* event)
{
    // Cleared before the test, so a refused drop leaves no outline behind either.
    m_dropShown = false;
    viewport()->update();
    if (!canDrop(event->position(), event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    guarded([&] {
        const QString text = QString::fromUtf8(event->mimeData()->data(designerExpressionMime));
        const QPointF mm = toPage(event->position());
        const QList<BandPlace> places = layoutBands(m_doc->templ());
        const int bandId = bandAt(places, mm.y());
        const QRectF band = bandRect(places, bandId);
        const QSizeF size = defaultObjectSize(ObjectKind::Text);
        // Snaps the corner exactly as drawForeground() does for the outline, so the new text lands
        // where it was shown.
        m_doc->insertObject(
            bandId, ObjectKind::Text,
            QRectF(QPointF(snap(mm.x() - band.left()), snap(mm.y() - band.top())), size), text);
        setFocus(Qt::OtherFocusReason);
    });
}

// --- painting and view ----------------------------------------------------------------------

void DesignerCanvas::drawForeground(QPainter* painter, const QRectF& rect)
{
    Q_UNUSED(rect);
    // The preview during a drag, so outlines and handles move along with the objects.
    const ReportTemplate& t = shown();
    const QList<BandPlace> places = layoutBands(t);
    painter->save();
    // Without the transform the painter works in viewport pixels, which is what mapFromScene()
    // returns. Handles and outlines keep their size on screen at each zoom.
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing, false);

    // Selected objects: an outline and their handles.
    for (int id : m_doc->selectedObjects()) {
        const ReportBand* b = t.bandOf(id);
        const ReportObject* o = t.object(id);
        // An id from the selection may have no object in the template being shown; it is skipped.
        if (!b || !o)
            continue;
        const QRectF band = bandRect(places, b->id);
        const bool primary = id == m_doc->selectedObjects().first();
        if (o->kind != ObjectKind::Line) {
            const QRectF r = QRectF(mapFromScene(objectPageRect(places, b->id, *o).topLeft()),
                                    mapFromScene(objectPageRect(places, b->id, *o).bottomRight()));
            painter->setPen(QPen(selectionColour, 1, Qt::DashLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(r.adjusted(-1, -1, 0, 0));
        }
        for (const QPointF& pt : handlePoints(*o, band)) {
            const QPointF v = mapFromScene(pt);
            const QRectF h(v.x() - handleSize / 2.0, v.y() - handleSize / 2.0, handleSize,
                           handleSize);
            painter->setPen(QPen(selectionColour.darker(130), 1));
            // The first object of the selection has solid handles and the others white ones.
            painter->setBrush(primary ? selectionColour : QColor(Qt::white));
            painter->drawRect(h);
        }
    }

    if (m_drag == Drag::Rubber) {
        const QRectF r(mapFromScene(m_pressPage), mapFromScene(m_dragPage));
        QColor fill = selectionColour;
        // Translucent, so the objects being gathered stay visible beneath.
        fill.setAlpha(40);
        painter->setPen(QPen(selectionColour, 1));
        painter->setBrush(fill);
        painter->drawRect(r.normalized());
    }
    if (m_drag == Drag::Create) {
        painter->setPen(QPen(selectionColour, 1, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        // Drawn from the raw pointer positions; snapping and levelling are applied in
        // finishDrag(), so the finished object can differ slightly.
        if (m_tool == Tool::Line)
            painter->drawLine(mapFromScene(m_pressPage), mapFromScene(m_dragPage));
        else
            painter->drawRect(
                QRectF(mapFromScene(m_pressPage), mapFromScene(m_dragPage)).normalized());
    }
    if (m_dropShown) {
        const int bandId = bandAt(places, m_dropPage.y());
        const QRectF band = bandRect(places, bandId);
        const QSizeF size = defaultObjectSize(ObjectKind::Text);
        const QPointF a(band.left() + snap(m_dropPage.x() - band.left()),
                        band.top() + snap(m_dropPage.y() - band.top()));
        QColor fill = selectionColour;
        fill.setAlpha(50);
        painter->setPen(QPen(selectionColour, 1, Qt::DashLine));
        painter->setBrush(fill);
        painter->drawRect(
            QRectF(mapFromScene(a), mapFromScene(a + QPointF(size.width(), size.height()))));
    }
    painter->restore();
}

void DesignerCanvas::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    // Sent after the base class has scrolled, so that listeners calling toView() get the new
    // positions.
    Q_EMIT viewChanged();
}

void DesignerCanvas::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    Q_EMIT viewChanged();
}

void DesignerCanvas::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    // Only the first showing fits the sheet to the window; later ones keep the zoom the user has
    // chosen.
    if (!m_fitted) {
        m_fitted = true;
        const double before = m_zoom;
        fitWidth();
        // Below three quarters the texts of a dense form can no longer be read.
        if (m_zoom > 1.5 || m_zoom < 0.75)
            setZoom(std::clamp(m_zoom, 0.75, 1.5));
        // setZoom() rebuilds only when the zoom changes, so an unchanged one needs the call here.
        if (qFuzzyCompare(before, m_zoom))
            rebuild();
        // Brings the sheet's top left corner into view, because setZoom() has centred on whatever
        // was in the middle.
        ensureVisible(QRectF(0, 0, 1, 1), 0, 0);
    }
}
