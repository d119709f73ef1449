/*
 * Talks to a PostgreSQL server through libpq: it opens a session, sends statements with parameters
 * and hands back results that free themselves. The constructor connects and then fixes the session
 * settings, and reconnect() has to repeat the second step because a reset starts a new session.
 * Statements go through exec(), except the rollback, and failures come out of it as ServerError.
 * Results arrive as text, which the PgResult readers parse, so those readers depend on the
 * settings and on the result format exec() asks for.
 */
#include "data/pgconnection.h"

#include <QLocale>

#include <libpq-fe.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr Oid kByteaOid = 17;
/// How long a connection may take, unless the address says otherwise.
constexpr int kConnectSeconds = 10;
/// How long a statement waits for a row or table another session holds.
constexpr int kLockSeconds = 10;

// Falls back to the connection's message when there is no result or its text is blank. The text
// belongs to the result, so this must run before PQclear().
QString resultError(const PGresult* r, const PGconn* c)
{
    const char* m = r ? PQresultErrorMessage(r) : PQerrorMessage(c);
    QString text = QString::fromUtf8(m ? m : "").trimmed();
    return text.isEmpty() ? QString::fromUtf8(PQerrorMessage(c)).trimmed() : text;
}

// Shortest digits that read back as the same double: 0.1 is sent as "0.1". The spellings for
// values that are not finite are the ones PgResult::number() recognises.
QByteArray numberText(double v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "Infinity" : "-Infinity";
    return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

PgResult::PgResult(PGresult* result)
    : m_result(result)
{}

PgResult::~PgResult()
{
    PQclear(m_result);
}

PgResult::PgResult(PgResult&& other) noexcept
    : m_result(other.m_result)
{
    // Without this both objects would clear the same result; PQclear() accepts the null left
    // behind.
    other.m_result = nullptr;
}

int PgResult::rows() const
{
    return PQntuples(m_result);
}

int PgResult::columns() const
{
    return PQnfields(m_result);
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

QString PgResult::text(int row, int column) const
{
    if (isNull(row, column))
        return QString();
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

// The view points into the result's own memory and is valid only while that result lives. NULL
// gives an empty view, and a bytea is still in its text form here.
QByteArrayView PgResult::raw(int row, int column) const
{
    return QByteArrayView(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

// NULL reads as 0, just like a stored zero; isNull() tells them apart.
double PgResult::number(int row, int column) const
{
    if (isNull(row, column))
        return 0;
    const char* v = PQgetvalue(m_result, row, column);
    if (qstrcmp(v, "NaN") == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (qstrcmp(v, "Infinity") == 0)
        return std::numeric_limits<double>::infinity();
    if (qstrcmp(v, "-Infinity") == 0)
        return -std::numeric_limits<double>::infinity();
    return QByteArray(v).toDouble();
}

qint64 PgResult::integer(int row, int column) const
{
    return isNull(row, column) ? 0 : QByteArray(PQgetvalue(m_result, row, column)).toLongLong();
}

QByteArray PgResult::bytes(int row, int column) const
{
    if (isNull(row, column))
        return QByteArray();
    // The session's bytea_output is hex: "\x0a1b…".
    const QByteArray v(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
    // Skips the two characters "\x": "\x0a1b" becomes the two bytes 0a 1b, and a bare "\x" becomes
    // no bytes.
    return QByteArray::fromHex(v.mid(2));
}

qint64 PgResult::affected() const
{
    // The count comes as text, empty for commands that have none, which reads as 0.
    return QByteArray(PQcmdTuples(m_result)).toLongLong();
}

PgConnection::PgConnection(const QString& uri)
    : m_address(parseServerAddress(uri))
{
    // The connection string as the user gave it (URI or key=value words, both read through
    // expand_dbname). Words before it are defaults the string may override: a server that does
    // not answer is given up after a while instead of hanging. The encoding comes after it.
    // A timeout of 0 in the address would wait for ever: the default stands after it then.
    const QByteArray dbname = uri.toUtf8();
    const QByteArray timeout = QByteArray::number(
        m_address.connectTimeout > 0 ? m_address.connectTimeout : kConnectSeconds);
    // Keys and values pair up by position and end at the null. A later entry wins, so with a
    // timeout of 0 in the address the second connect_timeout sets 10, and with 30 it repeats 30.
    const char* keys[] = {"connect_timeout", "application_name", "dbname",
                          "connect_timeout", "client_encoding",  nullptr};
    const char* values[] = {timeout.constData(), "veltra", dbname.constData(),
                            timeout.constData(), "UTF8",   nullptr};
    m_conn = PQconnectdbParams(keys, values, 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        // Copied before PQfinish() frees the connection that owns the text.
        const QString reason = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)) : QString();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw ServerError(unreachableMessage(m_address, reason));
    }
    setUpSession();
}

void PgConnection::setUpSession() const
{
    // The false arguments make the settings last for the session, not just one transaction.
    // bytes() relies on the hex output, and lock_timeout becomes '10s', whose expiry exec()
    // reports in its own words.
    exec(u"SELECT pg_catalog.set_config('search_path', '', false), "
         u"pg_catalog.set_config('DateStyle', 'ISO, YMD', false), "
         u"pg_catalog.set_config('bytea_output', 'hex', false), "
         u"pg_catalog.set_config('extra_float_digits', '1', false), "
         u"pg_catalog.set_config('lock_timeout', '%1s', false)"_s.arg(kLockSeconds));
}

bool PgConnection::alive() const
{
    // Reads the state libpq last recorded and sends nothing, so a server that has just gone may
    // still count as alive until the next call.
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

bool PgConnection::reconnect()
{
    if (!m_conn)
        return false;
    // Opens a new session with the same parameters. Whatever belonged to the old one, such as an
    // open transaction or a LISTEN, is gone.
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    // If the connection drops again here, exec() calls onLost from inside this function before the
    // false is returned.
    try {
        setUpSession();
    } catch (const ServerError&) {
        return false;
    }
    return true;
}

QString connectionLostMessage()
{
    return u"Sunucuya bağlantı koptu; yeniden bağlanılıyor…"_s;
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

PgResult PgConnection::exec(const QString& sql, const std::vector<PgValue>& params) const
{
    const int n = int(params.size());
    // Owns the bytes the pointers in values refer to until the call is made. It gets its full size
    // at once, since growing it could move short-lived buffers.
    std::vector<QByteArray> held(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    std::vector<int> lengths(params.size(), 0);
    std::vector<int> formats(params.size(), 0);
    std::vector<Oid> types(params.size(), 0);
    for (int i = 0; i < n; ++i) {
        const PgValue& p = params[size_t(i)];
        // The pointer stays null, which libpq sends as SQL NULL. Type 0 leaves the server to infer
        // the type.
        if (std::holds_alternative<std::monostate>(p))
            continue;
        if (const auto* s = std::get_if<QString>(&p))
            held[size_t(i)] = s->toUtf8();
        else if (const auto* d = std::get_if<double>(&p))
            held[size_t(i)] = numberText(*d);
        else if (const auto* w = std::get_if<qint64>(&p))
            held[size_t(i)] = QByteArray::number(*w);
        else if (const auto* b = std::get_if<QByteArray>(&p)) {
            held[size_t(i)] = *b;
            // Sent in binary, so zero bytes survive and the length counts; the other kinds go as
            // text.
            formats[size_t(i)] = 1;
            types[size_t(i)] = kByteaOid;
        }
        values[size_t(i)] = held[size_t(i)].constData();
        lengths[size_t(i)] = int(held[size_t(i)].size());
    }
    // The final 0 asks for results as text, the form number() and bytes() parse. This call takes a
    // single statement, not several separated by semicolons.
    PGresult* r = PQexecParams(m_conn, sql.toUtf8().constData(), n, types.data(), values.data(),
                               lengths.data(), formats.data(), 0);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !alive()) {
        // The server went away (stopped, restarted, the network): said in the user's words.
        PQclear(r);
        if (onLost)
            onLost();
        throw ServerError(connectionLostMessage(), kConnectionLostState);
    }
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // Message and code are both copied before PQclear(), as they point into the result.
        const QString message = resultError(r, m_conn);
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const QByteArray code(state ? state : "");
        PQclear(r);
        if (code == "55P03") // lock_not_available: lock_timeout ran out
            throw ServerError(
                u"Sunucuda başka bir oturum bu kayıtları kilitli tutuyor; %1 saniye beklendi, "
                u"işlem yapılmadı. Biraz sonra yeniden deneyin."_s.arg(kLockSeconds),
                code);
        throw ServerError(message, code);
    }
    return PgResult(r);
}

void PgConnection::begin() const
{
    exec(u"BEGIN"_s);
}

void PgConnection::commit() const
{
    exec(u"COMMIT"_s);
}

void PgConnection::rollback() const noexcept
{
    // Does not go through exec(), which throws: an exception leaving a noexcept function would end
    // the program. A failed rollback passes silently.
    PQclear(PQexec(m_conn, "ROLLBACK"));
}

int PgConnection::socket() const
{
    // The descriptor can change after reconnect(), so a watcher on it must ask again.
    return m_conn ? PQsocket(m_conn) : -1;
}

std::vector<PgConnection::Notification> PgConnection::takeNotifications() const
{
    std::vector<Notification> out;
    // Takes in what has arrived without waiting for more; a failed read looks the same as no
    // notifications.
    if (!m_conn || PQconsumeInput(m_conn) == 0)
        return out;
    // Asked on each call because a reconnect brings another backend. Equal process ids mark a
    // notification this session sent itself.
    const int own = PQbackendPID(m_conn);
    while (PGnotify* n = PQnotifies(m_conn)) {
        out.push_back({QString::fromUtf8(n->extra), n->be_pid == own});
        PQfreemem(n);
    }
    return out;
}

PgTransaction::PgTransaction(const PgConnection& connection, bool readOnlySnapshot)
    : m_connection(connection)
{
    // With the snapshot, all reads in the transaction see the same state of the data and the
    // server refuses writes.
    m_connection.exec(readOnlySnapshot ? u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s
                                       : u"BEGIN"_s);
}

PgTransaction::~PgTransaction()
{
    if (!m_done)
        m_connection.rollback();
}

void PgTransaction::commit()
{
    m_connection.commit();
    // Reached only when COMMIT succeeded; if it throws, the destructor still rolls back.
    m_done = true;
}

QString pgQuoted(const QString& name)
{
    // Doubles inner quotes: a"b becomes "a""b". The whole text is one identifier, so a dot in it
    // does not separate schema and table.
    return u'"' + QString(name).replace(u'"', u"\"\""_s) + u'"';
}
