// The engine's key codes beside the window system's virtual keys and the keys'
// names, one table.
//
// The codes the program fixes keep their places (1 Escape; 30 and 92 Control,
// 43 and 55 Shift, 57 and 93 Alt); the others follow the keyboard's rows. A
// virtual key the engine has no code for answers 0. The generic modifier keys
// (VK_SHIFT, VK_CONTROL, VK_MENU) read as the left ones. Names are lower case
// ("escape", "f1", "a", "left-ctrl", "page-down", "num-5"...); "ctrl", "shift"
// and "alt" name the left keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace Pyx {

int32_t KeyCodeFromVirtualKey(uint32_t virtualKey);
// 0 for a code without a key.
uint32_t VirtualKeyFromKeyCode(int32_t code);
// 0 for an unknown name (ASCII case ignored).
uint32_t VirtualKeyFromName(std::string_view name);
// The name of a virtual key, empty when it has none.
std::string_view VirtualKeyName(uint32_t virtualKey);

}  // namespace Pyx
