#include "kiv-js/components/components.h"

#include "kiv-js/classes/call_host.h"
#include "kiv-js/classes/classes.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/dom/flow.h"
#include "kiv-js/dom/insert.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/list/list.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"

#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"
#include "kiv-core/log/log.h"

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

// The props an items list takes from the component's props object.
constexpr std::array<std::string_view, 15> LIST_PROPS{
    "each",   "children",        "keyExtractor",     "stickyHeaderIndices", "initialScrollIndex",
    "initialScrollAtEnd", "onViewableItemsChange", "viewabilityConfig", "refreshing", "onRefresh",
    "onLoadMore", "loadMoreThreshold", "header", "footer", "empty",
};

// The names a component's props object may carry besides its spec's props: the bridge reads these
// itself.
constexpr std::array<std::string_view, 3> BRIDGE_PROPS{"ref", "children", "key"};

// Warns once about each own enumerable string key of the props object that the component does not
// take; such a prop is ignored. Getters are not run.
Result<void> warn_unknown_props(JSContext* ctx, JSValueConst props, const ComponentSpec& spec) {
    dom::Dom* store = dom::of(ctx);
    if (!store || !JS_IsObject(props)) return {};
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &names, &count, props, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
        return wjs::thrown();
    const bool items = spec.items().has_value();
    auto taken = [&](std::string_view name) {
        auto in = [name](const auto& list) { return std::find(list.begin(), list.end(), name) != list.end(); };
        if (in(VIEW_PROPS) || in(BRIDGE_PROPS) || (items && in(LIST_PROPS))) return true;
        if (std::any_of(spec.props.begin(), spec.props.end(), [name](const auto& p) { return p.name == name; }))
            return true;
        // Event handlers are named "on…": only such a name is compared with them.
        return name.starts_with("on") && std::any_of(spec.events.begin(), spec.events.end(), [name](const auto& e) {
                   return handler_name(e.name) == name;
               });
    };
    bool failed = false;
    for (uint32_t i = 0; i < count && !failed; ++i) {
        // Read with its length: a key may hold a NUL.
        JSValue key = JS_AtomToString(ctx, names[i].atom);
        size_t length = 0;
        const char* text = JS_IsException(key) ? nullptr : JS_ToCStringLen(ctx, &length, key);
        JS_FreeValue(ctx, key);
        if (!text) {
            failed = true;
            break;
        }
        const std::string_view name(text, length);
        if (!taken(name)) store->warn(fmt::format("{}: {}", spec.name, component::unknown_prop(name).message()));
        JS_FreeCString(ctx, text);
    }
    for (uint32_t i = 0; i < count; ++i) JS_FreeAtom(ctx, names[i].atom);
    js_free(ctx, names);
    if (failed) return wjs::thrown();
    return {};
}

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

// The owner's cleanup: the reactive state of everything still rendered under the table goes.
Result<V> dispose_renders(JSContext* ctx, std::span<V> c, wjs::Args) {
    const JSValueConst table = c[0].get();
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &names, &count, table, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
        return wjs::thrown();
    std::vector<uint32_t> rows;
    rows.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        V entry = V::take(ctx, JS_GetProperty(ctx, table, names[i].atom));
        V row_value = entry.is_object() ? V::take(ctx, JS_GetPropertyUint32(ctx, entry.get(), 1)) : V();
        uint32_t row = 0;
        if (row_value.is_undefined() || row_value.is_exception() || JS_ToUint32(ctx, &row, row_value.get()) < 0) {
            JS_FreeValue(ctx, JS_GetException(ctx));
        } else {
            rows.push_back(row);
        }
        JS_DeleteProperty(ctx, table, names[i].atom, 0);
    }
    for (uint32_t i = 0; i < count; ++i) JS_FreeAtom(ctx, names[i].atom);
    js_free(ctx, names);
    for (uint32_t row : rows) reactive::dispose_owner(ctx, row);
    return V();
}

// An object or array that goes over as data: no function, no animated value.
bool plain_data(JSContext* ctx, JSValueConst value) {
    return JS_IsObject(value) && !JS_IsFunction(ctx, value) && !protocol::animated_value(ctx, value);
}

// The JSON a prop's decoder made, when the prop is JSON (absent when the decoder gave null).
std::optional<kiv_core::element::Json> decoded_json(kiv_core::element::call::AnyValue made) {
    if (made.holds<kiv_core::element::Json>()) return std::move(made).take<kiv_core::element::Json>();
    if (made.holds<std::optional<kiv_core::element::Json>>())
        if (auto json = std::move(made).take<std::optional<kiv_core::element::Json>>()) return std::move(*json);
    return std::nullopt;
}

// Keeps the instance's props in step with the props object: a name whose value changed (by
// strict equality) since the last run is sent; the others cost one read.
Result<V> props_run(JSContext* ctx, std::span<V> c) {
    const JSValueConst node = c[0].get(), props = c[1].get(), previous = c[2].get();
    auto spec = spec_of(ctx, c[3].get());
    if (!spec) return V();
    std::vector<std::pair<std::string_view, const component::PropSpec*>> names;
    for (const auto& p : spec->props)
        if ((p.kind == PropKind::Value || p.kind == PropKind::Render) && p.decode) names.emplace_back(p.name, &p);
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
        const dom::NodeData* data = dom::data_of(node);
        if (!data) {
            // A node that carries nothing any more sends nothing.
        } else if (!prop) {
            if (!dom::set_prop(ctx, node, name, value->get(), before.get()))
                if (is_uncatchable_pending(ctx, first)) return wjs::thrown();
        } else {
            bool send = true;
            // The rows of a table or a chart go over as the component's own decoding of the
            // script's array, read under the row-data budget: no copy of them through JSON.
            const bool rows = spec->row_data && JS_IsArray(ctx, value->get()) > 0;
            std::optional<kiv_core::element::call::AnyValue> made;
            if (!value->is_undefined()) {
                const classes::CallHost host(ctx, rows ? classes::ROW_DATA_READ_BUDGET : classes::READ_BUDGET);
                auto decoded = kiv_core::element::renderer::decoding_props_of(data->id, [&] {
                    return prop->decode(host.in(classes::raw_of(value->get())));
                });
                if (host.thrown()) {
                    send = false;
                    if (is_uncatchable_pending(ctx, first)) return wjs::thrown();
                } else if (!decoded) {
                    send = false;
                    if (store) store->warn(fmt::format("{}.{}: {}", spec->name, name, decoded.error().message()));
                } else {
                    made = std::move(*decoded);
                }
            }
            // An object or array the component's decoder reads as JSON goes over as the JSON it
            // made, read under that decoder's own limits (a document as deep as the rich editor's
            // model holds), not converted again under the generic ones.
            std::optional<kiv_core::element::Json> json;
            if (made && !rows && plain_data(ctx, value->get())) json = decoded_json(std::move(*made));
            if (send && rows) {
                if (store) {
                    kiv_core::ops::NamedObject named{prop->name, std::move(made)};
                    auto pushed = store->push(ctx, kiv_core::ops::op::SetProp{
                                                       data->id, std::make_shared<const kiv_core::ops::Prop>(
                                                                     kiv_core::ops::prop::HostedProp{std::move(named)})});
                    if (!pushed && is_uncatchable_pending(ctx, first)) return wjs::thrown();
                }
            } else if (send && json) {
                if (!dom::set_component_json(ctx, node, name, value->get(), std::move(*json)))
                    if (is_uncatchable_pending(ctx, first)) return wjs::thrown();
            } else if (send && !dom::set_prop(ctx, node, fmt::format("${}", name), value->get(), before.get())) {
                if (is_uncatchable_pending(ctx, first)) return wjs::thrown();
            }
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

// The data of a component node's native-event handler, in this order.
enum NativeEventData : size_t { EVENT_PROPS, EVENT_CHILDREN, EVENT_RENDERS, EVENT_NODE, EVENT_OWNER_ROW, EVENT_OWNER_GENERATION };

// The separator between a render prop's name and the rendered value's key in a render key.
constexpr char RENDER_KEY_SEPARATOR = '\x1f';

Result<std::optional<std::string>> string_field(JSContext* ctx, JSValueConst data, std::string_view name) {
    auto value = get(ctx, data, name);
    if (!value) return wjs::thrown();
    if (!JS_IsString(value->get())) return std::optional<std::string>();
    auto text = wjs::to_string(ctx, value->get());
    if (!text) return wjs::thrown();
    return std::optional<std::string>(std::move(*text));
}

// Takes the entry of a render key out of the table: its view and the root row that owns it.
Result<std::optional<std::pair<V, uint32_t>>> take_render(JSContext* ctx, JSValueConst table, const std::string& key) {
    auto entry = get(ctx, table, key);
    if (!entry) return wjs::thrown();
    if (!entry->is_object()) return std::optional<std::pair<V, uint32_t>>();
    JSAtom atom = JS_NewAtomLen(ctx, key.data(), key.size());
    if (atom == JS_ATOM_NULL) return wjs::thrown();
    const int deleted = JS_DeleteProperty(ctx, table, atom, 0);
    JS_FreeAtom(ctx, atom);
    if (deleted < 0) return wjs::thrown();
    V view = V::take(ctx, JS_GetPropertyUint32(ctx, entry->get(), 0));
    V row_value = V::take(ctx, JS_GetPropertyUint32(ctx, entry->get(), 1));
    uint32_t row = 0;
    if (view.is_exception() || row_value.is_exception() || JS_ToUint32(ctx, &row, row_value.get()) < 0) return wjs::thrown();
    return std::optional<std::pair<V, uint32_t>>(std::pair<V, uint32_t>(std::move(view), row));
}

// Lets an entry taken from the table go: its owner's reactive state, and its view from the node.
Result<void> drop_render(JSContext* ctx, JSValueConst node, std::pair<V, uint32_t>& entry) {
    reactive::dispose_owner(ctx, entry.second);
    if (!dom::data_of(node) || !dom::data_of(entry.first.get())) return {};
    if (!dom::remove_child(ctx, node, entry.first.get())) return wjs::thrown();
    return {};
}

// The component node's object, when the store still holds it.
V node_object(JSContext* ctx, JSValueConst id_value) {
    uint32_t id = 0;
    if (JS_ToUint32(ctx, &id, id_value) < 0) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return V();
    }
    return dom::node_value(ctx, id);
}

// The instance asks for a value to be rendered by a render prop under a key: a view holding what
// the prop's function made takes the key's place; the view it replaces goes once the new one is in.
Result<void> render_request(JSContext* ctx, std::span<V> c, JSValueConst data) {
    auto prop = string_field(ctx, data, "prop");
    if (!prop) return wjs::thrown();
    auto key = string_field(ctx, data, "key");
    if (!key) return wjs::thrown();
    if (!*prop || !*key) return {};
    auto function = get(ctx, c[EVENT_PROPS].get(), **prop);
    if (!function) return wjs::thrown();
    if (!JS_IsFunction(ctx, function->get())) return {};
    auto value = get(ctx, data, "value");
    if (!value) return wjs::thrown();
    const std::string render_key = **prop + RENDER_KEY_SEPARATOR + **key;
    const V node = node_object(ctx, c[EVENT_NODE].get());
    if (!dom::data_of(node.get())) return {};

    // The render's root lives under the component's owner while that owner lives.
    uint32_t owner_row = 0, owner_generation = 0;
    JS_ToUint32(ctx, &owner_row, c[EVENT_OWNER_ROW].get());
    JS_ToUint32(ctx, &owner_generation, c[EVENT_OWNER_GENERATION].get());
    reactive::JsGraph* g = reactive::graph_of(ctx);
    const bool owner_live = g && owner_row != dom::NO_OWNER_ROW &&
                            reactive::live(*g, reactive::Handle{owner_row, owner_generation});
    V view;
    bool failed = false;
    auto [root, result] = reactive::untracked_with(ctx, owner_live ? owner_row : kiv_core::reactive::NO_ROW, [&]() -> JSValue {
        auto made = dom::create_element(ctx, kiv_core::ops::Tag::View);
        auto name = made ? wjs::string(ctx, render_key) : Result<V>(wjs::thrown());
        if (!made || !name || !dom::set_prop(ctx, made->get(), "componentRender", name->get(), JS_UNDEFINED)) {
            failed = true;
            return JS_UNDEFINED;
        }
        const std::array<JSValueConst, 1> args{value->get()};
        auto content = wjs::call(ctx, function->get(), JS_UNDEFINED, args);
        if (!content || !dom::insert_dynamic(ctx, made->get(), content->get(), JS_UNDEFINED)) {
            failed = true;
            return JS_UNDEFINED;
        }
        view = std::move(*made);
        return JS_UNDEFINED;
    });
    JS_FreeValue(ctx, result);
    if (failed) {
        JSValue error = JS_GetException(ctx);
        reactive::dispose_owner(ctx, root);
        JS_Throw(ctx, error);
        return wjs::thrown();
    }
    if (!dom::append(ctx, node.get(), view.get())) {
        JSValue error = JS_GetException(ctx);
        reactive::dispose_owner(ctx, root);
        JS_Throw(ctx, error);
        return wjs::thrown();
    }
    const JSValueConst table = c[EVENT_RENDERS].get();
    auto previous = take_render(ctx, table, render_key);
    if (!previous) return wjs::thrown();
    V entry = V::take(ctx, JS_NewArray(ctx));
    if (entry.is_exception() || JS_DefinePropertyValueUint32(ctx, entry.get(), 0, view.release(), JS_PROP_C_W_E) < 0 ||
        JS_DefinePropertyValueUint32(ctx, entry.get(), 1, JS_NewUint32(ctx, root), JS_PROP_C_W_E) < 0)
        return wjs::thrown();
    if (!wjs::define_property(ctx, table, render_key, std::move(entry), true)) return wjs::thrown();
    if (*previous) return drop_render(ctx, node.get(), **previous);
    return {};
}

// The instance no longer shows what was rendered under a key: it goes with its reactive state.
Result<void> unrender_request(JSContext* ctx, std::span<V> c, JSValueConst data) {
    auto prop = string_field(ctx, data, "prop");
    if (!prop) return wjs::thrown();
    auto key = string_field(ctx, data, "key");
    if (!key) return wjs::thrown();
    if (!*prop || !*key) return {};
    auto taken = take_render(ctx, c[EVENT_RENDERS].get(), **prop + RENDER_KEY_SEPARATOR + **key);
    if (!taken) return wjs::thrown();
    if (!*taken) return {};
    const V node = node_object(ctx, c[EVENT_NODE].get());
    return drop_render(ctx, node.get(), **taken);
}

// The node's native events: the instance's own requests ("$render", "$unrender", "$children"), and
// every other event to the handler prop its name gives, read at this moment.
Result<V> on_native_event(JSContext* ctx, std::span<V> c, wjs::Args args) {
    const JSValueConst props = c[EVENT_PROPS].get();
    auto name_value = get(ctx, args[0], "name");
    if (!name_value) return wjs::thrown();
    auto name = wjs::to_string(ctx, name_value->get());
    if (!name) return wjs::thrown();
    auto data = get(ctx, args[0], "data");
    if (!data) return wjs::thrown();
    if (!name->empty() && name->front() == '$') {
        const bool has_renders = c[EVENT_RENDERS].is_object();
        if (*name == "$render" && has_renders) {
            if (!render_request(ctx, c, data->get())) return wjs::thrown();
        } else if (*name == "$unrender" && has_renders) {
            if (!unrender_request(ctx, c, data->get())) return wjs::thrown();
        } else if (*name == "$children" && c[EVENT_CHILDREN].is_object()) {
            reactive::set_signal(ctx, c[EVENT_CHILDREN].get(), JS_NewBool(ctx, JS_ToBool(ctx, data->get()) > 0));
        }
        // Reserved requests never reach a user handler.
        return V();
    }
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
    if (!wjs::define_property(ctx, api.get(), "node", V::dup(ctx, node), true)) return wjs::thrown();
    for (size_t i = 0; i < spec.methods.size(); ++i) {
        const component::MethodSpec& m = spec.methods[i];
        JSValueConst data[3] = {node, index, JS_NewInt32(ctx, int32_t(i))};
        V function = V::take(ctx, JS_NewCFunctionData(ctx, call_method, int(std::min<size_t>(m.args.size(), 255)), 0, 3, data));
        if (function.is_exception()) return wjs::thrown();
        if (!wjs::define_property(ctx, api.get(), m.name, std::move(function), true)) return wjs::thrown();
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

    // Items: a script virtual list over the list props the props object has, read when the list
    // reads them.
    if (std::optional<std::string_view> items = spec->items()) {
        V list_props = V::take(ctx, JS_NewObject(ctx));
        if (list_props.is_exception()) return JS_EXCEPTION;
        for (std::string_view name : LIST_PROPS) {
            auto present = has(ctx, props, name);
            if (!present) return JS_EXCEPTION;
            if (!*present) continue;
            auto reader = prop_reader(ctx, props, name);
            if (!reader) return JS_EXCEPTION;
            JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
            if (atom == JS_ATOM_NULL) return JS_EXCEPTION;
            const int defined = JS_DefineProperty(ctx, list_props.get(), atom, JS_UNDEFINED, reader->get(), JS_UNDEFINED,
                                                  JS_PROP_HAS_GET | JS_PROP_HAS_ENUMERABLE | JS_PROP_ENUMERABLE |
                                                      JS_PROP_HAS_CONFIGURABLE | JS_PROP_CONFIGURABLE);
            JS_FreeAtom(ctx, atom);
            if (defined < 0) return JS_EXCEPTION;
        }
        auto list = list::render(ctx, list_props.get());
        if (!list) return JS_EXCEPTION;
        auto slot_name = wjs::string(ctx, *items);
        if (!slot_name) return JS_EXCEPTION;
        if (!dom::set_prop(ctx, list->get(), "componentSlot", slot_name->get(), JS_UNDEFINED)) return JS_EXCEPTION;
        if (!dom::append(ctx, node.get(), list->get())) return JS_EXCEPTION;
        if (marker.is_undefined()) marker = std::move(*list);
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
    }
    const bool any_handled = of(ctx) && of(ctx)->handled.count(id) != 0;

    // Deferred children: shown only while the instance says they are placed.
    const bool takes_children = spec->takes_children();
    auto has_children = has(ctx, props, "children");
    if (!has_children) return JS_EXCEPTION;
    V children_shown;
    if (spec->reactive_children && takes_children && *has_children) {
        JSValueConst initial[1] = {JS_FALSE};
        children_shown = V::take(ctx, reactive::signal(ctx, 1, initial));
        if (children_shown.is_exception()) return JS_EXCEPTION;
    }

    // Render props: a table of what each render key shows, let go with the owner.
    V renders;
    for (const auto& p : spec->props) {
        if (p.kind != PropKind::Render) continue;
        auto present = has(ctx, props, p.name);
        if (!present) return JS_EXCEPTION;
        if (!*present) continue;
        renders = V::take(ctx, JS_NewObject(ctx));
        if (renders.is_exception()) return JS_EXCEPTION;
        if (reactive::has_owner(ctx)) {
            std::vector<V> captured;
            captured.push_back(renders.copy());
            auto dispose = wjs::closure(ctx, std::move(captured), dispose_renders);
            if (!dispose) return JS_EXCEPTION;
            reactive::add_cleanup(ctx, dispose->release());
        }
        break;
    }

    if (any_handled || !children_shown.is_undefined() || !renders.is_undefined()) {
        const dom::Owner owner = dom::current_owner(ctx);
        std::vector<V> captured;
        captured.push_back(V::dup(ctx, props));
        captured.push_back(children_shown.copy());
        captured.push_back(renders.copy());
        captured.push_back(V::take(ctx, JS_NewUint32(ctx, id)));
        captured.push_back(V::take(ctx, JS_NewUint32(ctx, owner.row)));
        captured.push_back(V::take(ctx, JS_NewUint32(ctx, owner.generation)));
        auto handler = wjs::closure(ctx, std::move(captured), on_native_event, "onNativeEvent", 1);
        if (!handler) return JS_EXCEPTION;
        if (!dom::set_event(ctx, node.get(), kiv_core::ops::EventKind::NativeEvent, handler->get())) return JS_EXCEPTION;
    }

    // Names no prop has are reported before the first props run; keys added later are not looked
    // for. A props object that cannot be listed (a proxy that throws) is not reported on.
    if (!warn_unknown_props(ctx, props, *spec)) {
        std::optional<V> dropped;
        if (is_uncatchable_pending(ctx, dropped)) return JS_EXCEPTION;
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

    // Children come first, then slot views, then the items list. Deferred children show while
    // the instance has placed them.
    if (takes_children && *has_children) {
        auto reader = prop_reader(ctx, props, "children");
        if (!reader) return JS_EXCEPTION;
        V content = std::move(*reader);
        if (!children_shown.is_undefined()) {
            auto shown = dom::cond(ctx, children_shown.get(), content.get(), JS_UNDEFINED);
            if (!shown) return JS_EXCEPTION;
            content = std::move(*shown);
        }
        if (!dom::insert_dynamic(ctx, node.get(), content.get(), marker.get())) return JS_EXCEPTION;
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

bool render_slot(JSContext* ctx, uint32_t node, std::string_view slot, const kiv_core::element::renderer::RenderAt& renderer) {
    V handler = dom::handler(ctx, node, kiv_core::ops::EventKind::NativeEvent);
    if (!JS_IsFunction(ctx, handler.get())) return true;
    const size_t split = slot.find(RENDER_KEY_SEPARATOR);
    const std::string_view prop = renderer ? renderer->name : slot.substr(0, split);
    const std::string_view key = renderer ? renderer->key.view() : split == std::string_view::npos ? std::string_view() : slot.substr(split + 1);
    V data = V::take(ctx, JS_NewObject(ctx));
    if (data.is_exception()) return false;
    auto prop_text = wjs::string(ctx, prop);
    if (!prop_text || !wjs::define_property(ctx, data.get(), "prop", std::move(*prop_text), true)) return false;
    auto key_text = wjs::string(ctx, key);
    if (!key_text || !wjs::define_property(ctx, data.get(), "key", std::move(*key_text), true)) return false;
    if (renderer) {
        V value;
        if (renderer->value) {
            const auto* scripted = dynamic_cast<const kiv_core::element::renderer::ScriptRenderValue*>(renderer->value.get());
            if (!scripted) {
                kiv_core::log::error("js", "the value `{}` renders did not convert: {}", prop, "it has no script form");
                return true;
            }
            const classes::CallHost host(ctx);
            auto made = scripted->render_js(host);
            if (!made) {
                host.clear_pending();
                kiv_core::log::error("js", "the value `{}` renders did not convert: {}", prop, made.error());
                return true;
            }
            value = V::take(ctx, classes::value_of(std::move(*made).into_raw()));
        }
        if (!wjs::define_property(ctx, data.get(), "value", std::move(value), true)) return false;
    }
    V event = V::take(ctx, JS_NewObject(ctx));
    if (event.is_exception()) return false;
    auto name = wjs::string(ctx, renderer ? "$render" : "$unrender");
    if (!name || !wjs::define_property(ctx, event.get(), "name", std::move(*name), true)) return false;
    if (!wjs::define_property(ctx, event.get(), "data", std::move(data), true)) return false;
    const std::array<JSValueConst, 1> args{event.get()};
    return bool(wjs::call(ctx, handler.get(), JS_UNDEFINED, args));
}

bool place_children(JSContext* ctx, uint32_t node, bool placed) {
    V handler = dom::handler(ctx, node, kiv_core::ops::EventKind::NativeEvent);
    if (!JS_IsFunction(ctx, handler.get())) return true;
    V event = V::take(ctx, JS_NewObject(ctx));
    if (event.is_exception()) return false;
    auto name = wjs::string(ctx, "$children");
    if (!name || !wjs::define_property(ctx, event.get(), "name", std::move(*name), true)) return false;
    if (!wjs::define_property(ctx, event.get(), "data", V::take(ctx, JS_NewBool(ctx, placed)), true)) return false;
    const std::array<JSValueConst, 1> args{event.get()};
    return bool(wjs::call(ctx, handler.get(), JS_UNDEFINED, args));
}

bool delivers(JSContext* ctx, uint32_t node, std::string_view name) {
    Components* record = of(ctx);
    if (!record) return true;
    auto found = record->handled.find(node);
    if (found == record->handled.end()) return true;
    return std::find(found->second.begin(), found->second.end(), name) != found->second.end();
}

}  // namespace kiv_js::components
