#pragma once
// The tree's model: the nested items flattened once per change into nodes in depth-first order
// (a node's place in that list is its position, by which everything else names it), the expanded
// items as an ascending list of open positions, the visible rows that follow from them, and the row
// questions that keys and type-ahead ask: a step to the next enabled row, the row a typed prefix
// finds, the nearest visible row of a hidden node.
//
// Nothing here recurses per level: flattening walks an explicit stack, and items reach it through a
// decoder that refuses nesting deeper than `MAX_LEVELS`.

#include "kiv-core/element/shared_string.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_base::tree {

using kiv_core::element::SharedString;
using Ids = std::vector<SharedString>;

// One item as scripts and native callers give it.
struct TreeItem {
    SharedString id;
    SharedString label;
    std::vector<TreeItem> children;
    bool disabled = false;
    bool operator==(const TreeItem&) const;
};
using TreeItems = std::vector<TreeItem>;

// The deepest nesting a tree holds: root items are the first level.
inline constexpr size_t MAX_LEVELS = 1024;
// The parent of a root node.
inline constexpr uint32_t NO_PARENT = 0xFFFFFFFFu;

// The row key of an id: its 64-bit XXH3 hash.
uint64_t id_key(std::string_view id);

struct Node {
    SharedString id;
    SharedString label;
    uint64_t key = 0;
    uint32_t parent = NO_PARENT;
    uint32_t depth = 0;
    // One past the position of the node's last descendant.
    uint32_t end = 0;
    bool disabled = false;
};

struct IdHash {
    size_t operator()(std::string_view id) const noexcept;
};

struct Flat {
    std::vector<Node> nodes;
    // Each id to the first position that carries it (views into the nodes' ids).
    std::unordered_map<std::string_view, uint32_t, IdHash> index;

    // Flattens without logging.
    static std::shared_ptr<const Flat> make(const TreeItems& items);
    // Flattens and warns once when ids repeat.
    static std::shared_ptr<const Flat> flatten(const TreeItems& items);

    uint32_t size() const { return static_cast<uint32_t>(nodes.size()); }
    bool folder(uint32_t at) const { return at < size() && nodes[at].end > at + 1; }
    bool enabled(uint32_t at) const { return at < size() && !nodes[at].disabled; }
    std::optional<uint32_t> find(std::string_view id) const;
    // How many nodes repeat an id before them, and the first of them in position order.
    size_t repeats() const { return nodes.size() - index.size(); }
    std::optional<uint32_t> first_repeat() const;
    // The open positions for expanded ids: folders only, ascending, once each.
    std::vector<uint32_t> open(std::span<const SharedString> ids) const;
    // Parent, grandparent, ... up to the root item, nearest first.
    std::vector<uint32_t> ancestors(uint32_t at) const;
};

// The memo's handle on one flattening: every flattening counts as a change.
struct Flatted {
    std::shared_ptr<const Flat> flat;
    bool operator==(const Flatted& o) const { return flat == o.flat; }
    const Flat& operator*() const { return *flat; }
    const Flat* operator->() const { return flat.get(); }
};

// The open positions, ascending; equal by contents.
struct Open {
    std::shared_ptr<const std::vector<uint32_t>> positions = std::make_shared<const std::vector<uint32_t>>();
    bool operator==(const Open& o) const { return positions == o.positions || *positions == *o.positions; }
    bool contains(uint32_t at) const;
};

enum class TreeStep : uint8_t { Next, Previous, First, Last };

// The visible rows: row r shows the node at `rows[r]`, keyed `keys[r]`; equal by contents.
struct Shown {
    std::shared_ptr<const std::vector<uint32_t>> rows = std::make_shared<const std::vector<uint32_t>>();
    std::shared_ptr<const std::vector<uint64_t>> keys = std::make_shared<const std::vector<uint64_t>>();

    static Shown make(const Flat& flat, const Open& open);
    bool operator==(const Shown& o) const {
        return (rows == o.rows || *rows == *o.rows) && (keys == o.keys || *keys == *o.keys);
    }
    size_t size() const { return rows->size(); }
    // The row of the node itself, when visible.
    std::optional<size_t> row_of(uint32_t at) const;
    // The row of the node, else of its nearest visible ancestor.
    std::optional<size_t> row_near(const Flat& flat, uint32_t at) const;
    std::optional<uint32_t> step(const Flat& flat, std::optional<uint32_t> current, TreeStep direction) const;
    // The enabled node whose lower-cased label begins with `typed` (already lower-case), from the
    // current row on (one character, or one repeated: from the row after it).
    std::optional<uint32_t> find_typed(const Flat& flat, std::optional<uint32_t> current, std::string_view typed) const;
};

// Whether the label, lower-cased character by character with the full mapping, begins with the
// needle; only as much of the label is lower-cased as the needle needs.
bool label_begins_with(std::string_view label, std::string_view needle);

}  // namespace kiv_base::tree
