#include "kiv-base/tooltip/tooltip.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/popup/anchored.h"
#include "kiv-base/popup/lifecycle.h"
#include "kiv-base/popup/open_state.h"
#include "kiv-base/popup/presence.h"
#include "kiv-base/status_line/status_line.h"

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
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::host::Overlay;
using kiv_core::element::prop::set_held;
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

std::vector<PropSpec> TooltipProps::spec(kiv_core::element::component::TsTypes&) {
    return {
        prop_rows::value<std::optional<bool>>("boolean", "open"),
        prop_rows::value<bool>("boolean", "defaultOpen"),
        prop_rows::value<Placement>("Placement", "placement"),
        prop_rows::value<Align>("Align", "align"),
        prop_rows::value<float>("number", "offset"),
        prop_rows::value<float>("number", "margin"),
        prop_rows::value<double>("number", "delay"),
        prop_rows::value<bool>("boolean", "disabled"),
        prop_rows::value<std::optional<SharedString>>("string", "startingClass"),
        prop_rows::value<Style>("Style", "startingStyle"),
        prop_rows::value<std::optional<SharedString>>("string", "endingClass"),
        prop_rows::value<Style>("Style", "endingStyle"),
        prop_rows::element("children", PropKind::Children),
    };
}

TooltipProps TooltipProps::initial() {
    return TooltipProps{Prop<std::optional<bool>>(std::nullopt),
                        Prop<bool>(false),
                        Prop<Placement>(Placement::Top),
                        Prop<Align>(Align::Center),
                        Prop<float>(4.0f),
                        Prop<float>(4.0f),
                        Prop<double>(DEFAULT_DELAY_MS),
                        Prop<bool>(false),
                        Prop<std::optional<SharedString>>(std::nullopt),
                        Prop<Style>(Style{}),
                        Prop<std::optional<SharedString>>(std::nullopt),
                        Prop<Style>(Style{}),
                        Prop<Children>(Children{})};
}

tl::expected<bool, kiv_core::element::PropError> TooltipProps::set(
    std::string_view name, std::optional<kiv_core::element::call::AnyValue> value) {
    const auto none = [] { return std::nullopt; };
    const auto empty = [] { return Style{}; };
    const auto no = [] { return false; };
    const auto four = [] { return 4.0f; };
    if (name == "open") return set_held(open, std::move(value), name, none);
    if (name == "defaultOpen") return set_held(default_open, std::move(value), name, no);
    if (name == "placement") return set_held(placement, std::move(value), name, [] { return Placement::Top; });
    if (name == "align") return set_held(align, std::move(value), name, [] { return Align::Center; });
    if (name == "offset") return set_held(offset, std::move(value), name, four);
    if (name == "margin") return set_held(margin, std::move(value), name, four);
    if (name == "delay") return set_held(delay, std::move(value), name, [] { return DEFAULT_DELAY_MS; });
    if (name == "disabled") return set_held(disabled, std::move(value), name, no);
    if (name == "startingClass") return set_held(starting_class, std::move(value), name, none);
    if (name == "startingStyle") return set_held(starting_style, std::move(value), name, empty);
    if (name == "endingClass") return set_held(ending_class, std::move(value), name, none);
    if (name == "endingStyle") return set_held(ending_style, std::move(value), name, empty);
    return tl::make_unexpected(kiv_core::element::component::unknown_prop(name));
}

bool TooltipProps::set_slot(std::string_view, std::optional<Slot>) { return false; }

void TooltipProps::set_children(bool present) { children.set(Children{present}); }

TooltipProps TooltipProps::held() const {
    return TooltipProps{open.hold(),           default_open.hold(),   placement.hold(),   align.hold(),
                        offset.hold(),         margin.hold(),         delay.hold(),       disabled.hold(),
                        starting_class.hold(), starting_style.hold(), ending_class.hold(), ending_style.hold(),
                        children.hold()};
}

void TooltipProps::update_from(const TooltipProps& newer) {
    open.update_from(newer.open);
    default_open.update_from(newer.default_open);
    placement.update_from(newer.placement);
    align.update_from(newer.align);
    offset.update_from(newer.offset);
    margin.update_from(newer.margin);
    delay.update_from(newer.delay);
    disabled.update_from(newer.disabled);
    starting_class.update_from(newer.starting_class);
    starting_style.update_from(newer.starting_style);
    ending_class.update_from(newer.ending_class);
    ending_style.update_from(newer.ending_style);
    children.update_from(newer.children);
}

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
