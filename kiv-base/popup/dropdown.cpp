#include "kiv-base/popup/dropdown.h"

#include "kiv-base/popup/lifecycle.h"
#include "kiv-base/popup/sheet_motion.h"
#include "kiv-base/roving/roving.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/platform/environment.h"

#include <algorithm>

namespace kiv_base::popup {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace events = kiv_core::element::events;
using kiv_core::element::host::Overlay;
using kiv_core::geometry::Length;
using kiv_core::ops::EventKind;

namespace {

// The part of the on-screen keyboard above the bottom safe-area inset.
float keyboard_lift() {
    return std::max(ambient::keyboard_height().value - ambient::safe_area().bottom.value, 0.0f);
}

std::vector<ElNode> sheet_surface(const SheetMotion& motion, const DropdownLooks& looks, const Presence& presence,
                                  std::vector<ElNode> content) {
    const auto dismiss = presence.dismiss;
    ElNode backdrop = Overlay()
                          .inset_0()
                          .bind(kiv_core::style::StyleKey::Opacity, motion.progress)
                          .focusable(false)
                          .app_class(looks.backdrop_class)
                          .inline_style(looks.backdrop_style)
                          .on_press([dismiss] { (*dismiss)(OpenChangeReason::BackdropPress); })
                          .into_element();
    auto panel = Overlay()
                     .left(0)
                     .right(0)
                     .bottom([] { return Length(Points(keyboard_lift())); })
                     .max_h([] { return Length(bottom_panel_max_height()); })
                     .app_class(looks.class_list)
                     .inline_style(looks.style)
                     .bind_transform(1, motion.offset_y_node)
                     .on_layout([motion](const events::Rect& r) { motion.laid_out(r.size.width.value, r.size.height.value); })
                     .listen(EventKind::Cancel, builder::into_listener<builder::Unit>([dismiss] {
                                 (*dismiss)(OpenChangeReason::Cancel);
                             }),
                             events::unit);
    for (ElNode& child : content) panel.node().children.push_back(std::move(child));
    std::vector<ElNode> out;
    out.push_back(std::move(backdrop));
    out.push_back(std::move(panel).into_element());
    return out;
}

ElNode desktop_surface(const ElementRef& anchor, Signal<std::optional<Points>> trigger_width, bool at_least,
                       const std::optional<DropdownCover>& cover, const DropdownLooks& looks,
                       const Presence& presence, std::vector<ElNode> content) {
    const Signal<std::optional<Points>> max_height = Signal<std::optional<Points>>::new_(std::nullopt);
    const auto dismiss = presence.dismiss;
    auto overlay = Overlay().anchor(anchor).placement(looks.placement).align(looks.align).offset(looks.offset).margin(
        looks.margin);
    const bool cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    if (cells || at_least) {
        float slack = 0;
        if (cells) {
            const auto cell = ambient::cell_size();
            slack = 2 * (cell ? cell->width.value : ambient::text_metrics("", "0").width);
        }
        std::move(overlay).min_w([trigger_width, slack] {
            const float width = trigger_width.get().value_or(Points(0)).value;
            return Length(Points(width > slack ? width - slack : 0));
        });
    } else {
        std::move(overlay).w([trigger_width] { return Length(trigger_width.get().value_or(Points(0))); });
    }
    // The engine places no overlay over a node of its own yet: `covering` only starts each showing
    // uncovered.
    (void)cover;
    std::move(overlay)
        .max_h([max_height] {
                      if (const auto room = max_height.get()) return Length(*room);
                      return Length(ambient::window().height);
                  })
                  .app_class(looks.class_list)
                  .inline_style(looks.style)
                  .listen(EventKind::Position, builder::into_listener<events::OverlayPosition>(
                                                   [max_height](const events::OverlayPosition& p) {
                                                       max_height.set(p.available.height);
                                                   }))
                  .listen(EventKind::PressOutside, builder::into_listener<events::Point>([dismiss](const events::Point&) {
                              (*dismiss)(OpenChangeReason::PressOutside);
                          }))
                  .listen(EventKind::Cancel,
                          builder::into_listener<builder::Unit>([dismiss] { (*dismiss)(OpenChangeReason::Cancel); }),
                          events::unit);
    for (ElNode& child : content) overlay.node().children.push_back(std::move(child));
    return std::move(overlay).into_element();
}

}  // namespace

Points bottom_panel_max_height() {
    const float height = ambient::window().height.value - ambient::safe_area().top.value - keyboard_lift();
    return Points(height);
}

ElNode dropdown(ElementRef anchor, Signal<std::optional<Points>> trigger_width, bool at_least_trigger_width,
                std::optional<DropdownCover> cover, DropdownLooks looks, Presence presence, ContentFn content) {
    const bool sheet = !ambient::is_desktop();
    const auto is_open = presence.is_open;
    const SheetMotion motion = SheetMotion::make([sheet, is_open] { return sheet && (*is_open)(); },
                                                 [] { return Placement::Bottom; });
    auto shown = [sheet, motion, is_open, trigger_width] {
        if (sheet) return motion.present.get();
        return (*is_open)() && trigger_width.get().has_value();
    };
    std::function<bool()> reported = [sheet, motion, is_open, trigger_width] {
        if (sheet) return motion.there();
        return (*is_open)() && trigger_width.get().has_value();
    };
    const auto told = presence.on_open_change;
    lifecycle(std::move(reported), [told] { (*told)(true); }, [told] { (*told)(false); });
    return flow::when(std::move(shown),
                      [=]() -> flow::Elements {
                          roving::leave_bar();
                          if (cover) cover->covering.set(false);
                          std::vector<ElNode> made = (*content)();
                          flow::Elements out;
                          if (sheet) {
                              for (ElNode& e : sheet_surface(motion, looks, presence, std::move(made)))
                                  out.push_back(std::move(e));
                          } else {
                              out.push_back(desktop_surface(anchor, trigger_width, at_least_trigger_width, cover,
                                                            looks, presence, std::move(made)));
                          }
                          return out;
                      })
        .into_element();
}

}  // namespace kiv_base::popup
