#include "kiv-base/popover/popover.h"

#include "kiv-base/kit/popup/anchored.h"
#include "kiv-base/kit/popup/open_state.h"
#include "kiv-base/kit/popup/presence.h"
#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/choices.h"

#include <memory>

namespace kiv_base::popover {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace events = kiv_core::element::events;
namespace flow = kiv_core::element::flow;
using kiv_base::popup::OpenState;
using kiv_base::popup::PopupPresence;
using kiv_core::element::host::Overlay;
using kiv_core::ops::EventKind;
using Reason = kiv_base::popup::OpenChangeReason;

void emit_popover(uint32_t emitter, PopoverEvent event) {
    reactive::emit(emitter, std::make_unique<PopoverEvent>(std::move(event)));
}

}  // namespace

KIV_PROPS_DEFINE(PopoverProps, KIV_POPOVER_PROPS)

KIV_EVENTS_DEFINE(PopoverEvent, KIV_POPOVER_EVENTS)

ElNode Popover::view(Props& props, uint32_t emitter) {
    using builder::View;
    const OpenState state = OpenState::make(props.open, props.default_open);
    const popup::CloseReason reason = popup::CloseReason::make();
    const PopupPresence presence = PopupPresence::make(
        [state] { return state.get(); },
        popup::StateLooks{props.popup_class, props.popup_style, props.popup_starting_class,
                          props.popup_starting_style, props.popup_ending_class, props.popup_ending_style});
    const roving::ElementRef trigger_ref = ambient::element_ref();
    const bool desktop = ambient::is_desktop();
    if (desktop)
        reason.focus_back(
            presence, [state] { return state.get(); }, trigger_ref);
    reason.reports([presence] { return presence.mounted.get(); },
                   [emitter] { emit_popover(emitter, PopoverEvent(PopoverEvent::Kind::Open)); },
                   [emitter] { emit_popover(emitter, PopoverEvent(PopoverEvent::Kind::Close)); });
    const std::optional<roving::Bar> bar = roving::current_bar();
    roving::leave_bar();

    // Every change the popover wants goes through here: the owner hears of it first.
    const auto request = [state, emitter](bool wanted, Reason why) {
        state.request(wanted, [&] { emit_popover(emitter, PopoverEvent::open_change(wanted, why)); });
    };
    // "cancel" while open, then the close when the flag allows it.
    const auto dismiss = [state, reason, emitter, request](Reason why, bool close) {
        if (!state.get_untracked()) return;
        emit_popover(emitter, PopoverEvent(PopoverEvent::Kind::Cancel));
        if (!close) return;
        reason.note(why);
        request(false, why);
    };

    ElNode placed = popup::trigger_slot(props.trigger, trigger_ref, bar,
                                        [state, reason, request](builder::SlotElement made) {
                                            return std::move(made)
                                                .accessibility_state(popup::trigger_state(state))
                                                .on_press([state, reason, request] {
                                                    const bool wanted = !state.get_untracked();
                                                    if (!wanted) reason.note(Reason::TriggerPress);
                                                    request(wanted, Reason::TriggerPress);
                                                });
                                        });

    const auto close_on_escape = props.close_on_escape;
    const auto close_on_outside = props.close_on_press_outside;
    const popup::Placing placing = popup::Placing::of(
        props.placement, props.align, [offset = props.offset] { return offset.get().value; },
        [margin = props.margin] { return margin.get().value; });
    const auto children = props.children;
    ElNode shown =
        flow::when([presence] { return presence.mounted.get(); },
                   [=]() -> flow::Elements {
                       roving::leave_bar();
                       flow::Elements out;
                       if (!desktop) {
                           // Takes the press outside while the popover is open and may close by it.
                           out.push_back(Overlay()
                                             .inset_0()
                                             .focusable(false)
                                             .pointer_events([state, close_on_outside] {
                                                 return state.get() && close_on_outside.get()
                                                            ? kiv_core::props::PointerEvents::Auto
                                                            : kiv_core::props::PointerEvents::None;
                                             })
                                             .on_press([dismiss] { dismiss(Reason::PressOutside, true); })
                                             .into_element());
                       }
                       Overlay panel =
                           popup::presented(Overlay().anchor_content(trigger_ref), placing, presence)
                               .listen(EventKind::Position,
                                       builder::into_listener<events::OverlayPosition>(
                                           [emitter](const events::OverlayPosition& p) {
                                               PopoverEvent e(PopoverEvent::Kind::Position);
                                               e.place(p);
                                               emit_popover(emitter, std::move(e));
                                           }));
                       out.push_back(popup::dismissed_by(
                                         std::move(panel),
                                         [desktop, dismiss, close_on_escape, close_on_outside](Reason why) {
                                             if (why == Reason::Cancel)
                                                 return dismiss(why, close_on_escape.get_untracked());
                                             // Away from a desktop the backdrop takes the press.
                                             if (desktop) dismiss(why, close_on_outside.get_untracked());
                                         })
                                         .child(children)
                                         .into_element());
                       return out;
                   })
            .into_element();
    return View().child(std::move(placed)).child(std::move(shown));
}

}  // namespace kiv_base::popover
