/*
 * Checks the container's answers against a small model of the program. The fixture joins a model
 * task, world and settings to a KVRInput and hangs the container on the task's core. Tests change
 * a source of state, such as a timer, an option or a scripted key, and then ask again, so an
 * answer kept from an earlier query would show. Scripted keys and mouse moves are followed by
 * UpdatePyxInput, which brings them into the input manager before the question is put.
 */
#include "KVR/services/KVRAppCoreContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRInput_testing.h"
#include "KVR/core/KVRStdInputHandler.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace {

using Pyx::PString;

// A null text becomes "<null>", so a comparison tells it from an empty one.
std::string U8(const PString& text) { return text.IsNull() ? "<null>" : Pyx::Utf16ToUtf8(text.View()); }

// A user interface that covers nothing of the window.
struct NoUI : KVRUIManagerBase {
    bool IsOverUI(const Pyx::Point&) override { return false; }
    void SetFocus(bool) override {}
};

class CoreContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(input.Init(&model.os));
        input.SetUIManager(&ui);
        task.timeSinceAppStartSec = 1;  // keys count once the program runs
        task.input = &input;
        task.core->SetCoreContainer(&container);
    }
    // The download query is static and outlives the fixture. The first test installs a lambda that
    // refers to its own local variable; left in place, it would let a later test read a variable
    // that is gone. The task lets go of the input before Done ends it.
    void TearDown() override {
        task.input = nullptr;
        input.Done();
        KVRAppCoreContainer::SetDownloadQuery({});
    }
    // Words with "+" press a key and words with "-" release it. The update has to follow the
    // script, as it carries the presses into KVRInput.
    void Keys(const std::string& words) {
        kvr_testing::Script(input.GetInput(), words);
        input.UpdatePyxInput();
    }
    // Asked as the home model asks: a key interned from its own text.
    bool State(const char* key) { return task.core->GetCoreContainer()->GetBoolState(PString(std::u16string_view(Pyx::Utf8ToUtf16(key)))); }

    // Declared first because task refers into it and input is built from that task. Members are
    // destroyed in reverse order, so the model outlives both.
    kvr_testing::InputModel model;
    kvr_testing::TestTask& task = model.task;
    KVRInput input{&task};
    NoUI ui;
    KVRAppCoreContainer container;
};

TEST_F(CoreContainerTest, BoolStatesFollowTheTaskTheSettingsAndTheInput) {
    bool downloading = false;
    KVRAppCoreContainer::SetDownloadQuery([&] { return downloading; });
    struct Case {
        const char* key;
        std::function<void()> change;  // makes the answer true
    };
    // The changes pile up: between cases the keys are released, but timers and options stay
    // changed. A new case must therefore still answer false after the changes of the rows above
    // it.
    const Case cases[] = {
        {"IsDownloadingAssets", [&] { downloading = true; }},
        {"WasCancelCurrentOperationRequested", [&] { model.world.GetHome()->SetCancelLoadSave(true); }},
        {"IsInserting", [&] { input.GetStdInputHandler()->SetState(KVRStdInputHandler::InputStateNone); }},
        {"IsMoving", [&] { task.timeSinceLastMove = 1; }},
        {"IsUserIdle", [&] { task.timeSinceLastInput = 1; }},
        {"IsFreeDragging", [&] { Keys("+k30"); }},
        {"CORE_STATE_ROOM_CUTS_OTHERS", [&] { Keys("+k30"); }},
        {"IsGroupPaintActive", [&] { Keys("+k43"); }},
        {"CORE_STATE_WRENCH_REMOVE_COMPONENT", [&] { Keys("+k57"); }},
        {"ValidateShaders", [&] { model.os.GetOptions().ProcessRaw(u"-CompileFx"); }},
        {"UseRadiosityWhenLightmapping", [&] { model.config.GetOptions().UseRadiosity = true; }},
        {"CaptureVideoFormat", [&] { model.config.GetOptions().CaptureVideoInWebFormat = true; }},
        {"BasementByDefault", [&] { model.config.GetOptions().BasementByDefault = true; }},
        {"InheritUnitSystem", [&] { model.config.GetOptions().InheritUnitSystem = true; }},
    };
    // Everything off first.
    KVROptions& o = model.config.GetOptions();
    o.UseRadiosity = o.CaptureVideoInWebFormat = o.BasementByDefault = o.InheritUnitSystem = false;
    // At zero neither IsMoving nor IsUserIdle is true; one second turns each on in the table
    // above.
    task.timeSinceLastInput = task.timeSinceLastMove = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(State(c.key));
        c.change();
        EXPECT_TRUE(State(c.key));
        // IsFreeDragging and CORE_STATE_ROOM_CUTS_OTHERS both depend on k30, so the second would
        // fail its false check with the key still down.
        Keys("-k30 -k43 -k57");
    }
    for (const char* key : {"CanAutoPlaceDoorsAndWindows", "CanObjectBeSelected", "CanObjectBeUnselected",
                            "CanObjectsBeUnselected"})
        EXPECT_TRUE(State(key)) << key;
    for (const char* key : {"IsLoadingThreadRunning", "InCameraKeyframeMode", "SaveUndoLevelsInHomeFile", "UserName",
                            "isuseridle", "NoSuchState"})
        EXPECT_FALSE(State(key)) << key;
}

TEST_F(CoreContainerTest, IdleStatesTurnOnAfterWholeSeconds) {
    struct Case {
        uint32_t seconds;
        bool idle, shortIdle, medium, longIdle;
    };
    // The rows lie on both sides of each limit: short turns on above 2 seconds, medium above 5 and
    // long above 10, and the limit itself does not count yet. At 6 seconds the first three are
    // true and long is still false.
    const Case cases[] = {{0, false, false, false, false}, {2, true, false, false, false},
                          {3, true, true, false, false},   {5, true, true, false, false},
                          {6, true, true, true, false},    {10, true, true, true, false},
                          {11, true, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        task.timeSinceLastInput = c.seconds;
        EXPECT_EQ(State("IsUserIdle"), c.idle);
        EXPECT_EQ(State("IsUserIdleShort"), c.shortIdle);
        EXPECT_EQ(State("IsUserIdleMedium"), c.medium);
        EXPECT_EQ(State("IsUserIdleLong"), c.longIdle);
    }
}

TEST_F(CoreContainerTest, StringStatesAndDefaults) {
    model.config.GetOptions().Territory = PString(u"New Zealand");
    task.loginUsername = PString(u"maria");
    task.loginID = 42;
    struct Case {
        const char* key;
        bool known;
        const char* value;
    };
    const Case cases[] = {{"HomeTerritory", true, "New Zealand"}, {"UserName", true, "maria"},
                          {"UserID", true, "user_42"},            {"IsUserIdle", false, "fallback"},
                          {"userid", false, "fallback"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts as neither the expected value nor the default. The two unknown keys must return
        // false and still write "fallback" over it.
        PString value(u"old");
        EXPECT_EQ(container.GetStringState(PString(std::u16string_view(Pyx::Utf8ToUtf16(c.key))), value,
                                           PString(u"fallback")),
                  c.known);
        EXPECT_EQ(U8(value), c.value);
    }
    int32_t number = 5;
    float real = 5.0f;
    // "UserID" is known to the string query alone. Both numbers start at 5, so the checks below
    // show that the defaults were written.
    EXPECT_FALSE(container.GetIntState(PString(u"UserID"), number, 7));
    EXPECT_FALSE(container.GetFloatState(PString(u"UserID"), real, 0.5f));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(real, 0.5f);
    EXPECT_EQ(container.GetReserved(), 0);
}

TEST_F(CoreContainerTest, TheMouseRayGoesThroughTheInputsMousePosition) {
    model.world.GetCamera().view = Pyx::Size{1000, 800};
    input.GetInput().MoveMouseTo(500, 400);  // the middle of the view: the line of sight
    input.UpdatePyxInput();
    // The ray checks mean nothing unless the move has arrived, hence the assertion.
    ASSERT_EQ(input.GetMousePosition(), (Pyx::Point{500, 400}));
    Pyx::Ray centre = container.GetMouseRay();
    EXPECT_FLOAT_EQ(centre.origin.y, 1.75f);
    EXPECT_NEAR(centre.direction.x, 0.0f, 1e-6);
    EXPECT_NEAR(centre.direction.y, 0.0f, 1e-6);
    EXPECT_NEAR(centre.direction.z, 1.0f, 1e-6);

    // The top left corner: window y grows downwards and world y upwards, so the ray leans to
    // negative x and positive y.
    input.GetInput().MoveMouseTo(0, 0);
    input.UpdatePyxInput();
    Pyx::Ray corner = container.GetMouseRay();
    EXPECT_LT(corner.direction.x, 0.0f);
    EXPECT_GT(corner.direction.y, 0.0f);
    const Pyx::Vector3& d = corner.direction;
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-6);
}

TEST_F(CoreContainerTest, LocalisedTextsComeFromTheStringTable) {
    EXPECT_EQ(U8(container.GetLocalisedText(171)), U8(KVRTask::GetString(171)));
    // Two empty texts would also pass the comparison above, so the text must have content.
    EXPECT_FALSE(container.GetLocalisedText(171).View().empty());
}

}  // namespace
