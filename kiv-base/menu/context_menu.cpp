#include "kiv-base/menu/context_menu.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/menu/surface.h"
#include "kiv-base/popup/anchored.h"
#include "kiv-base/popup/open_state.h"
#include "kiv-base/roving/roving.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/ops/payload.h"

#include <memory>

namespace kiv_base::menu {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
using kiv_base::popup::OpenState;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::prop::set_held;
using kiv_core::ops::Align;
using Reason = OpenChangeReason;

std::vector<PropSpec> ContextMenuProps::spec(kiv_core::element::component::TsTypes&) {
    return {
        prop_rows::value<std::optional<bool>>("boolean", "open"),
        prop_rows::value<bool>("boolean", "disabled"),
        prop_rows::value<float>("number", "offset"),
        prop_rows::value<float>("number", "margin"),
        prop_rows::value<std::optional<SharedString>>("string", "popupClass"),
        prop_rows::value<Style>("Style", "popupStyle"),
        prop_rows::value<std::optional<SharedString>>("string", "popupStartingClass"),
        prop_rows::value<Style>("Style", "popupStartingStyle"),
        prop_rows::value<std::optional<SharedString>>("string", "popupEndingClass"),
        prop_rows::value<Style>("Style", "popupEndingStyle"),
        prop_rows::value<std::optional<SharedString>>("string", "backdropClass"),
        prop_rows::value<Style>("Style", "backdropStyle"),
        prop_rows::element("trigger", PropKind::Slot),
        prop_rows::element("children", PropKind::Children),
    };
}

ContextMenuProps ContextMenuProps::initial() {
    using Text = std::optional<SharedString>;
    return ContextMenuProps{Prop<std::optional<bool>>(std::nullopt),
                            Prop<bool>(false),
                            Prop<float>(0.0f),
                            Prop<float>(0.0f),
                            Prop<Text>(std::nullopt),
                            Prop<Style>(Style{}),
                            Prop<Text>(std::nullopt),
                            Prop<Style>(Style{}),
                            Prop<Text>(std::nullopt),
                            Prop<Style>(Style{}),
                            Prop<Text>(std::nullopt),
                            Prop<Style>(Style{}),
                            Prop<std::optional<Slot>>(std::nullopt),
                            Prop<Children>(Children{})};
}

tl::expected<bool, kiv_core::element::PropError> ContextMenuProps::set(
    std::string_view name, std::optional<kiv_core::element::call::AnyValue> value) {
    const auto none = [] { return std::nullopt; };
    const auto empty = [] { return Style{}; };
    const auto zero = [] { return 0.0f; };
    if (name == "open") return set_held(open, std::move(value), name, none);
    if (name == "disabled") return set_held(disabled, std::move(value), name, [] { return false; });
    if (name == "offset") return set_held(offset, std::move(value), name, zero);
    if (name == "margin") return set_held(margin, std::move(value), name, zero);
    if (name == "popupClass") return set_held(popup_class, std::move(value), name, none);
    if (name == "popupStyle") return set_held(popup_style, std::move(value), name, empty);
    if (name == "popupStartingClass") return set_held(popup_starting_class, std::move(value), name, none);
    if (name == "popupStartingStyle") return set_held(popup_starting_style, std::move(value), name, empty);
    if (name == "popupEndingClass") return set_held(popup_ending_class, std::move(value), name, none);
    if (name == "popupEndingStyle") return set_held(popup_ending_style, std::move(value), name, empty);
    if (name == "backdropClass") return set_held(backdrop_class, std::move(value), name, none);
    if (name == "backdropStyle") return set_held(backdrop_style, std::move(value), name, empty);
    return tl::make_unexpected(kiv_core::element::component::unknown_prop(name));
}

bool ContextMenuProps::set_slot(std::string_view name, std::optional<Slot> slot) {
    if (name != "trigger") return false;
    return trigger.set(std::move(slot));
}

void ContextMenuProps::set_children(bool present) { children.set(Children{present}); }

ContextMenuProps ContextMenuProps::held() const {
    return ContextMenuProps{open.hold(),
                            disabled.hold(),
                            offset.hold(),
                            margin.hold(),
                            popup_class.hold(),
                            popup_style.hold(),
                            popup_starting_class.hold(),
                            popup_starting_style.hold(),
                            popup_ending_class.hold(),
                            popup_ending_style.hold(),
                            backdrop_class.hold(),
                            backdrop_style.hold(),
                            trigger.hold(),
                            children.hold()};
}

void ContextMenuProps::update_from(const ContextMenuProps& newer) {
    open.update_from(newer.open);
    disabled.update_from(newer.disabled);
    offset.update_from(newer.offset);
    margin.update_from(newer.margin);
    popup_class.update_from(newer.popup_class);
    popup_style.update_from(newer.popup_style);
    popup_starting_class.update_from(newer.popup_starting_class);
    popup_starting_style.update_from(newer.popup_starting_style);
    popup_ending_class.update_from(newer.popup_ending_class);
    popup_ending_style.update_from(newer.popup_ending_style);
    backdrop_class.update_from(newer.backdrop_class);
    backdrop_style.update_from(newer.backdrop_style);
    trigger.update_from(newer.trigger);
    children.update_from(newer.children);
}

namespace {

constexpr auto LONG_PRESS = kiv_core::time::Duration::from_millis(400);
// A finger that moves farther than 10 points is not holding still.
constexpr float STILL_SQUARED = 100.0f;

// The pending long press: its timer and where the touch started.
struct Held {
    std::shared_ptr<ambient::Spawned<ambient::Unit>> timer;
    PagePoint start;
};

void drop(const Stored<std::optional<Held>>& long_press, bool cancel) {
    std::optional<Held> held = long_press.replace(std::nullopt);
    if (held && cancel && held->timer) std::move(*held->timer).cancel();
}

}  // namespace

ElNode ContextMenu::view(Props& props, uint32_t emitter) {
    const OpenState open = OpenState::make(props.open, Prop<bool>(false));
    const Stored<std::optional<Keyed>> keyed = reactive::stored<std::optional<Keyed>>(std::nullopt);
    const Why why = Why::make();
    const auto disabled = props.disabled;
    const Request request = open_request(open, keyed, why, emitter, disabled);
    const Signal<PagePoint> point = Signal<PagePoint>::new_(PagePoint{});
    const ElementRef trigger_ref = ambient::element_ref();
    const Stored<std::optional<Held>> long_press = reactive::stored<std::optional<Held>>(std::nullopt);

    ElNode region = popup::trigger_slot(
        props.trigger, trigger_ref, std::nullopt,
        [point, keyed, request, trigger_ref, long_press](builder::SlotElement made) {
            return std::move(made)
                .on_context_menu([point, keyed, request](const kiv_core::ops::ContextMenuEvent& e) {
                    point.set(e.page_position);
                    keyed.replace(e.pointer_type ? std::nullopt : std::optional<Keyed>(Keyed::first()));
                    (*request)(true, Reason::ContextMenu);
                })
                .on_touch([point, keyed, request, trigger_ref,
                           long_press](const kiv_core::ops::TouchEvent& e) {
                    using kiv_core::ops::TouchPhase;
                    if (e.phase == TouchPhase::Start) {
                        if (e.touches.size() != 1 || !e.touches[0].direct) return drop(long_press, true);
                        const PagePoint start{kiv_core::geometry::Points(e.touches[0].pageX),
                                              kiv_core::geometry::Points(e.touches[0].pageY)};
                        auto timer = std::make_shared<ambient::Spawned<ambient::Unit>>(ambient::set_timeout(
                            LONG_PRESS, [point, keyed, request, trigger_ref, long_press, start] {
                                drop(long_press, false);
                                trigger_ref.cancel_press();
                                keyed.replace(std::nullopt);
                                point.set(start);
                                (*request)(true, Reason::LongPress);
                            }));
                        std::optional<Held> before = long_press.replace(Held{timer, start});
                        if (before && before->timer) std::move(*before->timer).cancel();
                        return;
                    }
                    if (e.phase == TouchPhase::Move) {
                        const std::optional<Held> held = long_press.get();
                        if (!held || e.touches.empty()) return;
                        const float dx = e.touches[0].pageX - held->start.x.value;
                        const float dy = e.touches[0].pageY - held->start.y.value;
                        if (dx * dx + dy * dy > STILL_SQUARED) drop(long_press, true);
                        return;
                    }
                    drop(long_press, true);
                });
        });

    ElNode panel =
        surface(open, request, emitter, SurfaceAnchor::at(point, trigger_ref),
                SurfaceProps{Prop<Placement>(Placement::Bottom), Prop<Align>(Align::Start), props.offset,
                             props.margin, props.popup_class, props.popup_style, props.popup_starting_class,
                             props.popup_starting_style, props.popup_ending_class, props.popup_ending_style,
                             props.backdrop_class, props.backdrop_style},
                why, keyed, props.children);
    return builder::View().child(std::move(region)).child(std::move(panel));
}

}  // namespace kiv_base::menu
