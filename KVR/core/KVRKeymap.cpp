/*
 * Links keymap events into redirect chains and runs the keymap that binds events to input
 * combinations. A new binding goes through Insert, which enters the keymap with the event's
 * observer before the base class stores and sorts the entry. UpdateState takes a snapshot of the
 * bindings that are not idle and hands them on one by one, while running_ lets Unregister reach
 * snapshots still being delivered. The keymap and its observers know each other, so whichever ends
 * first can strike itself off the other's list.
 */
#include "KVR/core/KVRKeymap.h"

#include <algorithm>

#include "KVR/core/KVREventObserver.h"

KVRKeymapEvent* KVRKeymapEvent::GetRedirectedEvent() {
    KVRKeymapEvent* e = this;
    while (e->redirect_ != nullptr)
        e = e->redirect_;
    return e;
}

bool KVRKeymapEvent::OnChain(const KVRKeymapEvent* event) const {
    for (const KVRKeymapEvent* e = this; e != nullptr; e = e->redirect_)
        if (e == event)
            return true;
    return false;
}

void KVRKeymapEvent::RedirectKey(KVRKeymapEvent* event) {
    if (event == nullptr || OnChain(event))
        return;
    KVRKeymapEvent* last = GetRedirectedEvent();
    // Testing the last event is enough, since a chain from event that meets this one anywhere runs
    // on to the same end. With this -> A and event -> A, linking A to event would give A -> event
    // -> A.
    if (event->OnChain(last))  // would close a loop through the event's own chain
        return;
    last->redirect_ = event;
}

void KVRKeymapEvent::UndirectKey(KVRStdInputObserver* observer) {
    for (KVRKeymapEvent* e = this; e->redirect_ != nullptr; e = e->redirect_) {
        KVRKeymapEvent* next = e->redirect_;
        if (next->observer_ == observer) {
            e->redirect_ = next->redirect_;
            next->redirect_ = nullptr;
            return;
        }
    }
}

void KVRKeymapEvent::UndirectAll(KVRStdInputObserver* observer) {
    KVRKeymapEvent* e = this;
    // After an unlink e stays put, because its new successor has not been tested yet. With e1 ->
    // e2 -> e3 and both followers naming the observer, e1 drops e2, then e3, and ends alone.
    while (e->redirect_ != nullptr) {
        KVRKeymapEvent* next = e->redirect_;
        if (next->observer_ == observer) {
            e->redirect_ = next->redirect_;
            next->redirect_ = nullptr;
        } else {
            e = next;
        }
    }
}

KVRExtendedKeymap::~KVRExtendedKeymap() {
    for (KVRStdInputObserver* o : observers_)
        o->ForgetKeymap(this);
    for (auto it = entries_.First(); !it.IsEnd(); ++it)
        it->event->ReleaseReference();
}

void KVRExtendedKeymap::Enter(KVRStdInputObserver* observer) {
    if (observer == nullptr)
        return;
    observer->SetKeymapManager(this);
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void KVRExtendedKeymap::Insert(KVRKeymapEvent* event, const KVRInputCombination& combination, int32_t priority) {
    Enter(event->GetInputObserver());
    // The qualified call picks the base version; a virtual one would land in the override, which
    // calls Insert again without end.
    KVRKeymap::AddCombination(event, combination, priority);
}

void KVRExtendedKeymap::AddCombination(KVRKeymapEvent* event, const KVRInputCombination& combination,
                                       int32_t priority) {
    if (event == nullptr)
        return;
    event->AddReference();
    Insert(event, combination, priority);
}

void KVRExtendedKeymap::AddCombination(KVRKeymapEvent* event, const KVRInputCombination& combination) {
    AddCombination(event, combination, 255);
}

void KVRExtendedKeymap::AddCombinationNoRef(KVRKeymapEvent* event, const KVRInputCombination& combination,
                                            int32_t priority) {
    if (event == nullptr)
        return;
    Insert(event, combination, priority);
}

void KVRExtendedKeymap::Unregister(KVRStdInputObserver* observer) {
    for (auto it = entries_.First(); !it.IsEnd();) {
        if (it->event->GetInputObserver() == observer) {
            KVRKeymapEvent* event = it->event;
            delete it->combination;
            // The entry is gone after this, so its combination is deleted and its event pointer
            // saved beforehand.
            it = entries_.Remove(it);
            event->ReleaseReference();
        } else {
            ++it;
        }
    }
    for (auto it = entries_.First(); !it.IsEnd(); ++it)
        it->event->UndirectAll(observer);
    // Bindings are flagged rather than erased, because an UpdateState further up the stack is
    // walking the same vector by index.
    for (std::vector<Collected>* delivery : running_)
        for (Collected& c : *delivery)
            if (c.event->GetInputObserver() == observer)
                c.dropped = true;
}

void KVRExtendedKeymap::OnObserverDestroyed(KVRStdInputObserver* observer) {
    Unregister(observer);
    // Unregister leaves the observer listed; if it stayed, the destructor would call ForgetKeymap
    // on a destroyed object.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

bool KVRExtendedKeymap::UpdateState(KVREventObserver* observer, const KVRKeystateManager* keys,
                                    const KVRMouseState& mouse, float dt) {
    EntryList collected;
    KVRKeymap::UpdateState(keys, collected);
    std::vector<Collected> delivery;
    for (auto it = collected.First(); !it.IsEnd(); ++it)
        delivery.push_back(Collected{Pyx::AutoReference<KVRKeymapEvent>(it->event), it->state, false});
    collected.FreeBlocks();
    if (delivery.empty() || observer == nullptr)
        return false;

    running_.push_back(&delivery);
    bool handled = false;
    for (std::size_t i = 0; i < delivery.size(); ++i) {
        if (delivery[i].dropped)
            continue;
        if (observer->HandleKeymapEvent(delivery[i].event.Get(), delivery[i].state, mouse, dt))
            handled = true;
    }
    running_.erase(std::find(running_.begin(), running_.end(), &delivery));
    return handled;
}
