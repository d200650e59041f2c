#pragma once
// The one translation table from X11 key symbols to desktop virtual key codes and modifier bits. Qt
// reports native key symbols on xcb, and the headless backend takes them too, so both go through here.

#include <cstdint>
#include <optional>

namespace kiv_host::window {

// Desktop virtual key codes the platform code names.
namespace key {
constexpr uint16_t A = 0x00, S = 0x01, D = 0x02, F = 0x03, H = 0x04, G = 0x05, Z = 0x06, X = 0x07, C = 0x08,
                   V = 0x09, B = 0x0B, Q = 0x0C, W = 0x0D, E = 0x0E, R = 0x0F, Y = 0x10, T = 0x11;
constexpr uint16_t RETURN = 0x24, TAB = 0x30, SPACE = 0x31, DELETE = 0x33, ESCAPE = 0x35, COMMAND = 0x37,
                   SHIFT = 0x38, CAPS_LOCK = 0x39, OPTION = 0x3A, CONTROL = 0x3B, RIGHT_COMMAND = 0x36,
                   RIGHT_SHIFT = 0x3C, RIGHT_OPTION = 0x3D, RIGHT_CONTROL = 0x3E, FUNCTION = 0x3F;
constexpr uint16_t KEYPAD_ENTER = 0x4C, HOME = 0x73, PAGE_UP = 0x74, FORWARD_DELETE = 0x75, END = 0x77,
                   PAGE_DOWN = 0x79, LEFT = 0x7B, RIGHT = 0x7C, DOWN = 0x7D, UP = 0x7E, HELP = 0x72;
constexpr uint16_t F1 = 0x7A, F2 = 0x78, F3 = 0x63, F4 = 0x76, F5 = 0x60, F6 = 0x61, F7 = 0x62, F8 = 0x64,
                   F9 = 0x65, F10 = 0x6D, F11 = 0x67, F12 = 0x6F;
// The PC keyboard's menu key (between the right Command and Control keys), which asks for the
// focused item's context menu.
constexpr uint16_t CONTEXT_MENU = 0x6E;
}  // namespace key

// The virtual key code of an X11 key symbol, or none for keys the desktop numbering lacks.
std::optional<uint16_t> key_code_for_keysym(uint32_t keysym);
// The X11 key symbol of a virtual key code (lower-case for letters), or none.
std::optional<uint32_t> keysym_for_key_code(uint16_t code);
// The modifier bit a modifier key symbol sets (Shift, Control, Alt → Option, Super/Meta → Command,
// Caps Lock), or 0 for other keys.
uint32_t modifier_for_keysym(uint32_t keysym);
// Modifier bits from an X11 state mask (Shift 1, Lock 2, Control 4, Mod1 Alt 8, Mod4 Super 64).
uint32_t modifiers_for_x11_state(uint32_t state);

}  // namespace kiv_host::window
