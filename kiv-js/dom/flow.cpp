#include "kiv-js/dom/flow.h"

#include "kiv-js/dom/each.h"

#include "kiv-js/dom/insert.h"
#include "kiv-js/dom/prefetch.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/hot/hot.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"
#include "kiv-js/standard/url.h"
#include "kiv-js/web/mod.h"
#include "kiv-core/url/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace kiv_js::dom {

namespace {

namespace js = web::js;
namespace rx = kiv_js::reactive;
using kiv_core::reactive::NO_ROW;
using kiv_core::reactive::Row;

bool plain_function(JSContext* ctx, JSValueConst value) { return JS_IsFunction(ctx, value) && !data_of(value); }

}  // namespace

Result<void> render_effect_of(JSContext* ctx, std::vector<V> captured, web::js::Closure body) {
    rx::JsGraph* g = rx::graph_of(ctx);
    if (!g) return tl::unexpected(js::internal_error(ctx, "this script VM has no reactive graph"));
    // A native body: no script ever sees an effect's function.
    rx::Body native = rx::Body::native(ctx, std::move(captured), std::move(body));
    if (!native) return js::thrown();
    g->effect(kiv_core::reactive::NodeKind::RenderEffect, std::move(native), rx::Ref{});
    return {};
}

namespace {

// Appends the nodes of a script array of nodes to `out`.
void nodes_into(JSContext* ctx, JSValueConst array, std::vector<V>& out) {
    uint32_t length = 0;
    V len = V::take(ctx, JS_GetPropertyStr(ctx, array, "length"));
    if (JS_ToUint32(ctx, &length, len.get()) != 0) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    // Sized once: the list of a long run's rows is read whole.
    out.reserve(out.size() + std::min<uint32_t>(length, protocol::item_budget));
    for (uint32_t i = 0; i < length; ++i) out.push_back(V::take(ctx, JS_GetPropertyUint32(ctx, array, i)));
}

// The nodes of a script array of nodes.
std::vector<V> nodes_of(JSContext* ctx, JSValueConst array) {
    std::vector<V> out;
    nodes_into(ctx, array, out);
    return out;
}

Result<void> write_nodes(JSContext* ctx, JSValueConst array, const std::vector<V>& nodes) {
    if (JS_SetPropertyStr(ctx, array, "length", JS_NewInt32(ctx, 0)) < 0) return js::thrown();
    for (uint32_t i = 0; i < nodes.size(); ++i)
        if (JS_SetPropertyUint32(ctx, array, i, JS_DupValue(ctx, nodes[i].get())) < 0) return js::thrown();
    return {};
}

// What a dynamic insertion shows is kept in a slot of its effect: nothing (undefined), its one node,
// or an array of its nodes. Most insertions show one text or one node, which then costs no array.
// An array is shared: an effect made inside the insertion's own (for a function that gives a
// function, or a list) is handed it and keeps it up to date for the outer one.
// Appends what the slot shows to `out`.
void shown_into(JSContext* ctx, JSValueConst slot, std::vector<V>& out) {
    if (data_of(slot))
        out.push_back(V::dup(ctx, slot));
    else if (JS_IsArray(ctx, slot) > 0)
        nodes_into(ctx, slot, out);
}

std::vector<V> shown_in(JSContext* ctx, JSValueConst slot) {
    std::vector<V> out;
    shown_into(ctx, slot, out);
    return out;
}

Result<void> keep_shown(JSContext* ctx, V& slot, const std::vector<V>& nodes) {
    if (JS_IsArray(ctx, slot.get()) > 0) return write_nodes(ctx, slot.get(), nodes);
    if (nodes.size() == 1) {
        slot = nodes[0].copy();
        return {};
    }
    if (nodes.empty()) {
        slot = V();
        return {};
    }
    std::vector<V> copies;
    copies.reserve(nodes.size());
    for (const V& node : nodes) copies.push_back(node.copy());
    auto array = js::new_array(ctx, std::move(copies));
    if (!array) return js::thrown();
    slot = std::move(*array);
    return {};
}

// The slot as an array that an inner effect shares from now on (borrowed from the slot).
Result<JSValueConst> shared_shown(JSContext* ctx, V& slot) {
    if (JS_IsArray(ctx, slot.get()) <= 0) {
        auto array = js::new_array(ctx, shown_in(ctx, slot.get()));
        if (!array) return js::thrown();
        slot = std::move(*array);
    }
    return slot.get();
}

// What removing and releasing a node touches, fetched in steps ahead of it: its object, then its
// record, then its children's records, then their objects and their children's records, then those
// objects, then the shared texts of all of them, whose counts their release lowers. Each step reads
// only what a step before fetched: a child is reached from its parent's record by its first and
// last links, never by walking siblings, whose records would not be at hand yet.
constexpr size_t REMOVE_AHEAD = 2;
constexpr size_t REMOVE_STEPS = 6;

// Calls `f` with the first and the last child of `data` (one call when they are the same).
template <typename F>
void for_end_children(const NodeData* data, F&& f) {
    if (!data->first_child) return;
    f(data->first_child);
    if (data->last_child != data->first_child) f(data->last_child);
}

void prefetch_record(const NodeData* data) { prefetch_lines(data, sizeof(NodeData)); }

void prefetch_self(const NodeData* data) { prefetch_lines(data->self, 72); }

void prefetch_text(const NodeData* data) {
    if (!data->text.is_static()) prefetch_lines(data->text.data(), 1);
}

void prefetch_remove_step(JSValueConst node, size_t step) {
    if (!JS_IsObject(node)) return;
    if (step == 6) {
        prefetch_object(node);
        return;
    }
    const NodeData* data = data_of(node);
    if (!data) return;
    switch (step) {
    case 5: prefetch_record(data); break;
    case 4: for_end_children(data, prefetch_record); break;
    case 3:
        for_end_children(data, [](const NodeData* child) {
            prefetch_self(child);
            for_end_children(child, prefetch_record);
        });
        break;
    case 2:
        prefetch_text(data);
        for_end_children(data, [](const NodeData* child) {
            prefetch_text(child);
            for_end_children(child, prefetch_self);
        });
        break;
    case 1:
        for_end_children(data, [](const NodeData* child) { for_end_children(child, prefetch_text); });
        break;
    default: break;
    }
}

// Places `b` where `a` stood under `parent`, moving nodes rather than making them again.
Result<void> reconcile(JSContext* ctx, JSValueConst parent, std::vector<V>& a, const std::vector<V>& b, JSValueConst after) {
    size_t a_start = 0, a_end = a.size(), b_start = 0, b_end = b.size();
    std::optional<std::unordered_map<const NodeData*, size_t>> map;
    const auto same = [](const V& x, const V& y) { return data_of(x.get()) == data_of(y.get()); };
    const auto in_map = [&](const V& x) { return map && map->count(data_of(x.get())) != 0; };
    while (a_start < a_end || b_start < b_end) {
        if (a_end == a_start) {
            JSValueConst before = b_end < b.size() ? b[b_end].get() : after;
            V hold = V::dup(ctx, before);
            while (b_start < b_end)
                if (auto done = insert_before(ctx, parent, b[b_start++].get(), hold.get()); !done) return done;
        } else if (b_end == b_start) {
            while (a_start < a_end) {
                if (!in_map(a[a_start]))
                    if (auto done = remove_child(ctx, parent, a[a_start].get()); !done) return done;
                ++a_start;
            }
        } else if (same(a[a_start], b[b_start])) {
            ++a_start;
            ++b_start;
        } else if (same(a[a_end - 1], b[b_end - 1])) {
            --a_end;
            --b_end;
        } else if (same(a[a_start], b[b_end - 1]) && same(b[b_start], a[a_end - 1])) {
            V node = V::dup(ctx, next_sibling(ctx, a[--a_end].get()));
            V after_start = V::dup(ctx, next_sibling(ctx, a[a_start++].get()));
            if (auto done = insert_before(ctx, parent, b[b_start++].get(), after_start.get()); !done) return done;
            if (auto done = insert_before(ctx, parent, b[--b_end].get(), node.get()); !done) return done;
            a[a_end] = b[b_end].copy();
        } else {
            if (!map) {
                map.emplace();
                for (size_t i = b_start; i < b_end; ++i) map->emplace(data_of(b[i].get()), i);
            }
            const auto found = map->find(data_of(a[a_start].get()));
            if (found == map->end()) {
                if (auto done = remove_child(ctx, parent, a[a_start++].get()); !done) return done;
                continue;
            }
            const size_t index = found->second;
            if (b_start < index && index < b_end) {
                size_t i = a_start, sequence = 1;
                while (++i < a_end && i < b_end) {
                    const auto at = map->find(data_of(a[i].get()));
                    if (at == map->end() || at->second != index + sequence) break;
                    ++sequence;
                }
                if (sequence > index - b_start) {
                    V node = a[a_start].copy();
                    while (b_start < index)
                        if (auto done = insert_before(ctx, parent, b[b_start++].get(), node.get()); !done) return done;
                } else {
                    V old = a[a_start++].copy();
                    if (auto done = insert_before(ctx, parent, b[b_start++].get(), old.get()); !done) return done;
                    if (!in_map(old))
                        if (auto done = remove_child(ctx, parent, old.get()); !done) return done;
                }
            } else {
                ++a_start;
            }
        }
    }
    return {};
}

// One run of a dynamic insertion: the value's items replace the nodes it placed last time.
Result<void> show(JSContext* ctx, JSValueConst parent, JSValueConst marker, JSValueConst value, V& shown) {
    // A text or number where a text node stands (a label updated, the usual run) is the node's new
    // text: the node stays, and only a text that differs is sent.
    if (JS_IsString(value) || JS_IsNumber(value) || JS_VALUE_GET_NORM_TAG(value) == JS_TAG_BIG_INT) {
        if (NodeData* data = data_of(shown.get()); data && data->is_text()) {
            Dom* dom = of(ctx);
            if (!dom) return tl::unexpected(js::type_error(ctx, "kiv: the element store is gone"));
            auto text = js::to_string(ctx, value);
            if (!text) return js::thrown();
            if (data->text != std::string_view(*text)) {
                const kiv_core::element::SharedString fresh(*text);
                if (!dom->push(ctx, kiv_core::ops::op::SetText{data->id, fresh})) return js::thrown();
                data->text = fresh;
            }
            return {};
        }
    }
    std::vector<Item> items;
    uint32_t budget = protocol::item_budget;
    if (auto resolved = resolve_within(ctx, value, 0, budget, items); !resolved) return resolved;
    Dom* dom = of(ctx);
    std::vector<V> old = dom ? dom->take_node_list() : std::vector<V>{};
    shown_into(ctx, shown.get(), old);
    const bool reuse = old.size() == 1 && items.size() == 1 && std::holds_alternative<std::string>(items[0]);
    auto fresh = materialize(ctx, std::move(items), reuse ? old[0].get() : JS_UNDEFINED);
    if (!fresh) return js::thrown();
    // The same nodes in the same order: nothing moves, and the list of them stays as it is.
    if (old.size() == fresh->size() &&
        std::equal(old.begin(), old.end(), fresh->begin(),
                   [](const V& a, const V& b) { return data_of(a.get()) && data_of(a.get()) == data_of(b.get()); })) {
        if (dom) dom->give_node_list(std::move(old));
        return {};
    }
    if (fresh->empty()) {
        // Everything shown goes. The slot lets go of the nodes first, so that each is released as
        // soon as it is removed, while what its removal read is still at hand; a list of thousands
        // otherwise walks all of them a second time to release them.
        if (auto done = keep_shown(ctx, shown, *fresh); !done) return done;
        for (size_t i = 0; i < old.size(); ++i) {
            for (size_t step = REMOVE_STEPS; step >= 1; --step) {
                const size_t ahead = i + step * REMOVE_AHEAD;
                if (ahead < old.size()) prefetch_remove_step(old[ahead].get(), step);
            }
            if (auto done = remove_child(ctx, parent, old[i].get()); !done) {
                JSValue error = JS_GetException(ctx);
                std::vector<V> left(std::make_move_iterator(old.begin() + ptrdiff_t(i)), std::make_move_iterator(old.end()));
                if (!keep_shown(ctx, shown, left)) JS_FreeValue(ctx, JS_GetException(ctx));
                JS_Throw(ctx, error);
                return done;
            }
            old[i] = V();
        }
        if (dom) dom->give_node_list(std::move(old));
        return {};
    }
    V after = old.empty() ? V::dup(ctx, marker) : V::dup(ctx, next_sibling(ctx, old.back().get()));
    if (auto done = reconcile(ctx, parent, old, *fresh, after.get()); !done) return done;
    old.clear();
    if (dom) dom->give_node_list(std::move(old));
    return keep_shown(ctx, shown, *fresh);
}

Result<void> dynamic_effect(JSContext* ctx, JSValueConst parent, JSValueConst marker, JSValueConst value,
                            JSValueConst current);

// The effect that shows a list whose functions are memoised.
Result<void> list_effect(JSContext* ctx, JSValueConst parent, JSValueConst marker, JSValueConst list, JSValueConst current) {
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, parent));
    captured.push_back(V::dup(ctx, marker));
    captured.push_back(V::dup(ctx, list));
    captured.push_back(V::dup(ctx, current));
    return render_effect_of(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        if (auto done = show(cx, c[0].get(), c[1].get(), c[2].get(), c[3]); !done) return js::thrown();
        return V();
    });
}

// Shows what a dynamic insertion's function gave: a function or a list with functions in turn gets
// an effect of its own, sharing what `shown` shows; anything else is shown in its place.
Result<void> show_result(JSContext* ctx, JSValueConst parent, JSValueConst marker, JSValueConst result, V& shown) {
    if (plain_function(ctx, result)) {
        auto shared = shared_shown(ctx, shown);
        if (!shared) return js::thrown();
        return dynamic_effect(ctx, parent, marker, result, *shared);
    }
    if (JS_IsArray(ctx, result) > 0 && is_dynamic_within(ctx, result, 0)) {
        auto memoised = memoize_run(ctx, result);
        if (!memoised) return js::thrown();
        auto shared = shared_shown(ctx, shown);
        if (!shared) return js::thrown();
        return list_effect(ctx, parent, marker, memoised->get(), *shared);
    }
    return show(ctx, parent, marker, result, shown);
}

// The graph's step after a shown function's call: an insertion at the end of its parent. Run as a
// native body runs, so that a step that panics throws what a native script function throws.
bool show_at_end(JSContext* ctx, JSValueConst parent, JSValue result, V& shown) {
    static const js::Closure step = [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        if (auto done = show_result(cx, c[0].get(), JS_UNDEFINED, c[1].get(), c[2]); !done) return js::thrown();
        return V();
    };
    std::array<V, 3> values{V::dup(ctx, parent), V::take(ctx, result), std::move(shown)};
    JSValue out = web::call_native(ctx, step, values, {});
    shown = std::move(values[2]);
    if (JS_IsException(out)) return false;
    JS_FreeValue(ctx, out);
    return true;
}

Result<void> dynamic_effect(JSContext* ctx, JSValueConst parent, JSValueConst marker, JSValueConst value,
                            JSValueConst current) {
    rx::JsGraph* g = rx::graph_of(ctx);
    if (!g) return tl::unexpected(js::internal_error(ctx, "this script VM has no reactive graph"));
    if (JS_IsUndefined(marker) && plain_function(ctx, value)) {
        // The commonest insertion, a function shown at the end of its parent (a row's label): the
        // function itself is the effect's body, the parent is kept by its row and what it shows is
        // the row's value, so that a list of thousands of rows keeps no record beside each function.
        g->host.show = show_at_end;
        g->effect(kiv_core::reactive::NodeKind::RenderEffect, rx::Body::shown(rx::Ref::dup(ctx, value)),
                  JS_IsUndefined(current) ? rx::Ref{} : rx::Ref::dup(ctx, current), rx::Ref::dup(ctx, parent));
        return {};
    }
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, parent));
    captured.push_back(V::dup(ctx, marker));
    captured.push_back(V::dup(ctx, value));
    captured.push_back(V::dup(ctx, current));
    return render_effect_of(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        JSValueConst parent = c[0].get(), marker = c[1].get(), value = c[2].get();
        V result = plain_function(cx, value) ? V::take(cx, JS_Call(cx, value, JS_UNDEFINED, 0, nullptr)) : V::dup(cx, value);
        if (result.is_exception()) return js::thrown();
        if (auto done = show_result(cx, parent, marker, result.get(), c[3]); !done) return js::thrown();
        return V();
    });
}

}  // namespace

bool is_dynamic_within(JSContext* ctx, JSValueConst value, size_t depth) {
    if (plain_function(ctx, value)) return true;
    if (depth > CHILD_DEPTH || JS_IsArray(ctx, value) <= 0) return false;
    uint32_t budget = protocol::item_budget;
    auto length = take_len(ctx, value, budget);
    if (!length) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return false;
    }
    for (uint32_t i = 0; i < *length; ++i) {
        V element = V::take(ctx, JS_GetPropertyUint32(ctx, value, i));
        if (element.is_exception()) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return false;
        }
        if (is_dynamic_within(ctx, element.get(), depth + 1)) return true;
    }
    return false;
}

// A memo over `f` that memoises a function or dynamic array `f` gives back in turn.
Result<V> memoize_function(JSContext* ctx, JSValueConst f) {
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, f));
    auto compute = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        V result = V::take(cx, JS_Call(cx, c[0].get(), JS_UNDEFINED, 0, nullptr));
        if (result.is_exception()) return js::thrown();
        if (plain_function(cx, result.get())) return memoize_function(cx, result.get());
        if (JS_IsArray(cx, result.get()) > 0) return memoize_run(cx, result.get());
        return result;
    });
    if (!compute) return js::thrown();
    V memo = V::take(ctx, rx::memo(ctx, compute->get(), false));
    if (memo.is_exception()) return js::thrown();
    return memo;
}

Result<V> memoize_run(JSContext* ctx, JSValueConst array) {
    uint32_t budget = protocol::item_budget;
    auto length = take_len(ctx, array, budget);
    if (!length) return js::thrown();
    std::vector<V> elements;
    bool any_function = false;
    for (uint32_t i = 0; i < *length; ++i) {
        V element = V::take(ctx, JS_GetPropertyUint32(ctx, array, i));
        if (element.is_exception()) return js::thrown();
        any_function = any_function || plain_function(ctx, element.get());
        elements.push_back(std::move(element));
    }
    if (elements.size() < 2 || !any_function) return V::dup(ctx, array);
    for (V& element : elements) {
        if (!plain_function(ctx, element.get())) continue;
        auto memo = memoize_function(ctx, element.get());
        if (!memo) return js::thrown();
        element = std::move(*memo);
    }
    return js::new_array(ctx, std::move(elements));
}

Result<void> insert_dynamic(JSContext* ctx, JSValueConst parent, JSValueConst value, JSValueConst marker) {
    // Nothing is shown yet.
    if (plain_function(ctx, value)) return dynamic_effect(ctx, parent, marker, value, JS_UNDEFINED);
    auto memoised = memoize_run(ctx, value);
    if (!memoised) return js::thrown();
    return list_effect(ctx, parent, marker, memoised->get(), JS_UNDEFINED);
}

// --- conditionals ---

Result<V> cond(JSContext* ctx, JSValueConst when, JSValueConst then, JSValueConst otherwise) {
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, when));
    auto condition = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        if (plain_function(cx, c[0].get())) {
            V got = V::take(cx, JS_Call(cx, c[0].get(), JS_UNDEFINED, 0, nullptr));
            if (got.is_exception()) return js::thrown();
            return got;
        }
        return c[0].copy();
    });
    if (!condition) return js::thrown();
    V condition_memo = V::take(ctx, rx::memo(ctx, condition->get(), true));
    if (condition_memo.is_exception()) return js::thrown();
    std::vector<V> branch;
    branch.push_back(std::move(condition_memo));
    branch.push_back(V::dup(ctx, then));
    branch.push_back(V::dup(ctx, otherwise));
    auto pick = js::closure(ctx, std::move(branch), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        V shown = V::take(cx, JS_Call(cx, c[0].get(), JS_UNDEFINED, 0, nullptr));
        if (shown.is_exception()) return js::thrown();
        JSValueConst picked = JS_ToBool(cx, shown.get()) ? c[1].get() : c[2].get();
        if (!JS_IsFunction(cx, picked)) return V();
        rx::JsGraph* g = rx::graph_of(cx);
        const Row listener = g ? std::exchange(g->listener, NO_ROW) : NO_ROW;
        V result = V::take(cx, JS_Call(cx, picked, JS_UNDEFINED, 0, nullptr));
        if (g) g->listener = listener;
        if (result.is_exception()) return js::thrown();
        return result;
    });
    if (!pick) return js::thrown();
    V memo = V::take(ctx, rx::memo(ctx, pick->get(), false));
    if (memo.is_exception()) return js::thrown();
    return memo;
}

// --- the control-flow components ---

namespace {

// A function reading one prop of `props` each time it is called (so the read is tracked).
Result<V> prop_getter(JSContext* ctx, JSValueConst props, std::string_view name) {
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, props));
    auto key = js::string(ctx, name);
    if (!key) return js::thrown();
    captured.push_back(std::move(*key));
    return js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        if (!JS_IsObject(c[0].get())) return V();
        auto key = js::to_string(cx, c[1].get());
        if (!key) return js::thrown();
        return js::get(cx, c[0].get(), *key);
    });
}

}  // namespace

Result<V> if_component(JSContext* ctx, JSValueConst props) {
    auto when = prop_getter(ctx, props, "when");
    if (!when) return js::thrown();
    auto children = prop_getter(ctx, props, "children");
    if (!children) return js::thrown();
    auto otherwise = prop_getter(ctx, props, "else");
    if (!otherwise) return js::thrown();
    return cond(ctx, when->get(), children->get(), otherwise->get());
}

JSValue js_if(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto memo = if_component(ctx, js::Args{argc, argv}[0]);
    return memo ? memo->release() : JS_EXCEPTION;
}

JSValue js_each_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const JSValueConst props = js::Args{argc, argv}[0];
    auto of = prop_getter(ctx, props, "of");
    if (!of) return JS_EXCEPTION;
    V children, key;
    if (JS_IsObject(props)) {
        auto got_children = js::get(ctx, props, "children");
        if (!got_children) return JS_EXCEPTION;
        auto got_key = js::get(ctx, props, "key");
        if (!got_key) return JS_EXCEPTION;
        children = std::move(*got_children);
        key = std::move(*got_key);
    }
    auto memo = each(ctx, of->get(), children.get(), key.get());
    return memo ? memo->release() : JS_EXCEPTION;
}

Result<void> install_control_globals(JSContext* ctx) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    auto if_function = js::function(ctx, "If", js_if, 1);
    if (!if_function) return js::thrown();
    auto each_function = js::function(ctx, "Each", js_each_component, 1);
    if (!each_function) return js::thrown();
    if (!js::define_property(ctx, global.get(), "If", std::move(*if_function), false) ||
        !js::define_property(ctx, global.get(), "Each", std::move(*each_function), false)) {
        return js::thrown();
    }
    return {};
}

// --- mounting ---

Result<V> mount(JSContext* ctx, JSValueConst component, JSValueConst props) {
    Dom* dom = of(ctx);
    rx::JsGraph* g = rx::graph_of(ctx);
    if (!dom || !g) return tl::unexpected(js::internal_error(ctx, "the element store is gone"));
    dom->send_direction_once();
    // A module evaluated again that mounts the same root hands back its earlier mount.
    auto reused = hot::reuse(ctx, component, props);
    if (!reused) return js::thrown();
    if (*reused) return std::move(**reused);
    std::vector<V> before;
    if (const NodeData* root = data_of(dom->root()))
        for (const NodeData* child = root->first_child; child; child = child->next_sibling)
            before.push_back(V::dup(ctx, child->object()));

    V props_value = JS_IsObject(props) ? V::dup(ctx, props) : V::take(ctx, JS_NewObject(ctx));
    bool failed = false;
    // A part of the page that fails while the page is built (a nested child that throws, or one
    // nested past the stack's limit) leaves its error pending in the graph rather than thrown.
    const bool pending_before = g->host.pending.has_value();
    auto [root_row, result] = rx::untracked_with(ctx, NO_ROW, [&]() -> JSValue {
        JSValueConst argument = props_value.get();
        JSValue output = JS_Call(ctx, component, JS_UNDEFINED, 1, &argument);
        if (JS_IsException(output)) {
            failed = true;
            return JS_UNDEFINED;
        }
        V held = V::take(ctx, output);
        if (auto done = insert_value(ctx, dom->root(), held.get(), JS_UNDEFINED); !done) failed = true;
        return JS_UNDEFINED;
    });
    JS_FreeValue(ctx, result);
    const bool failed_inside = !failed && !pending_before && g->host.pending.has_value();
    if (failed || failed_inside) {
        // The root's cleanups may run script: the failure is held aside meanwhile.
        JSValue error = JS_UNDEFINED;
        if (failed_inside) {
            error = g->host.pending->release();
            g->host.pending.reset();
        } else {
            error = JS_GetException(ctx);
        }
        // A page that failed is not shown in part: whatever of it reached the root leaves again.
        if (const NodeData* root = data_of(dom->root())) {
            std::unordered_set<const NodeData*> kept;
            for (const V& e : before) kept.insert(data_of(e.get()));
            std::vector<V> added;
            for (const NodeData* child = root->first_child; child; child = child->next_sibling)
                if (kept.count(child) == 0) added.push_back(V::dup(ctx, child->object()));
            for (const V& child : added)
                if (auto done = remove_child(ctx, dom->root(), child.get()); !done) JS_FreeValue(ctx, JS_GetException(ctx));
        }
        rx::dispose_owner(ctx, root_row);
        JS_Throw(ctx, error);
        return js::thrown();
    }
    std::vector<V> captured;
    captured.push_back(V::take(ctx, JS_NewUint32(ctx, root_row)));
    auto kept = js::new_array(ctx, std::move(before));
    if (!kept) return js::thrown();
    captured.push_back(std::move(*kept));
    const uint64_t render_id = hot::next_render_id(ctx);
    captured.push_back(V::take(ctx, JS_NewFloat64(ctx, double(render_id))));
    auto unmount = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        uint32_t row = 0;
        JS_ToUint32(cx, &row, c[0].get());
        double id = 0;
        JS_ToFloat64(cx, &id, c[2].get());
        // An unmounted tree is no longer one a hot update could hand back.
        hot::unrendered(cx, uint64_t(id));
        rx::dispose_owner(cx, row);
        Dom* d = of(cx);
        if (!d) return V();
        std::vector<V> existed = nodes_of(cx, c[1].get());
        std::vector<V> now;
        if (const NodeData* root = data_of(d->root()))
            for (const NodeData* child = root->first_child; child; child = child->next_sibling)
                now.push_back(V::dup(cx, child->object()));
        std::unordered_set<const NodeData*> kept;
        for (const V& e : existed) kept.insert(data_of(e.get()));
        for (const V& child : now) {
            if (kept.count(data_of(child.get())) != 0) continue;
            if (auto done = remove_child(cx, d->root(), child.get()); !done) return js::thrown();
        }
        return V();
    });
    if (!unmount) return js::thrown();
    hot::rendered(ctx, render_id, component, unmount->get());
    JSValue finished = rx::finish(ctx, unmount->release());
    if (JS_IsException(finished)) return js::thrown();
    return V::take(ctx, finished);
}

Result<V> component(JSContext* ctx, JSValueConst function, JSValueConst props) {
    rx::JsGraph* g = rx::graph_of(ctx);
    const Row listener = g ? std::exchange(g->listener, NO_ROW) : NO_ROW;
    V result = V::take(ctx, JS_Call(ctx, function, JS_UNDEFINED, 1, &props));
    if (g) g->listener = listener;
    if (result.is_exception()) return js::thrown();
    return result;
}

// --- reactive props ---

Result<void> bind_prop_with(JSContext* ctx, JSValueConst node, std::string_view name, JSValueConst function) {
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, node));
    auto name_value = js::string(ctx, name);
    if (!name_value) return js::thrown();
    captured.push_back(std::move(*name_value));
    captured.push_back(V::dup(ctx, function));
    // The previous result, and whether there was one.
    captured.push_back(V());
    captured.push_back(V::take(ctx, JS_FALSE));
    if (auto done = render_effect_of(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
            V result = V::take(cx, JS_Call(cx, c[2].get(), JS_UNDEFINED, 0, nullptr));
            if (result.is_exception()) return js::thrown();
            auto name = js::to_string(cx, c[1].get());
            if (!name) return js::thrown();
            const bool had = JS_ToBool(cx, c[4].get());
            const bool tooltip_function = *name == "tooltip" && plain_function(cx, result.get());
            if (had && rx::strict_equal(cx, result.get(), c[3].get()) && !tooltip_function) return V();
            if (auto set = set_prop(cx, c[0].get(), *name, result.get(), c[3].get()); !set) return js::thrown();
            c[3] = std::move(result);
            c[4] = V::take(cx, JS_TRUE);
            return V();
        });
        !done) {
        return done;
    }
    JSValue finished = rx::finish(ctx, JS_UNDEFINED);
    if (JS_IsException(finished)) return js::thrown();
    return {};
}

Result<void> spread_except(JSContext* ctx, JSValueConst node, JSValueConst props, std::vector<std::string> except) {
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, node));
    captured.push_back(V::dup(ctx, props));
    captured.push_back(V::take(ctx, JS_NewObject(ctx)));  // the previous snapshot
    auto names = std::make_shared<std::vector<std::string>>(std::move(except));
    auto done = render_effect_of(ctx, std::move(captured), [names](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        JSValueConst node = c[0].get(), props = c[1].get();
        V snapshot = V::take(cx, JS_NewObject(cx));
        if (snapshot.is_exception()) return js::thrown();
        if (JS_IsObject(props)) {
            JSPropertyEnum* keys = nullptr;
            uint32_t count = 0;
            if (JS_GetOwnPropertyNames(cx, &keys, &count, props, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) != 0)
                return js::thrown();
            std::vector<std::string> list;
            for (uint32_t i = 0; i < count; ++i) {
                if (const char* key = JS_AtomToCString(cx, keys[i].atom)) {
                    list.emplace_back(key);
                    JS_FreeCString(cx, key);
                }
                JS_FreeAtom(cx, keys[i].atom);
            }
            js_free(cx, keys);
            for (const std::string& key : list) {
                if (std::find(names->begin(), names->end(), key) != names->end()) continue;
                auto value = js::get(cx, props, key);
                if (!value) return js::thrown();
                auto old = js::get(cx, c[2].get(), key);
                if (!old) return js::thrown();
                const bool tooltip_function = key == "tooltip" && plain_function(cx, value->get());
                if (!rx::strict_equal(cx, value->get(), old->get()) || tooltip_function)
                    if (auto set = set_prop(cx, node, key, value->get(), old->get()); !set) return js::thrown();
                if (!js::define_property(cx, snapshot.get(), key, std::move(*value), true)) return js::thrown();
            }
        }
        c[2] = std::move(snapshot);
        return V();
    });
    if (!done) return done;
    return {};
}

Result<bool> apply_ref(JSContext* ctx, JSValueConst ref, JSValueConst node) {
    rx::JsGraph* g = rx::graph_of(ctx);
    if (g && JS_GetOpaque(ref, g->host.signal_class)) {
        rx::set_signal(ctx, ref, JS_DupValue(ctx, node));
        return true;
    }
    if (g && JS_GetOpaque(ref, g->host.memo_class)) {
        return tl::unexpected(
            js::type_error(ctx, "a ref cannot be a memo, which is read-only: give a signal, a function or a variable"));
    }
    if (JS_IsFunction(ctx, ref)) {
        const Row listener = g ? std::exchange(g->listener, NO_ROW) : NO_ROW;
        V result = V::take(ctx, JS_Call(ctx, ref, JS_UNDEFINED, 1, &node));
        if (g) g->listener = listener;
        if (result.is_exception()) return js::thrown();
        return true;
    }
    return false;
}

Owner current_owner(JSContext* ctx) {
    rx::JsGraph* g = rx::graph_of(ctx);
    if (!g || !rx::has_owner(ctx)) return Owner{};
    return Owner{g->owner, g->generation_of(g->owner)};
}

bool catch_listener_failure(JSContext* ctx, uint32_t id) {
    Dom* dom = of(ctx);
    const NodeData* node = dom ? dom->find(id) : nullptr;
    if (!node || node->owner.row == NO_OWNER_ROW) return false;
    return rx::catch_pending(ctx, node->owner.row, node->owner.generation);
}

// --- host element components ---

JSValue render_host(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) {
    const js::Args args{argc, argv};
    auto name = js::to_string(ctx, data[0]);
    if (!name) return JS_EXCEPTION;
    const bool takes_children = JS_ToBool(ctx, data[1]);
    const auto tag = kiv_core::ops::tag_from_name(*name);
    if (!tag) return JS_UNDEFINED;
    auto node = create_element(ctx, *tag);
    if (!node) return JS_EXCEPTION;
    JSValueConst props = args[0];
    std::vector<std::string> except{"children"};
    if (auto done = spread_except(ctx, node->get(), props, except); !done) return JS_EXCEPTION;
    if (takes_children && JS_IsObject(props)) {
        std::vector<V> captured;
        captured.push_back(V::dup(ctx, props));
        auto children = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
            return js::get(cx, c[0].get(), "children");
        });
        if (!children) return JS_EXCEPTION;
        if (auto done = insert_value(ctx, node->get(), children->get(), JS_UNDEFINED); !done) return JS_EXCEPTION;
    }
    return rx::finish(ctx, node->release());
}

JSValue host_element(JSContext* ctx, std::string_view name, bool takes_children) {
    V tag = V::take(ctx, JS_NewStringLen(ctx, name.data(), name.size()));
    JSValueConst data[2] = {tag.get(), takes_children ? JS_TRUE : JS_FALSE};
    return JS_NewCFunctionData(ctx, render_host, 1, 0, 2, data);
}

JSValue make_view(JSContext* ctx) { return host_element(ctx, "view", true); }
JSValue make_text(JSContext* ctx) { return host_element(ctx, "text", true); }
JSValue make_scroll(JSContext* ctx) { return host_element(ctx, "scroll", true); }
JSValue make_overlay(JSContext* ctx) { return host_element(ctx, "overlay", true); }
JSValue make_shader(JSContext* ctx) { return host_element(ctx, "shader", true); }
JSValue make_shader_effect(JSContext* ctx) { return host_element(ctx, "shadereffect", true); }
JSValue make_shader_transition(JSContext* ctx) { return host_element(ctx, "shadertransition", true); }
JSValue make_screen_effect(JSContext* ctx) { return host_element(ctx, "screeneffect", false); }
JSValue make_screen_transition(JSContext* ctx) { return host_element(ctx, "screentransition", false); }

// --- module URLs ---

Result<V> meta_url(JSContext* ctx, JSValueConst path_value) {
    auto path = js::to_string(ctx, path_value);
    if (!path) return js::thrown();
    std::string base = "asset:/";
    if (state::State* st = state::of(ctx)) {
        if (st->shared && st->shared->system_paths.app_dir) {
            std::string dir = standard::url::path_to_file_url(*st->shared->system_paths.app_dir);
            if (!dir.ends_with('/')) dir += '/';
            base = std::move(dir);
        } else if (st->base_url) {
            base = *st->base_url;
        }
    }
    auto parsed_base = kiv_core::url::parse(base);
    auto resolved = parsed_base ? kiv_core::url::parse(*path, &*parsed_base) : tl::unexpected(parsed_base.error());
    if (!resolved) return js::string(ctx, fmt::format("asset:/{}", *path));
    return js::string(ctx, resolved->href());
}

// --- exports ---

JSValue js_meta_url(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto url = meta_url(ctx, js::Args{argc, argv}[0]);
    return url ? url->release() : JS_EXCEPTION;
}

JSValue js_cond(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto memo = cond(ctx, args[0], args[1], args[2]);
    return memo ? memo->release() : JS_EXCEPTION;
}

JSValue js_mount(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto unmount = mount(ctx, args[0], args[1]);
    return unmount ? unmount->release() : JS_EXCEPTION;
}

JSValue js_component(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto out = component(ctx, args[0], args[1]);
    return out ? out->release() : JS_EXCEPTION;
}

JSValue js_bind_prop(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto name = js::to_string(ctx, args[1]);
    if (!name) return JS_EXCEPTION;
    return bind_prop_with(ctx, args[0], *name, args[2]) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue js_spread(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    if (!spread_except(ctx, args[0], args[1], {})) return JS_EXCEPTION;
    JSValue finished = rx::finish(ctx, JS_UNDEFINED);
    return finished;
}

}  // namespace kiv_js::dom
