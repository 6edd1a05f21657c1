/*
 * Plays a movie from the slide's database on a canvas this slide owns, and can offer a still
 * picture instead. Play creates the canvas and moves the slide from Idle straight to Showing; the
 * fade methods then act on that canvas, and Done frees it. The replacement methods use only the
 * names, the slot and the folder, so they work without Play.
 */
#include "KVRMovieSlide.h"

#include "KVR/core/KVRFileExists.h"
#include "KVRPictureSlide.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/PyxGfx/PyxCanvas.h"

KVRMovieSlide::KVRMovieSlide(const Pyx::PString& databaseName) : KVRSlide(databaseName) {}

KVRMovieSlide::~KVRMovieSlide() { Done(); }

void KVRMovieSlide::Done() {
    delete canvas;
    canvas = nullptr;
}

const Pyx::PString& KVRMovieSlide::GetType() const {
    static const Pyx::PString type(u"Movie");
    return type;
}

bool KVRMovieSlide::Play() {
    if (state != Idle) return false;
    if (!canvas) {
        canvas = new Pyx::MovieCanvas(fileName, 3, true);
        KVRCore* core = GetCore();
        KVRResourceManager* resources = core ? core->GetResourceManager() : nullptr;
        Pyx::ResourceDatabase* database = resources ? resources->GetDatabase(databaseName, false) : nullptr;
        if (!canvas->Open(database, fileName, 0)) {
            static Pyx::LogClient* log = Pyx::Log::GetClient(u"KVRMovieSlide");
            log->OutputString(Pyx::LogClient::LevelError, u"Unable to find movie");
            return false;
        }
    }
    // A margin of 0.15 on both sides of 0.7 fills the window's 1.0, which centres the box.
    if (databaseName.EqualsIgnoreCase(u"Tips")) {
        canvas->SetPlacement(0.15f, 0.15f);
        canvas->SetExtent(0.7f, 0.7f);
    }
    state = Showing;
    return canvas->Play(-1.0f);
}

bool KVRMovieSlide::FadeIn() {
    if (canvas) canvas->SetOpacity(1.0f);
    // There is no ramp: the movie is opaque from the start.
    return false;
}

bool KVRMovieSlide::IsPlaying() { return canvas && canvas->GetPlayer() && canvas->GetPlayer()->IsPlaying(); }

// RampOut runs only for the matching fade type, so a cross-fading slide passes this step
// untouched.
bool KVRMovieSlide::FadeOut() { return fadeOutType == Fade && RampOut(canvas, fadeOutTime); }

bool KVRMovieSlide::CrossFadeOut() { return fadeOutType == CrossFade && RampOut(canvas, fadeOutTime); }

Pyx::PString KVRMovieSlide::GetReplacementPictureFileName() const {
    // Keeps the subtraction below from going under zero. "intro.wmv" becomes "intro.jpg"; a name
    // of exactly 4 characters becomes just ".jpg".
    if (fileName.Length() < 4) return Pyx::PString();
    std::u16string name(fileName.View().substr(0, fileName.Length() - 4));
    name += u".jpg";
    return Pyx::PString(std::u16string_view(name));
}

bool KVRMovieSlide::ShouldReplaceWithPictureSlide() const {
    if (slot == 0) return false;
    Pyx::PString name = GetReplacementPictureFileName();
    if (name.IsNull()) return false;
    std::u16string path = u"Data\\Slides\\";
    path += name.View();
    return KVRFileExists(path.c_str());
}

// The caller owns the new slide. It takes over this slide's state and fades, but showTime is not
// copied and stays at the picture default.
KVRPictureSlide* KVRMovieSlide::GetReplacementPictureSlide() const {
    if (!ShouldReplaceWithPictureSlide()) return nullptr;
    auto* picture = new KVRPictureSlide(databaseName);
    picture->fileName = GetReplacementPictureFileName();
    picture->state = state;
    picture->fadeInType = fadeInType;
    picture->fadeOutType = fadeOutType;
    picture->fadeInTime = fadeInTime;
    picture->fadeOutTime = fadeOutTime;
    picture->counter = counter;
    picture->slot = slot;
    return picture;
}
