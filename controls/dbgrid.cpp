/*
 * Shows the records of the table behind a DataSource and edits them in place, with the table's
 * cursor, not Qt's selection, deciding the current row. Keys and clicks arrive in handleKey and
 * mousePressEvent, which store the open editor's text, move the table and then let followCursor
 * bring Qt's current index after it. Changes come back through the signals connected in
 * setDataSource, which reload rows, repaint them or refresh the editor. Delegate and grid share
 * the m_editor fields, and the flags m_syncing and m_committing keep one direction of that traffic
 * from setting off the other.
 */
#include "controls/dbgrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <utility>

#include "controls/dialogs.h"
#include "controls/editcheck.h"
#include "controls/guard.h"
#include "data/errors.h"

using namespace Qt::StringLiterals;

namespace {

// Accepts null, so a caller can pass table() directly and read a missing or closed table as not
// editing.
bool isEditing(const Table* t)
{
    return t && (t->state() == Table::dsEdit || t->state() == Table::dsInsert);
}

// Decides the default alignment in the model's data(): these kinds go to the right. Calculated
// fields count as numbers here whatever they yield.
bool isNumeric(FieldKind kind)
{
    return kind == FieldKind::Number || kind == FieldKind::Counter || kind == FieldKind::Calculated;
}

// Width in characters, not pixels; applyWidths() turns it into pixels. An explicit displayWidth
// wins and is not capped. Otherwise a Text field of size 12 gives 12, one of size 100 is cut to
// 64, and one without a size gives 20.
int defaultDisplayWidth(const FieldDef& def)
{
    if (def.displayWidth > 0)
        return def.displayWidth;
    switch (def.kind) {
    case FieldKind::Text:
        return def.size > 0 ? qMin(def.size, 64) : 20;
    case FieldKind::Counter:
        return 8;
    default:
        return 10;
    }
}

} // namespace

// --- the model: rows are the cursor's records in view, read on demand ---------------------------

class DBGridModel final : public QAbstractTableModel
{
public:
    explicit DBGridModel(DBGrid* grid)
        : QAbstractTableModel(grid)
        , m_grid(grid)
    {}

    Table* table() const { return m_grid->table(); }

    /// Reads the row count and the columns' fields again.
    void reload()
    {
        beginResetModel();
        Table* t = table();
        // A missing or inactive table leaves the model with no rows, but the columns keep their
        // titles.
        m_rows = t ? t->viewRowCount() : 0;
        m_fields.clear();
        for (const GridColumn& c : std::as_const(m_grid->m_columns))
            m_fields << (t ? t->schema().indexOf(c.fieldName) : -1);
        // The remembered row belongs to the old numbering; followCursor() sets it anew after the
        // reset.
        m_indicatorRow = -1;
        endResetModel();
    }

    // Compares the table's present row count with the one the view was told about. The signal
    // handlers ask this first, because row numbers must not be used against a model of another
    // length. A change that leaves the count the same is not noticed here.
    bool rowsStale() const
    {
        Table* t = table();
        return (t ? t->viewRowCount() : 0) != m_rows;
    }

    // Returns -1 for a column outside the list too, so callers need just the one test for a
    // negative field.
    int fieldOf(int column) const { return m_fields.value(column, -1); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_fields.size());
    }

    // The raw value, where data() gives display text. It serves the OnDrawColumnCell handler and
    // the m_cellBefore copy that the delegate takes when it fills the editor.
    QVariant value(const QModelIndex& index) const
    {
        Table* t = table();
        const int field = fieldOf(index.column());
        // Checked against the table's live count rather than m_rows: the table may have shrunk
        // since the last reload().
        if (!t || field < 0 || index.row() >= t->viewRowCount())
            return QVariant();
        try {
            return t->valueAt(index.row(), field);
        } catch (...) {
            return QVariant();
        }
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        Table* t = table();
        const int field = fieldOf(index.column());
        if (!t || field < 0 || index.row() >= t->viewRowCount())
            return QVariant();
        try {
            switch (role) {
            case Qt::DisplayRole:
                return t->displayTextAt(index.row(), field);
            case Qt::ToolTipRole: {
                // A value cut short in its column (elided in the middle) shows whole here.
                const QString text = t->displayTextAt(index.row(), field);
                // Six pixels are set aside before the comparison: in a column 80 pixels wide, text
                // of up to 74 pixels gets no tooltip and text of 75 does.
                const int room = m_grid->columnWidth(index.column()) - 6;
                if (m_grid->fontMetrics().horizontalAdvance(text) <= room)
                    return QVariant();
                return text;
            }
            case Qt::EditRole:
                // The current record is read through its Field object, which supplies the text in
                // its form for editing. Other rows have just their display text to offer.
                if (index.row() == t->currentRow())
                    return t->Fields(field)->EditText();
                return t->displayTextAt(index.row(), field);
            case Qt::TextAlignmentRole: {
                const GridColumn& c = m_grid->m_columns.at(index.column());
                Qt::Alignment a = c.alignment;
                // The column's own alignment is completed, not replaced: the horizontal and the
                // vertical part are filled in separately when missing. A column set to AlignTop
                // over a Number field ends as AlignRight with AlignTop.
                if (!(a & Qt::AlignHorizontal_Mask))
                    a |= isNumeric(t->schema().fields.at(field).kind) ? Qt::AlignRight
                                                                      : Qt::AlignLeft;
                if (!(a & Qt::AlignVertical_Mask))
                    a |= Qt::AlignVCenter;
                return QVariant::fromValue(a);
            }
            default:
                return QVariant();
            }
        } catch (...) {
            // Painting must never fail: a cell that cannot be read shows blank.
            return QVariant();
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal) {
            if (role != Qt::DisplayRole || section < 0 || section >= m_grid->m_columns.size())
                return QVariant();
            const GridColumn& c = m_grid->m_columns.at(section);
            return c.title.isEmpty() ? c.fieldName : c.title;
        }
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        if (role != Qt::DisplayRole)
            return QVariant();
        Table* t = table();
        // The sign stands beside the table's current record alone. It is worked out at the moment
        // of painting, so a change of state needs no stored sign, just a repaint from
        // indicatorChanged().
        if (!t || section != t->currentRow())
            return QString();
        switch (t->state()) {
        case Table::dsInsert:
            return u"I"_s;
        case Table::dsEdit:
            return u"\u270E"_s;
        default:
            return u"\u25B6"_s;
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Qt refuses to open an editor on an item without this flag, so cellEditable() governs the
        // view's own path as well as the grid's.
        if (m_grid->cellEditable(index.column()))
            f |= Qt::ItemIsEditable;
        return f;
    }

    void rowChanged(int row)
    {
        // The row comes from the table and may lie outside the rows the model knows, or be -1.
        // With no columns the last index would be column -1, so nothing is sent.
        if (row >= 0 && row < m_rows && !m_fields.isEmpty())
            Q_EMIT dataChanged(index(row, 0), index(row, int(m_fields.size()) - 1));
    }

    /// The record indicator moved or changed its sign.
    void indicatorChanged()
    {
        Table* t = table();
        const int row = t ? t->currentRow() : -1;
        // Only the two sections are repainted: a header data change would make the view lay
        // itself out again and repaint every row and both scroll bars.
        QHeaderView* header = m_grid->verticalHeader();
        // The row that loses the sign and the row that gains it. When the cursor stays and just
        // the state changes, both are the same row and its section is still repainted.
        for (const int r : {m_indicatorRow, row}) {
            if (r < 0 || r >= m_rows)
                continue;
            const int y = header->sectionViewportPosition(r);
            if (y + header->sectionSize(r) >= 0 && y < header->viewport()->height())
                header->viewport()->update(0, y, header->viewport()->width(),
                                           header->sectionSize(r));
        }
        // Set after the loop, which still needs the former row in order to wipe its sign.
        m_indicatorRow = row;
    }

private:
    DBGrid* m_grid;
    QList<int> m_fields;
    int m_rows = 0;
    int m_indicatorRow = -1;
};

/// The record indicator's column: one fixed width, so the view never measures its sections
/// (it asks the header's size at every change of the row count, and the header would read
/// the sections at both ends of the view to answer).
class IndicatorHeader final : public QHeaderView
{
public:
    explicit IndicatorHeader(QWidget* parent)
        : QHeaderView(Qt::Vertical, parent)
    {
        setSectionsClickable(true); // as the view's own header: a click picks the row
    }

    // minimumWidth() is the width the grid's constructor fixes with setFixedWidth(), so the answer
    // costs no look at the rows.
    QSize sizeHint() const override { return {minimumWidth(), defaultSectionSize()}; }
};

// --- the delegate: standard drawing, the owner drawing, the in-place editor ---------------------

class DBGridDelegate final : public QStyledItemDelegate
{
public:
    explicit DBGridDelegate(DBGrid* grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        const GridColumn& c = m_grid->m_columns.at(index.column());
        QWidget* editor = nullptr;
        // A column with a pick list gets an editable box: the list is an offer, and other text can
        // still be typed. NoInsert keeps such text from being added to the list.
        if (!c.pickList.isEmpty()) {
            auto* box = new QComboBox(parent);
            box->setEditable(true);
            box->setInsertPolicy(QComboBox::NoInsert);
            box->setFrame(false);
            box->addItems(c.pickList);
            // textEdited is sent for the user's changes and not for setText(), so filling the
            // editor from the field does not count as typing and stores nothing.
            connect(box->lineEdit(), &QLineEdit::textEdited, m_grid, [grid = m_grid] {
                grid->m_editorTyped = true;
                grid->storeWhileTyping();
            });
            // Picking an entry from the list does not send textEdited, so the choice needs its own
            // route to the field.
            connect(box, &QComboBox::textActivated, m_grid,
                    [grid = m_grid] { grid->storeWhileTyping(); });
            editor = box;
        } else {
            auto* line = new QLineEdit(parent);
            line->setFrame(false);
            Table* t = m_grid->table();
            const int field = m_grid->m_model->fieldOf(index.column());
            if (t && field >= 0) {
                const FieldDef& def = t->schema().fields.at(field);
                // The length limit applies to text alone; for other kinds the size is not taken as
                // a count of characters to type.
                if (def.kind == FieldKind::Text && def.size > 0)
                    line->setMaxLength(def.size);
            }
            connect(line, &QLineEdit::textEdited, m_grid, [grid = m_grid] {
                grid->m_editorTyped = true;
                grid->storeWhileTyping();
            });
            editor = line;
        }
        // From here on the grid regards the editor as open. openEditor() tests m_editor after
        // calling Qt to learn whether an editor was really made, and eventFilter() recognises the
        // editor by this pointer.
        m_grid->m_editor = editor;
        m_grid->m_editorColumn = index.column();
        m_grid->m_editorTyped = false;
        return editor;
    }

    void setEditorData(QWidget*, const QModelIndex& index) const override
    {
        // The view refreshes an open editor whenever its cell changes; the text being typed
        // stays as typed ("2," must not become "2" because it was stored as 2 already).
        if (m_grid->m_editorTyped)
            return;
        refreshEditor(index);
    }

    /// Shows the field's edit text in the open editor.
    void refreshEditor(const QModelIndex& index) const
    {
        // The text shown becomes the baseline for commitEditor(), which writes nothing while the
        // editor still holds it. The value kept in m_cellBefore is what storeWhileTyping() puts
        // back when the typed text does not read.
        const QString text = index.data(Qt::EditRole).toString();
        m_grid->setEditorText(text);
        m_grid->m_editorStartText = text;
        m_grid->m_editorError.clear();
        m_grid->m_cellBefore = m_grid->m_model->value(index);
    }

    // The grid stores the editor's text itself (Enter, moves, leaving), in its own order.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        opt.font.setStyleStrategy(QFont::PreferNoShaping);
        // Without focus the current cell is drawn like the others, unless one of these two options
        // asks for the highlight to stay. Focus in the in-place editor counts as focus in the
        // grid.
        if (!(m_grid->m_options & (DBGrid::dgAlwaysShowSelection | DBGrid::dgRowSelect)) &&
            !m_grid->focusInside())
            opt.state &= ~QStyle::State_Selected;
        QStyledItemDelegate::paint(painter, opt, index);
        // The handler draws over the finished standard cell. m_drawing keeps a handler whose
        // drawing leads back into paint() from being called again inside itself.
        if (m_grid->OnDrawColumnCell && !m_drawing) {
            QScopedValueRollback<bool> drawing(m_drawing, true);
            QStyleOptionViewItem own(opt);
            // Fills in the cell's text, font and alignment, so the handler receives a complete
            // style that it can alter and hand to DefaultDrawColumnCell().
            initStyleOption(&own, index);
            const GridColumn& column = m_grid->m_columns.at(index.column());
            const QVariant value = m_grid->m_model->value(index);
            // The handler may leave its own pen, font or clipping behind, or stop on an error; the
            // painter's state is put back in both cases before the next drawing.
            painter->save();
            guarded([&] {
                m_grid->OnDrawColumnCell(*m_grid, painter, own, index.column(), column, value);
            });
            painter->restore();
        }
        // Drawn last, so that neither the selection's background nor the handler's drawing covers
        // the lines.
        drawLines(painter, option);
    }

    /// Draws the cell again in the standard way with the given style (its colours).
    void drawAgain(QPainter* painter, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const
    {
        // Picks the palette's colours as the widget stands: an enabled cell in a window that is
        // not active uses Inactive, a disabled one Disabled.
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Enabled
                ? (option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive)
                : QPalette::Disabled;
        const QBrush background = option.backgroundBrush.style() != Qt::NoBrush
                                      ? option.backgroundBrush
                                      : option.palette.brush(group, QPalette::Base);
        QStyleOptionViewItem opt(option);
        if (!(opt.features & QStyleOptionViewItem::HasDisplay)) {
            // Given a bare style: the cell's text and alignment come from the row.
            initStyleOption(&opt, index);
            // initStyleOption() may overwrite these from the model, so the caller's colours, font,
            // state and place are put back after it.
            opt.palette = option.palette;
            opt.font = option.font;
            opt.state = option.state;
            opt.rect = option.rect;
        }
        // The cell has been drawn once already; the fill covers that drawing, so the new text does
        // not land on top of the old.
        painter->fillRect(option.rect, background);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

    /// The grid is going away: no more events reach it from here.
    void detach() { m_grid = nullptr; }

protected:
    // The base class's filter is not called, so Qt's usual handling of Enter, Tab, Esc and lost
    // focus, which commits and closes the editor, does not take place. handleKey() and
    // editorFocusOut() decide instead.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!m_grid)
            return false;
        if (object == m_grid->viewport()) {
            // The editor is a child of the viewport, so a key it ignores climbs through here on
            // its way to the grid. The mark tells keyPressEvent() that the editor has had this key
            // already.
            if (event->type() == QEvent::KeyPress)
                m_grid->m_keyFromChild = true;
            return false;
        }
        if (object != m_grid->m_editor.data())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            // A fresh key starts at the editor: a mark left by an earlier one must not be taken
            // for this key's.
            m_grid->m_keyFromChild = false;
            // True stops the key here; false lets the editor widget act on it, for instance to
            // insert the character.
            return m_grid->handleKey(static_cast<QKeyEvent*>(event), true);
        case QEvent::ShortcutOverride:
            // Esc belongs to the grid while a cell is edited, not to the window's shortcuts.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                event->accept();
                return true;
            }
            return false;
        case QEvent::FocusOut:
            m_grid->editorFocusOut(static_cast<QFocusEvent*>(event));
            return false;
        default:
            return false;
        }
    }

private:
    void drawLines(QPainter* painter, const QStyleOptionViewItem& option) const
    {
        // The lines run inside the cell's own rectangle, along its right and bottom edges, so
        // neighbouring cells do not draw the same line twice.
        const bool cols = m_grid->m_options & DBGrid::dgColLines;
        const bool rows = m_grid->m_options & DBGrid::dgRowLines;
        if (!cols && !rows)
            return;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QColor colour = QColor::fromRgba(
            uint(style->styleHint(QStyle::SH_Table_GridLineColor, &option, widget)));
        painter->save();
        painter->setPen(colour);
        const QRect r = option.rect;
        if (cols)
            painter->drawLine(r.topRight(), r.bottomRight());
        if (rows)
            painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }

    DBGrid* m_grid;
    mutable bool m_drawing = false;
};

// --- the grid -----------------------------------------------------------------------------------

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent)
{
    // Model and delegate are children of the grid and are deleted with it. They must exist before
    // applyOptions() at the end, which asks the model for fields and repaints.
    m_model = new DBGridModel(this);
    m_delegate = new DBGridDelegate(this);
    setItemDelegate(m_delegate);
    setModel(m_model);
    // Needed for the m_keyFromChild mark: the viewport is watched just to see keys on their way up
    // from the editor.
    viewport()->installEventFilter(m_delegate);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    // Codes and amounts keep both their ends readable when a column is too narrow.
    setTextElideMode(Qt::ElideMiddle);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);
    setShowGrid(false); // the delegate draws the lines the options ask for
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    // Uniform rows: the header never measures a row, whatever the number of records.
    setVerticalHeader(new IndicatorHeader(this));
    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // With a font 16 pixels high, rows are 22 pixels and cannot go below 18.
    rows->setMinimumSectionSize(fontMetrics().height() + 2);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    rows->setHighlightSections(false);
    rows->setFixedWidth(fontMetrics().horizontalAdvance(u"\u25B6"_s) + 10);
    QHeaderView* titles = horizontalHeader();
    titles->setHighlightSections(false);
    titles->setSectionsClickable(false);
    titles->setSectionsMovable(false);
    titles->setMinimumSectionSize(4);
    applyOptions();
}

// The order matters: signals are cut first, then the event filters are taken off, and detach()
// clears the delegate's pointer. The delegate is deleted as a child after this body has run, so it
// must not reach back into the grid by then.
DBGrid::~DBGrid()
{
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    viewport()->removeEventFilter(m_delegate);
    if (m_editor)
        m_editor->removeEventFilter(m_delegate);
    m_delegate->detach();
    // The view outlives this part of the grid while it is torn down: it must not ask the model.
    setModel(nullptr);
}

// Null for a missing source, a source without a table and a table that is not active. The other
// methods rely on this, so one null test covers the three cases. Handlers run through guarded()
// can close the table, which is why some methods call this again afterwards.
Table* DBGrid::table() const
{
    Table* t = m_source ? m_source->DataSet() : nullptr;
    return t && t->Active() ? t : nullptr;
}

void DBGrid::setDataSource(DataSource* source)
{
    // The connections to the former source go first; otherwise its signals would still reload and
    // move this grid. A null source is allowed and leaves the grid without rows.
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        m_connections << connect(source, &DataSource::dataSetChanged, this,
                                 [this] { reloadRows(); });
        m_connections << connect(source, &DataSource::scrolled, this, [this] { onScrolled(); });
        m_connections << connect(source, &DataSource::stateChanged, this,
                                 [this] { onStateChanged(); });
        m_connections << connect(source, &DataSource::recordChanged, this,
                                 [this](int field) { onRecordChanged(field); });
        m_connections << connect(source, &DataSource::dataSetReplaced, this, [this] { rebuild(); });
    }
    rebuild();
}

void DBGrid::setColumns(const QList<GridColumn>& columns)
{
    m_columns = columns;
    // An empty list switches to automatic columns: rebuild() then makes one per field of the
    // schema, and makes them again when the source's table is replaced.
    m_autoColumns = columns.isEmpty();
    rebuild();
}

// The index is not checked and must be in range. The reference lasts until the list is built again
// by setColumns() or by rebuild() with automatic columns; changing the column through it repaints
// nothing by itself.
GridColumn& DBGrid::column(int index)
{
    return m_columns[index];
}

void DBGrid::setPickList(int column, const QStringList& items)
{
    // The list is read in createEditor(), so an editor already open keeps its former entries until
    // it is opened again.
    if (column >= 0 && column < m_columns.size())
        m_columns[column].pickList = items;
}

void DBGrid::setOptions(int options)
{
    m_options = options;
    applyOptions();
}

void DBGrid::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (readOnly) {
        // Closed without a commit. The mode is cleared too, or the next move would try to open an
        // editor again.
        closeEditorNow();
        m_editorMode = false;
    }
}

void DBGrid::applyOptions()
{
    horizontalHeader()->setVisible(m_options & dgTitles);
    verticalHeader()->setVisible(m_options & dgIndicator);
    horizontalHeader()->setSectionResizeMode(m_options & dgColumnResize ? QHeaderView::Interactive
                                                                        : QHeaderView::Fixed);
    setTabKeyNavigation(m_options & dgTabs);
    setSelectionBehavior(m_options & dgRowSelect ? QAbstractItemView::SelectRows
                                                 : QAbstractItemView::SelectItems);
    // The new options may forbid what is going on now, for instance when dgEditing is dropped or
    // dgRowSelect is set.
    if (!cellEditable(m_selectedColumn)) {
        closeEditorNow();
        m_editorMode = false;
    }
    followCursor();
    viewport()->update();
}

void DBGrid::applyWidths()
{
    Table* t = table();
    const int charWidth = fontMetrics().averageCharWidth();
    for (int i = 0; i < m_columns.size(); ++i) {
        const GridColumn& c = m_columns.at(i);
        int width = c.width;
        // A negative width asks for an automatic one. With characters 7 pixels wide, a Number
        // field without a display width needs 10 * 7 + 4 = 74 pixels; a title 90 pixels wide
        // raises that to 98.
        if (width < 0) {
            const int field = m_model->fieldOf(i);
            const int chars =
                t && field >= 0 ? defaultDisplayWidth(t->schema().fields.at(field)) : 10;
            const QString title = c.title.isEmpty() ? c.fieldName : c.title;
            width = qMax(chars * charWidth + 4, fontMetrics().horizontalAdvance(title) + 8);
        }
        horizontalHeader()->resizeSection(i, width);
    }
}

void DBGrid::rebuild()
{
    Table* t = table();
    if (m_autoColumns) {
        m_columns.clear();
        if (t) {
            for (const FieldDef& def : t->schema().fields)
                m_columns << GridColumn{def.name, QString(), -1, {}, {}, false};
        }
    }
    // Must come before applyWidths(), which asks the model for each column's field; reloadRows()
    // is what refreshes that mapping.
    reloadRows();
    applyWidths();
}

// Asks the window for its focus widget, not the application, so the answer stays true while
// another window is active.
bool DBGrid::focusInside() const
{
    const QWidget* w = window()->focusWidget();
    return w && (w == this || isAncestorOf(w));
}

void DBGrid::reloadRows()
{
    // Focus, text position and the typed mark are noted before closeEditorNow(), which takes the
    // editor away and resets m_editorColumn to -1.
    const bool hadFocus = focusInside();
    // The text being typed is in the field already; where the typing stands is the editor's.
    QLineEdit* line = editorLine();
    const Table* t = table();
    const int row = line && t ? t->currentRow() : -1;
    const int column = m_editorColumn;
    const int cursor = line ? line->cursorPosition() : 0;
    const bool selected = line && line->hasSelectedText();
    const bool typed = m_editorTyped;
    closeEditorNow();
    m_model->reload();
    // With column 4 selected and three columns left, the selection falls back to column 2; with
    // none left it is 0.
    if (m_selectedColumn >= m_columns.size())
        m_selectedColumn = qMax(0, int(m_columns.size()) - 1);
    followCursor();
    // The editor stays on across a refresh of the rows while the user works in the grid (other
    // workstations' records arriving), the typing going on where it was.
    if (m_editorMode && hadFocus) {
        openEditor();
        t = table();
        QLineEdit* again = editorLine();
        // The caret goes back just when the same record and column are open again. In another cell
        // the old position would have no meaning.
        if (again && row >= 0 && t && t->currentRow() == row && m_editorColumn == column) {
            if (!selected) {
                // A newly opened editor has its text selected, so the next key would replace it.
                // If the user had a selection before, the editor stays as Qt opened it.
                again->deselect();
                again->setCursorPosition(qMin(cursor, int(again->text().size())));
            }
            // createEditor() cleared this mark. Put back, it keeps the view's refreshes from
            // overwriting the half-typed text.
            m_editorTyped = typed;
        }
    } else if (!hadFocus) {
        m_editorMode = false;
    }
}

// Gives the text line of either kind of editor, so the callers need not tell a pick list from a
// plain line.
QLineEdit* DBGrid::editorLine() const
{
    if (auto* line = qobject_cast<QLineEdit*>(m_editor.data()))
        return line;
    if (auto* box = qobject_cast<QComboBox*>(m_editor.data()))
        return box->lineEdit();
    return nullptr;
}

void DBGrid::onScrolled()
{
    // Tested first: with another number of rows the current index no longer matches the table, and
    // reloadRows() also takes care of the editor.
    if (m_model->rowsStale()) {
        reloadRows();
        return;
    }
    Table* t = table();
    if (m_editor && (!t || currentIndex().row() != t->currentRow())) {
        // The cursor moved away underneath: the editor belonged to the record left.
        const bool hadFocus = focusInside();
        // Closed, not committed: the table has moved already, and commitEditor() writes to the
        // record that is current now.
        closeEditorNow();
        followCursor();
        if (m_editorMode && hadFocus)
            openEditor();
        return;
    }
    followCursor();
}

void DBGrid::onStateChanged()
{
    if (m_model->rowsStale()) {
        reloadRows();
        return;
    }
    m_model->indicatorChanged();
    Table* t = table();
    // The current row is repainted along with its sign, as its values may differ once an edit has
    // ended.
    if (t)
        m_model->rowChanged(t->currentRow());
}

void DBGrid::onRecordChanged(int field)
{
    Table* t = table();
    if (!t)
        return;
    m_model->rowChanged(t->currentRow());
    // A value written by someone else shows in the open editor of its cell.
    if (m_editor && !m_committing && field >= 0 && m_model->fieldOf(m_editorColumn) == field &&
        currentIndex().row() == t->currentRow())
        m_delegate->refreshEditor(m_model->index(t->currentRow(), m_editorColumn));
}

void DBGrid::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    if (m_followPending)
        followCursor();
}

// Brings Qt's current index to the table's record and the selected column. It is the one place
// here that sets that index, and the methods that move the table end with it. It can be repeated
// without harm, and in a hidden grid it just leaves a note for showEvent().
void DBGrid::followCursor()
{
    // A hidden grid catches up when shown: asking a cursor for its place after a find can
    // mean counting the records before it.
    if (!isVisible()) {
        m_followPending = true;
        return;
    }
    m_followPending = false;
    Table* t = table();
    const int row = t ? t->currentRow() : -1;
    // Setting the index calls currentChanged(). With this flag up that method does not take the
    // change for a wish of the user and move the table in turn.
    QScopedValueRollback<bool> syncing(m_syncing, true);
    QItemSelectionModel* selection = selectionModel();
    // No current record, or one the model does not know yet: the selection is emptied rather than
    // left on a wrong row.
    if (row < 0 || row >= m_model->rowCount() || m_model->columnCount() == 0) {
        selection->clear();
        m_model->indicatorChanged();
        return;
    }
    const int column = qBound(0, m_selectedColumn, m_model->columnCount() - 1);
    const QModelIndex index = m_model->index(row, column);
    QItemSelectionModel::SelectionFlags how = QItemSelectionModel::ClearAndSelect;
    if (m_options & dgRowSelect)
        how |= QItemSelectionModel::Rows;
    selection->setCurrentIndex(index, how);
    scrollTo(index);
    // After scrollTo(), because the repaint uses the sections' positions in the view, which
    // scrolling changes.
    m_model->indicatorChanged();
}

int DBGrid::SelectedIndex() const
{
    return m_selectedColumn;
}

void DBGrid::setSelectedIndex(int column)
{
    if (m_columns.isEmpty())
        return;
    column = qBound(0, column, int(m_columns.size()) - 1);
    // When the column is selected already there is still work to do if an editor stands open in
    // another one.
    if (column == m_selectedColumn && (!m_editor || m_editorColumn == column))
        return;
    if (m_editor) {
        // Not guarded, unlike moveColumn(): an error in the text goes to the calling code, and the
        // column and the editor stay as they were.
        commitEditor();
        closeEditorNow();
    }
    m_selectedColumn = column;
    followCursor();
    if (m_editorMode)
        openEditor();
}

bool DBGrid::EditorMode() const
{
    return m_editorMode;
}

void DBGrid::setEditorMode(bool on)
{
    if (on) {
        // Asking for the mode on a cell that cannot be edited has no effect, and EditorMode()
        // stays as it was.
        if (!cellEditable(m_selectedColumn))
            return;
        m_editorMode = true;
        if (!m_editor)
            openEditor();
        return;
    }
    // The text is stored before the editor closes. If the store throws, the editor stays open and
    // the mode stays on.
    if (m_editor)
        commitEditor();
    closeEditorNow();
    m_editorMode = false;
}

// Each level can refuse: the grid's options and read-only flag, the column, and the field itself.
// Row selection rules editing out altogether. The record's state is not looked at here;
// ensureEditing() deals with that.
bool DBGrid::cellEditable(int column) const
{
    if (!(m_options & dgEditing) || (m_options & dgRowSelect) || m_readOnly)
        return false;
    Table* t = table();
    if (!t || column < 0 || column >= m_columns.size() || m_columns.at(column).readOnly)
        return false;
    const int field = m_model->fieldOf(column);
    if (field < 0)
        return false;
    const FieldDef& def = t->schema().fields.at(field);
    return !def.readOnly && def.kind != FieldKind::Calculated && def.kind != FieldKind::Picture;
}

// Also tells an editing grid from a browsing one: cancelRow() and moveRowBy() ask it before they
// take back a row.
bool DBGrid::canAppend() const
{
    return (m_options & dgEditing) && !m_readOnly && table();
}

bool DBGrid::ensureEditing()
{
    Table* t = table();
    if (!t)
        return false;
    if (isEditing(t))
        return true;
    // The table is fetched and tested again after Edit(), since what that call sets off may have
    // closed it or left it in another state.
    return guarded([t] { t->Edit(); }) && isEditing(table());
}

QString DBGrid::editorText() const
{
    if (auto* box = qobject_cast<QComboBox*>(m_editor.data()))
        return box->currentText();
    if (auto* line = qobject_cast<QLineEdit*>(m_editor.data()))
        return line->text();
    return QString();
}

void DBGrid::setEditorText(const QString& text)
{
    if (auto* box = qobject_cast<QComboBox*>(m_editor.data())) {
        // The list position first, the text second: setting the index replaces the text. For text
        // not in the list the index becomes -1 and the text is still shown.
        box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
        box->setEditText(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(m_editor.data())) {
        line->setText(text);
    }
}

// Opens the editor on the current index, so followCursor() must have run before. With typed given,
// that text stands in place of the cell's: in a cell showing 120, typing 5 leaves 5 with the caret
// behind it.
void DBGrid::openEditor(const QString* typed)
{
    if (m_editor)
        return;
    const QModelIndex index = currentIndex();
    if (!index.isValid() || !cellEditable(index.column()))
        return;
    {
        // Lets this one call through DBGrid::edit(), which turns away the others. The flag falls
        // back at the end of the block, before anything is stored.
        QScopedValueRollback<bool> opening(m_openingEditor, true);
        QAbstractItemView::edit(index);
    }
    // No editor here means that Qt declined to open one.
    if (!m_editor || !typed)
        return;
    // The first character typed replaces the cell's text.
    setEditorText(*typed);
    m_editorTyped = true;
    if (auto* line = qobject_cast<QLineEdit*>(m_editor.data())) {
        // Without this the first character would be selected, and the second one typed would
        // replace it.
        line->deselect();
        line->end(false);
    } else if (auto* box = qobject_cast<QComboBox*>(m_editor.data())) {
        if (box->lineEdit()) {
            box->lineEdit()->deselect();
            box->lineEdit()->end(false);
        }
    }
    // Called by hand, because setEditorText() does not send textEdited.
    storeWhileTyping();
}

// Drops the editor without storing its text; leaveCell() is the way out that stores first.
void DBGrid::closeEditorNow()
{
    if (!m_editor)
        return;
    QWidget* editor = m_editor;
    // The fields are cleared before closeEditor(), which moves the focus. The FocusOut that
    // follows then no longer matches m_editor and is not taken for the user leaving the cell.
    m_editor = nullptr;
    m_editorColumn = -1;
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Writes the editor's text to the current record's field and throws when the field refuses it.
// Callers either run it through guarded(), catch the error or pass it on.
void DBGrid::commitEditor()
{
    Table* t = table();
    if (!m_editor || !t)
        return;
    const QString text = editorText();
    // Unchanged text must not put the record into edit: walking through cells with the editor open
    // leaves the record as it is.
    if (text == m_editorStartText)
        return;
    const int field = m_model->fieldOf(m_editorColumn);
    if (field < 0)
        return;
    QScopedValueRollback<bool> committing(m_committing, true);
    if (!isEditing(t))
        t->Edit();
    Field* f = t->Fields(field);
    // An emptied editor clears the field instead of handing it an empty string to convert.
    if (text.isEmpty())
        f->Clear();
    else
        f->setAsString(text);
    m_editorStartText = text;
}

void DBGrid::storeWhileTyping()
{
    // As in the edits: what is typed is in the field at once (a later Post from anywhere keeps
    // it); a number or date that does not read yet waits for Enter or leaving the cell.
    if (m_committing || !m_editor || !ensureEditing())
        return;
    try {
        // Not run through guarded(): half-typed text is expected here, so its error is kept for
        // textError() instead of being reported at each key.
        commitEditor();
        m_editorError.clear();
    } catch (const VeltraError& e) {
        // Meanwhile the cell holds its value from before, not a readable beginning of the text.
        m_editorError = e.message();
        Table* t = table();
        const int field = m_model->fieldOf(m_editorColumn);
        if (t && field >= 0 && isEditing(t) && t->Fields(field)->Value() != m_cellBefore) {
            QScopedValueRollback<bool> committing(m_committing, true);
            guarded([&] { t->Fields(field)->setValue(m_cellBefore); });
        }
    }
}

QString DBGrid::textError() const
{
    return m_editor && isEditing(table()) ? m_editorError : QString();
}

// The gate in front of the grid's own moves. True means that no editor is open any more; false
// means the text could not be stored, the editor stays, and the caller must give up the move.
bool DBGrid::leaveCell()
{
    if (!m_editor)
        return true;
    if (!guarded([this] { commitEditor(); }))
        return false;
    closeEditorNow();
    return true;
}

void DBGrid::toggleEditor()
{
    if (m_editorMode) {
        // Nothing is stored here: handleKey() has committed the text before Enter gets this far.
        closeEditorNow();
        m_editorMode = false;
        return;
    }
    if (!cellEditable(m_selectedColumn))
        return;
    m_editorMode = true;
    openEditor();
}

bool DBGrid::hasRowToCancel() const
{
    const Table* t = table();
    return m_editor || (t && t->Active() && t->state() != Table::dsBrowse && canAppend());
}

void DBGrid::cancelRow()
{
    // The editor goes first and without a commit, so the abandoned text is not written into the
    // record being cancelled.
    closeEditorNow();
    m_editorMode = false;
    // Only a grid that edits cancels: a browsing grid leaves other windows' edits alone.
    Table* t = table();
    if (t && canAppend())
        guarded([t] { t->Cancel(); });
    followCursor();
}

void DBGrid::deleteRecord()
{
    Table* t = table();
    // In an empty table there is still something to delete while a new row is being entered.
    if (!t || m_readOnly || (t->IsEmpty() && t->state() != Table::dsInsert))
        return;
    closeEditorNow();
    m_editorMode = false;
    guarded([this, t] {
        if ((m_options & dgConfirmDelete) &&
            Dialogs::current().okCancel(u"Delete record?"_s) != Dialogs::Answer::Ok)
            return;
        t->Delete();
    });
    followCursor();
}

void DBGrid::leaveGrid()
{
    Table* t = table();
    // Takes back a new row nobody wrote in; one that has been modified stays in insert.
    if ((m_options & dgCancelOnExit) && t && t->state() == Table::dsInsert && !t->Modified())
        guarded([t] { t->Cancel(); });
}

void DBGrid::moveToRow(int row)
{
    Table* t = table();
    if (!t)
        return;
    // Rows count from 0 and record numbers from 1, so row 4 becomes record 5. An error thrown by
    // checkEdits() skips the move, and followCursor() then puts the index back on the record the
    // table kept.
    if (row >= 0 && row < m_model->rowCount() && row != t->currentRow())
        guarded([t, row] {
            checkEdits(t);
            t->setRecNo(row + 1);
        });
    followCursor();
}

void DBGrid::moveRowBy(int distance)
{
    Table* t = table();
    if (!t || m_model->rowCount() == 0)
        return;
    const int row = t->currentRow();
    // Moves stop at the ends: in ten rows, 20 down from row 3 gives row 9. The target is fixed
    // before leaveCell() stores the text.
    const int target = qBound(0, row + distance, m_model->rowCount() - 1);
    if (target == row) {
        // Up on a lone new row that was never touched takes it away again.
        if (distance < 0 && t->state() == Table::dsInsert && !t->Modified() && canAppend())
            cancelRow();
        return;
    }
    if (!leaveCell())
        return;
    moveToRow(target);
    if (m_editorMode)
        openEditor();
}

void DBGrid::moveDown()
{
    Table* t = table();
    if (!t)
        return;
    const int row = t->currentRow();
    // On the last row, or with no current row as in an empty table, the method goes on to append a
    // record instead.
    if (row >= 0 && row < m_model->rowCount() - 1) {
        moveRowBy(1);
        return;
    }
    if (!canAppend())
        return;
    // A new row that is still untouched stays the one new row.
    if (t->state() == Table::dsInsert && !t->Modified())
        return;
    if (!leaveCell())
        return;
    guarded([t] {
        checkEdits(t);
        t->Append();
    });
    followCursor();
    if (m_editorMode)
        openEditor();
}

void DBGrid::moveColumn(int column)
{
    if (m_columns.isEmpty())
        return;
    column = qBound(0, column, int(m_columns.size()) - 1);
    if (column == m_selectedColumn)
        return;
    // Text that cannot be stored holds the user in the cell: neither the column nor the editor
    // changes.
    if (!leaveCell())
        return;
    m_selectedColumn = column;
    followCursor();
    if (m_editorMode)
        openEditor();
}

// Runs along the row and wraps at its ends. With four columns, Tab in column 3 of row 2 goes to
// column 0 of row 3, and Shift+Tab there goes back. Past the last row Tab appends a record; before
// the first row nothing happens.
void DBGrid::tabMove(bool forward)
{
    Table* t = table();
    if (!t || m_columns.isEmpty())
        return;
    const int last = int(m_columns.size()) - 1;
    if (forward && m_selectedColumn < last) {
        moveColumn(m_selectedColumn + 1);
        return;
    }
    if (!forward && m_selectedColumn > 0) {
        moveColumn(m_selectedColumn - 1);
        return;
    }
    const int row = t->currentRow();
    if (forward) {
        if (row < m_model->rowCount() - 1) {
            if (!leaveCell())
                return;
            // Set before moveToRow(), whose followCursor() puts the index on this column.
            m_selectedColumn = 0;
            moveToRow(row + 1);
        } else if (canAppend() && !(t->state() == Table::dsInsert && !t->Modified())) {
            if (!leaveCell())
                return;
            m_selectedColumn = 0;
            guarded([t] {
                checkEdits(t);
                t->Append();
            });
            followCursor();
        } else {
            return;
        }
    } else {
        if (row <= 0)
            return;
        if (!leaveCell())
            return;
        m_selectedColumn = last;
        moveToRow(row - 1);
    }
    if (m_editorMode)
        openEditor();
}

// Takes keys from the grid and from its editor. True means the key is used up; false leaves it to
// the editor, or, with no editor, to the grid's parents. The order is OnKeyDown, Ctrl+Delete,
// typed characters with OnKeyPress, then the movement keys.
bool DBGrid::handleKey(QKeyEvent* event, bool fromEditor)
{
    QPointer<DBGrid> alive(this);
    int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (OnKeyDown) {
        guarded([&] { OnKeyDown(this, key, mods); });
        // The handler may have deleted the grid, in which case no member may be touched any more.
        // A key set to 0 counts as dealt with.
        if (!alive || key == 0)
            return true;
    }
    if (fromEditor && !m_editor)
        fromEditor = false; // the handler closed it: the key is the grid's now

    if (key == Qt::Key_Delete && (mods & Qt::ControlModifier)) {
        deleteRecord();
        return true;
    }

    const bool navigation = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    // Tab is kept out of the character path so that it reaches the switch below.
    QChar typed = navigation ? QChar(0) : typedChar(key, event->text());
    if (!typed.isNull()) {
        // Enter stores the text before OnKeyPress runs, so the handler finds the new value in the
        // field. If the store fails, the key ends here and the editor stays open.
        if (typed == QChar(13) && fromEditor && !guarded([this] { commitEditor(); }))
            return true;
        if (OnKeyPress) {
            guarded([&] { OnKeyPress(this, typed); });
            if (!alive || typed.isNull())
                return true;
        }
        if (typed == QChar(13)) {
            toggleEditor();
            return true;
        }
        if (typed == QChar(27)) {
            cancelRow();
            return true;
        }
        const bool printable = typed.unicode() >= 32 && typed.unicode() != 127 &&
                               !(mods & (Qt::ControlModifier | Qt::AltModifier));
        if (fromEditor) {
            // The record has to be in edit before the character changes the text. If that fails
            // the key is swallowed and the editor keeps its text; otherwise false lets the editor
            // insert or erase.
            if ((printable || typed == QChar(8)) && !ensureEditing())
                return true;
            return false;
        }
        if (printable && cellEditable(m_selectedColumn)) {
            if (!ensureEditing())
                return true;
            const QString first(typed);
            m_editorMode = true;
            openEditor(&first);
        }
        // Typing on a cell that cannot be edited, and Backspace on the grid, end here without
        // effect.
        if (printable || typed == QChar(8))
            return true;
    }

    Table* t = table();
    const bool plain = !(mods & (Qt::AltModifier | Qt::MetaModifier));
    switch (key) {
    case Qt::Key_Up:
        if (!plain)
            break;
        moveRowBy(-1);
        return true;
    case Qt::Key_Down:
        if (!plain)
            break;
        moveDown();
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int page =
            qMax(1, viewport()->height() / qMax(1, verticalHeader()->defaultSectionSize()));
        moveRowBy(key == Qt::Key_PageUp ? -page : page);
        return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Without dgTabs the key leaves the grid. The text is stored first, and the focus stays if
        // that fails.
        if (!(m_options & dgTabs)) {
            if (!leaveCell())
                return true;
            m_editorMode = false;
            focusNextPrevChild(key == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
            return true;
        }
        tabMove(key == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Inside the editor these keys move the caret.
        if (fromEditor)
            return false;
        moveColumn(m_selectedColumn + (key == Qt::Key_Left ? -1 : 1));
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (mods & Qt::ControlModifier) {
            // The whole jump depends on the text being stored; otherwise the cursor stays on its
            // record.
            if (!t || !leaveCell())
                return true;
            guarded([t, key] {
                checkEdits(t);
                key == Qt::Key_Home ? t->First() : t->Last();
            });
            followCursor();
            if (m_editorMode)
                openEditor();
            return true;
        }
        if (fromEditor)
            return false;
        moveColumn(key == Qt::Key_Home ? 0 : int(m_columns.size()) - 1);
        return true;
    case Qt::Key_Delete:
        if (fromEditor)
            return !ensureEditing();
        return true;
    case Qt::Key_F2:
        if (!fromEditor && !mods && cellEditable(m_selectedColumn)) {
            m_editorMode = true;
            openEditor();
            return true;
        }
        break;
    default:
        break;
    }
    if (fromEditor) {
        // Paste, cut and the like change the text: the record goes into edit first.
        if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
            event->matches(QKeySequence::DeleteEndOfWord) ||
            event->matches(QKeySequence::DeleteStartOfWord))
            return !ensureEditing();
        return false;
    }
    // Left unaccepted, so that the key goes on to the parents.
    event->ignore();
    return false;
}

bool DBGrid::event(QEvent* event)
{
    // Esc (cancel the line) and Ctrl+Delete (delete it) are the grid's own keys while it has the
    // focus, before any shortcut of its window.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys of the numeric pad carry an extra modifier; without it Ctrl+Delete from there
        // compares equal as well.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // Esc is the grid's while it has a row to cancel; on a row at rest it is the window's
        // (which closes).
        if ((key->key() == Qt::Key_Escape && mods == Qt::NoModifier && hasRowToCancel()) ||
            (key->key() == Qt::Key_Delete && mods == Qt::ControlModifier)) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which then
            // reaches handleKey().
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    // Keys sent to the grid while its editor is open belong to the editor; a key the editor
    // let through on its way up goes on to the grid's parents.
    const bool fromChild = std::exchange(m_keyFromChild, false);
    if (fromChild) {
        event->ignore();
        return;
    }
    if (m_editor) {
        // The editor may pass the forwarded key back up to the grid; sending it down again would
        // go on without end.
        if (m_forwarding) {
            event->ignore();
            return;
        }
        QScopedValueRollback<bool> forwarding(m_forwarding, true);
        QCoreApplication::sendEvent(m_editor, event);
        return;
    }
    if (handleKey(event, false))
        event->accept();
}

void DBGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The edit the click would leave keeps the focus while its text does not read (it has said
    // why already): the click does nothing.
    if (!focusInside() && !unreadableText(QApplication::focusWidget()).isEmpty())
        return;
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    Table* t = table();
    if (!index.isValid() || !t)
        return;
    // Worked out before the selection changes below. The first click on a cell selects it, a
    // second one on the same cell opens the editor; with the editor mode on, one click does both.
    const bool sameCell = index.row() == t->currentRow() && index.column() == m_selectedColumn;
    if (sameCell && m_editor)
        return;
    if (!leaveCell())
        return;
    if (index.row() != t->currentRow())
        moveToRow(index.row());
    // table() is asked again, as the move may have closed it.
    if (!table() || table()->currentRow() != index.row())
        return; // the move was refused; the error has been shown
    m_selectedColumn = index.column();
    followCursor();
    if (sameCell && cellEditable(index.column())) {
        m_editorMode = true;
        openEditor();
    } else if (m_editorMode) {
        openEditor();
    }
    if (OnCellClick)
        guarded([this, &index] { OnCellClick(*this, index.column()); });
}

void DBGrid::mouseMoveEvent(QMouseEvent* event)
{
    // No drag selection: the current row is the cursor's.
    event->accept();
}

void DBGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class is not called for moves, releases and double clicks, so Qt neither selects
    // nor edits on its own.
    event->accept();
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (OnDblClick)
        guarded([this] { OnDblClick(*this); });
}

void DBGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    // Switching to another window or opening a menu or list does not count as leaving: the editor
    // mode and a new row stay.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    const QWidget* now = QApplication::focusWidget();
    if (now && (now == this || isAncestorOf(now)))
        return; // into the grid's own editor
    m_editorMode = false;
    leaveGrid();
}

void DBGrid::editorFocusOut(QFocusEvent* event)
{
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    const QWidget* now = QApplication::focusWidget();
    if (now && (now == this || isAncestorOf(now)))
        return; // back to the grid, or inside the editor
    // Leaving the grid from a cell: the cell's text is stored first.
    guarded([this] { commitEditor(); });
    // Unlike leaveCell(), this closes the editor whether or not the text could be stored, because
    // the focus is elsewhere already.
    closeEditorNow();
    m_editorMode = false;
    leaveGrid();
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (!m_syncing && m_editor && current.row() != previous.row())
        leaveCell();
    QTableView::currentChanged(current, previous);
    if (m_syncing || !current.isValid())
        return;
    // A change that did not come from followCursor(), such as one made by Qt itself: here the
    // table follows the index instead of the other way round.
    m_selectedColumn = current.column();
    Table* t = table();
    if (t && current.row() != t->currentRow())
        moveToRow(current.row());
}

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Qt's own triggers are off: the grid opens its editor by its own rules.
    if (!m_openingEditor)
        return false;
    return QTableView::edit(index, trigger, event);
}

void DBGrid::DefaultDrawColumnCell(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // For an OnDrawColumnCell handler that changes colours or font in the option and wants the
    // usual cell with them. The grid lines are not drawn here; paint() adds them after the handler
    // returns.
    m_delegate->drawAgain(painter, option, index);
}
