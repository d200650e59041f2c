#pragma once
// A core harness readied as the component library's benchmarks need it: the runtime's executor as
// the ambient one, a Linux desktop of the given window size, and the library's default theme.

#include "kiv-base/theme/theme.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/testing/core_harness.h"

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

}  // namespace kiv_bench
