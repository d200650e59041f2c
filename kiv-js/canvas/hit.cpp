// isPointInPath and isPointInStroke, answered on the script side: the context's records are decoded
// and replayed into an outline under the transform, line width and cap they set, and the point is
// tested against it. Animated values count as 0 here: their current values live with the engine.
#include "kiv-js/canvas/canvas.h"

#include "kiv-core/canvas/hit/outline.h"
#include "kiv-core/js/canvas/decode_list.h"

#include <cmath>
#include <limits>

namespace kiv_js::canvas {

namespace {

namespace cv = kiv_core::canvas;

struct ReplayState {
    cv::Affine2 t;
    float width = 1;
    cv::LineCap cap = cv::LineCap::Butt;
};

float value_of(const cv::Num& n) { return n.kind == cv::Num::Kind::Value ? n.value : 0.0f; }

// The given transform applied first, then the current one.
cv::Affine2 times(const cv::Affine2& t, const std::array<cv::Num, 6>& m) {
    const float ma = value_of(m[0]), mb = value_of(m[1]), mc = value_of(m[2]), md = value_of(m[3]), me = value_of(m[4]),
                mf = value_of(m[5]);
    return {t.a * ma + t.c * mb,       t.b * ma + t.d * mb,       t.a * mc + t.c * md,
            t.b * mc + t.d * md,       t.a * me + t.c * mf + t.tx, t.b * me + t.d * mf + t.ty};
}

// The current path at the end of the drawing, and the state then.
struct Replayed {
    cv::hit::Outline outline;
    ReplayState state;
};

Replayed replay(const cv::Drawing& drawing) {
    Replayed out;
    ReplayState& s = out.state;
    std::vector<ReplayState> stack;
    for (const cv::CanvasOp& op : drawing.ops) {
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                namespace k = cv::op;
                if constexpr (std::is_same_v<T, k::Save>) {
                    stack.push_back(s);
                } else if constexpr (std::is_same_v<T, k::Restore>) {
                    if (stack.empty()) return;
                    s = stack.back();
                    stack.pop_back();
                } else if constexpr (std::is_same_v<T, k::Translate>) {
                    const float x = value_of(o.x), y = value_of(o.y);
                    s.t.tx += s.t.a * x + s.t.c * y;
                    s.t.ty += s.t.b * x + s.t.d * y;
                } else if constexpr (std::is_same_v<T, k::Scale>) {
                    const float x = value_of(o.x), y = value_of(o.y);
                    s.t.a *= x;
                    s.t.b *= x;
                    s.t.c *= y;
                    s.t.d *= y;
                } else if constexpr (std::is_same_v<T, k::Rotate>) {
                    const float angle = value_of(o.angle);
                    const float sn = std::sin(angle), co = std::cos(angle);
                    const cv::Affine2 t = s.t;
                    s.t.a = t.a * co + t.c * sn;
                    s.t.b = t.b * co + t.d * sn;
                    s.t.c = t.c * co - t.a * sn;
                    s.t.d = t.d * co - t.b * sn;
                } else if constexpr (std::is_same_v<T, k::Transform>) {
                    s.t = times(s.t, o.m);
                } else if constexpr (std::is_same_v<T, k::SetTransform>) {
                    s.t = times(cv::Affine2{}, o.m);
                } else if constexpr (std::is_same_v<T, k::BeginPath>) {
                    out.outline = cv::hit::Outline{};
                } else if constexpr (std::is_same_v<T, k::Path>) {
                    out.outline.add(o.segment, s.t);
                } else if constexpr (std::is_same_v<T, k::LineWidth>) {
                    const float w = value_of(o.width);
                    if (std::isfinite(w) && w > 0) s.width = w;
                } else if constexpr (std::is_same_v<T, k::SetLineCap>) {
                    s.cap = o.cap;
                }
            },
            op);
    }
    return out;
}

float coordinate(JSContext* ctx, JSValueConst value) {
    auto [failed, n] = web::js::to_number(ctx, value);
    if (failed) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::numeric_limits<float>::quiet_NaN();
    }
    return float(n);
}

// The path argument's operations: it is recorded as the path of a stroke and decoded so.
std::vector<cv::PathOp> path_argument(JSContext* ctx, JSValueConst path) {
    std::vector<V> kept;
    ArrayBudget budget;
    size_t weight = 0;
    RecItems wrapped = {Rec::number(19), to_rec(ctx, path, kept, 0, budget, weight)};
    const RecList list{std::make_shared<const RecItems>(std::move(wrapped))};
    auto drawing = kiv_core::js::canvas::decode(list, list.size());
    if (!drawing || drawing->ops.size() != 1) return {};
    const auto* stroke = std::get_if<cv::op::Stroke>(&drawing->ops.front());
    if (!stroke || !stroke->path || !stroke->path->ops) return {};
    return *stroke->path->ops;
}

}  // namespace

JSValue point_in(JSContext* ctx, JSValueConst this_value, web::js::Args args, bool stroke) {
    Recording* r = recording_of(ctx, this_value);
    if (!r) {
        web::js::type_error(ctx, "not a canvas context or path");
        return JS_EXCEPTION;
    }
    const RecList list = r->finished && r->finished_list ? *r->finished_list
                                                         : RecList{std::make_shared<const RecItems>(r->records)};
    int at = 0;
    V path;
    if (is_path(ctx, args[0])) {
        path = V::dup(ctx, args[0]);
        at = 1;
    }
    const float x = coordinate(ctx, args[at]);
    const float y = coordinate(ctx, args[at + 1]);
    bool even_odd = false;
    if (JS_IsString(args[at + 2])) {
        auto rule = web::js::to_string(ctx, args[at + 2]);
        if (!rule) JS_FreeValue(ctx, JS_GetException(ctx));
        even_odd = rule && *rule == "evenodd";
    }
    std::optional<std::vector<cv::PathOp>> own;
    if (path.is_object()) own = path_argument(ctx, path.get());

    auto drawing = kiv_core::js::canvas::decode(list, list.size());
    if (!drawing) return JS_FALSE;
    Replayed replayed = replay(*drawing);
    if (own) {
        replayed.outline = cv::hit::Outline{};
        for (const cv::PathOp& op : *own) replayed.outline.add(op, replayed.state.t);
    }
    const cv::hit::Point p{x, y};
    if (!stroke) return JS_NewBool(ctx, replayed.outline.contains(p, even_odd));
    const cv::Affine2& t = replayed.state.t;
    const float half = replayed.state.width * std::sqrt(std::abs(t.a * t.d - t.b * t.c)) * 0.5f;
    return JS_NewBool(ctx, replayed.outline.stroke_contains(p, replayed.state.cap, half));
}

JSValue is_point_in_path(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    return point_in(ctx, this_value, web::js::Args{argc, argv}, false);
}

JSValue is_point_in_stroke(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    return point_in(ctx, this_value, web::js::Args{argc, argv}, true);
}

}  // namespace kiv_js::canvas
