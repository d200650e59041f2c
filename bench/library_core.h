#pragma once
// A core harness readied as the component library's benchmarks need it: the runtime's executor as
// the ambient one, a Linux desktop of the given window size, and the library's default theme.

#include "kiv-base/theme/theme.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/testing/core_harness.h"

#include <array>
#include <variant>
#include <vector>

namespace kiv_bench {

inline void ready_library_core(kiv_core::testing::CoreHarness& h, float width, float height) {
    auto& comps = h.core.comps();
    auto entered = comps.runtime.enter();
    kiv_core::element::ambient::state().executor = comps.executor;
    kiv_core::platform::Environment environment;
    environment.os = kiv_core::platform::OsKind::Linux;
    environment.idiom = kiv_core::platform::Idiom::Desktop;
    environment.window_size = {kiv_core::geometry::Points(width), kiv_core::geometry::Points(height)};
    comps.runtime.set_environment(environment);
    comps.runtime.set_tokens(kiv_base::theme::default_tokens());
}

// Hands the layout reports of the last commit back to the components as their bounds, as the
// platform does, and runs the layout seeds; whether anything was told (another commit is due).
inline bool report_layouts(kiv_core::core::Core& core) {
    using kiv_core::geometry::Points;
    std::vector<kiv_core::core::JsEvent> events;
    core.take_events(events);
    bool told = false;
    for (auto& event : events) {
        const auto* frame = std::get_if<std::array<float, 4>>(&event.payload);
        if (!frame || event.kind != kiv_core::ops::EventKind::Layout) continue;
        kiv_core::ops::PageBounds bounds{{Points((*frame)[0]), Points((*frame)[1])},
                                         {Points((*frame)[2]), Points((*frame)[3])}};
        core.component_event(event.node, event.kind, kiv_core::ops::EventPayload(kiv_core::ops::payload::Bounds{bounds}));
        told = true;
    }
    return core.run_layout_seeds() || told;
}

// Takes the events of the last commit and hands each back to the components as the platform does:
// a whole payload as it came, a layout report as the element's bounds. Runs the layout seeds after
// them and gives the events taken.
inline std::vector<kiv_core::core::JsEvent> hand_back_events(kiv_core::core::Core& core) {
    using kiv_core::geometry::Points;
    std::vector<kiv_core::core::JsEvent> events;
    core.take_events(events);
    for (auto& event : events) {
        if (const auto* whole = std::get_if<kiv_core::ops::EventPayload>(&event.payload)) {
            core.component_event(event.node, event.kind, *whole);
        } else if (const auto* frame = std::get_if<std::array<float, 4>>(&event.payload);
                   frame && event.kind == kiv_core::ops::EventKind::Layout) {
            kiv_core::ops::PageBounds bounds{{Points((*frame)[0]), Points((*frame)[1])},
                                             {Points((*frame)[2]), Points((*frame)[3])}};
            core.component_event(event.node, event.kind, kiv_core::ops::EventPayload(kiv_core::ops::payload::Bounds{bounds}));
        }
    }
    core.run_layout_seeds();
    return events;
}

}  // namespace kiv_bench
