// The chart marks at their edges on the widget stage: a grow-in of more rules and a pose change of
// more dots than one drawing animates (the rest drawn where they end, said once however often the
// mark repaints); a pose change that a newer one supersedes before the graph answers where the
// progress stood; cell labels that show only while they fit their cells, and pie slices that
// keep their canvases by their keys.

#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/marks/dot.h"
#include "kiv-base/plot/marks/rule.h"
#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/animation/ops.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
using kiv_base::testing::WidgetStageOptions;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::RowText;
using kiv_core::geometry::DefiniteLength;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;

kiv_core::element::animated::Timing edges_linear(float ms) {
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = ms;
    return t;
}

scale::Scale edges_linear_scale(double lo, double hi) { return scale::Scale{scale::LinearScale{scale::Domain{lo, hi}, false}}; }

// How often `message` was logged under `target`.
long edges_count(const kiv_core::log::Capture& capture, std::string_view target, const std::string& message) {
    const auto messages = capture.messages(target);
    return std::count(messages.begin(), messages.end(), message);
}

// A frame of settable width and 160 points high at (20, 20) in the window, holding `plot`.
builder::ElNode edges_frame(Signal<float> width, builder::ElNode plot) {
    return builder::View()
        .app_class(SharedString("flex-col w-[320px] h-[200px] pl-[20px] pt-[20px] bg-white"))
        .child(builder::View()
                   .test_id("frame")
                   .style_with([width](kiv_core::element::style::StyleRefinement& r) {
                       namespace setters = kiv_core::element::style::setters;
                       setters::keyword(r, kiv_core::style::StyleKey::Display, "grid");
                       setters::length(r, kiv_core::style::StyleKey::Width,
                                       kiv_core::geometry::Length(kiv_core::geometry::Points(width.get())));
                       setters::length(r, kiv_core::style::StyleKey::Height,
                                       kiv_core::geometry::Length(kiv_core::geometry::Points(160)));
                   })
                   .child(std::move(plot)))
        .into_element();
}

builder::ElNode edges_styled(const char* classes, builder::ElNode mark) {
    return builder::View().app_class(SharedString(classes)).child(std::move(mark)).into_element();
}

// The darkest green channel of the window's device pixels within a box of points.
int edges_darkest(const kiv_host::canvas::Image& image, float x0, float y0, float x1, float y1) {
    const double scale = image.scale();
    int low = 255;
    for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale); ++y)
        for (int x = static_cast<int>(x0 * scale); x < static_cast<int>(x1 * scale); ++x)
            low = std::min(low, static_cast<int>((image.pixel(x, y) >> 8) & 0xff));
    return low;
}

// --- more animated values than a drawing reads ---

// The settable parts of the pages below, made on the engine thread when the page is built.
struct EdgesSignals {
    std::optional<Signal<float>> width;
    std::optional<Signal<Rows>> rows;
    std::optional<Signal<std::optional<PlotMotion>>> motion;
};
using EdgesShared = std::shared_ptr<EdgesSignals>;

constexpr size_t EDGES_RULES = 70'000;

// 70,000 rules growing in over a second on x positions 1 (rows below 60,000) and 3 (the others) of
// the domain [0, 4], each a little longer than the one before, from 0 to about 5 on [0, 10].
WidgetStage::Build edges_rules_page(EdgesShared out) {
    return [out](const Notes&) -> builder::ElNode {
        out->width = Signal<float>::new_(280.0f);
        std::vector<double> xs(EDGES_RULES), vs(EDGES_RULES);
        for (size_t i = 0; i < EDGES_RULES; ++i) {
            xs[i] = i < 60'000 ? 1.0 : 3.0;
            vs[i] = 5.0 + static_cast<double>(i) * 1e-5;
        }
        PlotProps props = PlotProps::initial();
        props.data = Prop<Rows>(Rows::from_columns({{"x", std::move(xs)}, {"v", std::move(vs)}}));
        props.x = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("x")));
        props.x_scale = Prop<std::optional<scale::Scale>>(edges_linear_scale(0, 4));
        props.y_scale = Prop<std::optional<scale::Scale>>(edges_linear_scale(0, 10));
        props.motion = Prop<std::optional<PlotMotion>>(PlotMotion{.appear = edges_linear(1000)});
        props.appear_generation = Prop<std::optional<appear::AppearKey>>(appear::AppearKey{1.0});
        rule::RuleProps stems = rule::RuleProps::initial();
        stems.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
        auto plot = ComponentElement<Plot>(std::move(props)).into_element();
        plot.children.push_back(edges_styled("absolute inset-0 stroke-[#000000] stroke-2",
                                             ComponentElement<rule::Rule>(std::move(stems)).into_element()));
        return edges_frame(*out->width, std::move(plot));
    };
}

// In the first frames of the grow-in the rules past the drawing's 65,536 animated values stand
// whole at x = 3, while those at x = 1 (all animated) have grown part of the way; a resize on the
// way repaints without saying it again. (Each frame strokes all the rules: the test looks at a
// few frames only.)
TEST(PlotMarksEdgesStage, RulesPastTheDrawingsSlotLimitGrowNoFurtherAndSayItOnce) {
    kiv_core::log::Capture capture;
    const auto page = std::make_shared<EdgesSignals>();
    WidgetStage stage(edges_rules_page(page), {.width = 320, .height = 200, .max_frames = 2});
    (void)stage.started();
    (void)stage.change([&] { page->width->set(281.0f); });
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float left = static_cast<float>(frame->frame.x), top = static_cast<float>(frame->frame.y);
    const float w = static_cast<float>(frame->frame.width);
    // Between the values 3.5 and 4.5: above every rule not yet grown past half, below every whole one.
    const float y0 = top + 160.0f * 0.55f, y1 = top + 160.0f * 0.65f;
    auto early = stage.screenshot();
    ASSERT_TRUE(early);
    EXPECT_GT(edges_darkest(*early, left + w / 4 - 3, y0, left + w / 4 + 3, y1), 200) << "growing at x = 1";
    EXPECT_LT(edges_darkest(*early, left + 3 * w / 4 - 3, y0, left + 3 * w / 4 + 3, y1), 60) << "whole at x = 3";
    EXPECT_LT(edges_darkest(*early, left + w / 4 - 3, top + 157, left + w / 4 + 3, top + 159), 60)
        << "the animated rules have begun to grow";
    EXPECT_EQ(edges_count(capture, "kiv_base::plot",
                          "a drawing animates at most 65536 values: the other rules are drawn at their place"),
              1);
}

constexpr size_t EDGES_DOTS = 40'000;

// 40,000 dots of radius 2, each a little apart from the one before, near (x, y) on [0, 4] × [0, 8].
Rows edges_dot_rows(double x, double y) {
    std::vector<double> xs(EDGES_DOTS), ys(EDGES_DOTS);
    for (size_t i = 0; i < EDGES_DOTS; ++i) {
        xs[i] = x + static_cast<double>(i) * 2e-6;
        ys[i] = y + static_cast<double>(i) * 4e-6;
    }
    return Rows::from_columns({{"x", std::move(xs)}, {"y", std::move(ys)}});
}

WidgetStage::Build edges_dots_page(EdgesShared out) {
    return [out](const Notes&) -> builder::ElNode {
        out->width = Signal<float>::new_(280.0f);
        out->rows = Signal<Rows>::new_(edges_dot_rows(1, 2));
        PlotProps props = PlotProps::initial();
        props.data = Prop<Rows>(reactive::reactive_of<Rows>(*out->rows));
        props.x = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("x")));
        props.x_scale = Prop<std::optional<scale::Scale>>(edges_linear_scale(0, 4));
        props.y_scale = Prop<std::optional<scale::Scale>>(edges_linear_scale(0, 8));
        props.motion = Prop<std::optional<PlotMotion>>(PlotMotion{.update = edges_linear(1000)});
        dot::DotProps d = dot::DotProps::initial();
        d.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("y")));
        d.r = Prop<dot::DotRadius>(dot::DotRadius{2.0f});
        auto plot = ComponentElement<Plot>(std::move(props)).into_element();
        plot.children.push_back(edges_styled("absolute inset-0 fill-[#000000]",
                                             ComponentElement<dot::Dot>(std::move(d)).into_element()));
        return edges_frame(*out->width, std::move(plot));
    };
}

// Every dot moves in x and y: two animated numbers a dot. In the first frames of the change the
// dots the drawing animates are on their way from (1, 2) to (3, 6); the others stand at (3, 6) at
// once. (Each frame paints all the dots: the test looks at a few frames only.)
TEST(PlotMarksEdgesStage, DotsPastTheDrawingsSlotLimitStandWhereTheyEndAndSayItOnce) {
    kiv_core::log::Capture capture;
    const auto page = std::make_shared<EdgesSignals>();
    WidgetStage stage(edges_dots_page(page), {.width = 320, .height = 200, .max_frames = 2});
    ASSERT_TRUE(stage.started());
    (void)stage.change([&] { page->rows->set(edges_dot_rows(3, 6)); });
    (void)stage.change([&] { page->width->set(281.0f); });
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float left = static_cast<float>(frame->frame.x), top = static_cast<float>(frame->frame.y);
    const float w = static_cast<float>(frame->frame.width);
    // Where the point a fraction `f` of the way from (1, 2) to (3, 6) stands in the window: the
    // dots' runs begin there and go a little right and up from it.
    const auto at = [&](float f) {
        return std::pair{left + (1 + 2 * f) / 4 * w, top + 160.0f - (2 + 4 * f) / 8 * 160.0f};
    };
    const auto dark_at = [](const kiv_host::canvas::Image& image, std::pair<float, float> p) {
        return edges_darkest(image, p.first - 1, p.second - 1, p.first + 1, p.second + 1) < 60;
    };
    auto early = stage.screenshot();
    ASSERT_TRUE(early);
    bool on_the_way = false;
    for (float f = 0.0f; f < 0.8f; f += 0.01f) on_the_way = on_the_way || dark_at(*early, at(f));
    EXPECT_TRUE(on_the_way) << "the animated dots on their way";
    // The rows past the limit end up to 6 points right of and 4 above the first row's end.
    const auto [ex, ey] = at(1);
    EXPECT_LT(edges_darkest(*early, ex - 1, ey - 4, ex + 7, ey + 1), 60) << "the rest where they end";
    EXPECT_EQ(edges_count(capture, "kiv_base::plot",
                          "a drawing animates at most 65536 values: the other dots are drawn where they end"),
              1);
}

// --- a change superseded before the graph answers ---

Rows edges_pie_rows(std::vector<double> values) { return Rows::from_columns({{"v", std::move(values)}}); }

// A padded rounded donut of settable rows and motion in a 240 × 160 frame at (20, 20); a probe
// notes each value list the page's effects see.
WidgetStage::Build edges_pie_page(EdgesShared out, std::optional<PlotMotion> motion,
                                  std::vector<double> values = {4, 3, 2, 1}) {
    return [out, motion, values](const Notes& notes) -> builder::ElNode {
        out->rows = Signal<Rows>::new_(edges_pie_rows(values));
        out->motion = Signal<std::optional<PlotMotion>>::new_(motion);
        const Signal<Rows> rows = *out->rows;
        reactive::create_effect([rows, notes] {
            const Rows now = rows.get();
            std::string line = "rows";
            for (size_t i = 0; i < now.len; ++i) line += fmt::format(" {}", (*now.numbers.front().second)[i]);
            notes.add(line);
        });
        PlotProps props = PlotProps::initial();
        props.data = Prop<Rows>(reactive::reactive_of<Rows>(rows));
        props.motion = Prop<std::optional<PlotMotion>>(reactive::reactive_of<std::optional<PlotMotion>>(*out->motion));
        props.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
        scale::OrdinalScale colours;
        for (const char* n : {"a", "b", "c", "d"}) colours.domain.push_back(SharedString(n));
        for (const char* c : {"#2563eb", "#f97316", "#16a34a", "#db2777"})
            colours.range.push_back(kiv_core::color::Hsla::from_str(c).value());
        props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{colours});
        pie::PieProps p = pie::PieProps::initial();
        p.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
        p.inner_radius = Prop<DefiniteLength>(DefiniteLength::fraction(0.5f));
        p.outer_radius = Prop<DefiniteLength>(DefiniteLength::points(56));
        p.pad_angle = Prop<float>(0.05f);
        p.corner_radius = Prop<Points>(Points(4));
        p.color = Prop<std::optional<RowText>>(
            RowText::native([](size_t i) { return SharedString(std::string(1, char('a' + i))); }));
        auto plot = ComponentElement<Plot>(std::move(props)).into_element();
        plot.children.push_back(ComponentElement<pie::Pie>(std::move(p)).into_element());
        return builder::View()
            .app_class(SharedString("flex-col w-[280px] h-[200px] pl-[20px] pt-[20px] bg-white"))
            .child(builder::View().test_id("frame").app_class(SharedString("grid w-[240px] h-[160px]")).child(std::move(plot)))
            .into_element();
    };
}

// The window's picture against a donut made at rest with `values`.
kiv_host::testing::ImageMatch edges_pie_is(WidgetStage& stage, std::vector<double> values, const char* name) {
    WidgetStage fresh(edges_pie_page(std::make_shared<EdgesSignals>(), std::nullopt, std::move(values)),
                      {.width = 300, .height = 220});
    const auto made = fresh.screenshot();
    const auto shown = stage.screenshot();
    if (!made || !shown) return {false, "no picture"};
    return kiv_host::testing::compare_images(*shown, *made, name);
}

// Runs `change` on the engine thread in the component runtime, without settling after it: two of
// these in a row are two turns that no answer of the animation graph comes between.
bool edges_unsettled(WidgetStage& stage, const std::function<void()>& change) {
    return stage.change_now(change);
}

// A change interrupts a running one; a third arrives before the graph has answered where the
// progress stood. Only the third is animated to, from the pose of the first interruption: the
// frames are those of a single interruption going straight to the third.
TEST(PlotMarksEdgesStage, AChangeSupersededBeforeTheProgressIsAnsweredIsDropped) {
    const auto run = [](bool through_second) {
        const auto page = std::make_shared<EdgesSignals>();
        auto stage = std::make_unique<WidgetStage>(edges_pie_page(page, PlotMotion{.update = edges_linear(1000)}),
                                                   WidgetStageOptions{.width = 300, .height = 220, .max_frames = 4});
        EXPECT_TRUE(stage->started());
        (void)stage->change([&] { page->rows->set(edges_pie_rows({1, 1, 1, 5})); });
        (void)stage->app().advance(Duration::from_millis(400));
        stage->clear_notes();
        if (through_second) {
            EXPECT_TRUE(edges_unsettled(*stage, [&] { page->rows->set(edges_pie_rows({5, 1, 1, 1})); }));
        }
        EXPECT_TRUE(edges_unsettled(*stage, [&] { page->rows->set(edges_pie_rows({2, 2, 2, 2})); }));
        (void)stage->app().settle();
        EXPECT_EQ(stage->notes(), through_second ? (Lines{"rows 5 1 1 1", "rows 2 2 2 2"}) : (Lines{"rows 2 2 2 2"}))
            << "each change seen on its own";
        return stage;
    };
    auto twice = run(true);
    auto once = run(false);
    for (int step = 0; step < 3; ++step) {
        (void)twice->app().advance(Duration::from_millis(300));
        (void)once->app().advance(Duration::from_millis(300));
        const auto a = twice->screenshot();
        const auto b = once->screenshot();
        ASSERT_TRUE(a && b);
        auto same = kiv_host::testing::compare_images(*a, *b, fmt::format("plot_edges_superseded_{}", step));
        EXPECT_TRUE(same) << "after " << 300 * (step + 1) << " ms: " << same.message;
    }
    for (int i = 0; i < 3; ++i) (void)twice->app().advance(Duration::from_millis(400));
    auto landed = edges_pie_is(*twice, {2, 2, 2, 2}, "plot_edges_superseded_landed");
    EXPECT_TRUE(landed) << landed.message;
}

// A change waiting for the answered progress is given up when the plot's motion goes and a newer
// change shows at once: the pie stays on the newest values.
TEST(PlotMarksEdgesStage, AWaitingChangeGivesUpWhenANewerOneShowsAtOnce) {
    const auto page = std::make_shared<EdgesSignals>();
    WidgetStage stage(edges_pie_page(page, PlotMotion{.update = edges_linear(1000)}),
                      {.width = 300, .height = 220, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    (void)stage.change([&] { page->rows->set(edges_pie_rows({1, 1, 1, 5})); });
    (void)stage.app().advance(Duration::from_millis(400));
    ASSERT_TRUE(edges_unsettled(stage, [&] { page->rows->set(edges_pie_rows({5, 1, 1, 1})); }));
    ASSERT_TRUE(edges_unsettled(stage, [&] {
        page->motion->set(std::nullopt);
        page->rows->set(edges_pie_rows({2, 2, 2, 2}));
    }));
    (void)stage.app().settle();
    auto now = edges_pie_is(stage, {2, 2, 2, 2}, "plot_edges_gave_up_now");
    EXPECT_TRUE(now) << now.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    auto later = edges_pie_is(stage, {2, 2, 2, 2}, "plot_edges_gave_up_later");
    EXPECT_TRUE(later) << later.message;
}

// --- slice canvases by key ---

struct EdgesPieKeys {
    std::optional<Signal<Rows>> rows;
    std::optional<Signal<Points>> lift;
};

// The ids of the mounted canvases, in tree order: the pie's slices, here.
std::vector<uint32_t> edges_canvases(WidgetStage& stage) {
    std::vector<uint32_t> out;
    for (const auto& v : stage.app().mounted())
        if (v.kind == kiv_platform_macos::view::ViewKind::Canvas) out.push_back(v.id);
    return out;
}

TEST(PlotMarksEdgesStage, PieSlicesKeepTheirCanvasesByKey) {
    const auto page = std::make_shared<EdgesPieKeys>();
    WidgetStage stage(
        [page](const Notes&) -> builder::ElNode {
            page->rows = Signal<Rows>::new_(edges_pie_rows({4, 3, 2, 1}));
            page->lift = Signal<Points>::new_(Points(0));
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(reactive::reactive_of<Rows>(*page->rows));
            pie::PieProps p = pie::PieProps::initial();
            p.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
            p.hover_lift = Prop<Points>(reactive::reactive_of<Points>(*page->lift));
            auto plot = ComponentElement<Plot>(std::move(props)).into_element();
            plot.children.push_back(edges_styled("absolute inset-0 fill-[#2563eb]",
                                                 ComponentElement<pie::Pie>(std::move(p)).into_element()));
            return builder::View().app_class(SharedString("grid w-[240px] h-[160px]")).child(std::move(plot)).into_element();
        },
        {.width = 300, .height = 220});
    ASSERT_TRUE(stage.started());
    const std::vector<uint32_t> first = edges_canvases(stage);
    ASSERT_EQ(first.size(), 4u) << stage.listing();
    const auto set_values = [&](std::vector<double> values) {
        return stage.change([&] { page->rows->set(edges_pie_rows(std::move(values))); });
    };

    ASSERT_TRUE(set_values({1, 5, 3, 2}));
    EXPECT_EQ(edges_canvases(stage), first) << "new angles for every slice, the same canvases";
    ASSERT_TRUE(set_values({1, 0, 3, 2}));
    EXPECT_EQ(edges_canvases(stage), (std::vector<uint32_t>{first[0], first[2], first[3]})) << "row 1 has no slice";
    ASSERT_TRUE(set_values({1, 4, 3, 2, 6}));
    const std::vector<uint32_t> back = edges_canvases(stage);
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[0], first[0]);
    EXPECT_EQ(back[2], first[2]);
    EXPECT_EQ(back[3], first[3]);
    for (const uint32_t id : first) {
        EXPECT_NE(back[1], id) << "row 1 comes back in a canvas of its own";
        EXPECT_NE(back[4], id) << "row 4 is new";
    }
    ASSERT_TRUE(stage.change([&] { page->lift->set(Points(6)); }));
    const std::vector<uint32_t> lifted = edges_canvases(stage);
    ASSERT_EQ(lifted.size(), 5u);
    for (const uint32_t id : lifted)
        EXPECT_EQ(std::count(back.begin(), back.end(), id), 0) << "a lift is part of every key";
    ASSERT_TRUE(stage.change([&] { page->lift->set(Points(9)); }));
    EXPECT_EQ(edges_canvases(stage), lifted) << "another lift above 0 keeps the keys";
}

// --- cell labels that fit ---

// Two cells side by side over the frame's width, labelled "a wide label" and "ok".
WidgetStage::Build edges_cells_page(EdgesShared out) {
    return [out](const Notes&) -> builder::ElNode {
        out->width = Signal<float>::new_(120.0f);
        PlotProps props = PlotProps::initial();
        props.data = Prop<Rows>(Rows::from_columns({{"v", {1, 2}}}));
        props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
        props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
        cell::CellProps c = cell::CellProps::initial();
        c.x = Prop<std::optional<RowText>>(RowText::native([](size_t i) { return SharedString(i == 0 ? "a" : "b"); }));
        c.y = Prop<std::optional<RowText>>(RowText::native([](size_t) { return SharedString("r"); }));
        c.label = Prop<std::optional<RowText>>(
            RowText::native([](size_t i) { return SharedString(i == 0 ? "a wide label" : "ok"); }));
        c.label_class = Prop<std::optional<SharedString>>(SharedString("text-[16px] text-[#000000]"));
        auto plot = ComponentElement<Plot>(std::move(props)).into_element();
        plot.children.push_back(edges_styled("absolute inset-0 fill-[#e0f2fe]",
                                             ComponentElement<cell::Cell>(std::move(c)).into_element()));
        return edges_frame(*out->width, std::move(plot));
    };
}

// The label wider than its cell is laid out but not shown; widening the plot until it fits shows
// it in the same view.
TEST(PlotMarksEdgesStage, ACellLabelShowsOnlyWhileItFitsItsCell) {
    const auto page = std::make_shared<EdgesSignals>();
    WidgetStage stage(edges_cells_page(page), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto wide = stage.app().find_text("a wide label");
    const auto ok = stage.app().find_text("ok");
    ASSERT_TRUE(wide && ok) << stage.listing();
    ASSERT_GT(wide->frame.width, 60) << "wider than its cell of 60 points";
    const auto ink = [&](const kiv_platform_macos::testing::MountedView& v) {
        const auto image = stage.screenshot();
        const auto f = v.frame;
        return edges_darkest(*image, static_cast<float>(f.x), static_cast<float>(f.y),
                             static_cast<float>(f.x + f.width), static_cast<float>(f.y + f.height));
    };
    EXPECT_GT(ink(*wide), 200) << "hidden";
    EXPECT_LT(ink(*ok), 80) << "shown";
    ASSERT_TRUE(stage.change([&] { page->width->set(280.0f); }));
    const auto wider = stage.app().find_text("a wide label");
    ASSERT_TRUE(wider);
    EXPECT_EQ(wider->id, wide->id) << "the same label, not a new one";
    EXPECT_LT(ink(*wider), 80) << "shown once its cell is wide enough";
    ASSERT_TRUE(stage.change([&] { page->width->set(120.0f); }));
    const auto narrow = stage.app().find_text("a wide label");
    ASSERT_TRUE(narrow);
    EXPECT_GT(ink(*narrow), 200) << "hidden again";
}

}  // namespace
}  // namespace kiv_base::plot
