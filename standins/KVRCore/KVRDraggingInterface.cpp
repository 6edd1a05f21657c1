#include "standins/KVRCore/KVRDraggingInterface.h"

#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

const Pyx::PString KVRDraggingInterface::Name{u"KVRDraggingInterface"};

namespace {

Pyx::EventCallBackExternal Callback(KVRDraggingInterface* self) {
    return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<KVRDraggingInterface>(
        KVRDraggingInterface::Name, self, &KVRDraggingInterface::OnRequestInsertObject));
}

}  // namespace

KVRDraggingInterface::KVRDraggingInterface() : KVRBehaviorManager(Name, 0) {
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton)
        listening_ = events->ExpressInterest(KVRMsg::RequestInsertObject, Callback(this), true);
}

KVRDraggingInterface::~KVRDraggingInterface() {
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton; events && listening_)
        events->RevokeInterest(KVRMsg::RequestInsertObject, Callback(this));
}

void KVRDraggingInterface::OnRequestInsertObject(const Pyx::PString&, Pyx::EventMsgBase* payload) {
    auto* request = static_cast<KVRMsgObject*>(payload);
    carried_ = request ? request->object.Get() : nullptr;
}

bool KVRDraggingInterface::Drop() {
    KVRObject* object = carried_.Get();
    KVRWorldManager* world = CurrentWorld();
    if (!object || !world) return false;
    // A room's objects join the home first: a room the home has no levels for is let go
    // unplaced, the home unchanged (the log says why).
    bool placed = true;
    if (auto* room = dynamic_cast<KVRRoomObject*>(object); room && room->GetRoomData())
        placed = world->GetHome()->MergeRoom(room->GetRoomNumber(), *room->GetRoomData());
    if (placed) {
        // Hung from the root, whose particle sits at the origin, the object keeps the
        // position it was carried to.
        const Pyx::Vector3 position = object->GetParticle()->GetGlobalPosition();
        if (KVRObject* parent = object->GetParent()) parent->DetachObject(object);
        world->GetRootObject()->AttachObject(object, Pyx::PString(u""));
        object->GetParticle()->SetPosition(position);
        object->SetLevelNumber(world->GetHome()->GetCurrentLevelInt());
    }
    carried_ = nullptr;
    // Placing is an edit the user can undo.
    if (placed)
        if (KVRUndoManager* undo = GetCore()->GetUndoManager()) undo->CheckPoint();  // a world has its core
    // The insertion is over: an insert request without an object says so to whoever
    // follows the object being inserted.
    KVRMsgObject over(nullptr);
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventSystem::GetSingleton()->SendEvent(over, Pyx::EventScheduleImmediate, &info, nullptr, nullptr);
    return placed;
}
