/*
 * Turns the text of a report object into a list of literal pieces and bracketed expressions.
 * parseReportText() scans the text once, collects literal characters, and hands what stands
 * between brackets to parseOne(), which tries the system values, then the aggregate functions,
 * then a field name. Nothing is evaluated here, and names are checked for their form alone, so a
 * misspelt dataset or field passes.
 */
#include "reports/engine/expression.h"

#include "reports/engine/report.h"

using namespace Qt::StringLiterals;

namespace {

// In the order of ReportExpr::Function: parseOne() casts the index found here to that enum.
constexpr const char16_t* functionNames[] = {u"SUM", u"COUNT", u"MIN", u"MAX", u"AVG"};

bool isName(QStringView s)
{
    if (s.isEmpty() || s.front().isDigit())
        return false;
    for (QChar c : s) {
        if (!c.isLetterOrNumber() && c != u'_')
            return false;
    }
    return true;
}

[[noreturn]] void unknown(const QString& expr)
{
    throw ReportError(u"Unknown expression '[%1]' in a report text"_s.arg(expr));
}

/// "Dataset.Field" or "Field" into expr; false when it is neither.
bool readField(QStringView s, ReportExpr& expr)
{
    // Split at the first dot; a second one stays in the field part, where isName() refuses it, so
    // "A.B.C" fails.
    const qsizetype dot = s.indexOf(u'.');
    if (dot < 0) {
        if (!isName(s))
            return false;
        expr.field = s.toString();
        return true;
    }
    const QStringView ds = s.left(dot).trimmed();
    const QStringView f = s.mid(dot + 1).trimmed();
    if (!isName(ds) || !isName(f))
        return false;
    expr.dataset = ds.toString();
    expr.field = f.toString();
    return true;
}

ReportExpr parseOne(const QString& raw)
{
    ReportExpr e;
    e.text = raw;
    const QString s = raw.trimmed();
    static const struct
    {
        const char16_t* name;
        ReportExpr::Kind kind;
    } systemValues[] = {{u"Page", ReportExpr::Page},
                        {u"Pages", ReportExpr::Pages},
                        {u"Date", ReportExpr::Date},
                        {u"Time", ReportExpr::Time},
                        {u"Line", ReportExpr::Line}};
    // System values win over fields: a field called Date is reached with its dataset in front, as
    // in "Orders.Date".
    for (const auto& v : systemValues) {
        if (s.compare(QStringView(v.name), Qt::CaseInsensitive) == 0) {
            e.kind = v.kind;
            return e;
        }
    }
    const qsizetype open = s.indexOf(u'(');
    if (open > 0) {
        if (!s.endsWith(u')'))
            unknown(raw);
        const QStringView name = QStringView(s).left(open).trimmed();
        // For "SUM(a.b)" the size is 8 and open is 3, so 3 characters from position 4 are taken:
        // "a.b".
        const QStringView arg = QStringView(s).mid(open + 1, s.size() - open - 2).trimmed();
        for (int i = 0; i < int(std::size(functionNames)); ++i) {
            if (name.compare(QStringView(functionNames[i]), Qt::CaseInsensitive) != 0)
                continue;
            e.kind = ReportExpr::Aggregate;
            e.function = ReportExpr::Function(i);
            if (arg.isEmpty()) {
                if (e.function != ReportExpr::Count)
                    unknown(raw);
                return e;
            }
            if (!readField(arg, e))
                unknown(raw);
            return e;
        }
        unknown(raw);
    }
    e.kind = ReportExpr::Field;
    if (!readField(s, e))
        unknown(raw);
    return e;
}

} // namespace

QList<ReportExpr> parseReportText(const QString& text)
{
    QList<ReportExpr> out;
    QString literal;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'[') {
            literal.append(c);
            continue;
        }
        // "a[[b]" becomes the literal "a[b]": the later "]" has no opening bracket to close and is
        // kept as text.
        if (i + 1 < n && text.at(i + 1) == u'[') {
            literal.append(c);
            ++i;
            continue;
        }
        const qsizetype close = text.indexOf(u']', i + 1);
        if (close < 0)
            throw ReportError(u"Missing ']' in the report text '%1'"_s.arg(text));
        if (!literal.isEmpty()) {
            ReportExpr l;
            l.text = literal;
            out.append(l);
            literal.clear();
        }
        out.append(parseOne(text.mid(i + 1, close - i - 1)));
        // The loop's own step then moves past the "]".
        i = close;
    }
    if (!literal.isEmpty()) {
        ReportExpr l;
        l.text = literal;
        out.append(l);
    }
    return out;
}
