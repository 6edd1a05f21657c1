/*
 * Keeps the display's current frame in a bitmap and answers WM_PAINT from it while the dialog flag
 * is set. SaveBackBuffer has to run before the flag goes up, because PaintCallback copies whatever
 * the bitmap then holds. The hook ignores its user pointer: both paint paths work on the
 * singleton's flag and bitmap.
 */
#include "KVRGDIDialogUtil.h"

#include "platform/WindowPaint.h"
#include "standins/KVRCore/CDib.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace {
constexpr uint32_t kWmPaint = 15;
}

KVRGDIDialogUtil KVRGDIDialogUtil::s_singleInstance;

KVRGDIDialogUtil::KVRGDIDialogUtil() : backBuffer(new CDib()) {}

KVRGDIDialogUtil::~KVRGDIDialogUtil() { delete backBuffer; }

void KVRGDIDialogUtil::SaveBackBuffer() {
    KVRCore* core = GetCore();
    Pyx::RenderKernel* kernel = core ? core->GetRenderKernel() : nullptr;
    Pyx::Display* display = kernel ? kernel->GetDisplay() : nullptr;
    if (!display) return;
    const Pyx::Size size = display->GetTargetSize();
    if (backBuffer->GetWidth() != size.width || backBuffer->GetHeight() != size.height) {
        backBuffer->Destroy();
        backBuffer->Create(size.width, size.height, false);
    }
    // The rectangle comes from the bitmap, so the read fills just the pixels that bits has room
    // for.
    if (uint32_t* bits = backBuffer->GetBits())
        display->ReadBack(Pyx::Rect{0, 0, backBuffer->GetWidth(), backBuffer->GetHeight()}, bits, true);
}

void KVRGDIDialogUtil::PaintCallback(uint32_t window) {
    namespace gdi = velmora::platform;
    if (s_singleInstance.fullScreenDialog) {
        gdi::PaintStruct paint;
        gdi::BeginPaint(window, paint);
        if (paint.hdc) {
            s_singleInstance.backBuffer->CopyToDCRect(paint.hdc, 0, 0);
            gdi::EndPaint(window, paint);
        }
    } else {
        gdi::ValidateRect(window, nullptr);
    }
}

bool KVRGDIDialogUtil::WindowHook(void*, const Pyx::WindowMessage* message, intptr_t&) {
    if (!message || message->message != kWmPaint) return false;
    PaintCallback(message->window);
    // Consumed even when no context was had and nothing was drawn.
    return true;
}
