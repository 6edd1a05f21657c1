// Key bindings: keymap events and the keymaps that tie them to input
// combinations.
//
// KVRKeymapEvent (reference counted, 1 after construction): an identifier, a
// name such as "ID_Exit", the observer that handles it (not owned), a disable
// count (disabled while above 0) and a redirect to the next event of a chain
// (not owned; the chain touches no reference counts). A binding of an event
// with a redirect goes to the last event of its chain. RedirectKey appends an
// event to the chain unless the event is this one or already on the chain, or
// this chain is already reachable from it: a chain never closes into a loop.
//
// KVRKeymap<E>: entries {state, combination (a copy the keymap owns), event,
// priority}, kept sorted by ascending priority; entries of equal priority keep
// their order of addition. UpdateState evaluates every combination, stores its
// state in the entry and collects the entries that are not idle, in order.
//
// KVRExtendedKeymap holds one reference to the event of each entry and enters
// itself in the event observer's keymap list. Its UpdateState delivers every
// collected binding, in order, to the observer given (HandleKeymapEvent) and
// answers whether any delivery was handled. Each call collects into a list of
// its own and holds a reference on each collected event until it has been
// delivered, so a handler may evaluate keymaps again or destroy an observer:
// bindings of an observer unregistered meanwhile are not delivered.
// Unregister(observer) removes the observer's entries (releasing their events)
// and unlinks its events from the redirect chains of the remaining entries.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "KVR/core/KVRInputCombination.h"
#include "Pyx/PyxBasis/PyxFastDynamicArray.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"

class KVREventObserver;
class KVRKeystateManager;
class KVRMouseState;
class KVRStdInputObserver;

class KVRKeymapEvent : public Pyx::ReferenceCount {
public:
    KVRKeymapEvent(uint32_t id, const Pyx::PString& keyMapName, KVRStdInputObserver* observer)
        : observer_(observer), id_(id), keyMapName_(keyMapName) {}
    KVRKeymapEvent(const KVRKeymapEvent&) = delete;
    KVRKeymapEvent& operator=(const KVRKeymapEvent&) = delete;

    virtual uint32_t GetID() const { return id_; }
    const Pyx::PString& GetKeyMapName() const { return keyMapName_; }
    KVRStdInputObserver* GetInputObserver() const { return observer_; }
    KVRKeymapEvent* GetRemap() const { return redirect_; }
    KVRKeymapEvent* GetRedirectedEvent();

    void RedirectKey(KVRKeymapEvent* event);
    // Unlinks the first event after this one whose observer is `observer`.
    void UndirectKey(KVRStdInputObserver* observer);
    // Unlinks every event after this one whose observer is `observer`.
    void UndirectAll(KVRStdInputObserver* observer);

    void DisableKeymap() { ++disableCount_; }
    void EnableKeymap() {
        if (disableCount_ > 0)
            --disableCount_;
    }
    bool IsDisabled() const { return disableCount_ != 0; }
    int32_t GetDisableCount() const { return disableCount_; }

private:
    bool OnChain(const KVRKeymapEvent* event) const;

    KVRStdInputObserver* observer_;
    uint32_t id_;
    Pyx::PString keyMapName_;
    int32_t disableCount_ = 0;
    KVRKeymapEvent* redirect_ = nullptr;
};

template <class E>
struct KVRKeymapEntry {
    KVRInputCombination::InputCombinationState state = KVRInputCombination::Idle;
    KVRInputCombination* combination = nullptr;
    E event{};
    int32_t priority = 0;

    bool operator<(const KVRKeymapEntry& other) const { return priority < other.priority; }
};

template <class E>
class KVRKeymap {
public:
    using KeymapEntry = KVRKeymapEntry<E>;
    using EntryList = Pyx::FastDynamicArray<KeymapEntry, 13, Pyx::Less<KeymapEntry, KeymapEntry>>;

    KVRKeymap() = default;
    KVRKeymap(const KVRKeymap&) = delete;
    KVRKeymap& operator=(const KVRKeymap&) = delete;
    virtual ~KVRKeymap() {
        for (auto it = entries_.First(); !it.IsEnd(); ++it)
            delete it->combination;
        entries_.FreeBlocks();
    }

    virtual void AddCombination(E event, const KVRInputCombination& combination, int32_t priority) {
        KeymapEntry entry;
        entry.combination = new KVRInputCombination(combination);
        entry.event = event;
        entry.priority = priority;
        entries_.Add(entry);
        entries_.Sort();
    }

    const EntryList& GetCombinations() const { return entries_; }
    // Every combination starts again from inactive (a new observer of a keymap that
    // outlives observers sees no button released that it never saw pressed).
    void ResetStates() {
        for (auto it = entries_.First(); !it.IsEnd(); ++it) it->combination->Reset();
    }

    void UpdateState(const KVRKeystateManager* keys, EntryList& out) {
        for (auto it = entries_.First(); !it.IsEnd(); ++it) {
            it->state = it->combination->UpdateState(keys);
            if (it->state != KVRInputCombination::Idle)
                out.Add(*it);
        }
    }

protected:
    EntryList entries_;
};

class KVRExtendedKeymap : public KVRKeymap<KVRKeymapEvent*> {
public:
    KVRExtendedKeymap() = default;
    ~KVRExtendedKeymap() override;

    // Takes a reference of its own to the event.
    void AddCombination(KVRKeymapEvent* event, const KVRInputCombination& combination, int32_t priority) override;
    // The same with priority 255.
    virtual void AddCombination(KVRKeymapEvent* event, const KVRInputCombination& combination);
    // Takes over the caller's reference to the event.
    virtual void AddCombinationNoRef(KVRKeymapEvent* event, const KVRInputCombination& combination,
                                     int32_t priority);

    void Unregister(KVRStdInputObserver* observer);
    bool UpdateState(KVREventObserver* observer, const KVRKeystateManager* keys, const KVRMouseState& mouse,
                     float dt);
    // Enters the keymap in the observer's list (so that the observer's end
    // reaches it) without adding a binding.
    void Enter(KVRStdInputObserver* observer);

private:
    friend class KVRStdInputObserver;
    struct Collected {
        Pyx::AutoReference<KVRKeymapEvent> event;
        KVRInputCombination::InputCombinationState state;
        bool dropped;
    };
    void Insert(KVRKeymapEvent* event, const KVRInputCombination& combination, int32_t priority);
    void OnObserverDestroyed(KVRStdInputObserver* observer);

    std::vector<KVRStdInputObserver*> observers_;    // observers whose list holds this keymap
    std::vector<std::vector<Collected>*> running_;  // deliveries in progress
};
