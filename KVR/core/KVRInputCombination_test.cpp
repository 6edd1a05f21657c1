#include "KVR/core/KVRInputCombination.h"

#include <gtest/gtest.h>

#include "KVR/core/KVRInput_testing.h"

namespace {

using kvr_testing::InputRig;
using C = KVRInputCombination;

constexpr int N = -1;  // no button
constexpr int kShift = Pyx::KeyLeftShift, kShift2 = Pyx::KeyRightShift, kCtrl = Pyx::KeyLeftControl,
              kCtrl2 = Pyx::KeyRightControl, kAlt = Pyx::KeyLeftAlt;

char Letter(C::InputCombinationState s) { return "PHRI"[s]; }

struct Frame {
    const char* input;  // words for kvr_testing::Script
    char expected;      // P pressed, H held, R released, I idle
};

struct Case {
    const char* what;
    C combination;
    std::vector<Frame> frames;
};

// Each case starts with all keys up; a frame delivers its input through the
// engine's devices, evaluates the combination once and ends the frame.
TEST(KVRInputCombinationTest, StatesOverFrames) {
    const Case cases[] = {
        {"one key: down, held, released", C(0, 20, N, N, N, N),
         {{"+k20", 'P'}, {"", 'H'}, {"-k20", 'R'}, {"", 'I'}}},
        {"down and up within one frame", C(0, 20, N, N, N, N), {{"+k20 -k20", 'P'}, {"", 'R'}, {"", 'I'}}},
        {"released straight into pressed", C(0, 20, N, N, N, N), {{"+k20", 'P'}, {"-k20 +k20", 'H'}}},
        {"an auto-repeat does not start it", C(1, 20, N, N, N, N),
         {{"+k43 +k20", 'I'}, {"-k43 +k20", 'I'}, {"-k20", 'I'}, {"+k20", 'P'}}},
        {"two keys in one frame", C(0, 20, 21, N, N, N, N), {{"+k20 +k21", 'P'}, {"-k21", 'R'}}},
        {"second key a frame later does not fire", C(0, 20, 21, N, N, N, N), {{"+k20", 'I'}, {"+k21", 'I'}}},
        {"modifier only, either Shift key", C(0, kShift, N, N, N, N),
         {{"+k55", 'P'}, {"+k43", 'H'}, {"-k55", 'H'}, {"-k43", 'R'}}},
        {"modifier held from before still starts it", C(0, kCtrl2, N, N, N, N), {{"+k30", 'P'}}},
        {"Control + key needs Control", C(0, kCtrl, 20, N, N, N, N),
         {{"+k20", 'I'}, {"-k20", 'I'}, {"+k30 +k20", 'P'}, {"-k30", 'R'}}},
        {"Control + key pressed and let go within one frame", C(0, kCtrl, 20, N, N, N, N),
         {{"+k30 +k20 -k20 -k30", 'P'}, {"", 'R'}, {"", 'I'}}},
        {"restriction 0 lets Control through", C(0, 20, N, N, N, N), {{"+k30 +k20", 'P'}}},
        {"restriction 1 does not", C(1, 20, N, N, N, N), {{"+k30 +k20", 'I'}}},
        {"restriction 0x04 allows Control", C(C::AllowControl, 20, N, N, N, N), {{"+k92 +k20", 'P'}}},
        {"restriction 0x04 still refuses Alt", C(C::AllowControl, 20, N, N, N, N), {{"+k57 +k20", 'I'}}},
        {"an extra modifier ends it", C(1, 20, N, N, N, N), {{"+k20", 'P'}, {"+k43", 'R'}, {"-k43", 'I'}}},
        {"any key", C(0, Pyx::KeyAny, N, N, N, N),
         {{"+k7", 'P'}, {"+k8", 'H'}, {"-k7", 'H'}, {"-k8", 'R'}, {"+k1", 'P'}}},
        {"button 0 with restriction 1", C(1, 0, N, N, N),
         {{"+b0", 'P'}, {"", 'H'}, {"-b0", 'R'}, {"", 'I'}}},
        {"a button already down starts it", C(1, 1, N, N, N), {{"+b1 +k43", 'I'}, {"-k43", 'P'}, {"-b1", 'R'}}},
        {"restriction 1: button 3 held blocks", C(1, 0, N, N, N), {{"+b3", 'I'}, {"+b0", 'I'}, {"-b3", 'P'}}},
        {"restriction 0x7E still blocks button 4", C(0x7E, 20, N, N, N, N), {{"+b4 +k20", 'I'}}},
        {"restriction 0x20 allows button 0", C(C::AllowButton0, 20, N, N, N, N), {{"+b0 +k20", 'P'}}},
        {"required button 2 must be down", C(0, 20, 2, N, N, N), {{"+k20", 'I'}, {"-k20", 'I'}, {"+b2 +k20", 'P'}}},
        {"Shift + Alt + button 1", C(1, kShift, kAlt, 1, N, N, N),
         {{"+k43 +b1", 'I'}, {"+k57", 'P'}, {"-k43", 'R'}}},
        {"a key outside the codes never fires", C(0, 200, N, N, N, N), {{"+k107", 'I'}}},
    };
    for (const Case& c : cases) {
        InputRig rig;
        C combination(c.combination);
        std::string got, want;
        for (const Frame& f : c.frames) {
            rig.Frame(f.input);
            got += Letter(combination.UpdateState(rig.keys));
            want += f.expected;
            rig.EndFrame();
        }
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST(KVRInputCombinationTest, EqualityAndCopies) {
    // Modifiers become required bits: either key of a pair gives the same combination.
    EXPECT_TRUE(C(0, kShift, 20, N, N, N, N) == C(0, kShift2, 20, N, N, N, N));
    EXPECT_TRUE(C(0, kCtrl, 20, N, N, N, N) == C(0, 20, kCtrl2, N, N, N, N));
    // Buttons above 4 are not compared; the required bits of 0-4 are.
    EXPECT_TRUE(C(0, 20, 5, N, N, N) == C(0, 20, 6, N, N, N));
    EXPECT_FALSE(C(0, 20, 0, N, N, N) == C(0, 20, 1, N, N, N));
    EXPECT_FALSE(C(0, 20, 21, N, N, N, N) == C(0, 21, 20, N, N, N, N));  // key order counts
    EXPECT_FALSE(C(0, 20, N, N, N, N) == C(1, 20, N, N, N, N));
    EXPECT_FALSE(C(0, 20, N, N, N, N) == C(0, 20, 20, N, N, N, N));  // duplicates are kept

    InputRig rig;
    C active(0, 20, N, N, N, N);
    rig.Frame("+k20");
    ASSERT_EQ(active.UpdateState(rig.keys), C::Pressed);
    const C copy(active);
    EXPECT_FALSE(copy.IsActive());  // a copy starts idle
    C assigned;
    assigned = active;
    EXPECT_TRUE(assigned.IsActive());
    EXPECT_TRUE(copy == active);
}

}  // namespace
