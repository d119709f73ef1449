#pragma once

#include <QPointer>
#include <QStyleOptionViewItem>
#include <QTableView>

#include "controls/datasource.h"
#include "controls/keys.h"

class DBGridModel;
class DBGridDelegate;
class QLineEdit;

/// One column of a grid: the field it shows and how.
struct GridColumn
{
    QString fieldName;
    QString title;                ///< empty = the field name
    int width = -1;               ///< pixels; -1 = from the field's display width
    Qt::Alignment alignment = {}; ///< empty = numbers right, the rest left
    QStringList pickList;         ///< in-place editor offers these
    bool readOnly = false;
};

/// A grid over a data source's cursor: one row per record in view (plus the one being
/// appended), lazy so that it stays fast on large tables. The grid follows the cursor and the
/// cursor follows the grid.
///
/// Keys: OnKeyDown runs before the grid acts on any key; OnKeyPress before the grid handles a
/// typed character (Enter = 13). In an editable grid Enter first stores the cell's text in its
/// field, then OnKeyPress runs, then (unless swallowed) the in-place editor is switched on or
/// off. Down on the last row appends (dropped again when left untouched), Esc cancels the row's
/// changes, typing starts editing the cell, Tab moves between columns, Ctrl+Delete asks
/// "Delete record?" before deleting. Leaving the grid drops a new untouched row.
class DBGrid : public QTableView
{
    Q_OBJECT

public:
    enum Option {
        dgEditing = 1 << 0,
        dgTitles = 1 << 1,
        dgIndicator = 1 << 2,
        dgColumnResize = 1 << 3,
        dgColLines = 1 << 4,
        dgRowLines = 1 << 5,
        dgTabs = 1 << 6,
        dgRowSelect = 1 << 7,
        dgAlwaysShowSelection = 1 << 8,
        dgConfirmDelete = 1 << 9,
        dgCancelOnExit = 1 << 10,
    };
    static constexpr int defaultOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize |
                                          dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
                                          dgCancelOnExit;

    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    /// No columns = every field of the cursor in declared order.
    void setColumns(const QList<GridColumn>& columns);
    const QList<GridColumn>& Columns() const { return m_columns; }
    GridColumn& column(int index);
    /// Replaces a column's pick list.
    void setPickList(int column, const QStringList& items);
    void setOptions(int options);
    int Options() const { return m_options; }
    void setReadOnly(bool readOnly);

    /// The selected column (0-based in Columns()).
    int SelectedIndex() const;
    void setSelectedIndex(int column);
    /// The in-place editor is open.
    bool EditorMode() const;
    void setEditorMode(bool on);

    KeyDownHandler OnKeyDown;
    KeyPressHandler OnKeyPress;
    std::function<void(DBGrid&, int column)> OnCellClick;
    std::function<void(DBGrid&)> OnDblClick;
    /// Owner drawing after the standard drawing of a cell. `option` is the standard style;
    /// change it (for instance its text colour) and call DefaultDrawColumnCell to draw again.
    std::function<void(DBGrid&, QPainter* painter, QStyleOptionViewItem& option, int dataCol,
                       const GridColumn& column, const QVariant& value)>
        OnDrawColumnCell;
    void DefaultDrawColumnCell(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index);

    /// The in-place editor while it is open (a line edit, or a combo box for a pick list).
    QWidget* editorWidget() const { return m_editor; }
    /// The conversion error of the open editor's text while it does not read as its field's
    /// kind; empty when it reads or no editor is open.
    QString textError() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    friend class DBGridDelegate;
    friend class DBGridModel;
    Table* table() const;
    void followCursor();
    void rebuild();
    void reloadRows();
    void onScrolled();
    void onStateChanged();
    void onRecordChanged(int field);
    void applyOptions();
    void applyWidths();
    bool handleKey(QKeyEvent* event, bool fromEditor);
    void moveToRow(int row);
    void moveRowBy(int distance);
    void moveDown();
    void moveColumn(int column);
    void tabMove(bool forward);
    bool leaveCell();
    bool cellEditable(int column) const;
    bool canAppend() const;
    bool ensureEditing();
    void openEditor(const QString* typed = nullptr);
    void closeEditorNow();
    void commitEditor();
    void storeWhileTyping();
    QString editorText() const;
    /// The line the open editor types into (a combo's own), nullptr when none.
    QLineEdit* editorLine() const;
    void setEditorText(const QString& text);
    void toggleEditor();
    void cancelRow();
    /// Esc has something to do: a cell being edited, or a row in edit in a grid that edits.
    bool hasRowToCancel() const;
    void deleteRecord();
    void leaveGrid();
    void editorFocusOut(QFocusEvent* event);
    bool focusInside() const;

    QPointer<DataSource> m_source;
    QList<QMetaObject::Connection> m_connections;
    QList<GridColumn> m_columns;
    bool m_autoColumns = true;
    DBGridModel* m_model = nullptr;
    DBGridDelegate* m_delegate = nullptr;
    int m_options = defaultOptions;
    bool m_readOnly = false;
    bool m_syncing = false;
    bool m_followPending = false; ///< hidden while the cursor moved: follow it when shown
    int m_selectedColumn = 0;
    bool m_editorMode = false;    ///< the editor is meant to be open (it follows the cell)
    bool m_openingEditor = false; ///< only the grid itself opens editors
    bool m_committing = false;
    bool m_forwarding = false;
    bool m_keyFromChild = false; ///< the key bubbles up from the editor through the viewport
    QPointer<QWidget> m_editor;
    int m_editorColumn = -1;
    QString m_editorStartText;  ///< what the editor showed: unchanged text is not stored
    bool m_editorTyped = false; ///< the user typed in the open editor: its text is theirs
    QString m_editorError;      ///< why the editor's text does not read, empty when it does
    QVariant m_cellBefore;      ///< the cell's value when its editor showed it
};
