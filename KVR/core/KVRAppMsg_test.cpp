/*
 * Checks that the application's message names are interned and suffixed, and that message payloads
 * own what they carry once the sender has gone on. The delivery test runs a whole round through
 * the event system: start it, register an interest, send with the deferred schedule, process the
 * queue, then give back the kept payload before shutdown. The link test leaves the queue out and
 * clones a payload directly, so a failure there points at the copying.
 */
#include "KVR/core/KVRAppMsg.h"

#include <gtest/gtest.h>

#include <set>

#include "Pyx/PyxBasis/PyxText.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

TEST(KVRAppMsg, NamesAreInternedWithSuffix) {
    std::set<const void*> nodes;
    for (const Pyx::PString* n : KVRAppMsg::all) {
        std::u16string text(n->View());
        // The suffix has seven characters. The fatal check keeps size() - 7 from wrapping round on
        // a short name, and asks for at least one character in front of the suffix.
        ASSERT_GT(text.size(), 7u);
        EXPECT_EQ(Pyx::N(text.substr(text.size() - 7)), "_KVRApp");
        EXPECT_EQ(Pyx::PString(text.c_str()), *n) << "a second lookup yields the same interned name";
        nodes.insert(n->GetNode());
    }
    // Names that shared a node would collapse in the set, so equal counts show that the names are
    // distinct.
    EXPECT_EQ(nodes.size(), static_cast<size_t>(KVRAppMsg::kCount));
    EXPECT_EQ(KVRAppMsg::ShuttingDown, Pyx::PString(u"ShuttingDown_KVRApp"));
    EXPECT_EQ(KVRAppMsg::CameraZoomBegin, Pyx::PString(u"CameraZoomBegin_KVRApp"));
}

struct Keeper {
    Pyx::EventMsgBase* kept = nullptr;
    void On(const Pyx::PString&, Pyx::EventMsgBase* payload) {
        payload->AddReference();  // keeps the delivered copy beyond the call
        kept = payload;
    }
};

TEST(KVRAppMsg, QueuedPayloadKeepsItsStringsAfterTheSenderReturns) {
    Pyx::EventSystem::StaticInit();
    auto* es = Pyx::EventSystem::GetSingleton();
    Keeper keeper;
    Pyx::EventCallBackExternal h(new Pyx::EventCallCppP<Keeper>(Pyx::PString(u"Keeper::On"), &keeper, &Keeper::On));
    es->ExpressInterest(KVRAppMsg::ChangeLevelNotificationWithMaximum, h, true);
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* noKey = nullptr;
    {
        // The key text is put together in a local string that dies with this block, before
        // ProcessQueue delivers, so a payload that merely pointed at it would fail below.
        std::u16string ordinal = u"ORDINAL_";
        ordinal += u'3';
        KVRAppMsgChangeLevelNotificationWithMaximum msg(3, Pyx::PString(ordinal.c_str()), Pyx::PString(u"NUMBER_5"));
        msg.AddReference();  // a busy source count is not copied
        es->SendEvent(msg, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
        msg.ReleaseReference();
    }
    es->ProcessQueue();
    ASSERT_NE(keeper.kept, nullptr);
    auto* got = static_cast<KVRAppMsgChangeLevelNotificationWithMaximum*>(keeper.kept);
    EXPECT_EQ(got->GetName(), KVRAppMsg::ChangeLevelNotificationWithMaximum);
    EXPECT_EQ(got->GetType(), 1);
    EXPECT_EQ(got->level, 3);
    EXPECT_EQ(got->ordinalKey, Pyx::PString(u"ORDINAL_3"));
    EXPECT_EQ(Pyx::N(got->countKey.View()), "NUMBER_5");
    EXPECT_EQ(got->GetReferenceCount(), 1) << "only the listener's reference is left";
    got->ReleaseReference();
    Pyx::EventSystem::StaticShutdown();
}

TEST(KVRAppMsg, LinkPayloadCopiesTheTreeDeeply) {
    Pyx::ConfigData tree(Pyx::PString(u"KVRLink"));
    tree.New(Pyx::PString(u"HomeID"));
    KVRAppMsgKVRLinkOpened msg(tree);
    tree.New(Pyx::PString(u"Later"));  // the sender's tree changes afterwards
    Pyx::EventMsgBase* copy = msg.Clone();
    auto* link = static_cast<KVRAppMsgKVRLinkOpened*>(copy);
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    const Pyx::ConfigData& copied = link->link;
    EXPECT_EQ(copied.GetName(), Pyx::PString(u"KVRLink"));
    EXPECT_FALSE(copied(Pyx::PString(u"Later")));
    EXPECT_TRUE(copied(Pyx::PString(u"HomeID")));
    copy->ReleaseReference();
}

}  // namespace
