#include "kiv-base/scrollbar/theme.h"

#include "kiv-base/scrollbar/view_scrollbar.h"

#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/thrown.h"
#include "kiv-core/geometry/js_value.h"

namespace kiv_core::element::value {

using kiv_base::scrollbar::ScrollbarLook;
using kiv_base::scrollbar::ScrollbarTheme;

namespace {

// Reads an optional field into `into` when it is present and neither null nor undefined.
template <class T, class Into>
std::optional<PropError> read_field(JsIn object, std::string_view name, Into& into) {
    auto field = object_field<T>(object, name, false);
    if (!field) return std::move(field.error());
    if (*field) into = std::move(**field);
    return std::nullopt;
}

}  // namespace

Decoded<ScrollbarLook> JsValue<ScrollbarLook>::from_js(JsIn v) {
    if (v.kind() != js::JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    ScrollbarLook look;
    if (auto e = read_field<SharedString>(v, "class", look.class_)) return tl::make_unexpected(std::move(*e));
    if (auto e = read_field<builder::Style>(v, "style", look.style)) return tl::make_unexpected(std::move(*e));
    if (auto e = read_field<SharedString>(v, "thumbClass", look.thumb_class))
        return tl::make_unexpected(std::move(*e));
    if (auto e = read_field<builder::Style>(v, "thumbStyle", look.thumb_style))
        return tl::make_unexpected(std::move(*e));
    if (auto e = read_field<SharedString>(v, "accessibilityLabel", look.accessibility_label))
        return tl::make_unexpected(std::move(*e));
    return look;
}

Decoded<ScrollbarTheme> JsValue<ScrollbarTheme>::from_js(JsIn v) {
    if (v.kind() != js::JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    ScrollbarTheme theme;
    if (auto e = read_field<kiv_base::scrollbar::ScrollbarMode>(v, "mode", theme.mode))
        return tl::make_unexpected(std::move(*e));
    if (auto e = read_field<kiv_base::scrollbar::ScrollbarMotion>(v, "motion", theme.motion))
        return tl::make_unexpected(std::move(*e));
    if (auto e = read_field<geometry::Points>(v, "minThumbLength", theme.min_thumb_length))
        return tl::make_unexpected(std::move(*e));
    if (auto e = read_field<ScrollbarLook>(v, "vertical", theme.vertical)) return tl::make_unexpected(std::move(*e));
    if (auto e = read_field<ScrollbarLook>(v, "horizontal", theme.horizontal))
        return tl::make_unexpected(std::move(*e));
    return theme;
}

}  // namespace kiv_core::element::value

namespace kiv_base::scrollbar {

namespace {

namespace module = kiv_core::element::module;
using kiv_core::element::Thrown;

// `Scrollbar.setTheme(theme)`: a theme installs the built-in bars with it; none (null, undefined or
// left out) removes the installed one. A theme that does not decode changes nothing.
tl::expected<module::NativeOperation, Thrown> set_theme(const kiv_core::element::js::JsHost& host) {
    const kiv_core::element::JsIn arg = host.in(host.arg(0));
    std::optional<ScrollbarTheme> theme;
    if (!arg.is_nullish()) {
        auto decoded = kiv_core::element::value::from_js<ScrollbarTheme>(arg);
        if (!decoded)
            return tl::make_unexpected(
                kiv_core::element::class_::bad_arg(std::move(decoded.error()), "Scrollbar.setTheme", "theme"));
        theme = std::move(*decoded);
    }
    return module::NativeOperation([theme = std::move(theme)](module::ModuleCx& cx) -> module::CallResult {
        std::optional<kiv_core::element::call::AnyValue> value;
        if (theme) value = kiv_core::element::call::AnyValue::of<ScrollbarTheme>(*theme);
        cx.set_builtin_scrollbars(&built_in, std::move(value));
        return kiv_core::element::call::to_js_nothing();
    });
}

constexpr module::ArgDecl SET_THEME_ARGS[] = {{"theme", module::no_type, true}};

}  // namespace

const module::Function ScrollbarModule::FUNCTIONS[1] = {
    {module::NativeOp{set_theme}, "setTheme", "", SET_THEME_ARGS, nullptr, {}, nullptr, false},
};

}  // namespace kiv_base::scrollbar
