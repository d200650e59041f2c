// Script windows: the records of the open windows, their handles, listeners and reports, the
// `Window` component and `Window.open`, and the queries of "kiv/desktop".

#include "kiv-js/window/window.h"

#include "kiv-core/log/quote.h"
#include "kiv-core/desktop/command.h"
#include "kiv-core/desktop/names.h"
#include "kiv-core/desktop/window_js.h"
#include "kiv-core/element/desktop/live_windows.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/op.h"
#include "kiv-js/classes/call_host.h"
#include "kiv-js/classes/classes.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/dom/insert.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/env/env.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace kiv_js::window {

namespace {

namespace js = web::js;
namespace rx = reactive;
namespace kd = kiv_core::desktop;
namespace dw = kd::window;
using kiv_core::ops::EventKind;
using kiv_core::ops::Tag;

constexpr std::array<std::string_view, 6> LISTENER_EVENTS{"closePress",  "close",        "focusChange",
                                                          "modeChange", "boundsChange", "displayChange"};
constexpr std::array<std::string_view, 5> CLOSE_REASONS{"closeButton", "shortcut", "menu", "taskbar", "system"};
constexpr std::array<std::string_view, 5> CLOSE_CAUSES{"closePress", "escape", "blur", "parentClose", "close"};
constexpr size_t CAUSE_CLOSE = 4;
constexpr std::string_view WINDOW_LOG = "kiv_js::window";

constexpr const char* NOT_A_COMPONENT = "Window.open: the first argument is a component";
constexpr const char* NO_OPTIONS = "Window.open: options with an id";
constexpr const char* NO_NODE = "Window: no node";
constexpr const char* GET_ID = "Window.get: the id is a string";
constexpr const char* OUTSIDE_RENDERING =
    "currentWindow() reads the window a component renders in: call it while rendering and keep the WindowRef it "
    "returns";
constexpr const char* ON_EVENT = "WindowRef.on: the event is \"closePress\", \"close\", \"focusChange\", \"modeChange\", "
                                 "\"boundsChange\" or \"displayChange\"";
constexpr const char* ON_LISTENER = "WindowRef.on: the listener is a function";

// Reads with the reactive listener cleared, so that the caller's computation does not subscribe.
class WindowUntracked {
public:
    explicit WindowUntracked(JSContext* ctx) : m_graph(rx::graph_of(ctx)) {
        if (m_graph) m_listener = std::exchange(m_graph->listener, kiv_core::reactive::NO_ROW);
    }
    ~WindowUntracked() {
        if (m_graph) m_graph->listener = m_listener;
    }
    WindowUntracked(const WindowUntracked&) = delete;
    WindowUntracked& operator=(const WindowUntracked&) = delete;

private:
    rx::JsGraph* m_graph;
    kiv_core::reactive::Row m_listener = kiv_core::reactive::NO_ROW;
};

Windows& windows_of(state::State& st) {
    if (!st.windows) {
        st.windows = std::make_shared<Windows>();
        st.on_release(state::Member::Windows, [](JSContext* cx) { Windows::free_all(cx); });
    }
    return *st.windows;
}

Own* own_by_id(Windows& w, uint32_t id) {
    auto found = w.by_id.find(id);
    return found == w.by_id.end() ? nullptr : &*found->second;
}

Own* own_by_name(Windows& w, const std::string& name) {
    auto found = w.by_name.find(name);
    return found == w.by_name.end() ? nullptr : own_by_id(w, found->second);
}

bool nullish_value(JSValueConst v) { return JS_IsUndefined(v) || JS_IsNull(v); }

JSValue window_type_error(JSContext* ctx, std::string message) {
    std::erase(message, '\0');
    js::type_error(ctx, message);
    return JS_EXCEPTION;
}

// A number signal made once with 0: bumped whenever a window is recorded or unregistered.
JSValueConst version_of(JSContext* ctx, Windows& w) {
    if (w.version.is_undefined()) {
        JSValueConst zero = JS_NewInt32(ctx, 0);
        JSValue made = rx::signal(ctx, 1, &zero);
        if (JS_IsException(made)) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return JS_UNDEFINED;
        }
        w.version = V::take(ctx, made);
    }
    return w.version.get();
}

void bump_version(JSContext* ctx, Windows& w) {
    JSValueConst version = version_of(ctx, w);
    if (JS_IsUndefined(version)) return;
    const std::optional<double> now = rx::peek_number(ctx, version);
    rx::set_signal(ctx, version, JS_NewFloat64(ctx, (now ? *now : 0) + 1));
}

// A tracked read of the windows version.
void track_version(JSContext* ctx, Windows& w) {
    JSValueConst version = version_of(ctx, w);
    if (JS_IsUndefined(version)) return;
    JS_FreeValue(ctx, JS_Call(ctx, version, JS_UNDEFINED, 0, nullptr));
}

JSValueConst context_key_of(JSContext* ctx, Windows& w) {
    if (w.context_key.is_undefined()) w.context_key = V::take(ctx, JS_NewObject(ctx));
    return w.context_key.get();
}

V zero_insets(JSContext* ctx) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return object;
    for (const char* name : {"height", "left", "right"})
        if (!js::define_property(ctx, object.get(), name, V::take(ctx, JS_NewInt32(ctx, 0)), true)) return V::take(ctx, JS_EXCEPTION);
    return object;
}

// The display object of a display id in the environment's list; null when it is not there.
JSValue display_object(JSContext* ctx, std::optional<kd::window_state::DisplayId> id) {
    const env::Env* e = env::of(ctx);
    if (!id || !e) return JS_NULL;
    for (const auto& d : e->displays)
        if (d.id == *id) return env::display_to_js(ctx, d);
    return JS_NULL;
}

// The script object of a window's state, with its display object in place of the id.
JSValue state_value(JSContext* ctx, const WindowState& state) {
    V object = V::take(ctx, env::window_state_to_js(ctx, state));
    if (object.is_exception()) return JS_EXCEPTION;
    JSValue display = display_object(ctx, state.display);
    if (JS_IsException(display) || !js::define_property(ctx, object.get(), "display", V::take(ctx, display), true))
        return JS_EXCEPTION;
    return object.release();
}

// --- desktop commands ---

Result<void> send_command(JSContext* ctx, uint32_t node, kd::DesktopCommand command) {
    dom::Dom* d = dom::of(ctx);
    if (!d) return {};
    return d->push(ctx, kiv_core::ops::op::Command{
                            kiv_core::ops::Command(kiv_core::ops::command::Desktop{
                                std::make_shared<const kd::DesktopCommand>(std::move(command))}),
                            node});
}

Result<void> send_request(JSContext* ctx, uint32_t node, dw::WindowRequest request) {
    return send_command(ctx, node, kd::DesktopCommand{kd::command::Request{std::move(request)}});
}

// --- firing ---

// Calls every listener of (window, kind) in registration order with the event, untracked; a
// listener's exception is queued to surface later and the others still run.
void fire(JSContext* ctx, uint32_t window_id, ListenerKind kind, JSValueConst event) {
    std::vector<V> callbacks;
    if (Windows* w = of(ctx))
        for (const Listener& l : w->listeners)
            if (l.window_id == window_id && l.kind == kind) callbacks.push_back(l.callback.copy());
    WindowUntracked untracked(ctx);
    for (const V& callback : callbacks) {
        JSValueConst args[] = {event};
        JSValue result = JS_Call(ctx, callback.get(), JS_UNDEFINED, 1, args);
        if (JS_IsException(result))
            js::report_exception(ctx);
        else
            JS_FreeValue(ctx, result);
    }
}

// An event object of named fields.
V event_object(JSContext* ctx, std::initializer_list<std::pair<const char*, JSValue>> fields) {
    V object = V::take(ctx, JS_NewObject(ctx));
    bool failed = object.is_exception();
    for (const auto& [name, value] : fields) {
        if (failed || JS_IsException(value)) {
            JS_FreeValue(ctx, value);
            failed = true;
            continue;
        }
        if (!js::define_property(ctx, object.get(), name, V::take(ctx, value), true)) failed = true;
    }
    if (failed) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return V();
    }
    return object;
}

// The events a change of state brings, in order: focus, mode, bounds, display.
void state_changed(JSContext* ctx, uint32_t window_id, const WindowState& previous, const WindowState& now) {
    if (previous.focused != now.focused)
        fire(ctx, window_id, ListenerKind::FocusChange, event_object(ctx, {{"focused", JS_NewBool(ctx, now.focused)}}).get());
    if (previous.mode != now.mode || previous.minimized != now.minimized) {
        const std::string_view mode = kd::name_of(now.mode);
        fire(ctx, window_id, ListenerKind::ModeChange,
             event_object(ctx, {{"mode", JS_NewStringLen(ctx, mode.data(), mode.size())},
                                {"minimized", JS_NewBool(ctx, now.minimized)}})
                 .get());
    }
    if (previous.bounds != now.bounds)
        fire(ctx, window_id, ListenerKind::BoundsChange,
             event_object(ctx, {{"bounds", env::bounds_to_js(ctx, now.bounds)}}).get());
    if (now.display && previous.display != now.display) {
        JSValue display = display_object(ctx, now.display);
        if (JS_IsNull(display)) return;
        fire(ctx, window_id, ListenerKind::DisplayChange, event_object(ctx, {{"display", display}}).get());
    }
}

// --- the records ---

void unregister(JSContext* ctx, uint32_t window_id) {
    Windows* w = of(ctx);
    if (!w) return;
    auto found = w->by_id.find(window_id);
    if (found == w->by_id.end()) return;
    auto at = found->second;
    w->by_id.erase(found);
    if (auto named = w->by_name.find(at->id); named != w->by_name.end() && named->second == window_id)
        w->by_name.erase(named);
    Own gone = std::move(*at);
    w->windows.erase(at);
    if (!gone.state_signal.is_undefined()) rx::set_signal(ctx, gone.state_signal.get(), JS_NULL);
    bump_version(ctx, *w);
    fire(ctx, window_id, ListenerKind::Close, JS_UNDEFINED);
    if ((w = of(ctx))) {
        std::vector<Listener> stopped;
        for (auto it = w->listeners.begin(); it != w->listeners.end();) {
            if (it->window_id == window_id) {
                stopped.push_back(std::move(*it));
                it = w->listeners.erase(it);
            } else {
                ++it;
            }
        }
        // The callbacks go once the list is whole again.
        stopped.clear();
    }
}

Result<void> flush(JSContext* ctx) {
    JSValue done = rx::finish(ctx, JS_UNDEFINED);
    if (JS_IsException(done)) return js::thrown();
    JS_FreeValue(ctx, done);
    return {};
}

// Closes a script window: the component's window through its close callback, a `Window.open`
// window by letting its node go.
Result<void> close_own(JSContext* ctx, uint32_t window_id, std::optional<size_t> cause) {
    Windows* w = of(ctx);
    Own* own = w ? own_by_id(*w, window_id) : nullptr;
    if (!own) return {};
    if (own->controlled) {
        V callback = own->close_target.copy();
        const std::string_view name = CLOSE_CAUSES[cause.value_or(CAUSE_CLOSE)];
        auto reason = js::string(ctx, name);
        if (!reason) return js::thrown();
        JSValueConst args[] = {reason->get()};
        if (!js::call(ctx, callback.get(), JS_UNDEFINED, args)) return js::thrown();
        return {};
    }
    V node = own->close_target.copy();
    const uint32_t root_owner = own->root_owner;
    unregister(ctx, window_id);
    {
        WindowUntracked untracked(ctx);
        rx::dispose_owner(ctx, root_owner);
    }
    if (dom::Dom* d = dom::of(ctx)) {
        if (dom::NodeData* data = dom::data_of(node.get()); data && data->parent == dom::ROOT_ID)
            if (!dom::remove_child(ctx, d->root(), node.get())) return js::thrown();
    }
    return flush(ctx);
}

// The "onDismiss" handler of a window node.
JSValue on_dismiss(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    uint32_t id = 0;
    JS_ToUint32(ctx, &id, data[0]);
    if (!close_own(ctx, id, size_t(0))) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

// --- handles ---

enum class Method : uint8_t {
    State,
    TitleBar,
    Set,
    Show,
    Hide,
    Focus,
    Close,
    Minimize,
    Restore,
    SetMode,
    SetBounds,
    SetPlacement,
    Center,
    RequestAttention,
    On,
};
struct MethodRow {
    const char* name;
    int length;
};
constexpr std::array<MethodRow, 15> METHODS{{{"state", 0},
                                             {"titleBar", 0},
                                             {"set", 1},
                                             {"show", 0},
                                             {"hide", 0},
                                             {"focus", 0},
                                             {"close", 0},
                                             {"minimize", 0},
                                             {"restore", 0},
                                             {"setMode", 1},
                                             {"setBounds", 1},
                                             {"setPlacement", 1},
                                             {"center", 1},
                                             {"requestAttention", 1},
                                             {"on", 2}}};

JSValue state_of(JSContext* ctx, uint32_t window_id) {
    if (window_id == MAIN_WINDOW) {
        V accessor = V::take(ctx, env::accessor(ctx, env::Value::MainWindowState));
        return JS_Call(ctx, accessor.get(), JS_UNDEFINED, 0, nullptr);
    }
    Windows* w = of(ctx);
    if (!w) return JS_NULL;
    Own* own = own_by_id(*w, window_id);
    if (!own || own->state_signal.is_undefined()) {
        track_version(ctx, *w);
        return JS_NULL;
    }
    V signal = own->state_signal.copy();
    return JS_Call(ctx, signal.get(), JS_UNDEFINED, 0, nullptr);
}

JSValue title_bar_of(JSContext* ctx, uint32_t window_id) {
    if (window_id == MAIN_WINDOW) {
        V accessor = V::take(ctx, env::accessor(ctx, env::Value::TitleBar));
        return JS_Call(ctx, accessor.get(), JS_UNDEFINED, 0, nullptr);
    }
    Windows* w = of(ctx);
    Own* own = w ? own_by_id(*w, window_id) : nullptr;
    if (!own) {
        if (w) track_version(ctx, *w);
        return zero_insets(ctx).release();
    }
    V signal = own->title_bar_signal.copy();
    return JS_Call(ctx, signal.get(), JS_UNDEFINED, 0, nullptr);
}

// A decoding through the value host; the text of the failure, or nothing with an exception pending.
template <class T, class Decode>
tl::expected<T, std::optional<std::string>> decode_with(JSContext* ctx, JSValueConst value, Decode decode) {
    classes::CallHost host(ctx);
    auto decoded = decode(kiv_core::element::js::JsIn{host, classes::raw_of(value)});
    if (host.thrown()) return tl::unexpected(std::optional<std::string>());
    if (!decoded) return tl::unexpected(std::optional<std::string>(decoded.error().message()));
    return std::move(*decoded);
}

template <class T>
tl::expected<T, std::optional<std::string>> decode_value(JSContext* ctx, JSValueConst value) {
    return decode_with<T>(ctx, value, [](kiv_core::element::js::JsIn in) {
        return kiv_core::element::value::JsValue<T>::from_js(in);
    });
}

// The error of a failed decoding for `label`.
JSValue decode_failure(JSContext* ctx, std::string_view label, const std::optional<std::string>& text) {
    if (!text) return JS_EXCEPTION;
    return window_type_error(ctx, fmt::format("{}: {}", label, *text));
}

bool any_attribute(const dw::WindowAttributes& a) {
    return a.title || a.title_bar || a.frame || a.min_size || a.max_size || a.size_to_content || a.resizable ||
           a.movable || a.minimizable || a.maximizable || a.closable || a.focusable || a.activate ||
           a.close_on_press || a.close_on_escape || a.close_on_blur || a.level || a.taskbar || a.workspaces ||
           a.pointer_events || a.transparent || a.backdrop || a.shadow || a.progress;
}

// x and y of the origin when finite numbers, width and height of the size when positive and finite.
Result<dw::WindowFrame> frame_of(JSContext* ctx, JSValueConst arg) {
    dw::WindowFrame frame;
    const auto number_at = [&](JSValueConst object, const char* name, bool positive) -> Result<std::optional<float>> {
        auto v = js::get(ctx, object, name);
        if (!v) return js::thrown();
        if (!JS_IsNumber(v->get())) return std::optional<float>();
        double n = 0;
        JS_ToFloat64(ctx, &n, v->get());
        // Checked as the 32-bit number sent: a finite number beyond its range would arrive infinite,
        // and a tiny positive size as zero.
        const float f = float(n);
        if (!std::isfinite(n) || !std::isfinite(f) || (positive && !(f > 0))) return std::optional<float>();
        return std::optional<float>(f);
    };
    auto origin = js::get(ctx, arg, "origin");
    if (!origin) return js::thrown();
    if (origin->is_object()) {
        auto x = number_at(origin->get(), "x", false);
        if (!x) return js::thrown();
        auto y = number_at(origin->get(), "y", false);
        if (!y) return js::thrown();
        frame.x = *x;
        frame.y = *y;
    }
    auto size = js::get(ctx, arg, "size");
    if (!size) return js::thrown();
    if (size->is_object()) {
        auto width = number_at(size->get(), "width", true);
        if (!width) return js::thrown();
        auto height = number_at(size->get(), "height", true);
        if (!height) return js::thrown();
        frame.width = *width;
        frame.height = *height;
    }
    auto animated = js::get(ctx, arg, "animated");
    if (!animated) return js::thrown();
    // The engine's frame has no "absent": an absent flag moves without animation.
    if (!nullish_value(animated->get())) frame.animated = JS_ToBool(ctx, animated->get()) > 0;
    return frame;
}

JSValue stop_listener(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    uint32_t id = 0;
    JS_ToUint32(ctx, &id, data[0]);
    Windows* w = of(ctx);
    if (!w) return JS_UNDEFINED;
    auto at = std::find_if(w->listeners.begin(), w->listeners.end(), [&](const Listener& l) { return l.listener_id == id; });
    if (at == w->listeners.end()) return JS_UNDEFINED;
    Listener gone = std::move(*at);
    w->listeners.erase(at);
    return JS_UNDEFINED;
}

// Appends a listener; its stop function.
Result<V> add_listener(JSContext* ctx, uint32_t window_id, ListenerKind kind, JSValueConst callback) {
    Windows* w = of(ctx);
    if (!w) return js::thrown();
    const uint32_t id = ++w->listener_counter;
    w->listeners.push_back(Listener{V::dup(ctx, callback), id, window_id, kind});
    JSValue data[] = {JS_NewUint32(ctx, id)};
    V stop = V::take(ctx, JS_NewCFunctionData(ctx, stop_listener, 0, 0, 1, data));
    if (stop.is_exception()) return js::thrown();
    if (rx::has_owner(ctx)) rx::add_cleanup(ctx, stop.copy().release());
    return stop;
}

JSValue listen(JSContext* ctx, uint32_t window_id, js::Args args) {
    auto event = js::to_string(ctx, args[0]);
    if (!event) return JS_EXCEPTION;
    auto found = std::find(LISTENER_EVENTS.begin(), LISTENER_EVENTS.end(), *event);
    if (found == LISTENER_EVENTS.end()) return window_type_error(ctx, ON_EVENT);
    if (!JS_IsFunction(ctx, args[1])) return window_type_error(ctx, ON_LISTENER);
    auto stop = add_listener(ctx, window_id, ListenerKind(found - LISTENER_EVENTS.begin()), args[1]);
    if (!stop) return JS_EXCEPTION;
    return stop->release();
}

JSValue ref_call(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValue* data) {
    uint32_t window_id = 0, method_index = 0;
    JS_ToUint32(ctx, &window_id, data[0]);
    JS_ToUint32(ctx, &method_index, data[1]);
    const js::Args args{argc, argv};
    const auto method = Method(method_index);
    switch (method) {
    case Method::State: return state_of(ctx, window_id);
    case Method::TitleBar: return title_bar_of(ctx, window_id);
    case Method::On: return listen(ctx, window_id, args);
    default: break;
    }
    Windows* w = of(ctx);
    if (window_id != MAIN_WINDOW && (!w || !own_by_id(*w, window_id))) return JS_UNDEFINED;
    const auto request = [&](dw::WindowRequest r) -> JSValue {
        if (!send_request(ctx, window_id, std::move(r))) return JS_EXCEPTION;
        return JS_UNDEFINED;
    };
    switch (method) {
    case Method::Set: {
        auto attributes = decode_value<dw::WindowAttributes>(ctx, args[0]);
        if (!attributes) return decode_failure(ctx, "WindowRef.set", attributes.error());
        if (!any_attribute(*attributes)) return JS_UNDEFINED;
        if (!send_command(ctx, window_id, kd::DesktopCommand{kd::command::SetAttributes{std::move(*attributes)}}))
            return JS_EXCEPTION;
        return JS_UNDEFINED;
    }
    case Method::Show: return request(dw::request::Show{});
    case Method::Hide: return request(dw::request::Hide{});
    case Method::Focus: return request(dw::request::Focus{});
    case Method::Minimize: return request(dw::request::Minimize{});
    case Method::Restore: return request(dw::request::Restore{});
    case Method::Close: {
        if (window_id == MAIN_WINDOW) return request(dw::request::Close{});
        if (!close_own(ctx, window_id, std::nullopt)) return JS_EXCEPTION;
        return JS_UNDEFINED;
    }
    case Method::SetMode: {
        auto mode = decode_value<dw::WindowMode>(ctx, args[0]);
        if (!mode) return decode_failure(ctx, "WindowRef.setMode", mode.error());
        return request(dw::request::SetMode{*mode});
    }
    case Method::SetBounds: {
        if (!JS_IsObject(args[0]))
            return window_type_error(ctx, "WindowRef.setBounds: takes { origin?, size?, animated? }");
        auto frame = frame_of(ctx, args[0]);
        if (!frame) return JS_EXCEPTION;
        return request(dw::request::SetBounds{*frame});
    }
    case Method::SetPlacement: {
        auto placement = decode_value<kd::window_state::WindowPlacement>(ctx, args[0]);
        if (!placement) return decode_failure(ctx, "WindowRef.setPlacement", placement.error());
        return request(dw::request::SetPlacement{*placement});
    }
    case Method::Center: {
        std::optional<kd::window_state::DisplayId> display;
        if (JS_IsObject(args[0])) {
            auto given = js::get(ctx, args[0], "display");
            if (!given) return JS_EXCEPTION;
            if (!nullish_value(given->get())) {
                auto id = decode_with<kd::window_state::DisplayId>(ctx, given->get(),
                                                                   kd::window_state::display_id_from_js);
                if (!id) return decode_failure(ctx, "WindowRef.center", id.error());
                display = *id;
            }
        }
        return request(dw::request::Center{display});
    }
    case Method::RequestAttention: {
        bool critical = false;
        if (JS_IsObject(args[0])) {
            auto given = js::get(ctx, args[0], "critical");
            if (!given) return JS_EXCEPTION;
            critical = JS_ToBool(ctx, given->get()) > 0;
        }
        return request(dw::request::RequestAttention{critical});
    }
    default: return JS_UNDEFINED;
    }
}

// The WindowRef of a window.
Result<V> make_handle(JSContext* ctx, std::string_view id, uint32_t window_id, JSValueConst parent) {
    V handle = V::take(ctx, JS_NewObject(ctx));
    if (handle.is_exception()) return js::thrown();
    auto id_text = js::string(ctx, id);
    if (!id_text || !js::define_property(ctx, handle.get(), "id", std::move(*id_text), true) ||
        !js::define_property(ctx, handle.get(), "main", V::take(ctx, JS_NewBool(ctx, window_id == MAIN_WINDOW)), true) ||
        !js::define_property(ctx, handle.get(), "parent", V::dup(ctx, parent), true))
        return js::thrown();
    for (size_t i = 0; i < METHODS.size(); ++i) {
        JSValue data[] = {JS_NewUint32(ctx, window_id), JS_NewUint32(ctx, uint32_t(i))};
        V method = V::take(ctx, JS_NewCFunctionData(ctx, ref_call, METHODS[i].length, 0, 2, data));
        if (method.is_exception()) return js::thrown();
        if (JS_DefinePropertyValueStr(ctx, method.get(), "name", JS_NewString(ctx, METHODS[i].name), JS_PROP_CONFIGURABLE) < 0)
            return js::thrown();
        if (!js::define_property(ctx, handle.get(), METHODS[i].name, std::move(method), true)) return js::thrown();
    }
    return handle;
}

JSValueConst main_handle_of(JSContext* ctx, Windows& w) {
    if (w.main_handle.is_undefined()) {
        auto made = make_handle(ctx, "main", MAIN_WINDOW, JS_NULL);
        if (!made) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return JS_NULL;
        }
        w.main_handle = std::move(*made);
    }
    return w.main_handle.get();
}

// The handle of a window named by its id string: the main one, a recorded one, or none.
std::optional<V> handle_named(JSContext* ctx, Windows& w, const std::string& name) {
    if (name == "main") return V::dup(ctx, main_handle_of(ctx, w));
    if (Own* own = own_by_name(w, name)) return own->handle.copy();
    return std::nullopt;
}

// --- opening ---

// The options a window opens with, checked against the platform and the capabilities.
Result<dw::WindowOptions> checked_options(JSContext* ctx, std::string_view api, JSValueConst value) {
    const env::Env* e = env::of(ctx);
    static const kiv_core::platform::Environment fallback{};
    const kiv_core::platform::Environment& environment = e ? e->current() : fallback;
    if (!env::is_desktop_os(environment.os)) {
        auto error = kiv_core::element::system::JsError::error(
                         fmt::format("{}: windows of the app's own open on the desktops (`isAvailable`)", api))
                         .with_code("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");
        V thrown = classes::error_value(ctx, kiv_core::element::Thrown(std::move(error)));
        JS_Throw(ctx, thrown.release());
        return js::thrown();
    }
    auto options = decode_value<dw::WindowOptions>(ctx, value);
    if (!options) {
        decode_failure(ctx, api, options.error());
        return js::thrown();
    }
    state::State* st = state::of(ctx);
    Windows* w = of(ctx);
    if (st && st->shared && st->shared->access && w) {
        if (auto refusal = st->shared->access->check_window(options->kind, options->attributes, w->windows.size())) {
            auto error = kiv_core::element::system::JsError::access_denied(fmt::format("{}: {}", api, *refusal),
                                                                            "windows", options->id);
            V thrown = classes::error_value(ctx, kiv_core::element::Thrown(std::move(error)));
            JS_Throw(ctx, thrown.release());
            return js::thrown();
        }
    }
    return std::move(*options);
}

struct Opened {
    V node;
    uint32_t window_id = 0;
    V handle;
};

// Makes the window node, sends it the open command and records the window.
Result<Opened> open_node(JSContext* ctx, const dw::WindowOptions& options, bool controlled, V close_target) {
    dom::Dom* d = dom::of(ctx);
    Windows* w = of(ctx);
    if (!d || !w) return tl::unexpected(js::type_error(ctx, NO_NODE));
    const uint32_t id = d->take_id();
    if (!d->push(ctx, kiv_core::ops::op::Create{id, Tag::Modal})) return js::thrown();
    V node = dom::new_node(ctx, id, dom::NodeKind::Element, uint8_t(Tag::Modal));
    if (node.is_exception()) return js::thrown();
    if (!dom::data_of(node.get())) return tl::unexpected(js::type_error(ctx, NO_NODE));
    V parent = V::take(ctx, JS_NULL);
    if (options.parent)
        if (auto found = handle_named(ctx, *w, *options.parent)) parent = std::move(*found);
    dw::OpenWindow open;
    open.options = options;
    if (!send_command(ctx, id, kd::DesktopCommand{kd::command::OpenWindow{std::move(open)}})) return js::thrown();
    auto handle = make_handle(ctx, options.id, id, parent.get());
    if (!handle) return js::thrown();
    JSValue data[] = {JS_NewUint32(ctx, id)};
    V dismiss = V::take(ctx, JS_NewCFunctionData(ctx, on_dismiss, 0, 0, 1, data));
    if (dismiss.is_exception() || !dom::set_handler(ctx, id, EventKind::Dismiss, dismiss.get())) return js::thrown();
    V insets = zero_insets(ctx);
    if (insets.is_exception()) return js::thrown();
    JSValueConst initial[] = {insets.get()};
    V title_bar = V::take(ctx, rx::signal(ctx, 1, initial));
    JSValueConst none[] = {JS_NULL};
    V state_signal = V::take(ctx, rx::signal(ctx, 1, none));
    if (title_bar.is_exception() || state_signal.is_exception()) return js::thrown();
    if (!(w = of(ctx))) return tl::unexpected(js::type_error(ctx, NO_NODE));
    Own own;
    own.id = options.id;
    own.controlled = controlled;
    own.close_target = std::move(close_target);
    own.handle = handle->copy();
    own.state_signal = std::move(state_signal);
    own.title_bar_signal = std::move(title_bar);
    own.window_id = id;
    w->windows.push_back(std::move(own));
    w->by_id[id] = std::prev(w->windows.end());
    w->by_name.emplace(options.id, id);
    bump_version(ctx, *w);
    return Opened{std::move(node), id, std::move(*handle)};
}

JSValue open_window(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    if (!JS_IsFunction(ctx, args[0])) return window_type_error(ctx, NOT_A_COMPONENT);
    if (!JS_IsObject(args[1])) return window_type_error(ctx, NO_OPTIONS);
    Windows* w = of(ctx);
    if (!w) return JS_UNDEFINED;
    auto id_value = js::get(ctx, args[1], "id");
    if (!id_value) return JS_EXCEPTION;
    auto id = js::to_string(ctx, id_value->get());
    if (!id) return JS_EXCEPTION;
    if (auto known = handle_named(ctx, *w, *id)) return known->release();
    auto options = checked_options(ctx, "Window.open", args[1]);
    if (!options) return JS_EXCEPTION;
    // The node object is the close target: closing lets it go.
    auto opened = open_node(ctx, *options, false, V());
    if (!opened) return JS_EXCEPTION;
    if ((w = of(ctx)))
        if (Own* own = own_by_id(*w, opened->window_id)) own->close_target = opened->node.copy();

    V component = V::dup(ctx, args[0]);
    bool failed = false;
    auto [root, result] = rx::untracked_with(ctx, kiv_core::reactive::NO_ROW, [&]() -> JSValue {
        Windows* now = of(ctx);
        if (now) rx::provide(ctx, context_key_of(ctx, *now), opened->handle.get());
        V props = V::take(ctx, JS_NewObject(ctx));
        JSValueConst call_args[] = {props.get()};
        V content = V::take(ctx, JS_Call(ctx, component.get(), JS_UNDEFINED, 1, call_args));
        if (content.is_exception()) {
            failed = true;
            return JS_EXCEPTION;
        }
        if (!dom::insert_value(ctx, opened->node.get(), content.get(), JS_UNDEFINED)) {
            failed = true;
            return JS_EXCEPTION;
        }
        return JS_UNDEFINED;
    });
    JS_FreeValue(ctx, result);
    if ((w = of(ctx)))
        if (Own* own = own_by_id(*w, opened->window_id)) own->root_owner = root;
    dom::Dom* d = dom::of(ctx);
    if (!failed && d && !dom::insert_before(ctx, d->root(), opened->node.get(), JS_UNDEFINED)) failed = true;
    if (failed) {
        V error = js::take_exception(ctx);
        {
            WindowUntracked untracked(ctx);
            rx::dispose_owner(ctx, root);
        }
        unregister(ctx, opened->window_id);
        JS_Throw(ctx, error.release());
        return JS_EXCEPTION;
    }
    return rx::finish(ctx, opened->handle.release());
}

JSValue get_window(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    if (!JS_IsString(args[0])) return window_type_error(ctx, GET_ID);
    auto id = js::to_string(ctx, args[0]);
    if (!id) return JS_EXCEPTION;
    Windows* w = of(ctx);
    if (!w) return JS_NULL;
    track_version(ctx, *w);
    if (auto found = handle_named(ctx, *w, *id)) return found->release();
    return JS_NULL;
}

// --- the component ---

// The component's close callback: latches the window shut, re-runs the component and tells
// `onOpenChange` why.
JSValue element_close(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValue* data) {
    JSValueConst props = data[0], latch = data[1], version = data[2];
    const js::Args args{argc, argv};
    if (JS_SetPropertyStr(ctx, latch, "closed", JS_TRUE) < 0) return JS_EXCEPTION;
    double count = 0;
    if (JSValueConst now = rx::peek(ctx, version); JS_IsNumber(now)) JS_ToFloat64(ctx, &count, now);
    if (std::isnan(count)) count = 0;
    rx::set_signal(ctx, version, JS_NewFloat64(ctx, count + 1));
    if (JS_IsObject(props)) {
        auto change = js::get(ctx, props, "onOpenChange");
        if (!change) return JS_EXCEPTION;
        if (JS_IsFunction(ctx, change->get())) {
            V event = event_object(ctx, {{"open", JS_FALSE}, {"reason", JS_DupValue(ctx, args[0])}});
            if (event.is_undefined()) return JS_EXCEPTION;
            JSValueConst call_args[] = {event.get()};
            if (!js::call(ctx, change->get(), JS_UNDEFINED, call_args)) return JS_EXCEPTION;
        }
    }
    return rx::finish(ctx, JS_UNDEFINED);
}

// Disposing a run of the component lets its window go.
JSValue element_gone(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    uint32_t id = 0;
    JS_ToUint32(ctx, &id, data[0]);
    unregister(ctx, id);
    return JS_UNDEFINED;
}

// A listener that calls the prop of that name, when it is a function, with the event.
JSValue call_prop(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValue* data) {
    const js::Args args{argc, argv};
    auto name = js::to_string(ctx, data[1]);
    if (!name) return JS_EXCEPTION;
    auto prop = js::get(ctx, data[0], *name);
    if (!prop) return JS_EXCEPTION;
    if (!JS_IsFunction(ctx, prop->get())) return JS_UNDEFINED;
    JSValueConst call_args[] = {args[0]};
    auto result = js::call(ctx, prop->get(), JS_UNDEFINED, call_args);
    if (!result) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

// The effect that sends the component's attribute props whenever they change.
JSValue attributes_effect(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    uint32_t id = 0;
    JS_ToUint32(ctx, &id, data[1]);
    auto attributes = decode_value<dw::WindowAttributes>(ctx, data[0]);
    if (!attributes) {
        if (!attributes.error()) return JS_EXCEPTION;
        kiv_core::log::warn(WINDOW_LOG, "<Window>: {}", *attributes.error());
        return JS_UNDEFINED;
    }
    if (!any_attribute(*attributes)) return JS_UNDEFINED;
    Windows* w = of(ctx);
    if (!w || !own_by_id(*w, id)) return JS_UNDEFINED;
    if (!send_command(ctx, id, kd::DesktopCommand{kd::command::SetAttributes{std::move(*attributes)}}))
        return JS_EXCEPTION;
    return JS_UNDEFINED;
}

Result<V> props_value(JSContext* ctx, JSValueConst props, const char* name) {
    if (!JS_IsObject(props)) return V();
    return js::get(ctx, props, name);
}


// One run of the component: the window node while the props keep it open, null otherwise.
JSValue window_run(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
    JSValueConst props = data[0], latch = data[1], version = data[2];
    JS_FreeValue(ctx, JS_Call(ctx, version, JS_UNDEFINED, 0, nullptr));
    if (JS_IsObject(props)) {
        auto open = js::get(ctx, props, "open");
        if (!open) return JS_EXCEPTION;
        V taken = std::move(*open);
        bool has_value = !nullish_value(taken.get());
        if (!has_value) {
            auto fallback = js::get(ctx, props, "defaultOpen");
            if (!fallback) return JS_EXCEPTION;
            if (JS_IsBool(fallback->get())) {
                taken = std::move(*fallback);
                has_value = true;
            }
        }
        if (has_value && !JS_ToBool(ctx, taken.get())) {
            if (JS_SetPropertyStr(ctx, latch, "closed", JS_FALSE) < 0) return JS_EXCEPTION;
            return JS_NULL;
        }
    }
    {
        auto closed = js::get(ctx, latch, "closed");
        if (!closed) return JS_EXCEPTION;
        if (JS_ToBool(ctx, closed->get()) > 0) return JS_NULL;
    }
    WindowUntracked untracked(ctx);
    auto options = checked_options(ctx, "<Window>", props);
    if (!options) return JS_EXCEPTION;
    Windows* w = of(ctx);
    if (!w) return JS_NULL;
    if (options->id == "main" || own_by_name(*w, options->id)) {
        kiv_core::log::warn(WINDOW_LOG, "<Window>: a window with id {} is open already; one window per id",
                            kiv_core::debug_quote(options->id));
        return JS_NULL;
    }
    JSValue close_data[] = {JS_DupValue(ctx, props), JS_DupValue(ctx, latch), JS_DupValue(ctx, version)};
    V close = V::take(ctx, JS_NewCFunctionData(ctx, element_close, 1, 0, 3, close_data));
    for (JSValue v : close_data) JS_FreeValue(ctx, v);
    if (close.is_exception()) return JS_EXCEPTION;
    auto opened = open_node(ctx, *options, true, std::move(close));
    if (!opened) return JS_EXCEPTION;
    const uint32_t id = opened->window_id;
    if (rx::has_owner(ctx)) {
        JSValue gone_data[] = {JS_NewUint32(ctx, id)};
        JSValue gone = JS_NewCFunctionData(ctx, element_gone, 0, 0, 1, gone_data);
        if (JS_IsException(gone)) return JS_EXCEPTION;
        rx::add_cleanup(ctx, gone);
    }
    if ((w = of(ctx))) rx::provide(ctx, context_key_of(ctx, *w), opened->handle.get());
    auto ref = props_value(ctx, props, "ref");
    if (!ref) return JS_EXCEPTION;
    if (!nullish_value(ref->get()) && !dom::apply_ref(ctx, ref->get(), opened->handle.get())) return JS_EXCEPTION;
    const std::array<std::pair<const char*, ListenerKind>, 5> props_listened{{{"onFocusChange", ListenerKind::FocusChange},
                                                                               {"onModeChange", ListenerKind::ModeChange},
                                                                               {"onBoundsChange", ListenerKind::BoundsChange},
                                                                               {"onDisplayChange", ListenerKind::DisplayChange},
                                                                               {"onClosePress", ListenerKind::ClosePress}}};
    for (const auto& [name, kind] : props_listened) {
        JSValue call_data[] = {JS_DupValue(ctx, props), JS_NewString(ctx, name)};
        V call = V::take(ctx, JS_NewCFunctionData(ctx, call_prop, 1, 0, 2, call_data));
        for (JSValue v : call_data) JS_FreeValue(ctx, v);
        if (call.is_exception()) return JS_EXCEPTION;
        Windows* now = of(ctx);
        if (!now) return JS_NULL;
        now->listeners.push_back(Listener{std::move(call), ++now->listener_counter, id, kind});
    }
    JSValue effect_data[] = {JS_DupValue(ctx, props), JS_NewUint32(ctx, id)};
    V effect_body = V::take(ctx, JS_NewCFunctionData(ctx, attributes_effect, 0, 0, 2, effect_data));
    for (JSValue v : effect_data) JS_FreeValue(ctx, v);
    if (effect_body.is_exception()) return JS_EXCEPTION;
    JSValueConst effect_args[] = {effect_body.get()};
    JSValue effect = rx::js_effect(ctx, JS_UNDEFINED, 1, effect_args);
    if (JS_IsException(effect)) return JS_EXCEPTION;
    JS_FreeValue(ctx, effect);
    auto children = props_value(ctx, props, "children");
    if (!children) return JS_EXCEPTION;
    if (!dom::insert_value(ctx, opened->node.get(), children->get(), JS_UNDEFINED)) return JS_EXCEPTION;
    return opened->node.release();
}

JSValue window_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const env::Env* e = env::of(ctx);
    if (!e || !env::is_desktop_os(e->current().os)) return JS_NULL;
    JSValueConst props = argc > 0 ? argv[0] : JS_UNDEFINED;
    V latch = V::take(ctx, JS_NewObject(ctx));
    JSValueConst zero = JS_NewInt32(ctx, 0);
    V version = V::take(ctx, rx::signal(ctx, 1, &zero));
    if (latch.is_exception() || version.is_exception()) return JS_EXCEPTION;
    JSValue data[] = {JS_DupValue(ctx, props), latch.release(), version.release()};
    V body = V::take(ctx, JS_NewCFunctionData(ctx, window_run, 0, 0, 3, data));
    for (JSValue v : data) JS_FreeValue(ctx, v);
    if (body.is_exception()) return JS_EXCEPTION;
    return rx::finish(ctx, rx::memo(ctx, body.get(), false));
}

// --- queries ---

// The handle of the window the calling component renders in; none outside rendering.
std::optional<V> current(JSContext* ctx) {
    rx::JsGraph* g = rx::graph_of(ctx);
    Windows* w = of(ctx);
    if (!g || !w || !rx::has_owner(ctx)) return std::nullopt;
    if (auto found = rx::find(ctx, g->nodes[g->owner].context, context_key_of(ctx, *w)))
        return V::take(ctx, found->dup());
    return V::dup(ctx, main_handle_of(ctx, *w));
}

uint32_t current_id(JSContext* ctx) {
    auto handle = current(ctx);
    Windows* w = of(ctx);
    if (!handle || !w) return MAIN_WINDOW;
    auto id = js::get(ctx, handle->get(), "id");
    if (!id) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return MAIN_WINDOW;
    }
    auto text = js::to_string(ctx, id->get());
    if (!text) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return MAIN_WINDOW;
    }
    if (*text == "main") return MAIN_WINDOW;
    if (Own* own = own_by_name(*w, *text)) return own->window_id;
    return MAIN_WINDOW;
}

}  // namespace

Windows* of(JSContext* ctx) {
    state::State* st = state::of(ctx);
    return st ? &windows_of(*st) : nullptr;
}

void Windows::free_all(JSContext* ctx) {
    state::State* s = state::of(ctx);
    if (!s || !s->windows) return;
    // Taken out first: a value released here may run a finalizer that looks for the record.
    std::shared_ptr<Windows> gone = std::move(s->windows);
    gone.reset();
}

void platform_event(JSContext* ctx, uint32_t window_id, const kiv_core::ops::WindowEvent& event) {
    using kiv_core::element::desktop::CloseReason;
    using kiv_core::element::desktop::WindowCloseCause;
    const auto& change = event.change;
    if (const auto* state = std::get_if<WindowState>(&change)) {
        Windows* w = of(ctx);
        Own* own = w ? own_by_id(*w, window_id) : nullptr;
        if (!own) return;
        std::optional<WindowState> previous = std::exchange(own->state, *state);
        V signal = own->state_signal.copy();
        JSValue value = state_value(ctx, *state);
        if (JS_IsException(value)) {
            js::report_exception(ctx);
            return;
        }
        rx::set_signal(ctx, signal.get(), value);
        if (previous) state_changed(ctx, window_id, *previous, *state);
        if (!flush(ctx)) js::report_exception(ctx);
    } else if (const auto* insets = std::get_if<kiv_core::geometry::Edges<kiv_core::geometry::Points>>(&change)) {
        Windows* w = of(ctx);
        Own* own = w ? own_by_id(*w, window_id) : nullptr;
        if (!own) return;
        V signal = own->title_bar_signal.copy();
        V value = event_object(ctx, {{"height", env::number(ctx, insets->top.value)},
                                     {"left", env::number(ctx, insets->left.value)},
                                     {"right", env::number(ctx, insets->right.value)}});
        if (value.is_undefined()) return;
        rx::set_signal(ctx, signal.get(), value.release());
        if (!flush(ctx)) js::report_exception(ctx);
    } else if (const auto* reason = std::get_if<CloseReason>(&change)) {
        const size_t index = std::min(size_t(*reason), CLOSE_REASONS.size() - 1);
        const std::string_view name = CLOSE_REASONS[index];
        fire(ctx, window_id, ListenerKind::ClosePress,
             event_object(ctx, {{"reason", JS_NewStringLen(ctx, name.data(), name.size())}}).get());
    } else if (const auto* cause = std::get_if<WindowCloseCause>(&change)) {
        if (window_id == MAIN_WINDOW) return;
        if (!close_own(ctx, window_id, std::min(size_t(*cause), CAUSE_CLOSE))) js::report_exception(ctx);
    }
}

void main_changed(JSContext* ctx, const std::optional<WindowState>& state) {
    Windows* w = of(ctx);
    if (!w) return;
    std::optional<WindowState> previous = std::exchange(w->main_state, state);
    if (previous && state && !(*previous == *state)) state_changed(ctx, MAIN_WINDOW, *previous, *state);
}

void displays_changed(JSContext* ctx) {
    Windows* w = of(ctx);
    if (!w) return;
    std::vector<std::pair<V, WindowState>> stated;
    for (const Own& own : w->windows)
        if (own.state) stated.emplace_back(own.state_signal.copy(), *own.state);
    for (auto& [signal, state] : stated) {
        JSValue value = state_value(ctx, state);
        if (JS_IsException(value)) {
            js::report_exception(ctx);
            continue;
        }
        rx::set_signal(ctx, signal.get(), value);
    }
    if (!stated.empty() && !flush(ctx)) js::report_exception(ctx);
}

JSValue make_window(JSContext* ctx) {
    V component = V::take(ctx, JS_NewCFunction(ctx, window_component, "Window", 1));
    if (component.is_exception()) return JS_EXCEPTION;
    auto open = js::function(ctx, "open", open_window, 2);
    if (!open || !js::define_property(ctx, component.get(), "open", std::move(*open), true)) return JS_EXCEPTION;
    auto get = js::function(ctx, "get", get_window, 1);
    if (!get || !js::define_property(ctx, component.get(), "get", std::move(*get), true)) return JS_EXCEPTION;
    return component.release();
}

JSValue js_current_window(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    auto handle = current(ctx);
    if (!handle) return window_type_error(ctx, OUTSIDE_RENDERING);
    return handle->release();
}

JSValue js_windows(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    Windows* w = of(ctx);
    if (!w) return JS_NewArray(ctx);
    track_version(ctx, *w);
    std::vector<V> handles;
    handles.push_back(V::dup(ctx, main_handle_of(ctx, *w)));
    for (const Own& own : w->windows) handles.push_back(own.handle.copy());
    auto array = js::new_array(ctx, std::move(handles));
    if (!array) return JS_EXCEPTION;
    return array->release();
}

JSValue js_focused_window(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    Windows* w = of(ctx);
    if (!w) return JS_NULL;
    track_version(ctx, *w);
    std::vector<std::pair<uint32_t, V>> order;
    order.emplace_back(MAIN_WINDOW, V::dup(ctx, main_handle_of(ctx, *w)));
    for (const Own& own : w->windows) order.emplace_back(own.window_id, own.handle.copy());
    V winner = V::take(ctx, JS_NULL);
    bool found = false;
    for (auto& [id, handle] : order) {
        // Every state is read, so that a change of any of them is tracked.
        V state = V::take(ctx, state_of(ctx, id));
        if (state.is_exception()) return JS_EXCEPTION;
        if (found || !state.is_object()) continue;
        auto focused = js::get(ctx, state.get(), "focused");
        if (!focused) return JS_EXCEPTION;
        if (JS_ToBool(ctx, focused->get()) > 0) {
            winner = std::move(handle);
            found = true;
        }
    }
    return winner.release();
}

JSValue js_window_state(JSContext* ctx, JSValueConst, int, JSValueConst*) { return state_of(ctx, current_id(ctx)); }

JSValue js_title_bar(JSContext* ctx, JSValueConst, int, JSValueConst*) { return title_bar_of(ctx, current_id(ctx)); }

}  // namespace kiv_js::window
