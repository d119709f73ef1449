/*
 * Runs a cursor's SQL on the server over a connection held by reference, which must outlive the
 * statement. The constructor translates the SQL once and sizes the value list by it; the bind
 * methods fill that list by position. The first next() sends both and keeps the whole result,
 * later ones only move m_row, and the column readers look at that row. rewind() drops the result
 * but not the values, so newly bound values count only from the step after it.
 */
#include "data/pgstatement.h"

#include "data/errors.h"

using namespace Qt::StringLiterals;

// Copies the SQL in one pass, swapping each parameter for "$n". A repeated name shares its number:
// "a = :k OR b = :k" becomes "a = $1 OR b = $1", with ":k" once in params.
PgStatement::Translated PgStatement::translate(const QString& sql)
{
    Translated out;
    bool numbered = false;
    bool named = false;
    const int n = int(sql.size());
    out.sql.reserve(n + 8);
    for (int i = 0; i < n;) {
        const QChar c = sql[i];
        // Literals and quoted names are copied as they stand.
        if (c == u'\'' || c == u'"') {
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    // A doubled quote is part of the literal, so the scan of 'it''s' goes on to
                    // the last quote.
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed literal leaves j at n; the min keeps the copy within the text.
            out.sql += QStringView(sql).mid(i, std::min(j + 1, n) - i);
            i = j + 1;
            continue;
        }
        // Tested before names, or the second colon of "x::text" would start a parameter ":text".
        if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            out.sql += u"::"_s; // a cast
            i += 2;
            continue;
        }
        const bool isNamed =
            c == u':' && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == u'_');
        const bool isNumbered = c == u'?' && i + 1 < n && sql[i + 1].isDigit();
        if (!isNamed && !isNumbered) {
            out.sql += c;
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
            ++j;
        const QString name = sql.mid(i, j - i);
        int index = int(out.params.indexOf(name));
        if (index < 0) {
            if (isNumbered) {
                // "?n" keeps its number: the cursor binds by it.
                index = name.mid(1).toInt() - 1;
                // New numbers must appear as ?1, ?2, ?3: a leading "?2" gives index 1 while params
                // is still empty, and raises.
                if (index != out.params.size())
                    throw EngineError(u"Parameters out of order in: "_s + sql);
            } else {
                index = int(out.params.size());
            }
            out.params.append(name);
        }
        (isNumbered ? numbered : named) = true;
        out.sql += u'$' + QString::number(index + 1);
        i = j;
    }
    if (numbered && named)
        throw EngineError(u"Parameters of two kinds in: "_s + sql);
    return out;
}

PgStatement::PgStatement(const PgConnection& connection, const QString& sql, QString label)
    : m_connection(connection)
    , m_sql(translate(sql))
    , m_label(std::move(label))
    , m_values(size_t(m_sql.params.size()))
{}

int PgStatement::param(const char* name) const
{
    // A missing name gives -1 + 1 = 0, a number that bind() ignores.
    return int(m_sql.params.indexOf(QLatin1StringView(name))) + 1;
}

void PgStatement::bind(int i, PgValue v)
{
    if (i < 1 || i > int(m_values.size()))
        return; // as SQLite: a parameter the statement does not have is ignored
    m_values[size_t(i - 1)] = std::move(v);
}

void PgStatement::bindNull(int i)
{
    bind(i, std::monostate{});
}

void PgStatement::bindInt64(int i, qint64 v)
{
    bind(i, v);
}

void PgStatement::bindDouble(int i, double v)
{
    bind(i, v);
}

void PgStatement::bindText(int i, QByteArrayView utf8)
{
    bind(i, QString::fromUtf8(utf8));
}

void PgStatement::bindBlob(int i, QByteArrayView bytes)
{
    bind(i, bytes.toByteArray());
}

void PgStatement::bindColumnOf(int i, StoreStatement& other, int col)
{
    if (other.isNull(col))
        bindNull(i);
    else
        bindText(i, other.text(col)); // the server reads the text as the column's type
}

void PgStatement::clearBindings()
{
    for (PgValue& v : m_values)
        v = std::monostate{};
}

bool PgStatement::next()
{
    if (!m_result) {
        try {
            // When exec raises, m_result stays empty, so a later next() sends the statement again.
            m_result.emplace(m_connection.exec(m_sql.sql, m_values));
        } catch (const ServerError& e) {
            m_row = -1;
            if (e.sqlState() == "23505")
                throw EngineError(u"Key violation"_s);
            if (e.sqlState() == kConnectionLostState)
                throw EngineError(e.message());
            throw EngineError(m_label + u": "_s + e.message());
        }
        m_row = -1;
    }
    // With two rows m_row goes -1, 0, 1, 2 and stays at 2, off the rows, where isNull() answers
    // true.
    if (m_row + 1 >= m_result->rows()) {
        m_row = m_result->rows();
        return false;
    }
    ++m_row;
    return true;
}

void PgStatement::rewind()
{
    m_result.reset();
    m_row = -1;
}

bool PgStatement::isNull(int col)
{
    return !m_result || m_row < 0 || m_row >= m_result->rows() || m_result->isNull(m_row, col);
}

qint64 PgStatement::int64(int col)
{
    return isNull(col) ? 0 : m_result->integer(m_row, col);
}

double PgStatement::real(int col)
{
    return isNull(col) ? 0 : m_result->number(m_row, col);
}

QByteArrayView PgStatement::text(int col)
{
    if (isNull(col))
        return {};
    return m_result->raw(m_row, col);
}

QByteArrayView PgStatement::blob(int col)
{
    // The decoded bytes need an owner behind the returned view; the next blob() call replaces
    // them.
    m_blob = isNull(col) ? QByteArray() : m_result->bytes(m_row, col);
    return m_blob;
}

qint64 PgStatement::insertedKey() const
{
    // An insert on the server returns its key ("RETURNING key").
    return m_result && m_result->rows() > 0 ? m_result->integer(0, 0) : 0;
}

qint64 PgStatement::changes() const
{
    return m_result ? m_result->affected() : 0;
}
