#include "standins/KVRCore/KVRCheckPointSerialiseHome.h"

#include <algorithm>

#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRWorldManager.h"

bool KVRHomeState::operator==(const KVRHomeState& o) const {
    return records == o.records && levels == o.levels && currentLevel == o.currentLevel &&
           std::equal(placed.begin(), placed.end(), o.placed.begin(), o.placed.end(), [](const Placed& a, const Placed& b) {
               return a.object.Get() == b.object.Get() && a.waitingFor == b.waitingFor && a.state == b.state;
           });
}

std::shared_ptr<const KVRHomeState> KVRHomeState::Capture() {
    auto state = std::make_shared<KVRHomeState>();
    KVRWorldManager* world = CurrentWorld();
    if (!world) return state;
    KVRHome* home = world->GetHome();
    state->records = home->GetObjects().size();
    state->levels = home->GetNumLevels();
    state->currentLevel = home->GetCurrentLevelInt();
    for (KVRObject* object : world->GetRootObject()->GetChildren()) {
        const KVRCrate* crate = KVRDynamicCast<KVRCrate>(object);
        state->placed.push_back(Placed{Pyx::AutoReference<KVRObject>(object), object->SaveState(),
                                       crate ? crate->GetWaitingComponentID() : 0});
    }
    return state;
}

void KVRHomeState::Restore(const std::vector<KVRHomeObject>& added) const {
    KVRWorldManager* world = CurrentWorld();
    if (!world) return;
    KVRHome* home = world->GetHome();
    std::vector<KVRHomeObject>& objects = home->GetObjects();
    if (objects.size() > records) {
        objects.resize(records);
    } else if (objects.size() < records && objects.size() + added.size() >= records) {
        const std::size_t from = added.size() - (records - objects.size());
        objects.insert(objects.end(), added.begin() + static_cast<std::ptrdiff_t>(from), added.end());
    }
    home->SetNumLevels(levels);
    home->SetCurrentLevel(currentLevel, false, false);
    RestorePlaced(*world);
}

void KVRHomeState::RestorePlaced(KVRWorldManager& world) const {
    KVRObject* root = world.GetRootObject();
    const std::vector<KVRObject*> present = root->GetChildren();
    for (KVRObject* object : present) {
        const bool kept = std::any_of(placed.begin(), placed.end(), [&](const Placed& p) { return p.object.Get() == object; });
        if (!kept) object->DeleteObject();
    }
    for (const Placed& p : placed) {
        KVRObject* object = p.object.Get();
        const bool putBack = object->GetParent() != root;
        if (putBack) {
            if (KVRObject* parent = object->GetParent()) parent->DetachObject(object);
            root->AttachObject(object, Pyx::PString(u""));
        }
        object->RestoreState(p.state);
        if (KVRCrate* crate = KVRDynamicCast<KVRCrate>(object); crate && putBack) crate->ResumeDownload(p.waitingFor);
    }
    std::vector<KVRObject*> order;
    for (const Placed& p : placed) order.push_back(p.object.Get());
    root->ReorderChildren(order);
}

void KVRCheckPointSerialiseHome::SetBefore(std::shared_ptr<const KVRHomeState> before) {
    before_ = std::move(before);
    added_.clear();
    const std::size_t from = before_ ? before_->records : 0;
    KVRWorldManager* world = CurrentWorld();
    if (!after_ || !world || after_->records <= from) return;
    const std::vector<KVRHomeObject>& objects = world->GetHome()->GetObjects();
    if (objects.size() >= after_->records)
        added_.assign(objects.begin() + static_cast<std::ptrdiff_t>(from),
                      objects.begin() + static_cast<std::ptrdiff_t>(after_->records));
}

void KVRCheckPointSerialiseHome::Undo() {
    if (before_) {
        before_->Restore(added_);
    } else if (KVRWorldManager* world = CurrentWorld()) {
        // Before the first reset nothing was placed; what the file part held is unknown
        // and stays.
        KVRHomeState().RestorePlaced(*world);
    }
}

void KVRCheckPointSerialiseHome::Redo() {
    if (after_) after_->Restore(added_);
}
