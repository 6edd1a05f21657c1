#include "standins/KVRCore/KVRObjectLoadSaveListener.h"

#include <algorithm>

namespace {

std::vector<ObjectLoadSaveListener*>& Registered() {
    static std::vector<ObjectLoadSaveListener*> listeners;
    return listeners;
}

}  // namespace

void ObjectLoadSaveListenerServer::AddObjectLoadSaveListener(ObjectLoadSaveListener* listener) {
    auto& all = Registered();
    if (listener && std::find(all.begin(), all.end(), listener) == all.end())
        all.push_back(listener);
}

void ObjectLoadSaveListenerServer::RemoveObjectLoadSaveListener(ObjectLoadSaveListener* listener) {
    auto& all = Registered();
    all.erase(std::remove(all.begin(), all.end(), listener), all.end());
}

void ObjectLoadSaveListenerServer::ObjectLoaded(const KVRHomeObject& object) {
    for (ObjectLoadSaveListener* listener : Listeners())
        listener->OnObjectLoadFinish(&object);
}

void ObjectLoadSaveListenerServer::ObjectSaved(const KVRHomeObject& object) {
    for (ObjectLoadSaveListener* listener : Listeners())
        listener->OnObjectSaveFinish(&object);
}

std::vector<ObjectLoadSaveListener*> ObjectLoadSaveListenerServer::Listeners() { return Registered(); }
