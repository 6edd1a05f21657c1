// SDL's events as the window messages of the main window, without a display.
#include "platform/screen/ScreenWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/WindowMessages.h"

namespace velmora::platform {
// Lets GoogleTest print a message readably when a comparison fails. It stands in ScreenEvent's own
// namespace because the lookup from inside the test library finds it only there. The codes print
// in hex, the show state in decimal.
std::ostream& operator<<(std::ostream& os, const ScreenEvent& e) {
    return os << "{" << std::hex << e.message << ", " << e.wParam << ", " << e.lParam << std::dec << ", " << e.show
              << "}";
}
}  // namespace velmora::platform

namespace {

using namespace velmora::platform;

// Like the other makers below, this zeroes the whole event and fills in only what the translator
// reads.
SDL_Event Key(Uint32 type, SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event Text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Copying one byte less than the array holds leaves the last zero in place, so a longer text
    // is cut but still ends.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return e;
}

// SDL normally counts the clicks itself; here the test supplies the count, so no timing is
// involved.
SDL_Event Button(Uint32 type, Uint8 button, Uint8 clicks, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event Wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}

// The window id stays 0, which does not matter here: Poll compares ids, the translator does not.
SDL_Event Window(Uint8 event, int data1 = 0, int data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

// Each call collects into a new list, but the translator keeps its mouse position and maximised
// flag from one call to the next. The default position is away from the origin, so that client and
// screen coordinates cannot be confused.
std::vector<ScreenEvent> Messages(ScreenTranslator& translator, std::vector<SDL_Event> events,
                                  Pyx::Point position = {100, 50}) {
    std::vector<ScreenEvent> out;
    for (const SDL_Event& e : events) translator.Translate(e, position, out);
    return out;
}

// Two expectations are worked out by hand. The last four bytes of the text are U+1F3E0: less
// 0x10000 that is 0xF3E0, whose upper bits 0x3C and lower ten bits 0x3E0 give 0xD83C and 0xDFE0.
// The wheel turns after the mouse was last at (31, 41) in a window at (100, 50), hence (131, 91).
// The mute key has no row in the table and so adds no message.
TEST(ScreenTranslator, InputBecomesTheWindowSystemsMessages) {
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        std::vector<ScreenEvent> messages;
    } cases[] = {
        {"a letter, its repeat and its release",
         {Key(SDL_KEYDOWN, SDL_SCANCODE_A), Key(SDL_KEYDOWN, SDL_SCANCODE_A, true), Key(SDL_KEYUP, SDL_SCANCODE_A)},
         {{WM_KEYDOWN, 'A', 0}, {WM_KEYDOWN, 'A', kKeyWasDown}, {WM_KEYUP, 'A', 0}}},
        {"modifiers left and right; a key the window system does not name",
         {Key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL), Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT), Key(SDL_KEYDOWN, SDL_SCANCODE_MUTE)},
         {{WM_KEYDOWN, VK_RCONTROL, 0}, {WM_KEYDOWN, VK_LSHIFT, 0}}},
        {"Return types its character; text comes as UTF-16 units",
         {Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN), Text("h\xC3\xA9\xF0\x9F\x8F\xA0")},
         {{WM_KEYDOWN, VK_RETURN, 0}, {WM_CHAR, u'\r', 0}, {WM_CHAR, u'h', 0}, {WM_CHAR, 0xE9, 0},
          {WM_CHAR, 0xD83C, 0}, {WM_CHAR, 0xDFE0, 0}}},
        {"mouse: a move, a double click, an extra button; the wheel at the screen position",
         {Motion(30, 40), Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 31, 41),
          Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_X1, 1, 31, 41), Wheel(-1)},
         {{WM_MOUSEMOVE, 0, PointLParam(30, 40)}, {WM_LBUTTONDBLCLK, 0, PointLParam(31, 41)},
          {WM_XBUTTONUP, uint64_t{XBUTTON1} << 16, PointLParam(31, 41)},
          {WM_MOUSEWHEEL, uint64_t{static_cast<uint16_t>(-WHEEL_DELTA)} << 16, PointLParam(131, 91)}}},
        {"the window manager closes the window; the screen lost the picture",
         {Window(SDL_WINDOWEVENT_CLOSE), Window(SDL_WINDOWEVENT_EXPOSED)},
         {{WM_CLOSE, 0, 0}, {WM_PAINT, 0, 0}}},
    };
    for (const Case& c : cases) {
        // A new window and translator for each case, so that no mouse position or state carries
        // over.
        Pyx::Window window;
        ScreenTranslator translator(window);
        EXPECT_EQ(Messages(translator, c.events), c.messages) << c.what;
    }
}

// The window system records what the user did to the window before it tells the window.
TEST(ScreenTranslator, SizeShowStateAndFocusAreRecordedFirst) {
    // One window and one translator serve the whole test: each step starts from the state the step
    // before it left.
    Pyx::Window window;
    window.SetArea(Pyx::Rect{0, 0, 1024, 768});
    ScreenTranslator translator(window);
    EXPECT_TRUE(Messages(translator, {Window(SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 768)}).empty())
        << "the size the program set itself";

    // The event carries only the size; the 100 and 50 in the recorded area come from the default
    // position of Messages.
    EXPECT_EQ(Messages(translator, {Window(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600)}),
              (std::vector<ScreenEvent>{{WM_SIZE, SIZE_RESTORED, MakeLParam(800, 600)}}));
    EXPECT_EQ(window.GetArea(), (Pyx::Rect{100, 50, 800, 600}));
    EXPECT_EQ(window.GetNormalArea(), (Pyx::Rect{100, 50, 800, 600}));

    // Maximising first repeats the old 800 by 600, with the show state; the size event then brings
    // 1280 by 990, still as SIZE_MAXIMIZED but with no show state, since that did not change
    // again.
    EXPECT_EQ(Messages(translator, {Window(SDL_WINDOWEVENT_MAXIMIZED), Window(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 990)},
                       {0, 0}),
              (std::vector<ScreenEvent>{{WM_SIZE, SIZE_MAXIMIZED, MakeLParam(800, 600), SW_SHOWMAXIMIZED},
                                        {WM_SIZE, SIZE_MAXIMIZED, MakeLParam(1280, 990)}}));
    EXPECT_EQ(window.GetArea(), (Pyx::Rect{0, 0, 1280, 990}));
    EXPECT_EQ(window.GetNormalArea(), (Pyx::Rect{100, 50, 800, 600})) << "kept while maximised";

    EXPECT_EQ(Messages(translator, {Window(SDL_WINDOWEVENT_MINIMIZED)}),
              (std::vector<ScreenEvent>{{WM_SIZE, SIZE_MINIMIZED, 0, SW_SHOWMINIMIZED}}));

    // The order matters: on losing focus WM_ACTIVATE comes before WM_ACTIVATEAPP, and on gaining
    // it the two are the other way round.
    EXPECT_EQ(Messages(translator, {Window(SDL_WINDOWEVENT_FOCUS_LOST)}),
              (std::vector<ScreenEvent>{{WM_ACTIVATE, WA_INACTIVE, 0}, {WM_ACTIVATEAPP, 0, 0}, {WM_KILLFOCUS, 0, 0}}));
    EXPECT_FALSE(window.IsActive());
    EXPECT_FALSE(window.IsActiveApp());
    EXPECT_EQ(Messages(translator, {Window(SDL_WINDOWEVENT_FOCUS_GAINED)}),
              (std::vector<ScreenEvent>{{WM_ACTIVATEAPP, 1, 0}, {WM_ACTIVATE, WA_ACTIVE, 0}, {WM_SETFOCUS, 0, 0}}));
    EXPECT_TRUE(window.IsActive());
}

}  // namespace
