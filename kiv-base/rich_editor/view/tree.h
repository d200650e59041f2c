#pragma once
// The keyed block rows a rich-text view shows: one row per block of the document (text rows for
// textblocks, atom rows for leaves and atoms, container rows whose children are rows under their
// key; a table's cells are direct rows of the table). A row's key stays while its block survives a
// change: a block keeps the row of the very same node first, else the row at its index when that
// row's block left (no block keeps it as its own) and the type is the same; other blocks get new
// keys, never handed out twice. An Enter or a join thus leaves the keys of the rows after it.
//
// Rebuilding the rows after an edit is linear in the number of blocks: previous rows are found by
// node identity through a hash of the node records, not by scanning.

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/view/session.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::view::tree {

// Set in a row's parent tag when the parent is a node view whose content the editor renders.
inline constexpr uint64_t kViewContentBit = uint64_t(1) << 62;

// What a row is: a text row, an atom row, or a container whose children are rows (a node view's
// content being one of its own).
enum class RowKind : uint8_t { Text, Atom, Container, ViewContainer };

struct BlockItem {
    model::Node node;
    uint64_t key = 0;
    uint64_t pos = 0;     // just before the block
    uint64_t parent = 0;  // the parent row's key (0: the document), with the view-content bit
    // Follows from the node (and the view's node views): kept with the row so that moving a row
    // does not look into its node again.
    RowKind kind = RowKind::Atom;
    bool table = false;  // a container playing the table role
    // A container's rows in the tree that made this row, kept by the walk so that moving the
    // container finds them without a lookup; only that tree's walk follows it.
    std::vector<BlockItem>* rows = nullptr;
    // Only in the document's column as the view shows it: a row standing for this many blocks from
    // this one on (none: the block's own row), of their summed guessed height.
    uint32_t run = 0;
    float run_height = 0;
    // The same shared node at the same place under the same key.
    bool operator==(const BlockItem& o) const {
        return node.same(o.node) && key == o.key && pos == o.pos && parent == o.parent && run == o.run &&
               run_height == o.run_height;
    }
};

// A table's row: its key, where it stands and its node.
struct TableRow {
    uint64_t key = 0;
    uint64_t pos = 0;
    model::Node node;
};

struct Tree {
    std::unordered_map<uint64_t, std::vector<BlockItem>> rows;
    uint64_t last_key = 0;
    // How many text and atom rows the last rebuild listed: the next one reserves as many.
    size_t text_rows_listed = 0;
    size_t atom_rows_listed = 0;
    // The document the last rebuild made the rows from.
    model::Node doc;
    // The rows under a parent key (empty when it has none).
    const std::vector<BlockItem>& children(uint64_t parent) const;

    // Rows link to their containers' rows in this very tree: a copy would link into this one.
    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};

// Row keys gathered in document order by a rebuild, asked after by key only when rows left: kept
// as a list (a keystroke's rebuild notes every container again, and a hashed set would allocate
// for each), sorted on the first question.
class RowKeys {
public:
    void insert(uint64_t key) {
        m_keys.push_back(key);
        m_sorted = m_keys.size() < 2;
    }
    void reserve(size_t n) { m_keys.reserve(n); }
    size_t size() const { return m_keys.size(); }
    bool empty() const { return m_keys.empty(); }
    size_t count(uint64_t key) const {
        sort();
        return std::binary_search(m_keys.begin(), m_keys.end(), key) ? 1 : 0;
    }
    std::vector<uint64_t>::const_iterator begin() const { return m_keys.begin(); }
    std::vector<uint64_t>::const_iterator end() const { return m_keys.end(); }
    // The same keys, in whatever order.
    bool operator==(const RowKeys& o) const {
        sort();
        o.sort();
        return m_keys == o.m_keys;
    }

private:
    void sort() const {
        if (m_sorted) return;
        std::sort(m_keys.begin(), m_keys.end());
        m_sorted = true;
    }
    mutable std::vector<uint64_t> m_keys;
    mutable bool m_sorted = true;
};

// What the rebuild tells the geometry: where each text row's content starts, where each atom row
// stands, and the container rows (whose children are rows). Every row is exactly one of the three.
struct RowSync {
    // (row key, position) in document order.
    std::vector<std::pair<uint64_t, uint64_t>> text_rows;
    std::vector<std::pair<uint64_t, uint64_t>> atom_rows;
    RowKeys containers;
    // The container rows that are tables, in document order.
    std::vector<TableRow> tables;
    // How many of the first text rows kept their key and content start from the sync before.
    size_t text_rows_in_place = 0;
    // Whether every key that stayed kept its kind (a text row stays a text row).
    bool kinds_kept = true;
    // The keys of the rows before that no row holds now (the rows under a container that left
    // among them), in no particular order.
    std::vector<uint64_t> left;
};

// Whether a node type plays the table role.
bool is_table_type(const model::NodeType& type);

// Rebuilds the rows from a document; drops the rows of parents that left.
RowSync sync_rows(Tree& tree, const session::NodeViews& node_views, const model::Node& doc);

}  // namespace kiv_base::rich_editor::view::tree
