#pragma once
// The data half of the list engine that the Select and the Combobox share. From an item list it
// builds an index once (lower-cased titles, the start of each run of equally grouped items, a key
// per item); from the index and the query it computes the rows shown: a header before each shown
// run of a group, then the matching items in item order, with the lists of item rows and enabled
// item rows that keyboard navigation walks and one key per row for the virtual list. Keys depend on
// what a row shows, never on its position, so a row keeps its element while the filter moves it.
// While the query only grows, the previous matches are filtered again instead of every item.

#include "kiv-base/select/item.h"

#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_base::listbox {

using kiv_base::select::SelectItem;
using kiv_base::select::SelectItems;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;

// Built once per item list and never changed; shared by the rows memo and the reuse cell.
struct Index {
    // Per item: the title, fully lower-cased (multi-character mappings and final sigma included).
    std::vector<std::string> titles;
    // Per item: the position of the first item of its run of consecutive items with equal groups.
    std::vector<uint32_t> group_starts;
    // Per item: the key of its row.
    std::vector<uint64_t> value_keys;

    static std::shared_ptr<const Index> make(std::span<const SelectItem> items);
};

// The index as a memo value: equal only to itself, so every rebuild reaches every reader.
struct Indexed {
    std::shared_ptr<const Index> index;
    bool operator==(const Indexed& o) const { return index == o.index; }
};

// A group header: its name and the position of its run's first item in the full list.
struct Header {
    SharedString group;
    size_t start = 0;
    bool operator==(const Header&) const = default;
};
// An item row: the item's position.
struct Item {
    size_t position = 0;
    bool operator==(const Item&) const = default;
};
using Row = std::variant<Header, Item>;

// An item row: where it stands among the rows, and which item it shows.
struct Entry {
    uint32_t row = 0;
    uint32_t item = 0;
    bool operator==(const Entry&) const = default;
};

struct Shown {
    std::vector<Row> rows;
    // One per item row, in row order (and so in item order too).
    std::vector<Entry> items;
    // Those of `items` whose item is not disabled.
    std::vector<Entry> enabled;
    // One per row.
    std::vector<uint64_t> keys;

    // The rows for the matching item positions, given in ascending order.
    static Shown make(std::span<const SelectItem> items, const Index& index,
                      std::span<const uint32_t> matches);
    bool operator==(const Shown&) const = default;
};

// The last filter result, kept to narrow the next one while the query grows.
struct Narrow {
    // Lower-cased, never empty.
    std::string query;
    std::vector<uint32_t> matches;
    std::shared_ptr<const Index> index;
};

// How a list is told its query text: from outside (`query`, none leaves the list its own text), and
// the text its own query returns to when the popup opens and closes.
struct Query {
    Prop<std::optional<SharedString>> query;
    Prop<std::optional<SharedString>> default_query;

    // Both held by the list itself, empty: the query is always the list's own.
    static Query own();
};

// The row key of an item with this value, and of a header of this group whose run starts here.
uint64_t item_key(std::string_view value);
uint64_t header_key(std::string_view group, size_t start);

// The full lower-case mapping of a text.
std::string lower(std::string_view text);

// The candidates, in the order given, whose title contains the lower-cased query (every candidate
// for an empty query). Without candidates, every item is one.
std::vector<uint32_t> matching(std::string_view query, std::span<const std::string> titles,
                               std::optional<std::span<const uint32_t>> candidates = std::nullopt);

// The matches for a query (lower-cased), re-testing the remembered matches when the query contains
// the remembered one and the index is the same; the remembered result is replaced (or dropped for
// an empty query).
std::vector<uint32_t> narrow(std::optional<Narrow>& remembered, const std::shared_ptr<const Index>& index,
                             std::string query);

}  // namespace kiv_base::listbox
