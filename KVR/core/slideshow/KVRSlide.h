// Slides of the slideshow.
//
// DBSlide is a slide file found in a resource database (file name without
// folder, picture or movie). KVRSlide is the base of a slide in a play list:
// its file, state (0 fading in, 1 showing, 2 fading out, 3 finishing under the
// next slide, 4 idle), fade types and times, how often it was put into a play
// list (counter), the play-list position it competes for (slot) and the pause
// flag. Update runs one frame of the state machine; a picture that finishes its
// fade-in paces the main task's start-up phase 2 with its show time. Finalize
// runs the frames of a slide that fades out under the next one. Load and Save
// read and write the slide's keys of "SlideshowConfig.txt".
//
// The default fade time (0.5 s) and a picture's default show time (1.5 s) are
// process-wide; loading a slideshow overwrites both. One thread (the user
// interface's).
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxPString.h"

struct DBSlide {
    enum Type : int32_t { Picture = 0, Movie = 1 };
    Pyx::PString fileName;
    Type type = Picture;
};

class KVRSlide {
public:
    enum FadeType : int32_t { Fade = 0, CrossFade = 1, None = 2 };
    enum State : int32_t { FadingIn = 0, Showing = 1, FadingOut = 2, Finishing = 3, Idle = 4 };

    explicit KVRSlide(const Pyx::PString& databaseName = Pyx::PString(u"Slides"));
    virtual ~KVRSlide();
    KVRSlide(const KVRSlide&) = delete;
    KVRSlide& operator=(const KVRSlide&) = delete;

    virtual bool Init(const Pyx::PString& fileName, uint32_t counter);
    virtual void Done() = 0;
    virtual bool Load(const Pyx::ConfigData& node);
    virtual bool Save(Pyx::ConfigData& node) const;
    virtual const Pyx::PString& GetType() const = 0;
    virtual bool Play() = 0;
    virtual bool Finalize(float dt);
    virtual float GetShowtime() const = 0;

    bool Update(float dt);

    const Pyx::PString& GetFileName() const { return fileName; }
    const Pyx::PString& GetDatabaseName() const { return databaseName; }
    int32_t GetState() const { return state; }
    uint32_t GetCounter() const { return counter; }
    void IncCounter() { ++counter; }
    void ResetCounter() { counter = 0; }
    uint32_t GetSlotNum() const { return slot; }
    void SetSlotNum(uint32_t value) { slot = value; }
    float GetFadeInTime() const { return fadeInTime; }
    float GetFadeOutTime() const { return fadeOutTime; }
    FadeType GetFadeInType() const { return fadeInType; }
    FadeType GetFadeOutType() const { return fadeOutType; }
    void SetFadeInTime(float seconds) { fadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { fadeOutTime = seconds; }
    void SetFadeInType(FadeType type) { fadeInType = type; }
    void SetFadeOutType(FadeType type) { fadeOutType = type; }
    void ResetFadeInTime() { fadeInTime = 0.0f; }
    bool IsPause() const { return pause; }
    float GetElapsed() const { return elapsed; }

    static void SetDefaultFadeTime(float seconds) { defaultFadeTime = seconds; }
    static float GetDefaultFadeTime() { return defaultFadeTime; }
    static float defaultFadeTime;

protected:
    virtual bool FadeIn() = 0;
    virtual bool FadeOut() = 0;
    virtual bool CrossFadeOut() = 0;
    virtual bool IsPlaying() = 0;

    // A fade out of `seconds`: opacity 1 - elapsed / seconds while elapsed is
    // below it (true); at the end opacity 0, elapsed 0 and false.
    template <class Canvas>
    bool RampOut(Canvas* canvas, float seconds) {
        if (elapsed < seconds) {
            if (canvas) canvas->SetOpacity(1.0f - elapsed / seconds);
            return true;
        }
        if (canvas) canvas->SetOpacity(0.0f);
        elapsed = 0.0f;
        return false;
    }

    Pyx::PString fileName{u""};
    int32_t state = Idle;
    FadeType fadeInType = None;
    FadeType fadeOutType = None;
    float fadeInTime = 0.0f;
    float fadeOutTime = 0.0f;
    float elapsed = 0.0f;
    uint32_t counter = 0;
    uint32_t slot = 3;
    bool pause = false;
    Pyx::PString databaseName;
};
