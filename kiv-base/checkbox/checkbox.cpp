#include "kiv-base/checkbox/checkbox.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/terminal/terminal.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/choices.h"

#include <memory>

namespace kiv_base::checkbox {

namespace {

using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::prop::set_held;
using kiv_core::ops::AccessibilityRole;

}  // namespace

std::vector<PropSpec> CheckboxProps::spec(kiv_core::element::component::TsTypes&) {
    return {
        prop_rows::value<bool>("boolean", "checked"),
        prop_rows::value<bool>("boolean", "indeterminate"),
        prop_rows::value<bool>("boolean", "disabled"),
        prop_rows::value<Style>("Style", "checkedStyle"),
        prop_rows::value<Style>("Style", "indeterminateStyle"),
        prop_rows::value<std::optional<SharedString>>("string", "accessibilityLabel"),
        prop_rows::value<std::optional<AccessibilityRole>>("AccessibilityRole", "role"),
        prop_rows::value<Insets>("Insets", "hitSlop"),
        prop_rows::value<std::optional<SharedString>>("string", "indicatorClass"),
        prop_rows::value<Style>("Style", "indicatorStyle"),
        prop_rows::element("indicator", PropKind::Slot),
        prop_rows::element("children", PropKind::Children),
    };
}

CheckboxProps CheckboxProps::initial() {
    return CheckboxProps{Prop<bool>(false),
                         Prop<bool>(false),
                         Prop<bool>(false),
                         Prop<Style>(Style{}),
                         Prop<Style>(Style{}),
                         Prop<std::optional<SharedString>>(std::nullopt),
                         Prop<std::optional<AccessibilityRole>>(std::nullopt),
                         Prop<Insets>(Insets{}),
                         Prop<std::optional<SharedString>>(std::nullopt),
                         Prop<Style>(Style{}),
                         Prop<std::optional<Slot>>(std::nullopt),
                         Prop<Children>(Children{})};
}

tl::expected<bool, kiv_core::element::PropError> CheckboxProps::set(
    std::string_view name, std::optional<kiv_core::element::call::AnyValue> value) {
    const auto no = [] { return false; };
    const auto none = [] { return std::nullopt; };
    const auto empty = [] { return Style{}; };
    if (name == "checked") return set_held(checked, std::move(value), name, no);
    if (name == "indeterminate") return set_held(indeterminate, std::move(value), name, no);
    if (name == "disabled") return set_held(disabled, std::move(value), name, no);
    if (name == "checkedStyle") return set_held(checked_style, std::move(value), name, empty);
    if (name == "indeterminateStyle") return set_held(indeterminate_style, std::move(value), name, empty);
    if (name == "accessibilityLabel") return set_held(accessibility_label, std::move(value), name, none);
    if (name == "role") return set_held(role, std::move(value), name, none);
    if (name == "hitSlop") return set_held(hit_slop, std::move(value), name, [] { return Insets{}; });
    if (name == "indicatorClass") return set_held(indicator_class, std::move(value), name, none);
    if (name == "indicatorStyle") return set_held(indicator_style, std::move(value), name, empty);
    return tl::make_unexpected(kiv_core::element::component::unknown_prop(name));
}

bool CheckboxProps::set_slot(std::string_view name, std::optional<Slot> slot) {
    if (name != "indicator") return false;
    return indicator.set(std::move(slot));
}

void CheckboxProps::set_children(bool present) { children.set(Children{present}); }

CheckboxProps CheckboxProps::held() const {
    return CheckboxProps{checked.hold(),
                         indeterminate.hold(),
                         disabled.hold(),
                         checked_style.hold(),
                         indeterminate_style.hold(),
                         accessibility_label.hold(),
                         role.hold(),
                         hit_slop.hold(),
                         indicator_class.hold(),
                         indicator_style.hold(),
                         indicator.hold(),
                         children.hold()};
}

void CheckboxProps::update_from(const CheckboxProps& newer) {
    checked.update_from(newer.checked);
    indeterminate.update_from(newer.indeterminate);
    disabled.update_from(newer.disabled);
    checked_style.update_from(newer.checked_style);
    indeterminate_style.update_from(newer.indeterminate_style);
    accessibility_label.update_from(newer.accessibility_label);
    role.update_from(newer.role);
    hit_slop.update_from(newer.hit_slop);
    indicator_class.update_from(newer.indicator_class);
    indicator_style.update_from(newer.indicator_style);
    indicator.update_from(newer.indicator);
    children.update_from(newer.children);
}

std::vector<EventSpec> CheckboxEvent::spec(kiv_core::element::component::TsTypes&) {
    return {EventSpec{"{ checked: boolean }", "change", "value", ""}};
}

tl::expected<kiv_core::element::js::JsOwned, std::string> CheckboxEvent::data_js(
    const kiv_core::element::js::JsHost& host) const {
    auto made = host.json(kiv_core::element::Json{{"checked", checked}});
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

ElNode Checkbox::view(Props& props, uint32_t emitter) {
    using kiv_core::element::builder::View;
    namespace flow = kiv_core::element::flow;
    const bool cells = kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const auto checked = props.checked;
    const auto indeterminate = props.indeterminate;
    const auto role = props.role;
    const auto indicator = props.indicator;

    auto root = View()
                    .disabled(props.disabled)
                    .role([role] { return role.get().value_or(AccessibilityRole::Checkbox); })
                    .optional_label(props.accessibility_label)
                    .accessibility_state([checked, indeterminate] {
                        kiv_core::ops::AccessibilityState state;
                        state.checked = indeterminate.get() ? uint8_t(2) : uint8_t(checked.get() ? 1 : 0);
                        return state;
                    })
                    .checked_style(props.checked_style)
                    .indeterminate_style(props.indeterminate_style)
                    .hit_slop(props.hit_slop)
                    // In character cells the mark and the label stand in a row.
                    .when(cells, [](View v) { return std::move(v).flex_row(); })
                    .on_press([checked, indeterminate, emitter] {
                        // The mixed state always proposes checked.
                        const bool proposed = indeterminate.get_untracked() || !checked.get_untracked();
                        kiv_core::element::reactive::emit(emitter, std::make_unique<CheckboxEvent>(proposed));
                    });

    ElNode mark;
    if (cells) {
        // The kit's check mark stands where the indicator box would.
        mark = terminal::mark_view([checked, indeterminate]() -> const terminal::Mark& {
            return terminal::box_mark(checked.get(), indeterminate.get());
        });
    } else {
        // Checked shows only outside the mixed state.
        auto checked_shown = [checked, indeterminate] { return checked.get() && !indeterminate.get(); };
        mark = View()
                   .project_checked(checked_shown)
                   .project_indeterminate(indeterminate)
                   .project_disabled(props.disabled)
                   .app_class(props.indicator_class)
                   .inline_style(props.indicator_style)
                   .child(flow::dynamic(flow::render_fn([indicator] {
                       flow::Elements placed;
                       if (const auto slot = indicator.get()) placed.push_back(slot->element());
                       return placed;
                   })));
    }
    return std::move(root)
        .child(std::move(mark))
        .child(terminal::beside_mark(cells, kiv_core::element::prop::into_element(props.children)));
}

}  // namespace kiv_base::checkbox
