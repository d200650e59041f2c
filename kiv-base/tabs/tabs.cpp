#include "kiv-base/tabs/tabs.h"

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/follow_target.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace kiv_base::tabs {

namespace {

// The least column gap that the character-cell layout lays out as two columns.
constexpr float TWO_COLUMN_GAP = 24.0f;


namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
namespace builder = kiv_core::element::builder;
using kiv_core::element::builder::View;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::AccessibilityState;
using kiv_core::style::StyleKey;

void emit_press(uint32_t emitter) { reactive::emit(emitter, std::make_unique<TabEvent>()); }

}  // namespace

KIV_PROPS_DEFINE(TabsProps, KIV_TABS_PROPS)

KIV_PROPS_DEFINE(TabProps, KIV_TAB_PROPS)

KIV_EVENTS_DEFINE(TabEvent, KIV_TAB_EVENTS)

std::optional<kiv_core::ops::LayoutTransition> indicator_transition(bool reduce_motion) {
    if (reduce_motion) return std::nullopt;
    kiv_core::ops::Spring spring;
    spring.stiffness = 503.5512f;
    spring.damping = 38.147911f;
    spring.mass = 1.0f;
    return kiv_core::ops::LayoutTransition::spring(spring);
}

ElNode indicator(const roving::Roving& ring, Prop<std::optional<SharedString>> classes, Prop<Style> style) {
    View mark;
    mark.absolute();
    mark.pointer_events(kiv_core::props::PointerEvents::None);
    mark.style_when([ring] { return !ring.current().has_value(); },
                    [](kiv_core::element::style::StyleRefinement& r) { setters::keyword(r, StyleKey::Display, "none"); });
    // The followed element is read at every run, so the indicator moves when the selection does and
    // when the selected tab leaves the ring.
    mark.node().bind_attr<std::optional<ElementRef>>(
        reactive::Reactive<std::optional<ElementRef>>(
            std::make_shared<std::function<std::optional<ElementRef>()>>([ring] { return ring.current(); })),
        [](builder::Attrs& attrs, std::optional<ElementRef> target) {
            std::shared_ptr<const kiv_core::element::FollowTarget> follow;
            if (target)
                if (auto at = target->target())
                    follow = std::make_shared<const kiv_core::element::FollowTarget>(
                        kiv_core::element::element_ref::FollowTarget{*at});
            builder::host::set_in(attrs.props, kiv_core::ops::Prop(kiv_core::ops::prop::Follow{follow}));
        });
    mark.node().bind_attr<std::optional<kiv_core::ops::LayoutTransition>>(
        reactive::Reactive<std::optional<kiv_core::ops::LayoutTransition>>(
            std::make_shared<std::function<std::optional<kiv_core::ops::LayoutTransition>()>>(
                [] { return indicator_transition(ambient::reduce_motion()); })),
        [](builder::Attrs& attrs, std::optional<kiv_core::ops::LayoutTransition> transition) {
            builder::host::set_in(attrs.props,
                                  kiv_core::ops::Prop(kiv_core::ops::prop::FollowTransition{std::move(transition)}));
        });
    return std::move(mark).accessibility_elements_hidden(true).app_class(classes).inline_style(style);
}

ElNode Tabs::view(Props& props, uint32_t) {
    const roving::Roving ring = roving::Roving::make(roving::BarKind::tabs());
    reactive::provide_context(TabsContext{ring});
    const bool cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    View list;
    if (cells) {
        // Tabs two cells apart. The cell layout reads gaps on the graphical scale, not by the cell's
        // width: a column gap gives two columns only from 24 points on, more than two narrow cells
        // measure. So the gap is the width of two cells, raised to what the layout reads as two.
        list.flex_row();
        const float two_cells = std::max(ambient::measure_text("", "00"), TWO_COLUMN_GAP);
        setters::length(list.node().style, StyleKey::ColumnGap,
                        reactive::Reactive<kiv_core::geometry::Length>(
                            kiv_core::geometry::Length(kiv_core::geometry::Points(two_cells))));
    }
    const auto classes = props.indicator_class;
    const auto style = props.indicator_style;
    auto shown = [cells, classes, style] {
        if (cells) return false;
        if (classes.get()) return true;
        return !(style.get() == Style{});
    };
    return std::move(list)
        .role(AccessibilityRole::Tablist)
        .child(kiv_core::element::flow::when(shown, [ring, classes, style] { return indicator(ring, classes, style); }))
        .child(props.children);
}

ElNode Tab::view(Props& props, uint32_t emitter) {
    const auto ref = ambient::element_ref();
    std::optional<roving::Member> member;
    if (const auto list = reactive::use_context<TabsContext>())
        member = list->ring.register_member(ref, props.selected, props.disabled, [emitter] { emit_press(emitter); });
    const Prop<bool> selected = props.selected;
    const Prop<bool> disabled = props.disabled;
    return roving::member(View(), ref, member)
        .disabled(disabled)
        .role(AccessibilityRole::Tab)
        .optional_label(props.accessibility_label)
        .accessibility_state([selected, disabled] {
            AccessibilityState state;
            state.selected = selected.get();
            // The whole state replaces the one the disabled flag set: it says so again.
            state.disabled = disabled.get();
            return state;
        })
        .selected_style(props.selected_style)
        .on_press([emitter] { emit_press(emitter); })
        .child(props.children);
}

}  // namespace kiv_base::tabs
