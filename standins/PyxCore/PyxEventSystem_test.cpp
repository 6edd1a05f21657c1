/*
 * Checks on one thread what senders and listeners may rely on in the event system: when an event
 * is delivered for its schedule, how a shared obsolescence key lets a newer event replace a
 * waiting one, and that payload copies are released. The fixture starts the system and registers a
 * recorder before each test, then shuts the system down. Tests send, read the recorder, pump with
 * ProcessQueue and read again; reading empties the recorder, so a second read shows only what
 * arrived since the first.
 */
#include "standins/PyxCore/PyxEventSystem.h"

#include <gtest/gtest.h>

#include "standins/PyxCore/PyxEvent_testing.h"

namespace {

using Pyx::EventSystem;
using Pyx::PString;
using Pyx::testing::CountedPayload;
using Pyx::testing::Recorder;

class EventSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        EventSystem::StaticInit();
        es = EventSystem::GetSingleton();
        recorder.Listen(name);
    }
    void TearDown() override {
        EventSystem::StaticShutdown();
        // The test body has returned by now and its own payloads are gone, so a count above zero
        // points to clones that are still held.
        EXPECT_EQ(CountedPayload::live.load(), 0) << "every payload copy released";
    }
    EventSystem* es = nullptr;
    Recorder recorder;
    PString name{u"Counted_Test"};
    Pyx::EventObsolescence* noKey = nullptr;
    Pyx::SendInfo info{__FILE__, __LINE__};
};

// One send sequence per row: what the listener has seen right after the sends,
// and after the main thread pumps the queue.
struct ContractCase {
    const char* label;
    struct Send {
        int schedule;
        int value;
        const char16_t* key;  // null: no obsolescence key
    };
    std::vector<Send> sends;
    std::vector<int> beforePump;
    std::vector<int> afterPump;
};

class EventContract : public EventSystemTest, public ::testing::WithParamInterface<ContractCase> {};

void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.label; }

TEST_P(EventContract, DeliversPerSchedule) {
    const ContractCase& c = GetParam();
    for (const auto& s : c.sends) {
        Pyx::EventObsolescence* key = s.key ? es->RegisterObsolescenceKey(PString(s.key)) : nullptr;
        // It dies at the end of each pass, so whatever the pump delivers later has to be a copy
        // the queue owns.
        CountedPayload p(s.value);  // on the sender's stack, as senders do
        EXPECT_TRUE(es->SendEvent(p, static_cast<Pyx::EventSchedule>(s.schedule), &info, key, nullptr));
    }
    EXPECT_EQ(recorder.Values(), c.beforePump);
    es->ProcessQueue();
    EXPECT_EQ(recorder.Values(), c.afterPump);
    EXPECT_EQ(es->PendingCount(), 0u);
    EXPECT_EQ(CountedPayload::live.load(), 0);
}

// Rows read as schedule, value and key, then the values seen before and after the pump. In
// newer_replaces_waiting_same_key value 1 is dropped and 2 joins the back of the queue, behind the
// keyless 5, which gives 5, 2. In schedule0_ignores_key value 2 is delivered at once and the
// waiting 1 survives, although both carry KeyA.
INSTANTIATE_TEST_SUITE_P(
    Schedules, EventContract,
    ::testing::Values(
        ContractCase{"schedule0_at_once", {{0, 1, nullptr}}, {1}, {}},
        ContractCase{"schedule1_waits_for_pump", {{1, 1, nullptr}}, {}, {1}},
        ContractCase{"schedule2_waits_for_pump", {{2, 1, nullptr}}, {}, {1}},
        ContractCase{"queue_keeps_send_order", {{2, 1, nullptr}, {1, 2, nullptr}, {0, 3, nullptr}}, {3}, {1, 2}},
        ContractCase{"newer_replaces_waiting_same_key",
                     {{1, 1, u"ScreenResChanging"}, {2, 5, nullptr}, {1, 2, u"ScreenResChanging"}},
                     {},
                     {5, 2}},
        ContractCase{"different_keys_both_stay", {{1, 1, u"KeyA"}, {1, 2, u"KeyB"}}, {}, {1, 2}},
        ContractCase{"schedule0_ignores_key", {{1, 1, u"KeyA"}, {0, 2, u"KeyA"}}, {2}, {1}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(EventSystemTest, QueuedPayloadsReleasedOnceEvenWithoutDelivery) {
    PString nobody(u"NobodyListens_Test");
    {
        CountedPayload p(1);
        es->SendEvent(p, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
        es->SendEvent(p, Pyx::EventScheduleNextFrame, &info, noKey, nullptr);
    }
    EXPECT_EQ(CountedPayload::live.load(), 2);  // two queued clones
    es->ProcessQueue();
    EXPECT_EQ(CountedPayload::live.load(), 0);
    // Left in the queue at shutdown: released by the shutdown (checked in TearDown).
    CountedPayload q(2);
    es->SendEvent(q, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
    // Sent by name without a payload, it still takes a place in the queue, so the count is two
    // while only q has a clone.
    es->SendEvent(nobody, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
    EXPECT_EQ(es->PendingCount(), 2u);
}

// What one test leaves in the event system (an event still queued, a listener still
// registered) never reaches the next: a fixture's FreshEventSystem starts from nothing, on the
// calling thread, and leaves nothing behind.
TEST(FreshEventSystem, StartsEmptyWhateverWasLeftAndLeavesNothing) {
    Recorder earlier;
    {
        EventSystem::StaticInit();
        earlier.Listen(PString(u"Counted_Test"));
        // Nothing pumps in this block, so a queued clone outlives this object and the next block
        // starts with one event and one listener left over.
        CountedPayload left(7);
        EventSystem::GetSingleton()->SendEvent(left, Pyx::EventScheduleDeferred, nullptr, nullptr, nullptr);
        ASSERT_EQ(EventSystem::GetSingleton()->PendingCount(), 1u);
    }
    {
        Pyx::testing::FreshEventSystem fresh;
        EventSystem* es = EventSystem::GetSingleton();
        EXPECT_EQ(es->PendingCount(), 0u);
        EXPECT_EQ(es->ListenerCount(PString(u"Counted_Test")), 0u);
        EXPECT_TRUE(es->IsMainThread());
        EXPECT_EQ(es->ProcessQueue(), 0u);
        EXPECT_TRUE(earlier.Values().empty()) << "the earlier test's event reached nobody";
        EXPECT_EQ(CountedPayload::live.load(), 0) << "its payload was released";
    }
    EXPECT_EQ(EventSystem::singleton.load(), nullptr);
}

TEST_F(EventSystemTest, CloneStartsWithItsOwnCount) {
    CountedPayload p(9);
    // With extra references on p, a clone that copied the count would not show 1 below. The two
    // releases at the end balance them.
    p.AddReference();
    p.AddReference();
    Pyx::EventMsgBase* copy = p.Clone();
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    EXPECT_EQ(copy->GetName(), name);
    EXPECT_EQ(static_cast<CountedPayload*>(copy)->value, 9);
    copy->ReleaseReference();
    p.ReleaseReference();
    p.ReleaseReference();
}

TEST_F(EventSystemTest, NamesCompareByIdentityAndUserDataReachesListener) {
    int renderer = 0;
    es->SendEvent(PString(u"Counted_Test"), Pyx::EventScheduleImmediate, &info, noKey, &renderer);
    // Only the case differs, yet this counts as another name, so the recorder gets one delivery;
    // its value is -1 because the first send has no payload.
    es->SendEvent(PString(u"counted_test"), Pyx::EventScheduleImmediate, &info, noKey, nullptr);
    auto got = recorder.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, -1);
    EXPECT_EQ(got[0].userData, &renderer);
    EXPECT_EQ(es->GetCurrentUserData(), nullptr);
}

struct Revoker {
    Recorder* other;
    PString name;
    void On(const PString&, Pyx::EventMsgBase*) { other->Revoke(name); }
};

TEST_F(EventSystemTest, InterestAndRevocation) {
    // An equal callback is not registered twice; a freshly built equal one revokes.
    recorder.Listen(name);
    EXPECT_EQ(es->ListenerCount(name), 1u);
    EXPECT_TRUE(recorder.Revoke(name));
    EXPECT_FALSE(recorder.Revoke(name));
    EXPECT_EQ(es->ListenerCount(name), 0u);

    // A listener revoked by an earlier listener of the same delivery is not called.
    Recorder second;
    Revoker revoker{&second, name};
    Pyx::EventCallBackExternal h(
        new Pyx::EventCallCppP<Revoker>(PString(u"Revoker::On"), &revoker, &Revoker::On));
    es->ExpressInterest(name, h, true);
    // Registered after the revoker, which therefore runs first and removes second before its turn.
    // The recorder was already revoked above, so the revoker is the one listener left.
    second.Listen(name);
    es->SendEvent(name, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
    EXPECT_TRUE(second.Take().empty());
    EXPECT_EQ(es->ListenerCount(name), 1u);
}

struct Plain {
    int calls = 0;
    void On() { ++calls; }
};

TEST_F(EventSystemTest, CallbackKindsAndNullMembers) {
    Plain plain;
    Pyx::EventCallCppN<Plain> n(PString(u"Plain::On"), &plain, &Plain::On);
    // Equality goes by object and member function: this one has another name text and still equals
    // n, while none, with the same object and a null member, does not.
    Pyx::EventCallCppN<Plain> same(PString(u"Other"), &plain, &Plain::On);
    Pyx::EventCallCppN<Plain> none(PString(u"Plain::None"), &plain, nullptr);
    Pyx::EventCallCppP<Recorder> p(PString(u"Recorder::On"), &recorder, &Recorder::On);
    EXPECT_EQ(n.Call(name, nullptr), 1);
    // A null member makes Call return 0 and run nothing, so calls stays at 1 from the line before.
    EXPECT_EQ(none.Call(name, nullptr), 0);
    EXPECT_EQ(plain.calls, 1);
    EXPECT_TRUE(n.Equals(same));
    EXPECT_FALSE(n.Equals(none));
    EXPECT_FALSE(n.Equals(p));
    EXPECT_EQ(n.GetObject(), &plain);
}

}  // namespace
