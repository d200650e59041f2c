#include "kiv-js/touch/touch.h"

#include "kiv-js/dom/dom.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/host/payload.h"
#include "kiv-js/state/state.h"
#include "kiv-js/touch/props.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace kiv_js::touch {

namespace {

namespace wjs = kiv_js::web::js;
using kiv_core::ops::TouchEvent;
using kiv_core::ops::TouchPhase;
using kiv_core::ops::TouchPoint;
using wjs::Result;
using wjs::V;

[[noreturn]] void touch_table_broken() {
    std::fputs("kiv: the touch path table was borrowed twice\n", stderr);
    std::abort();
}

// Calls an element's handler of `kind` with `args`; none is undefined. A thrown exception is
// offered to the element's error boundary: taken, it counts as undefined; not taken, it is the
// failure (left pending).
Result<V> call_handler(JSContext* ctx, uint32_t element, uint8_t kind, std::span<const JSValueConst> args) {
    V handler = dom::touch_handler(ctx, element, kind);
    if (!JS_IsFunction(ctx, handler.get())) return V();
    JSValue out = JS_Call(ctx, handler.get(), JS_UNDEFINED, int(args.size()), const_cast<JSValueConst*>(args.data()));
    if (JS_IsException(out)) {
        if (dom::catch_listener_failure(ctx, element)) return V();
        return wjs::thrown();
    }
    return V::take(ctx, out);
}

Result<void> run(JSContext* ctx, uint32_t element, uint8_t kind, JSValueConst event) {
    const std::array<JSValueConst, 1> args{event};
    if (auto done = call_handler(ctx, element, kind, args); !done) return wjs::thrown();
    return {};
}

// Whether the handler answered the boolean true.
Result<bool> asks(JSContext* ctx, uint32_t element, uint8_t kind, std::span<const JSValueConst> args) {
    auto answer = call_handler(ctx, element, kind, args);
    if (!answer) return wjs::thrown();
    return JS_VALUE_GET_TAG(answer->get()) == JS_TAG_BOOL && JS_VALUE_GET_BOOL(answer->get());
}

Result<void> queue_command(JSContext* ctx, uint32_t node, kiv_core::ops::Command command) {
    dom::Dom* store = dom::of(ctx);
    if (!store) return {};
    return store->push(ctx, kiv_core::ops::op::Command{std::move(command), node});
}

Result<void> clear_blocking(JSContext* ctx, Touches& touches) {
    if (!touches.blocking) return {};
    touches.blocking = false;
    return queue_command(ctx, dom::ROOT_ID, kiv_core::ops::Command(kiv_core::ops::command::ClearJsResponder{}));
}

Result<V> point_object(JSContext* ctx, const TouchPoint& point, double timestamp) {
    V out = V::take(ctx, JS_NewObject(ctx));
    if (out.is_exception()) return wjs::thrown();
    const std::array<std::pair<std::string_view, double>, 7> fields{{
        {"identifier", double(point.identifier)},
        {"target", double(point.target)},
        {"pageX", double(point.pageX)},
        {"pageY", double(point.pageY)},
        {"locationX", double(point.locationX)},
        {"locationY", double(point.locationY)},
        {"timestamp", timestamp},
    }};
    for (const auto& [name, value] : fields)
        if (!wjs::define_property(ctx, out.get(), name, host::number_value(ctx, value), true)) return wjs::thrown();
    return out;
}

Result<V> point_list(JSContext* ctx, const TouchEvent& event, bool (*keep)(const TouchPoint&)) {
    V list = V::take(ctx, JS_NewArray(ctx));
    if (list.is_exception()) return wjs::thrown();
    uint32_t at = 0;
    for (const TouchPoint& point : event.touches) {
        if (!keep(point)) continue;
        auto made = point_object(ctx, point, event.timestamp);
        if (!made) return wjs::thrown();
        if (JS_DefinePropertyValueUint32(ctx, list.get(), at++, made->release(), JS_PROP_C_W_E) < 0) return wjs::thrown();
    }
    return list;
}

JSValue stop_propagation(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (JS_IsObject(this_value) && JS_SetPropertyStr(ctx, this_value, "stopped", JS_TRUE) < 0) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

// The one object every handler of a report receives.
Result<V> event_object(JSContext* ctx, const TouchEvent& event, const TouchPoint& first) {
    V out = V::take(ctx, JS_NewObject(ctx));
    if (out.is_exception()) return wjs::thrown();
    const bool ending = event.phase == TouchPhase::End || event.phase == TouchPhase::Cancel;
    auto active = point_list(ctx, event, ending ? +[](const TouchPoint& p) { return !p.changed; }
                                                : +[](const TouchPoint&) { return true; });
    if (!active) return wjs::thrown();
    auto changed = point_list(ctx, event, +[](const TouchPoint& p) { return p.changed; });
    if (!changed) return wjs::thrown();
    V stop = V::take(ctx, JS_NewCFunction(ctx, stop_propagation, "stopPropagation", 0));
    if (stop.is_exception()) return wjs::thrown();
    const std::array<std::pair<std::string_view, double>, 6> numbers{{
        {"identifier", double(first.identifier)},
        {"locationX", double(first.locationX)},
        {"locationY", double(first.locationY)},
        {"pageX", double(first.pageX)},
        {"pageY", double(first.pageY)},
        {"target", double(first.target)},
    }};
    for (const auto& [name, value] : numbers)
        if (!wjs::define_property(ctx, out.get(), name, host::number_value(ctx, value), true)) return wjs::thrown();
    if (!wjs::define_property(ctx, out.get(), "timestamp", host::number_value(ctx, event.timestamp), true) ||
        !wjs::define_property(ctx, out.get(), "touches", std::move(*active), true) ||
        !wjs::define_property(ctx, out.get(), "changedTouches", std::move(*changed), true) ||
        !wjs::define_property(ctx, out.get(), "stopped", V::take(ctx, JS_FALSE), true) ||
        !wjs::define_property(ctx, out.get(), "stopPropagation", std::move(stop), true) ||
        !wjs::define_property(ctx, out.get(), "nativeEvent", out.copy(), true))
        return wjs::thrown();
    return out;
}

Result<bool> stopped(JSContext* ctx, JSValueConst event) {
    auto flag = wjs::get(ctx, event, "stopped");
    if (!flag) return wjs::thrown();
    return JS_VALUE_GET_TAG(flag->get()) == JS_TAG_BOOL && JS_VALUE_GET_BOOL(flag->get());
}

// Whether `ancestor` is `element` or one of its parents in the element store's mirror.
bool is_ancestor_or_self(JSContext* ctx, uint32_t ancestor, uint32_t element) {
    dom::Dom* store = dom::of(ctx);
    if (!store) return ancestor == element;
    size_t steps = 0;
    for (const dom::NodeData* at = store->find(element); at; at = at->parent ? store->find(at->parent) : nullptr) {
        if (at->id == ancestor) return true;
        if (++steps > 100'000'000) break;
    }
    return ancestor == element;
}

bool has_pan_activation(JSContext* ctx, uint32_t element) {
    dom::Dom* store = dom::of(ctx);
    const dom::NodeData* node = store ? store->find(element) : nullptr;
    return node && node->pan_activation;
}

Result<V> pan_snapshot(JSContext* ctx, const kiv_core::element::responder::PanGesture& pan) {
    V out = V::take(ctx, JS_NewObject(ctx));
    if (out.is_exception()) return wjs::thrown();
    const std::array<std::pair<std::string_view, double>, 9> fields{{
        {"moveX", double(pan.centroid.x.value)},
        {"moveY", double(pan.centroid.y.value)},
        {"x0", double(pan.origin.x.value)},
        {"y0", double(pan.origin.y.value)},
        {"dx", double(pan.translation.x.value)},
        {"dy", double(pan.translation.y.value)},
        {"vx", double(pan.velocity.x.value)},
        {"vy", double(pan.velocity.y.value)},
        {"numberActiveTouches", double(pan.touches)},
    }};
    for (const auto& [name, value] : fields)
        if (!wjs::define_property(ctx, out.get(), name, host::number_value(ctx, value), true)) return wjs::thrown();
    return out;
}

Result<void> take_over(JSContext* ctx, Touches& touches, uint32_t element, JSValueConst event) {
    if (touches.responder) {
        const uint32_t old = *touches.responder;
        if (dom::touch_handler_exists(ctx, old, kind::TERMINATION_REQUEST)) {
            const std::array<JSValueConst, 1> args{event};
            auto answer = call_handler(ctx, old, kind::TERMINATION_REQUEST, args);
            if (!answer) return wjs::thrown();
            if (JS_VALUE_GET_TAG(answer->get()) == JS_TAG_BOOL && !JS_VALUE_GET_BOOL(answer->get()))
                return run(ctx, element, kind::REJECT, event);
        }
        if (auto done = run(ctx, old, kind::TERMINATE, event); !done) return done;
    }
    touches.responder = element;
    const std::array<JSValueConst, 1> args{event};
    auto block = asks(ctx, element, kind::GRANT, args);
    if (!block) return wjs::thrown();
    if (*block) {
        touches.blocking = true;
        return queue_command(ctx, element, kiv_core::ops::Command(kiv_core::ops::command::SetJsResponder{true}));
    }
    return clear_blocking(ctx, touches);
}

Result<void> negotiate(JSContext* ctx, Touches& touches, uint8_t question, const std::vector<uint32_t>& path,
                       JSValueConst event) {
    size_t start = 0;
    if (touches.responder) {
        start = path.size();
        for (size_t i = 0; i < path.size(); ++i) {
            if (!is_ancestor_or_self(ctx, path[i], *touches.responder)) continue;
            start = path[i] == *touches.responder ? i + 1 : i;
            break;
        }
    }
    std::optional<V> snapshot;
    std::optional<uint32_t> winner;
    auto ask = [&](uint32_t element, uint8_t handler_kind) -> Result<bool> {
        if (has_pan_activation(ctx, element) || !dom::touch_handler_exists(ctx, element, handler_kind)) return false;
        if (!snapshot) {
            auto made = pan_snapshot(ctx, touches.pan);
            if (!made) return wjs::thrown();
            snapshot = std::move(*made);
        }
        const std::array<JSValueConst, 2> args{event, snapshot->get()};
        return asks(ctx, element, handler_kind, args);
    };
    const uint8_t capture = uint8_t(question + kind::SHOULD_SET_CAPTURE_OFFSET);
    for (size_t i = path.size(); i > start && !winner; --i) {
        auto yes = ask(path[i - 1], capture);
        if (!yes) return wjs::thrown();
        if (*yes) winner = path[i - 1];
    }
    for (size_t i = start; i < path.size() && !winner; ++i) {
        auto yes = ask(path[i], question);
        if (!yes) return wjs::thrown();
        if (*yes) winner = path[i];
    }
    if (!winner || winner == touches.responder) return {};
    return take_over(ctx, touches, *winner, event);
}

// The gesture ends: the responder goes, native handling is free again, and it hears its release.
Result<void> release(JSContext* ctx, Touches& touches, JSValueConst event) {
    const uint32_t old = *touches.responder;
    touches.responder.reset();
    if (auto done = clear_blocking(ctx, touches); !done) return done;
    return run(ctx, old, kind::RELEASE, event);
}

}  // namespace

Touches* touches_of(JSContext* ctx) {
    state::State* st = state::of(ctx);
    if (!st) return nullptr;
    if (!st->touches) st->touches = std::make_shared<Touches>();
    return st->touches.get();
}

Result<void> dispatch(JSContext* ctx, const TouchEvent& event) {
    Touches* found = touches_of(ctx);
    if (!found) return {};
    // The state outlives every handler a report runs, even one that stops the VM.
    std::shared_ptr<Touches> held = state::of(ctx)->touches;
    Touches& touches = *held;

    // 1. A starting touch keeps the listening elements of its path.
    if (event.phase == TouchPhase::Start) {
        if (touches.paths_borrowed) touch_table_broken();
        touches.paths_borrowed = true;
        for (const TouchPoint& point : event.touches) {
            if (!point.changed) continue;
            std::vector<uint32_t> kept;
            for (uint32_t element : point.path)
                if (dom::listens_to_touches(ctx, element)) kept.push_back(element);
            touches.paths.insert_or_assign(point.identifier, std::move(kept));
        }
        touches.paths_borrowed = false;
    }
    // 2. The pan gesture follows starts and moves.
    if (event.phase == TouchPhase::Start && event.touches.size() == 1)
        touches.pan = kiv_core::element::responder::PanGesture::begin(event);
    else if (event.phase == TouchPhase::Start || event.phase == TouchPhase::Move)
        touches.pan.update(event);

    // 3-4. The report is about its first changed touch and that touch's path.
    auto first = std::find_if(event.touches.begin(), event.touches.end(), [](const TouchPoint& p) { return p.changed; });
    if (first == event.touches.end()) return {};
    std::vector<uint32_t> path;
    if (touches.paths_borrowed) touch_table_broken();
    if (auto stored = touches.paths.find(first->identifier); stored != touches.paths.end()) path = stored->second;

    // 5-8. The plain handlers: capture from the outermost element in, then bubble out.
    auto made = event_object(ctx, event, *first);
    if (!made) return wjs::thrown();
    const JSValueConst e = made->get();
    const uint8_t phase = uint8_t(event.phase);
    const uint8_t plain = uint8_t(kind::TOUCH_START + phase);
    const uint8_t capture = uint8_t(plain + kind::CAPTURE_OFFSET);
    bool halted = false;
    for (size_t i = path.size(); i > 0 && !halted; --i) {
        auto stop = stopped(ctx, e);
        if (!stop) return wjs::thrown();
        if (*stop) halted = true;
        else if (auto done = run(ctx, path[i - 1], capture, e); !done) return done;
    }
    for (size_t i = 0; i < path.size() && !halted; ++i) {
        auto stop = stopped(ctx, e);
        if (!stop) return wjs::thrown();
        if (*stop) halted = true;
        else if (auto done = run(ctx, path[i], plain, e); !done) return done;
    }
    if (JS_SetPropertyStr(ctx, e, "stopped", JS_FALSE) < 0) return wjs::thrown();

    // 9. The engine claimed the touch for an element with a native pan activation.
    if (event.claimed && *event.claimed != touches.responder && has_pan_activation(ctx, *event.claimed) &&
        dom::listens_to_touches(ctx, *event.claimed))
        if (auto done = take_over(ctx, touches, *event.claimed, e); !done) return done;

    // 10. Who wants the gesture.
    if (event.phase == TouchPhase::Start) {
        if (auto done = negotiate(ctx, touches, kind::START_SHOULD_SET, path, e); !done) return done;
    } else if (event.phase == TouchPhase::Move) {
        if (auto done = negotiate(ctx, touches, kind::MOVE_SHOULD_SET, path, e); !done) return done;
    }

    // 11. What the responder hears.
    if (touches.responder) {
        const uint32_t responder = *touches.responder;
        switch (event.phase) {
        case TouchPhase::Start:
            if (auto done = run(ctx, responder, kind::RESPONDER_START, e); !done) return done;
            break;
        case TouchPhase::Move:
            if (auto done = run(ctx, responder, kind::RESPONDER_MOVE, e); !done) return done;
            break;
        case TouchPhase::End: {
            if (auto done = run(ctx, responder, kind::RESPONDER_END, e); !done) return done;
            const bool remaining = std::any_of(event.touches.begin(), event.touches.end(),
                                               [](const TouchPoint& p) { return !p.changed; });
            if (!remaining && touches.responder)
                if (auto done = release(ctx, touches, e); !done) return done;
            break;
        }
        case TouchPhase::Cancel:
            if (auto done = run(ctx, responder, kind::TERMINATE, e); !done) return done;
            touches.responder.reset();
            if (auto done = clear_blocking(ctx, touches); !done) return done;
            break;
        }
    }

    // 12. Ended touches forget their paths.
    if (event.phase == TouchPhase::End || event.phase == TouchPhase::Cancel) {
        if (touches.paths_borrowed) touch_table_broken();
        for (const TouchPoint& point : event.touches)
            if (point.changed) touches.paths.erase(point.identifier);
    }
    return {};
}

}  // namespace kiv_js::touch
