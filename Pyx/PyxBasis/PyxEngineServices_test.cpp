// Clock, identifiers, safe references, window hooks and the exception handler.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxExceptionHandler.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxSafeElement.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "Pyx/PyxBasis/PyxUId.h"
#include "Pyx/PyxBasis/PyxWindow.h"
#include "testing/TempDir.h"

namespace {

TEST(Time, ManualClockDrivesEveryReadingAndSleep) {
    // The start is in microseconds: 5,500,000 reads as 5.5 seconds, and TimeStamp drops the
    // fraction to give 5.
    Pyx::ManualClock clock(5'500'000);
    {
        Pyx::ScopedClock use(clock);
        EXPECT_EQ(Pyx::Time::TimeStamp(), 5u);
        EXPECT_DOUBLE_EQ(Pyx::Time::GetSeconds(), 5.5);
        // Advance takes seconds while Sleep takes milliseconds: 5.5 + 0.25 + 0.5 makes 6.25
        // seconds, hence a time stamp of 6 below.
        clock.Advance(0.25);
        EXPECT_EQ(Pyx::Time::Us(), 5'750'000u);
        Pyx::Time::Sleep(500);  // takes no real time, moves the clock
        EXPECT_EQ(Pyx::Time::TimeStamp(), 6u);
        EXPECT_EQ(clock.SleepCount(), 1u);
        EXPECT_EQ(clock.SleptMs(), 500u);
    }
    // Back on the system clock.
    EXPECT_NE(&Pyx::Time::GetClock(), &clock);
}

TEST(UId, ParsesAndPrints) {
    // Plain and braced forms are accepted in either case of letters. The rejected ones are a digit
    // short, have a plus sign for a dash, contain a letter that is not hexadecimal, or are empty.
    struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"2351624c-5725-11dc-8314-0800200c9a66", true},
        {"{2351624C-5725-11DC-8314-0800200C9A66}", true},
        {"2351624c-5725-11dc-8314-0800200c9a6", false},
        {"2351624c-5725-11dc-8314+0800200c9a66", false},
        {"2351624g-5725-11dc-8314-0800200c9a66", false},
        {"", false},
    };
    for (const auto& c : cases) {
        Pyx::UId id;
        EXPECT_EQ(Pyx::UId::Parse(std::string_view(c.text), id), c.ok) << c.text;
        // A failed parse must leave the identifier nil.
        EXPECT_EQ(id.IsNil(), !c.ok) << c.text;
        if (c.ok) {
            // Printing gives lower case without braces, whichever form was read.
            EXPECT_EQ(id.ToString(), "2351624c-5725-11dc-8314-0800200c9a66");
        }
    }
    EXPECT_EQ(Pyx::UId(u"2351624c-5725-11dc-8314-0800200c9a66"), Pyx::UId("2351624C-5725-11DC-8314-0800200C9A66"));
}

struct Node : Pyx::SafeElement {
    int value = 7;
};

// The reference below is asked for its object after the object is freed, on
// purpose. g++ cannot see that the cache then answers null and that the stale
// address is never handed out, and says the pointer may be used after delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
TEST(SafeElement, PointerOutlivesObjectSafely) {
    auto* cache = Pyx::SafeElement::GetCache();
    // The cache is shared, so the test compares against the count at its start instead of assuming
    // zero.
    uint32_t before = cache->GetCount();
    auto a = std::make_unique<Node>();
    Pyx::CacheSafePointer<Node> p(a.get());
    EXPECT_EQ(cache->GetCount(), before + 1);
    EXPECT_EQ(p->value, 7);
    // Saved so the check below can prove that the new element really takes over this slot;
    // otherwise the null answer from the old pointer would say nothing about reuse.
    uint32_t slot = p.GetIndex();
    a.reset();
    EXPECT_EQ(p.Get(), nullptr);
    EXPECT_EQ(cache->GetCount(), before);
    // A new element reusing the slot is not reached through the old reference.
    auto b = std::make_unique<Node>();
    EXPECT_EQ(b->GetSafeIndex(), slot);
    EXPECT_EQ(p.Get(), nullptr);
    // A fresh pointer to the same slot does reach the new element, so the null above comes from
    // the old reference and not from a dead slot.
    EXPECT_EQ(Pyx::CacheSafePointer<Node>(b.get()).Get(), b.get());
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Hooks and message readers append to the same list, so it shows who ran and in what order.
struct HookLog {
    std::vector<int> calls;
};

// Each pair of arguments makes a separate function with its own address, which lets the window
// tell the hooks apart. A consuming hook answers ten times the message number; the others leave
// result alone.
template <int Id, bool Consume>
bool Hook(void* user, const Pyx::WindowMessage* m, intptr_t& result) {
    static_cast<HookLog*>(user)->calls.push_back(Id);
    if (Consume)
        result = static_cast<intptr_t>(m->message) * 10;
    return Consume;
}

TEST(Window, HooksRunInOrderUntilOneConsumes) {
    Pyx::Window w;
    HookLog log;
    w.RegisterWindowHook(&Hook<1, false>, &log);
    w.RegisterWindowHook(&Hook<2, true>, &log);
    w.RegisterWindowHook(&Hook<3, false>, &log);
    w.RegisterWindowHook(&Hook<1, false>, &log);  // the same pair once
    intptr_t result = -1;
    // The message number is the second value, 5, so the consuming hook answers 50 and the third
    // hook is not reached.
    EXPECT_TRUE(w.Dispatch({7, 5, 0, 0}, result));
    EXPECT_EQ(result, 50);
    EXPECT_EQ(log.calls, (std::vector<int>{1, 2}));

    EXPECT_TRUE(w.ClearWindowHook(&Hook<2, true>, &log));
    EXPECT_FALSE(w.ClearWindowHook(&Hook<2, true>, &log));
    log.calls.clear();
    EXPECT_FALSE(w.Dispatch({7, 5, 0, 0}, result));
    // The variable still held 50 from the first Dispatch, so this shows that an unconsumed message
    // resets the result to 0.
    EXPECT_EQ(result, 0);
    // A second registration of hook 1 would have shown up here as a further 1 after the 3.
    EXPECT_EQ(log.calls, (std::vector<int>{1, 3}));
}

// What the window system was asked to show.
struct RecordingNative : Pyx::NativeWindow {
    std::vector<std::string> calls;
    void SetTitle(std::u16string_view title) override { calls.push_back("title " + Pyx::N(title)); }
    void SetArea(const Pyx::Rect& a) override { calls.push_back("area " + std::to_string(a.width)); }
    void Show(int command) override { calls.push_back("show " + std::to_string(command)); }
    void SetFullScreen(bool on) override { calls.push_back(on ? "full" : "windowed"); }
    void Focus() override { calls.push_back("focus"); }
    void SetCapture(bool on) override { calls.push_back(on ? "capture" : "release"); }
    // Reads the first pixel, so it must not be called with an empty picture.
    void Present(const uint32_t* pixels, const Pyx::Size& size) override {
        calls.push_back("present " + std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                        std::to_string(pixels[0]));
    }
    void Repaint() override { calls.push_back("repaint"); }
};

// The offset of 100 keeps reader entries apart from hook numbers: message 5 is logged as 105.
void Reader(void* user, const Pyx::WindowMessage& m) { static_cast<HookLog*>(user)->calls.push_back(100 + m.message); }

// The window's own processing sees what no hook consumed, and the screen what the
// program changed (not what the window system reports back).
TEST(Window, ReadersAndTheNativeWindow) {
    Pyx::Window w;
    HookLog log;
    w.AddMessageReader(&Reader, &log);
    w.RegisterWindowHook(&Hook<2, true>, &log);
    intptr_t result = 0;
    w.Dispatch({7, 5, 0, 0}, result);
    // The hook consumed the message, so the reader was not called; once the hook is cleared, the
    // same message reaches it.
    EXPECT_EQ(log.calls, (std::vector<int>{2}));
    w.ClearWindowHook(&Hook<2, true>, &log);
    w.Dispatch({7, 5, 0, 0}, result);
    EXPECT_EQ(log.calls, (std::vector<int>{2, 105}));

    RecordingNative native;
    w.SetNative(&native);
    EXPECT_TRUE(w.IsOnDisplay());
    w.SetTitle(u"Velm - Home");
    w.SetArea({0, 0, 800, 600});
    w.SetArea({0, 0, 800, 600});     // unchanged: nothing to do
    w.SystemMoved({0, 0, 640, 480});  // the user did it: recorded only
    w.Show(3);
    w.SetFullScreen(true);
    w.SetFullScreen(true);
    w.SetCapture(true);
    w.Focus();
    const uint32_t picture[2] = {7, 8};
    // A picture of width 0 is refused and must not reach the native window, which is why the list
    // below holds a single "present".
    EXPECT_FALSE(w.Present(picture, {0, 1}));
    EXPECT_TRUE(w.Present(picture, {2, 1}));
    w.Dispatch({7, 15, 0, 0}, result);  // WM_PAINT: the picture again
    EXPECT_EQ(native.calls, (std::vector<std::string>{"title Velm - Home", "area 800", "show 3", "full", "capture",
                                                       "focus", "present 2x1 7", "repaint"}));
    // The width reported by SystemMoved was stored although no second "area" call went out.
    EXPECT_EQ(w.GetArea().width, 640);
    EXPECT_EQ(w.GetTitle(), u"Velm - Home");
    // The window keeps the presented pixels itself, both of them for a 2 by 1 picture.
    EXPECT_EQ(w.GetPresented(), (std::vector<uint32_t>{7, 8}));
    // native is declared after the window and so is destroyed first; detaching it keeps the window
    // from holding a pointer to a dead object.
    w.SetNative(nullptr);
    EXPECT_TRUE(w.RemoveMessageReader(&Reader, &log));
}

int Twice(void* arg) { return *static_cast<int*>(arg) * 2; }
int Throws(void*) { throw std::runtime_error("disk on fire"); }

TEST(ExceptionHandler, ReturnsResultOrReportsAndEnds) {
    int v = 21;
    EXPECT_EQ(Pyx::ExceptionHandler::Main(&Twice, &v), 42);

    velmora::testing::TempDir dir;
    Pyx::Options o;
    // The prefix is a path plus the start of a file name: the handler's report lands in
    // KVRCrash.txt inside the temporary folder.
    o.ProcessRaw(u"CorePrefix=\"" + Pyx::W((dir.path() / "KVR").string()) + u"\"");
    Pyx::ExceptionHandler::Init(o);
    // The call runs in a child process, so its exit does not end the test program. Both the exit
    // code and the text on standard error are checked.
    EXPECT_EXIT(Pyx::ExceptionHandler::Main(&Throws, nullptr), ::testing::ExitedWithCode(Pyx::ExceptionHandler::kCrashExitCode),
                "disk on fire");
    // The child's memory is gone by now, so the report is read back from disk.
    EXPECT_NE(velmora::testing::ReadFile(dir.path() / "KVRCrash.txt").find("disk on fire"), std::string::npos);
    // The handler's settings outlive this test while the folder does not, so the prefix is
    // replaced by default options.
    Pyx::ExceptionHandler::Init(Pyx::Options());
}

}  // namespace
