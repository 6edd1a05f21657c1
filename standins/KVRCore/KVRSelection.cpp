#include "standins/KVRCore/KVRSelection.h"

#include <algorithm>

#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCoreContainer.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"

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
    selected_.erase(std::remove_if(selected_.begin(), selected_.end(),
                                   [&](const Pyx::CacheSafePointer<KVRObject>& p) { return !p || p.Get() == object; }),
                    selected_.end());
    KVRWorldManager::NoteChange();
    if (was) object->NoteSelectionChanged();
}

void KVRSelection::RemoveAllSelections(bool) {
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

KVRObject* KVRSelection::GetSelectedObject() const {
    for (const auto& p : selected_)
        if (KVRObject* o = p.Get()) return o;
    return nullptr;
}

bool KVRSelection::UserDeleteSelectedObjects() {
    const std::vector<KVRObject*> selected = GetSelected();
    selected_.clear();
    for (KVRObject* object : selected) object->NoteSelectionChanged();
    // Each is looked up again: deleting one may delete another (a child of it).
    std::vector<Pyx::CacheSafePointer<KVRObject>> handles(selected.begin(), selected.end());
    for (auto& handle : handles)
        if (KVRObject* o = handle.Get()) o->DeleteObject();
    if (selected.empty()) return false;
    // Deleting is an edit the user can undo.
    if (KVRCore* core = GetCore())
        if (KVRUndoManager* undo = core->GetUndoManager()) undo->CheckPoint();
    return true;
}

void KVRSelection::SelectGroup(const KVRObjectGroup& group, KVRObject* context) {
    AddSelection(context);
    for (KVRObject* o : group.GetObjects()) AddSelection(o);
}

void KVRSelection::SelectOnly(const std::vector<KVRObject*>& objects) {
    RemoveAllSelections(true);
    highlighted_.Set(nullptr);
    for (KVRObject* object : objects) {
        AddSelection(object);
        if (!highlighted_.Get() && IsSelected(object)) highlighted_.Set(object);
    }
}

KVRObject* KVRSelection::GetHighlightedObject() const { return highlighted_.Get(); }
void KVRSelection::SetHighlightedObject(KVRObject* object) { highlighted_.Set(object); }
