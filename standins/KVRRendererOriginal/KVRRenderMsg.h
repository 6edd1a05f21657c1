// The home renderer's event names and payloads. ScreenResChanging announces a
// new rectangle for the main window's display (x, y, width, height); the
// renderer's resources (KVRRenderResources::Get) travel as the user data.
// ScreenResChanged tells that the display now has a new size (width, height)
// and whether it shows full screen.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/PyxCore/PyxEventMsg.h"

struct KVRRenderMsg {
    static const Pyx::PString ScreenResChanging;
    static const Pyx::PString ScreenResChanged;
};

struct KVRMsgScreenResChanging
    : Pyx::EventMsgTemplate<KVRRenderMsg::ScreenResChanging, 1, KVRMsgScreenResChanging> {
    KVRMsgScreenResChanging(int32_t x, int32_t y, int32_t width, int32_t height)
        : x(x), y(y), width(width), height(height) {}
    int32_t x, y, width, height;
};

struct KVRMsgScreenResChanged : Pyx::EventMsgTemplate<KVRRenderMsg::ScreenResChanged, 1, KVRMsgScreenResChanged> {
    KVRMsgScreenResChanged(int32_t width, int32_t height, bool fullScreen)
        : width(width), height(height), fullScreen(fullScreen) {}
    int32_t width, height;
    bool fullScreen;
};
