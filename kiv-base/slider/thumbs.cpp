#include "kiv-base/slider/thumbs.h"

#include "kiv-base/slider/slider.h"

#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/prop.h"

namespace kiv_base::slider {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace responder = kiv_core::element::responder;
using kiv_core::element::builder::View;
using kiv_core::ops::AccessibilityValue;

// Claims every touch unless the slider is disabled and keeps a granted one from take-overs.
View slider_claiming(View view, const Ctl& ctl) {
    responder::of(view.node()).keeps_touch = true;
    const Prop<bool> disabled = ctl.props.disabled;
    return std::move(view).claim_touches(responder::TouchClaim::deciding(
        [disabled](const responder::ClaimRequest& request) { request.claim = !disabled.get_untracked(); }));
}

// Where the gesture was granted, in the window: a move is measured from there, as the thumb moves
// under the pointer while it is dragged.
using GrantPoint = kiv_core::geometry::Point<kiv_core::geometry::Points>;

View slider_moving(View view, const Ctl& ctl, reactive::Stored<GrantPoint> granted) {
    const Ctl c = ctl;
    return std::move(view)
        .on_responder_move([c, granted](const responder::ResponderEvent& e) {
            const GrantPoint from = granted.get();
            c.drag_to(delta_of(c, e.page.x.value - from.x.value, e.page.y.value - from.y.value));
        })
        .on_responder_release([c](const responder::ResponderEvent&) { c.release(); })
        .on_responder_terminate([c](const responder::ResponderEvent&) { c.release(); });
}

// What a thumb reports: a single value between the range's ends, a range's start up to its end and
// its end from its start.
AccessibilityValue slider_access_value(const Ctl& ctl, Thumb thumb) {
    const numeric::Range r = ctl.range();
    const SliderValue v = ctl.shown();
    double min = r.min, max = r.max, now = v.start;
    if (v.is_range()) {
        if (thumb == Thumb::Start) {
            max = v.end;
        } else {
            min = v.start;
            now = v.end;
        }
    }
    AccessibilityValue a;
    a.min = float(min);
    a.max = float(max);
    a.now = float(now);
    a.text = SharedString(r.format(now));
    return a;
}

}  // namespace

double delta_of(const Ctl& ctl, float dx, float dy) {
    if (!ctl.horizontal) return -double(dy);
    return ctl.rtl.get_untracked() ? -double(dx) : double(dx);
}

View wire_track(View view, const Ctl& ctl) {
    const Ctl c = ctl;
    const auto granted = reactive::stored(GrantPoint{});
    return slider_moving(slider_claiming(std::move(view), ctl), ctl, granted)
        .on_responder_grant([c, granted](const responder::ResponderEvent& e) {
            granted.replace(e.page);
            c.press_track(e.location.x.value, e.location.y.value);
        });
}

View wire_thumb(View view, const Ctl& ctl, Thumb thumb, SliderProps& props, Memo<bool> dragging) {
    const Ctl c = ctl;
    const auto last = reactive::stored(std::optional<AccessibilityValue>());
    const auto label = props.accessibility_label;
    const auto start_label = props.start_accessibility_label;
    const Prop<bool> disabled = props.disabled;
    kiv_core::element::host::set(
        view.node(), kiv_core::ops::Prop(kiv_core::ops::prop::Accessibility{kiv_core::ops::AccessibilityProp(
                         kiv_core::ops::accessibility_prop::Actions{
                             {kiv_core::ops::AccessibilityActionDef{SharedString("increment"), std::nullopt},
                              kiv_core::ops::AccessibilityActionDef{SharedString("decrement"), std::nullopt}}})}));
    view = std::move(view)
               .disabled(disabled)
               .accessible(true)
               .role(kiv_core::ops::AccessibilityRole::Adjustable)
               .focusable([disabled] { return !disabled.get(); })
               .optional_label([label, start_label, thumb]() -> std::optional<SharedString> {
                   if (thumb == Thumb::Start)
                       if (auto own = start_label.get()) return own;
                   return label.get();
               })
               .accessibility_value([c, thumb, last, dragging] {
                   const AccessibilityValue now = slider_access_value(c, thumb);
                   if (dragging.get()) {
                       if (auto kept = last.get()) return *kept;
                   }
                   last.replace(now);
                   return now;
               })
               .on_accessibility_action([c, thumb](const std::string& name) {
                   if (name == "increment")
                       c.nudge(thumb, Nudge::Up);
                   else if (name == "decrement")
                       c.nudge(thumb, Nudge::Down);
               })
               .on_press([] {})
               .on_focus([c, thumb] { c.active.set(thumb); })
               .on_blur([c, thumb] {
                   if (c.active.get_untracked() == thumb) c.active.set(std::nullopt);
               });
    const auto granted = reactive::stored(GrantPoint{});
    return slider_moving(slider_claiming(std::move(view), ctl), ctl, granted)
        .on_responder_grant([c, thumb, granted](const responder::ResponderEvent& e) {
            granted.replace(e.page);
            c.press_thumb(thumb);
        });
}

}  // namespace kiv_base::slider
