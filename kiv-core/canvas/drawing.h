#pragma once
// A canvas drawing: the recorded operations of a canvas element in the style of the web 2D context,
// the animated values its numbers and colours are bound to (by slot), and placeholders that take a
// paint, width, dash, fit or background from the element's own style when it is mounted. Built once
// by a front end (script decoding or the native painter), then shared read-only between the engine
// thread and the main thread.

#include "kiv-core/canvas/composite.h"
#include "kiv-core/canvas/font.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/style/color.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::effects {
struct Gradient;
}
namespace kiv_core::style {
struct PaintStyle;
}

namespace kiv_core::canvas {

using element::SharedString;

// A number argument: a constant, or the current value of the animated value in a slot.
struct Num {
    enum class Kind : uint16_t { Value = 0, Slot = 1 };
    Kind kind = Kind::Value;
    uint16_t slot_index = 0;
    float value = 0.0f;

    static constexpr Num of(float v) { return Num{Kind::Value, 0, v}; }
    static constexpr Num slot(uint16_t i) { return Num{Kind::Slot, i, 0.0f}; }
    // Constants compare as floats (NaN equals nothing, 0 equals -0); slots by index.
    bool operator==(const Num& o) const {
        if (kind != o.kind) return false;
        return kind == Kind::Value ? value == o.value : slot_index == o.slot_index;
    }
};

enum class FillRule : uint8_t { NonZero, EvenOdd };
enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Round, Bevel };
enum class CanvasTextAlign : uint8_t { Start, End, Left, Right, Center };
enum class CanvasTextBaseline : uint8_t { Alphabetic, Top, Hanging, Middle, Ideographic, Bottom };

struct CanvasGradient {
    struct Linear {
        float x0, y0, x1, y1;
        bool operator==(const Linear&) const = default;
    };
    struct Radial {
        float x0, y0, r0, x1, y1, r1;
        bool operator==(const Radial&) const = default;
    };
    struct Conic {
        float start, x, y;
        bool operator==(const Conic&) const = default;
    };
    using Shape = std::variant<Linear, Radial, Conic>;

    std::vector<std::pair<float, style::Color>> stops;
    Shape shape = Linear{0, 0, 0, 0};
    bool operator==(const CanvasGradient&) const = default;

    // An element's CSS background gradient laid over the box (x, y, width, height), so that the
    // element's background can be painted inside its drawing. None for an elliptical radial
    // gradient, which a canvas gradient (circles only) cannot express.
    static std::optional<CanvasGradient> from_css(const effects::Gradient& gradient, std::array<float, 4> box);
};

// A fill or stroke paint: a colour, the colour of the animated value in a slot, or a gradient.
struct Paint {
    struct Color {
        style::Color color;
        bool operator==(const Color&) const = default;
    };
    struct Animated {
        uint16_t slot = 0;
        bool operator==(const Animated&) const = default;
    };
    struct Gradient {
        std::shared_ptr<const CanvasGradient> gradient;
        // By content: separately built gradients with equal shapes and stops are equal.
        // Never by pointer alone, so a NaN stop offset keeps a drawing unequal even to its copy.
        bool operator==(const Gradient& o) const {
            if (!gradient || !o.gradient) return gradient == o.gradient;
            return *gradient == *o.gradient;
        }
    };
    std::variant<Color, Animated, Gradient> kind = Color{style::Color::black()};

    static Paint color(style::Color c) { return Paint{Color{c}}; }
    static Paint animated(uint16_t slot) { return Paint{Animated{slot}}; }
    bool operator==(const Paint&) const = default;
};

// One operation that adds to a path; the numbers are the codes scripts record.
namespace path {
struct MoveTo {
    Num x, y;
    bool operator==(const MoveTo&) const = default;
};
struct LineTo {
    Num x, y;
    bool operator==(const LineTo&) const = default;
};
struct QuadraticCurveTo {
    Num cpx, cpy, x, y;
    bool operator==(const QuadraticCurveTo&) const = default;
};
struct BezierCurveTo {
    Num cp1x, cp1y, cp2x, cp2y, x, y;
    bool operator==(const BezierCurveTo&) const = default;
};
struct Arc {
    Num x, y, radius, start_angle, end_angle;
    bool counterclockwise = false;
    bool operator==(const Arc&) const = default;
};
struct ArcTo {
    Num x1, y1, x2, y2, radius;
    bool operator==(const ArcTo&) const = default;
};
struct Ellipse {
    Num x, y, radius_x, radius_y, rotation, start_angle, end_angle;
    bool counterclockwise = false;
    bool operator==(const Ellipse&) const = default;
};
struct Rect {
    Num x, y, w, h;
    bool operator==(const Rect&) const = default;
};
// Radii: top-left, top-right, bottom-right, bottom-left.
struct RoundRect {
    Num x, y, w, h;
    std::array<Num, 4> radii;
    bool operator==(const RoundRect&) const = default;
};
struct ClosePath {
    bool operator==(const ClosePath&) const = default;
};
}  // namespace path

using PathOp =
    std::variant<path::MoveTo, path::LineTo, path::QuadraticCurveTo, path::BezierCurveTo, path::Arc,
                 path::ArcTo, path::Ellipse, path::Rect, path::RoundRect, path::ClosePath>;
// The op code of a path operation (8 to 17).
uint32_t path_code(const PathOp& op);

// A path list shared between operations, compared by content.
struct SharedPath {
    std::shared_ptr<const std::vector<PathOp>> ops;
    bool operator==(const SharedPath& o) const;
};
// A dash list, compared by content.
struct SharedDash {
    std::shared_ptr<const std::vector<float>> values;
    bool operator==(const SharedDash& o) const;
};

// The canvas operations in their fixed variant order (which differs from the op codes scripts
// record: the numeric font variant stands beside the font).
namespace op {
struct Save {
    bool operator==(const Save&) const = default;
};
struct Restore {
    bool operator==(const Restore&) const = default;
};
struct Translate {
    Num x, y;
    bool operator==(const Translate&) const = default;
};
struct Scale {
    Num x, y;
    bool operator==(const Scale&) const = default;
};
struct Rotate {
    Num angle;
    bool operator==(const Rotate&) const = default;
};
struct Transform {
    std::array<Num, 6> m;
    bool operator==(const Transform&) const = default;
};
struct SetTransform {
    std::array<Num, 6> m;
    bool operator==(const SetTransform&) const = default;
};
struct BeginPath {
    bool operator==(const BeginPath&) const = default;
};
struct Path {
    PathOp segment;
    bool operator==(const Path&) const = default;
};
struct Fill {
    std::optional<SharedPath> path;
    FillRule rule = FillRule::NonZero;
    bool operator==(const Fill&) const = default;
};
struct Stroke {
    std::optional<SharedPath> path;
    bool operator==(const Stroke&) const = default;
};
struct Clip {
    std::optional<SharedPath> path;
    FillRule rule = FillRule::NonZero;
    bool operator==(const Clip&) const = default;
};
struct FillRect {
    Num x, y, w, h;
    bool operator==(const FillRect&) const = default;
};
struct StrokeRect {
    Num x, y, w, h;
    bool operator==(const StrokeRect&) const = default;
};
struct ClearRect {
    Num x, y, w, h;
    bool operator==(const ClearRect&) const = default;
};
struct FillStyle {
    Paint paint;
    bool operator==(const FillStyle&) const = default;
};
struct StrokeStyle {
    Paint paint;
    bool operator==(const StrokeStyle&) const = default;
};
struct LineWidth {
    Num width;
    bool operator==(const LineWidth&) const = default;
};
struct SetLineCap {
    LineCap cap = LineCap::Butt;
    bool operator==(const SetLineCap&) const = default;
};
struct SetLineJoin {
    LineJoin join = LineJoin::Miter;
    bool operator==(const SetLineJoin&) const = default;
};
struct MiterLimit {
    float limit = 10;
    bool operator==(const MiterLimit&) const = default;
};
struct LineDash {
    SharedDash dash;
    bool operator==(const LineDash&) const = default;
};
struct LineDashOffset {
    Num offset;
    bool operator==(const LineDashOffset&) const = default;
};
struct GlobalAlpha {
    Num alpha;
    bool operator==(const GlobalAlpha&) const = default;
};
struct GlobalCompositeOperation {
    Composite mode = Composite::SourceOver;
    bool operator==(const GlobalCompositeOperation&) const = default;
};
struct ShadowColor {
    style::Color color;
    bool operator==(const ShadowColor&) const = default;
};
struct ShadowBlur {
    float blur = 0;
    bool operator==(const ShadowBlur&) const = default;
};
struct ShadowOffset {
    float x = 0, y = 0;
    bool operator==(const ShadowOffset&) const = default;
};
struct Font {
    CanvasFont font;
    bool operator==(const Font&) const = default;
};
struct FontVariantNumeric {
    uint8_t flags = 0;
    bool operator==(const FontVariantNumeric&) const = default;
};
struct TextAlign {
    CanvasTextAlign align = CanvasTextAlign::Start;
    bool operator==(const TextAlign&) const = default;
};
struct TextBaseline {
    CanvasTextBaseline baseline = CanvasTextBaseline::Alphabetic;
    bool operator==(const TextBaseline&) const = default;
};
struct FillText {
    SharedString text;
    Num x, y;
    std::optional<float> max_width;
    bool operator==(const FillText&) const = default;
};
struct StrokeText {
    SharedString text;
    Num x, y;
    std::optional<float> max_width;
    bool operator==(const StrokeText&) const = default;
};
struct DrawImage {
    SharedString src;
    std::optional<std::array<float, 4>> source;
    Num x, y, w, h;
    bool operator==(const DrawImage&) const = default;
};
}  // namespace op

using CanvasOp =
    std::variant<op::Save, op::Restore, op::Translate, op::Scale, op::Rotate, op::Transform, op::SetTransform,
                 op::BeginPath, op::Path, op::Fill, op::Stroke, op::Clip, op::FillRect, op::StrokeRect,
                 op::ClearRect, op::FillStyle, op::StrokeStyle, op::LineWidth, op::SetLineCap,
                 op::SetLineJoin, op::MiterLimit, op::LineDash, op::LineDashOffset, op::GlobalAlpha,
                 op::GlobalCompositeOperation, op::ShadowColor, op::ShadowBlur, op::ShadowOffset, op::Font,
                 op::FontVariantNumeric, op::TextAlign, op::TextBaseline, op::FillText, op::StrokeText,
                 op::DrawImage>;

// The op code scripts record for an operation.
uint32_t op_code(const CanvasOp& op);

// A record of the drawing's node list: a box, an optional text, a text and two one-byte values.
struct CanvasNode {
    std::array<float, 4> box{};
    std::optional<SharedString> label;
    SharedString text;
    uint8_t first = 0;
    uint8_t second = 0;
    bool operator==(const CanvasNode&) const = default;
};

// A fill value as the paint style has it: unset, none, the current colour or a colour.
struct FillValue {
    enum class Kind : uint8_t { Unset, None, CurrentColor, Color };
    Kind kind = Kind::Unset;
    style::Color color;

    static FillValue none() { return {Kind::None, {}}; }
    static FillValue current_color() { return {Kind::CurrentColor, {}}; }
    static FillValue of(style::Color c) { return {Kind::Color, c}; }
    bool operator==(const FillValue& o) const {
        return kind == o.kind && (kind != Kind::Color || color == o.color);
    }
};

// What a placeholder operation takes from the canvas element's style when the drawing is mounted.
// A fallback applies only where the element's own fill or stroke is unset.
namespace view_paint {
struct FillStyle {
    FillValue fallback;
    bool operator==(const FillStyle&) const = default;
};
struct StrokeStyle {
    FillValue fallback;
    bool operator==(const StrokeStyle&) const = default;
};
struct LineWidth {
    bool operator==(const LineWidth&) const = default;
};
struct LineDash {
    bool operator==(const LineDash&) const = default;
};
struct FillCurrentColor {
    bool operator==(const FillCurrentColor&) const = default;
};
struct StrokeCurrentColor {
    bool operator==(const StrokeCurrentColor&) const = default;
};
struct Fit {
    std::optional<std::array<float, 2>> align;
    std::array<float, 2> origin{};
    std::array<float, 2> size{};
    std::array<float, 2> natural{};
    bool slice = false;
    bool operator==(const Fit&) const = default;
};
struct Background {
    std::array<float, 4> box{};
    FillRule rule = FillRule::NonZero;
    bool operator==(const Background&) const = default;
};
}  // namespace view_paint

using ViewPaint = std::variant<view_paint::FillStyle, view_paint::StrokeStyle, view_paint::LineWidth,
                               view_paint::LineDash, view_paint::FillCurrentColor,
                               view_paint::StrokeCurrentColor, view_paint::Fit, view_paint::Background>;

class Drawing {
public:
    std::vector<CanvasOp> ops;
    // Animated-value node ids, each once, in order of first use.
    std::vector<uint32_t> slots;
    std::vector<CanvasNode> nodes;
    // (op index, placeholder), in ascending op-index order.
    std::vector<std::pair<uint32_t, ViewPaint>> paints;

    // Slot indices are 16-bit: a drawing reads at most this many distinct animated values.
    static constexpr size_t MAX_SLOTS = 65536;

    // The slot index of an animated node id, appending it when absent; none for a new id when the
    // drawing already reads `MAX_SLOTS` values (never a wrapped index naming another value).
    std::optional<uint16_t> slot(uint32_t node_id);
    // A copy with every placeholder resolved from the element's paint style, current colour,
    // background colour and gradient layers, and its size.
    Drawing painted(const style::PaintStyle& paint, style::Color current, style::Color background,
                    const std::vector<effects::Gradient>& layers, float width, float height) const;
    // The operations alone of `painted`: what a caller compares with the recorded ones before
    // copying the slots and nodes of a drawing that differs.
    std::vector<CanvasOp> painted_ops(const style::PaintStyle& paint, style::Color current, style::Color background,
                                      const std::vector<effects::Gradient>& layers, float width, float height) const;
    // Whether `painted` answers the drawing as it stands: every placeholder resolves to the
    // operation recorded in its place, and none paints a background (which adds operations).
    // Found without a copy of the operations.
    bool painted_as_recorded(const style::PaintStyle& paint, style::Color current, float width, float height) const;
    // A copy reading the same slots and nodes through `ops` instead of its own operations.
    Drawing with_ops(std::vector<CanvasOp> ops) const;
    // Whether some placeholder paints the element's background.
    bool paints_background() const;
    // The first fit placeholder, if any.
    std::optional<view_paint::Fit> fit() const;

    bool operator==(const Drawing& o) const;
};

}  // namespace kiv_core::canvas
