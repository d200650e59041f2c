// The component side of an op before the node store applies it: the root's key map, back press and
// key command listening, listening of component hosts, a script's ops on the nodes that show a
// component slot's shared attributes, and the trees scripts build around components: hosts made by
// a component name, children meant for a component's named slot, and holders of render content.

#include "kiv-core/core/events/intercept.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/components/slot_merge.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/views/render_places.h"
#include "kiv-core/core/lists/virtual_list.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/instance_carrier.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/style.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_core::core {

namespace {

// The node an op on one node names; none for ops on two nodes or none.
std::optional<uint32_t> single_node_of(const ops::Op& op) {
    if (auto* set = std::get_if<ops::op::SetProp>(&op)) return set->node;
    if (auto* listen = std::get_if<ops::op::Listen>(&op)) return listen->node;
    if (auto* release = std::get_if<ops::op::Release>(&op)) return release->node;
    return std::nullopt;
}

// The slot whose shared attributes the node shows, while the node is not the slot node itself and
// hosts no component of its own.
components::SlotTarget* slot_target_of(Core& core, uint32_t id) {
    if (!core.component_store) return nullptr;
    components::Components& c = *core.component_store;
    auto slot = c.slot_of_target.find(id);
    if (slot == c.slot_of_target.end() || c.instance(id)) return nullptr;
    auto found = c.slot_targets.find(slot->second);
    return found == c.slot_targets.end() ? nullptr : &found->second;
}

// A script's op on a slot target: the target's own pass-through attributes stay underneath the
// slot's, so a property the slot shares is kept as the target's own value and the node shows the
// merge; a kind either side listens to keeps being reported.
std::optional<Interception> on_slot_target(Core& core, ops::Op& op) {
    auto id = single_node_of(op);
    if (!id) return std::nullopt;
    components::SlotTarget* record = slot_target_of(core, *id);
    if (!record) return std::nullopt;
    if (auto* set = std::get_if<ops::op::SetProp>(&op); set && set->prop) {
        const element::builder::Attrs before = components::slots::merged(record->base, record->given);
        if (!components::slots::absorb(record->base, *set->prop)) return std::nullopt;
        const element::builder::Attrs after = components::slots::merged(record->base, record->given);
        core.apply_attrs_over(*id, after, before);
        return Interception{Interception::Outcome::Consumed, {}, std::nullopt};
    }
    if (auto* listen = std::get_if<ops::op::Listen>(&op)) {
        const bool slot_wants = core.target_listens(*id, listen->kind, listen->on);
        listen->on = listen->on || slot_wants;
    } else if (std::holds_alternative<ops::op::Release>(op)) {
        core.target_released(*id);
    }
    return std::nullopt;
}

// --- trees scripts build around components ---

// The slot name a script gave the node; none when it gave none.
const element::SharedString* slot_name_of(const Core& core, uint32_t id) {
    if (!core.lists.virtual_lists) return nullptr;
    const auto& names = core.lists.virtual_lists->component_slots;
    auto found = names.find(id);
    return found == names.end() || found->second.empty() ? nullptr : &found->second;
}

// The render name a script gave the node; none when it gave none.
const element::SharedString* render_name_of(const Core& core, uint32_t id) {
    if (!core.event_store) return nullptr;
    const auto& names = core.event_store->component_renders;
    auto found = names.find(id);
    return found == names.end() || found->second.empty() ? nullptr : &found->second;
}

bool hosts_instance(const Core& core, uint32_t id) {
    return core.component_store && core.component_store->instance(id) != nullptr;
}

bool script_host(const Core& core, uint32_t id) {
    return core.event_store && core.event_store->script_hosts.count(id) != 0 && hosts_instance(core, id);
}

Interception consumed() { return Interception{Interception::Outcome::Consumed, {}, std::nullopt}; }

// A holder of render content joins the component that shows the render place of its name: it goes
// under the place that shows it now, and a holder the place showed before leaves.
Interception insert_render_holder(Core& core, uint32_t host, uint32_t child, const element::SharedString& name) {
    views::Renders& renders = core.comps().renders;
    views::RenderSlotKey slot_key{host, std::string(name.view())};
    views::RenderSlot& slot = renders.slots[slot_key];
    if (slot.holder && *slot.holder != child) {
        renders.holders.erase(*slot.holder);
        core.detach_id(*slot.holder);
    }
    slot.holder = child;
    renders.holders[child] = slot_key;
    if (auto place = core.shown_place(slot.places)) {
        if (auto done = core.apply_op(ops::op::Insert{*place, child, std::nullopt}); !done)
            return Interception{Interception::Outcome::Failed, done.error(), std::nullopt};
        return consumed();
    }
    // No place shows the content yet: the holder waits detached.
    core.detach_id(child);
    return consumed();
}

// Forgets that the node was registered in the instance under a slot name.
void leave_named_slot(Core& core, uint32_t node) {
    components::Components& c = core.comps();
    core.drop_slot_target(node);
    std::optional<uint32_t> owner;
    if (auto held = c.slot_holders.find(node); held != c.slot_holders.end()) {
        owner = held->second;
        c.slot_holders.erase(held);
        c.note_release(node);
    }
    if (auto o = c.owners.find(node); o != c.owners.end()) {
        if (!owner) owner = o->second;
        c.owners.erase(o);
        c.note_release(node);
    }
    if (!owner) return;
    if (components::Instance* inst = c.instance(*owner)) {
        std::erase_if(inst->parts, [&](const auto& part) { return part.second == node; });
        c.mark(*owner);
    }
}

// A child meant for a component's named slot is registered there; the component's view places it.
Interception insert_slot_child(Core& core, uint32_t host, uint32_t child, const element::SharedString& name) {
    components::Components& c = core.comps();
    components::Instance* inst = c.instance(host);
    std::optional<std::string_view> declared = inst->spec ? inst->spec->holder(name.view()) : std::nullopt;
    if (!declared) {
        log::warn("js", "the component has no slot `{}`", name.view());
        core.detach_id(child);
        return consumed();
    }
    std::erase_if(inst->parts, [&](const auto& part) { return part.second == child; });
    inst->parts.emplace_back(std::string(*declared), child);
    c.slot_holders[child] = host;
    c.owners[child] = host;
    c.mark(host);
    return consumed();
}

// A script-built host's children are the component's: it places them where its view shows them.
Interception join_script_host(Core& core, uint32_t host, uint32_t child, std::optional<uint32_t> anchor) {
    components::Components& c = core.comps();
    components::Instance& inst = *c.instance(host);
    const bool was_empty = inst.children.empty();
    // Children not placed straight under a node of the view wait detached until its render shows
    // them.
    if (inst.children_at.kind != 1) core.detach_id(child);
    std::vector<uint32_t> before = inst.children;
    components::join_content(core, child);
    components::join_component(core, host, {child}, anchor);
    if (inst.children == before) return consumed();
    // Whether it has children at all is part of what the view renders from.
    if (was_empty) c.mark(host);
    return consumed();
}

components::inner::RowFn row_wrapper_of_insert(const Core& core, const ops::Op& op);

// --- what scripts set on component hosts and wrapped rows ---

// The id the node was made under; a nested instance names the same node by an id of its own.
std::optional<uint32_t> made_id(const Core& core, uint32_t id) {
    auto k = core.key(id);
    if (!k) return std::nullopt;
    return core.node(*k).id;
}

// The instance that rendered the host's root: a view whose root is itself a component hands on
// to that one, and so on. A loop would be a broken store: the walk stops after as many hops as
// there are instances.
uint32_t final_instance(const Core& core, uint32_t host) {
    const components::Components& c = *core.component_store;
    uint32_t at = host;
    for (size_t hops = 0; hops <= c.instances.size(); ++hops) {
        const components::Instance* inst = c.instance(at);
        if (!inst || !inst->nested) break;
        at = *inst->nested;
    }
    return at;
}

// The attributes the component's root element last gave the node it renders into.
const element::builder::Attrs* root_attrs(const components::Instance& inst, uint32_t id) {
    if (const views::BoundNode* bound = inst.bound.find(id)) return &bound->attrs.get();
    return inst.expanded ? &inst.expanded->attrs().get() : nullptr;
}

// Whether the component's root element listens to the kind on the node it renders into.
bool component_listens(const Core& core, uint32_t host, ops::EventKind kind) {
    const uint32_t id = final_instance(core, host);
    const components::Instance* inst = core.component_store->instance(id);
    return inst && inst->expanded && inst->expanded->handlers().has(kind);
}

// A script's inline style for a host is kept and laid over the component root's own inline style,
// so that the component's next change of its own style keeps the script's.
Interception on_host_style(Core& core, ops::op::SetStyle set) {
    events::EventState& ev = core.event_state();
    const bool kept = set.patch && !set.patch->decls().empty();
    if (kept)
        ev.host_styles[set.node] = set.patch;
    else
        ev.host_styles.erase(set.node);
    const uint32_t id = final_instance(core, set.node);
    element::builder::Attrs none;
    components::Instance* inst = core.comps().instance(id);
    // The host's style the component renders over is the script's latest, not the one it had
    // when the component was named.
    if (inst) inst->base_style = kept ? set.patch : nullptr;
    const element::builder::Attrs* own = inst ? root_attrs(*inst, id) : nullptr;
    ops::op::SetStyle composed = components::inline_style(set.node, own ? *own : none);
    add_host_style(core, set.node, composed);
    return Interception{Interception::Outcome::Handed, {}, ops::Op(std::move(composed))};
}

// The unsigned props of wrapped rows: a list's row count reaches the rows through the list's count
// signal (rows whose owner is gone render again), and a row's cell index through the row's index
// signal (or a new render when it has none live).
std::optional<Interception> on_row_prop(Core& core, const ops::op::SetProp& set) {
    if (const auto* count = set.prop->get_if<ops::prop::Count>()) {
        if (!core.lists.virtual_lists || !core.lists.virtual_lists->row_wrappers.count(set.node)) return std::nullopt;
        if (auto done = core.apply_op(set); !done)
            return Interception{Interception::Outcome::Failed, done.error(), std::nullopt};
        components::Components& c = core.comps();
        auto entered = c.runtime.enter();
        element::reactive::Signal<size_t> shown = core.list_count(set.node, 0);
        if (shown.get_untracked() == count->value) return consumed();
        element::reactive::untracked([&] { shown.set(count->value); });
        std::vector<uint32_t> rows;
        if (auto k = core.key(set.node))
            for (Key child : core.node(*k).children) rows.push_back(core.node(child).id);
        for (uint32_t row : rows)
            if (components::Instance* inst = c.instance(row); inst && !(inst->row_owner && inst->row_owner->is_live()))
                c.mark(row);
        return consumed();
    }
    if (const auto* index = set.prop->get_if<ops::prop::CellIndex>()) {
        components::Components& c = core.comps();
        components::Instance* inst = c.instance(set.node);
        if (!inst || !std::holds_alternative<components::inner::Row>(inst->inner)) return std::nullopt;
        auto& kept = core.event_state().row_indices;
        if (auto was = kept.find(set.node); was != kept.end() && was->second == index->value) return std::nullopt;
        kept[set.node] = index->value;
        auto entered = c.runtime.enter();
        const bool followed = inst->row_index && inst->row_owner && inst->row_owner->is_live() &&
                              inst->row_index->try_set(static_cast<size_t>(index->value));
        if (!followed) c.mark(set.node);
    }
    return std::nullopt;
}

// A script's op on a node a component rendered (not one the script made a host): it applies, then
// a list wraps a row its component wraps, and a slot's node finds its target again.
std::optional<Interception> on_rendered_parent(Core& core, ops::Op& op) {
    uint32_t parent = 0;
    if (auto* insert = std::get_if<ops::op::Insert>(&op)) parent = insert->parent;
    else if (auto* remove = std::get_if<ops::op::Remove>(&op)) parent = remove->parent;
    else return std::nullopt;
    if (!core.component_store || !core.component_store->owners.count(parent) || script_host(core, parent))
        return std::nullopt;
    auto k = core.key(parent);
    if (!k) return std::nullopt;
    const bool list = core.node(*k).list() != nullptr;
    components::inner::RowFn wrapper = row_wrapper_of_insert(core, op);
    const auto* inserted = std::get_if<ops::op::Insert>(&op);
    const bool inserts = inserted != nullptr;
    const uint32_t row = inserts ? inserted->child : 0;
    if (auto done = core.apply_op(std::move(op)); !done)
        return Interception{Interception::Outcome::Failed, done.error(), std::nullopt};
    if (list) {
        if (wrapper && inserts) core.wrap_row(row, std::move(wrapper));
    } else {
        core.retarget_slot(parent, nullptr);
    }
    return consumed();
}

namespace {
// The JSON of a script array together with the script host's handle on the array itself: a decoder
// that keeps the array (a table of rows handing a row back to a script function) retains the whole
// value and gets that handle; its parts are plain JSON. A native class instance comes the same way,
// and the decoder finds it as the value's instance.
class SourcedJsonHost final : public element::json_host::JsonHost {
public:
    SourcedJsonHost(const element::Json& json, std::shared_ptr<element::callback::CallbackHandle> source)
        : m_source(std::move(source)), m_top(borrow(json)) {}
    element::js::JsRaw top() const { return m_top; }
    std::shared_ptr<element::callback::CallbackHandle> retain(element::js::JsRaw value) const override {
        if (value == m_top) return m_source;
        return JsonHost::retain(value);
    }
    // A class instance the script gave is the value itself, not its JSON.
    std::shared_ptr<element::class_::ClassInstance> instance(element::js::JsRaw value) const override {
        if (value == m_top && m_source && m_source->type_id() == typeid(element::callback::InstanceCarrier))
            return static_cast<const element::callback::InstanceCarrier&>(*m_source).instance();
        return JsonHost::instance(value);
    }

private:
    std::shared_ptr<element::callback::CallbackHandle> m_source;
    element::js::JsRaw m_top;
};
}  // namespace

// A prop the script gives the component its view hosts, decoded by the component's own decoder: a
// function as the script host's handle on it, any other value as its JSON, an array with the
// script's handle on it besides. No value puts the prop back to its default. A value the decoder
// refuses leaves the prop as it was.
void set_script_prop(Core& core, uint32_t id, components::Instance& inst, const ops::NamedValue& named) {
    element::component::AnyInstance* native = inst.native();
    if (!native || !inst.spec) return;
    const auto& props = inst.spec->props;
    auto spec = std::find_if(props.begin(), props.end(),
                             [&](const element::component::PropSpec& p) { return p.name == named.name.view(); });
    if (spec == props.end() || !spec->decode) return;
    std::optional<element::call::AnyValue> value;
    if (named.value || named.function) {
        static const element::Json NO_JSON;
        SourcedJsonHost host(named.value ? named.value->json : NO_JSON, named.value ? named.function : nullptr);
        // A render prop's script function is known by this component and the prop's name.
        auto decoded = element::renderer::decoding_props_of(id, [&] {
            return spec->decode(host.in(named.value ? host.top() : host.held(named.function)));
        });
        if (!decoded) {
            log::warn("js", "{}.{}: {}", inst.spec->name, spec->name, decoded.error().message());
            return;
        }
        value = std::move(*decoded);
    }
    auto entered = core.comps().runtime.enter();
    auto changed = native->set_prop(spec->name, std::move(value));
    if (!changed) {
        log::warn("js", "{}.{}: {}", inst.spec->name, spec->name, changed.error().message());
        return;
    }
    if (*changed) core.comps().mark(id);
}

// A prop a script gave a component that draws rows of data, already decoded by the component's own
// decoder from the script's value: set as it is.
void set_decoded_prop(Core& core, uint32_t id, const ops::NamedObject& named) {
    components::Instance* inst = core.comps().instance(id);
    element::component::AnyInstance* native = inst ? inst->native() : nullptr;
    if (!native || !inst->spec) return;
    auto entered = core.comps().runtime.enter();
    auto changed = native->set_prop(named.name, named.object);
    if (!changed) {
        log::warn("js", "{}.{}: {}", inst->spec->name, named.name, changed.error().message());
        return;
    }
    if (*changed) core.comps().mark(id);
}

std::optional<Interception> on_component_tree(Core& core, ops::Op& op) {
    if (auto* insert = std::get_if<ops::op::Insert>(&op)) {
        if (hosts_instance(core, insert->parent)) {
            if (!core.key(insert->child))
                return Interception{Interception::Outcome::Failed, core.key(insert->child).error(), std::nullopt};
            if (const auto* name = render_name_of(core, insert->child))
                return insert_render_holder(core, insert->parent, insert->child, *name);
            if (const auto* name = slot_name_of(core, insert->child))
                return insert_slot_child(core, insert->parent, insert->child, *name);
        }
        if (auto taken = on_rendered_parent(core, op)) return taken;
        if (script_host(core, insert->parent)) return join_script_host(core, insert->parent, insert->child, insert->anchor);
        return std::nullopt;
    }
    if (auto* remove = std::get_if<ops::op::Remove>(&op)) {
        if (hosts_instance(core, remove->parent)) {
            if (render_name_of(core, remove->child)) {
                core.remove_render_holder(remove->child, false);
                return consumed();
            }
            if (slot_name_of(core, remove->child)) {
                leave_named_slot(core, remove->child);
                core.detach_id(remove->child);
                return consumed();
            }
        }
        if (auto taken = on_rendered_parent(core, op)) return taken;
        if (script_host(core, remove->parent)) {
            components::leave_component(core, remove->parent, remove->child);
            return consumed();
        }
        return std::nullopt;
    }
    if (auto* release = std::get_if<ops::op::Release>(&op)) {
        const uint32_t id = release->node;
        // Releasing a component disposes its reactive state, which lives in the components' runtime.
        auto entered = core.comps().runtime.enter();
        if (core.event_store && core.event_store->component_renders.erase(id) &&
            core.comps().renders.holders.count(id))
            core.remove_render_holder(id, true);
        if (slot_name_of(core, id)) {
            leave_named_slot(core, id);
            core.vlists().component_slots.erase(id);
            core.vlists().row_wrappers.erase(id);
            if (auto count = core.vlists().counts.find(id); count != core.vlists().counts.end()) {
                element::reactive::Owner owner = count->second.first;
                core.vlists().counts.erase(count);
                owner.dispose();
            }
            core.comps().list_configs.erase(id);
        }
        if (hosts_instance(core, id)) {
            if (events::EventState* ev = core.event_store.get()) {
                ev->script_hosts.erase(id);
                ev->host_styles.erase(id);
                ev->host_listens.erase(id);
                ev->script_hears.erase(id);
                ev->row_indices.erase(id);
            }
            core.release_component(id, {});
        }
        return std::nullopt;
    }
    if (auto* set = std::get_if<ops::op::SetProp>(&op); set && set->prop && script_host(core, set->node)) {
        components::Instance& inst = *core.comps().instance(set->node);
        if (const auto* cls = set->prop->get_if<ops::prop::Class>()) {
            inst.user_class = cls->value;
        } else if (const auto* names = set->prop->get_if<ops::prop::ClassList>()) {
            inst.user_class_names = names->value;
        } else if (const auto* named = set->prop->get_if<ops::prop::ComponentProp>()) {
            set_script_prop(core, set->node, inst, named->value);
            return consumed();
        } else {
            return std::nullopt;
        }
        core.update_user_class(set->node);
        return consumed();
    }
    return std::nullopt;
}


// A view a script names a component for hosts an instance of it; an unknown name renders nothing.
void host_component(Core& core, Key key, const element::SharedString& name) {
    const uint32_t id = core.node(key).id;
    components::Components& c = core.comps();
    if (c.instances.count(id)) return;
    auto entered = c.runtime.enter();
    auto made = c.registry ? c.registry->make(name.view()) : std::nullopt;
    core.event_state().script_hosts.insert(id);
    // A style the script gave the view before naming the component is its style for the host: it
    // stays over the component root's own, as one given afterwards would.
    if (const auto& patch = core.node(key).patch; patch && !patch->decls().empty())
        core.event_state().host_styles[id] = patch;
    if (!made) {
        core.deny(fmt::format("no component is registered as `{}`: it renders nothing", name.view()));
        components::add_instance(core, id, nullptr, components::inner::Empty{});
        return;
    }
    components::add_instance(core, id, std::move(made->first), components::inner::Native{std::move(made->second)});
}
// row wrappers
// The row wrapper a component registered for the list a script's insert puts a child into, so
// that rows a script adds are wrapped like the ones there already; none for any other op or list.
components::inner::RowFn row_wrapper_of_insert(const Core& core, const ops::Op& op) {
    if (!core.lists.virtual_lists || core.lists.virtual_lists->row_wrappers.empty()) return nullptr;
    const auto* insert = std::get_if<ops::op::Insert>(&op);
    if (!insert) return nullptr;
    const auto& wrappers = core.lists.virtual_lists->row_wrappers;
    auto found = wrappers.find(insert->parent);
    return found == wrappers.end() ? nullptr : found->second.wrapper;
}
// end row wrappers

}  // namespace

void connect_component_hosts(Core& core) {
    PropHooks& hooks = core.prop_world.hooks;
    hooks.host_component = [&core](Key key, element::SharedString name) { host_component(core, key, name); };
    hooks.set_component_render = [&core](Key key, element::SharedString name) {
        core.event_state().component_renders[core.node(key).id] = std::move(name);
    };
    hooks.set_hosted_prop = [&core](Key key, const ops::NamedObject& named) {
        set_decoded_prop(core, core.node(key).id, named);
    };
}

void add_host_style(const Core& core, uint32_t node, ops::op::SetStyle& op) {
    if (!core.event_store || core.event_store->host_styles.empty()) return;
    auto id = made_id(core, node);
    if (!id) return;
    const auto& styles = core.event_store->host_styles;
    auto kept = styles.find(*id);
    if (kept == styles.end() || !kept->second) return;
    auto style = std::make_shared<::kiv_core::style::Style>();
    auto patch = std::make_shared<::kiv_core::style::StylePatch>();
    // The component may already carry the host's style as its base: a declaration the script's
    // style makes again is taken once, in the script's place.
    const auto& host = kept->second->decls();
    auto restated = [&](const ::kiv_core::style::StyleDecl& decl) {
        return std::any_of(host.begin(), host.end(), [&](const ::kiv_core::style::StyleDecl& h) {
            return h.tag == decl.tag && h.key == decl.key && h.segment == decl.segment;
        });
    };
    if (op.patch)
        for (const auto& decl : op.patch->decls())
            if (!restated(decl)) (void)patch->push(*style, decl);
    for (const auto& decl : host) (void)patch->push(*style, decl);
    op.patch = std::move(patch);
    op.style = std::move(style);
}

bool host_listens(const Core& core, uint32_t node, ops::EventKind kind) {
    if (!core.event_store || core.event_store->host_listens.empty()) return false;
    auto id = made_id(core, node);
    if (!id) return false;
    auto found = core.event_store->host_listens.find(*id);
    return found != core.event_store->host_listens.end() && found->second.has(kind);
}

std::optional<WrappedRowPosition> wrapped_row_position(Core& core, uint32_t row) {
    if (!core.lists.virtual_lists || core.lists.virtual_lists->row_wrappers.empty()) return std::nullopt;
    auto k = core.key(row);
    if (!k || core.node(*k).parent == NO_KEY) return std::nullopt;
    const Node& list = core.node(core.node(*k).parent);
    if (!core.lists.virtual_lists->row_wrappers.count(list.id)) return std::nullopt;
    // The count the list has now seeds the signal a first row makes.
    const size_t rows = list.list() ? list.list()->count : 0;
    WrappedRowPosition position{0, core.list_count(list.id, rows)};
    if (core.event_store)
        if (auto kept = core.event_store->row_indices.find(row); kept != core.event_store->row_indices.end())
            position.index = kept->second;
    return position;
}

bool component_side_op(const Core& core, const ops::Op& op) {
    // row wrappers
    if (row_wrapper_of_insert(core, op)) return true;
    // end row wrappers
    if (!core.component_store) return false;
    const components::Components& c = *core.component_store;
    if (auto* insert = std::get_if<ops::op::Insert>(&op))
        return c.instance(insert->parent) != nullptr || c.owners.count(insert->parent) != 0;
    if (auto* remove = std::get_if<ops::op::Remove>(&op))
        return c.instance(remove->parent) != nullptr || c.owners.count(remove->parent) != 0;
    if (auto* style = std::get_if<ops::op::SetStyle>(&op)) return c.instance(style->node) != nullptr;
    auto id = single_node_of(op);
    if (!id) return false;
    if (c.slot_of_target.count(*id)) return true;
    if (std::holds_alternative<ops::op::Release>(op))
        return c.instance(*id) || slot_name_of(core, *id) || render_name_of(core, *id);
    if (std::holds_alternative<ops::op::Listen>(op)) return c.instance(*id) != nullptr;
    const auto* set = std::get_if<ops::op::SetProp>(&op);
    if (!set || !set->prop) return false;
    if (script_host(core, *id)) return true;
    if (set->prop->get_if<ops::prop::CellIndex>()) return c.instance(*id) != nullptr;
    if (set->prop->get_if<ops::prop::Count>())
        return core.lists.virtual_lists && core.lists.virtual_lists->row_wrappers.count(*id) != 0;
    return false;
}

Interception Core::intercept(ops::Op op) {
    events::EventState& ev = event_state();
    Interception pass;
    pass.outcome = Interception::Outcome::Handed;
    if (auto taken = on_slot_target(*this, op)) return std::move(*taken);
    if (auto taken = on_component_tree(*this, op)) return std::move(*taken);
    // row wrappers: a row a script inserts into a list whose rows a component wraps is wrapped too.
    if (auto wrapper = row_wrapper_of_insert(*this, op)) {
        const uint32_t row = std::get<ops::op::Insert>(op).child;
        if (auto done = apply_op(std::move(op)); !done)
            return Interception{Interception::Outcome::Failed, done.error(), std::nullopt};
        wrap_row(row, std::move(wrapper));
        return Interception{Interception::Outcome::Consumed, {}, std::nullopt};
    }
    // end row wrappers
    if (auto* style = std::get_if<ops::op::SetStyle>(&op); style && hosts_instance(*this, style->node))
        return on_host_style(*this, std::move(*style));
    if (auto* set = std::get_if<ops::op::SetProp>(&op); set && set->prop)
        if (auto taken = on_row_prop(*this, *set)) return std::move(*taken);
    if (auto* listen = std::get_if<ops::op::Listen>(&op)) {
        if (listen->node == ops::ROOT_NODE && listen->kind == ops::EventKind::BackPress) {
            ev.root_back_press = listen->on;
            auto registries = comps().executor->registry<element::Registries>();
            bool listeners = !registries->back->borrow()->listeners.empty();
            listen->on = listen->on || listeners;
        } else if (listen->node == ops::ROOT_NODE && listen->kind == ops::EventKind::KeyCommand) {
            ev.root_key_command = listen->on;
            auto registries = comps().executor->registry<element::Registries>();
            bool bindings = !registries->keys->borrow()->keys.empty();
            listen->on = listen->on || bindings;
        } else if (component_store && component_store->instance(listen->node) &&
                   listen->kind == ops::EventKind::NativeEvent) {
            if (listen->on) {
                ev.script_hears.insert(listen->node);
                return Interception{Interception::Outcome::Consumed, {}, std::nullopt};
            }
            // The component's own native-event listen on its root stays: only the script stops
            // hearing it.
            ev.script_hears.erase(listen->node);
            return Interception{Interception::Outcome::Consumed, {}, std::nullopt};
        } else if (hosts_instance(*this, listen->node)) {
            // The native view reports a kind while either the script or the component wants it.
            ev.host_listens[listen->node].set(listen->kind, listen->on);
            const bool slot_wants = target_listens(listen->node, listen->kind, listen->on);
            listen->on = listen->on || slot_wants || component_listens(*this, listen->node, listen->kind);
        }
    } else if (auto* set = std::get_if<ops::op::SetProp>(&op)) {
        if (set->node == ops::ROOT_NODE && set->prop)
            if (const auto* keys = set->prop->get_if<ops::prop::Keymap>()) {
                ev.app_keymap = keys->value;
                set->prop = std::make_shared<const ops::Prop>(ops::prop::Keymap{keymap()});
            }
    }
    pass.op = std::move(op);
    return pass;
}

}  // namespace kiv_core::core
