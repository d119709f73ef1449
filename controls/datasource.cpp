/*
 * Relays the notifications of one cursor as its own signals, so controls stay connected here while
 * the cursor behind them changes.
 */
#include "controls/datasource.h"

#include "controls/guard.h"

DataSource::DataSource(QObject* parent)
    : QObject(parent)
{}

void DataSource::setDataSet(Table* table)
{
    if (m_table == table)
        return;
    // Without this the former cursor would go on refreshing controls that now show another one.
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_table = table;
    if (table) {
        // Controls hear first, then the window's handler, as with every state change.
        m_connections << connect(table, &Table::stateChanged, this, [this] {
            Q_EMIT stateChanged();
            if (OnStateChange)
                guarded([this] { OnStateChange(*this); });
        });
        m_connections << connect(table, &Table::dataSetChanged, this,
                                 [this] { Q_EMIT dataSetChanged(); });
        m_connections << connect(table, &Table::scrolled, this, [this] { Q_EMIT scrolled(); });
        m_connections << connect(table, &Table::recordChanged, this,
                                 [this](int field) { Q_EMIT recordChanged(field); });
        // The QPointer is already null when destroyed is emitted, so controls that refresh on this
        // signal find no cursor instead of a dying one.
        m_connections << connect(table, &QObject::destroyed, this,
                                 [this] { Q_EMIT dataSetReplaced(); });
    }
    Q_EMIT dataSetReplaced();
}

Table::State DataSource::State() const
{
    return m_table ? m_table->state() : Table::dsInactive;
}
