// Listeners that the home model calls once per object while it loads or saves a home.
//
// A listener registers with AddObjectLoadSaveListener and is called, on the thread that
// loads or saves, after each object (OnObjectLoadFinish / OnObjectSaveFinish) until it
// removes itself. The two start notifications are called before the first object.
// Adding a listener twice keeps one registration. Not thread-safe: the home model
// loads and saves on one thread at a time.
#pragma once

#include <vector>

struct KVRHomeObject;

class ObjectLoadSaveListener {
public:
    virtual void OnObjectLoadStart(const KVRHomeObject*) {}
    virtual void OnObjectSaveStart(const KVRHomeObject*) {}
    virtual void OnObjectLoadFinish(const KVRHomeObject*) {}
    virtual void OnObjectSaveFinish(const KVRHomeObject*) {}
    virtual ~ObjectLoadSaveListener() = default;
};

class ObjectLoadSaveListenerServer {
public:
    static void AddObjectLoadSaveListener(ObjectLoadSaveListener* listener);
    static void RemoveObjectLoadSaveListener(ObjectLoadSaveListener* listener);
    // What the home model calls; each walks a copy, so a listener may remove itself.
    static void ObjectLoaded(const KVRHomeObject& object);
    static void ObjectSaved(const KVRHomeObject& object);
    static std::vector<ObjectLoadSaveListener*> Listeners();
};
