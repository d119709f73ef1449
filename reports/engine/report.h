#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "data/errors.h"
#include "data/table.h"

class Table;
class QWidget;
class ReportTemplate;

/// An error of the report engine (a damaged or newer template, a file that cannot be written).
class ReportError : public VeltraError
{
public:
    using VeltraError::VeltraError;
};

/// A dataset offered to templates under its name ("frDBDataSet1"), over one cursor or over
/// rows computed when the report is prepared.
class TfrDBDataSet : public QObject
{
    Q_OBJECT

public:
    using Rows = QList<QVariantList>;

    explicit TfrDBDataSet(QObject* parent = nullptr);
    /// The cursor the dataset reads. The report walks it from the first record (or uses the
    /// current record alone, as the band asks) and leaves it where it was.
    void setDataSet(Table* table);
    Table* DataSet() const { return m_table; }
    /// Makes the dataset read rows that `source` computes each time a report is prepared
    /// (values in the order of `fields`), in place of a cursor. `description` names them in
    /// the designer's data tree.
    void setRows(const QList<FieldDef>& fields, std::function<Rows()> source,
                 const QString& description);
    bool hasRows() const { return bool(m_source); }
    const QList<FieldDef>& rowFields() const { return m_fields; }
    Rows rows() const;
    QString description() const { return m_description; }
    /// The name templates use; defaults to the objectName.
    QString name() const;

private:
    QPointer<Table> m_table;
    QList<FieldDef> m_fields;
    std::function<Rows()> m_source;
    QString m_description;
};

/// The designer; one serves every report of the program.
class TfrDesigner : public QObject
{
    Q_OBJECT

public:
    explicit TfrDesigner(QObject* parent = nullptr);
    /// The designer in use (the last one made); nullptr when none.
    static TfrDesigner* current();
};

/// A report: a template plus the datasets it may read.
class TfrReport : public QObject
{
    Q_OBJECT

public:
    explicit TfrReport(QObject* parent = nullptr);
    ~TfrReport() override;

    /// The preview's caption; empty = untitled.
    QString Title;

    /// Datasets the template may name; the first is the main dataset.
    void addDataset(TfrDBDataSet* dataset);
    QList<TfrDBDataSet*> datasets() const;

    /// Reads a template file (from the working directory when the name is relative; letter case
    /// ignored). A missing file leaves the report as it was and returns false, with no message.
    /// A damaged file or one of a newer version raises ReportError and leaves the report as it
    /// was.
    bool LoadFromFile(const QString& fileName);
    /// The file the template was loaded from (or will be saved to); empty when none.
    QString fileName() const;
    /// Where saving the template goes: the file it was loaded from, else the file last asked
    /// for (in the working directory) when that was missing; empty when none.
    QString saveFileName() const;
    /// Sets the file the template belongs to (the designer's "save as").
    void setFileName(const QString& path);
    /// Prepares the report from the datasets' current data and shows it in the modal preview.
    void ShowReport();
    /// The file name (without folder and suffix) the preview's save offers for exports
    /// ("Fatura-000016"); empty = the title, else "Rapor".
    QString ExportName;
    /// Opens the designer modally on the report's template (one blank page when empty);
    /// saving writes back to the file it was loaded from.
    void DesignReport();

    ReportTemplate& templ();
    const ReportTemplate& templ() const;

private:
    std::unique_ptr<ReportTemplate> m_template;
    QList<QPointer<TfrDBDataSet>> m_datasets;
    QString m_fileName;
    QString m_missingFileName;
};

/// Export filters: present on the register window, offered by every preview's save button.
class TfrExportFilter : public QObject
{
    Q_OBJECT

public:
    enum Kind { Rtf, Xlsx, Csv, Text, Pdf };
    explicit TfrExportFilter(Kind kind, QObject* parent = nullptr);
    Kind kind() const { return m_kind; }
    /// Filters in the order they were made.
    static QList<TfrExportFilter*> all();
    ~TfrExportFilter() override;

private:
    Kind m_kind;
};
