#pragma once
// The nodes of a pane tree: splits, which lay their children along an axis with an optional length
// each, and tab groups, which hold an ordered list of panel ids with one of them active. Panel ids
// are the application's strings; node ids are numbers drawn from one process-wide counter, so that
// they stay unique across every dock area and across saved layouts that reserve theirs.

#include "kiv-core/element/shared_string.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kiv_base::dock::layout {

using kiv_core::element::SharedString;
using kiv_core::geometry::Axis;
using kiv_core::geometry::Points;

// The application's id of a panel, compared, hashed and printed by its bytes.
using PanelId = SharedString;
// The id of a split or tab-group node.
using NodeId = uint64_t;

// The counter fresh node ids come from; its value is the next id to hand out.
extern std::atomic<uint64_t> NEXT_NODE_ID;

// Takes a fresh id: the counter's value before adding one.
NodeId fresh_node_id();
// Makes sure no later fresh id equals `id`: raises the counter to at least id + 1 (saturating).
void reserve_node_id(NodeId id);

// The deepest nesting a layout may have: the root is at depth 0, and nodes down to this depth are
// accepted, in saved layouts and as the result of an edit alike.
inline constexpr size_t MAX_DEPTH = 32;

struct PaneNode;

// A tab group's panels in tab order, read like a vector. Copies share one list, and an edit copies
// it only while another value still holds it: copying an area, keeping the one before an edit and
// comparing the two costs a step per group, however many panels the groups hold.
class PanelList {
public:
    using value_type = PanelId;
    using const_iterator = std::vector<PanelId>::const_iterator;
    using iterator = const_iterator;

    PanelList() = default;
    PanelList(std::vector<PanelId> panels);
    PanelList(std::initializer_list<PanelId> panels) : PanelList(std::vector<PanelId>(panels)) {}

    const std::vector<PanelId>& list() const { return m_list ? *m_list : none(); }
    operator const std::vector<PanelId>&() const { return list(); }
    size_t size() const { return list().size(); }
    bool empty() const { return list().empty(); }
    const PanelId& operator[](size_t i) const { return list()[i]; }
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }

    // The list to change: this value's own, copied first while another value holds it.
    std::vector<PanelId>& edit();
    // The list as it is now, for a reader that keeps it: later edits of this value leave it be.
    std::shared_ptr<const std::vector<PanelId>> shared() const;
    // Whether both values hold the very same list (so they are equal without reading it).
    bool same_list(const PanelList& other) const { return m_list == other.m_list; }

    friend bool operator==(const PanelList& a, const PanelList& b) {
        return a.m_list == b.m_list || a.list() == b.list();
    }
    friend bool operator==(const PanelList& a, const std::vector<PanelId>& b) { return a.list() == b; }

private:
    static const std::vector<PanelId>& none();
    std::shared_ptr<std::vector<PanelId>> m_list;
};

// A split's children in order, read like a vector of nodes. Copies share the children, and an
// edit copies a child, and the list holding it, only while another value still holds them: copying
// a tree costs a step, and an edit deep in it copies the nodes on its way down, while the subtrees
// beside that way stay the very nodes the copy kept before the edit holds.
class NodeList {
    using Nodes = std::vector<std::shared_ptr<PaneNode>>;

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PaneNode;
        using difference_type = std::ptrdiff_t;
        using pointer = const PaneNode*;
        using reference = const PaneNode&;

        const_iterator() = default;
        explicit const_iterator(Nodes::const_iterator at) : m_at(at) {}
        reference operator*() const { return **m_at; }
        pointer operator->() const { return m_at->get(); }
        const_iterator& operator++() {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_at++); }
        bool operator==(const const_iterator&) const = default;

    private:
        Nodes::const_iterator m_at;
    };
    using value_type = PaneNode;
    using iterator = const_iterator;

    NodeList() = default;
    NodeList(std::vector<PaneNode> nodes);
    NodeList(std::initializer_list<PaneNode> nodes);

    size_t size() const { return list().size(); }
    bool empty() const { return list().empty(); }
    const PaneNode& operator[](size_t i) const { return *list()[i]; }
    const PaneNode& front() const { return *list().front(); }
    const PaneNode& back() const { return *list().back(); }
    const_iterator begin() const { return const_iterator(list().begin()); }
    const_iterator end() const { return const_iterator(list().end()); }

    // The child to change: this list's own, copied first (with the list) while another value holds it.
    PaneNode& edit(size_t i);
    // Puts `node` in place of the child at `i`.
    void set(size_t i, PaneNode node);
    // Puts the very node `from` holds at `j` in place of the child at `i`, sharing it.
    void adopt(size_t i, const NodeList& from, size_t j);
    void insert(size_t at, PaneNode node);
    void erase(size_t at);
    // Puts the children of `with` in place of the child at `at`, sharing them.
    void splice(size_t at, const NodeList& with);

    friend bool operator==(const NodeList& a, const NodeList& b);

private:
    static const Nodes& none();
    const Nodes& list() const { return m_list ? *m_list : none(); }
    Nodes& own();
    std::shared_ptr<Nodes> m_list;
};

struct NodeKind {
    struct Split {
        NodeList children;
        // One per child: absent for a flexible share, else the child's length along the axis.
        std::vector<std::optional<Points>> sizes;
        Axis axis = Axis::Horizontal;
        bool operator==(const Split&) const;
    };
    struct Tabs {
        PanelList panels;
        size_t active_ix = 0;
        bool operator==(const Tabs&) const = default;
    };
    std::variant<Split, Tabs> value;
    bool operator==(const NodeKind&) const = default;
};

struct PaneNode {
    NodeId id = 0;

    PaneNode(NodeKind kind, NodeId id) : id(id), m_kind(std::move(kind)) {}
    PaneNode(const PaneNode& other) : id(other.id), m_kind(other.m_kind), m_normal(other.known_normal()) {}
    // A moved-from node keeps no claim to normal form: its contents are gone.
    PaneNode(PaneNode&& other) noexcept
        : id(other.id), m_kind(std::move(other.m_kind)), m_normal(other.known_normal()) {
        other.forget_normal();
    }
    PaneNode& operator=(const PaneNode& other) {
        if (this != &other) *this = PaneNode(other);
        return *this;
    }
    PaneNode& operator=(PaneNode&& other) noexcept {
        id = other.id;
        m_kind = std::move(other.m_kind);
        m_normal.store(other.known_normal(), std::memory_order_relaxed);
        if (this != &other) other.forget_normal();
        return *this;
    }

    static PaneNode split(NodeId id, Axis axis, NodeList children, std::vector<std::optional<Points>> sizes);
    static PaneNode tabs(NodeId id, std::vector<PanelId> panels, size_t active_ix = 0);

    // The node to change: reaching it this way forgets that it was found in normal form.
    NodeKind::Split* as_split() {
        forget_normal();
        return std::get_if<NodeKind::Split>(&m_kind.value);
    }
    const NodeKind::Split* as_split() const { return std::get_if<NodeKind::Split>(&m_kind.value); }
    NodeKind::Tabs* as_tabs() {
        forget_normal();
        return std::get_if<NodeKind::Tabs>(&m_kind.value);
    }
    const NodeKind::Tabs* as_tabs() const { return std::get_if<NodeKind::Tabs>(&m_kind.value); }

    // A tab group without panels or a split without children.
    bool is_empty() const;
    // Calls `visit` with every panel below this node, depth-first, children in order, each group's
    // panels in tab order.
    void walk(const std::function<void(const PanelId&)>& visit) const;
    // The number of levels below this node: 0 for a tab group or an empty split.
    size_t depth() const;

    // Whether normalization found this subtree in normal form, and nothing has changed it since. A
    // node shared by several layouts changes in none of them (an edit copies it first), so what
    // one layout's normalization found holds for all of them, and the others skip it too.
    bool known_normal() const { return m_normal.load(std::memory_order_relaxed); }
    void mark_normal() const { m_normal.store(true, std::memory_order_relaxed); }

    bool operator==(const PaneNode&) const;

private:
    void forget_normal() { m_normal.store(false, std::memory_order_relaxed); }

    NodeKind m_kind;
    mutable std::atomic<bool> m_normal{false};
};

}  // namespace kiv_base::dock::layout
