#pragma once

#include "data/pgconnection.h"
#include "data/query.h"

#include <QString>
#include <QStringList>

#include <optional>

/// A cursor's statement on a database server. The SQL is the cursor's own, with parameters
/// written ":name" or "?n"; they are sent as "$n" with their values apart from the SQL, so no
/// value ever becomes SQL text. The statement runs at its first step after binding and holds
/// its rows until rewound.
class PgStatement final : public StoreStatement
{
public:
    PgStatement(const PgConnection& connection, const QString& sql, QString label);

    /// The SQL as sent to the server and the parameter each "$n" stands for (":k", "?1").
    struct Translated
    {
        QString sql;
        QStringList params;
    };
    /// Raises an EngineError when the SQL mixes "?n" and ":name" or numbers "?n" out of order.
    static Translated translate(const QString& sql);

    int param(const char* name) const override;
    void bindNull(int i) override;
    void bindInt64(int i, qint64 v) override;
    void bindDouble(int i, double v) override;
    void bindText(int i, QByteArrayView utf8) override;
    void bindBlob(int i, QByteArrayView bytes) override;
    void bindColumnOf(int i, StoreStatement& other, int col) override;
    void clearBindings() override;

    bool next() override;
    void rewind() override;

    bool isNull(int col) override;
    qint64 int64(int col) override;
    double real(int col) override;
    QByteArrayView text(int col) override;
    QByteArrayView blob(int col) override;

    qint64 insertedKey() const override;
    qint64 changes() const override;

private:
    void bind(int i, PgValue v);
    const PgConnection& m_connection;
    Translated m_sql;
    QString m_label;
    std::vector<PgValue> m_values;
    std::optional<PgResult> m_result;
    int m_row = -1;
    QByteArray m_blob; ///< the last bytea read, decoded
};
