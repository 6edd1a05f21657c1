/*
 * Holds the process-wide renderer objects, the text of the two display event names, and the code
 * that prints the current view. Print sends a printer a picture drawn afresh for its page through
 * GetPagePicture, while a plain device context gets the pixels read back from the display. Both
 * ways need the plan view's kernel to have a display.
 */
#include "standins/KVRRendererOriginal/KVRRenderResources.h"

#include <cstring>
#include <vector>

#include "Pyx/PyxBasis/PyxBitmap.h"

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
    // The call is logged before the support check, so a refused request appears in GetCalls too,
    // while ssao_ keeps its old value.
    Note(on ? u"ssao+" : u"ssao-");
    if (on && !ssaoSupported_) return false;
    ssao_ = on;
    return true;
}

std::unique_ptr<Pyx::Bitmap> KVRRenderResources::GetPagePicture(const Pyx::Size& page, const Pyx::Size& dpi) {
    // One inch comes off each dimension: a 2400 x 3000 page at 300 dpi leaves 2100 x 2700.
    const Pyx::Size usable{page.width - dpi.width, page.height - dpi.height};
    std::vector<uint32_t> pixels;
    Pyx::Size size;
    if (!KVRPlanView::Get()->DrawFor(usable, pixels, size)) return nullptr;
    auto picture = std::make_unique<Pyx::Bitmap>();
    if (!picture->Create(size.width, size.height)) return nullptr;
    std::memcpy(picture->GetPtr(), pixels.data(), pixels.size() * sizeof(uint32_t));
    return picture;
}

bool KVRRenderResources::Print(velmora::platform::DeviceContext* dc, bool flag) {
    // Recorded ahead of the checks, so tests also see calls that then fail.
    ++printCalls_;
    lastPrintDC_ = dc;
    lastPrintFlag_ = flag;
    Pyx::RenderKernel* kernel = KVRPlanView::Get()->GetKernel();
    Pyx::Display* display = kernel ? kernel->GetDisplay() : nullptr;
    if (!dc || !printResult_ || !display) return false;
    namespace gdi = velmora::platform;
    if (auto* printer = dynamic_cast<gdi::PrinterContext*>(dc)) {
        const std::unique_ptr<Pyx::Bitmap> page =
            GetPagePicture(Pyx::Size{printer->GetDeviceCaps(gdi::HORZRES), printer->GetDeviceCaps(gdi::VERTRES)},
                           Pyx::Size{printer->GetDeviceCaps(gdi::LOGPIXELSX), printer->GetDeviceCaps(gdi::LOGPIXELSY)});
        return page && gdi::PrintPicture(printer, page->GetPtr(), page->GetWidth(), page->GetHeight(), u"velmora");
    }
    const Pyx::Size size = display->GetTargetSize();
    if (size.width <= 0 || size.height <= 0) return false;
    // Widening both sides before multiplying avoids overflow in int arithmetic.
    std::vector<uint32_t> picture(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    if (!display->ReadBack(Pyx::Rect{0, 0, size.width, size.height}, picture.data(), true)) return false;
    return dc->Blit(0, 0, size.width, size.height, picture.data(), size.width);
}
