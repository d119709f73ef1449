/*
 * Keeps a process-wide list of the stores alive and, in each store, the cursors registered with
 * it, so that a table can be traced back to its store. Transactions nest by a depth counter: the
 * shared code parks the cursors and counts levels, while the virtual level methods do the work.
 * After a rollback every cursor is refreshed; a successful commit refreshes none.
 */
#include "data/datastore.h"

#include "data/pgconnection.h"

#include "data/errors.h"
#include "data/table.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

/// Every store alive, of either kind: a cursor finds its own among them.
std::vector<DataStore*>& live()
{
    static std::vector<DataStore*> stores;
    return stores;
}

bool g_configuredServers = false;
QString g_serverOfRun;

} // namespace

void DataStore::setConfiguredServers(bool on)
{
    g_configuredServers = on;
}

bool DataStore::configuredServers()
{
    return g_configuredServers;
}

void DataStore::setServerOfRun(const QString& uri)
{
    g_serverOfRun = uri;
}

QString DataStore::serverOfRun()
{
    return g_serverOfRun;
}

DataStore::DataStore()
{
    live().push_back(this);
}

DataStore::~DataStore()
{
    auto& all = live();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::shared_ptr<DataStore> DataStore::of(const Table* table)
{
    for (DataStore* s : live()) {
        // shared_from_this() needs a store that a shared_ptr already owns; on any other it throws
        // std::bad_weak_ptr.
        if (s->hasClient(table))
            return s->shared_from_this();
    }
    return nullptr;
}

void DataStore::fail(const QString& label) const
{
    throw EngineError(label + u": "_s + errorText());
}

void DataStore::addClient(StoreClient* client)
{
    m_clients.push_back(client);
}

void DataStore::removeClient(StoreClient* client)
{
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}

bool DataStore::hasClient(const Table* table) const
{
    return std::any_of(m_clients.begin(), m_clients.end(),
                       [&](const StoreClient* c) { return c->table() == table; });
}

void DataStore::parkAll()
{
    for (StoreClient* c : m_clients)
        c->park();
}

void DataStore::refreshWhere(const std::function<bool(const StoreClient&)>& wanted)
{
    // A refresh may emit signals whose slots open or close cursors: walk a copy, and skip the
    // cursors that closed meanwhile.
    const std::vector<StoreClient*> clients = m_clients;
    // The membership test must come before wanted(): the pointer of a cursor closed meanwhile may
    // dangle and is only compared, not followed. Cursors opened meanwhile are not in the copy.
    for (StoreClient* c : clients) {
        if (std::find(m_clients.begin(), m_clients.end(), c) != m_clients.end() && wanted(*c))
            c->refresh();
    }
}

void DataStore::refreshAll()
{
    refreshWhere([](const StoreClient&) { return true; });
}

void DataStore::refreshTables(const QStringList& sqlNames)
{
    refreshWhere([&](const StoreClient& c) {
        const Table* t = c.table();
        return t && sqlNames.contains(t->schema().sqlName);
    });
}

void DataStore::refreshAttached(const QString& name, const StoreClient* except)
{
    refreshWhere([&](const StoreClient& c) { return &c != except && c.attachedAs() == name; });
}

void DataStore::begin(bool snapshot)
{
    parkAll();
    // The depth before the increment is the level: the first begin() opens level 0, one inside it
    // level 1. If beginLevel() raises, the depth still counts only open levels.
    beginLevel(m_depth, snapshot);
    ++m_depth;
}

void DataStore::commit()
{
    if (m_depth <= 0)
        return;
    parkAll();
    if (m_depth == 1) {
        const QString failed = commitOutermost();
        if (!failed.isEmpty()) {
            // The failed transaction is still open, so it is ended here. With the depth at 0
            // before the throw, a caller's rollback() afterwards does nothing.
            rollbackLevel(0);
            m_depth = 0;
            refreshAll();
            // A connection lost is said as such: the store may have taken the commit or not.
            throw EngineError(failed == connectionLostMessage() ? failed
                                                                : u"Commit failed: "_s + failed);
        }
    } else {
        // At depth 2 this releases level 1. If it raises, the depth stays 2 and rollback() can
        // still undo that level.
        releaseLevel(m_depth - 1);
    }
    --m_depth;
}

void DataStore::rollback() noexcept
{
    if (m_depth <= 0)
        return;
    parkAll();
    --m_depth;
    rollbackLevel(m_depth);
    refreshAll();
}
