#pragma once

#include "data/money.h"
#include "data/schema.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class Table;
class Store;
class DataStore;

/// One field of a cursor. Reads and writes go to the cursor's current record (or, inside
/// `OnCalcFields`, to the record being calculated). Writing outside edit or insert state raises
/// "Dataset not in edit or insert mode".
class Field
{
public:
    const FieldDef& def() const;
    QString FieldName() const;
    FieldKind kind() const;
    int index() const { return m_index; }
    Table* dataSet() const { return m_table; }

    bool IsNull() const;
    QVariant Value() const; ///< null QVariant when blank
    void setValue(const QVariant& value);

    double AsFloat() const; ///< blank reads 0
    void setAsFloat(double value);
    qint64 AsInteger() const; ///< numbers round to nearest, halves to even
    void setAsInteger(qint64 value);
    QString AsString() const; ///< blank reads empty; numbers in general notation, dates short
    /// Text into the field: cut to the field's size; numbers and dates parsed, raising
    /// "'abc' is not a valid floating point value" / "'31/02/2024' is not a valid date".
    void setAsString(const QString& value);
    QDateTime AsDateTime() const; ///< invalid when blank
    void setAsDateTime(const QDateTime& value);
    QDate AsDate() const;
    void setAsDate(const QDate& value);
    QByteArray AsBytes() const; ///< picture bytes
    void setAsBytes(const QByteArray& value);

    void Clear();                           ///< blank the field (record must be in edit)
    void LoadFromFile(const QString& path); ///< picture field gets the file's bytes, unchanged

    /// The text a browsing control shows: the display format (numbers), short date (dates).
    QString DisplayText() const;
    /// The text an editing control starts with: the edit format, else general notation.
    QString EditText() const;

private:
    friend class Table;
    Field(Table* table, int index)
        : m_table(table)
        , m_index(index)
    {}
    Table* m_table;
    int m_index;
};

/// A cursor over one table of the data directory: ordered records in view (order, filter,
/// master-detail range), a current record, the state machine and the events.
///
/// Every move, find, append, edit of a browsed record and filter change first ends a pending
/// edit or insert: stored if a field was changed, else dropped (`CheckBrowseMode`). `Post` and
/// `Cancel` on a master first end its details' pending edits the same way. Every `Post` and every
/// `Delete` (with what its `BeforeDelete` does) is one transaction of the store.
///
/// The cursor keeps a window of the ordered keys around where it stands, filled on demand, and
/// counts the records in view when asked: opening and moving never read the whole table.
class Table : public QObject
{
    Q_OBJECT

public:
    enum State { dsInactive, dsBrowse, dsEdit, dsInsert };
    using Event = std::function<void(Table&)>;

    explicit Table(QObject* parent = nullptr);
    ~Table() override;

    // --- settings (before Open) ----------------------------------------------------------
    /// The data directory; default: the working directory at Open.
    void setDatabaseName(const QString& dir);
    QString DatabaseName() const;
    /// "Fatura.db", ... (letter case ignored when the file is found).
    void setTableName(const QString& name);
    QString TableName() const;
    /// The order of the cursor ("FisNo"); must be led by an indexed field. Empty = default order.
    void setIndexFieldNames(const QString& fields);
    QString IndexFieldNames() const;
    /// Master-detail: this cursor shows only the records whose `MasterFields` field equals the
    /// master's current value of the same field.
    void setMasterSource(Table* master);
    Table* MasterSource() const;
    void setMasterFields(const QString& fields);
    QString MasterFields() const;
    /// A detail shows the records whose link field holds `value`, and new records take it, in
    /// place of the master's current value, until it is set blank again (ending a pending
    /// edit first). For records that belong to a master record not stored yet.
    void setLinkValue(const QVariant& value);
    QVariant LinkValue() const;
    enum FilterOption { foCaseInsensitive = 1 };
    void setFilterOptions(int options);
    int FilterOptions() const;

    // --- life ----------------------------------------------------------------------------
    /// Opens the table: the file must exist, be one of ours with every field of the schema with
    /// its kind, and have the indexes the schema asks for; otherwise an EngineError names the
    /// file and what is wrong. Moves to the first record.
    void Open();
    /// Drops a pending edit and closes.
    void Close();
    bool Active() const;
    const TableSchema& schema() const;
    State state() const;
    /// Reads the records in view again (what another program stored meanwhile), keeping the
    /// current record where it still exists; a pending edit is left alone.
    void Refresh();

    // --- moving --------------------------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(int distance);
    /// True once Next found no further record, and on an empty cursor.
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const;
    /// Place of the current record from 1; 0 on an empty cursor or while inserting.
    int RecNo() const;
    /// Moves to the given place (1-based), as a move.
    void setRecNo(int recNo);
    int RecordCount() const;

    /// Moves to the record whose primary index field equals key; returns false (and stays)
    /// when none. Raises "Table does not have a primary index" on a table without one.
    bool FindKey(double key);
    /// Moves to the first record (in cursor order) whose field equals value exactly (text:
    /// letter case and blanks count). Returns false and stays when none.
    bool Locate(const QString& field, const QVariant& value);

    // --- editing -------------------------------------------------------------------------
    void Append(); ///< new blank record at the end, insert state, AfterInsert
    void Edit();   ///< edit state, AfterEdit; nothing when editing; Append on an empty cursor
    void Post();   ///< stores; "Dataset not in edit or insert mode" when browsing
    void Cancel(); ///< drops the changes; nothing when browsing
    void Delete(); ///< BeforeDelete, deletes, stands on the following (or previous) record
    /// Ends a pending edit: Post when a field was changed, else Cancel.
    void CheckBrowseMode();
    /// The pending edit was refused because another workstation changed or deleted the record
    /// since the edit began (until the edit ends).
    bool Conflicted() const;
    /// Sets `field` to `to` in every stored record of the table whose field holds `from`
    /// (within the view or not), in one statement of the current transaction; the cursors on
    /// the table read their views again. Returns the records changed. Not for a field that has
    /// a folded search key.
    qint64 replaceAll(const QString& field, const QVariant& from, const QVariant& to);
    bool Modified() const;

    // --- controls ------------------------------------------------------------------------
    /// While disabled the cursor sends no notifications and its details do not follow it;
    /// enabling again sends one full refresh and brings the details up to date.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;

    // --- filter --------------------------------------------------------------------------
    /// "[Kod]='ab*'": keeps records whose field begins with "ab" (without '*': equals);
    /// quotes inside doubled. An empty text means no filter. Raises EngineError when the text
    /// cannot be read. Setting it ends a pending edit and, while filtered, moves to the first.
    void setFilter(const QString& filter);
    QString Filter() const;
    /// Ends a pending edit, switches the filter on or off and moves to the first record.
    void setFiltered(bool filtered);
    bool Filtered() const;

    // --- fields --------------------------------------------------------------------------
    int FieldCount() const;
    Field* Fields(int index);
    /// Letter case ignored; raises "Field 'X' not found in table T" when missing.
    Field* FieldByName(const QString& name);
    Field* FindField(const QString& name); ///< nullptr when missing

    // --- records in view, for grids and reports (no move, no event) ------------------------
    /// Rows a grid shows: the records in view, plus the record being appended.
    int viewRowCount() const;
    /// 0-based row of the current record in viewRowCount(); -1 when none.
    int currentRow() const;
    /// Whether a record in view comes before (after) the current row; cheaper than comparing
    /// currentRow() with viewRowCount(), which may have to count.
    bool hasRowBefore() const;
    bool hasRowAfter() const;
    /// True for the row of a record being appended.
    bool isInsertRow(int row) const;
    /// A field's value in a row; the current row shows its pending changes.
    QVariant valueAt(int row, int field) const;
    /// The field's display text in a row (the field's display format).
    QString displayTextAt(int row, int field) const;
    /// For a detail cursor: show the master's current record's details now, even while the
    /// master's controls are disabled (a report walking the master uses this).
    void followMaster();

    // --- sums in one pass of the store (no move, no event) ----------------------------------
    /// Sums of stored number fields over the records in view, each value taken at the kuruş
    /// (blank as 0), as stored: a pending edit is not part of them.
    std::vector<Money::Kurus> sumAtKurus(const QStringList& fieldNames);
    /// Over the records in view whose `total` exceeds `paid` (blank as 0): the kuruş sum of
    /// total − paid, each amount taken at the kuruş.
    Money::Kurus owedAtKurus(const QString& total, const QString& paid);

    // --- events (as the platform names them) ----------------------------------------------
    Event BeforeInsert, AfterInsert, OnNewRecord, BeforeEdit, AfterEdit, BeforePost, AfterPost,
        BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, AfterScroll, OnCalcFields;

Q_SIGNALS:
    /// The state (browse, edit, insert) changed: a data source's OnStateChange.
    void stateChanged();
    /// The records in view changed (open, filter, store, delete, a new record, a refresh):
    /// grids reload their rows.
    void dataSetChanged();
    /// The current record moved to another row.
    void scrolled();
    /// A field of the current record changed (its index), -1 for the whole record.
    void recordChanged(int field);

private:
    friend class Field;
    struct Private;
    std::unique_ptr<Private> d;
};

/// Opens a store transaction on the data directory of `table` for the life of the object:
/// everything posted or deleted meanwhile, on any table of that directory, is committed at
/// commit() or rolled back when the object dies first (the cursors are then refreshed).
class Transaction
{
public:
    explicit Transaction(Table& table);
    ~Transaction();
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    std::shared_ptr<DataStore> m_store;
    bool m_done = false;
};

/// Creates the six tables with their indexes in dir (existing files are left alone) and
/// gives Ayar.db its one record and Birimler.db a short list of units. Returns the files made.
QStringList createDataDirectory(const QString& dir);
/// Checks every table of dir with the program's own validation and SQLite's integrity check;
/// returns the problems found (empty = all well).
QStringList checkDataDirectory(const QString& dir);
/// Finds a file in dir by name, letter case ignored; empty when none.
QString findFileNoCase(const QString& dir, const QString& name);
