#include "KVR/core/KVRKeymap.h"

#include <gtest/gtest.h>

#include <memory>

#include "KVR/core/KVRInput_testing.h"

namespace {

using kvr_testing::InputRig;
using kvr_testing::NewEvent;
using kvr_testing::Received;
using kvr_testing::RecordingObserver;
using C = KVRInputCombination;
constexpr int N = -1;

// Hands every binding to the observer of its event, as the standard input handler does.
struct Dispatcher : KVREventObserver {
    bool HandleKeymapEvent(KVRKeymapEvent* e, C::InputCombinationState s, const KVRMouseState& m, float dt) override {
        KVRKeymapEvent* target = e->GetRedirectedEvent();
        return target->GetInputObserver() && target->GetInputObserver()->OnKeymapEvent(target, s, m, dt);
    }
};

TEST(KVRKeymapTest, DeliversInPriorityOrderKeepingOrderOfAdditionAmongEquals) {
    InputRig rig;
    std::vector<Received> log;
    RecordingObserver o(u"O", &log, false);
    KVRExtendedKeymap keymap;
    // 16 bindings of one key over two blocks; ids count the order of addition.
    const int priorities[] = {5, 1, 5, 3, 1, 5, 3, 1, 5, 3, 1, 5, 3, 1, 5, 0};
    for (uint32_t id = 0; id < 16; ++id)
        keymap.AddCombinationNoRef(NewEvent(id, u"ID_Test", &o), C(0, 20, N, N, N, N), priorities[id]);

    Dispatcher dispatcher;
    rig.Frame("+k20");
    EXPECT_FALSE(keymap.UpdateState(&dispatcher, rig.keys, KVRMouseState(), 0.1f));  // nobody handled it
    std::vector<uint32_t> order;
    for (const Received& r : log)
        order.push_back(r.id);
    EXPECT_EQ(order, (std::vector<uint32_t>{15, 1, 4, 7, 10, 13, 3, 6, 9, 12, 0, 2, 5, 8, 11, 14}));
    EXPECT_EQ(log.front().state, C::Pressed);
}

TEST(KVRKeymapTest, HoldsOneReferencePerEntryAndUnregisterReleasesIt) {
    std::vector<Received> log;
    auto o = std::make_unique<RecordingObserver>(u"O", &log);
    RecordingObserver other(u"Other", &log);
    KVRKeymapEvent* shared = NewEvent(1, u"ID_A", o.get());
    KVRKeymapEvent* mine = NewEvent(2, u"ID_B", &other);
    Pyx::AutoReference<KVRKeymapEvent> watch(shared);  // count 2: creator and watcher
    {
        KVRExtendedKeymap keymap;
        keymap.AddCombination(shared, C(0, 20, N, N, N, N));  // takes a reference: 3
        keymap.AddCombination(shared, C(0, 21, N, N, N, N));  // and another: 4
        keymap.AddCombinationNoRef(mine, C(0, 22, N, N, N, N), 1);
        EXPECT_EQ(shared->GetReferenceCount(), 4);
        EXPECT_EQ(o->GetKeymaps().GetCount(), 1u);  // listed once

        keymap.Unregister(o.get());
        EXPECT_EQ(shared->GetReferenceCount(), 2);
        EXPECT_EQ(keymap.GetCombinations().GetCount(), 1u);
        shared->ReleaseReference();  // the creator's
    }
    // The keymap went first: neither observer still lists it.
    EXPECT_EQ(o->GetKeymaps().GetCount(), 0u);
    EXPECT_EQ(other.GetKeymaps().GetCount(), 0u);
    EXPECT_EQ(watch->GetReferenceCount(), 1);
}

TEST(KVRKeymapTest, AHandlerMayDestroyAnObserverOrEvaluateAgain) {
    InputRig rig;
    std::vector<Received> log;
    RecordingObserver first(u"First", &log);
    auto victim = std::make_unique<RecordingObserver>(u"Victim", &log);
    RecordingObserver last(u"Last", &log);
    KVRExtendedKeymap keymap;
    keymap.AddCombinationNoRef(NewEvent(1, u"ID_1", &first), C(0, 20, N, N, N, N), 1);
    keymap.AddCombinationNoRef(NewEvent(2, u"ID_2", victim.get()), C(0, 20, N, N, N, N), 2);
    keymap.AddCombinationNoRef(NewEvent(3, u"ID_3", &last), C(0, 20, N, N, N, N), 3);
    // Last's binding is masked by an event of the victim.
    KVRKeymapEvent* mask = NewEvent(9, u"ID_Mask", victim.get());
    keymap.GetCombinations().First().Advance(2)->event->RedirectKey(mask);
    keymap.Enter(victim.get());

    Dispatcher dispatcher;
    int nested = 0;
    first.onEvent = [&](KVRKeymapEvent*) {
        if (nested++ == 0) {
            // Evaluating again inside a delivery: the combinations are held now.
            EXPECT_TRUE(keymap.UpdateState(&dispatcher, rig.keys, KVRMouseState(), 0.1f));
            victim.reset();
        }
    };
    rig.Frame("+k20");
    EXPECT_TRUE(keymap.UpdateState(&dispatcher, rig.keys, KVRMouseState(), 0.1f));
    mask->ReleaseReference();
    // Inner pass: First (held), Victim, Victim's mask in place of Last; outer pass: the victim
    // is gone, so its binding is skipped and Last has its own binding back.
    EXPECT_EQ(log, (std::vector<Received>{{"First", 1, C::Pressed},
                                          {"First", 1, C::Held},
                                          {"Victim", 2, C::Held},
                                          {"Victim", 9, C::Held},
                                          {"Last", 3, C::Pressed}}));
    EXPECT_EQ(keymap.GetCombinations().GetCount(), 2u);
}

TEST(KVRKeymapTest, RedirectChainsNeverLoop) {
    std::vector<Received> log;
    RecordingObserver a(u"A", &log), b(u"B", &log);
    Pyx::AutoReference<KVRKeymapEvent> e1, e2, e3;
    e1.Attach(NewEvent(1, u"ID_1", &a));
    e2.Attach(NewEvent(2, u"ID_2", &b));
    e3.Attach(NewEvent(3, u"ID_3", &b));

    e1->RedirectKey(e1.Get());  // its own
    EXPECT_EQ(e1->GetRedirectedEvent(), e1.Get());
    e1->RedirectKey(e2.Get());
    e1->RedirectKey(e2.Get());  // already on the chain
    e2->RedirectKey(e1.Get());  // would close a loop
    EXPECT_EQ(e1->GetRemap(), e2.Get());
    EXPECT_EQ(e2->GetRemap(), nullptr);
    e1->RedirectKey(e3.Get());
    EXPECT_EQ(e1->GetRedirectedEvent(), e3.Get());

    e1->UndirectKey(&b);  // the first of B's events leaves; the chain closes up
    EXPECT_EQ(e1->GetRemap(), e3.Get());
    EXPECT_EQ(e2->GetRemap(), nullptr);

    e1->DisableKeymap();
    e1->EnableKeymap();
    e1->EnableKeymap();  // stays at 0
    EXPECT_EQ(e1->GetDisableCount(), 0);
    EXPECT_FALSE(e1->IsDisabled());
}

}  // namespace
