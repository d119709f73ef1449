#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TfrReport;
class ReportTemplate;

/// The designer, modal, on report.templ() (a blank page when the report is empty); saving
/// writes back to report.fileName(). Implemented in reports/engine/designer/; called by
/// TfrReport::DesignReport().
void runReportDesigner(TfrReport& report);

/// Prepares `templ` over the report's datasets (their current data, as ShowReport does) and
/// shows the modal preview. The report's own template is left alone. Engine errors (a dataset
/// or field the template names but the report lacks) raise ReportError.
void showPreview(TfrReport& report, const ReportTemplate& templ);

/// A dataset as the designer's data tree shows it.
struct ReportDatasetInfo
{
    QString name;       ///< "frDBDataSet1"
    QString tableName;  ///< "Fatura.db"; empty when the dataset has no cursor
    QStringList fields; ///< in the cursor's declared order, calculated ones included ("Kalan")
};

/// The report's datasets, the main one first.
QList<ReportDatasetInfo> reportDatasets(const TfrReport& report);

/// An entry of the expression language for the data tree: what to insert and what it means.
struct ReportExpressionInfo
{
    QString insertText;  ///< "[Page]", "[SUM(frDBDataSet1.Toplam)]" (with the chosen field)
    QString description; ///< "Sayfa numarası"
};

/// System values: page number, page count, date, time, line number within the band.
QList<ReportExpressionInfo> reportSystemValues();
/// Aggregate function names ("SUM", "COUNT", "MIN", "MAX", "AVG") with a description; the
/// argument is a field "dataset.Field" (COUNT takes none: "[COUNT()]").
QList<ReportExpressionInfo> reportAggregates();

/// Checks the expressions of one text ("Toplam: [SUM(frDBDataSet1.Toplam)]") against the
/// report's datasets; returns an empty text when it is sound, else what is wrong.
QString checkReportText(const TfrReport& report, const QString& text);
