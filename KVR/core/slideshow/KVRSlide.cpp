/*
 * Drives one slide through its life and moves its settings to and from a config node. Derived
 * classes supply hooks that say whether a phase goes on; Update and Finalize change the state and
 * advance elapsed, the clock RampOut measures against. Update runs while the slide is current, and
 * Finalize takes over once the next slide has started.
 */
#include "KVRSlide.h"

#include "KVR/core/KVRTask.h"

float KVRSlide::defaultFadeTime = 0.5f;

namespace {

bool TextIs(const Pyx::ConfigData& node, const char16_t* text) {
    const Pyx::PString& value = node;
    return !value.IsNull() && value.EqualsIgnoreCase(text);
}

}  // namespace

KVRSlide::KVRSlide(const Pyx::PString& databaseName)
    : databaseName(databaseName.IsNull() ? Pyx::PString(u"Slides") : databaseName) {}

KVRSlide::~KVRSlide() = default;

bool KVRSlide::Init(const Pyx::PString& name, uint32_t count) {
    fileName = name;
    counter = count;
    fadeOutTime = defaultFadeTime;
    fadeOutType = CrossFade;
    return true;
}

bool KVRSlide::Load(const Pyx::ConfigData& node) {
    node(u"FileName") >> fileName;
    fadeInType = TextIs(node(u"FadeIn"), u"Fade") ? Fade : None;
    fadeInTime = static_cast<float>(node(u"FadeInTime"));
    const Pyx::ConfigData& fadeOut = node(u"FadeOut");
    fadeOutType = TextIs(fadeOut, u"Fade") ? Fade : TextIs(fadeOut, u"CrossFade") ? CrossFade : None;
    fadeOutTime = static_cast<float>(node(u"FadeOutTime"));
    counter = static_cast<unsigned int>(node(u"Count"));
    slot = static_cast<unsigned int>(node(u"Order"));
    // An Order of -1 in the file arrives here as 0xFFFFFFFF: the slide goes to slot 3 and its
    // stored Count is dropped.
    if (slot == 0xFFFFFFFFu) {
        slot = 3;
        counter = 0;
    }
    if (slot == 0) {
        fadeInType = Fade;
        fadeInTime = 0.0f;
    }
    return true;
}

bool KVRSlide::Save(Pyx::ConfigData& node) const {
    node(u"FileName") << fileName;
    if (fadeInType == Fade) {
        node(u"FadeIn") << Pyx::PString(u"Fade");
        node(u"FadeInTime") << fadeInTime;
    }
    if (fadeOutType == Fade || fadeOutType == CrossFade) {
        node(u"FadeOut") << Pyx::PString(fadeOutType == Fade ? u"Fade" : u"CrossFade");
        node(u"FadeOutTime") << fadeOutTime;
    }
    if (counter != 0) node(u"Count") << counter;
    node(u"Order") << slot;
    return true;
}

bool KVRSlide::Update(float dt) {
    switch (state) {
    case FadingIn:
        // The hook runs before dt is added, so the first frame of a fade sees elapsed 0.
        if (FadeIn()) {
            elapsed += dt;
            return true;
        }
        elapsed = 0.0f;
        state = Showing;
        if (KVRTask* task = GetTask()) task->InitPhase2(GetShowtime());
        return !pause;
    case Showing:
        if (IsPlaying()) {
            elapsed += dt;
            return true;
        }
        if (fadeOutType == None) {
            state = Idle;
            return false;
        }
        elapsed = 0.0f;
        state = FadingOut;
        elapsed += dt;
        return true;
    case FadingOut:
        if (FadeOut()) {
            elapsed += dt;
            return true;
        }
        state = Finishing;
        return false;
    case Finishing:
        elapsed += dt;
        return true;
    default:
        return false;
    }
}

bool KVRSlide::Finalize(float dt) {
    // A slide still in an earlier phase is pushed into Finishing. The call that ends the
    // cross-fade still returns true; the following one finds Idle, calls Done and returns false.
    if (state == FadingIn || state == Showing || state == FadingOut) state = Finishing;
    if (state == Finishing) {
        if (!CrossFadeOut()) state = Idle;
        elapsed += dt;
        return true;
    }
    Done();
    return false;
}
