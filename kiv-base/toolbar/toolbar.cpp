#include "kiv-base/toolbar/toolbar.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/value.h"
#include "kiv-core/geometry/js_value.h"

#include <memory>
#include <utility>

namespace kiv_base::toolbar {

namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::SharedString;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::ops::AccessibilityRole;

bool opens_row(float x, float cell) { return x < 2 * cell; }

KIV_PROPS_DEFINE(ToolbarProps, KIV_TOOLBAR_PROPS)

builder::ElNode Toolbar::view(Props& props, uint32_t) {
    // The axis is taken once: a toolbar keeps the keys and the direction it was built with.
    const Axis axis = props.axis.get_untracked();
    roving::provide_bar(roving::Bar{roving::Roving::make(roving::BarKind::toolbar(axis)),
                                    std::make_shared<std::optional<roving::OpenFn>>(), props.disabled,
                                    axis == Axis::Vertical ? roving::VERTICAL : roving::HORIZONTAL});
    return builder::View()
        .when(axis == Axis::Horizontal, [](builder::View v) { return std::move(v).flex_row(); })
        .role(AccessibilityRole::Toolbar)
        .optional_label(props.accessibility_label)
        .child(props.children);
}

KIV_PROPS_DEFINE(ToolbarGroupProps, KIV_TOOLBAR_GROUP_PROPS)

builder::ElNode ToolbarGroup::view(Props& props, uint32_t) {
    const std::optional<uint8_t> orientation = roving::nested_bar(props.disabled);
    return builder::View()
        .when(orientation == roving::HORIZONTAL, [](builder::View v) { return std::move(v).flex_row(); })
        .role(AccessibilityRole::Group)
        .optional_label(props.accessibility_label)
        .child(props.children);
}

builder::ElNode ToolbarSeparator::view(Props&, uint32_t) {
    const std::optional<roving::Bar> bar = roving::current_bar();
    const bool across = bar && bar->orientation == roving::VERTICAL;
    builder::View view = builder::View().focusable(false);
    if (ambient::idiom() != kiv_core::platform::Idiom::Terminal) return view;
    auto border = [] { return theme::current()->border; };
    if (across)
        return std::move(view)
            .min_h(terminal::line_height())
            .child(terminal::line_colored(&terminal::rule, kiv_core::element::reactive::Reactive<AdaptiveColor>(
                                                                std::make_shared<std::function<AdaptiveColor()>>(border))));
    // A rule that opens a row of the toolbar (its bar wrapped) keeps its cell but is not drawn.
    const auto at_row_start = reactive::Signal<bool>::new_(false);
    return std::move(view)
        .min_w(terminal::cell_width())
        .on_layout([at_row_start](const kiv_core::geometry::Bounds<kiv_core::geometry::Points>& bounds) {
            const bool opens = opens_row(bounds.origin.x.value, terminal::cell_width());
            if (at_row_start.get_untracked() != opens) at_row_start.set(opens);
        })
        .style_when(at_row_start,
                    [](kiv_core::element::style::StyleRefinement& r) {
                        kiv_core::element::style::setters::keyword(r, kiv_core::style::StyleKey::Visibility, "hidden");
                    })
        .child(builder::Text(SharedString("\u2502")).text_color(border));
}

}  // namespace kiv_base::toolbar
