#include "standins/PyxControls/PyxInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxOS.h"

namespace {

// Records what it sees and answers with a fixed propagation.
struct Watcher : Pyx::InputUIExtensionObserver {
    Watcher(std::string name, std::vector<std::string>* log, Pyx::InputEvent::Propagation answer = Pyx::InputEvent::Continue)
        : name(std::move(name)), log(log), answer(answer) {}
    Pyx::InputEvent::Propagation OnKeyboardEvent(const Pyx::KeyboardEvent& e) override {
        log->push_back(name + " key " + std::to_string(e.key) + (e.IsDown() ? " down" : " up") +
                       (e.IsRepeat() ? " repeat" : ""));
        return answer;
    }
    Pyx::InputEvent::Propagation OnMouseEvent(Pyx::MouseEvent& e) override {
        log->push_back(name + " mouse " + std::to_string(e.kind) + " b" + std::to_string(e.button) + " at " +
                       std::to_string(e.absX) + "," + std::to_string(e.absY) + " by " + std::to_string(e.relX) + "," +
                       std::to_string(e.relY) + (e.IsDown() ? " down" : ""));
        return answer;
    }
    void OnInputLostEvent() override { log->push_back(name + " lost"); }
    void OnInputGetEvent() override { log->push_back(name + " got"); }
    std::string name;
    std::vector<std::string>* log;
    Pyx::InputEvent::Propagation answer;
};

class PyxInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(input.Init(&os));
        ui = new Pyx::InputUIExtension;
        ASSERT_TRUE(ui->Register(&input));
    }
    void TearDown() override {
        ui->ReleaseReference();
        input.Done();
    }
    Pyx::OS os;
    Pyx::Input input;
    Pyx::InputUIExtension* ui = nullptr;
    std::vector<std::string> log;
};

TEST_F(PyxInputTest, EventsWaitForUpdateAndReachObserversByPriority) {
    Watcher late("late", &log), stopper("stopper", &log, Pyx::InputEvent::Stop), first("first", &log);
    ui->AddObserver(&late, 5);
    ui->AddObserver(&first, 1);
    input.PressKey(20);
    EXPECT_TRUE(log.empty());
    input.Update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"first key 20 down", "late key 20 down"}));
    EXPECT_TRUE(ui->GetKeyboard()->IsKeyPressed(20));
    EXPECT_TRUE(ui->GetKeyboard()->IsKeyPressed(Pyx::KeyAny));

    // An answer other than Continue ends the delivery; a press while down is a repeat.
    log.clear();
    ui->AddObserver(&stopper, 3);
    input.PressKey(20);
    input.ReleaseKey(20);
    input.LoseFocus();
    input.Update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"first key 20 down repeat", "stopper key 20 down repeat", "first key 20 up",
                                             "stopper key 20 up", "first lost", "stopper lost", "late lost"}));
    EXPECT_FALSE(ui->GetKeyboard()->IsKeyPressed(20));
}

TEST_F(PyxInputTest, MouseMovesWithinItsBoundsAndButtonsKeepState) {
    Watcher w("w", &log);
    ui->AddObserver(&w, 1);
    Pyx::MouseDevice* mouse = ui->GetMouse();
    mouse->SetBoundings(0, 0, 99, 49);
    input.MoveMouseTo(90, 40);
    input.MoveMouse(30, 30);  // clamped to (99, 49)
    input.PressButton(1);
    input.TurnWheel(3);
    input.Update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"w mouse 5 b0 at 90,40 by 90,40", "w mouse 5 b0 at 99,49 by 9,9",
                                             "w mouse 1 b1 at 99,49 by 0,0 down", "w mouse 4 b0 at 99,49 by 0,0"}));
    EXPECT_TRUE(mouse->IsButtonPressed(1));
    EXPECT_FALSE(mouse->IsButtonPressed(32));

    ui->Reset();
    EXPECT_FALSE(mouse->IsButtonPressed(1));
    EXPECT_TRUE(mouse->Request(Pyx::MouseDevice::RequestLock, 1));
    EXPECT_TRUE(mouse->IsLocked());
    EXPECT_FALSE(mouse->Request(3, 1));
}

TEST_F(PyxInputTest, DevicesAreEnumeratedByClass) {
    const auto mice = input.EnumerateDevices(Pyx::InputDevice::ClassMouse, 0);
    ASSERT_EQ(mice.size(), 1u);
    EXPECT_EQ(input.GetDevice(mice[0].id), input.GetMouse());
    EXPECT_EQ(input.EnumerateDevices(0, 0).size(), 2u);
    EXPECT_EQ(input.GetDevice(99), nullptr);
    EXPECT_FALSE(ui->Register(&input));  // once only

    Pyx::Input other;
    Pyx::Input::FailNextInit(true);
    EXPECT_FALSE(other.Init(&os));
    EXPECT_TRUE(other.Init(&os));
}

}  // namespace
