#pragma once

// Cursors as the tests open and read them, whichever store holds the tables.

#include "data/table.h"

#include <QStringList>

#include <memory>

/// The table of a data directory, open.
inline std::unique_ptr<Table> openTable(const QString& dir, const QString& name)
{
    auto t = std::make_unique<Table>();
    t->setDatabaseName(dir);
    t->setTableName(name);
    t->Open();
    return t;
}

/// Every record in view, walked from the first: the values of one field.
inline QStringList walk(Table& t, const QString& field)
{
    QStringList out;
    for (t.First(); !t.Eof(); t.Next())
        out.append(t.FieldByName(field)->AsString());
    return out;
}
