#pragma once
// Two small native marks for the plot's stage tests of what no chart mark exercises: a band whose
// whole layout is one pose moved by the plot's pose mover, and one square per row styled with the
// plot's row classes. They belong to no UI set.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/plot/marks/class.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_engine::perf {
class PerfMonitor;
}  // namespace kiv_engine::perf

namespace kiv_base::testing {
class WidgetStage;
}

namespace kiv_platform_macos::testing {
class AppStage;
}  // namespace kiv_platform_macos::testing

namespace kiv_base::plot::testing {

// Whether the plot's tooltip box (the stage pages' 60 × 24 violet box) stands with its top left
// corner at (`left`, `top`) in the view "frame", read from the picture's pixels inside and outside
// each of its edges.
::testing::AssertionResult plot_tip_at(kiv_base::testing::WidgetStage& stage, double left, double top);

// Every drawing the stage's canvas views show.
std::vector<std::shared_ptr<const kiv_core::canvas::Drawing>> stage_drawings(
    kiv_base::testing::WidgetStage& stage);
std::vector<std::shared_ptr<const kiv_core::canvas::Drawing>> stage_drawings(
    kiv_platform_macos::testing::AppStage& stage);

// How many animated numbers the stage's surface keeps live (its animator's graph): a change at
// rest leaves none of its own behind.
size_t stage_live_numbers(kiv_base::testing::WidgetStage& stage);

// The drawing every canvas view of the stage's window shows, by view id.
std::map<uint32_t, const kiv_core::canvas::Drawing*> stage_canvas_drawings(
    kiv_base::testing::WidgetStage& stage);

// Whether the stage's surface runs an animation.
bool stage_animating(kiv_base::testing::WidgetStage& stage);

// Gives the stage's surface `monitor` (none: takes it away).
void stage_set_perf_monitor(kiv_base::testing::WidgetStage& stage,
                            std::shared_ptr<kiv_engine::perf::PerfMonitor> monitor);

// The fixed numbers of drawings that are not finite or lie beyond `limit` points, as texts.
struct DrawingNumbers {
    float limit = 0;
    size_t numbers = 0;
    std::vector<std::string> bad;

    void num(const kiv_core::canvas::Num& n, const char* what);
    void path(const kiv_core::canvas::PathOp& op);
    void drawing(const kiv_core::canvas::Drawing& d);
};

// The pose of the stage's band mark: a vertical band between two x positions, in points.
struct StageBandPose {
    float x0 = 0.0f;
    float x1 = 0.0f;
    bool operator==(const StageBandPose&) const = default;
};
StageBandPose lerp(const StageBandPose& from, const StageBandPose& to, float t);

// A band over the x values [start, end], its whole layout one pose moved by the plot's pose
// mover; each change of what it shows is noted ("shown 40..80 from 10..20", "shown none").
#define KIV_PLOT_STAGE_BAND_PROPS(X)          \
    X(value, start, "start", double, 0.0, "") \
    X(value, end, "end", double, 0.0, "")     \
    X(value, present, "present", bool, true, "")

struct StageBandProps {
    KIV_PROPS_RECORD(StageBandProps, KIV_PLOT_STAGE_BAND_PROPS)
};

struct StageBand {
    using Props = StageBandProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::testing::StageBand";
    static ElNode view(Props& props, uint32_t emitter);
};

// One small square per row of the plot (as many as it has when built), test ids "tag-0", ...,
// styled with the row classes of `rowClass`; each change of the classes is noted
// ("classes a|b|c", "classes none").
#define KIV_PLOT_STAGE_TAGS_PROPS(X) \
    X(value, row_class, "rowClass", std::optional<RowClass>, std::nullopt, "")

struct StageTagsProps {
    KIV_PROPS_RECORD(StageTagsProps, KIV_PLOT_STAGE_TAGS_PROPS)
};

struct StageTags {
    using Props = StageTagsProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::plot::testing::StageTags";
    static ElNode view(Props& props, uint32_t emitter);
};

// Where the band and the tags note what they show.
void set_stage_notes(std::function<void(std::string)> note);

// Holds every worker of the pool the stage's engine hands blocking work to, from the time it is
// made until `release` (or its end): work queued meanwhile waits, however fast it would run, so a
// layout started while it holds cannot land before the changes after it are made.
class PoolHold {
public:
    explicit PoolHold(kiv_base::testing::WidgetStage& stage);
    ~PoolHold();
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;
    // Whether every worker is held (false where the pool's workers cannot be counted).
    bool holds() const;
    void release();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace kiv_base::plot::testing
