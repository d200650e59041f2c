// One draw of a canvas node: the context lives for the draw callback, then its records are checked
// against the record limit, decoded into a drawing and queued for the node.
#include "kiv-js/canvas/canvas.h"

#include "kiv-js/state/state.h"

#include "kiv-core/js/canvas/decode_list.h"

#include <initializer_list>
#include <limits>

namespace kiv_js::canvas {

Finished finish(Recording& recording) {
    recording.finished = true;
    RecList list{std::make_shared<const RecItems>(std::move(recording.records))};
    recording.records = RecItems{};
    recording.finished_list = list;
    Finished out{list, std::move(recording.kept), recording.overflow};
    recording.kept.clear();
    return out;
}

bool push_to_host(JSContext* ctx, kiv_core::ops::Op op) {
    state::State* s = state::of(ctx);
    if (!s || !s->shared) {
        web::js::internal_error(ctx, "kiv canvas: no host to draw for");
        return false;
    }
    s->shared->ops.push_back(std::move(op));
    return true;
}

namespace {

// The limit, the decoder, the retained values and the queued drawing. Undefined or the exception
// marker.
JSValue deliver(JSContext* ctx, const NodeStore& store, uint32_t node, Finished finished) {
    const uint64_t limit = record_limit(ctx);
    if (finished.overflow || finished.list.size() > limit) {
        const size_t count = finished.overflow.value_or(finished.list.size());
        finished.kept.clear();
        over_limit(ctx, count, limit);
        return JS_EXCEPTION;
    }
    auto drawing = kiv_core::js::canvas::decode(finished.list, finished.list.size());
    if (!drawing) {
        // The node goes on showing its previous drawing, so the values that one needs stay.
        web::js::type_error(ctx, kiv_core::js::canvas::type_error(drawing.error()));
        return JS_EXCEPTION;
    }
    V values = V::take(ctx, JS_NewArray(ctx));
    if (values.is_exception()) return JS_EXCEPTION;
    for (size_t i = 0; i < finished.kept.size(); ++i)
        if (JS_SetPropertyUint32(ctx, values.get(), uint32_t(i), finished.kept[i].copy().release()) < 0) return JS_EXCEPTION;
    if (!store.retain(ctx, node, "draw", std::move(values))) return JS_EXCEPTION;
    auto shared = std::make_shared<const kiv_core::canvas::Drawing>(std::move(*drawing));
    if (!store.push(ctx, kiv_core::ops::op::Draw{node, std::move(shared)})) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

}  // namespace

JSValue draw_frame(JSContext* ctx, const NodeStore& store, uint32_t node, JSValueConst draw, JSValueConst size) {
    V context = V::take(ctx, new_recording(ctx, classes(ctx).context));
    if (context.is_exception()) return JS_EXCEPTION;
    Recording* r = recording_of(ctx, context.get());
    r->size = V::dup(ctx, size);
    JSValueConst argv[] = {context.get(), size};
    V result = V::take(ctx, JS_Call(ctx, draw, JS_UNDEFINED, 2, argv));
    V thrown;
    const bool threw = result.is_exception();
    if (threw) thrown = web::js::take_exception(ctx);
    JSValue outcome = deliver(ctx, store, node, finish(*r));
    if (!threw) return outcome;
    if (JS_IsException(outcome)) JS_FreeValue(ctx, JS_GetException(ctx));
    JS_Throw(ctx, thrown.release());
    return JS_EXCEPTION;
}

namespace {

// A number read from a path of properties; NaN when any step fails (cleared).
double number_at(JSContext* ctx, JSValueConst object, std::initializer_list<const char*> path) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    V at = V::dup(ctx, object);
    for (const char* name : path) {
        if (!at.is_object()) return nan;
        V next = V::take(ctx, JS_GetPropertyStr(ctx, at.get(), name));
        if (next.is_exception()) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return nan;
        }
        at = std::move(next);
    }
    auto [failed, n] = web::js::to_number(ctx, at.get());
    if (failed) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return nan;
    }
    return n;
}

}  // namespace

std::optional<V> layout_size(JSContext* ctx, JSValueConst event, JSValueConst current) {
    const double width = number_at(ctx, event, {"bounds", "size", "width"});
    const double height = number_at(ctx, event, {"bounds", "size", "height"});
    if (JS_IsObject(current)) {
        const double w = number_at(ctx, current, {"width"}), h = number_at(ctx, current, {"height"});
        if (w == width && h == height) return std::nullopt;
    }
    V size = V::take(ctx, JS_NewObject(ctx));
    if (size.is_exception()) return size;
    JS_SetPropertyStr(ctx, size.get(), "width", JS_NewFloat64(ctx, width));
    JS_SetPropertyStr(ctx, size.get(), "height", JS_NewFloat64(ctx, height));
    return size;
}

}  // namespace kiv_js::canvas
