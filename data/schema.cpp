/*
 * Describes the program's tables as data and maps their field kinds to SQLite column types. Small
 * builders fill a FieldDef by kind, the make functions assemble these into a TableSchema, and the
 * Schemas accessors build each schema on its first call and keep it from then on. The lists and
 * find() hand out pointers to those same objects, so a schema can be told by its address. The
 * functions near the end turn a field kind into a declared type and judge the type a column
 * already has.
 */
#include "data/schema.h"

using namespace Qt::StringLiterals;

namespace {

const QString kAmount = u"##,###.00"_s;
const QString kDateMask = u"!99/99/0000;1;_"_s;

// size is the length that declaredType() writes as VARCHAR(size), while width only sets
// displayWidth: Birim in Birimler has 10 and 44.
FieldDef text(const QString& name, int size, int width = 0)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::Text;
    f.size = size;
    f.displayWidth = width;
    return f;
}

FieldDef memo(const QString& name, int size)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::Memo;
    f.size = size;
    return f;
}

FieldDef number(const QString& name, const QString& display = QString(), int width = 0)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::Number;
    f.displayFormat = display;
    f.displayWidth = width;
    return f;
}

FieldDef date(const QString& name)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::Date;
    f.editMask = kDateMask;
    return f;
}

FieldDef counter(const QString& name, int width = 0)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::Counter;
    // Read-only because declaredType() makes this column an INTEGER PRIMARY KEY, which SQLite
    // fills itself when an insert gives no value.
    f.readOnly = true;
    f.displayWidth = width;
    return f;
}

FieldDef picture(const QString& name, int size = 0, int width = 0)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::Picture;
    f.size = size;
    f.displayWidth = width;
    return f;
}

/// A field the schema version 4 added (what an e-invoice needs).
FieldDef v4(FieldDef f)
{
    f.since = 4;
    return f;
}

/// A tax number: a number whose text keeps the leading zeros of a 10-digit VKN.
FieldDef taxNumber()
{
    FieldDef f = number(u"Vno"_s, u"0000000000"_s);
    // The same ten digits serve for editing, so 123456789 stands as 0123456789 in both forms.
    f.editFormat = f.displayFormat;
    return f;
}

TableSchema makeFatura()
{
    TableSchema t;
    t.fileName = u"Fatura.db"_s;
    t.sqlName = u"Fatura"_s;
    FieldDef fisNo = number(u"FisNo"_s, u"000000"_s);
    fisNo.editFormat = u"000000"_s;
    FieldDef kalan = number(u"Kalan"_s, kAmount);
    // Starts as a number to take over the amount format, then changes kind, so that storedFields()
    // skips it and declaredType() gives it no column type.
    kalan.kind = FieldKind::Calculated;
    // How the totals were formed ("Hariç" or "Dahil"); a blank reads "Hariç".
    FieldDef kdvModu = text(u"KdvModu"_s, 5);
    kdvModu.since = 2;
    t.fields = {fisNo,
                counter(u"Fatura_id"_s),
                text(u"CariKod"_s, 10),
                text(u"Unvan"_s, 100),
                date(u"Tarih"_s),
                memo(u"Adres"_s, 100),
                text(u"Telefon"_s, 20),
                text(u"Vdairesi"_s, 15),
                taxNumber(),
                text(u"BelgeNo"_s, 10),
                number(u"Indirim"_s, kAmount),
                number(u"AraToplam"_s, kAmount),
                number(u"Kdv"_s, kAmount),
                number(u"Toplam"_s, kAmount),
                number(u"Alinan"_s, kAmount),
                kalan,
                date(u"OdemeTarihi"_s),
                memo(u"Aciklama"_s, 100),
                text(u"Yazi_ile"_s, 255),
                text(u"Not1"_s, 200),
                text(u"IrsaliyeNo"_s, 20),
                text(u"Depo"_s, 10),
                text(u"Grup"_s, 10),
                text(u"Tipi"_s, 10),
                kdvModu};
    // The e-invoice: its UUID (made when the invoice is first stored), its GİB number (given
    // when it is first written), scenario and type, the invoice a return refers to, and the
    // buyer's address as issued.
    t.fields << v4(text(u"Ettn"_s, 36)) << v4(text(u"GibNo"_s, 16)) << v4(text(u"Senaryo"_s, 12))
             << v4(text(u"FaturaTipi"_s, 10)) << v4(text(u"IadeGibNo"_s, 16))
             << v4(date(u"IadeTarih"_s)) << v4(text(u"Ilce"_s, 30)) << v4(text(u"Il"_s, 30))
             << v4(text(u"Ulke"_s, 30)) << v4(text(u"Eposta"_s, 100));
    t.primaryIndexField = u"FisNo"_s;
    t.orderField = u"FisNo"_s;
    return t;
}

TableSchema makeKalems()
{
    TableSchema t;
    t.fileName = u"Kalems.db"_s;
    t.sqlName = u"Kalems"_s;
    FieldDef bkdv = number(u"Bkdv"_s, u"%00"_s);
    // The bounds and the message belong together: a change of 0 or 100 must be made in the text as
    // well.
    bkdv.minValue = 0;
    bkdv.maxValue = 100;
    bkdv.rangeMessage = u"%0  ile %100 arası olmalı!"_s;
    t.fields = {number(u"FisNo"_s),           counter(u"Kalem_id"_s),
                text(u"CariKod"_s, 10),       text(u"Skodu"_s, 10),
                text(u"Aciklama"_s, 50),      text(u"Birim"_s, 10),
                number(u"Miktar"_s),          bkdv,
                number(u"Bisk"_s, u"%00"_s),  number(u"BFiyat"_s, kAmount),
                number(u"BToplam"_s, kAmount)};
    // The VAT exemption code of a line without VAT, from its stock card.
    t.fields << v4(text(u"IstisnaKodu"_s, 3));
    t.requiredIndexField = u"FisNo"_s;
    return t;
}

TableSchema makeCariKart()
{
    TableSchema t;
    t.fileName = u"CariKart.db"_s;
    t.sqlName = u"CariKart"_s;
    FieldDef telefon = text(u"Telefon"_s, 20);
    telefon.editMask = u"!\\ 9(999\\)000-0000;1;_"_s;
    t.fields = {counter(u"Id"_s),           text(u"Kod"_s, 10),    text(u"Unvan"_s, 100),
                text(u"Yetkili"_s, 30),     memo(u"Adres"_s, 100), telefon,
                text(u"Vdairesi"_s, 20),    taxNumber(),           text(u"FiyatTipi"_s, 10),
                number(u"Risk"_s, kAmount), picture(u"Resim"_s)};
    // What an e-invoice names of its buyer: the address in full, the e-mail, a person's names
    // (a TCKN) and whether the customer takes e-Fatura (1) or e-Arşiv (0).
    FieldDef ulke = v4(text(u"Ulke"_s, 30));
    ulke.defaultText = u"Türkiye"_s;
    t.fields << v4(text(u"Ilce"_s, 30)) << v4(text(u"Il"_s, 30)) << ulke
             << v4(text(u"Eposta"_s, 100)) << v4(text(u"Ad"_s, 30)) << v4(text(u"Soyad"_s, 30))
             << v4(number(u"EFatura"_s));
    // An invoice finds its customer by name.
    t.extraIndexes = {u"Unvan"_s};
    return t;
}

TableSchema makeStokKart()
{
    TableSchema t;
    t.fileName = u"StokKart.DB"_s;
    t.sqlName = u"StokKart"_s;
    t.fields = {counter(u"Id"_s, 5),
                text(u"Kod"_s, 10, 10),
                text(u"Aciklama"_s, 30, 26),
                text(u"Birim"_s, 10, 7),
                number(u"Kdv"_s, QString(), 12),
                text(u"Onay"_s, 5, 6),
                text(u"OzelKod"_s, 10, 12),
                number(u"Fiyat1"_s, kAmount, 12),
                number(u"Fiyat2"_s, kAmount, 12),
                number(u"Fiyat3"_s, kAmount, 12),
                number(u"Min"_s, QString(), 12),
                number(u"Max"_s, QString(), 12),
                picture(u"Resim"_s, 100, 12)};
    t.fields << v4(text(u"IstisnaKodu"_s, 3, 6));
    // A line finds its stock card by code.
    t.extraIndexes = {u"Kod"_s};
    return t;
}

TableSchema makeBirimler()
{
    TableSchema t;
    t.fileName = u"Birimler.db"_s;
    t.sqlName = u"Birimler"_s;
    // Kod: the unit's code of the UN/ECE Recommendation 20, which an e-invoice writes.
    t.fields = {text(u"Birim"_s, 10, 44), v4(text(u"Kod"_s, 3, 6))};
    for (const auto& [unit, code] : Schemas::defaultUnits())
        t.seedRows.append({{u"Birim"_s, unit}, {u"Kod"_s, code}});
    return t;
}

TableSchema makeAyar()
{
    TableSchema t;
    t.fileName = u"Ayar.db"_s;
    t.sqlName = u"Ayar"_s;
    t.fields = {text(u"Unvan"_s, 50),   text(u"Yetkili"_s, 50), text(u"Adres1"_s, 50),
                text(u"Adres2"_s, 50),  text(u"Sehir"_s, 50),   text(u"Telefon"_s, 50),
                text(u"Update"_s, 255), text(u"Mail"_s, 100),   text(u"Web"_s, 100)};
    // The seller's tax office and number, which an invoice must carry.
    FieldDef vdairesi = text(u"Vdairesi"_s, 15);
    vdairesi.since = 2;
    FieldDef vno = taxNumber();
    vno.since = 2;
    t.fields << vdairesi << vno;
    // The seller's address as an e-invoice gives it, its e-mail, and the three letters that
    // begin its GİB invoice numbers (e-Fatura and e-Arşiv).
    t.fields << v4(text(u"Ilce"_s, 50)) << v4(text(u"Il"_s, 50)) << v4(text(u"Eposta"_s, 100))
             << v4(text(u"EFaturaOnek"_s, 3)) << v4(text(u"EArsivOnek"_s, 3));
    // The settings are one record, there from the start.
    t.seedRows = {{}};
    return t;
}

TableSchema makeGibNumara()
{
    TableSchema t;
    // The file is Ayar's, which makes this table a companion: find("Ayar.db") gives Ayar, and this
    // one is found by its sqlName.
    t.fileName = u"Ayar.db"_s;
    t.sqlName = u"GibNumara"_s;
    FieldDef yil = number(u"Yil"_s);
    FieldDef son = number(u"Son"_s);
    t.fields = {v4(text(u"Onek"_s, 3)), v4(yil), v4(son)};
    // The pair is unique, not either field alone, so one Onek can have a row for each Yil.
    t.uniqueFields = {u"Onek"_s, u"Yil"_s};
    return t;
}

} // namespace

// Compares without regard to case, so "fisno" finds FisNo at 0 in Fatura; -1 when no field
// matches.
int TableSchema::indexOf(const QString& field) const
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The pointer leads into this schema's own list: it is null for an unknown name and must not
// outlive the schema or a change of its fields.
const FieldDef* TableSchema::field(const QString& name) const
{
    const int i = indexOf(name);
    return i < 0 ? nullptr : &fields[i];
}

// Returns copies in schema order without the calculated fields, so positions may differ from those
// of indexOf(). In Fatura, Kalan stands at 15, which moves OdemeTarihi from 16 in fields to 15
// here.
QList<FieldDef> TableSchema::storedFields() const
{
    QList<FieldDef> out;
    for (const FieldDef& f : fields) {
        if (f.kind != FieldKind::Calculated)
            out.append(f);
    }
    return out;
}

namespace Schemas {

// The static is built on the first call, which C++ does once even when threads meet here; later
// calls return the same object, whose address companionsOf() compares.
const TableSchema& Fatura()
{
    static const TableSchema s = makeFatura();
    return s;
}

const TableSchema& Kalems()
{
    static const TableSchema s = makeKalems();
    return s;
}

const TableSchema& CariKart()
{
    static const TableSchema s = makeCariKart();
    return s;
}

const TableSchema& StokKart()
{
    static const TableSchema s = makeStokKart();
    return s;
}

const TableSchema& Birimler()
{
    static const TableSchema s = makeBirimler();
    return s;
}

const TableSchema& Ayar()
{
    static const TableSchema s = makeAyar();
    return s;
}

const TableSchema& GibNumara()
{
    static const TableSchema s = makeGibNumara();
    return s;
}

// The tables that own their file. Taking the addresses builds the six schemas on the first call.
// GibNumara is left out because it shares Ayar's file.
const QList<const TableSchema*>& all()
{
    static const QList<const TableSchema*> list = {&Fatura(),   &Kalems(),   &CariKart(),
                                                   &StokKart(), &Birimler(), &Ayar()};
    return list;
}

namespace {

// Tables kept in another table's file. A new one has to be entered here, as tables(),
// companionsOf() and find() learn of it from this list.
const QList<const TableSchema*>& companions()
{
    static const QList<const TableSchema*> list = {&GibNumara()};
    return list;
}

} // namespace

const QList<const TableSchema*>& tables()
{
    static const QList<const TableSchema*> list = all() + companions();
    return list;
}

// Matches by file name without regard to case. For Ayar it gives GibNumara; for GibNumara it gives
// nothing, since only companions are searched and the owner itself is passed over.
QList<const TableSchema*> companionsOf(const TableSchema& owner)
{
    QList<const TableSchema*> out;
    for (const TableSchema* s : companions()) {
        if (s != &owner && s->fileName.compare(owner.fileName, Qt::CaseInsensitive) == 0)
            out.append(s);
    }
    return out;
}

// Looks among the file owners by file name, then among the companions by SQL name: "ayar.db" gives
// Ayar, "gibnumara" gives GibNumara. A companion's file name already means its owner, so it cannot
// serve as its key. Null when neither pass matches.
const TableSchema* find(const QString& fileName)
{
    for (const TableSchema* s : all()) {
        if (s->fileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return s;
    }
    for (const TableSchema* s : companions()) {
        if (s->sqlName.compare(fileName, Qt::CaseInsensitive) == 0)
            return s;
    }
    return nullptr;
}

const QList<std::pair<QString, QString>>& defaultUnits()
{
    static const QList<std::pair<QString, QString>> units = {
        {u"Adet"_s, u"C62"_s}, {u"Kg"_s, u"KGM"_s},  {u"Gr"_s, u"GRM"_s},    {u"Lt"_s, u"LTR"_s},
        {u"Mt"_s, u"MTR"_s},   {u"M2"_s, u"MTK"_s},  {u"M3"_s, u"MTQ"_s},    {u"Paket"_s, u"PA"_s},
        {u"Koli"_s, u"CS"_s},  {u"Kutu"_s, u"BX"_s}, {u"Takım"_s, u"SET"_s}, {u"Ton"_s, u"TNE"_s}};
    return units;
}

} // namespace Schemas

// The type a field's column is declared with. A text of size 10 gives VARCHAR(10), though SQLite
// itself does not hold texts to that length. A calculated field has no column and gives a null
// string.
QString declaredType(const FieldDef& f)
{
    switch (f.kind) {
    case FieldKind::Text:
        return u"VARCHAR(%1)"_s.arg(f.size);
    case FieldKind::Memo:
    case FieldKind::Date:
        return u"TEXT"_s;
    case FieldKind::Number:
        return u"REAL"_s;
    case FieldKind::Counter:
        return u"INTEGER PRIMARY KEY"_s;
    case FieldKind::Picture:
        return u"BLOB"_s;
    case FieldKind::Calculated:
        break;
    }
    return QString();
}

// Follows SQLite's own rules for a column's affinity, where the first match wins, so the order of
// the tests must stay: FLOATING POINT holds both INT and FLOA and is Integer. An empty type gives
// Blob, and DATE matches nothing and ends as Numeric.
Affinity affinityOf(const QString& declaredType)
{
    const QString t = declaredType.toUpper();
    if (t.contains(u"INT"_s))
        return Affinity::Integer;
    if (t.contains(u"CHAR"_s) || t.contains(u"CLOB"_s) || t.contains(u"TEXT"_s))
        return Affinity::Text;
    if (t.contains(u"BLOB"_s) || t.trimmed().isEmpty())
        return Affinity::Blob;
    if (t.contains(u"REAL"_s) || t.contains(u"FLOA"_s) || t.contains(u"DOUB"_s))
        return Affinity::Real;
    return Affinity::Numeric;
}

// For the stored kinds this equals affinityOf(declaredType()) of such a field, and the two must
// change together. A calculated field is the exception: it has no declared type and still counts
// as Real.
Affinity wantedAffinity(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
    case FieldKind::Date:
        return Affinity::Text;
    case FieldKind::Number:
    case FieldKind::Calculated:
        return Affinity::Real;
    case FieldKind::Counter:
        return Affinity::Integer;
    case FieldKind::Picture:
        return Affinity::Blob;
    }
    return Affinity::Blob;
}

QString affinityName(Affinity a)
{
    switch (a) {
    case Affinity::Text:
        return u"TEXT"_s;
    case Affinity::Numeric:
        return u"NUMERIC"_s;
    case Affinity::Integer:
        return u"INTEGER"_s;
    case Affinity::Real:
        return u"REAL"_s;
    case Affinity::Blob:
        return u"BLOB"_s;
    }
    return QString();
}

// Tells whether a column declared as `declared` suits this kind. It takes several names for one
// kind and ignores case and length: "varchar(40)" is read as VARCHAR and fits a text field of
// whatever size.
bool declaredTypeFits(FieldKind kind, const QString& declared, bool primaryKey)
{
    const QString t = declared.trimmed().toUpper();
    const QString word = t.section(u'(', 0, 0).trimmed();
    auto any = [&](std::initializer_list<const char16_t*> words) {
        for (const char16_t* w : words) {
            if (word == QStringView(w))
                return true;
        }
        return false;
    };
    switch (kind) {
    case FieldKind::Text:
        return any({u"VARCHAR", u"CHAR", u"CHARACTER", u"NVARCHAR", u"NCHAR", u"TEXT",
                    u"VARYING CHARACTER", u"ALPHA"});
    case FieldKind::Memo:
        return any({u"MEMO", u"TEXT", u"CLOB", u"FMTMEMO"});
    case FieldKind::Number:
        return any({u"REAL", u"DOUBLE", u"DOUBLE PRECISION", u"FLOAT", u"NUMERIC", u"NUMBER",
                    u"DECIMAL", u"MONEY"});
    case FieldKind::Date:
        // Files made before schema versions declared dates DATE; ISO text since.
        return any({u"DATE", u"TEXT"});
    case FieldKind::Counter:
        // Only a column declared exactly INTEGER and primary key is SQLite's rowid under another
        // name, which gives a counter its values; INT PRIMARY KEY is not.
        return word == u"INTEGER" && primaryKey;
    case FieldKind::Picture:
        return any({u"BLOB", u"GRAPHIC", u"IMAGE"});
    case FieldKind::Calculated:
        // A calculated field has no column to judge, so whatever type is given passes.
        break;
    }
    return true;
}

// size counts UTF-16 units, as QString does, so a character outside the basic plane takes two. A
// text that fits is returned unchanged; a size of 0 or less gives a null string.
QString cutToWholeCharacters(const QString& text, int size)
{
    if (size <= 0)
        return QString();
    if (text.size() <= size)
        return text;
    int n = size;
    // A cut between the two halves of a pair would leave a broken character, so the whole pair
    // goes. For "ab" and an emoji, 4 units, cut to 3, n drops to 2 and leaves "ab". at(n) exists
    // because the text is longer than size.
    if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
        --n;
    return text.left(n);
}
