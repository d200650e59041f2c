#pragma once
// What a scrollbar is told: which scroll view it follows, its direction, when it shows (its mode),
// how it comes and goes (its motion), the shortest thumb it draws, and the thumb's look and the
// bar's label. The small value types here are shared by the bar, its controller and the scrollbar
// theme of the built-in bars.

#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/value.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_base::scrollbar {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using kiv_core::geometry::Axis;
using kiv_core::geometry::Points;

// The scroll view a bar follows: none, a native element reference (looked up when needed), or a
// node a script named.
struct ScrollbarTarget {
    std::variant<std::monostate, kiv_core::element::element_ref::ElementRef, kiv_core::element::value::NodeRef>
        value;

    static ScrollbarTarget none() { return {}; }
    static ScrollbarTarget element(kiv_core::element::element_ref::ElementRef ref) { return {std::move(ref)}; }
    static ScrollbarTarget node(uint32_t id) { return {kiv_core::element::value::NodeRef{id}}; }
    bool operator==(const ScrollbarTarget&) const = default;
};

// When a bar shows: while the view scrolls, also under the pointer, or always.
enum class ScrollbarMode : uint8_t { Scrolling = 0, Hover = 1, Always = 2 };

// How a bar comes in: it fades, or it slides in across its thickness while it fades.
enum class ScrollbarEntrance : uint8_t { Fade = 0, SlideAndFade = 1 };

// A bar's timing, in milliseconds: how long it stays after the last activity, and how long it
// takes to come and to go; and its entrances.
struct ScrollbarMotion {
    double idle = 2000.0;
    double enter = 0.0;
    double exit = 0.0;
    ScrollbarEntrance entrance = ScrollbarEntrance::Fade;
    ScrollbarEntrance thumb_hover_entrance = ScrollbarEntrance::Fade;
    bool operator==(const ScrollbarMotion&) const = default;
};

inline constexpr float DEFAULT_MIN_THUMB = 48.0f;

// `axis` is read once, when the bar's view is made.
#define KIV_SCROLLBAR_PROPS(X)                                                               \
    X(custom, scroll, "scroll", ScrollbarTarget, ScrollbarTarget::none(), scroll_target_row) \
    X(value, axis, "axis", Axis, Axis::Vertical, "")                                         \
    X(value, mode, "mode", ScrollbarMode, ScrollbarMode::Scrolling, "")                      \
    X(value, motion, "motion", ScrollbarMotion, ScrollbarMotion{}, "")                       \
    X(value, min_thumb_length, "minThumbLength", Points, Points(DEFAULT_MIN_THUMB), "")      \
    X(value, thumb_class, "thumbClass", std::optional<SharedString>, std::nullopt, "")       \
    X(value, thumb_style, "thumbStyle", Style, Style{}, "")                                  \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "")

struct ScrollbarProps {
    KIV_PROPS_RECORD(ScrollbarProps, KIV_SCROLLBAR_PROPS)
};

}  // namespace kiv_base::scrollbar

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::scrollbar::ScrollbarMode> {
    static Decoded<kiv_base::scrollbar::ScrollbarMode> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::scrollbar::ScrollbarEntrance> {
    static Decoded<kiv_base::scrollbar::ScrollbarEntrance> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::scrollbar::ScrollbarMotion> {
    static Decoded<kiv_base::scrollbar::ScrollbarMotion> from_js(JsIn v);
};

}  // namespace kiv_core::element::value

namespace kiv_base::scrollbar {

// The decoder of a prop naming a scroll view: null or undefined for none, else a node.
kiv_core::element::Decoded<ScrollbarTarget> target_from_js(kiv_core::element::JsIn v);

}  // namespace kiv_base::scrollbar
