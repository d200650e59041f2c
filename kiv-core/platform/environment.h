#pragma once
// The platform's description of the world the interface runs in: window geometry and insets, the
// keyboard, locale and regional settings, scaling, the operating system and the device idiom, and
// a few accessibility and state flags.

#include "kiv-core/desktop/window_state.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/platform/os.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::platform {

// A BCP 47 language tag.
struct Locale {
    std::string tag = "en-US";
    bool operator==(const Locale&) const = default;
};

// Regional conventions used by formatting and date widgets.
struct LocaleSettings {
    uint8_t temperature_unit = 1;    // 0 Celsius, 1 Fahrenheit
    uint8_t measurement_system = 1;  // 0 metric, 1 US, 2 UK
    uint8_t hour_cycle = 1;          // 0 h11, 1 h12, 2 h23, 3 h24
    uint8_t first_day_of_week = 7;   // 1 Monday to 7 Sunday
    std::vector<Locale> languages = {Locale{}};
    std::string time_zone = "UTC";
    bool operator==(const LocaleSettings&) const = default;
};

enum class Lifecycle : uint8_t { Active, Inactive, Background };

struct Environment {
    std::optional<desktop::window_state::WindowState> window_state;
    geometry::Size<geometry::Points> window_size;
    geometry::Edges<geometry::Points> safe_area;
    geometry::Edges<geometry::Points> title_bar;
    Locale locale;
    std::optional<geometry::Size<geometry::Points>> cell_size;
    geometry::Points keyboard_height;
    float keyboard_duration = 250;
    float font_scale = 1;
    float pixel_ratio = 1;
    uint16_t os_major = 0;
    uint16_t os_minor = 0;
    bool dark = false;
    bool reduce_motion = false;
    bool screen_reader = false;
    bool layout_rtl = false;
    LocaleSettings locale_settings;
    bool web_apple_keys = false;
    // Non-zero: keystroke labels show the meta modifier as control.
    uint8_t meta_as_control = 3;
    bool can_pick_screen_color = false;
    bool shaders_available = true;
    Lifecycle lifecycle = Lifecycle::Active;
    OsKind os = OsKind::Ios;
    Idiom idiom = Idiom::Phone;
    bool operator==(const Environment&) const = default;
};

}  // namespace kiv_core::platform
