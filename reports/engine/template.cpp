/*
 * Turns report templates into JSON and back, and serves lookups, comparisons and new ids on a
 * template in memory. Loading goes from file bytes to a JSON document and then through the band,
 * object and font readers, which check types and ranges and throw Damage; fromJson() turns that
 * into a ReportError and fromFile() puts the path in front. Saving mirrors the path and leaves out
 * a number of values that the readers fill in for a missing key, so a writer and its reader have
 * to change together. Bands and objects draw their ids from one shared sequence.
 */
#include "reports/engine/template.h"

#include "reports/engine/report.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Checked by fromFile() against the file's size before anything is read into memory; fromJson()
// itself sets no limit on its input.
constexpr qint64 maxTemplateBytes = 64 * 1024 * 1024;
// Anything beyond a few metres is a damaged file, not a layout.
constexpr double maxLength = 5000;
// Far more than any page holds; a list beyond these is a damaged file, not a layout.
constexpr qsizetype maxBands = 1000;
// Applied twice: to the list of one band before its objects are read, and to the running total
// over the whole template.
constexpr qsizetype maxObjects = 100000;

struct KindName
{
    BandKind kind;
    const char16_t* name;
};

// Searched by value in both directions, so the order of the entries is free. The names are part of
// the file format: changing one makes existing files with the old name unreadable. A kind without
// an entry here would be written as an empty name, which the reader rejects.
constexpr KindName bandKindNames[] = {
    {BandKind::ReportTitle, u"ReportTitle"},   {BandKind::PageHeader, u"PageHeader"},
    {BandKind::ColumnHeader, u"ColumnHeader"}, {BandKind::GroupHeader, u"GroupHeader"},
    {BandKind::MasterData, u"MasterData"},     {BandKind::DetailHeader, u"DetailHeader"},
    {BandKind::DetailData, u"DetailData"},     {BandKind::DetailFooter, u"DetailFooter"},
    {BandKind::GroupFooter, u"GroupFooter"},   {BandKind::ReportSummary, u"ReportSummary"},
    {BandKind::PageFooter, u"PageFooter"},
};

/// Raised inside the reader; turned into a ReportError that names the file.
struct Damage
{
    // Ends up in the parentheses of the final message, so it is a fragment without a full stop:
    // "The report template is damaged (too many bands)".
    QString what;
};

// Call it only from code running inside the try block of fromJson(): Damage is no VeltraError, so
// the handlers in fromFile() and templateFileProblem() would let it through. Being noreturn, it
// lets readEnum() end without a return value.
[[noreturn]] void damaged(const QString& what)
{
    throw Damage{what};
}

// An invalid colour, meaning none, becomes an empty text, which readColor() turns back into an
// invalid colour. Opaque red gives "#ff0000"; the same red with alpha 128 gives "#80ff0000", alpha
// first.
QString colorText(const QColor& c)
{
    if (!c.isValid())
        return QString();
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

// A missing key and an empty text differ: the first gives the fallback, the second gives no colour
// at all, even where the fallback is a real one.
QColor readColor(const QJsonObject& o, const QString& key, const QColor& fallback)
{
    if (!o.contains(key))
        return fallback;
    const QJsonValue v = o.value(key);
    if (!v.isString())
        damaged(u"'%1' is not a colour"_s.arg(key));
    const QString s = v.toString();
    if (s.isEmpty())
        return QColor();
    QColor c = QColor::fromString(s);
    if (!c.isValid())
        damaged(u"'%1' is not a colour"_s.arg(s));
    return c;
}

// Both bounds are allowed values. The fallback is returned as it is, without a range check, and a
// key that is present with the value null counts as damage, not as missing.
double readNumber(const QJsonObject& o, const QString& key, double fallback, double min, double max)
{
    if (!o.contains(key))
        return fallback;
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        damaged(u"'%1' is not a number"_s.arg(key));
    const double d = v.toDouble();
    // NaN is false in both comparisons, so the bounds alone would let it pass.
    if (!std::isfinite(d) || d < min || d > max)
        damaged(u"'%1' is out of range (%2)"_s.arg(key).arg(d));
    return d;
}

// JSON has one number type, so whole numbers arrive as doubles: 2.0 is accepted as 2, while 2.5 is
// damage. The range check in readNumber() comes first and keeps the cast to int within what an int
// can hold.
int readInt(const QJsonObject& o, const QString& key, int fallback, int min, int max)
{
    const double d = readNumber(o, key, fallback, min, max);
    if (d != std::floor(d))
        damaged(u"'%1' is not a whole number"_s.arg(key));
    return int(d);
}

// Strict about the type: 0, 1 and "true" in a file are damage rather than being converted.
bool readBool(const QJsonObject& o, const QString& key, bool fallback)
{
    if (!o.contains(key))
        return fallback;
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        damaged(u"'%1' is not true or false"_s.arg(key));
    return v.toBool();
}

QString readString(const QJsonObject& o, const QString& key, const QString& fallback = {})
{
    if (!o.contains(key))
        return fallback;
    const QJsonValue v = o.value(key);
    if (!v.isString())
        damaged(u"'%1' is not a text"_s.arg(key));
    return v.toString();
}

// The position of a name in the array is the enumerator's numeric value: "Right" in hAlignNames
// matches at index 2 and gives E(2). Letter case is ignored. A key that is present with an unknown
// name is damage; it does not fall back.
template <typename E, size_t N>
E readEnum(const QJsonObject& o, const QString& key, E fallback, const char16_t* const (&names)[N])
{
    if (!o.contains(key))
        return fallback;
    const QString s = readString(o, key);
    for (size_t i = 0; i < N; ++i) {
        if (s.compare(QStringView(names[i]), Qt::CaseInsensitive) == 0)
            return E(i);
    }
    damaged(u"unknown %1 '%2'"_s.arg(key, s));
}

// Here and in the arrays below, the order must match the numeric values of the enum. The writers
// index with int(value) and without a bounds check, so a new enumerator needs its name at the same
// position; swapping two names would change what existing files mean.
constexpr const char16_t* objectKindNames[] = {u"Text", u"Line", u"Rectangle", u"Picture"};
constexpr const char16_t* hAlignNames[] = {u"left", u"center", u"right", u"justify"};
constexpr const char16_t* vAlignNames[] = {u"top", u"center", u"bottom"};
constexpr const char16_t* rangeNames[] = {u"all", u"current"};
constexpr const char16_t* orientationNames[] = {u"portrait", u"landscape"};

// The style flags are written only when set; fontFromJson() reads a missing flag as false, so
// nothing is lost.
QJsonObject fontToJson(const ReportFont& f)
{
    QJsonObject o;
    o.insert(u"family"_s, f.family);
    o.insert(u"size"_s, f.pointSize);
    if (f.bold)
        o.insert(u"bold"_s, true);
    if (f.italic)
        o.insert(u"italic"_s, true);
    if (f.underline)
        o.insert(u"underline"_s, true);
    return o;
}

// Family and size fall back to those of a default ReportFont, so a font object that holds only
// "bold" is valid.
ReportFont fontFromJson(const QJsonObject& o)
{
    ReportFont f;
    f.family = readString(o, u"family"_s, f.family);
    f.pointSize = readNumber(o, u"size"_s, f.pointSize, 1, 400);
    f.bold = readBool(o, u"bold"_s, false);
    f.italic = readBool(o, u"italic"_s, false);
    f.underline = readBool(o, u"underline"_s, false);
    return f;
}

// Text properties are written for text objects only and picture properties for pictures only.
// Whatever an object of another kind holds in those fields is dropped on saving, and after
// reloading it has the defaults.
QJsonObject objectToJson(const ReportObject& ob)
{
    QJsonObject o;
    o.insert(u"id"_s, ob.id);
    o.insert(u"kind"_s, objectKindName(ob.kind));
    if (!ob.name.isEmpty())
        o.insert(u"name"_s, ob.name);
    o.insert(u"x"_s, ob.x);
    o.insert(u"y"_s, ob.y);
    o.insert(u"width"_s, ob.width);
    o.insert(u"height"_s, ob.height);
    const ReportObject d;
    if (ob.kind == ObjectKind::Text) {
        o.insert(u"text"_s, ob.text);
        o.insert(u"font"_s, fontToJson(ob.font));
        o.insert(u"hAlign"_s, QString::fromUtf16(hAlignNames[int(ob.hAlign)]));
        o.insert(u"vAlign"_s, QString::fromUtf16(vAlignNames[int(ob.vAlign)]));
        if (ob.wordWrap)
            o.insert(u"wordWrap"_s, true);
        if (ob.stretch)
            o.insert(u"stretch"_s, true);
        if (!ob.displayFormat.isEmpty())
            o.insert(u"displayFormat"_s, ob.displayFormat);
        // Written even when the colour is invalid: the empty text brings "no colour" back, whereas
        // a missing key would bring back the default colour.
        o.insert(u"textColor"_s, colorText(ob.textColor));
    }
    if (!ob.printWhen.isEmpty())
        o.insert(u"printWhen"_s, ob.printWhen);
    if (ob.frameSides != FrameNone)
        o.insert(u"frameSides"_s, ob.frameSides);
    o.insert(u"frameWidth"_s, ob.frameWidth);
    o.insert(u"frameColor"_s, colorText(ob.frameColor));
    // Can be left out when there is no fill, because the reader's fallback for this key is an
    // invalid colour.
    if (ob.fillColor.isValid())
        o.insert(u"fillColor"_s, colorText(ob.fillColor));
    if (ob.kind == ObjectKind::Picture) {
        // JSON cannot hold raw bytes, so the picture file's content goes in as base64, which takes
        // about a third more room.
        if (!ob.pictureData.isEmpty())
            o.insert(u"pictureData"_s, QString::fromLatin1(ob.pictureData.toBase64()));
        if (!ob.pictureFileName.isEmpty())
            o.insert(u"pictureFileName"_s, ob.pictureFileName);
        if (!ob.pictureField.isEmpty())
            o.insert(u"pictureField"_s, ob.pictureField);
        o.insert(u"keepAspectRatio"_s, ob.keepAspectRatio);
    }
    return o;
}

// Reads every key whatever the kind, unlike objectToJson(), which picks by kind. The name is read
// early because later messages quote it.
ReportObject objectFromJson(const QJsonObject& o)
{
    ReportObject ob;
    // A missing id becomes 0, which fromJson() replaces later. The upper bound of 1 << 30 leaves
    // newId() about a billion higher ids before an int would overflow.
    ob.id = readInt(o, u"id"_s, 0, 0, 1 << 30);
    ob.kind = readEnum(o, u"kind"_s, ObjectKind::Text, objectKindNames);
    ob.name = readString(o, u"name"_s);
    ob.x = readNumber(o, u"x"_s, 0, -maxLength, maxLength);
    ob.y = readNumber(o, u"y"_s, 0, -maxLength, maxLength);
    ob.width = readNumber(o, u"width"_s, ob.width, -maxLength, maxLength);
    ob.height = readNumber(o, u"height"_s, ob.height, -maxLength, maxLength);
    // A line may run to the left or upwards, so its width and height can be negative: x 50 with
    // width -20 ends at 30. For the other kinds they are a box size.
    if (ob.kind != ObjectKind::Line && (ob.width < 0 || ob.height < 0))
        damaged(u"object '%1' has a negative size"_s.arg(ob.name));
    ob.text = readString(o, u"text"_s);
    if (o.contains(u"font"_s)) {
        if (!o.value(u"font"_s).isObject())
            damaged(u"'font' is not an object"_s);
        ob.font = fontFromJson(o.value(u"font"_s).toObject());
    }
    ob.hAlign = readEnum(o, u"hAlign"_s, HAlign::Left, hAlignNames);
    ob.vAlign = readEnum(o, u"vAlign"_s, VAlign::Top, vAlignNames);
    ob.wordWrap = readBool(o, u"wordWrap"_s, false);
    ob.stretch = readBool(o, u"stretch"_s, false);
    ob.displayFormat = readString(o, u"displayFormat"_s);
    ob.textColor = readColor(o, u"textColor"_s, ob.textColor);
    ob.frameSides = readInt(o, u"frameSides"_s, FrameNone, 0, FrameAll);
    ob.frameWidth = readNumber(o, u"frameWidth"_s, ob.frameWidth, 0, 50);
    ob.frameColor = readColor(o, u"frameColor"_s, ob.frameColor);
    ob.fillColor = readColor(o, u"fillColor"_s, QColor());
    const QString data = readString(o, u"pictureData"_s);
    if (!data.isEmpty()) {
        // Without this option the decoder would skip illegal characters and return altered bytes
        // instead of an error. Whether the bytes form a picture is not tested here.
        auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            damaged(u"picture '%1' is damaged"_s.arg(ob.name));
        ob.pictureData = *decoded;
    }
    ob.pictureFileName = readString(o, u"pictureFileName"_s);
    ob.pictureField = readString(o, u"pictureField"_s);
    ob.keepAspectRatio = readBool(o, u"keepAspectRatio"_s, true);
    ob.printWhen = readString(o, u"printWhen"_s);
    return ob;
}

// The objects are written in list order, and the reader keeps that order; the list is written even
// when it is empty.
QJsonObject bandToJson(const ReportBand& b)
{
    QJsonObject o;
    o.insert(u"id"_s, b.id);
    o.insert(u"kind"_s, bandKindName(b.kind));
    if (!b.name.isEmpty())
        o.insert(u"name"_s, b.name);
    o.insert(u"height"_s, b.height);
    if (!b.dataset.isEmpty())
        o.insert(u"dataset"_s, b.dataset);
    // For other kinds of band the range is not saved and comes back as RecordRange::All.
    if (b.kind == BandKind::MasterData || b.kind == BandKind::DetailData)
        o.insert(u"range"_s, QString::fromUtf16(rangeNames[int(b.range)]));
    if (!b.groupExpression.isEmpty())
        o.insert(u"groupExpression"_s, b.groupExpression);
    if (b.stretch)
        o.insert(u"stretch"_s, true);
    if (b.keepTogether)
        o.insert(u"keepTogether"_s, true);
    if (b.startNewPage)
        o.insert(u"startNewPage"_s, true);
    if (b.minRecords > 0)
        o.insert(u"minRecords"_s, b.minRecords);
    QJsonArray objects;
    for (const ReportObject& ob : b.objects)
        objects.append(objectToJson(ob));
    o.insert(u"objects"_s, objects);
    return o;
}

ReportBand bandFromJson(const QJsonObject& o)
{
    ReportBand b;
    b.id = readInt(o, u"id"_s, 0, 0, 1 << 30);
    const QString kind = readString(o, u"kind"_s);
    // The kind is required: a missing key reads as an empty text, which matches no name. An object
    // differs here, as it becomes a text object when its kind is missing.
    if (!bandKindFromName(kind, &b.kind))
        damaged(u"unknown band kind '%1'"_s.arg(kind));
    b.name = readString(o, u"name"_s);
    b.height = readNumber(o, u"height"_s, b.height, 0, maxLength);
    b.dataset = readString(o, u"dataset"_s);
    b.range = readEnum(o, u"range"_s, RecordRange::All, rangeNames);
    b.groupExpression = readString(o, u"groupExpression"_s);
    b.stretch = readBool(o, u"stretch"_s, false);
    b.keepTogether = readBool(o, u"keepTogether"_s, false);
    b.startNewPage = readBool(o, u"startNewPage"_s, false);
    b.minRecords = readInt(o, u"minRecords"_s, 0, 0, 1 << 30);
    const QJsonValue objects = o.value(u"objects"_s);
    // A missing key is undefined and gives a band without objects; a null or any other type that
    // is not a list is damage.
    if (!objects.isUndefined() && !objects.isArray())
        damaged(u"'objects' is not a list"_s);
    if (objects.toArray().size() > maxObjects)
        damaged(u"band '%1' has too many objects"_s.arg(b.name));
    for (const QJsonValue& v : objects.toArray()) {
        if (!v.isObject())
            damaged(u"an object is not an object"_s);
        b.objects.append(objectFromJson(v.toObject()));
    }
    return b;
}

} // namespace

// --- names -------------------------------------------------------------------------------

QString bandKindName(BandKind kind)
{
    for (const KindName& k : bandKindNames) {
        if (k.kind == kind)
            return QString::fromUtf16(k.name);
    }
    // Reached only for a value that has no entry in the table.
    return QString();
}

// On false, *kind is left untouched, so the caller has to look at the result before using it.
// Letter case is ignored.
bool bandKindFromName(const QString& name, BandKind* kind)
{
    for (const KindName& k : bandKindNames) {
        if (name.compare(QStringView(k.name), Qt::CaseInsensitive) == 0) {
            *kind = k.kind;
            return true;
        }
    }
    return false;
}

QString objectKindName(ObjectKind kind)
{
    return QString::fromUtf16(objectKindNames[int(kind)]);
}

// The object is changed only after both checks have passed, so a failed load leaves its former
// picture in place. It keeps the file's bytes as they are, not a decoded image, and the file name
// without its folder, so the template does not depend on the file afterwards.
void loadPictureFile(ReportObject& object, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(u"Cannot open picture file %1"_s.arg(QDir::toNativeSeparators(path)));
    const QByteArray data = f.readAll();
    QBuffer buffer;
    buffer.setData(data);
    // The reader opens the buffer by itself, as it does with any device that is not open yet.
    QImageReader reader(&buffer);
    if (!reader.canRead())
        throw ReportError(u"%1 is not a picture"_s.arg(QDir::toNativeSeparators(path)));
    object.pictureData = data;
    object.pictureFileName = QFileInfo(path).fileName();
}

// --- comparisons -------------------------------------------------------------------------

bool ReportFont::operator==(const ReportFont& o) const
{
    // This is also the key comparison of the font caches in MmMetrics and PagePainter. A field
    // added to ReportFont has to be compared here, or two fonts that differ only in it could share
    // one cache entry.
    return family == o.family && pointSize == o.pointSize && bold == o.bold && italic == o.italic &&
           underline == o.underline;
}

bool ReportObject::operator==(const ReportObject& o) const
{
    // The id counts too, so a copy that was given a new id is not equal to its source. Sizes are
    // compared exactly, without a tolerance.
    return id == o.id && kind == o.kind && name == o.name && x == o.x && y == o.y &&
           width == o.width && height == o.height && text == o.text && font == o.font &&
           hAlign == o.hAlign && vAlign == o.vAlign && wordWrap == o.wordWrap &&
           stretch == o.stretch && displayFormat == o.displayFormat && textColor == o.textColor &&
           frameSides == o.frameSides && frameWidth == o.frameWidth && frameColor == o.frameColor &&
           fillColor == o.fillColor && pictureData == o.pictureData &&
           pictureFileName == o.pictureFileName && pictureField == o.pictureField &&
           keepAspectRatio == o.keepAspectRatio && printWhen == o.printWhen;
}

bool ReportBand::operator==(const ReportBand& o) const
{
    // The objects are compared as a list, so the same objects in another order make a different
    // band.
    return id == o.id && kind == o.kind && name == o.name && height == o.height &&
           dataset == o.dataset && range == o.range && groupExpression == o.groupExpression &&
           stretch == o.stretch && keepTogether == o.keepTogether &&
           startNewPage == o.startNewPage && minRecords == o.minRecords && objects == o.objects;
}

bool ReportPageSetup::operator==(const ReportPageSetup& o) const
{
    return paperWidth == o.paperWidth && paperHeight == o.paperHeight &&
           orientation == o.orientation && marginLeft == o.marginLeft && marginTop == o.marginTop &&
           marginRight == o.marginRight && marginBottom == o.marginBottom;
}

// The paper is stored as for portrait, and landscape swaps the two sides: 210 x 297 gives 297 x
// 210. Callers should use this rather than paperWidth and paperHeight, which ignore the
// orientation.
QSizeF ReportPageSetup::pageSize() const
{
    return orientation == PageOrientation::Portrait ? QSizeF(paperWidth, paperHeight)
                                                    : QSizeF(paperHeight, paperWidth);
}

// With 210 x 297 in portrait and margins of 10 all round this gives 190 x 277. fromJson() refuses
// margins that fill the page, but they can also be set directly in memory; then the size stops at
// 0 rather than going negative.
QSizeF ReportPageSetup::printableSize() const
{
    const QSizeF s = pageSize();
    return QSizeF(qMax(0.0, s.width() - marginLeft - marginRight),
                  qMax(0.0, s.height() - marginTop - marginBottom));
}

bool ReportTemplate::operator==(const ReportTemplate& o) const
{
    // The id counter is left out, so two templates with the same content are equal even if one has
    // handed out more ids.
    return page == o.page && bands == o.bands;
}

// --- the template ----------------------------------------------------------------------

bool ReportTemplate::isEmpty() const
{
    // Only the bands count: a template with a changed page set-up but no bands is still empty, and
    // one band without objects makes it not empty.
    return bands.isEmpty();
}

// The scan is needed because bands and objects can enter the lists with ids that did not come from
// this counter, such as those read from a file. With a highest id of 5 and the counter at 3 it
// returns 6 and leaves the counter at 7; if object 6 is then deleted, the next call still gives 7.
int ReportTemplate::newId()
{
    int top = 0;
    for (const ReportBand& b : bands) {
        top = qMax(top, b.id);
        for (const ReportObject& o : b.objects)
            top = qMax(top, o.id);
    }
    // Ids are never reused, even after the holder of the highest one was deleted, so that
    // an undo snapshot never sees an id change its meaning.
    m_nextId = qMax(m_nextId, top + 1);
    return m_nextId++;
}

// The pointer leads into the band list, so it must not be kept across adding or removing bands.
ReportBand* ReportTemplate::band(int id)
{
    for (ReportBand& b : bands) {
        if (b.id == id)
            return &b;
    }
    return nullptr;
}

const ReportBand* ReportTemplate::band(int id) const
{
    // Runs the search of the non-const overload, so a change there takes effect here too; object()
    // and bandOf() are paired in the same way.
    return const_cast<ReportTemplate*>(this)->band(id);
}

// Searches all bands, as an id is meant to be unique over the whole template. The pointer goes
// stale when the objects of its band or the list of bands change.
ReportObject* ReportTemplate::object(int id)
{
    for (ReportBand& b : bands) {
        for (ReportObject& o : b.objects) {
            if (o.id == id)
                return &o;
        }
    }
    return nullptr;
}

const ReportObject* ReportTemplate::object(int id) const
{
    return const_cast<ReportTemplate*>(this)->object(id);
}

// Looks at objects only: the id of a band gives nullptr, even though bands and objects share one
// sequence of ids.
ReportBand* ReportTemplate::bandOf(int objectId)
{
    for (ReportBand& b : bands) {
        for (const ReportObject& o : b.objects) {
            if (o.id == objectId)
                return &b;
        }
    }
    return nullptr;
}

const ReportBand* ReportTemplate::bandOf(int objectId) const
{
    return const_cast<ReportTemplate*>(this)->bandOf(objectId);
}

const ReportBand* ReportTemplate::firstBand(BandKind kind) const
{
    for (const ReportBand& b : bands) {
        if (b.kind == kind)
            return &b;
    }
    return nullptr;
}

// Writes the current formatVersion even for a template read from an older file, so saving brings a
// file up to the current version.
QByteArray ReportTemplate::toJson() const
{
    QJsonObject root;
    root.insert(u"format"_s, u"veltra-report"_s);
    root.insert(u"version"_s, formatVersion);
    QJsonObject p;
    p.insert(u"paperWidth"_s, page.paperWidth);
    p.insert(u"paperHeight"_s, page.paperHeight);
    p.insert(u"orientation"_s, QString::fromUtf16(orientationNames[int(page.orientation)]));
    p.insert(u"marginLeft"_s, page.marginLeft);
    p.insert(u"marginTop"_s, page.marginTop);
    p.insert(u"marginRight"_s, page.marginRight);
    p.insert(u"marginBottom"_s, page.marginBottom);
    root.insert(u"page"_s, p);
    QJsonArray list;
    for (const ReportBand& b : bands)
        list.append(bandToJson(b));
    root.insert(u"bands"_s, list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Checks from the outside in: syntax, then format, then version, and only then the content. A file
// of a newer version is thus reported as newer before anything unknown inside it could be taken
// for damage.
ReportTemplate ReportTemplate::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw ReportError(u"The report template is damaged (%1 at offset %2)"_s.arg(
            error.errorString(), QString::number(error.offset)));
    const QJsonObject root = doc.object();
    if (root.value(u"format"_s).toString() != u"veltra-report"_s)
        throw ReportError(u"The file is not a Veltra report template"_s);
    // Versions such as 0, 1.5 or the text "1" are rejected here; a missing version is undefined
    // and fails the same test.
    const QJsonValue version = root.value(u"version"_s);
    if (!version.isDouble() || version.toDouble() < 1 ||
        version.toDouble() != std::floor(version.toDouble()))
        throw ReportError(u"The report template is damaged (no valid version)"_s);
    if (version.toDouble() > formatVersion)
        throw ReportError(
            u"The report template was made by a newer Veltra (format version %1; this version "
            "reads up to %2)"_s.arg(version.toInt())
                .arg(formatVersion));

    ReportTemplate t;
    try {
        const QJsonValue pv = root.value(u"page"_s);
        if (!pv.isUndefined() && !pv.isObject())
            damaged(u"'page' is not an object"_s);
        // When "page" is missing this is an empty object, so each value below falls back to the
        // default already in t.page.
        const QJsonObject p = pv.toObject();
        ReportPageSetup& s = t.page;
        s.paperWidth = readNumber(p, u"paperWidth"_s, s.paperWidth, 10, maxLength);
        s.paperHeight = readNumber(p, u"paperHeight"_s, s.paperHeight, 10, maxLength);
        s.orientation = readEnum(p, u"orientation"_s, s.orientation, orientationNames);
        s.marginLeft = readNumber(p, u"marginLeft"_s, s.marginLeft, 0, maxLength);
        s.marginTop = readNumber(p, u"marginTop"_s, s.marginTop, 0, maxLength);
        s.marginRight = readNumber(p, u"marginRight"_s, s.marginRight, 0, maxLength);
        s.marginBottom = readNumber(p, u"marginBottom"_s, s.marginBottom, 0, maxLength);
        // Uses the page as turned by the orientation: on 210 x 297 in landscape, top and bottom
        // margins of 110 each come to 220 against a height of 210 and are refused, though they
        // would fit in portrait.
        const QSizeF size = s.pageSize();
        if (s.marginLeft + s.marginRight >= size.width() ||
            s.marginTop + s.marginBottom >= size.height())
            damaged(u"the margins leave no room on the page"_s);

        const QJsonValue bv = root.value(u"bands"_s);
        if (!bv.isUndefined() && !bv.isArray())
            damaged(u"'bands' is not a list"_s);
        if (bv.toArray().size() > maxBands)
            damaged(u"too many bands"_s);
        qsizetype objects = 0;
        for (const QJsonValue& v : bv.toArray()) {
            if (!v.isObject())
                damaged(u"a band is not an object"_s);
            t.bands.append(bandFromJson(v.toObject()));
            objects += t.bands.last().objects.size();
            // The check in bandFromJson() covers one band alone; without this total, 1000 bands
            // could each bring 100000 objects.
            if (objects > maxObjects)
                damaged(u"too many objects"_s);
        }
    } catch (const Damage& d) {
        throw ReportError(u"The report template is damaged (%1)"_s.arg(d.what));
    }

    // Hand-edited files may repeat or leave out ids: give those fresh ones.
    QSet<int> seen;
    // Holds pointers into t.bands, so no band or object may be added or removed until the ids are
    // assigned. The first holder of an id keeps it and later ones are collected: with 4, 4 and 0
    // the first 4 stays and the other two get new ids above 4.
    QList<int*> repair;
    for (ReportBand& b : t.bands) {
        if (b.id <= 0 || seen.contains(b.id))
            repair.append(&b.id);
        seen.insert(b.id);
        for (ReportObject& o : b.objects) {
            if (o.id <= 0 || seen.contains(o.id))
                repair.append(&o.id);
            seen.insert(o.id);
        }
    }
    for (int* id : repair)
        *id = 0;
    for (int* id : repair)
        *id = t.newId();
    return t;
}

ReportTemplate ReportTemplate::fromFile(const QString& path)
{
    QFile f(path);
    // For messages only; the file is opened with the path as given.
    const QString shown = QDir::toNativeSeparators(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(u"Cannot open report template %1: %2"_s.arg(shown, f.errorString()));
    if (f.size() > maxTemplateBytes)
        throw ReportError(u"The report template %1 is damaged (too large)"_s.arg(shown));
    const QByteArray data = f.readAll();
    try {
        return fromJson(data);
    } catch (const ReportError& e) {
        // Raised again with the path in front, since fromJson() knows only the bytes and cannot
        // say which file they came from.
        throw ReportError(u"%1: %2"_s.arg(shown, e.message()));
    }
}

void ReportTemplate::toFile(const QString& path) const
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // save leaves an existing template as it was.
    QSaveFile f(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!f.open(QIODevice::WriteOnly))
        throw ReportError(u"Cannot write report template %1: %2"_s.arg(shown, f.errorString()));
    const QByteArray data = toJson();
    // A short write skips commit(), and the destructor of QSaveFile then discards the temporary
    // file.
    if (f.write(data) != data.size() || !f.commit())
        throw ReportError(u"Cannot write report template %1: %2"_s.arg(shown, f.errorString()));
}

// Loads the whole template and throws the result away, so it finds the same problems a real load
// would. An empty text means the file can be read; otherwise it is the message of the error, which
// is caught here and does not reach the caller.
QString templateFileProblem(const QString& path)
{
    try {
        ReportTemplate::fromFile(path);
        return QString();
    } catch (const VeltraError& e) {
        return e.message();
    }
}
