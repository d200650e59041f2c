#include "kiv-js/components/components.h"

#include "kiv-js/classes/call_host.h"
#include "kiv-js/classes/classes.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/dom/flow.h"
#include "kiv-js/dom/insert.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv_js::components {

namespace {

namespace wjs = kiv_js::web::js;
namespace component = kiv_core::element::component;
using component::ComponentSpec;
using component::PropKind;
using wjs::Result;
using wjs::V;

// The view props a component node takes through the element store's own prop application.
constexpr std::array<std::string_view, 12> VIEW_PROPS{
    "class",       "classList", "style",    "activeStyle", "hoverStyle", "focusStyle", "focusWithinStyle",
    "focusVisibleStyle", "disabledStyle", "testID", "tooltip", "onLayout",
};

// The spec of a component function's index; a function past the list cannot be made.
std::shared_ptr<const ComponentSpec> spec_of(JSContext* ctx, JSValueConst index) {
    Components* record = of(ctx);
    int32_t at = -1;
    if (JS_VALUE_GET_TAG(index) == JS_TAG_INT) at = JS_VALUE_GET_INT(index);
    if (!record || at < 0 || size_t(at) >= record->specs.size()) return nullptr;
    return record->specs[size_t(at)];
}

Result<V> get(JSContext* ctx, JSValueConst value, std::string_view name) {
    if (!JS_IsObject(value)) return V();
    return wjs::get(ctx, value, name);
}

Result<bool> has(JSContext* ctx, JSValueConst value, std::string_view name) {
    if (!JS_IsObject(value)) return false;
    JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
    if (atom == JS_ATOM_NULL) return wjs::thrown();
    const int found = JS_HasProperty(ctx, value, atom);
    JS_FreeAtom(ctx, atom);
    if (found < 0) return wjs::thrown();
    return found > 0;
}

// A function reading one prop of the props object each time it runs.
Result<V> prop_reader(JSContext* ctx, JSValueConst props, std::string_view name) {
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, props));
    auto text = wjs::string(ctx, name);
    if (!text) return wjs::thrown();
    captured.push_back(std::move(*text));
    return wjs::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, wjs::Args) -> Result<V> {
        auto key = wjs::to_string(cx, c[1].get());
        if (!key) return wjs::thrown();
        return get(cx, c[0].get(), *key);
    });
}

bool is_uncatchable_pending(JSContext* ctx, std::optional<V>& first) {
    V error = wjs::take_exception(ctx);
    if (wjs::is_uncatchable(ctx, error.get())) {
        JS_Throw(ctx, error.release());
        return true;
    }
    if (!first) first = std::move(error);
    return false;
}

// Keeps the instance's props in step with the props object: a name whose value changed (by
// strict equality) since the last run is sent; the others cost one read.
Result<V> props_run(JSContext* ctx, std::span<V> c) {
    const JSValueConst node = c[0].get(), props = c[1].get(), previous = c[2].get();
    auto spec = spec_of(ctx, c[3].get());
    if (!spec) return V();
    std::vector<std::pair<std::string_view, const component::PropSpec*>> names;
    for (const auto& p : spec->props)
        if (p.kind == PropKind::Value && p.decode) names.emplace_back(p.name, &p);
    for (std::string_view name : VIEW_PROPS) names.emplace_back(name, nullptr);
    std::optional<V> first;
    dom::Dom* store = dom::of(ctx);
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& [name, prop] = names[i];
        auto value = get(ctx, props, name);
        if (!value) {
            if (is_uncatchable_pending(ctx, first)) return wjs::thrown();
            continue;
        }
        V before = V::take(ctx, JS_GetPropertyUint32(ctx, previous, uint32_t(i)));
        // The array starts empty: the first run sends every prop that is not undefined.
        if (reactive::strict_equal(ctx, value->get(), before.get())) continue;
        if (!dom::data_of(node)) {
            // A node that carries nothing any more sends nothing.
        } else if (!prop) {
            if (!dom::set_prop(ctx, node, name, value->get(), before.get()))
                if (is_uncatchable_pending(ctx, first)) return wjs::thrown();
        } else {
            bool send = true;
            if (!value->is_undefined()) {
                const classes::CallHost host(ctx);
                auto decoded = prop->decode(host.in(classes::raw_of(value->get())));
                if (host.thrown()) {
                    send = false;
                    if (is_uncatchable_pending(ctx, first)) return wjs::thrown();
                } else if (!decoded) {
                    send = false;
                    if (store) store->warn(fmt::format("{}.{}: {}", spec->name, name, decoded.error().message()));
                }
            }
            if (send && !dom::set_prop(ctx, node, fmt::format("${}", name), value->get(), before.get()))
                if (is_uncatchable_pending(ctx, first)) return wjs::thrown();
        }
        if (JS_DefinePropertyValueUint32(ctx, previous, uint32_t(i), value->release(), JS_PROP_C_W_E) < 0)
            if (is_uncatchable_pending(ctx, first)) return wjs::thrown();
    }
    if (first) {
        JS_Throw(ctx, first->release());
        return wjs::thrown();
    }
    return V();
}

// The node's native events: each goes to the handler prop its name gives, read at this moment.
Result<V> on_native_event(JSContext* ctx, std::span<V> c, wjs::Args args) {
    const JSValueConst props = c[0].get();
    auto name_value = get(ctx, args[0], "name");
    if (!name_value) return wjs::thrown();
    auto name = wjs::to_string(ctx, name_value->get());
    if (!name) return wjs::thrown();
    // Reserved requests of the instance have no user handler.
    if (!name->empty() && name->front() == '$') return V();
    auto data = get(ctx, args[0], "data");
    if (!data) return wjs::thrown();
    auto handler = get(ctx, props, handler_name(*name));
    if (!handler) return wjs::thrown();
    if (!JS_IsFunction(ctx, handler->get())) return V();
    const std::array<JSValueConst, 1> call_args{data->get()};
    return wjs::call(ctx, handler->get(), JS_UNDEFINED, call_args);
}

// One method of the api object: decodes its arguments and queues the call on the component's
// node; with a declared result the engine's answer settles the promise it returns.
JSValue call_method(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) {
    const dom::NodeData* node = dom::data_of(data[0]);
    auto spec = spec_of(ctx, data[1]);
    const int32_t method = JS_VALUE_GET_TAG(data[2]) == JS_TAG_INT ? JS_VALUE_GET_INT(data[2]) : -1;
    if (!node || !spec || method < 0 || size_t(method) >= spec->methods.size()) return JS_UNDEFINED;
    const component::MethodSpec& m = spec->methods[size_t(method)];
    if (!m.call) return JS_UNDEFINED;
    const uint32_t id = node->id;
    const std::string display = spec->name;
    classes::CallHost host(ctx, argc, argv, JS_UNDEFINED, JS_UNDEFINED);
    return host.send(m.result.has_value(), [&]() -> tl::expected<classes::CallBody, kiv_core::element::Thrown> {
        auto op = m.call(host);
        if (!op) {
            kiv_core::element::Thrown error = std::move(op.error());
            // A bad argument names the component it was given to.
            if (error.form() == kiv_core::element::system::JsError::Form::TypeError)
                error = kiv_core::element::Thrown::type_error(display + "." + error.message());
            return tl::unexpected(std::move(error));
        }
        return classes::CallBody(kiv_core::element::call::NativeOp::Method{id, std::move(*op)});
    });
}

Result<V> method_api(JSContext* ctx, JSValueConst node, const ComponentSpec& spec, JSValueConst index) {
    V api = V::take(ctx, JS_NewObject(ctx));
    if (api.is_exception()) return wjs::thrown();
    if (wjs::define(ctx, api.get(), "node", V::dup(ctx, node), true)) return wjs::thrown();
    for (size_t i = 0; i < spec.methods.size(); ++i) {
        const component::MethodSpec& m = spec.methods[i];
        JSValueConst data[3] = {node, index, JS_NewInt32(ctx, int32_t(i))};
        V function = V::take(ctx, JS_NewCFunctionData(ctx, call_method, int(std::min<size_t>(m.args.size(), 255)), 0, 3, data));
        if (function.is_exception()) return wjs::thrown();
        if (wjs::define(ctx, api.get(), m.name, std::move(function), true)) return wjs::thrown();
    }
    return api;
}

JSValue render(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) {
    auto spec = spec_of(ctx, data[0]);
    if (!spec) return JS_ThrowInternalError(ctx, "a component function past its table");
    const JSValueConst props = argc >= 1 ? argv[0] : JS_UNDEFINED;
    auto made = dom::create_element(ctx, kiv_core::ops::Tag::View);
    if (!made) return JS_EXCEPTION;
    const V node = std::move(*made);
    auto type_name = wjs::string(ctx, spec->type_name);
    if (!type_name) return JS_EXCEPTION;
    if (!dom::set_prop(ctx, node.get(), "component", type_name->get(), JS_UNDEFINED)) return JS_EXCEPTION;

    // Slots: content the instance places, each in its own view.
    V marker;
    for (const auto& p : spec->props) {
        if (p.kind != PropKind::Slot) continue;
        auto present = has(ctx, props, p.name);
        if (!present) return JS_EXCEPTION;
        if (!*present) continue;
        auto slot = dom::create_element(ctx, kiv_core::ops::Tag::View);
        if (!slot) return JS_EXCEPTION;
        auto slot_name = wjs::string(ctx, p.name);
        if (!slot_name) return JS_EXCEPTION;
        if (!dom::set_prop(ctx, slot->get(), "componentSlot", slot_name->get(), JS_UNDEFINED)) return JS_EXCEPTION;
        auto reader = prop_reader(ctx, props, p.name);
        if (!reader) return JS_EXCEPTION;
        if (!dom::insert_dynamic(ctx, slot->get(), reader->get(), JS_UNDEFINED)) return JS_EXCEPTION;
        if (!dom::append(ctx, node.get(), slot->get())) return JS_EXCEPTION;
        if (marker.is_undefined()) marker = std::move(*slot);
    }

    // The api object of the component's methods.
    V api;
    if (!spec->methods.empty()) {
        auto made_api = method_api(ctx, node.get(), *spec, data[0]);
        if (!made_api) return JS_EXCEPTION;
        api = std::move(*made_api);
    }

    // The events the props handle; only these reach the script.
    std::vector<std::string> handled;
    for (const auto& e : spec->events) {
        auto present = has(ctx, props, handler_name(e.name));
        if (!present) return JS_EXCEPTION;
        if (*present) handled.push_back(e.name);
    }
    const uint32_t id = dom::data_of(node.get())->id;
    if (!handled.empty()) {
        Components* record = of(ctx);
        if (record) record->handled.insert_or_assign(id, std::move(handled));
        if (reactive::has_owner(ctx)) {
            std::vector<V> captured;
            captured.push_back(V::take(ctx, JS_NewUint32(ctx, id)));
            auto forget = wjs::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, wjs::Args) -> Result<V> {
                uint32_t gone = 0;
                JS_ToUint32(cx, &gone, c[0].get());
                if (Components* r = of(cx)) r->handled.erase(gone);
                return V();
            });
            if (!forget) return JS_EXCEPTION;
            reactive::add_cleanup(ctx, forget->release());
        }
        std::vector<V> captured;
        captured.push_back(V::dup(ctx, props));
        auto handler = wjs::closure(ctx, std::move(captured), on_native_event, "onNativeEvent", 1);
        if (!handler) return JS_EXCEPTION;
        if (!dom::set_event(ctx, node.get(), kiv_core::ops::EventKind::NativeEvent, handler->get())) return JS_EXCEPTION;
    }

    // Props in step with the instance.
    {
        std::vector<V> captured;
        captured.push_back(node.copy());
        captured.push_back(V::dup(ctx, props));
        captured.push_back(V::take(ctx, JS_NewArray(ctx)));
        captured.push_back(V::dup(ctx, data[0]));
        if (captured[2].is_exception()) return JS_EXCEPTION;
        if (!dom::render_effect_of(ctx, std::move(captured),
                                   [](JSContext* cx, std::span<V> c, wjs::Args) { return props_run(cx, c); }))
            return JS_EXCEPTION;
    }

    // The ref receives the api object, or the node of a component without methods.
    auto ref = get(ctx, props, "ref");
    if (!ref) return JS_EXCEPTION;
    if (!ref->is_undefined() && !JS_IsNull(ref->get()))
        if (!dom::apply_ref(ctx, ref->get(), api.is_undefined() ? node.get() : api.get())) return JS_EXCEPTION;

    // Children come first, then slot views.
    const bool takes_children = spec->takes_children();
    auto has_children = has(ctx, props, "children");
    if (!has_children) return JS_EXCEPTION;
    if (takes_children && *has_children) {
        auto reader = prop_reader(ctx, props, "children");
        if (!reader) return JS_EXCEPTION;
        if (!dom::insert_dynamic(ctx, node.get(), reader->get(), marker.get())) return JS_EXCEPTION;
    }
    return reactive::finish(ctx, node.copy().release());
}

}  // namespace

Components* of(JSContext* ctx) {
    state::State* st = state::of(ctx);
    if (!st) return nullptr;
    if (!st->components) st->components = std::make_shared<Components>();
    return st->components.get();
}

std::string handler_name(std::string_view event) { return component::handler_name(event); }

JSValue component(JSContext* ctx, std::shared_ptr<const ComponentSpec> spec,
                  const kiv_core::element::module::ModuleSpec* module) {
    Components* record = of(ctx);
    if (!record) return JS_ThrowInternalError(ctx, "the component bridge is not installed in this context");
    if (record->specs.size() >= size_t(INT32_MAX)) return JS_ThrowRangeError(ctx, "too many component functions");
    const std::string display = spec->name;
    record->specs.push_back(std::move(spec));
    JSValueConst data[1] = {JS_NewInt32(ctx, int32_t(record->specs.size() - 1))};
    V function = V::take(ctx, JS_NewCFunctionData(ctx, render, 1, 0, 1, data));
    if (function.is_exception()) return JS_EXCEPTION;
    auto name = wjs::string(ctx, display);
    if (!name) return JS_EXCEPTION;
    JS_DefinePropertyValueStr(ctx, function.get(), "name", name->release(), JS_PROP_CONFIGURABLE);
    if (module)
        if (auto* table = modules::table_of(ctx); table && table->makers() &&
                                                   table->makers()->add_functions(ctx, function.get(), *module))
            return JS_EXCEPTION;
    return function.release();
}

bool delivers(JSContext* ctx, uint32_t node, std::string_view name) {
    Components* record = of(ctx);
    if (!record) return true;
    auto found = record->handled.find(node);
    if (found == record->handled.end()) return true;
    return std::find(found->second.begin(), found->second.end(), name) != found->second.end();
}

}  // namespace kiv_js::components
