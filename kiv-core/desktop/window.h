#pragma once
// The main window's options as an application states them in JSON (the "window" object of its
// configuration): its starting attributes and its initial geometry. The main window has no id,
// kind, parent or modality here; its id for the saved placement is "main".

#include "kiv-core/desktop/window_state.h"
#include "kiv-core/geometry/shapes.h"

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include <optional>
#include <string>

namespace kiv_core::desktop::window {

using window_state::DisplayId;
using window_state::WindowMode;

// Where a window opens: at a point, centred on its display, or centred on its parent.
struct WindowPosition {
    enum class Kind : uint8_t { At, Center, ParentCenter };
    Kind kind = Kind::Center;
    geometry::Point<geometry::Points> point;
    bool operator==(const WindowPosition&) const = default;
};

// A size limit: unspecified (outer none), cleared (inner none) or a size.
using SizeLimit = std::optional<std::optional<geometry::Size<geometry::Points>>>;

struct MainWindowOptions {
    std::optional<std::string> title;
    SizeLimit min_size;
    SizeLimit max_size;
    // The other attribute keys, as given, for the window-attribute reader.
    nlohmann::ordered_json other_attributes = nlohmann::ordered_json::object();
    std::optional<geometry::Size<geometry::Points>> default_size;
    std::optional<WindowPosition> default_position;
    std::optional<DisplayId> display;
    std::optional<WindowMode> default_mode;
    std::optional<bool> default_visible;
    bool restore_bounds = false;

    // The options, or the message naming the first thing wrong.
    static tl::expected<MainWindowOptions, std::string> from_json(const nlohmann::ordered_json& value);

    bool operator==(const MainWindowOptions&) const = default;
};

}  // namespace kiv_core::desktop::window
