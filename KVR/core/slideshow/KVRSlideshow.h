// KVRSlideshow: plays a list of picture and movie slides with fades and
// cross-fades, and one tip after the last slide when that slide pauses.
//
// Slide files lie in the resource databases "Slides" and "Tips". What the
// slideshow remembers between runs (its slides with their fades, counters and
// slots, the default times, the next tip) is kept in "SlideshowConfig.txt" of
// the "Slides" database; Init rewrites that file (only ever rewritten, never
// created), so each Init shows the next tip. The play list holds at most 6
// slides: each slot 0-5 is taken by one of its least-shown slides, picked at
// random (KVRSlideRandom, seeded from the engine clock by Init), then further
// slot-0 slides go in front.
//
// The user interface calls: construct, Init (or QuickInit), Play, Update every
// frame, GetCurrentSlide (null when the index is past the play list), Done,
// destroy. Errors go to the log channel "KVRSlideshow". One thread.
#pragma once

#include <cstdint>

#include "KVRSlide.h"
#include "Pyx/PyxBasis/PyxArray.h"

namespace Pyx {
class ClearLayer;
class ResourceDatabase;
}  // namespace Pyx

class KVRSlideshow {
public:
    KVRSlideshow() = default;
    ~KVRSlideshow();
    KVRSlideshow(const KVRSlideshow&) = delete;
    KVRSlideshow& operator=(const KVRSlideshow&) = delete;

    bool Init();
    bool QuickInit();
    bool Play();
    bool Update(float dt);
    void Done();

    bool Load(const Pyx::PString& databaseName) { return Load(databaseName, tipIndex, slides); }
    bool Save(const Pyx::PString& databaseName) const { return Save(databaseName, tipIndex, slides); }
    static bool Load(const Pyx::PString& databaseName, uint32_t& tipIndex, Pyx::Array<KVRSlide*>& slides);
    static bool Save(const Pyx::PString& databaseName, uint32_t tipIndex, const Pyx::Array<KVRSlide*>& slides);

    uint32_t GetSlideCount() const { return playList.GetCount(); }
    uint32_t GetSlideIndex() const { return currentIndex; }
    KVRSlide* GetCurrentSlide() const { return currentIndex < playList.GetCount() ? playList[currentIndex] : nullptr; }
    uint32_t GetTipIndex() const { return tipIndex; }
    void SetTipIndex(uint32_t index) { tipIndex = index; }

    // What the user interface and tests read.
    const Pyx::Array<KVRSlide*>& GetSlides() const { return slides; }
    KVRSlide* GetPlayListSlide(uint32_t index) const { return index < playList.GetCount() ? playList[index] : nullptr; }
    KVRSlide* GetTipSlide() const { return tipSlide; }
    int32_t GetFinishingIndex() const { return finishingIndex; }
    Pyx::ClearLayer* GetClearLayer() const { return clearLayer; }
    static bool IsTipPlaying();

    static void CollectSlidesFromDB(Pyx::ResourceDatabase* database, Pyx::Array<DBSlide>& found);

private:
    static void FindSlidesInDB(const char16_t* pattern, DBSlide::Type type, Pyx::ResourceDatabase* database,
                               Pyx::Array<DBSlide>& found);
    void CheckDeletedSlides(const Pyx::Array<DBSlide>& found);
    void CheckNewSlides(const Pyx::Array<DBSlide>& found);
    bool AddSlideToPlayList(uint32_t slot);
    void MakeActiveList();

    Pyx::ClearLayer* clearLayer = nullptr;
    Pyx::Array<KVRSlide*> slides;
    Pyx::Array<KVRSlide*> playList;
    KVRSlide* tipSlide = nullptr;
    uint32_t tipIndex = 0;
    uint32_t currentIndex = 0;
    int32_t finishingIndex = -1;
};
