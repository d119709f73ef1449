/*
 * Ties a report's template to its datasets and takes it through preparing, preview and design. A
 * TfrReport holds weak pointers to its datasets; showPreview() turns them into RenderDataset
 * entries, lets prepareReport() lay out the pages while PrepareProgress watches for a cancel, and
 * hands the result to ReportPreview. Designers and export filters register themselves in shared
 * state as they are constructed, so they must exist before a preview or the designer asks for
 * them.
 */
#include "reports/engine/report.h"

#include "controls/dialogs.h"
#include "data/table.h"
#include "reports/engine/designer_api.h"
#include "reports/engine/preview.h"
#include "reports/engine/renderer.h"
#include "reports/engine/template.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>

using namespace Qt::StringLiterals;

namespace {

// Becomes null by itself when the designer is destroyed, so current() then returns nullptr instead
// of a dangling pointer.
QPointer<TfrDesigner> g_designer;

// A local static is built at the first call, so a filter constructed during static initialisation
// already finds the list. The list does not own the filters.
QList<TfrExportFilter*>& filters()
{
    static QList<TfrExportFilter*> list;
    return list;
}

// Runs each row source once per call, for showPreview() and checkReportText() alike. The rows are
// a snapshot that later changes to the source do not reach.
QList<RenderDataset> renderDatasets(const TfrReport& report)
{
    QList<RenderDataset> out;
    for (TfrDBDataSet* ds : report.datasets()) {
        RenderDataset r{ds->name(), ds->DataSet()};
        if (ds->hasRows()) {
            r.fields = std::make_shared<const QList<FieldDef>>(ds->rowFields());
            r.rows = std::make_shared<const TfrDBDataSet::Rows>(ds->rows());
        }
        out.append(r);
    }
    return out;
}

/// Shown once preparing has taken a moment; its Cancel stops the preparing.
class PrepareProgress
{
public:
    // The first call only starts the clock; the dialog appears with the first call 400 ms or more
    // later. Calls at 0 and 250 ms just return true, one at 450 ms builds the dialog. A false
    // result makes prepareReport() cancel.
    bool update(int pages, int records, int total)
    {
        if (!m_dialog) {
            if (!m_clock.isValid())
                m_clock.start();
            // Without a QApplication no widget may be created, so preparing then runs with no
            // dialog and no cancel.
            if (m_clock.elapsed() < 400 || !qobject_cast<QApplication*>(qApp))
                return true;
            m_dialog =
                std::make_unique<QProgressDialog>(u"Rapor hazırlanıyor..."_s, u"Vazgeç"_s, 0,
                                                  qMax(1, total), QApplication::activeWindow());
            m_dialog->setObjectName(u"ReportProgress"_s);
            m_dialog->setWindowTitle(u"Veltra"_s);
            m_dialog->setWindowModality(Qt::ApplicationModal);
            m_dialog->setMinimumDuration(0);
            // Otherwise reaching the maximum would reset and hide the dialog while pages may still
            // be laid out.
            m_dialog->setAutoClose(false);
            m_dialog->setAutoReset(false);
        }
        m_dialog->setLabelText(u"Rapor hazırlanıyor: %1 sayfa"_s.arg(pages));
        // The maximum is fixed by the total at creation, so a higher count is capped. For a modal
        // dialog setValue() also processes events, which is how a click on Cancel gets noticed
        // before wasCanceled() is read.
        m_dialog->setValue(qMin(records, m_dialog->maximum()));
        return !m_dialog->wasCanceled();
    }

private:
    QElapsedTimer m_clock;
    std::unique_ptr<QProgressDialog> m_dialog;
};

// Keeps the order of the filters and lists a kind once however many filters share it. With no
// filter at all, four kinds without Pdf stand in.
QList<TfrExportFilter::Kind> exportKinds()
{
    QList<TfrExportFilter::Kind> kinds;
    for (TfrExportFilter* f : TfrExportFilter::all()) {
        if (!kinds.contains(f->kind()))
            kinds.append(f->kind());
    }
    if (kinds.isEmpty())
        kinds = {TfrExportFilter::Rtf, TfrExportFilter::Xlsx, TfrExportFilter::Csv,
                 TfrExportFilter::Text};
    return kinds;
}

} // namespace

// --- datasets, designer, filters ----------------------------------------------------------

TfrDBDataSet::TfrDBDataSet(QObject* parent)
    : QObject(parent)
{}

void TfrDBDataSet::setDataSet(Table* table)
{
    m_table = table;
}

void TfrDBDataSet::setRows(const QList<FieldDef>& fields, std::function<Rows()> source,
                           const QString& description)
{
    m_table = nullptr;
    m_fields = fields;
    m_source = std::move(source);
    m_description = description;
}

TfrDBDataSet::Rows TfrDBDataSet::rows() const
{
    return m_source ? m_source() : Rows();
}

QString TfrDBDataSet::name() const
{
    return objectName();
}

TfrDesigner::TfrDesigner(QObject* parent)
    : QObject(parent)
{
    // The newest designer takes over; when it is destroyed, an older one does not come back.
    g_designer = this;
}

TfrDesigner* TfrDesigner::current()
{
    return g_designer.data();
}

TfrExportFilter::TfrExportFilter(Kind kind, QObject* parent)
    : QObject(parent)
    , m_kind(kind)
{
    filters().append(this);
}

TfrExportFilter::~TfrExportFilter()
{
    filters().removeAll(this);
}

QList<TfrExportFilter*> TfrExportFilter::all()
{
    return filters();
}

// --- the report --------------------------------------------------------------------------

TfrReport::TfrReport(QObject* parent)
    : QObject(parent)
    , m_template(std::make_unique<ReportTemplate>())
{}

// Defined here because the header only declares ReportTemplate, and unique_ptr needs the full type
// to delete it.
TfrReport::~TfrReport() = default;

void TfrReport::addDataset(TfrDBDataSet* dataset)
{
    if (dataset && !m_datasets.contains(dataset))
        m_datasets.append(dataset);
}

// Destroyed datasets drop out, so the next live one moves up to be first.
QList<TfrDBDataSet*> TfrReport::datasets() const
{
    QList<TfrDBDataSet*> out;
    for (const QPointer<TfrDBDataSet>& d : m_datasets) {
        if (d)
            out.append(d.data());
    }
    return out;
}

bool TfrReport::LoadFromFile(const QString& fileName)
{
    if (fileName.trimmed().isEmpty())
        return false;
    const QFileInfo info(fileName);
    const QString dir =
        info.isAbsolute() ? info.absolutePath() : QDir::current().absoluteFilePath(info.path());
    QString found = findFileNoCase(dir, info.fileName());
    if (!found.isEmpty() && QFileInfo(found).isRelative())
        found = QDir(dir).filePath(found);
    if (found.isEmpty() || !QFileInfo(found).isFile()) {
        // Kept for saveFileName(), so that saving can create the file; the template and m_fileName
        // stay as they were.
        m_missingFileName = QDir(dir).filePath(info.fileName());
        return false;
    }
    // Read whole before anything changes: a damaged file leaves the report as it was.
    ReportTemplate loaded = ReportTemplate::fromFile(found);
    *m_template = std::move(loaded);
    // Reached only when fromFile() did not throw, so the names and the template change together.
    m_fileName = QDir::cleanPath(found);
    m_missingFileName.clear();
    return true;
}

QString TfrReport::fileName() const
{
    return m_fileName;
}

// A missing name wins over m_fileName until a load succeeds or setFileName() is called.
QString TfrReport::saveFileName() const
{
    return m_missingFileName.isEmpty() ? m_fileName : m_missingFileName;
}

void TfrReport::setFileName(const QString& path)
{
    m_fileName = path;
    m_missingFileName.clear();
}

void TfrReport::ShowReport()
{
    showPreview(*this, *m_template);
}

void TfrReport::DesignReport()
{
    runReportDesigner(*this);
}

ReportTemplate& TfrReport::templ()
{
    return *m_template;
}

const ReportTemplate& TfrReport::templ() const
{
    return *m_template;
}

// --- what the designer uses --------------------------------------------------------------

void showPreview(TfrReport& report, const ReportTemplate& templ)
{
    PrepareProgress progress;
    RenderOptions options;
    options.title = report.Title;
    options.progress = [&](int pages, int records, int total) {
        return progress.update(pages, records, total);
    };
    std::unique_ptr<PreparedReport> prepared =
        prepareReport(templ, renderDatasets(report), options);
    if (!prepared)
        return;
    ReportPreview preview(std::move(prepared), exportKinds(), QApplication::activeWindow());
    preview.setExportName(report.ExportName);
    Dialogs::current().runModal(&preview);
}

QList<ReportDatasetInfo> reportDatasets(const TfrReport& report)
{
    QList<ReportDatasetInfo> out;
    for (TfrDBDataSet* ds : report.datasets()) {
        ReportDatasetInfo info;
        info.name = ds->name();
        if (ds->hasRows()) {
            info.tableName = ds->description();
            for (const FieldDef& f : ds->rowFields())
                info.fields.append(f.name);
        } else if (Table* t = ds->DataSet()) {
            info.tableName = t->TableName();
            // An open table gives its own schema, a closed one is looked up by name. When neither
            // yields a schema, the dataset is still listed, with no fields.
            const TableSchema* schema = t->Active() ? &t->schema() : Schemas::find(t->TableName());
            if (schema) {
                for (const FieldDef& f : schema->fields)
                    info.fields.append(f.name);
            }
        }
        out.append(info);
    }
    return out;
}

QList<ReportExpressionInfo> reportSystemValues()
{
    return {
        {u"[Page]"_s, u"Sayfa numarası"_s},
        {u"[Pages]"_s, u"Sayfa sayısı"_s},
        {u"[Date]"_s, u"Tarih"_s},
        {u"[Time]"_s, u"Saat"_s},
        {u"[Line]"_s, u"Bant içindeki satır numarası"_s},
    };
}

QList<ReportExpressionInfo> reportAggregates()
{
    return {
        {u"SUM"_s, u"Toplam"_s},   {u"COUNT"_s, u"Kayıt sayısı"_s}, {u"MIN"_s, u"En küçük"_s},
        {u"MAX"_s, u"En büyük"_s}, {u"AVG"_s, u"Ortalama"_s},
    };
}

QString checkReportText(const TfrReport& report, const QString& text)
{
    return checkTemplateText(text, renderDatasets(report));
}
