#include "kiv-js/touch/touch.h"

#include "kiv-js/host/payload.h"
#include "kiv-js/protocol/read.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace kiv_js::touch {

namespace {

namespace wjs = kiv_js::web::js;
using wjs::Result;
using wjs::V;

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

enum class Role : uint8_t {
    StartShouldSetCapture,
    StartShouldSet,
    MoveShouldSetCapture,
    MoveShouldSet,
    Grant,
    Reject,
    Start,
    Move,
    End,
    Release,
    Terminate,
    TerminationRequest,
};

struct Handler {
    std::string_view name;
    std::string_view callback;
};

// The twelve handlers in their order, each with the config callback it calls.
constexpr std::array<Handler, 12> HANDLERS{{
    {"onStartShouldSetResponderCapture", "onStartShouldSetPanResponderCapture"},
    {"onStartShouldSetResponder", "onStartShouldSetPanResponder"},
    {"onMoveShouldSetResponderCapture", "onMoveShouldSetPanResponderCapture"},
    {"onMoveShouldSetResponder", "onMoveShouldSetPanResponder"},
    {"onResponderGrant", "onPanResponderGrant"},
    {"onResponderReject", "onPanResponderReject"},
    {"onResponderStart", "onPanResponderStart"},
    {"onResponderMove", "onPanResponderMove"},
    {"onResponderEnd", "onPanResponderEnd"},
    {"onResponderRelease", "onPanResponderRelease"},
    {"onResponderTerminate", "onPanResponderTerminate"},
    {"onResponderTerminationRequest", "onPanResponderTerminationRequest"},
}};

bool is_question(Role role) { return role <= Role::MoveShouldSet; }

// A property as a number by the engine's conversion; a missing one is NaN.
Result<double> number_at(JSContext* ctx, JSValueConst object, std::string_view name) {
    if (!JS_IsObject(object)) return NOT_A_NUMBER;
    auto value = wjs::get(ctx, object, name);
    if (!value) return wjs::thrown();
    if (value->is_undefined()) return NOT_A_NUMBER;
    double out = 0;
    if (JS_ToFloat64(ctx, &out, value->get()) < 0) return wjs::thrown();
    return out;
}

Result<void> set_number(JSContext* ctx, JSValueConst object, std::string_view name, double value) {
    if (JS_SetPropertyStr(ctx, object, wjs::cstr(name).c_str(), host::number_value(ctx, value).release()) < 0)
        return wjs::thrown();
    return {};
}

struct Centroid {
    double x = 0;
    double y = 0;
    uint32_t count = 0;
};

// The mean page position of the event's touches and their number.
Result<Centroid> centroid(JSContext* ctx, JSValueConst event) {
    Centroid out;
    if (!JS_IsObject(event)) return out;
    auto touches = wjs::get(ctx, event, "touches");
    if (!touches) return wjs::thrown();
    const int array = JS_IsArray(ctx, touches->get());
    if (array < 0) return wjs::thrown();
    if (array == 0) return out;
    uint32_t budget = protocol::item_budget;
    auto length = protocol::take_len(ctx, touches->get(), budget);
    if (!length) return wjs::thrown();
    double sx = 0, sy = 0;
    for (uint32_t i = 0; i < *length; ++i) {
        V item = V::take(ctx, JS_GetPropertyUint32(ctx, touches->get(), i));
        if (item.is_exception()) return wjs::thrown();
        auto x = number_at(ctx, item.get(), "pageX");
        if (!x) return wjs::thrown();
        auto y = number_at(ctx, item.get(), "pageY");
        if (!y) return wjs::thrown();
        sx += *x;
        sy += *y;
    }
    const double divisor = *length > 1 ? double(*length) : 1.0;
    out.x = sx / divisor;
    out.y = sy / divisor;
    out.count = *length;
    return out;
}

Result<void> reset(JSContext* ctx, JSValueConst gs, JSValueConst tracking, JSValueConst event) {
    auto c = centroid(ctx, event);
    if (!c) return wjs::thrown();
    auto now = number_at(ctx, event, "timestamp");
    if (!now) return wjs::thrown();
    const std::array<std::pair<std::string_view, double>, 9> state{{
        {"moveX", c->x},
        {"x0", c->x},
        {"moveY", c->y},
        {"y0", c->y},
        {"dx", 0},
        {"dy", 0},
        {"vx", 0},
        {"vy", 0},
        {"numberActiveTouches", double(c->count)},
    }};
    for (const auto& [name, value] : state)
        if (!set_number(ctx, gs, name, value)) return wjs::thrown();
    if (!set_number(ctx, tracking, "x", c->x) || !set_number(ctx, tracking, "y", c->y) ||
        !set_number(ctx, tracking, "t", *now) || !set_number(ctx, tracking, "n", double(c->count)))
        return wjs::thrown();
    return {};
}

Result<void> update(JSContext* ctx, JSValueConst gs, JSValueConst tracking, JSValueConst event) {
    auto now = number_at(ctx, event, "timestamp");
    if (!now) return wjs::thrown();
    auto tx = number_at(ctx, tracking, "x");
    if (!tx) return wjs::thrown();
    auto ty = number_at(ctx, tracking, "y");
    if (!ty) return wjs::thrown();
    auto tt = number_at(ctx, tracking, "t");
    if (!tt) return wjs::thrown();
    auto tn = number_at(ctx, tracking, "n");
    if (!tn) return wjs::thrown();
    const double whole = std::isnan(*tn) ? 0 : std::trunc(*tn);
    const uint32_t tracked = whole <= 0 ? 0 : whole >= 4294967295.0 ? UINT32_MAX : uint32_t(whole);
    auto c = centroid(ctx, event);
    if (!c) return wjs::thrown();
    if (*now == *tt && c->count == tracked) return {};
    if (!set_number(ctx, gs, "numberActiveTouches", double(c->count))) return wjs::thrown();
    if (c->count == tracked) {
        // The same fingers: the centroid's step is movement. A change of fingers only re-bases it.
        const double step_x = c->x - *tx, step_y = c->y - *ty;
        auto dx = number_at(ctx, gs, "dx");
        auto dy = number_at(ctx, gs, "dy");
        auto vx = number_at(ctx, gs, "vx");
        auto vy = number_at(ctx, gs, "vy");
        if (!dx || !dy || !vx || !vy) return wjs::thrown();
        double elapsed = *now - *tt;
        if (std::isnan(elapsed)) elapsed = 1;
        const double dt = std::max(elapsed, 1.0) / 1000.0;
        if (!set_number(ctx, gs, "dx", *dx + step_x) || !set_number(ctx, gs, "dy", *dy + step_y) ||
            !set_number(ctx, gs, "vx", 0.7 * step_x / dt + 0.3 * *vx) ||
            !set_number(ctx, gs, "vy", 0.7 * step_y / dt + 0.3 * *vy))
            return wjs::thrown();
    }
    if (!set_number(ctx, gs, "moveX", c->x) || !set_number(ctx, gs, "moveY", c->y) ||
        !set_number(ctx, tracking, "x", c->x) || !set_number(ctx, tracking, "y", c->y) ||
        !set_number(ctx, tracking, "t", *now) || !set_number(ctx, tracking, "n", double(c->count)))
        return wjs::thrown();
    return {};
}

// Calls a config callback with (event, gesture state); none when the config has no such function.
Result<std::optional<V>> call_config(JSContext* ctx, JSValueConst config, std::string_view name, JSValueConst event,
                                     JSValueConst gs) {
    if (!JS_IsObject(config)) return std::optional<V>();
    auto callback = wjs::get(ctx, config, name);
    if (!callback) return wjs::thrown();
    if (!JS_IsFunction(ctx, callback->get())) return std::optional<V>();
    JSValueConst args[2] = {event, gs};
    JSValue out = JS_Call(ctx, callback->get(), JS_UNDEFINED, 2, args);
    if (JS_IsException(out)) return wjs::thrown();
    return std::optional<V>(V::take(ctx, out));
}

Result<void> next_state_id(JSContext* ctx, JSValueConst gs) {
    Touches* touches = touches_of(ctx);
    if (!touches) return {};
    ++touches->pan_state_id;
    return set_number(ctx, gs, "stateID", double(touches->pan_state_id));
}

JSValue pan_handler(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic, JSValueConst* data) {
    const JSValueConst event = argc >= 1 ? argv[0] : JS_UNDEFINED;
    const JSValueConst config = data[0], gs = data[1], tracking = data[2];
    const auto role = Role(magic);
    const Handler& handler = HANDLERS[size_t(magic)];
    switch (role) {
    case Role::StartShouldSetCapture: {
        auto c = centroid(ctx, event);
        if (!c) return JS_EXCEPTION;
        if (c->count == 1 && !reset(ctx, gs, tracking, event)) return JS_EXCEPTION;
        if (!set_number(ctx, gs, "numberActiveTouches", double(c->count))) return JS_EXCEPTION;
        break;
    }
    case Role::MoveShouldSetCapture:
    case Role::MoveShouldSet:
    case Role::Start:
    case Role::Move:
    case Role::End:
        if (!update(ctx, gs, tracking, event)) return JS_EXCEPTION;
        break;
    case Role::Grant: {
        if (!reset(ctx, gs, tracking, event)) return JS_EXCEPTION;
        if (!call_config(ctx, config, handler.callback, event, gs)) return JS_EXCEPTION;
        auto block = call_config(ctx, config, "onShouldBlockNativeResponder", event, gs);
        if (!block) return JS_EXCEPTION;
        return *block ? (*block)->release() : JS_TRUE;
    }
    case Role::Release:
    case Role::Terminate: {
        auto answer = call_config(ctx, config, handler.callback, event, gs);
        // A gesture that ended is a new gesture's business from here, even when its callback threw.
        if (!answer) {
            V pending = wjs::take_exception(ctx);
            if (!next_state_id(ctx, gs)) return JS_EXCEPTION;
            return JS_Throw(ctx, pending.release());
        }
        if (!next_state_id(ctx, gs)) return JS_EXCEPTION;
        return *answer ? (*answer)->release() : JS_UNDEFINED;
    }
    default: break;
    }
    auto answer = call_config(ctx, config, handler.callback, event, gs);
    if (!answer) return JS_EXCEPTION;
    if (*answer) return (*answer)->release();
    if (is_question(role)) return JS_FALSE;
    if (role == Role::TerminationRequest) return JS_TRUE;
    return JS_UNDEFINED;
}

// `PanResponder.create(config)`.
JSValue pan_create(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Touches* touches = touches_of(ctx);
    if (!touches) return JS_ThrowInternalError(ctx, "the gesture responder is not installed in this context");
    const JSValueConst config = argc >= 1 ? argv[0] : JS_UNDEFINED;
    ++touches->pan_state_id;
    V gs = V::take(ctx, JS_NewObject(ctx));
    if (gs.is_exception()) return JS_EXCEPTION;
    if (!set_number(ctx, gs.get(), "stateID", double(touches->pan_state_id))) return JS_EXCEPTION;
    for (std::string_view name : {"moveX", "moveY", "x0", "y0", "dx", "dy", "vx", "vy", "numberActiveTouches"})
        if (!set_number(ctx, gs.get(), name, 0)) return JS_EXCEPTION;
    V tracking = V::take(ctx, JS_NewObject(ctx));
    if (tracking.is_exception()) return JS_EXCEPTION;
    V handlers = V::take(ctx, JS_NewObject(ctx));
    if (handlers.is_exception()) return JS_EXCEPTION;
    JSValueConst data[3] = {config, gs.get(), tracking.get()};
    for (size_t i = 0; i < HANDLERS.size(); ++i) {
        V function = V::take(ctx, JS_NewCFunctionData(ctx, pan_handler, 1, int(i), 3, data));
        if (function.is_exception()) return JS_EXCEPTION;
        if (!wjs::define_property(ctx, handlers.get(), HANDLERS[i].name, std::move(function), true)) return JS_EXCEPTION;
    }
    V out = V::take(ctx, JS_NewObject(ctx));
    if (out.is_exception()) return JS_EXCEPTION;
    if (!wjs::define_property(ctx, out.get(), "panHandlers", std::move(handlers), true)) return JS_EXCEPTION;
    return out.release();
}

}  // namespace

JSValue make_pan_responder(JSContext* ctx) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return JS_EXCEPTION;
    V create = V::take(ctx, JS_NewCFunction(ctx, pan_create, "create", 1));
    if (create.is_exception()) return JS_EXCEPTION;
    if (!wjs::define_property(ctx, object.get(), "create", std::move(create), true)) return JS_EXCEPTION;
    return object.release();
}

}  // namespace kiv_js::touch
