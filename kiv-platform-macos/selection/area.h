#pragma once
// Area selection: a node marked as a selectable area lets the pointer select text across all the
// selectable text views inside it, in reading order, as one selection. The area collects its texts
// afresh for every step (they move and change with each batch), the selection model keeps the
// selection by the texts' node ids, each text view draws its own part of it, and the area's node
// hears "onSelectionChange". A drag past the edge of a scroll view scrolls it, one step per frame.
// Main thread only.

#include "kiv-core/selection/model.h"
#include "kiv-host/geometry/geometry.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <functional>
#include <string>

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
// Appends the selectable texts of the view's subtree, the view placed at `origin` in the area, in
// reading order: children stacked one above the other are read top to bottom.
void walk(KivView& view, Texts& texts, std::array<float, 2> origin);
// Whether a drag that moved this far from its press selects.
bool drag_starts(float dx, float dy, bool large_threshold);
// The scroll, in points per 1/60 s along one axis, for a pointer at `position` along a scroll view of
// `length`: none inside the edge zones' interior, growing with the distance past the zone.
std::optional<float> edge_step(float position, float length);
// The factor a step is scaled by for a frame that came `elapsed` seconds after the previous one.
float frame_factor(std::optional<double> elapsed);

// The texts of an area as the selection model sees them.
class AreaTexts final : public kiv_core::selection::SelectionTexts {
public:
    explicit AreaTexts(const Texts& texts) : m_texts(texts) {}
    size_t count() const override { return m_texts.size(); }
    const kiv_core::text::AttributedText& text(size_t run) const override { return *m_texts.texts[run]; }
    kiv_core::selection::Frame frame(size_t run) const override;
    // Each text view is a paragraph of its own.
    bool continues_previous(size_t) const override { return false; }
    uint32_t key(size_t run) const override { return m_texts.views[run]->id(); }
    uint32_t offset_at(size_t run, float x, float y) const override;
    std::optional<kiv_core::selection::Frame> range_bounds(size_t run, uint32_t start, uint32_t end) const override;

private:
    const Texts& m_texts;
};

// The one area selection of a surface.
class AreaSelection {
public:
    using Point = kiv_host::geometry::Point;
    // Converts a window point into a view's coordinates.
    using Local = std::function<Point(KivView&, Point)>;
    explicit AreaSelection(Local local) : m_local(std::move(local)) {}

    bool active() const { return m_active.has_value(); }
    bool empty() const { return !m_active || m_active->model.is_empty(); }
    // A press in `area`; `large_threshold` when it landed on a node that handles presses. Another
    // area's selection is cleared first.
    void down(view::SurfaceLink& surface, KivView& area, uint32_t clicks, bool shift, bool large_threshold,
              Point window_point);
    // The pointer moved while pressed, (dx, dy) from the press; whether the drag selects.
    bool drag(view::SurfaceLink& surface, float dx, float dy, Point window_point);
    // Whether the drag became a selection since the last call (the press is then no click).
    bool take_dragged() { return m_active && std::exchange(m_active->dragged, false); }
    // After each mount batch: the texts may have moved or changed.
    void end_batch(view::SurfaceLink& surface);
    bool select_all(view::SurfaceLink& surface);
    std::optional<std::string> text() const;
    void clear(view::SurfaceLink& surface);
    // One frame of scrolling while a drag rests past a scroll view's edge.
    view::Next autoscroll_step(view::SurfaceLink& surface, double now);

private:
    struct Report {
        std::string text;
        uint32_t start = 0;
        std::optional<kiv_core::selection::Frame> bounds;
        bool all = false;
        bool operator==(const Report&) const = default;
    };
    struct Active {
        kiv_core::selection::SelectionModel model;
        kiv_core::selection::KeptRows kept;
        std::weak_ptr<KivView> area;
        std::vector<std::weak_ptr<KivView>> highlighted;
        Report last;
        std::optional<Point> last_pointer;
        bool large_threshold = false;
        bool started = false;
        bool dragged = false;
        bool autoscrolling = false;
        std::optional<double> last_frame;
    };
    Texts collect(KivView& area) const;
    void extend(view::SurfaceLink& surface, KivView& area, Point window_point);
    void show(view::SurfaceLink& surface, const Texts& texts);
    void hide(view::SurfaceLink& surface, Active& active);
    void report(view::SurfaceLink& surface);
    std::optional<std::pair<std::shared_ptr<KivView>, std::array<float, 2>>> past_edge(KivView& area, Point p) const;

    Local m_local;
    std::optional<Active> m_active;
};

}  // namespace kiv_platform_macos::selection
