#pragma once
// The data half of the palette's list: the index built once per item list (lower-cased search
// texts of labels and keywords, group runs, row keys and the id map), the query as it filters, and
// the shown rows (group headers, separators and matching items) with the position lists the
// keyboard walks and the keys that keep row identity in the virtual list. While the query only
// grows, the previous matches are filtered again instead of the whole list.

#include "kiv-base/command/item.h"
#include "kiv-base/kit/listbox/index.h"
#include "kiv-base/kit/search_bar/search_bar.h"

#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_base::command {

// The hash of an id text in the palette's id map.
struct IdHash {
    size_t operator()(const SharedString& text) const noexcept;
};

// Row keys: 64-bit hashes of what a row shows, the kind number hashed first, never of positions.
uint64_t header_key(std::string_view group, uint32_t start);
uint64_t item_key(std::string_view id);
uint64_t separator_key(uint32_t start);

struct Index {
    // Per item: the label, then a line feed and each keyword, all in lower case (full mapping).
    std::vector<std::string> texts;
    // Per item: the first item of the run of consecutive items with an equal group.
    std::vector<uint32_t> group_starts;
    // Per item: the row key of its id.
    std::vector<uint64_t> id_keys;
    // Each id to the first item that has it.
    std::unordered_map<SharedString, uint32_t, IdHash> ids;

    explicit Index(std::span<const CommandItem> items);
};

// The index as the palette's memo holds it: equal only to itself, so every rebuild is news.
struct Indexed {
    std::shared_ptr<const Index> index;
    bool operator==(const Indexed& o) const { return index == o.index; }
};

// One shown row: a group's header (its name and the first item of its run), a separator before a
// run, or an item.
struct Row {
    enum class Kind : uint8_t { Header, Separator, Item };
    Kind kind = Kind::Item;
    SharedString group;
    // The run's first item for a header, the item for an item row.
    uint32_t position = 0;

    static Row header(SharedString group, uint32_t start) { return Row{Kind::Header, std::move(group), start}; }
    static Row separator() { return Row{Kind::Separator, SharedString(), 0}; }
    static Row item(uint32_t item) { return Row{Kind::Item, SharedString(), item}; }
    bool operator==(const Row& o) const {
        if (kind != o.kind) return false;
        if (kind == Kind::Separator) return true;
        return position == o.position && (kind != Kind::Header || group == o.group);
    }
};

struct Shown {
    std::vector<Row> rows;
    // One pair per item row, in row order; `enabled` keeps those whose item is not disabled.
    std::vector<listbox::Entry> items;
    std::vector<listbox::Entry> enabled;
    // One key per row.
    std::vector<uint64_t> keys;

    // The rows of the matching items `matches` (ascending), with a header before each run that has
    // a group, and a separator before every run but the first when `separators` is set.
    static Shown make(std::span<const CommandItem> items, const Index& index, std::span<const uint32_t> matches,
                      bool separators);
    bool operator==(const Shown&) const = default;
};

// The last filter result, reused while the query only grows.
struct Narrow {
    std::string query;
    std::vector<uint32_t> matches;
    std::shared_ptr<const Index> index;
};

// The query as it filters: white space trimmed at both ends, then lower-cased (full mapping).
std::string normalise_query(std::string_view text);

// The candidates, in the order given, whose search text contains the query; an empty query keeps
// them all.
std::vector<uint32_t> matching(std::string_view query, std::span<const std::string> texts,
                               std::span<const uint32_t> candidates);

// The shown rows for a normalised query, narrowing from `narrow` when the query grew from its text
// over the same index; `narrow` is left holding this result (none for an empty query).
Shown filter(std::span<const CommandItem> items, const std::shared_ptr<const Index>& index, std::string query,
             bool separators, std::optional<Narrow>& narrow);

// Lends a prop's value to `f` with a tracked read, without copying it.
template <class T, class F>
decltype(auto) tracked(const kiv_core::element::prop::Prop<T>& prop, F&& f) {
    return kiv_core::element::reactive::Node(prop.handle()).template with<T>("a prop", std::forward<F>(f));
}

}  // namespace kiv_base::command
