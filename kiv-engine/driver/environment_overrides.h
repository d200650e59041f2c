#pragma once
// What an embedder tells the engine of its environment over what the platform reports. Apart from
// the engine's configuration so that code which only sets these (the application stage, a shell)
// need not read the whole of it.

#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/platform/environment.h"

#include <optional>

namespace kiv_engine::driver {

using Insets = kiv_core::geometry::Edges<kiv_core::geometry::Points>;

// Values of the configuration that replace what the platform reports.
struct EnvironmentOverrides {
    std::optional<kiv_core::platform::Locale> locale;
    std::optional<kiv_core::platform::LocaleSettings> locale_settings;
    std::optional<kiv_core::platform::TimeZone> time_zone;
    std::optional<bool> dark;
    std::optional<bool> reduce_motion;
    std::optional<bool> screen_reader;
    std::optional<bool> layout_rtl;
    std::optional<bool> shaders_available;
    std::optional<Insets> insets;
    // The kind of system and device the application presents itself on (a phone's touch screen, a
    // character-cell terminal) in place of the desktop it runs on.
    std::optional<kiv_core::platform::OsKind> os;
    std::optional<kiv_core::platform::Idiom> idiom;
};

}  // namespace kiv_engine::driver
