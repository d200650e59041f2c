#pragma once
// A disclosure that always shows its children and shows its `content` slot only while `open` is
// true. It is controlled and emits nothing: whatever opens it sets the prop. With `reveal` on, the
// content's height springs open and shut, and the content stays mounted until the close has run.
//
// `follow_open` is the timing behind it (the accordion's panel uses it too): it turns an open flag
// into a "present" flag, the flag that says whether the content must be mounted now.

#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/ops/values.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::collapsible {

using kiv_core::element::builder::ElNode;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Reactive;
using kiv_core::element::reactive::Signal;

#define KIV_COLLAPSIBLE_PROPS(X)                     \
    X(value, open, "open", bool, false, "boolean")     \
    X(value, reveal, "reveal", bool, false, "boolean") \
    X(slot, content, "content")                        \
    X(children, children, "children")

struct CollapsibleProps {
    KIV_PROPS_RECORD(CollapsibleProps, KIV_COLLAPSIBLE_PROPS)
};

struct Collapsible {
    using Props = CollapsibleProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::collapsible::Collapsible";
    static ElNode view(Props& props, uint32_t emitter);
};

// The reveal spring: stiffness 1218.4697, damping 69.81317, mass 1 (critically damped, an undamped
// period of 0.18 s), settling in 264.5 ms.
kiv_core::ops::LayoutTransition reveal_spring();
// The layout animation a reveal asks for: the spring for views that appear, change and go.
kiv_core::ops::LayoutAnimation reveal_animation();
// How long a close keeps the content: the spring's run time in whole milliseconds (264).
uint32_t reveal_close_ms();

// The present flag for an open flag, under the current owner. It starts as `open` is now and
// follows each change of `open` (the only thing it tracks): at once, unless `reveal` is on and
// motion is not reduced (both read at the change); then `target` is asked to animate its next
// layout, an open is present at once and a close stays present for the spring's run time, unless
// `open` changes again meanwhile. A change cancels the timer of the one before it, so at most one
// close is pending however often `open` flips.
Signal<bool> follow_open(Reactive<bool> open, Reactive<bool> reveal, ElementRef target);

}  // namespace kiv_base::collapsible
