#pragma once

#include "data/errors.h"

#include <QString>
#include <QStringList>

#include <optional>

/// A server address that cannot be used: unreadable, or carrying a password.
class ServerConfigError : public VeltraError
{
public:
    using VeltraError::VeltraError;
};

/// Where a libpq connection string (a `postgresql://` URI or `key=value` words) leads: the
/// hosts and ports as libpq reads them, the PG environment and libpq's defaults filling what the
/// string leaves out. A host starting with '/' is a Unix socket folder.
struct ServerAddress
{
    QStringList hosts;
    QStringList ports;
    QString database;
    QString user;
    /// The address's own connect_timeout in seconds; 0 when it gives none (or 0, which would
    /// wait for ever).
    int connectTimeout = 0;

    QString hostText() const; ///< "db1" or "db1, db2"
    QString portText() const; ///< "5432" or "5432, 5433"
};

/// The name of a data directory's server setting file, holding a line `server=URI`.
QString serverConfigFileName();

/// Reads `dir/veltra.conf`: the URI of its `server=` line; nothing when the file or the line is
/// missing. Blank lines and lines starting with '#' are ignored. Raises a ServerConfigError
/// naming the file and line for an unreadable file, an empty value, a second `server=` line or
/// an unknown setting.
std::optional<QString> serverFromConfig(const QString& dir);

/// Parses a connection string. Raises a ServerConfigError when libpq cannot read it, and when
/// it carries a password: passwords come only from ~/.pgpass or the PG environment.
ServerAddress parseServerAddress(const QString& uri);

/// The connection string for messages: as written when libpq reads no password from it, else
/// libpq's reading of where it leads (host, port, database, user ...) without the password;
/// nothing of a string libpq cannot read.
QString withoutPassword(const QString& uri);

/// The one message of a server that cannot be reached ("… (sunucu: h, port: 5432, …)"),
/// followed on its own line by libpq's reason when there is one.
QString unreachableMessage(const ServerAddress& address, const QString& reason);
