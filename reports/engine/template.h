#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>

/// The report template: a value type (copy it to snapshot it for undo). All geometry is in
/// millimetres; font sizes are in points. A template holds no code: the text of a text object
/// is literal text with expressions in square brackets (see expression.h for the language).
///
/// Identifiers: every band and every object carries an `id` unique within its template
/// (ReportTemplate::newId() hands them out; loading keeps them and repairs duplicates).

/// Which band a band is. The renderer arranges bands by kind, not by list order; list order
/// only orders bands of the same kind (several detail bands print one after the other for each
/// master record; group headers nest outermost first, and the n-th group footer closes the
/// n-th group header).
enum class BandKind {
    ReportTitle,   ///< once, at the top of the first page
    PageHeader,    ///< at the top of every page (below the title on the first)
    ColumnHeader,  ///< above the data on every page that prints master records
    GroupHeader,   ///< before each group of master records with the same group expression value
    MasterData,    ///< once per record of its dataset (all records or the current one)
    DetailHeader,  ///< before the detail records of each master record (when there are any)
    DetailData,    ///< once per record of its dataset, for each master record
    DetailFooter,  ///< after the detail records of each master record (when there are any)
    GroupFooter,   ///< after each group
    ReportSummary, ///< once, after the last master record
    PageFooter,    ///< at the bottom of every page
};

/// The records a data band prints.
enum class RecordRange {
    All,     ///< walks its dataset from the first record to the last
    Current, ///< the dataset's current record alone
};

enum class ObjectKind { Text, Line, Rectangle, Picture };

enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };

/// Sides of a frame (a bit set in ReportObject::frameSides).
enum FrameSide {
    FrameNone = 0,
    FrameLeft = 1,
    FrameTop = 2,
    FrameRight = 4,
    FrameBottom = 8,
    FrameAll = 15
};

enum class PageOrientation { Portrait, Landscape };

/// A font by value; the renderer maps the family to an installed font (DejaVu Sans when the
/// family is missing).
struct ReportFont
{
    QString family = QStringLiteral("DejaVu Sans");
    double pointSize = 9;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const ReportFont& o) const;
    bool operator!=(const ReportFont& o) const { return !(*this == o); }
};

/// One object of a band. x/y are from the band's top left corner.
struct ReportObject
{
    int id = 0;
    ObjectKind kind = ObjectKind::Text;
    QString name; ///< "Memo1", "Line3": for the designer and the find box, never evaluated

    double x = 0;
    double y = 0;
    double width = 30;
    double height = 5;

    // --- text ----------------------------------------------------------------------------
    /// Literal text with expressions in brackets: "Sayfa [Page] / [Pages]",
    /// "[frDBDataSet1.FisNo]", "[SUM(frDBDataSet1.Toplam)]". "[[" writes a literal "[".
    QString text;
    ReportFont font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = false;
    /// Grows downwards to fit its (wrapped) text when its band stretches.
    bool stretch = false;
    /// Number display pattern for the values of the expressions ("##,###.00", "000000", "%00");
    /// empty = each field's own display format.
    QString displayFormat;
    QColor textColor = Qt::black;

    // --- frame and fill (text and rectangle; a line uses frameWidth and frameColor) -------
    int frameSides = FrameNone; ///< FrameSide bits; a rectangle draws the sides it has
    double frameWidth = 0.2;    ///< mm
    QColor frameColor = Qt::black;
    QColor fillColor; ///< invalid = no fill

    // --- line: from (x, y) to (x + width, y + height); width 0 = vertical, height 0 = level

    // --- picture --------------------------------------------------------------------------
    /// A picture from a file is kept inside the template (the file's bytes), so that the
    /// template reaches nothing outside its datasets.
    QByteArray pictureData;
    QString pictureFileName; ///< the name the picture was read from, for display only
    /// "frDBDataSet1.Resim": a picture field of a dataset; wins over pictureData when set.
    QString pictureField;
    bool keepAspectRatio = true;

    /// An expression text ("[frDBDataSet1.Alinan]"): the object prints only when its value is
    /// neither blank nor zero. Empty = always.
    QString printWhen;

    bool operator==(const ReportObject& o) const;
    bool operator!=(const ReportObject& o) const { return !(*this == o); }
};

/// One band: a horizontal strip of the page with its objects.
struct ReportBand
{
    int id = 0;
    BandKind kind = BandKind::MasterData;
    QString name; ///< "MasterData1": for the designer

    double height = 10; ///< mm
    /// MasterData / DetailData: the dataset's name ("frDBDataSet1"); empty = the report's main
    /// dataset for master data.
    QString dataset;
    RecordRange range = RecordRange::All;
    /// GroupHeader: an expression text ("[frDBDataSet1.Unvan]"); a new group begins whenever
    /// its value changes.
    QString groupExpression;
    /// Grows to fit its stretching objects.
    bool stretch = false;
    /// Moves to a new page whole when it does not fit on the rest of the page (for a master
    /// data band: with its details).
    bool keepTogether = false;
    /// Starts a new page before it prints (not before the first one on a page).
    bool startNewPage = false;
    /// DetailData: prints only when its dataset has at least this many records for the master
    /// record (2 for a VAT breakdown that only matters with two rates or more); 0 = always.
    int minRecords = 0;

    QList<ReportObject> objects;

    bool operator==(const ReportBand& o) const;
    bool operator!=(const ReportBand& o) const { return !(*this == o); }
};

/// The page all the template's pages use.
struct ReportPageSetup
{
    /// The sheet's size with portrait orientation (A4 by default).
    double paperWidth = 210;
    double paperHeight = 297;
    PageOrientation orientation = PageOrientation::Portrait;
    double marginLeft = 10;
    double marginTop = 10;
    double marginRight = 10;
    double marginBottom = 10;

    /// The sheet's size as printed (orientation applied).
    QSizeF pageSize() const;
    /// Width and height inside the margins.
    QSizeF printableSize() const;

    bool operator==(const ReportPageSetup& o) const;
    bool operator!=(const ReportPageSetup& o) const { return !(*this == o); }
};

/// A whole template. Files hold it as versioned JSON text:
/// {"format":"veltra-report","version":1,"page":{...},"bands":[{...,"objects":[...]}]}.
class ReportTemplate
{
public:
    static constexpr int formatVersion = 1;

    ReportPageSetup page;
    QList<ReportBand> bands;

    /// True when the template has no bands (a report before any template was loaded).
    bool isEmpty() const;
    /// A fresh id, unique within this template.
    int newId();

    /// Band and object lookups by id; nullptr when none.
    ReportBand* band(int id);
    const ReportBand* band(int id) const;
    ReportObject* object(int id);
    const ReportObject* object(int id) const;
    /// The band holding an object; nullptr when none.
    ReportBand* bandOf(int objectId);
    const ReportBand* bandOf(int objectId) const;

    /// The first band of a kind; nullptr when none.
    const ReportBand* firstBand(BandKind kind) const;

    /// JSON text of the template (UTF-8).
    QByteArray toJson() const;
    /// Reads JSON text; raises ReportError for text that is not a template of ours, a damaged
    /// one, or one of a newer version.
    static ReportTemplate fromJson(const QByteArray& json);

    /// Reads a template file; raises ReportError (naming the file) when it cannot be read, is
    /// damaged or of a newer version.
    static ReportTemplate fromFile(const QString& path);
    /// Writes the template file in one go (nothing half-written is left); raises ReportError
    /// when the file cannot be written.
    void toFile(const QString& path) const;

    bool operator==(const ReportTemplate& o) const;
    bool operator!=(const ReportTemplate& o) const { return !(*this == o); }

private:
    int m_nextId = 1;
};

/// Why a template file does not load; empty when it does.
QString templateFileProblem(const QString& path);

/// Names as the designer and the files spell them ("MasterData", "Text", ...).
QString bandKindName(BandKind kind);
/// The kind for a name; false when unknown.
bool bandKindFromName(const QString& name, BandKind* kind);
QString objectKindName(ObjectKind kind);
/// Reads a picture file into an object (pictureData, pictureFileName); raises ReportError when
/// the file cannot be read or is not a picture.
void loadPictureFile(ReportObject& object, const QString& path);
