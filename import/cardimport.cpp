/*
 * Turns the rows of a spreadsheet into customer, stock or unit cards, and writes such cards out
 * again as CSV or xlsx. A sheet first has its heading row brought to the front by findHeadings(),
 * then its headings matched to fields by autoMapping(), and the mapping goes to run(). There all
 * rows are checked against the table's declarations before anything is written; then the tables to
 * be changed are copied, and one transaction stores new units and cards together. Import and
 * export choose between table files and a server through storeOf(), and both refuse tables whose
 * structure check fails.
 */
#include "import/cardimport.h"

#include "data/datastore.h"
#include "data/errors.h"
#include "data/format.h"
#include "data/schema.h"
#include "data/serverconfig.h"
#include "data/serverstore.h"
#include "data/store.h"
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
#include <QTemporaryDir>

#include <cmath>
#include <xlsxwriter.h>

using namespace Qt::StringLiterals;

namespace CardImport {

namespace {

// Units leaves the switch by break and shares the final return, so the function has a result on
// every path.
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

/// Opening the table checks it as the windows' cursors check it: on the files a cursor opens
/// it, on a server the check of its tables runs.
void refuseUnusable(DataStore& store, const QString& dir, const TableSchema& schema)
{
    // The server's check takes no table name, so `schema` plays no part here and a problem in its
    // structure stops the work whichever kind of card is handled.
    if (auto* server = dynamic_cast<ServerStore*>(&store)) {
        const QStringList problems = server->structureProblems();
        if (!problems.isEmpty())
            throw VeltraError(u"Sunucudaki tablolar kullanılamıyor:\n"_s + problems.join(u'\n'));
        return;
    }
    // On files only the one table asked for is checked, which is why run() calls this a second
    // time for the units.
    Table table;
    table.setDatabaseName(dir);
    table.setTableName(schema.fileName);
    table.Open();
}

/// The tables as they are now, into `backup`: a server's written as table files.
void copyInto(DataStore& store, const QString& dir, const QList<const TableSchema*>& tables,
              const QString& backup)
{
    // A server has no table files to copy, so its records are written into newly made ones.
    if (dynamic_cast<ServerStore*>(&store)) {
        // The working folder lies inside the backup folder, so the finished files can be moved by
        // a plain rename on the same disk. It is deleted when `made` goes out of scope, on success
        // and on an exception alike.
        QTemporaryDir made(QDir(backup).filePath(u".yapiliyor-XXXXXX"_s));
        if (!made.isValid())
            throw VeltraError(u"Yedek klasörü yapılamadı: "_s + QDir::toNativeSeparators(backup));
        createDataDirectory(made.path());
        {
            // The inner block gives up this function's hold on the file store before the files are
            // moved out of the folder below.
            const std::shared_ptr<Store> files =
                Store::forDirectory(QFileInfo(made.path()).canonicalFilePath());
            files->attachTables(tables);
            files->begin();
            try {
                for (const TableSchema* t : tables) {
                    // Rows that a newly created data directory may already hold are removed first,
                    // so that the copy contains the server's records and no others.
                    Query clear =
                        files->query(u"DELETE FROM "_s + files->tableName(*t), t->fileName);
                    clear->next();
                    store.copyRecords(*t, *files);
                }
                files->commit();
            } catch (...) {
                // The exception goes on to copyBefore(), which removes the backup folder.
                files->rollback();
                throw;
            }
        }
        // Files leave the working folder after the commit, so a half-written table does not appear
        // under its real name in the backup.
        for (const TableSchema* t : tables) {
            const QString to = QDir(backup).filePath(t->fileName);
            if (!QFile::rename(QDir(made.path()).filePath(t->fileName), to))
                throw VeltraError(u"Yedek alınamadı: "_s + QDir::toNativeSeparators(to));
        }
        return;
    }
    for (const TableSchema* t : tables) {
        // The file may be spelled in another case than the schema has it; the copy keeps the
        // spelling found on disk.
        const QString from = findFileNoCase(dir, t->fileName);
        const QString to = QDir(backup).filePath(QFileInfo(from).fileName());
        // Comparing the sizes catches a copy that came out shorter than its source.
        if (!QFile::copy(from, to) || QFileInfo(to).size() != QFileInfo(from).size())
            throw VeltraError(u"Yedek alınamadı: "_s + QDir::toNativeSeparators(to));
    }
}

/// A copy of the tables the import changes, in a new folder DIR/yedek/ice-aktarma-…: the files
/// themselves, or on a server its tables copied into table files.
QString copyBefore(DataStore& store, const QString& dir, const QList<const TableSchema*>& tables)
{
    // The stamp goes down to seconds. A second import within the same second finds the folder
    // taken and gets the ending "-2", the next one "-3", so an earlier copy is not written into.
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyy-MM-dd_HHmmss"_s);
    QString backup = QDir(dir).filePath(u"yedek/ice-aktarma-"_s + stamp);
    for (int n = 2; QFileInfo::exists(backup); ++n)
        backup = QDir(dir).filePath(u"yedek/ice-aktarma-"_s + stamp + u'-' + QString::number(n));
    if (!QDir().mkpath(backup))
        throw VeltraError(u"Yedek klasörü yapılamadı: "_s + QDir::toNativeSeparators(backup));
    try {
        copyInto(store, dir, tables, backup);
    } catch (...) {
        // A copy that could not be finished (a full disk) is no copy: nothing of it stays to be
        // taken for one.
        QDir(backup).removeRecursively();
        // Rethrown so that run() ends before its transaction begins: without a finished copy
        // nothing is imported.
        throw;
    }
    return backup;
}

/// A checked row: values per mapped field, ready to store.
struct Row
{
    // The line in the user's file, which is what the problem messages quote, not the index in
    // `sheet.rows`.
    int line = 0;
    // The key field's value as text, compared exactly to find the same code twice in one file.
    QString key;
    QList<QVariant> values; ///< per field of `fields`: QString, double or null
};

QString numberText(double v)
{
    // Writes the fewest digits that read back as the same double, with a decimal comma: 12.5
    // becomes "12,5".
    return QString::number(v, 'g', QLocale::FloatingPointShortest).replace(u'.', u',');
}

/// A number written with its leading zeros (a tax number's "0000000000"): its display pattern
/// is zeros alone, and an export writes it as that text.
QString zeroPaddedPattern(const FieldDef* def)
{
    // An empty result means an ordinary number, which the exports write as a number.
    if (!def || def->kind != FieldKind::Number || def->displayFormat.isEmpty())
        return {};
    // One character other than '0' is enough to decide: "0000000000" is returned whole, while
    // "#,##0.00" fails at its first character.
    for (QChar c : def->displayFormat) {
        if (c != u'0')
            return {};
    }
    return def->displayFormat;
}

/// Which ends of a text keep their blanks: a mask that stores its literals and starts (or ends)
/// with a blank keeps it there (a telephone is stored as " 0(212)…").
std::pair<bool, bool> maskedBlanks(const FieldDef& def)
{
    // The mask's second part says whether literals are stored. With "0" they are not, so a blank
    // in the mask says nothing about the stored text and both ends may be trimmed.
    if (def.editMask.isEmpty() || def.editMask.section(u';', 1, 1) == u"0"_s)
        return {false, false};
    QString mask = def.editMask.section(u';', 0, 0);
    while (!mask.isEmpty() &&
           (mask.front() == u'!' || mask.front() == u'>' || mask.front() == u'<'))
        mask.remove(0, 1);
    const bool front = mask.startsWith(u"\\ "_s) || mask.startsWith(u' ');
    const bool back = mask.endsWith(u' ');
    return {front, back};
}

QString trimmedFor(const FieldDef& def, const QString& raw)
{
    // With the front blank kept and the back one not, " 0(212) " becomes " 0(212)". A text of
    // blanks alone still becomes empty in that case, since the second loop runs down to the start.
    const auto [front, back] = maskedBlanks(def);
    qsizetype from = 0;
    qsizetype to = raw.size();
    if (!front) {
        while (from < to && raw.at(from).isSpace())
            ++from;
    }
    if (!back) {
        while (to > from && raw.at(to - 1).isSpace())
            --to;
    }
    return raw.mid(from, to - from);
}

/// The first control character of a text other than a line break or a tab; 0 when none.
char16_t controlCharacter(const QString& text)
{
    for (QChar c : text) {
        // Covers the codes below 0x20, DELETE, and the range 0x80 to 0x9F. A NUL is reported as
        // 0xFFFF because 0 already means that nothing was found; run() turns it back into 0 for
        // its message.
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n' && u != u'\r' && u != u'\t') || u == 0x7F ||
            (u >= 0x80 && u < 0xA0))
            return u == 0 ? char16_t(0xFFFF) : u;
    }
    return 0;
}

/// The text cut to `size` characters, at the last blank when that does not lose more than
/// half of it.
QString cutAtWord(const QString& text, int size)
{
    if (text.size() <= size)
        return text;
    // Take "ABC DEFGH". Cut to 6 it gives "ABC DE", whose blank at 3 is not below 6 / 2, so "ABC"
    // remains. Cut to 8, the blank at 3 lies below 4 and the word is split instead: "ABC DEFG".
    // When the first character dropped is a blank, the cut already falls at a word's end.
    QString kept = text.left(size);
    if (!text.at(size).isSpace()) {
        const qsizetype blank = kept.lastIndexOf(u' ');
        if (blank >= size / 2)
            kept.truncate(blank);
    }
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept;
}

QByteArray csvField(const QString& text)
{
    // A field is quoted when it holds the separator, a quote or a line break, and also when it
    // begins or ends with a blank, so that a reader does not take that blank for padding. Quotes
    // inside are doubled: a"b becomes "a""b".
    QString t = text;
    if (t.contains(u';') || t.contains(u'"') || t.contains(u'\n') || t.contains(u'\r') ||
        t.startsWith(u' ') || t.endsWith(u' ')) {
        t.replace(u"\""_s, u"\"\""_s);
        t = u'"' + t + u'"';
    }
    return t.toUtf8();
}

} // namespace

// The comparison is exact, including case; any other name gives nullopt and leaves the decision to
// the caller.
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
    // Each entry gives the schema's field name, the heading an export writes, and other headings
    // an import recognises. The order here is the column order of the exports. The lists are
    // static, so the returned reference stays valid after the call.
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
    // Entries share one lookup in autoMapping(), where a later entry replaces an earlier one with
    // the same headingKey(). A new alias must therefore not reduce to the key of another field's
    // heading.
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
    // A unit has no code of its own: its name identifies it.
    return kind == Kind::Units ? u"Birim"_s : u"Kod"_s;
}

QString headingKey(const QString& heading)
{
    // Headings are compared by this reduced form, so "V.D." and "VD" give the same key, as do
    // "Açıklama" and "Aciklama".
    const QString folded = TextFold::fold(heading.trimmed());
    QString key;
    for (QChar c : folded) {
        // The `continue` in these cases goes on to the next character of the heading, past the
        // letter test below the switch.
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
        // Blanks, dots, percent signs and other punctuation are dropped here.
        if (c.isLetterOrNumber())
            key += c;
    }
    return key;
}

int findHeadings(Kind kind, SheetData& sheet)
{
    // A title or an address may stand above the headings, so the first rows are tried in turn. The
    // row that names the key field counts as the heading row.
    const int looked = int(std::min<qsizetype>(kHeadingRowsLooked, sheet.rows.size()));
    for (int r = 0; r < looked; ++r) {
        if (!autoMapping(kind, sheet.rows.at(r)).contains(keyField(kind)))
            continue;
        // run() expects the headings in the first row, so the rows above are removed, and their
        // line numbers with them to keep both lists in step. With the headings in the third row, r
        // is 2 and two entries go from each.
        sheet.rows.remove(0, r);
        sheet.lineNumbers.remove(0, std::min<qsizetype>(r, sheet.lineNumbers.size()));
        return r;
    }
    // Also the answer when the first row has the headings; in both cases the sheet is unchanged.
    return 0;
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
    // The result has one entry per heading, in the same order. An empty entry marks a column that
    // is not imported: its heading is unknown, or its field was already taken by a column further
    // left.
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

std::shared_ptr<DataStore> storeOf(const QString& dir)
{
    // A workstation's directory keeps its tables on the server its veltra.conf names.
    if (!DataStore::serverOfRun().isEmpty())
        return ServerStore::forAddress(DataStore::serverOfRun());
    if (const std::optional<QString> server = serverFromConfig(dir))
        return ServerStore::forAddress(*server);
    return DataStore::forDirectory(dir);
}

Result run(const QString& dir, Kind kind, const SheetData& sheet, const QStringList& mapping,
           const Options& options, const std::function<bool(int, int)>& progress)
{
    // The shared pointer returned by storeOf() lives until this whole expression ends, so the
    // reference passed on stays valid during the import.
    return run(*storeOf(dir), dir, kind, sheet, mapping, options, progress);
}

Result run(DataStore& store, const QString& dir, Kind kind, const SheetData& sheet,
           const QStringList& mapping, const Options& options,
           const std::function<bool(int, int)>& progress)
{
    const TableSchema& schema = schemaOf(kind);
    const QString key = keyField(kind);
    // Returned early with the problems found when the import may not go on; `stored` is set at the
    // very end, after the commit.
    Result result;

    // The mapped fields, in the sheet's column order.
    QStringList fields;
    QList<int> sourceColumn;
    QStringList headings;
    for (int c = 0; c < mapping.size(); ++c) {
        // When two columns are mapped to one field, the left one is used and the other ignored.
        if (mapping.at(c).isEmpty() || fields.contains(mapping.at(c)))
            continue;
        if (!schema.field(mapping.at(c)))
            throw VeltraError(u"'"_s + mapping.at(c) + u"' alanı "_s + schema.fileName +
                              u" tablosunda yok"_s);
        fields << mapping.at(c);
        sourceColumn << c;
        // Messages name a column as the user's own sheet does. A heading row shorter than the
        // mapping gives an empty name here.
        headings << (sheet.rows.isEmpty() ? mapping.at(c) : sheet.rows.first().value(c));
    }
    // Without the key field a row could not be matched to its card, so this is refused before a
    // table is opened.
    const int keyIndex = int(fields.indexOf(key));
    if (keyIndex < 0)
        throw VeltraError(u"Kod sütunu seçilmedi: "_s + key +
                          u" alanına giden bir sütun gerekli"_s);

    // Units matter when stock cards bring a unit column; otherwise the unit table is neither read
    // nor added to.
    const bool withUnits = kind == Kind::Stock && fields.contains(u"Birim"_s);
    refuseUnusable(store, dir, schema);
    if (withUnits)
        refuseUnusable(store, dir, Schemas::Birimler());
    store.attachTables({&schema, &Schemas::Birimler()});

    // The units already stored.
    QSet<QString> units;
    // Collected once so that each row's unit is a lookup in memory. Names are compared exactly,
    // case included.
    if (withUnits) {
        std::unique_ptr<RecordReader> r = store.read(Schemas::Birimler(), {u"Birim"_s});
        while (r->next()) {
            if (!r->values().at(0).isNull())
                units.insert(r->values().at(0).toString());
        }
    }

    // What each mapped field needs checked, looked up once rather than per cell.
    QList<const FieldDef*> defs;
    QList<bool> isRate;
    for (const QString& f : fields) {
        defs << schema.field(f);
        isRate << (kind == Kind::Stock && f == u"Kdv"_s);
    }
    // Used under `withUnits` alone, so -1 does not reach the list of values.
    const int unitIndex = withUnits ? int(fields.indexOf(u"Birim"_s)) : -1;
    // A new unit must also fit the unit table, whose field has its own length apart from that of
    // the card's field.
    const int unitSize = Schemas::Birimler().field(u"Birim"_s)->size;

    // Check every row first.
    QList<Row> rows;
    rows.reserve(sheet.rows.size());
    QHash<QString, int> seen; // code -> line of its first row in the file
    seen.reserve(sheet.rows.size());
    QStringList newUnits;
    // The heading row is not counted.
    const int total = int(sheet.rows.size()) - 1;
    // Starts at 1 because row 0 holds the headings.
    for (int r = 1; r < sheet.rows.size(); ++r) {
        const QStringList& cells = sheet.rows.at(r);
        Row row;
        row.line = r < sheet.lineNumbers.size() ? sheet.lineNumbers.at(r) : r + 1;
        QStringList reasons;
        // Shortenings are kept aside until the row is accepted, so a refused row does not report
        // one.
        QList<Problem> cut;
        row.values.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i) {
            const FieldDef& def = *defs.at(i);
            // A cell the reader could not make sense of refuses its row with the reader's own
            // words. The null added in its place keeps `values` aligned with `fields`.
            const QString unread = sheet.cellProblem(row.line, sourceColumn.at(i));
            if (!unread.isEmpty()) {
                reasons << headings.at(i) + u": "_s + unread;
                row.values << QVariant();
                continue;
            }
            // A row may have fewer cells than the headings; the missing ones read as empty.
            const QString raw = cells.value(sourceColumn.at(i));
            // Blanks around a text are the file's, not the card's, except where the field's
            // mask keeps one (a telephone begins with the mask's blank).
            QString text = def.kind == FieldKind::Number ? raw.trimmed() : trimmedFor(def, raw);
            // Stays null for an empty cell and for one that fails a check.
            QVariant value;
            if (def.kind == FieldKind::Number) {
                if (!text.isEmpty()) {
                    // The tests run from general to particular and stop at the first failure, so a
                    // cell gives one reason. A declared range applies when both bounds are set.
                    // The rate test then accepts 0 and 100 themselves and refuses 101.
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
                if (const char16_t c = controlCharacter(text)) {
                    reasons << headings.at(i) + u": yazdırılamayan karakter var (U+"_s +
                                   QString::number(c == 0xFFFF ? 0 : c, 16)
                                       .toUpper()
                                       .rightJustified(4, u'0') +
                                   u')';
                } else if (def.kind == FieldKind::Memo) {
                    // A memo holds any length; its size is only the part kept in the record.
                    if (!text.isEmpty())
                        value = text;
                } else if (def.size > 0 && text.size() > def.size && options.cutLong &&
                           i != keyIndex) {
                    // The key is excluded from shortening by the condition above, since two long
                    // codes with the same beginning could end up as one card. It goes to the
                    // length error below instead.
                    const QString kept = cutAtWord(text, def.size);
                    cut << Problem{row.line, headings.at(i) + u": "_s +
                                                 QString::number(text.size()) + u" karakterden "_s +
                                                 QString::number(kept.size()) +
                                                 u" karaktere kısaltıldı: '"_s + kept + u'\''};
                    value = kept;
                } else if (def.size > 0 && text.size() > def.size) {
                    reasons << headings.at(i) + u": en çok "_s + QString::number(def.size) +
                                   u" karakter olabilir ("_s + QString::number(text.size()) +
                                   u" karakter)"_s;
                } else if (!text.isEmpty()) {
                    value = text;
                }
            }
            row.values << value;
        }
        row.key = row.values.at(keyIndex).toString();
        // A code of blanks alone counts as missing. The reason is put in front so that it is the
        // first one read for the row.
        if (row.key.trimmed().isEmpty()) {
            reasons.prepend(headings.at(keyIndex) + u" boş"_s);
        } else if (seen.contains(row.key)) {
            // The first row keeps the code; later ones are refused with a pointer to its line.
            reasons << headings.at(keyIndex) + u" '"_s + row.key +
                           u"' dosyada birden çok kez var (ilk: satır "_s +
                           QString::number(seen.value(row.key)) + u')';
        } else {
            // The code is claimed even if its row is refused for another reason, so a later row
            // with the same code does not quietly take its place.
            seen.insert(row.key, row.line);
        }
        // Looked at after the other checks, so a row already refused adds no unit to the list.
        if (withUnits && reasons.isEmpty()) {
            // This is the unit as it will be stored, after trimming and any shortening.
            const QString unit = row.values.at(unitIndex).toString();
            if (!unit.isEmpty() && !units.contains(unit)) {
                if (!options.addUnits) {
                    reasons << u"Birim '"_s + unit + u"' tanımlı değil"_s;
                } else if (!newUnits.contains(unit)) {
                    // Each new unit is noted once, however many rows use it. One too long for the
                    // unit table refuses its row.
                    if (unit.size() > unitSize)
                        reasons << u"Birim '"_s + unit + u"' birim listesine sığmıyor"_s;
                    else
                        newUnits << unit;
                }
            }
        }
        for (const QString& reason : reasons)
            result.problems << Problem{row.line, reason};
        if (reasons.isEmpty()) {
            rows << row;
            result.shortened << cut;
        }
    }
    // Unless bad rows may be skipped, a single problem stops the whole import, and the caller gets
    // the full list of problems at once.
    if (!result.problems.isEmpty() && !options.skipBad)
        return result;
    if (rows.isEmpty())
        return result;

    // A copy of what the import will change, beside the other copies of the directory (none
    // for a server named without a directory).
    if (!dir.isEmpty()) {
        QList<const TableSchema*> changed{&schema};
        // The unit table is copied when it is about to gain rows, and left out otherwise.
        if (!newUnits.isEmpty())
            changed << &Schemas::Birimler();
        result.backup = copyBefore(store, dir, changed);
    }

    // Each entry has its values in the order of `fields`, which is passed beside it to
    // upsertCards().
    std::vector<RecordValues> values;
    values.reserve(size_t(rows.size()));
    for (const Row& row : rows)
        values.push_back(row.values);
    // Units and cards share one transaction, so cancelling or failing in the cards also takes back
    // the units.
    store.begin();
    try {
        if (!newUnits.isEmpty()) {
            std::unique_ptr<BulkWriter> unit = store.bulkWriter(Schemas::Birimler(), {u"Birim"_s});
            for (const QString& u : newUnits)
                unit->insert({u});
            // Ends the batch of units before the cards are written.
            unit->finish();
            result.unitsAdded = int(newUnits.size());
        }
        // Progress counts the rows of the sheet, as the window shows them.
        std::function<bool(int, int)> rowsDone;
        // The total is replaced by the sheet's own: with 100 rows of which 90 were accepted, the
        // caller still sees 100. Its answer is passed back to upsertCards(). Without a callback
        // the function stays empty.
        if (progress)
            rowsDone = [&](int n, int) { return progress(n, total); };
        const UpsertCount done =
            store.upsertCards(schema, key, fields, values, options.updateExisting, rowsDone);
        if (done.cancelled) {
            store.rollback();
            // A new result is built because the counts gathered so far were rolled back. The path
            // of the copy is kept, as that folder remains on disk.
            Result cancelled;
            cancelled.cancelled = true;
            cancelled.backup = result.backup;
            return cancelled;
        }
        result.added = done.added;
        result.updated = done.updated;
        result.skipped = done.skipped;
        // Inside the try block, so a commit that throws is also rolled back.
        store.commit();
    } catch (...) {
        store.rollback();
        throw;
    }
    // Runs after the commit, when the new records are in place to be read.
    store.refreshAll();
    result.stored = true;
    return result;
}

QList<Problem> reported(const Result& result)
{
    QList<Problem> all = result.problems + result.shortened;
    // The sort is stable, so within one line the refusals stay ahead of the shortenings and each
    // group keeps the order in which it was found.
    std::stable_sort(all.begin(), all.end(),
                     [](const Problem& a, const Problem& b) { return a.row < b.row; });
    return all;
}

QByteArray problemsCsv(const QList<Problem>& problems)
{
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding, so the Turkish
    // letters come out right.
    QByteArray out("\xEF\xBB\xBF");
    out += "Satır;Sorun\r\n";
    for (const Problem& p : problems)
        out += QByteArray::number(p.row) + ';' + csvField(p.reason) + "\r\n";
    return out;
}

int exportCards(const QString& dir, Kind kind, const QString& path)
{
    const TableSchema& schema = schemaOf(kind);
    const std::shared_ptr<DataStore> store = storeOf(dir);
    refuseUnusable(*store, dir, schema);
    const QList<Column>& cols = columns(kind);
    QStringList fields;
    for (const Column& c : cols)
        fields << c.field;
    const std::unique_ptr<RecordReader> s = store->read(schema, fields);
    // The file name alone decides the format; anything not ending in .xlsx is written as CSV.
    const bool xlsx = path.endsWith(u".xlsx"_s, Qt::CaseInsensitive);
    int count = 0;
    if (!xlsx) {
        // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed
        // export leaves an existing file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw VeltraError(QDir::toNativeSeparators(path) + u": yazılamadı"_s);
        QByteArray out("\xEF\xBB\xBF");
        for (int i = 0; i < cols.size(); ++i)
            out += (i ? ";" : "") + csvField(cols.at(i).heading);
        out += "\r\n";
        while (s->next()) {
            for (int i = 0; i < cols.size(); ++i) {
                if (i)
                    out += ';';
                // A null matches none of the cases below and leaves the field empty between its
                // separators.
                const QVariant& v = s->values().at(i);
                const QString padded = zeroPaddedPattern(schema.field(cols.at(i).field));
                if (v.typeId() == QMetaType::Double && !padded.isEmpty())
                    out += Format::number(v.toDouble(), padded).toUtf8();
                else if (v.typeId() == QMetaType::Double)
                    out += numberText(v.toDouble()).toUtf8();
                else if (v.typeId() == QMetaType::QString)
                    out += csvField(v.toString());
            }
            out += "\r\n";
            ++count;
        }
        // The result of write() need not be tested here, because commit() fails after a write
        // error.
        file.write(out);
        if (!file.commit())
            throw VeltraError(QDir::toNativeSeparators(path) + u": yazılamadı"_s);
        return count;
    }
    // The workbook is built under a second name beside the target, which is not touched until the
    // new file is complete.
    const QString temporary = path + u".yaziliyor"_s;
    lxw_workbook* book = workbook_new(QFile::encodeName(temporary).constData());
    if (!book)
        throw VeltraError(QDir::toNativeSeparators(path) + u": yazılamadı"_s);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* textFormat = workbook_add_format(book);
    // "@" is the text format: a spreadsheet then keeps a code such as "00123" as typed instead of
    // turning it into 123.
    format_set_num_format(textFormat, "@");
    for (int i = 0; i < cols.size(); ++i) {
        worksheet_write_string(sheet, 0, lxw_col_t(i), cols.at(i).heading.toUtf8().constData(),
                               bold);
        const FieldDef* def = schema.field(cols.at(i).field);
        // The width follows the field's length up to 40, plus 2: a size of 60 gives 42, a size of
        // 10 gives 12, and a field without a size gives 14.
        const int width = def && def->size > 0 ? std::min(def->size, 40) : 12;
        worksheet_set_column(
            sheet, lxw_col_t(i), lxw_col_t(i), width + 2,
            def && (def->kind != FieldKind::Number || !zeroPaddedPattern(def).isEmpty())
                ? textFormat
                : nullptr);
    }
    // Keeps the heading row in view while the user scrolls.
    worksheet_freeze_panes(sheet, 1, 0);
    // Row 0 holds the headings.
    lxw_row_t r = 1;
    // Needed to name the card in the message about a text that does not fit.
    const int keyColumn = [&] {
        for (int i = 0; i < cols.size(); ++i) {
            if (cols.at(i).field == keyField(kind))
                return i;
        }
        return 0;
    }();
    while (s->next()) {
        for (int i = 0; i < cols.size(); ++i) {
            const QVariant& v = s->values().at(i);
            const QString padded = zeroPaddedPattern(schema.field(cols.at(i).field));
            if (v.typeId() == QMetaType::Double && !padded.isEmpty()) {
                // Written as text, since a numeric cell without a format would lose the leading
                // zeros.
                worksheet_write_string(sheet, r, lxw_col_t(i),
                                       Format::number(v.toDouble(), padded).toUtf8().constData(),
                                       textFormat);
            } else if (v.typeId() == QMetaType::Double) {
                worksheet_write_number(sheet, r, lxw_col_t(i), v.toDouble(), nullptr);
            } else if (v.typeId() == QMetaType::QString) {
                const QString text = v.toString();
                // A cell holds at most 32,767 characters: a longer text is said, never cut.
                if (worksheet_write_string(sheet, r, lxw_col_t(i), text.toUtf8().constData(),
                                           textFormat) != LXW_NO_ERROR) {
                    // workbook_close() is called here to free the workbook; it also writes the
                    // file, so the removal has to come after it.
                    const QString code = s->values().at(keyColumn).toString();
                    workbook_close(book);
                    QFile::remove(temporary);
                    throw VeltraError(
                        u"'%1' kartının %2 alanı bir xlsx hücresine sığmıyor (%3 karakter; bir "
                        u"hücre en çok 32.767 karakter tutar). Bu kartlar CSV olarak dışa "
                        u"aktarılabilir; hiçbir şey yazılmadı."_s.arg(
                            code, cols.at(i).heading, QString::number(text.size())));
                }
            }
        }
        ++r;
        ++count;
    }
    // The file's contents are put together and written here, so a full disk shows up at this call.
    if (workbook_close(book) != LXW_NO_ERROR) {
        QFile::remove(temporary);
        throw VeltraError(QDir::toNativeSeparators(path) + u": yazılamadı"_s);
    }
    // QFile::rename() does not replace an existing file, so the old one is removed first, once the
    // new one is finished.
    QFile::remove(path);
    if (!QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        throw VeltraError(QDir::toNativeSeparators(path) + u": yazılamadı"_s);
    }
    return count;
}

} // namespace CardImport
