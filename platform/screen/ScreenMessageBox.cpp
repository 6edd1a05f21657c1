#include "platform/screen/ScreenMessageBox.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_messagebox.h>
#include <SDL2/SDL_syswm.h>
#include <SDL2/SDL_video.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/screen/ScreenBoxKeyboard.h"
#include "platform/screen/ScreenWindow.h"

// Last: Xlib's macros would rename the project's types.
#include <X11/Xlib.h>

namespace velmora::platform {

namespace {

Uint32 Kind(uint32_t style) {
    switch (style & 0xF0) {
        case MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
        case MB_ICONWARNING: return SDL_MESSAGEBOX_WARNING;
        default: return SDL_MESSAGEBOX_INFORMATION;
    }
}

// The box's colours: a light panel whose buttons stand out from it.
const SDL_MessageBoxColorScheme kColours = {{
    {0xF2, 0xEF, 0xE6},  // background
    {0x20, 0x20, 0x20},  // text
    {0x60, 0x60, 0x60},  // button border
    {0xD8, 0xD2, 0xC2},  // button background
    {0xB8, 0xB0, 0x98},  // button chosen
}};

// What the user did at the program's window while a box was up was not meant for the
// window: the presses of keys and buttons, the wheel and typed text that came meanwhile are
// dropped, so that nothing of it acts once the box has closed. Releases stay (a key or
// button the window saw go down before the box is let go), and so do the window's own
// events (focus, size). The display is asked first for everything it sent the window
// before now.
void DropInputOfTheBoxsTime(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) XSync(info.info.x11.display, False);
    SDL_PumpEvents();
    for (const Uint32 type : {SDL_KEYDOWN, SDL_TEXTEDITING, SDL_TEXTINPUT, SDL_TEXTEDITING_EXT, SDL_MOUSEBUTTONDOWN,
                              SDL_MOUSEWHEEL})
        SDL_FlushEvent(type);
}

}  // namespace

ScreenMessageBoxes::ScreenMessageBoxes() : previous_(SetMessageBoxHost(this)) {}

ScreenMessageBoxes::~ScreenMessageBoxes() { SetMessageBoxHost(previous_); }

int ScreenMessageBoxes::Show(const MessageBoxRequest& request) {
    const std::vector<MessageBoxButton> buttons = MessageBoxButtons(request);
    const int fallback = DefaultAnswer(request.style);
    // The button Escape chooses: Cancel where the box has it, else its last button.
    int escape = buttons.back().answer;
    for (const MessageBoxButton& b : buttons)
        if (b.answer == IDCANCEL) escape = IDCANCEL;
    std::vector<std::string> words;
    for (const MessageBoxButton& b : buttons) words.push_back(Pyx::Utf16ToUtf8(b.label));
    std::vector<SDL_MessageBoxButtonData> data;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        Uint32 flags = 0;
        if (buttons[i].answer == fallback) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons[i].answer == escape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back(SDL_MessageBoxButtonData{flags, buttons[i].answer, words[i].c_str()});
    }
    const std::string caption = Pyx::Utf16ToUtf8(request.caption);
    const std::string text = Pyx::Utf16ToUtf8(request.text);
    // The keyboard goes back to the program's window when the box closes: the user's next
    // key is the program's, with no click first. (The box is not made the window's own: SDL
    // would place it by the window's position counted twice, partly off a small screen.)
    SDL_Window* owner = ScreenWindow::Current();
    const SDL_MessageBoxData box{Kind(request.style) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                                 nullptr,
                                 caption.c_str(),
                                 text.c_str(),
                                 static_cast<int>(data.size()),
                                 data.data(),
                                 &kColours};
    int chosen = -1;
    int shown = -1;
    {
        // The box takes the keyboard while it is up (Escape reaches it).
        const ScreenBoxKeyboard keyboard(caption);
        shown = SDL_ShowMessageBox(&box, &chosen);
    }
    if (owner && owner == ScreenWindow::Current()) {
        if ((SDL_GetWindowFlags(owner) & SDL_WINDOW_SHOWN) != 0) {
            SDL_RaiseWindow(owner);
            SDL_SetWindowInputFocus(owner);
        }
        DropInputOfTheBoxsTime(owner);
    }
    if (shown != 0) {
        const std::string line = caption + ": " + text + " (the box could not be shown: " + SDL_GetError() +
                                 "; taking its default answer)\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return fallback;
    }
    // A box closed without a button is cancelled.
    return chosen < 0 ? escape : chosen;
}

}  // namespace velmora::platform
