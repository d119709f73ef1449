#pragma once

#include <QList>
#include <QString>
#include <optional>

/// Kinds of field a table can hold.
enum class FieldKind { Text, Memo, Number, Date, Counter, Picture, Calculated };

/// One field as the program declares it: the store, the grids, the report engine and
/// `veltra-db init` all read these.
struct FieldDef
{
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0;          ///< characters kept for text fields (memo: the part kept in the record)
    QString displayFormat; ///< "##,###.00", "000000", "%00" or empty (general / short date)
    QString editFormat;    ///< used while editing, empty = general notation
    QString editMask;      ///< "!99/99/0000;1;_" and the like, empty = none
    int displayWidth = 0;  ///< characters; 0 = the kind's default
    bool readOnly = false; ///< counters
    std::optional<double> minValue; ///< the store refuses a value outside [minValue, maxValue]
    std::optional<double> maxValue;
    QString rangeMessage; ///< the refusal's text
    /// The schema version that added the field: a file of an older version gains it when it is
    /// upgraded, while a field of the first version missing from a file makes the file unusable.
    int since = 1;
};

/// One table: its file in the data directory, its SQL table and its fields in declared order.
struct TableSchema
{
    QString fileName; ///< as the program names it ("Fatura.db", "StokKart.DB")
    QString sqlName;  ///< the SQL table inside the file ("Fatura")
    QList<FieldDef> fields;
    QString primaryIndexField;  ///< leads the unique primary index ("FisNo"), empty = none
    QString requiredIndexField; ///< an index led by this field must exist ("FisNo"), empty = none
    QString orderField;         ///< the cursor's order when no index is named, empty = store order

    int indexOf(const QString& field) const; ///< case-insensitive, -1 when missing
    const FieldDef* field(const QString& name) const;
    /// Fields that are kept in the file (calculated ones are not).
    QList<FieldDef> storedFields() const;
};

namespace Schemas {
const TableSchema& Fatura();
const TableSchema& Kalems();
const TableSchema& CariKart();
const TableSchema& StokKart();
const TableSchema& Birimler();
const TableSchema& Ayar();
/// The six tables in the order above.
const QList<const TableSchema*>& all();
/// The schema whose file name matches, letter case ignored; nullptr when none.
const TableSchema* find(const QString& fileName);
} // namespace Schemas
