#pragma once
// The platform's description of the world the interface runs in: window geometry and insets, the
// keyboard, locale and regional settings, scaling, the operating system and the device idiom, and
// a few accessibility and state flags.

#include "kiv-core/desktop/window_state.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/platform/locale.h"
#include "kiv-core/platform/os.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::platform {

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

// The application's own overrides of what the system reports.
struct HostEnvironment {
    std::optional<float> font_scale;
    // Replaces the system's locale and comes first among the preferred languages.
    std::optional<Locale> locale;

    // Applies the overrides to `environment`; a font scale that is not a positive finite number is
    // ignored.
    void apply(Environment& environment) const;
};

}  // namespace kiv_core::platform
