// The visible parts of an accordion item: its heading, its trigger and its panel.

#include "kiv-base/accordion/accordion.h"

#include "kiv-base/collapsible/collapsible.h"
#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"

namespace kiv_base::accordion {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::View;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::reactive::Signal;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::AccessibilityState;
using kiv_core::style::StyleKey;

// The item around a part, or a closed, enabled stand-in that ignores presses.
ItemContext item_or_closed() {
    if (auto item = reactive::use_context<ItemContext>()) return *item;
    return ItemContext{nullptr, reactive::computed([] { return false; }), reactive::computed([] { return false; })};
}

bool in_cells() { return ambient::idiom() == kiv_core::platform::Idiom::Terminal; }

// The trigger's lead in cells: a closed or an open disclosure mark.
constexpr std::string_view CLOSED_LEAD = "\u25B8 ";
constexpr std::string_view OPEN_LEAD = "\u25BE ";
// A panel's content stands two cells in, under its trigger's label.
constexpr std::string_view PANEL_LEAD = "  ";

}  // namespace

KIV_PROPS_DEFINE(AccordionHeaderProps, KIV_ACCORDION_HEADER_PROPS)
KIV_PROPS_DEFINE(AccordionTriggerProps, KIV_ACCORDION_TRIGGER_PROPS)
KIV_PROPS_DEFINE(AccordionPanelProps, KIV_ACCORDION_PANEL_PROPS)

ElNode AccordionHeader::view(Props& props, uint32_t) {
    // The level goes to accessibility as given, unclamped.
    return View().role(AccessibilityRole::Header).accessibility_level(props.level).child(props.children).into_element();
}

ElNode AccordionTrigger::view(Props& props, uint32_t) {
    const ItemContext item = item_or_closed();
    const Memo<bool> open = item.open;
    const auto toggle = item.toggle;
    View trigger = View()
                       .disabled(item.disabled)
                       .optional_label(props.accessibility_label)
                       .accessibility_state([open] {
                           AccessibilityState state;
                           state.expanded = open.get();
                           return state;
                       })
                       .expanded_style(props.expanded_style)
                       .on_press([toggle] {
                           if (toggle) (*toggle)();
                       });
    if (!in_cells()) return std::move(trigger).child(props.children).into_element();
    ElNode label = View().flex_row().gap(1).child(props.children).into_element();
    return std::move(trigger)
        .child(terminal::after_lead(
            [open] { return SharedString(open.get() ? OPEN_LEAD : CLOSED_LEAD); }, std::move(label)))
        .into_element();
}

ElNode AccordionPanel::view(Props& props, uint32_t) {
    const ItemContext item = item_or_closed();
    const Memo<bool> open = item.open;
    const ElementRef ref = kiv_core::element::ambient::element_ref();
    const Prop<bool> reveal = props.reveal;
    const Prop<bool> keep = props.keep_mounted;
    const Signal<bool> present =
        collapsible::follow_open(reactive::reactive_of<bool>(open), reactive::reactive_of<bool>(reveal), ref);
    const auto children = props.children;
    ElNode content =
        flow::when([present, keep] { return present.get() || keep.get(); }, [children] { return kiv_core::element::prop::into_element(children); })
            .into_element();
    View panel = View()
                     .role(AccessibilityRole::Region)
                     .optional_label(props.accessibility_label)
                     .accessibility_elements_hidden([open] { return !open.get(); })
                     .style_with([reveal, open, present](kiv_core::element::style::StyleRefinement& r) {
                         if (!reveal.get()) {
                             if (!open.get()) setters::keyword(r, StyleKey::Display, "none");
                             return;
                         }
                         setters::keyword(r, StyleKey::Overflow, "hidden");
                         if (open.get()) return;
                         setters::length(r, StyleKey::Height, kiv_core::geometry::Length(kiv_core::geometry::Points(0)));
                         if (!present.get()) setters::keyword(r, StyleKey::Visibility, "hidden");
                     });
    ElNode element = in_cells() ? std::move(panel).child(terminal::after_lead(SharedString(PANEL_LEAD), std::move(content))).into_element()
                                : std::move(panel).child(std::move(content)).into_element();
    bind_ref(element, ref);
    return element;
}

}  // namespace kiv_base::accordion
