/*
 * Translates between the engine's key codes, the window system's virtual keys and key names by
 * linear search of constant tables. The main table serves all four lookups and is searched first.
 * Two small side tables add one-way entries: extra names that lead to a virtual key, and generic
 * modifiers that lead to a code. Because of them a translation there and back may end on a
 * different spelling or key than it began with. The tables are constant, so the lookups share no
 * changing state and need no set-up.
 */
#include "standins/PyxControls/PyxInputKeys.h"

#include <array>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/WindowMessages.h"

namespace Pyx {

namespace {

using namespace velmora::platform;

// One row ties an engine code to a virtual key and a name. The name is a view of a string literal,
// so it stays valid for the whole run.
struct Key {
    int32_t code;
    uint32_t vk;
    std::string_view name;
};

// Letters and digits are their upper-case ASCII codes.
constexpr uint32_t Ch(char c) { return static_cast<uint32_t>(c); }

// The searches stop at the first match, so a second row with the same virtual key, code or name
// would be hidden from that lookup. Rows such as VK_F1 + 4 for f5 rely on the function and number
// pad keys being numbered consecutively. The rows end at code 104, although kKeyCodeCount allows
// codes up to 107.
constexpr Key kKeys[] = {
    {1, VK_ESCAPE, "escape"},
    {2, VK_F1, "f1"}, {3, VK_F1 + 1, "f2"}, {4, VK_F1 + 2, "f3"}, {5, VK_F1 + 3, "f4"}, {6, VK_F1 + 4, "f5"},
    {7, VK_F1 + 5, "f6"}, {8, VK_F1 + 6, "f7"}, {9, VK_F1 + 7, "f8"}, {10, VK_F1 + 8, "f9"}, {11, VK_F1 + 9, "f10"},
    {12, VK_F1 + 10, "f11"}, {13, VK_F12, "f12"},
    {14, VK_OEM_3, "grave"},
    {15, Ch('1'), "1"}, {16, Ch('2'), "2"}, {17, Ch('3'), "3"}, {18, Ch('4'), "4"}, {19, Ch('5'), "5"},
    {20, Ch('6'), "6"}, {21, Ch('7'), "7"}, {22, Ch('8'), "8"}, {23, Ch('9'), "9"}, {24, Ch('0'), "0"},
    {25, VK_OEM_MINUS, "minus"}, {26, VK_OEM_PLUS, "equals"}, {27, VK_BACK, "backspace"}, {28, VK_TAB, "tab"},
    {29, VK_CAPITAL, "caps-lock"},
    {30, VK_LCONTROL, "left-ctrl"},
    {31, Ch('Q'), "q"}, {32, Ch('W'), "w"}, {33, Ch('E'), "e"}, {34, Ch('R'), "r"}, {35, Ch('T'), "t"},
    {36, Ch('Y'), "y"}, {37, Ch('U'), "u"}, {38, Ch('I'), "i"}, {39, Ch('O'), "o"}, {40, Ch('P'), "p"},
    {41, VK_OEM_4, "left-bracket"}, {42, VK_OEM_6, "right-bracket"},
    {43, VK_LSHIFT, "left-shift"},
    {44, Ch('A'), "a"}, {45, Ch('S'), "s"}, {46, Ch('D'), "d"}, {47, Ch('F'), "f"}, {48, Ch('G'), "g"},
    {49, Ch('H'), "h"}, {50, Ch('J'), "j"}, {51, Ch('K'), "k"}, {52, Ch('L'), "l"},
    {53, VK_OEM_1, "semicolon"}, {54, VK_OEM_7, "apostrophe"},
    {55, VK_RSHIFT, "right-shift"},
    {56, VK_RETURN, "return"},
    {57, VK_LMENU, "left-alt"},
    {58, Ch('Z'), "z"}, {59, Ch('X'), "x"}, {60, Ch('C'), "c"}, {61, Ch('V'), "v"}, {62, Ch('B'), "b"},
    {63, Ch('N'), "n"}, {64, Ch('M'), "m"},
    {65, VK_OEM_COMMA, "comma"}, {66, VK_OEM_PERIOD, "period"}, {67, VK_OEM_2, "slash"},
    {68, VK_SPACE, "space"}, {69, VK_OEM_5, "backslash"},
    {70, VK_INSERT, "insert"}, {71, VK_DELETE, "delete"}, {72, VK_HOME, "home"}, {73, VK_END, "end"},
    {74, VK_PRIOR, "page-up"}, {75, VK_NEXT, "page-down"},
    {76, VK_UP, "up"}, {77, VK_DOWN, "down"}, {78, VK_LEFT, "left"}, {79, VK_RIGHT, "right"},
    {80, VK_NUMPAD0, "num-0"}, {81, VK_NUMPAD0 + 1, "num-1"}, {82, VK_NUMPAD0 + 2, "num-2"},
    {83, VK_NUMPAD0 + 3, "num-3"}, {84, VK_NUMPAD0 + 4, "num-4"}, {85, VK_NUMPAD0 + 5, "num-5"},
    {86, VK_NUMPAD0 + 6, "num-6"}, {87, VK_NUMPAD0 + 7, "num-7"}, {88, VK_NUMPAD0 + 8, "num-8"},
    {89, VK_NUMPAD0 + 9, "num-9"},
    {90, VK_MULTIPLY, "num-multiply"}, {91, VK_ADD, "num-plus"},
    {92, VK_RCONTROL, "right-ctrl"},
    {93, VK_RMENU, "right-alt"},
    {94, VK_SUBTRACT, "num-minus"}, {95, VK_DECIMAL, "num-period"}, {96, VK_DIVIDE, "num-divide"},
    {97, VK_NUMLOCK, "num-lock"}, {98, VK_SCROLL, "scroll-lock"}, {99, VK_PAUSE, "pause"},
    {100, VK_SNAPSHOT, "print-screen"}, {101, VK_LWIN, "left-super"}, {102, VK_RWIN, "right-super"},
    {103, VK_APPS, "menu"}, {104, VK_SEPARATOR, "num-enter"},
};

// Short names of the left modifier keys, and the generic modifier keys.
constexpr Key kAliases[] = {
    {30, VK_LCONTROL, "ctrl"}, {43, VK_LSHIFT, "shift"}, {57, VK_LMENU, "alt"}, {101, VK_LWIN, "super"},
    {56, VK_RETURN, "enter"}, {1, VK_ESCAPE, "esc"},
};
// Kept apart from kKeys so that the reverse lookup of 30, 43 or 57 gives the left key and not the
// generic one.
constexpr Key kGeneric[] = {{30, VK_CONTROL, ""}, {43, VK_SHIFT, ""}, {57, VK_MENU, ""}};

}  // namespace

int32_t KeyCodeFromVirtualKey(uint32_t virtualKey) {
    for (const Key& k : kKeys)
        if (k.vk == virtualKey) return k.code;
    // Reached only when no exact key matched: VK_RSHIFT has already answered 55 above, while plain
    // VK_SHIFT falls through to here and answers 43.
    for (const Key& k : kGeneric)
        if (k.vk == virtualKey) return k.code;
    return 0;
}

uint32_t VirtualKeyFromKeyCode(int32_t code) {
    for (const Key& k : kKeys)
        if (k.code == code) return k.vk;
    return 0;
}

uint32_t VirtualKeyFromName(std::string_view name) {
    for (const Key& k : kKeys)
        if (EqualNoCase(name, k.name)) return k.vk;
    // Aliases lead to the same virtual keys as the full names, so "esc" and "escape" both give
    // VK_ESCAPE.
    for (const Key& k : kAliases)
        if (EqualNoCase(name, k.name)) return k.vk;
    return 0;
}

// Answers the full name, not an alias: the key found by "ctrl" is named "left-ctrl". Generic
// modifiers are not searched here and have no name.
std::string_view VirtualKeyName(uint32_t virtualKey) {
    for (const Key& k : kKeys)
        if (k.vk == virtualKey) return k.name;
    return {};
}

}  // namespace Pyx
