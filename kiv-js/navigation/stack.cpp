// Navigation stacks of script applications: the stack state `createNavStack` makes (an entries
// signal and six operations on it), `NavStack`, which renders one screen per entry as a keyed list so
// that a screen lives exactly as long as its entry object, and `NavPage`, one screen with its header
// items, insets, back request and dismissal.

#include "kiv-js/navigation/navigation.h"

#include "kiv-js/dom/dom.h"
#include "kiv-js/dom/each.h"
#include "kiv-js/dom/flow.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/reactive/graph.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <vector>

namespace kiv_js::navigation {

namespace {

namespace js = web::js;
namespace rx = reactive;
using kiv_core::ops::EventKind;
using kiv_core::ops::Tag;

enum class StackOp : int32_t { Push = 0, Pop = 1, PopToRoot = 2, Replace = 3, SetRoutes = 4, Remove = 5, RemoveEntry = 6 };

// How many functions a row's children may hand back in turn before a screen must come out.
constexpr uint32_t MAX_UNWRAP = 1024;

bool stack_nullish(JSValueConst v) { return JS_IsUndefined(v) || JS_IsNull(v); }

// Reads with the reactive listener cleared.
class NoTracking {
public:
    explicit NoTracking(JSContext* ctx) : m_graph(rx::graph_of(ctx)) {
        if (m_graph) m_listener = std::exchange(m_graph->listener, kiv_core::reactive::NO_ROW);
    }
    ~NoTracking() {
        if (m_graph) m_graph->listener = m_listener;
    }
    NoTracking(const NoTracking&) = delete;
    NoTracking& operator=(const NoTracking&) = delete;

private:
    rx::JsGraph* m_graph;
    kiv_core::reactive::Row m_listener = kiv_core::reactive::NO_ROW;
};

// The elements of a script array, its length charged to a fresh budget.
Result<std::vector<V>> elements_of(JSContext* ctx, JSValueConst array) {
    uint32_t budget = STACK_LIMIT;
    auto length = dom::take_len(ctx, array, budget);
    if (!length) return js::thrown();
    std::vector<V> out;
    out.reserve(std::min<uint32_t>(*length, 1024));
    for (uint32_t i = 0; i < *length; ++i) {
        V element = V::take(ctx, JS_GetPropertyUint32(ctx, array, i));
        if (element.is_exception()) return js::thrown();
        out.push_back(std::move(element));
    }
    return out;
}

Result<V> new_entry(JSContext* ctx, JSValueConst route) {
    V entry = V::take(ctx, JS_NewObject(ctx));
    if (entry.is_exception() || !js::define_property(ctx, entry.get(), "route", V::dup(ctx, route), true)) return js::thrown();
    return entry;
}

// An entry's route; undefined for an entry that is no object.
Result<V> route_of(JSContext* ctx, JSValueConst entry) {
    if (!JS_IsObject(entry)) return V();
    return js::get(ctx, entry, "route");
}

// The old entries of a stack by route, for `setRoutes`: string routes by their atom, object routes by
// identity, every other route in a list searched by strict equality.
class RouteIndex {
public:
    explicit RouteIndex(JSContext* ctx) : m_ctx(ctx) {}
    ~RouteIndex() {
        for (JSAtom atom : m_atoms) JS_FreeAtom(m_ctx, atom);
    }
    RouteIndex(const RouteIndex&) = delete;
    RouteIndex& operator=(const RouteIndex&) = delete;

    Result<void> build(const std::vector<V>& entries) {
        m_routes.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            V route;
            if (JS_IsObject(entries[i].get())) {
                auto read = route_of(m_ctx, entries[i].get());
                if (!read) return js::thrown();
                route = std::move(*read);
                if (JS_IsString(route.get())) {
                    const JSAtom atom = JS_ValueToAtom(m_ctx, route.get());
                    if (atom != JS_ATOM_NULL) {
                        m_atoms.push_back(atom);
                        m_by_atom[atom].push_back(i);
                        m_routes.push_back(std::move(route));
                        continue;
                    }
                    JS_FreeValue(m_ctx, JS_GetException(m_ctx));
                } else if (route.is_object()) {
                    m_by_object[JS_VALUE_GET_PTR(route.get())].push_back(i);
                    m_routes.push_back(std::move(route));
                    continue;
                }
            }
            m_unkeyed.push_back(i);
            m_routes.push_back(std::move(route));
        }
        return {};
    }

    // The position of an unused old entry with this route, taking it.
    std::optional<size_t> take(JSValueConst route) {
        if (JS_IsString(route)) {
            const JSAtom atom = JS_ValueToAtom(m_ctx, route);
            if (atom != JS_ATOM_NULL) {
                auto found = m_by_atom.find(atom);
                JS_FreeAtom(m_ctx, atom);
                return front(found == m_by_atom.end() ? nullptr : &found->second);
            }
            JS_FreeValue(m_ctx, JS_GetException(m_ctx));
        } else if (JS_IsObject(route)) {
            auto found = m_by_object.find(JS_VALUE_GET_PTR(route));
            return front(found == m_by_object.end() ? nullptr : &found->second);
        }
        for (auto it = m_unkeyed.begin(); it != m_unkeyed.end(); ++it)
            if (rx::strict_equal(m_ctx, m_routes[*it].get(), route)) {
                const size_t position = *it;
                m_unkeyed.erase(it);
                return position;
            }
        return std::nullopt;
    }

private:
    static std::optional<size_t> front(std::deque<size_t>* queue) {
        if (!queue || queue->empty()) return std::nullopt;
        const size_t position = queue->front();
        queue->pop_front();
        return position;
    }

    JSContext* m_ctx;
    std::vector<V> m_routes;
    std::vector<size_t> m_unkeyed;
    std::vector<JSAtom> m_atoms;
    std::unordered_map<JSAtom, std::deque<size_t>> m_by_atom;
    std::unordered_map<void*, std::deque<size_t>> m_by_object;
};

Result<std::vector<V>> reconciled(JSContext* ctx, std::vector<V> old, JSValueConst routes) {
    std::vector<V> wanted;
    if (JS_IsArray(ctx, routes) > 0) {
        auto read = elements_of(ctx, routes);
        if (!read) return js::thrown();
        wanted = std::move(*read);
    }
    RouteIndex index(ctx);
    if (!index.build(old)) return js::thrown();
    std::vector<bool> taken(old.size(), false);
    std::vector<V> out;
    out.reserve(wanted.size());
    for (V& route : wanted) {
        const std::optional<size_t> position = index.take(route.get());
        if (position && !taken[*position]) {
            taken[*position] = true;
            out.push_back(std::move(old[*position]));
            continue;
        }
        auto entry = new_entry(ctx, route.get());
        if (!entry) return js::thrown();
        out.push_back(std::move(*entry));
    }
    return out;
}

// One stack operation on the entries signal.
Result<V> navigate(JSContext* ctx, JSValueConst entries_signal, StackOp op, JSValueConst argument) {
    std::vector<V> entries;
    JSValueConst current = rx::peek(ctx, entries_signal);
    if (JS_IsArray(ctx, current) > 0) {
        auto read = elements_of(ctx, current);
        if (!read) return js::thrown();
        entries = std::move(*read);
    }
    const size_t n = entries.size();
    switch (op) {
    case StackOp::Push: {
        if (n >= STACK_LIMIT)
            return tl::unexpected(js::range_error(ctx, fmt::format("kiv: a navigation stack holds at most {} screens", STACK_LIMIT)));
        auto entry = new_entry(ctx, argument);
        if (!entry) return js::thrown();
        entries.push_back(std::move(*entry));
        break;
    }
    case StackOp::Pop: {
        double count = 1;
        if (!JS_IsUndefined(argument)) {
            const auto [failed, number] = js::to_number(ctx, argument);
            if (failed) return js::thrown();
            count = std::isnan(number) ? 0 : std::trunc(std::max(number, 0.0));
        }
        const double kept = std::min(std::max(double(n) - count, 1.0), double(n));
        entries.resize(size_t(kept));
        break;
    }
    case StackOp::PopToRoot:
        if (n > 1) entries.resize(1);
        break;
    case StackOp::Replace: {
        if (n > 0) entries.pop_back();
        auto entry = new_entry(ctx, argument);
        if (!entry) return js::thrown();
        entries.push_back(std::move(*entry));
        break;
    }
    case StackOp::SetRoutes: {
        auto next = reconciled(ctx, std::move(entries), argument);
        if (!next) return js::thrown();
        entries = std::move(*next);
        break;
    }
    case StackOp::Remove:
        for (size_t i = n; i-- > 0;) {
            auto route = route_of(ctx, entries[i].get());
            if (!route) return js::thrown();
            if (rx::strict_equal(ctx, route->get(), argument)) {
                entries.erase(entries.begin() + std::ptrdiff_t(i));
                break;
            }
        }
        break;
    case StackOp::RemoveEntry:
        for (size_t i = 0; i < n; ++i)
            if (rx::strict_equal(ctx, entries[i].get(), argument)) {
                entries.erase(entries.begin() + std::ptrdiff_t(i));
                break;
            }
        break;
    }
    auto array = js::new_array(ctx, std::move(entries));
    if (!array) return js::thrown();
    rx::set_signal(ctx, entries_signal, array->release());
    JSValue done = rx::finish(ctx, JS_UNDEFINED);
    if (JS_IsException(done)) return js::thrown();
    return V::take(ctx, done);
}

Result<V> stack_method(JSContext* ctx, JSValueConst entries_signal, StackOp op, std::string_view name, int length) {
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, entries_signal));
    captured.push_back(V::take(ctx, JS_NewInt32(ctx, int32_t(op))));
    return js::closure(
        ctx, std::move(captured),
        [](JSContext* cx, std::span<V> c, js::Args args) -> Result<V> {
            int32_t code = 0;
            JS_ToInt32(cx, &code, c[1].get());
            return navigate(cx, c[0].get(), StackOp(code), args[0]);
        },
        name, length);
}

// The stack's props.state.__kivEntries.
Result<V> entries_of(JSContext* ctx, JSValueConst props) {
    if (!JS_IsObject(props)) return V();
    auto state = js::get(ctx, props, "state");
    if (!state) return js::thrown();
    if (!state->is_object()) return V();
    return js::get(ctx, state->get(), "__kivEntries");
}

Result<V> call_with(JSContext* ctx, JSValueConst props, std::string_view name, std::span<const JSValueConst> args) {
    if (!JS_IsObject(props)) return V();
    auto function = js::get(ctx, props, name);
    if (!function) return js::thrown();
    if (!JS_IsFunction(ctx, function->get())) return V();
    return js::call(ctx, function->get(), JS_UNDEFINED, args);
}

// A header item: shown while the prop gives something other than null, undefined or false.
Result<V> header_item(JSContext* ctx, JSValueConst accessor, std::string_view slot) {
    auto slot_name = js::string(ctx, slot);
    if (!slot_name) return js::thrown();
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, accessor));
    captured.push_back(std::move(*slot_name));
    return js::closure(
        ctx, std::move(captured),
        [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
            auto value = js::call(cx, c[0].get(), JS_UNDEFINED);
            if (!value) return js::thrown();
            if (stack_nullish(value->get()) || (JS_IsBool(value->get()) && !JS_ToBool(cx, value->get())))
                return V::take(cx, JS_NULL);
            NoTracking off(cx);
            auto item = dom::create_element(cx, Tag::HeaderItem);
            if (!item) return js::thrown();
            if (!dom::set_prop(cx, item->get(), "headerSlot", c[1].get(), JS_UNDEFINED)) return js::thrown();
            if (!dom::insert_dynamic(cx, item->get(), value->get(), JS_UNDEFINED)) return js::thrown();
            return item;
        },
        "header_item", 0);
}

Result<V> nav_page(JSContext* ctx, JSValueConst props) {
    auto node = dom::create_element(ctx, Tag::Screen);
    if (!node) return js::thrown();
    const uint32_t id = dom::data_of(node->get())->id;
    if (!dom::spread_except(ctx, node->get(), props,
                            {"children", "header", "headerLeft", "headerRight", "headerTitle", "onDismiss", "onBackPress",
                             "onInsets"}))
        return js::thrown();
    JSValueConst null_arg[] = {JS_NULL};
    V insets_signal = V::take(ctx, rx::signal(ctx, 1, null_arg));
    if (insets_signal.is_exception()) return js::thrown();
    auto reader = read_insets(ctx, insets_signal.get(), true);
    if (!reader) return js::thrown();
    V insets = V::take(ctx, rx::memo(ctx, reader->get(), false));
    if (insets.is_exception()) return js::thrown();
    auto insets_handler = on_insets(ctx, insets_signal.get());
    if (!insets_handler || !dom::set_handler(ctx, id, EventKind::Insets, insets_handler->get())) return js::thrown();

    std::vector<V> dismiss_captured;
    dismiss_captured.push_back(node->copy());
    dismiss_captured.push_back(V::dup(ctx, props));
    auto dismiss = js::closure(ctx, std::move(dismiss_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        const dom::NodeData* data = dom::data_of(c[0].get());
        if (data && JS_IsFunction(cx, data->slot.get())) {
            V pop = data->slot.copy();
            if (!js::call(cx, pop.get(), JS_UNDEFINED)) return js::thrown();
        }
        return call_with(cx, c[1].get(), "onDismiss", {});
    }, "on_dismiss", 0);
    if (!dismiss || !dom::set_handler(ctx, id, EventKind::Dismiss, dismiss->get())) return js::thrown();

    if (JS_IsObject(props)) {
        auto back = js::get(ctx, props, "onBackPress");
        if (!back) return js::thrown();
        if (!stack_nullish(back->get())) {
            auto handler = call_prop(ctx, props, "onBackPress");
            if (!handler || !dom::set_handler(ctx, id, EventKind::BackRequest, handler->get())) return js::thrown();
        }
    }

    std::vector<V> children;
    for (auto [prop, slot] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"headerLeft", "left"}, {"headerRight", "right"}, {"headerTitle", "title"}, {"header", "header"}}) {
        auto accessor = read_prop(ctx, props, prop);
        if (!accessor) return js::thrown();
        auto item = header_item(ctx, accessor->get(), slot);
        if (!item) return js::thrown();
        children.push_back(std::move(*item));
    }
    auto content = read_prop(ctx, props, "children");
    if (!content) return js::thrown();
    auto shown = with_insets(ctx, insets.get(), content->get());
    if (!shown) return js::thrown();
    children.push_back(std::move(*shown));
    auto all = js::new_array(ctx, std::move(children));
    if (!all || !dom::insert_dynamic(ctx, node->get(), all->get(), JS_UNDEFINED)) return js::thrown();
    return node;
}

bool is_node(JSValueConst value) { return dom::data_of(value) != nullptr; }

// A row's value as a screen: a `Screen` node as it is, anything else inside a `NavPage`; the
// screen's dismissal pops the row's entry.
Result<V> screen_for(JSContext* ctx, JSValueConst value, JSValueConst pop) {
    V screen;
    const dom::NodeData* data = dom::data_of(value);
    if (data && data->tag == uint8_t(Tag::Screen)) {
        screen = V::dup(ctx, value);
    } else {
        V props = V::take(ctx, JS_NewObject(ctx));
        if (props.is_exception() || !js::define_property(ctx, props.get(), "children", V::dup(ctx, value), true)) return js::thrown();
        auto made = nav_page(ctx, props.get());
        if (!made) return js::thrown();
        screen = std::move(*made);
    }
    if (dom::NodeData* node = dom::data_of(screen.get())) node->slot = V::dup(ctx, pop);
    return screen;
}

Result<V> stack_row(JSContext* ctx, JSValueConst props, JSValueConst entry_accessor, JSValueConst index) {
    V entry;
    V route;
    {
        NoTracking off(ctx);
        auto got = js::call(ctx, entry_accessor, JS_UNDEFINED);
        if (!got) return js::thrown();
        entry = std::move(*got);
        auto read = route_of(ctx, entry.get());
        if (!read) return js::thrown();
        route = std::move(*read);
    }
    auto children = js::get(ctx, props, "children");
    if (!children) return js::thrown();
    V result;
    {
        NoTracking off(ctx);
        JSValueConst args[] = {route.get(), index};
        if (JS_IsFunction(ctx, children->get())) {
            auto called = js::call(ctx, children->get(), JS_UNDEFINED, args);
            if (!called) return js::thrown();
            result = std::move(*called);
        }
    }
    auto entries = entries_of(ctx, props);
    if (!entries) return js::thrown();
    std::vector<V> pop_captured;
    pop_captured.push_back(std::move(*entries));
    pop_captured.push_back(entry.copy());
    auto pop = js::closure(ctx, std::move(pop_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        return navigate(cx, c[0].get(), StackOp::RemoveEntry, c[1].get());
    }, "pop_route", 0);
    if (!pop) return js::thrown();
    if (JS_IsFunction(ctx, result.get()) && !is_node(result.get())) {
        std::vector<V> captured;
        captured.push_back(std::move(result));
        captured.push_back(std::move(*pop));
        auto accessor = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
            V value = c[0].copy();
            for (uint32_t depth = 0; JS_IsFunction(cx, value.get()) && !is_node(value.get()); ++depth) {
                if (depth == MAX_UNWRAP)
                    return tl::unexpected(js::range_error(
                        cx, fmt::format("kiv: a screen's children gave functions more than {} levels deep", MAX_UNWRAP)));
                auto next = js::call(cx, value.get(), JS_UNDEFINED);
                if (!next) return js::thrown();
                value = std::move(*next);
            }
            NoTracking off(cx);
            return screen_for(cx, value.get(), c[1].get());
        }, "screen_of_accessor", 0);
        if (!accessor) return js::thrown();
        V memo = V::take(ctx, rx::memo(ctx, accessor->get(), false));
        if (memo.is_exception()) return js::thrown();
        return memo;
    }
    return screen_for(ctx, result.get(), pop->get());
}

Result<V> nav_stack(JSContext* ctx, JSValueConst props) {
    auto node = dom::create_element(ctx, Tag::Stack);
    if (!node) return js::thrown();
    if (!dom::spread_except(ctx, node->get(), props, {"state", "children", "onChange"})) return js::thrown();
    rx::JsGraph* g = rx::graph_of(ctx);
    if (!g) return tl::unexpected(js::internal_error(ctx, "this script VM has no reactive graph"));
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, props));
    auto change = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args args) -> Result<V> {
        // Throws (and the effect reports it) when the state or its routes are missing.
        auto state = js::get(cx, c[0].get(), "state");
        if (!state) return js::thrown();
        auto routes = js::invoke(cx, state->get(), "routes");
        if (!routes) return js::thrown();
        if (!JS_IsUndefined(args[0])) {
            NoTracking off(cx);
            V event = V::take(cx, JS_NewObject(cx));
            if (event.is_exception() || !js::define_property(cx, event.get(), "routes", std::move(*routes), true)) return js::thrown();
            JSValueConst call_args[] = {event.get()};
            if (!call_with(cx, c[0].get(), "onChange", call_args)) return js::thrown();
        }
        return V::take(cx, JS_TRUE);
    }, "stack_change", 1);
    if (!change) return js::thrown();
    g->effect(kiv_core::reactive::NodeKind::UserEffect, rx::Ref::take(ctx, change->release()), rx::Ref{});

    auto entries = entries_of(ctx, props);
    if (!entries) return js::thrown();
    std::vector<V> row_captured;
    row_captured.push_back(V::dup(ctx, props));
    auto row = js::closure(ctx, std::move(row_captured), [](JSContext* cx, std::span<V> c, js::Args args) -> Result<V> {
        return stack_row(cx, c[0].get(), args[0], args[1]);
    }, "stack_row", 2);
    if (!row) return js::thrown();
    auto list = dom::each(ctx, entries->get(), row->get(), JS_UNDEFINED);
    if (!list || !dom::insert_dynamic(ctx, node->get(), list->get(), JS_UNDEFINED)) return js::thrown();
    return node;
}

JSValue finished(JSContext* ctx, Result<V> made) {
    if (!made) return JS_EXCEPTION;
    return rx::finish(ctx, made->release());
}

}  // namespace

JSValue js_create_nav_stack(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    if (argc < 1 || JS_IsArray(ctx, args[0]) <= 0) {
        js::type_error(ctx, "createNavStack: an array of routes");
        return JS_EXCEPTION;
    }
    auto routes = elements_of(ctx, args[0]);
    if (!routes) return JS_EXCEPTION;
    std::vector<V> entries;
    entries.reserve(routes->size());
    for (V& route : *routes) {
        auto entry = new_entry(ctx, route.get());
        if (!entry) return JS_EXCEPTION;
        entries.push_back(std::move(*entry));
    }
    auto array = js::new_array(ctx, std::move(entries));
    if (!array) return JS_EXCEPTION;
    JSValueConst initial[] = {array->get()};
    V signal = V::take(ctx, rx::signal(ctx, 1, initial));
    if (signal.is_exception()) return JS_EXCEPTION;
    V stack = V::take(ctx, JS_NewObject(ctx));
    if (stack.is_exception()) return JS_EXCEPTION;
    struct Method {
        const char* name;
        StackOp op;
        int length;
    };
    for (const Method& m : {Method{"push", StackOp::Push, 1}, Method{"pop", StackOp::Pop, 1},
                            Method{"popToRoot", StackOp::PopToRoot, 0}, Method{"replace", StackOp::Replace, 1},
                            Method{"setRoutes", StackOp::SetRoutes, 1}, Method{"remove", StackOp::Remove, 1}}) {
        auto method = stack_method(ctx, signal.get(), m.op, m.name, m.length);
        if (!method || !js::define_property(ctx, stack.get(), m.name, std::move(*method), true)) return JS_EXCEPTION;
    }
    std::vector<V> captured;
    captured.push_back(signal.copy());
    auto read_routes = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        auto current = js::call(cx, c[0].get(), JS_UNDEFINED);
        if (!current) return js::thrown();
        std::vector<V> routes;
        if (JS_IsArray(cx, current->get()) > 0) {
            auto items = elements_of(cx, current->get());
            if (!items) return js::thrown();
            routes.reserve(items->size());
            for (V& entry : *items) {
                auto route = route_of(cx, entry.get());
                if (!route) return js::thrown();
                routes.push_back(std::move(*route));
            }
        }
        return js::new_array(cx, std::move(routes));
    }, "routes", 0);
    if (!read_routes) return JS_EXCEPTION;
    V routes_memo = V::take(ctx, rx::memo(ctx, read_routes->get(), false));
    if (routes_memo.is_exception() || !js::define_property(ctx, stack.get(), "routes", std::move(routes_memo), true))
        return JS_EXCEPTION;
    JSAtom key = JS_NewAtom(ctx, "__kivEntries");
    const int defined = JS_DefinePropertyValue(ctx, stack.get(), key, signal.release(), JS_PROP_THROW);
    JS_FreeAtom(ctx, key);
    if (defined < 0) return JS_EXCEPTION;
    return stack.release();
}

JSValue js_nav_stack(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    return finished(ctx, nav_stack(ctx, js::Args{argc, argv}[0]));
}

JSValue js_nav_page(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    return finished(ctx, nav_page(ctx, js::Args{argc, argv}[0]));
}

}  // namespace kiv_js::navigation
