#pragma once
// The component side of the engine core: the retained record of every element turned into nodes
// (`Expanded`), one record per live component instance (`Instance`), and the store that holds them
// with the reactive runtime, the executor and the queues the commit cycle drains (`Components`).
// The reconciliation and rendering that use them are `Core` operations (reconcile.cpp,
// children.cpp, attrs.cpp, render.cpp, lifecycle.cpp in this directory).

#include "kiv-core/core/store/boxed.h"
#include "kiv-core/core/views/render_places.h"
#include "kiv-core/core/views/views.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/style/lower.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/id_table/id_table.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/event_kind.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::style {
class StylePatch;
}
namespace kiv_core::element::task {
class Executor;
}
namespace kiv_core::element::responder {
struct ResponderEl;
}
namespace kiv_core::element::tokens {
class Tokens;
}
namespace kiv_core::element::component {
class Registry;
}

namespace kiv_core::core {
class Core;
}

namespace kiv_core::core::components {

using element::SharedString;
using element::builder::Attrs;
using element::builder::ElNode;
using element::builder::SharedAttrs;
using element::style::StyleRefinement;
using views::ClassListRef;

// What child matching compares of a retained record.
namespace code {
inline constexpr uint32_t NATIVE = 0;
inline constexpr uint32_t BY_ID = 1;         // an existing node reconciled in place (payload: node id)
inline constexpr uint32_t CHILDREN = 2;      // where a view put its children
inline constexpr uint32_t COMPONENT = 3;     // name: the component name
inline constexpr uint32_t VIRTUAL_LIST = 4;
inline constexpr uint32_t PLACED_CHILD = 5;  // payload: node id
inline constexpr uint32_t SPAN = 6;
inline constexpr uint32_t REGION = 7;        // payload: region id
inline constexpr uint32_t FILL = 8;          // name: the slot name
inline constexpr uint32_t SLOT_MARKER = 9;   // name: the slot name
}  // namespace code

// The name of a component, fill or slot marker record. Every other record (nearly all of a long
// list's) has none, so an empty name costs one pointer rather than a string's inline room.
class RecordName {
public:
    RecordName() = default;
    RecordName(std::string name) {
        if (!name.empty()) m_name = std::make_unique<std::string>(std::move(name));
    }
    RecordName(const RecordName& other)
        : m_name(other.m_name ? std::make_unique<std::string>(*other.m_name) : nullptr) {}
    RecordName& operator=(const RecordName& other) {
        if (this != &other) m_name = other.m_name ? std::make_unique<std::string>(*other.m_name) : nullptr;
        return *this;
    }
    RecordName(RecordName&&) noexcept = default;
    RecordName& operator=(RecordName&&) noexcept = default;

    const std::string& str() const { return m_name ? *m_name : empty(); }
    bool operator==(const RecordName& other) const { return str() == other.str(); }
    bool operator==(const std::string& other) const { return str() == other; }

private:
    static const std::string& empty();
    std::unique_ptr<std::string> m_name;
};

struct Identity {
    uint32_t code = code::NATIVE;
    uint32_t payload = 0;
    RecordName name;
    bool operator==(const Identity&) const = default;
};

// The retained record of one reconciled element: what it showed, so that the next reconciliation of
// the same place sends only what changed. A long list keeps one per element, so it holds what the
// next reconciliation compares and no more: not the style (the class list it lowered to stands for
// it: equal styles lower to the very same list) and not the text (the text node holds it).
struct Expanded {
    std::vector<Expanded> children;
    Identity identity;
    // The class list the element's style lowered to.
    ClassListRef lowered;
    // What most elements lack, held out of line together so that an element with none of it keeps
    // one pointer: the attributes applied (shared with the bound copy and with records of rows built
    // alike), the user or app class list laid over the style, the listener kinds applied to the node,
    // the key, and the settings of a virtual list last applied.
    struct Rare {
        element::builder::SharedAttrs attrs;
        views::RareClassList extra;
        mount::EventSet handlers;
        Boxed<SharedString> key;
        Boxed<element::builder::ListConfig> list;
    };
    Boxed<Rare> rare;
    // 0 for records that own no node (children placements, fills, slot markers, regions).
    uint32_t id = 0;
    // The id of the text node that shows the element's text; 0 when it shows none.
    uint32_t text = 0;
    uint8_t tag = 0;

    const element::builder::SharedAttrs& attrs() const;
    const ClassListRef& extra() const;
    mount::EventSet handlers() const;
    const Boxed<SharedString>& key() const;
    // The virtual-list settings, taken out of the record; none when it keeps none.
    std::optional<element::builder::ListConfig> take_list();
    // Keeps what is set of these, boxed only when any is; a box the record holds is reused.
    void set_rare(element::builder::SharedAttrs attrs, ClassListRef extra, mount::EventSet handlers,
                  std::optional<SharedString> key, std::optional<element::builder::ListConfig> list);
    // Sets the key, or the extra list, alone, leaving the rest of the rare parts as they are.
    void set_key(std::optional<SharedString> key);
    void set_extra(ClassListRef extra);
};

struct Child;

// A region's rows are placed before what follows the region: nothing (append), a node, another
// region (its first node, or while it is empty, what follows it in turn), or the children of the
// component `id` (the first of them once it has any, else what follows them: `then_kind` and
// `then_id`, a node, a region or nothing). Children are instantiated after the view that places
// them, so a region in front of them learns their first node only when it places its own.
struct Anchor {
    enum class Kind : uint32_t { None = 0, Node = 1, Region = 2, Children = 3 };
    Kind kind = Kind::None;
    uint32_t id = 0;
    Kind then_kind = Kind::None;
    uint32_t then_id = 0;
    static Anchor none() { return {}; }
    static Anchor node(uint32_t id) { return {Kind::Node, id}; }
    static Anchor region(uint32_t id) { return {Kind::Region, id}; }
    static Anchor children(uint32_t host, Anchor then) {
        if (then.kind == Kind::Children) then = Anchor::none();
        return {Kind::Children, host, then.kind, then.id};
    }
    bool operator==(const Anchor&) const = default;
};

// One piece of a fill: a node the caller rendered, a region of the caller's view, or a fill the
// caller itself received, forwarded by name.
struct FillPart {
    enum class Kind : uint32_t { Node = 0, Region = 1, Slot = 2 };
    Kind kind = Kind::Node;
    uint32_t id = 0;
    std::string name;
    bool operator==(const FillPart&) const = default;
};

// What the host element hands down to a component's root node.
struct RootContext {
    std::shared_ptr<const ::kiv_core::style::StylePatch> style;
    ClassListRef classes;
    std::optional<SharedString> test_id;
    std::array<std::optional<std::array<float, 4>>, 2> insets;
    bool forwarded = false;
    bool given = false;

    // The attributes with the context's two inset values and test id laid over them.
    Attrs over(Attrs attrs) const;
};

// The test id an attribute set carries, and a copy with it replaced (removed when none).
std::optional<SharedString> test_id_of(const Attrs& attrs);
Attrs with_test_id(Attrs attrs, const std::optional<SharedString>& test_id);

// What a component instance is.
namespace inner {
struct Empty {};
struct Native {
    std::unique_ptr<element::component::AnyInstance> instance;
};
// A row rendered through a wrapper from its child and position; rendered anew on every marking.
using RowFn = std::shared_ptr<const std::function<ElNode(const Child&, const element::builder::Position&)>>;
struct Row {
    RowFn wrapper;
};
struct Cell {
    uint32_t list = 0;
    uint64_t index = 0;
};
}  // namespace inner
using Inner = std::variant<inner::Empty, inner::Native, inner::Row, inner::Cell>;

// One child a host gives a component, as a row renderer or wrapper receives it: the child node, or,
// with `whole` set, the place of all the children at once.
struct Child {
    uint32_t node = 0;
    bool whole = false;
    // A placeholder element: a placed child node, or the children placement when `whole` is set.
    ElNode into_element() const;
};

// Where a component placed the children its host gives it: not placed (0), under a plain parent
// (1), through a children-each list (2), or passed on into a hosted component (3).
struct Place {
    uint32_t kind = 0;
    uint32_t parent = 0;
    std::optional<uint32_t> anchor;
};

// The rows a region shows now and where they go: under `parent`, before `anchor`. The region
// belongs to the view of instance `host`, whose tables hold its listeners and bound nodes.
struct RegionState {
    std::vector<Expanded> rows;
    Anchor anchor;
    uint32_t host = 0;
    uint32_t parent = 0;
    // Shared with the keyed list the region shows, if any: set once its records are one for each
    // entry of the list's last output, so that the list may send only what changed between its ends.
    std::shared_ptr<element::flow::RegionLink> link;
};

// A named content a component receives from its caller.
struct Fill {
    std::vector<FillPart> parts;
    Place place;
    std::string name;
    // The component into whose fill `passed_name` this one is forwarded.
    uint32_t passed_to = 0;
    std::optional<std::string> passed_name;
    // The instance that gave the fill; forwarded parts are resolved against its own fills.
    uint32_t owner = 0;
};

// The shared part of a slot element laid over the node the slot's content renders.
struct SlotTarget {
    // The slot element's shared attributes.
    Attrs given;
    // The target's own values of the shareable attributes; empty while the slot targets itself.
    Attrs base;
    // Kinds the slot listens to, and kinds the target listens to on its own.
    mount::EventSet listens;
    mount::EventSet own;
    // The instance whose view placed the slot; the slot's handlers are registered there.
    uint32_t host = 0;
    uint32_t target = 0;
};

// The bound nodes of one instance by node id, in a list sorted by id. Nodes are bound as they are
// made and ids are handed out rising, so a view binding a long list's rows appends each at the end:
// no heap node per entry and no rehashing while the rows come in. A node taken out leaves its place
// empty for its next binding; empty places go at the next sweep, or once they are half the list.
class BoundTable {
public:
    views::BoundNode* find(uint32_t id) {
        Entry* entry = place(id);
        return entry ? entry->second.get() : nullptr;
    }
    const views::BoundNode* find(uint32_t id) const { return const_cast<BoundTable*>(this)->find(id); }
    // The node's entry, taken out; none when it has none.
    std::unique_ptr<views::BoundNode> take(uint32_t id);
    // Stores the entry under `id`, in place of one stored there before.
    views::BoundNode& put(uint32_t id, std::unique_ptr<views::BoundNode> node);
    // Drops the entries of the nodes `dead(id)` names, and the empty places.
    template <class F>
    void erase_if(F&& dead) {
        std::erase_if(m_entries, [&](const Entry& e) { return !e.second || dead(e.first); });
        m_empty = 0;
    }
    size_t size() const { return m_entries.size() - m_empty; }

private:
    using Entry = std::pair<uint32_t, std::unique_ptr<views::BoundNode>>;
    // The first entry whose id is not below `id`.
    std::vector<Entry>::iterator lower(uint32_t id);
    // The place of `id`, empty or not; none when the list has none for it.
    Entry* place(uint32_t id);
    std::vector<Entry> m_entries;
    size_t m_empty = 0;
    // Where the last place was found: a commit looks up the nodes its patches name mostly in the
    // order they were made, so the next few entries are tried before a search.
    size_t m_finger = 0;
};

// An instance's event listeners in the order they were added, each under the node it listens on.
// Dispatch finds a node's listeners through an index by node, kept as listeners are added and
// removed, so that one event does not walk every listener of a view that holds thousands of nodes.
// The index holds each listener's number (counted up as listeners are added, so in the list's order)
// rather than its place: removing listeners moves the places of all later ones, not their numbers.
// It is made by the first lookup after the list was cleared: a view that makes a long list's rows
// adds a listener or two for each row, and until an event comes for one of them the index would
// be a map entry per row that nothing reads.
class InstanceListeners {
public:
    using Entry = std::tuple<uint32_t, ops::EventKind, element::builder::Listener<ops::EventPayload>>;

    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const Entry& operator[](size_t i) const { return m_entries[i]; }
    const std::vector<Entry>& entries() const { return m_entries; }
    std::vector<Entry> take() && {
        m_by_node.clear();
        m_indexed = false;
        m_numbers.clear();
        return std::move(m_entries);
    }

    template <class... A>
    void emplace_back(A&&... args) {
        m_entries.emplace_back(std::forward<A>(args)...);
        m_numbers.push_back(m_next_number++);
        if (m_indexed) m_by_node[std::get<0>(m_entries.back())].push_back(m_numbers.back());
    }
    void clear() {
        m_entries.clear();
        m_numbers.clear();
        forget_index();
    }
    template <class P>
    void erase_if(P pred) {
        size_t kept = 0;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (pred(std::as_const(m_entries[i]))) {
                if (m_indexed) unindex(std::get<0>(m_entries[i]), m_numbers[i]);
                continue;
            }
            if (kept != i) {
                m_entries[kept] = std::move(m_entries[i]);
                m_numbers[kept] = m_numbers[i];
            }
            ++kept;
        }
        m_entries.erase(m_entries.begin() + ptrdiff_t(kept), m_entries.end());
        m_numbers.resize(kept);
    }
    // Moves the listeners under `from` to `to`.
    void renode(uint32_t from, uint32_t to) {
        bool moved = false;
        for (Entry& e : m_entries)
            if (std::get<0>(e) == from) {
                std::get<0>(e) = to;
                moved = true;
            }
        if (moved) forget_index();
    }
    // The first listener at or after `start` of `kind` on `node`.
    std::optional<size_t> next(uint32_t node, ops::EventKind kind, size_t start) const;

private:
    void forget_index() {
        m_by_node.clear();
        m_indexed = false;
    }
    // Takes the listener numbered `number` out of the index of `node`.
    void unindex(uint32_t node, uint64_t number);
    std::vector<Entry> m_entries;
    // Each listener's number, at its place.
    std::vector<uint64_t> m_numbers;
    uint64_t m_next_number = 0;
    // The numbers of each node's listeners, in order, while `m_indexed`.
    mutable std::unordered_map<uint32_t, std::vector<uint64_t>> m_by_node;
    mutable bool m_indexed = false;
};

struct Instance {
    Inner inner;
    // `Components::releases` when the listener lists were last cleared of gone nodes.
    std::optional<uint64_t> listeners_checked;
    std::shared_ptr<const element::component::ComponentSpec> spec;
    std::optional<Expanded> expanded;
    // The child nodes the host element gives the component.
    std::vector<uint32_t> children;
    std::vector<std::pair<std::string, uint32_t>> parts;
    InstanceListeners listeners;
    std::vector<std::pair<uint32_t, element::builder::Listener<element::builder::AnyEvent>>> value_listeners;
    std::shared_ptr<const ::kiv_core::style::StylePatch> base_style;
    Place children_at;
    std::optional<uint32_t> nested;
    std::optional<uint32_t> nested_in;
    BoundTable bound;
    ClassListRef classes;
    // The user class list and the attributes the host element gives the component (none for most).
    ClassListRef user;
    Boxed<Attrs> attrs;
    std::optional<element::reactive::Owner> row_owner;
    std::optional<element::reactive::Owner> context_owner;
    // True while the view has its children placed, and the signal that shows it to waiting children.
    bool children_placed = false;
    std::optional<element::reactive::Signal<bool>> children_placed_signal;
    // What the script that placed this component was last told about its children's place.
    bool children_told = false;
    // The child node ids as a signal, for a view that wraps each child on its own (children-each).
    std::optional<element::reactive::Signal<std::vector<uint32_t>>> children_ids;
    bool queued = false;
    bool joined = false;
    bool attrs_changed = false;
    // Whether this render already placed the children (a second placement is refused).
    bool placed_this_render = false;

    // --- slots, fills, user classes and the root context ---
    // Touch responders of the view's nodes (and of slot targets the view's slots adopted).
    std::vector<std::pair<uint32_t, std::shared_ptr<element::responder::ResponderEl>>> responders;
    // The class string and further class names set on the node that hosts the component.
    std::string user_class;
    std::vector<std::string> user_class_names;
    // The named contents the caller gives the component, one per slot name.
    std::vector<Fill> fills;
    // What the root context last laid over the root node: its layout overrides and test id.
    std::optional<std::array<std::optional<std::array<float, 4>>, 2>> root_insets;
    std::optional<SharedString> root_test_id;

    // --- virtual-list rows ---
    // The signal of the row index a list cell shows; a rebind writes it so the row keeps its state.
    std::optional<element::reactive::Signal<size_t>> row_index;

    Instance(Inner inner, std::shared_ptr<const element::component::ComponentSpec> spec,
             std::shared_ptr<const ::kiv_core::style::StylePatch> base_style);
    element::component::AnyInstance* native() const;
};

// Node ids to the instances that made them, in pages of ids rather than one heap node per id, looked
// up as a map is: `find` gives the (id, instance) entry or `end()`. A page holds the instance ids
// alone (every node of a long list has an entry); an entry found is read as a copy.
class OwnerTable {
public:
    using Entry = std::pair<uint32_t, uint32_t>;
    // An entry found, or none (`end()`); reads like a pointer to the entry.
    class Found {
    public:
        Found() = default;
        Found(uint32_t id, uint32_t owner) : m_entry{id, owner}, m_found(true) {}
        const Entry* operator->() const { return &m_entry; }
        const Entry& operator*() const { return m_entry; }
        bool operator==(const Found& other) const {
            return m_found == other.m_found && (!m_found || m_entry == other.m_entry);
        }

    private:
        Entry m_entry{0, 0};
        bool m_found = false;
    };

    Found find(uint32_t id) const {
        const uint32_t* owner = m_table.find(id);
        return owner ? Found(id, *owner) : Found();
    }
    Found end() const { return Found(); }
    size_t count(uint32_t id) const { return m_table.contains(id) ? 1 : 0; }
    size_t size() const { return m_table.len(); }
    // The instance id under `id`, entered as 0 when there was none.
    uint32_t& operator[](uint32_t id) {
        if (uint32_t* owner = m_table.find(id)) return *owner;
        m_table.insert(id, 0);
        return *m_table.find(id);
    }
    size_t erase(uint32_t id) { return m_table.remove(id) ? 1 : 0; }
    void erase(const Found& entry) { m_table.remove(entry->first); }

private:
    id_table::IdTable<uint32_t> m_table;
};

// The component store the core holds.
struct Components {
    Components();
    ~Components();
    Components(const Components&) = delete;
    Components& operator=(const Components&) = delete;

    element::reactive::Runtime runtime;
    std::shared_ptr<element::task::Executor> executor;
    std::unordered_map<uint32_t, std::unique_ptr<Instance>> instances;
    // Instances waiting to render; the last marked renders first.
    std::vector<uint32_t> dirty;
    // Instances whose first render waits until their node is connected to the root.
    std::vector<uint32_t> parked;
    std::shared_ptr<views::PatchQueue> patches = std::make_shared<views::PatchQueue>();
    std::unordered_map<std::string_view, std::shared_ptr<const element::component::ComponentSpec>> specs;
    // Node id → id of the instance whose view made the node.
    OwnerTable owners;
    // Bumped whenever a node leaves the owner, slot-holder or slot-target tables: only then can a
    // host's listeners name a node that is gone.
    uint64_t releases = 0;
    // The nodes of the releases after the one numbered `released_from`, in order: a node that left
    // the owner or slot-holder table. A slot target's leaving changes what more than its node
    // reaches, so it starts the list again, as does a list grown long; a host whose listeners were
    // last checked before `released_from` checks every node they name.
    std::vector<uint32_t> released_nodes;
    uint64_t released_from = 0;
    static constexpr size_t RELEASED_NODES_KEPT = 4096;
    void note_release(uint32_t node) {
        ++releases;
        if (released_nodes.size() < RELEASED_NODES_KEPT) {
            released_nodes.push_back(node);
            return;
        }
        released_nodes.clear();
        released_from = releases;
    }
    void note_release_of_target() {
        ++releases;
        released_nodes.clear();
        released_from = releases;
    }
    element::style::LoweredCache lowered_classes;
    // Node id → (app class string, lowered list, user list) for nodes with a non-blank app class.
    struct AppClass {
        SharedString text;
        ClassListRef lowered;
        ClassListRef user;
    };
    std::unordered_map<uint32_t, AppClass> app_classes;
    // Reused by every attribute comparison so that computing changes allocates nothing once grown.
    std::vector<ops::Prop> scratch_props;
    // Lent to each placement of a parent's children: the ids in their order and the inserts that put
    // them there. A placement inside another takes fresh ones; long lists are not kept.
    std::vector<uint32_t> scratch_ids;
    std::vector<std::pair<uint32_t, std::optional<uint32_t>>> scratch_run;
    // The attribute sets kept last: the elements of rows built alike keep one set between them.
    RecentShare<Attrs, 8> recent_attrs;
    // How many ops the engine has made for views; what reconciliation costs, for diagnostics.
    uint64_t ops_sent = 0;
    // Engine-made node ids are odd: the root is 1, scripts use even ids.
    uint32_t next_id = 3;

    // The layout settings last applied to each list node, for list-layout patches to diff against.
    std::unordered_map<uint32_t, element::builder::ListConfig> list_configs;
    // Render places, render slots and their holders.
    views::Renders renders;
    // Instances whose children's place may differ from what the script that placed them was told.
    std::vector<uint32_t> children_reports;

    // Regions by id; region ids count from 1 apart from node ids.
    std::unordered_map<uint32_t, RegionState> regions;
    uint32_t next_region = 1;

    // --- slots and slot targets ---
    std::unordered_map<uint32_t, SlotTarget> slot_targets;
    // Target node → slot node, while the target is not the slot node itself.
    std::unordered_map<uint32_t, uint32_t> slot_of_target;
    // Slot wrappers: nodes made for slot elements that place a fill.
    std::unordered_set<uint32_t> slot_nodes;
    // Named parts → the instance they are registered in.
    std::unordered_map<uint32_t, uint32_t> slot_holders;

    // --- user classes and design tokens ---
    // Merges of two class lists keyed by the lists' identities; the entries hold both inputs, so a
    // key never names a freed list.
    struct MergeKey {
        const void* a = nullptr;
        const void* b = nullptr;
        bool operator==(const MergeKey&) const = default;
    };
    struct MergeKeyHash {
        size_t operator()(const MergeKey& k) const noexcept {
            return std::hash<const void*>()(k.a) * 31 + std::hash<const void*>()(k.b);
        }
    };
    struct Merged {
        ClassListRef a, b, merged;
    };
    static constexpr size_t MERGE_CACHE_LIMIT = 4096;
    std::unordered_map<MergeKey, Merged, MergeKeyHash> merge_cache;
    // An element's own classes over a shared layer, one list per pair, so that the elements of one
    // part with the same own classes hold one list (and resolve alike while their inputs agree).
    std::unordered_map<MergeKey, Merged, MergeKeyHash> layered_cache;
    // The lists of the app class texts met last, by the texts' storage (held here, so it is never
    // reused for another text while an entry names it) and the class engine's generation.
    struct AppClassSeen {
        SharedString text;
        uint64_t generation = 0;
        ClassListRef list;
    };
    static constexpr size_t APP_CLASSES_SEEN = 8;
    std::array<AppClassSeen, APP_CLASSES_SEEN> app_classes_seen;
    size_t app_classes_seen_next = 0;
    std::shared_ptr<const element::tokens::Tokens> app_tokens;
    std::shared_ptr<const element::tokens::Tokens> host_tokens;
    std::shared_ptr<const element::tokens::Tokens> tokens;
    std::optional<std::string> default_font_family;
    // The merged registry of every UI set the engine runs with: its theme reader turns a theme
    // value into tokens. None until the driver installs one.
    std::shared_ptr<const element::component::Registry> registry;

    // A new id for a node the engine makes.
    uint32_t take_id() {
        uint32_t id = next_id;
        next_id += 2;
        return id;
    }
    // Queues an instance to render; an unknown or already queued instance is left alone.
    void mark(uint32_t id);
    // The shared class list of a refinement; equal refinements give the very same list.
    ClassListRef lowered(const StyleRefinement& refinement);
    // The attributes as a record keeps them: one set shared with an equal set kept just before.
    SharedAttrs share(Attrs&& attrs);
    SharedAttrs share(element::builder::ElAttrs&& attrs);
    Instance* instance(uint32_t id) const;
};

// Makes an instance of any kind for a node and queues its first render (rows and cells are made by
// the list machinery; native components by `Core::create_instance_of`).
void add_instance(Core& core, uint32_t id, std::shared_ptr<const element::component::ComponentSpec> spec, Inner inner);

// Whether the element carries nothing a default element does not.
bool is_plain(const ElNode& element);
// Byte equality of two texts; the same string object is equal without comparing.
bool same_text(const SharedString& a, const SharedString& b);

}  // namespace kiv_core::core::components
