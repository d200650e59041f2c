#include "kiv-base/scrollbar/props.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/js.h"
#include "kiv-core/geometry/js_value.h"

namespace kiv_core::element::value {

using kiv_base::scrollbar::ScrollbarEntrance;
using kiv_base::scrollbar::ScrollbarMode;
using kiv_base::scrollbar::ScrollbarMotion;

Decoded<ScrollbarMode> JsValue<ScrollbarMode>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "scrolling") return ScrollbarMode::Scrolling;
        if (*s == "hover") return ScrollbarMode::Hover;
        if (*s == "always") return ScrollbarMode::Always;
    }
    return tl::make_unexpected(v.expected(R"(one of "scrolling" | "hover" | "always")"));
}

Decoded<ScrollbarEntrance> JsValue<ScrollbarEntrance>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "fade") return ScrollbarEntrance::Fade;
        if (*s == "slideAndFade") return ScrollbarEntrance::SlideAndFade;
    }
    return tl::make_unexpected(v.expected(R"(one of "fade" | "slideAndFade")"));
}

Decoded<ScrollbarMotion> JsValue<ScrollbarMotion>::from_js(JsIn v) {
    if (v.kind() != js::JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    ScrollbarMotion motion;
    // Numbers keep whatever sign and size they come with: the controller reads a negative idle
    // time as none and a non-positive duration as a jump.
    auto number = [&](std::string_view name, double& into) -> std::optional<PropError> {
        auto field = object_field<double>(v, name, false);
        if (!field) return std::move(field.error());
        if (*field) into = **field;
        return std::nullopt;
    };
    auto entrance = [&](std::string_view name, ScrollbarEntrance& into) -> std::optional<PropError> {
        auto field = object_field<ScrollbarEntrance>(v, name, false);
        if (!field) return std::move(field.error());
        if (*field) into = **field;
        return std::nullopt;
    };
    if (auto e = number("idle", motion.idle)) return tl::make_unexpected(std::move(*e));
    if (auto e = number("enter", motion.enter)) return tl::make_unexpected(std::move(*e));
    if (auto e = number("exit", motion.exit)) return tl::make_unexpected(std::move(*e));
    if (auto e = entrance("entrance", motion.entrance)) return tl::make_unexpected(std::move(*e));
    if (auto e = entrance("thumbHoverEntrance", motion.thumb_hover_entrance))
        return tl::make_unexpected(std::move(*e));
    return motion;
}

}  // namespace kiv_core::element::value

namespace kiv_base::scrollbar {

namespace {

using kiv_core::element::component::PropSpec;
using kiv_core::element::prop::set_held;

}  // namespace

kiv_core::element::Decoded<ScrollbarTarget> target_from_js(kiv_core::element::JsIn v) {
    if (v.is_nullish()) return ScrollbarTarget::none();
    auto node = kiv_core::element::value::from_js<kiv_core::element::value::NodeRef>(v);
    if (!node) return tl::make_unexpected(std::move(node.error()));
    return ScrollbarTarget::node(node->id);
}

std::vector<PropSpec> ScrollbarProps::spec(kiv_core::element::component::TsTypes&) {
    PropSpec scroll;
    scroll.name = "scroll";
    scroll.decode = [](kiv_core::element::JsIn in)
        -> tl::expected<kiv_core::element::call::AnyValue, kiv_core::element::PropError> {
        auto target = target_from_js(in);
        if (!target) return tl::make_unexpected(std::move(target.error()));
        return kiv_core::element::call::AnyValue::of<ScrollbarTarget>(std::move(*target));
    };
    return {
        std::move(scroll),
        prop_rows::value<Axis>("", "axis"),
        prop_rows::value<ScrollbarMode>("", "mode"),
        prop_rows::value<ScrollbarMotion>("", "motion"),
        prop_rows::value<Points>("", "minThumbLength"),
        prop_rows::value<std::optional<SharedString>>("", "thumbClass"),
        prop_rows::value<Style>("", "thumbStyle"),
        prop_rows::value<std::optional<SharedString>>("", "accessibilityLabel"),
    };
}

ScrollbarProps ScrollbarProps::initial() {
    return ScrollbarProps{Prop<ScrollbarTarget>(ScrollbarTarget::none()),
                          Prop<Axis>(Axis::Vertical),
                          Prop<ScrollbarMode>(ScrollbarMode::Scrolling),
                          Prop<ScrollbarMotion>(ScrollbarMotion{}),
                          Prop<Points>(Points(DEFAULT_MIN_THUMB)),
                          Prop<std::optional<SharedString>>(std::nullopt),
                          Prop<Style>(Style{}),
                          Prop<std::optional<SharedString>>(std::nullopt)};
}

tl::expected<bool, kiv_core::element::PropError> ScrollbarProps::set(
    std::string_view name, std::optional<kiv_core::element::call::AnyValue> value) {
    const auto none = [] { return std::nullopt; };
    if (name == "scroll") return set_held(scroll, std::move(value), name, [] { return ScrollbarTarget::none(); });
    if (name == "axis") return set_held(axis, std::move(value), name, [] { return Axis::Vertical; });
    if (name == "mode") return set_held(mode, std::move(value), name, [] { return ScrollbarMode::Scrolling; });
    if (name == "motion") return set_held(motion, std::move(value), name, [] { return ScrollbarMotion{}; });
    if (name == "minThumbLength")
        return set_held(min_thumb_length, std::move(value), name, [] { return Points(DEFAULT_MIN_THUMB); });
    if (name == "thumbClass") return set_held(thumb_class, std::move(value), name, none);
    if (name == "thumbStyle") return set_held(thumb_style, std::move(value), name, [] { return Style{}; });
    if (name == "accessibilityLabel") return set_held(accessibility_label, std::move(value), name, none);
    return tl::make_unexpected(kiv_core::element::component::unknown_prop(name));
}

ScrollbarProps ScrollbarProps::held() const {
    return ScrollbarProps{scroll.hold(),           axis.hold(),        mode.hold(),
                          motion.hold(),           min_thumb_length.hold(), thumb_class.hold(),
                          thumb_style.hold(),      accessibility_label.hold()};
}

void ScrollbarProps::update_from(const ScrollbarProps& newer) {
    scroll.update_from(newer.scroll);
    axis.update_from(newer.axis);
    mode.update_from(newer.mode);
    motion.update_from(newer.motion);
    min_thumb_length.update_from(newer.min_thumb_length);
    thumb_class.update_from(newer.thumb_class);
    thumb_style.update_from(newer.thumb_style);
    accessibility_label.update_from(newer.accessibility_label);
}

}  // namespace kiv_base::scrollbar
