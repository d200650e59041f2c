#pragma once
// How the engine's built-in scroll bars look and behave: one look for vertical bars and one for
// horizontal bars, plus the mode, motion and shortest thumb every built-in bar uses; and the
// script module "Scrollbar" whose `setTheme` installs the built-in bars with a theme, or removes
// them. A theme travels between a script call, the engine and a bar as a shared value.

#include "kiv-base/scrollbar/props.h"

#include "kiv-core/element/module.h"

#include <optional>
#include <span>
#include <string_view>

namespace kiv_base::scrollbar {

// The look of one bar.
struct ScrollbarLook {
    std::optional<SharedString> class_;
    Style style;
    std::optional<SharedString> thumb_class;
    Style thumb_style;
    std::optional<SharedString> accessibility_label;
    bool operator==(const ScrollbarLook&) const = default;
};

struct ScrollbarTheme {
    // With no look for an axis, scroll views get no built-in bar along it.
    std::optional<ScrollbarLook> vertical;
    std::optional<ScrollbarLook> horizontal;
    ScrollbarMotion motion;
    Points min_thumb_length = Points(DEFAULT_MIN_THUMB);
    ScrollbarMode mode = ScrollbarMode::Scrolling;
    bool operator==(const ScrollbarTheme&) const = default;
};

// The script module "Scrollbar".
struct ScrollbarModule {
    static constexpr std::string_view NAME = "Scrollbar";
    static constexpr std::string_view TYPE_PATH = "kiv_base::scrollbar::ScrollbarModule";
    static constexpr std::string_view DOC = "";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const kiv_core::element::module::Function FUNCTIONS[1];
    static constexpr std::span<const kiv_core::element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_base::scrollbar

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::scrollbar::ScrollbarLook> {
    static Decoded<kiv_base::scrollbar::ScrollbarLook> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::scrollbar::ScrollbarTheme> {
    static Decoded<kiv_base::scrollbar::ScrollbarTheme> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
