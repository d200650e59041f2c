// Regions and fills. A region is a part of a view that renders again on its own: each report of
// new elements reconciles the region's rows and places their nodes contiguously before the
// region's anchor, which names what follows the region and is resolved only when nodes are placed,
// so that regions may be empty and may nest. A fill is named content a caller renders in its own
// view and gives a component; the core places it where the component's view has the slot of that
// name. The fill's nodes belong to the caller: placing and unplacing a fill only moves them.

#include "kiv-core/core/components/engine.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kiv_core::core::components {

void passed_slot_names(const Core& core, uint32_t region, uint32_t owner, std::vector<std::string>& out, int depth);
// The name of the fill that `owner` gives the component `component` and that shows the region
// (directly or inside a region of the fill); none when no fill holds it.
std::optional<std::string> fill_holding(const Core& core, uint32_t component, uint32_t owner, uint32_t region);

Anchor anchor_after_rows(const Core& core, const std::vector<Expanded>& rows, size_t from, const Instance& instance,
                         Anchor fallback, std::optional<uint32_t> host) {
    (void)core;
    for (size_t i = from; i < rows.size(); ++i) {
        const Expanded& row = rows[i];
        switch (row.identity.code) {
        case code::REGION: return Anchor::region(row.identity.payload);
        case code::CHILDREN:
            if (!instance.children.empty()) return Anchor::node(instance.children.front());
            if (host) return Anchor::children(*host, anchor_after_rows(core, rows, i + 1, instance, fallback));
            continue;
        case code::FILL:
        case code::SLOT_MARKER: continue;
        default:
            if (row.id != 0) return Anchor::node(row.id);
        }
    }
    return fallback;
}

// Whether the rows place the host's children inside a node of theirs (not as a row, and not
// through a region of their own, which keeps its own account).
bool children_inside(const std::vector<Expanded>& rows) {
    for (const Expanded& row : rows) {
        if (row.identity.code == code::REGION) continue;
        for (const Expanded& child : row.children)
            if (child.identity.code == code::CHILDREN) return true;
        if (children_inside(row.children)) return true;
    }
    return false;
}

namespace {

using PlaceRun = std::vector<std::pair<uint32_t, std::optional<uint32_t>>>;

// The inserts `place_before` makes in general: the parent's child order as links, kept in step with
// every insert, so that each node costs one check whatever the number of children.
PlaceRun linked_place_run(const std::vector<uint32_t>& kids, const std::vector<uint32_t>& nodes,
                          std::optional<uint32_t> anchor) {
    constexpr uint32_t NONE = 0;
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> links;  // id → (previous, next)
    uint32_t last = NONE;
    for (uint32_t id : kids) {
        links[id] = {last, NONE};
        if (last != NONE) links[last].second = id;
        last = id;
    }
    // An anchor that is no longer a child of the parent appends.
    if (anchor && !links.count(*anchor)) anchor.reset();
    auto precedes = [&](uint32_t id, std::optional<uint32_t> before) {
        auto it = links.find(id);
        if (it == links.end()) return false;
        return before ? it->second.second == *before : last == id;
    };
    auto place = [&](uint32_t id, std::optional<uint32_t> before) {
        if (auto it = links.find(id); it != links.end()) {
            auto [prev, next] = it->second;
            if (prev != NONE) links[prev].second = next;
            if (next != NONE) links[next].first = prev;
            if (last == id) last = prev;
            links.erase(it);
        }
        if (!before) {
            links[id] = {last, NONE};
            if (last != NONE) links[last].second = id;
            last = id;
            return;
        }
        uint32_t prev = links[*before].first;
        links[id] = {prev, *before};
        links[*before].first = id;
        if (prev != NONE) links[prev].second = id;
    };
    PlaceRun run;
    for (size_t i = nodes.size(); i-- > 0;) {
        std::optional<uint32_t> before = i + 1 < nodes.size() ? std::optional<uint32_t>(nodes[i + 1]) : anchor;
        if (precedes(nodes[i], before)) continue;
        run.emplace_back(nodes[i], before);
        place(nodes[i], before);
    }
    return run;
}

// The inserts `place_before` makes when the nodes stand in order right before the anchor already
// but for one stretch of a few that are not children of the parent (rows added to a long list),
// found by comparing the two lists, without a table of the children: each new node, from the last,
// before the node after it. None when the nodes are otherwise.
std::optional<PlaceRun> quick_place_run(const std::vector<uint32_t>& kids, const std::vector<uint32_t>& nodes,
                                        std::optional<uint32_t> anchor) {
    constexpr size_t FEW_NEW = 16;
    size_t end = kids.size();
    if (anchor) {
        auto at = std::find(kids.begin(), kids.end(), *anchor);
        // An anchor that is no longer a child appends.
        if (at == kids.end()) anchor.reset();
        else end = size_t(at - kids.begin());
    }
    const size_t n = nodes.size();
    // The nodes that end the list where the anchor stands, and before them those that stand in a
    // stretch reaching up to the first of these.
    size_t tail = 0;
    while (tail < n && tail < end && kids[end - 1 - tail] == nodes[n - 1 - tail]) ++tail;
    const size_t rest = n - tail, before_tail = end - tail;
    size_t head = 0;
    if (rest > 0) {
        const auto first = std::find(kids.begin(), kids.begin() + ptrdiff_t(before_tail), nodes[0]);
        if (first != kids.begin() + ptrdiff_t(before_tail)) {
            const size_t start = size_t(first - kids.begin());
            while (head < rest && start + head < before_tail && kids[start + head] == nodes[head]) ++head;
            if (start + head != before_tail) return std::nullopt;
        }
    }
    // The nodes between are new: a few, each once, none a child already.
    if (rest - head > FEW_NEW) return std::nullopt;
    for (size_t i = head; i < rest; ++i)
        for (size_t j = i + 1; j < rest; ++j)
            if (nodes[i] == nodes[j]) return std::nullopt;
    if (rest > head)
        for (uint32_t kid : kids)
            if (std::find(nodes.begin() + ptrdiff_t(head), nodes.begin() + ptrdiff_t(rest), kid) !=
                nodes.begin() + ptrdiff_t(rest))
                return std::nullopt;
    PlaceRun run;
    run.reserve(rest - head);
    for (size_t i = rest; i-- > head;)
        run.emplace_back(nodes[i], i + 1 < n ? std::optional<uint32_t>(nodes[i + 1]) : anchor);
    return run;
}

}  // namespace

void place_before(Core& core, uint32_t parent, const std::vector<uint32_t>& nodes, std::optional<uint32_t> anchor) {
    if (nodes.empty()) return;
    auto pk = core.key(parent);
    if (!pk) return;
    std::vector<uint32_t> kids;
    kids.reserve(core.node(*pk).children.size());
    for (Key k : core.node(*pk).children) kids.push_back(core.node(k).id);
    PlaceRun run;
    if (std::optional<PlaceRun> quick = quick_place_run(kids, nodes, anchor)) {
        run = std::move(*quick);
    } else {
        run = linked_place_run(kids, nodes, anchor);
    }
    // A long run goes to the store at once; what each insert does and sends is the same.
    if (core.place_children(parent, run)) {
        core.comps().ops_sent += run.size();
        return;
    }
    for (auto& [child, before] : run) emit(core, ops::op::Insert{parent, child, before});
}

void reconcile_region(Core& core, uint32_t region, std::vector<element::flow::RegionElement> elements,
                      element::flow::RegionSplice splice) {
    Components& c = core.comps();
    auto found = c.regions.find(region);
    if (found == c.regions.end()) return;
    RegionState state = std::move(found->second);
    c.regions.erase(found);
    auto host_it = c.instances.find(state.host);
    if (host_it == c.instances.end() || !host_it->second) return;
    // The host is out of its table while its region is reconciled, as while it renders.
    std::unique_ptr<Instance> inst = std::move(host_it->second);
    c.instances.erase(host_it);

    const Place was = inst->children_at;
    bool had_children = false;
    for (const Expanded& row : state.rows) had_children |= row.identity.code == code::CHILDREN;
    if (had_children) inst->children_at.kind = 0;
    // Children placed inside an element of the run this one replaces (a panel shown while a popup
    // is open) leave it before it goes, and the new run may place them again.
    if (!had_children && was.kind != 0 && children_inside(state.rows)) {
        for (uint32_t child : inst->children) core.detach_id(child);
        inst->children_at.kind = 0;
        inst->placed_this_render = false;
    }

    // The entries are matched where they stand: a large list's elements are not copied into a
    // second list of the same size first. Entries that do not apply leave (rarely any).
    // A splice keeps the records at the ends: those of the list the region took last, one for each
    // of its entries, as the link said when the list was sent.
    if (splice.front + splice.back > 0 &&
        (state.rows.size() != splice.was || splice.front + splice.back > state.rows.size())) {
        log::error("js", "a kept row is gone");
        splice.front = std::min(splice.front, state.rows.size());
        splice.back = std::min(splice.back, state.rows.size() - splice.front);
    }
    const size_t entries = splice.front + elements.size() + splice.back;
    std::erase_if(elements, [](const element::flow::RegionElement& e) { return !e.applies(); });
    auto [rows, placement] = match_rows(core, state.parent, std::move(state.rows), elements, state.host, *inst,
                                        splice.front, splice.back);
    // Every entry made one record: the list may send a splice next.
    if (state.link) state.link->taken = rows.size() == entries ? splice.serial : 0;

    // Handlers and bound records of nodes the reconciliation released go with them.
    const uint32_t host = state.host;
    auto alive = [&](uint32_t node) {
        if (node == host || c.owners.count(node)) return true;
        if (auto held = c.slot_holders.find(node); held != c.slot_holders.end() && held->second == host) return true;
        return core.adopted_host(node) == std::optional<uint32_t>(host);
    };
    // Only a release can have taken a listened node away: without one the lists stand. The nodes
    // released since the last check are the only ones that can have gone; when they are all known,
    // the lists lose the entries of those that did, and no other entry is looked up.
    if (inst->listeners_checked != c.releases) {
        const std::optional<uint64_t> checked = inst->listeners_checked;
        if (checked && *checked >= c.released_from && *checked < c.releases) {
            std::vector<uint32_t> gone;
            for (size_t i = size_t(*checked - c.released_from); i < c.released_nodes.size(); ++i)
                if (!alive(c.released_nodes[i])) gone.push_back(c.released_nodes[i]);
            std::sort(gone.begin(), gone.end());
            gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
            if (!gone.empty()) {
                // The nodes a release takes are mostly one row's, numbered close together: an entry
                // outside their range is kept at once, without a search.
                const uint32_t lowest = gone.front(), highest = gone.back();
                auto was_gone = [&](uint32_t node) {
                    return node >= lowest && node <= highest && std::binary_search(gone.begin(), gone.end(), node);
                };
                inst->listeners.erase_if([&](const auto& e) { return was_gone(std::get<0>(e)); });
                std::erase_if(inst->value_listeners, [&](const auto& e) { return was_gone(e.first); });
                std::erase_if(inst->responders, [&](const auto& e) { return was_gone(e.first); });
                inst->bound.erase_if([&](uint32_t node) { return was_gone(node); });
            }
        } else {
            inst->listeners.erase_if([&](const auto& e) { return !alive(std::get<0>(e)); });
            std::erase_if(inst->value_listeners, [&](const auto& e) { return !alive(e.first); });
            std::erase_if(inst->responders, [&](const auto& e) { return !alive(e.first); });
            inst->bound.erase_if([&](uint32_t node) { return !alive(node); });
        }
        inst->listeners_checked = c.releases;
    }

    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].identity.code != code::REGION) continue;
        auto nested = c.regions.find(rows[i].identity.payload);
        if (nested != c.regions.end())
            nested->second.anchor = anchor_after_rows(core, rows, i + 1, *inst, state.anchor, host);
    }
    // Rows under a component's node are that component's to place; under a native node they go
    // there directly.
    const uint32_t place_kind = state.parent != host && c.instance(state.parent) ? 3u : 1u;
    // Slot markers among the rows place the host's fills under the region's parent.
    if (!inst->fills.empty()) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].identity.code != code::SLOT_MARKER) continue;
            rows[i].identity.payload = state.parent;
            const Anchor after = anchor_after_rows(core, rows, i + 1, *inst, state.anchor);
            for (Fill& fill : inst->fills)
                if (fill.name == rows[i].identity.name)
                    fill.place = Place{place_kind, state.parent,
                                       after.kind == Anchor::Kind::Node ? std::optional<uint32_t>(after.id) : std::nullopt};
        }
    }
    std::optional<Anchor> children_anchor;
    if (placement) {
        inst->children_at.kind = place_kind;
        inst->children_at.parent = state.parent;
        children_anchor = anchor_after_rows(core, rows, *placement + 1, *inst, state.anchor);
    } else if (was.kind != 0 && had_children) {
        // The children lost their place: they leave it, and are not released (they are the host's).
        for (uint32_t child : inst->children) core.detach_id(child);
    }

    std::vector<uint32_t> nodes;
    for (const Expanded& row : rows) placed_ids(core, row, *inst, nodes);
    children_placed(c, host, *inst);
    Instance& back = *inst;
    c.instances[host] = std::move(inst);
    state.rows = std::move(rows);
    const uint32_t parent = state.parent;
    const Anchor anchor = state.anchor;
    c.regions[region] = std::move(state);
    // Anchors resolve once the region and its host are back where lookups find them.
    if (children_anchor) back.children_at.anchor = core.anchor_node(*children_anchor);
    if (std::optional<std::string> slot = place_kind == 3 ? fill_holding(core, parent, host, region) : std::nullopt) {
        // The region stands in the fill `slot` the host gives the component `parent`: the fill is
        // placed again where that component shows it, with what it now forwards of the host's
        // own fills.
        Instance* receiver = c.instance(parent);
        if (!receiver) return;
        std::vector<std::string> names;
        for (const Fill& given : receiver->fills) {
            if (given.name != *slot) continue;
            for (const FillPart& part : given.parts) {
                if (part.kind == FillPart::Kind::Slot)
                    names.push_back(part.name);
                else if (part.kind == FillPart::Kind::Region)
                    passed_slot_names(core, part.id, host, names, 0);
            }
        }
        for (Fill& own : back.fills) {
            if (std::find(names.begin(), names.end(), own.name) != names.end()) {
                own.passed_to = parent;
                own.passed_name = *slot;
            } else if (own.passed_to == parent && own.passed_name == *slot) {
                own.passed_to = 0;
                own.passed_name.reset();
            }
        }
        c.mark(parent);
        place_fill_with(core, parent, *slot, nullptr);
        return;
    }
    if (place_kind == 3) {
        // Rows among a component's children join its children list; its view places them.
        join_component(core, parent, nodes, core.anchor_node(anchor));
        return;
    }
    place_before(core, parent, nodes, core.anchor_node(anchor));
}

}  // namespace kiv_core::core::components

namespace kiv_core::core {

using components::Anchor;
using components::Expanded;
namespace code = components::code;

std::optional<uint32_t> Core::first_node(uint32_t region) {
    components::Components& c = comps();
    auto found = c.regions.find(region);
    if (found == c.regions.end()) return std::nullopt;
    const components::Instance* inst = c.instance(found->second.host);
    for (const Expanded& row : found->second.rows) {
        switch (row.identity.code) {
        case code::REGION:
            if (auto first = first_node(row.identity.payload)) return first;
            continue;
        case code::CHILDREN:
            if (inst && !inst->children.empty()) return inst->children.front();
            continue;
        case code::FILL:
        case code::SLOT_MARKER: continue;
        default:
            if (row.id != 0) return row.id;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> Core::anchor_node(Anchor anchor) {
    components::Components& c = comps();
    // Every hop follows a region, or children not there yet, to what comes after it; a chain longer
    // than twice the number of regions would be a loop, which the anchors never form, so the walk is
    // bounded by it.
    for (size_t hops = 0; hops <= 2 * c.regions.size() + 1; ++hops) {
        switch (anchor.kind) {
        case Anchor::Kind::None: return std::nullopt;
        case Anchor::Kind::Node: return anchor.id;
        case Anchor::Kind::Region: {
            if (auto first = first_node(anchor.id)) return first;
            auto found = c.regions.find(anchor.id);
            if (found == c.regions.end()) return std::nullopt;
            anchor = found->second.anchor;
            break;
        }
        case Anchor::Kind::Children: {
            const components::Instance* holder = c.instance(anchor.id);
            if (holder && !holder->children.empty()) return holder->children.front();
            anchor = Anchor{anchor.then_kind, anchor.then_id};
            break;
        }
        }
    }
    return std::nullopt;
}

void Core::release_region(uint32_t region) {
    components::Components& c = comps();
    auto found = c.regions.find(region);
    if (found == c.regions.end()) return;
    std::vector<Expanded> rows = std::move(found->second.rows);
    c.regions.erase(found);
    for (Expanded& row : rows) release_expanded(std::move(row));
}

bool Core::precedes(uint32_t parent, uint32_t id, std::optional<uint32_t> anchor) {
    auto pk = key(parent);
    if (!pk) return false;
    const auto& children = node(*pk).children;
    for (size_t i = 0; i < children.size(); ++i) {
        if (node(children[i]).id != id) continue;
        if (i + 1 == children.size()) return !anchor;
        return anchor && node(children[i + 1]).id == *anchor;
    }
    return false;
}

}  // namespace kiv_core::core


namespace kiv_core::core::components {

namespace {

Fill* fill_named(Instance& instance, std::string_view name) {
    for (Fill& f : instance.fills)
        if (f.name == name) return &f;
    return nullptr;
}
const Fill* fill_named(const Instance& instance, std::string_view name) {
    for (const Fill& f : instance.fills)
        if (f.name == name) return &f;
    return nullptr;
}

// Forwarded fills refer to each other by name; a chain longer than this is a loop of forwarding.
constexpr int FILL_DEPTH_LIMIT = 64;

void collect_fill(const Core& core, const Fill& fill, const Instance* given_owner, std::vector<uint32_t>& out, int depth);

void collect_region(const Core& core, uint32_t region, std::vector<uint32_t>& out, int depth) {
    if (!core.component_store || depth > FILL_DEPTH_LIMIT) return;
    const Components& c = *core.component_store;
    auto found = c.regions.find(region);
    if (found == c.regions.end()) return;
    const Instance* host = c.instance(found->second.host);
    for (const Expanded& row : found->second.rows) {
        if (row.identity.code == code::REGION) {
            collect_region(core, row.identity.payload, out, depth + 1);
        } else if (row.identity.code == code::SLOT_MARKER) {
            if (host)
                if (const Fill* f = fill_named(*host, row.identity.name.str()))
                    collect_fill(core, *f, nullptr, out, depth + 1);
        } else if (host) {
            placed_ids(core, row, *host, out);
        } else if (row.id != 0) {
            out.push_back(row.id);
        }
    }
}

void collect_fill(const Core& core, const Fill& fill, const Instance* given_owner, std::vector<uint32_t>& out, int depth) {
    if (depth > FILL_DEPTH_LIMIT) return;
    for (const FillPart& part : fill.parts) {
        switch (part.kind) {
        case FillPart::Kind::Node: out.push_back(part.id); break;
        case FillPart::Kind::Region: collect_region(core, part.id, out, depth + 1); break;
        case FillPart::Kind::Slot: {
            const Instance* owner = given_owner;
            if (!owner && core.component_store) owner = core.component_store->instance(fill.owner);
            if (!owner) break;
            if (const Fill* forwarded = fill_named(*owner, part.name)) collect_fill(core, *forwarded, nullptr, out, depth + 1);
            break;
        }
        }
    }
}

}  // namespace

std::vector<std::pair<std::string, std::vector<FillPart>>> fill_nested(const std::vector<Expanded>& records) {
    std::vector<std::pair<std::string, std::vector<FillPart>>> out;
    for (const Expanded& r : records) {
        if (r.identity.code != code::FILL) continue;
        std::vector<FillPart> parts;
        for (const Expanded& row : r.children) {
            if (row.identity.code == code::REGION)
                parts.push_back(FillPart{FillPart::Kind::Region, row.identity.payload, {}});
            else if (row.identity.code == code::SLOT_MARKER)
                parts.push_back(FillPart{FillPart::Kind::Slot, 0, row.identity.name.str()});
            else if (row.id != 0)
                parts.push_back(FillPart{FillPart::Kind::Node, row.id, {}});
        }
        out.emplace_back(r.identity.name.str(), std::move(parts));
    }
    return out;
}

std::vector<uint32_t> fill_nodes_with(const Core& core, const Fill& fill, const Instance* owner) {
    std::vector<uint32_t> out;
    collect_fill(core, fill, owner, out, 0);
    return out;
}

std::vector<uint32_t> fill_nodes_of(const Core& core, const Instance& instance, std::string_view name) {
    const Fill* f = fill_named(instance, name);
    return f ? fill_nodes_with(core, *f, nullptr) : std::vector<uint32_t>{};
}

void place_fill_with(Core& core, uint32_t id, std::string_view name, Instance* instance, int depth) {
    if (depth > FILL_DEPTH_LIMIT) return;
    Components& c = core.comps();
    Instance* inst = instance ? instance : c.instance(id);
    if (!inst) return;
    Fill* fill = fill_named(*inst, name);
    if (!fill) return;
    std::vector<uint32_t> nodes = fill_nodes_with(core, *fill, nullptr);
    if (fill->passed_name) {
        c.mark(fill->passed_to);
        const uint32_t to = fill->passed_to;
        const std::string passed = *fill->passed_name;
        place_fill_with(core, to, passed, nullptr, depth + 1);
        fill = fill_named(*inst, name);
        if (!fill) return;
    }
    if (fill->place.kind == 3) {
        join_component(core, fill->place.parent, nodes, fill->place.anchor);
        return;
    }
    if (fill->place.kind != 1) return;
    const uint32_t parent = fill->place.parent;
    place_before(core, parent, nodes, fill->place.anchor);
    if (c.slot_nodes.count(parent)) core.retarget_slot(parent, nullptr);
}

void unplace_filled(Core& core, const Expanded& record, Instance& instance, int depth) {
    if (instance.fills.empty() || depth > FILL_DEPTH_LIMIT) return;
    Components& c = core.comps();
    switch (record.identity.code) {
    case code::REGION: {
        auto found = c.regions.find(record.identity.payload);
        if (found == c.regions.end()) return;
        std::vector<Expanded> rows = std::move(found->second.rows);
        for (const Expanded& row : rows) unplace_filled(core, row, instance, depth + 1);
        found = c.regions.find(record.identity.payload);
        if (found != c.regions.end()) found->second.rows = std::move(rows);
        return;
    }
    case code::SLOT_MARKER: {
        Fill* fill = fill_named(instance, record.identity.name.str());
        if (!fill) return;
        // When the slot moves to an earlier place, its new marker is reconciled before the old one
        // is removed: the fill already stands elsewhere and stays there.
        if (fill->place.kind != 0 && record.identity.payload != 0 && fill->place.parent != record.identity.payload)
            return;
        const Place was = fill->place;
        fill->place.kind = 0;
        if (was.kind == 0) return;
        for (uint32_t node : fill_nodes_with(core, *fill, nullptr)) {
            if (was.kind == 3)
                leave_component(core, was.parent, node);
            else
                core.detach_id(node);
        }
        return;
    }
    default:
        for (const Expanded& child : record.children) unplace_filled(core, child, instance, depth + 1);
    }
}

void place_hosted_children(Core& core, uint32_t hosted_id, Instance& hosted, const std::vector<uint32_t>& before) {
    if (hosted.children_at.kind != 1) {
        // Placed through a list, a region or a further component: the component's own render
        // brings them where they go.
        core.comps().mark(hosted_id);
        return;
    }
    const uint32_t place_id = hosted.children_at.parent;
    auto pk = core.key(place_id);
    if (!pk) return;
    const std::unordered_set<uint32_t> wanted(hosted.children.begin(), hosted.children.end());
    // Nodes the component no longer receives leave its placement; they belong to whoever gave
    // them, which places or releases them itself.
    for (uint32_t gone : before) {
        if (wanted.count(gone)) continue;
        if (auto k = core.key(gone); k && core.node(*k).parent == *pk) core.detach_id(gone);
    }
    // The component's own nodes around the placement stay where they are.
    const Node& place = core.node(*pk);
    std::optional<uint32_t> anchor = hosted.children_at.anchor;
    std::vector<uint32_t> order;
    order.reserve(place.children.size() + hosted.children.size());
    bool inserted = false;
    for (Key k : place.children) {
        const uint32_t id = core.node(k).id;
        if (wanted.count(id)) continue;
        if (anchor && id == *anchor && !inserted) {
            order.insert(order.end(), hosted.children.begin(), hosted.children.end());
            inserted = true;
        }
        order.push_back(id);
    }
    if (!inserted) order.insert(order.end(), hosted.children.begin(), hosted.children.end());
    repair_order(core, place_id, order);
}

void children_changed(Instance& instance) {
    if (instance.children_ids && instance.children_ids->handle().live())
        instance.children_ids->set(instance.children);
}

void join_content(Core& core, uint32_t node) {
    auto k = core.key(node);
    if (!k) return;
    Components& c = core.comps();
    std::vector<Key> stack{*k};
    while (!stack.empty()) {
        const Key at = stack.back();
        stack.pop_back();
        if (Instance* inst = c.instance(core.node(at).id)) {
            inst->joined = true;
            continue;
        }
        const auto& children = core.node(at).children;
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

void join_component(Core& core, uint32_t component, const std::vector<uint32_t>& nodes,
                    std::optional<uint32_t> anchor) {
    Instance* hosted = core.comps().instance(component);
    if (!hosted || nodes.empty()) return;
    const std::unordered_set<uint32_t> moving(nodes.begin(), nodes.end());
    std::vector<uint32_t> next;
    next.reserve(hosted->children.size() + nodes.size());
    for (uint32_t id : hosted->children)
        if (!moving.count(id)) next.push_back(id);
    // An anchor that is no longer among the component's children appends.
    auto at = anchor ? std::find(next.begin(), next.end(), *anchor) : next.end();
    next.insert(at, nodes.begin(), nodes.end());
    if (next == hosted->children) return;
    std::vector<uint32_t> before = std::exchange(hosted->children, std::move(next));
    children_changed(*hosted);
    place_hosted_children(core, component, *hosted, before);
}

void leave_component(Core& core, uint32_t component, uint32_t node) {
    Components& c = core.comps();
    Instance* hosted = c.instance(component);
    if (hosted) {
        const size_t had = hosted->children.size();
        std::erase(hosted->children, node);
        if (hosted->children.size() != had) children_changed(*hosted);
        // A component that lost its last child, or shows them other than under a parent of its
        // own, renders again to show what is left.
        if (hosted->children.size() != had && (hosted->children.empty() || hosted->children_at.kind != 1))
            c.mark(component);
    }
    core.detach_id(node);
}

// Whether the region shows `wanted` among its rows, at any depth of nested regions.
bool region_holds(const Core& core, uint32_t region, uint32_t wanted, int depth) {
    if (region == wanted) return true;
    if (!core.component_store || depth > FILL_DEPTH_LIMIT) return false;
    auto found = core.component_store->regions.find(region);
    if (found == core.component_store->regions.end()) return false;
    for (const Expanded& row : found->second.rows)
        if (row.identity.code == code::REGION && region_holds(core, row.identity.payload, wanted, depth + 1)) return true;
    return false;
}

std::optional<std::string> fill_holding(const Core& core, uint32_t component, uint32_t owner, uint32_t region) {
    if (!core.component_store) return std::nullopt;
    const Instance* receiver = core.component_store->instance(component);
    if (!receiver) return std::nullopt;
    for (const Fill& fill : receiver->fills) {
        if (fill.owner != owner) continue;
        for (const FillPart& part : fill.parts)
            if (part.kind == FillPart::Kind::Region && region_holds(core, part.id, region, 0)) return fill.name;
    }
    return std::nullopt;
}

void passed_slot_names(const Core& core, uint32_t region, uint32_t owner, std::vector<std::string>& out, int depth) {
    if (!core.component_store || depth > FILL_DEPTH_LIMIT) return;
    const Components& c = *core.component_store;
    auto found = c.regions.find(region);
    if (found == c.regions.end()) return;
    for (const Expanded& row : found->second.rows) {
        if (row.identity.code == code::REGION)
            passed_slot_names(core, row.identity.payload, owner, out, depth + 1);
        else if (row.identity.code == code::SLOT_MARKER && found->second.host == owner)
            out.push_back(row.identity.name.str());
    }
}

void pass_fills(const Core& core, Instance& instance, uint32_t component,
                const std::vector<std::pair<std::string, std::vector<FillPart>>>& given, uint32_t owner) {
    if (instance.fills.empty()) return;
    for (Fill& f : instance.fills) {
        if (!f.passed_name || f.passed_to != component) continue;
        f.passed_name.reset();
        f.passed_to = 0;
    }
    std::vector<std::string> names;
    for (const auto& [name, parts] : given) {
        for (const FillPart& part : parts) {
            names.clear();
            if (part.kind == FillPart::Kind::Slot)
                names.push_back(part.name);
            else if (part.kind == FillPart::Kind::Region)
                passed_slot_names(core, part.id, owner, names, 0);
            for (const std::string& passed : names) {
                if (Fill* f = fill_named(instance, passed)) {
                    f->passed_to = component;
                    f->passed_name = name;
                }
            }
        }
    }
}

void take_fills(Core& core, uint32_t hosted_id, Instance& hosted,
                std::vector<std::pair<std::string, std::vector<FillPart>>> given, uint32_t owner) {
    std::vector<Fill> next;
    next.reserve(given.size());
    bool changed = given.size() != hosted.fills.size();
    for (auto& [name, parts] : given) {
        Fill& f = next.emplace_back();
        f.owner = owner;
        if (const Fill* old = fill_named(hosted, name)) {
            f.place = old->place;
            f.passed_to = old->passed_to;
            f.passed_name = old->passed_name;
            changed |= old->parts != parts;
        } else {
            changed = true;
        }
        f.name = name;
        f.parts = std::move(parts);
    }
    if (!changed) return;
    // Each node a fill held, with where that fill put it.
    std::vector<std::pair<uint32_t, Place>> before;
    for (const Fill& f : hosted.fills)
        for (uint32_t n : fill_nodes_with(core, f, nullptr)) before.emplace_back(n, f.place);
    hosted.fills = std::move(next);
    std::unordered_set<uint32_t> after;
    for (const Fill& f : hosted.fills)
        for (uint32_t n : fill_nodes_with(core, f, nullptr)) after.insert(n);
    // Nodes that no longer belong to any fill leave the component (and a component the fill was
    // given on to); the caller keeps or releases them.
    for (const auto& [n, place] : before) {
        if (after.count(n)) continue;
        if (place.kind == 3)
            leave_component(core, place.parent, n);
        else
            core.detach_id(n);
    }
    for (const Fill& f : hosted.fills) place_fill_with(core, hosted_id, f.name, &hosted, 0);
    core.comps().mark(hosted_id);
}

}  // namespace kiv_core::core::components
