#include "kiv-base/tooltip/tooltip.h"

#include "kiv-base/kit/popup/anchored.h"
#include "kiv-base/kit/popup/lifecycle.h"
#include "kiv-base/kit/popup/open_state.h"
#include "kiv-base/kit/popup/presence.h"
#include "kiv-base/kit/status_line/status_line.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/choices.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <cmath>
#include <memory>

namespace kiv_base::tooltip {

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

constexpr double DEFAULT_DELAY_MS = 500.0;

// What the hint waits for before the engine shows it: the delay, and for a delay that never ends
// the longest one there is (the notices are then ignored). The status line shows at once.
Duration hint_wait(double ms, bool cells) {
    const std::optional<Duration> wait = delay(ms);
    if (!wait) return Duration::from_millis(static_cast<uint64_t>(LONGEST_DELAY_MS));
    return cells ? Duration{} : *wait;
}

Reason reason_of(events::HintReason why) {
    switch (why) {
        case events::HintReason::Focus: return Reason::Focus;
        case events::HintReason::Escape: return Reason::Cancel;
        default: return Reason::Hover;
    }
}

void emit_tooltip(uint32_t emitter, TooltipEvent event) {
    reactive::emit(emitter, std::make_unique<TooltipEvent>(std::move(event)));
}

// The open state and the notices that move it, shared by both presentations.
struct Hint {
    OpenState state;
    reactive::Memo<bool> visible;
    uint32_t emitter;

    static Hint make(TooltipProps& props, uint32_t emitter) {
        const OpenState state = OpenState::make(props.open, props.default_open);
        const auto disabled = props.disabled;
        // While closed, "disabled" is not read: it cannot matter then.
        const auto visible = reactive::computed([state, disabled] { return state.get() && !disabled.get(); });
        return Hint{state, visible, emitter};
    }

    void request(bool wanted, Reason why) const {
        state.request(wanted, [&] { emit_tooltip(emitter, TooltipEvent::open_change(wanted, why)); });
    }

    // The hint's wait, the notices and the reports on the overlay.
    Overlay listen(Overlay overlay, const TooltipProps& props, bool cells) const {
        const auto delay_prop = props.delay;
        const auto disabled = props.disabled;
        const Hint self = *this;
        return std::move(overlay)
            .hint([delay_prop, cells] { return hint_wait(delay_prop.get(), cells); })
            .listen(EventKind::Show, builder::into_listener<events::HintReason>(
                                         [self, disabled, delay_prop](const events::HintReason& why) {
                                             if (disabled.get_untracked()) return;
                                             if (!delay(delay_prop.get_untracked())) return;
                                             self.request(true, reason_of(why));
                                         }))
            .listen(EventKind::Dismiss, builder::into_listener<events::HintReason>(
                                            [self](const events::HintReason& why) { self.request(false, reason_of(why)); }));
    }

    void report(std::function<bool()> open_fn) const {
        const uint32_t to = emitter;
        popup::lifecycle(std::move(open_fn), [to] { emit_tooltip(to, TooltipEvent(TooltipEvent::Kind::Open)); },
                         [to] { emit_tooltip(to, TooltipEvent(TooltipEvent::Kind::Close)); });
    }
};

}  // namespace

std::optional<Duration> delay(double ms) {
    if (!(ms > 0.0)) return Duration{};
    if (ms > LONGEST_DELAY_MS) return std::nullopt;
    // At most 2147483647 × 10⁶ nanoseconds: well inside a 64-bit integer and exact in a double.
    const auto nanos = static_cast<int64_t>(std::llround(ms * 1'000'000.0));
    return Duration::from_nanos(static_cast<uint64_t>(nanos));
}

KIV_PROPS_DEFINE(TooltipProps, KIV_TOOLTIP_PROPS)

KIV_EVENTS_DEFINE(TooltipEvent, KIV_TOOLTIP_EVENTS)

ElNode Tooltip::view(Props& props, uint32_t emitter) {
    if (ambient::idiom() == kiv_core::platform::Idiom::Terminal) return terminal_tooltip(props, emitter);
    const Hint hint = Hint::make(props, emitter);
    const auto visible = hint.visible;
    const PopupPresence presence = PopupPresence::make(
        [visible] { return visible.get(); },
        popup::StateLooks{std::nullopt, std::nullopt, props.starting_class, props.starting_style, props.ending_class,
                          props.ending_style});
    hint.report([presence] { return presence.mounted.get(); });

    auto overlay = popup::presented(
                       hint.listen(Overlay(), props, false).hint_open([presence]() -> std::optional<bool> {
                           return presence.mounted.get();
                       }),
                       popup::Placing::of(props.placement, props.align, props.offset, props.margin), presence)
                       .pointer_events(kiv_core::props::PointerEvents::None)
                       .child(props.children);
    return std::move(overlay).into_element();
}

ElNode terminal_tooltip(TooltipProps& props, uint32_t emitter) {
    using kiv_core::style::StyleKey;
    const Hint hint = Hint::make(props, emitter);
    const auto visible = hint.visible;
    const auto active = status_line::claim(status_line::TOOLTIP, [visible] { return visible.get(); });
    hint.report([visible] { return visible.get(); });

    const auto children = props.children;
    // The overlay itself takes no room and no focus: what shows is the status line's row.
    auto overlay = hint.listen(Overlay(), props, true)
                       .hint_open([active]() -> std::optional<bool> { return active.get(); })
                       .focusable(false)
                       .pointer_events(kiv_core::props::PointerEvents::None)
                       .border(kiv_core::geometry::Points(0))
                       .child(flow::when([active] { return active.get(); }, [children] {
                           // The row lies along the window's bottom edge, not the overlay's.
                           builder::View row(status_line::row());
                           kiv_core::element::style::setters::keyword(row.node().style, StyleKey::Position, "fixed");
                           return std::move(row).child(children);
                       }));
    namespace setters = kiv_core::element::style::setters;
    setters::lengths(overlay.node().style, {StyleKey::Width, StyleKey::Height, StyleKey::Padding, StyleKey::Margin},
                     kiv_core::geometry::Points(0));
    return std::move(overlay).into_element();
}

}  // namespace kiv_base::tooltip
