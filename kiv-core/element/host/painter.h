#pragma once
// The canvas painter: how native components draw custom content (chart marks, icons, sort arrows).
// It records canvas operations into a drawing, nothing is drawn or measured while recording; the
// animated values the operations read are bound by slot and kept alive with the drawing, and
// placeholders name the operations that take their paint, width or dash from the canvas element's
// own style. `canvas` hands the finished drawing to a canvas element.

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/animated/node.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/memo.h"

#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace kiv_core::color {
struct Hsla;
}

namespace kiv_core::element::host {

using animated::LiveNode;

// A paint a painter can record: a fixed colour, the colour of an animated value, or a paint the
// drawing model knows (a gradient, an already bound slot).
class CanvasPaint {
public:
    CanvasPaint(::kiv_core::style::Color color) : m_kind(color) {}
    CanvasPaint(const color::Hsla& hsla);
    CanvasPaint(LiveNode animated) : m_kind(std::move(animated)) {}
    CanvasPaint(canvas::Paint paint) : m_kind(std::move(paint)) {}

    using Kind = std::variant<::kiv_core::style::Color, LiveNode, canvas::Paint>;
    const Kind& kind() const { return m_kind; }
    Kind take() && { return std::move(m_kind); }

private:
    Kind m_kind;
};

// Which colour of the element's style a paint placeholder falls back to when the element sets no
// fill or stroke of its own: none (transparent), the current text colour, or a fixed colour.
struct ViewColor {
    canvas::FillValue fallback;

    static ViewColor none() { return {canvas::FillValue::none()}; }
    static ViewColor current_color() { return {canvas::FillValue::current_color()}; }
    static ViewColor fixed(::kiv_core::style::Color color) { return {canvas::FillValue::of(color)}; }
    static ViewColor fixed(const color::Hsla& hsla);
};

class Painter {
public:
    canvas::Drawing drawing;
    // The animated nodes the drawing reads, alive as long as the element's attributes hold them.
    std::vector<LiveNode> live;
    // The reactive rows of the last nodes taken into `live`, newest at `next_kept` − 1: a row
    // holds one node, or one run of nodes made together that a handle on any of them keeps whole,
    // so another node of a row there is kept already.
    std::array<reactive::Handle, 4> kept_rows{};
    uint8_t next_kept = 0;

    Painter save() &&;
    Painter restore() &&;
    Painter begin_path() &&;
    Painter path(canvas::PathOp segment) &&;
    Painter close_path() &&;
    Painter quadratic_curve_to(float cpx, float cpy, float x, float y) &&;
    Painter bezier_curve_to(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y) &&;
    // Radii: top-left, top-right, bottom-right, bottom-left.
    Painter round_rect_corners(float x, float y, float w, float h, float tl, float tr, float br, float bl) &&;
    Painter round_rect(float x, float y, float w, float h, float radius) &&;
    Painter fill() &&;
    Painter stroke() &&;
    Painter clip() &&;
    Painter line_cap(canvas::LineCap cap) &&;
    Painter line_join(canvas::LineJoin join) &&;
    Painter fill_style(CanvasPaint paint) &&;
    Painter stroke_style(CanvasPaint paint) &&;
    Painter fill_style_from_view(ViewColor color) &&;
    Painter stroke_style_from_view(ViewColor color) &&;
    Painter line_width_from_view() &&;
    Painter line_dash_from_view() &&;
    // Paints the element's background into the current path, which must cover the given box.
    Painter fill_background_from_view(float x, float y, float w, float h) &&;
    Painter op(canvas::CanvasOp op) &&;
    // The same, recorded where the painter stands.
    void record(canvas::CanvasOp op) { drawing.ops.push_back(std::move(op)); }
    Painter view_paint(canvas::ViewPaint paint, canvas::CanvasOp placeholder) &&;

    // The slot index the node's value is read from; the node is kept alive with the drawing.
    uint32_t slot(const LiveNode& node);

private:
    canvas::Paint bind(CanvasPaint paint);
    void record_view_paint(canvas::ViewPaint paint, canvas::CanvasOp placeholder);
};

// A canvas element showing the painter's drawing; a reactive painter re-records on every run of
// the element's binder.
builder::ElNode canvas(reactive::Reactive<Painter> painter);

// The canvas element as a builder with the common element interfaces.
class CanvasView : public builder::Builder<CanvasView>,
                   public builder::Element<CanvasView>,
                   public builder::Interactive<CanvasView>,
                   public builder::OnEvents<CanvasView>,
                   public builder::Accessible<CanvasView>,
                   public style::Styled<CanvasView> {
public:
    template <builder::IntoReactive<Painter> A>
    explicit CanvasView(A&& painter)
        : Builder(canvas(builder::reactive_of<Painter>(std::forward<A>(painter)))) {}
};

}  // namespace kiv_core::element::host
