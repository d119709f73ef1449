// Master-detail: a detail cursor shows the records of its master's current record.
#include "data/errors.h"
#include "data/tableprivate.h"

using namespace Qt::StringLiterals;
using namespace TableInternal;

// Only the name before the first ';' links the tables: "A; B" gives "A".
QString Table::Private::masterFieldName() const
{
    return masterFields.section(u';', 0, 0).trimmed();
}

/// The master's current value of the link field; blank when it has no current record.
QVariant Table::Private::masterCurrent() const
{
    if (!linkValue.isNull())
        return linkValue;
    Table* m = master;
    if (!m || !m->d->active() || !m->d->schema || (!m->d->editing() && m->d->empty()))
        return {};
    const int mf = m->d->schema->indexOf(masterFieldName());
    if (mf < 0)
        return {};
    std::vector<QVariant>* saved = m->d->calcTarget;
    m->d->calcTarget = nullptr;
    const QVariant v = m->d->value(mf);
    m->d->calcTarget = saved;
    return v;
}

void Table::Private::followDetails(bool keepEdits)
{
    if (disabled > 0)
        return;
    const QList<QPointer<Table>> list = details;
    for (const QPointer<Table>& detail : list) {
        if (detail)
            detail->d->follow(keepEdits);
    }
}

void Table::Private::follow(bool keepEdits)
{
    if (!master || !active() || masterFieldHere < 0)
        return;
    const QVariant v = masterCurrent();
    const bool same = masterKnown && sameValue(v, masterValue);
    // A refresh of the master (another workstation's change) leaves the line being typed alone
    // where the master stays on its record; a move ends it, as every move does.
    if (same && keepEdits)
        return;
    q->CheckBrowseMode();
    if (same)
        return;
    masterValue = v;
    masterKnown = true;
    resetView();
    const bool none = empty();
    standAt(none ? -1 : 0);
    eof = none;
    bof = true;
    notify(&Table::dataSetChanged);
    notify(&Table::scrolled);
    fire(q->AfterScroll);
    followDetails();
}

void Table::setMasterSource(Table* master)
{
    if (d->master == master)
        return;
    if (master == this)
        throw EngineError(u"Circular datalinks are not allowed"_s);
    if (d->master)
        d->master->d->details.removeAll(QPointer<Table>(this));
    d->master = master;
    if (master)
        master->d->details.append(QPointer<Table>(this));
    // Forgets the old link value; otherwise follow() would skip the reload when the new master
    // happens to hold an equal one.
    d->masterKnown = false;
    if (Active()) {
        d->resolveOrder();
        d->follow();
    }
}

Table* Table::MasterSource() const
{
    return d->master;
}

void Table::setMasterFields(const QString& fields)
{
    d->masterFields = fields;
    d->masterKnown = false;
    if (Active()) {
        d->resolveOrder();
        d->follow();
    }
}

QString Table::MasterFields() const
{
    return d->masterFields;
}

void Table::setLinkValue(const QVariant& value)
{
    if (d->masterFieldHere < 0 || d->linkValue == value)
        return;
    CheckBrowseMode();
    d->linkValue = value.isNull() ? QVariant() : d->normalized(d->masterFieldHere, value);
    d->follow();
}

QVariant Table::LinkValue() const
{
    return d->linkValue;
}

void Table::followMaster()
{
    if (!d->master || !Active())
        return;
    d->follow();
}
