#include "KVRPrinter.h"

#include <algorithm>
#include <memory>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxBitmap.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "platform/Printer.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace gdi = velmora::platform;

namespace {

constexpr uint32_t kDialogFlags = gdi::PD_RETURNDC | gdi::PD_NOSELECTION | gdi::PD_NOPAGENUMS |
                                  gdi::PD_DISABLEPRINTTOFILE | gdi::PD_HIDEPRINTTOFILE;  // 0x18010C

void SendStatus(const char16_t* status) {
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    auto* payload = new KVRAppMsgPrintJobStatus(Pyx::PString(status));
    Pyx::EventSystem::GetSingleton()->SendEvent(*payload, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
    payload->ReleaseReference();
}

// The picture's pixels can be read as width x height 32-bit pixels.
bool Printable(const Pyx::Bitmap* bitmap) {
    return bitmap && bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0 && bitmap->GetBytesPerPixel() == 4 &&
           bitmap->GetPitch() == bitmap->GetWidth() * 4 && bitmap->GetPtr() != nullptr;
}

uint32_t MainWindowHandle() {
    KVRTask* task = GetTask();
    Pyx::OS* os = task ? task->GetOS() : nullptr;
    return os ? os->GetWindow()->GetHandle() : 0;
}

}  // namespace

gdi::PrinterContext* KVRPrinter::RequestPrinterHDC(bool landscape, bool useDefaultPrinter) {
    auto request = std::make_unique<gdi::DevMode>();  // dmSize 220, all else zero
    if (landscape) {
        request->dmFields = gdi::DM_ORIENTATION;
        request->dmOrientation = gdi::DMORIENT_LANDSCAPE;
    }
    gdi::PrintDialogRecord dialog;
    dialog.owner = MainWindowHandle();
    dialog.flags = kDialogFlags;
    if (useDefaultPrinter)
        dialog.flags |= gdi::PD_RETURNDEFAULT;
    else
        dialog.devMode = std::move(request);  // the dialog opens with this orientation
    // The record owns what the dialog answered (and the request it was handed),
    // the caller the request it kept: each is freed once when it goes out of scope.
    if (gdi::PrintDlg(dialog) != 1) {
        gdi::DeleteDC(dialog.dc);
        return nullptr;
    }
    if (useDefaultPrinter && landscape) gdi::ResetDC(dialog.dc, *request);
    return dialog.dc;
}

bool KVRPrinter::OnPrint(bool useDefaultPrinter) {
    gdi::PrinterContext* dc = RequestPrinterHDC(false, useDefaultPrinter);
    if (!dc) return false;
    // The renderer prints the whole job into the context before it returns, so
    // the context is freed here rather than left behind after every print.
    const bool printed = KVRRenderResources::Get()->Print(dc, false);
    gdi::DeleteDC(dc);
    return printed;
}

bool KVRPrinter::PrintBitmap(const Pyx::Bitmap* bitmap, bool landscape, bool useDefaultPrinter) {
    if (!Printable(bitmap)) return false;
    gdi::PrinterContext* dc = RequestPrinterHDC(landscape, useDefaultPrinter);
    if (!dc) {
        SendStatus(u"cancelled");
        return false;
    }
    const bool printed = PrintBitmap(dc, bitmap);
    gdi::DeleteDC(dc);
    return printed;
}

bool KVRPrinter::PrintBitmap(gdi::PrinterContext* dc, const Pyx::Bitmap* bitmap) {
    if (!dc || !Printable(bitmap)) return false;
    if (!gdi::PrintPicture(dc, bitmap->GetPtr(), bitmap->GetWidth(), bitmap->GetHeight(), u"velmora")) return false;
    SendStatus(u"printed");
    return true;
}
