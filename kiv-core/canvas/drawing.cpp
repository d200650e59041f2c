#include "kiv-core/canvas/drawing.h"

#include "kiv-core/effects/effects.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/style.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::canvas {

uint32_t path_code(const PathOp& op) { return 8 + static_cast<uint32_t>(op.index()); }

uint32_t op_code(const CanvasOp& op) {
    const size_t i = op.index();
    if (std::holds_alternative<op::Path>(op)) return path_code(std::get<op::Path>(op).segment);
    constexpr size_t PATH = 8, FONT_VARIANT = 29;
    // Before the path operation the variant number is the code; after it the ten path codes are
    // skipped, and the numeric font variant, added last to the script protocol, has code 43.
    if (i < PATH) return static_cast<uint32_t>(i);
    if (i == FONT_VARIANT) return 43;
    if (i < FONT_VARIANT) return static_cast<uint32_t>(i + 9);
    return static_cast<uint32_t>(i + 8);
}

// Shared lists compare by content even when shared, so a NaN inside keeps them unequal.
bool SharedPath::operator==(const SharedPath& o) const {
    if (!ops || !o.ops) return ops == o.ops;
    return *ops == *o.ops;
}

bool SharedDash::operator==(const SharedDash& o) const {
    const size_t a = values ? values->size() : 0, b = o.values ? o.values->size() : 0;
    if (a != b) return false;
    for (size_t i = 0; i < a; ++i)
        if (!((*values)[i] == (*o.values)[i])) return false;
    return true;
}

std::optional<uint16_t> Drawing::slot(uint32_t node_id) {
    auto found = std::find(slots.begin(), slots.end(), node_id);
    if (found != slots.end()) return static_cast<uint16_t>(found - slots.begin());
    if (slots.size() >= MAX_SLOTS) return std::nullopt;
    slots.push_back(node_id);
    return static_cast<uint16_t>(slots.size() - 1);
}

bool Drawing::paints_background() const {
    return std::any_of(paints.begin(), paints.end(), [](const auto& p) {
        return std::holds_alternative<view_paint::Background>(p.second);
    });
}

std::optional<view_paint::Fit> Drawing::fit() const {
    for (const auto& [index, paint] : paints)
        if (auto f = std::get_if<view_paint::Fit>(&paint)) return *f;
    return std::nullopt;
}

namespace {

// The colour a fill or stroke value paints; the fallback stands in for an unset value.
style::Color drawing_paint_colour(const style::SvgPaint& value, const FillValue& fallback, style::Color current) {
    using Tag = style::SvgPaint::Tag;
    switch (value.tag) {
    case Tag::None: return style::Color(0);
    case Tag::CurrentColor: return current;
    case Tag::Given: return value.color;
    default: break;
    }
    switch (fallback.kind) {
    case FillValue::Kind::CurrentColor: return current;
    case FillValue::Kind::Color: return fallback.color;
    default: return style::Color(0);
    }
}

float drawing_size(float v) { return std::isnan(v) ? 0.0f : std::max(v, 0.0f); }

CanvasOp drawing_fit_transform(const view_paint::Fit& fit, float w, float h) {
    const float vw = fit.size[0], vh = fit.size[1];
    if (!(vw > 0.0f) || !(vh > 0.0f)) {
        const auto zero = Num::of(0.0f);
        return op::Transform{{zero, zero, zero, zero, zero, zero}};
    }
    float sx = w / vw, sy = h / vh;
    float ax = 0.0f, ay = 0.0f;
    if (fit.align) {
        ax = (*fit.align)[0];
        ay = (*fit.align)[1];
        // std::max and std::min give way to the other operand only when the NaN comes second.
        float s;
        if (std::isnan(sx))
            s = sy;
        else if (std::isnan(sy))
            s = sx;
        else
            s = fit.slice ? std::max(sx, sy) : std::min(sx, sy);
        sx = sy = s;
    }
    const float tx = ax * (w - vw * sx) - fit.origin[0] * sx;
    const float ty = ay * (h - vh * sy) - fit.origin[1] * sy;
    return op::Transform{{Num::of(sx), Num::of(0.0f), Num::of(0.0f), Num::of(sy), Num::of(tx),
                              Num::of(ty)}};
}

}  // namespace


namespace {

// The operation a placeholder other than a background stands for; none for a background, which
// adds operations of its own around the path.
std::optional<CanvasOp> placeholder_op(const ViewPaint& placeholder, const style::PaintStyle& paint,
                                       style::Color color, float width, float height) {
    return std::visit(
        [&](const auto& p) -> std::optional<CanvasOp> {
            using T = std::decay_t<decltype(p)>;
            namespace vp = view_paint;
            if constexpr (std::is_same_v<T, vp::FillStyle>) {
                return op::FillStyle{Paint::color(drawing_paint_colour(paint.fill, p.fallback, color))};
            } else if constexpr (std::is_same_v<T, vp::StrokeStyle>) {
                return op::StrokeStyle{Paint::color(drawing_paint_colour(paint.stroke, p.fallback, color))};
            } else if constexpr (std::is_same_v<T, vp::LineWidth>) {
                return op::LineWidth{Num::of(paint.stroke_width.value_or(1.0f))};
            } else if constexpr (std::is_same_v<T, vp::LineDash>) {
                // No dash is one shared empty list, as a painter records it.
                static const std::shared_ptr<const std::vector<float>> no_dash =
                    std::make_shared<const std::vector<float>>();
                return op::LineDash{SharedDash{paint.dash_array ? paint.dash_array->ptr : no_dash}};
            } else if constexpr (std::is_same_v<T, vp::FillCurrentColor>) {
                return op::FillStyle{Paint::color(color)};
            } else if constexpr (std::is_same_v<T, vp::StrokeCurrentColor>) {
                return op::StrokeStyle{Paint::color(color)};
            } else if constexpr (std::is_same_v<T, vp::Fit>) {
                return drawing_fit_transform(p, drawing_size(width), drawing_size(height));
            } else {
                return std::nullopt;
            }
        },
        placeholder);
}

}  // namespace

Drawing Drawing::painted(const style::PaintStyle& paint, style::Color color, style::Color background,
                         const std::vector<effects::Gradient>& layers, float width, float height) const {
    return with_ops(painted_ops(paint, color, background, layers, width, height));
}

Drawing Drawing::with_ops(std::vector<CanvasOp> ops) const {
    Drawing out;
    out.ops = std::move(ops);
    out.slots = slots;
    out.nodes = nodes;
    return out;
}

bool Drawing::painted_as_recorded(const style::PaintStyle& paint, style::Color color, float width,
                                  float height) const {
    for (const auto& [index, placeholder] : paints) {
        if (index >= ops.size()) continue;
        const std::optional<CanvasOp> op = placeholder_op(placeholder, paint, color, width, height);
        if (!op || !(*op == ops[index])) return false;
    }
    return true;
}

std::vector<CanvasOp> Drawing::painted_ops(const style::PaintStyle& paint, style::Color color,
                                           style::Color background, const std::vector<effects::Gradient>& layers,
                                           float width, float height) const {
    const Drawing& drawing = *this;
    std::vector<CanvasOp> resolved = drawing.ops;
    bool backgrounds = false;
    for (const auto& [index, placeholder] : drawing.paints) {
        if (index >= resolved.size()) continue;
        if (std::optional<CanvasOp> op = placeholder_op(placeholder, paint, color, width, height))
            resolved[index] = std::move(*op);
        else
            backgrounds = true;
    }
    if (!backgrounds) return resolved;
    // The background fills the current path where the placeholder stood.
    std::vector<CanvasOp> ops;
    ops.reserve(resolved.size() + 4 * drawing.paints.size());
    size_t next = 0;
    for (const auto& [index, placeholder] : drawing.paints) {
        const auto* bg = std::get_if<view_paint::Background>(&placeholder);
        if (!bg || index >= resolved.size() || index < next) continue;
        for (; next < index; ++next) ops.push_back(resolved[next]);
        ++next;
        ops.push_back(op::Save{});
        if ((background.value & 0xFF) != 0) {
            ops.push_back(op::FillStyle{Paint::color(background)});
            ops.push_back(op::Fill{std::nullopt, bg->rule});
        }
        // The first layer ends on top, as it does on a view.
        for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
            std::optional<CanvasGradient> gradient = CanvasGradient::from_css(*layer, bg->box);
            if (!gradient) {
                log::warn("kiv_core::canvas", "an elliptical `radial-gradient()` fills no canvas shape");
                continue;
            }
            ops.push_back(op::FillStyle{
                Paint{Paint::Gradient{std::make_shared<const CanvasGradient>(std::move(*gradient))}}});
            ops.push_back(op::Fill{std::nullopt, bg->rule});
        }
        ops.push_back(op::Restore{});
    }
    for (; next < resolved.size(); ++next) ops.push_back(resolved[next]);
    return ops;
}


bool Drawing::operator==(const Drawing& o) const {
    // The slots first: a drawing of new animated values differs from the last one in them alone.
    return slots == o.slots && ops == o.ops && nodes == o.nodes && paints == o.paints;
}

}  // namespace kiv_core::canvas
