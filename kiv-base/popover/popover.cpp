#include "kiv-base/popover/popover.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/popup/anchored.h"
#include "kiv-base/popup/open_state.h"
#include "kiv-base/popup/presence.h"
#include "kiv-base/roving/roving.h"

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
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::host::Overlay;
using kiv_core::element::prop::set_held;
using kiv_core::ops::EventKind;
using Reason = kiv_base::popup::OpenChangeReason;

void emit_popover(uint32_t emitter, PopoverEvent event) {
    reactive::emit(emitter, std::make_unique<PopoverEvent>(std::move(event)));
}

}  // namespace

std::vector<PropSpec> PopoverProps::spec(kiv_core::element::component::TsTypes&) {
    using kiv_core::element::SharedString;
    return {
        prop_rows::value<std::optional<bool>>("boolean", "open"),
        prop_rows::value<bool>("boolean", "defaultOpen"),
        prop_rows::value<Placement>("Placement", "placement"),
        prop_rows::value<Align>("Align", "align"),
        prop_rows::value<Points>("number", "offset"),
        prop_rows::value<Points>("number", "margin"),
        prop_rows::value<bool>("boolean", "closeOnEscape"),
        prop_rows::value<bool>("boolean", "closeOnPressOutside"),
        prop_rows::value<std::optional<SharedString>>("string", "popupClass"),
        prop_rows::value<Style>("Style", "popupStyle"),
        prop_rows::value<std::optional<SharedString>>("string", "popupStartingClass"),
        prop_rows::value<Style>("Style", "popupStartingStyle"),
        prop_rows::value<std::optional<SharedString>>("string", "popupEndingClass"),
        prop_rows::value<Style>("Style", "popupEndingStyle"),
        prop_rows::element("trigger", PropKind::Slot),
        prop_rows::element("children", PropKind::Children),
    };
}

PopoverProps PopoverProps::initial() {
    return PopoverProps{Prop<std::optional<bool>>(std::nullopt),
                        Prop<bool>(false),
                        Prop<Placement>(Placement::Bottom),
                        Prop<Align>(Align::Center),
                        Prop<Points>(Points(0)),
                        Prop<Points>(Points(0)),
                        Prop<bool>(true),
                        Prop<bool>(true),
                        Prop<std::optional<SharedString>>(std::nullopt),
                        Prop<Style>(Style{}),
                        Prop<std::optional<SharedString>>(std::nullopt),
                        Prop<Style>(Style{}),
                        Prop<std::optional<SharedString>>(std::nullopt),
                        Prop<Style>(Style{}),
                        Prop<std::optional<Slot>>(std::nullopt),
                        Prop<Children>(Children{})};
}

tl::expected<bool, kiv_core::element::PropError> PopoverProps::set(
    std::string_view name, std::optional<kiv_core::element::call::AnyValue> value) {
    const auto none = [] { return std::nullopt; };
    const auto empty = [] { return Style{}; };
    const auto yes = [] { return true; };
    const auto zero = [] { return Points(0); };
    if (name == "open") return set_held(open, std::move(value), name, none);
    if (name == "defaultOpen") return set_held(default_open, std::move(value), name, [] { return false; });
    if (name == "placement") return set_held(placement, std::move(value), name, [] { return Placement::Bottom; });
    if (name == "align") return set_held(align, std::move(value), name, [] { return Align::Center; });
    if (name == "offset") return set_held(offset, std::move(value), name, zero);
    if (name == "margin") return set_held(margin, std::move(value), name, zero);
    if (name == "closeOnEscape") return set_held(close_on_escape, std::move(value), name, yes);
    if (name == "closeOnPressOutside") return set_held(close_on_press_outside, std::move(value), name, yes);
    if (name == "popupClass") return set_held(popup_class, std::move(value), name, none);
    if (name == "popupStyle") return set_held(popup_style, std::move(value), name, empty);
    if (name == "popupStartingClass") return set_held(popup_starting_class, std::move(value), name, none);
    if (name == "popupStartingStyle") return set_held(popup_starting_style, std::move(value), name, empty);
    if (name == "popupEndingClass") return set_held(popup_ending_class, std::move(value), name, none);
    if (name == "popupEndingStyle") return set_held(popup_ending_style, std::move(value), name, empty);
    return tl::make_unexpected(kiv_core::element::component::unknown_prop(name));
}

bool PopoverProps::set_slot(std::string_view name, std::optional<Slot> slot) {
    if (name != "trigger") return false;
    return trigger.set(std::move(slot));
}

void PopoverProps::set_children(bool present) { children.set(Children{present}); }

PopoverProps PopoverProps::held() const {
    return PopoverProps{open.hold(),
                        default_open.hold(),
                        placement.hold(),
                        align.hold(),
                        offset.hold(),
                        margin.hold(),
                        close_on_escape.hold(),
                        close_on_press_outside.hold(),
                        popup_class.hold(),
                        popup_style.hold(),
                        popup_starting_class.hold(),
                        popup_starting_style.hold(),
                        popup_ending_class.hold(),
                        popup_ending_style.hold(),
                        trigger.hold(),
                        children.hold()};
}

void PopoverProps::update_from(const PopoverProps& newer) {
    open.update_from(newer.open);
    default_open.update_from(newer.default_open);
    placement.update_from(newer.placement);
    align.update_from(newer.align);
    offset.update_from(newer.offset);
    margin.update_from(newer.margin);
    close_on_escape.update_from(newer.close_on_escape);
    close_on_press_outside.update_from(newer.close_on_press_outside);
    popup_class.update_from(newer.popup_class);
    popup_style.update_from(newer.popup_style);
    popup_starting_class.update_from(newer.popup_starting_class);
    popup_starting_style.update_from(newer.popup_starting_style);
    popup_ending_class.update_from(newer.popup_ending_class);
    popup_ending_style.update_from(newer.popup_ending_style);
    trigger.update_from(newer.trigger);
    children.update_from(newer.children);
}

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
