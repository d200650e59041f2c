// Applying what a binding queued: each patch changes one node (or one instance) and is compared
// with what the binding applied last, so that only real changes reach the node store.

#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/classes/resolutions.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/events/intercept.h"

#include "kiv-core/classes/class_list.h"

#include <algorithm>
#include <array>

namespace kiv_core::core::components {

namespace {

bool class_string_changed(const std::optional<SharedString>& a, const std::optional<SharedString>& b) {
    if (a.has_value() != b.has_value()) return true;
    return a && !same_text(*a, *b);
}

void apply_attrs_patch(Core& core, views::patch::Attrs p) {
    Components& c = core.comps();
    std::optional<RootContext> context;
    if (p.node == p.owner) context = core.root_context_of(p.owner);
    Instance* inst = c.instance(p.owner);
    if (!inst) return;
    views::BoundNode* found = inst->bound.find(p.node);
    if (!found || found->binding != p.binding) return;
    views::BoundNode& b = *found;
    const bool restyle = class_string_changed(b.attrs->app_class, p.attrs->app_class);
    // The set applied last stays alive here while the shared new one takes its place: both are
    // read where they are kept, neither copied (an equal kept set stands for the new one).
    const SharedAttrs last = std::exchange(b.attrs, c.share(std::move(*p.attrs)));
    // Held here too, so that what is applied stays alive whatever the applying does to the binding.
    const SharedAttrs now = b.attrs;
    const Attrs* old = &last.get();
    const Attrs* fresh = &now.get();
    std::optional<Attrs> old_laid, fresh_laid;
    if (context) {
        old = &old_laid.emplace(with_test_id(*old, inst->root_test_id));
        fresh = &fresh_laid.emplace(context->over(*fresh));
        inst->root_insets = std::array{fresh->builder_edges, fresh->builder_edges_second};
        inst->root_test_id = test_id_of(*fresh);
    }
    // A component's root keeps the style its caller and its host gave it under its own.
    const ::kiv_core::style::StylePatch* base = nullptr;
    if (context) base = context->forwarded ? context->style.get() : inst->base_style.get();
    if (c.slot_nodes.count(p.node) || c.slot_targets.count(p.node))
        core.apply_slot_attrs(p.node, p.owner, *fresh, *old, inst);
    else if (!core.apply_target_attrs(p.node, *fresh, *old))
        apply_attrs_with(core, p.node, *fresh, *old, base);
    if (restyle) {
        ClassListRef root_classes = context ? context->classes : nullptr;
        // The style is unchanged: its list stays, and only the class string's goes over it anew.
        static const StyleRefinement unchanged;
        auto lists = core.apply_el_styles(p.node, unchanged, unchanged, {b.lowered, b.extra},
                                          b.attrs->app_class, std::move(root_classes));
        b.lowered = std::move(lists.first);
        b.extra = std::move(lists.second);
    }
}

// Whether the patch's node is no component root, slot or slot target: nothing on it but its
// inline style follows from a new inline style, as far as the node goes.
bool only_inline_style_of_node(const Components& c, const views::patch::InlineStyle& p) {
    return p.node != p.owner && !c.slot_nodes.count(p.node) && !c.slot_targets.count(p.node) &&
           !c.slot_of_target.count(p.node);
}
// Whether laying a new inline style into `old` changes nothing on the node but its inline style: a
// node that is no component root, slot or slot target, and whose attributes carry no reference,
// render place, window, live declaration or property that applying them compares or sends again.
bool only_inline_style_follows(const Components& c, const views::patch::InlineStyle& p, const Attrs& old) {
    return only_inline_style_of_node(c, p) && !old.target && !old.render_place && !old.window &&
           old.decls.empty() && old.props.empty();
}

// Whether the binding's record alone holds its attribute set (`attrs` and the owned inline set): a
// set made for a new inline style, seen by nothing else.
bool owns_inline_set(const views::BoundNode& b) {
    if (!b.owned_inline) return false;
    const std::shared_ptr<Attrs>& set = b.owned_inline->set;
    return set && set.get() == &b.attrs.get() && set.use_count() == 2;
}

// Whether two inline styles declare alike. Two of one background colour each (a colour a binding
// gives many nodes) are told apart by their colours without comparing their declarations whole.
bool same_patch(const element::builder::PatchRef& a, const element::builder::PatchRef& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    const std::optional<::kiv_core::style::Color> first = sole_background(a);
    if (first) {
        const std::optional<::kiv_core::style::Color> second = sole_background(b);
        if (second && *first != *second) return false;
    }
    return *a == *b;
}

// The attributes the binding applied last with a new inline style: as an attributes patch of the
// whole record would apply them, sending the inline style op alone when nothing else follows it.
void apply_inline_style_patch(Core& core, views::patch::InlineStyle p) {
    Components& c = core.comps();
    Instance* inst = c.instance(p.owner);
    if (!inst) return;
    views::BoundNode* found = inst->bound.find(p.node);
    if (!found || found->binding != p.binding) return;
    views::BoundNode& b = *found;
    // An owned set was made from one that passed the test below, and only its inline style has
    // changed since: what else it holds needs no second look.
    const bool owned = owns_inline_set(b);
    if (!(owned ? only_inline_style_of_node(c, p) : only_inline_style_follows(c, p, b.attrs))) {
        b.owned_inline.reset();
        Attrs fresh = b.attrs;
        fresh.inline_style = std::move(p.patch);
        apply_attrs_patch(core, views::patch::Attrs{p.owner, p.node, std::move(fresh), p.binding});
        return;
    }
    bool same = false;
    const std::optional<::kiv_core::style::Color> background = sole_background(p.patch);
    if (owned) {
        Attrs& own = *b.owned_inline->set;
        std::shared_ptr<const ::kiv_core::style::StylePatch> old = std::exchange(own.inline_style, std::move(p.patch));
        const std::optional<::kiv_core::style::Color>& before = b.owned_inline->background;
        same = !(background && before && *background != *before) && same_patch(old, own.inline_style);
    } else {
        auto fresh = std::make_shared<Attrs>(b.attrs.get());
        fresh->inline_style = std::move(p.patch);
        same = same_inline_style(*fresh, b.attrs);
        b.attrs = SharedAttrs(std::shared_ptr<const Attrs>(fresh));
        if (!b.owned_inline) b.owned_inline = std::make_unique<views::BoundNode::OwnedInline>();
        b.owned_inline->set = std::move(fresh);
    }
    b.owned_inline->background = background;
    if (same) return;
    // An inline style of one background colour (the patch just laid in, `background` its colour)
    // is its own op's patch: the core may only have to write the colour into the view it shows.
    const bool hosted = core.event_store && !core.event_store->host_styles.empty();
    if (!hosted && background) {
        if (auto k = core.key(p.node); k && recolour_background(core, *k, b.attrs->inline_style)) {
            ++c.ops_sent;
            return;
        }
    }
    ops::op::SetStyle inline_op = inline_style(p.node, b.attrs, nullptr);
    add_host_style(core, p.node, inline_op);
    emit(core, std::move(inline_op));
}

void apply_style_patch(Core& core, views::patch::Style p) {
    Components& c = core.comps();
    ClassListRef root_classes;
    if (p.node == p.owner)
        if (auto context = core.root_context_of(p.owner)) root_classes = context->classes;
    Instance* inst = c.instance(p.owner);
    if (!inst) return;
    views::BoundNode* found = inst->bound.find(p.node);
    if (!found || found->binding != p.binding) return;
    views::BoundNode& b = *found;
    // The new style is lowered and its list compared with the one the node shows.
    auto lists = core.apply_el_styles(p.node, p.style, lowered_before(), {b.lowered, b.extra},
                                      b.attrs->app_class, std::move(root_classes));
    b.lowered = std::move(lists.first);
    b.extra = std::move(lists.second);
}

}  // namespace

void bind_list_parts(Core& core, const views::Bound& bound, ElNode& element, uint32_t node) {
    if (bound.lists.empty()) return;
    namespace kind = element::builder::kind;
    element::builder::ListConfig* config = nullptr;
    if (auto* list = std::get_if<kind::List>(&element.kind)) config = &list->list->config;
    if (auto* list = std::get_if<kind::VirtualList>(&element.kind)) config = &list->list->config;
    element::builder::ListConfig bound_config =
        core.bind_list_layout(node, config ? *config : element::builder::ListConfig{}, bound.lists);
    if (config) *config = std::move(bound_config);
}

views::BoundNode& keep_bound(Instance& instance, uint32_t node, uint64_t binding, const SharedAttrs& attrs,
                             const Core::ClassListPair& lists, uint32_t text) {
    auto kept = std::make_unique<views::BoundNode>();
    kept->binding = binding;
    kept->attrs = attrs;
    kept->lowered = lists.first;
    kept->extra = lists.second;
    kept->text = text;
    return instance.bound.put(node, std::move(kept));
}

namespace {

// Asks for the lines of `size` bytes at `at` ahead of their reads.
void read_ahead_lines(const void* at, size_t size) {
    const char* bytes = static_cast<const char*>(at);
    for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(bytes + offset);
}

// A commit that recolours thousands of nodes waits on memory for each node's records in turn: the
// record the binding keeps, its attribute set, the node, the view record it shows and its inline
// styles. Asking for those of the next nodes while the ones before them apply lets the waits
// overlap: two windows ahead the records themselves, one window ahead what they point to. Each
// pass finds the records again, so that nothing found before a patch applied is read after it.
constexpr size_t READ_AHEAD = 8;

enum class Ahead { Records, Pointed };

void read_ahead(Core& core, std::span<const views::Patch> window, Ahead ahead) {
    Components& c = core.comps();
    classes::Resolutions& kept = *core.class_core.resolutions;
    Instance* inst = nullptr;
    uint32_t owner = 0;
    for (const views::Patch& patch : window) {
        const auto* p = std::get_if<views::patch::InlineStyle>(&patch);
        if (!p) continue;
        if (!inst || p->owner != owner) {
            inst = c.instance(p->owner);
            owner = p->owner;
        }
        if (!inst) continue;
        const views::BoundNode* bound = inst->bound.find(p->node);
        if (!bound) continue;
        const auto key = core.key(p->node);
        const Node* node = key ? &core.node(*key) : nullptr;
        if (ahead == Ahead::Records) {
            __builtin_prefetch(bound);
            if (p->patch) read_ahead_lines(p->patch.get(), sizeof(::kiv_core::style::StylePatch));
            if (node) read_ahead_lines(node, sizeof(Node));
            if (key && *key < kept.recolourable.size())
                read_ahead_lines(&kept.recolourable[*key], sizeof(classes::Recolourable));
            continue;
        }
        // An owned set is read at its count and its inline style only.
        if (owns_inline_set(*bound)) {
            __builtin_prefetch(&bound->owned_inline->set->inline_style);
        } else {
            read_ahead_lines(&bound->attrs.get(), sizeof(Attrs));
        }
        if (!node) continue;
        if (node->view_style) read_ahead_lines(node->view_style.get(), sizeof(::kiv_core::style::ViewStyle));
        if (node->patch) read_ahead_lines(node->patch.get(), sizeof(::kiv_core::style::StylePatch));
        if (node->has_extras()) __builtin_prefetch(&node->extras());
    }
}

}  // namespace

void apply_patches(Core& core, std::span<views::Patch> patches) {
    const size_t n = patches.size();
    const auto window = [&](size_t at) { return patches.subspan(at, std::min(READ_AHEAD, n - at)); };
    if (n > 1) {
        read_ahead(core, window(0), Ahead::Records);
        read_ahead(core, window(0), Ahead::Pointed);
        if (READ_AHEAD < n) read_ahead(core, window(READ_AHEAD), Ahead::Records);
    }
    for (size_t at = 0; at < n; at += READ_AHEAD) {
        if (at + 2 * READ_AHEAD < n) read_ahead(core, window(at + 2 * READ_AHEAD), Ahead::Records);
        if (at + READ_AHEAD < n) read_ahead(core, window(at + READ_AHEAD), Ahead::Pointed);
        for (views::Patch& patch : window(at)) apply_patch(core, std::move(patch));
    }
}

void apply_patch(Core& core, views::Patch patch) {
    Components& c = core.comps();
    std::visit(
        [&](auto&& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, views::patch::Text>) {
                Instance* inst = c.instance(p.owner);
                if (!inst) return;
                views::BoundNode* found = inst->bound.find(p.node);
                if (!found || found->binding != p.binding) return;
                views::BoundNode& b = *found;
                if (!b.text || shows_text(core, b.text, p.text)) return;
                emit(core, ops::op::SetText{b.text, p.text});
            } else if constexpr (std::is_same_v<T, views::patch::Attrs>) {
                apply_attrs_patch(core, std::move(p));
            } else if constexpr (std::is_same_v<T, views::patch::Style>) {
                apply_style_patch(core, std::move(p));
            } else if constexpr (std::is_same_v<T, views::patch::ListLayout>) {
                auto it = c.list_configs.find(p.node);
                if (it == c.list_configs.end()) return;
                element::builder::ListConfig old = std::exchange(it->second, std::move(p.config));
                std::vector<ops::Prop> changes;
                element::builder::ListConfig::changes(it->second, old, changes);
                for (ops::Prop& prop : changes)
                    emit(core, ops::op::SetProp{p.node, std::make_shared<const ops::Prop>(std::move(prop))});
            } else if constexpr (std::is_same_v<T, views::patch::NestedStyle>) {
                if (!c.instance(p.node)) return;
                core.set_user(p.node, p.style.is_empty() ? nullptr : c.lowered(p.style));
            } else if constexpr (std::is_same_v<T, views::patch::NestedAttrs>) {
                if (!c.instance(p.node)) return;
                core.set_given(p.node, std::move(*p.attrs));
            } else if constexpr (std::is_same_v<T, views::patch::Region>) {
                reconcile_region(core, p.region, std::move(p.elements), p.splice);
                // What the new entries kept of the replaced run has moved to their owner by now.
                if (p.retired) p.retired->dispose();
            }
            else if constexpr (std::is_same_v<T, views::patch::VirtualList>) {
                core.apply_virtual_rows(p.node, p.count, std::move(p.keys));
            } else if constexpr (std::is_same_v<T, views::patch::InlineStyle>) {
                apply_inline_style_patch(core, std::move(p));
            }
        },
        std::move(patch));
}

}  // namespace kiv_core::core::components
