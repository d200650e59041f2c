#include "kiv-core/element/builder/interfaces.h"
#include "kiv-core/element/builder/inline_binder.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/element/animated/node.h"
#include "kiv-core/style/patch.h"

#include <algorithm>

namespace kiv_core::element::builder::detail {

namespace {

using namespace ops;
// The node props, not the element props of kiv_core::element::prop.
namespace prop = ops::prop;
using ::kiv_core::style::StyleDecl;
using ::kiv_core::style::TransformEntry;

// A fixed value is stored now; a function becomes a binder that stores its value at every
// resolution, after whatever was stored or bound before it.
template <typename T, typename Set>
void set_attr(ElNode& n, Reactive<T> source, Set set) {
    if (const T* fixed = source.fixed()) {
        set(n.attrs.mut(), *fixed);
        return;
    }
    auto closure = *source.closure();
    n.binders.push_back(std::make_shared<const std::function<void(Attrs&)>>(
        [closure, set](Attrs& a) { set(a, (*closure)()); }));
}

// The same for a node property, kept at most once per kind in the property list.
template <typename T, typename Make>
void set_prop(ElNode& n, Reactive<T> source, Make make) {
    set_attr<T>(n, std::move(source), [make](Attrs& a, const T& v) { host::set_in(a.props, Prop(make(v))); });
}

PatchSetter state_setter(uint16_t state) {
    return [state](Attrs& a, PatchRef patch) {
        switch (state) {
        case style::state::SELECTED:
            host::set_in(a.props, Prop(prop::SelectedStyle{std::move(patch)}));
            break;
        case style::state::CHECKED: host::set_in(a.props, Prop(prop::CheckedStyle{std::move(patch)})); break;
        case style::state::INDETERMINATE:
            host::set_in(a.props, Prop(prop::IndeterminateStyle{std::move(patch)}));
            break;
        case style::state::EXPANDED:
            host::set_in(a.props, Prop(prop::ExpandedStyle{std::move(patch)}));
            break;
        case style::state::PRESSED: host::set_in(a.props, Prop(prop::PressedStyle{std::move(patch)})); break;
        default: break;
        }
    };
}

style::Variant own(uint16_t state) {
    style::Variant v;
    v.states = state;
    return v;
}

}  // namespace

void inline_style(ElNode& n, const Style& style) {
    apply_style(n, style, style::Variant{}, inline_style_setter());
}

void bound_inline_style(ElNode& n, StyleGetter getter, bool always_bound) {
    apply_bound_inline_style(n, std::move(getter), always_bound);
}

void app_class(ElNode& n, Reactive<std::optional<SharedString>> value) {
    set_attr<std::optional<SharedString>>(
        n, std::move(value), [](Attrs& a, const std::optional<SharedString>& v) { a.app_class = v; });
}

void selectable(ElNode& n, Reactive<bool> value) {
    set_attr<bool>(n, std::move(value), [](Attrs& a, bool v) { a.selectable = v; });
}

void bind_live(ElNode& n, ::kiv_core::style::StyleKey key, std::optional<LiveNode> live) {
    if (!live || !*live) return;
    n.attrs.mut().decls.emplace_back(StyleDecl::bind((*live)->id(), ::kiv_core::style::live_slot(key)),
                                     std::move(*live));
}

void bind_live_transform(ElNode& n, uint8_t part, std::optional<LiveNode> live) {
    if (!live || !*live) return;
    // The scale parts start from 1, every other part from 0; the node's value replaces it.
    const float base = (part >= 2 && part <= 4) ? 1.0f : 0.0f;
    TransformEntry entry{static_cast<transform::TransformKind>(part), base, (*live)->id()};
    n.attrs.mut().decls.emplace_back(StyleDecl::transform_op(entry), std::move(*live));
}

void disabled(ElNode& n, Reactive<bool> value) {
    set_attr<bool>(n, std::move(value), [](Attrs& a, bool v) {
        a.disabled = v;
        a.accessibility_state.disabled = v;
    });
}

void project_state(ElNode& n, uint16_t bit, Reactive<bool> value) {
    set_attr<bool>(n, std::move(value), [bit](Attrs& a, bool v) {
        a.projected_states = v ? uint16_t(a.projected_states | bit) : uint16_t(a.projected_states & ~bit);
    });
}

void project_data(ElNode& n, SharedString name, Reactive<bool> value) {
    set_attr<bool>(n, std::move(value), [name = std::move(name)](Attrs& a, bool v) {
        auto& list = a.projected_data;
        auto at = std::lower_bound(list.begin(), list.end(), name);
        const bool present = at != list.end() && *at == name;
        if (v && !present) list.insert(at, name);
        if (!v && present) list.erase(at);
    });
}

void focusable(ElNode& n, Reactive<bool> value) {
    set_prop<bool>(n, std::move(value), [](bool v) { return prop::Focusable{v}; });
}

void hit_slop(ElNode& n, Reactive<geometry::Edges<geometry::Points>> value) {
    set_prop<geometry::Edges<geometry::Points>>(
        n, std::move(value), [](const geometry::Edges<geometry::Points>& e) {
            return prop::HitSlop{EdgeValues{e.top.value, e.right.value, e.bottom.value, e.left.value}};
        });
}

void test_id(ElNode& n, std::string_view id) {
    host::set_in(n.attrs.mut().props, Prop(prop::TestId{SharedString(id)}));
}

void link_href(ElNode& n, Reactive<std::optional<SharedString>> value) {
    set_prop<std::optional<SharedString>>(
        n, std::move(value), [](const std::optional<SharedString>& v) { return prop::LinkHref{v}; });
}

void pan_values(ElNode& n, std::optional<LiveNode> x, std::optional<LiveNode> y) {
    PanValues values;
    auto take = [&](std::optional<LiveNode>& node, std::optional<AnimatedRef>& ref) {
        if (!node || !*node) return;
        ref = AnimatedRef{(*node)->id(), 0};
        n.attrs.mut().live.push_back(std::move(*node));
    };
    take(x, values.x);
    take(y, values.y);
    host::set_in(n.attrs.mut().props, Prop(prop::Pan{values}));
}

void state_refinement(ElNode& n, uint16_t state, const Fill& fill) {
    style::StyleRefinement fresh;
    fill(fresh);
    n.style.extend_as(own(state), std::move(fresh));
}

void state_style(ElNode& n, uint16_t state, StyleGetter getter) {
    apply_bound_style(n, std::move(getter), own(state), state_setter(state));
}

void state_style(ElNode& n, uint16_t state, const Style& style) {
    apply_style(n, style, own(state), state_setter(state));
}

void label(ElNode& n, Reactive<std::optional<SharedString>> value) {
    set_attr<std::optional<SharedString>>(
        n, std::move(value), [](Attrs& a, const std::optional<SharedString>& v) { a.label = v; });
}

void hint(ElNode& n, Reactive<SharedString> value) {
    set_attr<SharedString>(n, std::move(value), [](Attrs& a, const SharedString& v) { a.hint = v; });
}

void role(ElNode& n, Reactive<AccessibilityRole> value) {
    set_attr<AccessibilityRole>(n, std::move(value), [](Attrs& a, AccessibilityRole v) { a.role = v; });
}

void accessible(ElNode& n, Reactive<bool> value) {
    set_attr<bool>(n, std::move(value), [](Attrs& a, bool v) { a.accessible = v; });
}

void accessibility_state(ElNode& n, Reactive<AccessibilityState> value) {
    set_attr<AccessibilityState>(n, std::move(value),
                                 [](Attrs& a, const AccessibilityState& v) { a.accessibility_state = v; });
}

void accessibility_value(ElNode& n, Reactive<std::optional<AccessibilityValue>> value) {
    set_attr<std::optional<AccessibilityValue>>(
        n, std::move(value),
        [](Attrs& a, const std::optional<AccessibilityValue>& v) { a.accessibility_value = v; });
}

void accessibility_level(ElNode& n, Reactive<uint32_t> value) {
    set_prop<uint32_t>(n, std::move(value), [](uint32_t level) {
        std::optional<uint32_t> v;
        if (level != 0) v = level;
        return prop::Accessibility{AccessibilityProp(accessibility_prop::Level{v})};
    });
}

void accessibility_elements_hidden(ElNode& n, Reactive<bool> value) {
    set_prop<bool>(n, std::move(value), [](bool v) {
        return prop::Accessibility{AccessibilityProp(accessibility_prop::ElementsHidden{v})};
    });
}

void append_child(ElNode& n, ElNode child) {
    // Most elements have a handful of children, appended one at a time: up to four the list grows
    // by one, so that a row of three children holds no unused element slot (a description is large
    // and every row of a long list keeps its tree until it is reconciled); longer lists double.
    if (n.children.size() == n.children.capacity() && n.children.size() < 4)
        n.children.reserve(n.children.size() + 1);
    if (n.tag == Tag::Text && std::holds_alternative<kind::Native>(n.kind))
        n.children.push_back(span(std::move(child)));
    else
        n.children.push_back(std::move(child));
}

void children_each(ElNode& n, EachChildFn render) {
    ElNode each;
    each.kind = kind::EachChild{std::move(render)};
    n.children.push_back(std::move(each));
}

void slot(ElNode& n, std::optional<std::string_view> name) {
    if (!name) return;
    n.children.push_back(Slot{SharedString(*name)}.element());
}

}  // namespace kiv_core::element::builder::detail
