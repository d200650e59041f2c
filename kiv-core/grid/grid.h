#pragma once
// The CSS grid syntax of the grid style keys, read into the layout engine's own value types: track
// sizing functions, templates with repetitions and line names, auto tracks, auto flow and item
// placements.

#include "kiv-layout/style/enums.h"
#include "kiv-layout/style/grid.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::style {
// What a style stores for the template keys, shared by handle.
using GridTemplateValue = kiv_layout::GridTemplate;
}  // namespace kiv_core::style

namespace kiv_core::grid {

std::optional<kiv_layout::MinTrackSize> min_track(std::string_view text);
std::optional<kiv_layout::MaxTrackSize> max_track(std::string_view text);
std::optional<kiv_layout::TrackSize> track(std::string_view text);

std::optional<kiv_layout::GridTemplate> template_value(std::string_view text);
// The names inside one "[…]" group.
std::optional<std::vector<std::string>> line_names(std::string_view inside);
// The text itself when it is a valid line name.
std::optional<std::string_view> ident(std::string_view text);
// n equal columns: repeat(n, minmax(0, 1fr)) without names.
kiv_layout::GridTemplate equal_tracks(uint16_t count);

std::optional<kiv_layout::GridAutoFlow> auto_flow(std::string_view text);
std::optional<kiv_layout::GridPlacement> placement(std::string_view text);
// "start / end", or a start alone (whose end repeats a bare name, else is auto).
std::optional<std::pair<kiv_layout::GridPlacement, kiv_layout::GridPlacement>> line(std::string_view text);
// The auto-track keys: a list of tracks; the empty text gives the empty list.
std::optional<std::vector<kiv_layout::TrackSize>> auto_tracks(std::string_view text);

}  // namespace kiv_core::grid
