#include "standins/KVRRendererOriginal/KVRRenderResources.h"

#include <vector>

#include "platform/Printer.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"
#include "standins/KVRRendererOriginal/KVRRenderMsg.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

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

bool KVRRenderResources::Print(velmora::platform::DeviceContext* dc, bool flag) {
    ++printCalls_;
    lastPrintDC_ = dc;
    lastPrintFlag_ = flag;
    Pyx::RenderKernel* kernel = KVRPlanView::Get()->GetKernel();
    Pyx::Display* display = kernel ? kernel->GetDisplay() : nullptr;
    if (!dc || !printResult_ || !display) return false;
    const Pyx::Size size = display->GetTargetSize();
    if (size.width <= 0 || size.height <= 0) return false;
    std::vector<uint32_t> picture(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    if (!display->ReadBack(Pyx::Rect{0, 0, size.width, size.height}, picture.data(), true)) return false;
    if (auto* printer = dynamic_cast<velmora::platform::PrinterContext*>(dc))
        return velmora::platform::PrintPicture(printer, picture.data(), size.width, size.height, u"velmora");
    return dc->Blit(0, 0, size.width, size.height, picture.data(), size.width);
}
