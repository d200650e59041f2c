#pragma once
// The progress bar: how far a task has come as a percentage, or that it is under way with no
// measure (indeterminate). Outside character cells it is a bare track holding an indicator whose
// width follows the value; its whole look comes from the classes and styles its owner passes. In
// character cells it draws one line of box-drawing glyphs, with a moving block while indeterminate.
// In every idiom its root is an accessibility element of the role "progressbar", valued 0 to 100.

#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_base::progress {

using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;

#define KIV_PROGRESS_PROPS(X)                                                                         \
    X(value, value, "value", float, 0.0f, "")                                                         \
    X(value, indeterminate, "indeterminate", bool, false, "")                                         \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, track_class, "trackClass", std::optional<SharedString>, std::nullopt, "")                \
    X(value, track_style, "trackStyle", Style, Style{}, "")                                           \
    X(value, indicator_class, "indicatorClass", std::optional<SharedString>, std::nullopt, "")        \
    X(value, indicator_style, "indicatorStyle", Style, Style{}, "")                                   \
    X(children, children, "children")

struct ProgressProps {
    KIV_PROPS_RECORD(ProgressProps, KIV_PROGRESS_PROPS)
};

// The value as a percentage: NaN and values below 0 are 0, values above 100 are 100.
float percent(float value);
// The character-cell bar of `cells` glyphs: the determinate fill for a value, rounded half away
// from zero.
std::string determinate_bar(size_t cells, float value);
// The indeterminate bar at an animation phase: a block of up to four cells moving left to right.
std::string indeterminate_bar(size_t cells, size_t phase);

struct Progress {
    using Props = ProgressProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::progress::Progress";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::progress
