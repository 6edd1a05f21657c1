/*
 * Keeps two records that change separately: the list of selected handles, and a number for each
 * object the user chose, which grows with every choice. Edits of the list go through the add and
 * remove methods, which report the change to the world manager and to the objects concerned.
 * Choose also stamps the object with the next number, and GetHighlightedObject compares those
 * stamps among the selected objects still alive. Leaving the selection does not erase a stamp, so
 * it counts again when the object is reselected.
 */
#include "standins/KVRCore/KVRSelection.h"

#include <algorithm>

#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCoreContainer.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"

// Null and already selected objects are passed over, so the list holds no object twice. Without a
// core or a container nothing forbids the selection.
void KVRSelection::AddSelection(KVRObject* object) {
    if (!object || IsSelected(object)) return;
    // The application may keep objects from being selected.
    static const Pyx::PString canBeSelected(u"CanObjectBeSelected");
    KVRCore* core = GetCore();
    if (KVRCoreContainer* container = core ? core->GetCoreContainer() : nullptr;
        container && !container->GetBoolState(canBeSelected))
        return;
    selected_.emplace_back(object);
    KVRWorldManager::NoteChange();
    object->NoteSelectionChanged();
}

void KVRSelection::RemoveSelection(KVRObject* object) {
    const bool was = IsSelected(object);
    // Handles whose object is gone are swept out on the way, so a call with null still tidies the
    // list and notifies no object.
    selected_.erase(std::remove_if(selected_.begin(), selected_.end(),
                                   [&](const Pyx::CacheSafePointer<KVRObject>& p) { return !p || p.Get() == object; }),
                    selected_.end());
    KVRWorldManager::NoteChange();
    if (was) object->NoteSelectionChanged();
}

void KVRSelection::RemoveAllSelections(bool) {
    // Copied before the list is cleared, so that each object is told once IsSelected already
    // answers false for it.
    const std::vector<KVRObject*> was = GetSelected();
    selected_.clear();
    KVRWorldManager::NoteChange();
    for (KVRObject* object : was) object->NoteSelectionChanged();
}

bool KVRSelection::IsSelected(const KVRObject* object) const {
    return object && std::any_of(selected_.begin(), selected_.end(),
                                 [&](const Pyx::CacheSafePointer<KVRObject>& p) { return p.Get() == object; });
}

std::vector<KVRObject*> KVRSelection::GetSelected() const {
    std::vector<KVRObject*> out;
    for (const auto& p : selected_)
        if (KVRObject* o = p.Get()) out.push_back(o);
    return out;
}

bool KVRSelection::UserDeleteSelectedObjects() {
    const std::vector<KVRObject*> selected = GetSelected();
    selected_.clear();
    for (KVRObject* object : selected) object->NoteSelectionChanged();
    // Each is looked up again: deleting one may delete another (a child of it).
    std::vector<Pyx::CacheSafePointer<KVRObject>> handles(selected.begin(), selected.end());
    for (auto& handle : handles)
        if (KVRObject* o = handle.Get()) o->DeleteObject();
    // An empty selection leaves no check point; otherwise a single one follows the whole batch of
    // deletions.
    if (selected.empty()) return false;
    // Deleting is an edit the user can undo.
    if (KVRCore* core = GetCore())
        if (KVRUndoManager* undo = core->GetUndoManager()) undo->CheckPoint();
    return true;
}

void KVRSelection::SelectGroup(const KVRObjectGroup& group, KVRObject* context) {
    // Added first, `context` keeps the front place: AddSelection ignores it when the group lists
    // it again.
    AddSelection(context);
    for (KVRObject* o : group.GetObjects()) AddSelection(o);
}

void KVRSelection::Choose(KVRObject* object) {
    RemoveAllSelections(true);
    AddSelection(object);
    // AddSelection may have turned the object away, so only one that is really selected is
    // stamped. The increment comes first, so stamps start at 1 and 0 stays free for "never
    // chosen".
    if (IsSelected(object)) NoteChosen(*object, ++choices_);
}

void KVRSelection::SelectOnly(const std::vector<KVRObject*>& objects) {
    RemoveAllSelections(true);
    for (KVRObject* object : objects) AddSelection(object);
}

KVRObject* KVRSelection::GetHighlightedObject() const {
    KVRObject* highlighted = nullptr;
    uint64_t latest = 0;
    for (const auto& p : selected_) {
        KVRObject* o = p.Get();
        if (!o) continue;
        const uint64_t at = ChosenAt(*o);
        // The first live object is taken even with stamp 0, and a tie keeps the earlier one:
        // stamps 0, 5, 3 give the second object, 0, 0 the first.
        if (!highlighted || at > latest) {
            highlighted = o;
            latest = at;
        }
    }
    return highlighted;
}

namespace {

// The index fills the upper 32 bits and the serial the lower: index 2 with serial 7 gives
// 0x0000000200000007. The sweep in NoteChosen takes keys apart the same way, so both must change
// together.
uint64_t KeyOf(uint32_t index, uint32_t serial) { return static_cast<uint64_t>(index) << 32 | serial; }
uint64_t KeyOf(const KVRObject& object) { return KeyOf(object.GetSafeIndex(), object.GetSafeSerial()); }

}  // namespace

// Only the handle's index and serial are read, never the placeholder itself. The stamp moves
// forward only: a placeholder at 8 lifts an object from 3 to 8, but one at 5 leaves an object at
// 9.
void KVRSelection::GiveWay(const Pyx::CacheSafePointer<KVRObject>& placeholder, const KVRObject& object) {
    const auto found = chosenAt_.find(KeyOf(placeholder.GetIndex(), placeholder.GetSerial()));
    if (found != chosenAt_.end() && found->second > ChosenAt(object)) NoteChosen(object, found->second);
}

uint64_t KVRSelection::ChosenAt(const KVRObject& object) const {
    const auto found = chosenAt_.find(KeyOf(object));
    return found == chosenAt_.end() ? 0 : found->second;
}

void KVRSelection::NoteChosen(const KVRObject& object, uint64_t at) {
    chosenAt_[KeyOf(object)] = at;
    // The choices of objects gone for good are let go now and then, so that the record
    // stays as large as the objects that live, at a constant cost a choice.
    if (chosenAt_.size() <= 2 * keptChoices_ + 64) return;
    const Pyx::SafeElementCache* cache = Pyx::SafeElement::GetCache();
    std::erase_if(chosenAt_, [cache](const auto& entry) {
        return !cache->Get(static_cast<uint32_t>(entry.first >> 32), static_cast<uint32_t>(entry.first));
    });
    keptChoices_ = chosenAt_.size();
}
