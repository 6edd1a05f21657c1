/*
 * Holds the shared lock and the row loop of a query group; GetCommand, supplied by the derived
 * class, finds the command that ReadRows binds, executes and reads.
 */
#include "KVRLocalQueryGroup.h"

#include <exception>
#include <memory>

Pyx::CheckedRecursiveMutex KVRLocalQueryGroup::barrierLQG;

KVRLocalQueryGroup::~KVRLocalQueryGroup() = default;

bool KVRLocalQueryGroup::Init(KVRDBConnection* connection, bool caching) {
    if (!connection) return false;
    connection_ = connection;
    caching_ = caching;
    return true;
}

void KVRLocalQueryGroup::ReadRows(const Pyx::PString& query, const std::function<void(KVRDBCommand&)>& bind,
                                  const std::function<void(KVRDBRecordset&)>& row) {
    // Held through Reset; a callback may run another query on this thread because the lock is
    // recursive.
    BarrierGuard guard;
    KVRDBCommand* command = GetCommand(query);
    if (!command) return;
    try {
        if (bind) bind(*command);
        std::unique_ptr<KVRDBRecordset> rs(command->ExecuteReader());
        while (rs && rs->Read()) row(*rs);
    } catch (const std::exception&) {
    }
    command->Reset();
}
