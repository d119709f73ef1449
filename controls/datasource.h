#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "data/table.h"

/// Links one cursor to its data-aware controls and passes on the cursor's notifications.
class DataSource : public QObject
{
    Q_OBJECT

public:
    explicit DataSource(QObject* parent = nullptr);
    void setDataSet(Table* table);
    Table* DataSet() const { return m_table; }
    /// The cursor's state (dsInactive without a cursor).
    Table::State State() const;

    /// Runs after the cursor's state changed, inside the handler guard.
    std::function<void(DataSource&)> OnStateChange;

Q_SIGNALS:
    void stateChanged();
    void dataSetChanged();
    void scrolled();
    void recordChanged(int field);
    /// The cursor was replaced (setDataSet).
    void dataSetReplaced();

private:
    QPointer<Table> m_table;
    QList<QMetaObject::Connection> m_connections;
};
