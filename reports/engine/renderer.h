#pragma once

#include "data/schema.h"
#include "reports/engine/prepared.h"
#include "reports/engine/template.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class Table;

/// A dataset as the renderer sees it: a name and its cursor, or rows computed beforehand
/// (`fields` set; the first row stands for the current record).
struct RenderDataset
{
    RenderDataset() = default;
    RenderDataset(const QString& n, Table* t)
        : name(n)
        , table(t)
    {}

    QString name;
    Table* table = nullptr;
    std::shared_ptr<const QList<FieldDef>> fields;
    std::shared_ptr<const QList<QVariantList>> rows;
};

struct RenderOptions
{
    QString title;
    /// The moment the report is prepared ([Date], [Time]); invalid = now.
    QDateTime now;
    /// Called now and then while preparing with the pages made so far, the master records
    /// done and their total; returning false cancels.
    std::function<bool(int pages, int records, int total)> progress;
};

/// Lays the template's bands out over the datasets into prepared pages. Master data bands
/// over all records walk their cursor (controls disabled) and leave it where it was; detail
/// bands read the rows their cursor shows for each master record. Returns nullptr when the
/// progress callback cancelled. Raises ReportError for a template that names a dataset or
/// field the datasets lack, or an expression outside the language.
std::unique_ptr<PreparedReport> prepareReport(const ReportTemplate& templ,
                                              const QList<RenderDataset>& datasets,
                                              const RenderOptions& options = {});

/// Checks a text's expressions against the datasets (see prepareReport); empty when sound.
QString checkTemplateText(const QString& text, const QList<RenderDataset>& datasets);
