#include "kiv-base/sheet/sheet.h"

#include "kiv-base/kit/popup/bottom_sheet.h"
#include "kiv-base/kit/popup/lifecycle.h"
#include "kiv-base/kit/popup/open_state.h"
#include "kiv-base/kit/popup/sheet_motion.h"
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
#include "kiv-core/ops/choices.h"
#include "kiv-core/style/parse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace kiv_base::sheet {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace events = kiv_core::element::events;
namespace flow = kiv_core::element::flow;
namespace host = kiv_core::element::host;
namespace aops = kiv_core::animation::ops;
namespace ops = kiv_core::ops;
using kiv_base::popup::OpenState;
using kiv_base::popup::SheetMotion;
using kiv_core::element::animated::AnimatedNode;
using kiv_core::element::animated::AnimatedValue;
using kiv_core::element::host::Overlay;
using kiv_core::ops::EventKind;
using kiv_core::style::StyleKey;
using Reason = kiv_base::popup::OpenChangeReason;

// A drag this share of the sheet's height, or this fast (points per second), dismisses it.
constexpr double SWIPE_SHARE = 0.3;
constexpr double SWIPE_VELOCITY = 800;

void emit_sheet(uint32_t emitter, SheetEvent event) {
    reactive::emit(emitter, std::make_unique<SheetEvent>(std::move(event)));
}

// The panel's place for its side: pinned to that edge across the window, and kept above the
// keyboard (a top sheet excepted). Reads the environment with tracking.
Style side_style(Placement side) {
    std::vector<kiv_core::style::StyleDecl> decls;
    const auto points = [&](StyleKey key, float value) {
        auto parsed = kiv_core::style::parse_value(key, kiv_core::style::StyleValue::num(value));
        if (parsed) decls.push_back(kiv_core::style::StyleDecl::value_of(key, std::move(*parsed)));
    };
    const float lift = side == Placement::Top ? 0.0f : popup::keyboard_lift();
    switch (side) {
        case Placement::Top:
            points(StyleKey::Left, 0);
            points(StyleKey::Right, 0);
            points(StyleKey::Top, 0);
            break;
        case Placement::Bottom:
            points(StyleKey::Left, 0);
            points(StyleKey::Right, 0);
            points(StyleKey::Bottom, lift);
            if (lift > 0)
                points(StyleKey::MaxHeight, ambient::window().height.value - ambient::safe_area().top.value - lift);
            break;
        case Placement::Left:
        case Placement::Right:
            points(StyleKey::Top, 0);
            points(StyleKey::Bottom, lift);
            points(side == Placement::Left ? StyleKey::Left : StyleKey::Right, 0);
            break;
    }
    return Style::from_decls(decls);
}

// A number the host gave, or 0 when it gave none it could measure.
float finite_or_zero(float value) { return std::isfinite(value) ? value : 0.0f; }

}  // namespace

bool swipe_dismisses(float distance, float velocity, bool cancelled, float height) {
    const float d = std::max(finite_or_zero(distance), 0.0f);
    if (d <= 0 || cancelled) return false;
    return double(d) >= SWIPE_SHARE * double(height) || double(finite_or_zero(velocity)) >= SWIPE_VELOCITY;
}

KIV_PROPS_DEFINE(SheetProps, KIV_SHEET_PROPS)

KIV_EVENTS_DEFINE(SheetEvent, KIV_SHEET_EVENTS)

ElNode Sheet::view(Props& props, uint32_t emitter) {
    const OpenState state = OpenState::make(props.open, props.default_open);
    const auto side = props.side;
    const SheetMotion motion =
        SheetMotion::make([state] { return state.get(); }, [side] { return side.get(); });
    // The panel's laid-out height, never below 1, as the graph and the component read it.
    const AnimatedValue sheet_height = ambient::animated_value(1);
    const reactive::Stored<float> sheet_height_cell = reactive::stored(1.0f);
    // 1 while a bottom sheet may be swiped away, else 0.
    const AnimatedValue swipe_factor = ambient::animated_value(0);
    const reactive::Stored<bool> swiping = reactive::stored(false);

    // With swiping on, the panel follows the finger only downwards and by at most its height, and
    // the backdrop fades as it goes; otherwise the slide alone moves the panel.
    static constexpr std::array<float, 2> UNIT{0, 1};
    const AnimatedNode drag_fraction =
        motion.drag.node().math(aops::MathOp::Divide, sheet_height.node()).interpolate(UNIT, UNIT);
    const AnimatedNode panel_offset_y = motion.offset_y_node.math(
        aops::MathOp::Add,
        swipe_factor.node().math(aops::MathOp::Multiply, drag_fraction.math(aops::MathOp::Multiply, sheet_height.node())
                                                             .math(aops::MathOp::Subtract, motion.drag.node())));
    const AnimatedNode backdrop_opacity =
        motion.progress.node()
            .math(aops::MathOp::Subtract, drag_fraction.math(aops::MathOp::Multiply, swipe_factor.node()))
            .interpolate(UNIT, UNIT);

    const auto close_on_swipe = props.close_on_swipe;
    reactive::create_effect([close_on_swipe, side, swipe_factor, swiping, state, motion] {
        const bool allowed = close_on_swipe.get() && side.get() == Placement::Bottom;
        reactive::untracked([&] {
            swipe_factor.set(allowed ? 1.0f : 0.0f);
            // Swiping turned off mid-drag: the sheet goes back to its place.
            if (swiping.replace(allowed) && !allowed && state.get_untracked()) motion.come_in();
        });
    });

    popup::lifecycle([motion] { return motion.there(); },
                     [emitter] { emit_sheet(emitter, SheetEvent(SheetEvent::Kind::Open)); },
                     [emitter] { emit_sheet(emitter, SheetEvent(SheetEvent::Kind::Close)); });

    // Every change the sheet wants goes through here: the owner hears of it first.
    const auto request_close = [state, emitter](Reason why) {
        state.request(false, [&] { emit_sheet(emitter, SheetEvent::open_change(false, why)); });
    };
    // Every dismissal is told first ("cancel"), then closes when the owner allows it.
    const auto dismiss = [emitter, request_close](Reason why, bool allowed) {
        emit_sheet(emitter, SheetEvent(SheetEvent::Kind::Cancel));
        if (allowed) request_close(why);
    };
    const auto close_on_escape = props.close_on_escape;
    // The escape key, or the web modal's own request to close.
    const auto cancel = [dismiss, close_on_escape] {
        dismiss(Reason::Cancel, close_on_escape.get_untracked());
    };

    const auto close_on_backdrop = props.close_on_backdrop_press;
    const auto popup_class = props.popup_class;
    const auto popup_style = props.popup_style;
    const auto backdrop_class = props.backdrop_class;
    const auto backdrop_style = props.backdrop_style;
    const auto children = props.children;
    const bool web = ambient::os() == kiv_core::platform::OsKind::Web;
    return flow::when([motion] { return motion.present.get(); }, [=]() -> flow::Elements {
               roving::leave_bar();
               ElNode backdrop = popup::backdrop(
                   backdrop_opacity, backdrop_class, backdrop_style, [dismiss, close_on_backdrop] {
                       dismiss(Reason::BackdropPress, close_on_backdrop.get_untracked());
                   });
               const auto swipe_allowed = [close_on_swipe, side] {
                   return close_on_swipe.get() && side.get() == Placement::Bottom;
               };
               auto panel =
                   Overlay()
                       .state_inline_style(
                           [side, popup_style] { return Style::then(side_style(side.get()), popup_style.get()); })
                       .app_class(popup_class)
                       .bind_transform(0, motion.offset_x_node)
                       .on_layout([motion, sheet_height, sheet_height_cell](const events::Rect& r) {
                           const float height = r.size.height.value;
                           const float kept = std::isnan(height) ? 1.0f : std::max(height, 1.0f);
                           sheet_height.set(kept);
                           sheet_height_cell.replace(kept);
                           motion.laid_out(r.size.width.value, height);
                       })
                       .listen(EventKind::Cancel, builder::into_listener<builder::Unit>(cancel), events::unit)
                       .child(children)
                       .pan_values(std::optional<AnimatedValue>(), std::optional<AnimatedValue>(motion.drag))
                       .on_pan_start([](const events::PanEvent&) { ambient::dismiss_keyboard(); })
                       .on_pan_end([state, close_on_swipe, side, sheet_height_cell, dismiss,
                                    motion](const events::PanEvent& pan) {
                           if (!state.get_untracked()) return;
                           const bool qualifies = swipe_dismisses(pan.translation.y.value, pan.velocity.y.value,
                                                                  pan.cancelled, sheet_height_cell.get());
                           if (close_on_swipe.get_untracked() && side.get_untracked() == Placement::Bottom &&
                               qualifies)
                               dismiss(Reason::Swipe, true);
                           // Not dismissed (or not yet, by an owner that holds the flag): back in place.
                           if (state.get_untracked()) motion.come_in();
                       })
                       .bind_transform(1, panel_offset_y);
               host::set_reactive<bool>(panel.node(),
                                        builder::reactive_of<bool>([swipe_allowed, state, motion] {
                                            return swipe_allowed() && state.get() && motion.settled.get();
                                        }),
                                        [](bool on) { return ops::Prop(ops::prop::PanEnabled{on}); });
               host::set_reactive<bool>(panel.node(), builder::reactive_of<bool>(swipe_allowed),
                                        [](bool on) { return ops::Prop(ops::prop::PanScrollHandoff{on}); });
               flow::Elements out;
               if (!web) {
                   out.push_back(std::move(backdrop));
                   out.push_back(std::move(panel).into_element());
                   return out;
               }
               // The modal closes itself neither on escape nor on a swipe: the sheet does both.
               ElNode modal = host::modal();
               host::set(modal, ops::Prop(ops::prop::Modal{ops::ModalProp(ops::modal_prop::NativeMode{2})}));
               host::set(modal, ops::Prop(ops::prop::Modal{ops::ModalProp(ops::modal_prop::CloseOnEscape{false})}));
               host::set(modal, ops::Prop(ops::prop::Modal{ops::ModalProp(ops::modal_prop::CloseOnSwipe{false})}));
               host::listen(modal, EventKind::RequestClose, builder::into_listener<builder::Unit>(cancel));
               modal.children.push_back(std::move(backdrop));
               modal.children.push_back(std::move(panel).into_element());
               out.push_back(std::move(modal));
               return out;
           })
        .into_element();
}

}  // namespace kiv_base::sheet
