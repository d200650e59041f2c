// The polar marks on the widget stage: a padded rounded donut with coloured slices, leader-line
// labels and a hover lift moved by host pointer moves; an arc; a hollow radial line with dots
// over a circular and a polygonal grid; pose changes under the plot's update timing on the
// manual clock, one interrupted and caught up from the pose on screen.

#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/radial/radial_line.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/plot_polar_stage_support.h"
#include "kiv-base/tests/plot_support.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/log/log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::RowText;
using kiv_core::geometry::DefiniteLength;
using kiv_core::time::Duration;
using testing::donut_page;
using testing::donut_props;
using testing::polar_colors;
using testing::polar_motion;
using testing::polar_rows;
using testing::polar_wrapped;
using testing::PolarPage;
using testing::radial_page;

// The donut at rest, then with the pointer over slice 0 (its top-right quarter): slice 0 lifts
// by 6 points and keeps its opacity while the others fade to half; leaving puts it back.
TEST(PlotPolarStage, TheDonutLiftsTheHoveredSliceAndDimsTheOthers) {
    WidgetStage stage(donut_page().build(), {.width = 300, .height = 220});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto rest = stage.matches("plot_pie_donut");
    EXPECT_TRUE(rest) << rest.message;
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float cx = static_cast<float>(frame->frame.x) + 120, cy = static_cast<float>(frame->frame.y) + 80;
    // 45 points out at 1 o'clock: inside the ring of slice 0 (0 to 0.4 of the turn).
    ASSERT_TRUE(stage.hover(cx + 30, cy - 34));
    auto lifted = stage.matches("plot_pie_donut_lift");
    EXPECT_TRUE(lifted) << lifted.message;
    ASSERT_TRUE(stage.leave());
    auto back = stage.matches("plot_pie_donut");
    EXPECT_TRUE(back) << back.message;
}

// A change of the values moves the slices over the update timing; a second change half way
// catches up from the slices on screen (the graph's answered progress), and the pie lands on the
// final layout exactly as a pie made with it.
TEST(PlotPolarStage, APieChangeAnimatesAndAnInterruptionCatchesUp) {
    PolarPage page = donut_page();
    page.motion = polar_motion(1000);
    WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto first = stage.matches("plot_pie_donut");
    EXPECT_TRUE(first) << "the first pose shows at once. " << first.message;
    (void)stage.change([&] { (*page.rows)->set(polar_rows({1, 1, 1, 5})); });
    (void)stage.app().advance(Duration::from_millis(400));
    auto mid = stage.matches("plot_pie_change_mid");
    EXPECT_TRUE(mid) << mid.message;
    (void)stage.change([&] { (*page.rows)->set(polar_rows({2, 2, 2, 2})); });
    for (int i = 0; i < 8; ++i) (void)stage.app().advance(Duration::from_millis(400));
    // The same as a fresh pie of the final values.
    PolarPage settled = donut_page();
    settled.values = {2, 2, 2, 2};
    WidgetStage fresh(settled.build(), {.width = 300, .height = 220});
    ASSERT_TRUE(fresh.started());
    auto made = fresh.matches("plot_pie_quarters");
    EXPECT_TRUE(made) << made.message;
    auto landed = stage.matches("plot_pie_quarters");
    EXPECT_TRUE(landed) << landed.message;
}

// The donut with its pad angle from a signal made when the page is built.
PolarPage donut_padded_page(std::shared_ptr<std::optional<Signal<float>>> pad, float initial) {
    PolarPage page = donut_page();
    page.motion = polar_motion(1000);
    page.marks = [pad, initial](builder::ElNode& plot) {
        *pad = Signal<float>::new_(initial);
        pie::PieProps p = donut_props();
        p.pad_angle = Prop<float>(reactive::reactive_of<float>(**pad));
        plot.children.push_back(ComponentElement<pie::Pie>(std::move(p)).into_element());
    };
    return page;
}

// A wider pad angle while a change runs gives every slice a new drawing over the same animated
// numbers: each canvas is drawn again whole, so that nothing of its last drawing stays, and the
// frames after repaint where the slices go, as on a pie that had the pad all along and ran the same
// change.
TEST(PlotPolarStage, APadChangeDuringAChangeRedrawsEverySliceAsAPieThatHadIt) {
    const auto pad = std::make_shared<std::optional<Signal<float>>>();
    PolarPage page = donut_padded_page(pad, 0.05f);
    WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 0});
    ASSERT_TRUE(stage.started()) << stage.listing();
    (void)stage.change([&] { (*page.rows)->set(polar_rows({1, 1, 1, 5})); });
    (void)stage.app().advance(Duration::from_millis(400));
    const auto before = stage.screenshot();
    ASSERT_TRUE(before);
    (void)stage.change([&] { (*pad)->set(0.4f); });

    const auto wide = std::make_shared<std::optional<Signal<float>>>();
    PolarPage other = donut_padded_page(wide, 0.4f);
    WidgetStage had(other.build(), {.width = 300, .height = 220, .max_frames = 0});
    ASSERT_TRUE(had.started()) << had.listing();
    (void)had.change([&] { (*other.rows)->set(polar_rows({1, 1, 1, 5})); });
    (void)had.app().advance(Duration::from_millis(400));
    // The new drawings mount with the next display frame, as a running change paces them.
    stage.app().frames(1);
    had.app().frames(1);

    const auto padded = stage.screenshot(), expected = had.screenshot();
    ASSERT_TRUE(padded && expected);
    EXPECT_FALSE(kiv_host::testing::images_match(*padded, *before)) << "the gaps widen";
    EXPECT_TRUE(kiv_host::testing::images_match(*padded, *expected)) << "at the change of the pad";
    for (int i = 0; i < 2; ++i) {
        (void)stage.app().advance(Duration::from_millis(250));
        (void)had.app().advance(Duration::from_millis(250));
        const auto moved = stage.screenshot(), alike = had.screenshot();
        ASSERT_TRUE(moved && alike);
        EXPECT_TRUE(kiv_host::testing::images_match(*moved, *alike))
            << "after " << 250 * (i + 1) << " ms more";
    }
}

// Marks with no motion whose drawing follows a signal: `make(signal, initial)` builds the page.
using SignalPage = std::function<PolarPage(std::shared_ptr<std::optional<Signal<float>>>, float)>;

PolarPage arc_angle_page(std::shared_ptr<std::optional<Signal<float>>> end, float initial) {
    PolarPage page;
    page.marks = [end, initial](builder::ElNode& plot) {
        *end = Signal<float>::new_(initial);
        pie::ArcProps a = pie::ArcProps::initial();
        a.start_angle = Prop<float>(-pie::HALF_PI);
        a.end_angle = Prop<float>(reactive::reactive_of<float>(**end));
        a.inner_radius = Prop<DefiniteLength>(DefiniteLength::fraction(0.7f));
        plot.children.push_back(polar_wrapped("absolute inset-0 fill-[#f97316] stroke-[#7c2d12]",
                                              ComponentElement<pie::Arc>(std::move(a)).into_element()));
    };
    return page;
}

PolarPage still_pad_page(std::shared_ptr<std::optional<Signal<float>>> pad, float initial) {
    PolarPage page = donut_page();
    page.marks = [pad, initial](builder::ElNode& plot) {
        *pad = Signal<float>::new_(initial);
        pie::PieProps p = donut_props();
        p.pad_angle = Prop<float>(reactive::reactive_of<float>(**pad));
        plot.children.push_back(ComponentElement<pie::Pie>(std::move(p)).into_element());
    };
    return page;
}

// A mark at rest given a new drawing shows it as a page built with it, nothing of the last one left.
TEST(PlotPolarStage, AStillMarkGivenANewDrawingShowsItWhole) {
    struct Case {
        const char* name;
        SignalPage make;
        float from, to;
    };
    const Case cases[] = {
        {"arc shrinks", arc_angle_page, pie::HALF_PI, 0.0f},
        {"arc grows", arc_angle_page, 0.0f, pie::HALF_PI},
        {"pad widens", still_pad_page, 0.05f, 0.4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = std::make_shared<std::optional<Signal<float>>>();
        WidgetStage stage(c.make(value, c.from).build(), {.width = 300, .height = 220});
        ASSERT_TRUE(stage.started()) << stage.listing();
        const auto before = stage.screenshot();
        ASSERT_TRUE(before);
        (void)stage.change([&] { (*value)->set(c.to); });
        const auto after = stage.screenshot();

        const auto other = std::make_shared<std::optional<Signal<float>>>();
        WidgetStage had(c.make(other, c.to).build(), {.width = 300, .height = 220});
        ASSERT_TRUE(had.started()) << had.listing();
        const auto expected = had.screenshot();
        ASSERT_TRUE(after && expected);
        EXPECT_FALSE(kiv_host::testing::images_match(*after, *before)) << "the drawing changes";
        EXPECT_TRUE(kiv_host::testing::images_match(*after, *expected));
    }
}

// Reduced motion shows every change at once.
TEST(PlotPolarStage, ReducedMotionJumps) {
    PolarPage page = donut_page();
    page.motion = polar_motion(1000);
    WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    (void)stage.change([&] { (*page.rows)->set(polar_rows({2, 2, 2, 2})); });
    (void)stage.app().advance(Duration::from_millis(100));
    auto now = stage.matches("plot_pie_quarters");
    EXPECT_TRUE(now) << now.message;
}

TEST(PlotPolarStage, AnArcHalfRingOverTheTop) {
    PolarPage page;
    page.marks = [](builder::ElNode& plot) {
        pie::ArcProps a = pie::ArcProps::initial();
        a.start_angle = Prop<float>(-pie::HALF_PI);
        a.end_angle = Prop<float>(pie::HALF_PI);
        a.inner_radius = Prop<DefiniteLength>(DefiniteLength::fraction(0.7f));
        a.corner_radius = Prop<Points>(Points(6));
        plot.children.push_back(polar_wrapped("absolute inset-0 fill-[#f97316] stroke-[#7c2d12]",
                                              ComponentElement<pie::Arc>(std::move(a)).into_element()));
    };
    WidgetStage stage(page.build(), {.width = 300, .height = 220});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto arc = stage.matches("plot_arc_half_ring");
    EXPECT_TRUE(arc) << arc.message;
}

TEST(PlotPolarStage, AHollowRadialLineWithDotsOnBothGrids) {
    WidgetStage stage(radial_page().build(), {.width = 300, .height = 220});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto line = stage.matches("plot_radial_line");
    EXPECT_TRUE(line) << line.message;
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float cx = static_cast<float>(frame->frame.x) + 120, cy = static_cast<float>(frame->frame.y) + 80;
    // Row 1 stands at 60°: the pointer a little off that spoke picks it.
    ASSERT_TRUE(stage.hover(cx + 40, cy - 20));
    auto hovered = stage.matches("plot_radial_line_hover");
    EXPECT_TRUE(hovered) << hovered.message;
}

// A radius of 10⁷ points and a lift of 10⁹: the canvases overhang the plot by at most the capped
// margin, so no picture grows past a window's size; the arc still draws (its centre region).
TEST(PlotPolarStage, HugeRadiiKeepTheCanvasesBounded) {
    PolarPage page;
    page.marks = [](builder::ElNode& plot) {
        pie::ArcProps a = pie::ArcProps::initial();
        a.outer_radius = Prop<DefiniteLength>(DefiniteLength::points(1e7f));
        plot.children.push_back(ComponentElement<pie::Arc>(std::move(a)).into_element());
        pie::PieProps p = donut_props();
        p.hover_lift = Prop<Points>(Points(1e9f));
        plot.children.push_back(ComponentElement<pie::Pie>(std::move(p)).into_element());
    };
    WidgetStage stage(page.build(), {.width = 300, .height = 220});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto bounded = [&stage](const char* when) {
        const std::string listing = stage.listing();
        size_t canvases = 0;
        size_t from = 0;
        while (from < listing.size()) {
            size_t line_end = listing.find('\n', from);
            if (line_end == std::string::npos) line_end = listing.size();
            const std::string line = listing.substr(from, line_end - from);
            from = line_end + 1;
            int id = 0, x = 0, y = 0, w = 0, h = 0;
            const size_t hash = line.find('#');
            if (hash == std::string::npos ||
                std::sscanf(line.c_str() + hash, "#%d %d,%d %dx%d", &id, &x, &y, &w, &h) != 5)
                continue;
            EXPECT_LE(w, 240 + 2 * (1024 + 8)) << line;
            EXPECT_LE(h, 160 + 2 * (1024 + 8)) << line;
            if (w > 300) ++canvases;
        }
        EXPECT_GE(canvases, 5u) << when << listing;
        // Every number the drawings hold is finite; the arc's centre region and a lifted slice may
        // stand far out, but within a float.
        testing::DrawingNumbers numbers{.limit = std::numeric_limits<float>::max()};
        for (const auto& d : testing::stage_drawings(stage)) numbers.drawing(*d);
        EXPECT_GT(numbers.numbers, 0u) << when;
        EXPECT_TRUE(numbers.bad.empty()) << when << ": " << ::testing::PrintToString(numbers.bad);
    };
    bounded("at rest");
    const auto rest = stage.screenshot();
    ASSERT_TRUE(rest);
    // The host pointer over slice 0 (45 points out at 1 o'clock) lifts it by the whole lift and
    // dims the others.
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float cx = static_cast<float>(frame->frame.x) + 120, cy = static_cast<float>(frame->frame.y) + 80;
    ASSERT_TRUE(stage.hover(cx + 30, cy - 34));
    bounded("slice 0 hovered");
    const auto hovered = stage.screenshot();
    ASSERT_TRUE(hovered);
    EXPECT_FALSE(kiv_host::testing::images_match(*hovered, *rest)) << "the slices answer the pointer";
    ASSERT_TRUE(stage.leave());
    bounded("left");
}

// Outside a plot each mark says so once and draws nothing.
TEST(PlotPolarStage, MarksOutsideAPlotWarnAndDrawNothing) {
    kiv_core::log::Capture capture;
    WidgetStage stage(
        [](const Notes&) {
            return builder::View()
                .app_class(SharedString("w-[200px] h-[100px]"))
                .child(ComponentElement<pie::Pie>(pie::PieProps::initial()).into_element())
                .child(ComponentElement<pie::Arc>(pie::ArcProps::initial()).into_element())
                .child(ComponentElement<radial_line::RadialLine>(radial_line::RadialLineProps::initial())
                           .into_element())
                .child(ComponentElement<radial_line::RadialGrid>(radial_line::RadialGridProps::initial())
                           .into_element())
                .into_element();
        },
        {.width = 200, .height = 100});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto messages = capture.messages("kiv_base::plot");
    for (const char* name : {"Pie", "Arc", "RadialLine", "RadialGrid"})
        EXPECT_NE(
            std::find(messages.begin(), messages.end(), fmt::format("`{}` draws only inside a `Plot`", name)),
            messages.end())
            << name;
}

// While the plot appears, the slices sweep out of the start angle together and the labels stay
// hidden until the progress passes 0.7; the radial line grows out of its inner circle with its
// dots. Each ends as drawn at rest.
TEST(PlotPolarStage, TheEnterAnimationSweepsThePieAndGrowsTheRadialLine) {
    const struct {
        PolarPage page;
        const char* mid;
        const char* done;
    } cases[] = {{donut_page(), "plot_pie_enter_mid", "plot_pie_donut"},
                 {radial_page(), "plot_radial_enter_mid", "plot_radial_line"}};
    for (const auto& c : cases) {
        PolarPage page = c.page;
        PlotMotion m;
        kiv_core::element::animated::Timing t;
        t.easing = kiv_core::animation::ops::easing::Linear{};
        t.duration = 1000;
        m.appear = t;
        page.motion = m;
        page.generation = appear::AppearKey{1.0};
        WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
        (void)stage.started();
        (void)stage.app().advance(Duration::from_millis(500));
        auto mid = stage.matches(c.mid);
        EXPECT_TRUE(mid) << mid.message;
        for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
        auto done = stage.matches(c.done);
        EXPECT_TRUE(done) << done.message;
    }
}

// New values move the radial line's vertices and dots over the update timing (a row that joins
// starts on the inner radius at its angle); a second change half way catches up from the shape
// on screen and lands where a line made with the final values stands.
TEST(PlotPolarStage, ARadialLineChangeAnimatesAndCatchesUp) {
    PolarPage page = radial_page();
    page.values = {8, 5, 9, 3, 6};
    page.motion = polar_motion(1000);
    WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
    ASSERT_TRUE(stage.started()) << stage.listing();
    (void)stage.change([&] { (*page.rows)->set(polar_rows({2, 9, 4, 8, 3, 7})); });
    (void)stage.app().advance(Duration::from_millis(400));
    auto mid = stage.matches("plot_radial_change_mid");
    EXPECT_TRUE(mid) << mid.message;
    (void)stage.change([&] { (*page.rows)->set(polar_rows({8, 5, 9, 3, 6, 7})); });
    for (int i = 0; i < 8; ++i) (void)stage.app().advance(Duration::from_millis(400));
    auto landed = stage.matches("plot_radial_line");
    EXPECT_TRUE(landed) << landed.message;
}

// A change of a 40,000-point radial line animates more numbers than one drawing can address: the
// first rows' vertices move, the rest are drawn where they end, it is said in the log, and the
// process goes on.
TEST(PlotPolarStage, AChangePastTheDrawingsSlotLimitDrawsTheRestAtItsTarget) {
    kiv_core::log::Capture capture;
    PolarPage page;
    std::vector<double> many(40'000);
    for (size_t i = 0; i < many.size(); ++i) many[i] = 3.0 + static_cast<double>(i % 7);
    page.values = many;
    scale::LinearScale linear;
    linear.domain = scale::Domain{0, 10};
    page.y_scale = scale::Scale{linear};
    page.motion = polar_motion(1000);
    page.marks = [](builder::ElNode& plot) {
        radial_line::RadialLineProps line = radial_line::RadialLineProps::initial();
        line.closed = Prop<bool>(true);
        plot.children.push_back(
            polar_wrapped("absolute inset-0 stroke-[#000000]",
                          ComponentElement<radial_line::RadialLine>(std::move(line)).into_element()));
    };
    WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    for (double& v : many) v = 10.0 - v;
    (void)stage.change([&] { (*page.rows)->set(polar_rows(many)); });
    (void)stage.app().advance(Duration::from_millis(400));
    // A third of the way the moving vertices lie between 4.6 and 5.8 of the domain [0, 10]; those
    // the drawing has no room for (the last rows, just before twelve o'clock) are at their ends,
    // 1 to 7. So at 2 the line shows only in the last rows' sector.
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float cx = static_cast<float>(frame->frame.x) + 120, cy = static_cast<float>(frame->frame.y) + 80;
    const auto picture = stage.screenshot();
    ASSERT_TRUE(picture);
    const auto darkest_at = [&](float turn, float value) {
        const double scale = picture->scale();
        const float angle = turn * 2.0f * pie::PI, r = 80.0f * value / 10.0f;
        const float px = cx + r * std::sin(angle), py = cy - r * std::cos(angle);
        int low = 255;
        for (int y = static_cast<int>((py - 2) * scale); y < static_cast<int>((py + 2) * scale); ++y)
            for (int x = static_cast<int>((px - 2) * scale); x < static_cast<int>((px + 2) * scale); ++x)
                low = std::min(low, static_cast<int>((picture->pixel(x, y) >> 8) & 0xff));
        return low;
    };
    for (const float turn : {0.1f, 0.3f, 0.5f, 0.7f}) {
        EXPECT_GT(darkest_at(turn, 2.0f), 200) << "on their way at " << turn;
        int low = 255;
        for (const float value : {4.8f, 5.0f, 5.2f, 5.4f}) low = std::min(low, darkest_at(turn, value));
        EXPECT_LT(low, 60) << "on their way at " << turn;
    }
    for (const float turn : {0.98f, 0.99f})
        EXPECT_LT(darkest_at(turn, 2.0f), 60) << "the rest at their ends, " << turn;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    EXPECT_TRUE(stage.started());
    // Said once for the line, though it records its fill and its stroke, frame after frame.
    const auto messages = capture.messages("kiv_base::plot");
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "a chart drawing animates at most 65536 values; the rest show where they end"),
              1)
        << ::testing::PrintToString(messages);
}

// With the plot's pointer spring the lift glides: part of the way after one short step, all of
// it once settled; under reduced motion it jumps at once.
TEST(PlotPolarStage, TheLiftGlidesWithThePointerSpringAndJumpsUnderReducedMotion) {
    for (const bool reduced : {false, true}) {
        PolarPage page = donut_page();
        PlotMotion m;
        m.pointer = kiv_core::element::animated::Spring{};
        page.motion = m;
        WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 2});
        ASSERT_TRUE(stage.started());
        if (reduced) {
            ASSERT_TRUE(stage.app().set_reduce_motion(true));
        }
        const auto frame = stage.view("frame");
        ASSERT_TRUE(frame);
        const float cx = static_cast<float>(frame->frame.x) + 120,
                    cy = static_cast<float>(frame->frame.y) + 80;
        // A gliding lift leaves the stage unsettled after its two frames.
        (void)stage.hover(cx + 30, cy - 34);
        auto at_once = stage.matches("plot_pie_donut_lift");
        EXPECT_EQ(static_cast<bool>(at_once), reduced) << reduced;
        for (int i = 0; i < 20; ++i) (void)stage.app().advance(Duration::from_millis(100));
        auto settled = stage.matches("plot_pie_donut_lift");
        EXPECT_TRUE(settled) << reduced << ": " << settled.message;
    }
}

// The numbers a change draws with are made for it and go with it: a donut changed again and again,
// with a slice lifted under the pointer along a change and a change interrupted half way, has as
// many nodes in the platform's animation graph once it settles as before its first change.
TEST(PlotPolarStage, ChangesLeaveNoAnimatedNumbersBehind) {
    PolarPage page = donut_page();
    page.motion = polar_motion(1000);
    WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float cx = static_cast<float>(frame->frame.x) + 120, cy = static_cast<float>(frame->frame.y) + 80;
    const auto live = [&] { return testing::stage_live_numbers(stage); };
    const size_t at_rest = live();
    size_t moving = 0;
    // (A running change keeps the stage from settling in its few frames: the pointer's moves and
    // the changes answer no.)
    const auto round = [&](int k) {
        (void)stage.hover(cx + 30, cy - 34);
        (void)stage.change([&] { (*page.rows)->set(polar_rows({1.0 + k, 2, 3, 4})); });
        (void)stage.app().advance(Duration::from_millis(400));
        moving = live();
        (void)stage.change([&] { (*page.rows)->set(polar_rows({4, 3, 2, 1.0 + k})); });
        (void)stage.app().advance(Duration::from_millis(200));
        (void)stage.leave();
        for (int i = 0; i < 8; ++i) (void)stage.app().advance(Duration::from_millis(400));
    };
    for (int k = 0; k < 6; ++k) {
        round(k);
        EXPECT_GT(moving, at_rest + 4) << k << ": a running change draws with numbers of its own";
        EXPECT_EQ(live(), at_rest) << k;
    }
}

}  // namespace
}  // namespace kiv_base::plot
