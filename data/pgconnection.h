#pragma once

#include "data/errors.h"
#include "data/serverconfig.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

struct pg_conn;
struct pg_result;

/// An error the database server reported, or a connection that could not be made.
class ServerError : public VeltraError
{
public:
    explicit ServerError(QString message, QByteArray sqlState = {})
        : VeltraError(std::move(message))
        , m_sqlState(std::move(sqlState))
    {}
    /// The server's five-character code of the error ("23505": a duplicate key); empty when
    /// the server was not reached.
    const QByteArray& sqlState() const noexcept { return m_sqlState; }

private:
    QByteArray m_sqlState;
};

/// The code a ServerError carries when the connection to the server was lost.
inline constexpr const char* kConnectionLostState = "08006";
/// What the user is told when the connection to the server was lost.
QString connectionLostMessage();

/// One value bound to a statement's `$n`: nothing (NULL), a text, a number, a whole number
/// or bytes (sent as binary, for bytea).
using PgValue = std::variant<std::monostate, QString, double, qint64, QByteArray>;

/// The rows a statement gave, in libpq's text form.
class PgResult
{
public:
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&&) = delete;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    /// The value's text as the server sent it, valid while the result lives.
    QByteArrayView raw(int row, int column) const;
    /// A double precision value; NULL reads 0.
    double number(int row, int column) const;
    qint64 integer(int row, int column) const;
    /// A bytea value; NULL reads empty.
    QByteArray bytes(int row, int column) const;
    /// Rows changed by an INSERT, UPDATE or DELETE.
    qint64 affected() const;

private:
    pg_result* m_result = nullptr;
};

/// One connection to a database server. Statements are always sent with their values as
/// separate parameters, one statement per call: no value ever becomes SQL text. Names in the
/// SQL come from the program's schema, quoted with `pgQuoted`.
///
/// The session reads dates as ISO text (`DateStyle` ISO), talks UTF-8 and has an empty
/// `search_path`, so that every name the program uses is qualified with its schema.
class PgConnection
{
public:
    /// Connects; raises a ServerError with `unreachableMessage` when the server cannot be
    /// reached, and a ServerConfigError when the address cannot be used.
    explicit PgConnection(const QString& uri);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    const ServerAddress& address() const { return m_address; }

    /// Runs one statement. A connection lost meanwhile raises a ServerError with
    /// kConnectionLostState (and tells `onLost` first).
    PgResult exec(const QString& sql, const std::vector<PgValue>& params = {}) const;
    /// Whether the connection stands.
    bool alive() const;
    /// Connects again with the same address and the same session settings; false when the
    /// server cannot be reached yet.
    bool reconnect();
    /// Told when a statement finds the connection lost.
    std::function<void()> onLost;

    void begin() const;
    void commit() const;
    void rollback() const noexcept;

    /// The connection's socket, to wait on for notifications; -1 when none.
    int socket() const;
    /// A notification the server sent: its channel's payload and whether this connection's own
    /// statements caused it.
    struct Notification
    {
        QString payload;
        bool own = false;
    };
    /// Reads what the server sent meanwhile and returns the notifications received. Never
    /// throws: a connection gone only delivers nothing.
    std::vector<Notification> takeNotifications() const;

private:
    /// The session's settings, after every connection.
    void setUpSession() const;
    pg_conn* m_conn = nullptr;
    ServerAddress m_address;
};

/// BEGIN on construction; ROLLBACK on destruction unless committed.
class PgTransaction
{
public:
    explicit PgTransaction(const PgConnection& connection, bool readOnlySnapshot = false);
    ~PgTransaction();
    void commit();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;

private:
    const PgConnection& m_connection;
    bool m_done = false;
};

/// A name quoted for SQL on the server ("Fatura", "a""b").
QString pgQuoted(const QString& name);
