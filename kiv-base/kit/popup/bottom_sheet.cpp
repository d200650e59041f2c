#include "kiv-base/kit/popup/bottom_sheet.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/host/elements.h"

#include <algorithm>

namespace kiv_base::popup {

namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace events = kiv_core::element::events;
using kiv_core::element::host::Overlay;
using kiv_core::geometry::Length;
using kiv_core::ops::EventKind;

float keyboard_lift() {
    return std::max(ambient::keyboard_height().value - ambient::safe_area().bottom.value, 0.0f);
}

Points bottom_panel_max_height() {
    const float height = ambient::window().height.value - ambient::safe_area().top.value - keyboard_lift();
    return Points(height);
}

ElNode backdrop(const AnimatedNode& opacity, ClassProp class_list, Prop<Style> style,
                std::function<void()> on_press) {
    return Overlay()
        .inset_0()
        .bind(kiv_core::style::StyleKey::Opacity, opacity)
        .focusable(false)
        .app_class(std::move(class_list))
        .inline_style(std::move(style))
        .on_press([on_press = std::move(on_press)] { on_press(); })
        .into_element();
}

std::vector<ElNode> bottom_sheet(const SheetMotion& motion, const SheetLooks& looks,
                                 std::function<void(OpenChangeReason)> dismiss, std::vector<ElNode> content) {
    ElNode behind = backdrop(motion.progress.node(), looks.backdrop_class, looks.backdrop_style,
                             [dismiss] { dismiss(OpenChangeReason::BackdropPress); });
    auto panel =
        Overlay()
            .left(0)
            .right(0)
            .bottom([] { return Length(Points(keyboard_lift())); })
            .max_h([] { return Length(bottom_panel_max_height()); })
            .app_class(looks.class_list)
            .inline_style(looks.style)
            .bind_transform(1, motion.offset_y_node)
            .on_layout(
                [motion](const events::Rect& r) { motion.laid_out(r.size.width.value, r.size.height.value); })
            .listen(EventKind::Cancel,
                    builder::into_listener<builder::Unit>([dismiss] { dismiss(OpenChangeReason::Cancel); }),
                    events::unit);
    for (ElNode& child : content) panel.node().children.push_back(std::move(child));
    std::vector<ElNode> out;
    out.push_back(std::move(behind));
    out.push_back(std::move(panel).into_element());
    return out;
}

}  // namespace kiv_base::popup
