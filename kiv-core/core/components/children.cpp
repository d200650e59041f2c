// Child reconciliation: which old record each new child continues, what is gone, and the order of
// the resulting nodes under their parent.

#include "kiv-core/core/classes/places.h"
#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/lists/virtual_list.h"

#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/log/log.h"
#include "kiv-layout/tree/stack_room.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kiv_core::core::components {

namespace kind = element::builder::kind;
using element::builder::ElNode;

namespace {

bool same_key(const Boxed<SharedString>& a, const std::optional<SharedString>& b) {
    return a && b && same_text(*a, *b);
}

// The smallest power of two that holds `count` entries at most half full.
size_t table_size(size_t count) {
    size_t size = 16;
    while (size < count * 2) size <<= 1;
    return size;
}

// The pool of old records a list of new children draws from.
struct Pool {
    // The old records in place, and whether each is still there to take: a taken record is used
    // where it lies (its parts moved out by whoever took it), and nothing moves the records.
    std::vector<Expanded> records;
    std::vector<uint8_t> present;

    void fill(std::vector<Expanded> olds) {
        records = std::move(olds);
        present.assign(records.size(), 1);
    }
    Expanded* take(size_t i) {
        present[i] = 0;
        return &records[i];
    }

    // Keyed records by key, made on the first keyed lookup: an open-addressed table of the first
    // record of each key (1 + its index; 0: an empty place) and, per record, the next record with
    // the same key (1 + its index; 0: none). Finding the first present record with a key is then
    // the same answer as a scan from the start, without the scan and without an allocation per key.
    std::vector<uint32_t> heads;
    std::vector<uint32_t> tails;
    std::vector<uint32_t> next_same;
    // The key of each record, held while records are taken and consumed.
    std::vector<SharedString> held;
    size_t mask = 0;
    bool indexed = false;

    size_t place_of(const SharedString& key) const {
        size_t at = std::hash<std::string_view>()(key.view()) & mask;
        while (heads[at] != 0 && !same_text(held[heads[at] - 1], key)) at = (at + 1) & mask;
        return at;
    }

    void index() {
        indexed = true;
        const size_t size = table_size(records.size());
        mask = size - 1;
        heads.assign(size, 0);
        tails.assign(size, 0);
        next_same.assign(records.size(), 0);
        held.resize(records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            if (!present[i] || !records[i].key()) continue;
            held[i] = *records[i].key();
            const size_t at = place_of(held[i]);
            if (heads[at] == 0)
                heads[at] = static_cast<uint32_t>(i + 1);
            else
                next_same[tails[at] - 1] = static_cast<uint32_t>(i + 1);
            tails[at] = static_cast<uint32_t>(i + 1);
        }
    }

    template <typename Pred>
    Expanded* take_keyed(const SharedString& key, Pred pred) {
        if (!indexed) index();
        const size_t at = place_of(key);
        if (heads[at] == 0) return nullptr;
        // Taken records at the front are passed over once, so that repeated keys do not rescan them.
        uint32_t i = heads[at];
        while (!present[i - 1] && next_same[i - 1] != 0) i = next_same[i - 1];
        heads[at] = i;
        for (; i != 0; i = next_same[i - 1])
            if (present[i - 1] && pred(records[i - 1])) return take(i - 1);
        return nullptr;
    }

    template <typename Pred>
    Expanded* take_first(Pred pred, size_t from = 0, size_t* at = nullptr) {
        for (size_t i = from; i < records.size(); ++i) {
            if (present[i] && pred(records[i])) {
                if (at) *at = i;
                return take(i);
            }
        }
        return nullptr;
    }
};

// A parent's children as a doubly linked list of node ids, in an open-addressed table sized for
// the ids it will hold (node ids are never 0): no allocation per child.
class IdLinks {
public:
    explicit IdLinks(size_t count) : m_entries(table_size(count)), m_mask(m_entries.size() - 1) {}

    // Whether the id is linked, and its neighbours (0: none).
    bool linked(uint32_t id) const {
        const Entry& e = m_entries[find(id)];
        return e.id == id && e.linked;
    }
    uint32_t next(uint32_t id) const { return m_entries[find(id)].next; }
    uint32_t prev(uint32_t id) const { return m_entries[find(id)].prev; }
    void set(uint32_t id, uint32_t prev, uint32_t next) {
        Entry& e = m_entries[find(id)];
        e = Entry{id, prev, next, true};
    }
    void set_prev(uint32_t id, uint32_t prev) { m_entries[find(id)].prev = prev; }
    void set_next(uint32_t id, uint32_t next) { m_entries[find(id)].next = next; }
    void unlink(uint32_t id) { m_entries[find(id)].linked = false; }

private:
    struct Entry {
        uint32_t id = 0;
        uint32_t prev = 0;
        uint32_t next = 0;
        bool linked = false;
    };
    size_t find(uint32_t id) const {
        size_t at = static_cast<size_t>((uint64_t(id) * 0x9E3779B97F4A7C15ull) >> 20) & m_mask;
        while (m_entries[at].id != 0 && m_entries[at].id != id) at = (at + 1) & m_mask;
        return at;
    }
    std::vector<Entry> m_entries;
    size_t m_mask;
};

struct Placement {
    std::optional<size_t> index;
};

void log_placed_twice() { log::error("js", "a view places its children once"); }

// A children-each element as the keyed list it stands for: one row per child node the component
// is given, keyed by the node's id, each the wrapper's element around that node.
ElNode each_child_rows(Instance& instance, const element::builder::EachChildFn& wrapper) {
    if (!instance.children_ids || !instance.children_ids->handle().live())
        instance.children_ids = element::reactive::signal(instance.children);
    const element::reactive::Signal<std::vector<uint32_t>> ids = *instance.children_ids;
    // Rows learn their position from the number of children, which a reorder does not change.
    auto count = element::reactive::computed([ids] { return ids.get().size(); });
    return element::flow::each<uint32_t, uint32_t>(
        element::reactive::reactive_of<std::vector<uint32_t>>(ids), [](const uint32_t& id) { return id; },
        [wrapper, count](element::reactive::ReadSignal<uint32_t> id, element::reactive::ReadSignal<size_t> index) {
            const element::builder::Position position =
                element::builder::Position::of(index.handle(), count.handle());
            element::flow::Elements out;
            out.push_back((*wrapper)(Child{id.get_untracked(), false}.into_element(), position));
            return out;
        });
}

}  // namespace

void placed_ids(const Core& core, const Expanded& record, const Instance& instance, std::vector<uint32_t>& out) {
    (void)core;
    switch (record.identity.code) {
    case code::CHILDREN: out.insert(out.end(), instance.children.begin(), instance.children.end()); return;
    case code::REGION: {
        // A region stands for its current rows; while its patch is applied it shows none.
        if (!core.component_store) return;
        auto it = core.component_store->regions.find(record.identity.payload);
        if (it == core.component_store->regions.end()) return;
        for (const Expanded& row : it->second.rows) placed_ids(core, row, instance, out);
        return;
    }
    // Fills and slot markers stand for nodes their own machinery keeps.
    case code::SLOT_MARKER: {
        std::vector<uint32_t> nodes = fill_nodes_of(core, instance, record.identity.name.str());
        out.insert(out.end(), nodes.begin(), nodes.end());
        return;
    }
    case code::FILL: return;
    default:
        if (record.id != 0) out.push_back(record.id);
    }
}

std::optional<uint32_t> anchor_after(const Core& core, const std::vector<Expanded>& records, size_t from,
                                     const Instance& instance) {
    std::vector<uint32_t> ids;
    for (size_t i = from; i < records.size(); ++i) {
        placed_ids(core, records[i], instance, ids);
        if (!ids.empty()) return ids.front();
    }
    return std::nullopt;
}

// Sends the inserts of `run` in order; a long run goes to the store at once, and what each insert
// does and sends is the same.
static void send_run(Core& core, uint32_t parent,
                     const std::vector<std::pair<uint32_t, std::optional<uint32_t>>>& run) {
    if (core.place_children(parent, run)) {
        core.comps().ops_sent += run.size();
        return;
    }
    for (const auto& [child, anchor] : run) emit(core, ops::op::Insert{parent, child, anchor});
}

namespace {

// A scratch list borrowed from the component store for one placement and handed back emptied; a
// list grown past a short one's room is let go rather than kept.
template <class T>
struct Lent {
    explicit Lent(std::vector<T>& home) : home(home), items(std::exchange(home, {})) {}
    ~Lent() {
        if (items.capacity() > 1024) return;
        items.clear();
        home = std::move(items);
    }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    std::vector<T>& home;
    std::vector<T> items;
};

}  // namespace

void repair_order(Core& core, uint32_t parent, const std::vector<uint32_t>& desired) {
    auto parent_key = core.key(parent);
    if (!parent_key) return;
    const Node& p = core.node(*parent_key);
    if (p.children.size() == desired.size()) {
        bool same = true;
        for (size_t i = 0; i < desired.size() && same; ++i) same = core.node(p.children[i]).id == desired[i];
        if (same) return;
    }
    Lent<std::pair<uint32_t, std::optional<uint32_t>>> lent(core.comps().scratch_run);
    auto& run = lent.items;
    run.reserve(desired.size());
    if (p.children.empty()) {
        // A parent with no children yet (every node of a new row): each goes before the one after
        // it, from the end, as below, with nothing in place to look up. Its list takes them all at
        // once rather than growing child by child.
        core.node(*parent_key).children.reserve(desired.size());
        for (size_t i = desired.size(); i-- > 0;) {
            std::optional<uint32_t> anchor;
            if (i + 1 < desired.size()) anchor = desired[i + 1];
            run.emplace_back(desired[i], anchor);
        }
        send_run(core, parent, run);
        return;
    }
    // The parent's child order as a linked list, kept in step with every insert, so that asking
    // whether a node already stands before its successor costs nothing.
    constexpr uint32_t NONE = 0;
    IdLinks links(p.children.size() + desired.size());
    uint32_t last = NONE;
    for (Key k : p.children) {
        uint32_t id = core.node(k).id;
        links.set(id, last, NONE);
        if (last != NONE) links.set_next(last, id);
        last = id;
    }
    auto unlink = [&](uint32_t id) {
        if (!links.linked(id)) return;
        const uint32_t prev = links.prev(id), next = links.next(id);
        if (prev != NONE) links.set_next(prev, next);
        if (next != NONE) links.set_prev(next, prev);
        if (last == id) last = prev;
        links.unlink(id);
    };
    auto place = [&](uint32_t id, std::optional<uint32_t> anchor) {
        unlink(id);
        if (!anchor) {
            links.set(id, last, NONE);
            if (last != NONE) links.set_next(last, id);
            last = id;
            return;
        }
        const uint32_t prev = links.prev(*anchor);
        links.set(id, prev, *anchor);
        links.set_prev(*anchor, id);
        if (prev != NONE) links.set_next(prev, id);
    };
    auto precedes = [&](uint32_t id, std::optional<uint32_t> anchor) {
        if (!links.linked(id)) return false;
        return anchor ? links.next(id) == *anchor : last == id;
    };
    for (size_t i = desired.size(); i-- > 0;) {
        std::optional<uint32_t> anchor;
        if (i + 1 < desired.size()) anchor = desired[i + 1];
        if (precedes(desired[i], anchor)) continue;
        run.emplace_back(desired[i], anchor);
        place(desired[i], anchor);
    }
    send_run(core, parent, run);
}

void unlink_released(Core& core, uint32_t parent, const std::vector<Expanded>& records,
                     const std::vector<uint8_t>* keep) {
    if (parent == 0) return;
    const Components& c = core.comps();
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < records.size(); ++i) {
        if (keep && (*keep)[i]) continue;
        const Expanded& r = records[i];
        // Plain nodes and text spans only: whatever else a record releases has more to do on the
        // way out (slots and their targets, component hosts, lists).
        if (r.id == 0 || (r.identity.code != code::NATIVE && r.identity.code != code::SPAN)) continue;
        if (c.slot_nodes.count(r.id) || c.slot_targets.count(r.id) || c.slot_of_target.count(r.id)) continue;
        ids.push_back(r.id);
    }
    unlink_for_release(core, parent, ids);
}

void unlink_for_release(Core& core, uint32_t parent_id, const std::vector<uint32_t>& ids) {
    // Short runs go one by one: the saving would not pay for the set-up.
    constexpr size_t RUN_MIN = 16;
    if (ids.size() < RUN_MIN) return;
    auto parent_key = core.key(parent_id);
    if (!parent_key || *parent_key == NO_KEY) return;
    const Key parent = *parent_key;
    {
        // Parents whose children do more than unlink on leaving: inline text, lists and their
        // cells, and sibling spacing. Children whose classes test their place are settled by the
        // round, once all have left.
        const Node& p = core.node(parent);
        if (p.kind == NodeKind::Text || p.kind == NodeKind::List || p.list() || !p.layout_node ||
            (p.cls.class_props && p.cls.class_props->space))
            return;
    }
    // A child leaves here when unlinking it touches nothing but the two child lists and itself.
    auto plain = [&](const Node& c) {
        return c.parent == parent && !c.fixed && !c.apart && !c.list() && !c.scroll() && !c.root_state() &&
               !c.in_text_block && !c.cls.has_space && c.kind != NodeKind::Overlay &&
               c.kind != NodeKind::HeaderItem && c.kind != NodeKind::InputAccessory;
    };
    std::vector<Key> leaving;
    leaving.reserve(ids.size());
    for (uint32_t id : ids) {
        auto child = core.key(id);
        if (!child || *child == core.root || !plain(core.node(*child))) continue;
        leaving.push_back(*child);
    }
    if (leaving.empty()) return;
    const uint32_t laid_parent = *core.node(parent).layout_node;
    bool laid = false;
    for (Key k : leaving) {
        Node& c = core.node(k);
        c.parent = NO_KEY;
        core.settling.overlays.note_moved(k);
        // Under a parent that is no list, a child that is neither fixed nor apart lays out with it
        // unless it hosts its own hierarchy.
        if (c.layout_node && !hosts_own_hierarchy(c.kind)) {
            core.layout.get_mut(*c.layout_node).parent.reset();
            laid = true;
        }
    }
    // What still names the parent stays: the leaving children lost their parent above.
    erase_if(core.node(parent).children, [&core](Key k) { return core.node(k).parent == NO_KEY; });
    kiv_core::core::classes::children_moved(core, parent, 0);
    if (laid) {
        erase_if(core.layout.get_mut(laid_parent).children,
                 [&core](uint32_t child) { return !core.layout.get(child).parent; });
        core.layout.mark_dirty(laid_parent);
        core.layout_dirty = true;
    }
    core.tree_changed = true;
    ++core.settling.overlays.shape_changes;
    for (Key k : leaving) {
        core.classes_unlinked(parent, k);
        if (core.node(k).cull_listed) core.relayout_requested = true;
    }
}

}  // namespace kiv_core::core::components

namespace kiv_core::core {

namespace kind = element::builder::kind;
using components::Expanded;
using components::Identity;
using components::Instance;
using element::builder::ElNode;
namespace code = components::code;

namespace {

using element::flow::RegionElement;

struct Matching {
    components::Pool pool;
    size_t cursor = 0;
    components::Placement placement;
    std::vector<Expanded> results;
};

}  // namespace

static void match_child(Core& core, uint32_t parent, ElNode&& el, uint32_t owner, Instance& instance, Matching& m);

// A child of a kind that stands for a place rather than a node of its own: kept rows, slots,
// regions, fills, children placements. Kept apart from the nodes' path, whose frame every level of
// a deep view stacks once: what these need on the stack is paid only where they occur.
[[gnu::noinline]] static void match_placement(Core& core, uint32_t parent, ElNode&& el, uint32_t owner,
                                              Instance& instance, Matching& m) {
    components::Components& c = core.comps();
    auto& pool = m.pool;
    if (std::holds_alternative<kind::Keep>(el.kind)) {
        Expanded* kept = nullptr;
        if (el.key && !pool.records.empty())
            kept = pool.take_keyed(*el.key, [](const Expanded&) { return true; });
        if (!kept) {
            log::error("js", "a kept row is gone");
            return;
        }
        m.results.push_back(std::move(*kept));
        return;
    }
    if (auto* slot = std::get_if<kind::Slot>(&el.kind)) {
        std::string name(slot->name.view());
        const bool filled = std::any_of(instance.fills.begin(), instance.fills.end(),
                                        [&](const components::Fill& f) { return f.name == name; });
        if (filled && components::is_plain(el)) {
            // A bare slot with content given for it is just where that content goes.
            pool.take_first([&](const Expanded& r) { return r.identity.code == code::SLOT_MARKER && r.identity.name == name; });
            Expanded record;
            record.identity = Identity{code::SLOT_MARKER, 0, std::move(name)};
            m.results.push_back(std::move(record));
            return;
        }
        if (filled) {
            // A slot that adds attributes or handlers gets a wrapper node of its own holding the
            // content; the slot's shared part goes to the content when it is a single node.
            if (!el.key) el.key = element::SharedString("slot:" + name);
            std::optional<Expanded> old;
            if (Expanded* taken = pool.take_keyed(*el.key, [&](const Expanded& r) {
                    return r.identity.code == code::NATIVE && r.tag == static_cast<uint8_t>(el.tag) &&
                           c.slot_nodes.count(r.id);
                }))
                old = std::move(*taken);
            uint32_t wrapper;
            std::vector<Expanded> old_children;
            if (old) {
                wrapper = old->id;
                old_children = std::move(old->children);
            } else {
                wrapper = c.take_id();
                components::emit(core, ops::op::Create{wrapper, el.tag});
                c.owners[wrapper] = owner;
            }
            c.slot_nodes.insert(wrapper);
            ElNode marker;
            marker.kind = kind::PlacedSlot{name};
            std::vector<ElNode> inner;
            inner.push_back(std::move(marker));
            std::vector<Expanded> kept_children =
                core.reconcile_children(wrapper, std::move(old_children), std::move(inner), owner, instance);
            el.children.clear();
            std::optional<element::SharedString> key = el.key;
            Expanded record = core.reconcile_slot(std::move(old), wrapper, std::move(el), owner, instance);
            components::lay_out_through(core, wrapper);
            record.identity = Identity{code::NATIVE, 0, {}};
            record.set_key(std::move(key));
            record.children = std::move(kept_children);
            m.results.push_back(std::move(record));
            return;
        }
        for (const auto& [part, node] : instance.parts) {
            if (part != name) continue;
            const uint32_t id = node;
            components::wrap_slot_rows(core, id, el, owner);
            std::optional<Expanded> old;
            if (Expanded* taken = pool.take_first(
                    [&](const Expanded& r) { return r.identity.code == code::BY_ID && r.identity.payload == id; }))
                old = std::move(*taken);
            m.results.push_back(core.reconcile_slot(std::move(old), id, std::move(el), owner, instance));
            return;
        }
        // A slot nothing fills renders nothing.
        return;
    }
    if (auto* region = std::get_if<kind::Region>(&el.kind)) {
        // A region always starts anew: an old region record is released with the left-overs.
        const uint32_t id = c.next_region++;
        components::RegionState state;
        state.host = owner;
        state.parent = parent;
        const auto* each = region->region ? std::get_if<element::flow::region_kind::Each>(&region->region->kind) : nullptr;
        // A keyed list and its region share a link, so that the list sends what changed between its
        // kept ends while the region holds the rest.
        if (each) state.link = std::make_shared<element::flow::RegionLink>();
        std::shared_ptr<element::flow::RegionLink> link = state.link;
        c.regions[id] = std::move(state);
        if (each) {
            auto queue = c.patches;
            each->rows->bind_spliced(
                std::make_shared<const std::function<void(std::vector<element::flow::RegionElement>,
                                                          element::flow::RegionSplice)>>(
                    [queue, id](std::vector<element::flow::RegionElement> elements, element::flow::RegionSplice splice) {
                        queue->push(views::patch::Region{id, std::move(elements), std::nullopt, splice});
                    }),
                std::move(link));
        } else if (region->region) {
            auto queue = c.patches;
            region->region->bind(std::make_shared<const std::function<void(
                                     std::vector<element::flow::RegionElement>, std::optional<element::reactive::Owner>)>>(
                [queue, id](std::vector<element::flow::RegionElement> elements,
                            std::optional<element::reactive::Owner> retired) {
                    queue->push(views::patch::Region{id, std::move(elements), retired});
                }));
        }
        Expanded record;
        record.identity = Identity{code::REGION, id, {}};
        // A region standing as a keyed row answers for the row's key: the lists after this one keep
        // the row by it.
        if (el.key) record.set_key(std::move(el.key));
        m.results.push_back(std::move(record));
        return;
    }
    if (std::holds_alternative<kind::EachChild>(el.kind)) {
        // The rows of children-each lists are placed by their own machinery.
        return;
    }
    if (auto* named = std::get_if<kind::Named>(&el.kind)) {
        std::string name(named->text);
        Expanded* old =
            pool.take_first([&](const Expanded& r) { return r.identity.code == code::FILL && r.identity.name == name; });
        Matching inner;
        if (old) inner.pool.fill(std::move(old->children));
        for (ElNode& child : el.children) match_child(core, parent, std::move(child), owner, instance, inner);
        for (size_t i = 0; i < inner.pool.records.size(); ++i)
            if (inner.pool.present[i]) core.release_expanded(std::move(inner.pool.records[i]));
        Expanded record;
        record.identity = Identity{code::FILL, 0, std::move(name)};
        record.children = std::move(inner.results);
        m.results.push_back(std::move(record));
        return;
    }
    if (auto* marker = std::get_if<kind::PlacedSlot>(&el.kind)) {
        std::string name(marker->name);
        pool.take_first([&](const Expanded& r) { return r.identity.code == code::SLOT_MARKER && r.identity.name == name; });
        Expanded record;
        record.identity = Identity{code::SLOT_MARKER, 0, std::move(name)};
        m.results.push_back(std::move(record));
        return;
    }
    if (std::holds_alternative<kind::Children>(el.kind)) {
        if (m.placement.index || instance.placed_this_render) {
            components::log_placed_twice();
            return;
        }
        pool.take_first([](const Expanded& r) { return r.identity.code == code::CHILDREN; });
        m.placement.index = m.results.size();
        instance.placed_this_render = true;
        instance.context_owner = element::reactive::Owner::current_or_detached();
        Expanded record;
        record.identity = Identity{code::CHILDREN, 0, {}};
        m.results.push_back(std::move(record));
        return;
    }
    if (auto* numbered = std::get_if<kind::Numbered>(&el.kind)) {
        uint32_t node = numbered->number;
        pool.take_first([&](const Expanded& r) { return r.identity.code == code::PLACED_CHILD && r.identity.payload == node; });
        if (std::find(instance.children.begin(), instance.children.end(), node) == instance.children.end()) return;
        Expanded record;
        record.identity = Identity{code::PLACED_CHILD, node, {}};
        record.id = node;
        m.results.push_back(std::move(record));
        return;
    }
}

// One child: dispatch on its kind, pick an old record, reconcile.
static void match_child(Core& core, uint32_t parent, ElNode&& el, uint32_t owner, Instance& instance, Matching& m) {
    if (!std::holds_alternative<kind::Native>(el.kind) && !std::holds_alternative<kind::Component>(el.kind) &&
        !std::holds_alternative<kind::Span>(el.kind) && !std::holds_alternative<kind::List>(el.kind) &&
        !std::holds_alternative<kind::VirtualList>(el.kind)) {
        match_placement(core, parent, std::move(el), owner, instance, m);
        return;
    }
    auto& pool = m.pool;
    Identity identity;
    if (auto* comp = std::get_if<kind::Component>(&el.kind))
        identity = Identity{code::COMPONENT, 0, std::string(comp->el.name)};
    else if (std::holds_alternative<kind::Span>(el.kind))
        identity.code = code::SPAN;
    else if (std::holds_alternative<kind::VirtualList>(el.kind))
        identity.code = code::VIRTUAL_LIST;
    const uint8_t tag = std::holds_alternative<kind::Span>(el.kind) ? static_cast<uint8_t>(ops::Tag::Text)
                                                                      : static_cast<uint8_t>(el.tag);
    // Component elements continue a record of the same component name, keeping their instance.
    auto fits = [&](const Expanded& r) {
        return r.tag == tag && r.identity.code == identity.code &&
               (identity.code != code::COMPONENT || r.identity.name == identity.name);
    };
    Expanded* old = nullptr;
    if (!el.key) {
        size_t at = 0;
        old = pool.take_first([&](const Expanded& r) { return !r.key() && fits(r); }, m.cursor, &at);
        if (old) m.cursor = at + 1;
    } else {
        old = pool.take_keyed(*el.key, fits);
    }
    // The record is made where it stays.
    Expanded& record = m.results.emplace_back();
    components::reconcile_node_into(core, old, std::move(el), std::move(identity), owner, instance, record);
}

// A new child as a view gives it (no owner of its own) or as a region gives it (with the owner it
// renders under, none for a placeholder); the elements are matched where they stand, without moving
// them first.
static ElNode& element_of(ElNode& el) { return el; }
static ElNode& element_of(RegionElement& child) { return child.element; }
static const element::reactive::Owner* owner_of(ElNode&) { return nullptr; }
static const element::reactive::Owner* owner_of(RegionElement& child) {
    return child.owner.kind == element::flow::RegionOwner::Kind::Owned ? &child.owner.owner : nullptr;
}

// A view that wraps each child claims the children's placement once per render.
template <typename News>
[[gnu::noinline]] static void claim_each_child(uint32_t parent, News& news, Instance& instance) {
    for (auto& child : news) {
        ElNode& el = element_of(child);
        auto* each = std::get_if<kind::EachChild>(&el.kind);
        if (!each) continue;
        if (instance.placed_this_render) {
            components::log_placed_twice();
            continue;
        }
        instance.placed_this_render = true;
        instance.children_at = components::Place{2, parent, std::nullopt};
        el = components::each_child_rows(instance, each->render);
    }
}

// The old records no new child continued leave.
[[gnu::noinline]] static void release_left(Core& core, uint32_t parent, components::Pool& pool, uint32_t owner,
                                           Instance& instance) {
    components::Instance* hosted = parent != owner ? core.comps().instance(parent) : nullptr;
    if (!hosted) {
        // `present` marks the records still in the pool: the ones released below.
        std::vector<uint8_t> taken(pool.present.size());
        for (size_t i = 0; i < taken.size(); ++i) taken[i] = !pool.present[i];
        components::unlink_released(core, parent, pool.records, &taken);
    }
    for (size_t i = 0; i < pool.records.size(); ++i) {
        if (!pool.present[i]) continue;
        Expanded& left = pool.records[i];
        components::unplace_filled(core, left, instance);
        if (hosted && left.identity.code != code::CHILDREN) {
            std::vector<uint32_t> ids;
            components::placed_ids(core, left, instance, ids);
            for (uint32_t id : ids) std::erase(hosted->children, id);
            if (!ids.empty()) components::children_changed(*hosted);
        }
        core.release_expanded(std::move(left));
    }
}

// A digest of a key that equal texts share, from its length and its first and last eight bytes:
// cheaper than a hash of every byte, and for the short keys of keyed rows as telling.
static uint64_t kept_key_digest(const element::SharedString& key) {
    const size_t n = key.size();
    uint64_t head = 0, tail = 0;
    std::memcpy(&head, key.data(), std::min<size_t>(n, 8));
    if (n > 8) std::memcpy(&tail, key.data() + (n >= 16 ? n - 8 : 8), n >= 16 ? 8 : n - 8);
    return (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ n;
}

// How many new children at the front and at the back are kept rows continuing the old record at
// the same place from that end: what a long keyed list sends when a few rows between its ends came
// or went. The front is taken first, as the children are matched in order. The back is taken ahead
// of the children between the ends, which is the same only while none of those could take a record
// of the back: each of them is a kept row, a region or a node, and no key of the records or
// children between the ends is a key of the back's records.
template <typename News>
static std::pair<size_t, size_t> kept_ends(const std::vector<Expanded>& olds, News& news) {
    const size_t most = std::min(olds.size(), news.size());
    const auto kept_at = [&](size_t o, size_t n) {
        const ElNode& el = element_of(news[n]);
        return !owner_of(news[n]) && std::holds_alternative<kind::Keep>(el.kind) &&
               components::same_key(olds[o].key(), el.key);
    };
    size_t head = 0;
    while (head < most && kept_at(head, head)) ++head;
    size_t tail = 0;
    while (tail < most - head && kept_at(olds.size() - 1 - tail, news.size() - 1 - tail)) ++tail;
    if (tail == 0) return {head, 0};
    // The keys between the ends are few and the back's records many: each back key is tried by its
    // digest against the few first, and compared only when a digest meets.
    std::vector<const element::SharedString*> between;
    for (size_t i = head; i < news.size() - tail; ++i) {
        const ElNode& el = element_of(news[i]);
        const bool keyed_only = std::holds_alternative<kind::Keep>(el.kind) ||
                                std::holds_alternative<kind::Region>(el.kind) ||
                                std::holds_alternative<kind::Native>(el.kind) ||
                                std::holds_alternative<kind::Component>(el.kind) ||
                                std::holds_alternative<kind::Span>(el.kind) ||
                                std::holds_alternative<kind::List>(el.kind) ||
                                std::holds_alternative<kind::VirtualList>(el.kind);
        if (!keyed_only) return {head, 0};
        if (el.key) between.push_back(&*el.key);
    }
    for (size_t i = head; i < olds.size() - tail; ++i)
        if (olds[i].key()) between.push_back(&*olds[i].key());
    if (between.empty()) return {head, tail};
    std::vector<uint64_t> hashes;
    hashes.reserve(between.size());
    for (const element::SharedString* key : between) hashes.push_back(kept_key_digest(*key));
    std::sort(hashes.begin(), hashes.end());
    for (size_t t = 0; t < tail; ++t) {
        const element::SharedString& back = *olds[olds.size() - 1 - t].key();
        if (!std::binary_search(hashes.begin(), hashes.end(), kept_key_digest(back))) continue;
        for (const element::SharedString* key : between)
            if (components::same_text(*key, back)) return {head, 0};
    }
    return {head, tail};
}

// The whole list: the pool of old records, each new child matched in order, the rest released.
// `front` and `back`, when given, are old records at either end that stay whatever the children.
template <typename News>
static std::pair<std::vector<Expanded>, components::Placement> match_children(
    Core& core, uint32_t parent, std::vector<Expanded> olds, News& news, uint32_t owner, Instance& instance,
    size_t front = 0, size_t back = 0) {
    if (front == 0 && back == 0 && olds.size() == news.size() && !olds.empty()) {
        bool kept = true;
        for (size_t i = 0; i < news.size() && kept; ++i) {
            const ElNode& el = element_of(news[i]);
            const auto* row_owner = owner_of(news[i]);
            kept = !row_owner && std::holds_alternative<kind::Keep>(el.kind) &&
                   components::same_key(olds[i].key(), el.key);
        }
        if (kept) return {std::move(olds), {}};
    }
    for (auto& child : news) {
        if (std::holds_alternative<kind::EachChild>(element_of(child).kind)) {
            claim_each_child(parent, news, instance);
            break;
        }
    }
    // Records kept at the ends from outside are the ends; otherwise the kept rows the children
    // begin and end with are.
    const auto [head, tail] = front + back > 0 ? std::pair<size_t, size_t>{front, back} : kept_ends(olds, news);
    const size_t news_from = front + back > 0 ? 0 : head;
    const size_t news_to = front + back > 0 ? news.size() : news.size() - tail;
    Matching m;
    m.pool.fill(std::move(olds));
    m.results.reserve(head + (news_to - news_from) + tail);
    for (size_t i = 0; i < head; ++i) m.results.push_back(std::move(*m.pool.take(i)));
    const size_t old_count = m.pool.records.size();
    for (size_t t = 0; t < tail; ++t) m.pool.present[old_count - 1 - t] = 0;
    for (size_t i = news_from; i < news_to; ++i) {
        auto& child = news[i];
        const auto* row_owner = owner_of(child);
        if (row_owner)
            element::reactive::with_owner(row_owner->graph_id(), [&] {
                match_child(core, parent, std::move(element_of(child)), owner, instance, m);
            });
        else
            match_child(core, parent, std::move(element_of(child)), owner, instance, m);
    }
    for (size_t t = tail; t-- > 0;) m.results.push_back(std::move(m.pool.records[old_count - 1 - t]));
    if (std::find(m.pool.present.begin(), m.pool.present.end(), uint8_t(1)) != m.pool.present.end())
        release_left(core, parent, m.pool, owner, instance);
    return {std::move(m.results), m.placement};
}

std::pair<std::vector<Expanded>, std::optional<size_t>> components::match_rows(
    Core& core, uint32_t parent, std::vector<Expanded> olds, std::vector<RegionElement>& news, uint32_t owner,
    Instance& instance, size_t front, size_t back) {
    auto [results, placement] = kiv_layout::with_stack_room(
        [&] { return match_children(core, parent, std::move(olds), news, owner, instance, front, back); });
    return {std::move(results), placement.index};
}

// What follows a list's reconciliation: where regions, fills and the placed children go, and the
// parent's children in their new order.
[[gnu::noinline]] static void place_reconciled(Core& core, uint32_t parent, std::vector<Expanded>& results,
                                               std::optional<size_t> placement, uint32_t owner, Instance& instance) {
    components::Components& c = core.comps();
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].identity.code != code::REGION) continue;
        auto region = c.regions.find(results[i].identity.payload);
        if (region != c.regions.end())
            region->second.anchor =
                components::anchor_after_rows(core, results, i + 1, instance, components::Anchor::none(), owner);
    }
    components::Instance* hosted = parent != owner ? c.instance(parent) : nullptr;
    if (!instance.fills.empty()) {
        for (size_t i = 0; i < results.size(); ++i) {
            if (results[i].identity.code != code::SLOT_MARKER) continue;
            // The marker remembers the parent it placed its fill under, so that its removal takes
            // the fill out only from there. Under a component the fill joins its children.
            results[i].identity.payload = parent;
            for (components::Fill& fill : instance.fills)
                if (fill.name == results[i].identity.name)
                    fill.place = components::Place{hosted ? 3u : 1u, parent,
                                                   components::anchor_after(core, results, i + 1, instance)};
        }
    }
    if (hosted) {
        auto given = components::fill_nested(results);
        components::pass_fills(core, instance, parent, given, owner);
        components::take_fills(core, parent, *hosted, std::move(given), owner);
    }
    if (placement)
        instance.children_at = components::Place{hosted ? 3u : 1u, parent,
                                                 components::anchor_after(core, results, *placement + 1, instance)};

    components::Lent<uint32_t> lent(c.scratch_ids);
    std::vector<uint32_t>& desired = lent.items;
    desired.reserve(results.size());
    for (const Expanded& r : results) components::placed_ids(core, r, instance, desired);

    if (hosted) {
        // Children given to a component element are the component's to place.
        if (hosted->children != desired) {
            std::vector<uint32_t> before = std::exchange(hosted->children, std::move(desired));
            components::children_changed(*hosted);
            components::place_hosted_children(core, parent, *hosted, before);
        }
        return;
    }

    if (auto pk = core.key(parent); pk && core.node(*pk).list()) {
        for (uint32_t id : desired)
            if (auto k = core.key(id); k && core.node(*k).parent == NO_KEY)
                components::emit(core, ops::op::Insert{parent, id, std::nullopt});
        return;
    }
    components::repair_order(core, parent, desired);
    // A slot wrapper that just received its content may target it now.
    if (c.slot_nodes.count(parent)) core.retarget_slot(parent, &instance);
}

std::vector<Expanded> Core::reconcile_children(uint32_t parent, std::vector<Expanded> olds, std::vector<ElNode> news,
                                               uint32_t owner, Instance& instance) {
    if (olds.empty() && news.empty()) return {};
    // Each level of a view reconciles the next from here: a deep view goes on with fresh stack room.
    auto [results, placement] = kiv_layout::with_stack_room(
        [&] { return match_children(*this, parent, std::move(olds), news, owner, instance); });
    place_reconciled(*this, parent, results, placement.index, owner, instance);
    return std::move(results);
}

}  // namespace kiv_core::core
