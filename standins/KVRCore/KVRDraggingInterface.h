// The home model's dragging interface: the behaviour manager "KVRDraggingInterface" that
// carries an object being inserted with the mouse until the user lets it go.
//
// It takes up the object of every RequestInsertObject (schedule 0) while it is alive: it
// holds one reference to the carried object, and a newer request replaces the carried
// object (a crate that turned into its component while it was carried is carried on as
// the component). Drop places the carried object in the home: it hangs it from the
// world's root object at the position it has, on the home's current level, and a room
// object's room joins the home (KVRHome::MergeRoom; a room the home refuses is let go
// unplaced, the home unchanged); Cancel lets it go unplaced. Main thread only.
#pragma once

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"
#include "standins/KVRCore/KVRManager.h"
#include "standins/KVRCore/KVRObject.h"

class KVRDraggingInterface : public KVRBehaviorManager {
public:
    static const Pyx::PString Name;  // "KVRDraggingInterface"

    // Listens to RequestInsertObject when the event system runs.
    KVRDraggingInterface();
    ~KVRDraggingInterface() override;

    KVRObject* GetCarriedObject() const { return carried_.Get(); }
    // False when nothing is carried, the world has no root to hang it from, or the home refused
    // a room.
    bool Drop();
    void Cancel() { carried_ = nullptr; }

    void OnRequestInsertObject(const Pyx::PString& name, Pyx::EventMsgBase* payload);

private:
    Pyx::AutoReference<KVRObject> carried_;
    bool listening_ = false;
};
