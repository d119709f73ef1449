// Fields of a cursor: reading and writing values, their texts, parsing typed text.
#include "data/errors.h"
#include "data/format.h"
#include "data/tableprivate.h"

#include <QDir>
#include <QFile>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace TableInternal;

namespace TableInternal {

const QString& notEditing()
{
    // Built on first use and kept for good, so callers may hold the reference.
    static const QString s = u"Dataset not in edit or insert mode"_s;
    return s;
}

/// A stored value as the cursor holds it: double, QString, QDate, qlonglong or QByteArray.
QVariant readColumn(StoreStatement* s, int col, FieldKind kind)
{
    // A NULL column becomes an invalid QVariant, the form in which the cursor holds a blank of any
    // kind.
    if (s->isNull(col))
        return {};
    switch (kind) {
    case FieldKind::Number:
    case FieldKind::Calculated:
        return s->real(col);
    case FieldKind::Counter:
        return qlonglong(s->int64(col));
    case FieldKind::Date: {
        const QByteArrayView t = s->text(col);
        // Dates are kept as ISO text. Text that is no real date, such as "2024-02-30", reads as
        // blank instead of raising an error.
        const QDate d = QDate::fromString(QString::fromLatin1(t.data(), t.size()), Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldKind::Picture:
        return s->blob(col).toByteArray();
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    const QByteArrayView t = s->text(col);
    return QString::fromUtf8(t.data(), t.size());
}

// The counterpart of readColumn(): the field's kind, not the type inside the variant, decides how
// the value is stored. What is written for a kind here must stay readable there, for example a
// date as "2024-03-05".
void bindValue(StoreStatement* s, int i, const QVariant& v, FieldKind kind)
{
    if (v.isNull() || !v.isValid()) {
        s->bindNull(i);
        return;
    }
    switch (kind) {
    case FieldKind::Number:
    case FieldKind::Calculated:
        s->bindDouble(i, v.toDouble());
        return;
    case FieldKind::Counter:
        s->bindInt64(i, v.toLongLong());
        return;
    case FieldKind::Date:
        s->bindText(i, v.toDate().toString(Qt::ISODate).toLatin1());
        return;
    case FieldKind::Picture:
        s->bindBlob(i, v.toByteArray());
        return;
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    s->bindText(i, v.toString().toUtf8());
}

// The text of a value without any pattern. A picture gives one Latin-1 character per byte, so
// parsed() can turn the same text back into the same bytes.
QString generalText(const QVariant& v, FieldKind kind)
{
    if (v.isNull())
        return {};
    switch (kind) {
    case FieldKind::Number:
    case FieldKind::Calculated:
        return Format::general(v.toDouble());
    case FieldKind::Counter:
        return QString::number(v.toLongLong());
    case FieldKind::Date:
        return Format::date(v.toDate());
    case FieldKind::Picture:
        return QString::fromLatin1(v.toByteArray());
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    return v.toString();
}

QString formattedText(const QVariant& v, const FieldDef& def, const QString& pattern)
{
    if (v.isNull())
        return {};
    // The pattern counts for numeric kinds alone: 1234.5 with "#,##0.00" gives "1,234.50" where
    // the locale groups with a comma and uses a decimal point.
    if (isNumeric(def.kind) && !pattern.isEmpty())
        return Format::number(v.toDouble(), pattern);
    if (def.kind == FieldKind::Picture)
        return {};
    return generalText(v, def.kind);
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    // Two blanks are equal, but a blank differs from 0 and from an empty string, so clearing a
    // field that held 0 counts as a change.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

} // namespace TableInternal

namespace {

/// Date text as typed into a mask: blank when nothing but separators and blanks remain.
bool blankDateText(const QString& text)
{
    // "__/__/____" is blank and clears the field. "1_/__/____" holds a digit, so it goes on to the
    // date parser and is refused there.
    for (QChar c : text) {
        if (c.isLetterOrNumber())
            return false;
    }
    return true;
}
} // namespace

// --- writing fields ------------------------------------------------------------------------

QVariant Table::Private::parsed(int f, const QString& text) const
{
    // Gives typed text the type of the field. Number and Date are finished here, while Text and
    // Memo go on to normalized(), which sends only Number and Date strings back. That split keeps
    // the two methods from calling each other without end.
    const FieldDef& d = def(f);
    switch (d.kind) {
    case FieldKind::Number:
    case FieldKind::Calculated: {
        if (text.trimmed().isEmpty())
            return {};
        double v = 0;
        if (!Format::parseNumber(text, &v))
            throw EngineError(u"'%1' is not a valid floating point value"_s.arg(text));
        return v;
    }
    case FieldKind::Date: {
        if (blankDateText(text))
            return {};
        QDate date = Format::parseDate(text.trimmed());
        // The locale's own form is tried first, then ISO. With a day/month/year locale
        // "2024-03-05" passes on the second try, while "5/3/24" fails both because the year needs
        // four digits.
        if (!date.isValid())
            date = QDate::fromString(text.trimmed(), Qt::ISODate);
        if (!date.isValid())
            throw EngineError(u"'%1' is not a valid date"_s.arg(text));
        return date;
    }
    case FieldKind::Counter: {
        if (text.trimmed().isEmpty())
            return {};
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        if (!ok)
            throw EngineError(u"'%1' is not a valid integer value"_s.arg(text));
        return v;
    }
    case FieldKind::Picture:
        return text.isEmpty() ? QVariant() : QVariant(text.toLatin1());
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    return normalized(f, text);
}

// Brings a value of any type to the form the record buffer keeps. Empty text, empty pictures and
// invalid dates all become the null variant, so IsNull() has one kind of blank to test.
QVariant Table::Private::normalized(int f, const QVariant& v) const
{
    if (!v.isValid() || v.isNull())
        return {};
    const FieldDef& d = def(f);
    switch (d.kind) {
    case FieldKind::Text: {
        const QString s = v.toString();
        if (s.isEmpty())
            return {};
        // The size counts UTF-16 units and 0 means no limit. Text that is too long is cut, not
        // refused.
        return d.size > 0 && s.size() > d.size ? cutToWholeCharacters(s, d.size) : s;
    }
    case FieldKind::Memo: {
        const QString s = v.toString();
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case FieldKind::Number:
    case FieldKind::Calculated: {
        // Strings go through parsed() because QVariant's own conversion ignores the locale and
        // would refuse a Turkish "12,5".
        if (v.typeId() == QMetaType::QString)
            return parsed(f, v.toString());
        bool ok = false;
        const double x = v.toDouble(&ok);
        if (!ok)
            throw EngineError(u"'%1' is not a valid floating point value"_s.arg(v.toString()));
        return x;
    }
    case FieldKind::Date: {
        if (v.typeId() == QMetaType::QString)
            return parsed(f, v.toString());
        // A date field has no time of day, so that part of a QDateTime is dropped.
        const QDate date = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case FieldKind::Counter:
        return qlonglong(v.toLongLong());
    case FieldKind::Picture: {
        const QByteArray b = v.toByteArray();
        return b.isEmpty() ? QVariant() : QVariant(b);
    }
    }
    return v;
}

void Table::Private::setValue(int f, const QVariant& v)
{
    const FieldDef& d = def(f);
    const bool calculated = d.kind == FieldKind::Calculated;
    // While calcTarget is set, values land in that record instead of the edit buffer. Only
    // calculated fields are accepted, so a calculation cannot alter stored ones, and neither the
    // change flags nor the notifications are touched.
    if (calcTarget) {
        if (!calculated)
            throw EngineError(notEditing());
        (*calcTarget)[f] = normalized(f, v);
        return;
    }
    // Calculating for a browsed record needs no edit mode. The result is kept as a plain double
    // with a flag beside it; a blank clears the flag and leaves 0 as the number.
    if (calculated && state == dsBrowse && inCalc) {
        const QVariant n = v.typeId() == QMetaType::Double ? v : normalized(f, v);
        calcSet[size_t(f)] = !n.isNull();
        calcNum[size_t(f)] = n.toDouble();
        return;
    }
    if (!editing())
        throw EngineError(notEditing());
    if (d.readOnly)
        throw EngineError(u"Field '%1' cannot be modified"_s.arg(d.name));
    // normalized() may throw, so it runs before the flags below are set: a refused value leaves
    // the record as it was.
    buffer[f] = normalized(f, v);
    // Writing a calculated field neither marks the record as modified nor starts a recalculation.
    if (calculated) {
        notifyRecord(f);
        return;
    }
    dirty[f] = 1;
    modified = true;
    // Calculated fields are worked out before anyone is notified, so listeners already read the
    // new results. The inCalc test keeps a write made during a calculation from starting another
    // one.
    if (q->OnCalcFields && !inCalc) {
        calcInto(buffer);
        notifyRecord(f);
        for (int i = 0; i < int(buffer.size()); ++i) {
            if (def(i).kind == FieldKind::Calculated)
                notifyRecord(i);
        }
    } else {
        notifyRecord(f);
    }
    // A master's link field changed: its details show the new value's records.
    for (const QPointer<Table>& detail : details) {
        // The pointer turns null once a detail table is destroyed. Nothing follows while this
        // table's `disabled` count is not zero.
        if (detail && detail->d->masterFieldHere >= 0 &&
            detail->d->masterFieldName().compare(d.name, Qt::CaseInsensitive) == 0 && disabled == 0)
            detail->d->follow();
    }
}

// =========================================================================================
// Field

const FieldDef& Field::def() const
{
    return m_table->d->def(m_index);
}

QString Field::FieldName() const
{
    return def().name;
}

FieldKind Field::kind() const
{
    return m_table->d->kinds[size_t(m_index)];
}

bool Field::IsNull() const
{
    return m_table->d->value(m_index).isNull();
}

QVariant Field::Value() const
{
    return m_table->d->value(m_index);
}

void Field::setValue(const QVariant& value)
{
    m_table->d->setValue(m_index, value);
}

double Field::AsFloat() const
{
    Table::Private* d = m_table->d.get();
    const FieldKind k = d->kinds[size_t(m_index)];
    if (isNumeric(k))
        return d->number(m_index);
    const QVariant v = d->value(m_index);
    if (v.isNull())
        return 0;
    switch (k) {
    case FieldKind::Counter:
        return double(v.toLongLong());
    case FieldKind::Date:
        // Dates count as days from 30 December 1899, so 1 January 1900 is 2. AsDate() uses the
        // same day zero for numbers, and the two must agree.
        return double(v.toDate().toJulianDay() - QDate(1899, 12, 30).toJulianDay());
    default: {
        double x = 0;
        // Text that is no number raises an error on reading; only a blank gives 0.
        if (!Format::parseNumber(v.toString(), &x))
            throw ConvertError(u"'%1' is not a valid floating point value"_s.arg(v.toString()));
        return x;
    }
    }
}

void Field::setAsFloat(double value)
{
    Table::Private* d = m_table->d.get();
    // A short cut for the browse case of setValue(), without wrapping the number in a QVariant.
    // Its conditions and effects must stay in step with that branch, including that calcTarget
    // takes precedence.
    if (d->inCalc && !d->calcTarget && d->state == Table::dsBrowse &&
        d->kinds[size_t(m_index)] == FieldKind::Calculated) {
        d->calcNum[size_t(m_index)] = value;
        d->calcSet[size_t(m_index)] = 1;
        return;
    }
    if (kind() == FieldKind::Text || kind() == FieldKind::Memo)
        m_table->d->setValue(m_index, Format::general(value));
    else
        m_table->d->setValue(m_index, value);
}

qint64 Field::AsInteger() const
{
    const FieldKind k = kind();
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Values beyond the range of
    // qint64 stop at its ends.
    if (isNumeric(k))
        return Format::roundHalfEven(AsFloat());
    const QVariant v = m_table->d->value(m_index);
    if (v.isNull())
        return 0;
    if (k == FieldKind::Counter)
        return v.toLongLong();
    if (k == FieldKind::Date)
        return qint64(AsFloat());
    bool ok = false;
    // Text must be a whole number here: "12.5" raises an error, although AsFloat() can read it.
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (!ok)
        throw ConvertError(u"'%1' is not a valid integer value"_s.arg(v.toString()));
    return n;
}

void Field::setAsInteger(qint64 value)
{
    if (kind() == FieldKind::Text || kind() == FieldKind::Memo)
        m_table->d->setValue(m_index, QString::number(value));
    else
        m_table->d->setValue(m_index, double(value));
}

QString Field::AsString() const
{
    return generalText(m_table->d->value(m_index), kind());
}

void Field::setAsString(const QString& value)
{
    Table::Private* d = m_table->d.get();
    // The text is parsed before setValue() checks the state, so malformed text reports its own
    // error even outside edit mode.
    d->setValue(m_index, d->parsed(m_index, value));
}

QDateTime Field::AsDateTime() const
{
    const QDate date = AsDate();
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

void Field::setAsDateTime(const QDateTime& value)
{
    setAsDate(value.isValid() ? value.date() : QDate());
}

QDate Field::AsDate() const
{
    const QVariant v = m_table->d->value(m_index);
    if (v.isNull())
        return {};
    if (kind() == FieldKind::Date)
        return v.toDate();
    if (kind() == FieldKind::Text || kind() == FieldKind::Memo) {
        // Only the locale's form is read here; the ISO fallback of parsed() does not apply.
        const QDate date = Format::parseDate(v.toString().trimmed());
        if (!date.isValid())
            throw ConvertError(u"'%1' is not a valid date"_s.arg(v.toString()));
        return date;
    }
    if (isNumeric(kind()))
        return QDate(1899, 12, 30).addDays(qint64(std::floor(v.toDouble())));
    return {};
}

void Field::setAsDate(const QDate& value)
{
    if (kind() == FieldKind::Text || kind() == FieldKind::Memo)
        m_table->d->setValue(m_index, value.isValid() ? Format::date(value) : QString());
    else
        m_table->d->setValue(m_index, value.isValid() ? QVariant(value) : QVariant());
}

QByteArray Field::AsBytes() const
{
    const QVariant v = m_table->d->value(m_index);
    if (v.isNull())
        return {};
    // Other kinds give QVariant's own text as UTF-8, without the display pattern.
    return kind() == FieldKind::Picture ? v.toByteArray() : v.toString().toUtf8();
}

void Field::setAsBytes(const QByteArray& value)
{
    m_table->d->setValue(m_index, value.isEmpty() ? QVariant() : QVariant(value));
}

void Field::Clear()
{
    // Clearing is a write like any other: edit mode and read-only fields are checked, and
    // listeners are told.
    m_table->d->setValue(m_index, QVariant());
}

void Field::LoadFromFile(const QString& path)
{
    // Checked before the file is opened, so nothing is read for a write that would be refused.
    if (!m_table->d->editing())
        throw EngineError(notEditing());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EngineError(u"Cannot open file %1"_s.arg(QDir::toNativeSeparators(path)));
    const QByteArray bytes = file.readAll();
    // An empty file clears the field.
    m_table->d->setValue(m_index, bytes.isEmpty() ? QVariant() : QVariant(bytes));
}

QString Field::DisplayText() const
{
    // Differs from EditText() only in the pattern, so the two can differ for numbers alone;
    // pictures give an empty text in both.
    return formattedText(m_table->d->value(m_index), def(), def().displayFormat);
}

QString Field::EditText() const
{
    return formattedText(m_table->d->value(m_index), def(), def().editFormat);
}
