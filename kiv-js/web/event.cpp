#include "kiv-js/web/event.h"

#include <array>
#include <cmath>
#include <unordered_set>

namespace kiv_js::web::event {

namespace {

using js::Result;
using js::V;

constexpr std::string_view EVENT = "Event";
constexpr std::string_view TARGET = "EventTarget";
constexpr std::string_view SIGNAL = "AbortSignal";
constexpr std::string_view CONTROLLER = "AbortController";

JSValue value_or_null(JSContext* ctx, const V& value) {
    return value.is_undefined() ? JS_NULL : JS_DupValue(ctx, value.get());
}

JSValueConst arg(int argc, JSValueConst* argv, int index) { return index < argc ? argv[index] : JS_UNDEFINED; }

// ToBoolean of a property; failure when reading it throws.
Result<bool> read_flag(JSContext* ctx, JSValueConst object, const char* name) {
    Result<V> value = js::get(ctx, object, name);
    if (!value) return js::thrown();
    return JS_ToBool(ctx, value->get()) > 0;
}

// Takes the pending exception and reports it after the current job; the engine's forced stop stays
// pending and fails the caller instead.
bool report_or_stop(JSContext* ctx) {
    V error = js::take_exception(ctx);
    if (js::is_uncatchable(ctx, error.get())) {
        JS_Throw(ctx, error.release());
        return false;
    }
    js::report(ctx, std::move(error));
    return true;
}

// --- Event ---

struct EventInit {
    bool bubbles = false;
    bool cancelable = false;
    bool composed = false;
};

Result<EventInit> event_init(JSContext* ctx, JSValueConst init) {
    EventInit out;
    if (JS_IsUndefined(init) || JS_IsNull(init)) return out;
    if (!JS_IsObject(init)) return tl::unexpected(js::type_error(ctx, "EventInit must be an object"));
    Result<bool> bubbles = read_flag(ctx, init, "bubbles");
    if (!bubbles) return js::thrown();
    Result<bool> cancelable = read_flag(ctx, init, "cancelable");
    if (!cancelable) return js::thrown();
    Result<bool> composed = read_flag(ctx, init, "composed");
    if (!composed) return js::thrown();
    out.bubbles = *bubbles;
    out.cancelable = *cancelable;
    out.composed = *composed;
    return out;
}

JSValue construct_event(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv, bool custom) {
    if (argc < 1) return js::type_error(ctx, custom ? "CustomEvent requires a type" : "Event requires a type"), JS_EXCEPTION;
    Result<std::string> type = js::to_string(ctx, argv[0]);
    if (!type) return JS_EXCEPTION;
    const JSValueConst init_value = arg(argc, argv, 1);
    Result<EventInit> init = event_init(ctx, init_value);
    if (!init) return JS_EXCEPTION;
    V detail;
    if (custom && JS_IsObject(init_value)) {
        Result<V> read = js::get(ctx, init_value, "detail");
        if (!read) return JS_EXCEPTION;
        detail = std::move(*read);
    }
    std::unique_ptr<Event> record = new_event_data(ctx, std::move(*type), init->bubbles, init->cancelable, init->composed);
    record->detail = std::move(detail);
    Result<V> made = instance(ctx, new_target, custom ? ClassIndex::CustomEvent : ClassIndex::Event, std::move(record));
    if (!made) return JS_EXCEPTION;
    return made->release();
}

JSValue event_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    return construct_event(ctx, new_target, argc, argv, false);
}

JSValue custom_event_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    return construct_event(ctx, new_target, argc, argv, true);
}

// Runs `read` on the borrowed event record of `this`.
template <typename Read>
JSValue with_event(JSContext* ctx, JSValueConst this_value, Read&& read) {
    auto event = data<Event>(ctx, this_value, EVENT);
    if (!event) return JS_EXCEPTION;
    return read(**event);
}

JSValue get_type(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return JS_NewStringLen(ctx, e.type.data(), e.type.size()); });
}
JSValue get_target(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return value_or_null(ctx, e.target); });
}
JSValue get_current_target(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return value_or_null(ctx, e.current_target); });
}
JSValue get_event_phase(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return JS_NewInt32(ctx, e.phase); });
}
JSValue get_bubbles(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return JS_NewBool(ctx, e.bubbles); });
}
JSValue get_cancelable(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return JS_NewBool(ctx, e.cancelable); });
}
JSValue get_default_prevented(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return JS_NewBool(ctx, e.canceled); });
}
JSValue get_composed(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return JS_NewBool(ctx, e.composed); });
}
JSValue get_is_trusted(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return JS_NewBool(ctx, e.is_trusted); });
}
JSValue get_time_stamp(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return JS_NewFloat64(ctx, e.time_stamp); });
}
JSValue get_return_value(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return JS_NewBool(ctx, !e.canceled); });
}
JSValue get_cancel_bubble(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return JS_NewBool(ctx, e.stop_propagation); });
}
JSValue get_detail(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) { return value_or_null(ctx, e.detail); });
}

void cancel(Event& e) {
    if (e.cancelable && !e.in_passive_listener) e.canceled = true;
}

JSValue set_return_value(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const bool truthy = JS_ToBool(ctx, arg(argc, argv, 0)) > 0;
    return with_event(ctx, this_value, [&](Event& e) {
        if (!truthy) cancel(e);
        return JS_UNDEFINED;
    });
}
JSValue set_cancel_bubble(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const bool truthy = JS_ToBool(ctx, arg(argc, argv, 0)) > 0;
    return with_event(ctx, this_value, [&](Event& e) {
        if (truthy) e.stop_propagation = true;
        return JS_UNDEFINED;
    });
}

JSValue composed_path(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    V current;
    {
        auto event = data<Event>(ctx, this_value, EVENT);
        if (!event) return JS_EXCEPTION;
        if ((*event)->dispatching) current = (*event)->current_target.copy();
    }
    std::vector<V> items;
    if (current.is_object()) items.push_back(std::move(current));
    Result<V> array = js::new_array(ctx, std::move(items));
    return array ? array->release() : JS_EXCEPTION;
}

JSValue stop_propagation(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) {
        e.stop_propagation = true;
        return JS_UNDEFINED;
    });
}
JSValue stop_immediate_propagation(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) {
        e.stop_propagation = true;
        e.stop_immediate_propagation = true;
        return JS_UNDEFINED;
    });
}
JSValue prevent_default(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return with_event(ctx, this_value, [&](Event& e) {
        cancel(e);
        return JS_UNDEFINED;
    });
}

JSValue init_event(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> type = js::to_string(ctx, arg(argc, argv, 0));
    if (!type) return JS_EXCEPTION;
    const bool bubbles = JS_ToBool(ctx, arg(argc, argv, 1)) > 0;
    const bool cancelable = JS_ToBool(ctx, arg(argc, argv, 2)) > 0;
    V old_target;
    JSValue out = with_event(ctx, this_value, [&](Event& e) {
        if (e.dispatching) return JS_UNDEFINED;
        e.type = std::move(*type);
        e.bubbles = bubbles;
        e.cancelable = cancelable;
        e.is_trusted = false;
        e.stop_propagation = false;
        e.stop_immediate_propagation = false;
        e.canceled = false;
        old_target = std::move(e.target);
        e.target = V();
        return JS_UNDEFINED;
    });
    return out;
}

// --- EventTarget ---

JSValue target_constructor(JSContext* ctx, JSValueConst new_target, int, JSValueConst*) {
    Result<V> made = instance(ctx, new_target, ClassIndex::EventTarget, std::make_unique<Target>());
    return made ? made->release() : JS_EXCEPTION;
}

struct ListenerOptions {
    bool capture = false;
    bool once = false;
    bool passive = false;
    V signal;
};

JSValue add_event_listener(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> type = js::to_string(ctx, arg(argc, argv, 0));
    if (!type) return JS_EXCEPTION;
    const JSValueConst callback = arg(argc, argv, 1);
    const JSValueConst options = arg(argc, argv, 2);
    ListenerOptions opts;
    if (JS_IsObject(options)) {
        Result<bool> capture = read_flag(ctx, options, "capture");
        if (!capture) return JS_EXCEPTION;
        Result<bool> once = read_flag(ctx, options, "once");
        if (!once) return JS_EXCEPTION;
        Result<bool> passive = read_flag(ctx, options, "passive");
        if (!passive) return JS_EXCEPTION;
        Result<V> signal = js::get(ctx, options, "signal");
        if (!signal) return JS_EXCEPTION;
        opts.capture = *capture;
        opts.once = *once;
        opts.passive = *passive;
        if (!signal->is_undefined()) {
            if (!is_signal(ctx, signal->get())) return js::type_error(ctx, "signal is not an AbortSignal"), JS_EXCEPTION;
            opts.signal = std::move(*signal);
        }
    } else {
        opts.capture = JS_ToBool(ctx, options) > 0;
    }
    if (JS_IsUndefined(callback) || JS_IsNull(callback)) return JS_UNDEFINED;
    if (!JS_IsObject(callback)) return js::type_error(ctx, "the listener is not an object"), JS_EXCEPTION;
    if (opts.signal.is_object()) {
        auto signal = data<Signal>(ctx, opts.signal.get(), SIGNAL);
        if (!signal) return JS_EXCEPTION;
        if ((*signal)->aborted) return JS_UNDEFINED;
    }
    {
        auto target = role<Target>(ctx, this_value, TARGET);
        if (!target) return JS_EXCEPTION;
        if (!(*target)->add(Listener{*type, std::make_shared<bool>(false), V::dup(ctx, callback), opts.capture, opts.once,
                                     opts.passive}))
            return JS_UNDEFINED;
    }
    if (opts.signal.is_object()) {
        std::vector<V> captured;
        captured.push_back(V::dup(ctx, this_value));
        captured.push_back(V::dup(ctx, callback));
        Closure removal{std::move(captured),
                        [type = *type, capture = opts.capture](JSContext* c, std::span<V> held, js::Args) -> Result<V> {
                            auto target = role<Target>(c, held[0].get(), TARGET);
                            if (!target) return js::thrown();
                            (*target)->remove(type, held[1].get(), capture);
                            return V();
                        }};
        Result<V> function = new_closure(ctx, std::move(removal));
        if (!function) return JS_EXCEPTION;
        add_algorithm(ctx, opts.signal.get(), std::move(*function));
    }
    return JS_UNDEFINED;
}

JSValue remove_event_listener(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> type = js::to_string(ctx, arg(argc, argv, 0));
    if (!type) return JS_EXCEPTION;
    const JSValueConst callback = arg(argc, argv, 1);
    const JSValueConst options = arg(argc, argv, 2);
    bool capture = false;
    if (JS_IsObject(options)) {
        Result<bool> read = read_flag(ctx, options, "capture");
        if (!read) return JS_EXCEPTION;
        capture = *read;
    } else {
        capture = JS_ToBool(ctx, options) > 0;
    }
    auto target = role<Target>(ctx, this_value, TARGET);
    if (!target) return JS_EXCEPTION;
    if (JS_IsUndefined(callback) || JS_IsNull(callback)) return JS_UNDEFINED;
    (*target)->remove(*type, callback, capture);
    return JS_UNDEFINED;
}

JSValue throw_already_dispatching(JSContext* ctx) {
    Result<V> error = js::dom_exception(ctx, "The event is already being dispatched.", "InvalidStateError");
    if (!error) return JS_EXCEPTION;
    return JS_Throw(ctx, error->release());
}

JSValue dispatch_event(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const JSValueConst event_value = arg(argc, argv, 0);
    if (!is<Event>(ctx, event_value)) return js::type_error(ctx, "dispatchEvent needs an Event"), JS_EXCEPTION;
    {
        auto target = role<Target>(ctx, this_value, TARGET);
        if (!target) return JS_EXCEPTION;
    }
    {
        auto event = data<Event>(ctx, event_value, EVENT);
        if (!event) return JS_EXCEPTION;
        if ((*event)->dispatching) {
            event->release();
            return throw_already_dispatching(ctx);
        }
        (*event)->is_trusted = false;
    }
    Result<Dispatched> result = dispatch(ctx, this_value, event_value);
    if (!result) return JS_EXCEPTION;
    return JS_NewBool(ctx, *result == Dispatched::NotCanceled);
}

// --- AbortSignal and AbortController ---

JSValue signal_aborted(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto signal = data<Signal>(ctx, this_value, SIGNAL);
    if (!signal) return JS_EXCEPTION;
    return JS_NewBool(ctx, (*signal)->aborted);
}

JSValue signal_reason(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto signal = data<Signal>(ctx, this_value, SIGNAL);
    if (!signal) return JS_EXCEPTION;
    return JS_DupValue(ctx, (*signal)->reason.get());
}

JSValue throw_if_aborted(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto signal = data<Signal>(ctx, this_value, SIGNAL);
    if (!signal) return JS_EXCEPTION;
    if (!(*signal)->aborted) return JS_UNDEFINED;
    return JS_Throw(ctx, JS_DupValue(ctx, (*signal)->reason.get()));
}

JSValue get_onabort(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto target = role<Target>(ctx, this_value, TARGET);
    if (!target) return JS_EXCEPTION;
    return (*target)->handler(ctx, "abort");
}

JSValue set_onabort(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    auto target = role<Target>(ctx, this_value, TARGET);
    if (!target) return JS_EXCEPTION;
    (*target)->set_handler(ctx, "abort", arg(argc, argv, 0));
    return JS_UNDEFINED;
}

JSValue signal_abort_static(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Result<V> signal = new_signal(ctx);
    if (!signal) return JS_EXCEPTION;
    if (!abort(ctx, signal->get(), arg(argc, argv, 0))) return JS_EXCEPTION;
    return signal->release();
}

JSValue signal_timeout(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto [failed, ms] = js::to_number(ctx, arg(argc, argv, 0));
    if (failed) return JS_EXCEPTION;
    if (!std::isfinite(ms) || ms < 0) return js::type_error(ctx, "the timeout must be a non-negative number"), JS_EXCEPTION;
    Result<V> signal = new_signal(ctx);
    if (!signal) return JS_EXCEPTION;
    std::vector<V> captured;
    captured.push_back(signal->copy());
    Result<V> fire = new_closure(ctx, Closure{std::move(captured), [](JSContext* c, std::span<V> held, js::Args) -> Result<V> {
                                                  Result<V> reason = js::dom_exception(c, "signal timed out", "TimeoutError");
                                                  if (!reason) return js::thrown();
                                                  if (!abort(c, held[0].get(), reason->get())) return js::thrown();
                                                  return V();
                                              }});
    if (!fire) return JS_EXCEPTION;
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    Result<V> set_timeout = js::get(ctx, global.get(), "setTimeout");
    if (!set_timeout) return JS_EXCEPTION;
    V delay = V::take(ctx, JS_NewFloat64(ctx, ms));
    const std::array<JSValueConst, 2> call_args{fire->get(), delay.get()};
    Result<V> timer = js::call(ctx, set_timeout->get(), JS_UNDEFINED, call_args);
    if (!timer) return JS_EXCEPTION;
    return signal->release();
}

JSValue signal_any(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    std::vector<V> inputs;
    Result<void> walked = js::for_each(ctx, arg(argc, argv, 0), [&](JSContext* c, V value) -> Result<void> {
        if (!is_signal(c, value.get())) return tl::unexpected(js::type_error(c, "AbortSignal.any takes AbortSignals"));
        inputs.push_back(std::move(value));
        return {};
    });
    if (!walked) return JS_EXCEPTION;
    Result<V> result = new_signal(ctx);
    if (!result) return JS_EXCEPTION;
    for (const V& input : inputs) {
        V reason;
        {
            auto signal = data<Signal>(ctx, input.get(), SIGNAL);
            if (!signal) return JS_EXCEPTION;
            if (!(*signal)->aborted) continue;
            reason = (*signal)->reason.copy();
        }
        auto out = data<Signal>(ctx, result->get(), SIGNAL);
        if (!out) return JS_EXCEPTION;
        (*out)->aborted = true;
        (*out)->reason = std::move(reason);
        out->release();
        return result->release();
    }
    std::shared_ptr<WeakCell> cell;
    {
        auto out = data<Signal>(ctx, result->get(), SIGNAL);
        if (!out) return JS_EXCEPTION;
        (*out)->dependent = true;
        (*out)->self = std::make_shared<WeakCell>();
        (*out)->self->object = result->get();
        cell = (*out)->self;
    }
    // The sources the result follows already, so that a long list is linked in linear time.
    std::unordered_set<const void*> linked;
    for (const V& input : inputs) {
        std::vector<V> sources;
        {
            auto signal = data<Signal>(ctx, input.get(), SIGNAL);
            if (!signal) return JS_EXCEPTION;
            if ((*signal)->dependent) {
                for (const V& s : (*signal)->sources) sources.push_back(s.copy());
            } else {
                sources.push_back(input.copy());
            }
        }
        for (V& source : sources) {
            if (!linked.insert(JS_VALUE_GET_PTR(source.get())).second) continue;
            auto out = data<Signal>(ctx, result->get(), SIGNAL);
            if (!out) return JS_EXCEPTION;
            {
                auto from = data<Signal>(ctx, source.get(), SIGNAL);
                if (!from) return JS_EXCEPTION;
                std::vector<std::shared_ptr<WeakCell>>& list = (*from)->dependents;
                size_t& dead = *(*from)->dead_dependents;
                const bool prune = list.size() >= 32;
                list.push_back(cell);
                cell->dead_counters.push_back((*from)->dead_dependents);
                // Collected dependents are dropped from long lists, so that a long-lived source does not
                // grow with every signal that once followed it; a list with no dead entry is not walked,
                // so many live dependents cost no more than few.
                if (prune && dead > 0) {
                    std::erase_if(list, [](const std::shared_ptr<WeakCell>& c) { return !c->alive; });
                    dead = 0;
                }
            }
            (*out)->sources.push_back(std::move(source));
        }
    }
    return result->release();
}

JSValue controller_constructor(JSContext* ctx, JSValueConst new_target, int, JSValueConst*) {
    Result<V> signal = new_signal(ctx);
    if (!signal) return JS_EXCEPTION;
    auto record = std::make_unique<Controller>();
    record->signal = std::move(*signal);
    Result<V> made = instance(ctx, new_target, ClassIndex::AbortController, std::move(record));
    return made ? made->release() : JS_EXCEPTION;
}

JSValue controller_signal(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto controller = data<Controller>(ctx, this_value, CONTROLLER);
    if (!controller) return JS_EXCEPTION;
    return JS_DupValue(ctx, (*controller)->signal.get());
}

JSValue controller_abort(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    V signal;
    {
        auto controller = data<Controller>(ctx, this_value, CONTROLLER);
        if (!controller) return JS_EXCEPTION;
        signal = (*controller)->signal.copy();
    }
    if (!abort(ctx, signal.get(), arg(argc, argv, 0))) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

// --- Class descriptions ---

const std::array<Method, 3> TARGET_METHODS{{
    {"addEventListener", add_event_listener, 2},
    {"removeEventListener", remove_event_listener, 2},
    {"dispatchEvent", dispatch_event, 1},
}};

const std::array<Method, 5> EVENT_METHODS{{
    {"composedPath", composed_path, 0},
    {"stopPropagation", stop_propagation, 0},
    {"stopImmediatePropagation", stop_immediate_propagation, 0},
    {"preventDefault", prevent_default, 0},
    {"initEvent", init_event, 1},
}};

const std::array<Accessor, 13> EVENT_ACCESSORS{{
    {"type", get_type},
    {"target", get_target},
    {"srcElement", get_target},
    {"currentTarget", get_current_target},
    {"eventPhase", get_event_phase},
    {"bubbles", get_bubbles},
    {"cancelable", get_cancelable},
    {"defaultPrevented", get_default_prevented},
    {"composed", get_composed},
    {"isTrusted", get_is_trusted},
    {"timeStamp", get_time_stamp},
    {"returnValue", get_return_value, set_return_value},
    {"cancelBubble", get_cancel_bubble, set_cancel_bubble},
}};

const std::array<Constant, 4> EVENT_CONSTANTS{{
    {"NONE", 0},
    {"CAPTURING_PHASE", 1},
    {"AT_TARGET", 2},
    {"BUBBLING_PHASE", 3},
}};

const std::array<Accessor, 1> CUSTOM_EVENT_ACCESSORS{{{"detail", get_detail}}};

const std::array<Method, 1> SIGNAL_METHODS{{{"throwIfAborted", throw_if_aborted, 0}}};
const std::array<Accessor, 3> SIGNAL_ACCESSORS{{
    {"aborted", signal_aborted},
    {"reason", signal_reason},
    {"onabort", get_onabort, set_onabort},
}};
const std::array<StaticMethod, 3> SIGNAL_STATICS{{
    {"abort", signal_abort_static, 0},
    {"timeout", signal_timeout, 1},
    {"any", signal_any, 1},
}};

const std::array<Method, 1> CONTROLLER_METHODS{{{"abort", controller_abort, 0}}};
const std::array<Accessor, 1> CONTROLLER_ACCESSORS{{{"signal", controller_signal}}};

// A DOMException for engines without one: an Error whose name and legacy code come from its
// arguments, computed at construction so that nothing a script replaces later changes them.
constexpr std::string_view DOM_EXCEPTION_SOURCE = R"((() => {
  const codeOf = (name) => {
    switch (name) {
      case 'IndexSizeError': return 1;
      case 'HierarchyRequestError': return 3;
      case 'WrongDocumentError': return 4;
      case 'InvalidCharacterError': return 5;
      case 'NoModificationAllowedError': return 7;
      case 'NotFoundError': return 8;
      case 'NotSupportedError': return 9;
      case 'InvalidStateError': return 11;
      case 'SyntaxError': return 12;
      case 'InvalidModificationError': return 13;
      case 'NamespaceError': return 14;
      case 'InvalidAccessError': return 15;
      case 'TypeMismatchError': return 17;
      case 'SecurityError': return 18;
      case 'NetworkError': return 19;
      case 'AbortError': return 20;
      case 'URLMismatchError': return 21;
      case 'QuotaExceededError': return 22;
      case 'TimeoutError': return 23;
      case 'InvalidNodeTypeError': return 24;
      case 'DataCloneError': return 25;
      default: return 0;
    }
  };
  class DOMException extends Error {
    #name;
    #code;
    constructor(message = '', name = 'Error') {
      super(message);
      this.#name = `${name}`;
      this.#code = codeOf(this.#name);
    }
    get name() { return this.#name; }
    get code() { return this.#code; }
  }
  Object.defineProperty(DOMException.prototype, Symbol.toStringTag, { value: 'DOMException', configurable: true });
  return DOMException;
})())";

}  // namespace

std::span<const Spec> classes() {
    static const std::array<Spec, 5> specs{{
        {ClassIndex::EventTarget, std::nullopt, "EventTarget", TARGET_METHODS, {}, {}, {}, target_constructor, 0, true},
        {ClassIndex::Event, std::nullopt, "Event", EVENT_METHODS, EVENT_ACCESSORS, {}, EVENT_CONSTANTS, event_constructor, 1,
         true},
        {ClassIndex::CustomEvent, ClassIndex::Event, "CustomEvent", {}, CUSTOM_EVENT_ACCESSORS, {}, {},
         custom_event_constructor, 1, true},
        {ClassIndex::AbortSignal, ClassIndex::EventTarget, "AbortSignal", SIGNAL_METHODS, SIGNAL_ACCESSORS,
         SIGNAL_STATICS, {}, nullptr, 0, true},
        {ClassIndex::AbortController, std::nullopt, "AbortController", CONTROLLER_METHODS, CONTROLLER_ACCESSORS, {}, {},
         controller_constructor, 0, true},
    }};
    return specs;
}

Result<void> install_dom_exception(JSContext* ctx) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    JSAtom atom = JS_NewAtom(ctx, "DOMException");
    const int present = JS_HasProperty(ctx, global.get(), atom);
    JS_FreeAtom(ctx, atom);
    if (present < 0) return js::thrown();
    if (present) return {};
    V ctor = V::take(ctx, JS_Eval(ctx, DOM_EXCEPTION_SOURCE.data(), DOM_EXCEPTION_SOURCE.size(), "<DOMException>",
                                  JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT));
    if (ctor.is_exception()) return js::thrown();
    if (!js::define_property(ctx, global.get(), "DOMException", std::move(ctor), false)) return js::thrown();
    return {};
}

// --- Records ---

void Event::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(target.get());
    mark(current_target.get());
    mark(detail.get());
}

void Target::trace(const std::function<void(JSValueConst)>& mark) const {
    for (const Listener& l : listeners) mark(l.callback.get());
    for (const auto& [name, value] : handlers) mark(value.get());
}

void Target::set_handler(JSContext* ctx, std::string_view name, JSValueConst value) {
    for (auto it = handlers.begin(); it != handlers.end(); ++it) {
        if (it->first != name) continue;
        if (JS_IsObject(value)) {
            it->second = V::dup(ctx, value);
            return;
        }
        handlers.erase(it);
        for (auto l = listeners.begin(); l != listeners.end(); ++l) {
            if (l->type == name && l->callback.is_undefined()) {
                *l->removed = true;
                listeners.erase(l);
                break;
            }
        }
        return;
    }
    if (!JS_IsObject(value)) return;
    handlers.emplace_back(std::string(name), V::dup(ctx, value));
    add(Listener{std::string(name), std::make_shared<bool>(false), V(), false, false, false});
}

JSValue Target::handler(JSContext* ctx, std::string_view name) const {
    for (const auto& [n, value] : handlers)
        if (n == name) return JS_DupValue(ctx, value.get());
    return JS_NULL;
}

bool Target::add(Listener listener) {
    if (!listener.callback.is_object()) {
        listeners.push_back(std::move(listener));
        return true;
    }
    Key key{listener.type, JS_VALUE_GET_PTR(listener.callback.get()), listener.capture};
    if (m_registered.contains(key)) return false;
    listeners.push_back(std::move(listener));
    m_registered.emplace(std::move(key), std::prev(listeners.end()));
    return true;
}

void Target::remove(std::string_view type, JSValueConst callback, bool capture) {
    if (!JS_IsObject(callback)) return;
    auto found = m_registered.find(Key{std::string(type), JS_VALUE_GET_PTR(callback), capture});
    if (found == m_registered.end()) return;
    *found->second->removed = true;
    listeners.erase(found->second);
    m_registered.erase(found);
}

Signal::~Signal() {
    if (!self) return;
    self->alive = false;
    for (const std::weak_ptr<size_t>& counter : self->dead_counters)
        if (std::shared_ptr<size_t> dead = counter.lock()) ++*dead;
}

void Signal::trace(const std::function<void(JSValueConst)>& mark) const {
    events.trace(mark);
    mark(reason.get());
    for (const auto& [id, function] : algorithms) mark(function.get());
    for (const V& s : sources) mark(s.get());
}

void Controller::trace(const std::function<void(JSValueConst)>& mark) const { mark(signal.get()); }

// --- Native operations ---

std::unique_ptr<Event> new_event_data(JSContext* ctx, std::string type, bool bubbles, bool cancelable, bool composed) {
    auto record = std::make_unique<Event>();
    record->type = std::move(type);
    record->bubbles = bubbles;
    record->cancelable = cancelable;
    record->composed = composed;
    // The performance clock; anything missing or failing gives 0.
    [&] {
        V global = V::take(ctx, JS_GetGlobalObject(ctx));
        Result<V> performance = js::get(ctx, global.get(), "performance");
        if (!performance || !performance->is_object()) return;
        Result<V> now = js::get(ctx, performance->get(), "now");
        if (!now || !JS_IsFunction(ctx, now->get())) return;
        Result<V> value = js::call(ctx, now->get(), performance->get());
        if (!value) return;
        auto [failed, ms] = js::to_number(ctx, value->get());
        if (!failed) record->time_stamp = ms;
    }();
    JS_FreeValue(ctx, JS_GetException(ctx));
    return record;
}

Result<V> trusted(JSContext* ctx, std::string_view type) {
    std::unique_ptr<Event> record = new_event_data(ctx, std::string(type), false, false, false);
    record->is_trusted = true;
    return instance(ctx, JS_UNDEFINED, ClassIndex::Event, std::move(record));
}

Result<Dispatched> dispatch(JSContext* ctx, JSValueConst target_value, JSValueConst event_value) {
    struct Entry {
        V callback;
        bool capture;
        bool once;
        bool passive;
        std::shared_ptr<bool> removed;
    };
    std::vector<Entry> snapshot;
    std::string type;
    {
        auto event = data<Event>(ctx, event_value, EVENT);
        if (!event) return js::thrown();
        if ((*event)->dispatching) {
            event->release();
            throw_already_dispatching(ctx);
            return js::thrown();
        }
        auto target = role<Target>(ctx, target_value, TARGET);
        if (!target) return js::thrown();
        Event& e = **event;
        e.dispatching = true;
        e.target = V::dup(ctx, target_value);
        e.current_target = V::dup(ctx, target_value);
        e.phase = 2;
        type = e.type;
        for (const Listener& l : (*target)->listeners)
            if (l.type == type) snapshot.push_back(Entry{l.callback.copy(), l.capture, l.once, l.passive, l.removed});
    }
    bool stopped_by_engine = false;
    for (const bool capture_pass : {true, false}) {
        bool end = false;
        for (Entry& entry : snapshot) {
            if (entry.capture != capture_pass || *entry.removed) continue;
            V callable;
            {
                auto target = role<Target>(ctx, target_value, TARGET);
                if (!target) {
                    // The target is busy in a native operation further up; the listener is reported as failed.
                    if (!report_or_stop(ctx)) {
                        stopped_by_engine = true;
                        end = true;
                        break;
                    }
                    continue;
                }
                if (entry.once) (*target)->remove(type, entry.callback.get(), entry.capture);
                if (entry.callback.is_undefined()) {
                    callable = V::take(ctx, (*target)->handler(ctx, type));
                } else {
                    callable = entry.callback.copy();
                }
            }
            {
                auto event = data<Event>(ctx, event_value, EVENT);
                if (event) (*event)->in_passive_listener = entry.passive;
                else JS_FreeValue(ctx, JS_GetException(ctx));
            }
            bool failed = false;
            if (JS_IsFunction(ctx, callable.get())) {
                failed = !js::call(ctx, callable.get(), target_value, std::span<const JSValueConst>(&event_value, 1));
            } else if (callable.is_object()) {
                Result<V> handle = js::get(ctx, callable.get(), "handleEvent");
                if (!handle) {
                    failed = true;
                } else if (!JS_IsFunction(ctx, handle->get())) {
                    js::type_error(ctx, "handleEvent is not a function");
                    failed = true;
                } else {
                    failed = !js::call(ctx, handle->get(), callable.get(), std::span<const JSValueConst>(&event_value, 1));
                }
            }
            if (failed && !report_or_stop(ctx)) stopped_by_engine = true;
            {
                auto event = data<Event>(ctx, event_value, EVENT);
                if (event) {
                    (*event)->in_passive_listener = false;
                    end = (*event)->stop_immediate_propagation;
                } else {
                    JS_FreeValue(ctx, JS_GetException(ctx));
                }
            }
            if (stopped_by_engine) end = true;
            if (end) break;
        }
        if (end) break;
    }
    V pending;
    if (stopped_by_engine) pending = js::take_exception(ctx);
    bool canceled = false;
    {
        auto event = data<Event>(ctx, event_value, EVENT);
        if (!event) return js::thrown();
        Event& e = **event;
        e.dispatching = false;
        e.phase = 0;
        e.current_target = V();
        e.stop_propagation = false;
        e.stop_immediate_propagation = false;
        canceled = e.canceled;
    }
    if (stopped_by_engine) {
        JS_Throw(ctx, pending.release());
        return js::thrown();
    }
    return canceled ? Dispatched::Canceled : Dispatched::NotCanceled;
}

Result<V> new_signal(JSContext* ctx) { return instance(ctx, JS_UNDEFINED, ClassIndex::AbortSignal, std::make_unique<Signal>()); }

bool is_signal(JSContext* ctx, JSValueConst value) { return is<Signal>(ctx, value); }

Result<void> abort(JSContext* ctx, JSValueConst signal_value, JSValueConst reason_value) {
    V reason;
    if (JS_IsUndefined(reason_value)) {
        Result<V> made = js::dom_exception(ctx, "signal is aborted without reason", "AbortError");
        if (!made) return js::thrown();
        reason = std::move(*made);
    } else {
        reason = V::dup(ctx, reason_value);
    }
    std::vector<V> followers;
    {
        auto signal = data<Signal>(ctx, signal_value, SIGNAL);
        if (!signal) return js::thrown();
        if ((*signal)->aborted) return {};
        (*signal)->aborted = true;
        (*signal)->reason = reason.copy();
        std::vector<std::shared_ptr<WeakCell>> dependents = std::move((*signal)->dependents);
        (*signal)->dependents.clear();
        for (const std::shared_ptr<WeakCell>& cell : dependents) {
            if (!cell->alive) continue;
            V dependent = V::dup(ctx, cell->object);
            auto follower = data<Signal>(ctx, dependent.get(), SIGNAL);
            if (!follower) return js::thrown();
            if ((*follower)->aborted) continue;
            (*follower)->aborted = true;
            (*follower)->reason = reason.copy();
            follower->release();
            followers.push_back(std::move(dependent));
        }
    }
    if (!run_abort_steps(ctx, signal_value)) return js::thrown();
    for (const V& follower : followers)
        if (!run_abort_steps(ctx, follower.get())) return js::thrown();
    return {};
}

Result<void> run_abort_steps(JSContext* ctx, JSValueConst signal_value) {
    std::vector<std::pair<uint32_t, V>> algorithms;
    {
        auto signal = data<Signal>(ctx, signal_value, SIGNAL);
        if (!signal) return js::thrown();
        algorithms = std::move((*signal)->algorithms);
        (*signal)->algorithms.clear();
    }
    for (const auto& [id, function] : algorithms) {
        Result<V> done = js::call(ctx, function.get(), JS_UNDEFINED);
        if (!done && !report_or_stop(ctx)) return js::thrown();
    }
    Result<V> event = trusted(ctx, "abort");
    if (!event) return js::thrown();
    if (!dispatch(ctx, signal_value, event->get())) return js::thrown();
    return {};
}

AlgorithmAdded add_algorithm(JSContext* ctx, JSValueConst signal_value, V function) {
    if (!is_signal(ctx, signal_value)) return {AlgorithmAdded::NotASignal};
    auto signal = data<Signal>(ctx, signal_value, SIGNAL);
    if (!signal) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return {AlgorithmAdded::NotASignal};
    }
    if ((*signal)->aborted) return {AlgorithmAdded::AlreadyAborted};
    const uint32_t id = ++(*signal)->next_algorithm_id;
    (*signal)->algorithms.emplace_back(id, std::move(function));
    return {AlgorithmAdded::Added, id};
}

void remove_algorithm(JSContext* ctx, JSValueConst signal_value, uint32_t id) {
    V released;
    {
        auto signal = data<Signal>(ctx, signal_value, SIGNAL);
        if (!signal) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return;
        }
        auto& list = (*signal)->algorithms;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->first == id) {
                released = std::move(it->second);
                list.erase(it);
                break;
            }
        }
    }
}

}  // namespace kiv_js::web::event
