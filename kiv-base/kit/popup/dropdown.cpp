#include "kiv-base/kit/popup/dropdown.h"

#include "kiv-base/kit/popup/anchored.h"
#include "kiv-base/kit/popup/bottom_sheet.h"
#include "kiv-base/kit/popup/lifecycle.h"
#include "kiv-base/kit/popup/sheet_motion.h"
#include "kiv-base/kit/roving/roving.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/platform/environment.h"

namespace kiv_base::popup {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
using kiv_core::element::host::Overlay;
using kiv_core::geometry::Length;

namespace {

ElNode desktop_surface(const ElementRef& anchor, Signal<std::optional<Points>> trigger_width, bool at_least,
                       const std::optional<DropdownCover>& cover, const DropdownLooks& looks,
                       const Presence& presence, std::vector<ElNode> content) {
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
    Overlay dressed =
        dismissed_by(within_room(std::move(overlay)).app_class(looks.class_list).inline_style(looks.style),
                     [dismiss](OpenChangeReason why) { (*dismiss)(why); });
    for (ElNode& child : content) dressed.node().children.push_back(std::move(child));
    return std::move(dressed).into_element();
}

}  // namespace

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
                              const auto dismiss = presence.dismiss;
                              for (ElNode& e : bottom_sheet(
                                       motion,
                                       SheetLooks{looks.class_list, looks.style, looks.backdrop_class,
                                                  looks.backdrop_style},
                                       [dismiss](OpenChangeReason why) { (*dismiss)(why); }, std::move(made)))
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
