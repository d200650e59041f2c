#pragma once
// Keyed lists: one row per item of a reactive list, matched by key at every change. A row keeps its
// owner, its item and index signals and the elements it rendered once; a surviving row is handed to
// the region as placeholders at its new place, a new key gets a new row, a row whose key is gone is
// disposed.

#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kiv_core::element::flow {

// Hashing of row keys: whatever `std::hash` serves, and pairs and tuples of such keys, which lists
// keyed by several fields (a group and an id, say) use.
template <typename K>
struct KeyHash {
    size_t operator()(const K& key) const { return std::hash<K>{}(key); }
};
namespace detail {
inline size_t mix_key(size_t seed, size_t part) {
    return seed ^ (part + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}
}  // namespace detail
template <typename A, typename B>
struct KeyHash<std::pair<A, B>> {
    size_t operator()(const std::pair<A, B>& key) const {
        return detail::mix_key(KeyHash<A>{}(key.first), KeyHash<B>{}(key.second));
    }
};
template <typename... Ts>
struct KeyHash<std::tuple<Ts...>> {
    size_t operator()(const std::tuple<Ts...>& key) const {
        return std::apply(
            [](const Ts&... parts) {
                size_t seed = 0;
                ((seed = detail::mix_key(seed, KeyHash<Ts>{}(parts))), ...);
                return seed;
            },
            key);
    }
};

template <typename T, typename K>
struct Row {
    uint64_t id = 0;
    reactive::Signal<T> item;
    reactive::Signal<size_t> index;
    // The keys of the row's elements, one per element, kept for the placeholders of later updates.
    std::vector<SharedString> keys;
    K key;
    Owner owner;
};

template <typename T, typename K>
class Rows final : public EachRows, public std::enable_shared_from_this<Rows<T, K>> {
public:
    using KeyFn = std::function<K(const T&)>;
    using RowRender = std::function<Elements(reactive::ReadSignal<T>, reactive::ReadSignal<size_t>)>;

    // A list its owner keeps, read where it stands: the reference holds while an update runs.
    using HeldItems = std::function<const std::vector<T>&()>;

    Rows(reactive::Reactive<std::vector<T>> items, KeyFn key, RowRender render)
        : m_items(std::move(items)), m_key(std::move(key)), m_render(std::move(render)) {}
    Rows(HeldItems items, KeyFn key, RowRender render)
        : m_held(std::move(items)), m_key(std::move(key)), m_render(std::move(render)) {}

    // The keyed diff of the current rows against `items`.
    std::vector<RegionElement> update(std::vector<T> items) { return update_from(items, false); }
    // The same against a list held elsewhere: each item a row takes is copied into it (a kept row's
    // item is assigned only when it differs), and the list is never copied whole.
    std::vector<RegionElement> update_held(const std::vector<T>& items) { return update_from(items, false); }

private:
    // `List` is a list of the update's own, whose items it moves, or a list held elsewhere. With
    // `splice`, the entries of the rows kept at either end are not written out but counted in
    // `m_splice`: the region holds them already.
    template <typename List>
    std::vector<RegionElement> update_from(List& items, bool splice) {
        constexpr bool owned = !std::is_const_v<List>;
        const auto take = [](auto& item) -> decltype(auto) {
            if constexpr (owned)
                return std::move(item);
            else
                return static_cast<const T&>(item);
        };
        std::vector<Row<T, K>> old = take_rows();
        // A list keyed by its items themselves reads each key where the item stands: no key is
        // copied to compare it, and a kept row's item, equal to its key, is never written.
        const bool self_keyed = keyed_by_items();
        std::vector<K> keys;
        const auto key_at = [&](size_t i) -> const K& {
            if constexpr (std::is_same_v<K, T>)
                if (self_keyed) return items[i];
            return keys[i];
        };
        // While the rows' keys are distinct, the items that keep the key of the row at their index
        // at either end keep that row, and only the keys between those ends are looked up: an edit
        // in a long list hashes the few keys it changed, not every key. A list kept at neither end
        // takes the plain diff, which keeps no set of keys.
        size_t head = 0, tail = 0;
        bool ends = !old.empty() && !items.empty() && (self_keyed || item_keys(items, keys));
        std::unordered_map<K, size_t, KeyHash<K>> index;
        if (ends) {
            const size_t most = std::min(old.size(), items.size());
            while (head < most && key_at(head) == old[head].key) ++head;
            while (tail < most - head && key_at(items.size() - 1 - tail) == old[old.size() - 1 - tail].key) ++tail;
            ends = head + tail > 0 && distinct_keys(old);
            if (!ends) head = tail = 0;
        }
        if (ends) {
            index.reserve(old.size() - head - tail);
            for (size_t i = head; i < old.size() - tail; ++i) index.emplace(old[i].key, i);
            ends = middle_keys_apart(key_at, head, items.size() - tail, index);
            if (!ends) {
                head = tail = 0;
                index.clear();
            }
        }
        std::vector<size_t> displaced;
        if (!ends) {
            index.reserve(old.size());
            for (size_t i = 0; i < old.size(); ++i) {
                auto [it, fresh] = index.try_emplace(old[i].key, i);
                if (!fresh) {
                    displaced.push_back(it->second);
                    it->second = i;
                }
            }
        }
        std::vector<Row<T, K>> rows;
        rows.reserve(items.size());
        // Sized for the whole list up front: a region element is large, and growing the list
        // element by element would move every kept placeholder several times over.
        std::vector<RegionElement> out;
        // Whether the output repeats the last one: every row kept where it stood, none new or gone.
        // While it does, nothing is written out: the region keeps what it holds, and a long list
        // that only gives its rows new items makes no placeholders. The first row out of place
        // writes the kept rows before it.
        bool repeats = m_sent && old.size() == items.size() && displaced.empty();
        const size_t tail_from = items.size() - tail;
        // The rows kept at either end stand for the region's records there: with a splice they are
        // counted, not written.
        splice = splice && ends && m_sent;
        m_splice = RegionSplice{0, 0, m_last_output};
        const auto at_ends = [&](size_t i) { return splice && (i < head || i >= tail_from); };
        const auto start_output = [&] {
            out.reserve(splice ? items.size() - head - tail + 1 : std::max(items.size(), m_last_output));
            for (size_t k = 0; k < rows.size(); ++k)
                if (!at_ends(k)) keep_row(out, rows[k].keys);
        };
        if (!repeats) start_output();
        size_t reached = 0;
        // The row kept for item `i` at either end, whose place is known before the walk reaches it.
        const auto kept_at = [&](size_t i) -> Row<T, K>* {
            if (i < head) return &old[i];
            if (i >= tail_from && i < items.size()) return &old[old.size() - (items.size() - i)];
            return nullptr;
        };
        try {
            for (size_t i = 0; i < items.size(); ++i) {
                reached = i;
                // The signals of a long list's rows lie apart, each among its row's own: those of
                // the rows some steps ahead are asked for now, so that the walk waits on memory
                // once for several rows rather than once for each.
                if (Row<T, K>* ahead = kept_at(i + PREFETCH_ROWS)) {
                    if (!self_keyed) prefetch_row(ahead->item.handle());
                    prefetch_row(ahead->index.handle());
                }
                if (!self_keyed)
                    if (Row<T, K>* ahead = kept_at(i + PREFETCH_ROWS / 2)) prefetch_cell(ahead->item.handle());
                // The rows kept at either end need no key: only the items between them are looked up.
                std::optional<K> key;
                std::optional<size_t> at;
                if (i < head) {
                    at = i;
                } else if (i >= tail_from) {
                    at = old.size() - (items.size() - i);
                } else {
                    if (self_keyed || !keys.empty())
                        key.emplace(self_keyed ? K(key_at(i)) : std::move(keys[i]));
                    else
                        key.emplace(m_key(items[i]));
                    if (auto found = index.find(*key); found != index.end()) {
                        at = found->second;
                        index.erase(found);
                    }
                }
                if (at) {
                    Row<T, K>& row = old[*at];
                    if (repeats && *at != i) {
                        repeats = false;
                        start_output();
                    }
                    // An item equal to the row's writes nothing; another goes into the row's own
                    // cell, changed in place rather than boxed anew (an edit in a long list hands
                    // every row after it a new item).
                    if (!self_keyed && !row.item.with_untracked([&](const T& now) { return now == items[i]; }))
                        row.item.update([&](T& now) { now = take(items[i]); });
                    // A row's index signal holds where it stood: a row that stays needs no write.
                    if (*at != i) place_row(row.index, i);
                    if (i < head && splice)
                        m_splice.front += row.keys.size();
                    else if (i >= tail_from && splice)
                        m_splice.back += row.keys.size();
                    else if (!repeats)
                        keep_row(out, row.keys);
                    rows.push_back(std::move(row));
                    continue;
                }
                if (repeats) {
                    repeats = false;
                    start_output();
                }
                const uint64_t id = m_next_id++;
                Row<T, K> row{id, {}, {}, {}, std::move(*key), Owner()};
                auto [owner, elements] = reactive::create_root([&] {
                    // Moved from the list straight into the row's signal: an item is large.
                    row.item = reactive::Signal<T>::new_(T(take(items[i])));
                    row.index = reactive::Signal<size_t>::new_(i);
                    return m_render(row.item.read_only(), row.index.read_only());
                });
                row.owner = owner;
                show_row(out, id, owner, std::move(elements), &row.keys);
                rows.push_back(std::move(row));
            }
        } catch (...) {
            // The list is left without rows, so its next update makes a row for every item. Row
            // owners are roots that nothing else disposes: end every row this update had in hand,
            // kept or new, rather than leave them alive with nobody to reach them.
            m_sent = false;
            reactive::untracked([&] {
                for (auto& row : rows) row.owner.dispose();
                for (auto& [k, i] : index) old[i].owner.dispose();
                for (size_t i : displaced) old[i].owner.dispose();
                // The rows at the ends past the item that failed (those before it are among the
                // rows above).
                for (size_t i = reached + 1; i < head; ++i) old[i].owner.dispose();
                for (size_t i = std::max(reached + 1, tail_from); i < items.size(); ++i)
                    old[old.size() - (items.size() - i)].owner.dispose();
            });
            throw;
        }
        if constexpr (owned) items.clear();
        if (ends) {
            for (auto& [key, i] : index) m_keys.erase(key);
            for (size_t i = head; i < rows.size() - tail; ++i) m_keys.insert(rows[i].key);
        } else if (m_keys_known) {
            m_keys_known = false;
            m_keys.clear();
        }
        for (auto& [key, i] : index) old[i].owner.dispose();
        for (size_t i : displaced) old[i].owner.dispose();
        put_rows(std::move(rows));
        if (!repeats) m_last_output = m_splice.front + out.size() + m_splice.back;
        m_repeats = repeats;
        return out;
    }

public:
    void bind(Sink sink) override {
        bind_with([sink](std::vector<RegionElement> out, const RegionSplice&) { (*sink)(std::move(out)); }, nullptr);
    }
    void bind_spliced(SplicingSink sink, std::shared_ptr<RegionLink> link) override {
        bind_with([sink](std::vector<RegionElement> out, const RegionSplice& splice) { (*sink)(std::move(out), splice); },
                  std::move(link));
    }

private:
    using Send = std::function<void(std::vector<RegionElement>, const RegionSplice&)>;
    void bind_with(Send send, std::shared_ptr<RegionLink> link) {
        auto self = this->shared_from_this();
        reactive::cleanup_boxed([self] {
            // A sink bound later is sent its first list whatever it holds.
            self->m_sent = false;
            std::vector<Row<T, K>> rows = self->take_rows();
            reactive::untracked([&] {
                for (auto& row : rows) row.owner.dispose();
            });
        });
        reactive::render_effect([self, send = std::move(send), link = std::move(link)] {
            std::vector<RegionElement> out;
            // A splice only while the region holds the last list sent, one record per entry.
            const bool splice = link && link->holds();
            if (self->m_held) {
                const std::vector<T>& items = self->m_held();
                out = reactive::untracked([&] { return self->update_from(items, splice); });
            } else {
                std::vector<T> items = self->m_items->get();
                out = reactive::untracked([&] { return self->update_from(items, splice); });
            }
            // The same rows in the same order: the region already holds them, and reconciling a
            // long list of kept rows would walk it all for nothing. Their items reach them through
            // their own signals.
            if (self->m_repeats) return;
            self->m_sent = true;
            // Until the region has taken this list, the next one is sent whole.
            if (link) self->m_splice.serial = ++link->sent;
            send(std::move(out), self->m_splice);
        });
    }

public:

    uint64_t next_id() const { return m_next_id; }
    size_t live_rows() const { return m_rows.size(); }

private:
    // Every item's key, or false when a key fails (the plain diff then meets the failure where it
    // stands).
    bool item_keys(const std::vector<T>& items, std::vector<K>& keys) const {
        keys.reserve(items.size());
        try {
            for (const T& item : items) keys.push_back(m_key(item));
        } catch (...) {
            keys.clear();
            return false;
        }
        return true;
    }
    // Whether no two rows share a key, from the set of their keys (made now unless it is known).
    bool distinct_keys(const std::vector<Row<T, K>>& rows) {
        if (!m_keys_known) {
            m_keys.clear();
            m_keys.reserve(rows.size());
            for (const Row<T, K>& row : rows) m_keys.insert(row.key);
            m_distinct = m_keys.size() == rows.size();
            m_keys_known = true;
        }
        return m_distinct;
    }
    // Whether the keys of the items in [from, to) are distinct and each is either a key of the rows
    // between the ends (`middle`) or no row's key at all: then no item between the ends takes (or
    // would find taken) a row at the ends, and the rows stay distinct.
    template <typename KeyAt>
    bool middle_keys_apart(const KeyAt& key_at, size_t from, size_t to,
                           const std::unordered_map<K, size_t, KeyHash<K>>& middle) const {
        std::unordered_set<K, KeyHash<K>> seen;
        seen.reserve(to - from);
        for (size_t i = from; i < to; ++i) {
            const K& key = key_at(i);
            if (!seen.insert(key).second) return false;
            if (!middle.count(key) && m_keys.count(key)) return false;
        }
        return true;
    }
    // Whether each item is its own key: a list of keys made without a key function.
    bool keyed_by_items() const {
        if constexpr (std::is_same_v<K, T>)
            return !m_key;
        else
            return false;
    }

    // Writes a kept row's new place into its index signal. Most rows' indexes are read by nobody
    // that tracks them (a row that never shows its place): then the number is stored where the
    // signal holds it, as a write would leave it, without the write's comparison and bookkeeping.
    // When the first row of a long list leaves, every row after it moves up one, and that is as
    // many writes as rows. A signal that something tracks takes the full write, which marks what
    // reads it.
    static void place_row(const reactive::Signal<size_t>& index, size_t at) {
        reactive::NativeGraph* g = reactive::detail::t_current_graph;
        const reactive::Handle handle = index.handle();
        if (g && reactive::live_in(*g, handle)) [[likely]] {
            auto& node = g->nodes[handle.row];
            if (node.observers.empty())
                if (size_t* value = node.value.template unshared<size_t>()) {
                    *value = at;
                    return;
                }
        }
        index.set(at);
    }

    // How far ahead of the walk the kept rows' signals are asked for (see `update_from`).
    static constexpr size_t PREFETCH_ROWS = 16;
    static void prefetch_row(reactive::Handle handle) {
        const reactive::NativeGraph* g = reactive::detail::t_current_graph;
        if (!g || handle.row >= g->nodes.size()) return;
        const char* at = reinterpret_cast<const char*>(&g->nodes[handle.row]);
        constexpr size_t size = sizeof(g->nodes[0]);
        for (size_t line = 0; line < size; line += 64) __builtin_prefetch(at + line, 1);
        __builtin_prefetch(at + size - 1, 1);
    }
    // The item's cell, once its row is loaded (an item too large to be held in the row has one).
    static void prefetch_cell(reactive::Handle handle) {
        if constexpr (!reactive::stored_inline<T>) {
            const reactive::NativeGraph* g = reactive::detail::t_current_graph;
            if (!g || handle.row >= g->nodes.size()) return;
            const reactive::Value& value = g->nodes[handle.row].value;
            if (value.holds<T>()) __builtin_prefetch(&value.as<T>(), 1);
        }
    }

    std::vector<Row<T, K>> take_rows() {
        if (m_borrowed) fatal("already borrowed");
        return std::exchange(m_rows, {});
    }
    void put_rows(std::vector<Row<T, K>> rows) { m_rows = std::move(rows); }

    // The list as a reactive value, or (`m_held`) held elsewhere.
    std::optional<reactive::Reactive<std::vector<T>>> m_items;
    HeldItems m_held;
    KeyFn m_key;
    RowRender m_render;
    std::vector<Row<T, K>> m_rows;
    // The keys of the rows, and whether no two rows share one, while known (kept by the updates that
    // keep rows at either end).
    std::unordered_set<K, KeyHash<K>> m_keys;
    bool m_keys_known = false;
    bool m_distinct = false;
    bool m_borrowed = false;
    uint64_t m_next_id = 0;
    // Entries in the last output, the likely size of the next.
    size_t m_last_output = 0;
    // A list went to the region already; the last update repeated the list sent before it.
    bool m_sent = false;
    bool m_repeats = false;
    // What the last update kept at either end without writing it out.
    RegionSplice m_splice;
};

// A keyed list as an element: `items` gives the list, `key` each item's key, `render` a row's
// elements from its item and index signals.
template <typename T, typename K>
std::pair<ElNode, std::shared_ptr<Rows<T, K>>> each_rows(reactive::Reactive<std::vector<T>> items,
                                                         std::function<K(const T&)> key,
                                                         typename Rows<T, K>::RowRender render) {
    auto rows = std::make_shared<Rows<T, K>>(std::move(items), std::move(key), std::move(render));
    Region r{region_kind::Each{rows}};
    return {region(std::move(r)), rows};
}

template <typename T, typename K>
ElNode each(reactive::Reactive<std::vector<T>> items, std::function<K(const T&)> key,
            typename Rows<T, K>::RowRender render) {
    return each_rows<T, K>(std::move(items), std::move(key), std::move(render)).first;
}

// A keyed list its owner keeps and changes: `items` gives it by reference (reading what tells of
// its changes, as an effect tracks it), and each update reads it in place. A long list whose rows
// mostly stay is then neither copied nor released whole at every change. A list of keys (`K` is
// `T`) may pass no `key`: each item is then its own key, read in place.
template <typename T, typename K>
ElNode each_held(typename Rows<T, K>::HeldItems items, std::function<K(const T&)> key,
                 typename Rows<T, K>::RowRender render) {
    auto rows = std::make_shared<Rows<T, K>>(std::move(items), std::move(key), std::move(render));
    Region r{region_kind::Each{rows}};
    return region(std::move(r));
}

namespace detail {
// The value a reactive form gives: a cell's or reactive value's `get`, a closure's result, or the
// value itself.
template <typename A>
auto produced() {
    if constexpr (requires(const A& a) { a.get(); })
        return std::type_identity<std::decay_t<decltype(std::declval<const A&>().get())>>{};
    else if constexpr (std::is_invocable_v<A&>)
        return std::type_identity<std::decay_t<std::invoke_result_t<A&>>>{};
    else
        return std::type_identity<A>{};
}
template <typename A>
using produced_t = typename decltype(produced<A>())::type;

template <typename V>
struct list_item {};
template <typename T>
struct list_item<std::vector<T>> {
    using type = T;
};
}  // namespace detail

// The common form, with the item and key types deduced: the list in any reactive form (a signal,
// memo, prop, closure or fixed list), a key closure, and a row closure taking the item and index
// signals and giving a list of elements or one element:
//     each(entries, [](const Entry& e) { return e.id; },
//          [](ReadSignal<Entry> e, ReadSignal<size_t>) { return Text(e.get().title); })
template <typename Items, typename Key, typename Render,
          typename T = typename detail::list_item<detail::produced_t<std::decay_t<Items>>>::type,
          typename K = std::decay_t<std::invoke_result_t<Key&, const T&>>>
requires reactive::IntoReactive<Items, std::vector<T>> &&
    std::is_invocable_v<Render&, reactive::ReadSignal<T>, reactive::ReadSignal<size_t>>
ElNode each(Items&& items, Key key, Render render) {
    typename Rows<T, K>::RowRender rows = [render = std::move(render)](reactive::ReadSignal<T> item,
                                                                       reactive::ReadSignal<size_t> index) mutable {
        return into_elements(render(std::move(item), std::move(index)));
    };
    return each<T, K>(reactive::reactive_of<std::vector<T>>(std::forward<Items>(items)),
                      std::function<K(const T&)>(std::move(key)), std::move(rows));
}

}  // namespace kiv_core::element::flow
