/*
 * Turns input into numbered events and carries out the program-wide actions behind the numbers.
 * HandleInput gives the frame to the shared keymap along with this observer; the keymap calls back
 * into HandleKeymapEvent for matching combinations, and the boolean answer there says whether the
 * event is taken or left to others. The keymap is static: the first constructor fills it, and each
 * constructor resets its held states before activating.
 */
#include "KVR/core/KVRAppObserver.h"

#include "KVR/core/KVRInputModel.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "standins/PyxDiagnostics/PyxDebugControl.h"
#include "standins/PyxGfx/PyxDisplay.h"

KVRExtendedKeymap KVRAppObserver::keymap;
bool KVRAppObserver::keymapFilled = false;

namespace {

constexpr int32_t N = Pyx::ButtonNone;
constexpr int32_t kOcclusionKey = 64;

Pyx::LogClient* Channel() {
    static Pyx::LogClient* const channel = Pyx::Log::GetClient(u"KVRAppObserver");
    return channel;
}

void Add(KVRExtendedKeymap& keymap, uint32_t id, const KVRInputCombination& combination) {
    keymap.AddCombinationNoRef(new KVRKeymapEvent(id, Pyx::PString(u""), nullptr), combination, 255);
}

}  // namespace

KVRAppObserver::KVRAppObserver() {
    // The engine option is looked at just once, by the first observer of the process; without
    // engine options the occlusion combination is left out.
    if (!keymapFilled) {
        keymapFilled = true;
        Add(keymap, 1, KVRInputCombination(0, Pyx::KeyAny, N, N, N, N));
        Add(keymap, 2, KVRInputCombination(1, Pyx::ButtonLeft, N, N, N));
        // Both buttons carry event 2, so the handler cannot tell left from right.
        Add(keymap, 2, KVRInputCombination(1, Pyx::ButtonRight, N, N, N));
        const Pyx::Options* options = KVRInputModel::GetEngineOptions();
        if (options != nullptr && options->Get(u"AllowOcclusionToggle"))
            Add(keymap, 12, KVRInputCombination(1, Pyx::KeyLeftControl, kOcclusionKey, N, N, N, N));
    }
    // The keymap is the process's: what an earlier observer saw held is not this one's.
    keymap.ResetStates();
    Activate();
}

bool KVRAppObserver::HandleInput(KVRKeystateManager* keys, const KVRMouseState& mouse, float dt) {
    return keymap.UpdateState(this, keys, mouse, dt);
}

bool KVRAppObserver::HandleKeymapEvent(KVRKeymapEvent* event, KVRInputCombination::InputCombinationState state,
                                       const KVRMouseState&, float) {
    if (event == nullptr)
        return false;
    const bool pressed = state == KVRInputCombination::Pressed;
    Pyx::Display* display = KVRInputModel::GetDisplay();
    switch (event->GetID()) {
    case 0:
        // Acts on the press alone, but Held and Released are reported as handled too.
        if (pressed)
            KVRInputModel::QuitTask(nullptr);
        return true;
    case 1:
    case 2:
        return false;
    case 3:
    case 4:
    case 8:
        return true;
    case 5:
        if (pressed && display != nullptr) {
            const bool vertex = display->GetVertexNormalsMode();
            const bool triangle = display->GetTriangleNormalsMode();
            // One press moves one step round the cycle: neither, vertex, triangle, neither. Both
            // modes on together, which no step here produces, also goes to neither.
            if (!vertex && !triangle) {
                display->SetVertexNormalsMode(true);
            } else if (vertex && !triangle) {
                display->SetTriangleNormalsMode(true);
                display->SetVertexNormalsMode(false);
            } else {
                display->SetVertexNormalsMode(false);
                display->SetTriangleNormalsMode(false);
            }
        }
        return true;
    case 6:
        if (pressed && display != nullptr)
            display->SetLocalAxesMode(!display->GetLocalAxesMode());
        return true;
    case 7:
        if (pressed)
            if (Pyx::DebugControl* debug = Pyx::DebugControl::Get())
                debug->ToggleRenderStats();
        return true;
    case 9:
        if (pressed)
            KVRInputModel::CaptureCameraSnapshot(u"test");
        // False lets later observers have the event even though the snapshot was taken.
        return false;
    case 10:
        if (pressed)
            KVRInputModel::RemoveCurrentCameraSnapshot();
        return false;
    case 12:
        // Does not look at the state: each delivery flips, so a Pressed followed by a Released
        // ends where it began.
        KVRInputModel::FlipOcclusion();
        return true;
    default:
        Channel()->OutputString(Pyx::LogClient::LevelError, u"KVRAppObserver::HandleKeymapEvent(..): Unknown event %d",
                                static_cast<int>(event->GetID()));
        return false;
    }
}
