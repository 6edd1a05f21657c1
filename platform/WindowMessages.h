// Window message numbers and show commands of the original window system, and
// the word helpers its messages are packed with. Values are fixed by the
// programs' messages to each other (0x500 and up are WM_USER + n).
#pragma once

#include <array>
#include <cstdint>

namespace velmora::platform {

using WindowHandle = uint32_t;  // 0 is no window

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUERYENDSESSION = 0x0011;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ENDSESSION = 0x0016;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_WINDOWPOSCHANGING = 0x0046;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_SETICON = 0x0080;
constexpr uint32_t WM_KEYDOWN = 0x0100;  // wParam: the virtual key; lParam bit 30: it was down
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;  // wParam: a UTF-16 code unit
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_COMMAND = 0x0111;  // low word of wParam: the control id
constexpr uint32_t WM_TIMER = 0x0113;
// Mouse messages: lParam holds the client position (signed low and high words).
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;  // high word of wParam: signed steps of WHEEL_DELTA
constexpr uint32_t WM_XBUTTONDOWN = 0x020B;  // high word of wParam: XBUTTON1 or XBUTTON2
constexpr uint32_t WM_XBUTTONUP = 0x020C;
constexpr uint32_t WM_XBUTTONDBLCLK = 0x020D;
constexpr int WHEEL_DELTA = 120;
constexpr uint16_t XBUTTON1 = 1, XBUTTON2 = 2;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

// Messages whose wParam or lParam the window system defines as the address of
// a record in the sender's memory (WM_CREATE, WM_SETTEXT, WM_WINDOWPOSCHANGING,
// WM_COPYDATA). Such a message can come only from the receiving process.
constexpr bool CarriesAddress(uint32_t message) {
    return message == WM_CREATE || message == WM_SETTEXT || message == WM_WINDOWPOSCHANGING || message == WM_COPYDATA;
}

// WM_ACTIVATE: low word of wParam.
constexpr uint32_t WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
// WM_SIZE: wParam.
constexpr uint32_t SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;

// Show commands (ShowWindow).
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_MAXIMIZE = 3,
              SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8,
              SW_RESTORE = 9;

// Virtual keys of the key messages. Letters and digits are their upper-case
// ASCII codes; the window system here names the left and right modifier keys
// apart (VK_LSHIFT...) and sends the generic ones only for keys it cannot tell.
constexpr uint32_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                   VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                   VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                   VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
                   VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A,
                   VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
                   VK_F1 = 0x70, VK_F12 = 0x7B, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_LSHIFT = 0xA0,
                   VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5,
                   VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
                   VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
                   VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;
// WM_KEYDOWN lParam: the key was already down (an auto-repeat).
constexpr int64_t kKeyWasDown = int64_t{1} << 30;
// The character a key types by itself (WM_CHAR after its WM_KEYDOWN): Return,
// Backspace, Tab and Escape; 0 for any other key.
constexpr char16_t ControlCharacter(uint32_t vk) {
    return vk == VK_RETURN ? u'\r' : vk == VK_BACK ? u'\b' : vk == VK_TAB ? u'\t' : vk == VK_ESCAPE ? u'\x1B' : 0;
}

constexpr uint16_t LoWord(uint64_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HiWord(uint64_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr int64_t MakeLParam(uint16_t low, uint16_t high) {
    return static_cast<int64_t>(static_cast<uint32_t>(high) << 16 | low);
}
// The signed words of a position.
constexpr int32_t XOf(int64_t lParam) { return static_cast<int16_t>(LoWord(static_cast<uint64_t>(lParam))); }
constexpr int32_t YOf(int64_t lParam) { return static_cast<int16_t>(HiWord(static_cast<uint64_t>(lParam))); }
constexpr int64_t PointLParam(int32_t x, int32_t y) {
    return MakeLParam(static_cast<uint16_t>(static_cast<int16_t>(x)), static_cast<uint16_t>(static_cast<int16_t>(y)));
}

// The messages a window receives, in order, when it gains (or loses) the keyboard
// focus together with its application's activation.
struct QueuedMessage {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};
constexpr std::array<QueuedMessage, 3> FocusMessages(bool gained) {
    if (gained) return {{{WM_ACTIVATEAPP, 1, 0}, {WM_ACTIVATE, WA_ACTIVE, 0}, {WM_SETFOCUS, 0, 0}}};
    return {{{WM_ACTIVATE, WA_INACTIVE, 0}, {WM_ACTIVATEAPP, 0, 0}, {WM_KILLFOCUS, 0, 0}}};
}
// The WM_SIZE a window receives when it was sized `how` (SIZE_...) to a client area of
// `width` by `height`: a minimised window's size reads as 0.
constexpr QueuedMessage SizeMessage(uint64_t how, int32_t width, int32_t height) {
    return {WM_SIZE, how,
            how == SIZE_MINIMIZED ? 0 : MakeLParam(static_cast<uint16_t>(width), static_cast<uint16_t>(height))};
}

}  // namespace velmora::platform
