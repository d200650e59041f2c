// Attribute and style application: compare the new values with the ones the record holds and send
// only what changed.

#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/events/intercept.h"
#include "kiv-core/core/windows/window_command.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/classes/class_list.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/style.h"

#include <cctype>

namespace kiv_core::core::components {

namespace {

bool same_patch(const std::shared_ptr<const ::kiv_core::style::StylePatch>& a,
                const std::shared_ptr<const ::kiv_core::style::StylePatch>& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

// Whether the live declarations match, each with its node. The nodes an element only keeps alive
// (a drawing's animated numbers) are no part of its style: a canvas that records new numbers sends
// its drawing and bindings, not its inline style again.
bool same_live(const element::builder::Attrs& a, const element::builder::Attrs& b) {
    if (a.decls.size() != b.decls.size()) return false;
    for (size_t i = 0; i < a.decls.size(); ++i)
        if (!(a.decls[i].first == b.decls[i].first) || a.decls[i].second != b.decls[i].second) return false;
    return true;
}

bool blank(const SharedString& text) {
    for (char ch : text.view())
        if (!std::isspace(static_cast<unsigned char>(ch))) return false;
    return true;
}

}  // namespace

// The inline style op of an element: its patch's declarations, then its live declarations.
ops::op::SetStyle inline_style(uint32_t id, const element::builder::Attrs& attrs,
                               const ::kiv_core::style::StylePatch* base) {
    auto style = std::make_shared<::kiv_core::style::Style>();
    auto patch = std::make_shared<::kiv_core::style::StylePatch>();
    if (attrs.inline_style)
        for (const auto& decl : attrs.inline_style->decls()) (void)patch->push(*style, decl);
    for (const auto& [decl, node] : attrs.decls) (void)patch->push(*style, decl);
    if (base)
        for (const auto& decl : base->decls()) (void)patch->push(*style, decl);
    return ops::op::SetStyle{id, std::move(patch), std::move(style)};
}

bool same_inline_style(const element::builder::Attrs& a, const element::builder::Attrs& b) {
    return same_patch(a.inline_style, b.inline_style) && same_live(a, b);
}

bool blank_class(const std::optional<SharedString>& text) { return !text || blank(*text); }

void apply_render_place(Core& core, uint32_t id, const element::renderer::RenderAt& fresh,
                        const element::renderer::RenderAt& old) {
    if (!fresh && !old) return;
    if (fresh && old && element::renderer::same_place(fresh, old)) return;
    views::Renders& r = core.comps().renders;
    if (!fresh) {
        core.forget_render_place(id);
        return;
    }
    views::RenderSlotKey slot = views::slot_key_of(*fresh);
    if (old && old->owner == fresh->owner && old->slot().view() == fresh->slot().view()) {
        // The same slot shows another value: the place stays where it stands among the slot's.
        r.places[id] = fresh;
        r.pending.push_back(std::move(slot));
        return;
    }
    if (old) core.forget_render_place(id);
    r.places[id] = fresh;
    std::vector<uint32_t>& places = r.slots[slot].places;
    std::erase(places, id);
    places.push_back(id);
    r.pending.push_back(std::move(slot));
}

void show_classes(Core& core, uint32_t id, const ClassListRef& lowered, const ClassListRef& extra) {
    // The further classes (the application's class string, often long and given to many elements
    // alike) stay one shared layer under the element's own.
    ClassListRef applied = core.layered_classes(lowered, extra);
    auto k = core.key(id);
    if (!k) return;
    // Restyling from it is what makes layout and drawing see the element's styles.
    core.set_class_list(*k, std::move(applied));
}

}  // namespace kiv_core::core::components

namespace kiv_core::core {

using element::builder::Attrs;
using element::style::StyleRefinement;

void Core::apply_attrs_over(uint32_t id, const Attrs& fresh, const Attrs& old) {
    components::apply_attrs_with(*this, id, fresh, old, nullptr);
}

void components::apply_attrs_with(Core& core, uint32_t id, const Attrs& fresh, const Attrs& old,
                                  const ::kiv_core::style::StylePatch* base) {
    Components& c = core.comps();
    if (old.target && old.target != fresh.target && old.target->node && *old.target->node == id) *old.target->node = 0;
    if (fresh.target && fresh.target->node) *fresh.target->node = id;

    apply_render_place(core, id, fresh.render_place, old.render_place);

    c.scratch_props.clear();
    Attrs::changes(fresh, old, c.scratch_props);
    for (ops::Prop& prop : c.scratch_props)
        emit(core, ops::op::SetProp{id, std::make_shared<const ops::Prop>(std::move(prop))});
    c.scratch_props.clear();

    if (!same_inline_style(fresh, old)) {
        ops::op::SetStyle inline_op = inline_style(id, fresh, base);
        // script hosts: a style a script gave the node that hosts the component stays on top.
        add_host_style(core, id, inline_op);
        // end script hosts
        emit(core, std::move(inline_op));
    }

    // The drawing is immutable once recorded: the node shares it rather than copying every operation.
    if (fresh.drawing && (!old.drawing || (fresh.drawing != old.drawing && !(*fresh.drawing == *old.drawing))))
        emit(core, ops::op::Draw{id, fresh.drawing});

    apply_window_options(core, id, fresh.window, old.window);
}

Core::ClassListPair Core::apply_el_styles(uint32_t id, const StyleRefinement& fresh, const StyleRefinement& old,
                                          ClassListPair old_lists, const std::optional<element::SharedString>& app_class,
                                          std::shared_ptr<const ::kiv_core::classes::ClassList> user) {
    components::Components& c = comps();
    if (!components::blank_class(app_class)) {
        // The class string's list (with the user classes over it) is what the element adds to its
        // own; the class engine keeps one list per string, so an unchanged string sends nothing.
        // A token change resolves the string again from the record kept here.
        ClassListPair lists =
            apply_styles(id, fresh, old, std::move(old_lists), merge_user(app_class_list(*app_class), user));
        c.app_classes[id] = components::Components::AppClass{*app_class, lists.first, std::move(user)};
        return lists;
    }
    if (!c.app_classes.empty()) c.app_classes.erase(id);
    return apply_styles(id, fresh, old, std::move(old_lists), std::move(user));
}

Core::ClassListPair Core::apply_styles(uint32_t id, const StyleRefinement& fresh, const StyleRefinement& old,
                                       ClassListPair old_lists, std::shared_ptr<const ::kiv_core::classes::ClassList> extra) {
    components::Components& c = comps();
    std::shared_ptr<const ::kiv_core::classes::ClassList> lowered;
    if (fresh == old)
        lowered = old_lists.first;
    else if (!fresh.is_empty())
        lowered = c.lowered(fresh);
    if (lowered == old_lists.first && extra == old_lists.second) return {std::move(lowered), std::move(extra)};
    components::show_classes(*this, id, lowered, extra);
    return {std::move(lowered), std::move(extra)};
}

}  // namespace kiv_core::core
