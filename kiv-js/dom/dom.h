#pragma once
// The element store of a script application: the `Node` objects compiled component code makes
// through "kiv:rt", the mirror of the node tree kept on the script side, and the queue of node
// operations every change becomes. The engine never sees a script object, only the operations the
// host drains each turn. Script-made nodes have even ids from 2; the root is node 1.
//
// Engine thread only. Nodes live while their script objects are reachable: a parent holds its
// children, so a mounted subtree is kept by the root; a collected node's id goes to the release
// list, which the host turns into release operations.

extern "C" {
#include "quickjs.h"
}

#include "kiv-core/element/shared_string.h"
#include "kiv-core/id_table/id_table.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/tag.h"
#include "kiv-js/web/js.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_js::host {
struct Shared;
}

namespace kiv_js::dom {

using kiv_core::ops::EventKind;
using kiv_core::ops::Op;
using kiv_core::ops::Tag;
using web::js::Result;
using web::js::V;

inline constexpr uint32_t ROOT_ID = 1;
inline constexpr uint32_t FIRST_ID = 2;
inline constexpr uint8_t NO_TAG = kiv_core::ops::NO_TAG;
inline constexpr uint32_t NO_OWNER_ROW = 0xFFFF'FFFFu;
// Dismissal handlers kept for removed modals.
inline constexpr size_t DISMISSAL_LIMIT = 16;

enum class NodeKind : uint8_t { Element = 0, Text = 1 };

// The reactive owner a node was made under: its graph row and the row's generation.
struct Owner {
    uint32_t row = NO_OWNER_ROW;
    uint32_t generation = 0;
};

// What a node keeps besides its children: its event handlers (one per `EventKind`), its gesture
// responder handlers (one per responder kind) and the values kept alive with it (one per name).
// The three lists share one vector, so a node with a handler and a kept style costs no more
// allocations than a node with either.
// The value is a reference the node owns; a kept value's name is an atom the entry owns.
struct NodeKept {
    enum class Role : uint8_t { Handler, Responder, Retained };
    Role role = Role::Handler;
    // The event kind of a handler, the responder kind of a responder handler.
    uint8_t kind = 0;
    JSAtom name = JS_ATOM_NULL;
    JSValue value = JS_UNDEFINED;
};

// A node's kept entries, held by one pointer: most nodes keep none, and the record of every node
// stays within two cache lines, which a long list's removal reads for each of its nodes. The
// entries are only moved, never copied: the values and names they own are released by their node.
class KeptList {
public:
    NodeKept* begin() { return m_entries ? m_entries->data() : nullptr; }
    NodeKept* end() { return m_entries ? m_entries->data() + m_entries->size() : nullptr; }
    const NodeKept* begin() const { return m_entries ? m_entries->data() : nullptr; }
    const NodeKept* end() const { return m_entries ? m_entries->data() + m_entries->size() : nullptr; }
    bool empty() const { return !m_entries || m_entries->empty(); }
    void push_back(NodeKept entry) {
        if (!m_entries) m_entries = std::make_unique<std::vector<NodeKept>>();
        m_entries->push_back(entry);
    }
    // Takes out the entry at `at`, one of this list's.
    void erase(NodeKept* at) { m_entries->erase(m_entries->begin() + (at - m_entries->data())); }
    void clear() { m_entries.reset(); }

private:
    std::unique_ptr<std::vector<NodeKept>> m_entries;
};

// The record of one `Node` object, owned by it.
struct NodeData {
    NodeData() = default;
    NodeData(const NodeData&) = delete;
    NodeData& operator=(const NodeData&) = delete;
    // A record per node, made and let go with its object: kept with the script heap's blocks.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // The children in order, threaded through their own records: each child in the list holds a
    // reference to its own object on its parent's behalf. Moving a child within a long list (a
    // keyed list reordered) or between parents, finding its next sibling and removing it cost the
    // same at any length, and a child costs no allocation of its own. A child's links are
    // meaningful only while `parent` is set.
    NodeData* first_child = nullptr;
    NodeData* last_child = nullptr;
    NodeData* previous_sibling = nullptr;
    NodeData* next_sibling = nullptr;
    KeptList kept;
    V slot;
    // A text node's text as last sent to the engine, shared with the operation that sent it: a text
    // shown again unchanged sends nothing.
    kiv_core::element::SharedString text;
    // The node's own object, held without a reference (the object owns this record).
    void* self = nullptr;
    Owner owner;
    uint32_t id = 0;
    uint32_t parent = 0;
    uint32_t content = 0;
    NodeKind kind = NodeKind::Element;
    bool pan_activation = false;
    bool component_host = false;
    uint8_t tag = NO_TAG;
    // The object was finalized while its parent, collected in the same pass, still listed it: the
    // parent's finalizer frees the record.
    bool orphaned = false;
    // Its release is queued already: a parent dying with it queued it before its own.
    bool release_queued = false;

    bool is_text() const { return kind == NodeKind::Text; }
    JSValueConst object() const { return JS_MKPTR(JS_TAG_OBJECT, self); }
    // The handler kept for an event kind, if any (undefined otherwise).
    JSValueConst handler(EventKind kind) const { return find_kept(NodeKept::Role::Handler, uint8_t(kind)); }
    JSValueConst find_kept(NodeKept::Role role, uint8_t kind) const;
    bool has_responders() const;
    // Puts `value` (a new reference is taken) in the entry of the role and kind, adding one when
    // there is none; the value it held before, if any.
    V put_kept(JSContext* ctx, NodeKept::Role role, uint8_t kind, JSValueConst value);
    // Takes the entry of the role and kind out; its value, undefined when there was none.
    V take_kept(JSContext* ctx, NodeKept::Role role, uint8_t kind);
    // The value kept under `name` (an atom), if any.
    JSValueConst retained(JSAtom name) const;
    // Keeps `value` under `name`, or forgets the name when `value` is not an object; the entry
    // takes a reference to the atom. The value kept before, if any.
    V retain(JSContext* ctx, JSAtom name, JSValueConst value);
    // Links `child` (detached) into the children before `anchor`, or last without one.
    void link_child(NodeData* child, NodeData* anchor);
    // Unlinks `child` from the children and clears its parent.
    void unlink_child(NodeData* child);
};

// One child of a materialised list: a text to make a node of, or a node.
using Item = std::variant<std::string, V>;

class Dom {
public:
    Dom(JSContext* ctx, std::shared_ptr<host::Shared> shared);
    Dom(const Dom&) = delete;
    Dom& operator=(const Dom&) = delete;
    ~Dom();

    // Queues one operation under the change limit: past it, records the stop reason (the first
    // wins), drops the operation and throws the RangeError.
    Result<void> push(JSContext* ctx, Op op);
    // The layout direction the environment asks for; sent on node 1 once the tree has a direction.
    void set_direction(bool rtl);
    // Sends the requested direction now.
    void send_direction();
    // Sends it when nothing was sent yet (the tree mounts).
    void send_direction_once() {
        if (m_direction_sent == 2) send_direction();
    }
    void queue_animation_release(std::shared_ptr<const kiv_core::animation::AnimationOp> op);
    // At stop: lets the root and every kept dismissal handler go.
    void free_all();

    uint32_t take_id() {
        const uint32_t id = m_next_id;
        m_next_id += 2;
        return id;
    }

    NodeData* find(uint32_t id) const;
    void enter(NodeData* data) { m_nodes.insert(data->id / 2, data); }
    // Forgets the table entry of `data` when it still holds it.
    void forget(const NodeData* data);

    host::Shared& shared() const { return *m_shared; }
    JSValueConst root() const { return m_root.get(); }
    void set_root(V root) { m_root = std::move(root); }
    void warn(std::string text) const;
    void report_unshown_text(uint8_t tag);

    // Modal bookkeeping and the dismissal list.
    void modal_made() { ++m_modal_count; }
    void modal_gone() {
        if (m_modal_count > 0) --m_modal_count;
    }
    uint64_t modal_count() const { return m_modal_count; }
    void keep_dismissal(uint32_t id, V handler);
    // Drops the kept handlers of `ids`.
    void drop_dismissals(const std::vector<uint32_t>& ids);
    bool has_dismissals() const { return !m_dismissals.empty(); }
    std::optional<V> take_dismissal(uint32_t id);

    // Lazy row placeholders and the list object each belongs to (held without a reference: the
    // list's finalizer forgets its rows).
    void remember_lazy_row(uint32_t id, JSValueConst list) { m_lazy_rows[id] = list; }
    void forget_lazy_row(uint32_t id) { m_lazy_rows.erase(id); }
    std::optional<JSValueConst> lazy_row_list(uint32_t id) const {
        auto found = m_lazy_rows.find(id);
        if (found == m_lazy_rows.end()) return std::nullopt;
        return found->second;
    }

    // A list for the nodes an insertion showed, empty, with the room a list used before: clearing a
    // long list reads its nodes into one, and fresh room that large is a request that makes the C
    // library's heap sort every small block freed since. Given back empty after use.
    std::vector<V> take_node_list() { return std::exchange(m_spare_nodes, {}); }

    // `Function.prototype.toString` as the runtime made it, read before any script runs: what a
    // keyed list learns from its row function's source is read through it, never through a
    // replacement or a function's own `toString`.
    V function_source;
    void give_node_list(std::vector<V> list);

    // The platform index ("ios" … "web") and the desktop flag the environment sets.
    uint8_t platform = 4;
    bool desktop = true;
    bool lazy_rows = false;

    static JSClassID node_class();

private:
    std::shared_ptr<host::Shared> m_shared;
    kiv_core::id_table::IdTable<NodeData*> m_nodes;
    V m_root;
    std::vector<std::pair<uint32_t, V>> m_dismissals;
    std::unordered_map<uint32_t, JSValueConst> m_lazy_rows;
    std::vector<V> m_spare_nodes;
    uint64_t m_modal_count = 0;
    uint64_t m_unshown_text_reported = 0;
    uint32_t m_next_id = FIRST_ID;
    uint8_t m_direction_sent = 2;
    uint8_t m_direction = 0;
};

// Makes the store of a context whose state is installed, with the `Node` class and its root.
Result<void> install(JSContext* ctx);
// The store of a context; none before `install` or once the state is released.
Dom* of(JSContext* ctx);

// The reactive owner current in the context, which new nodes record.
Owner current_owner(JSContext* ctx);

// The record of a `Node` object; none for any other value.
NodeData* data_of(JSValueConst value);

Result<V> element(JSContext* ctx, JSValueConst name);
Result<V> create_element(JSContext* ctx, Tag tag);
Result<V> text(JSContext* ctx, JSValueConst value);
V new_node(JSContext* ctx, uint32_t id, NodeKind kind, uint8_t tag);

Result<void> append(JSContext* ctx, JSValueConst parent, JSValueConst child);
Result<void> insert_before(JSContext* ctx, JSValueConst parent, JSValueConst child, JSValueConst anchor);
Result<void> remove_child(JSContext* ctx, JSValueConst parent, JSValueConst child);
// The node after `node` in its parent's children; undefined when it is last or detached.
JSValueConst next_sibling(JSContext* ctx, JSValueConst node);
// The node that receives `parent`'s children: its content node unless `child` is that node.
JSValueConst content_of(JSContext* ctx, JSValueConst parent, JSValueConst child);
// The node object of an id (a new reference), or null.
V node_value(JSContext* ctx, uint32_t id);
// The handler of a node for an event kind (a new reference), or undefined; for the dismissal kind
// a handler kept for a removed modal is handed out once.
V handler(JSContext* ctx, uint32_t id, EventKind kind);
// Hands the pending exception of a node's listener to the error boundary above the node; false
// (the exception left pending) when none takes it.
bool catch_listener_failure(JSContext* ctx, uint32_t id);
// Nodes for the items, reusing `current` when it is a text node and the items are one text.
Result<std::vector<V>> materialize(JSContext* ctx, std::vector<Item> items, JSValueConst current);

// The "kiv:rt" exports made here.
JSValue js_element(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_text(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_append(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_insert(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::dom
