// The `Canvas` component: a canvas node whose "draw" prop is called with a fresh context whenever
// what it reads changes or the node is laid out at a new size.

#include "kiv-js/canvas/canvas.h"
#include "kiv-js/dom/flow.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/reactive/graph.h"

namespace kiv_js::canvas {

namespace {

namespace js = web::js;
namespace rx = kiv_js::reactive;
using web::js::Result;

// The element store as the draw sees it: values kept on the node, operations under the limit.
NodeStore element_store() {
    NodeStore store;
    store.retain = [](JSContext* ctx, uint32_t node, std::string_view name, V values) {
        dom::Dom* d = dom::of(ctx);
        dom::NodeData* data = d ? d->find(node) : nullptr;
        return !data || dom::retain_in(ctx, *data, name, values.get()).has_value();
    };
    store.push = [](JSContext* ctx, kiv_core::ops::Op op) {
        dom::Dom* d = dom::of(ctx);
        if (!d) return push_to_host(ctx, std::move(op));
        return d->push(ctx, std::move(op)).has_value();
    };
    return store;
}

}  // namespace

JSValue canvas_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    JSValueConst props = args[0];
    auto node = dom::create_element(ctx, kiv_core::ops::Tag::Canvas);
    if (!node) return JS_EXCEPTION;
    if (!dom::spread_except(ctx, node->get(), props, {"draw", "onLayout"})) return JS_EXCEPTION;
    JSValueConst initial[1] = {JS_NULL};
    V size = V::take(ctx, rx::signal(ctx, 1, initial));
    if (size.is_exception()) return JS_EXCEPTION;

    std::vector<V> layout_captured;
    layout_captured.push_back(size.copy());
    layout_captured.push_back(V::dup(ctx, props));
    auto layout = js::closure(ctx, std::move(layout_captured), [](JSContext* cx, std::span<V> c, js::Args event) -> Result<V> {
        JSValueConst current = rx::peek(cx, c[0].get());
        if (auto fresh = layout_size(cx, event[0], current)) rx::set_signal(cx, c[0].get(), fresh->release());
        if (JS_IsObject(c[1].get())) {
            auto on_layout = js::get(cx, c[1].get(), "onLayout");
            if (!on_layout) return js::thrown();
            if (JS_IsFunction(cx, on_layout->get())) {
                JSValueConst passed[1] = {event[0]};
                V result = V::take(cx, JS_Call(cx, on_layout->get(), JS_UNDEFINED, 1, passed));
                if (result.is_exception()) return js::thrown();
            }
        }
        JSValue finished = rx::finish(cx, JS_UNDEFINED);
        if (JS_IsException(finished)) return js::thrown();
        return V();
    });
    if (!layout) return JS_EXCEPTION;
    if (!dom::set_event(ctx, node->get(), kiv_core::ops::EventKind::Layout, layout->get())) return JS_EXCEPTION;

    const uint32_t id = dom::data_of(node->get())->id;
    std::vector<V> draw_captured;
    draw_captured.push_back(V::dup(ctx, props));
    draw_captured.push_back(std::move(size));
    auto drawn = dom::render_effect_of(ctx, std::move(draw_captured), [id](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        V size_now = V::take(cx, JS_Call(cx, c[1].get(), JS_UNDEFINED, 0, nullptr));
        if (size_now.is_exception()) return js::thrown();
        if (!JS_IsObject(size_now.get())) return V();
        V draw;
        if (JS_IsObject(c[0].get())) {
            auto got = js::get(cx, c[0].get(), "draw");
            if (!got) return js::thrown();
            draw = std::move(*got);
        }
        JSValue done = draw_frame(cx, element_store(), id, draw.get(), size_now.get());
        if (JS_IsException(done)) return js::thrown();
        JS_FreeValue(cx, done);
        return V();
    });
    if (!drawn) return JS_EXCEPTION;
    return rx::finish(ctx, node->release());
}

}  // namespace kiv_js::canvas
