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

namespace {

// Calls `call` on each listener registered now, from a copy (a listener may remove itself).
// A load or save calls this once per object, so a few listeners are copied onto the stack
// rather than into a vector of their own.
template <class Call>
void EachListener(Call call) {
    const std::vector<ObjectLoadSaveListener*>& all = Registered();
    if (all.empty()) return;
    constexpr std::size_t kFew = 8;
    if (all.size() <= kFew) {
        ObjectLoadSaveListener* few[kFew];
        const std::size_t n = all.size();
        std::copy(all.begin(), all.end(), few);
        for (std::size_t i = 0; i < n; ++i) call(*few[i]);
        return;
    }
    const std::vector<ObjectLoadSaveListener*> copy = all;
    for (ObjectLoadSaveListener* listener : copy) call(*listener);
}

}  // namespace

void ObjectLoadSaveListenerServer::ObjectLoaded(const KVRHomeObject& object) {
    EachListener([&object](ObjectLoadSaveListener& listener) { listener.OnObjectLoadFinish(&object); });
}

void ObjectLoadSaveListenerServer::ObjectSaved(const KVRHomeObject& object) {
    EachListener([&object](ObjectLoadSaveListener& listener) { listener.OnObjectSaveFinish(&object); });
}

std::vector<ObjectLoadSaveListener*> ObjectLoadSaveListenerServer::Listeners() { return Registered(); }
