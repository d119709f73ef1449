#include "import/cardimport.h"

#include "data/format.h"

#include "data/errors.h"
#include "data/schema.h"
#include "data/store.h"
#include "data/storekeys.h"
#include "data/table.h"
#include "data/textfold.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSaveFile>
#include <QSet>

#include <cmath>
#include <sqlite3.h>
#include <xlsxwriter.h>

using namespace Qt::StringLiterals;

namespace CardImport {

namespace {

const TableSchema& schemaOf(Kind kind)
{
    switch (kind) {
    case Kind::Customers:
        return Schemas::CariKart();
    case Kind::Stock:
        return Schemas::StokKart();
    case Kind::Units:
        break;
    }
    return Schemas::Birimler();
}

/// A cursor on the table for the time of the import: its opening checks the file, and its
/// store is the connection the windows use, so they see the new cards afterwards.
struct OpenTable
{
    Table table;
    std::shared_ptr<Store> store;
    QString schemaName;

    OpenTable(const QString& dir, const TableSchema& schema)
    {
        table.setDatabaseName(dir);
        table.setTableName(schema.fileName);
        table.Open();
        store = Store::of(&table);
        // The import writes the files' own statements, in one transaction with its copy.
        if (!store)
            throw VeltraError(u"Kartlar sunucudaki tablolara içe aktarılamaz; içe aktarma "
                              u"yalnızca veri dosyalarında yapılabilir."_s);
        const QString path = findFileNoCase(dir, schema.fileName);
        schemaName =
            store->attach(QFileInfo(path).canonicalFilePath(), schema.fileName, schema.sqlName);
    }
    QString qualified(const TableSchema& schema) const
    {
        return sqlQuoted(schemaName) + u'.' + sqlQuoted(schema.sqlName);
    }
};

void bindText(sqlite3_stmt* s, int i, const QString& text)
{
    if (text.isEmpty()) {
        sqlite3_bind_null(s, i);
    } else {
        const QByteArray u = text.toUtf8();
        sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
}

/// A checked row: values per mapped field, ready to store.
struct Row
{
    int line = 0;
    QString key;
    QList<QVariant> values; ///< per field of `fields`: QString, double or null
};

QString numberText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest).replace(u'.', u',');
}

/// A number written with its leading zeros (a tax number's "0000000000"): its display pattern
/// is zeros alone, and an export writes it as that text.
QString zeroPaddedPattern(const FieldDef* def)
{
    if (!def || def->kind != FieldKind::Number || def->displayFormat.isEmpty())
        return {};
    for (QChar c : def->displayFormat) {
        if (c != u'0')
            return {};
    }
    return def->displayFormat;
}

QByteArray csvField(const QString& text)
{
    QString t = text;
    if (t.contains(u';') || t.contains(u'"') || t.contains(u'\n') || t.contains(u'\r') ||
        t.startsWith(u' ') || t.endsWith(u' ')) {
        t.replace(u"\""_s, u"\"\""_s);
        t = u'"' + t + u'"';
    }
    return t.toUtf8();
}

} // namespace

std::optional<Kind> kindFromName(const QString& name)
{
    if (name == u"customers"_s)
        return Kind::Customers;
    if (name == u"stock"_s)
        return Kind::Stock;
    if (name == u"units"_s)
        return Kind::Units;
    return std::nullopt;
}

QString tableFile(Kind kind)
{
    return schemaOf(kind).fileName;
}

const QList<Column>& columns(Kind kind)
{
    static const QList<Column> customers = {
        {u"Kod"_s, u"Kod"_s, {u"Cari Kodu"_s, u"Cari Kod"_s, u"Müşteri Kodu"_s, u"Hesap Kodu"_s}},
        {u"Unvan"_s,
         u"Ünvan"_s,
         {u"Unvanı"_s, u"Firma"_s, u"Firma Adı"_s, u"Müşteri"_s, u"Müşteri Adı"_s, u"Cari Adı"_s,
          u"Adı Soyadı"_s}},
        {u"Yetkili"_s, u"Yetkili"_s, {u"İlgili"_s, u"İlgili Kişi"_s, u"Yetkili Kişi"_s}},
        {u"Adres"_s, u"Adres"_s, {u"Adresi"_s}},
        {u"Telefon"_s, u"Telefon"_s, {u"Tel"_s, u"Telefon No"_s, u"Tel No"_s}},
        {u"Vdairesi"_s, u"Vergi Dairesi"_s, {u"VD"_s, u"V.D."_s}},
        {u"Vno"_s, u"Vergi No"_s, {u"Vergi Numarası"_s, u"VKN"_s, u"V.No"_s}},
        {u"FiyatTipi"_s, u"Fiyat Tipi"_s, {}},
        {u"Risk"_s, u"Risk Limiti"_s, {u"Risk Limit"_s}},
    };
    static const QList<Column> stock = {
        {u"Kod"_s, u"Stok Kodu"_s, {u"Ürün Kodu"_s, u"Malzeme Kodu"_s}},
        {u"Aciklama"_s,
         u"Açıklama"_s,
         {u"Stok Adı"_s, u"Ürün Adı"_s, u"Malzeme Adı"_s, u"Tanım"_s, u"Tanımı"_s}},
        {u"Birim"_s, u"Birim"_s, {u"Birimi"_s}},
        {u"Kdv"_s, u"KDV"_s, {u"KDV Oranı"_s, u"KDV %"_s}},
        {u"Onay"_s, u"Onay"_s, {}},
        {u"OzelKod"_s, u"Özel Kod"_s, {}},
        {u"Fiyat1"_s,
         u"Fiyat 1"_s,
         {u"Fiyat"_s, u"1. Fiyat"_s, u"Satış Fiyatı"_s, u"Birim Fiyat"_s}},
        {u"Fiyat2"_s, u"Fiyat 2"_s, {u"2. Fiyat"_s}},
        {u"Fiyat3"_s, u"Fiyat 3"_s, {u"3. Fiyat"_s}},
        {u"Min"_s, u"Min"_s, {u"Minimum"_s, u"En Az"_s}},
        {u"Max"_s, u"Max"_s, {u"Maksimum"_s, u"En Çok"_s}},
    };
    static const QList<Column> units = {
        {u"Birim"_s, u"Birim"_s, {u"Birim Adı"_s, u"Birimler"_s}},
    };
    switch (kind) {
    case Kind::Customers:
        return customers;
    case Kind::Stock:
        return stock;
    case Kind::Units:
        break;
    }
    return units;
}

QString keyField(Kind kind)
{
    return kind == Kind::Units ? u"Birim"_s : u"Kod"_s;
}

QString headingKey(const QString& heading)
{
    const QString folded = TextFold::fold(heading.trimmed());
    QString key;
    for (QChar c : folded) {
        switch (c.unicode()) {
        case 0x0131: // ı
            key += u'i';
            continue;
        case 0x015F: // ş
            key += u's';
            continue;
        case 0x011F: // ğ
            key += u'g';
            continue;
        case 0x00FC: // ü
            key += u'u';
            continue;
        case 0x00F6: // ö
            key += u'o';
            continue;
        case 0x00E7: // ç
            key += u'c';
            continue;
        default:
            break;
        }
        if (c.isLetterOrNumber())
            key += c;
    }
    return key;
}

QStringList autoMapping(Kind kind, const QStringList& headings)
{
    QHash<QString, QString> byKey;
    for (const Column& c : columns(kind)) {
        byKey.insert(headingKey(c.field), c.field);
        byKey.insert(headingKey(c.heading), c.field);
        for (const QString& a : c.aliases)
            byKey.insert(headingKey(a), c.field);
    }
    QStringList mapping;
    QSet<QString> taken;
    for (const QString& h : headings) {
        const QString field = byKey.value(headingKey(h));
        if (field.isEmpty() || taken.contains(field)) {
            mapping << QString();
        } else {
            mapping << field;
            taken.insert(field);
        }
    }
    return mapping;
}

Result run(const QString& dir, Kind kind, const SheetData& sheet, const QStringList& mapping,
           const Options& options, const std::function<bool(int, int)>& progress)
{
    const TableSchema& schema = schemaOf(kind);
    const QString key = keyField(kind);
    Result result;

    // The mapped fields, in the sheet's column order.
    QStringList fields;
    QList<int> sourceColumn;
    QStringList headings;
    for (int c = 0; c < mapping.size(); ++c) {
        if (mapping.at(c).isEmpty() || fields.contains(mapping.at(c)))
            continue;
        if (!schema.field(mapping.at(c)))
            throw VeltraError(u"'"_s + mapping.at(c) + u"' alanı "_s + schema.fileName +
                              u" tablosunda yok"_s);
        fields << mapping.at(c);
        sourceColumn << c;
        headings << (sheet.rows.isEmpty() ? mapping.at(c) : sheet.rows.first().value(c));
    }
    const int keyIndex = int(fields.indexOf(key));
    if (keyIndex < 0)
        throw VeltraError(u"Kod sütunu seçilmedi: "_s + key +
                          u" alanına giden bir sütun gerekli"_s);

    OpenTable target(dir, schema);
    std::unique_ptr<OpenTable> unitTable;
    const bool withUnits = kind == Kind::Stock && fields.contains(u"Birim"_s);
    if (withUnits)
        unitTable = std::make_unique<OpenTable>(dir, Schemas::Birimler());
    Store& store = *target.store;

    // Codes and units already stored.
    QHash<QString, qint64> existing;
    {
        Stmt s = store.prepare(u"SELECT rowid, "_s + sqlQuoted(key) + u" FROM "_s +
                                   target.qualified(schema),
                               schema.fileName);
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
            if (t)
                existing.insert(QString::fromUtf8(t), sqlite3_column_int64(s.get(), 0));
        }
    }
    QSet<QString> units;
    if (withUnits) {
        Stmt s = store.prepare(u"SELECT Birim FROM "_s + unitTable->qualified(Schemas::Birimler()),
                               Schemas::Birimler().fileName);
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
            if (t)
                units.insert(QString::fromUtf8(t));
        }
    }

    // What each mapped field needs checked, looked up once rather than per cell.
    QList<const FieldDef*> defs;
    QList<bool> isRate;
    for (const QString& f : fields) {
        defs << schema.field(f);
        isRate << (kind == Kind::Stock && f == u"Kdv"_s);
    }
    const int unitIndex = withUnits ? int(fields.indexOf(u"Birim"_s)) : -1;
    const int unitSize = Schemas::Birimler().field(u"Birim"_s)->size;

    // Check every row first.
    QList<Row> rows;
    rows.reserve(sheet.rows.size());
    QHash<QString, int> seen; // code -> line of its first row in the file
    seen.reserve(sheet.rows.size());
    QStringList newUnits;
    const int total = int(sheet.rows.size()) - 1;
    for (int r = 1; r < sheet.rows.size(); ++r) {
        const QStringList& cells = sheet.rows.at(r);
        Row row;
        row.line = r < sheet.lineNumbers.size() ? sheet.lineNumbers.at(r) : r + 1;
        QStringList reasons;
        row.values.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i) {
            const FieldDef& def = *defs.at(i);
            const QString raw = cells.value(sourceColumn.at(i));
            // Texts are kept as they stand (a telephone begins with the mask's blank); only
            // numbers may carry blanks around them.
            const QString text = def.kind == FieldKind::Number ? raw.trimmed() : raw;
            QVariant value;
            if (def.kind == FieldKind::Number) {
                if (!text.isEmpty()) {
                    double v = 0;
                    if (!SheetFile::parseNumber(text, sheet.decimalComma, &v))
                        reasons << headings.at(i) + u": '"_s + text + u"' sayı değil"_s;
                    else if (def.minValue && def.maxValue &&
                             (v < *def.minValue || v > *def.maxValue))
                        reasons << headings.at(i) + u": "_s + def.rangeMessage;
                    else if (isRate.at(i) && (v < 0 || v > 100))
                        reasons << headings.at(i) + u": 0 ile 100 arasında olmalı ("_s + text +
                                       u')';
                    else
                        value = v;
                }
            } else {
                if (def.size > 0 && text.size() > def.size)
                    reasons << headings.at(i) + u": en çok "_s + QString::number(def.size) +
                                   u" karakter olabilir ("_s + QString::number(text.size()) +
                                   u" karakter)"_s;
                else if (!text.isEmpty())
                    value = text;
            }
            row.values << value;
        }
        row.key = row.values.at(keyIndex).toString();
        if (row.key.trimmed().isEmpty()) {
            reasons.prepend(headings.at(keyIndex) + u" boş"_s);
        } else if (seen.contains(row.key)) {
            reasons << headings.at(keyIndex) + u" '"_s + row.key +
                           u"' dosyada birden çok kez var (ilk: satır "_s +
                           QString::number(seen.value(row.key)) + u')';
        } else {
            seen.insert(row.key, row.line);
        }
        if (withUnits && reasons.isEmpty()) {
            const QString unit = row.values.at(unitIndex).toString();
            if (!unit.isEmpty() && !units.contains(unit)) {
                if (!options.addUnits) {
                    reasons << u"Birim '"_s + unit + u"' tanımlı değil"_s;
                } else if (!newUnits.contains(unit)) {
                    if (unit.size() > unitSize)
                        reasons << u"Birim '"_s + unit + u"' birim listesine sığmıyor"_s;
                    else
                        newUnits << unit;
                }
            }
        }
        for (const QString& reason : reasons)
            result.problems << Problem{row.line, reason};
        if (reasons.isEmpty())
            rows << row;
    }
    if (!result.problems.isEmpty() && !options.skipBad)
        return result;
    if (rows.isEmpty())
        return result;

    // A copy of what the import will change, beside the other copies of the directory.
    {
        const QString stamp = QDateTime::currentDateTime().toString(u"yyyy-MM-dd_HHmmss"_s);
        QString backup = QDir(dir).filePath(u"yedek/ice-aktarma-"_s + stamp);
        for (int n = 2; QFileInfo::exists(backup); ++n)
            backup =
                QDir(dir).filePath(u"yedek/ice-aktarma-"_s + stamp + u'-' + QString::number(n));
        if (!QDir().mkpath(backup))
            throw VeltraError(u"Yedek klasörü yapılamadı: "_s + QDir::toNativeSeparators(backup));
        QStringList files{schema.fileName};
        if (!newUnits.isEmpty())
            files << Schemas::Birimler().fileName;
        for (const QString& f : files) {
            const QString from = findFileNoCase(dir, f);
            const QString to = QDir(backup).filePath(QFileInfo(from).fileName());
            if (!QFile::copy(from, to))
                throw VeltraError(u"Yedek alınamadı: "_s + QDir::toNativeSeparators(to));
        }
        result.backup = backup;
    }

    // The search keys the store keeps beside the fields are written with them, as the cursor
    // writes them (a file without them is searched field by field and gets none here).
    const bool keysKept = !StoreKeys::missing(store.db(), target.schemaName, schema);
    QStringList columnList;
    QStringList placeholders;
    QStringList assignments;
    for (int i = 0; i < fields.size(); ++i) {
        const QString param = u"?%1"_s.arg(i + 1);
        columnList << sqlQuoted(fields.at(i));
        placeholders << param;
        assignments << sqlQuoted(fields.at(i)) + u" = "_s + param;
        if (keysKept && StoreKeys::foldedFields(schema).contains(fields.at(i))) {
            const QString folded = sqlQuoted(StoreKeys::foldedColumn(fields.at(i)));
            columnList << folded;
            placeholders << u"veltra_fold("_s + param + u')';
            assignments << folded + u" = veltra_fold("_s + param + u')';
        }
    }
    store.parkAll();
    store.begin();
    try {
        Stmt insert = store.prepare(u"INSERT INTO "_s + target.qualified(schema) + u" ("_s +
                                        columnList.join(u", "_s) + u") VALUES ("_s +
                                        placeholders.join(u", "_s) + u')',
                                    schema.fileName);
        Stmt update = store.prepare(u"UPDATE "_s + target.qualified(schema) + u" SET "_s +
                                        assignments.join(u", "_s) + u" WHERE rowid = ?"_s +
                                        QString::number(fields.size() + 1),
                                    schema.fileName);
        if (!newUnits.isEmpty()) {
            Stmt unit =
                store.prepare(u"INSERT INTO "_s + unitTable->qualified(Schemas::Birimler()) +
                                  u" (Birim) VALUES (?)"_s,
                              Schemas::Birimler().fileName);
            for (const QString& u : newUnits) {
                bindText(unit.get(), 1, u);
                if (sqlite3_step(unit.get()) != SQLITE_DONE)
                    store.fail(Schemas::Birimler().fileName);
                sqlite3_reset(unit.get());
            }
            result.unitsAdded = int(newUnits.size());
        }
        for (int n = 0; n < rows.size(); ++n) {
            const Row& row = rows.at(n);
            if (progress && n % 500 == 0 && !progress(n, total)) {
                store.rollback();
                Result cancelled;
                cancelled.cancelled = true;
                cancelled.backup = result.backup;
                return cancelled;
            }
            const auto found = existing.constFind(row.key);
            sqlite3_stmt* s = nullptr;
            if (found != existing.constEnd()) {
                if (!options.updateExisting) {
                    ++result.skipped;
                    continue;
                }
                s = update.get();
                sqlite3_bind_int64(s, int(fields.size()) + 1, found.value());
                ++result.updated;
            } else {
                s = insert.get();
                ++result.added;
            }
            for (int i = 0; i < fields.size(); ++i) {
                const QVariant& v = row.values.at(i);
                if (v.isNull())
                    sqlite3_bind_null(s, i + 1);
                else if (v.typeId() == QMetaType::Double)
                    sqlite3_bind_double(s, i + 1, v.toDouble());
                else
                    bindText(s, i + 1, v.toString());
            }
            if (sqlite3_step(s) != SQLITE_DONE)
                store.fail(schema.fileName);
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
        if (progress && !progress(total, total)) {
            store.rollback();
            Result cancelled;
            cancelled.cancelled = true;
            cancelled.backup = result.backup;
            return cancelled;
        }
        store.commit();
    } catch (...) {
        store.rollback();
        throw;
    }
    store.refreshAll();
    result.stored = true;
    return result;
}

QByteArray problemsCsv(const QList<Problem>& problems)
{
    QByteArray out("\xEF\xBB\xBF");
    out += "Satır;Sorun\r\n";
    for (const Problem& p : problems)
        out += QByteArray::number(p.row) + ';' + csvField(p.reason) + "\r\n";
    return out;
}

int exportCards(const QString& dir, Kind kind, const QString& path)
{
    const TableSchema& schema = schemaOf(kind);
    OpenTable source(dir, schema);
    const QList<Column>& cols = columns(kind);
    QString select;
    for (const Column& c : cols)
        select += (select.isEmpty() ? QString() : u", "_s) + sqlQuoted(c.field);
    Stmt s = source.store->prepare(u"SELECT "_s + select + u" FROM "_s + source.qualified(schema) +
                                       u" ORDER BY rowid"_s,
                                   schema.fileName);
    const bool xlsx = path.endsWith(u".xlsx"_s, Qt::CaseInsensitive);
    int count = 0;
    if (!xlsx) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw VeltraError(QDir::toNativeSeparators(path) + u": yazılamadı"_s);
        QByteArray out("\xEF\xBB\xBF");
        for (int i = 0; i < cols.size(); ++i)
            out += (i ? ";" : "") + csvField(cols.at(i).heading);
        out += "\r\n";
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            for (int i = 0; i < cols.size(); ++i) {
                if (i)
                    out += ';';
                const int type = sqlite3_column_type(s.get(), i);
                const QString padded = zeroPaddedPattern(schema.field(cols.at(i).field));
                if ((type == SQLITE_INTEGER || type == SQLITE_FLOAT) && !padded.isEmpty())
                    out += Format::number(sqlite3_column_double(s.get(), i), padded).toUtf8();
                else if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
                    out += numberText(sqlite3_column_double(s.get(), i)).toUtf8();
                else if (type == SQLITE_TEXT)
                    out += csvField(QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(s.get(), i))));
            }
            out += "\r\n";
            ++count;
        }
        file.write(out);
        if (!file.commit())
            throw VeltraError(QDir::toNativeSeparators(path) + u": yazılamadı"_s);
        return count;
    }
    const QString temporary = path + u".yaziliyor"_s;
    lxw_workbook* book = workbook_new(QFile::encodeName(temporary).constData());
    if (!book)
        throw VeltraError(QDir::toNativeSeparators(path) + u": yazılamadı"_s);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* textFormat = workbook_add_format(book);
    format_set_num_format(textFormat, "@");
    for (int i = 0; i < cols.size(); ++i) {
        worksheet_write_string(sheet, 0, lxw_col_t(i), cols.at(i).heading.toUtf8().constData(),
                               bold);
        const FieldDef* def = schema.field(cols.at(i).field);
        const int width = def && def->size > 0 ? std::min(def->size, 40) : 12;
        worksheet_set_column(
            sheet, lxw_col_t(i), lxw_col_t(i), width + 2,
            def && (def->kind != FieldKind::Number || !zeroPaddedPattern(def).isEmpty())
                ? textFormat
                : nullptr);
    }
    worksheet_freeze_panes(sheet, 1, 0);
    lxw_row_t r = 1;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        for (int i = 0; i < cols.size(); ++i) {
            const int type = sqlite3_column_type(s.get(), i);
            const QString padded = zeroPaddedPattern(schema.field(cols.at(i).field));
            if ((type == SQLITE_INTEGER || type == SQLITE_FLOAT) && !padded.isEmpty())
                worksheet_write_string(
                    sheet, r, lxw_col_t(i),
                    Format::number(sqlite3_column_double(s.get(), i), padded).toUtf8().constData(),
                    textFormat);
            else if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
                worksheet_write_number(sheet, r, lxw_col_t(i), sqlite3_column_double(s.get(), i),
                                       nullptr);
            else if (type == SQLITE_TEXT)
                worksheet_write_string(
                    sheet, r, lxw_col_t(i),
                    reinterpret_cast<const char*>(sqlite3_column_text(s.get(), i)), textFormat);
        }
        ++r;
        ++count;
    }
    if (workbook_close(book) != LXW_NO_ERROR) {
        QFile::remove(temporary);
        throw VeltraError(QDir::toNativeSeparators(path) + u": yazılamadı"_s);
    }
    QFile::remove(path);
    if (!QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        throw VeltraError(QDir::toNativeSeparators(path) + u": yazılamadı"_s);
    }
    return count;
}

} // namespace CardImport
