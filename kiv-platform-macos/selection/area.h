#pragma once
// Area selection: a node marked as a selectable area lets the pointer select text across all the
// selectable text views inside it, in reading order, as one selection. This holds the parts that do
// not depend on the selection model: finding the area of a view, collecting the area's texts in
// reading order with their places in the area, the drag threshold, and the step by which a drag past
// the edge of a scroll view scrolls it. Main thread only.

#include "kiv-platform-macos/view/kiv_view.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_platform_macos::selection {

using view::KivView;

// How far the pointer moves from the press before a drag selects: 3 points, or 10 when the press
// landed on a node that handles presses.
inline constexpr float DRAG_THRESHOLD = 3;
inline constexpr float LARGE_DRAG_THRESHOLD = 10;
// The band inside each edge of a scroll view where a drag scrolls it.
inline constexpr float EDGE_ZONE = 16;

// A rectangle in the area's coordinates.
struct Box {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

// The area's selectable texts in reading order; index i of each list describes text i.
struct Texts {
    std::vector<std::shared_ptr<KivView>> views;
    std::vector<std::shared_ptr<const kiv_core::text::AttributedText>> texts;
    std::vector<std::array<float, 2>> origins;
    std::vector<Box> bounds;
    size_t size() const { return views.size(); }
};

// The outermost view among the view and its ancestors that is a selectable area.
KivView* area_of(KivView& view);
// Appends the selectable texts of the view's subtree, the view placed at `origin` in the area.
void walk(KivView& view, Texts& texts, std::array<float, 2> origin);
// The order to read children in: by their top edges when every two are vertically disjoint (ties keep
// their order); none when they overlap and the declared order stands.
std::optional<std::vector<size_t>> reading_order(const std::vector<Box>& frames);
// Whether a drag that moved this far from its press selects.
bool drag_starts(float dx, float dy, bool large_threshold);
// The scroll, in points per 1/60 s along one axis, for a pointer at `position` along a scroll view of
// `length`: none inside the edge zones' interior, growing with the distance past the zone.
std::optional<float> edge_step(float position, float length);
// The factor a step is scaled by for a frame that came `elapsed` seconds after the previous one.
float frame_factor(std::optional<double> elapsed);

}  // namespace kiv_platform_macos::selection
