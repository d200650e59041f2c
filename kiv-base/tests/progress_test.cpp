// The progress bar: its records for scripts, the clamped value in the accessibility value and the
// indicator's width on the widget stage (with a picture of three bars), and the character-cell bar:
// the filled cells, the moving block of the indeterminate state stepped on the engine's clock, and
// no timer under reduced motion.

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/progress/progress.h"

#include "kiv-base/tests/controls_support.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::progress {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::row_names;
using kiv_base::testing::style_of;
using kiv_core::element::prop::Prop;
using reactive::Signal;
using Names = std::vector<std::string>;

// A bar's glyphs as '#' (heavy) and '.' (light), for readable tables.
std::string progress_picture(const std::string& bar) {
    std::string out;
    for (size_t i = 0; i < bar.size();) {
        if (bar.compare(i, 3, "\u2501") == 0) out += '#';
        else if (bar.compare(i, 3, "\u2500") == 0) out += '.';
        else out += '?';
        i += 3;
    }
    return out;
}

TEST(ProgressRecords, SpecNamesItsRowsAndRefusesWhatItCannotTake) {
    kiv_core::element::component::TsTypes types;
    const auto rows = ProgressProps::spec(types);
    EXPECT_EQ(row_names(rows), (Names{"value", "indeterminate", "accessibilityLabel", "trackClass", "trackStyle",
                                      "indicatorClass", "indicatorStyle", "children"}));
    EXPECT_EQ(rows[0].ts, "");
    EXPECT_EQ(rows[7].ts, "JSX.Element");
    EXPECT_EQ(component::ComponentSpec::of<Progress>()->name, "Progress");
    ScriptValues js;
    EXPECT_EQ(js.refusal(rows[0], R"("50")"), R"(expected a number, got "50")");
    EXPECT_EQ(*js.decoded<float>(rows[0], "150"), 150.0f);
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto props = ProgressProps::initial();
    EXPECT_EQ(props.set("Value", std::nullopt).error().message(), "unknown prop `Value`");
    EXPECT_EQ(props.set("children", std::nullopt).error().message(), "unknown prop `children`");
}

TEST(ProgressBars, ValuesAreClampedAndCellsRoundHalfAwayFromZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct BarCase {
        float value;
        size_t cells;
        float percent;
        const char* bar;
    };
    const BarCase cases[] = {
        {nan, 10, 0, ".........."},    {-5, 4, 0, "...."},       {150, 4, 100, "####"},
        {50, 7, 50, "####..."},        {0, 5, 0, "....."},       {100, 3, 100, "###"},
        {21.4f, 10, 21.4f, "##........"}, {25, 2, 25, "#."},     {33.3f, 0, 33.3f, ""},
    };
    for (const BarCase& c : cases) {
        EXPECT_EQ(percent(c.value), c.percent) << c.value;
        EXPECT_EQ(progress_picture(determinate_bar(c.cells, c.value)), c.bar) << c.value << " in " << c.cells;
    }
    // 7 cells at 50: the lead run is empty, the middle holds the filled cells, the tail the rest.
    const auto runs = terminal::split_run(determinate_bar(7, 50), terminal::LIGHT_LINE);
    EXPECT_EQ(progress_picture(runs.lead), "");
    EXPECT_EQ(progress_picture(runs.middle), "####");
    EXPECT_EQ(progress_picture(runs.tail), "...");
    const auto empty = terminal::split_run(determinate_bar(5, 0), terminal::LIGHT_LINE);
    EXPECT_EQ(progress_picture(empty.lead), ".....");
    EXPECT_TRUE(empty.middle.empty() && empty.tail.empty());
}

TEST(ProgressBars, TheIndeterminateBlockEntersAndLeavesOverItsPeriod) {
    struct PhaseCase {
        size_t cells, phase;
        const char* bar;
    };
    const PhaseCase cases[] = {
        {10, 0, ".........."}, {10, 1, "#........."}, {10, 5, "..###....."}, {10, 12, ".........#"},
        {10, 13, ".........."}, {10, 14, ".........."}, {10, 15, "#........."}, {2, 1, "#."},
        {2, 2, ".#"},         {2, 3, ".."},         {2, 4, ".."},         {0, 7, ""},
    };
    for (const PhaseCase& c : cases)
        EXPECT_EQ(progress_picture(indeterminate_bar(c.cells, c.phase)), c.bar) << c.cells << " at " << c.phase;
}

// The bars of one page: each one's value, indeterminate flag and label, set on the engine thread.
struct ProgressPage {
    std::shared_ptr<std::vector<Signal<float>>> values = std::make_shared<std::vector<Signal<float>>>();
    std::shared_ptr<std::optional<Signal<bool>>> indeterminate = std::make_shared<std::optional<Signal<bool>>>();

    WidgetStage::Build build(std::vector<float> start, float width = 200) const {
        auto values_out = values;
        auto flag_out = indeterminate;
        return [values_out, flag_out, start, width](const Notes&) -> builder::ElNode {
            auto page = builder::View().flex_col().gap(8).w(width);
            *flag_out = Signal<bool>::new_(false);
            for (size_t i = 0; i < start.size(); ++i) {
                values_out->push_back(Signal<float>::new_(start[i]));
                auto props = ProgressProps::initial();
                props.value = Prop<float>(reactive::reactive_of<float>(values_out->back()));
                if (i == 0) props.indeterminate = Prop<bool>(reactive::reactive_of<bool>(**flag_out));
                props.accessibility_label = Prop<std::optional<kiv_core::element::SharedString>>(
                    kiv_core::element::SharedString(fmt::format("bar {}", i)));
                props.track_class = Prop<std::optional<kiv_core::element::SharedString>>(
                    kiv_core::element::SharedString("h-3 rounded-full bg-[#e2e8f0] overflow-hidden"));
                props.indicator_class = Prop<std::optional<kiv_core::element::SharedString>>(
                    kiv_core::element::SharedString("h-3 rounded-full"));
                props.indicator_style = Prop<builder::Style>(style_of(R"({"backgroundColor":"#2563eb"})"));
                page = std::move(page).child(builder::View()
                                                 .test_id(fmt::format("bar{}", i))
                                                 .child(component::ComponentElement<Progress>(std::move(props)).into_element())
                                                 .into_element());
            }
            return std::move(page).into_element();
        };
    }
};

// The bar's root: the first view inside the box with the test id.
std::optional<kiv_base::testing::WidgetView> bar_root(const WidgetStage& stage, const std::string& bar) {
    const auto views = stage.views();
    for (size_t i = 0; i + 1 < views.size(); ++i)
        if (views[i].test_id == bar) return views[i + 1];
    return std::nullopt;
}

// The first view under the bar's root (the track) and its first child (the indicator).
std::optional<std::pair<kiv_base::testing::WidgetView, kiv_base::testing::WidgetView>> track_of(
    const WidgetStage& stage, const std::string& bar) {
    const auto views = stage.views();
    for (size_t i = 0; i + 3 < views.size(); ++i)
        if (views[i].test_id == bar) return std::make_pair(views[i + 2], views[i + 3]);
    return std::nullopt;
}

TEST(ProgressStage, TheAccessibilityValueAndTheIndicatorFollowTheClampedValue) {
    ProgressPage page;
    WidgetStage stage(page.build({40, -5, 150}), {.width = 240, .height = 120});
    ASSERT_TRUE(stage.started()) << stage.listing();
    struct Shown {
        const char* bar;
        std::optional<float> now;
        double indicator_width;
    };
    for (const Shown& s : {Shown{"bar0", 40, 80}, Shown{"bar1", 0, 0}, Shown{"bar2", 100, 200}}) {
        const auto root = bar_root(stage, s.bar);
        ASSERT_TRUE(root) << stage.listing();
        EXPECT_EQ(kiv_base::testing::role_name(root->access.role), "progressbar");
        ASSERT_TRUE(root->access.value) << s.bar;
        EXPECT_EQ(root->access.value->min, 0.0f);
        EXPECT_EQ(root->access.value->max, 100.0f);
        EXPECT_EQ(root->access.value->now, s.now) << s.bar;
        const auto parts = track_of(stage, s.bar);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->first.frame.width, 200) << s.bar;
        EXPECT_EQ(parts->second.frame.width, s.indicator_width) << s.bar;
    }
    auto picture = stage.matches("progress_bars");
    EXPECT_TRUE(picture) << picture.message;

    // NaN shows as 0; indeterminate drops the current value and the indicator's width.
    const auto values = page.values;
    const auto flag = page.indeterminate;
    ASSERT_TRUE(stage.change([values, flag] {
        (*values)[1].set(std::numeric_limits<float>::quiet_NaN());
        (**flag).set(true);
    }));
    EXPECT_EQ(bar_root(stage, "bar1")->access.value->now, 0.0f);
    EXPECT_EQ(track_of(stage, "bar1")->second.frame.width, 0);
    ASSERT_TRUE(bar_root(stage, "bar0")->access.value);
    EXPECT_FALSE(bar_root(stage, "bar0")->access.value->now);
    // With no width of the component's the indicator stretches across its track, as its own look has it.
    EXPECT_EQ(track_of(stage, "bar0")->second.frame.width, 200);
}

// Whether the cell test's page shows its bars yet: a signal of the page's runtime.
struct ShowProgressCells {
    bool on = false;
    bool operator==(const ShowProgressCells&) const = default;
};

// The texts of the three runs of the bar under `bar` (the deepest views under its root), as pictures.
std::string cell_runs(const WidgetStage& stage, const std::string& bar) {
    const auto views = stage.views();
    std::vector<kiv_base::testing::WidgetView> under;
    int root_depth = -1;
    for (const auto& v : views) {
        if (root_depth < 0) {
            if (v.test_id == bar) root_depth = v.depth;
            continue;
        }
        if (v.depth <= root_depth) break;
        under.push_back(v);
    }
    int deepest = 0;
    for (const auto& v : under) deepest = std::max(deepest, v.depth);
    std::string out;
    for (const auto& v : under)
        if (v.depth == deepest) out += "[" + progress_picture(v.text) + "]";
    return out;
}

void to_terminal(WidgetStage& stage, bool reduce_motion) {
    ASSERT_TRUE(stage.app().on_engine([reduce_motion](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        environment.reduce_motion = reduce_motion;
        core.comps().runtime.set_environment(environment);
    }));
}

TEST(ProgressCells, TheCellBarFillsAndItsBlockStepsEvery120Milliseconds) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        ProgressPage page;
        const auto inner = page.build({50, 100}, 80);
        WidgetStage stage(
            [inner](const Notes& notes) -> builder::ElNode {
                const auto show = kiv_core::element::ambient::global<ShowProgressCells>();
                return builder::View()
                    .child(kiv_core::element::flow::when([show] { return show.get().on; },
                                                         [inner, notes] { return inner(notes); }))
                    .into_element();
            },
            {.width = 240, .height = 120});
        ASSERT_TRUE(stage.started());
        to_terminal(stage, reduced);
        ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<ShowProgressCells>().set({true}); }));
        // 80 points of 8-point cells... whatever the host's cell, the bar of 50 fills half of it.
        const std::string half = cell_runs(stage, "bar0");
        ASSERT_FALSE(half.empty()) << stage.listing();
        EXPECT_EQ(cell_runs(stage, "bar1").find('.'), std::string::npos) << stage.listing();
        const auto flag = page.indeterminate;
        ASSERT_TRUE(stage.change([flag] { (**flag).set(true); }));
        const std::string start = cell_runs(stage, "bar0");
        EXPECT_EQ(start.find('#'), std::string::npos) << start;  // phase 0 lights nothing
        ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(120)));
        const std::string one = cell_runs(stage, "bar0");
        if (reduced)
            EXPECT_EQ(one, start) << "no timer runs under reduced motion";
        else
            EXPECT_EQ(one.substr(0, 2), "[]") << one;  // an empty lead, then the first cell lit
        if (!reduced) {
            EXPECT_NE(one.find("[#]"), std::string::npos) << one;
            ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(480)));
            EXPECT_NE(cell_runs(stage, "bar0").find("[###]"), std::string::npos) << cell_runs(stage, "bar0");
        }
        if (!reduced) {
            auto match = stage.matches("progress_cells");
            EXPECT_TRUE(match) << match.message;
        }
    }
}

}  // namespace
}  // namespace kiv_base::progress
