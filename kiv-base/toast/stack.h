#pragma once
// The stack that lays out a set of toasts, its children, oldest first. Collapsed, the newest stands
// in front at full size and the older ones peek out behind it, each shifted and narrowed a little
// more, only the first few visible; while the pointer is over it or a finger touches it, it expands
// into a list of every toast with a gap between, and reports "expandedChange". With `closeOnEscape`
// an Escape while it holds toasts reports "cancel". In character cells it has no geometry: the newest
// toast shows in the shared status line while the stack holds that line.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/toast/manager.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kiv_base::toast {

using kiv_core::element::builder::ElNode;

// Which edge the toasts are pinned to, and so which way older ones move.
enum class Anchor : uint8_t {
    TopLeft = 0,
    TopCenter = 1,
    TopRight = 2,
    BottomLeft = 3,
    BottomCenter = 4,
    BottomRight = 5,
    LeftCenter = 6,
    RightCenter = 7,
};

bool bottom_edge(Anchor anchor);

#define KIV_TOAST_STACK_PROPS(X)                                  \
    X(value, motion, "motion", ToastMotion, ToastMotion{}, "")    \
    X(value, placement, "placement", Anchor, Anchor::TopRight, "") \
    X(value, close_on_escape, "closeOnEscape", bool, true, "")    \
    X(children, children, "children")

struct ToastStackProps {
    KIV_PROPS_RECORD(ToastStackProps, KIV_TOAST_STACK_PROPS)
};

// "expandedChange" with the new state, or "cancel".
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_TOAST_STACK_EVENTS(X)                                                         \
    X(ExpandedChange, expanded_change, "expandedChange", "", "event", ((bool, expanded)), \
      (put, "expanded", expanded))                                                        \
    X(Cancel, cancel, "cancel", "void", "value", ())

struct ToastStackEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(ToastStackEvent, KIV_TOAST_STACK_EVENTS)
    Kind kind = Kind::Cancel;
    bool expanded = false;
};

// Where one toast of the stack goes: its vertical offset, its horizontal scale and whether it shows.
struct StackTarget {
    float y = 0;
    float scale = 1;
    bool visible = true;
    bool operator==(const StackTarget&) const = default;
};

// The toasts' heights in child order with their sums from each toast to the newest, so that every
// toast finds the height of those in front of it at once.
struct StackHeights {
    std::vector<float> heights;
    // after[i]: the sum of heights[i + 1 ..].
    std::vector<float> after;
    bool operator==(const StackHeights&) const = default;
};
StackHeights stack_heights(std::vector<float> heights);

// The target of the toast at `index` of `count`; the heights are cut or padded to `count`. The
// collapsed scale stops at 0, however deep a visible toast stands.
StackTarget stack_target(const ToastMotion& motion, Anchor anchor, bool expanded, size_t index, size_t count,
                         const StackHeights& heights);
// The stack's own height, collapsed or expanded.
float stack_height(const ToastMotion& motion, bool expanded, const StackHeights& heights);

struct ToastStack {
    using Props = ToastStackProps;
    using Event = ToastStackEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::toast::stack::ToastStack";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::toast

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::toast::Anchor> {
    // One of the eight placements, exactly as written.
    static Decoded<kiv_base::toast::Anchor> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
