/*
 * Runs scripted key presses through a KVRStdInputHandler and checks which observer receives which
 * event id, and in what order. A typical test adds bindings, calls Frame with words such as "+k20"
 * for key 20 going down and "-k20" for it coming up, then compares what Take returns. The
 * fixture's two observers write to one log, so the order of deliveries between them shows as well.
 * The keymap is static and shared by the tests, so the fixture also checks that each one leaves it
 * empty.
 */
#include "KVR/core/KVRStdInputHandler.h"

#include <gtest/gtest.h>

#include <memory>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRInput_testing.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

using kvr_testing::InputRig;
using kvr_testing::NewEvent;
using kvr_testing::Received;
using kvr_testing::RecordingObserver;
using C = KVRInputCombination;
constexpr int N = -1;

const C kKey20(0, 20, N, N, N, N);
const C kKey21(0, 21, N, N, N, N);

// A standard input handler without an input manager, over the program's keymap,
// with the engine's devices feeding the key states.
class StdInputHandlerTest : public ::testing::Test {
protected:
    // Destroyed last: by then the observers have taken their bindings with them.
    struct EmptyAtEnd {
        // Members are destroyed in reverse order of declaration, so this one must stay the first
        // in the fixture. A binding left in the static keymap would still be there when the next
        // test starts.
        ~EmptyAtEnd() { EXPECT_EQ(KVRStdInputHandler::keymap.GetCombinations().GetCount(), 0u); }
    } emptyAtEnd;

    // One frame of input through the handler; returns whether a binding was handled.
    bool Frame(const std::string& words) {
        rig.Frame(words);
        const bool handled = handler.HandleInput(rig.keys, KVRMouseState(), 0.1f);
        rig.EndFrame();
        return handled;
    }
    // Leaves the log empty, so each comparison covers only the deliveries since the previous Take.
    std::vector<Received> Take() { return std::exchange(log, {}); }

    InputRig rig;
    KVRStdInputHandler handler{nullptr};
    // Declared before the observers because they keep its address; it is then destroyed after
    // them.
    std::vector<Received> log;
    RecordingObserver camera{u"Camera", &log};
    RecordingObserver tool{u"Tool", &log};
};

TEST_F(StdInputHandlerTest, MaskingRedirectingAndUnmasking) {
    handler.AddKeymap(NewEvent(1, u"ID_Orbit", &camera), kKey20, 10);
    Pyx::AutoReference<KVRKeymapEvent> first, second;
    // The test keeps its own reference to each mask, unlike the bindings, whose reference goes to
    // the handler with AddKeymap.
    first.Attach(NewEvent(7, u"ID_Move", &tool));
    second.Attach(NewEvent(8, u"ID_Rotate", &tool));

    EXPECT_FALSE(handler.MaskKeyMapping(Pyx::PString(u"Camera"), 2, first.Get()));  // no such binding
    EXPECT_TRUE(handler.MaskKeyMapping(Pyx::PString(u"Camera"), 1, first.Get()));
    EXPECT_TRUE(handler.MaskKeyMapping(kKey20, second.Get()));
    EXPECT_TRUE(Frame("+k20"));
    EXPECT_EQ(Take(), (std::vector<Received>{{"Tool", 8, C::Pressed}}));  // the last mask added wins

    // Both masks belong to Tool and the call names only the observer. Event 7, added first, goes
    // and 8 stays, so the release of the key still arrives as 8.
    handler.UnmaskKeyMapping(Pyx::PString(u"Camera"), 1, &tool);  // first of Tool's events leaves
    EXPECT_TRUE(Frame("-k20"));
    EXPECT_EQ(Take(), (std::vector<Received>{{"Tool", 8, C::Released}}));
    // With 8 gone as well nothing redirects the binding, and Camera gets its own event 1 again.
    handler.UnmaskKeyMapping(kKey20, &tool);
    EXPECT_TRUE(Frame("+k20"));
    EXPECT_EQ(Take(), (std::vector<Received>{{"Camera", 1, C::Pressed}}));
    Frame("-k20");
}

TEST_F(StdInputHandlerTest, MaskingABindingWithTwoCombinationsEnds) {
    KVRKeymapEvent* exit = NewEvent(1, u"ID_Exit", &camera);
    exit->AddReference();  // one for each binding
    handler.AddKeymap(exit, kKey20, 10);
    handler.AddKeymap(exit, kKey21, 10);
    Pyx::AutoReference<KVRKeymapEvent> mask;
    mask.Attach(NewEvent(5, u"ID_Confirm", &tool));

    // Name and id match the same event twice, once under each key. If the second match hung the
    // mask on the end of the redirect chain, the mask would point to itself and following the
    // chain would not end; hence the check that its own remap is null.
    EXPECT_TRUE(handler.MaskKeyMapping(Pyx::PString(u"Camera"), 1, mask.Get()));
    EXPECT_EQ(exit->GetRemap(), mask.Get());
    EXPECT_EQ(mask->GetRemap(), nullptr);
    // The redirect sits on the event and not on a combination, so key 21 is masked just as key 20
    // is.
    EXPECT_TRUE(Frame("+k21"));
    EXPECT_EQ(Take(), (std::vector<Received>{{"Tool", 5, C::Pressed}}));
    Frame("-k21");
    handler.UnmaskKeyMapping(Pyx::PString(u"Camera"), 1, &tool);
    EXPECT_EQ(exit->GetRemap(), nullptr);
}

TEST_F(StdInputHandlerTest, DisablingByNameCombinationAndObserver) {
    KVRKeymapEvent* orbit = NewEvent(1, u"ID_Orbit", &camera);
    orbit->AddReference();
    handler.AddKeymap(orbit, kKey20, 10);
    handler.AddKeymap(orbit, kKey21, 10);
    handler.AddKeymap(NewEvent(2, u"ID_Pick", &tool), C(0, 22, N, N, N, N), 10);
    const Pyx::PString cameraName(u"Camera");

    // The steps build on each other, because disabling is counted and the counts carry over. For
    // Orbit, bound to keys 20 and 21, the disable by name counts to 2, the enable through key 20
    // leaves 1 and the one through key 21 leaves 0. Moving or removing a step changes what the
    // later ones expect.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool delivered20, delivered22;
    } steps[] = {
        {"everything enabled", [] {}, true, true},
        {"by name and id: reached through two entries, counted twice",
         [&] { handler.DisableKeymapping(cameraName, 1); }, false, true},
        {"one enable through one combination is not enough", [&] { handler.EnableKeymapping(kKey20); }, false, true},
        {"a second one clears it", [&] { handler.EnableKeymapping(kKey21); }, true, true},
        {"by name and id, enabled the same way", [&] {
             handler.DisableKeymapping(cameraName, 1);
             handler.EnableKeymapping(cameraName, 1);
         }, true, true},
        {"by combination", [&] { handler.DisableKeymapping(kKey20); }, false, true},
        {"enabled by combination", [&] { handler.EnableKeymapping(kKey20); }, true, true},
        {"a whole observer", [&] { handler.DisableObserver(Pyx::PString(u"Tool")); }, true, false},
        {"extra enables stop at 0", [&] {
             handler.EnableObserver(Pyx::PString(u"Tool"));
             handler.EnableObserver(Pyx::PString(u"Tool"));
         }, true, true},
    };
    for (const Step& s : steps) {
        s.change();
        // Both keys go down and up again within the step, so no held key reaches the next one.
        Frame("+k20 +k22");
        Frame("-k20 -k22");
        const auto got = Take();
        // A press or a release is enough to count as delivered, so a disabled binding has to stay
        // silent for both.
        const bool got20 = std::any_of(got.begin(), got.end(), [](const Received& r) { return r.id == 1; });
        const bool got22 = std::any_of(got.begin(), got.end(), [](const Received& r) { return r.id == 2; });
        EXPECT_EQ(got20, s.delivered20) << s.what;
        EXPECT_EQ(got22, s.delivered22) << s.what;
    }
}

TEST_F(StdInputHandlerTest, SimulatingBindingsByName) {
    std::vector<std::u16string> lines;
    Pyx::Log::SetConsole([&](std::u16string_view line) { lines.emplace_back(line); });
    KVRStdInputHandler::KeymapIndexCache unknown(KVRStdInputHandler::sID_Exit);
    EXPECT_FALSE(handler.SimulateKeymapEvent(unknown, C::Released, KVRMouseState(), 0.1f));
    // A failed lookup leaves the id at 0xFFFFFFFF; a successful one stores the id of the binding
    // found, 4 further down.
    EXPECT_EQ(unknown.id, 0xFFFFFFFFu);
    // The console callback refers to the local lines, so it is removed before the ASSERT below,
    // which leaves the test at once when it fails.
    Pyx::Log::SetConsole(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"SimulateKeymapEvent failed to map ID_Exit"), std::u16string::npos);

    handler.AddKeymap(NewEvent(4, u"ID_Exit", &camera), kKey20, 10);
    KVRStdInputHandler::KeymapIndexCache cache(KVRStdInputHandler::sID_Exit);
    // No key is down here: the event goes straight to the binding's observer with the action
    // given.
    EXPECT_TRUE(handler.SimulateKeymapEvent(cache, C::Released, KVRMouseState(), 0.1f));
    EXPECT_EQ(cache.id, 4u);
    // A binding of the same name ahead of it now does not change a resolved cache.
    handler.AddKeymap(NewEvent(6, u"ID_Exit", &tool), kKey21, 1);
    EXPECT_TRUE(handler.SimulateKeymapEvent(cache, C::Pressed, KVRMouseState(), 0.1f));
    EXPECT_EQ(Take(), (std::vector<Received>{{"Camera", 4, C::Released}, {"Camera", 4, C::Pressed}}));

    // A new cache resolves to the binding now first in priority order.
    KVRStdInputHandler::KeymapIndexCache again(KVRStdInputHandler::sID_Exit);
    // Priority 1 comes ahead of 10, so the name now leads to event 6 although 4 was added first.
    EXPECT_TRUE(handler.SimulateKeymapEvent(again, C::Pressed, KVRMouseState(), 0.1f));
    EXPECT_EQ(Take(), (std::vector<Received>{{"Tool", 6, C::Pressed}}));
}

TEST_F(StdInputHandlerTest, EventsWithoutObserverAndObserversThatLeave) {
    // A binding of no observer answers false and delivers nothing.
    Pyx::AutoReference<KVRKeymapEvent> orphan;
    orphan.Attach(NewEvent(3, u"ID_Orphan", nullptr));
    EXPECT_FALSE(handler.HandleKeymapEvent(orphan.Get(), C::Pressed, KVRMouseState(), 0.1f));

    // Camera's binding is masked by an event of a short-lived observer, which
    // Tool's binding, delivered first, destroys: the redirect leaves with it.
    handler.AddKeymap(NewEvent(3, u"ID_Select", &tool), kKey20, 5);
    handler.AddKeymap(NewEvent(1, u"ID_Orbit", &camera), kKey20, 10);
    auto transient = std::make_unique<RecordingObserver>(u"Transient", &log);
    KVRKeymapEvent* mask = NewEvent(2, u"ID_Grab", transient.get());
    EXPECT_TRUE(handler.MaskKeyMapping(Pyx::PString(u"Camera"), 1, mask));
    // Runs for the release too; resetting the pointer a second time does nothing.
    tool.onEvent = [&](KVRKeymapEvent*) { transient.reset(); };
    EXPECT_TRUE(Frame("+k20"));
    mask->ReleaseReference();
    EXPECT_TRUE(Frame("-k20"));
    // Camera receives its own event 1 already in the frame that destroyed the mask's observer, and
    // id 2 never appears.
    EXPECT_EQ(Take(), (std::vector<Received>{{"Tool", 3, C::Pressed},
                                             {"Camera", 1, C::Pressed},
                                             {"Tool", 3, C::Released},
                                             {"Camera", 1, C::Released}}));
}

TEST_F(StdInputHandlerTest, InputStateChangesAreAnnounced) {
    std::vector<std::pair<int, int>> changes;
    struct Listener {
        std::vector<std::pair<int, int>>* changes;
        void On(const Pyx::PString&, Pyx::EventMsgBase* payload) {
            // The cast is unchecked and relies on the callback being registered for
            // InputStateChanged alone.
            auto* p = static_cast<KVRAppMsgInputStateChanged*>(payload);
            changes->emplace_back(p->newState, p->previousState);
        }
    } listener{&changes};
    Pyx::EventCallBackExternal callback(
        new Pyx::EventCallCppP<Listener>(Pyx::PString(u"Listener::On"), &listener, &Listener::On));
    auto* events = Pyx::EventSystem::GetSingleton();
    events->ExpressInterest(KVRAppMsg::InputStateChanged, callback, true);

    handler.SetState(KVRStdInputHandler::InputStateDefault);  // no change, nothing sent
    handler.SetState(static_cast<KVRStdInputHandler::InputState>(4));
    handler.Deactivate();  // keeps 4
    handler.SetState(KVRStdInputHandler::InputStateNone);
    handler.Activate();
    handler.Deactivate();  // 0 becomes 1
    EXPECT_FALSE(handler.GetActive());
    EXPECT_EQ(handler.GetInputState(), KVRStdInputHandler::InputStateDefault);
    // The callback points to a listener on this test's stack, so the interest must be withdrawn
    // before the test returns.
    events->RevokeInterest(KVRAppMsg::InputStateChanged, callback);
    events->ProcessQueue();  // the deferred deactivation notices
    // Pairs are new state, then previous state: 1 to 4, 4 to 0, and 0 to 1 from the last
    // Deactivate. The first SetState and the Deactivate that keeps 4 add none.
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{4, 1}, {0, 4}, {1, 0}}));
}

TEST_F(StdInputHandlerTest, HandleInputObserversSeeEveryFrame) {
    struct Raw : RecordingObserver {
        using RecordingObserver::RecordingObserver;
        void HandleInput(KVRKeystateManager* keys, const KVRMouseState&, float) override { frames += keys != nullptr; }
        int frames = 0;
    } raw(u"Raw", &log);
    handler.AddHandleInputObserver(&raw);
    handler.AddHandleInputObserver(&raw);  // listed once
    Frame("");
    Frame("+k5");
    handler.RemoveHandleInputObserver(&raw);
    Frame("-k5");
    // Were the observer listed twice, the first two frames would count 4, and one removal would
    // leave an entry to count the third.
    EXPECT_EQ(raw.frames, 2);
}

}  // namespace
