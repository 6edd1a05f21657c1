// The user's keys, mouse and window actions. Every verb hands the main window the
// messages the window system would send for what the user does (KVRMainWindow.h), by the
// route the display's events take, and drives nothing else: only the wheel asks the input
// manager anything, the mouse's position, since a wheel message carries a position on
// the screen. A verb waits until the program takes input (its first second goes by
// unheard) and lets a frame pass between a press and its release, so that the bindings
// see keys and buttons held.
//   key <keys>            presses the keys in order and releases them the other way round
//                         (Return, Backspace, Tab and Escape type their character too)
//   type <text>           the text's characters, as an input method delivers them
//   move <x> <y>          the mouse to a point of the window
//   click <x> <y> [how]   left (the default), right or middle button there, or a double click
//   drag <x> <y> <x> <y>  the left button held from one point to the other
//   wheel up|down [<n>]   the wheel turned n steps (1 by default)
//   window <action>       focus, blur, minimise, maximise, restore, close, end-session
//   resize <w> <h>        the user sizes the window's client area
#pragma once

#include "interface/InterfaceVerbs.h"

namespace velmora::ui {

StepResult PlayKey(Player& player, const SessionStep& step, float seconds);
StepResult PlayType(Player& player, const SessionStep& step, float seconds);
StepResult PlayMouse(Player& player, const SessionStep& step, float seconds);  // move, click, drag, wheel
StepResult PlayWindow(Player& player, const SessionStep& step, float seconds);  // window, resize

}  // namespace velmora::ui
