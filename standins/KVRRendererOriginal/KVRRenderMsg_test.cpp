/*
 * Clones both screen-resolution messages and checks, through the base pointer and a downcast, that
 * name, type and fields survive.
 */
#include "standins/KVRRendererOriginal/KVRRenderMsg.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// A queued renderer payload is a copy: bound to its message, with every field.
TEST(KVRRenderMsg, PayloadCopiesKeepTheirFields) {
    KVRMsgScreenResChanging changing(10, 20, 1280, 768);
    Pyx::EventMsgBase* copy = changing.Clone();
    auto* r = static_cast<KVRMsgScreenResChanging*>(copy);
    EXPECT_EQ(copy->GetName(), KVRRenderMsg::ScreenResChanging);
    EXPECT_EQ(copy->GetType(), 1);
    // The four numbers differ, so a copy that swapped two fields would fail here.
    EXPECT_EQ((std::array{r->x, r->y, r->width, r->height}), (std::array{10, 20, 1280, 768}));
    copy->ReleaseReference();

    KVRMsgScreenResChanged changed(1920, 1080, true);
    copy = changed.Clone();
    auto* c = static_cast<KVRMsgScreenResChanged*>(copy);
    EXPECT_EQ(copy->GetName(), KVRRenderMsg::ScreenResChanged);
    EXPECT_EQ(copy->GetType(), 1);
    EXPECT_EQ(c->width, 1920);
    EXPECT_EQ(c->height, 1080);
    EXPECT_TRUE(c->fullScreen);
    // A fresh clone carries one reference, which the release below gives up.
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    copy->ReleaseReference();
}

}  // namespace
