/*
 * Turns a report template and its datasets into finished pages in two stages. Compiling first
 * resolves the names in each text to dataset, field and aggregate indices, so that mistakes
 * surface before a record is printed. The run then walks the master records, and each band passes
 * from layout (texts evaluated, heights stretched) to placement on the current page, which breaks
 * when the body is full. Aggregates are fed as records pass and are read by whichever band is laid
 * out next, so the order of feeding, layout and resetting decides what a total shows. Page totals
 * wait until a band has landed on its page, and totals in the report title are filled in after the
 * last page.
 */
#include "reports/engine/renderer.h"

#include "data/format.h"
#include "data/table.h"
#include "reports/engine/expression.h"
#include "reports/engine/painter.h"
#include "reports/engine/report.h"

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool isNumberKind(FieldKind k)
{
    return k == FieldKind::Number || k == FieldKind::Counter || k == FieldKind::Calculated;
}

// Tells a date format from a number format by its letters: "dd.MM.yyyy" is one, "#,##0.00" is not.
// The test is case-sensitive, so a capital D or Y alone does not count.
bool isDatePattern(const QString& pattern)
{
    return pattern.contains(u'd') || pattern.contains(u'y') || pattern.contains(u'M');
}

/// A piece of a text with its names resolved.
struct Seg
{
    // The kind decides which of the other members are set: literal for plain text, ds, field and
    // def for a field, agg for an aggregate. The def pointer is borrowed from the dataset's field
    // list or its table, so it must not outlive them.
    ReportExpr::Kind kind = ReportExpr::Literal;
    QString literal;
    int ds = -1;
    int field = -1;
    const FieldDef* def = nullptr;
    int agg = -1;
};

// Running totals of one aggregate expression. Each appearance in a template text gets its own
// entry, so the same SUM in a group footer and in the summary is counted separately, each with its
// own scope.
struct Agg
{
    // The scope decides when the totals go back to zero: Report never during a run, Group when
    // openGroups begins a group at this level or outside it, Detail at each master record, Page in
    // startPage.
    enum Scope { Report, Group, Detail, Page };
    ReportExpr::Function fn = ReportExpr::Sum;
    int ds = -1;
    int field = -1; ///< -1: COUNT() of the records
    Scope scope = Report;
    // Nesting depth of the group, 0 being the outermost; only read for the Group scope.
    int level = 0;
    QString format;
    /// MIN/MAX of a date field: the values are Julian days.
    bool date = false;
    /// In the report title: its value is known only at the end, and filled in then.
    int late = -1;
    double sum = 0;
    double min = 0;
    double max = 0;
    qint64 count = 0;

    // The zeros in min and max mean nothing while count is 0, so readers have to look at count
    // first.
    void reset()
    {
        sum = min = max = 0;
        count = 0;
    }
    void feed(double v)
    {
        // The first value replaces the initial zero. Feeding 5 and then 3 gives min 3 and max 5;
        // without the count test min would stay at 0.
        if (count == 0 || v < min)
            min = v;
        if (count == 0 || v > max)
            max = v;
        sum += v;
        ++count;
    }
};

// A template object with everything worked out that does not change from record to record, so that
// layout only has to fetch values. It points into the template and does not own the object.
struct CObject
{
    const ReportObject* o = nullptr;
    int style = 0;
    QList<Seg> segs;
    bool pageRefs = false;
    bool constant = true;
    QString constText;
    /// The text is one number expression alone: spreadsheets get the number.
    bool numeric = false;
    /// ... or one date field alone (its number is the Julian day).
    bool date = false;
    // Either a dataset and field read afresh for each record, or the index of a picture already
    // stored in the output. With all three at -1 the picture object yields no item.
    int pictureDs = -1;
    int pictureField = -1;
    int staticPicture = -1;
    /// The object's print condition; empty = always printed.
    QList<Seg> when;
    /// Line spacing of the text's font (mm), for stretching.
    double lineSpacing = 0;
};

// A compiled band. The lineNo counter is raised by each layout of the band and set back to 0 by
// its callers where numbering restarts, so laying a band out has a side effect and must happen
// once per printed band.
struct CBand
{
    const ReportBand* b = nullptr;
    QList<CObject> objs;
    int ds = -1;
    QList<Seg> groupSegs;
    int lineNo = 0;
};

/// A band laid out but not yet placed on a page (y relative to the band's top).
struct Instance
{
    // Items hold band-relative positions until place() shifts them. pageFeeds holds pairs of
    // aggregate index and value, which place() counts only when the page that takes the band is
    // known.
    BandKind kind = BandKind::MasterData;
    double height = 0;
    PreparedPage items;
    QList<std::pair<int, double>> pageFeeds; ///< page totals to count once placed
};

// Good for one run only: the totals, group values and page state are set up at construction and
// are not cleared for a second one.
class Renderer
{
public:
    // Template, datasets and options are kept by reference, so the caller's objects must outlive
    // the renderer.
    Renderer(const ReportTemplate& t, const QList<RenderDataset>& ds, const RenderOptions& opt)
        : m_t(t)
        , m_ds(ds)
        , m_opt(opt)
    {
        // The time is taken once, so that every page of a long report carries the same date and
        // time.
        m_now = opt.now.isValid() ? opt.now : QDateTime::currentDateTime();
        m_dateText = Format::date(m_now.date());
        m_timeText = m_now.time().toString(u"HH:mm"_s);
        m_row.assign(size_t(ds.size()), -1);
    }

    // Needs m_out to exist already, because styles and fixed pictures are stored in it while
    // compiling.
    void compile();
    std::unique_ptr<PreparedReport> run();

    QList<Seg> compileText(const QString& text, int bandDs, BandKind kind, int level);

private:
    // --- names --------------------------------------------------------------------------
    int datasetIndex(const QString& name) const;
    Table* table(int ds) const;
    /// The rows of a dataset over computed rows; nullptr for one over a cursor.
    const QList<QVariantList>* rowsOf(int ds) const { return m_ds.at(ds).rows.get(); }
    bool isRows(int ds) const { return bool(m_ds.at(ds).fields); }
    std::pair<int, const FieldDef*> fieldIndex(int ds, const QString& name) const;

    // --- values -------------------------------------------------------------------------
    QVariant value(int ds, int field) const;
    QString display(int ds, int field) const;
    QString fieldText(const Seg& s, const QString& format) const;
    QString aggText(const Agg& a, const QString& format) const;
    QString evaluate(const CObject& c, const CBand& band, double* number) const;
    bool printable(const CObject& c) const;
    QString groupValue(const CBand& band) const;

    // --- layout -------------------------------------------------------------------------
    Instance layout(CBand& band);
    void feed(int ds, Instance& inst);
    void place(Instance& inst);
    void placeTogether(QList<Instance>& unit);
    void startPage();
    void finishPage();
    void newPage();
    double bodyLimit() const;
    bool tick();

    void runMaster(CBand& master);
    void processRecord(CBand& master);
    void closeGroups(int from, int lastRow);
    void openGroups(int from);

    const ReportTemplate& m_t;
    const QList<RenderDataset>& m_ds;
    const RenderOptions& m_opt;
    QDateTime m_now;
    QString m_dateText;
    QString m_timeText;
    // Row being printed, per dataset. With -1 a table is read at its cursor's current record and a
    // computed dataset at its first row; a detail loop sets a row here to read it without moving
    // the cursor.
    std::vector<int> m_row;

    std::unique_ptr<PreparedReport> m_out;
    MmMetrics m_metrics;
    std::vector<Agg> m_aggs;

    // The band pointers below point into this vector, so nothing may be added to it once compile()
    // has taken them.
    std::vector<CBand> m_bands; // same order as the template's
    CBand* m_title = nullptr;
    CBand* m_pageHeader = nullptr;
    CBand* m_columnHeader = nullptr;
    CBand* m_master = nullptr;
    CBand* m_detailHeader = nullptr;
    CBand* m_detailFooter = nullptr;
    CBand* m_summary = nullptr;
    CBand* m_pageFooter = nullptr;
    QList<CBand*> m_details;
    QList<CBand*> m_groupHeaders;
    QList<CBand*> m_groupFooters;
    QStringList m_groupValues;

    PreparedPage m_page;
    bool m_pageOpen = false;
    double m_y = 0; // from the top of the printable area
    // True once something other than a title or header is on the page. Page breaks are taken only
    // then, which prevents empty pages and endless breaking on a band taller than a page.
    bool m_pageHasBody = false;
    bool m_inData = false;     // pages get the column header
    QList<Instance> m_pending; // headers that go with the next record
    int m_rowCounter = 0;
    int m_records = 0;
    int m_total = 0;
    bool m_cancelled = false;
    int m_lateCount = 0;
    std::vector<QString> m_texts;
    std::vector<double> m_numbers;
    std::vector<char> m_shown;
    /// The title's texts of aggregates known only at the end: the object's format by marker.
    std::vector<std::pair<int, QString>> m_late;
    void fillLateValues();
};

// Names match regardless of case and the first match wins. An unknown name throws, so callers
// never get a negative index.
int Renderer::datasetIndex(const QString& name) const
{
    for (int i = 0; i < m_ds.size(); ++i) {
        if (m_ds.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw ReportError(u"Dataset '%1' not found in the report"_s.arg(name));
}

// Hands out a table only when it is open; a dataset over computed rows or with a closed table ends
// the report with an error instead of a null pointer.
Table* Renderer::table(int ds) const
{
    if (isRows(ds))
        throw ReportError(u"Dataset '%1' has no cursor"_s.arg(m_ds.at(ds).name));
    Table* t = m_ds.at(ds).table;
    if (!t || !t->Active())
        throw ReportError(u"Dataset '%1' has no open table"_s.arg(m_ds.at(ds).name));
    return t;
}

// Finds a field in either sort of dataset and returns its position with its definition. The
// pointer refers to the dataset's own storage and stays usable only as long as that is unchanged.
std::pair<int, const FieldDef*> Renderer::fieldIndex(int ds, const QString& name) const
{
    if (isRows(ds)) {
        const QList<FieldDef>& fields = *m_ds.at(ds).fields;
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
                return {i, &fields.at(i)};
        }
        throw ReportError(u"Field '%1' not found in dataset %2"_s.arg(name, m_ds.at(ds).name));
    }
    Table* t = table(ds);
    Field* f = t->FindField(name);
    if (!f)
        throw ReportError(u"Field '%1' not found in dataset %2"_s.arg(name, m_ds.at(ds).name));
    return {f->index(), &f->def()};
}

// Splits a text into segments and registers its aggregates in m_aggs. The band kind and level are
// needed because the same "[SUM(...)]" means a group, detail, page or report total depending on
// where it stands. Calling it twice for one text registers its aggregates twice.
QList<Seg> Renderer::compileText(const QString& text, int bandDs, BandKind kind, int level)
{
    QList<Seg> out;
    for (const ReportExpr& e : parseReportText(text)) {
        Seg s;
        s.kind = e.kind;
        if (e.kind == ReportExpr::Literal)
            s.literal = e.text;
        if (e.kind == ReportExpr::Field || e.kind == ReportExpr::Aggregate) {
            // A field always needs a dataset, whereas a COUNT() naming neither dataset nor field
            // passes even in a report without any.
            if (m_ds.isEmpty() && (e.kind == ReportExpr::Field || !e.dataset.isEmpty()))
                throw ReportError(u"The report has no dataset for '[%1]'"_s.arg(e.text));
            int ds = -1;
            if (!e.dataset.isEmpty())
                ds = datasetIndex(e.dataset);
            else if (!e.field.isEmpty())
                ds = bandDs >= 0 ? bandDs : 0;
            s.ds = ds;
            if (!e.field.isEmpty()) {
                const auto [index, def] = fieldIndex(ds, e.field);
                s.field = index;
                s.def = def;
            }
            if (e.kind == ReportExpr::Aggregate) {
                // MIN and MAX work on dates because they only compare, and a date can be compared
                // by its Julian day; a sum or average of dates is refused below.
                const bool dateRange =
                    s.field >= 0 && s.def->kind == FieldKind::Date &&
                    (e.function == ReportExpr::Min || e.function == ReportExpr::Max);
                if (s.field >= 0 && e.function != ReportExpr::Count && !dateRange &&
                    !isNumberKind(s.def->kind))
                    throw ReportError(u"'[%1]' needs a number field"_s.arg(e.text));
                Agg a;
                a.date = dateRange;
                a.fn = e.function;
                a.ds = ds;
                a.field = s.field;
                // A count takes no format from its field: counting prices shown as "0.00" should
                // give 3, not 3.00.
                a.format =
                    s.def && e.function != ReportExpr::Count ? s.def->displayFormat : QString();
                switch (kind) {
                case BandKind::GroupFooter:
                    a.scope = Agg::Group;
                    a.level = level;
                    break;
                case BandKind::DetailFooter:
                case BandKind::DetailHeader:
                    a.scope = Agg::Detail;
                    break;
                case BandKind::PageFooter:
                    a.scope = Agg::Page;
                    break;
                default:
                    a.scope = Agg::Report;
                }
                // The title is laid out before any record has been read, so its totals get a
                // number here. evaluate() writes a marker made from that number and
                // fillLateValues() puts the value in its place.
                if (kind == BandKind::ReportTitle && a.scope == Agg::Report)
                    a.late = m_lateCount++;
                m_aggs.push_back(a);
                s.agg = int(m_aggs.size()) - 1;
            }
        }
        out.append(s);
    }
    return out;
}

// Works in two passes: the first builds all compiled bands in template order, the second sorts
// them into their roles. The order within the template matters for groups, details and repeated
// kinds.
void Renderer::compile()
{
    m_bands.reserve(size_t(m_t.bands.size()));
    int groupHeaders = 0;
    int groupFooters = 0;
    // The master comes first so that bands without a dataset of their own know it.
    int masterDs = m_ds.isEmpty() ? -1 : 0;
    if (const ReportBand* mb = m_t.firstBand(BandKind::MasterData)) {
        if (!mb->dataset.isEmpty())
            masterDs = datasetIndex(mb->dataset);
        else if (masterDs < 0)
            throw ReportError(u"The report has no dataset for its master data band"_s);
    }
    // Detail headers and footers have no dataset of their own here and take that of the first
    // detail band, even when several detail bands follow.
    int firstDetailDs = -1;
    for (const ReportBand& b : m_t.bands) {
        if (b.kind == BandKind::DetailData) {
            if (b.dataset.isEmpty())
                throw ReportError(u"The detail data band %1 names no dataset"_s.arg(b.name));
            firstDetailDs = datasetIndex(b.dataset);
            break;
        }
    }
    for (const ReportBand& b : m_t.bands) {
        CBand cb;
        cb.b = &b;
        int level = 0;
        switch (b.kind) {
        case BandKind::MasterData:
            cb.ds = b.dataset.isEmpty() ? masterDs : datasetIndex(b.dataset);
            break;
        case BandKind::DetailData:
            cb.ds = datasetIndex(b.dataset);
            break;
        case BandKind::DetailHeader:
        case BandKind::DetailFooter:
            cb.ds = firstDetailDs;
            break;
        case BandKind::GroupHeader:
            // Levels follow template order, so the first group header is the outermost group.
            // Footers are counted separately, which pairs the first footer with the first header,
            // the second with the second.
            level = groupHeaders++;
            cb.ds = masterDs;
            break;
        case BandKind::GroupFooter:
            level = groupFooters++;
            cb.ds = masterDs;
            break;
        default:
            cb.ds = masterDs;
        }
        if (b.kind == BandKind::GroupHeader)
            cb.groupSegs = compileText(b.groupExpression, cb.ds, b.kind, level);
        for (const ReportObject& o : b.objects) {
            CObject c;
            c.o = &o;
            PreparedStyle st;
            st.font = o.font;
            st.hAlign = o.hAlign;
            st.vAlign = o.vAlign;
            st.textColor = o.textColor;
            // A line object is drawn as an item of its own kind; leaving its frame sides in the
            // style would describe a border as well.
            st.frameSides = o.kind == ObjectKind::Line ? FrameNone : o.frameSides;
            st.frameWidth = o.frameWidth;
            st.frameColor = o.frameColor;
            st.fillColor = o.fillColor;
            if (!o.printWhen.trimmed().isEmpty())
                c.when = compileText(o.printWhen, cb.ds, b.kind, level);
            if (o.kind == ObjectKind::Text) {
                c.lineSpacing = m_metrics.lineSpacing(o.font);
                // COUNT() with no dataset counts the band scope's records.
                c.segs = compileText(o.text, cb.ds, b.kind, level);
                // A COUNT() still without a dataset is tied to one here: the detail dataset in
                // detail bands, the master's elsewhere. feed() compares dataset indices, so an
                // aggregate left at -1 would never be counted.
                for (Seg& s : c.segs) {
                    if (s.kind == ReportExpr::Aggregate && m_aggs[size_t(s.agg)].ds < 0)
                        m_aggs[size_t(s.agg)].ds = b.kind == BandKind::DetailFooter ||
                                                           b.kind == BandKind::DetailHeader ||
                                                           b.kind == BandKind::DetailData
                                                       ? cb.ds
                                                       : masterDs;
                    if (s.kind != ReportExpr::Literal)
                        c.constant = false;
                    if (s.kind == ReportExpr::Page || s.kind == ReportExpr::Pages)
                        c.pageRefs = true;
                }
                if (c.constant) {
                    for (const Seg& s : c.segs)
                        c.constText += s.literal;
                }
                // Only a text consisting of one expression has a number to hand on: "[Price]" is
                // numeric, while "Price: [Price]" has two segments and stays plain text.
                if (c.segs.size() == 1) {
                    const Seg& s = c.segs.front();
                    // A date field given a date pattern of its own is left out and stays text, so
                    // the chosen pattern is what appears.
                    if (s.kind == ReportExpr::Field && s.def->kind == FieldKind::Date &&
                        !isDatePattern(o.displayFormat)) {
                        c.numeric = true;
                        c.date = true;
                    } else if (s.kind == ReportExpr::Field && isNumberKind(s.def->kind)) {
                        c.numeric = true;
                        st.numberFormat =
                            o.displayFormat.isEmpty() ? s.def->displayFormat : o.displayFormat;
                    } else if (s.kind == ReportExpr::Aggregate) {
                        c.numeric = true;
                        st.numberFormat = o.displayFormat.isEmpty() ? m_aggs[size_t(s.agg)].format
                                                                    : o.displayFormat;
                    }
                }
            } else if (o.kind == ObjectKind::Picture) {
                if (!o.pictureField.isEmpty()) {
                    // The field may be written "Dataset.Field" or just "Field". Without a dot the
                    // index is -1, so mid(dot + 1) below takes the whole name.
                    const qsizetype dot = o.pictureField.indexOf(u'.');
                    if (dot >= 0) {
                        c.pictureDs = datasetIndex(o.pictureField.left(dot).trimmed());
                    } else {
                        c.pictureDs = cb.ds >= 0 ? cb.ds : 0;
                        if (m_ds.isEmpty())
                            throw ReportError(u"The report has no dataset for the picture %1"_s.arg(
                                o.pictureField));
                    }
                    const auto [index, def] =
                        fieldIndex(c.pictureDs, o.pictureField.mid(dot + 1).trimmed());
                    if (def->kind != FieldKind::Picture)
                        throw ReportError(u"'%1' is not a picture field"_s.arg(o.pictureField));
                    c.pictureField = index;
                } else if (!o.pictureData.isEmpty()) {
                    // A fixed picture is stored once while compiling, and every printed copy of
                    // the band refers to the same index.
                    c.staticPicture = m_out->addPicture(o.pictureData);
                }
            }
            c.style = m_out->addStyle(st);
            cb.objs.append(c);
        }
        m_bands.push_back(cb);
    }
    // Pointers are taken only now that m_bands is complete; taken while it was being filled, they
    // could be left dangling if the vector moved its contents.
    for (CBand& cb : m_bands) {
        // For kinds that can appear once in a report the first band wins and later ones are not
        // printed. Detail and group bands are collected in lists instead, in template order.
        const auto setOnce = [&](CBand*& slot) {
            if (!slot)
                slot = &cb;
        };
        switch (cb.b->kind) {
        case BandKind::ReportTitle:
            setOnce(m_title);
            break;
        case BandKind::PageHeader:
            setOnce(m_pageHeader);
            break;
        case BandKind::ColumnHeader:
            setOnce(m_columnHeader);
            break;
        case BandKind::MasterData:
            setOnce(m_master);
            break;
        case BandKind::DetailHeader:
            setOnce(m_detailHeader);
            break;
        case BandKind::DetailFooter:
            setOnce(m_detailFooter);
            break;
        case BandKind::ReportSummary:
            setOnce(m_summary);
            break;
        case BandKind::PageFooter:
            setOnce(m_pageFooter);
            break;
        case BandKind::DetailData:
            m_details.append(&cb);
            break;
        case BandKind::GroupHeader:
            m_groupHeaders.append(&cb);
            break;
        case BandKind::GroupFooter:
            m_groupFooters.append(&cb);
            break;
        }
    }
}

// --- values ----------------------------------------------------------------------------

QVariant Renderer::value(int ds, int field) const
{
    // Reads the row set in m_row, or the current record when it is -1. A computed dataset with no
    // rows gives a null value, as does a row shorter than its field list.
    const int row = m_row[size_t(ds)];
    if (const QList<QVariantList>* rows = rowsOf(ds)) {
        // Outside a band over them, the first row stands for the current record.
        const int r = qMax(0, row);
        return r < rows->size() ? rows->at(r).value(field) : QVariant();
    }
    if (isRows(ds))
        return QVariant();
    Table* t = m_ds.at(ds).table;
    return row < 0 ? t->Fields(field)->Value() : t->valueAt(row, field);
}

QString Renderer::display(int ds, int field) const
{
    // Computed rows have no table to format them, so the field definition is applied here; tables
    // do their own formatting below. A null prints as nothing rather than as 0.
    if (isRows(ds)) {
        const QVariant v = value(ds, field);
        const FieldDef& def = m_ds.at(ds).fields->at(field);
        if (v.isNull())
            return QString();
        if (isNumberKind(def.kind))
            return Format::number(v.toDouble(), def.displayFormat);
        if (def.kind == FieldKind::Date)
            return Format::date(v.toDate());
        return v.toString();
    }
    Table* t = m_ds.at(ds).table;
    const int row = m_row[size_t(ds)];
    return row < 0 ? t->Fields(field)->DisplayText() : t->displayTextAt(row, field);
}

QString Renderer::fieldText(const Seg& s, const QString& format) const
{
    // One format serves the whole object but only touches the fields it suits. With "0.00" on the
    // text "[Name] [Price]", the price gets two decimals and the name is displayed as usual.
    if (format.isEmpty())
        return display(s.ds, s.field);
    const QVariant v = value(s.ds, s.field);
    if (v.isNull())
        return QString();
    if (isNumberKind(s.def->kind))
        return Format::number(v.toDouble(), format);
    if (s.def->kind == FieldKind::Date && isDatePattern(format))
        return v.toDate().toString(format);
    return display(s.ds, s.field);
}

QString Renderer::aggText(const Agg& a, const QString& format) const
{
    // The object's own format goes before the one taken over from the field; with neither, the
    // number is printed in general form. Dates ignore both.
    const QString& f = format.isEmpty() ? a.format : format;
    const auto num = [&](double v) {
        if (a.date && a.fn != ReportExpr::Count)
            return Format::date(QDate::fromJulianDay(qint64(v)));
        return f.isEmpty() ? Format::general(v) : Format::number(v, f);
    };
    // With no records a sum or count prints 0, but a minimum, maximum or average prints nothing,
    // since there is no value to show and the average would divide by zero.
    switch (a.fn) {
    case ReportExpr::Sum:
        return num(a.sum);
    case ReportExpr::Count:
        return num(double(a.count));
    case ReportExpr::Min:
        return a.count ? num(a.min) : QString();
    case ReportExpr::Max:
        return a.count ? num(a.max) : QString();
    case ReportExpr::Avg:
        return a.count ? num(a.sum / double(a.count)) : QString();
    }
    return QString();
}

QString Renderer::evaluate(const CObject& c, const CBand& band, double* number) const
{
    // Texts without expressions were joined once in compile() and are returned as they are,
    // leaving number untouched.
    if (c.constant)
        return c.constText;
    const QString& format = c.o->displayFormat;
    QString out;
    for (const Seg& s : c.segs) {
        switch (s.kind) {
        case ReportExpr::Literal:
            out += s.literal;
            break;
        case ReportExpr::Field:
            out += fieldText(s, format);
            // layout() asks for a number only when the object is numeric, which means a single
            // segment, so no later segment can overwrite it. NaN stands for "no number" and keeps
            // the item from being marked as numeric.
            if (number) {
                const QVariant v = value(s.ds, s.field);
                if (v.isNull())
                    *number = std::numeric_limits<double>::quiet_NaN();
                else if (s.def->kind == FieldKind::Date)
                    *number = v.toDate().isValid() ? double(v.toDate().toJulianDay()) : qQNaN();
                else
                    *number = v.toDouble();
            }
            break;
        case ReportExpr::Page:
            // The number of pages is unknown while bands are laid out, so a one-character marker
            // goes into the text, and layout() flags the item with PageRefs so that it can be
            // recognised.
            out += QChar(PreparedItem::pageMarker);
            break;
        case ReportExpr::Pages:
            out += QChar(PreparedItem::pagesMarker);
            break;
        case ReportExpr::Date:
            out += m_dateText;
            break;
        case ReportExpr::Time:
            out += m_timeText;
            break;
        case ReportExpr::Line:
            out += QString::number(band.lineNo);
            break;
        case ReportExpr::Aggregate: {
            const Agg& a = m_aggs[size_t(s.agg)];
            if (a.late >= 0) {
                // Each late total has its own marker character, lateMarker plus its number, so
                // several of them can share one text and still be told apart.
                out += QChar(char16_t(PreparedItem::lateMarker + a.late));
                if (number)
                    *number = qQNaN();
                break;
            }
            out += aggText(a, format);
            if (number) {
                switch (a.fn) {
                case ReportExpr::Sum:
                    *number = a.sum;
                    break;
                case ReportExpr::Count:
                    *number = double(a.count);
                    break;
                case ReportExpr::Min:
                    *number = a.count ? a.min : qQNaN();
                    break;
                case ReportExpr::Max:
                    *number = a.count ? a.max : qQNaN();
                    break;
                case ReportExpr::Avg:
                    *number = a.count ? a.sum / double(a.count) : qQNaN();
                    break;
                }
            }
            break;
        }
        }
    }
    return out;
}

bool Renderer::printable(const CObject& c) const
{
    // One true expression is enough to print the object. Numbers count as true when not zero,
    // other fields when their text is not blank, nulls never. Literal text is ignored, so a
    // condition of literals alone never prints.
    if (c.when.isEmpty())
        return true;
    for (const Seg& s : c.when) {
        if (s.kind == ReportExpr::Field) {
            const QVariant v = value(s.ds, s.field);
            if (v.isNull())
                continue;
            if (isNumberKind(s.def->kind) ? v.toDouble() != 0 : !v.toString().trimmed().isEmpty())
                return true;
        } else if (s.kind == ReportExpr::Aggregate) {
            const Agg& a = m_aggs[size_t(s.agg)];
            const double v = a.fn == ReportExpr::Count ? double(a.count)
                             : a.fn == ReportExpr::Avg ? (a.count ? a.sum / double(a.count) : 0)
                             : a.fn == ReportExpr::Min ? a.min
                             : a.fn == ReportExpr::Max ? a.max
                                                       : a.sum;
            if (v != 0)
                return true;
        } else if (s.kind != ReportExpr::Literal) {
            return true;
        }
    }
    return false;
}

QString Renderer::groupValue(const CBand& band) const
{
    QString out;
    // Groups are compared by displayed text, so values that look the same when formatted fall into
    // one group. Kinds other than literals and fields add nothing to the comparison.
    for (const Seg& s : band.groupSegs) {
        if (s.kind == ReportExpr::Literal)
            out += s.literal;
        else if (s.kind == ReportExpr::Field)
            out += display(s.ds, s.field);
    }
    return out;
}

// --- layout ----------------------------------------------------------------------------

Instance Renderer::layout(CBand& band)
{
    // Works in two passes, since the growth of the band is known only after all its texts are
    // wrapped: the first evaluates and measures, the second builds the items. Nothing goes onto
    // the page here, but the values and totals are those of this moment.
    const ReportBand& b = *band.b;
    ++band.lineNo;
    Instance inst;
    inst.kind = b.kind;
    inst.height = b.height;
    inst.items.reserve(band.objs.size());

    // Stretching text first: the band grows by the most any of them needs.
    double growth = 0;
    // Kept between bands: a long report lays out hundreds of thousands of them.
    std::vector<QString>& texts = m_texts;
    std::vector<double>& numbers = m_numbers;
    std::vector<char>& shown = m_shown;
    const size_t count = size_t(band.objs.size());
    // Resizing leaves old strings in place from the band laid out before. Those of hidden or
    // non-text objects are stale, which is harmless only because the second pass reads the texts
    // of shown text objects alone.
    texts.resize(count);
    numbers.assign(count, qQNaN());
    shown.assign(count, 1);
    for (int i = 0; i < band.objs.size(); ++i) {
        const CObject& c = band.objs.at(i);
        // The condition is checked before evaluating, so a hidden text neither costs measuring nor
        // makes the band grow.
        shown[size_t(i)] = printable(c);
        if (c.o->kind != ObjectKind::Text || !shown[size_t(i)])
            continue;
        double n = qQNaN();
        texts[i] = evaluate(c, band, c.numeric ? &n : nullptr);
        numbers[i] = n;
        if (c.o->wordWrap) {
            // At least 1 mm is assumed, so that a box narrower than its padding does not leave a
            // zero or negative width to wrap in.
            const double inner = qMax(1.0, c.o->width - 2 * textPaddingX);
            // Most texts fit their box: only those that do not are broken into lines.
            if (texts[i].contains(u'\n') || m_metrics.width(c.o->font, texts[i]) > inner)
                texts[i] = m_metrics.wrap(c.o->font, texts[i], inner).join(u'\n');
        }
        if (b.stretch && c.o->stretch && !texts[i].isEmpty()) {
            const int lines = int(texts[i].count(u'\n')) + 1;
            // Three lines of 4 mm in a 5 mm object need 12 mm plus the padding, so the band grows
            // by 7 mm plus twice textPaddingY. Since growth starts at 0, a short text never
            // shrinks the band.
            const double need = lines * c.lineSpacing + 2 * textPaddingY;
            growth = qMax(growth, need - c.o->height);
        }
    }
    inst.height += growth;
    // Becomes the bottom edge of the stretching object that ends highest. Whatever starts at or
    // below it is pushed down by the growth.
    double stretchedBottom = std::numeric_limits<double>::max();
    if (growth > 0) {
        for (const CObject& c : band.objs) {
            if (c.o->stretch)
                stretchedBottom = qMin(stretchedBottom, c.o->y + c.o->height);
        }
    }

    for (int i = 0; i < band.objs.size(); ++i) {
        const CObject& c = band.objs.at(i);
        if (!shown[size_t(i)])
            continue;
        const ReportObject& o = *c.o;
        PreparedItem it;
        it.band = quint8(b.kind);
        it.style = quint16(c.style);
        it.x = float(o.x);
        it.y = float(o.y);
        it.w = float(o.width);
        it.h = float(o.height);
        // Each stretching object grows by the same amount, which keeps neighbouring frames level.
        // With a stretching box from 0 to 5 mm and a growth of 7, a line at 5 moves to 12, while a
        // text at 2 stays put. The 0.01 absorbs rounding in the template's positions.
        if (growth > 0) {
            if (o.stretch)
                it.h = float(o.height + growth);
            else if (o.y >= stretchedBottom - 0.01)
                it.y = float(o.y + growth);
        }
        switch (o.kind) {
        case ObjectKind::Text: {
            it.kind = PreparedItem::Text;
            it.text = texts.at(i);
            // An empty text still matters when it has a frame or fill to draw; otherwise the
            // continue leaves the switch and the loop body, so no item is added.
            if (it.text.isEmpty() && o.frameSides == FrameNone && !o.fillColor.isValid())
                continue;
            if (c.pageRefs)
                it.flags |= PreparedItem::PageRefs;
            if (c.numeric && !std::isnan(numbers.at(i))) {
                it.flags |= PreparedItem::HasNumber;
                if (c.date)
                    it.flags |= PreparedItem::IsDate;
                it.number = numbers.at(i);
            }
            break;
        }
        case ObjectKind::Line:
            it.kind = PreparedItem::Line;
            break;
        case ObjectKind::Rectangle:
            it.kind = PreparedItem::Rect;
            if (o.frameSides == FrameNone && !o.fillColor.isValid())
                continue;
            break;
        case ObjectKind::Picture: {
            it.kind = PreparedItem::Picture;
            if (o.keepAspectRatio)
                it.flags |= PreparedItem::KeepAspect;
            if (c.pictureField >= 0) {
                // The picture is read for the record being printed and its bytes handed to the
                // output for each band; a record without one gets no item.
                const QByteArray bytes = value(c.pictureDs, c.pictureField).toByteArray();
                if (bytes.isEmpty())
                    continue;
                it.picture = m_out->addPicture(bytes);
            } else if (c.staticPicture >= 0) {
                it.picture = c.staticPicture;
            } else {
                continue;
            }
            break;
        }
        }
        inst.items.append(std::move(it));
    }
    return inst;
}

/// Counts a data band's record into the aggregates over its dataset.
void Renderer::feed(int ds, Instance& inst)
{
    // Must run before the band is laid out if its running totals are to include the record. Runs
    // over all aggregates of the dataset, whichever band they are printed in.
    for (size_t i = 0; i < m_aggs.size(); ++i) {
        Agg& a = m_aggs[i];
        if (a.ds != ds)
            continue;
        double v = 0;
        if (a.field >= 0) {
            const QVariant value = this->value(ds, a.field);
            // Nulls are skipped, so COUNT of a field counts filled values only and the average of
            // 10, null and 20 is 15. A sum takes the null as 0, which leaves it unchanged.
            if (value.isNull()) {
                if (a.fn != ReportExpr::Sum)
                    continue;
            } else if (a.date) {
                const QDate d = value.toDate();
                if (!d.isValid())
                    continue;
                v = double(d.toJulianDay());
            } else if (a.fn != ReportExpr::Count) {
                v = value.toDouble();
            }
        }
        // The record may still move to the next page, so it must not enter the page total yet.
        // Counted now, it would appear in the footer of the page it left and be wiped by the reset
        // for the page it lands on.
        if (a.scope == Agg::Page)
            inst.pageFeeds.append({int(i), v});
        else
            a.feed(v);
    }
}

double Renderer::bodyLimit() const
{
    // Room is kept for the page footer at its template height: with 277 mm printable and a footer
    // of 10, the body ends at 267.
    const double h = m_t.page.printableSize().height();
    return m_pageFooter ? h - m_pageFooter->b->height : h;
}

void Renderer::place(Instance& inst)
{
    // Everything except the page footer reaches the page through here. Opening a page calls
    // place() again for its headers, which works because startPage() marks the page as open first.
    if (!m_pageOpen)
        startPage();
    // A band that does not fit moves to a new page only if this one has body content; a band
    // taller than a whole page is therefore placed anyway and runs past the limit. The 0.001
    // forgives rounding when heights add up exactly.
    if (m_y + inst.height > bodyLimit() + 0.001 && m_pageHasBody) {
        newPage();
    }
    // From here on positions count from the paper's edge: with margins of 10, m_y at 40 and an
    // item at x 25, y 2, it ends up at 35, 52.
    const float left = float(m_t.page.marginLeft);
    const float top = float(m_t.page.marginTop + m_y);
    // All items of one band share a row number, and the numbering runs on across pages.
    const qint32 row = ++m_rowCounter;
    for (PreparedItem& it : inst.items) {
        it.x += left;
        it.y += top;
        it.row = row;
        m_page.append(std::move(it));
    }
    inst.items.clear();
    // Comes after any page break above, so the values count towards the page that really holds the
    // band.
    for (const auto& [agg, v] : inst.pageFeeds)
        m_aggs[size_t(agg)].feed(v);
    m_y += inst.height;
    if (inst.kind != BandKind::PageHeader && inst.kind != BandKind::ColumnHeader &&
        inst.kind != BandKind::ReportTitle)
        m_pageHasBody = true;
}

void Renderer::placeTogether(QList<Instance>& unit)
{
    if (!m_pageOpen)
        startPage();
    // Breaks beforehand if the group as a whole does not fit: at 250 mm with a limit of 267, bands
    // of 8, 6 and 6 mm reach 270 and all go to the next page. If they exceed a full page, place()
    // still breaks between them.
    double total = 0;
    for (const Instance& i : unit)
        total += i.height;
    if (m_y + total > bodyLimit() + 0.001 && m_pageHasBody)
        newPage();
    for (Instance& i : unit)
        place(i);
}

void Renderer::startPage()
{
    // The flags are set before any header is placed: m_pageOpen stops place() from opening another
    // page, and m_pageHasBody being false stops it from breaking while headers go in.
    m_page.clear();
    m_pageOpen = true;
    m_y = 0;
    m_pageHasBody = false;
    // The footer of the page before has been laid out by now, so its totals can be cleared;
    // clearing earlier would print zeros.
    for (Agg& a : m_aggs) {
        if (a.scope == Agg::Page)
            a.reset();
    }
    // The page count rises only in finishPage(), so it is 0 just for the first page, the one that
    // gets the title, above the page header.
    if (m_out->pageCount() == 0 && m_title) {
        Instance i = layout(*m_title);
        place(i);
    }
    if (m_pageHeader) {
        Instance i = layout(*m_pageHeader);
        place(i);
    }
    if (m_inData && m_columnHeader) {
        Instance i = layout(*m_columnHeader);
        place(i);
    }
}

void Renderer::finishPage()
{
    // The footer is laid out last, when all bands of the page have been counted. It bypasses
    // place(), which would find no room below the body limit, call newPage() and so come back here
    // without end.
    if (m_pageFooter) {
        Instance i = layout(*m_pageFooter);
        m_y = bodyLimit();
        const float left = float(m_t.page.marginLeft);
        const float top = float(m_t.page.marginTop + m_y);
        const qint32 row = ++m_rowCounter;
        for (PreparedItem& it : i.items) {
            it.x += left;
            it.y += top;
            it.row = row;
            m_page.append(std::move(it));
        }
    }
    m_out->appendPage(m_page);
    m_page.clear();
    m_pageOpen = false;
}

void Renderer::newPage()
{
    if (m_pageOpen)
        finishPage();
    startPage();
}

bool Renderer::tick()
{
    // The callback is asked after every 200 records rather than each one. Its false return sets
    // m_cancelled, which ends the master loop and makes run() return nothing.
    if (!m_opt.progress || m_records % 200 != 0)
        return true;
    if (!m_opt.progress(m_out->pageCount(), m_records, m_total))
        m_cancelled = true;
    return !m_cancelled;
}

void Renderer::closeGroups(int from, int lastRow)
{
    // Closes the groups from the innermost outwards to level from. It must come before
    // openGroups(), which clears the totals these footers print.
    const int ds = m_master->ds;
    const int saved = m_row[size_t(ds)];
    // The footers show the group's last record, not the one that began the next group.
    m_row[size_t(ds)] = lastRow;
    for (int level = int(m_groupHeaders.size()) - 1; level >= from; --level) {
        // There may be fewer footers than headers; a group level without one closes silently.
        if (level < m_groupFooters.size()) {
            Instance i = layout(*m_groupFooters.at(level));
            place(i);
        }
    }
    m_row[size_t(ds)] = saved;
}

void Renderer::openGroups(int from)
{
    // Opens level from and all levels inside it, outermost first. Inner totals restart too,
    // because a new outer group also begins new inner ones.
    for (int level = from; level < m_groupHeaders.size(); ++level) {
        for (Agg& a : m_aggs) {
            if (a.scope == Agg::Group && a.level >= level)
                a.reset();
        }
        CBand& gh = *m_groupHeaders.at(level);
        gh.lineNo = 0;
        // Headers not placed yet move to the new page with it.
        if (gh.b->startNewPage && m_pageHasBody)
            newPage();
        // Not placed yet: the header waits for its first record so that it cannot be left alone at
        // the foot of a page.
        m_pending.append(layout(gh));
    }
}

void Renderer::processRecord(CBand& master)
{
    // Prints one master record in a fixed order: group changes, counting, the master band, then
    // its details. Placement comes last, once it is known which bands must stay together.
    Table* mt = isRows(master.ds) ? nullptr : table(master.ds);
    const int masterRow = mt ? mt->currentRow() : m_row[size_t(master.ds)];
    // Groups.
    if (!m_groupHeaders.isEmpty()) {
        QStringList values;
        for (CBand* gh : m_groupHeaders)
            values.append(groupValue(*gh));
        // The outermost level whose value differs decides. From North, A to North, B gives 1 and
        // only the inner group changes; from North, A to South, A gives 0 and both close and
        // reopen, although the inner value is equal.
        int changed = -1;
        if (m_groupValues.isEmpty()) {
            changed = 0;
        } else {
            for (int i = 0; i < values.size(); ++i) {
                if (values.at(i) != m_groupValues.at(i)) {
                    changed = i;
                    break;
                }
            }
        }
        if (changed >= 0) {
            // There is nothing to close before the first record. The row before the current one is
            // the last of the group that ends.
            if (!m_groupValues.isEmpty())
                closeGroups(changed, qMax(0, masterRow - 1));
            openGroups(changed);
        }
        m_groupValues = values;
    }

    // The page check keeps the first record from leaving a page with only headers behind it.
    // Headers still waiting in m_pending move along to the new page.
    if (master.b->startNewPage && m_pageHasBody)
        newPage();

    QList<Instance> unit = m_pending;
    m_pending.clear();
    Instance mi;
    // Counted first, so that a total inside the master band includes its own record. layout()
    // returns a fresh instance, which is why the page feeds are carried over by hand.
    feed(master.ds, mi);
    Instance laid = layout(master);
    laid.pageFeeds = mi.pageFeeds;
    unit.append(std::move(laid));

    // Details: the rows their cursors show for this record.
    QList<Instance> details;
    // Detail totals belong to one master record, and all detail bands of that record share this
    // single reset.
    for (Agg& a : m_aggs) {
        if (a.scope == Agg::Detail)
            a.reset();
    }
    bool anyDetail = false;
    for (CBand* db : m_details) {
        db->lineNo = 0;
        Table* dt = nullptr;
        int first = 0;
        int last = 0;
        // Computed rows are not filtered by the master: each master record gets all of them, or
        // the first alone for the Current range.
        if (const QList<QVariantList>* rows = rowsOf(db->ds)) {
            last = db->b->range == RecordRange::Current ? qMin(1, int(rows->size()))
                                                        : int(rows->size());
        } else if (!isRows(db->ds)) {
            dt = table(db->ds);
            // A detail table tied to this master is brought in line with the record before its
            // rows are counted; otherwise the row count could still be that of the record before.
            if (mt && dt->MasterSource() == mt)
                dt->followMaster();
            last = dt->viewRowCount();
            // A current row below 0 means there is none, and makes the range empty instead of
            // starting at -1.
            if (db->b->range == RecordRange::Current) {
                first = dt->currentRow();
                last = first < 0 ? 0 : first + 1;
                first = qMax(0, first);
            }
        }
        // A detail band with too few records is left out entirely: with a minimum of 2 and one
        // row, neither the row nor a detail header on its behalf is printed. Counting stops as
        // soon as the minimum is reached.
        if (db->b->minRecords > 0) {
            int count = 0;
            for (int row = first; row < last && count < db->b->minRecords; ++row) {
                if (!dt || !dt->isInsertRow(row) || dt->Modified())
                    ++count;
            }
            if (count < db->b->minRecords)
                continue;
        }
        for (int row = first; row < last; ++row) {
            // The blank row offered for a new record is not data until something has been typed
            // into it; the minimum above counts by the same rule.
            if (dt && dt->isInsertRow(row) && !dt->Modified())
                continue;
            m_row[size_t(db->ds)] = row;
            // One header serves all detail bands of the record and is created only when a row is
            // really printed. The row is set before it, so its fields show the first detail row.
            if (!anyDetail && m_detailHeader) {
                details.append(layout(*m_detailHeader));
            }
            anyDetail = true;
            Instance di;
            feed(db->ds, di);
            Instance l = layout(*db);
            l.pageFeeds = di.pageFeeds;
            details.append(std::move(l));
        }
        // Back to the current record, so that later bands do not read the last detail row by
        // accident.
        m_row[size_t(db->ds)] = -1;
    }
    if (anyDetail && m_detailFooter)
        details.append(layout(*m_detailFooter));

    if (master.b->keepTogether) {
        unit.append(details);
        details.clear();
        placeTogether(unit);
        m_inData = true;
    } else {
        // The record goes with its detail header and first line at least.
        int glue = 0;
        // With a header, two lines and a footer, glue becomes 2: header and first line join the
        // master band, the rest may break onto later pages. Without details it stays 0.
        while (glue < details.size() && details.at(glue).kind == BandKind::DetailHeader)
            ++glue;
        if (glue < details.size())
            ++glue;
        for (int i = 0; i < glue; ++i)
            unit.append(details.takeFirst());
        placeTogether(unit);
        // Set only after the first record is placed. That record brings the column header along
        // from m_pending, and a page begun for it earlier would otherwise print the header twice.
        m_inData = true;
        for (Instance& d : details)
            place(d);
    }
    ++m_records;
}

void Renderer::runMaster(CBand& master)
{
    // Walks the master records and calls processRecord() for each. Computed rows are addressed by
    // index through m_row, while a table is walked by moving its cursor, which has to be put back
    // afterwards.
    master.lineNo = 0;
    if (isRows(master.ds)) {
        const QList<QVariantList>* rows = rowsOf(master.ds);
        const int count = rows ? int(rows->size()) : 0;
        m_total = master.b->range == RecordRange::Current ? qMin(1, count) : count;
        for (int row = 0; row < m_total; ++row) {
            m_row[size_t(master.ds)] = row;
            processRecord(master);
            if (!tick())
                break;
        }
        if (!m_cancelled && !m_groupHeaders.isEmpty() && !m_groupValues.isEmpty())
            closeGroups(0, -1);
        m_row[size_t(master.ds)] = -1;
        return;
    }
    Table* t = table(master.ds);
    if (master.b->range == RecordRange::Current) {
        m_total = 1;
        if (!t->IsEmpty())
            processRecord(master);
    } else {
        m_total = t->RecordCount();
        // Remember the place by key where there is one: walking may store a pending new
        // record, which moves it.
        const QString key = t->schema().primaryIndexField;
        QVariant keyValue;
        if (!key.isEmpty() && !t->IsEmpty())
            keyValue = t->FieldByName(key)->Value();
        const int recNo = t->RecNo();
        // Stops attached controls from following the cursor during the walk. The matching
        // EnableControls() sits in restore, so each way out below has to call it.
        t->DisableControls();
        const auto restore = [&] {
            // The key finds the record even if its position has changed; the record number is the
            // fallback when there is no key, it is null or the record is gone.
            const bool found = !keyValue.isNull() && t->Locate(key, keyValue);
            if (!found && recNo > 0)
                t->setRecNo(recNo);
            t->EnableControls();
        };
        try {
            t->First();
            while (!t->Eof()) {
                processRecord(master);
                if (!tick())
                    break;
                t->Next();
            }
            // No further record comes to reveal a change of group, so the groups still open are
            // closed here, all of them from level 0. A cancelled run skips this as its pages are
            // thrown away.
            if (!m_cancelled && !m_groupHeaders.isEmpty() && !m_groupValues.isEmpty())
                closeGroups(0, -1);
        } catch (...) {
            // An error while restoring is swallowed so that the one that stopped the report is the
            // one passed on.
            try {
                restore();
            } catch (...) {
            }
            throw;
        }
        restore();
        return;
    }
    // Reached for the Current range, where the single record has opened groups that still need
    // their footers. With an empty table there are no group values and nothing is closed.
    if (!m_groupHeaders.isEmpty() && !m_groupValues.isEmpty())
        closeGroups(0, -1);
}

std::unique_ptr<PreparedReport> Renderer::run()
{
    // The output must exist before compile() adds styles to it and before startPage() asks for its
    // page count. The page is opened ahead of the records, so a report without any still has one
    // page with title and page header.
    m_out = std::make_unique<PreparedReport>();
    m_out->title = m_opt.title;
    m_out->pageSize = m_t.page.pageSize();
    compile();
    startPage();
    if (m_master) {
        // The column header goes with the first record, so that it never stands alone.
        if (m_columnHeader)
            m_pending.append(layout(*m_columnHeader));
        runMaster(*m_master);
        // A cancelled run returns null and its pages are discarded, so callers must check the
        // result.
        if (m_cancelled)
            return nullptr;
        // Headers with no record after them are dropped.
        m_pending.clear();
    }
    // Pages begun for the summary carry no column header, as no records follow on them.
    m_inData = false;
    if (m_summary) {
        if (m_summary->b->startNewPage && m_pageHasBody)
            newPage();
        Instance i = layout(*m_summary);
        place(i);
    }
    // The last page has to be stored before the late values are filled in, since that step edits
    // page 0 in the output.
    finishPage();
    fillLateValues();
    // This last report brings the display to the final figures; its answer is ignored because the
    // work is done.
    if (m_opt.progress)
        m_opt.progress(m_out->pageCount(), m_records, m_total);
    return std::move(m_out);
}

void Renderer::fillLateValues()
{
    // Runs when all records have been fed, so the title's totals are final. Nothing is laid out
    // again: a long value keeps the box and line breaks made for its one-character marker.
    if (m_lateCount == 0 || m_out->pageCount() == 0)
        return;
    // Indexed by the late number of each aggregate, the same number evaluate() added to the
    // marker.
    QStringList values(m_lateCount);
    for (const CBand& b : m_bands) {
        if (b.b->kind != BandKind::ReportTitle)
            continue;
        for (const CObject& c : b.objs) {
            for (const Seg& s : c.segs) {
                if (s.kind == ReportExpr::Aggregate && m_aggs[size_t(s.agg)].late >= 0)
                    values[m_aggs[size_t(s.agg)].late] =
                        aggText(m_aggs[size_t(s.agg)], c.o->displayFormat);
            }
        }
    }
    // Works on a copy of the first page, the only one that can hold the title, and hands it back
    // whole at the end.
    PreparedPage first = m_out->page(0);
    for (PreparedItem& it : first) {
        // Limited to texts of the title band, so the same characters elsewhere on the page are
        // left alone.
        if (it.kind != PreparedItem::Text || it.band != quint8(BandKind::ReportTitle))
            continue;
        for (int k = 0; k < m_lateCount; ++k)
            it.text.replace(QChar(char16_t(PreparedItem::lateMarker + k)), values.at(k));
    }
    m_out->replacePage(0, first);
}

} // namespace

// Throws ReportError for a template that does not fit its datasets, and returns null when the
// progress callback cancels. The tables are read through their cursors, so they must stay open
// during the call.
std::unique_ptr<PreparedReport> prepareReport(const ReportTemplate& templ,
                                              const QList<RenderDataset>& datasets,
                                              const RenderOptions& options)
{
    Renderer r(templ, datasets, options);
    return r.run();
}

// Checks a single text without printing: it is compiled as if it stood in a master band over the
// first dataset, and the error message is returned, or an empty string when all names resolve.
// Needs no output report, since compileText() only resolves names and registers aggregates.
QString checkTemplateText(const QString& text, const QList<RenderDataset>& datasets)
{
    try {
        ReportTemplate t;
        RenderOptions o;
        Renderer r(t, datasets, o);
        r.compileText(text, datasets.isEmpty() ? -1 : 0, BandKind::MasterData, 0);
    } catch (const ReportError& e) {
        return e.message();
    }
    return QString();
}
