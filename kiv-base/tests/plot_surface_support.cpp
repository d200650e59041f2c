// What the plot tests read of the stage's surface, apart from the rest of the plot support: the
// surface's header brings the animator and the mounter, which most plot tests never read.

#include "kiv-base/tests/plot_support.h"

#include "kiv-base/testing/widget_stage.h"

#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <cstddef>

namespace kiv_base::plot::testing {

size_t stage_live_numbers(kiv_base::testing::WidgetStage& stage) {
    return stage.app().surface().animator().graph.live();
}

}  // namespace kiv_base::plot::testing
