#include "KVRLocalQueryGroup.h"

Pyx::CriticalSection KVRLocalQueryGroup::barrierLQG;

KVRLocalQueryGroup::~KVRLocalQueryGroup() = default;

bool KVRLocalQueryGroup::Init(KVRDBConnection* connection, bool caching) {
    if (!connection) return false;
    connection_ = connection;
    caching_ = caching;
    return true;
}
