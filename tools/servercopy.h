#pragma once

#include "data/money.h"

#include <QMap>
#include <QString>

#include <vector>

class ServerStore;

/// What a copy between a data directory and a server compares on both sides: the records of
/// each table and, at the kuruş, the total of each of its amount fields.
struct TableTally
{
    QString table;
    qint64 records = 0;
    QMap<QString, Money::Kurus> amounts; ///< field → total
    qint64 unreadableAmounts = 0;        ///< amounts that are not finite or beyond the range

    bool operator==(const TableTally& o) const
    {
        return table == o.table && records == o.records && amounts == o.amounts &&
               unreadableAmounts == o.unreadableAmounts;
    }
    bool operator!=(const TableTally& o) const { return !(*this == o); }
    QString text() const; ///< "Fatura: 15 records; Indirim 0.00, …"
};

namespace ServerCopy {

/// Copies the tables and report templates of a data directory into a database that holds none
/// of Veltra's tables, in one transaction that makes the tables too; default templates the
/// directory lacks are added. The directory is locked meanwhile and must pass the file checks,
/// and no text of it may be longer than its field; every refusal names what is wrong (and the
/// `veltra-db check --repair` that mends it, where one does) before anything is written. The
/// records and amount totals read back from the server must equal the files', or nothing is
/// kept. Raises a VeltraError saying why nothing was copied.
std::vector<TableTally> push(const QString& dir, ServerStore& server);

/// Makes a new data directory from the server's tables and templates (through a folder of its
/// own inside dir, renamed into place when the copy agrees with the server). Refuses a dir
/// that holds tables or a template of the server's. Raises a VeltraError on failure; dir then
/// holds nothing of the copy.
std::vector<TableTally> pull(ServerStore& server, const QString& dir);

} // namespace ServerCopy
