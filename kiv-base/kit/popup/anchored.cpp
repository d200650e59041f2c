#include "kiv-base/kit/popup/anchored.h"

#include "kiv-base/kit/popup/lifecycle.h"
#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/lib/bind_ref.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"

namespace kiv_base::popup {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace events = kiv_core::element::events;
namespace flow = kiv_core::element::flow;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::ops::EventKind;

std::function<kiv_core::ops::AccessibilityState()> trigger_state(OpenState open) {
    return [open] {
        kiv_core::ops::AccessibilityState s;
        s.has_popup = true;
        s.expanded = open.get();
        return s;
    };
}

ElNode trigger_slot(Prop<std::optional<builder::Slot>> trigger, ElementRef ref,
                    const std::optional<roving::Bar>& bar,
                    std::function<builder::SlotElement(builder::SlotElement)> dress) {
    return flow::dynamic(flow::render_fn([trigger, ref, bar, dress] {
        flow::Elements out;
        const auto slot = trigger.get();
        if (!slot) return out;
        builder::SlotElement element = dress(builder::SlotElement(*slot));
        if (bar)
            out.push_back(roving::bar_trigger(bar, std::move(element), ref).into_element());
        else
            out.push_back(roving::member(std::move(element), ref, std::nullopt).into_element());
        return out;
    }));
}

Overlay presented(Overlay overlay, const Placing& placing, const PopupPresence& presence) {
    Overlay placed = std::move(overlay)
                         .placement(placing.placement)
                         .align(placing.align)
                         .offset(placing.offset)
                         .margin(placing.margin)
                         .app_class([presence] { return presence.class_list(); })
                         .state_inline_style([presence] { return presence.style(); });
    bind_ref(placed.node(), presence.element_ref);
    return placed;
}

Overlay dismissed_by(Overlay overlay, std::function<void(OpenChangeReason)> dismiss) {
    return std::move(overlay)
        .listen(EventKind::PressOutside,
                builder::into_listener<events::Point>(
                    [dismiss](const events::Point&) { dismiss(OpenChangeReason::PressOutside); }))
        .listen(EventKind::Cancel,
                builder::into_listener<builder::Unit>([dismiss] { dismiss(OpenChangeReason::Cancel); }),
                events::unit);
}

Overlay within_room(Overlay overlay, std::function<void(const events::OverlayPosition&)> placed) {
    const Signal<std::optional<Points>> room = Signal<std::optional<Points>>::new_(std::nullopt);
    return std::move(overlay)
        .max_h([room] {
            if (const auto height = room.get()) return Length(*height);
            return Length(ambient::window().height);
        })
        .listen(EventKind::Position, builder::into_listener<events::OverlayPosition>(
                                         [room, placed](const events::OverlayPosition& p) {
                                             room.set(p.available.height);
                                             if (placed) placed(p);
                                         }));
}

CloseReason CloseReason::make() {
    return CloseReason{reactive::stored<std::optional<OpenChangeReason>>(std::nullopt)};
}

void CloseReason::note(OpenChangeReason why) const { latest.replace(why); }

void CloseReason::focus_back(const PopupPresence& presence, std::function<bool()> open_fn,
                             ElementRef trigger) const {
    const Stored<std::optional<OpenChangeReason>> why = latest;
    PopupPresence::focus_back_on_close(presence, std::move(open_fn), [why, trigger] {
        if (why.get() == OpenChangeReason::PressOutside) return;
        trigger.focus();
    });
}

void CloseReason::reports(std::function<bool()> open_fn, std::function<void()> on_open,
                          std::function<void()> on_close) const {
    const Stored<std::optional<OpenChangeReason>> why = latest;
    lifecycle(
        std::move(open_fn),
        [why, on_open = std::move(on_open)] {
            why.replace(std::nullopt);
            on_open();
        },
        [why, on_close = std::move(on_close)] {
            on_close();
            why.replace(std::nullopt);
        });
}

}  // namespace kiv_base::popup
