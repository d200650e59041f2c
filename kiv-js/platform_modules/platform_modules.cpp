#include "kiv-js/platform_modules/platform_modules.h"

#include "kiv-core/host_channel/host_bridge.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/tag.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/dom/flow.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/env/env.h"
#include "kiv-js/host_channel/host_channel.h"
#include "kiv-js/keymap/keymap.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_js::platform_modules {

namespace {

namespace js = web::js;
using kiv_core::ops::EventKind;
using kiv_core::platform::OsKind;

// The item budget of one read of a native component's declared names.
constexpr uint32_t NAMES_BUDGET = 1'048'576;

PlatformModules& modules_of(state::State& st) {
    if (!st.platform_modules) {
        st.platform_modules = std::make_shared<PlatformModules>();
        st.on_release(state::Member::PlatformModules, [](JSContext* cx) {
            state::State* s = state::of(cx);
            if (!s || !s->platform_modules) return;
            std::shared_ptr<PlatformModules> gone = std::move(s->platform_modules);
            gone->free_all();
        });
    }
    return *st.platform_modules;
}

PlatformModules* platform_of(JSContext* ctx) {
    state::State* st = state::of(ctx);
    return st ? &modules_of(*st) : nullptr;
}

OsKind os_of(JSContext* ctx) {
    const env::Env* e = env::of(ctx);
    return e ? e->current().os : OsKind::Ios;
}

JSValue platform_type_error(JSContext* ctx, std::string_view message) {
    js::type_error(ctx, message);
    return JS_EXCEPTION;
}

// The object of the runtime module `name` a registry under `specifier` declares, or a new object.
Result<V> runtime_module(JSContext* ctx, std::string_view specifier, std::string_view name) {
    if (modules::ModuleTable* table = modules::table_of(ctx); table && table->makers()) {
        for (const auto& registry : table->registries()) {
            if (modules::specifier_of(registry) != specifier) continue;
            for (const auto& spec : registry.module_specs()) {
                if (spec->name != name) continue;
                JSValue object = table->object(ctx, specifier, spec);
                if (JS_IsException(object)) return js::thrown();
                return V::take(ctx, object);
            }
        }
    }
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return js::thrown();
    return object;
}

Result<void> set_function(JSContext* ctx, JSValueConst object, std::string_view name, JSCFunction* body, int length) {
    auto made = js::function(ctx, name, body, length);
    if (!made) return js::thrown();
    if (!js::define_property(ctx, object, name, std::move(*made), true)) return js::thrown();
    return {};
}

// A remove function: a native closure carrying the listener's id.
Result<V> remover(JSContext* ctx, uint32_t id, bool back) {
    std::vector<V> carried;
    carried.push_back(V::take(ctx, JS_NewUint32(ctx, id)));
    return js::closure(ctx, std::move(carried), [back](JSContext* cx, std::span<V> held, js::Args) -> Result<V> {
        uint32_t removed = 0;
        if (JS_ToUint32(cx, &removed, held[0].get()) < 0) return js::thrown();
        PlatformModules* p = platform_of(cx);
        if (!p) return V();
        bool empty = false;
        V released;
        if (back) {
            auto found = std::find_if(p->back.begin(), p->back.end(), [&](const BackListener& l) { return l.id == removed; });
            if (found == p->back.end()) return V();
            released = std::move(found->listener);
            p->back.erase(found);
            empty = p->back.empty();
        } else {
            auto found = std::find_if(p->host.begin(), p->host.end(), [&](const HostListener& l) { return l.id == removed; });
            if (found == p->host.end()) return V();
            released = std::move(found->listener);
            p->host.erase(found);
            empty = p->host.empty();
        }
        if (empty && !dom::set_handler(cx, dom::ROOT_ID, back ? EventKind::BackPress : EventKind::Host, JS_UNDEFINED))
            return js::thrown();
        return V();
    });
}

// The declared names of a native component ("props" or "events"): strings of an array, others
// skipped.
Result<std::vector<std::string>> declared_names(JSContext* ctx, JSValueConst options, std::string_view list) {
    std::vector<std::string> names;
    if (!JS_IsObject(options)) return names;
    auto array = js::get(ctx, options, list);
    if (!array) return js::thrown();
    if (!JS_IsArray(ctx, array->get())) return names;
    uint32_t budget = NAMES_BUDGET;
    auto length = protocol::take_len(ctx, array->get(), budget);
    if (!length) return js::thrown();
    for (uint32_t i = 0; i < *length; ++i) {
        V item = V::take(ctx, JS_GetPropertyUint32(ctx, array->get(), i));
        if (item.is_exception()) return js::thrown();
        auto text = js::to_string(ctx, item.get());
        if (!text) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            continue;
        }
        names.push_back(std::move(*text));
    }
    return names;
}

JSValue native_event(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) {
    JSValueConst event = js::Args{argc, argv}[0];
    auto name_value = js::get(ctx, event, "name");
    if (!name_value) return JS_EXCEPTION;
    auto name = js::to_string(ctx, name_value->get());
    if (!name) return JS_EXCEPTION;
    auto handler = js::get(ctx, data[0], handler_name(*name));
    if (!handler) return JS_EXCEPTION;
    if (!JS_IsFunction(ctx, handler->get())) return JS_UNDEFINED;
    auto payload = js::get(ctx, event, "data");
    if (!payload) return JS_EXCEPTION;
    JSValueConst args[] = {payload->get()};
    return JS_Call(ctx, handler->get(), JS_UNDEFINED, 1, args);
}

// Reads one declared prop of the component's props object, tracked.
JSValue read_declared(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) {
    auto name = js::to_string(ctx, data[1]);
    if (!name) return JS_EXCEPTION;
    auto value = js::get(ctx, data[0], *name);
    return value ? value->release() : JS_EXCEPTION;
}

JSValue render_native(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) {
    JSValueConst props = js::Args{argc, argv}[0];
    JSValueConst name = data[0];
    JSValueConst options = data[1];
    auto declared = declared_names(ctx, options, "props");
    if (!declared) return JS_EXCEPTION;
    auto events = declared_names(ctx, options, "events");
    if (!events) return JS_EXCEPTION;
    auto node = dom::create_element(ctx, kiv_core::ops::Tag::Native);
    if (!node) return JS_EXCEPTION;
    if (!dom::set_prop(ctx, node->get(), "component", name, JS_UNDEFINED)) return JS_EXCEPTION;
    std::vector<std::string> except = *declared;
    for (const std::string& e : *events) except.push_back(handler_name(e));
    except.push_back("children");
    if (JS_IsObject(props)) {
        if (!dom::spread_except(ctx, node->get(), props, except)) return JS_EXCEPTION;
        for (const std::string& prop : *declared) {
            V prop_name = V::take(ctx, JS_NewStringLen(ctx, prop.data(), prop.size()));
            JSValueConst read_data[] = {props, prop_name.get()};
            V reader = V::take(ctx, JS_NewCFunctionData(ctx, read_declared, 0, 0, 2, const_cast<JSValue*>(read_data)));
            if (reader.is_exception()) return JS_EXCEPTION;
            if (!dom::bind_prop_with(ctx, node->get(), "$" + prop, reader.get())) return JS_EXCEPTION;
        }
    }
    if (!events->empty()) {
        JSValueConst carried[] = {JS_IsObject(props) ? props : JS_UNDEFINED};
        V handler = V::take(ctx, JS_NewCFunctionData(ctx, native_event, 1, 0, 1, const_cast<JSValue*>(carried)));
        if (handler.is_exception()) return JS_EXCEPTION;
        if (!dom::set_event(ctx, node->get(), EventKind::NativeEvent, handler.get())) return JS_EXCEPTION;
    }
    return reactive::finish(ctx, node->release());
}

}  // namespace

void PlatformModules::free_all() {
    auto gone_back = std::move(back);
    back.clear();
    gone_back.clear();
    auto gone_natives = std::move(natives);
    natives.clear();
    gone_natives.clear();
    auto gone_host = std::move(host);
    host.clear();
    gone_host.clear();
}

std::string handler_name(std::string_view event) {
    std::string out = "on";
    out += event;
    if (out.size() > 2 && out[2] >= 'a' && out[2] <= 'z') out[2] = char(out[2] - 'a' + 'A');
    return out;
}

// --- "kiv/host" ---

JSValue js_host_available(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    auto bridge = host_channel::bridge(ctx);
    return JS_NewBool(ctx, bridge && bridge->available());
}

JSValue js_add_host_listener(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    js::Args args{argc, argv};
    auto name = js::to_string(ctx, args[0]);
    if (!name) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return platform_type_error(ctx, "host.on: an event name");
    }
    if (!JS_IsFunction(ctx, args[1])) return platform_type_error(ctx, "host.on: a function");
    PlatformModules* p = platform_of(ctx);
    if (!p) return JS_UNDEFINED;
    const uint32_t id = ++p->next_id;
    const bool was_empty = p->host.empty();
    p->host.push_back(HostListener{std::move(*name), id, V::dup(ctx, args[1])});
    if (was_empty) {
        auto handler = js::function(ctx, "onHost", js_on_host_event, 1);
        if (!handler || !dom::set_handler(ctx, dom::ROOT_ID, EventKind::Host, handler->get())) return JS_EXCEPTION;
    }
    auto remove = remover(ctx, id, false);
    return remove ? remove->release() : JS_EXCEPTION;
}

JSValue js_on_host_event(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JSValueConst message = js::Args{argc, argv}[0];
    if (!JS_IsObject(message)) return JS_UNDEFINED;
    auto type = js::get(ctx, message, "type");
    if (!type) return JS_EXCEPTION;
    if (!JS_IsString(type->get())) return JS_UNDEFINED;
    auto type_text = js::to_string(ctx, type->get());
    if (!type_text) return JS_EXCEPTION;
    if (*type_text != "event") return JS_UNDEFINED;
    auto event = js::get(ctx, message, "event");
    if (!event) return JS_EXCEPTION;
    if (!JS_IsString(event->get())) return JS_UNDEFINED;
    auto name = js::to_string(ctx, event->get());
    if (!name) return JS_EXCEPTION;
    auto payload = js::get(ctx, message, "payload");
    if (!payload) return JS_EXCEPTION;
    PlatformModules* p = platform_of(ctx);
    if (!p) return JS_UNDEFINED;
    std::vector<V> listeners;
    for (const HostListener& l : p->host)
        if (l.name == *name) listeners.push_back(l.listener.copy());
    std::optional<V> kept;
    for (const V& listener : listeners) {
        JSValueConst call_args[] = {payload->get()};
        JSValue result = JS_Call(ctx, listener.get(), JS_UNDEFINED, 1, call_args);
        if (!JS_IsException(result)) {
            JS_FreeValue(ctx, result);
            continue;
        }
        V error = js::take_exception(ctx);
        if (js::is_uncatchable(ctx, error.get())) {
            kept = std::move(error);
            break;
        }
        if (!kept) kept = std::move(error);
    }
    if (kept) return JS_Throw(ctx, kept->release());
    return JS_UNDEFINED;
}

JSValue make_host(JSContext* ctx) {
    auto object = runtime_module(ctx, "kiv", "host");
    if (!object) return JS_EXCEPTION;
    if (!set_function(ctx, object->get(), "available", js_host_available, 0) ||
        !set_function(ctx, object->get(), "on", js_add_host_listener, 2))
        return JS_EXCEPTION;
    // The channel's own members wrap these: its "on" registers with both, and one remove function
    // undoes both.
    for (const char* member : {"call", "post"}) {
        auto present = js::get(ctx, object->get(), member);
        if (!present) return JS_EXCEPTION;
        if (!JS_IsFunction(ctx, present->get())) {
            auto absent = js::function(
                ctx, member,
                [](JSContext* c, JSValueConst, int, JSValueConst*) -> JSValue {
                    js::reference_error(c, "kiv/host: no embedding application answers");
                    return JS_EXCEPTION;
                },
                2);
            if (!absent || !js::define_property(ctx, object->get(), member, std::move(*absent), true)) return JS_EXCEPTION;
        }
    }
    auto extended = host_channel::extend(ctx, std::move(*object));
    if (!extended) return JS_EXCEPTION;
    // Listeners go with the owner that made them, or with a hot re-run of their module.
    auto on = js::get(ctx, extended->get(), "on");
    if (!on) return JS_EXCEPTION;
    std::vector<V> held;
    held.push_back(std::move(*on));
    auto owned_on = js::closure(
        ctx, std::move(held),
        [](JSContext* c, std::span<V> fns, js::Args args) -> Result<V> {
            std::vector<JSValueConst> list{args[0], args[1]};
            auto remove = js::call(c, fns[0].get(), JS_UNDEFINED, list);
            if (!remove) return js::thrown();
            if (JS_IsFunction(c, remove->get())) keymap::undo_with_owner(c, remove->copy());
            return remove;
        },
        "on", 2);
    if (!owned_on || !js::define_property(ctx, extended->get(), "on", std::move(*owned_on), true)) return JS_EXCEPTION;
    return extended->release();
}

// --- "kiv/android" and "kiv/mobile" ---

JSValue js_add_back_listener(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    js::Args args{argc, argv};
    auto event = js::to_string(ctx, args[0]);
    if (!event || *event != "press") {
        if (!event) JS_FreeValue(ctx, JS_GetException(ctx));
        return platform_type_error(ctx, "BackHandler.on: the event is \"press\"");
    }
    if (!JS_IsFunction(ctx, args[1])) return platform_type_error(ctx, "BackHandler.on: a function");
    PlatformModules* p = platform_of(ctx);
    if (!p) return JS_UNDEFINED;
    const uint32_t id = ++p->next_id;
    const bool was_empty = p->back.empty();
    p->back.push_back(BackListener{id, V::dup(ctx, args[1])});
    if (was_empty) {
        auto handler = js::function(ctx, "onBackPress", js_on_back_press, 0);
        if (!handler || !dom::set_handler(ctx, dom::ROOT_ID, EventKind::BackPress, handler->get())) return JS_EXCEPTION;
    }
    auto remove = remover(ctx, id, true);
    if (!remove) return JS_EXCEPTION;
    keymap::undo_with_owner(ctx, remove->copy());
    return remove->release();
}

JSValue js_on_back_press(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    PlatformModules* p = platform_of(ctx);
    if (!p) return JS_UNDEFINED;
    std::vector<V> listeners;
    for (const BackListener& l : p->back) listeners.push_back(l.listener.copy());
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
        JSValue result = JS_Call(ctx, it->get(), JS_UNDEFINED, 0, nullptr);
        if (JS_IsException(result)) return result;
        const int truth = JS_ToBool(ctx, result);
        JS_FreeValue(ctx, result);
        if (truth > 0) return JS_UNDEFINED;
    }
    dom::Dom* d = dom::of(ctx);
    if (d && !d->push(ctx, kiv_core::ops::op::Command{kiv_core::ops::Command(kiv_core::ops::command::Back{}), dom::ROOT_ID}))
        return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue make_back_handler(JSContext* ctx) {
    auto object = runtime_module(ctx, "kiv/mobile", "BackHandler");
    if (!object) return JS_EXCEPTION;
    if (!set_function(ctx, object->get(), "on", js_add_back_listener, 2)) return JS_EXCEPTION;
    return object->release();
}

JSValue make_mobile_available(JSContext* ctx) {
    const OsKind os = os_of(ctx);
    return JS_NewBool(ctx, os == OsKind::Ios || os == OsKind::Android);
}

// --- elements ---

JSValue js_head(JSContext*, JSValueConst, int, JSValueConst*) { return JS_NULL; }

JSValue make_input_accessory_view(JSContext* ctx) {
    if (os_of(ctx) == OsKind::Ios) return dom::host_element(ctx, "inputaccessory", true);
    return JS_NewCFunction(ctx, js_head, "InputAccessoryView", 1);
}

JSValue make_video(JSContext* ctx) { return dom::host_element(ctx, "video", false); }

JSValue make_web_view(JSContext* ctx) {
    V component = V::take(ctx, dom::host_element(ctx, "webview", false));
    if (component.is_exception()) return JS_EXCEPTION;
    // The embedding application's web view functions ride on the component.
    if (modules::ModuleTable* table = modules::table_of(ctx); table && table->makers())
        for (const auto& registry : table->registries()) {
            if (modules::specifier_of(registry) != "kiv") continue;
            for (const auto& spec : registry.module_specs())
                if (spec->name == "WebView" && table->makers()->add_functions(ctx, component.get(), *spec))
                    return JS_EXCEPTION;
        }
    return component.release();
}

// --- "kiv/native" ---

JSValue js_native_module(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto specifier = js::to_string(ctx, js::Args{argc, argv}[0]);
    if (!specifier) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return platform_type_error(ctx, "nativeModule: a specifier string");
    }
    PlatformModules* p = platform_of(ctx);
    modules::ModuleTable* table = modules::table_of(ctx);
    if (!p || !table) return JS_UNDEFINED;
    for (const auto& [cached, object] : p->natives)
        if (cached == *specifier) return JS_DupValue(ctx, object.get());
    // The embedding application's UI sets: the registries from its first one onwards.
    bool registered = false;
    for (size_t i = table->first_set(); i < table->registries().size(); ++i)
        if (modules::specifier_of(table->registries()[i]) == *specifier) registered = true;
    if (!registered) {
        js::reference_error(ctx, fmt::format("nativeModule: nothing is registered under \"{0}\"; the embedding app "
                                             "registers its functions as a UI set of that name "
                                             "(`Registry::ui_set(\"{0}\")` in its engines' UI sets)",
                                             *specifier));
        return JS_EXCEPTION;
    }
    auto exports = table->exports(*specifier);
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return JS_EXCEPTION;
    if (exports) {
        for (const auto& [name, made] : modules::built_exports(std::move(*exports), table->makers())) {
            JSValue value = modules::make(ctx, *table, *specifier, nullptr, name, made);
            if (JS_IsException(value)) return JS_EXCEPTION;
            if (!js::define_property(ctx, object.get(), name, V::take(ctx, value), true)) return JS_EXCEPTION;
        }
    }
    p->natives.emplace_back(*specifier, object.copy());
    return object.release();
}

JSValue js_native_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    js::Args args{argc, argv};
    JSValueConst data[] = {args[0], args[1]};
    return JS_NewCFunctionData(ctx, render_native, 1, 0, 2, const_cast<JSValue*>(data));
}

}  // namespace kiv_js::platform_modules
