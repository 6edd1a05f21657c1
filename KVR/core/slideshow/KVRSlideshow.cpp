/*
 * Builds a show from remembered slides and runs it. Init matches the slides read from the config
 * file against the files found in the database, chooses a play list and writes the result back;
 * Play starts the first slide that can play, and Update then moves along the list while the
 * previous slide finishes under the current one. The slides array owns the objects and playList
 * borrows pointers from it, so both are emptied together. The tip slide is owned separately and
 * runs beside the last slide.
 */
#include "KVRSlideshow.h"

#include <memory>
#include <string>

#include "KVRMovieSlide.h"
#include "KVRPictureSlide.h"
#include "KVRSlideRandom.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/PyxAssets/PyxResourceDatabase.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace {

constexpr const char16_t* kConfigFile = u"SlideshowConfig.txt";

// Shared by every slideshow: a tip is playing after the last slide.
bool tipPlaying = false;

void LogError(const char16_t* message) {
    static Pyx::LogClient* log = Pyx::Log::GetClient(u"KVRSlideshow");
    log->OutputString(Pyx::LogClient::LevelError, u"%s", message);
}

// Case is ignored, so a remembered "B1.BMP" matches a file "b1.bmp". Two null names count as
// equal, and a null name differs from any other.
bool SameName(const Pyx::PString& a, const Pyx::PString& b) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
    return a.EqualsIgnoreCase(b.Text());
}

Pyx::ResourceDatabase* Database(const char16_t* name) {
    KVRCore* core = GetCore();
    KVRResourceManager* resources = core ? core->GetResourceManager() : nullptr;
    return resources ? resources->GetDatabase(Pyx::PString(name), false) : nullptr;
}

Pyx::PString NameOf(Pyx::ResourceDatabase* database, const char16_t* fallback) {
    return database ? database->GetName() : Pyx::PString(fallback);
}

KVRSlide* NewSlide(DBSlide::Type type, const char16_t* databaseName) {
    if (type == DBSlide::Movie) return new KVRMovieSlide(Pyx::PString(databaseName));
    if (type == DBSlide::Picture) return new KVRPictureSlide(Pyx::PString(databaseName));
    return nullptr;
}

// Reads "SlideshowConfig.txt" of the named database. A name that is no
// database fails too, so nothing is read from or written to the current folder.
bool ParseConfig(Pyx::ConfigParser& parser, const Pyx::PString& databaseName) {
    if (databaseName.IsNull() || !Pyx::File::IsMounted(databaseName) ||
        parser.Parse(databaseName, kConfigFile) != Pyx::ConfigParser::RES_OK || !parser.GetConfig()) {
        LogError(u"Init: Failed while parsing config file");
        return false;
    }
    return true;
}

}  // namespace

KVRSlideshow::~KVRSlideshow() { Done(); }

bool KVRSlideshow::IsTipPlaying() { return tipPlaying; }

bool KVRSlideshow::Init() {
    KVRSlideRandom::Seed(static_cast<uint32_t>(Pyx::Time::Us()));
    tipPlaying = false;
    delete clearLayer;
    clearLayer = new Pyx::ClearLayer(u"Clear", 1, true);

    Pyx::ResourceDatabase* slidesDatabase = Database(u"Slides");
    Pyx::Array<DBSlide> found;
    CollectSlidesFromDB(slidesDatabase, found);
    const Pyx::PString slidesName = NameOf(slidesDatabase, u"Slides");
    if (!Load(slidesName, tipIndex, slides)) return false;
    // Vanished files go first, so their counters cannot lower the starting count that
    // CheckNewSlides gives to new files.
    CheckDeletedSlides(found);
    CheckNewSlides(found);
    MakeActiveList();

    Pyx::Array<DBSlide> tips;
    CollectSlidesFromDB(Database(u"Tips"), tips);
    // The index is brought into range before Save, which writes it plus one. With 3 tips a stored
    // 3 becomes 0 here and 1 in the file. Saving after MakeActiveList also stores the counters
    // raised by the picks.
    if (tipIndex >= tips.GetCount()) tipIndex = 0;
    if (!Save(slidesName, tipIndex, slides)) LogError(u"Unable to save slideshow DB");
    if (tips.GetCount() > 0) {
        const DBSlide& tip = tips[tipIndex];
        delete tipSlide;
        tipSlide = NewSlide(tip.type, u"Tips");
        if (!tipSlide)
            LogError(u"Wrong tip type");
        else
            tipSlide->Init(tip.fileName, 0);
    }
    return true;
}

bool KVRSlideshow::QuickInit() {
    tipPlaying = false;
    delete clearLayer;
    clearLayer = new Pyx::ClearLayer(u"Clear", 1, true);
    if (!Load(NameOf(Database(u"Slides"), u"Slides"), tipIndex, slides)) {
        LogError(u"Unable to load slideshow DB");
        return false;
    }
    // Just slot 4 is tried, and the play list is expected to be empty, so the pick lands at index
    // 0. Nothing is saved, so the raised counter lives in memory alone.
    if (!AddSlideToPlayList(4)) {
        LogError(u"Compulsory slide was not found");
        return false;
    }
    playList[0]->ResetFadeInTime();
    return true;
}

// Slides that fail to start are skipped, so currentIndex may already be past 0 afterwards. False
// means that none was left to start.
bool KVRSlideshow::Play() {
    while (currentIndex < playList.GetCount() && !playList[currentIndex]->Play()) ++currentIndex;
    return currentIndex < playList.GetCount();
}

bool KVRSlideshow::Update(float dt) {
    const uint32_t count = playList.GetCount();
    if (currentIndex >= count) return false;
    // The previous slide gets its frame before the current one. Finalize returns false once it has
    // released the slide, and the index is then cleared.
    if (finishingIndex >= 0 && !playList[finishingIndex]->Finalize(dt)) finishingIndex = -1;
    KVRSlide* current = playList[currentIndex];
    if (!current->Update(dt)) {
        // There is room for one finishing slide. If the current slide ends while an earlier one is
        // still fading, the earlier one is released at once to free finishingIndex.
        if (finishingIndex >= 0) {
            playList[finishingIndex]->Done();
            finishingIndex = -1;
        }
        // A pausing slide returns false from Update on entering Showing. Before the end of the
        // list that stops this call with false; on the last slide it starts the tip, whose own
        // Update begins with the next frame.
        if (current->IsPause()) {
            if (currentIndex + 1 < count) return false;
            if (!tipSlide || !tipSlide->Play()) return false;
            tipPlaying = true;
            return true;
        }
        // While a tip plays the index stays put, so a last slide that ends does not end the show.
        // Otherwise the ended slide becomes the finishing one and the next starts in the same
        // frame.
        if (!tipPlaying) {
            finishingIndex = static_cast<int32_t>(currentIndex);
            ++currentIndex;
            if (currentIndex >= count) return false;
            if (!playList[currentIndex]->Play()) return false;
        }
    }
    if (tipSlide && tipPlaying && !tipSlide->Update(dt)) {
        tipPlaying = false;
        return false;
    }
    return true;
}

// Pointers and indices are reset as well as freed, so the destructor can run this again after an
// explicit call.
void KVRSlideshow::Done() {
    for (uint32_t i = 0; i < slides.GetCount(); ++i) delete slides[i];
    slides.Clear();
    playList.Clear();
    finishingIndex = -1;
    currentIndex = 0;
    delete tipSlide;
    tipSlide = nullptr;
    delete clearLayer;
    clearLayer = nullptr;
    tipPlaying = false;
}

// Appends to the given array, whose slides the caller then owns. On failure the slides read before
// the bad entry stay in it, and the tip index and default times have already been overwritten.
bool KVRSlideshow::Load(const Pyx::PString& databaseName, uint32_t& tipIndex, Pyx::Array<KVRSlide*>& slides) {
    Pyx::ConfigParser parser;
    if (!ParseConfig(parser, databaseName)) return false;
    const Pyx::ConfigData& root = *parser.GetConfig();
    const Pyx::ConfigData& section = root(u"Slideshow");
    tipIndex = static_cast<unsigned int>(section(u"TipIndex"));
    KVRSlide::SetDefaultFadeTime(static_cast<float>(section(u"DefFadeTime")));
    KVRPictureSlide::SetDefaultShowTime(static_cast<float>(section(u"DefShowTime")));
    for (int i = 0; i < section.GetChildCount(); ++i) {
        const Pyx::ConfigData& node = section[i];
        if (node.GetName().IsNull() || !node.GetName().EqualsIgnoreCase(u"Slide")) continue;
        const Pyx::PString& type = node;
        std::unique_ptr<KVRSlide> slide;
        if (!type.IsNull() && type.EqualsIgnoreCase(u"Picture"))
            slide = std::make_unique<KVRPictureSlide>(Pyx::PString(u"Slides"));
        else if (!type.IsNull() && type.EqualsIgnoreCase(u"Movie"))
            slide = std::make_unique<KVRMovieSlide>(Pyx::PString(u"Slides"));
        if (!slide) {
            LogError(u"Wrong slide type");
            return false;
        }
        if (!slide->Load(node)) return false;
        // The replacement is built from the movie before reset deletes that movie; the unique_ptr
        // then owns the picture.
        if (auto* movie = dynamic_cast<KVRMovieSlide*>(slide.get()); movie && movie->ShouldReplaceWithPictureSlide())
            slide.reset(movie->GetReplacementPictureSlide());
        slides.Add(slide.release());
    }
    return true;
}

bool KVRSlideshow::Save(const Pyx::PString& databaseName, uint32_t tipIndex, const Pyx::Array<KVRSlide*>& slides) {
    Pyx::ConfigParser parser;
    // The file is parsed again so that its other sections survive; the old "Slideshow" section is
    // removed and built anew from memory.
    if (!ParseConfig(parser, databaseName)) return false;
    Pyx::ConfigData& root = *parser.GetConfig();
    root.Remove(u"Slideshow", 0);
    Pyx::ConfigData& section = root.New(u"Slideshow");
    section(u"TipIndex") << static_cast<unsigned int>(tipIndex + 1);
    section(u"DefShowTime") << KVRPictureSlide::GetDefaultShowTime();
    section(u"DefFadeTime") << KVRSlide::GetDefaultFadeTime();
    for (uint32_t i = 0; i < slides.GetCount(); ++i) {
        Pyx::ConfigData& node = section.New(u"Slide");
        node << slides[i]->GetType();
        slides[i]->Save(node);
    }
    std::u16string path(databaseName.View());
    path += u':';
    path += kConfigFile;
    return parser.Save(path.c_str(), false, 0, 1);
}

void KVRSlideshow::CollectSlidesFromDB(Pyx::ResourceDatabase* database, Pyx::Array<DBSlide>& found) {
    static const char16_t* const movies[] = {u"*.avi", u"*.mpg", u"*.mov", u"*.mpv", u"*.dat"};
    static const char16_t* const pictures[] = {u"*.bmp", u"*.pcx", u"*.jpg", u"*.jpeg"};
    // The search order sets the order in which new slides are appended, and so which slide a given
    // random number picks.
    for (const char16_t* pattern : movies) FindSlidesInDB(pattern, DBSlide::Movie, database, found);
    for (const char16_t* pattern : pictures) FindSlidesInDB(pattern, DBSlide::Picture, database, found);
}

void KVRSlideshow::FindSlidesInDB(const char16_t* pattern, DBSlide::Type type, Pyx::ResourceDatabase* database,
                                  Pyx::Array<DBSlide>& found) {
    if (!database) return;
    Pyx::ResourceDatabase::Find find;
    if (find.Open(pattern, database)) {
        do {
            found.Add(DBSlide{find.GetName(), type});
        } while (find.Next());
    }
    find.Close();
}

void KVRSlideshow::CheckDeletedSlides(const Pyx::Array<DBSlide>& found) {
    // Walking backwards lets the last slide fill the gap, because that slide has already been
    // checked. With [a, gone, c, d], removing index 1 gives [a, d, c]; the order of the slides may
    // change.
    for (uint32_t i = slides.GetCount(); i-- > 0;) {
        bool present = false;
        for (uint32_t j = 0; j < found.GetCount() && !present; ++j)
            present = SameName(slides[i]->GetFileName(), found[j].fileName);
        if (present) continue;
        KVRSlide* gone = slides[i];
        slides[i] = slides[slides.GetCount() - 1];
        slides.PopBack();
        delete gone;
    }
}

void KVRSlideshow::CheckNewSlides(const Pyx::Array<DBSlide>& found) {
    for (uint32_t j = 0; j < found.GetCount(); ++j) {
        bool known = false;
        for (uint32_t i = 0; i < slides.GetCount() && !known; ++i)
            known = SameName(slides[i]->GetFileName(), found[j].fileName);
        if (known) continue;
        // A new slide starts at the lowest counter in slot 3, the slot a fresh slide has, so it
        // competes evenly with the old ones instead of winning until it catches up. If d is there
        // with count 2, the new file starts at 2; with no slide in slot 3 it starts at 0.
        bool any = false;
        uint32_t least = 0;
        for (uint32_t i = 0; i < slides.GetCount(); ++i) {
            if (slides[i]->GetSlotNum() != 3) continue;
            if (!any || slides[i]->GetCounter() < least) least = slides[i]->GetCounter();
            any = true;
        }
        std::unique_ptr<KVRSlide> slide(NewSlide(found[j].type, u"Slides"));
        if (!slide) {
            LogError(u"Wrong slide type");
            return;
        }
        if (!slide->Init(found[j].fileName, least)) {
            LogError(u"Slide initialization fails");
            return;
        }
        slides.Add(slide.release());
    }
}

// Finds the slot's lowest counter, gathers the unlisted slides that have it and picks one. Returns
// false, without drawing a random number, when the slot is empty or its least-shown slides are
// already listed.
bool KVRSlideshow::AddSlideToPlayList(uint32_t slot) {
    bool any = false;
    uint32_t least = 0;
    for (uint32_t i = 0; i < slides.GetCount(); ++i) {
        if (slides[i]->GetSlotNum() != slot) continue;
        if (!any || slides[i]->GetCounter() < least) least = slides[i]->GetCounter();
        any = true;
    }
    Pyx::Array<KVRSlide*> candidates;
    for (uint32_t i = 0; i < slides.GetCount(); ++i) {
        KVRSlide* slide = slides[i];
        if (slide->GetSlotNum() != slot || slide->GetCounter() != least) continue;
        bool listed = false;
        for (uint32_t k = 0; k < playList.GetCount() && !listed; ++k) listed = playList[k] == slide;
        if (!listed) candidates.Add(slide);
    }
    const uint32_t n = candidates.GetCount();
    if (n == 0) return false;
    // Dividing by 32768 keeps r below 1. With n = 3 and a draw of 18467, r is about 0.564 and n *
    // r about 1.69, so index 1 is taken. The clamp covers a product that rounds up to n.
    const float r = static_cast<float>(KVRSlideRandom::Next()) / 32768.0f;
    const uint32_t index = static_cast<uint32_t>(static_cast<float>(n) * r);
    KVRSlide* pick = candidates[index < n ? index : n - 1];
    // Inside the list the pick is inserted and the later slides move up: slot 0 on [a, b] gives
    // [pick, a, b]. A slot at or past the end is appended, so empty slots leave no gaps.
    if (slot < playList.GetCount()) {
        playList.Add(nullptr);
        for (uint32_t k = playList.GetCount() - 1; k > slot; --k) playList[k] = playList[k - 1];
        playList[slot] = pick;
    } else {
        playList.Add(pick);
    }
    pick->IncCounter();
    return true;
}

void KVRSlideshow::MakeActiveList() {
    for (uint32_t slot = 0; slot < 6; ++slot) AddSlideToPlayList(slot);
    // Fills up to six with slot-0 slides and stops as soon as a call adds nothing, which keeps the
    // loop finite.
    while (playList.GetCount() < 6 && AddSlideToPlayList(0)) {
    }
}
