#pragma once
// Where windows are and how they are shown, and which displays are connected.

#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::desktop::window_state {

using DisplayId = uint64_t;

enum class WindowMode : uint8_t { Normal, Maximized, FullScreen };

struct Display {
    std::string name;
    DisplayId id = 0;
    geometry::Bounds<geometry::Points> bounds;
    // The part windows may use (without menu bar and dock).
    geometry::Bounds<geometry::Points> visible_bounds;
    float scale_factor = 1;
    std::optional<float> refresh_rate;
    bool primary = false;
    bool operator==(const Display&) const = default;
};

// What is saved and restored for a window: its normal-mode frame and its mode.
struct WindowPlacement {
    geometry::Bounds<geometry::Points> bounds;
    WindowMode mode = WindowMode::Normal;
    bool operator==(const WindowPlacement&) const = default;

    // The placement moved back onto the displays when too little of its top strip is visible on
    // any of them (the displays may have changed since it was saved).
    WindowPlacement fit_on_displays(const std::vector<Display>& displays) const;
};

// The stored form of a placement, compact JSON with the keys in this order:
// {"mode":"normal","bounds":{"origin":{"x":100.0,"y":80.0},"size":{"width":800.0,"height":600.0}}}.
// Numbers are written in the shortest form of their 32-bit value; one that is not finite as null.
std::string stored_placement(const WindowPlacement& placement);
// A placement read back from its stored form (objects, or arrays of the fields in order; "mode" may
// be left out and means normal). None when the text is not a usable placement: not JSON, a key given
// twice, a field missing or of the wrong type, or anything but white space after the value.
std::optional<WindowPlacement> read_stored_placement(std::string_view text);

struct WindowState {
    WindowMode mode = WindowMode::Normal;
    bool minimized = false;
    bool visible = true;
    bool focused = false;
    geometry::Bounds<geometry::Points> bounds;
    geometry::Bounds<geometry::Points> content_bounds;
    WindowPlacement placement;
    std::optional<DisplayId> display;
    float scale_factor = 1;
    bool operator==(const WindowState&) const = default;
};

}  // namespace kiv_core::desktop::window_state
