#pragma once
// Input events as the platform code reads them. Key codes and modifier bits use the desktop numbering
// the platform code was written against (virtual key codes such as 0x24 for Return, the modifier flag
// bits 17 Shift, 18 Control, 19 Option, 20 Command), so its key tables stay literal; each backend
// translates its own keys through `kiv-host/window/keys.h`, the one table.
// Locations are in the window's content coordinates: points, origin top-left, y down.

#include "kiv-host/geometry/geometry.h"

#include <cstdint>
#include <string>

namespace kiv_host::window {

enum class EventType : uint8_t {
    LeftMouseDown,
    LeftMouseUp,
    RightMouseDown,
    RightMouseUp,
    OtherMouseDown,
    OtherMouseUp,
    MouseMoved,
    LeftMouseDragged,
    RightMouseDragged,
    OtherMouseDragged,
    MouseEntered,
    MouseExited,
    ScrollWheel,
    Magnify,
    Rotate,
    KeyDown,
    KeyUp,
    FlagsChanged,
};

// Modifier flag bits.
namespace modifier {
constexpr uint32_t CAPS_LOCK = 1u << 16;
constexpr uint32_t SHIFT = 1u << 17;
constexpr uint32_t CONTROL = 1u << 18;
constexpr uint32_t OPTION = 1u << 19;
constexpr uint32_t COMMAND = 1u << 20;
constexpr uint32_t NUMERIC_PAD = 1u << 21;
constexpr uint32_t HELP = 1u << 22;
constexpr uint32_t FUNCTION = 1u << 23;
// The desktop's primary shortcut modifier (the one that copies, selects all, undoes): Control on the
// Linux desktops both backends serve. COMMAND stays the Super key there.
constexpr uint32_t PRIMARY = CONTROL;
// The bits that count as modifiers the user holds.
constexpr uint32_t DEVICE_INDEPENDENT = 0xffff0000u;
}  // namespace modifier

// Phases of a scroll or gesture, as bits so a phase and a momentum phase can be told apart.
enum class Phase : uint8_t {
    None = 0,
    Began = 1,
    Stationary = 2,
    Changed = 4,
    Ended = 8,
    Cancelled = 16,
    MayBegin = 32
};

enum class PointerType : uint8_t { Mouse = 0, Pen = 1, Touch = 2 };

struct Event {
    EventType type = EventType::MouseMoved;
    double timestamp = 0;  // media seconds
    geometry::Point location;
    uint32_t modifier_flags = 0;
    // Mouse
    int button_number = 0;  // 0 left, 1 right, 2 middle, 3 back, 4 forward
    int click_count = 0;
    uint32_t pressed_buttons = 0;  // bit n: button n held
    PointerType pointer_type = PointerType::Mouse;
    double pressure = 0;
    // Keys
    uint16_t key_code = 0;
    std::string characters;                     // UTF-8, with modifiers applied
    std::string characters_ignoring_modifiers;  // UTF-8
    bool is_repeat = false;
    // Scrolling and gestures
    double delta_x = 0;
    double delta_y = 0;
    bool precise_deltas = false;  // trackpad pixels rather than wheel lines
    Phase phase = Phase::None;
    Phase momentum_phase = Phase::None;
    double magnification = 0;
    double rotation = 0;  // degrees

    bool is_mouse_down() const {
        return type == EventType::LeftMouseDown || type == EventType::RightMouseDown ||
               type == EventType::OtherMouseDown;
    }
    bool is_key() const { return type == EventType::KeyDown || type == EventType::KeyUp; }
};

}  // namespace kiv_host::window
