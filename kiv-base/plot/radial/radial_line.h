#pragma once
// The radial line mark and the radial grid of a plot. A radial line puts every row on a spoke
// (its angle from an accessor or spread evenly between "startAngle" and "endAngle") at a distance
// from the centre that maps the row's value from the plot's y domain onto the ring between
// "innerRadius" and "outerRadius", and joins the points along a curve, open or closed, with an
// optional background, dots and a hover dot. The grid draws rings at values of the same domain
// and spokes at the rows' angles. Both move between layouts through the pose animator.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/marks/line_curve.h"
#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/pie/pie_update.h"
#include "kiv-base/plot/pie/pie_var.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/rows/rows.h"
#include "kiv-core/geometry/units.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::plot::radial_line {

using kiv_core::geometry::DefiniteLength;
using line::Curve;
using pie::RadiusPair;
using pie::Var;

// A full turn: a span at least this wide spreads its rows without repeating the start.
inline constexpr float FULL_TURN = 6.2830853f;

// One row on its spoke: its value, its row and its angle (radians, 0 at 12 o'clock, clockwise).
struct Spoke {
    double value = 0.0;
    uint32_t row = 0;
    float angle = 0.0f;
    bool operator==(const Spoke&) const = default;
};

// A shared spoke list compared by its spokes.
struct Spokes {
    Shared<Spoke> items;
    Spokes(Shared<Spoke> list = nullptr) : items(std::move(list)) {}
    size_t size() const { return items ? items->size() : 0; }
    const Spoke* begin() const { return items ? items->data() : nullptr; }
    const Spoke* end() const { return items ? items->data() + items->size() : nullptr; }
    bool operator==(const Spokes& o) const { return same_values(items, o.items); }
};

using Domain = std::optional<std::pair<double, double>>;

struct Vertex {
    uint32_t row = 0;
    float angle = 0.0f;
    float radius = 0.0f;
    bool operator==(const Vertex&) const = default;
};

// The geometry of one pose in the plot.
struct Frame {
    std::vector<Vertex> vertices;
    Point centre;
    float inner = 0.0f;
    float outer = 0.0f;
    bool operator==(const Frame&) const = default;

    // Every vertex moved onto the inner radius.
    Frame grown() const;
    // One vertex per target vertex, in the target's order: its row's vertex here, or its own row
    // and angle on this frame's inner radius.
    std::vector<Vertex> toward(const std::vector<Vertex>& target) const;
    // Where a vertex stands in the plot.
    Point point(const Vertex& v) const;
};

struct Polar {
    Domain domain;
    Spokes spokes;
    RadiusPair inner;
    RadiusPair outer;
    bool operator==(const Polar&) const = default;

    // The pose placed in a plot of `size`.
    Frame frame(const PlotSize& size) const;
};

// Spokes matched by row: a partner moves, a new spoke shows at once, a removed one is dropped;
// the domain interpolates only when both have one.
Polar lerp(const Polar& from, const Polar& to, float t);

struct GridShape {
    Domain domain;
    RadiusPair inner;
    RadiusPair outer;
    bool operator==(const GridShape&) const = default;
};

GridShape lerp(const GridShape& from, const GridShape& to, float t);

// The value domain of the radial marks: the plot's y domain when the y map is linear.
Memo<Domain> radial_domain(const PlotContext& context);

// The angle of row i of n spread from `start` to `end`.
float spread_angle(float start, float end, size_t i, size_t n);

// --- paths ---

enum class SegKind : uint8_t { Move = 0, Line = 1, Cubic = 2, Close = 3 };

// One path segment with room for three points (the ones its kind does not use are ignored).
struct Seg {
    SegKind kind = SegKind::Move;
    std::array<Point, 3> points{};
    bool operator==(const Seg& o) const;
    // The end point of a move, line or cubic.
    const Point& end() const { return kind == SegKind::Cubic ? points[2] : points[0]; }
};

using Segs = std::vector<Seg>;

struct Outline {
    Segs stroke;
    Segs fill;
    bool operator==(const Outline&) const = default;

    static Outline of(const Frame& frame, Curve curve, bool closed, bool hollow);
};

// Appends the path through `points` to `out`, beginning with `first` (a move or a line).
void trace(Segs& out, const std::vector<Point>& points, Curve curve, bool closed, SegKind first);

// Records `to` into the painter, each coordinate moving from `from` where it differs.
kiv_core::element::host::Painter record(kiv_core::element::host::Painter painter, const Segs& to,
                                        const std::optional<std::pair<const Segs*, pie::AnimatedNode>>& from);

// The row under a point: the spoke nearest in angle within the outer circle (first on a tie).
std::optional<uint32_t> spoke_at(const Frame& frame, Point p);

// A line with more drawn points than this draws no dots (said once in the log).
inline constexpr size_t MAX_DOTS = 10'000;

// --- the line ---

#define KIV_RADIAL_LINE_PROPS(X)                                                                       \
    X(value, radius, "radius", std::optional<kiv_core::element::rows::RowAccessor>, std::nullopt, "")   \
    X(value, angle, "angle", std::optional<kiv_core::element::rows::RowAccessor>, std::nullopt, "")     \
    X(value, start_angle, "startAngle", float, 0.0f, "")                                               \
    X(value, end_angle, "endAngle", float, ::kiv_base::plot::pie::TWO_PI, "")                          \
    X(value, inner_radius, "innerRadius", DefiniteLength, DefiniteLength::points(0.0f), "")            \
    X(value, outer_radius, "outerRadius", DefiniteLength, DefiniteLength::fraction(1.0f), "")          \
    X(value, curve, "curve", Curve, Curve::Linear, "")                                                 \
    X(value, closed, "closed", bool, false, "")                                                        \
    X(value, dot, "dot", bool, false, "")                                                              \
    X(value, dot_class, "dotClass", std::optional<SharedString>, std::nullopt, "")                     \
    X(value, dot_style, "dotStyle", Style, Style{}, "")                                                \
    X(value, background_class, "backgroundClass", std::optional<SharedString>, std::nullopt, "")       \
    X(value, background_style, "backgroundStyle", Style, Style{}, "")                                  \
    X(value, hover_dot_class, "hoverDotClass", std::optional<SharedString>, std::nullopt, "")          \
    X(value, hover_dot_style, "hoverDotStyle", Style, Style{}, "")

struct RadialLineProps {
    KIV_PROPS_RECORD(RadialLineProps, KIV_RADIAL_LINE_PROPS)
};

struct RadialLine {
    using Props = RadialLineProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::radial_line::RadialLine";
    static ElNode view(Props& props, uint32_t emitter);
};

// What the dots of one line share.
struct Dot {
    PlotContext context;
    Memo<Frame> frame;
    pie::Update<Polar> update;
    Prop<std::optional<SharedString>> dot_class;
    Prop<Style> dot_style;

    ElNode view(uint32_t row) const;
};

ElNode hover_dot_view(const PlotContext& context, Memo<Frame> frame, Prop<std::optional<SharedString>> hover_class,
                      Prop<Style> hover_style, Prop<std::optional<SharedString>> dot_class, Prop<Style> dot_style);

// --- the grid ---

using RingValues = std::vector<double>;

#define KIV_RADIAL_GRID_PROPS(X)                                                                \
    X(value, rings, "rings", RingValues, RingValues{}, "")                                      \
    X(value, spokes, "spokes", bool, false, "")                                                 \
    X(value, circular, "circular", bool, false, "")                                             \
    X(value, start_angle, "startAngle", float, 0.0f, "")                                        \
    X(value, end_angle, "endAngle", float, ::kiv_base::plot::pie::TWO_PI, "")                   \
    X(value, inner_radius, "innerRadius", DefiniteLength, DefiniteLength::points(0.0f), "")     \
    X(value, outer_radius, "outerRadius", DefiniteLength, DefiniteLength::fraction(1.0f), "")

struct RadialGridProps {
    KIV_PROPS_RECORD(RadialGridProps, KIV_RADIAL_GRID_PROPS)
};

struct RadialGrid {
    using Props = RadialGridProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::radial_line::RadialGrid";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::radial_line
