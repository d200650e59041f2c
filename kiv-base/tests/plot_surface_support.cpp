// What the plot tests read of the stage's surface, apart from the rest of the plot support: the
// surface's header brings the animator and the mounter, which most plot tests never read.

#include "kiv-base/tests/plot_support.h"

#include "kiv-base/testing/widget_stage.h"

#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace kiv_base::plot::testing {

size_t stage_live_numbers(kiv_base::testing::WidgetStage& stage) {
    return stage.app().surface().animator().graph.live();
}

std::map<uint32_t, const kiv_core::canvas::Drawing*> stage_canvas_drawings(
    kiv_base::testing::WidgetStage& stage) {
    std::map<uint32_t, const kiv_core::canvas::Drawing*> out;
    for (const auto& [id, view] : stage.app().surface().mount().views())
        if (view && view->state().parts().drawing) out.emplace(id, view->state().parts().drawing.get());
    return out;
}

bool stage_animating(kiv_base::testing::WidgetStage& stage) {
    return stage.app().surface().animator().running();
}

void stage_set_perf_monitor(kiv_base::testing::WidgetStage& stage,
                            std::shared_ptr<kiv_engine::perf::PerfMonitor> monitor) {
    stage.app().surface().set_perf_monitor(std::move(monitor));
}

}  // namespace kiv_base::plot::testing
