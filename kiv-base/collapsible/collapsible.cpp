#include "kiv-base/collapsible/collapsible.h"

#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/style/keys.h"

#include <cmath>
#include <memory>
#include <utility>

namespace kiv_base::collapsible {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace flow = kiv_core::element::flow;
namespace builder = kiv_core::element::builder;
namespace setters = kiv_core::element::style::setters;
using kiv_core::style::StyleKey;

using CloseTimer = std::shared_ptr<ambient::Spawned<ambient::Unit>>;

// The slot's element while it is filled; nothing while it is empty.
ElNode placed_content(const Prop<std::optional<builder::Slot>>& slot) {
    return flow::dynamic(flow::render_fn([slot]() -> flow::Elements {
        flow::Elements out;
        if (auto filled = slot.get()) out.push_back(builder::SlotElement(*filled).into_element());
        return out;
    }));
}

}  // namespace

KIV_PROPS_DEFINE(CollapsibleProps, KIV_COLLAPSIBLE_PROPS)

kiv_core::ops::LayoutTransition reveal_spring() {
    kiv_core::ops::Spring spring;
    spring.stiffness = 1218.4697f;
    spring.damping = 69.81317f;
    spring.mass = 1.0f;
    return kiv_core::ops::LayoutTransition::spring(spring);
}

kiv_core::ops::LayoutAnimation reveal_animation() {
    const auto spring = reveal_spring();
    return kiv_core::ops::LayoutAnimation{spring, spring, spring};
}

uint32_t reveal_close_ms() { return static_cast<uint32_t>(std::trunc(reveal_spring().run_ms())); }

Signal<bool> follow_open(Reactive<bool> open, Reactive<bool> reveal, ElementRef target) {
    const bool at_call = reactive::untracked([&] { return open.get(); });
    const Signal<bool> present = Signal<bool>::new_(at_call);
    const auto last = reactive::stored<bool>(at_call);
    const auto generation = reactive::stored<uint64_t>(0);
    const auto timer = reactive::stored<CloseTimer>(nullptr);
    reactive::create_effect([open, reveal, target, present, last, generation, timer] {
        const bool now = open.get();
        reactive::untracked([&] {
            if (last.replace(now) == now) return;
            const uint64_t g = generation.with([](uint64_t& v) { return ++v; });
            // A newer change makes a pending close stale: it goes now rather than waking to nothing.
            if (const CloseTimer pending = timer.replace(nullptr)) std::move(*pending).cancel();
            const bool animated = reveal.get() && !ambient::reduce_motion();
            if (!animated) {
                present.set(now);
                return;
            }
            target.animate_layout(reveal_animation());
            if (now) {
                present.set(true);
                return;
            }
            const auto wait = kiv_core::time::Duration::from_millis(reveal_close_ms());
            timer.replace(std::make_shared<ambient::Spawned<ambient::Unit>>(
                ambient::set_timeout(wait, [generation, g, present, timer] {
                    if (generation.get() != g) return;
                    timer.replace(nullptr);
                    present.set(false);
                })));
        });
    });
    return present;
}

ElNode Collapsible::view(Props& props, uint32_t) {
    const ElementRef ref = ambient::element_ref();
    const Prop<bool> open = props.open;
    const Prop<bool> reveal = props.reveal;
    const auto content = props.content;
    const Signal<bool> present =
        follow_open(reactive::reactive_of<bool>(open), reactive::reactive_of<bool>(reveal), ref);
    ElNode shown =
        flow::when(reveal,
                   [ref, open, present, content] {
                       builder::View wrapper;
                       ElNode element =
                           std::move(wrapper)
                               .style_with([](kiv_core::element::style::StyleRefinement& r) {
                                   setters::keyword(r, StyleKey::Overflow, "hidden");
                               })
                               .style_when([open] { return !open.get(); },
                                           [](kiv_core::element::style::StyleRefinement& r) {
                                               setters::length(r, StyleKey::Height,
                                                               kiv_core::geometry::Length(kiv_core::geometry::Points(0)));
                                           })
                               .child(flow::when(present, [content] { return placed_content(content); }))
                               .into_element();
                       bind_ref(element, ref);
                       return element;
                   })
            .otherwise([open, content] {
                return flow::when(open, [content] { return placed_content(content); }).into_element();
            })
            .into_element();
    return builder::View().child(props.children).child(std::move(shown)).into_element();
}

}  // namespace kiv_base::collapsible
