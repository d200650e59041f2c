#include "kiv-base/menu/surface.h"

#include "kiv-base/popup/dropdown.h"
#include "kiv-base/popup/lifecycle.h"
#include "kiv-base/popup/presence.h"
#include "kiv-base/popup/sheet_motion.h"
#include "kiv-base/roving/roving.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/owner.h"

#include <algorithm>

namespace kiv_base::menu {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace events = kiv_core::element::events;
namespace flow = kiv_core::element::flow;
using kiv_base::popup::PopupPresence;
using kiv_base::popup::SheetMotion;
using kiv_core::element::host::Overlay;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::ops::EventKind;
using Reason = OpenChangeReason;

namespace {

// Anchors the overlay at a window point, following the point as it changes.
void anchor_at(ElNode& element, Signal<PagePoint> point) {
    namespace ops = kiv_core::ops;
    kiv_core::element::host::set_reactive(
        element, builder::reactive_of<ops::OverlayAnchor>([point] {
            const PagePoint p = point.get();
            return ops::OverlayAnchor{2, 0, {p.x.value, p.y.value, 0, 0}, 0};
        }),
        [](ops::OverlayAnchor a) { return ops::Prop(ops::prop::Overlay{ops::OverlayProp(ops::overlay_prop::Anchor{a})}); });
}

// The part of the on-screen keyboard above the bottom safe-area inset.
float keyboard_lift() {
    return std::max(ambient::keyboard_height().value - ambient::safe_area().bottom.value, 0.0f);
}

MenuEvent position_event(const events::OverlayPosition& p) {
    MenuEvent e(MenuEvent::Kind::Position);
    e.placement = static_cast<Placement>(p.placement);
    e.x = p.bounds.origin.x.value;
    e.y = p.bounds.origin.y.value;
    e.width = p.bounds.size.width.value;
    e.height = p.bounds.size.height.value;
    e.available_width = p.available.width.value;
    e.available_height = p.available.height.value;
    return e;
}

}  // namespace

ElNode surface(popup::OpenState open, Request request, Emit emit, SurfaceAnchor anchor, SurfaceProps props, Why why,
               Stored<std::optional<Keyed>> keyed, Prop<Children> children) {
    const bool sheet = !ambient::is_desktop();
    const Stored<std::optional<Reason>> close_reason = reactive::stored<std::optional<Reason>>(std::nullopt);
    const Request surface_request = std::make_shared<const std::function<void(bool, Reason)>>(
        [close_reason, request](bool wanted, Reason why) {
            if (!wanted) close_reason.replace(why);
            (*request)(wanted, why);
        });
    const Signal<std::vector<uint32_t>> open_path = Signal<std::vector<uint32_t>>::new_({});
    const Signal<std::optional<uint32_t>> highlight = Signal<std::optional<uint32_t>>::new_(std::nullopt);
    const auto close = std::make_shared<const std::function<void(Reason)>>(
        [surface_request](Reason why) { (*surface_request)(false, why); });
    const auto dismiss = [open, emit, close](Reason why) {
        if (!open.get_untracked()) return;
        (*emit)(MenuEvent(MenuEvent::Kind::Cancel));
        (*close)(why);
    };

    const PopupPresence presence = PopupPresence::make(
        [sheet, open] { return !sheet && open.get(); },
        popup::StateLooks{props.class_list, props.style, props.starting_class, props.starting_style, props.ending_class,
                          props.ending_style});
    const Items items = Items::make(keyed);
    if (!sheet) items.bind_entry_keys(presence.mounted, [open] { return open.get(); });

    const Memo<bool> is_open = reactive::computed([open] { return open.get(); });
    const Stored<uint32_t> levels = reactive::stored<uint32_t>(1);
    reactive::provide_context(MenuContext{props.class_list, props.style, props.starting_class, props.starting_style,
                                          props.ending_class, props.ending_style, close, items, open_path, highlight,
                                          is_open, levels, presence.element_ref, nullptr, why, 0, sheet});

    const SheetMotion motion =
        SheetMotion::make([sheet, open] { return sheet && open.get(); }, [] { return Placement::Bottom; });

    if (!sheet) {
        const ElementRef back_to = anchor.trigger;
        PopupPresence::focus_back_on_close(presence, [open] { return open.get(); }, [close_reason, back_to] {
            if (close_reason.get() == Reason::PressOutside) return;
            back_to.focus();
        });
        // Runs after the presence has followed the open flag: a menu opened from the keyboard has
        // its highlight placed as soon as its panel is there.
        reactive::create_effect([open, keyed, presence, items] {
            if (!open.get()) return;
            reactive::untracked([&] {
                if (!keyed.get() || !presence.mounted.get_untracked()) return;
                items.apply_keyed();
                items.reveal_pending();
            });
        });
    }

    popup::lifecycle(
        [sheet, motion, presence] { return sheet ? motion.there() : presence.mounted.get(); },
        [close_reason, emit] {
            close_reason.replace(std::nullopt);
            (*emit)(MenuEvent(MenuEvent::Kind::Open));
        },
        [close_reason, emit] {
            (*emit)(MenuEvent(MenuEvent::Kind::Close));
            close_reason.replace(std::nullopt);
        });

    // Escape: in a sheet the deepest open submenu closes first; otherwise the menu is dismissed.
    const auto cancel = [open_path, why, dismiss] {
        const bool deeper = !open_path.get_untracked().empty();
        if (!deeper) return dismiss(Reason::Cancel);
        why.stamp(Reason::Cancel);
        open_path.update([](std::vector<uint32_t>& path) { path.pop_back(); });
    };

    return flow::when(
               [sheet, motion, presence] { return sheet ? motion.present.get() : presence.mounted.get(); },
               [=]() -> flow::Elements {
                   roving::leave_bar();
                   open_path.set({});
                   highlight.set(std::nullopt);
                   flow::Elements out;
                   if (!sheet) {
                       const Signal<std::optional<Points>> max_height =
                           Signal<std::optional<Points>>::new_(std::nullopt);
                       auto anchored = Overlay();
                       if (anchor.point)
                           anchor_at(anchored.node(), *anchor.point);
                       else
                           kiv_core::element::host::overlay::anchor_content(anchored.node(), anchor.trigger);
                       auto panel = std::move(anchored)
                                   .placement(props.placement)
                                   .align(props.align)
                                   .offset(props.offset)
                                   .margin(props.margin)
                                   .app_class([presence] { return presence.class_list(); })
                                   .state_inline_style([presence] { return presence.style(); })
                                   .max_h([max_height] {
                                       if (const auto room = max_height.get()) return Length(*room);
                                       return Length(ambient::window().height);
                                   })
                                   .listen(EventKind::Position, builder::into_listener<events::OverlayPosition>(
                                                                    [max_height, emit](const events::OverlayPosition& p) {
                                                                        max_height.set(p.available.height);
                                                                        (*emit)(position_event(p));
                                                                    }))
                                   .listen(EventKind::PressOutside,
                                           builder::into_listener<events::Point>(
                                               [dismiss](const events::Point&) { dismiss(Reason::PressOutside); }))
                                   .listen(EventKind::Cancel, builder::into_listener<builder::Unit>([cancel] { cancel(); }),
                                           events::unit)
                                   .child(items_scroll(items, 0, children));
                       if (const auto target = presence.element_ref.target())
                           panel.node().attrs.mut().target = *target;
                       out.push_back(std::move(panel).into_element());
                       return out;
                   }
                   out.push_back(Overlay()
                                     .inset_0()
                                     .bind(kiv_core::style::StyleKey::Opacity, motion.progress)
                                     .focusable(false)
                                     .app_class(props.backdrop_class)
                                     .inline_style(props.backdrop_style)
                                     .on_press([dismiss] { dismiss(Reason::BackdropPress); })
                                     .into_element());
                   out.push_back(Overlay()
                                     .left(0)
                                     .right(0)
                                     .bottom([] { return Length(Points(keyboard_lift())); })
                                     .max_h([] { return Length(popup::bottom_panel_max_height()); })
                                     .app_class(props.class_list)
                                     .inline_style(props.style)
                                     .bind_transform(1, motion.offset_y_node)
                                     .on_layout([motion](const events::Rect& r) {
                                         motion.laid_out(r.size.width.value, r.size.height.value);
                                     })
                                     .listen(EventKind::Cancel, builder::into_listener<builder::Unit>([cancel] { cancel(); }),
                                             events::unit)
                                     .child(items_scroll(items, 0, children))
                                     .into_element());
                   return out;
               })
        .into_element();
}

}  // namespace kiv_base::menu
