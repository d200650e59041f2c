// Virtual lists of the component world: applying a list element to its node, serving the platform's
// (slot, row) binds with recycled cells, the row count and keyed splices, the release of a list and
// the report of its viewable rows.

#include "kiv-core/core/lists/virtual_list.h"

#include "kiv-core/core/actions/actions.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/core/lists/lists.h"
#include "kiv-core/core/props/props.h"
#include "kiv-core/element/component/error.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"

#include <algorithm>

namespace kiv_core::core::components {

void move_rows(VirtualRows& rows, std::optional<element::virtual_list::Splice> splice, size_t count) {
    // Writing a position may run code that renders or drops rows: work on a copy of the entries.
    std::vector<std::pair<uint32_t, VirtualRow>> entries(rows.begin(), rows.end());
    std::vector<uint32_t> gone;
    for (auto& [key, row] : entries) {
        if (!row.owner.is_live() || !row.position.handle().live()) {
            gone.push_back(key);
            continue;
        }
        size_t index = row.position.get_untracked();
        if (splice) {
            const size_t past = splice->at + splice->removed < splice->at ? SIZE_MAX : splice->at + splice->removed;
            if (index >= past) index = index + splice->inserted - splice->removed;
        }
        if (index < count) {
            row.position.try_set(index);
        } else {
            element::reactive::untracked([&] { row.owner.dispose(); });
            gone.push_back(key);
        }
    }
    for (uint32_t key : gone) rows.erase(key);
}

void dispose_rows(VirtualRows& rows) {
    VirtualRows taken = std::exchange(rows, {});
    element::reactive::untracked([&] {
        for (auto& [key, row] : taken)
            if (row.owner.is_live()) row.owner.dispose();
    });
}

}  // namespace kiv_core::core::components

namespace kiv_core::core {

using components::Instance;
using components::VirtualListState;
using components::VirtualLists;
using element::builder::ElNode;
using element::builder::ListConfig;
using element::builder::RowKeys;
using element::reactive::Owner;
using element::reactive::Signal;

namespace {

void vl_set_prop(const ListServices& services, uint32_t node, ops::Prop prop) {
    services.emit(ops::op::SetProp{node, std::make_shared<const ops::Prop>(std::move(prop))});
}

ops::Prop vl_splice_prop(const element::virtual_list::Splice& s) {
    return ops::prop::Splice{ops::ListSplice{static_cast<uint32_t>(s.at), static_cast<uint32_t>(s.removed),
                                             static_cast<uint32_t>(s.inserted)}};
}

// The splice between two key lists, none when either is absent or they are equal.
std::optional<element::virtual_list::Splice> vl_splice_of(const RowKeys& old_keys, const RowKeys& new_keys) {
    if (!old_keys || !new_keys) return std::nullopt;
    return element::virtual_list::splice(*old_keys, *new_keys);
}

// A row and, after it, what separates it from the next row: the separator shows while the row is
// not the last of its list, so a row appended after it or the last row removed changes only that.
ElNode vl_row_with_separator(ElNode row, const element::builder::Position& position,
                             const element::builder::RowSeparatorFn& separator) {
    ElNode out;
    out.children.push_back(std::move(row));
    out.children.push_back(
        element::flow::when(element::reactive::reactive_of<bool>([position] { return !position.is_last(); }),
                            element::flow::render_fn([position, separator] {
                                element::flow::Elements one;
                                one.push_back((*separator)(position));
                                return one;
                            }))
            .into_element());
    return out;
}

// A wrapped cell without a registered wrapper shows its row as it is.
components::inner::RowFn vl_unchanged_row() {
    static const components::inner::RowFn unchanged =
        std::make_shared<const std::function<element::builder::ElNode(const components::Child&, const element::builder::Position&)>>(
            [](const components::Child& child, const element::builder::Position&) { return child.into_element(); });
    return unchanged;
}

}  // namespace

VirtualLists& Lists::vlists() {
    if (!virtual_lists) virtual_lists = std::make_shared<VirtualLists>();
    return *virtual_lists;
}

void Lists::connect_virtual_lists() {
    // Whoever else listens for slot names keeps hearing them.
    auto previous = m_prop_hooks.set_component_slot;
    m_prop_hooks.set_component_slot = [this, previous](Key key, element::SharedString name) {
        if (previous) previous(key, name);
        const uint32_t id = m_nodes.node(key).id;
        if (name.empty())
            vlists().component_slots.erase(id);
        else
            vlists().component_slots[id] = std::move(name);
    };
    m_services.event_state().report_viewable = [this](uint32_t list) { report_viewable(list); };
    m_cycle.has_list_state = [this](uint32_t list) {
        return virtual_lists && virtual_lists->states.count(list) > 0;
    };
    m_cycle.bind_cell = [this](uint32_t list, std::pair<uint32_t, uint32_t> cell) {
        auto entered = m_services.comps().runtime.enter();
        bind_virtual_cell(list, cell.first, cell.second);
    };
}

Signal<size_t> Lists::list_count(uint32_t list, size_t initial) {
    VirtualLists& v = vlists();
    if (auto it = v.counts.find(list); it != v.counts.end()) return it->second.second;
    // Under a root of its own, so that the count outlives whichever component asked first.
    std::optional<Signal<size_t>> made;
    Owner root = element::reactive::with_owner(Owner::detached().graph_id(), [&] {
        return element::reactive::create_root([&] { made = Signal<size_t>::new_(initial); });
    });
    v.counts.emplace(list, std::pair{root, *made});
    return *made;
}

std::optional<Owner> Lists::list_component_owner(bool has_list, uint32_t list) {
    if (!has_list) return std::nullopt;
    components::Components& c = m_services.comps();
    std::optional<uint32_t> holder;
    if (auto it = vlists().states.find(list); it != vlists().states.end())
        holder = it->second.owner_node;
    else if (auto part = c.slot_holders.find(list); part != c.slot_holders.end())
        holder = part->second;
    if (!holder) return std::nullopt;
    Instance* inst = c.instance(*holder);
    if (!inst || !inst->native()) return std::nullopt;
    return inst->native()->owner();
}

void Lists::update_virtual_list(uint32_t list, uint32_t owner_node, element::builder::VirtualListEl element,
                                const ListConfig& previous) {
    components::Components& c = m_services.comps();
    VirtualLists& v = vlists();

    // 1. Only the settings that changed reach the node; the property list is reused.
    std::vector<ops::Prop> props = std::exchange(v.scratch_props, {});
    props.clear();
    ListConfig::changes(element.config, previous, props);
    for (ops::Prop& prop : props) vl_set_prop(m_services, list, std::move(prop));
    props.clear();
    vlists().scratch_props = std::move(props);

    // 2, 3. What the list showed before, and its state, made on first use.
    std::optional<std::pair<uint32_t, RowKeys>> before;
    if (auto it = v.states.find(list); it != v.states.end()) before = std::pair{it->second.count, it->second.keys};
    if (!before) {
        VirtualListState& fresh = v.states[list];
        fresh.renderer = element.renderer;
        fresh.owner_node = owner_node;
        fresh.wraps_cells = v.component_slots.count(list) > 0;
        // Rows rendered by components bind all at once rather than paced.
        round_state().virtual_lists.insert(list);
    }

    // 4. The owner rows render under; its disposal takes the rows with it.
    {
        VirtualListState& state = v.states[list];
        if (*state.row_owner != element.owner) {
            *state.row_owner = element.owner;
            if (element.owner && element.owner->is_live()) {
                std::weak_ptr<std::optional<Owner>> held = state.row_owner;
                std::weak_ptr<components::VirtualRows> rows = state.rows;
                const Owner owner = *element.owner;
                element::reactive::with_owner(owner.graph_id(), [&] {
                    element::reactive::cleanup_boxed([held, rows, owner] {
                        auto still = held.lock();
                        auto shown = rows.lock();
                        if (still && shown && *still == owner) components::dispose_rows(*shown);
                    });
                });
            }
        }
    }

    // 5. The count and keys: read once when both are fixed, else followed by an effect that moves
    // the rendered rows and queues the change for the list node.
    Signal<size_t> count_signal = list_count(list, 0);
    uint32_t count = 0;
    RowKeys keys;
    const auto* fixed = std::get_if<uint32_t>(&element.count);
    if (fixed && !element.keys) {
        count = *fixed;
        element::reactive::untracked([&] { count_signal.set(count); });
    } else {
        auto first = std::make_shared<std::optional<std::pair<uint32_t, RowKeys>>>();
        auto last_keys = std::make_shared<RowKeys>();
        auto ran = std::make_shared<bool>(false);
        std::weak_ptr<components::VirtualRows> rows = v.states[list].rows;
        std::shared_ptr<views::PatchQueue> patches = c.patches;
        auto count_source = element.count;
        auto keys_source = element.keys;
        element::reactive::render_effect([=] {
            uint32_t n = 0;
            if (const auto* f = std::get_if<uint32_t>(&count_source))
                n = *f;
            else if (const auto& fn = std::get<element::builder::RowCountFn>(count_source))
                n = (*fn)();
            RowKeys k;
            if (keys_source) k = (*keys_source)().value_or(nullptr);
            if (!*ran) {
                *ran = true;
                element::reactive::untracked([&] { count_signal.try_set(n); });
                *first = std::pair{n, k};
                *last_keys = k;
                return;
            }
            auto splice = vl_splice_of(*last_keys, k);
            if (auto shown = rows.lock()) components::move_rows(*shown, splice, n);
            element::reactive::untracked([&] { count_signal.try_set(n); });
            *last_keys = k;
            patches->push(views::patch::VirtualList{n, list, k});
        });
        if (*first) {
            count = (*first)->first;
            keys = (*first)->second;
        }
    }

    // 6, 7. A keyed change goes as one splice, always before the count.
    if (before)
        if (auto splice = vl_splice_of(before->second, keys)) vl_set_prop(m_services, list, vl_splice_prop(*splice));
    if (!before || before->first != count) vl_set_prop(m_services, list, ops::prop::Count{count});

    // 8. The initial command goes once, when the list is made.
    if (!before && element.initial_command)
        m_services.emit(ops::op::Command{*element.initial_command, list});

    // 9, 10. Every shown row renders again with the new renderer.
    VirtualListState& state = vlists().states[list];
    state.renderer = std::move(element.renderer);
    state.count = count;
    state.keys = std::move(keys);
    state.row_extra = std::move(element.row_extra);
    state.separator = std::move(element.separator);
    state.minimum_view_time = element.minimum_view_time;
    for (uint32_t id : state.cells)
        if (id != 0) c.mark(id);
    for (uint32_t id : state.inner_views)
        if (id != 0) c.mark(id);
}

void Lists::bind_virtual_cell(uint32_t list, size_t slot, uint64_t row) {
    components::Components& c = m_services.comps();
    auto found = vlists().states.find(list);
    if (found == vlists().states.end()) return;
    VirtualListState& state = found->second;

    uint32_t cell = slot < state.cells.size() ? state.cells[slot] : 0;
    if (cell != 0) {
        // A live row follows its new index and keeps its state; anything else renders again.
        auto rebind = [&](uint32_t id) {
            Instance* inst = c.instance(id);
            if (inst)
                if (auto* shown = std::get_if<components::inner::Cell>(&inst->inner)) shown->index = row;
            if (inst && inst->row_index && inst->row_owner && inst->row_owner->is_live() &&
                inst->row_index->try_set(static_cast<size_t>(row)))
                return;
            c.mark(id);
        };
        rebind(cell);
        if (slot < state.inner_views.size() && state.inner_views[slot] != 0) rebind(state.inner_views[slot]);
    } else {
        cell = c.take_id();
        m_services.emit(ops::op::Create{cell, ops::Tag::Cell});
        c.owners[cell] = state.owner_node;
        // The list registers a cell under its slot once the cell is its child.
        m_services.emit(ops::op::Insert{list, cell, std::nullopt});
        vl_set_prop(m_services, cell, ops::prop::Slot{ops::ListSlot{ops::ListSlot::Kind::Item, static_cast<uint32_t>(slot)}});
        uint32_t inner_view = 0;
        c.instances.erase(cell);
        if (!state.wraps_cells) {
            m_services.add_instance(cell, components::inner::Cell{list, row});
        } else {
            inner_view = c.take_id();
            m_services.emit(ops::op::Create{inner_view, ops::Tag::View});
            c.owners[inner_view] = state.owner_node;
            m_services.emit(ops::op::Insert{cell, inner_view, std::nullopt});
            c.instances.erase(inner_view);
            m_services.add_instance(inner_view, components::inner::Cell{list, row});
            components::inner::RowFn wrapper = state.cell_wrapper ? state.cell_wrapper : vl_unchanged_row();
            m_services.add_instance(cell, components::inner::Row{std::move(wrapper)});
            if (Instance* holder = c.instance(cell)) holder->children = {inner_view};
        }
        // `add_instance` may have grown the store; find the state again.
        VirtualListState& now = vlists().states[list];
        if (now.cells.size() <= slot) now.cells.resize(slot + 1, 0);
        if (now.inner_views.size() <= slot) now.inner_views.resize(slot + 1, 0);
        now.cells[slot] = cell;
        now.inner_views[slot] = inner_view;
        c.mark(cell);
    }
    vl_set_prop(m_services, cell, ops::prop::CellIndex{static_cast<uint32_t>(row)});
}

bool Lists::bind_virtual_lists() {
    if (!virtual_lists || virtual_lists->states.empty()) return false;
    auto entered = m_services.comps().runtime.enter();
    std::vector<ListBind> waiting;
    bool bound = false;
    for (ListBind& bind : std::exchange(m_cycle.list_binds, {})) {
        if (!vlists().states.count(bind.list)) {
            waiting.push_back(std::move(bind));
            continue;
        }
        for (const auto& [slot, row] : bind.cells) bind_virtual_cell(bind.list, slot, row);
        bound = true;
    }
    // Binds queued while binding come after the ones still waiting.
    for (ListBind& later : m_cycle.list_binds) waiting.push_back(std::move(later));
    m_cycle.list_binds = std::move(waiting);
    return bound;
}

void Lists::release_virtual_list(uint32_t list) {
    components::Components& c = m_services.comps();
    VirtualLists& v = vlists();
    if (auto it = v.states.find(list); it != v.states.end()) {
        VirtualListState state = std::move(it->second);
        v.states.erase(it);
        for (const std::vector<uint32_t>* ids : {&state.cells, &state.inner_views})
            for (uint32_t id : *ids) {
                if (id == 0) continue;
                m_services.release_component(id);
                m_services.release_id(id);
            }
        // Dropping the state cancels a report still waiting.
    }
    if (round) round->virtual_lists.erase(list);
    // Binds for a list that is gone would wait for a state that never comes.
    std::erase_if(m_cycle.list_binds, [list](const ListBind& bind) { return bind.list == list; });

    if (auto slot = v.component_slots.find(list); slot != v.component_slots.end()) {
        v.component_slots.erase(slot);
        m_services.drop_slot_target(list);
        if (auto holder = c.slot_holders.find(list); holder != c.slot_holders.end()) {
            const uint32_t instance = holder->second;
            c.slot_holders.erase(holder);
            c.note_release(list);
            if (Instance* inst = c.instance(instance)) {
                std::erase_if(inst->parts, [list](const auto& part) { return part.second == list; });
                c.mark(instance);
            }
        }
    }
    v.row_wrappers.erase(list);
    if (auto count = v.counts.find(list); count != v.counts.end()) {
        Owner root = count->second.first;
        v.counts.erase(count);
        if (root.is_live()) root.dispose();
    }
    c.list_configs.erase(list);
}

ListConfig Lists::bind_list_layout(
    uint32_t list, ListConfig config,
    const std::vector<std::shared_ptr<const std::function<void(ListConfig&)>>>& binders) {
    components::Components& c = m_services.comps();
    auto first = std::make_shared<std::optional<ListConfig>>();
    auto ran = std::make_shared<bool>(false);
    std::shared_ptr<views::PatchQueue> patches = c.patches;
    element::reactive::render_effect([=] {
        ListConfig copy = config;
        for (const auto& binder : binders) (*binder)(copy);
        if (!*ran) {
            *ran = true;
            *first = std::move(copy);
            return;
        }
        patches->push(views::patch::ListLayout{list, std::move(copy)});
    });
    ListConfig result = first->value_or(config);
    c.list_configs.insert_or_assign(list, result);
    return result;
}

void Lists::wrap_row(uint32_t node, components::inner::RowFn wrapper) {
    auto k = m_ids.get(node);
    if (!k) return;
    const std::optional<ops::ListSlot>& slot = m_nodes.node(*k).extras().slot;
    if (!slot || slot->kind != ops::ListSlot::Kind::Item) return;
    components::Components& c = m_services.comps();
    if (Instance* inst = c.instance(node)) {
        if (auto* row = std::get_if<components::inner::Row>(&inst->inner)) row->wrapper = std::move(wrapper);
        c.mark(node);
        return;
    }
    std::vector<uint32_t> children;
    for (Key child : m_nodes.node(*k).children) children.push_back(m_nodes.node(child).id);
    m_services.add_instance(node, components::inner::Row{std::move(wrapper)});
    if (Instance* inst = c.instance(node)) inst->children = std::move(children);
    c.mark(node);
}

std::pair<ElNode, std::optional<std::string>> Lists::build_virtual_cell(uint32_t id, Instance& instance) {
    instance.row_index.reset();
    auto* cell = std::get_if<components::inner::Cell>(&instance.inner);
    if (!cell) return {ElNode{}, std::nullopt};
    VirtualLists& v = vlists();
    auto found = v.states.find(cell->list);
    if (found == v.states.end()) return {ElNode{}, std::nullopt};
    Signal<size_t> count = list_count(cell->list, 0);
    // A row the list no longer has shows nothing; binding it is no error.
    if (cell->index >= count.get_untracked()) return {ElNode{}, std::nullopt};

    const VirtualListState& state = found->second;
    std::optional<Owner> parent;
    if (*state.row_owner && (*state.row_owner)->is_live())
        parent = *state.row_owner;
    else
        parent = list_component_owner(true, cell->list);
    // Copies: the renderer may make or release lists, and the state must not be borrowed across it.
    element::builder::RowRendererFn renderer = state.renderer;
    element::builder::RowExtraFn extra = state.row_extra;
    element::builder::RowSeparatorFn separator = state.separator;
    std::shared_ptr<components::VirtualRows> rows = state.rows;
    const size_t index = static_cast<size_t>(cell->index);

    std::optional<std::string> failure;
    std::optional<Signal<size_t>> position;
    auto build = [&] {
        return element::reactive::create_root([&] {
            Signal<size_t> at = Signal<size_t>::new_(index);
            position = at;
            if (!renderer) return ElNode{};
            const element::builder::Position row = element::builder::Position::of(at.handle(), count.handle());
            auto made = element::reactive::shield([&] { return (*renderer)(row, extra); });
            if (!made) {
                failure = element::component::panic_message(made.error());
                return ElNode{};
            }
            if (!separator) return std::move(*made);
            return vl_row_with_separator(std::move(*made), row, separator);
        });
    };
    auto [owner, element] = parent ? element::reactive::with_owner(parent->graph_id(), build) : build();
    instance.row_owner = owner;
    instance.row_index = position;
    if (position) rows->insert_or_assign(id, components::VirtualRow{*position, owner});
    return {std::move(element), std::move(failure)};
}

void Lists::wrap_slot_rows(uint32_t list, element::builder::ElNode& slot, uint32_t host) {
    element::builder::EachChildFn each;
    std::erase_if(slot.children, [&each](const element::builder::ElNode& child) {
        auto* wrap = std::get_if<element::builder::kind::EachChild>(&child.kind);
        if (!wrap) return false;
        if (!each) each = wrap->render;
        return true;
    });
    if (!each) return;
    auto k = m_ids.get(list);
    VirtualLists& v = vlists();
    auto state = v.states.find(list);
    if (!k || (!m_nodes.node(*k).list() && state == v.states.end())) return;
    if (auto known = v.row_wrappers.find(list); known != v.row_wrappers.end() && known->second.source == each) return;
    components::inner::RowFn wrapper =
        std::make_shared<const std::function<element::builder::ElNode(const components::Child&, const element::builder::Position&)>>(
            [each](const components::Child& child, const element::builder::Position& position) {
                return (*each)(child.into_element(), position);
            });
    v.row_wrappers[list] = VirtualLists::RowWrapper{wrapper, host, each};
    if (state != v.states.end()) {
        // Cells made from now on wrap their rows too.
        state->second.cell_wrapper = wrapper;
        const std::vector<uint32_t> cells = state->second.cells;
        for (uint32_t cell : cells)
            if (cell != 0) wrap_row(cell, wrapper);
        return;
    }
    std::vector<uint32_t> rows;
    for (Key child : m_nodes.node(*k).children) rows.push_back(m_nodes.node(child).id);
    for (uint32_t row : rows) wrap_row(row, wrapper);
}

void Lists::apply_virtual_rows(uint32_t list, uint32_t count, RowKeys keys) {
    if (!virtual_lists) return;
    auto found = virtual_lists->states.find(list);
    if (found == virtual_lists->states.end()) return;
    VirtualListState& state = found->second;
    if (auto splice = vl_splice_of(state.keys, keys)) vl_set_prop(m_services, list, vl_splice_prop(*splice));
    if (count != state.count) vl_set_prop(m_services, list, ops::prop::Count{count});
    state.count = count;
    state.keys = std::move(keys);

    // The rows moved with their keys before this change was queued: every cell showing a live row
    // takes the row's index from the row itself; a cell whose row is gone renders again.
    components::Components& c = m_services.comps();
    for (const std::vector<uint32_t>* ids : {&state.cells, &state.inner_views})
        for (uint32_t id : *ids) {
            if (id == 0) continue;
            Instance* inst = c.instance(id);
            if (!inst || !inst->row_index) continue;
            auto* cell = std::get_if<components::inner::Cell>(&inst->inner);
            const bool shows_row = cell || std::holds_alternative<components::inner::Row>(inst->inner);
            const bool owner_live = inst->row_owner && inst->row_owner->is_live();
            if (shows_row && owner_live) {
                const size_t index = inst->row_index->get_untracked();
                if (cell) cell->index = index;
                continue;
            }
            if (shows_row) inst->row_index.reset();
            if (shows_row || !owner_live) c.mark(id);
        }
}

void Lists::report_viewable(uint32_t list) {
    if (!virtual_lists) return;
    auto found = virtual_lists->states.find(list);
    if (found == virtual_lists->states.end()) return;
    VirtualListState& state = found->second;
    state.pending_report.reset();
    if (state.viewable_range == state.reported_range) return;
    element::Json payload = element::virtual_list::viewable_payload(state.viewable_range, state.reported_range);
    state.reported_range = state.viewable_range;
    const uint32_t owner = state.owner_node;
    auto entered = m_services.comps().runtime.enter();
    m_services.handle(owner, list, ops::EventKind::ViewableItemsChange, ops::EventPayload::json(payload));
}

bool Lists::viewable_changed(uint32_t list, const ops::EventPayload& payload) {
    if (!virtual_lists) return false;
    auto found = virtual_lists->states.find(list);
    if (found == virtual_lists->states.end()) return false;
    VirtualListState& state = found->second;
    state.viewable_range = element::virtual_list::viewable(payload).current;
    if (!state.minimum_view_time) {
        report_viewable(list);
        return true;
    }
    // A range reported only once it has stayed the minimum time; a newer range restarts the wait.
    state.pending_report.reset();
    state.pending_report.emplace(element::task::act_after(m_services.comps().executor, list, *state.minimum_view_time,
                                                          element::task::Action::of(actions::ReportViewable{list})));
    return true;
}

size_t Lists::pace_list_binds(time::Instant started, std::vector<ListBind>& out) {
    constexpr size_t MAX_BINDS = 150;
    constexpr time::Duration MAX_TIME = time::Duration::from_millis(2);
    size_t handed = 0;
    std::vector<ListBind> one;
    while (handed < MAX_BINDS && time::now().saturating_since(started) < MAX_TIME &&
           !round_state().paced_lists.empty()) {
        one.clear();
        const size_t got = take_paced_list_binds(scope(), 1, one);
        if (got == 0) break;
        handed += got;
        for (ListBind& bind : one) {
            auto same = std::find_if(out.begin(), out.end(), [&](const ListBind& b) { return b.list == bind.list; });
            if (same == out.end())
                out.push_back(std::move(bind));
            else
                same->cells.insert(same->cells.end(), bind.cells.begin(), bind.cells.end());
        }
    }
    return handed;
}

}  // namespace kiv_core::core
