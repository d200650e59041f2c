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

kiv_core::element::Decoded<ScrollbarTarget> target_from_js(kiv_core::element::JsIn v) {
    if (v.is_nullish()) return ScrollbarTarget::none();
    auto node = kiv_core::element::value::from_js<kiv_core::element::value::NodeRef>(v);
    if (!node) return tl::make_unexpected(std::move(node.error()));
    return ScrollbarTarget::node(node->id);
}

namespace {

// The row of the prop naming the scroll view: no type text, decoded by `target_from_js`.
kiv_core::element::component::PropSpec scroll_target_row(const char* name) {
    kiv_core::element::component::PropSpec row;
    row.name = name;
    row.decode = [](kiv_core::element::JsIn in)
        -> tl::expected<kiv_core::element::call::AnyValue, kiv_core::element::PropError> {
        auto target = target_from_js(in);
        if (!target) return tl::make_unexpected(std::move(target.error()));
        return kiv_core::element::call::AnyValue::of<ScrollbarTarget>(std::move(*target));
    };
    return row;
}

}  // namespace

KIV_PROPS_DEFINE(ScrollbarProps, KIV_SCROLLBAR_PROPS)

}  // namespace kiv_base::scrollbar
