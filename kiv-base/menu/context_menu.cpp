#include "kiv-base/menu/context_menu.h"

#include "kiv-base/kit/popup/anchored.h"
#include "kiv-base/kit/popup/open_state.h"
#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/menu/surface.h"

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

KIV_PROPS_DEFINE(ContextMenuProps, KIV_CONTEXT_MENU_PROPS)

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
