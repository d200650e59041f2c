// Bringing one node (and the text it carries) in line with a new element.

#include "kiv-core/core/components/engine.h"

#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <memory>

namespace kiv_core::core::components {

namespace {

void refused(const ApplyError& error) {
    log::error(TARGET, "an engine-made op was refused: {}", error.debug());
}

}  // namespace

void emit(Core& core, ops::Op op) {
    ++core.comps().ops_sent;
    if (auto done = core.apply_op(std::move(op)); !done) refused(done.error());
}

void emit(Core& core, ops::op::Create op) {
    ++core.comps().ops_sent;
    if (auto done = core.create(op.node, op.tag); !done) refused(done.error());
}

void emit(Core& core, ops::op::CreateText op) {
    ++core.comps().ops_sent;
    if (auto done = core.create_text(op.node, std::move(op.text)); !done) refused(done.error());
}

void emit(Core& core, ops::op::Insert op) {
    ++core.comps().ops_sent;
    if (auto done = core.insert(op.parent, op.child, op.anchor); !done) refused(done.error());
    // A raw text child made full to be inserted is compact again.
    if (auto child = core.key(op.child)) core.node_store().narrow(*child);
}

bool shows_text(const Core& core, uint32_t id, const SharedString& text) {
    auto k = core.key(id);
    if (!k) return true;
    if (const CompactText* raw = core.node_store().compact(*k)) return same_text(raw->text, text);
    return same_text(core.node(*k).text, text);
}

const StyleRefinement& lowered_before() {
    static const StyleRefinement before = [] {
        StyleRefinement style;
        style.bind(std::make_shared<const std::function<void(StyleRefinement&)>>([](StyleRefinement&) {}));
        return style;
    }();
    return before;
}

}  // namespace kiv_core::core::components

namespace kiv_core::core {

namespace kind = element::builder::kind;
using components::Expanded;
using components::Identity;
using components::Instance;
using element::SharedString;
using element::builder::Attrs;
using element::builder::ElNode;
using element::style::StyleRefinement;

namespace {

// Points an element ref at the node; a different ref the old record held is cleared when it still
// names the node.
void point_ref(const Attrs& fresh, const Attrs* old, uint32_t id) {
    if (old && old->target && old->target != fresh.target && old->target->node && *old->target->node == id)
        *old->target->node = 0;
    if (fresh.target && fresh.target->node) *fresh.target->node = id;
}

// Whether a child given to a component is addressed to one of its named slots.
bool addressed_to_slot(const ElNode& child) {
    if (std::holds_alternative<kind::Named>(child.kind)) return true;
    return std::any_of(child.attrs->props.begin(), child.attrs->props.end(), [](const ops::Prop& p) {
        return ops::get_if<ops::prop::ComponentSlot>(&p) != nullptr;
    });
}

// The children of a component whose plain children must not exist before its view has placed
// them: what goes to named slots stays as it is; the rest shows only while the view has its
// children placed, behind one conditional on the instance's signal of that.
std::vector<ElNode> wait_for_placement(Instance& hosted, std::vector<ElNode> children) {
    std::vector<ElNode> out;
    auto rest = std::make_shared<std::vector<ElNode>>();
    for (ElNode& child : children) (addressed_to_slot(child) ? out : *rest).push_back(std::move(child));
    if (rest->empty()) return out;
    if (!hosted.children_placed_signal || !hosted.children_placed_signal->handle().live())
        hosted.children_placed_signal = element::reactive::signal(hosted.children_placed);
    out.push_back(element::flow::when(element::reactive::reactive_of<bool>(*hosted.children_placed_signal),
                                      element::flow::render_fn([rest] {
                                          return element::flow::Elements(rest->begin(), rest->end());
                                      }))
                      .into_element());
    return out;
}

ElNode span_of(SharedString text) {
    ElNode span;
    span.kind = kind::Span{};
    span.tag = ops::Tag::Text;
    span.text = std::move(text);
    return span;
}

}  // namespace

Expanded Core::reconcile_node(std::optional<Expanded> old, ElNode el, Identity identity, uint32_t owner,
                              Instance& instance) {
    Expanded out;
    components::reconcile_node_into(*this, old ? &*old : nullptr, std::move(el), std::move(identity), owner, instance,
                                    out);
    return out;
}

namespace {

// Brings the node's own parts in line with the element and fills the record with them; hands back
// the children to reconcile next, or false for a text span, which has none. Everything but the
// children is done here, out of line: the caller's frame is what a deep view stacks once per
// level, and it keeps only what crosses the children's reconciliation.
[[gnu::noinline]] bool reconcile_own_parts(Core& core, Expanded* old, ElNode& el, Identity identity, uint32_t owner,
                                           Instance& instance, Expanded& record, std::vector<Expanded>& old_children,
                                           std::vector<ElNode>& children) {
    components::Components& c = core.comps();

    // A bound text beside children becomes the first child, so that it owns a text node of its own.
    if (!el.children.empty() && el.text_binder) {
        ElNode text;
        text.tag = ops::Tag::Text;
        text.text = SharedString();
        text.text_binder = std::exchange(el.text_binder, nullptr);
        el.children.insert(el.children.begin(), std::move(text));
        el.text.reset();
    }

    const bool is_component = std::holds_alternative<kind::Component>(el.kind);
    std::optional<StyleRefinement> given_style;
    if (is_component && el.style.has_binders()) given_style = el.style;
    // Only a component host reads the given attributes back: a native node's are not copied. Held
    // apart, since they are large and every other node would clear their room on its way here.
    std::unique_ptr<std::pair<Attrs, std::vector<element::builder::AttrBinder>>> given_attrs;
    if (is_component && !el.binders.empty())
        given_attrs = std::make_unique<std::pair<Attrs, std::vector<element::builder::AttrBinder>>>(el.attrs, el.binders);
    std::optional<views::Bound> bound;
    if (is_component)
        el.resolve_once();
    else
        bound = views::Bound::take(el);

    if (std::holds_alternative<kind::Span>(el.kind)) {
        SharedString text = el.text.value_or(SharedString());
        uint32_t id;
        if (!old) {
            id = c.take_id();
            components::emit(core, ops::op::CreateText{id, text});
            c.owners[id] = owner;
        } else {
            id = old->id;
            if (!components::shows_text(core, id, text)) components::emit(core, ops::op::SetText{id, text});
        }
        record.identity = Identity{components::code::SPAN, 0, {}};
        record.id = id;
        record.tag = static_cast<uint8_t>(ops::Tag::Text);
        return false;
    }

    if (!el.children.empty() && el.text) {
        SharedString text = std::move(*el.text);
        el.text.reset();
        if (!text.empty()) el.children.insert(el.children.begin(), span_of(std::move(text)));
    }

    uint32_t id;
    // What the node shows now is compared in place: the old record's parts, or what later binding
    // runs applied over them. Rows are many and these records large, so nothing is copied.
    static const Attrs no_attrs;
    static const StyleRefinement no_style;
    const Attrs* old_attrs = &no_attrs;
    const StyleRefinement* old_style = &no_style;
    Core::ClassListPair old_lists;
    uint32_t old_text = 0;
    mount::EventSet old_handlers;
    std::unique_ptr<views::BoundNode> was_bound;
    const bool had_old = old != nullptr;
    if (!old) {
        id = c.take_id();
        components::emit(core, ops::op::Create{id, el.tag});
        c.owners[id] = owner;
        if (auto* comp = std::get_if<kind::Component>(&el.kind))
            core.create_instance_of(id, comp->el.name, comp->el.make, comp->el.spec);
    } else {
        id = old->id;
        old_attrs = &old->attrs().get();
        old_style = &components::lowered_before();
        old_lists = {std::move(old->lowered), old->extra()};
        old_text = old->text;
        old_handlers = old->handlers();
        old_children = std::move(old->children);
        if ((was_bound = instance.bound.take(id))) {
            // What later binding runs applied is what the node shows now.
            old_attrs = &was_bound->attrs.get();
            old_lists = {std::move(was_bound->lowered), std::move(was_bound->extra)};
            old_text = was_bound->text;
        }
    }

    uint64_t binding = 0;
    if (bound) {
        // The binding keeps its style for every later run: rows built alike share one entry list.
        if (bound->style) c.lowered_classes.share_entries(*bound->style);
        views::FirstValues first = views::bind(*bound, el.attrs, owner, id, c.patches);
        binding = first.binding;
        components::bind_list_parts(core, *bound, el, id);
        if (first.text) el.text = std::move(*first.text);
        if (first.attrs) el.attrs = std::move(*first.attrs);
        if (first.style) el.style = std::move(*first.style);
    }

    if (!is_component) {
        std::optional<element::builder::ListConfig> list;
        if (auto* vl = std::get_if<kind::VirtualList>(&el.kind)) list = vl->list->config;
        // A node with no attributes, before or now, has none to send: rows are many and most carry
        // none, so that is found once here rather than by comparing every attribute twice below.
        const bool plain_attrs = el.attrs.unset() || el.attrs == element::builder::SharedAttrs::none();
        const bool was_plain = old_attrs == &no_attrs || old_attrs == &element::builder::SharedAttrs::none();
        // A slot target keeps the slot's shared attributes over its own.
        if (!core.apply_target_attrs(id, el.attrs, *old_attrs) && !(plain_attrs && was_plain))
            core.apply_attrs_over(id, el.attrs, *old_attrs);
        // The record keeps the style to compare the next render with; equal styles share one list.
        // Shared first, so that lowering finds the list by its address instead of hashing it again.
        c.lowered_classes.share_entries(el.style);
        Core::ClassListPair lists = core.apply_el_styles(id, el.style, *old_style, std::move(old_lists),
                                                         el.attrs->app_class, nullptr);
        const uint32_t text =
            components::show_text(core, id, owner, std::exchange(el.text, std::nullopt), old_text);
        // The record and the bound copy keep one attribute set.
        element::builder::SharedAttrs attrs =
            plain_attrs ? element::builder::SharedAttrs() : c.share(std::move(el.attrs).take());
        if (bound) components::keep_bound(instance, id, binding, attrs, lists, text);
        // A plain view that listens for its own viewable change is a stand-in: it waits to be asked
        // for (near the viewport of its scroll view) from the moment it is made.
        const bool stand_in = !had_old && el.tag == ops::Tag::View &&
                              std::holds_alternative<kind::Native>(el.kind) &&
                              std::any_of(el.listeners.begin(), el.listeners.end(), [](const auto& l) {
                                  return l.first == ops::EventKind::ViewableItemsChange;
                              });
        mount::EventSet handlers =
            core.apply_handlers(owner, id, std::exchange(el.listeners, {}), std::move(el.responder), old_handlers, &instance);
        if (stand_in) components::emit(core, ops::op::Pace{id});
        children = std::exchange(el.children, {});

        record.text = text;
        record.identity = std::move(identity);
        record.lowered = std::move(lists.first);
        // The record takes the old record's box of rare parts: a keyed row found by its key writes
        // the same key into it instead of boxing its parts afresh on every render. A box with list
        // settings stays with the old record until the list is brought in line with them.
        if (had_old && old->rare && !old->rare->list) record.rare = std::move(old->rare);
        record.set_rare(std::move(attrs), std::move(lists.second), handlers, std::move(el.key), std::move(list));
        record.id = id;
        record.tag = static_cast<uint8_t>(el.tag);
        return true;
    }

    auto& comp = std::get<kind::Component>(el.kind).el;
    Instance* hosted = c.instance(id);
    if (hosted) {
        // A kept instance belongs from now on to the owner that places it this time: a host that
        // renders under a fresh owner lets the old one go after this reconciliation.
        if (auto* native = hosted->native(); native && had_old)
            native->place(id, element::reactive::Owner::current_or_detached());
        if (auto* native = hosted->native(); native && comp.props) native->set_props(*comp.props);
        if (given_style) el.style = views::bind_nested_style(std::move(*given_style), id, c.patches);
        // The classes the host element gives the component: a change marks the instance, whose
        // next render styles its root over them.
        core.set_user(id, el.style.is_empty() ? nullptr : c.lowered(el.style));
    }
    if (had_old) std::erase_if(instance.value_listeners, [id](const auto& entry) { return entry.first == id; });
    for (auto& listener : comp.events) instance.value_listeners.emplace_back(id, std::move(listener));
    point_ref(el.attrs, old_attrs, id);
    Attrs kept_attrs;
    kept_attrs.target = el.attrs->target;
    if (hosted) {
        Attrs given = given_attrs ? views::bind_nested_attrs(std::move(given_attrs->first),
                                                             std::move(given_attrs->second), id, c.patches)
                                  : std::move(el.attrs).take();
        if (!hosted->attrs || !(*hosted->attrs == given)) {
            hosted->attrs = std::move(given);
            hosted->attrs_changed = true;
            if (hosted->expanded) c.mark(id);
        }
    }
    children = std::exchange(el.children, {});
    if (hosted && hosted->spec && hosted->spec->reactive_children)
        children = wait_for_placement(*hosted, std::move(children));

    record.set_rare(element::builder::SharedAttrs(std::move(kept_attrs)), nullptr, {}, std::move(el.key),
                    std::nullopt);
    record.identity = std::move(identity);
    record.id = id;
    record.tag = static_cast<uint8_t>(el.tag);
    return true;
}

// A virtual list's rows follow its settings once its own children are in place.
[[gnu::noinline]] void update_list_of(Core& core, uint32_t id, uint32_t owner, ElNode& el, Expanded* old) {
    auto& vl = std::get<kind::VirtualList>(el.kind);
    std::optional<element::builder::ListConfig> was = old ? old->take_list() : std::nullopt;
    core.update_virtual_list(id, owner, std::move(*vl.list), was ? std::move(*was) : element::builder::ListConfig{});
}

}  // namespace

void components::reconcile_node_into(Core& core, Expanded* old, ElNode&& el, Identity identity, uint32_t owner,
                                     Instance& instance, Expanded& record) {
    std::vector<Expanded> old_children;
    std::vector<ElNode> children;
    if (!reconcile_own_parts(core, old, el, std::move(identity), owner, instance, record, old_children, children))
        return;
    // Each level of a view reconciles the next from here.
    record.children = core.reconcile_children(record.id, std::move(old_children), std::move(children), owner, instance);
    if (std::holds_alternative<kind::VirtualList>(el.kind)) update_list_of(core, record.id, owner, el, old);
}

uint32_t components::show_text(Core& core, uint32_t parent, uint32_t owner, std::optional<SharedString> text,
                               uint32_t old) {
    if (!text) {
        if (old) core.release_id(old);
        return 0;
    }
    Components& c = core.comps();
    if (!old) {
        uint32_t id = c.take_id();
        emit(core, ops::op::CreateText{id, *text});
        c.owners[id] = owner;
        emit(core, ops::op::Insert{parent, id, std::nullopt});
        return id;
    }
    if (!shows_text(core, old, *text)) emit(core, ops::op::SetText{old, *text});
    return old;
}

}  // namespace kiv_core::core
