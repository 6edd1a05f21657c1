/*
 * Shows a still picture scaled to the window, fading it in, holding it for showTime and fading it
 * out. Play loads the bitmap, places a transparent canvas and sets the first state; FadeIn,
 * IsPlaying and the fade-outs then steer opacity by elapsed, which FadeIn resets so that the hold
 * is timed from full opacity. The slide owns both bitmap and canvas, and the scale is shared
 * between slides.
 */
#include "KVRPictureSlide.h"

#include <algorithm>

#include "Pyx/PyxBasis/PyxBitmap.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/PyxGfx/PyxCanvas.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

float KVRPictureSlide::defaultShowTime = 1.5f;

namespace {
// The scale of the last picture that was not a tip.
float lastScale = 1.0f;

Pyx::Display* CoreDisplay() {
    KVRCore* core = GetCore();
    Pyx::RenderKernel* kernel = core ? core->GetRenderKernel() : nullptr;
    return kernel ? kernel->GetDisplay() : nullptr;
}
}  // namespace

KVRPictureSlide::KVRPictureSlide(const Pyx::PString& databaseName)
    : KVRSlide(databaseName), showTime(defaultShowTime) {}

KVRPictureSlide::~KVRPictureSlide() { Done(); }

bool KVRPictureSlide::Init(const Pyx::PString& name, uint32_t count) {
    if (!KVRSlide::Init(name, count)) return false;
    // Set after the base Init has succeeded, so a slide that fails there keeps its old fade
    // settings.
    fadeInTime = defaultFadeTime;
    fadeInType = Fade;
    return true;
}

void KVRPictureSlide::Done() {
    delete canvas;
    canvas = nullptr;
    delete bitmap;
    bitmap = nullptr;
    updateRegion.Clear();
}

bool KVRPictureSlide::Load(const Pyx::ConfigData& node) {
    KVRSlide::Load(node);
    showTime = static_cast<float>(node(u"ShowTime"));
    showBuild = static_cast<bool>(node(u"ShowBuild"));
    return true;
}

bool KVRPictureSlide::Save(Pyx::ConfigData& node) const {
    KVRSlide::Save(node);
    node(u"ShowTime") << showTime;
    // Written only when set.
    if (showBuild) node(u"ShowBuild") << true;
    return true;
}

const Pyx::PString& KVRPictureSlide::GetType() const {
    static const Pyx::PString type(u"Picture");
    return type;
}

bool KVRPictureSlide::Play() {
    if (state != Idle) return false;
    if (!bitmap) bitmap = new Pyx::Bitmap();
    KVRCore* core = GetCore();
    KVRResourceManager* resources = core ? core->GetResourceManager() : nullptr;
    Pyx::ResourceDatabase* database = resources ? resources->GetDatabase(databaseName, false) : nullptr;
    Pyx::PString path = database ? database->GetLoadablePath(fileName) : Pyx::PString();
    // State is still Idle here, so a failed load can be tried again.
    if (path.IsNull() || !bitmap->Load(path.View(), u"", false)) return false;
    Pyx::Display* display = CoreDisplay();
    if (!display) return false;

    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    updateRegion.Clear();
    updateRegion.Append(0, 0, width, height);
    delete canvas;
    canvas = new Pyx::Canvas(fileName, 2, true);
    canvas->Create(Pyx::Size{256, 256}, Pyx::Rect{0, 0, width, height});

    const Pyx::Size window = display->GetWindowSize();
    // A tip takes the previous picture's scale so that both shrink alike. A 1600 x 1200 picture in
    // an 800 x 600 window sets 0.5; a 400 x 300 tip then covers 200 x 150 at (300, 225).
    if (!databaseName.EqualsIgnoreCase(u"Tips"))
        lastScale = std::min(static_cast<float>(window.width) / width, static_cast<float>(window.height) / height);
    canvas->SetScale(lastScale);
    // A tip at a borrowed scale can exceed the window; it then starts at 0 instead of a negative
    // position.
    const int32_t x = std::max((window.width - static_cast<int32_t>(width * lastScale)) / 2, 0);
    const int32_t y = std::max((window.height - static_cast<int32_t>(height * lastScale)) / 2, 0);
    canvas->SetPosition(x, y);
    canvas->SetOpacity(0.0f);
    state = fadeInType == None ? Showing : FadingIn;
    // The stride is passed in pixels: a pitch of 1600 bytes at 4 bytes a pixel gives 400.
    canvas->Update(updateRegion, updateRegion, reinterpret_cast<const uint32_t*>(bitmap->GetPtr()),
                   bitmap->GetPitch() / bitmap->GetBytesPerPixel(), bitmap->GetSize());
    return true;
}

bool KVRPictureSlide::FadeIn() {
    if (fadeInType != Fade) return false;
    // With a fade time of 0 this test fails for any elapsed from 0 up, so the division is not
    // reached.
    if (elapsed < fadeInTime) {
        if (canvas) canvas->SetOpacity(elapsed / fadeInTime);
        return true;
    }
    if (canvas) canvas->SetOpacity(1.0f);
    pause = showBuild;
    // Elapsed has moved on by the next call, which then ends the fade.
    if (fadeInTime == 0.0f && elapsed == 0.0f) return true;  // one frame at full opacity
    elapsed = 0.0f;
    return false;
}

bool KVRPictureSlide::IsPlaying() {
    if (canvas) canvas->SetOpacity(1.0f);
    pause = false;
    return showTime > elapsed;
}

bool KVRPictureSlide::FadeOut() {
    // Elapsed restarts here, so a cross-fade that follows does not count the time the picture was
    // shown.
    if (fadeOutType != Fade) {
        elapsed = 0.0f;
        return false;
    }
    return RampOut(canvas, fadeOutTime);
}

bool KVRPictureSlide::CrossFadeOut() { return fadeOutType == CrossFade && RampOut(canvas, fadeOutTime); }
