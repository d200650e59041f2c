#include "kiv-base/switch/switch.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/terminal/terminal.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/keywords.h"

#include <memory>

namespace kiv_base::switch_ {

namespace {

using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::prop::set_held;

}  // namespace

std::vector<PropSpec> SwitchProps::spec(kiv_core::element::component::TsTypes&) {
    return {
        prop_rows::value<bool>("boolean", "checked"),
        prop_rows::value<bool>("boolean", "disabled"),
        prop_rows::value<Style>("Style", "checkedStyle"),
        prop_rows::value<std::optional<SharedString>>("string", "accessibilityLabel"),
        prop_rows::value<Insets>("Insets", "hitSlop"),
        prop_rows::value<std::optional<SharedString>>("string", "trackClass"),
        prop_rows::value<Style>("Style", "trackStyle"),
        prop_rows::value<std::optional<SharedString>>("string", "thumbClass"),
        prop_rows::value<Style>("Style", "thumbStyle"),
        prop_rows::element("children", PropKind::Children),
    };
}

SwitchProps SwitchProps::initial() {
    return SwitchProps{Prop<bool>(false),      Prop<bool>(false),
                       Prop<Style>(Style{}),   Prop<std::optional<SharedString>>(std::nullopt),
                       Prop<Insets>(Insets{}), Prop<std::optional<SharedString>>(std::nullopt),
                       Prop<Style>(Style{}),   Prop<std::optional<SharedString>>(std::nullopt),
                       Prop<Style>(Style{}),   Prop<Children>(Children{})};
}

tl::expected<bool, kiv_core::element::PropError> SwitchProps::set(
    std::string_view name, std::optional<kiv_core::element::call::AnyValue> value) {
    const auto no = [] { return false; };
    const auto none = [] { return std::nullopt; };
    const auto empty = [] { return Style{}; };
    if (name == "checked") return set_held(checked, std::move(value), name, no);
    if (name == "disabled") return set_held(disabled, std::move(value), name, no);
    if (name == "checkedStyle") return set_held(checked_style, std::move(value), name, empty);
    if (name == "accessibilityLabel") return set_held(accessibility_label, std::move(value), name, none);
    if (name == "hitSlop") return set_held(hit_slop, std::move(value), name, [] { return Insets{}; });
    if (name == "trackClass") return set_held(track_class, std::move(value), name, none);
    if (name == "trackStyle") return set_held(track_style, std::move(value), name, empty);
    if (name == "thumbClass") return set_held(thumb_class, std::move(value), name, none);
    if (name == "thumbStyle") return set_held(thumb_style, std::move(value), name, empty);
    return tl::make_unexpected(kiv_core::element::component::unknown_prop(name));
}

void SwitchProps::set_children(bool present) { children.set(Children{present}); }

SwitchProps SwitchProps::held() const {
    return SwitchProps{
        checked.hold(),     disabled.hold(),    checked_style.hold(), accessibility_label.hold(),
        hit_slop.hold(),    track_class.hold(), track_style.hold(),   thumb_class.hold(),
        thumb_style.hold(), children.hold()};
}

void SwitchProps::update_from(const SwitchProps& newer) {
    checked.update_from(newer.checked);
    disabled.update_from(newer.disabled);
    checked_style.update_from(newer.checked_style);
    accessibility_label.update_from(newer.accessibility_label);
    hit_slop.update_from(newer.hit_slop);
    track_class.update_from(newer.track_class);
    track_style.update_from(newer.track_style);
    thumb_class.update_from(newer.thumb_class);
    thumb_style.update_from(newer.thumb_style);
    children.update_from(newer.children);
}

std::vector<EventSpec> SwitchEvent::spec(kiv_core::element::component::TsTypes&) {
    return {EventSpec{"{ checked: boolean }", "change", "value", ""}};
}

tl::expected<kiv_core::element::js::JsOwned, std::string> SwitchEvent::data_js(
    const kiv_core::element::js::JsHost& host) const {
    auto made = host.json(kiv_core::element::Json{{"checked", checked}});
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

ElNode Switch::view(Props& props, uint32_t emitter) {
    using kiv_core::element::builder::View;
    const bool cells = kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const auto checked = props.checked;

    ElNode mark;
    if (cells) {
        // The check box's mark stands where the track would.
        mark = terminal::mark_view(
            [checked]() -> const terminal::Mark& { return terminal::box_mark(checked.get()); });
    } else {
        auto thumb = View()
                         .project_checked(props.checked)
                         .project_disabled(props.disabled)
                         .app_class(props.thumb_class)
                         .inline_style(props.thumb_style);
        mark = View()
                   .project_checked(props.checked)
                   .project_disabled(props.disabled)
                   .app_class(props.track_class)
                   .inline_style(props.track_style)
                   .child(std::move(thumb));
    }

    return View()
        .disabled(props.disabled)
        .role(kiv_core::ops::AccessibilityRole::Switch)
        .optional_label(props.accessibility_label)
        .accessibility_state([checked] {
            kiv_core::ops::AccessibilityState state;
            state.checked = uint8_t(checked.get() ? 1 : 0);
            return state;
        })
        .checked_style(props.checked_style)
        .hit_slop(props.hit_slop)
        // In character cells the mark and the label stand in a row.
        .when(cells, [](View v) { return std::move(v).flex_row(); })
        .on_press([checked, emitter] {
            kiv_core::element::reactive::emit(emitter,
                                              std::make_unique<SwitchEvent>(!checked.get_untracked()));
        })
        .child(std::move(mark))
        .child(terminal::beside_mark(cells, kiv_core::element::prop::into_element(props.children)));
}

}  // namespace kiv_base::switch_
