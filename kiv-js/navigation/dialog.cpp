// `Dialog`: a modal host node shown while "open" allows it and the user has not closed it, with an
// optional backdrop and a content part that slides in over a backdrop unless motion is reduced.

#include "kiv-js/navigation/navigation.h"

#include "kiv-js/animated/animated.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/dom/flow.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/env/env.h"
#include "kiv-js/reactive/graph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace kiv_js::navigation {

namespace {

namespace js = web::js;
namespace rx = reactive;
using kiv_core::ops::EventKind;
using kiv_core::ops::Tag;

// Props the dialog reads itself; every other prop goes onto the `Modal` node.
const std::vector<std::string>& dialog_excluded() {
    static const std::vector<std::string> names{
        "children",       "open",          "animation", "role",    "class",   "style",    "backdropClass",
        "backdropStyle", "backdropTestID", "onInsets",  "onOpen",  "onClose", "onCancel", "onOpenChange"};
    return names;
}

constexpr double SLIDE_MS = 320;

bool nullish(JSValueConst v) { return JS_IsUndefined(v) || JS_IsNull(v); }

// props[name] when props is an object; undefined otherwise.
Result<V> dialog_prop(JSContext* ctx, JSValueConst props, std::string_view name) {
    if (!JS_IsObject(props)) return V();
    return js::get(ctx, props, name);
}

// Reads with the reactive listener cleared, so that the caller's computation does not subscribe.
class Untracked {
public:
    explicit Untracked(JSContext* ctx) : m_graph(rx::graph_of(ctx)) {
        if (m_graph) m_listener = std::exchange(m_graph->listener, kiv_core::reactive::NO_ROW);
    }
    ~Untracked() {
        if (m_graph) m_graph->listener = m_listener;
    }
    Untracked(const Untracked&) = delete;
    Untracked& operator=(const Untracked&) = delete;

private:
    rx::JsGraph* m_graph;
    kiv_core::reactive::Row m_listener = kiv_core::reactive::NO_ROW;
};

Result<bool> has_backdrop_now(JSContext* ctx, JSValueConst props) {
    auto cls = dialog_prop(ctx, props, "backdropClass");
    if (!cls) return js::thrown();
    if (!nullish(cls->get())) return true;
    auto style = dialog_prop(ctx, props, "backdropStyle");
    if (!style) return js::thrown();
    return !nullish(style->get());
}

// Whether the content slides in: over a backdrop, with the default or "slide" animation, no
// translate of its own, and motion not reduced.
Result<bool> slides_popup(JSContext* ctx, JSValueConst props) {
    auto backdrop = has_backdrop_now(ctx, props);
    if (!backdrop) return js::thrown();
    if (!*backdrop) return false;
    auto animation = dialog_prop(ctx, props, "animation");
    if (!animation) return js::thrown();
    if (!nullish(animation->get())) {
        auto text = js::to_string(ctx, animation->get());
        if (!text) return js::thrown();
        if (*text != "slide") return false;
    }
    auto style = dialog_prop(ctx, props, "style");
    if (!style) return js::thrown();
    if (style->is_object()) {
        auto translate = js::get(ctx, style->get(), "translate");
        if (!translate) return js::thrown();
        if (!nullish(translate->get())) return false;
    }
    return !env::reduce_motion(ctx);
}

// A close attempt: "onCancel" always hears it; the reason's gate and the latch may refuse it; else
// "onOpenChange" hears of it and the dialog latches shut, in one batch.
Result<V> close_attempt(JSContext* ctx, JSValueConst props, JSValueConst latch, JSValueConst counter, CloseReason reason) {
    auto on_cancel = dialog_prop(ctx, props, "onCancel");
    if (!on_cancel) return js::thrown();
    if (JS_IsFunction(ctx, on_cancel->get()))
        if (!js::call(ctx, on_cancel->get(), JS_UNDEFINED)) return js::thrown();
    auto gate = dialog_prop(ctx, props, gate_of(reason));
    if (!gate) return js::thrown();
    if (JS_IsBool(gate->get()) && !JS_ToBool(ctx, gate->get())) return V();
    auto closed = js::get(ctx, latch, "closed");
    if (!closed) return js::thrown();
    if (JS_IsBool(closed->get()) && JS_ToBool(ctx, closed->get())) return V();

    rx::JsGraph* g = rx::graph_of(ctx);
    if (!g) return V();
    V failure;
    const bool ok = g->run_updates(false, [&] {
        auto change = dialog_prop(ctx, props, "onOpenChange");
        if (!change) {
            failure = js::take_exception(ctx);
            return false;
        }
        if (JS_IsFunction(ctx, change->get())) {
            V event = V::take(ctx, JS_NewObject(ctx));
            auto reason_text = js::string(ctx, reason_name(reason));
            if (event.is_exception() || !reason_text ||
                !js::define_property(ctx, event.get(), "open", V::take(ctx, JS_FALSE), true) ||
                !js::define_property(ctx, event.get(), "reason", std::move(*reason_text), true)) {
                failure = js::take_exception(ctx);
                return false;
            }
            JSValueConst call_args[] = {event.get()};
            if (!js::call(ctx, change->get(), JS_UNDEFINED, call_args)) {
                failure = js::take_exception(ctx);
                return false;
            }
        }
        if (JS_SetPropertyStr(ctx, latch, "closed", JS_TRUE) < 0) {
            failure = js::take_exception(ctx);
            return false;
        }
        const std::optional<double> count = rx::peek_number(ctx, counter);
        rx::set_signal(ctx, counter, JS_NewFloat64(ctx, count ? *count + 1 : 1));
        return true;
    });
    if (!ok) {
        JS_Throw(ctx, failure.release());
        return js::thrown();
    }
    JSValue done = rx::finish(ctx, JS_UNDEFINED);
    if (JS_IsException(done)) return js::thrown();
    return V::take(ctx, done);
}

// A native function over (props, latch, counter) that makes a close attempt for one reason, or for
// the reason the platform's "onRequestClose" event names.
Result<V> close_handler(JSContext* ctx, JSValueConst props, JSValueConst latch, JSValueConst counter,
                        std::optional<CloseReason> fixed, std::string_view name) {
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, props));
    captured.push_back(V::dup(ctx, latch));
    captured.push_back(V::dup(ctx, counter));
    captured.push_back(V::take(ctx, JS_NewInt32(ctx, fixed ? int(*fixed) : -1)));
    return js::closure(
        ctx, std::move(captured),
        [](JSContext* cx, std::span<V> c, js::Args args) -> Result<V> {
            int32_t fixed_reason = -1;
            JS_ToInt32(cx, &fixed_reason, c[3].get());
            CloseReason reason = CloseReason::Cancel;
            if (fixed_reason >= 0) {
                reason = CloseReason(fixed_reason);
            } else if (JS_IsObject(args[0])) {
                auto given = js::get(cx, args[0], "reason");
                if (!given) return js::thrown();
                if (JS_IsString(given->get())) {
                    auto text = js::to_string(cx, given->get());
                    if (!text) return js::thrown();
                    if (*text == "swipe")
                        reason = CloseReason::Swipe;
                    else if (*text == "backdropPress")
                        reason = CloseReason::BackdropPress;
                }
            }
            return close_attempt(cx, c[0].get(), c[1].get(), c[2].get(), reason);
        },
        name, 1);
}

// The backdrop: a view over the whole dialog whose press is a close attempt.
Result<V> backdrop_part(JSContext* ctx, JSValueConst props, JSValueConst latch, JSValueConst counter) {
    auto node = dom::create_element(ctx, Tag::View);
    if (!node) return js::thrown();
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, props));
    auto cls = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        auto given = dialog_prop(cx, c[0].get(), "backdropClass");
        if (!given) return js::thrown();
        std::string text = "absolute inset-0 ";
        if (JS_IsString(given->get())) {
            auto more = js::to_string(cx, given->get());
            if (!more) return js::thrown();
            text += *more;
        }
        return js::string(cx, text);
    }, "backdrop_class", 0);
    if (!cls || !dom::bind_prop_with(ctx, node->get(), "class", cls->get())) return js::thrown();
    auto style = read_prop(ctx, props, "backdropStyle");
    if (!style || !dom::bind_prop_with(ctx, node->get(), "style", style->get())) return js::thrown();
    auto test_id = read_prop(ctx, props, "backdropTestID");
    if (!test_id || !dom::bind_prop_with(ctx, node->get(), "testID", test_id->get())) return js::thrown();
    auto press = close_handler(ctx, props, latch, counter, CloseReason::BackdropPress, "backdrop_press");
    if (!press || !dom::set_prop(ctx, node->get(), "onPress", press->get(), JS_UNDEFINED)) return js::thrown();
    if (!dom::set_prop(ctx, node->get(), "focusable", JS_FALSE, JS_UNDEFINED)) return js::thrown();
    return node;
}

// The content part: the caller's class and style (with the slide when sliding) around the children,
// which see the dialog's insets.
Result<V> popup_part(JSContext* ctx, JSValueConst props, JSValueConst insets, bool sliding) {
    auto node = dom::create_element(ctx, Tag::View);
    if (!node) return js::thrown();
    auto cls = read_prop(ctx, props, "class");
    if (!cls || !dom::bind_prop_with(ctx, node->get(), "class", cls->get())) return js::thrown();
    if (sliding) {
        const env::Env* e = env::of(ctx);
        const double height = e ? double(e->current().window_size.height.value) : 0.0;
        const double start = std::isnan(height) ? 1.0 : std::max(height, 1.0);
        auto offset = animated::new_value(ctx, start);
        if (!offset) return js::thrown();
        std::vector<V> captured;
        captured.push_back(V::dup(ctx, props));
        captured.push_back(offset->copy());
        auto slid = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
            auto own = dialog_prop(cx, c[0].get(), "style");
            if (!own) return js::thrown();
            std::vector<V> pair;
            pair.push_back(V::take(cx, JS_NewInt32(cx, 0)));
            pair.push_back(c[1].copy());
            auto translate = js::new_array(cx, std::move(pair));
            if (!translate) return js::thrown();
            V shift = V::take(cx, JS_NewObject(cx));
            if (shift.is_exception() || !js::define_property(cx, shift.get(), "translate", std::move(*translate), true))
                return js::thrown();
            std::vector<V> both;
            both.push_back(std::move(*own));
            both.push_back(std::move(shift));
            return js::new_array(cx, std::move(both));
        }, "slid_style", 0);
        if (!slid || !dom::bind_prop_with(ctx, node->get(), "style", slid->get())) return js::thrown();
        animated::run_timing(ctx, offset->get(), 0.2f, 0.8f, 0.2f, 1.0f, 0.0, SLIDE_MS);
    } else {
        auto style = read_prop(ctx, props, "style");
        if (!style || !dom::bind_prop_with(ctx, node->get(), "style", style->get())) return js::thrown();
    }
    auto children = read_prop(ctx, props, "children");
    if (!children) return js::thrown();
    auto shown = with_insets(ctx, insets, children->get());
    if (!shown || !dom::insert_dynamic(ctx, node->get(), shown->get(), JS_UNDEFINED)) return js::thrown();
    return node;
}

// Builds one shown dialog: the `Modal` node with its props, handlers, backdrop and content.
Result<V> build_dialog(JSContext* ctx, JSValueConst props, JSValueConst latch, JSValueConst counter) {
    auto node = dom::create_element(ctx, Tag::Modal);
    if (!node) return js::thrown();
    const dom::NodeData* data = dom::data_of(node->get());
    if (!data) return tl::unexpected(js::type_error(ctx, "Dialog: no node"));
    const uint32_t id = data->id;
    if (!dom::spread_except(ctx, node->get(), props, dialog_excluded())) return js::thrown();

    auto sliding = slides_popup(ctx, props);
    if (!sliding) return js::thrown();
    if (*sliding) {
        auto fade = js::string(ctx, "fade");
        if (!fade || !dom::set_prop(ctx, node->get(), "animation", fade->get(), JS_UNDEFINED)) return js::thrown();
    } else {
        auto animation = read_prop(ctx, props, "animation");
        if (!animation || !dom::bind_prop_with(ctx, node->get(), "animation", animation->get())) return js::thrown();
    }
    std::vector<V> role_captured;
    role_captured.push_back(V::dup(ctx, props));
    auto role = js::closure(ctx, std::move(role_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        auto given = dialog_prop(cx, c[0].get(), "role");
        if (!given) return js::thrown();
        if (!nullish(given->get())) return given;
        return js::string(cx, "dialog");
    }, "dialog_role", 0);
    if (!role || !dom::bind_prop_with(ctx, node->get(), "role", role->get())) return js::thrown();

    JSValueConst null_arg[] = {JS_NULL};
    V insets_signal = V::take(ctx, rx::signal(ctx, 1, null_arg));
    if (insets_signal.is_exception()) return js::thrown();
    auto insets_reader = read_insets(ctx, insets_signal.get(), false);
    if (!insets_reader) return js::thrown();
    V insets = V::take(ctx, rx::memo(ctx, insets_reader->get(), false));
    if (insets.is_exception()) return js::thrown();
    auto insets_handler = on_insets(ctx, insets_signal.get());
    if (!insets_handler || !dom::set_handler(ctx, id, EventKind::Insets, insets_handler->get())) return js::thrown();

    auto on_show = call_prop(ctx, props, "onOpen");
    if (!on_show || !dom::set_handler(ctx, id, EventKind::Show, on_show->get())) return js::thrown();
    if (!forward(ctx, id, EventKind::Dismiss, props, "onClose")) return js::thrown();
    auto request_close = close_handler(ctx, props, latch, counter, std::nullopt, "onRequestClose");
    if (!request_close || !dom::set_handler(ctx, id, EventKind::RequestClose, request_close->get())) return js::thrown();

    // The backdrop follows its props while the dialog shows.
    std::vector<V> backdrop_captured;
    backdrop_captured.push_back(V::dup(ctx, props));
    auto has_backdrop = js::closure(ctx, std::move(backdrop_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        auto has = has_backdrop_now(cx, c[0].get());
        if (!has) return js::thrown();
        return V::take(cx, JS_NewBool(cx, *has));
    }, "has_backdrop", 0);
    if (!has_backdrop) return js::thrown();
    std::vector<V> part_captured;
    part_captured.push_back(V::dup(ctx, props));
    part_captured.push_back(V::dup(ctx, latch));
    part_captured.push_back(V::dup(ctx, counter));
    auto backdrop = js::closure(ctx, std::move(part_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        return backdrop_part(cx, c[0].get(), c[1].get(), c[2].get());
    }, "backdrop_part", 0);
    if (!backdrop) return js::thrown();
    auto backdrop_child = dom::cond(ctx, has_backdrop->get(), backdrop->get(), JS_UNDEFINED);
    if (!backdrop_child) return js::thrown();
    auto content = popup_part(ctx, props, insets.get(), *sliding);
    if (!content) return js::thrown();
    std::vector<V> children;
    children.push_back(std::move(*backdrop_child));
    children.push_back(std::move(*content));
    auto both = js::new_array(ctx, std::move(children));
    if (!both || !dom::insert_dynamic(ctx, node->get(), both->get(), JS_UNDEFINED)) return js::thrown();
    return node;
}

// One run of the dialog memo: the counter and "open" are its only dependencies.
Result<V> modal_run(JSContext* ctx, JSValueConst props, JSValueConst latch, JSValueConst counter) {
    if (!js::call(ctx, counter, JS_UNDEFINED)) return js::thrown();
    if (JS_IsObject(props)) {
        auto open = js::get(ctx, props, "open");
        if (!open) return js::thrown();
        if (JS_IsBool(open->get()) && !JS_ToBool(ctx, open->get())) {
            if (JS_SetPropertyStr(ctx, latch, "closed", JS_FALSE) < 0) return js::thrown();
            return V::take(ctx, JS_NULL);
        }
    }
    Untracked off(ctx);
    auto closed = js::get(ctx, latch, "closed");
    if (!closed) return js::thrown();
    if (JS_IsBool(closed->get()) && JS_ToBool(ctx, closed->get())) return V::take(ctx, JS_NULL);
    return build_dialog(ctx, props, latch, counter);
}

}  // namespace

JSValue js_dialog(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    V latch = V::take(ctx, JS_NewObject(ctx));
    if (latch.is_exception()) return JS_EXCEPTION;
    JSValueConst zero[] = {JS_NewInt32(ctx, 0)};
    V counter = V::take(ctx, rx::signal(ctx, 1, zero));
    if (counter.is_exception()) return JS_EXCEPTION;
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, args[0]));
    captured.push_back(std::move(latch));
    captured.push_back(std::move(counter));
    auto run = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        return modal_run(cx, c[0].get(), c[1].get(), c[2].get());
    }, "modal_run", 0);
    if (!run) return JS_EXCEPTION;
    return rx::memo(ctx, run->get(), false);
}

}  // namespace kiv_js::navigation
