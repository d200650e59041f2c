#include "kiv-core/desktop/window_state.h"

#include "kiv-core/desktop/names.h"

#include "kiv-core/element/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace kiv_core::desktop::window_state {

namespace {
// Whether the window's top strip overlaps the area by at least the required extent.
bool shows_top_strip(const geometry::Bounds<geometry::Points>& area, float x, float y, float w, float h) {
    const float strip_h = std::min(h, 40.0f);
    const float need_w = std::min(w, 100.0f), need_h = std::min(h, 20.0f);
    const float ax = area.origin.x.value, ay = area.origin.y.value;
    const float aw = area.size.width.value, ah = area.size.height.value;
    const bool overlaps = x < ax + aw && ax < x + w && y < ay + ah && ay < y + strip_h;
    if (!overlaps) return false;
    const float ow = std::min(x + w, ax + aw) - std::max(x, ax);
    const float oh = std::min(y + strip_h, ay + ah) - std::max(y, ay);
    return ow >= need_w && oh >= need_h;
}
}  // namespace

WindowPlacement WindowPlacement::fit_on_displays(const std::vector<Display>& displays) const {
    if (displays.empty()) return *this;
    const float x = bounds.origin.x.value, y = bounds.origin.y.value;
    const float w = bounds.size.width.value, h = bounds.size.height.value;
    const bool sound = w > 0 && std::isfinite(w) && h > 0 && std::isfinite(h) && std::isfinite(x) && std::isfinite(y);
    if (sound)
        for (const Display& d : displays)
            if (shows_top_strip(d.visible_bounds, x, y, w, h)) return *this;
    auto primary = std::find_if(displays.begin(), displays.end(), [](const Display& d) { return d.primary; });
    const Display& target = primary != displays.end() ? *primary : displays.front();
    const auto& visible = target.visible_bounds;
    auto fit = [](float size, float available) { return size > 0 && std::isfinite(size) ? std::min(size, available) : available; };
    WindowPlacement moved = *this;
    const float nw = fit(w, visible.size.width.value), nh = fit(h, visible.size.height.value);
    moved.bounds.size = {geometry::Points(nw), geometry::Points(nh)};
    moved.bounds.origin = {geometry::Points(visible.origin.x.value + (visible.size.width.value - nw) / 2),
                           geometry::Points(visible.origin.y.value + (visible.size.height.value - nh) / 2)};
    return moved;
}

namespace {

using PlacementJson = kiv_core::element::Json;


// The 32-bit value in its shortest decimal form, so that 0.1f is written 0.1 and not as the double
// it widens to.
PlacementJson stored_number(float value) {
    if (!std::isfinite(value)) return nullptr;
    return std::stod(fmt::format("{}", value));
}

// A struct read from an object by field name, or from an array holding the fields in order.
const PlacementJson* stored_field(const PlacementJson& value, const char* name, size_t index, size_t count) {
    if (value.is_array()) return value.size() == count ? &value[index] : nullptr;
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

std::optional<float> stored_float(const PlacementJson* value) {
    if (!value || !value->is_number()) return std::nullopt;
    return static_cast<float>(value->get<double>());
}

std::optional<std::pair<float, float>> stored_pair(const PlacementJson* value, const char* a, const char* b) {
    if (!value) return std::nullopt;
    auto first = stored_float(stored_field(*value, a, 0, 2));
    auto second = stored_float(stored_field(*value, b, 1, 2));
    if (!first || !second) return std::nullopt;
    return std::pair(*first, *second);
}

}  // namespace

std::string stored_placement(const WindowPlacement& placement) {
    PlacementJson j;
    j["mode"] = std::string(name_of(WindowMode(static_cast<uint8_t>(placement.mode) % 3)));
    PlacementJson& bounds = j["bounds"];
    bounds["origin"]["x"] = stored_number(placement.bounds.origin.x.value);
    bounds["origin"]["y"] = stored_number(placement.bounds.origin.y.value);
    bounds["size"]["width"] = stored_number(placement.bounds.size.width.value);
    bounds["size"]["height"] = stored_number(placement.bounds.size.height.value);
    return j.dump();
}

std::optional<WindowPlacement> read_stored_placement(std::string_view text) {
    // The JSON reader keeps the last of two equal keys; a stored placement with one is unusable.
    bool twice = false;
    std::vector<std::set<std::string>> seen;
    auto watch = [&](int, PlacementJson::parse_event_t event, PlacementJson& parsed) {
        using Event = PlacementJson::parse_event_t;
        if (event == Event::object_start) seen.emplace_back();
        if (event == Event::object_end && !seen.empty()) seen.pop_back();
        if (event == Event::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
            twice = true;
        return true;
    };
    PlacementJson value = PlacementJson::parse(text.begin(), text.end(), watch, false);
    if (value.is_discarded() || twice) return std::nullopt;

    WindowPlacement out;
    const PlacementJson* mode = stored_field(value, "mode", 0, 2);
    if (value.is_array() && !mode) return std::nullopt;
    if (mode && !mode->is_null()) {
        if (!mode->is_string()) return std::nullopt;
        auto named_mode = named<WindowMode>(mode->get<std::string>());
        if (!named_mode) return std::nullopt;
        out.mode = *named_mode;
    }
    const PlacementJson* bounds = stored_field(value, "bounds", 1, 2);
    if (!bounds) return std::nullopt;
    auto origin = stored_pair(stored_field(*bounds, "origin", 0, 2), "x", "y");
    auto size = stored_pair(stored_field(*bounds, "size", 1, 2), "width", "height");
    if (!origin || !size) return std::nullopt;
    out.bounds.origin = {geometry::Points(origin->first), geometry::Points(origin->second)};
    out.bounds.size = {geometry::Points(size->first), geometry::Points(size->second)};
    return out;
}

}  // namespace kiv_core::desktop::window_state
