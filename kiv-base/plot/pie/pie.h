#pragma once
// The pie and donut mark and the single arc mark of a plot. A pie draws one slice per row whose
// value is a strictly positive finite number, its angle the row's share of the total, laid out
// from "startAngle" towards "endAngle" (radians, 0 at 12 o'clock, clockwise); an "innerRadius"
// above 0 makes a donut. Each slice is its own canvas: it is classed and styled per row, lifts
// out and keeps its opacity while hovered with the others dimmed, and may carry a label outside
// the ring with a leader line. Both marks move between layouts through the pose animator.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/marks/class.h"
#include "kiv-base/plot/pie/pie_sector.h"
#include "kiv-base/plot/pie/pie_update.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/color/color.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/rows/rows.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::plot::pie {

using kiv_core::color::Hsla;
using kiv_core::element::rows::RowText;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Percentage;

// Per-row classes of the slices and leader lines: one class text, a script function of (row,
// index) or a native function of the index; the same rules as every mark's row classes.
using SliceClass = RowClass;
// The style object of the slice labels.
using PieLabelStyle = Style;

// --- poses ---

// One laid-out slice: its row in the plot's rows and its two angles (`end` below `start` when the
// pie runs anticlockwise).
struct Slice {
    uint32_t row = 0;
    float start = 0.0f;
    float end = 0.0f;
    bool operator==(const Slice&) const = default;
};

// A shared slice list compared by its slices.
struct Slices {
    Shared<Slice> items;
    Slices(Shared<Slice> list = nullptr) : items(std::move(list)) {}
    explicit operator bool() const { return items != nullptr; }
    const std::vector<Slice>& operator*() const { return *items; }
    const std::vector<Slice>* operator->() const { return items.get(); }
    bool operator==(const Slices& o) const { return same_values(items, o.items); }
};

struct PiePose {
    Slices slices;
    RadiusPair inner;
    RadiusPair outer;
    // The pie's start angle: where slices without a predecessor grow from.
    float start = 0.0f;
    bool operator==(const PiePose&) const = default;
};

// Slices matched by row: a slice present on both sides moves; a new one grows out of the end of
// the nearest earlier row's slice in `from` (or the pie's start); one `to` lacks is dropped.
PiePose lerp(const PiePose& from, const PiePose& to, float t);

struct ArcPose {
    RadiusPair inner;
    RadiusPair outer;
    float start = 0.0f;
    float end = 0.0f;
    bool operator==(const ArcPose&) const = default;
};

ArcPose lerp(const ArcPose& from, const ArcPose& to, float t);

// The angle a slice of `row` absent from `pose` grows out of: the end of the last slice before it
// in row order, or the pie's start (of `fallback`).
float grow_angle(const PiePose& pose, uint32_t row, float fallback);

// The resolved ring: centre in the plot's coordinates, radii in points (never below 0).
struct Ring {
    float cx = 0.0f;
    float cy = 0.0f;
    float inner = 0.0f;
    float outer = 0.0f;
    bool operator==(const Ring&) const = default;
};

// Half the plot's shorter side (a NaN side ignored).
float half_side(const PlotSize& size);
// A radius pair against half the plot's shorter side, never below 0 (NaN as 0).
float resolve(const RadiusPair& radius, float half);
// A length prop against half the plot's shorter side, never below 0 (NaN as 0).
float resolve_length(DefiniteLength length, float half);

// --- layout ---

// The slices of `values` from `start` to `end`: a value counts when it is strictly positive and
// finite, its span its share of the total (values whose sum passes the largest double are scaled
// down first, so their shares stay right).
std::vector<Slice> slices_of(const std::vector<double>& values, float start, float end);

// The row of the slice under `p` (on either circle counts), measured in the pie's own angles; the
// first slice in list order wins.
std::optional<uint32_t> slice_at(const std::vector<Slice>& slices, const Ring& ring, float start_angle,
                                 float end_angle, Point p);

// Where the label of a slice goes for one pose of it: its direction, the anchor on the outer edge,
// the elbow `labelGap` further out and the end level with the elbow on the label's side.
struct LabelPlace {
    float dir_x = 0.0f;
    float dir_y = 0.0f;
    float anchor_x = 0.0f;
    float anchor_y = 0.0f;
    float elbow_x = 0.0f;
    float elbow_y = 0.0f;
    float end_x = 0.0f;
    float end_y = 0.0f;
    float side = 0.0f;
    bool operator==(const LabelPlace&) const = default;

    static LabelPlace of(const SectorShape& shape, float cx, float cy, float gap, float side);
};

// The point of two fields of a sampled label place as animated values, pushed out along the
// slice's middle ray by `lift` when given.
std::pair<Var, Var> label_point(const Samples<LabelPlace>& samples, float LabelPlace::*fx, float LabelPlace::*fy,
                                const std::optional<Var>& lift);

// Slices narrower than this carry no label (half a degree).
inline constexpr float MIN_LABEL_SPAN = 0.008726646f;
// A pie with more slices than this draws no labels (said once in the log).
inline constexpr size_t MAX_LABELS = 10'000;

// --- feeds shared by the polar marks ---

// One value per plot row from `accessor` (read tracked with the rows), none without an accessor;
// a script function's answers land when all are in, unless a newer run started.
Signal<Shared<double>> value_feed(std::function<Rows()> rows,
                                  std::function<std::optional<kiv_core::element::rows::RowAccessor>()> accessor);
// One text per plot row, by the same rules.
Signal<kiv_core::element::rows::Texts> text_feed(std::function<Rows()> rows,
                                                 std::function<std::optional<RowText>()> accessor);
// The plot's colour of each row's text; none without texts.
Memo<Shared<std::optional<Hsla>>> color_feed(const PlotContext& context, Signal<kiv_core::element::rows::Texts> texts);

// The row's hover value: 1 while it is the plot's highlighted row, 0 otherwise, moving with the
// plot's pointer spring (at once without one, or under reduced motion).
kiv_core::element::animated::AnimatedValue hover_lift(const PlotContext& context, uint32_t row);

// One class text per plot row from a slice class prop; none while the prop is none.
Signal<RowClasses> slice_classes(Prop<Rows> rows, Prop<std::optional<SliceClass>> classes);

// --- the pie ---

#define KIV_PIE_PROPS(X)                                                                                   \
    X(value, value, "value", std::optional<kiv_core::element::rows::RowAccessor>, std::nullopt, "")         \
    X(value, start_angle, "startAngle", float, 0.0f, "")                                                   \
    X(value, end_angle, "endAngle", float, ::kiv_base::plot::pie::TWO_PI, "")                              \
    X(value, pad_angle, "padAngle", float, 0.0f, "")                                                       \
    X(value, inner_radius, "innerRadius", DefiniteLength, DefiniteLength::points(0.0f), "")                \
    X(value, outer_radius, "outerRadius", DefiniteLength, DefiniteLength::fraction(1.0f), "")              \
    X(value, corner_radius, "cornerRadius", Points, Points(0), "")                                         \
    X(value, slice_class, "sliceClass", std::optional<SliceClass>, std::nullopt, "")                       \
    X(value, slice_style, "sliceStyle", Style, Style{}, "")                                                \
    X(value, hover_lift, "hoverLift", Points, Points(0), "")                                               \
    X(value, hover_dim, "hoverDim", Percentage, Percentage(0.0f), "")                                      \
    X(value, color, "color", std::optional<RowText>, std::nullopt, "")                                     \
    X(value, label, "label", std::optional<RowText>, std::nullopt, "")                                     \
    X(value, label_class, "labelClass", std::optional<SharedString>, std::nullopt, "")                     \
    X(value, label_style, "labelStyle", PieLabelStyle, PieLabelStyle{}, "")                                \
    X(value, label_gap, "labelGap", Points, Points(15), "")                                                \
    X(value, label_line_class, "labelLineClass", std::optional<SliceClass>, std::nullopt, "")              \
    X(value, label_line_style, "labelLineStyle", Style, Style{}, "")

struct PieProps {
    KIV_PROPS_RECORD(PieProps, KIV_PIE_PROPS)
};

struct Pie {
    using Props = PieProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::pie::Pie";
    static ElNode view(Props& props, uint32_t emitter);
};

// What a slice canvas and a slice label share of their pie.
struct PieParts {
    PlotContext context;
    Memo<Slices> slices;
    Memo<Ring> ring;
    Update<PiePose> update;
    PieProps props;
};

// One slice item: its row, whether it lifts, and its dim as the bits of its f32.
struct SliceItem {
    uint32_t row = 0;
    bool lift = false;
    uint32_t dim_bits = 0;
    bool operator==(const SliceItem&) const = default;
    float dim() const;
};

// The shape the slice of `row` starts a change from: its slice in `from`, or a zero-width slice
// where it grows from; radii from `from` against `half`.
SectorShape start_shape(const PiePose& from, const PiePose& to, uint32_t row, float half);

ElNode slice_canvas(const PieParts& pie, SliceItem item, Signal<RowClasses> classes,
                    Memo<Shared<std::optional<Hsla>>> colors);

ElNode slice_label(const PieParts& pie, uint32_t row,
                   std::optional<kiv_core::element::animated::AnimatedValue> lift, std::function<SharedString()> text,
                   Signal<RowClasses> line_classes);

// --- the arc ---

#define KIV_ARC_PROPS(X)                                                                      \
    X(value, start_angle, "startAngle", float, 0.0f, "")                                      \
    X(value, end_angle, "endAngle", float, ::kiv_base::plot::pie::TWO_PI, "")                 \
    X(value, inner_radius, "innerRadius", DefiniteLength, DefiniteLength::points(0.0f), "")   \
    X(value, outer_radius, "outerRadius", DefiniteLength, DefiniteLength::fraction(1.0f), "") \
    X(value, corner_radius, "cornerRadius", Points, Points(0), "")

struct ArcProps {
    KIV_PROPS_RECORD(ArcProps, KIV_ARC_PROPS)
};

struct Arc {
    using Props = ArcProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::pie::Arc";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::plot::pie
