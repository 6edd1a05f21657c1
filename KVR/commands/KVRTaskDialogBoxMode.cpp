// Dialog-box mode of an exclusive full-screen Direct3D 9 display: the device's back
// buffer is made lockable and presented at once so that window-system dialog boxes can
// be drawn over it; switching the mode off puts the remembered parameters back.
#include <cstdint>

#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxWindow.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxGfx/PyxDisplay.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace {

// The client is looked up on the first call and kept in a function static, so later calls cost no
// lookup.
Pyx::LogClient* Log() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRTask");
    return client;
}

// Direct3D 9 values.
constexpr uint32_t kFmtA8R8G8B8 = 21, kFmtX8R8G8B8 = 22, kFmtR5G6B5 = 23, kFmtA2R10G10B10 = 31;
constexpr uint32_t kLockableBackBuffer = 1;

// Maps a format to one the dialog-box mode can use: 21 and 31 become 22, while 25, 26 and 29
// become 23. Anything else passes through unchanged, so 22 and 23 stay as they are.
uint32_t DialogFormat(uint32_t format) {
    if (format == kFmtA8R8G8B8 || format == kFmtA2R10G10B10) return kFmtX8R8G8B8;
    if (format == 25 || format == 26 || format == 29) return kFmtR5G6B5;
    return format;
}

// The engine's interval setting for a Direct3D presentation interval.
uint32_t EngineInterval(uint32_t interval) {
    // Direct3D's intervals are single bits and the engine's are counts, so 4 becomes 3 and 8
    // becomes 4. Anything unlisted, 0 included, becomes 255.
    switch (interval) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        case 8: return 4;
        case 0x80000000u: return 0;
        default: return 255;
    }
}

}  // namespace

void KVRTask::SetDialogBoxMode(bool enable, bool resetMode) {
    Pyx::Display* display = renderKernel ? renderKernel->GetDisplay() : nullptr;
    // These conditions hold for switching off too, so a caller must do that while the display is
    // still full screen and its window active.
    if (!display || display->GetCurrentScreenMode() != 2 || !display->GetWindow() || !display->GetWindow()->IsActive())
        return;
    // The current mode is set again and the window laid over all of it, whatever the graphics API,
    // since the Direct3D check comes later.
    if (enable && resetMode) {
        Pyx::VideoMode mode;
        if (display->GetCurrentVideoMode(mode) && display->SetFullscreenMode(mode))
            display->GetWindow()->SetArea(Pyx::Rect{0, 0, static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height)});
    }
    Pyx::D3D9Device* device = display->GetD3D9Device();
    if (display->GetDescriptor()->GetApiType() != Pyx::DisplayDescriptor::ApiDirect3D9 || !device) return;

    KVRRenderResources* resources = KVRRenderResources::Get();
    resources->SetDialogsInUse();
    Pyx::D3DPresentParameters& parameters = device->GetPresentParameters();
    // Taken once per task, by the first call that gets this far. A later capture could pick up
    // altered values, such as format 22 where 21 was in use.
    if (!dialogBoxParametersKept) {
        keptBackBufferFormat = parameters.BackBufferFormat;
        keptMultiSampleType = parameters.MultiSampleType;
        keptPresentationInterval = parameters.PresentationInterval;
        dialogBoxParametersKept = true;
    }

    if (enable) {
        if (dialogBoxModeOn) return;  // already on: nothing to change
        parameters.BackBufferFormat = DialogFormat(parameters.BackBufferFormat);
        parameters.MultiSampleType = 0;
        parameters.Flags = kLockableBackBuffer;
        parameters.PresentationInterval = 0;
        resources->EnableSunLayer(false);
        // The device must already have the lockable back buffer without multisampling when it is
        // asked for dialog-box mode below.
        display->ApplyPresentParameters();
        // Set before the device call because the undo after a failure returns early while this is
        // false.
        dialogBoxModeOn = true;
        const int32_t result = device->SetDialogBoxMode(true);
        if (result != 0) {
            Log()->OutputString(Pyx::LogClient::LevelError, u"Failed to set dialog box mode. %d %d", result, 1);
            SetDialogBoxMode(false, false);  // undo what was changed
        }
        return;
    }

    if (!dialogBoxModeOn) return;  // nothing to undo
    parameters.BackBufferFormat = keptBackBufferFormat;
    parameters.MultiSampleType = keptMultiSampleType;
    parameters.Flags = 0;
    // A failure here is only logged; the remaining parameters are still restored and applied.
    const int32_t result = device->SetDialogBoxMode(false);
    if (result != 0) Log()->OutputString(Pyx::LogClient::LevelError, u"Failed to set dialog box mode. %d %d", result, 1);
    parameters.PresentationInterval = keptPresentationInterval;
    display->SetPresentationInterval(EngineInterval(keptPresentationInterval));
    display->ApplyPresentParameters();
    resources->EnableSunLayer(true);
    dialogBoxModeOn = false;
}
