#include "kiv-base/hover_card/hover_card.h"

#include "kiv-base/kit/popup/anchored.h"
#include "kiv-base/kit/popup/lifecycle.h"
#include "kiv-base/kit/popup/open_state.h"
#include "kiv-base/kit/popup/presence.h"
#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/tooltip/tooltip.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/choices.h"

#include <memory>

namespace kiv_base::hover_card {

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
// The pending timer's handle; none while no timer waits.
using Timer = std::shared_ptr<ambient::Spawned<ambient::Unit>>;

constexpr double DEFAULT_OPEN_DELAY_MS = 600.0;
constexpr double DEFAULT_CLOSE_DELAY_MS = 300.0;

void emit_card(uint32_t emitter, HoverCardEvent event) {
    reactive::emit(emitter, std::make_unique<HoverCardEvent>(std::move(event)));
}

// What the card's listeners share: the open state, where the pointer is and the one pending timer.
struct Card {
    OpenState state;
    reactive::Stored<Over> over;
    reactive::Stored<Timer> timer;
    Prop<double> open_delay;
    Prop<double> close_delay;
    uint32_t emitter;

    // Every change the card wants goes through here: the owner hears of it first.
    void request(bool wanted, Reason why) const {
        state.request(wanted, [&] { emit_card(emitter, HoverCardEvent::open_change(wanted, why)); });
    }

    bool pointer_over() const { return over.get().any(); }

    void cancel_timer() const {
        if (const Timer pending = timer.replace(nullptr)) std::move(*pending).cancel();
    }

    // The change `wanted` after its delay; a close does not happen while the pointer is over.
    void schedule_change(bool wanted) const {
        cancel_timer();
        if (wanted == state.get_untracked()) return;
        const auto wait = tooltip::delay(wanted ? open_delay.get_untracked() : close_delay.get_untracked());
        // A delay that never ends: nothing is asked for.
        if (!wait) return;
        if (*wait == kiv_core::time::Duration{}) {
            if (!wanted && pointer_over()) return;
            request(wanted, Reason::Hover);
            return;
        }
        const Card self = *this;
        timer.replace(std::make_shared<ambient::Spawned<ambient::Unit>>(ambient::set_timeout(*wait, [self, wanted] {
            self.timer.replace(nullptr);
            if (!wanted && self.pointer_over()) return;
            self.request(wanted, Reason::Hover);
        })));
    }

    // A close asked for at once by a press outside or the escape key, while open.
    void close_now(Reason why) const {
        if (!state.get_untracked()) return;
        cancel_timer();
        request(false, why);
    }
};

}  // namespace

KIV_PROPS_DEFINE(HoverCardProps, KIV_HOVER_CARD_PROPS)

KIV_EVENTS_DEFINE(HoverCardEvent, KIV_HOVER_CARD_EVENTS)

ElNode HoverCard::view(Props& props, uint32_t emitter) {
    using builder::View;
    const OpenState state = OpenState::make(props.open, props.default_open);
    const Card card{state,
                    reactive::stored(Over{}),
                    reactive::stored<Timer>(nullptr),
                    props.open_delay,
                    props.close_delay,
                    emitter};
    const PopupPresence presence = PopupPresence::make(
        [state] { return state.get(); },
        popup::StateLooks{props.popup_class, props.popup_style, props.popup_starting_class,
                          props.popup_starting_style, props.popup_ending_class, props.popup_ending_style});
    popup::lifecycle([presence] { return presence.mounted.get(); },
                     [emitter] { emit_card(emitter, HoverCardEvent(HoverCardEvent::Kind::Open)); },
                     [emitter] { emit_card(emitter, HoverCardEvent(HoverCardEvent::Kind::Close)); });
    const roving::ElementRef trigger_ref = ambient::element_ref();
    const bool desktop = ambient::is_desktop();

    ElNode placed = popup::trigger_slot(
        props.trigger, trigger_ref, std::nullopt, [card, desktop](builder::SlotElement made) {
            if (desktop)
                return std::move(made)
                    .on_mouse_enter([card] {
                        card.over.with([](Over& o) { o.trigger = true; });
                        card.schedule_change(true);
                    })
                    .on_mouse_leave([card] {
                        card.over.with([](Over& o) { o.trigger = false; });
                        if (card.pointer_over()) return;
                        card.schedule_change(false);
                    });
            return std::move(made).accessibility_state(popup::trigger_state(card.state)).on_press([card] {
                const bool wanted = !card.state.get_untracked();
                card.cancel_timer();
                card.request(wanted, Reason::TriggerPress);
            });
        });

    const popup::Placing placing = popup::Placing::of(
        props.placement, props.align, [offset = props.offset] { return offset.get().value; },
        [margin = props.margin] { return margin.get().value; });
    const auto children = props.children;
    ElNode shown =
        flow::when([presence] { return presence.mounted.get(); },
                   [=]() -> flow::Elements {
                       roving::leave_bar();
                       // The pointer cannot be over a card that is gone.
                       const auto over = card.over;
                       reactive::cleanup_boxed([over] {
                           over.try_with([](Over& o) { o.card = false; });
                       });
                       auto panel = [&]() -> Overlay {
                           Overlay made =
                               popup::presented(Overlay().anchor_content(trigger_ref), placing, presence);
                           if (!desktop) return made;
                           return std::move(made)
                               .on_mouse_enter([card] {
                                   card.over.with([](Over& o) { o.card = true; });
                                   if (card.state.get_untracked()) card.cancel_timer();
                               })
                               .on_mouse_leave([card] {
                                   card.over.with([](Over& o) { o.card = false; });
                                   if (card.pointer_over()) return;
                                   card.schedule_change(false);
                               });
                       }();
                       Overlay reporting = std::move(panel).listen(
                           EventKind::Position, builder::into_listener<events::OverlayPosition>(
                                                    [emitter](const events::OverlayPosition& p) {
                                                        HoverCardEvent e(HoverCardEvent::Kind::Position);
                                                        e.place(p);
                                                        emit_card(emitter, std::move(e));
                                                    }));
                       flow::Elements out;
                       out.push_back(popup::dismissed_by(std::move(reporting),
                                                         [card](Reason why) { card.close_now(why); })
                                         .child(children)
                                         .into_element());
                       return out;
                   })
            .into_element();
    return View().child(std::move(placed)).child(std::move(shown));
}

}  // namespace kiv_base::hover_card
