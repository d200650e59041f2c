#include "kiv-base/menu/menu.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/menu/surface.h"
#include "kiv-base/popup/anchored.h"
#include "kiv-base/popup/open_state.h"
#include "kiv-base/roving/roving.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/ops/choices.h"

#include <array>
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
using Reason = OpenChangeReason;

std::vector<PropSpec> MenuProps::spec(kiv_core::element::component::TsTypes&) {
    return {
        prop_rows::value<std::optional<bool>>("boolean", "open"),
        prop_rows::value<bool>("boolean", "defaultOpen"),
        prop_rows::value<Placement>("Placement", "placement"),
        prop_rows::value<Align>("Align", "align"),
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

MenuProps MenuProps::initial() {
    using Text = std::optional<SharedString>;
    return MenuProps{Prop<std::optional<bool>>(std::nullopt),
                     Prop<bool>(false),
                     Prop<Placement>(Placement::Bottom),
                     Prop<Align>(Align::Start),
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

tl::expected<bool, kiv_core::element::PropError> MenuProps::set(
    std::string_view name, std::optional<kiv_core::element::call::AnyValue> value) {
    const auto none = [] { return std::nullopt; };
    const auto empty = [] { return Style{}; };
    const auto zero = [] { return 0.0f; };
    if (name == "open") return set_held(open, std::move(value), name, none);
    if (name == "defaultOpen") return set_held(default_open, std::move(value), name, [] { return false; });
    if (name == "placement") return set_held(placement, std::move(value), name, [] { return Placement::Bottom; });
    if (name == "align") return set_held(align, std::move(value), name, [] { return Align::Start; });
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

bool MenuProps::set_slot(std::string_view name, std::optional<Slot> slot) {
    if (name != "trigger") return false;
    return trigger.set(std::move(slot));
}

void MenuProps::set_children(bool present) { children.set(Children{present}); }

MenuProps MenuProps::held() const {
    return MenuProps{open.hold(),
                     default_open.hold(),
                     placement.hold(),
                     align.hold(),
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

void MenuProps::update_from(const MenuProps& newer) {
    open.update_from(newer.open);
    default_open.update_from(newer.default_open);
    placement.update_from(newer.placement);
    align.update_from(newer.align);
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

// The keys that open a closed menu from its focused trigger, with the item each highlights; the
// arrows only outside a vertical bar.
struct TriggerKey {
    std::string_view chord;
    Keyed request;
    bool arrow;
};
constexpr std::array<TriggerKey, 4> TRIGGER_KEYS = {{
    {"enter", Keyed::first(), false},
    {"space", Keyed::first(), false},
    {"down", Keyed::first(), true},
    {"up", Keyed::last(), true},
}};

}  // namespace

ElNode Menu::view(Props& props, uint32_t emitter) {
    const OpenState open = OpenState::make(props.open, props.default_open);
    const Stored<std::optional<Keyed>> keyed = reactive::stored<std::optional<Keyed>>(std::nullopt);
    const Why why = Why::make();
    const Request request = open_request(open, keyed, why, emitter);
    const ElementRef trigger_ref = ambient::element_ref();
    const std::optional<roving::Bar> bar = roving::current_bar();
    roving::leave_bar();
    const Signal<bool> trigger_focused = Signal<bool>::new_(false);
    const bool vertical_bar = bar && bar->orientation == roving::VERTICAL;

    reactive::create_effect([trigger_focused, open, keyed, request, vertical_bar] {
        if (!trigger_focused.get() || open.get()) return;
        for (const TriggerKey& k : TRIGGER_KEYS) {
            if (k.arrow && vertical_bar) continue;
            const Keyed wanted = k.request;
            ambient::on_key_with(k.chord, ambient::KeyOptions{kiv_core::keymap::When::NotEditing, false, false},
                                 [keyed, request, wanted](std::string_view) {
                                     keyed.replace(wanted);
                                     (*request)(true, Reason::TriggerPress);
                                 });
        }
    });
    if (bar) {
        const roving::OpenSlot slot = bar->open_slot;
        reactive::create_effect([open, slot, request] {
            if (open.get())
                *slot = request;
            else if (*slot && **slot == request)
                slot->reset();
        });
    }

    ElNode placed = popup::trigger_slot(
        props.trigger, trigger_ref, bar,
        [open, keyed, request, bar, trigger_focused](builder::SlotElement made) {
            return std::move(made)
                .accessibility_state(popup::trigger_state(open))
                .on_focus([trigger_focused] { trigger_focused.set(true); })
                .on_blur([trigger_focused] { trigger_focused.set(false); })
                .on_press([open, keyed, request](const kiv_core::ops::PressEvent& e) {
                    // The platform turns Enter and Space on a focused control into a press without
                    // clicks before any key binding sees them: such a press opens the menu as those
                    // keys do, on its first item.
                    const bool opening = !open.get_untracked();
                    keyed.replace(opening && e.click_count == 0 ? std::optional<Keyed>(Keyed::first())
                                                                : std::nullopt);
                    (*request)(opening, Reason::TriggerPress);
                })
                .on_mouse_enter([bar, request] {
                    if (!bar) return;
                    const std::optional<roving::OpenFn> other = *bar->open_slot;
                    if (!other || *other == request) return;
                    (**other)(false, Reason::Hover);
                    (*request)(true, Reason::Hover);
                });
        });

    ElNode panel = surface(open, request, emitter, SurfaceAnchor::element(trigger_ref),
                           SurfaceProps{props.placement, props.align, props.offset, props.margin,
                                        props.popup_class, props.popup_style, props.popup_starting_class,
                                        props.popup_starting_style, props.popup_ending_class,
                                        props.popup_ending_style, props.backdrop_class, props.backdrop_style},
                           why, keyed, props.children);
    return builder::View().child(std::move(placed)).child(std::move(panel));
}

}  // namespace kiv_base::menu
