#include "kiv-base/menu/surface.h"

#include "kiv-base/kit/popup/anchored.h"
#include "kiv-base/kit/popup/bottom_sheet.h"
#include "kiv-base/kit/popup/presence.h"
#include "kiv-base/kit/popup/sheet_motion.h"
#include "kiv-base/kit/roving/roving.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/owner.h"

namespace kiv_base::menu {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace events = kiv_core::element::events;
namespace flow = kiv_core::element::flow;
using kiv_base::popup::PopupPresence;
using kiv_base::popup::SheetMotion;
using kiv_core::element::host::Overlay;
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

}  // namespace

Request open_request(popup::OpenState open, Stored<std::optional<Keyed>> keyed, Why why, uint32_t emitter,
                     std::optional<Prop<bool>> disabled) {
    return std::make_shared<const std::function<void(bool, Reason)>>(
        [open, keyed, why, emitter, disabled](bool wanted, Reason reason) {
            if (wanted && disabled && disabled->get_untracked()) return;
            if (!wanted) keyed.replace(std::nullopt);
            why.stamp(reason);
            open.request(wanted, [&] { emit_menu(emitter, MenuEvent::open_change(wanted, reason)); });
        });
}

ElNode surface(popup::OpenState open, Request request, uint32_t emitter, SurfaceAnchor anchor,
               SurfaceProps props, Why why, Stored<std::optional<Keyed>> keyed, Prop<Children> children) {
    const bool sheet = !ambient::is_desktop();
    const popup::CloseReason close_reason = popup::CloseReason::make();
    const Request surface_request = std::make_shared<const std::function<void(bool, Reason)>>(
        [close_reason, request](bool wanted, Reason why) {
            if (!wanted) close_reason.note(why);
            (*request)(wanted, why);
        });
    const Signal<std::vector<uint32_t>> open_path = Signal<std::vector<uint32_t>>::new_({});
    const Signal<std::optional<uint32_t>> highlight = Signal<std::optional<uint32_t>>::new_(std::nullopt);
    const auto close = std::make_shared<const std::function<void(Reason)>>(
        [surface_request](Reason why) { (*surface_request)(false, why); });
    const auto dismiss = [open, emitter, close](Reason why) {
        if (!open.get_untracked()) return;
        emit_menu(emitter, MenuEvent(MenuEvent::Kind::Cancel));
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
        close_reason.focus_back(
            presence, [open] { return open.get(); }, anchor.trigger);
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

    close_reason.reports(
        [sheet, motion, presence] { return sheet ? motion.there() : presence.mounted.get(); },
        [emitter] { emit_menu(emitter, MenuEvent(MenuEvent::Kind::Open)); },
        [emitter] { emit_menu(emitter, MenuEvent(MenuEvent::Kind::Close)); });

    // Escape: in a sheet the deepest open submenu closes first; otherwise the menu is dismissed.
    const auto cancel = [open_path, why, dismiss] {
        const bool deeper = !open_path.get_untracked().empty();
        if (!deeper) return dismiss(Reason::Cancel);
        why.stamp(Reason::Cancel);
        open_path.update([](std::vector<uint32_t>& path) { path.pop_back(); });
    };
    const auto dismissed = [dismiss, cancel](Reason why) {
        if (why == Reason::Cancel) return cancel();
        dismiss(why);
    };
    const popup::Placing placing =
        popup::Placing::of(props.placement, props.align, props.offset, props.margin);

    return flow::when(
               [sheet, motion, presence] { return sheet ? motion.present.get() : presence.mounted.get(); },
               [=]() -> flow::Elements {
                   roving::leave_bar();
                   open_path.set({});
                   highlight.set(std::nullopt);
                   flow::Elements out;
                   if (!sheet) {
                       auto anchored = Overlay();
                       if (anchor.point)
                           anchor_at(anchored.node(), *anchor.point);
                       else
                           kiv_core::element::host::overlay::anchor_content(anchored.node(), anchor.trigger);
                       Overlay placed =
                           popup::within_room(popup::presented(std::move(anchored), placing, presence),
                                              [emitter](const events::OverlayPosition& p) {
                                                  MenuEvent e(MenuEvent::Kind::Position);
                                                  e.place(p);
                                                  emit_menu(emitter, std::move(e));
                                              });
                       out.push_back(popup::dismissed_by(std::move(placed), dismissed)
                                         .child(items_scroll(items, 0, children))
                                         .into_element());
                       return out;
                   }
                   std::vector<ElNode> content;
                   content.push_back(items_scroll(items, 0, children));
                   for (ElNode& e :
                        popup::bottom_sheet(motion,
                                            popup::SheetLooks{props.class_list, props.style,
                                                              props.backdrop_class, props.backdrop_style},
                                            dismissed, std::move(content)))
                       out.push_back(std::move(e));
                   return out;
               })
        .into_element();
}

}  // namespace kiv_base::menu
