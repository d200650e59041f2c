// Component rendering: the step of the commit round that brings every marked instance up to date,
// routes failures to error boundaries, and puts the element trees instances produce onto their host
// nodes.

#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/events/intercept.h"
#include "kiv-core/core/events/layout_listeners.h"
#include "kiv-core/core/actions/native_calls.h"
#include "kiv-core/core/lists/virtual_list.h"

#include "kiv-core/element/builder/run_listener.h"
#include "kiv-core/element/component/error.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/desktop/window.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/environment.h"

#include <unordered_map>

namespace kiv_core::core::components {

namespace kind = element::builder::kind;
using element::reactive::Owner;

bool create_queued(const Core& core, uint32_t id) {
    for (const mount::MountItem& item : core.mount)
        if (auto* create = std::get_if<mount::item::Create>(&item); create && create->id == id) return true;
    return false;
}

bool connected(const Core& core, uint32_t id) {
    auto k = core.key(id);
    if (!k) return false;
    for (Key at = *k; at != NO_KEY; at = core.node(at).parent)
        if (at == core.root) return true;
    return false;
}

void children_placed(Components& c, uint32_t id, Instance& instance) {
    instance.children_placed = instance.children_at.kind != 0;
    if (instance.children_placed_signal && instance.children_placed_signal->handle().live())
        instance.children_placed_signal->set(instance.children_placed);
    if (instance.spec && instance.spec->reactive_children && instance.children_placed != instance.children_told)
        c.children_reports.push_back(id);
}

void route_failure(Core& core, const Owner& owner, const std::string& message) {
    Components& c = core.comps();
    std::optional<uint32_t> found;
    for (std::optional<Owner> at = owner; at && !found; at = at->parent()) {
        for (auto& [id, inst] : c.instances) {
            auto* native = inst ? inst->native() : nullptr;
            if (native && native->owner() == *at) {
                found = id;
                break;
            }
        }
        if (at->is_detached()) break;
    }
    std::string name = "a binding";
    if (found) name = std::string(c.instance(*found)->native()->name());
    if (auto boundary = element::reactive::boundary_of(owner)) {
        boundary->try_set(element::component::ComponentError{message, name});
        return;
    }
    if (found) {
        core.component_failed(*found, message);
        return;
    }
    log::error("js", "a binding failed: {}", message);
}

namespace {

// The owner a first render adopts: the nearest ancestor instance's owner for its children.
std::optional<Owner> adopting_owner(Core& core, uint32_t id) {
    Components& c = core.comps();
    auto k = core.key(id);
    if (!k) return std::nullopt;
    for (Key at = core.node(*k).parent; at != NO_KEY; at = core.node(at).parent) {
        Instance* inst = c.instance(core.node(at).id);
        while (inst && inst->nested) inst = c.instance(*inst->nested);
        if (!inst) continue;
        if (auto* native = inst->native()) {
            if (inst->context_owner && inst->context_owner->is_live()) return inst->context_owner;
            if (auto o = native->owner(); o && o->is_live()) return o;
        } else if (inst->row_owner) {
            return inst->row_owner;
        }
    }
    return std::nullopt;
}

// A component that has not made its first view yet and was given `id`'s detached subtree as its
// children: a component placed in another one's children must not render before that one has
// provided its context (and placed the children, which its owner is then adopted from).
std::optional<uint32_t> unrendered_holder(Core& core, uint32_t id) {
    Components& c = core.comps();
    auto k = core.key(id);
    if (!k) return std::nullopt;
    Key top = *k;
    while (core.node(top).parent != NO_KEY) top = core.node(top).parent;
    if (top == core.root) return std::nullopt;
    const uint32_t top_id = core.node(top).id;
    for (uint32_t waiting : c.dirty) {
        const Instance* inst = waiting == id ? nullptr : c.instance(waiting);
        if (!inst || inst->expanded || !inst->native() || inst->native()->owner()) continue;
        if (std::find(inst->children.begin(), inst->children.end(), top_id) != inst->children.end()) return waiting;
    }
    return std::nullopt;
}

ElNode empty_element() { return ElNode{}; }

// What the caller gives a component changed while its view stays: the root's inline style is built
// again over the caller's style, and only inset values and a test id that differ from what the root
// node shows are sent.
void reapply_root_context(Core& core, uint32_t id, Instance& inst, const Attrs& attrs, const RootContext& context) {
    const ::kiv_core::style::StylePatch* base = context.forwarded ? context.style.get() : inst.base_style.get();
    ops::op::SetStyle inline_op = inline_style(id, attrs, base);
    add_host_style(core, id, inline_op);
    emit(core, std::move(inline_op));
    const std::array<std::optional<std::array<float, 4>>, 2> own{attrs.builder_edges, attrs.builder_edges_second};
    std::array<std::optional<std::array<float, 4>>, 2> recorded;
    if (inst.root_insets) recorded = *inst.root_insets;
    for (size_t i = 0; i < 2; ++i) {
        const std::optional<std::array<float, 4>> value = context.insets[i] ? context.insets[i] : own[i];
        if (value == recorded[i]) continue;
        const std::array<float, 4> e = value.value_or(std::array<float, 4>{0, 0, 0, 0});
        const ops::EdgeValues edges{e[0], e[1], e[2], e[3]};
        ops::Prop prop = i == 0 ? ops::Prop(ops::prop::ExtraPadding{edges}) : ops::Prop(ops::prop::ExtraMargin{edges});
        emit(core, ops::op::SetProp{id, std::make_shared<const ops::Prop>(std::move(prop))});
        recorded[i] = value;
    }
    inst.root_insets = recorded;
    std::optional<SharedString> test_id = context.test_id ? context.test_id : test_id_of(attrs);
    const bool same_id = test_id.has_value() == inst.root_test_id.has_value() &&
                         (!test_id || test_id->view() == inst.root_test_id->view());
    if (!same_id) {
        emit(core, ops::op::SetProp{id, std::make_shared<const ops::Prop>(ops::prop::TestId{test_id})});
        inst.root_test_id = std::move(test_id);
    }
}

struct Rendered {
    std::optional<ElNode> element;
    std::optional<std::string> failure;
    // A row's or cell's previous owner, disposed once the new element has been reconciled, so that
    // a component the new element keeps can move to the new owner first.
    std::optional<Owner> retired;
};

Rendered render(Core& core, uint32_t id, Instance& inst) {
    Components& c = core.comps();
    inst.placed_this_render = false;
    if (std::holds_alternative<inner::Empty>(inst.inner)) return {empty_element(), std::nullopt};
    if (auto* native = inst.native()) {
        if (inst.spec)
            for (const auto& prop : inst.spec->props) {
                if (prop.kind != element::component::PropKind::Slot) continue;
                bool filled = false;
                for (auto& [name, node] : inst.parts)
                    if (name == prop.name)
                        if (auto k = core.key(node); k && !core.node(*k).children.empty()) filled = true;
                // Content the caller gives by name fills the slot as much as a placed part does.
                for (const Fill& fill : inst.fills)
                    if (!filled && fill.name == prop.name) filled = !fill_nodes_with(core, fill, nullptr).empty();
                native->set_slot(prop.name, filled);
            }
        native->set_children(!inst.children.empty());
        if (!inst.expanded) {
            std::optional<Owner> adopt = adopting_owner(core, id);
            native->adopt(adopt.value_or(Owner::detached()));
            auto made = element::reactive::shield([&] { return native->view(); });
            if (!made) return {empty_element(), element::component::panic_message(made.error())};
            return {std::move(*made), std::nullopt};
        }
        if (inst.nested) {
            bool changed = std::exchange(inst.attrs_changed, false);
            if (Instance* nested = c.instance(*inst.nested); nested && changed) nested->attrs_changed = true;
            c.mark(*inst.nested);
            return {};
        }
        const RootContext context = core.root_context(inst);
        const bool changed = std::exchange(inst.attrs_changed, false);
        Expanded& root = *inst.expanded;
        views::BoundNode* b = inst.bound.find(id);
        const Attrs& attrs = b ? b->attrs.get() : root.attrs().get();
        // The root's style is unchanged: its list stays, and what the context lays over it is new.
        static const element::style::StyleRefinement unchanged;
        auto lists = core.apply_el_styles(
            id, unchanged, unchanged,
            b ? Core::ClassListPair{b->lowered, b->extra} : Core::ClassListPair{root.lowered, root.extra()},
            attrs.app_class, context.classes);
        if (b) {
            b->lowered = lists.first;
            b->extra = lists.second;
        } else {
            root.lowered = lists.first;
            root.set_extra(lists.second);
        }
        if (changed) reapply_root_context(core, id, inst, attrs, context);
        return {};
    }
    // Rows and cells render anew on every marking, under a fresh owner.
    std::optional<Owner> retired = std::exchange(inst.row_owner, std::nullopt);
    if (auto* row = std::get_if<inner::Row>(&inst.inner)) {
        std::optional<Owner> parent;
        if (auto owner = c.owners.find(id); owner != c.owners.end())
            if (Instance* holder = c.instance(owner->second))
                if (auto* native = holder->native()) parent = native->owner();
        std::optional<std::string> failure;
        // script lists: a row of a list a script builds follows its cell index and the list's count.
        inst.row_index.reset();
        std::optional<WrappedRowPosition> in_list = wrapped_row_position(core, id);
        // end script lists
        auto build = [&] {
            return element::reactive::create_root([&] {
                auto made = element::reactive::shield([&] {
                    // A row wraps the one child it was given (a wrapped list cell's inner view).
                    Child child = inst.children.size() == 1 ? Child{inst.children.front(), false} : Child{id, false};
                    // script lists
                    if (in_list) {
                        auto at = element::reactive::Signal<size_t>::new_(in_list->index);
                        inst.row_index = at;
                        return (*row->wrapper)(child, element::builder::Position::of(at.handle(), in_list->count.handle()));
                    }
                    // end script lists
                    return (*row->wrapper)(child, element::builder::Position::fixed(0, 1));
                });
                if (!made) {
                    failure = element::component::panic_message(made.error());
                    return empty_element();
                }
                return std::move(*made);
            });
        };
        auto [owner, element] = parent ? element::reactive::with_owner(parent->graph_id(), build) : build();
        inst.row_owner = owner;
        return {std::move(element), std::move(failure), retired};
    }
    // Cells belong to virtual lists, which render them through their own state.
    auto [element, failure] = build_virtual_cell(core, id, inst);
    return {std::move(element), std::move(failure), retired};
}

// A binding that patched its node's style more than once since the last render keeps only its
// last patch: a style patch replaces the whole style, so the node ends as the last one leaves it,
// and the earlier ones would only restyle it in passing. The last one keeps its place in the queue.
void drop_superseded_style_patches(std::vector<views::Patch>& patches) {
    size_t styles = 0;
    for (const views::Patch& p : patches) styles += std::holds_alternative<views::patch::Style>(p) ? 1 : 0;
    if (styles < 2) return;
    std::unordered_map<uint64_t, size_t> last;
    last.reserve(styles);
    for (size_t i = 0; i < patches.size(); ++i)
        if (const auto* style = std::get_if<views::patch::Style>(&patches[i])) last[style->binding] = i;
    if (last.size() == styles) return;
    size_t kept = 0;
    for (size_t i = 0; i < patches.size(); ++i) {
        if (const auto* style = std::get_if<views::patch::Style>(&patches[i]); style && last[style->binding] != i)
            continue;
        if (kept != i) patches[kept] = std::move(patches[i]);
        ++kept;
    }
    patches.erase(patches.begin() + static_cast<std::ptrdiff_t>(kept), patches.end());
}

}  // namespace

}  // namespace kiv_core::core::components

namespace kiv_core::core {

using components::Expanded;
using components::Identity;
using components::Instance;
using element::builder::ElNode;
using element::reactive::Owner;
namespace kind = element::builder::kind;
namespace code = components::code;

void Core::component_failed(uint32_t id, std::string message) {
    components::Components& c = comps();
    Instance* inst = c.instance(id);
    std::string name = "a list row";
    std::optional<Owner> failure_owner;
    if (inst) {
        if (auto* native = inst->native()) {
            name = std::string(native->name());
            failure_owner = native->failure_owner();
        } else {
            failure_owner = inst->row_owner;
        }
        auto entered = c.runtime.enter();
        if (auto boundary = element::reactive::boundary_of(failure_owner)) {
            boundary->try_set(element::component::ComponentError{message, name});
            return;
        }
    }
    log::error("js", "{}", element::component::ComponentError{std::move(message), std::move(name)});
}

// Render slots whose places changed: the holder goes under the place that shows the slot now, and
// a slot no place shows any more is dropped with its holder taken out. The script side hears when
// a slot starts showing another renderer, and when a slot it rendered into is gone, so that what it
// rendered there can be let go.
static void flush_render_slots(Core& core) {
    views::Renders& r = core.comps().renders;
    if (r.pending.empty()) return;
    const std::vector<views::RenderSlotKey> keys = std::exchange(r.pending, {});
    for (const views::RenderSlotKey& key : keys) {
        auto slot = r.slots.find(key);
        if (slot == r.slots.end()) continue;
        const std::optional<uint32_t> shown = core.shown_place(slot->second.places);
        if (!shown) {
            const std::optional<uint32_t> holder = slot->second.holder;
            const bool rendered = slot->second.renderer != nullptr;
            r.slots.erase(slot);
            if (rendered)
                core.events.push_back(JsEvent{key.host, ops::EventKind::Dismiss,
                                              RenderSlotEvent{element::SharedString(key.slot), nullptr}});
            if (holder) core.detach_id(*holder);
            continue;
        }
        if (auto place = r.places.find(*shown); place != r.places.end() && place->second) {
            const element::renderer::RenderAt& renderer = place->second;
            if (!slot->second.renderer || !element::renderer::same_place(slot->second.renderer, renderer)) {
                slot->second.renderer = renderer;
                core.events.push_back(JsEvent{key.host, ops::EventKind::Show,
                                              RenderSlotEvent{element::SharedString(key.slot), renderer}});
            }
        }
        if (!slot->second.holder) continue;
        const uint32_t holder = *slot->second.holder;
        auto place = core.key(*shown);
        auto held = core.key(holder);
        if (place && held && core.node(*held).parent == *place) continue;
        components::emit(core, ops::op::Insert{*shown, holder, std::nullopt});
    }
}

// Components whose view hands out its children late, placed by a script: the script hears when
// their view starts or stops showing the children, and only then makes or drops them. A change
// undone within the same pass tells nothing.
static void flush_children_reports(Core& core) {
    components::Components& c = core.comps();
    if (c.children_reports.empty()) return;
    const std::vector<uint32_t> ids = std::exchange(c.children_reports, {});
    for (uint32_t id : ids) {
        Instance* inst = c.instance(id);
        if (!inst || inst->children_told == inst->children_placed) continue;
        if (!core.event_store || !core.event_store->script_hosts.count(id)) continue;
        inst->children_told = inst->children_placed;
        core.events.push_back(JsEvent{id, ops::EventKind::NativeEvent, ChildrenPlaced{inst->children_placed}});
    }
}

void Core::render_components() {
    components::Components& c = comps();
    auto entered = c.runtime.enter();
    for (;;) {
        bool settled_work = false;
        for (;;) {
            // Components that read their safe-area insets see where their node stands now.
            for (uint32_t host : c.runtime.inset_hosts()) {
                const std::array<float, 4> e = insets_of(host);
                c.runtime.set_insets(host, geometry::Edges<geometry::Points>{
                                               geometry::Points(e[0]), geometry::Points(e[1]),
                                               geometry::Points(e[2]), geometry::Points(e[3])});
            }
            auto emits = c.runtime.take_emits();
            auto patches = c.patches->take();
            if (emits.empty() && patches.empty()) break;
            components::drop_superseded_style_patches(patches);
            // Emits of components a script placed become the node's named events for the script.
            for (auto& [target, event] : emits)
                if (event) route_emit(target, std::move(event));
            components::apply_patches(*this, patches);
            c.patches->give_back(std::move(patches));
            settled_work = true;
        }

        // What tasks and timers asked of the engine may mark instances of their own.
        apply_actions();

        const bool had_dirty = !c.dirty.empty();
        while (!c.dirty.empty()) {
            uint32_t id = c.dirty.back();
            if (auto up = components::unrendered_holder(*this, id)) {
                // The holder goes first; this one stays queued right under it.
                c.dirty.erase(std::find(c.dirty.begin(), c.dirty.end(), *up));
                c.dirty.push_back(*up);
                continue;
            }
            c.dirty.pop_back();
            auto it = c.instances.find(id);
            if (it == c.instances.end() || !it->second) continue;
            Instance& inst = *it->second;
            if (auto* native = inst.native(); native && !inst.expanded) {
                bool at_once = !inst.joined && native->failure_owner().is_live();
                if (!at_once && !components::connected(*this, id)) {
                    inst.queued = false;
                    if (std::find(c.parked.begin(), c.parked.end(), id) == c.parked.end()) c.parked.push_back(id);
                    continue;
                }
            }
            std::unique_ptr<Instance> taken = std::move(it->second);
            c.instances.erase(it);
            taken->queued = false;
            auto rendered = components::render(*this, id, *taken);
            if (rendered.element) {
                // --- commit round: layout listeners that join while the instance renders again ---
                const ListenerTable listened = std::exchange(taken->listeners, {}).take();
                // --- end commit round ---
                std::optional<Owner> owner;
                if (auto* native = taken->native())
                    owner = native->owner();
                else
                    owner = taken->row_owner;
                if (owner)
                    element::reactive::with_owner(owner->graph_id(), [&] {
                        expand_root(id, *taken, std::move(*rendered.element));
                    });
                else
                    expand_root(id, *taken, std::move(*rendered.element));
                // --- commit round ---
                seed_rerendered_layout_listeners(*this, id, listened, taken->listeners.entries());
                // --- end commit round ---
            }
            if (rendered.retired) rendered.retired->dispose();
            c.instances[id] = std::move(taken);
            if (rendered.failure) component_failed(id, std::move(*rendered.failure));
        }

        auto failures = c.runtime.take_failures();
        for (auto& [owner, message] : failures) components::route_failure(*this, owner, message);

        bool remarked = false;
        for (uint32_t id : std::exchange(c.parked, {})) {
            if (!c.instance(id)) continue;
            if (components::connected(*this, id)) {
                c.mark(id);
                remarked = true;
            } else {
                c.parked.push_back(id);
            }
        }
        // Method calls that came before their component rendered run once it has an owner; what
        // they change renders in this step.
        bool called = false;
        if (const size_t waiting = deferred_call_count(*this); waiting != 0) {
            const bool was = this->components.posts_busy;
            this->components.posts_busy = true;
            run_deferred_calls(*this);
            this->components.posts_busy = was;
            called = deferred_call_count(*this) < waiting;
        }
        if (failures.empty() && !had_dirty && !settled_work && !remarked && !called) break;
    }
    flush_render_slots(*this);
    flush_children_reports(*this);
}

void Core::mount_root(const element::component::Root& root) {
    components::Components& c = comps();
    auto entered = c.runtime.enter();
    const auto mount = [&](ElNode el) {
        auto* comp = std::get_if<kind::Component>(&el.kind);
        if (!comp) {
            log::error(components::TARGET, "the root is not a component");
            return;
        }
        uint32_t id = c.take_id();
        components::emit(*this, ops::op::Create{id, el.tag});
        create_instance_of(id, comp->el.name, comp->el.make, comp->el.spec);
        if (Instance* inst = c.instance(id))
            if (auto* native = inst->native(); native && comp->el.props) native->set_props(*comp->el.props);
        components::emit(*this, ops::op::Insert{ops::ROOT_NODE, id, std::nullopt});
    };
    mount(root.element());
    // On desktop systems the windows the application opens through the window API are shown by
    // a host beside the root.
    using platform::OsKind;
    const platform::Environment& env = components::environment_of(*this);
    if (env.os == OsKind::Macos || env.os == OsKind::Windows || env.os == OsKind::Linux)
        mount(element::component::component_element<element::desktop::OpenedWindowsHost>({}));
    // From now on the platform's writing direction is the root's.
    surroundings.root_mounted = true;
    components::emit(*this, ops::op::SetProp{ops::ROOT_NODE, std::make_shared<const ops::Prop>(
                                                                  ops::prop::LayoutDirectionRtl{env.layout_rtl})});
}

void Core::expand_root(uint32_t host, Instance& inst, ElNode el) {
    components::Components& c = comps();
    auto* comp = std::get_if<kind::Component>(&el.kind);
    if (comp && inst.native() && (!inst.expanded || inst.expanded->identity.code == code::COMPONENT)) {
        inst.listeners.clear();
        inst.value_listeners.clear();
        components::Place was = inst.children_at;
        inst.children_at.kind = 0;
        std::optional<Expanded> old = std::exchange(inst.expanded, std::nullopt);
        std::string name(comp->el.name);
        std::optional<Expanded> record;
        if (old && old->identity.name == name) {
            record = std::move(old);
        } else {
            if (old) release_expanded(std::move(*old));
            uint32_t id = c.take_id();
            auto host_key = key(host);
            std::optional<ApplyError> refused;
            if (!host_key)
                refused = ApplyError::unknown_node(host);
            else if (ids.contains(id))
                refused = ApplyError::duplicate_node(id);
            if (refused) {
                log::error("js", "a view's root component is not made: {}", refused->debug());
                return;
            }
            ids.insert(id, *host_key);
            c.owners[id] = host;
            create_instance_of(id, comp->el.name, comp->el.make, comp->el.spec);
            if (Instance* nested = c.instance(id)) {
                nested->base_style = nullptr;
                nested->nested_in = host;
            }
            Expanded fresh;
            fresh.identity = Identity{code::COMPONENT, 0, name};
            fresh.id = id;
            fresh.tag = static_cast<uint8_t>(el.tag);
            record = std::move(fresh);
        }
        inst.nested = record->id;
        inst.expanded = reconcile_node(std::move(record), std::move(el), Identity{code::COMPONENT, 0, name}, host, inst);
        (void)was;
        components::children_placed(c, host, inst);
        return;
    }

    bool wrap = true;
    if (std::holds_alternative<kind::Native>(el.kind) || std::holds_alternative<kind::VirtualList>(el.kind)) {
        auto host_key = key(host);
        if (el.tag == ops::Tag::View || !host_key) {
            wrap = false;
        } else if (node(*host_key).tag == el.tag || node(*host_key).kind == kind_of(el.tag)) {
            wrap = false;
        } else if (const Node& n = node(*host_key);
                   n.kind == NodeKind::View && n.children.empty() && (!n.created || components::create_queued(*this, n.id))) {
            // A host that never went out may still take the kind of its root.
            auto [parent, next] = n.parent != NO_KEY ? retag_position(n.parent, *host_key)
                                                     : std::pair<uint32_t, std::optional<uint32_t>>{0, std::nullopt};
            const uint32_t own = n.id;
            // What the current batch holds for the node goes; the node goes out anew with its kind.
            std::erase_if(mount, [own](const mount::MountItem& item) {
                return std::visit(
                    [own](const auto& it) {
                        if constexpr (requires { it.child; }) return it.child == own;
                        else if constexpr (requires { it.id; }) return it.id == own;
                        else return false;
                    },
                    item);
            });
            node(*host_key).created = false;
            settling.overlays.note_moved(*host_key);
            components::emit(*this, ops::op::Release{own});
            components::emit(*this, ops::op::Create{own, el.tag});
            if (parent != 0) components::emit(*this, ops::op::Insert{parent, own, next});
            // A nested instance addresses the same node under its own id.
            if (host != own)
                if (auto k = key(own)) ids.insert(host, *k);
            wrap = false;
        } else {
            log::error("js", "a component's root takes its kind only when it is first mounted; it is placed in a view");
        }
    }
    if (wrap) {
        ElNode view;
        view.children.push_back(std::move(el));
        el = std::move(view);
    }

    if (!el.children.empty() && el.text_binder) {
        ElNode text;
        text.tag = ops::Tag::Text;
        text.text = element::SharedString();
        text.text_binder = std::exchange(el.text_binder, nullptr);
        el.children.insert(el.children.begin(), std::move(text));
        el.text.reset();
    }
    std::optional<views::Bound> bound = views::Bound::take(el);
    uint64_t binding = 0;
    if (bound) {
        views::FirstValues first = views::bind(*bound, el.attrs, host, host, c.patches);
        binding = first.binding;
        components::bind_list_parts(*this, *bound, el, host);
        if (first.text) el.text = std::move(*first.text);
        if (first.attrs) el.attrs = std::move(*first.attrs);
        if (first.style) el.style = std::move(*first.style);
    }
    inst.listeners.clear();
    inst.value_listeners.clear();
    inst.children_at.kind = 0;
    std::optional<Expanded> old = std::exchange(inst.expanded, std::nullopt);
    if (std::unique_ptr<views::BoundNode> b = old ? inst.bound.take(host) : nullptr) {
        const mount::EventSet handlers = old->handlers();
        std::optional<element::SharedString> key;
        if (old->key()) key = *old->key();
        old->lowered = std::move(b->lowered);
        old->set_rare(std::move(b->attrs), std::move(b->extra), handlers, std::move(key), old->take_list());
        old->text = b->text;
    }
    Expanded empty;
    Expanded& was = old ? *old : empty;
    static const element::style::StyleRefinement no_style;
    // What the component's caller gave it lies over what its own root element says: insets, a test
    // id, inline style and classes, and under them the style its host node had before it.
    const components::RootContext context = root_context(inst);
    // Rows render often and mostly have no caller context: while nothing but the root's own values
    // was laid on the node, the attributes are compared in place.
    const element::builder::Attrs& was_attrs = was.attrs().get();
    const std::optional<element::SharedString> own_test_id = components::test_id_of(was_attrs);
    const bool recorded_own =
        (inst.root_insets ? (*inst.root_insets)[0] == was_attrs.builder_edges &&
                                (*inst.root_insets)[1] == was_attrs.builder_edges_second
                          : !was_attrs.builder_edges && !was_attrs.builder_edges_second) &&
        own_test_id.has_value() == inst.root_test_id.has_value() &&
        (!own_test_id || own_test_id->view() == inst.root_test_id->view());
    const bool plain = !context.forwarded && recorded_own;
    std::optional<element::builder::Attrs> laid, previous_laid;
    if (!plain) {
        laid = context.over(el.attrs);
        previous_laid = components::with_test_id(was_attrs, inst.root_test_id);
        previous_laid->builder_edges = inst.root_insets ? (*inst.root_insets)[0] : std::nullopt;
        previous_laid->builder_edges_second = inst.root_insets ? (*inst.root_insets)[1] : std::nullopt;
    }
    const element::builder::Attrs& fresh = plain ? el.attrs.get() : *laid;
    const element::builder::Attrs& previous = plain ? was_attrs : *previous_laid;
    const ::kiv_core::style::StylePatch* base = context.forwarded ? context.style.get() : inst.base_style.get();
    if (!apply_target_attrs(host, fresh, previous)) components::apply_attrs_with(*this, host, fresh, previous, base);
    inst.root_insets = std::array{fresh.builder_edges, fresh.builder_edges_second};
    inst.root_test_id = components::test_id_of(fresh);
    // A given style must reach the node even when the root's own inline style did not change.
    if ((std::exchange(inst.attrs_changed, false) || !old) && context.given &&
        components::same_inline_style(fresh, previous)) {
        ops::op::SetStyle inline_op = components::inline_style(host, fresh, base);
        add_host_style(*this, host, inline_op);
        components::emit(*this, std::move(inline_op));
    }
    ClassListPair lists = apply_el_styles(host, el.style, old ? components::lowered_before() : no_style,
                                          {was.lowered, was.extra()}, el.attrs->app_class, context.classes);
    const uint32_t text =
        components::show_text(*this, host, host, std::exchange(el.text, std::nullopt), was.text);
    // The record and the bound copy keep one attribute set.
    element::builder::SharedAttrs attrs = c.share(std::move(el.attrs));
    if (bound) components::keep_bound(inst, host, binding, attrs, lists, text);
    mount::EventSet handlers = apply_handlers(host, host, std::exchange(el.listeners, {}),
                                              std::move(el.responder), was.handlers(), &inst);
    std::vector<Expanded> children =
        reconcile_children(host, std::move(was.children), std::exchange(el.children, {}), host, inst);
    std::optional<element::builder::ListConfig> list;
    Identity identity;
    if (auto* vl = std::get_if<kind::VirtualList>(&el.kind)) {
        list = vl->list->config;
        identity.code = code::VIRTUAL_LIST;
        std::optional<element::builder::ListConfig> was_list = was.take_list();
        update_virtual_list(host, host, std::move(*vl->list),
                            was_list ? std::move(*was_list) : element::builder::ListConfig{});
    }
    Expanded record;
    record.text = text;
    record.children = std::move(children);
    record.identity = std::move(identity);
    record.lowered = std::move(lists.first);
    record.set_rare(std::move(attrs), std::move(lists.second), handlers, std::nullopt, std::move(list));
    record.id = host;
    record.tag = static_cast<uint8_t>(el.tag);
    inst.expanded = std::move(record);
    components::children_placed(c, host, inst);
}

}  // namespace kiv_core::core
