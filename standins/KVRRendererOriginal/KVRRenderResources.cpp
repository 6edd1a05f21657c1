#include "standins/KVRRendererOriginal/KVRRenderResources.h"

#include "standins/KVRRendererOriginal/KVRRenderMsg.h"

const Pyx::PString KVRRenderMsg::ScreenResChanging{u"ScreenResChanging"};
const Pyx::PString KVRRenderMsg::ScreenResChanged{u"ScreenResChanged"};

KVRRenderResources* KVRRenderResources::Get() {
    static KVRRenderResources resources;
    return &resources;
}

KVRRendererOriginal* KVRRendererOriginal::Get() {
    static KVRRendererOriginal renderer;
    return &renderer;
}

bool KVRRenderResources::EnableSSAO(bool on) {
    Note(on ? u"ssao+" : u"ssao-");
    if (on && !ssaoSupported_) return false;
    ssao_ = on;
    return true;
}
