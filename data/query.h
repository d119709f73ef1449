#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

/// One prepared statement of a store, as a cursor uses it: parameters by number from 1 or by
/// name (":k"), columns of the current row from 0. Each kind of store has its own; the cursor
/// never sees which.
class StoreStatement
{
public:
    virtual ~StoreStatement() = default;

    /// The number of the parameter `name` (":k"); 0 when the statement has none.
    virtual int param(const char* name) const = 0;
    virtual void bindNull(int i) = 0;
    virtual void bindInt64(int i, qint64 v) = 0;
    virtual void bindDouble(int i, double v) = 0;
    virtual void bindText(int i, QByteArrayView utf8) = 0;
    virtual void bindBlob(int i, QByteArrayView bytes) = 0;
    /// Binds the value in column `col` of `other`, which stands on a row.
    virtual void bindColumnOf(int i, StoreStatement& other, int col) = 0;
    virtual void clearBindings() = 0;

    /// The next row: true when there is one. Raises an EngineError naming the statement's
    /// label when the store fails ("Key violation" for a duplicate key); the statement is then
    /// back before its first row.
    virtual bool next() = 0;
    /// Back before the first row; the bindings stay. Never throws.
    virtual void rewind() = 0;

    virtual bool isNull(int col) = 0;
    virtual qint64 int64(int col) = 0;
    virtual double real(int col) = 0;
    /// The column's text as UTF-8, valid until the next step or rewind.
    virtual QByteArrayView text(int col) = 0;
    virtual QByteArrayView blob(int col) = 0;

    /// After an insert run by this statement: the key of the new record.
    virtual qint64 insertedKey() const = 0;
    /// After a change run by this statement: the number of records it changed.
    virtual qint64 changes() const = 0;
};

/// Owns a StoreStatement; empty until a store prepares one.
class Query
{
public:
    Query() = default;
    explicit Query(std::unique_ptr<StoreStatement> s)
        : m_s(std::move(s))
    {}
    StoreStatement* get() const { return m_s.get(); }
    StoreStatement* operator->() const { return m_s.get(); }
    explicit operator bool() const { return m_s != nullptr; }
    /// Back before the first row (nothing when empty).
    void reset()
    {
        if (m_s)
            m_s->rewind();
    }
    /// Lets go of the statement.
    void finalize() { m_s.reset(); }

private:
    std::unique_ptr<StoreStatement> m_s;
};
