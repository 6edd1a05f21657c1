// Gives a message box the keyboard. A display without a window manager (a bare X server)
// leaves the keyboard focus where it was, with the program's window, when a box shows: the
// keys the user presses at the box would wait for the window until the box closes, and
// Escape would never reach the box. While a ScreenBoxKeyboard lives, it watches the
// screen's top-level windows on an X connection of its own and gives the keyboard focus to
// the first window that shows after it began with the box's title, as a window manager
// does for a new dialog. Where there is no X display it does nothing. Made and dropped on
// one thread; its watching runs on a thread of its own, joined when it goes. The constructor
// returns once that thread waits for the display in poll, holding no lock of the process, so
// that the box may be shown from a process forked next.
#pragma once

#include <memory>
#include <string>

namespace velmora::platform {

class ScreenBoxKeyboard {
public:
    explicit ScreenBoxKeyboard(std::string title);
    ~ScreenBoxKeyboard();
    ScreenBoxKeyboard(const ScreenBoxKeyboard&) = delete;
    ScreenBoxKeyboard& operator=(const ScreenBoxKeyboard&) = delete;

    struct Watcher;

private:
    std::unique_ptr<Watcher> watcher_;
};

}  // namespace velmora::platform
