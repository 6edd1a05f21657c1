/*
 * Checks that cloned payloads keep their name and fields and start with a reference count of their
 * own, and that a sample of the event names differ.
 */
#include "standins/KVRCore/KVRMsg.h"

#include <gtest/gtest.h>

namespace {

TEST(KVRMsg, QueuedPayloadCopiesKeepTheirFieldsAndStartAtOne) {
    KVRMsgAddAssetToDownloadQueue add(Pyx::PString(u"obj-7"), 15531, AssetClassComponent, Pyx::PString(u"Slot"),
                                      Pyx::PString(u""));
    // Raises the source's count, so that a clone which wrongly copied it would not read 1 below.
    add.AddReference();  // the sender holds a second reference
    Pyx::EventMsgBase* copy = add.Clone();
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    auto* c = static_cast<KVRMsgAddAssetToDownloadQueue*>(copy);
    EXPECT_EQ(c->GetName(), KVRMsg::AddAssetToDownloadQueue);
    EXPECT_EQ(c->localUniqueId, Pyx::PString(u"obj-7"));
    EXPECT_EQ(c->assetId, 15531);
    EXPECT_EQ(c->assetClass, AssetClassComponent);
    EXPECT_EQ(c->serviceId, Pyx::PString(u"Slot"));
    EXPECT_EQ(c->text, Pyx::PString(u""));
    // Gives up the clone's single reference; the stack-made original is not touched by this.
    copy->ReleaseReference();

    KVRServicesChanged changed(Pyx::PString(u"obj-7"), Pyx::PString(u"Material"));
    copy = changed.Clone();
    EXPECT_EQ(copy->GetName(), KVRMsg::ServicesChanged);
    EXPECT_EQ(static_cast<KVRServicesChanged*>(copy)->serviceType, Pyx::PString(u"Material"));
    copy->ReleaseReference();
}

TEST(KVRMsg, NamesAreDistinct) {
    const Pyx::PString* names[] = {&KVRMsg::AddAssetToDownloadQueue, &KVRMsg::ServicesChanged,
                                   &KVRMsg::RequestInsertObject, &KVRMsg::RequestFlushEventQueue,
                                   &KVRGlobalEvents::PerformanceSceneUpdated};
    for (auto* a : names)
        for (auto* b : names)
            if (a != b) {
                // Compares the names' values; the check above compares only addresses, to skip a
                // name against itself.
                EXPECT_NE(*a, *b);
            }
}

}  // namespace
