/*
 * Turns key and mouse state into calls on named observers through one keymap shared by the whole
 * program. HandleInput has the keymap evaluate its bindings, and HandleKeymapEvent delivers an
 * event to the observer at the end of its redirect chain. Simulated events take that same path
 * with the user-interface check lifted. Masking, disabling and enabling deliver nothing
 * themselves: they alter the events in the keymap, and later deliveries read the result. Their
 * helpers take a test that picks entries or events, so the public methods differ only in the test
 * and action they pass.
 */
#include "KVR/core/KVRStdInputHandler.h"

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRKeystateManager.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "standins/PyxCore/PyxEventSystem.h"

KVRExtendedKeymap KVRStdInputHandler::keymap;
const Pyx::PString KVRStdInputHandler::sID_New{u"ID_New"};
const Pyx::PString KVRStdInputHandler::sID_Exit{u"ID_Exit"};

namespace {

Pyx::LogClient* Channel() {
    static Pyx::LogClient* const channel = Pyx::Log::GetClient(u"KVRStdInputHandler");
    return channel;
}

// Constructor and destructor both build the callback here, so the revoke names the same handler
// and member as the registration did.
Pyx::EventCallBackExternal ToolStateCallback(KVRStdInputHandler* handler,
                                             void (KVRStdInputHandler::*member)(const Pyx::PString&,
                                                                                Pyx::EventMsgBase*)) {
    return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<KVRStdInputHandler>(
        Pyx::PString(u"KVRStdInputHandler::OnAppToolStateChanged"), handler, member));
}

bool BelongsTo(const KVRKeymapEvent* event, const Pyx::PString& observerName) {
    const KVRStdInputObserver* observer = event->GetInputObserver();
    return observer != nullptr && observer->GetObserverName() == observerName;
}

bool Matches(const KVRKeymapEvent* event, const Pyx::PString& observerName, uint32_t id) {
    return BelongsTo(event, observerName) && event->GetID() == id;
}

// Calls fn on each entry of a snapshot of the keymap, in priority order.
template <class F>
void ForEachEntry(F fn) {
    // A copy by value, so changes fn makes to the keymap's list don't disturb this walk.
    const KVRExtendedKeymap::EntryList snapshot = KVRStdInputHandler::keymap.GetCombinations();
    for (auto it = snapshot.First(); !it.IsEnd(); ++it)
        fn(*it);
}

// Calls fn on an event and every event of its redirect chain.
template <class F>
void ForEachOnChain(KVRKeymapEvent* event, F fn) {
    // The next link is read after fn returns, so fn must leave the event alive and its chain
    // intact.
    for (KVRKeymapEvent* e = event; e != nullptr; e = e->GetRemap())
        fn(e);
}

void Send(const Pyx::PString& name, Pyx::EventSchedule schedule) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(name, schedule, &info, noKey, nullptr);
}

}  // namespace

KVRStdInputHandler::KVRStdInputHandler(KVRInput* input) : input_(input) {
    Pyx::EventSystem::GetSingleton()->ExpressInterest(
        KVRAppMsg::ToolStateChanged, ToolStateCallback(this, &KVRStdInputHandler::OnAppToolStateChanged), true);
    if (input_ != nullptr)
        input_->AddObserver(this, KVRInput::Tool);
    state_ = InputStateDefault;
}

KVRStdInputHandler::~KVRStdInputHandler() {
    // Reads the pointer itself and skips the revoke when there is no event system.
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton)
        events->RevokeInterest(KVRAppMsg::ToolStateChanged,
                               ToolStateCallback(this, &KVRStdInputHandler::OnAppToolStateChanged));
}

void KVRStdInputHandler::OnAppToolStateChanged(const Pyx::PString&, Pyx::EventMsgBase*) {
    if (input_ == nullptr)
        return;
    KVREventObserver* current = input_->GetObserver(KVRInput::Tool);
    if (current != nullptr && current->GetActive())
        return;
    input_->AddObserver(this, KVRInput::Tool);
}

bool KVRStdInputHandler::HandleInput(KVRKeystateManager* keys, const KVRMouseState& mouse, float dt) {
    const bool handled = keymap.UpdateState(this, keys, mouse, dt);
    // The copy fixes who may be called this frame, and the live list is asked again before each
    // call: if A removes B from A, B, C, then C is still called but B isn't. An observer added
    // meanwhile waits for the next call.
    const Pyx::Array<KVRStdInputObserver*> observers = handleInputObservers_;  // one may leave meanwhile
    for (uint32_t i = 0; i < observers.GetCount(); ++i)
        if (!handleInputObservers_.Find(observers[i]).IsNull())
            observers[i]->HandleInput(keys, mouse, dt);
    return handled;
}

bool KVRStdInputHandler::HandleKeymapEvent(KVRKeymapEvent* event, KVRInputCombination::InputCombinationState state,
                                           const KVRMouseState& mouse, float dt) {
    if (event == nullptr)
        return false;
    // Releases pass even here, so an observer that saw a press can also learn of its end. If the
    // user interface or its mouse is missing, delivery goes on.
    if (!simulating_ && state != KVRInputCombination::Released && input_ != nullptr && input_->IsCursorOverUI()) {
        const Pyx::InputUIExtension* ui = input_->GetInputUI();
        const Pyx::MouseDevice* device = ui != nullptr ? ui->GetMouse() : nullptr;
        if (device != nullptr && (device->IsButtonPressed(Pyx::ButtonLeft) || device->IsButtonPressed(Pyx::ButtonRight) ||
                                  device->IsButtonPressed(Pyx::ButtonMiddle)))
            return false;
    }
    // Only the last event's disabled state counts: with A redirected to B, disabling A alone still
    // delivers B, while disabling B stops the delivery. The observer also receives B, not A.
    KVRKeymapEvent* target = event->GetRedirectedEvent();
    if (target->IsDisabled())
        return false;
    KVRStdInputObserver* observer = target->GetInputObserver();
    if (observer == nullptr)
        return false;
    return observer->OnKeymapEvent(target, state, mouse, dt);
}

void KVRStdInputHandler::Deactivate() {
    // This message is deferred, while the state change below is sent immediately.
    Send(KVRAppMsg::StdInputDeactivated, Pyx::EventScheduleDeferred);
    if (state_ == InputStateNone)
        SetState(InputStateDefault);
    KVREventObserver::Deactivate();
}

void KVRStdInputHandler::SetState(InputState state) {
    if (state == state_)
        return;
    const InputState previous = state_;
    // Stored before the announcement, so a listener that asks GetInputState gets the new state;
    // the old one travels in the payload.
    state_ = state;
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    KVRAppMsgInputStateChanged payload(state, previous);
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
}

bool KVRStdInputHandler::AddKeymap(KVRKeymapEvent* event, const KVRInputCombination& combination, int32_t priority) {
    keymap.AddCombinationNoRef(event, combination, priority);
    return true;
}

// Null and repeated observers are ignored, so one removal is enough however often an observer was
// added.
void KVRStdInputHandler::AddHandleInputObserver(KVRStdInputObserver* observer) {
    if (observer != nullptr && handleInputObservers_.Find(observer).IsNull())
        handleInputObservers_.Add(observer);
}

void KVRStdInputHandler::RemoveHandleInputObserver(KVRStdInputObserver* observer) {
    auto it = handleInputObservers_.Find(observer);
    if (!it.IsNull())
        handleInputObservers_.Remove(it);
}

uint32_t KVRStdInputHandler::GetInputID(const Pyx::PString& keyMapName, KVRStdInputObserver*& observer) const {
    const KVRExtendedKeymap::EntryList& entries = keymap.GetCombinations();
    // The first match wins, looking only at an entry's own event and not at its redirects. Without
    // a match, observer is left untouched.
    for (auto it = entries.First(); !it.IsEnd(); ++it)
        if (it->event->GetKeyMapName() == keyMapName) {
            observer = it->event->GetInputObserver();
            return it->event->GetID();
        }
    return 0xFFFFFFFF;
}

bool KVRStdInputHandler::SimulateKeymapEvent(KeymapIndexCache& cache, KVRInputCombination::InputCombinationState state,
                                             const KVRMouseState& mouse, float dt) {
    // A failed lookup leaves the id at 0xFFFFFFFF, so the next call searches again; after a
    // success the stored id and observer are used without another search.
    if (cache.id == 0xFFFFFFFF)
        cache.id = GetInputID(cache.keyMapName, cache.observer);
    if (cache.id == 0xFFFFFFFF) {
        Channel()->OutputString(Pyx::LogClient::LevelError, u"SimulateKeymapEvent failed to map %s",
                                cache.keyMapName.Text() ? cache.keyMapName.Text() : u"");
        return false;
    }
    Pyx::AutoReference<KVRKeymapEvent> event;
    // A temporary event is delivered instead of the keymap's own, so redirects and disabling
    // applied to that one don't affect it. Attach takes over the initial reference.
    event.Attach(new KVRKeymapEvent(cache.id, cache.keyMapName, cache.observer));
    // Set only around this call, to lift the cursor check in HandleKeymapEvent.
    simulating_ = true;
    const bool result = HandleKeymapEvent(event.Get(), state, mouse, dt);
    simulating_ = false;
    return result;
}

namespace {

// Appends `event` to the chain of every entry that `picked` selects; true when one did.
template <class Pick>
bool MaskWhere(Pick picked, KVRKeymapEvent* event) {
    bool matched = false;
    ForEachEntry([&](const KVRExtendedKeymap::KeymapEntry& entry) {
        if (!picked(entry))
            return;
        matched = true;
        // The same event is appended to each matching entry, so one mask can hang on several
        // chains.
        entry.event->RedirectKey(event);
    });
    // The event's observer learns of the keymap, so that its end removes the redirect.
    if (matched && event != nullptr)
        KVRStdInputHandler::keymap.Enter(event->GetInputObserver());
    return matched;
}

template <class Pick>
void UnmaskWhere(Pick picked, KVRStdInputObserver* observer) {
    ForEachEntry([&](const KVRExtendedKeymap::KeymapEntry& entry) {
        if (picked(entry))
            entry.event->UndirectKey(observer);
    });
}

// The returned test refers to the caller's name without copying it, so it must be used while that
// string exists; the id is copied.
auto ByName(const Pyx::PString& observerName, uint32_t id) {
    return [&observerName, id](const KVRExtendedKeymap::KeymapEntry& entry) {
        return Matches(entry.event, observerName, id);
    };
}

auto ByCombination(const KVRInputCombination& combination) {
    return [&combination](const KVRExtendedKeymap::KeymapEntry& entry) { return *entry.combination == combination; };
}

}  // namespace

// Tests the entry's own event only, whereas disabling by name also finds events further along a
// chain.
bool KVRStdInputHandler::MaskKeyMapping(const Pyx::PString& observerName, uint32_t id, KVRKeymapEvent* event) {
    return MaskWhere(ByName(observerName, id), event);
}
bool KVRStdInputHandler::MaskKeyMapping(const KVRInputCombination& combination, KVRKeymapEvent* event) {
    return MaskWhere(ByCombination(combination), event);
}
void KVRStdInputHandler::UnmaskKeyMapping(const Pyx::PString& observerName, uint32_t id, KVRStdInputObserver* observer) {
    UnmaskWhere(ByName(observerName, id), observer);
}
void KVRStdInputHandler::UnmaskKeyMapping(const KVRInputCombination& combination, KVRStdInputObserver* observer) {
    UnmaskWhere(ByCombination(combination), observer);
}

namespace {

void Disable(KVRKeymapEvent* e) { e->DisableKeymap(); }
void Enable(KVRKeymapEvent* e) { e->EnableKeymap(); }

// Changes every event, along the chain of every entry that `entryPicked`
// selects, that `eventPicked` selects.
template <class EntryPick, class EventPick>
void ChangeChains(EntryPick entryPicked, EventPick eventPicked, void (*change)(KVRKeymapEvent*)) {
    // Two tests apply in turn, first to the entry and then to the events on its chain. An event
    // hanging on two chains is changed twice, so a disable is balanced by an equal enable as long
    // as the chains stay the same in between.
    ForEachEntry([&](const KVRExtendedKeymap::KeymapEntry& entry) {
        if (entryPicked(entry))
            ForEachOnChain(entry.event, [&](KVRKeymapEvent* e) {
                if (eventPicked(e))
                    change(e);
            });
    });
}

// Accepts every entry and tests along the chain, so a masking event is found under its own
// observer's name even if the entry belongs to another.
void ChangeByName(const Pyx::PString& observerName, uint32_t id, void (*change)(KVRKeymapEvent*)) {
    ChangeChains([](const auto&) { return true; }, [&](const KVRKeymapEvent* e) { return Matches(e, observerName, id); },
                 change);
}

// Reaches the whole chain whoever owns the events: if A has B appended, both are changed.
void ChangeByCombination(const KVRInputCombination& combination, void (*change)(KVRKeymapEvent*)) {
    ChangeChains(ByCombination(combination), [](const KVRKeymapEvent*) { return true; }, change);
}

void ChangeObserver(const Pyx::PString& observerName, void (*change)(KVRKeymapEvent*)) {
    ChangeChains([](const auto&) { return true; }, [&](const KVRKeymapEvent* e) { return BelongsTo(e, observerName); },
                 change);
}

}  // namespace

void KVRStdInputHandler::DisableKeymapping(const Pyx::PString& observerName, uint32_t id) {
    ChangeByName(observerName, id, Disable);
}
void KVRStdInputHandler::EnableKeymapping(const Pyx::PString& observerName, uint32_t id) {
    ChangeByName(observerName, id, Enable);
}
void KVRStdInputHandler::DisableKeymapping(const KVRInputCombination& combination) {
    ChangeByCombination(combination, Disable);
}
void KVRStdInputHandler::EnableKeymapping(const KVRInputCombination& combination) {
    ChangeByCombination(combination, Enable);
}
// Affects only events in the keymap at the time of the call; a binding added afterwards isn't
// touched.
void KVRStdInputHandler::DisableObserver(const Pyx::PString& observerName) { ChangeObserver(observerName, Disable); }
void KVRStdInputHandler::EnableObserver(const Pyx::PString& observerName) { ChangeObserver(observerName, Enable); }
