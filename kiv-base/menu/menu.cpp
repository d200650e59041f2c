#include "kiv-base/menu/menu.h"

#include "kiv-base/kit/popup/anchored.h"
#include "kiv-base/kit/popup/open_state.h"
#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/menu/surface.h"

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

KIV_PROPS_DEFINE(MenuProps, KIV_MENU_PROPS)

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
