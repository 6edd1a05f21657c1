/*
 * Tests the slideshow against real folders, bitmap files and a config file in a temporary tree,
 * with a fixed clock so that the random picks repeat. The fixture sets up databases, display and
 * core; a test writes files and a config text, runs a show, and then inspects the play list, the
 * rewritten file or the state of the slides after each frame. The frame tests step by 0.25 s,
 * which binary floats hold exactly, so fades land on round opacities.
 */
#include "KVRSlideshow.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVR/core/KVRTask.h"
#include "KVRMovieSlide.h"
#include "KVRPictureSlide.h"
#include "KVRSlideRandom.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/PyxGfx/PyxCanvas.h"
#include "standins/PyxGfx/PyxRenderKernel.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using velmora::testing::WriteFile;

// An uncompressed 32-bit bitmap file of one colour.
std::string Bmp(int32_t width, int32_t height, uint32_t colour) {
    std::string out;
    // Writes the low byte first, the byte order of bitmap headers. At 4 bytes a pixel the rows
    // need no padding, so the pixel data is width * height * 4 bytes and starts after the 54
    // header bytes.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const uint32_t pixels = static_cast<uint32_t>(width * height * 4);
    out += "BM";
    put(54 + pixels, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(static_cast<uint32_t>(width), 4);
    put(static_cast<uint32_t>(height), 4);
    put(1, 2);
    put(32, 2);
    put(0, 4);
    put(pixels, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (int i = 0; i < width * height; ++i) put(colour, 4);
    return out;
}

// The main task as far as slides use it: phase 2 records the show times it is paced with.
struct PacedTask : KVRTask {
    bool InitPhase2Step(float dt) override {
        paced.push_back(dt);
        return true;
    }
    std::vector<float> paced;
};

// The program around a slideshow: real "Slides" and "Tips" folders, a display of
// 800 x 600, the current folder in the tree (for "Data\Slides\") and a fixed clock.
class Slideshow : public ::testing::Test {
protected:
    void SetUp() override {
        // The current folder belongs to the process, so it is kept here and restored in TearDown.
        // The same goes for the movie length set below, which would otherwise carry over into
        // later tests.
        previous = fs::current_path();
        fs::current_path(folders.app());
        fs::create_directories(slidesDir);
        fs::create_directories(tipsDir);
        os.GetOptions().Init(u"Velmora", u"-windowed");
        kernel.Init(&os, nullptr);
        kernel.GetDisplay()->SetWindowArea({0, 0, 800, 600});
        resources.AddDatabase(Pyx::PString(u"Slides"), slidesDir.u16string());
        resources.AddDatabase(Pyx::PString(u"Tips"), tipsDir.u16string());
        core.SetResourceManager(&resources);
        core.SetRenderKernel(&kernel);
        Pyx::MoviePlayer::SetLength(0.5f);
    }
    void TearDown() override {
        Pyx::MoviePlayer::SetLength(5.0f);
        fs::current_path(previous);
    }
    void Config(const std::string& body) const {
        // The text before the body holds an unrelated section, which lets a test check that Save
        // leaves the rest of the file in place.
        WriteFile(slidesDir / "SlideshowConfig.txt", "version 1.00\n// kept as it is\nOther { Keep = 7; }\n" + body);
    }
    void Picture(const fs::path& dir, const std::string& name, int w = 40, int h = 20) const {
        WriteFile(dir / name, Bmp(w, h, 0xFF112233u));
    }
    // The rewritten file, parsed.
    std::unique_ptr<Pyx::ConfigParser> Saved() const {
        auto parser = std::make_unique<Pyx::ConfigParser>();
        EXPECT_EQ(parser->Parse((slidesDir / "SlideshowConfig.txt").u16string().c_str()), 0);
        return parser;
    }
    // Looks a slide up by its exact file name, since the saved order may differ from the order in
    // the config. An absent slide gives the null node, which tests as false.
    static const Pyx::ConfigData& SlideNamed(const Pyx::ConfigData& section, const char16_t* file) {
        for (int i = 0; i < section.GetChildCount(); ++i)
            if (section[i].GetName() == Pyx::PString(u"Slide") &&
                static_cast<const Pyx::PString&>(section[i](u"FileName")) == Pyx::PString(file))
                return section[i];
        return Pyx::ConfigData::Null();
    }
    static std::vector<std::string> PlayList(const KVRSlideshow& show) {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < show.GetSlideCount(); ++i)
            names.push_back(Pyx::N(show.GetPlayListSlide(i)->GetFileName().View()));
        return names;
    }
    // Returns -1 for a slide that is no picture or has no canvas, a value outside the opacity
    // range, so it cannot pass for a faded-out picture.
    static float Opacity(KVRSlide* slide) {
        auto* picture = dynamic_cast<KVRPictureSlide*>(slide);
        return picture && picture->GetCanvas() ? picture->GetCanvas()->GetOpacity() : -1.0f;
    }

    // Order matters in these members: folders must exist before the paths built from it, and clock
    // before the scopedClock that refers to it. Destruction runs the other way, so core goes
    // before the kernel and the resources it was given.
    velmora::testing::ScopedFolders folders;
    fs::path previous;
    fs::path slidesDir = folders.app() / "Data" / "SlideDB";
    fs::path tipsDir = folders.app() / "Data" / "TipDB";
    Pyx::ManualClock clock{1};  // Init seeds the picks with 1
    Pyx::ScopedClock scopedClock{clock};
    Pyx::OS os;
    Pyx::RenderKernel kernel{nullptr, 8.0f, true};
    KVRResourceManager resources;
    KVRCore core;
    PacedTask task;
};

TEST(KVRSlideRandom, KnownSequenceAndRange) {
    KVRSlideRandom::Seed(1);
    // The first value by hand: 1 * 214013 + 2531011 = 2745024, and shifting that right by 16 bits
    // gives 41.
    for (int32_t expected : {41, 18467, 6334, 26500, 19169, 15724}) EXPECT_EQ(KVRSlideRandom::Next(), expected);
    KVRSlideRandom::Seed(0xDEADBEEFu);
    for (int i = 0; i < 100000; ++i) {
        const int32_t v = KVRSlideRandom::Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

// Covers one whole Init: a file gone from disk, a new file, several slides competing for a slot,
// the tip index and the rewritten config. "B1.BMP" is spelled unlike the file on disk and must
// still be recognised, keeping its spelling from the config.
TEST_F(Slideshow, InitRewritesTheFileRotatesTipsAndPicksDeterministically) {
    for (const char* name : {"a.bmp", "b1.bmp", "b2.bmp", "b3.bmp", "c1.bmp", "c2.bmp", "d.bmp", "intro.bmp"})
        Picture(slidesDir, name);
    for (const char* name : {"tip0.bmp", "tip1.bmp", "tip2.bmp"}) Picture(tipsDir, name);
    Config(R"(Slideshow
{
    TipIndex = 2;
    DefFadeTime = 0.25;
    DefShowTime = 2.0;
    Slide(Picture) { FileName = "a.bmp"; Order = 0; ShowTime = 1.0; }
    Slide(Picture) { FileName = "B1.BMP"; Order = 1; ShowTime = 1.0; }
    Slide(Picture) { FileName = "b2.bmp"; Order = 1; ShowTime = 1.0; }
    Slide(Picture) { FileName = "b3.bmp"; Order = 1; ShowTime = 1.0; }
    Slide(Picture) { FileName = "gone.bmp"; Order = 2; Count = 9; ShowTime = 1.0; }
    Slide(Picture) { FileName = "c1.bmp"; Order = 2; ShowTime = 1.0; }
    Slide(Picture) { FileName = "c2.bmp"; Order = 2; ShowTime = 1.0; }
    Slide(Picture) { FileName = "d.bmp"; Order = 3; Count = 2; FadeOut = "Fade"; FadeOutTime = 0.75; ShowTime = 1.0; }
}
)");
    KVRSlideshow show;
    // Slot 2 computes 6334 / 32768 * 2, about 0.39, so index 0; slot 3 computes 26500 / 32768 * 2,
    // about 1.62, so index 1. Slots 4 and 5 are empty and draw no number. The further try at slot
    // 0 finds a.bmp already listed and ends the filling with four slides.
    ASSERT_TRUE(show.Init());
    // Seed 1 gives 41, 18467, 6334, 26500: slot 0 has one slide, slot 1 picks the
    // second of three, slot 2 the first of two, slot 3 the second of d and the new
    // intro (appended after d with d's counter 2).
    EXPECT_EQ(PlayList(show), (std::vector<std::string>{"a.bmp", "b2.bmp", "c1.bmp", "intro.bmp"}));
    // Seven of the eight configured slides remain, and intro.bmp makes eight again.
    EXPECT_EQ(show.GetSlides().GetCount(), 8u);  // gone.bmp was dropped
    ASSERT_NE(show.GetTipSlide(), nullptr);
    EXPECT_EQ(show.GetTipSlide()->GetFileName(), Pyx::PString(u"tip2.bmp"));
    EXPECT_EQ(show.GetTipSlide()->GetDatabaseName(), Pyx::PString(u"Tips"));
    EXPECT_EQ(KVRSlide::GetDefaultFadeTime(), 0.25f);
    EXPECT_EQ(KVRPictureSlide::GetDefaultShowTime(), 2.0f);

    auto saved = Saved();
    const Pyx::ConfigData& root = *saved->GetConfig();
    EXPECT_EQ(static_cast<int>(root(u"Other")(u"Keep")), 7);  // the rest of the file is kept
    const Pyx::ConfigData& section = root(u"Slideshow");
    // Tip 2 is being shown, so the file already names the one after it; 3 is out of range for
    // three tips and is wrapped by the next Init.
    EXPECT_EQ(static_cast<int>(section(u"TipIndex")), 3);
    EXPECT_EQ(section.Count(u"Slide"), 8);
    EXPECT_FALSE(SlideNamed(section, u"gone.bmp"));
    struct Expect {
        const char16_t* file;
        int count;  // -1: no key
        int order;
        const char16_t* fadeIn;  // null: no key
        const char16_t* fadeOut;
    } expects[] = {
        {u"a.bmp", 1, 0, u"Fade", nullptr},     {u"B1.BMP", -1, 1, nullptr, nullptr},
        {u"b2.bmp", 1, 1, nullptr, nullptr},     {u"c1.bmp", 1, 2, nullptr, nullptr},
        {u"d.bmp", 2, 3, nullptr, u"Fade"},      {u"intro.bmp", 3, 3, u"Fade", u"CrossFade"},
    };
    // A counter of 0 and a fade type of None are saved by leaving the key out, so the table checks
    // for presence first. Picked slides are one higher than before: intro.bmp starts at d's 2 and
    // is saved as 3, while d.bmp stays at 2. The fade-in of a.bmp comes from slot 0, which forces
    // one of zero length.
    for (const Expect& e : expects) {
        const Pyx::ConfigData& slide = SlideNamed(section, e.file);
        ASSERT_TRUE(slide) << Pyx::N(e.file);
        EXPECT_EQ(static_cast<const Pyx::PString&>(slide), Pyx::PString(u"Picture"));
        EXPECT_EQ(static_cast<bool>(slide(u"Count")), e.count >= 0) << Pyx::N(e.file);
        if (e.count >= 0) {
            EXPECT_EQ(static_cast<int>(slide(u"Count")), e.count) << Pyx::N(e.file);
        }
        EXPECT_EQ(static_cast<int>(slide(u"Order")), e.order) << Pyx::N(e.file);
        EXPECT_EQ(static_cast<bool>(slide(u"FadeIn")), e.fadeIn != nullptr) << Pyx::N(e.file);
        EXPECT_EQ(static_cast<bool>(slide(u"FadeOut")), e.fadeOut != nullptr) << Pyx::N(e.file);
        if (e.fadeOut) {
            EXPECT_EQ(static_cast<const Pyx::PString&>(slide(u"FadeOut")), Pyx::PString(e.fadeOut)) << Pyx::N(e.file);
        }
    }
    // The new slide got the default times of the file.
    EXPECT_EQ(static_cast<float>(SlideNamed(section, u"intro.bmp")(u"FadeInTime")), 0.25f);
    EXPECT_EQ(static_cast<float>(SlideNamed(section, u"intro.bmp")(u"ShowTime")), 2.0f);

    // The next slideshow shows the next tip, wrapping to the first.
    KVRSlideshow next;
    // Reads the file the first show has just written, so this also checks that a saved config can
    // be loaded again.
    ASSERT_TRUE(next.Init());
    EXPECT_EQ(next.GetTipSlide()->GetFileName(), Pyx::PString(u"tip0.bmp"));
    EXPECT_EQ(static_cast<int>(Saved()->GetConfig()->operator()(u"Slideshow")(u"TipIndex")), 1);
}

TEST_F(Slideshow, WithoutTipsTheIndexRestartsAndWithoutFileNothingIsCreated) {
    Picture(slidesDir, "a.bmp");
    {
        KVRSlideshow show;
        // Init fails at Load, before it reaches Save, so no config file appears.
        EXPECT_FALSE(show.Init());
        EXPECT_FALSE(fs::exists(slidesDir / "SlideshowConfig.txt"));
    }
    // A name that is no database reads and writes nothing in the current folder.
    WriteFile(fs::current_path() / "SlideshowConfig.txt", "version 1.00\nSlideshow { TipIndex = 4; }\n");
    // The file in the current folder holds TipIndex 4 as a marker: had Load read it, tip would no
    // longer be 0.
    uint32_t tip = 0;
    Pyx::Array<KVRSlide*> none;
    EXPECT_FALSE(KVRSlideshow::Load(u"NoSuchDB", tip, none));
    EXPECT_FALSE(KVRSlideshow::Save(u"NoSuchDB", 3, none));
    EXPECT_EQ(tip, 0u);
    EXPECT_FALSE(fs::exists(fs::current_path() / "NoSuchDB:SlideshowConfig.txt"));

    // The index 5 has no tip to point at, so it falls back to 0 and is saved as 1.
    Config("Slideshow { TipIndex = 5; }\n");
    KVRSlideshow show;
    ASSERT_TRUE(show.Init());
    EXPECT_EQ(show.GetTipSlide(), nullptr);
    EXPECT_EQ(show.GetTipIndex(), 0u);
    EXPECT_EQ(static_cast<int>(Saved()->GetConfig()->operator()(u"Slideshow")(u"TipIndex")), 1);
    EXPECT_EQ(PlayList(show), std::vector<std::string>{"a.bmp"});  // a new slot-3 slide
}

// Loads a config directly, without Init, so the slides can be compared with their keys before any
// matching against the disk. The .jpg files stand ready as replacements for movies; their content
// is a single letter because nothing is played here. The bare ".jpg" is there for the short name
// "ab", which must remain a movie all the same.
TEST_F(Slideshow, LoadReadsEverySlideKey) {
    fs::create_directories(folders.app() / "Data" / "Slides");
    WriteFile(folders.app() / "Data" / "Slides" / "intro.jpg", "x");
    WriteFile(folders.app() / "Data" / "Slides" / "zero.jpg", "x");
    WriteFile(folders.app() / "Data" / "Slides" / ".jpg", "x");
    Config(R"(Slideshow
{
    DefFadeTime = 0.5; DefShowTime = 1.5;
    Slide(Movie) { FileName = "intro.avi"; Order = 1; Count = 4; FadeIn = "FADE"; FadeInTime = 0.3; FadeOut = "crossfade"; FadeOutTime = 0.6; }
    Slide(movie) { FileName = "zero.avi"; Order = 0; }
    Slide(Movie) { FileName = "ab"; Order = 2; }
    Slide(Picture) { FileName = "p.bmp"; Order = -1; Count = 8; FadeIn = "Other"; ShowTime = 3.0; ShowBuild = 0; }
    Slide(PICTURE) { FileName = "q.bmp"; FadeIn = "None"; FadeInTime = 0.9; }
    Slide(Sound) { FileName = "s.wav"; }
    Slide(Picture) { FileName = "never.bmp"; }
}
)");
    // Starts at 99 to show that Load overwrites it: the config has no TipIndex, and an absent key
    // reads as 0.
    uint32_t tip = 99;
    Pyx::Array<KVRSlide*> slides;
    EXPECT_FALSE(KVRSlideshow::Load(u"Slides", tip, slides));  // "Sound" ends the load
    ASSERT_EQ(slides.GetCount(), 5u);                           // the slides before it stay
    EXPECT_EQ(tip, 0u);
    struct Expect {
        const char16_t* type;
        const char16_t* file;
        uint32_t slot, counter;
        KVRSlide::FadeType fadeIn;
        float fadeInTime;
        KVRSlide::FadeType fadeOut;
        float fadeOutTime;
    } expects[] = {
        // intro.avi in slot 1 gives way to intro.jpg with the movie's values.
        {u"Picture", u"intro.jpg", 1, 4, KVRSlide::Fade, 0.3f, KVRSlide::CrossFade, 0.6f},
        {u"Movie", u"zero.avi", 0, 0, KVRSlide::Fade, 0.0f, KVRSlide::None, 0.0f},  // slot 0 stays a movie
        {u"Movie", u"ab", 2, 0, KVRSlide::None, 0.0f, KVRSlide::None, 0.0f},       // too short to replace
        {u"Picture", u"p.bmp", 3, 0, KVRSlide::None, 0.0f, KVRSlide::None, 0.0f},  // Order -1
        {u"Picture", u"q.bmp", 0, 0, KVRSlide::Fade, 0.0f, KVRSlide::None, 0.0f},  // no Order: slot 0, shows at once
    };
    // Several rules meet in this table. Keywords match in any case, as "FADE" and "crossfade"
    // show; an unknown fade name such as "Other" counts as None; Order -1 drops the Count of 8;
    // and slot 0 overrides the "None" and 0.9 s given for q.bmp.
    for (uint32_t i = 0; i < 5; ++i) {
        const Expect& e = expects[i];
        KVRSlide* s = slides[i];
        EXPECT_EQ(s->GetType(), Pyx::PString(e.type)) << i;
        EXPECT_EQ(s->GetFileName(), Pyx::PString(e.file)) << i;
        EXPECT_EQ(s->GetSlotNum(), e.slot) << i;
        EXPECT_EQ(s->GetCounter(), e.counter) << i;
        EXPECT_EQ(s->GetFadeInType(), e.fadeIn) << i;
        EXPECT_FLOAT_EQ(s->GetFadeInTime(), e.fadeInTime) << i;
        EXPECT_EQ(s->GetFadeOutType(), e.fadeOut) << i;
        EXPECT_FLOAT_EQ(s->GetFadeOutTime(), e.fadeOutTime) << i;
    }
    auto* p = dynamic_cast<KVRPictureSlide*>(slides[3]);
    EXPECT_TRUE(p->GetShowBuild());  // "ShowBuild = 0" still sets it
    EXPECT_FLOAT_EQ(p->GetShowtime(), 3.0f);
    EXPECT_FLOAT_EQ(dynamic_cast<KVRPictureSlide*>(slides[0])->GetShowtime(), 1.5f);  // the default
    EXPECT_FLOAT_EQ(dynamic_cast<KVRPictureSlide*>(slides[4])->GetShowtime(), 0.0f);  // missing key
    // The static Load hands the slides over to the caller, and no slideshow exists here to delete
    // them.
    for (uint32_t i = 0; i < slides.GetCount(); ++i) delete slides[i];
}

// Follows two slides through fade-in, showing, cross-fade and plain fade-out, one Update at a
// time. The first slide has no fade-in of its own and cross-fades out, the second fades in over it
// and later fades out alone.
TEST_F(Slideshow, FadesFrameByFrame) {
    Picture(slidesDir, "first.bmp", 40, 20);
    Picture(slidesDir, "second.bmp", 30, 30);
    Config(R"(Slideshow
{
    TipIndex = 0; DefFadeTime = 0.5; DefShowTime = 1.0;
    Slide(Picture) { FileName = "first.bmp"; Order = 0; FadeOut = "CrossFade"; FadeOutTime = 0.5; ShowTime = 0.5; }
    Slide(Picture) { FileName = "second.bmp"; Order = 1; FadeIn = "Fade"; FadeInTime = 0.5; FadeOut = "Fade"; FadeOutTime = 0.5; ShowTime = 0.5; }
}
)");
    KVRSlideshow show;
    ASSERT_TRUE(show.Init());
    ASSERT_EQ(PlayList(show), (std::vector<std::string>{"first.bmp", "second.bmp"}));
    ASSERT_TRUE(show.Play());
    KVRSlide* first = show.GetPlayListSlide(0);
    // Fitted to 800 x 600 and centred.
    Pyx::Canvas* canvas = dynamic_cast<KVRPictureSlide*>(first)->GetCanvas();
    ASSERT_NE(canvas, nullptr);
    // The width allows 800 / 40 = 20 and the height 600 / 20 = 30; the smaller is used. The
    // picture becomes 800 x 400, which leaves 200 rows, 100 of them above it.
    EXPECT_FLOAT_EQ(canvas->GetScale(), 20.0f);
    EXPECT_EQ(canvas->GetPosition(), (Pyx::Point{0, 100}));
    EXPECT_EQ(canvas->GetPixels().at(0), 0xFF112233u);

    // One row holds what is expected after one Update of 0.25 s. In frames 7 to 9 the first slide
    // falls through 1, 0.5 and 0 while the second rises through 0, 0.5 and 1. Finalize reports the
    // end one call later, so the finishing index clears in frame 10.
    struct Frame {
        bool result;
        uint32_t index;
        int32_t state;  // of the current slide
        float opacity;  // of the current slide
        int32_t finishing;
        float finishingOpacity;  // -1: no canvas
        size_t paced;            // phase-2 calls so far
    } frames[] = {
        {true, 0, 0, 1.0f, -1, 0, 0},     // fade-in time 0: one frame at full opacity
        {true, 0, 1, 1.0f, -1, 0, 1},     // shown: phase 2 paced with the show time
        {true, 0, 1, 1.0f, -1, 0, 1},     {true, 0, 1, 1.0f, -1, 0, 1},
        {true, 0, 2, 1.0f, -1, 0, 1},     // cross-fade: no fade of its own
        {true, 1, 0, 0.0f, 0, 1.0f, 1},   // the next slide starts over the finishing one
        {true, 1, 0, 0.0f, 0, 1.0f, 1},   {true, 1, 0, 0.5f, 0, 0.5f, 1},
        {true, 1, 1, 1.0f, 0, 0.0f, 2},   // cross-fade done, the second slide shown
        {true, 1, 1, 1.0f, -1, 0, 2},     // the first is finished and released
        {true, 1, 1, 1.0f, -1, 0, 2},     {true, 1, 2, 1.0f, -1, 0, 2},
        {true, 1, 2, 0.5f, -1, 0, 2},     {false, 2, -1, 0, 1, 0.0f, 2},  // faded out: the end
        {false, 2, -1, 0, 1, 0.0f, 2},
    };
    int n = 0;
    for (const Frame& f : frames) {
        ++n;
        EXPECT_EQ(show.Update(0.25f), f.result) << "frame " << n;
        EXPECT_EQ(show.GetSlideIndex(), f.index) << "frame " << n;
        KVRSlide* current = show.GetCurrentSlide();
        // A state of -1 marks the rows after the last slide, where the index equals the slide
        // count. The finishing index still names slide 1 there, because Update returns before it
        // can finalize anything.
        if (f.state >= 0) {
            ASSERT_NE(current, nullptr) << "frame " << n;
            EXPECT_EQ(current->GetState(), f.state) << "frame " << n;
            EXPECT_FLOAT_EQ(Opacity(current), f.opacity) << "frame " << n;
        } else {
            EXPECT_EQ(current, nullptr) << "frame " << n;  // bounded past the end
        }
        EXPECT_EQ(show.GetFinishingIndex(), f.finishing) << "frame " << n;
        if (f.finishing >= 0) {
            EXPECT_FLOAT_EQ(Opacity(show.GetPlayListSlide(f.finishing)), f.finishingOpacity) << "frame " << n;
        }
        // The count rises once per slide, on the frame in which it enters Showing, and not on the
        // frames after that.
        EXPECT_EQ(task.paced.size(), f.paced) << "frame " << n;
    }
    EXPECT_EQ(first->GetState(), KVRSlide::Idle);
    EXPECT_FLOAT_EQ(task.paced.at(0), 0.5f);
}

// Checks the tip that runs beside a pausing last slide, and then that the tip flag, which
// slideshows share, does not outlive the show that set it. The inner scope destroys the first show
// in the middle of its tip.
TEST_F(Slideshow, PausedLastSlidePlaysTheTipAndAStoppedShowLeavesNoTipBehind) {
    Picture(slidesDir, "only.bmp", 40, 20);
    Picture(tipsDir, "tip.bmp", 10, 10);
    Config(R"(Slideshow
{
    TipIndex = 0; DefFadeTime = 0.5; DefShowTime = 1.0;
    Slide(Picture) { FileName = "only.bmp"; Order = 0; ShowTime = 0.25; ShowBuild = 1; }
}
)");
    {
        KVRSlideshow show;
        ASSERT_TRUE(show.Init());
        ASSERT_TRUE(show.Play());
        EXPECT_TRUE(show.Update(0.25f));  // full opacity, pausing
        EXPECT_FALSE(KVRSlideshow::IsTipPlaying());
        // The slide's own Update returns false here because it pauses, yet the show goes on since
        // the tip could be started.
        EXPECT_TRUE(show.Update(0.25f));  // paused last slide: the tip starts
        EXPECT_TRUE(KVRSlideshow::IsTipPlaying());
        auto* tip = dynamic_cast<KVRPictureSlide*>(show.GetTipSlide());
        ASSERT_NE(tip, nullptr);
        ASSERT_NE(tip->GetCanvas(), nullptr);
        // Fitted by itself, the 10 x 10 tip would get a scale of 60, from 600 / 10. The 20 comes
        // from the 40 x 20 slide shown before it.
        EXPECT_FLOAT_EQ(tip->GetCanvas()->GetScale(), 20.0f);  // the last picture's scale
        EXPECT_TRUE(show.Update(0.25f));
        EXPECT_FLOAT_EQ(tip->GetCanvas()->GetOpacity(), 0.0f);
        EXPECT_TRUE(show.Update(0.25f));  // the slide ends; the tip goes on
        // The tip is 0.25 s into a fade-in of 0.5 s, the default fade time from this config, so
        // its opacity is 0.5.
        EXPECT_FLOAT_EQ(tip->GetCanvas()->GetOpacity(), 0.5f);
        EXPECT_EQ(show.GetSlideIndex(), 0u);
    }  // ended while the tip plays
    // The destructor calls Done, which clears the shared flag.
    EXPECT_FALSE(KVRSlideshow::IsTipPlaying());

    // A second slideshow advances from slide to slide.
    Picture(slidesDir, "next.bmp", 40, 20);
    Config(R"(Slideshow
{
    TipIndex = 0; DefFadeTime = 0.5; DefShowTime = 1.0;
    Slide(Picture) { FileName = "only.bmp"; Order = 0; ShowTime = 0.25; }
    Slide(Picture) { FileName = "next.bmp"; Order = 1; ShowTime = 0.25; }
}
)");
    KVRSlideshow second;
    ASSERT_TRUE(second.Init());
    ASSERT_TRUE(second.Play());
    // Update moves the index on only while no tip is playing, so reaching slide 1 shows that no
    // flag was left set. The limit of 20 frames keeps a show that is stuck from looping forever.
    for (int i = 0; i < 20 && second.GetSlideIndex() == 0; ++i) second.Update(0.25f);
    EXPECT_EQ(second.GetSlideIndex(), 1u);
}

TEST_F(Slideshow, MoviesPlayUntilTheyEndAndTipMoviesSitInABox) {
    WriteFile(tipsDir / "clip.avi", "movie");
    KVRMovieSlide movie(Pyx::PString(u"Tips"));
    ASSERT_TRUE(movie.Init(u"clip.avi", 0));
    // Init has set a cross-fade with the default time, so both values are replaced to get a plain
    // fade of known length.
    movie.SetFadeOutType(KVRSlide::Fade);
    movie.SetFadeOutTime(0.5f);
    ASSERT_TRUE(movie.Play());
    EXPECT_FALSE(movie.Play());  // not idle
    Pyx::MovieCanvas* canvas = movie.GetCanvas();
    EXPECT_FLOAT_EQ(canvas->GetPlacementX(), 0.15f);
    EXPECT_FLOAT_EQ(canvas->GetExtentY(), 0.7f);
    // Frames: playing while the player plays (0.5 s), then a 0.5 s fade.
    struct Frame {
        bool result;
        int32_t state;
        float opacity;
    } frames[] = {{true, 1, 1.0f}, {true, 1, 1.0f}, {true, 2, 1.0f}, {true, 2, 0.5f}, {false, 3, 0.0f}};
    // Update runs before the player advances. The movie has played 0.5 s after the second frame,
    // so the third finds it ended and enters the fade-out, still at full opacity. The fourth is
    // 0.25 s into the 0.5 s fade, and the fifth reaches 0, returns false and leaves the slide in
    // Finishing.
    int n = 0;
    for (const Frame& f : frames) {
        ++n;
        EXPECT_EQ(movie.Update(0.25f), f.result) << n;
        Pyx::MoviePlayer::AdvanceAll(0.25f);
        EXPECT_EQ(movie.GetState(), f.state) << n;
        EXPECT_FLOAT_EQ(canvas->GetOpacity(), f.opacity) << n;
    }
    EXPECT_FLOAT_EQ(movie.GetShowtime(), 0.0f);

    KVRMovieSlide missing;
    // Init accepts a name without a file behind it; the failure shows in Play, which is where the
    // slideshow skips a slide.
    ASSERT_TRUE(missing.Init(u"none.avi", 0));
    EXPECT_FALSE(missing.Play());
}

// QuickInit needs a config file and a slide in slot 4. The second case loads a slide, but in slot
// 1, so the play list that GetSlideCount measures stays empty.
TEST_F(Slideshow, QuickInitNeedsTheCompulsorySlide) {
    Picture(slidesDir, "must.bmp");
    struct Case {
        const char* config;  // null: no file
        bool result;
        uint32_t slides;
    } cases[] = {
        {nullptr, false, 0},
        {"Slideshow { DefFadeTime = 0.5; Slide(Picture) { FileName = \"a.bmp\"; Order = 1; } }\n", false, 0},
        {"Slideshow { DefFadeTime = 0.5; Slide(Picture) { FileName = \"must.bmp\"; Order = 4; FadeIn = \"Fade\"; "
         "FadeInTime = 2.0; } }\n",
         true, 1},
    };
    for (const Case& c : cases) {
        // Clears the previous case's file so that a null config really means none; removing a file
        // that does not exist is no error.
        fs::remove(slidesDir / "SlideshowConfig.txt");
        if (c.config) Config(c.config);
        KVRSlideshow show;
        EXPECT_EQ(show.QuickInit(), c.result) << (c.config ? c.config : "none");
        EXPECT_EQ(show.GetSlideCount(), c.slides);
        if (c.result) {
            // The config asks for a fade-in of 2 s, and QuickInit sets it to 0 so that the
            // compulsory slide appears at once.
            EXPECT_FLOAT_EQ(show.GetCurrentSlide()->GetFadeInTime(), 0.0f);
            EXPECT_NE(show.GetClearLayer(), nullptr);
        }
    }
}

}  // namespace
