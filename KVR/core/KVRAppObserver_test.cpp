/*
 * Drives the application observer at three levels: input frames through the keymap, single events
 * handed straight to the handler, and the size of the keymap itself. The keymap belongs to the
 * process and is filled by the first observer built, which shapes the tests: one starts with an
 * observer that leaves a button held, and the count runs in child processes. The event table
 * changes display, renderer and task state as it goes, so its rows build on one another.
 */
#include "KVR/core/KVRAppObserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "KVR/core/KVRInput_testing.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxDiagnostics/PyxDebugControl.h"

namespace {

using kvr_testing::InputRig;
using C = KVRInputCombination;

// The application observer, recording the events its keymap hands it.
struct WatchedAppObserver : KVRAppObserver {
    // Records the id first and then forwards, so the base class still decides the result.
    bool HandleKeymapEvent(KVRKeymapEvent* e, C::InputCombinationState s, const KVRMouseState& m, float dt) override {
        ids.push_back(e->GetID());
        return KVRAppObserver::HandleKeymapEvent(e, s, m, dt);
    }
    std::vector<uint32_t> ids;
};

TEST(KVRAppObserverTest, KeysAndButtonsAreSeenButLeftToTheOthers) {
    {
        // An earlier observer of the process's keymap that ends with a button held: the
        // next one never sees that button released.
        InputRig earlierRig;
        WatchedAppObserver earlier;
        earlierRig.Frame("+b0");
        earlier.HandleInput(earlierRig.keys, KVRMouseState(), 0.1f);
        ASSERT_EQ(earlier.ids, std::vector<uint32_t>{2});
    }
    InputRig rig;
    WatchedAppObserver observer;
    EXPECT_TRUE(observer.GetActive());
    // In the scripts plus presses and minus releases, k is a key and b a mouse button. Releases
    // are reported as well: "-b0 +b1" gives 2 twice, once for letting button 0 go and once for
    // pressing button 1, while "-b1 +b2" gives it once because button 2 is in no combination.
    const struct {
        const char* input;
        std::vector<uint32_t> ids;
    } frames[] = {{"+k20", {1}}, {"-k20", {1}}, {"", {}}, {"+b0", {2}}, {"-b0 +b1", {2, 2}}, {"-b1 +b2", {2}}};
    for (const auto& f : frames) {
        observer.ids.clear();
        rig.Frame(f.input);
        EXPECT_FALSE(observer.HandleInput(rig.keys, KVRMouseState(), 0.1f)) << f.input;
        EXPECT_EQ(observer.ids, f.ids) << f.input;
        rig.EndFrame();
    }
}

TEST(KVRAppObserverTest, EventsAndTheirActions) {
    kvr_testing::InputModel model;
    model.task.initState = KVRTask::kInitStateInitialised;
    Pyx::Display* display = model.kernel.GetDisplay();
    Pyx::DebugControl* debug = Pyx::DebugControl::CreateDebugControl(&model.kernel);
    KVRRendererOriginal* renderer = KVRRendererOriginal::Get();
    KVRHome* home = model.world.GetHome();
    KVRAppObserver observer;

    // Hands the handler an event with a chosen id and state, bypassing the keymap, so ids without
    // a combination can be tested too.
    auto deliver = [&](uint32_t id, C::InputCombinationState state) {
        Pyx::AutoReference<KVRKeymapEvent> event;
        event.Attach(new KVRKeymapEvent(id, Pyx::PString(u""), nullptr));
        return observer.HandleKeymapEvent(event.Get(), state, KVRMouseState(), 0.1f);
    };
    auto normals = [&] {
        return std::string(display->GetVertexNormalsMode() ? "V" : "-") + (display->GetTriangleNormalsMode() ? "T" : "-");
    };
    const bool occlusionBefore = renderer->GetOcclusionEnabled();
    // The order matters. Three presses of 5 walk the normals from V- over -T to --, the three
    // deliveries of 12 flip occlusion each time whatever the state, 10 removes the snapshot that 9
    // took, and 0 is tried as Held before the press that asks to quit.
    const struct {
        uint32_t id;
        C::InputCombinationState state;
        bool handled;
        std::function<void()> check;
    } rows[] = {
        {1, C::Pressed, false, [] {}},
        {2, C::Pressed, false, [] {}},
        {3, C::Pressed, true, [] {}},
        {8, C::Held, true, [] {}},
        {5, C::Pressed, true, [&] { EXPECT_EQ(normals(), "V-"); }},
        {5, C::Held, true, [&] { EXPECT_EQ(normals(), "V-"); }},
        {5, C::Pressed, true, [&] { EXPECT_EQ(normals(), "-T"); }},
        {5, C::Pressed, true, [&] { EXPECT_EQ(normals(), "--"); }},
        {6, C::Pressed, true, [&] { EXPECT_TRUE(display->GetLocalAxesMode()); }},
        {7, C::Pressed, true, [&] { EXPECT_TRUE(debug->IsRenderStatsShown()); }},
        {7, C::Released, true, [&] { EXPECT_TRUE(debug->IsRenderStatsShown()); }},
        {12, C::Pressed, true, [&] { EXPECT_NE(renderer->GetOcclusionEnabled(), occlusionBefore); }},
        {12, C::Held, true, [&] { EXPECT_EQ(renderer->GetOcclusionEnabled(), occlusionBefore); }},
        {12, C::Released, true, [&] { EXPECT_NE(renderer->GetOcclusionEnabled(), occlusionBefore); }},
        {9, C::Pressed, false, [&] { EXPECT_EQ(home->GetCameraSnapshots(), std::vector<std::u16string>{u"test"}); }},
        {10, C::Pressed, false, [&] { EXPECT_TRUE(home->GetCameraSnapshots().empty()); }},
        {0, C::Held, true, [&] { EXPECT_FALSE(model.task.quitRequested.load()); }},
        {0, C::Pressed, true, [&] { EXPECT_TRUE(model.task.quitRequested.load()); }},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(deliver(row.id, row.state), row.handled) << row.id;
        row.check();
    }

    std::vector<std::u16string> lines;
    Pyx::Log::SetConsole([&](std::u16string_view line) { lines.emplace_back(line); });
    EXPECT_FALSE(deliver(99, C::Pressed));
    // Detached before the assertion below, which may leave the test early: the console callback
    // refers to the local lines.
    Pyx::Log::SetConsole(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"KVRAppObserver::HandleKeymapEvent(..): Unknown event 99"), std::u16string::npos);
    renderer->SetOcclusionEnabled(occlusionBefore);
    Pyx::DebugControl::DestroyDebugControl();
    Pyx::EventSystem::GetSingleton()->ProcessQueue();  // the quit's announcement
}

// The keymap is built once per process, so each case runs in a fresh process.
void CountKeymapEntries(const char16_t* options, uint32_t expected) {
    kvr_testing::InputModel model;
    model.os.GetOptions().Init(u"Tarnwick", options);
    KVRAppObserver observer;
    // The exit code carries the answer out of the child process. With the option there are 4
    // entries: any key, two mouse buttons and the occlusion toggle; without it there are 3.
    std::exit(KVRAppObserver::GetKeymap().GetCombinations().GetCount() == expected ? 0 : 1);
}

TEST(KVRAppObserverDeathTest, OcclusionToggleOnlyWithItsOption) {
    // The threadsafe style runs the test program anew for the child, so the keymap starts unfilled
    // there; a plain fork would inherit one filled by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CountKeymapEntries(u"-AllowOcclusionToggle", 4), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(CountKeymapEntries(u"-windowed", 3), ::testing::ExitedWithCode(0), "");
}

}  // namespace
