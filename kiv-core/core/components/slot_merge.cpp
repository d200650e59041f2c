#include "kiv-core/core/components/slot_merge.h"

#include <algorithm>

namespace kiv_core::core::components::slots {

namespace {

namespace prop = ops::prop;
namespace aprop = ops::accessibility_prop;
namespace nprop = ops::native_prop;

template <typename T>
const std::optional<T>& either(const std::optional<T>& slot, const std::optional<T>& own) {
    return slot ? slot : own;
}

// Moves the pass-through fields of `from` into `to`.
void take_passed(Attrs& to, const Attrs& from) {
    to.props = from.props;
    to.label = from.label;
    to.hint = from.hint;
    to.description = from.description;
    to.accessible = from.accessible;
    to.role = from.role;
    to.accessibility_state = from.accessibility_state;
    to.accessibility_value = from.accessibility_value;
    to.builder_flag = from.builder_flag;
    to.disabled = from.disabled;
    to.projected_states = from.projected_states;
    to.projected_data = from.projected_data;
    to.target = from.target;
}

void take_kept(Attrs& to, const Attrs& from) {
    to.inline_style = from.inline_style;
    to.decls = from.decls;
    // Live animated nodes drive the element's own declarations, so they stay with them: passed
    // alone, applying either half would send the node an inline style without its declarations.
    to.live = from.live;
    to.src = from.src;
    to.app_class = from.app_class;
    to.drawing = from.drawing;
    to.window = from.window;
    to.render_place = from.render_place;
    to.builder_edges = from.builder_edges;
    to.builder_edges_second = from.builder_edges_second;
    to.selectable = from.selectable;
    to.builder_toggle = from.builder_toggle;
}

bool named(const ops::Prop& p) {
    return ops::get_if<prop::ComponentProp>(&p) || ops::get_if<prop::ComponentNumber>(&p) ||
           ops::get_if<prop::HostedProp>(&p);
}

}  // namespace

std::pair<Attrs, Attrs> split(const Attrs& attrs) {
    std::pair<Attrs, Attrs> out;
    take_kept(out.first, attrs);
    take_passed(out.second, attrs);
    return out;
}

Attrs merged(const Attrs& own, const Attrs& slot) {
    Attrs out;
    out.props = slot.props;
    for (const ops::Prop& p : own.props) {
        bool hidden = false;
        for (const ops::Prop& s : slot.props)
            if (element::builder::host::same_kind(s, p)) {
                hidden = true;
                break;
            }
        if (!hidden) out.props.push_back(p);
    }
    out.label = either(slot.label, own.label);
    out.hint = either(slot.hint, own.hint);
    out.description = either(slot.description, own.description);
    out.accessible = either(slot.accessible, own.accessible);
    out.role = slot.role != ops::AccessibilityRole::None ? slot.role : own.role;

    const ops::AccessibilityState& s = slot.accessibility_state;
    const ops::AccessibilityState& o = own.accessibility_state;
    ops::AccessibilityState& st = out.accessibility_state;
    st.disabled = s.disabled || o.disabled;
    st.selected = s.selected || o.selected;
    st.busy = s.busy || o.busy;
    st.has_popup = s.has_popup || o.has_popup;
    st.invalid = s.invalid || o.invalid;
    st.expanded = either(s.expanded, o.expanded);
    st.checked = either(s.checked, o.checked);
    st.pressed = either(s.pressed, o.pressed);
    st.current = either(s.current, o.current);

    out.accessibility_value = either(slot.accessibility_value, own.accessibility_value);
    out.builder_flag = slot.builder_flag != 0 ? slot.builder_flag : own.builder_flag;
    out.disabled = slot.disabled || own.disabled;
    out.projected_states = static_cast<uint16_t>(slot.projected_states | own.projected_states);

    out.projected_data = slot.projected_data;
    out.projected_data.insert(out.projected_data.end(), own.projected_data.begin(), own.projected_data.end());
    std::sort(out.projected_data.begin(), out.projected_data.end(),
              [](const element::SharedString& a, const element::SharedString& b) { return a.view() < b.view(); });
    out.projected_data.erase(std::unique(out.projected_data.begin(), out.projected_data.end(),
                                         [](const element::SharedString& a, const element::SharedString& b) {
                                             return a.view() == b.view();
                                         }),
                             out.projected_data.end());

    out.target = slot.target;
    return out;
}

bool absorb(Attrs& passed, const ops::Prop& p) {
    if (auto* a = ops::get_if<prop::Accessibility>(&p)) {
        const ops::AccessibilityProp& ap = a->value;
        if (auto* v = ops::get_if<aprop::Accessible>(&ap)) {
            passed.accessible = v->value;
            return true;
        }
        if (auto* v = ops::get_if<aprop::Label>(&ap)) {
            passed.label = v->value;
            return true;
        }
        if (auto* v = ops::get_if<aprop::Hint>(&ap)) {
            passed.hint = v->value;
            return true;
        }
        if (auto* v = ops::get_if<aprop::Description>(&ap)) {
            passed.description = v->value;
            return true;
        }
        if (auto* v = ops::get_if<aprop::Role>(&ap)) {
            passed.role = v->value;
            return true;
        }
        if (auto* v = ops::get_if<aprop::State>(&ap)) {
            passed.accessibility_state = v->value;
            return true;
        }
        if (auto* v = ops::get_if<aprop::Value>(&ap)) {
            passed.accessibility_value = v->value;
            return true;
        }
        // Live regions, actions, levels and the rest pass like any other property.
    } else if (auto* v = ops::get_if<prop::PointerEventsOverride>(&p)) {
        passed.builder_flag = v->value;
        return true;
    } else if (auto* v = ops::get_if<prop::ProjectedStates>(&p)) {
        passed.projected_states = v->value;
        return true;
    } else if (auto* v = ops::get_if<prop::ProjectedData>(&p)) {
        passed.projected_data = v->value;
        return true;
    } else if (auto* n = ops::get_if<prop::Native>(&p)) {
        if (auto* d = ops::get_if<nprop::Disabled>(&n->value)) {
            passed.disabled = d->value;
            return true;
        }
    }
    // A property that cannot be reset would stay on the target after the slot leaves it.
    if (!named(p) && !p.reset()) return false;
    element::builder::host::set_in(passed.props, p);
    return true;
}

}  // namespace kiv_core::core::components::slots
