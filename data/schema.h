#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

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
    /// What a new record starts with (and what the upgrade that adds the field writes into the
    /// records there); empty = blank.
    QString defaultText;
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
    /// Fields with a plain index of their own for lookups by value ("Kod" of the stock cards).
    QStringList extraIndexes;
    /// Fields that together are unique (one counter row per prefix and year); empty = none.
    QStringList uniqueFields;
    /// One record a new file starts with: field names and their texts; no pairs = a record of
    /// blanks.
    using SeedRow = QList<std::pair<QString, QString>>;
    QList<SeedRow> seedRows;

    int indexOf(const QString& field) const; ///< case-insensitive, -1 when missing
    const FieldDef* field(const QString& name) const;
    /// Fields that are kept in the file (calculated ones are not).
    QList<FieldDef> storedFields() const;
};

/// The schema version a file made or upgraded by this program records (`PRAGMA user_version`).
/// Files made before versions were recorded read 0 and hold the first version's fields.
/// Version 3 keeps the search keys and sums by triggers any SQLite client runs, and the amounts
/// at the kuruş; on a server its texts are unbounded and its folding is the files'.
/// Version 4 adds what an e-invoice needs: the buyer's address on the card and the invoice, the
/// ETTN and GİB number, the VAT exemption code, the unit codes and the GİB number series.
constexpr int kSchemaVersion = 4;

/// How SQLite treats the values of a column, worked out from its declared type.
enum class Affinity { Text, Numeric, Integer, Real, Blob };

/// The column type a new or upgraded file declares for a stored field: texts and memos TEXT
/// (so "00123" stays a text), numbers REAL, dates ISO TEXT, counters INTEGER PRIMARY KEY,
/// pictures BLOB.
QString declaredType(const FieldDef& f);
/// SQLite's rules for the affinity of a declared type.
Affinity affinityOf(const QString& declaredType);
/// The affinity a field of the kind needs so that what is stored reads back unchanged.
Affinity wantedAffinity(FieldKind kind);
QString affinityName(Affinity a);
/// Whether a declared type is one the program accepts for the kind (as the cursor checks it
/// when a table opens).
bool declaredTypeFits(FieldKind kind, const QString& declaredType, bool primaryKey);

/// The first `size` UTF-16 units of text, one fewer when the cut would fall inside a character
/// outside the basic plane (a surrogate pair is kept whole or left out).
QString cutToWholeCharacters(const QString& text, int size);

namespace Schemas {
const TableSchema& Fatura();
const TableSchema& Kalems();
const TableSchema& CariKart();
const TableSchema& StokKart();
const TableSchema& Birimler();
const TableSchema& Ayar();
/// The GİB invoice numbers given so far: the last number per prefix and year. Held in Ayar.db
/// beside the company's record.
const TableSchema& GibNumara();
/// The six tables in the order above, one file each.
const QList<const TableSchema*>& all();
/// Every table the program keeps: those of all(), then the ones held in another's file.
const QList<const TableSchema*>& tables();
/// The tables held in the file of `owner` beside its own (GibNumara in Ayar.db).
QList<const TableSchema*> companionsOf(const TableSchema& owner);
/// The units a new data directory starts with and their UN/ECE codes ("Adet", "C62").
const QList<std::pair<QString, QString>>& defaultUnits();
/// The schema whose file name matches, letter case ignored (a table held in another's file by
/// its SQL name, "GibNumara"); nullptr when none.
const TableSchema* find(const QString& fileName);
} // namespace Schemas
