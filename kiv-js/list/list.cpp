#include "kiv-js/list/list.h"

#include "kiv-core/ops/command.h"
#include "kiv-js/dom/flow.h"
#include "kiv-js/dom/insert.h"
#include "kiv-js/dom/props.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

namespace kiv_js::list {

namespace {

namespace js = web::js;
namespace rx = kiv_js::reactive;
using kiv_core::reactive::NO_ROW;
using kiv_core::reactive::Row;

// Props forwarded to the list node as they are, in this order (their place is their cache slot).
constexpr std::array<std::string_view, 40> FORWARDED{
    "viewport",         "style",           "testID",          "horizontal",
    "scrollbar",        "refreshing",      "onRefresh",       "pullValue",
    "refreshIndicator", "onLoadMore",      "onLoadMoreAtStart", "onScrollEnd",
    "scrollValue",      "keyboardDismissMode", "numColumns",  "inverted",
    "alignment",        "maintainVisibleContentPosition", "stickyHeaderIndices", "stickyHeaderOffset",
    "contentStyle",     "contentClass",    "viewabilityConfig", "pagingEnabled",
    "snapToInterval",   "snapToOffsets",   "snapToAlignment", "decelerationRate",
    "scrollable",       "bounces",         "contentInset",    "contentOffset",
    "keyboardShouldPersistTaps", "scrollEventThrottle", "disableIntervalMomentum", "onScroll",
    "onScrollDragStart", "onScrollDragEnd", "onMomentumStart", "onMomentumEnd",
};

struct ListDefault {
    std::string_view name;
    double value;
};
// Props forwarded with a value of their own when absent (null or undefined).
constexpr std::array<ListDefault, 3> DEFAULTED{{{"estimatedItemSize", 50}, {"loadMoreThreshold", 1}, {"loadMoreAtStartThreshold", 1}}};

// Props the list reads itself and never forwards.
constexpr std::array<std::string_view, 14> OWN{
    "ref",        "each",         "empty",       "header",      "footer",           "children",           "separator",
    "keyExtractor", "estimatedItemSize", "loadMoreThreshold", "loadMoreAtStartThreshold", "initialScrollIndex",
    "initialScrollAtEnd", "onViewableItemsChange",
};

template <size_t N>
bool list_named(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

Result<V> list_get(JSContext* ctx, JSValueConst props, std::string_view name) {
    if (!JS_IsObject(props)) return V();
    return js::get(ctx, props, name);
}

bool list_has(JSContext* ctx, JSValueConst props, const char* name) {
    if (!JS_IsObject(props)) return false;
    JSAtom atom = JS_NewAtom(ctx, name);
    const int has = JS_HasProperty(ctx, props, atom);
    JS_FreeAtom(ctx, atom);
    if (has < 0) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return false;
    }
    return has > 0;
}

bool is_reactive_object(JSContext* ctx, JSValueConst value) {
    rx::JsGraph* g = rx::graph_of(ctx);
    return g && (JS_GetOpaque(value, g->host.signal_class) || JS_GetOpaque(value, g->host.memo_class));
}

// A slot prop made content: a component function is called with empty props and no listener.
Result<V> slot_content(JSContext* ctx, JSValueConst value) {
    if (!JS_IsFunction(ctx, value) || dom::data_of(value) || is_reactive_object(ctx, value)) return V::dup(ctx, value);
    V props = V::take(ctx, JS_NewObject(ctx));
    if (props.is_exception()) return js::thrown();
    rx::JsGraph* g = rx::graph_of(ctx);
    const Row listener = g ? std::exchange(g->listener, NO_ROW) : NO_ROW;
    JSValueConst argv[1] = {props.get()};
    V out = V::take(ctx, JS_Call(ctx, value, JS_UNDEFINED, 1, argv));
    if (g) g->listener = listener;
    if (out.is_exception()) return js::thrown();
    return out;
}

// The length of an array value, 0 for anything else.
Result<uint32_t> list_length(JSContext* ctx, JSValueConst value) {
    if (JS_IsArray(ctx, value) <= 0) return 0u;
    uint32_t budget = protocol::item_budget;
    return dom::take_len(ctx, value, budget);
}

Row live_owner(JSContext* ctx, const dom::Owner& owner) {
    rx::JsGraph* g = rx::graph_of(ctx);
    if (!g || owner.row == dom::NO_OWNER_ROW || !rx::live(*g, rx::Handle{owner.row, owner.generation})) return NO_ROW;
    return owner.row;
}

Result<V> number_value(JSContext* ctx, double value) { return V::take(ctx, JS_NewFloat64(ctx, value)); }

Result<void> set_number_prop(JSContext* ctx, JSValueConst node, std::string_view name, double value) {
    V number = V::take(ctx, JS_NewFloat64(ctx, value));
    return dom::set_prop(ctx, node, name, number.get(), JS_UNDEFINED);
}

Result<void> set_text_prop(JSContext* ctx, JSValueConst node, std::string_view name, std::string_view value) {
    auto text = js::string(ctx, value);
    if (!text) return js::thrown();
    return dom::set_prop(ctx, node, name, text->get(), JS_UNDEFINED);
}

// --- items, splices, forwarding ---

// Whether the items at two positions count as the same row.
bool same_item(JSContext* ctx, JSValueConst key_extractor, JSValueConst a, uint32_t ia, JSValueConst b, uint32_t ib) {
    if (rx::strict_equal(ctx, a, b)) return true;
    if (!JS_IsFunction(ctx, key_extractor)) return false;
    const auto key = [&](JSValueConst item, uint32_t index) -> V {
        JSValueConst argv[2] = {item, JS_NewUint32(ctx, index)};
        V out = V::take(ctx, JS_Call(ctx, key_extractor, JS_UNDEFINED, 2, argv));
        if (out.is_exception()) JS_FreeValue(ctx, JS_GetException(ctx));
        return out;
    };
    V ka = key(a, ia);
    if (ka.is_exception()) return false;
    V kb = key(b, ib);
    if (kb.is_exception()) return false;
    return rx::strict_equal(ctx, ka.get(), kb.get());
}

Result<V> items_run(JSContext* ctx, uint32_t id, JSValueConst props, JSValueConst previous) {
    auto each = list_get(ctx, props, "each");
    if (!each) return js::thrown();
    auto old_length = list_length(ctx, previous);
    if (!old_length) return js::thrown();
    auto new_length = list_length(ctx, each->get());
    if (!new_length) return js::thrown();
    if (*old_length == 0 || rx::strict_equal(ctx, each->get(), previous)) return std::move(*each);
    auto key_extractor = list_get(ctx, props, "keyExtractor");
    if (!key_extractor) return js::thrown();
    const uint32_t old_n = *old_length, new_n = *new_length;
    const uint32_t shorter = std::min(old_n, new_n);
    const auto at = [&](JSValueConst array, uint32_t i) { return V::take(ctx, JS_GetPropertyUint32(ctx, array, i)); };
    uint32_t prefix = 0;
    while (prefix < shorter) {
        V a = at(previous, prefix), b = at(each->get(), prefix);
        if (a.is_exception() || b.is_exception()) return js::thrown();
        if (!same_item(ctx, key_extractor->get(), a.get(), prefix, b.get(), prefix)) break;
        ++prefix;
    }
    uint32_t suffix = 0;
    while (suffix < shorter - prefix) {
        const uint32_t ia = old_n - 1 - suffix, ib = new_n - 1 - suffix;
        V a = at(previous, ia), b = at(each->get(), ib);
        if (a.is_exception() || b.is_exception()) return js::thrown();
        if (!same_item(ctx, key_extractor->get(), a.get(), ia, b.get(), ib)) break;
        ++suffix;
    }
    const uint32_t removed = old_n - prefix - suffix, inserted = new_n - prefix - suffix;
    if (removed == 0 && inserted == 0) return std::move(*each);
    ListData* data = lists_of(ctx) ? lists_of(ctx)->find(id) : nullptr;
    if (!data) return std::move(*each);
    data->splices.push_back({prefix, removed, inserted});
    // Cells past the change show the same items at new indexes.
    const double shift = double(new_n) - double(old_n);
    const double moved_from = double(old_n - suffix);
    for (auto& cell : data->cells) {
        if (!cell) continue;
        const auto index = rx::peek_number(ctx, cell->index.get());
        if (index && *index >= moved_from) rx::set_signal(ctx, cell->index.get(), JS_NewFloat64(ctx, *index + shift));
    }
    return std::move(*each);
}

Result<V> splice_run(JSContext* ctx, JSValueConst node, JSValueConst items, uint32_t id) {
    V value = V::take(ctx, JS_Call(ctx, items, JS_UNDEFINED, 0, nullptr));
    if (value.is_exception()) return js::thrown();
    ListData* data = lists_of(ctx) ? lists_of(ctx)->find(id) : nullptr;
    std::vector<std::array<uint32_t, 3>> splices;
    if (data) splices = std::exchange(data->splices, {});
    for (const auto& splice : splices) {
        std::vector<V> parts;
        for (uint32_t part : splice) parts.push_back(V::take(ctx, JS_NewUint32(ctx, part)));
        auto array = js::new_array(ctx, std::move(parts));
        if (!array) return js::thrown();
        if (auto set = dom::set_prop(ctx, node, "splice", array->get(), JS_UNDEFINED); !set) return js::thrown();
    }
    auto length = list_length(ctx, value.get());
    if (!length) return js::thrown();
    if (auto set = set_number_prop(ctx, node, "count", *length); !set) return js::thrown();
    return V();
}

Result<V> forward_run(JSContext* ctx, JSValueConst node, JSValueConst props, JSValueConst cache, JSValueConst others) {
    uint32_t position = 0;
    const auto visit = [&](std::string_view name, std::optional<double> fallback) -> Result<void> {
        const uint32_t slot = position++;
        auto value = list_get(ctx, props, name);
        if (!value) return js::thrown();
        if (fallback && (JS_IsUndefined(value->get()) || JS_IsNull(value->get()))) {
            auto made = number_value(ctx, *fallback);
            value = std::move(*made);
        }
        V cached = V::take(ctx, JS_GetPropertyUint32(ctx, cache, slot));
        if (cached.is_exception()) return js::thrown();
        // Undefined over an empty entry is no change; a defaulted prop is never undefined, so it is
        // always sent on the first run.
        if (!rx::strict_equal(ctx, value->get(), cached.get()))
            if (auto set = dom::set_prop(ctx, node, name, value->get(), cached.get()); !set) return js::thrown();
        if (JS_SetPropertyUint32(ctx, cache, slot, value->copy().release()) < 0) return js::thrown();
        return {};
    };
    for (std::string_view name : FORWARDED)
        if (auto done = visit(name, std::nullopt); !done) return js::thrown();
    for (const ListDefault& d : DEFAULTED)
        if (auto done = visit(d.name, d.value); !done) return js::thrown();
    auto count = list_length(ctx, others);
    if (!count) return js::thrown();
    for (uint32_t i = 0; i < *count; ++i) {
        V name_value = V::take(ctx, JS_GetPropertyUint32(ctx, others, i));
        auto name = js::to_string(ctx, name_value.get());
        if (!name) return js::thrown();
        if (auto done = visit(*name, std::nullopt); !done) return js::thrown();
    }
    return V();
}

// The props object's other own enumerable string keys, in the engine's order.
Result<V> other_names(JSContext* ctx, JSValueConst props) {
    std::vector<V> names;
    if (JS_IsObject(props)) {
        JSPropertyEnum* keys = nullptr;
        uint32_t count = 0;
        if (JS_GetOwnPropertyNames(ctx, &keys, &count, props, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) != 0) return js::thrown();
        for (uint32_t i = 0; i < count; ++i) {
            if (const char* key = JS_AtomToCString(ctx, keys[i].atom)) {
                const std::string_view name(key);
                if (!list_named(OWN, name) && !list_named(FORWARDED, name)) {
                    auto text = js::string(ctx, name);
                    if (text) names.push_back(std::move(*text));
                }
                JS_FreeCString(ctx, key);
            }
            JS_FreeAtom(ctx, keys[i].atom);
        }
        js_free(ctx, keys);
    }
    return js::new_array(ctx, std::move(names));
}

// --- cells ---

Result<V> new_cell_node(JSContext* ctx, JSValueConst list_node) {
    auto cell = dom::create_element(ctx, kiv_core::ops::Tag::Cell);
    if (!cell) return js::thrown();
    (void)list_node;
    return cell;
}

// A header, footer or empty cell: its slot named, appended, and showing the prop of that name.
Result<V> extra_cell(JSContext* ctx, JSValueConst list_node, JSValueConst props, std::string_view name) {
    auto cell = new_cell_node(ctx, list_node);
    if (!cell) return js::thrown();
    if (auto set = set_text_prop(ctx, cell->get(), "slot", name); !set) return js::thrown();
    if (auto appended = dom::insert_before(ctx, list_node, cell->get(), JS_UNDEFINED); !appended) return js::thrown();
    std::vector<V> captured;
    captured.push_back(V::dup(ctx, props));
    auto key = js::string(ctx, name);
    if (!key) return js::thrown();
    captured.push_back(std::move(*key));
    auto content = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        auto name = js::to_string(cx, c[1].get());
        if (!name) return js::thrown();
        auto value = list_get(cx, c[0].get(), *name);
        if (!value) return js::thrown();
        return slot_content(cx, value->get());
    });
    if (!content) return js::thrown();
    if (auto inserted = dom::insert_value(ctx, cell->get(), content->get(), JS_UNDEFINED); !inserted) return js::thrown();
    return cell;
}

// Runs `body` in a new root under the list's owner; the root and whether it failed (the exception
// pending then).
std::pair<Row, bool> in_root(JSContext* ctx, const dom::Owner& owner, const std::function<bool()>& body) {
    bool failed = false;
    auto [root, result] = rx::with_root_under(ctx, live_owner(ctx, owner), [&]() -> JSValue {
        failed = !body();
        return JS_UNDEFINED;
    });
    JS_FreeValue(ctx, result);
    return {root, failed};
}

Result<V> separated_run(JSContext* ctx, std::span<V> c) {
    JSValueConst row = c[0].get(), props = c[1].get(), index_signal = c[2].get(), cache = c[3].get();
    V index_value = V::take(ctx, JS_Call(ctx, index_signal, JS_UNDEFINED, 0, nullptr));
    if (index_value.is_exception()) return js::thrown();
    auto each = list_get(ctx, props, "each");
    if (!each) return js::thrown();
    auto separator = list_get(ctx, props, "separator");
    if (!separator) return js::thrown();
    auto length = list_length(ctx, each->get());
    if (!length) return js::thrown();
    double index = 0;
    if (JS_ToFloat64(ctx, &index, index_value.get()) != 0) return js::thrown();
    if (JS_IsUndefined(separator->get()) || JS_IsNull(separator->get()) || index >= double(*length) - 1) return V::dup(ctx, row);
    V made = V::take(ctx, JS_GetPropertyUint32(ctx, cache, 0));
    if (made.is_exception()) return js::thrown();
    if (JS_IsUndefined(made.get())) {
        uint32_t root_row = NO_ROW;
        JS_ToUint32(ctx, &root_row, c[4].get());
        bool failed = false;
        rx::JsGraph* g = rx::graph_of(ctx);
        // Made once under the cell's root, so that it goes with the cell.
        const Row saved = g ? g->owner : NO_ROW;
        if (g && root_row != NO_ROW && rx::live(*g, rx::Handle{root_row, g->generation_of(root_row)})) g->owner = root_row;
        const Row listener = g ? std::exchange(g->listener, NO_ROW) : NO_ROW;
        auto content = slot_content(ctx, separator->get());
        if (g) {
            g->listener = listener;
            g->owner = saved;
        }
        failed = !content;
        if (failed) return js::thrown();
        made = std::move(*content);
        if (JS_SetPropertyUint32(ctx, cache, 0, made.copy().release()) < 0) return js::thrown();
    }
    bool flip = false;
    if (JS_IsObject(props)) {
        rx::JsGraph* g = rx::graph_of(ctx);
        const Row listener = g ? std::exchange(g->listener, NO_ROW) : NO_ROW;
        V value = V::take(ctx, JS_GetPropertyStr(ctx, props, "inverted"));
        if (g) g->listener = listener;
        if (value.is_exception()) return js::thrown();
        flip = JS_ToBool(ctx, value.get()) > 0;
    }
    std::vector<V> pair;
    if (flip) {
        pair.push_back(std::move(made));
        pair.push_back(V::dup(ctx, row));
    } else {
        pair.push_back(V::dup(ctx, row));
        pair.push_back(std::move(made));
    }
    return js::new_array(ctx, std::move(pair));
}

// Makes the cell of a slot showing item `index`; false with the exception pending on failure.
bool make_cell(JSContext* ctx, uint32_t id, uint32_t slot, uint32_t index) {
    ListData* data = lists_of(ctx)->find(id);
    if (!data) return true;
    V list_node = data->node.copy(), props = data->props.copy(), items = data->items.copy();
    auto [root, failed] = in_root(ctx, data->owner, [&]() -> bool {
        V index_number = V::take(ctx, JS_NewUint32(ctx, index));
        JSValueConst argv[1] = {index_number.get()};
        V index_signal = V::take(ctx, rx::signal(ctx, 1, argv));
        if (index_signal.is_exception()) return false;
        std::vector<V> captured;
        captured.push_back(items.copy());
        captured.push_back(index_signal.copy());
        auto item_compute = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args args) -> Result<V> {
            V at = V::take(cx, JS_Call(cx, c[1].get(), JS_UNDEFINED, 0, nullptr));
            if (at.is_exception()) return js::thrown();
            V all = V::take(cx, JS_Call(cx, c[0].get(), JS_UNDEFINED, 0, nullptr));
            if (all.is_exception()) return js::thrown();
            auto length = list_length(cx, all.get());
            if (!length) return js::thrown();
            double i = -1;
            if (JS_ToFloat64(cx, &i, at.get()) != 0) return js::thrown();
            if (JS_IsArray(cx, all.get()) > 0 && i >= 0 && i < double(*length))
                return V::take(cx, JS_GetPropertyUint32(cx, all.get(), uint32_t(i)));
            return V::dup(cx, args[0]);
        });
        if (!item_compute) return false;
        V item_memo = V::take(ctx, rx::memo(ctx, item_compute->get(), false));
        if (item_memo.is_exception()) return false;
        auto cell = new_cell_node(ctx, list_node.get());
        if (!cell) return false;
        ListData* d = lists_of(ctx)->find(id);
        if (!d) return true;
        if (d->cells.size() <= slot) d->cells.resize(size_t(slot) + 1);
        d->cells[slot] = Cell{cell->copy(), index_signal.copy(), rx::graph_of(ctx)->owner};
        if (!set_number_prop(ctx, cell->get(), "slot", slot)) return false;
        if (!dom::insert_before(ctx, list_node.get(), cell->get(), JS_UNDEFINED)) return false;
        auto children = list_get(ctx, props.get(), "children");
        if (!children) return false;
        V content;
        if (JS_IsFunction(ctx, children->get())) {
            rx::JsGraph* g = rx::graph_of(ctx);
            const Row listener = std::exchange(g->listener, NO_ROW);
            JSValueConst args[2] = {item_memo.get(), index_signal.get()};
            content = V::take(ctx, JS_Call(ctx, children->get(), JS_UNDEFINED, 2, args));
            g->listener = listener;
            if (content.is_exception()) return false;
        } else {
            content = std::move(*children);
        }
        if (list_has(ctx, props.get(), "separator")) {
            std::vector<V> sep;
            sep.push_back(std::move(content));
            sep.push_back(props.copy());
            sep.push_back(index_signal.copy());
            sep.push_back(V::take(ctx, JS_NewArray(ctx)));
            sep.push_back(V::take(ctx, JS_NewUint32(ctx, rx::graph_of(ctx)->owner)));
            auto separated = js::closure(ctx, std::move(sep), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
                return separated_run(cx, c);
            });
            if (!separated) return false;
            return bool(dom::insert_value(ctx, cell->get(), separated->get(), JS_UNDEFINED));
        }
        return bool(dom::insert_value(ctx, cell->get(), content.get(), JS_UNDEFINED));
    });
    if (ListData* d = lists_of(ctx)->find(id); d && slot < d->cells.size() && d->cells[slot]) d->cells[slot]->root = root;
    return !failed;
}

// --- the empty view ---

Result<V> empty_run(JSContext* ctx, uint32_t id, JSValueConst node, JSValueConst props) {
    auto each = list_get(ctx, props, "each");
    if (!each) return js::thrown();
    auto length = list_length(ctx, each->get());
    if (!length) return js::thrown();
    ListData* data = lists_of(ctx) ? lists_of(ctx)->find(id) : nullptr;
    if (!data) return V();
    const bool empty = *length == 0;
    if (empty && !data->empty_shown) {
        V cell;
        auto [root, failed] = in_root(ctx, data->owner, [&]() -> bool {
            rx::JsGraph* g = rx::graph_of(ctx);
            const Row listener = std::exchange(g->listener, NO_ROW);
            auto made = extra_cell(ctx, node, props, "empty");
            g->listener = listener;
            if (!made) return false;
            cell = std::move(*made);
            return true;
        });
        if (failed) {
            JSValue error = JS_GetException(ctx);
            rx::dispose_owner(ctx, root);
            JS_Throw(ctx, error);
            return js::thrown();
        }
        data = lists_of(ctx)->find(id);
        if (!data) return V();
        data->empty_shown = true;
        data->empty_root = root;
        data->empty_cell = std::move(cell);
    } else if (!empty && data->empty_shown) {
        data->empty_shown = false;
        const Row root = std::exchange(data->empty_root, NO_ROW);
        V cell = std::move(data->empty_cell);
        rx::dispose_owner(ctx, root);
        if (auto removed = dom::remove_child(ctx, node, cell.get()); !removed) return js::thrown();
    }
    return V();
}

// --- viewability ---

Result<V> viewability_token(JSContext* ctx, JSValueConst each, JSValueConst key_extractor, uint32_t index, bool viewable) {
    V item = V::take(ctx, JS_GetPropertyUint32(ctx, each, index));
    if (item.is_exception()) return js::thrown();
    V key;
    if (JS_IsFunction(ctx, key_extractor)) {
        JSValueConst argv[2] = {item.get(), JS_NewUint32(ctx, index)};
        key = V::take(ctx, JS_Call(ctx, key_extractor, JS_UNDEFINED, 2, argv));
        if (key.is_exception()) return js::thrown();
    } else {
        for (const char* name : {"key", "id"}) {
            if (!JS_IsObject(item.get())) break;
            V got = V::take(ctx, JS_GetPropertyStr(ctx, item.get(), name));
            if (got.is_exception()) return js::thrown();
            if (JS_IsUndefined(got.get()) || JS_IsNull(got.get())) continue;
            key = V::take(ctx, JS_ToString(ctx, got.get()));
            if (key.is_exception()) return js::thrown();
            break;
        }
        if (key.is_undefined()) key = V::take(ctx, JS_ToString(ctx, JS_NewUint32(ctx, index)));
    }
    V token = V::take(ctx, JS_NewObject(ctx));
    if (token.is_exception()) return js::thrown();
    if (!js::define_property(ctx, token.get(), "item", std::move(item), true) || !js::define_property(ctx, token.get(), "key", std::move(key), true) ||
        !js::define_property(ctx, token.get(), "index", V::take(ctx, JS_NewUint32(ctx, index)), true) ||
        !js::define_property(ctx, token.get(), "isViewable", V::take(ctx, JS_NewBool(ctx, viewable)), true)) {
        return js::thrown();
    }
    return token;
}

Result<V> report(JSContext* ctx, uint32_t id) {
    ListData* data = lists_of(ctx) ? lists_of(ctx)->find(id) : nullptr;
    if (!data) return V();
    if (data->current_first == data->reported_first && data->current_last == data->reported_last) return V();
    const int64_t old_first = data->reported_first, old_last = data->reported_last;
    const int64_t first = data->current_first, last = data->current_last;
    data->reported_first = first;
    data->reported_last = last;
    V props = data->props.copy();
    auto each = list_get(ctx, props.get(), "each");
    if (!each) return js::thrown();
    auto key_extractor = list_get(ctx, props.get(), "keyExtractor");
    if (!key_extractor) return js::thrown();
    int64_t last_index = -1;
    if (JS_IsArray(ctx, each->get()) > 0) {
        auto length = list_length(ctx, each->get());
        if (!length) return js::thrown();
        last_index = int64_t(*length) - 1;
    }
    std::vector<V> viewable, changed;
    // Ranges are bounded by the items, so a wild index from the engine costs nothing.
    if (first >= 0)
        for (int64_t i = first; i <= std::min(last, last_index); ++i) {
            auto token = viewability_token(ctx, each->get(), key_extractor->get(), uint32_t(i), true);
            if (!token) return js::thrown();
            if (i < old_first || i > old_last || old_first < 0) {
                auto again = viewability_token(ctx, each->get(), key_extractor->get(), uint32_t(i), true);
                if (!again) return js::thrown();
                changed.push_back(std::move(*again));
            }
            viewable.push_back(std::move(*token));
        }
    if (old_first >= 0)
        for (int64_t i = old_first; i <= std::min(old_last, last_index); ++i) {
            if (i >= first && i <= last && first >= 0) continue;
            auto token = viewability_token(ctx, each->get(), key_extractor->get(), uint32_t(i), false);
            if (!token) return js::thrown();
            changed.push_back(std::move(*token));
        }
    auto callback = list_get(ctx, props.get(), "onViewableItemsChange");
    if (!callback) return js::thrown();
    if (!JS_IsFunction(ctx, callback->get())) return V();
    V info = V::take(ctx, JS_NewObject(ctx));
    auto viewable_array = js::new_array(ctx, std::move(viewable));
    if (!viewable_array) return js::thrown();
    auto changed_array = js::new_array(ctx, std::move(changed));
    if (!changed_array) return js::thrown();
    if (!js::define_property(ctx, info.get(), "viewableItems", std::move(*viewable_array), true) ||
        !js::define_property(ctx, info.get(), "changed", std::move(*changed_array), true)) {
        return js::thrown();
    }
    JSValueConst argv[1] = {info.get()};
    V out = V::take(ctx, JS_Call(ctx, callback->get(), JS_UNDEFINED, 1, argv));
    if (out.is_exception()) return js::thrown();
    return out;
}

int64_t payload_index(JSContext* ctx, JSValueConst event, const char* name) {
    if (!JS_IsObject(event)) return -1;
    V value = V::take(ctx, JS_GetPropertyStr(ctx, event, name));
    double number = 0;
    if (value.is_exception() || JS_ToFloat64(ctx, &number, value.get()) != 0) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return -1;
    }
    if (!std::isfinite(number)) return -1;
    return int64_t(std::clamp(number, -1.0, 4294967295.0));
}

Result<V> on_viewable(JSContext* ctx, uint32_t id, JSValueConst event) {
    ListData* data = lists_of(ctx) ? lists_of(ctx)->find(id) : nullptr;
    if (!data) return V();
    data->current_first = payload_index(ctx, event, "first");
    data->current_last = payload_index(ctx, event, "last");
    V props = data->props.copy();
    double minimum = 0;
    auto config = list_get(ctx, props.get(), "viewabilityConfig");
    if (!config) return js::thrown();
    if (JS_IsObject(config->get())) {
        V time = V::take(ctx, JS_GetPropertyStr(ctx, config->get(), "minimumViewTime"));
        if (time.is_exception()) return js::thrown();
        if (JS_IsNumber(time.get())) JS_ToFloat64(ctx, &minimum, time.get());
    }
    if (!(minimum > 0)) return report(ctx, id);
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    data = lists_of(ctx)->find(id);
    if (!data) return V();
    if (!data->report_timer.is_undefined()) {
        V timer = std::move(data->report_timer);
        V clear = V::take(ctx, JS_GetPropertyStr(ctx, global.get(), "clearTimeout"));
        JSValueConst argv[1] = {timer.get()};
        V done = V::take(ctx, JS_Call(ctx, clear.get(), JS_UNDEFINED, 1, argv));
        if (done.is_exception()) return js::thrown();
    }
    std::vector<V> captured;
    captured.push_back(V::take(ctx, JS_NewUint32(ctx, id)));
    auto later = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        uint32_t list_id = 0;
        JS_ToUint32(cx, &list_id, c[0].get());
        if (ListData* d = lists_of(cx) ? lists_of(cx)->find(list_id) : nullptr) d->report_timer = V();
        return report(cx, list_id);
    });
    if (!later) return js::thrown();
    V set = V::take(ctx, JS_GetPropertyStr(ctx, global.get(), "setTimeout"));
    V delay = V::take(ctx, JS_NewFloat64(ctx, minimum));
    JSValueConst argv[2] = {later->get(), delay.get()};
    V timer = V::take(ctx, JS_Call(ctx, set.get(), JS_UNDEFINED, 2, argv));
    if (timer.is_exception()) return js::thrown();
    if (ListData* d = lists_of(ctx)->find(id)) d->report_timer = std::move(timer);
    return V();
}

// --- disposal ---

void dispose_list(JSContext* ctx, uint32_t id) {
    Lists* lists = lists_of(ctx);
    std::unique_ptr<ListData> data = lists ? lists->take(id) : nullptr;
    if (!data) return;
    for (auto& cell : data->cells)
        if (cell) rx::dispose_owner(ctx, cell->root);
    for (Row root : data->extra_roots) rx::dispose_owner(ctx, root);
    if (data->empty_shown) rx::dispose_owner(ctx, data->empty_root);
}

Result<void> initial_scroll(JSContext* ctx, JSValueConst props, uint32_t id) {
    dom::Dom* dom = dom::of(ctx);
    if (!dom) return {};
    auto at_end = list_get(ctx, props, "initialScrollAtEnd");
    if (!at_end) return js::thrown();
    namespace command = kiv_core::ops::command;
    if (JS_ToBool(ctx, at_end->get()) > 0)
        return dom->push(ctx, kiv_core::ops::op::Command{kiv_core::ops::Command(command::ScrollToEnd{false}), id});
    auto index = list_get(ctx, props, "initialScrollIndex");
    if (!index) return js::thrown();
    if (!JS_IsNumber(index->get())) return {};
    double number = 0;
    JS_ToFloat64(ctx, &number, index->get());
    const uint32_t truncated = std::isnan(number) || number < 0 ? 0 : uint32_t(std::min(number, 4294967295.0));
    command::ScrollToIndex scroll;
    scroll.index = truncated;
    return dom->push(ctx, kiv_core::ops::op::Command{kiv_core::ops::Command(scroll), id});
}

}  // namespace

std::unique_ptr<ListData> Lists::take(uint32_t id) {
    auto found = m_lists.find(id);
    if (found == m_lists.end()) return nullptr;
    std::unique_ptr<ListData> out = std::move(found->second);
    m_lists.erase(found);
    return out;
}

void Lists::free_all() {
    auto lists = std::move(m_lists);
    m_lists.clear();
    lists.clear();
}

Lists* lists_of(JSContext* ctx) {
    state::State* st = state::of(ctx);
    if (!st) return nullptr;
    if (!st->lists) {
        st->lists = std::make_shared<Lists>();
        st->on_release(state::Member::Lists, [](JSContext* cx) {
            if (state::State* s = state::of(cx); s && s->lists) s->lists->free_all();
        });
    }
    return st->lists.get();
}

Result<V> render(JSContext* ctx, JSValueConst props) {
    Lists* lists = lists_of(ctx);
    if (!lists) return tl::unexpected(js::type_error(ctx, "kiv: the element store is gone"));
    auto node = dom::create_element(ctx, kiv_core::ops::Tag::List);
    if (!node) return js::thrown();
    const uint32_t id = dom::data_of(node->get())->id;
    ListData& data = lists->add(id);
    data.props = V::dup(ctx, props);
    data.node = node->copy();
    data.owner = dom::current_owner(ctx);

    std::vector<V> item_captured;
    item_captured.push_back(V::take(ctx, JS_NewUint32(ctx, id)));
    item_captured.push_back(V::dup(ctx, props));
    auto items_compute = js::closure(ctx, std::move(item_captured), [](JSContext* cx, std::span<V> c, js::Args args) -> Result<V> {
        uint32_t list_id = 0;
        JS_ToUint32(cx, &list_id, c[0].get());
        return items_run(cx, list_id, c[1].get(), args[0]);
    });
    if (!items_compute) return js::thrown();
    V items = V::take(ctx, rx::memo(ctx, items_compute->get(), false));
    if (items.is_exception()) return js::thrown();
    if (ListData* d = lists->find(id)) d->items = items.copy();

    std::vector<V> splice_captured;
    splice_captured.push_back(node->copy());
    splice_captured.push_back(items.copy());
    splice_captured.push_back(V::take(ctx, JS_NewUint32(ctx, id)));
    if (auto done = dom::render_effect_of(ctx, std::move(splice_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
            uint32_t list_id = 0;
            JS_ToUint32(cx, &list_id, c[2].get());
            return splice_run(cx, c[0].get(), c[1].get(), list_id);
        });
        !done) {
        return js::thrown();
    }

    auto others = other_names(ctx, props);
    if (!others) return js::thrown();
    std::vector<V> forward_captured;
    forward_captured.push_back(node->copy());
    forward_captured.push_back(V::dup(ctx, props));
    forward_captured.push_back(V::take(ctx, JS_NewArray(ctx)));
    forward_captured.push_back(std::move(*others));
    if (auto done = dom::render_effect_of(ctx, std::move(forward_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
            return forward_run(cx, c[0].get(), c[1].get(), c[2].get(), c[3].get());
        });
        !done) {
        return js::thrown();
    }

    for (const char* name : {"header", "footer"}) {
        if (!list_has(ctx, props, name)) continue;
        ListData* d = lists->find(id);
        if (!d) break;
        auto [root, failed] = in_root(ctx, d->owner, [&]() -> bool { return bool(extra_cell(ctx, node->get(), props, name)); });
        if (ListData* again = lists->find(id)) again->extra_roots.push_back(root);
        if (failed) return js::thrown();
    }

    if (list_has(ctx, props, "empty")) {
        std::vector<V> empty_captured;
        empty_captured.push_back(V::take(ctx, JS_NewUint32(ctx, id)));
        empty_captured.push_back(node->copy());
        empty_captured.push_back(V::dup(ctx, props));
        if (auto done = dom::render_effect_of(ctx, std::move(empty_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
                uint32_t list_id = 0;
                JS_ToUint32(cx, &list_id, c[0].get());
                return empty_run(cx, list_id, c[1].get(), c[2].get());
            });
            !done) {
            return js::thrown();
        }
    }

    if (list_has(ctx, props, "onViewableItemsChange")) {
        std::vector<V> captured;
        captured.push_back(V::take(ctx, JS_NewUint32(ctx, id)));
        auto handler = js::closure(ctx, std::move(captured), [](JSContext* cx, std::span<V> c, js::Args args) -> Result<V> {
            uint32_t list_id = 0;
            JS_ToUint32(cx, &list_id, c[0].get());
            return on_viewable(cx, list_id, args[0]);
        });
        if (!handler) return js::thrown();
        if (auto set = dom::set_handler(ctx, id, kiv_core::ops::EventKind::ViewableItemsChange, handler->get()); !set)
            return js::thrown();
    }

    if (auto scrolled = initial_scroll(ctx, props, id); !scrolled) return js::thrown();

    auto ref = list_get(ctx, props, "ref");
    if (!ref) return js::thrown();
    if (JS_IsFunction(ctx, ref->get())) {
        rx::JsGraph* g = rx::graph_of(ctx);
        const Row listener = g ? std::exchange(g->listener, NO_ROW) : NO_ROW;
        JSValueConst argv[1] = {node->get()};
        V done = V::take(ctx, JS_Call(ctx, ref->get(), JS_UNDEFINED, 1, argv));
        if (g) g->listener = listener;
        if (done.is_exception()) return js::thrown();
    }

    std::vector<V> cleanup_captured;
    cleanup_captured.push_back(V::take(ctx, JS_NewUint32(ctx, id)));
    auto cleanup = js::closure(ctx, std::move(cleanup_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        uint32_t list_id = 0;
        JS_ToUint32(cx, &list_id, c[0].get());
        dispose_list(cx, list_id);
        return V();
    });
    if (!cleanup) return js::thrown();
    rx::add_cleanup(ctx, cleanup->release());
    return std::move(*node);
}

BindOutcome bind(JSContext* ctx, uint32_t id, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    BindOutcome outcome;
    Lists* lists = lists_of(ctx);
    rx::JsGraph* g = rx::graph_of(ctx);
    if (!lists || !g || !lists->find(id)) {
        outcome.bound = Bound::NoList;
        return outcome;
    }
    const auto failed_cell = [&] {
        outcome.bound = Bound::CellFailed;
        V error = V::take(ctx, JS_GetException(ctx));
        if (outcome.error.is_undefined()) outcome.error = std::move(error);
    };
    g->run_updates(false, [&] {
        for (const auto& [slot, index] : pairs) {
            ListData* data = lists->find(id);
            if (!data) break;
            if (slot < data->cells.size() && data->cells[slot]) {
                const auto now = rx::peek_number(ctx, data->cells[slot]->index.get());
                if (!now || *now != double(index))
                    rx::set_signal(ctx, data->cells[slot]->index.get(), JS_NewFloat64(ctx, double(index)));
                continue;
            }
            if (!make_cell(ctx, id, slot, index)) failed_cell();
        }
        return 0;
    });
    JSValue finished = rx::finish(ctx, JS_UNDEFINED);
    if (JS_IsException(finished)) failed_cell();
    for (const auto& [slot, index] : pairs) {
        ListData* data = lists->find(id);
        if (!data || slot >= data->cells.size() || !data->cells[slot]) continue;
        V cell = data->cells[slot]->node.copy();
        if (!set_number_prop(ctx, cell.get(), "cellIndex", index)) failed_cell();
    }
    return outcome;
}

JSValue js_list(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto node = render(ctx, js::Args{argc, argv}[0]);
    if (!node) return JS_EXCEPTION;
    return rx::finish(ctx, node->release());
}

}  // namespace kiv_js::list
