#pragma once

#include <QList>
#include <QString>

/// The expression language of text objects. A text is literal text with expressions in square
/// brackets; "[[" is a literal "[". Inside the brackets (names ignore letter case):
///
///   Dataset.Field        a field of a dataset ("frDBDataSet1.FisNo")
///   Field                a field of the band's dataset (or of the main dataset)
///   Page, Pages          page number, page count
///   Date, Time           date and time the report was prepared
///   Line                 the record's number within its band (1, 2, ...)
///   SUM(Dataset.Field)   aggregates over the records of the band's scope: SUM, MIN, MAX,
///   COUNT()              AVG of a field; COUNT() the records, COUNT(Dataset.Field) the
///                        records where the field is not blank
///
/// Nothing else: a template cannot compute, call or reach anything beyond its datasets.
struct ReportExpr
{
    enum Kind { Literal, Field, Page, Pages, Date, Time, Line, Aggregate };
    enum Function { Sum, Count, Min, Max, Avg };

    Kind kind = Literal;
    QString text;    ///< Literal: the text; else the expression as written, without brackets
    QString dataset; ///< Field / Aggregate: empty = the band's (or the main) dataset
    QString field;   ///< Field / Aggregate: empty for COUNT()
    Function function = Sum;
};

/// Splits a text into literal pieces and expressions. Raises ReportError naming the expression
/// for one that is not of the language (or a "[" without its "]").
QList<ReportExpr> parseReportText(const QString& text);
