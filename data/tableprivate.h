#pragma once

// The inside of a cursor, shared by the files it is split into: table.cpp (settings, opening,
// structure), keywindow.cpp (the keys and records in view), tablestate.cpp (moves, the state
// machine and its events), masterdetail.cpp (details following their master), filter.cpp
// (reading a filter and its SQL) and field.cpp (fields and their values).

#include "data/money.h"
#include "data/store.h"
#include "data/table.h"

#include <QHash>
#include <QPointer>

#include <array>
#include <limits>

namespace TableInternal {

/// No record: rowids may be 0 or negative in a file made elsewhere.
constexpr qint64 kNoRow = std::numeric_limits<qint64>::min();

inline bool isNumeric(FieldKind k)
{
    return k == FieldKind::Number || k == FieldKind::Calculated;
}

const QString& notEditing();
/// A stored value as the cursor holds it: double, QString, QDate, qlonglong or QByteArray.
QVariant readColumn(StoreStatement* s, int col, FieldKind kind);
void bindValue(StoreStatement* s, int i, const QVariant& v, FieldKind kind);
QString generalText(const QVariant& v, FieldKind kind);
QString formattedText(const QVariant& v, const FieldDef& def, const QString& pattern);
bool sameValue(const QVariant& a, const QVariant& b);
void requireActive(const Table& t);

struct FilterSpec
{
    bool active = false;
    int field = -1;
    QByteArray pattern; ///< folded when the comparison ignores case
    QByteArray folded;  ///< the text folded, for the stored folded key column
    bool prefix = false;
};

} // namespace TableInternal

// =========================================================================================

struct Table::Private final : StoreClient
{
    explicit Private(Table* table)
        : q(table)
    {}
    ~Private() override { closeStatements(); }

    using FilterSpec = TableInternal::FilterSpec;
    static constexpr qint64 kNoRow = TableInternal::kNoRow;

    Table* q;

    // settings
    QString dirSetting;
    QString tableName;
    QString indexFieldNames;
    QString masterFields;
    QString filterText;
    QPointer<Table> master;
    QList<QPointer<Table>> details;
    int filterOptions = 0;
    bool filtered = false;

    // the table
    const TableSchema* schema = nullptr;
    std::vector<std::unique_ptr<Field>> fields;
    QHash<QString, int> fieldByName;
    /// Names looked up before, by the address of their text: a name given as a literal is
    /// found again without hashing. The copy kept here holds the text (Qt's rule for shared and
    /// raw string data), so the same address and length is the same text.
    struct NameSlot
    {
        QString name;
        int index = -1;
    };
    std::array<NameSlot, 32> nameCache;
    std::shared_ptr<DataStore> store;
    QString attached;  ///< schema name of the file in the store
    QString qualified; ///< "schema"."Table"
    QString rk;        ///< the row key in SQL (rowid on a file)
    QString label;     ///< the file name in messages
    std::vector<int>
        fullCol; ///< field -> column of the point and block statements, -1 = calculated
    std::vector<int> calcFields;
    std::vector<FieldKind> kinds;
    /// field -> its stored folded key column in this file; empty when it has none (the filter
    /// then reads the field itself).
    std::vector<QString> foldedCol;
    QString fieldSelect; ///< the stored fields, in the order of fullCol
    QString fullSelect;  ///< the row key, then fieldSelect
    bool hasPrimary = false;
    /// The file keeps the table's sums and count in one row (see StoreKeys::keptSums).
    bool sumsKept = false;
    QStringList orderFields;
    int masterFieldHere = -1;
    /// A detail's link value set in place of its master's (see Table::setLinkValue).
    QVariant linkValue;

    // records in view: the place of the current record and the window of keys around it
    State state = dsInactive;
    /// The place of the current record from 0; -1 for none; kUnknownPlace after a find far
    /// from the window, until someone asks (counting the records before it costs their number).
    int cur = -1;
    static constexpr int kUnknownPlace = std::numeric_limits<int>::max();
    qint64 curKey = kNoRow;
    bool eof = true;
    bool bof = true;
    FilterSpec filter;
    QVariant masterValue;
    bool masterKnown = false;

    /// Keys at the places winBase, winBase + 1, ... in view order; filled on demand from the
    /// store, so that opening and moving never read the whole table.
    std::vector<qint64> win;
    int winBase = 0;
    int total = -1;        ///< the records in view; -1 until counted
    QString viewSql;       ///< the view's WHERE and ORDER BY the statements below were made for
    bool viewDirty = true; ///< the view may have changed since viewSql was made
    enum Fetch { FromStart, After, AfterBlank, Before, BeforeBlank, FetchKinds };
    std::array<Query, FetchKinds> fetchStmt; ///< forward; the same backward follows
    std::array<Query, FetchKinds> fetchBack;
    std::array<Query, FetchKinds> denseStmt; ///< the same for a filter most records pass
    std::array<Query, FetchKinds> denseBack;
    qint64 tableRows = -1; ///< about the records in the table, filter or not; -1 until read
    /// A folded key filter that so many records pass that reading in order until `limit`
    /// of them are found beats sorting them all.
    bool dense(int limit);
    Query countStmt;
    Query countBefore;
    Query countBeforeBlank;
    Query orderValueStmt; ///< the order field of one record, when it is in view

    // statements; the current record is read from whichever is positioned on it
    Query walkFrom;                 ///< the ordered records from a given one on
    Query walkAll;                  ///< the ordered records from the first on
    StoreStatement* walk = nullptr; ///< whichever of the two is stepping
    std::vector<int> walkCol;       ///< field -> column of the walk, -1 = not selected
    std::vector<char> wanted;       ///< fields read so far: the walk selects these
    bool walkStale = true;
    /// False while a folded key narrows the view: SQLite would sort every record passing it
    /// before the walk's first step, so the records are read one by one instead.
    bool walkUsable = true;
    qint64 walkRow = kNoRow;
    Query pointStmt;
    qint64 pointRow = kNoRow;
    Query blockStmt;

    // browse record: calculated values
    // Calculated fields are numbers: the browsed record keeps them unboxed.
    std::vector<double> calcNum;
    std::vector<char> calcSet;
    bool calcDone = false;
    bool inCalc = false;
    std::vector<QVariant>* calcTarget = nullptr;

    // edit
    std::vector<QVariant> buffer;
    std::vector<char> dirty;
    bool modified = false;
    /// The pending edit was refused: another workstation changed the record since it began.
    bool conflicted = false;
    qint64 editRow = kNoRow;
    /// The record's version when the edit began, where the store keeps versions.
    qint64 editVersion = 0;
    /// Reads editVersion of the record edited; raises the message of a record deleted.
    void readEditVersion();
    /// Why a record could not be written: changed or deleted meanwhile by another program.
    [[noreturn]] void refuseChangedRecord();

    // controls
    int disabled = 0;

    // grid rows
    struct Block
    {
        int first = 0;
        quint64 used = 0;
        std::vector<std::vector<QVariant>> rows;
    };
    mutable std::vector<Block> blocks;
    mutable quint64 tick = 0;

    // --- StoreClient ---------------------------------------------------------------------
    Table* table() const override { return q; }
    QString attachedAs() const override { return attached; }
    void park() override
    {
        dropReaders();
        for (Query& s : fetchStmt)
            s.reset();
        for (Query& s : fetchBack)
            s.reset();
        for (Query& s : denseStmt)
            s.reset();
        for (Query& s : denseBack)
            s.reset();
        countStmt.reset();
        countBefore.reset();
        countBeforeBlank.reset();
        orderValueStmt.reset();
    }
    void refresh() override;

    // --- helpers -------------------------------------------------------------------------
    const FieldDef& def(int f) const { return schema->fields[f]; }
    bool active() const { return state != dsInactive; }
    bool editing() const { return state == dsEdit || state == dsInsert; }
    [[noreturn]] void fail() const { store->fail(label); }
    void dropReaders();

    // table.cpp
    void buildFields();
    void closeStatements();
    /// Lets go of the statements that read the view (its SQL changed or the cursor closes).
    void finalizeViewStatements();
    void checkStructure();
    void resolveOrder();
    QString orderClause() const;
    Query firstInView(const QString& condition);
    bool moveToFound(StoreStatement* s);

    // filter.cpp
    FilterSpec parseFilter(const QString& text) const;
    QString whereClause(bool scanOrder = false) const;
    void bindWhere(StoreStatement* s) const;

    // keywindow.cpp: the keys in view
    /// Forgets the keys and the count: the view changed (order, filter, master, the store).
    void resetView();
    bool empty();
    int count();
    /// The key at a place in view (from 0); kNoRow past the end.
    qint64 keyAt(int pos);
    bool has(int pos) { return keyAt(pos) != kNoRow; }
    /// The place of a record in view; -1 when it is not in view. `hint` is where it was.
    int positionOf(qint64 key, int hint = -1);
    void fillAround(int pos);
    std::vector<qint64> fetch(bool forward, qint64 from, int fromPos, int offset, int limit);
    /// The statements the keys are read with, made again when the view's SQL changed.
    void prepareView();
    void dropKey(int pos);
    std::vector<Money::Kurus> sumKurus(const std::vector<int>& fieldsToSum, int owedTotal,
                                       int owedPaid);

    // keywindow.cpp: the records in view
    qint64 currentKey() const { return cur >= 0 ? curKey : kNoRow; }
    /// The place of the current record, counted now if a find left it unknown.
    int place();
    /// The place of a key when the window holds it; -1 otherwise (nothing is read).
    int windowPlace(qint64 key) const;
    StoreStatement* current(int field, int& col);
    bool seekWalk(qint64 key);
    StoreStatement* pointAt(qint64 key);
    QVariant value(int f);
    double number(int f);
    void ensureCalc();
    void loadCurrent(std::vector<QVariant>& rec);
    void calcInto(std::vector<QVariant>& rec);
    void invalidateRows() const { blocks.clear(); }
    const std::vector<QVariant>* rowRecord(int row);

    // field.cpp
    void setValue(int f, const QVariant& v);
    QVariant normalized(int f, const QVariant& v) const;
    QVariant parsed(int f, const QString& text) const;

    // tablestate.cpp
    void notify(void (Table::*signal)());
    void notifyRecord(int field);
    void fire(const Event& e);
    void moveTo(int index, bool force = false);
    /// Stands on a place (-1: none) without telling anyone.
    void standAt(int pos);
    /// Moves onto a record in view whose place is not known yet, as a move.
    void moveToKey(qint64 key);
    void afterReload(qint64 keep, int fallback);
    /// After the order or the filter changed: the records in view again, from the first.
    void reloadFromStart();
    void writeRecord();
    /// An edit that changed no field the view is chosen or ordered by keeps its place.
    bool editKeepsPlace() const;

    // masterdetail.cpp
    /// The details show the current record's records. `keepEdits`: only where the master's
    /// value changed does a detail end its pending edit (a refresh from another workstation).
    void followDetails(bool keepEdits = false);
    void follow(bool keepEdits = false);
    QString masterFieldName() const;
    QVariant masterCurrent() const;
};
