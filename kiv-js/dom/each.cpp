#include "kiv-js/dom/each.h"

#include "kiv-js/dom/flow.h"
#include "kiv-js/host/hold_off.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"
#include "kiv-js/web/mod.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv_js::dom {

namespace {

namespace js = web::js;
namespace rx = kiv_js::reactive;
using kiv_core::reactive::NO_ROW;
using kiv_core::reactive::Row;

// Rows past this index may stay placeholders until the engine asks for them.
constexpr uint32_t EAGER_ROWS = 32;

// Rows a run makes before it holds the collector off: a short list never touches the runtime's
// collection threshold.
constexpr size_t HOLD_OFF_AFTER_ROWS = 256;

JSClassID g_each_rows_class = 0;

// A row key made comparable: objects by identity, strings by content, numbers by value (−0 is +0,
// every NaN is one), anything else by its kind and payload.
struct EachKey {
    int kind = 0;
    std::string text;
    double number = 0;
    uint64_t bits = 0;
    auto operator<=>(const EachKey&) const = default;
};

struct EachKeyHash {
    size_t operator()(const EachKey& key) const {
        size_t h = std::hash<int>{}(key.kind);
        const auto mix = [&h](size_t part) { h ^= part + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>{}(key.text));
        mix(std::hash<double>{}(key.number));
        mix(std::hash<uint64_t>{}(key.bits));
        return h;
    }
};

EachKey key_of(JSContext* ctx, JSValueConst value) {
    EachKey key;
    const int tag = JS_VALUE_GET_NORM_TAG(value);
    if (JS_IsObject(value)) {
        key.kind = 1;
        key.bits = reinterpret_cast<uintptr_t>(JS_VALUE_GET_PTR(value));
    } else if (JS_IsString(value)) {
        key.kind = 2;
        if (const char* text = JS_ToCString(ctx, value)) {
            key.text = text;
            JS_FreeCString(ctx, text);
        }
    } else if (tag == JS_TAG_INT || tag == JS_TAG_FLOAT64) {
        key.kind = 3;
        double n = tag == JS_TAG_INT ? JS_VALUE_GET_INT(value) : JS_VALUE_GET_FLOAT64(value);
        if (n == 0) n = 0;
        if (std::isnan(n)) {
            key.kind = 4;
        } else {
            key.number = n;
        }
    } else {
        key.kind = 5 + tag;
        key.bits = uint64_t(JS_VALUE_GET_INT(value));
    }
    return key;
}

struct EachRow {
    EachKey key;
    V key_value;
    V item;
    V index;
    V output;
    // The graph rows of the item and index signals, read and written without a look at their
    // objects (a list of thousands touches each row's two objects otherwise).
    rx::Handle item_row;
    rx::Handle index_row;
    Row root = 0;
    uint32_t lazy_id = 0;
};

// The graph row of a Signal object; none for any other value.
rx::Handle signal_row(const rx::JsGraph& g, JSValueConst signal) {
    void* opaque = JS_GetOpaque(signal, g.host.signal_class);
    return opaque ? rx::from_opaque(opaque) : rx::Handle{};
}

// The value of a signal row, borrowed; undefined once the row is gone (as `peek` reads it).
JSValueConst peek_row(const rx::JsGraph& g, rx::Handle h) {
    return rx::live(g, h) ? g.nodes[h.row].value.get() : JS_UNDEFINED;
}

void prefetch_row(const rx::JsGraph& g, rx::Handle h) {
    if (h.row >= g.nodes.size()) return;
    const auto* at = reinterpret_cast<const char*>(&g.nodes[h.row]);
    // A row's first line holds its generation and kind, the next its value.
    __builtin_prefetch(at, 0, 3);
    __builtin_prefetch(at + 64, 0, 3);
    // Held as used: GCC drops the two prefetches of an address nothing else reads.
    asm volatile("" : : "r"(at));
}

void prefetch_rows(const rx::JsGraph& g, const EachRow& row) {
    prefetch_row(g, row.item_row);
    prefetch_row(g, row.index_row);
}

// Whether a value is the number `n`.
bool holds_number(JSValueConst value, uint32_t n) {
    const int tag = JS_VALUE_GET_NORM_TAG(value);
    if (tag == JS_TAG_INT) return int64_t(JS_VALUE_GET_INT(value)) == int64_t(n);
    return JS_TAG_IS_FLOAT64(tag) && JS_VALUE_GET_FLOAT64(value) == double(n);
}

// Releases the values of a row that left, as its destructor would.
void release_values(EachRow& row) {
    row.output = V();
    row.index = V();
    row.item = V();
    row.key_value = V();
}

// Writes a signal row (as `set_signal` does); a gone row only releases the value.
void set_row(JSContext* ctx, rx::JsGraph& g, rx::Handle h, JSValue value) {
    if (!rx::live(g, h)) {
        JS_FreeValue(ctx, value);
        return;
    }
    g.write(h.row, rx::Ref::take(ctx, value));
}

struct EachData {
    std::vector<EachRow> rows;
    V render_row;
    V version;
    Owner owner;
    uint32_t counter = 0;
    bool disposed = false;
    // Whether the row function may read its second argument: a row's index signal is made only
    // then (a list of thousands makes and frees one object and one graph row fewer per row).
    bool wants_index = true;
};

bool identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Whether a function's source is an arrow function of at most one plain parameter: `x => …`,
// `(x) => …` or `() => …`. Such a function never sees a second argument (an arrow has no
// `arguments` of its own); anything else (a default or rest parameter, a destructured one, a
// `function`, a bound or native function, a source not kept) may, and so is given the index.
bool takes_one_plain_argument(std::string_view source) {
    size_t at = 0;
    const auto skip_space = [&] {
        while (at < source.size() && (source[at] == ' ' || source[at] == '\t' || source[at] == '\n' || source[at] == '\r'))
            ++at;
    };
    const auto skip_identifier = [&] {
        if (at >= source.size() || !identifier_char(source[at]) || (source[at] >= '0' && source[at] <= '9')) return false;
        while (at < source.size() && identifier_char(source[at])) ++at;
        return true;
    };
    if (at < source.size() && source[at] == '(') {
        ++at;
        skip_space();
        if (at < source.size() && source[at] != ')' && !skip_identifier()) return false;
        skip_space();
        if (at >= source.size() || source[at] != ')') return false;
        ++at;
    } else if (!skip_identifier()) {
        return false;
    }
    skip_space();
    return source.substr(at, 2) == "=>";
}

bool reads_index(JSContext* ctx, JSValueConst render) {
    Dom* dom = of(ctx);
    if (!dom || !JS_IsFunction(ctx, render) || !JS_IsFunction(ctx, dom->function_source.get())) return true;
    V source = V::take(ctx, JS_Call(ctx, dom->function_source.get(), render, 0, nullptr));
    if (source.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return true;
    }
    if (!JS_IsString(source.get())) return true;
    const char* text = JS_ToCString(ctx, source.get());
    if (!text) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return true;
    }
    const bool one = takes_one_plain_argument(text);
    JS_FreeCString(ctx, text);
    return !one;
}

void each_finalize(JSRuntime* rt, JSValue value) {
    std::unique_ptr<EachData> data(static_cast<EachData*>(JS_GetOpaque(value, g_each_rows_class)));
    if (!data) return;
    if (state::State* st = state::of_runtime(rt); st && st->dom) {
        for (const EachRow& row : data->rows)
            if (row.lazy_id) st->dom->forget_lazy_row(row.lazy_id);
    }
}

void each_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) {
    const auto* data = static_cast<const EachData*>(JS_GetOpaque(value, g_each_rows_class));
    if (!data) return;
    for (const EachRow& row : data->rows) {
        JS_MarkValue(rt, row.key_value.get(), mark);
        JS_MarkValue(rt, row.item.get(), mark);
        JS_MarkValue(rt, row.index.get(), mark);
        JS_MarkValue(rt, row.output.get(), mark);
    }
    JS_MarkValue(rt, data->render_row.get(), mark);
    JS_MarkValue(rt, data->version.get(), mark);
}

bool register_each_class(JSContext* ctx) {
    JSRuntime* rt = JS_GetRuntime(ctx);
    if (g_each_rows_class == 0) JS_NewClassID(&g_each_rows_class);
    if (JS_IsRegisteredClass(rt, g_each_rows_class)) return true;
    JSClassDef def{};
    def.class_name = "EachRows";
    def.finalizer = each_finalize;
    def.gc_mark = each_mark;
    return JS_NewClass(rt, g_each_rows_class, &def) == 0;
}

EachData* each_data(JSValueConst object) {
    return static_cast<EachData*>(JS_GetOpaque(object, g_each_rows_class));
}

void dispose_row(JSContext* ctx, EachRow& row) {
    if (row.lazy_id) {
        if (Dom* dom = of(ctx)) dom->forget_lazy_row(row.lazy_id);
    } else if (row.root) {
        rx::dispose_owner(ctx, row.root);
    }
}

// `dispose_row` of a row that left a run, which holds the listener cleared.
void dispose_left(JSContext* ctx, rx::JsGraph& g, EachRow& row) {
    if (row.lazy_id) return dispose_row(ctx, row);
    if (row.root && row.root < g.nodes.size()) g.dispose(row.root);
}

Result<V> new_signal(JSContext* ctx, JSValueConst value) {
    JSValueConst argv[1] = {value};
    V made = V::take(ctx, rx::signal(ctx, 1, argv));
    if (made.is_exception()) return js::thrown();
    return made;
}

// Renders one row under the list's owner: its root row and output, or the failure.
Result<std::pair<Row, V>> render_row(JSContext* ctx, EachData& data, JSValueConst item_signal, JSValueConst index_signal) {
    bool failed = false;
    rx::JsGraph* g = rx::graph_of(ctx);
    // An owner row given to something else since is no owner of this list's rows.
    const bool owner_live =
        g && data.owner.row != NO_OWNER_ROW && rx::live(*g, rx::Handle{data.owner.row, data.owner.generation});
    const Row parent = owner_live ? data.owner.row : NO_ROW;
    V render = data.render_row.copy();
    auto [root, output] = rx::untracked_with(ctx, parent, [&]() -> JSValue {
        JSValueConst args[2] = {item_signal, index_signal};
        JSValue out = JS_Call(ctx, render.get(), JS_UNDEFINED, data.wants_index ? 2 : 1, args);
        if (JS_IsException(out)) {
            failed = true;
            return JS_UNDEFINED;
        }
        return out;
    });
    if (failed) {
        JSValue error = JS_GetException(ctx);
        rx::dispose_owner(ctx, root);
        JS_Throw(ctx, error);
        return js::thrown();
    }
    return std::pair<Row, V>{root, V::take(ctx, output)};
}

// One run of the list: rows matched by key, new rows rendered, rows that left disposed.
Result<V> run_list(JSContext* ctx, JSValueConst each_object, JSValueConst items, JSValueConst key_fn) {
    EachData* data = each_data(each_object);
    Dom* dom = of(ctx);
    rx::JsGraph* g = rx::graph_of(ctx);
    if (!data || !dom || !g) return V();

    V list = JS_IsFunction(ctx, items) ? V::take(ctx, JS_Call(ctx, items, JS_UNDEFINED, 0, nullptr)) : V::dup(ctx, items);
    if (list.is_exception()) return js::thrown();
    std::vector<V> values;
    if (JS_IsArray(ctx, list.get()) > 0) {
        uint32_t budget = protocol::item_budget;
        auto length = take_len(ctx, list.get(), budget);
        if (!length) return js::thrown();
        values.reserve(*length);
        for (uint32_t i = 0; i < *length; ++i) {
            V item = V::take(ctx, JS_GetPropertyUint32(ctx, list.get(), i));
            if (item.is_exception()) return js::thrown();
            values.push_back(std::move(item));
        }
    }
    bool by_index = false;
    if (JS_IsString(key_fn)) {
        const char* text = JS_ToCString(ctx, key_fn);
        by_index = text && std::strcmp(text, "index") == 0;
        if (text) JS_FreeCString(ctx, text);
    }
    const bool keyed = JS_IsFunction(ctx, key_fn);

    data->owner = current_owner(ctx);
    const Row listener = std::exchange(g->listener, NO_ROW);
    std::vector<EachRow> old = std::exchange(data->rows, {});

    // The key of the item at `i`, through the key function when there is one.
    const auto key_at = [&](uint32_t i, V& key_value) -> bool {
        if (keyed) {
            JSValueConst args[2] = {values[i].get(), JS_NewUint32(ctx, i)};
            key_value = V::take(ctx, JS_Call(ctx, key_fn, JS_UNDEFINED, 2, args));
            return !key_value.is_exception();
        }
        key_value = by_index ? V::take(ctx, JS_NewUint32(ctx, i)) : values[i].copy();
        return true;
    };
    // A row that stays, now at `i`: its signals hear the item and the index where they changed.
    const auto keep_row = [&](EachRow& row, uint32_t i, V&& key_value) {
        if (row.lazy_id) {
            row.item = values[i].copy();
            row.index = V::take(ctx, JS_NewUint32(ctx, i));
        } else {
            if (!rx::strict_equal(ctx, peek_row(*g, row.item_row), values[i].get()))
                set_row(ctx, *g, row.item_row, JS_DupValue(ctx, values[i].get()));
            if (data->wants_index && !holds_number(peek_row(*g, row.index_row), i))
                set_row(ctx, *g, row.index_row, JS_NewUint32(ctx, i));
        }
        row.key_value = std::move(key_value);
    };

    // The rows that keep their places, as long as every item's key is the key of the row where it
    // stands (a list whose items changed in place, the common update), are kept where they are.
    uint32_t first = 0;
    V pending_value;
    EachKey pending_key;
    bool pending = false;
    for (; first < values.size() && first < old.size(); ++first) {
        constexpr size_t AHEAD = 8;
        if (first + AHEAD < old.size()) prefetch_rows(*g, old[first + AHEAD]);
        V key_value;
        if (!key_at(first, key_value)) {
            g->listener = listener;
            JSValue error = JS_GetException(ctx);
            for (size_t i = first; i < old.size(); ++i) dispose_row(ctx, old[i]);
            old.resize(first);
            data->rows = std::move(old);
            JS_Throw(ctx, error);
            return js::thrown();
        }
        EachKey key = key_of(ctx, key_value.get());
        if (!(old[first].key == key)) {
            pending_value = std::move(key_value);
            pending_key = std::move(key);
            pending = true;
            break;
        }
        keep_row(old[first], first, std::move(key_value));
    }
    if (!pending && first == values.size() && first == old.size()) {
        g->listener = listener;
        data->rows = std::move(old);
        if (data->counter == 0) ++data->counter;
        return V::take(ctx, JS_NewUint32(ctx, data->counter));
    }
    // Rows are matched where they stood while each new item's key is the key of the old row at its
    // place: every old row before it was taken, so that row is the first not yet taken with its key,
    // as the search below would find. From the first item that differs on, the old rows left are
    // found by key: for each key the first one not yet taken, and for each row the next one with
    // the same key, so that rows sharing a key are taken in their old order.
    constexpr size_t NO_ROW_LEFT = SIZE_MAX;
    std::unordered_map<EachKey, size_t, EachKeyHash> positions;
    std::vector<size_t> next_same;
    bool searching = false;
    const auto start_search = [&](size_t from) {
        searching = true;
        positions.reserve(old.size() - from);
        next_same.assign(old.size(), NO_ROW_LEFT);
        for (size_t i = old.size(); i-- > from;) {
            auto [at, fresh] = positions.try_emplace(old[i].key, i);
            if (!fresh) {
                next_same[i] = at->second;
                at->second = i;
            }
        }
    };
    std::vector<bool> taken(old.size(), false);
    std::vector<EachRow> fresh;
    fresh.reserve(values.size());
    for (uint32_t i = 0; i < first; ++i) {
        taken[i] = true;
        fresh.push_back(std::move(old[i]));
    }
    // Whether every row stayed where it was: then the list shows what it showed, and the run's
    // count is left as it was, so that nothing that shows the rows runs again.
    bool unchanged = values.size() == old.size();

    const auto fail_run = [&]() -> Result<V> {
        g->listener = listener;
        JSValue error = JS_GetException(ctx);
        for (size_t i = 0; i < old.size(); ++i)
            if (!taken[i]) dispose_row(ctx, old[i]);
        data->rows = std::move(fresh);
        JS_Throw(ctx, error);
        return js::thrown();
    };

    host::CollectorHoldOff hold_off(ctx, HOLD_OFF_AFTER_ROWS);
    for (uint32_t i = first; i < values.size(); ++i) {
        // The signal rows of the row a few places on, which a long list matched in place reads
        // soon: fetched ahead, they are in the cache by the time they are compared.
        constexpr size_t AHEAD = 8;
        if (!searching && i + AHEAD < old.size()) prefetch_rows(*g, old[i + AHEAD]);
        V key_value;
        EachKey key;
        if (pending) {
            // The first item off its row: its key was found above.
            key_value = std::move(pending_value);
            key = std::move(pending_key);
            pending = false;
        } else {
            if (!key_at(i, key_value)) return fail_run();
            key = key_of(ctx, key_value.get());
        }
        size_t at = NO_ROW_LEFT;
        if (!searching && i < old.size() && old[i].key == key) {
            at = i;
        } else {
            if (!searching) start_search(std::min<size_t>(i, old.size()));
            auto found = positions.find(key);
            if (found != positions.end() && found->second != NO_ROW_LEFT) {
                at = found->second;
                found->second = next_same[at];
            }
        }
        if (at != NO_ROW_LEFT) {
            taken[at] = true;
            if (at != i) unchanged = false;
            EachRow row = std::move(old[at]);
            keep_row(row, i, std::move(key_value));
            fresh.push_back(std::move(row));
            continue;
        }
        unchanged = false;
        hold_off.made();
        EachRow row;
        row.key = std::move(key);
        row.key_value = std::move(key_value);
        if (i >= EAGER_ROWS && dom->lazy_rows) {
            auto placeholder = create_element(ctx, kiv_core::ops::Tag::View);
            if (!placeholder) return fail_run();
            row.lazy_id = data_of(placeholder->get())->id;
            if (!dom->push(ctx, kiv_core::ops::op::Pace{row.lazy_id})) return fail_run();
            dom->remember_lazy_row(row.lazy_id, each_object);
            row.item = values[i].copy();
            row.index = V::take(ctx, JS_NewUint32(ctx, i));
            row.output = std::move(*placeholder);
        } else {
            auto item_signal = new_signal(ctx, values[i].get());
            if (!item_signal) return fail_run();
            V index_signal;
            if (data->wants_index) {
                V index_value = V::take(ctx, JS_NewUint32(ctx, i));
                auto made = new_signal(ctx, index_value.get());
                if (!made) return fail_run();
                index_signal = std::move(*made);
            }
            auto rendered = render_row(ctx, *data, item_signal->get(), index_signal.get());
            if (!rendered) return fail_run();
            row.item_row = signal_row(*g, item_signal->get());
            row.index_row = signal_row(*g, index_signal.get());
            row.item = std::move(*item_signal);
            row.index = std::move(index_signal);
            row.root = rendered->first;
            row.output = std::move(rendered->second);
        }
        fresh.push_back(std::move(row));
    }
    // What a row's disposal touches is not fetched ahead: measured, the fetching cost more than the
    // waits it saved. The rows go with the listener still cleared, as disposing an owner clears it.
    for (size_t i = 0; i < old.size(); ++i) {
        if (taken[i]) continue;
        // Each row's values go right after its disposal, while what the disposal read of it (its
        // signals, through the function that showed its item) is still at hand; no cleanup runs in
        // the release, so the cleanups run in the same order as when all rows went first.
        dispose_left(ctx, *g, old[i]);
        release_values(old[i]);
    }
    g->listener = listener;
    data->rows = std::move(fresh);
    if (!unchanged || data->counter == 0) ++data->counter;
    return V::take(ctx, JS_NewUint32(ctx, data->counter));
}

// Where the placeholder rows of one list stand, by placeholder id: made once for a batch of rows
// the engine asks for, and made again only when a run of the list has replaced its rows since
// (a row function may change the list), so that rendering many placeholders of a long list does
// not search the whole list for each.
class LazyRowIndex {
public:
    EachRow* find(EachData& data, uint32_t id) {
        if (!m_built || m_run != data.counter || m_rows != data.rows.data()) build(data);
        auto found = m_at.find(id);
        if (found == m_at.end() || found->second >= data.rows.size() || data.rows[found->second].lazy_id != id)
            return nullptr;
        return &data.rows[found->second];
    }

private:
    void build(const EachData& data) {
        m_at.clear();
        for (size_t i = 0; i < data.rows.size(); ++i)
            if (data.rows[i].lazy_id) m_at.emplace(data.rows[i].lazy_id, i);
        m_built = true;
        m_run = data.counter;
        m_rows = data.rows.data();
    }

    std::unordered_map<uint32_t, size_t> m_at;
    bool m_built = false;
    uint32_t m_run = 0;
    const EachRow* m_rows = nullptr;
};

}  // namespace

Result<V> each(JSContext* ctx, JSValueConst items, JSValueConst render, JSValueConst key) {
    if (!register_each_class(ctx)) return js::thrown();
    V object = V::take(ctx, JS_NewObjectClass(ctx, int(g_each_rows_class)));
    if (object.is_exception()) return js::thrown();
    auto data = std::make_unique<EachData>();
    data->render_row = V::dup(ctx, render);
    data->wants_index = reads_index(ctx, render);
    V zero = V::take(ctx, JS_NewInt32(ctx, 0));
    auto version = new_signal(ctx, zero.get());
    if (!version) return js::thrown();
    data->version = std::move(*version);
    JS_SetOpaque(object.get(), data.release());

    // Disposing the list's owner disposes its rows.
    std::vector<V> cleanup_captured;
    cleanup_captured.push_back(object.copy());
    auto cleanup = js::closure(ctx, std::move(cleanup_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        if (EachData* d = each_data(c[0].get())) {
            std::vector<EachRow> rows = std::exchange(d->rows, {});
            for (EachRow& row : rows) dispose_row(cx, row);
        }
        return V();
    });
    if (!cleanup) return js::thrown();
    rx::add_cleanup(ctx, cleanup->release());

    std::vector<V> run_captured;
    run_captured.push_back(object.copy());
    run_captured.push_back(V::dup(ctx, items));
    run_captured.push_back(V::dup(ctx, key));
    auto run = js::closure(ctx, std::move(run_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        return run_list(cx, c[0].get(), c[1].get(), c[2].get());
    });
    if (!run) return js::thrown();
    V run_memo = V::take(ctx, rx::memo(ctx, run->get(), false));
    if (run_memo.is_exception()) return js::thrown();

    std::vector<V> output_captured;
    output_captured.push_back(std::move(run_memo));
    output_captured.push_back(std::move(object));
    auto outputs = js::closure(ctx, std::move(output_captured), [](JSContext* cx, std::span<V> c, js::Args) -> Result<V> {
        V ran = V::take(cx, JS_Call(cx, c[0].get(), JS_UNDEFINED, 0, nullptr));
        if (ran.is_exception()) return js::thrown();
        EachData* d = each_data(c[1].get());
        if (!d) return js::new_array(cx, {});
        V version = V::take(cx, JS_Call(cx, d->version.get(), JS_UNDEFINED, 0, nullptr));
        if (version.is_exception()) return js::thrown();
        std::vector<V> out;
        out.reserve(d->rows.size());
        for (const EachRow& row : d->rows) out.push_back(row.output.copy());
        return js::new_array(cx, std::move(out));
    });
    if (!outputs) return js::thrown();
    V memo = V::take(ctx, rx::memo(ctx, outputs->get(), false));
    if (memo.is_exception()) return js::thrown();
    return memo;
}

Result<void> render_rows(JSContext* ctx, const std::vector<uint32_t>& ids) {
    Dom* dom = of(ctx);
    rx::JsGraph* g = rx::graph_of(ctx);
    if (!dom || !g) return {};
    // The placeholders by the list they belong to, lists in the order first asked for.
    std::vector<std::pair<V, std::vector<uint32_t>>> groups;
    for (uint32_t id : ids) {
        const std::optional<JSValueConst> list = dom->lazy_row_list(id);
        if (!list) continue;
        dom->forget_lazy_row(id);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& entry) { return JS_VALUE_GET_PTR(entry.first.get()) == JS_VALUE_GET_PTR(*list); });
        if (group == groups.end()) {
            groups.emplace_back(V::dup(ctx, *list), std::vector<uint32_t>{});
            group = std::prev(groups.end());
        }
        group->second.push_back(id);
    }
    if (groups.empty()) return {};

    // Failures wait for the batch to end, each with the owner of the list it came from.
    std::vector<std::pair<Owner, V>> failures;
    g->run_updates(false, [&] {
        for (auto& [list, group_ids] : groups) {
            EachData* data = each_data(list.get());
            if (!data) continue;
            LazyRowIndex where;
            for (uint32_t id : group_ids) {
                EachRow* at = where.find(*data, id);
                if (!at) continue;
                auto item_signal = new_signal(ctx, at->item.get());
                if (!item_signal) {
                    failures.emplace_back(data->owner, V::take(ctx, JS_GetException(ctx)));
                    continue;
                }
                V index_signal;
                if (data->wants_index) {
                    auto made = new_signal(ctx, at->index.get());
                    if (!made) {
                        failures.emplace_back(data->owner, V::take(ctx, JS_GetException(ctx)));
                        continue;
                    }
                    index_signal = std::move(*made);
                }
                auto rendered = render_row(ctx, *data, item_signal->get(), index_signal.get());
                // The row function may have changed the list: look for the row again.
                data = each_data(list.get());
                if (!data) break;
                at = where.find(*data, id);
                if (!rendered) {
                    failures.emplace_back(data->owner, V::take(ctx, JS_GetException(ctx)));
                    continue;
                }
                if (!at) {
                    // The row left the list meanwhile: what was made for it goes.
                    rx::dispose_owner(ctx, rendered->first);
                    continue;
                }
                at->item_row = signal_row(*g, item_signal->get());
                at->index_row = signal_row(*g, index_signal.get());
                at->item = std::move(*item_signal);
                at->index = std::move(index_signal);
                at->root = rendered->first;
                at->output = std::move(rendered->second);
                at->lazy_id = 0;
            }
            if (!data) continue;
            const auto version = rx::peek_number(ctx, data->version.get());
            rx::set_signal(ctx, data->version.get(), JS_NewFloat64(ctx, version ? *version + 1 : 1));
        }
        return 0;
    });

    std::optional<V> untaken;
    for (auto& [owner, error] : failures) {
        JS_Throw(ctx, error.release());
        if (owner.row != NO_OWNER_ROW && rx::catch_pending(ctx, owner.row, owner.generation)) continue;
        V left = V::take(ctx, JS_GetException(ctx));
        if (!untaken) untaken = std::move(left);
    }
    JSValue finished = rx::finish(ctx, JS_UNDEFINED);
    if (JS_IsException(finished)) {
        if (!untaken) untaken = V::take(ctx, JS_GetException(ctx));
        else JS_FreeValue(ctx, JS_GetException(ctx));
    }
    if (untaken) {
        JS_Throw(ctx, untaken->release());
        return js::thrown();
    }
    return {};
}

JSValue js_each(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto memo = each(ctx, args[0], args[1], args[2]);
    return memo ? memo->release() : JS_EXCEPTION;
}

}  // namespace kiv_js::dom
