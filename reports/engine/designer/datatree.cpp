/*
 * Fills a tree with everything a report template can print and hands out the expression behind an
 * entry. The constructor builds the whole tree once from the report's datasets, the system values
 * and the aggregates, so later changes to the datasets do not show. Each draggable entry stores
 * its expression under a private item role, and headings store none. Dragging, double click and
 * Enter all read that role through expressionOf(), and an empty result means there is nothing to
 * insert.
 */
#include "reports/engine/designer/datatree.h"

#include "reports/engine/designer/designercanvas.h"
#include "reports/engine/designer_api.h"

#include "data/schema.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Kept apart from the display text, because an entry shows "Toplam" but stands for
// "[frDBDataSet1.Toplam]".
constexpr int expressionRole = Qt::UserRole + 1;

QTreeWidgetItem* heading(QTreeWidgetItem* parent, const QString& text)
{
    auto* item = new QTreeWidgetItem(parent, {text});
    // Without the selectable and drag flags a heading can be opened and closed but neither picked
    // nor dragged.
    item->setFlags(Qt::ItemIsEnabled);
    QFont f = item->font(0);
    f.setBold(true);
    item->setFont(0, f);
    return item;
}

QTreeWidgetItem* entry(QTreeWidgetItem* parent, const QString& text, const QString& expression,
                       const QString& tip)
{
    auto* item = new QTreeWidgetItem(parent, {text});
    item->setData(0, expressionRole, expression);
    item->setToolTip(0, tip.isEmpty() ? expression : tip + u"\n"_s + expression);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    return item;
}

/// Whether an aggregate makes sense over a kind of field: sums and averages of numbers,
/// least and greatest of numbers and dates, counts of anything but pictures.
bool fits(const QString& function, FieldKind kind)
{
    const bool number =
        kind == FieldKind::Number || kind == FieldKind::Calculated || kind == FieldKind::Counter;
    if (function == u"SUM"_s || function == u"AVG"_s)
        return number;
    if (function == u"MIN"_s || function == u"MAX"_s)
        return number || kind == FieldKind::Date;
    // COUNT ends here, and so does any function name not tested above.
    return kind != FieldKind::Picture;
}

} // namespace

DesignerDataTree::DesignerDataTree(const TfrReport& report, QWidget* parent)
    : QTreeWidget(parent)
{
    setObjectName(u"dataTree"_s);
    setHeaderHidden(true);
    setColumnCount(1);
    setDragEnabled(true);
    setDragDropMode(DragOnly);
    setSelectionMode(SingleSelection);
    setIndentation(14);
    setUniformRowHeights(true);

    const QList<ReportDatasetInfo> datasets = reportDatasets(report);
    auto* data = heading(invisibleRootItem(), u"Veri Kümeleri"_s);
    for (const ReportDatasetInfo& ds : datasets) {
        auto* set = heading(
            data, ds.tableName.isEmpty() ? ds.name : u"%1  (%2)"_s.arg(ds.name, ds.tableName));
        for (const QString& field : ds.fields)
            entry(set, field, u"[%1.%2]"_s.arg(ds.name, field), QString());
        set->setExpanded(true);
    }
    if (datasets.isEmpty())
        heading(data, u"(veri kümesi yok)"_s)->setDisabled(true);
    data->setExpanded(true);

    auto* system = heading(invisibleRootItem(), u"Sistem Değerleri"_s);
    for (const ReportExpressionInfo& v : reportSystemValues())
        entry(system, u"%1  —  %2"_s.arg(v.insertText, v.description), v.insertText, v.description);
    system->setExpanded(true);

    // An aggregate is offered over each field: dragging "SUM > frDBDataSet1 > Toplam" gives
    // "[SUM(frDBDataSet1.Toplam)]"; COUNT() alone counts the records.
    auto* aggregates = heading(invisibleRootItem(), u"Toplamlar"_s);
    // Takes the leading letters after an optional bracket, so "[SUM(" yields "SUM". A text that
    // does not start with letters gives an empty name, and that aggregate is skipped.
    static const QRegularExpression name(u"^\\[?([A-Za-z]+)"_s);
    for (const ReportExpressionInfo& a : reportAggregates()) {
        const QString fn = name.match(a.insertText).captured(1).toUpper();
        if (fn.isEmpty())
            continue;
        auto* function = heading(aggregates, u"%1  —  %2"_s.arg(fn, a.description));
        function->setToolTip(0, a.description);
        if (fn == u"COUNT"_s)
            entry(function, u"Kayıt sayısı"_s, u"[COUNT()]"_s, a.description);
        for (const ReportDatasetInfo& ds : datasets) {
            auto* set = heading(function, ds.name);
            const TableSchema* schema = Schemas::find(ds.tableName);
            for (const QString& field : ds.fields) {
                const FieldDef* def = schema ? schema->field(field) : nullptr;
                // A field without a schema definition has no known kind, so it is offered under
                // each function instead of being hidden.
                if (!def || fits(fn, def->kind))
                    entry(set, field, u"[%1(%2.%3)]"_s.arg(fn, ds.name, field), a.description);
            }
        }
    }

    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Headings give an empty expression, so a double click on one emits nothing.
        const QString e = expressionOf(item);
        if (!e.isEmpty())
            Q_EMIT insertRequested(e);
    });
}

QString DesignerDataTree::expressionOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, expressionRole).toString() : QString();
}

QTreeWidgetItem* DesignerDataTree::findExpression(const QString& expression) const
{
    // The iterator wants a non-const tree, hence the cast; nothing is changed. The walk goes from
    // top to bottom, parents before children, so the first of several equal expressions wins.
    for (QTreeWidgetItemIterator it(const_cast<DesignerDataTree*>(this)); *it; ++it) {
        if (expressionOf(*it).compare(expression, Qt::CaseInsensitive) == 0)
            return *it;
    }
    return nullptr;
}

QMimeData* DesignerDataTree::dragData(QTreeWidgetItem* item) const
{
    // Uses the same function as a real drag, so both carry identical data.
    return mimeData({item});
}

QStringList DesignerDataTree::mimeTypes() const
{
    return {designerExpressionMime, u"text/plain"_s};
}

QMimeData* DesignerDataTree::mimeData(const QList<QTreeWidgetItem*>& items) const
{
    // A null result makes Qt start no drag at all. Looking at the first item is enough because the
    // tree allows a single selection.
    if (items.isEmpty() || expressionOf(items.first()).isEmpty())
        return nullptr;
    const QString e = expressionOf(items.first());
    auto* mime = new QMimeData;
    mime->setData(designerExpressionMime, e.toUtf8());
    mime->setText(e); // so that it drops into a text editor as well
    return mime;
}

void DesignerDataTree::keyPressEvent(QKeyEvent* event)
{
    // Enter on a heading falls through to the tree's own key handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !expressionOf(currentItem()).isEmpty()) {
        Q_EMIT insertRequested(expressionOf(currentItem()));
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}
