#include "kiv-core/canvas/animated.h"

#include <algorithm>

namespace kiv_core::canvas {

namespace {
bool slot(const Num& n) { return n.kind == Num::Kind::Slot; }
template <class... N>
bool any_slot(const N&... n) {
    return (slot(n) || ...);
}
template <size_t K>
bool any_slot(const std::array<Num, K>& list) {
    return std::any_of(list.begin(), list.end(), slot);
}
bool path_reads(const std::optional<SharedPath>& p) {
    if (!p || !p->ops) return false;
    return std::any_of(p->ops->begin(), p->ops->end(), [](const PathOp& o) { return reads_slot(o); });
}
bool paint_reads(const Paint& p) { return std::holds_alternative<Paint::Animated>(p.kind); }
}  // namespace

bool reads_slot(const PathOp& op) {
    return std::visit(
        [](const auto& o) -> bool {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, path::MoveTo> || std::is_same_v<T, path::LineTo>) return any_slot(o.x, o.y);
            else if constexpr (std::is_same_v<T, path::QuadraticCurveTo>) return any_slot(o.cpx, o.cpy, o.x, o.y);
            else if constexpr (std::is_same_v<T, path::BezierCurveTo>)
                return any_slot(o.cp1x, o.cp1y, o.cp2x, o.cp2y, o.x, o.y);
            else if constexpr (std::is_same_v<T, path::Arc>) return any_slot(o.x, o.y, o.radius, o.start_angle, o.end_angle);
            else if constexpr (std::is_same_v<T, path::ArcTo>) return any_slot(o.x1, o.y1, o.x2, o.y2, o.radius);
            else if constexpr (std::is_same_v<T, path::Ellipse>)
                return any_slot(o.x, o.y, o.radius_x, o.radius_y, o.rotation, o.start_angle, o.end_angle);
            else if constexpr (std::is_same_v<T, path::Rect>) return any_slot(o.x, o.y, o.w, o.h);
            else if constexpr (std::is_same_v<T, path::RoundRect>) return any_slot(o.x, o.y, o.w, o.h) || any_slot(o.radii);
            else return false;
        },
        op);
}

bool reads_slot(const CanvasOp& op) {
    return std::visit(
        [](const auto& o) -> bool {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, op::Translate> || std::is_same_v<T, op::Scale>) return any_slot(o.x, o.y);
            else if constexpr (std::is_same_v<T, op::Rotate>) return slot(o.angle);
            else if constexpr (std::is_same_v<T, op::Transform> || std::is_same_v<T, op::SetTransform>) return any_slot(o.m);
            else if constexpr (std::is_same_v<T, op::Path>) return reads_slot(o.segment);
            else if constexpr (std::is_same_v<T, op::Fill> || std::is_same_v<T, op::Stroke> || std::is_same_v<T, op::Clip>)
                return path_reads(o.path);
            else if constexpr (std::is_same_v<T, op::FillRect> || std::is_same_v<T, op::StrokeRect> ||
                               std::is_same_v<T, op::ClearRect>)
                return any_slot(o.x, o.y, o.w, o.h);
            else if constexpr (std::is_same_v<T, op::FillStyle> || std::is_same_v<T, op::StrokeStyle>)
                return paint_reads(o.paint);
            else if constexpr (std::is_same_v<T, op::LineWidth>) return slot(o.width);
            else if constexpr (std::is_same_v<T, op::LineDashOffset>) return slot(o.offset);
            else if constexpr (std::is_same_v<T, op::GlobalAlpha>) return slot(o.alpha);
            else if constexpr (std::is_same_v<T, op::FillText> || std::is_same_v<T, op::StrokeText>) return any_slot(o.x, o.y);
            else if constexpr (std::is_same_v<T, op::DrawImage>) return any_slot(o.x, o.y, o.w, o.h);
            else return false;
        },
        op);
}

size_t first_animated(const std::vector<CanvasOp>& ops) {
    for (size_t i = 0; i < ops.size(); ++i)
        if (reads_slot(ops[i])) return i;
    return ops.size();
}

bool clips_current_path(const CanvasOp& o) {
    const auto* c = std::get_if<op::Clip>(&o);
    return c && !c->path;
}

bool prefix_path_needed(const std::vector<CanvasOp>& ops, size_t n, size_t k) {
    const size_t head = std::min({k, n, ops.size()});
    size_t first_path_clip = ops.size();
    for (size_t i = 0; i < head; ++i)
        if (clips_current_path(ops[i])) {
            first_path_clip = i;
            break;
        }
    return prefix_path_needed(ops, n, k, first_path_clip);
}

bool prefix_path_needed(const std::vector<CanvasOp>& ops, size_t n, size_t k, size_t first_path_clip) {
    n = std::min(n, ops.size());
    if (first_path_clip < std::min(k, n)) return true;
    for (size_t i = k; i < n; ++i) {
        const auto& o = ops[i];
        if (std::holds_alternative<op::Path>(o)) return true;
        if (std::holds_alternative<op::BeginPath>(o)) return false;
        if (auto* f = std::get_if<op::Fill>(&o); f && !f->path) return true;
        if (auto* s = std::get_if<op::Stroke>(&o); s && !s->path) return true;
        if (auto* c = std::get_if<op::Clip>(&o); c && !c->path) return true;
    }
    return false;
}

}  // namespace kiv_core::canvas
