#pragma once
// The parts the anchored popups share (the hover card, the popover, the tooltip, the menus): the
// trigger slot as placed and the state it reports, the overlay placed beside its anchor and
// dressed by the popup's presence, the dismissals the overlay hears, a height kept within the room
// the engine found, and where focus goes once a popup has closed.

#include "kiv-base/kit/popup/open_state.h"
#include "kiv-base/kit/popup/presence.h"
#include "kiv-base/kit/popup/reason.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/ops/keywords.h"

#include <functional>
#include <optional>
#include <utility>

namespace kiv_core::element::builder {
class SlotElement;
}
namespace kiv_core::element::events {
struct OverlayPosition;
}
namespace kiv_core::element::host {
class Overlay;
}
namespace kiv_core::ops {
struct AccessibilityState;
}
namespace kiv_base::roving {
struct Bar;
}

namespace kiv_base::popup {

using kiv_core::element::builder::ElNode;
using kiv_core::element::host::Overlay;
using kiv_core::element::reactive::Reactive;

// Where an anchored popup sits beside its anchor.
struct Placing {
    Reactive<kiv_core::ops::Placement> placement;
    Reactive<kiv_core::ops::Align> align;
    Reactive<float> offset;
    Reactive<float> margin;

    // From any reactive forms: values, props, closures.
    template <class P, class A, class O, class M>
    static Placing of(P&& placement, A&& align, O&& offset, M&& margin) {
        using kiv_core::element::reactive::reactive_of;
        return Placing{reactive_of<kiv_core::ops::Placement>(std::forward<P>(placement)),
                       reactive_of<kiv_core::ops::Align>(std::forward<A>(align)),
                       reactive_of<float>(std::forward<O>(offset)),
                       reactive_of<float>(std::forward<M>(margin))};
    }
};

// What a popup's trigger reports: that it opens a popup, and whether that is open. Tracked.
std::function<kiv_core::ops::AccessibilityState()> trigger_state(OpenState open);

// The component's trigger slot as placed: dressed by `dress`, then the bar's trigger inside a bar
// or a ring member of its own elsewhere, with `ref` on it; nothing while the slot is empty.
ElNode trigger_slot(
    Prop<std::optional<kiv_core::element::builder::Slot>> trigger, ElementRef ref,
    const std::optional<roving::Bar>& bar,
    std::function<kiv_core::element::builder::SlotElement(kiv_core::element::builder::SlotElement)> dress);

// `overlay` placed by `placing` and dressed by `presence`: the popup's looks, and its element.
Overlay presented(Overlay overlay, const Placing& placing, const PopupPresence& presence);

// `overlay` hearing the user's dismissals: a press outside it, and the escape key ("cancel").
Overlay dismissed_by(Overlay overlay, std::function<void(OpenChangeReason)> dismiss);

// `overlay` never taller than the room the engine found for it (the window's height until it has
// said); `placed`, when given, hears each placement too.
Overlay within_room(Overlay overlay,
                    std::function<void(const kiv_core::element::events::OverlayPosition&)> placed = {});

// Why the popup was asked to close during its current visit, for where focus goes once it has
// closed: a press outside leaves focus where the press put it, any other close gives it back to
// the trigger.
struct CloseReason {
    Stored<std::optional<OpenChangeReason>> latest;

    static CloseReason make();
    void note(OpenChangeReason why) const;
    // Gives focus back to `trigger` when the popup closes (by `open_fn`, tracked) while focus is
    // inside it, unless a press outside closed it.
    void focus_back(const PopupPresence& presence, std::function<bool()> open_fn, ElementRef trigger) const;
    // The opening and closing reports (see `lifecycle`), each visit starting with no reason noted.
    void reports(std::function<bool()> open_fn, std::function<void()> on_open,
                 std::function<void()> on_close) const;
};

}  // namespace kiv_base::popup
