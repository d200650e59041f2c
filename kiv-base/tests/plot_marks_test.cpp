// What marks draw into a plot with: the shared mark canvas and the enter clip, the enter animation
// with its stagger windows and appear memory, per-row classes and the pose mover, on the widget
// stage with the manual clock.

#include "kiv-base/plot/appear.h"
#include "kiv-base/plot/appear_scope.h"
#include "kiv-base/plot/axis/grid.h"
#include "kiv-base/plot/marks/area.h"
#include "kiv-base/plot/marks/class.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/plot_support.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;

TEST(PlotMarksAppear, StaggerWindowsCutTheProgress) {
    const struct {
        uint32_t index, count;
        float stagger;
        float start, end;
    } cases[] = {
        {0, 0, 0.5f, 0.0f, 1.0f},  {0, 1, 0.5f, 0.0f, 1.0f},     {3, 1, 0.9f, 0.0f, 1.0f},
        {0, 5, 0.5f, 0.0f, 0.5f},  {1, 5, 0.5f, 0.125f, 0.625f}, {2, 5, 0.5f, 0.25f, 0.75f},
        {4, 5, 0.5f, 0.5f, 1.0f},  {0, 3, 2.0f, 0.0f, 0.05f},    {1, 3, 2.0f, 0.475f, 0.525f},
        {2, 3, 2.0f, 0.95f, 1.0f}, {2, 3, -1.0f, 0.0f, 1.0f},    {9, 5, 0.5f, 0.5f, 1.0f},
        {1, 3, NAN, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        const auto w = appear::stagger_window(c.index, c.count, c.stagger);
        EXPECT_FLOAT_EQ(w.start, c.start) << c.index << " of " << c.count << " by " << c.stagger;
        EXPECT_FLOAT_EQ(w.end, c.end) << c.index << " of " << c.count << " by " << c.stagger;
    }
}

TEST(PlotMarksAppear, ZeroAndMinusZeroAreOneSeenKey) {
    using appear::AppearKey;
    using appear::Seen;
    EXPECT_EQ(Seen::of(AppearKey{0.0}), Seen::of(AppearKey{-0.0}));
    EXPECT_EQ(appear::SeenHash{}(Seen::of(AppearKey{0.0})), appear::SeenHash{}(Seen::of(AppearKey{-0.0})));
    EXPECT_NE(Seen::of(AppearKey{1.0}), Seen::of(AppearKey{SharedString("1")}));
    EXPECT_EQ(Seen::of(AppearKey{SharedString("a")}), Seen::of(AppearKey{SharedString("a")}));
}

// Two plots' memories inside one scope: hand-over from A to B, a key seen before kept.
TEST(PlotMarksAppear, TheScopeRemembersWhatAppeared) {
    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    using appear::AppearKey;
    reactive::create_root([] {
        const auto scope = appear::AppearScope::make();
        reactive::provide_context(scope);
        const AppearKey a{SharedString("a")}, b{SharedString("b")}, zero{0.0};
        const appear::AppearMemory first, second;
        EXPECT_FALSE(first.finished(a));
        first.finish(a);
        EXPECT_TRUE(second.finished(a)) << "a plot made later with the same key does not play";
        // first moves from a to b: a is forgotten once b completes.
        EXPECT_FALSE(first.finished(b));
        first.finish(b);
        EXPECT_FALSE(scope.seen->contains(appear::Seen::of(a)));
        EXPECT_TRUE(scope.seen->contains(appear::Seen::of(b)));
        // second showed a (seen); moving to b, already seen, answers at once and removes nothing.
        EXPECT_TRUE(second.finished(b));
        EXPECT_TRUE(scope.seen->contains(appear::Seen::of(b)));
        first.finish(zero);
        EXPECT_TRUE(second.finished(AppearKey{-0.0}));
    });
    // Outside any scope nothing is ever finished.
    reactive::create_root([] {
        const appear::AppearMemory alone;
        alone.finish(appear::AppearKey{1.0});
        EXPECT_FALSE(alone.finished(appear::AppearKey{1.0}));
    });
}

TEST(PlotMarksClasses, TheScriptFormAndItsMessages) {
    ScriptValues js;
    const auto text = RowClass::read(js.in(R"("bg-red-500 p-1")"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, RowClass::classes(SharedString("bg-red-500 p-1")));
    for (const char* bad : {"3", "true", "{}", "[]"}) {
        const auto refused = RowClass::read(js.in(bad));
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().message().rfind("expected classes or a function of a row, got ", 0), 0u)
            << refused.error().message();
    }
    const auto none = kiv_core::element::value::JsValue<std::optional<RowClass>>::from_js(js.in("null"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    const auto f = RowClass::native([](size_t) { return SharedString("x"); });
    EXPECT_EQ(f, f);
    EXPECT_NE(f, RowClass::native([](size_t) { return SharedString("x"); }));
    EXPECT_NE(RowClass::classes(SharedString("x")), f);
}

// --- on the stage ---

// A plot with a settable data table and motion, holding the test marks.
struct PlotMarksPage {
    std::shared_ptr<std::optional<Signal<Rows>>> rows = std::make_shared<std::optional<Signal<Rows>>>();
    std::shared_ptr<std::optional<Signal<std::optional<RowClass>>>> rule =
        std::make_shared<std::optional<Signal<std::optional<RowClass>>>>();
    std::shared_ptr<std::optional<Signal<double>>> band_start =
        std::make_shared<std::optional<Signal<double>>>();
    std::shared_ptr<std::optional<Signal<double>>> band_end =
        std::make_shared<std::optional<Signal<double>>>();
    std::shared_ptr<std::optional<Signal<bool>>> band_present =
        std::make_shared<std::optional<Signal<bool>>>();
    std::shared_ptr<std::optional<Signal<float>>> width = std::make_shared<std::optional<Signal<float>>>();
    std::shared_ptr<std::optional<Signal<std::vector<double>>>> area_values =
        std::make_shared<std::optional<Signal<std::vector<double>>>>();
    std::optional<PlotMotion> motion;
    std::optional<appear::AppearKey> generation;
    bool reversed = false;
    bool area = true;
    bool band = false;
    bool tags = false;
    bool line = false;
    // A magenta grid line at y = 4 over the area.
    bool grid = false;
    std::optional<SharedString> dot_class;
    // The plot inside a `PlotAppearScope` whose `id` and whether the plot shows are settable.
    bool scoped = false;
    std::shared_ptr<std::optional<Signal<bool>>> showing = std::make_shared<std::optional<Signal<bool>>>();
    std::shared_ptr<std::optional<Signal<std::optional<appear::AppearKey>>>> scope_id =
        std::make_shared<std::optional<Signal<std::optional<appear::AppearKey>>>>();

    WidgetStage::Build build() const {
        const PlotMarksPage page = *this;
        return [page](const Notes& notes) -> builder::ElNode {
            testing::set_stage_notes([notes](std::string line) { notes.add(std::move(line)); });
            *page.rows = Signal<Rows>::new_(Rows::from_columns({{"v", {3, 7, 2, 9, 5}}}));
            *page.rule = Signal<std::optional<RowClass>>::new_(std::nullopt);
            *page.band_start = Signal<double>::new_(1);
            *page.band_end = Signal<double>::new_(2);
            *page.band_present = Signal<bool>::new_(true);
            *page.width = Signal<float>::new_(240);
            *page.area_values = Signal<std::vector<double>>::new_({3, 7, 2, 9, 5});
            *page.showing = Signal<bool>::new_(true);
            *page.scope_id = Signal<std::optional<appear::AppearKey>>::new_(appear::AppearKey{1.0});
            if (!page.scoped) return page.frame(page.plot());
            appear::PlotAppearScopeProps scope = appear::PlotAppearScopeProps::initial();
            const auto id = **page.scope_id;
            scope.id = Prop<std::optional<appear::AppearKey>>(
                reactive::reactive_of<std::optional<appear::AppearKey>>(id));
            auto scoped = ComponentElement<appear::PlotAppearScope>(std::move(scope)).into_element();
            const auto showing = **page.showing;
            scoped.children.push_back(
                builder::View()
                    .app_class(SharedString("grid w-[240px] h-[160px]"))
                    .child(kiv_core::element::flow::when([showing] { return showing.get(); },
                                                         [page] { return page.plot(); }))
                    .into_element());
            return page.frame(std::move(scoped));
        };
    }

    builder::ElNode plot() const {
        const PlotMarksPage& page = *this;
        PlotProps props = PlotProps::initial();
        const auto rows = **page.rows;
        props.data = Prop<Rows>(reactive::reactive_of<Rows>(rows));
        props.motion = Prop<std::optional<PlotMotion>>(page.motion);
        props.appear_generation = Prop<std::optional<appear::AppearKey>>(page.generation);
        props.dot_class = Prop<std::optional<SharedString>>(page.dot_class);
        if (page.reversed) {
            scale::PointScale points;
            points.reverse = true;
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{points});
        }
        return page.marks(ComponentElement<Plot>(std::move(props)).into_element());
    }

    builder::ElNode marks(builder::ElNode plot) const {
        const PlotMarksPage& page = *this;
        {
            if (page.area) {
                // The chart's own area mark over rows of its own, one per plot row.
                area::AreaProps area = area::AreaProps::initial();
                const auto values = **page.area_values;
                area.data = Prop<std::optional<Rows>>(reactive::reactive_of<std::optional<Rows>>(
                    [values]() -> std::optional<Rows> { return Rows::from_columns({{"v", values.get()}}); }));
                area.y1 = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
                area.curve = Prop<line::Curve>(line::Curve::Linear);
                plot.children.push_back(builder::View()
                                            .app_class(SharedString("absolute inset-0 fill-[#0ea5e9]"))
                                            .child(ComponentElement<area::Area>(std::move(area)).into_element())
                                            .into_element());
            }
            if (page.grid) {
                grid::GridProps lines = grid::GridProps::initial();
                lines.y = Prop<grid::GridValues>(grid::GridValues(std::vector<double>{4}));
                plot.children.push_back(
                    builder::View()
                        .app_class(SharedString("absolute inset-0 text-[#ff00ff]"))
                        .child(ComponentElement<grid::Grid>(std::move(lines)).into_element())
                        .into_element());
            }
            if (page.line) {
                // Two of the chart's own lines, the second with a hover dot of its own.
                const auto line = [](std::vector<double> values, const char* classes,
                                     std::optional<SharedString> hover_dot) {
                    line::LineProps props = line::LineProps::initial();
                    props.data = Prop<std::optional<Rows>>(Rows::from_columns({{"v", std::move(values)}}));
                    props.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
                    props.curve = Prop<line::Curve>(line::Curve::Linear);
                    props.hover_dot_class = Prop<std::optional<SharedString>>(std::move(hover_dot));
                    return builder::View()
                        .app_class(SharedString(fmt::format("absolute inset-0 {}", classes)))
                        .child(ComponentElement<line::Line>(std::move(props)).into_element())
                        .into_element();
                };
                plot.children.push_back(line({3, 7, 2, 9, 5}, "stroke-[#2563eb] stroke-2", std::nullopt));
                plot.children.push_back(line({6, 4, 8, 3, 7}, "stroke-[#16a34a] stroke-2",
                                             SharedString("w-[10px] h-[10px] bg-[#16a34a]")));
            }
            if (page.band) {
                testing::StageBandProps band = testing::StageBandProps::initial();
                const auto s = **page.band_start, e = **page.band_end;
                const auto present = **page.band_present;
                band.start = Prop<double>(reactive::reactive_of<double>(s));
                band.end = Prop<double>(reactive::reactive_of<double>(e));
                band.present = Prop<bool>(reactive::reactive_of<bool>(present));
                plot.children.push_back(ComponentElement<testing::StageBand>(std::move(band)).into_element());
            }
            if (page.tags) {
                testing::StageTagsProps tags = testing::StageTagsProps::initial();
                const auto r = **page.rule;
                tags.row_class =
                    Prop<std::optional<RowClass>>(reactive::reactive_of<std::optional<RowClass>>(r));
                plot.children.push_back(ComponentElement<testing::StageTags>(std::move(tags)).into_element());
            }
            return plot;
        }
    }

    builder::ElNode frame(builder::ElNode plot) const {
        const PlotMarksPage& page = *this;
        {
            const auto width = **page.width;
            return builder::View()
                .app_class(SharedString("flex-col w-[280px] h-[200px] pl-[20px] pt-[20px]"))
                .child(builder::View()
                           .test_id("frame")
                           .style_with([width](kiv_core::element::style::StyleRefinement& r) {
                               namespace setters = kiv_core::element::style::setters;
                               setters::keyword(r, kiv_core::style::StyleKey::Display, "grid");
                               setters::length(
                                   r, kiv_core::style::StyleKey::Width,
                                   kiv_core::geometry::Length(kiv_core::geometry::Points(width.get())));
                               setters::length(r, kiv_core::style::StyleKey::Height,
                                               kiv_core::geometry::Length(kiv_core::geometry::Points(160)));
                           })
                           .child(std::move(plot)))
                .into_element();
        }
    }
};

PlotMotion plot_marks_motion(float appear_ms, float update_ms) {
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = appear_ms;
    m.appear = t;
    t.duration = update_ms;
    m.update = t;
    return m;
}

// The area is revealed from the left while the plot appears, whole at the end; reversed x, from
// the right.
TEST(PlotMarksStage, TheEnterClipRevealsTheAreaFromTheStartOfX) {
    for (const bool reversed : {false, true}) {
        PlotMarksPage page;
        page.motion = plot_marks_motion(1000, 0);
        page.generation = appear::AppearKey{1.0};
        page.reversed = reversed;
        WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
        (void)stage.started();
        (void)stage.app().advance(Duration::from_millis(400));
        auto mid = stage.matches(reversed ? "plot_enter_mid_reversed" : "plot_enter_mid");
        EXPECT_TRUE(mid) << mid.message;
        for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
        auto whole = stage.matches(reversed ? "plot_enter_done_reversed" : "plot_enter_done");
        EXPECT_TRUE(whole) << whole.message;
    }
}

// Without a key, with a duration of 0 or without motion there is no enter animation: the area
// shows whole at once.
TEST(PlotMarksStage, NoKeyOrNoTimingShowsAtOnce) {
    const struct {
        std::optional<PlotMotion> motion;
        std::optional<appear::AppearKey> key;
    } cases[] = {{plot_marks_motion(1000, 0), std::nullopt},
                 {plot_marks_motion(0, 0), appear::AppearKey{1.0}},
                 {std::nullopt, appear::AppearKey{1.0}}};
    for (const auto& c : cases) {
        PlotMarksPage page;
        page.motion = c.motion;
        page.generation = c.key;
        WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
        ASSERT_TRUE(stage.started());
        auto whole = stage.matches("plot_enter_done");
        EXPECT_TRUE(whole) << whole.message;
    }
}

// A new domain tweens from the shown one over the `update` timing; a duration of 0, or a domain
// whose ends leave the range of 32-bit floats in units of the shown one, jumps.
TEST(PlotMarksStage, DomainChangesTweenOrJump) {
    const struct {
        float update_ms;
        bool reduced;
        std::vector<double> values;
        const char* mid;
        const char* done;
    } cases[] = {
        {1000, false, {3, 7, 2, 18, 5}, "plot_tween_mid", "plot_tween_done"},
        {0, false, {3, 7, 2, 18, 5}, "plot_tween_done", "plot_tween_done"},
        {1000, true, {3, 7, 2, 18, 5}, "plot_tween_done", "plot_tween_done"},
        {1000, false, {3, 7, 2, 1e45, 5}, "plot_tween_huge", "plot_tween_huge"},
    };
    for (const auto& c : cases) {
        PlotMarksPage page;
        page.motion = plot_marks_motion(0, c.update_ms);
        WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
        ASSERT_TRUE(stage.started()) << stage.listing();
        if (c.reduced) {
            ASSERT_TRUE(stage.app().set_reduce_motion(true));
        }
        auto before = stage.matches("plot_enter_done");
        EXPECT_TRUE(before) << before.message;
        (void)stage.change([&] { (*page.area_values)->set(c.values); });
        (void)stage.app().advance(Duration::from_millis(400));
        auto mid = stage.matches(c.mid);
        EXPECT_TRUE(mid) << c.update_ms << ": " << mid.message;
        for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
        auto done = stage.matches(c.done);
        EXPECT_TRUE(done) << c.update_ms << ": " << done.message;
    }
}

// Where the window shows the magenta grid line in the plot's third column of points: its rows
// (in points from the plot's top), each a device pixel that is mostly magenta.
std::vector<double> plot_marks_grid_rows(WidgetStage& stage) {
    std::vector<double> rows;
    const auto frame = stage.view("frame");
    if (!frame) return rows;
    const auto image = stage.screenshot();
    const double scale = image->scale();
    const int x = static_cast<int>((frame->frame.x + 3) * scale);
    for (int y = static_cast<int>(frame->frame.y * scale); y < static_cast<int>((frame->frame.y + 160) * scale); ++y) {
        const uint32_t p = image->pixel(x, y);
        const uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        if (r > 160 && b > 160 && g < 120) rows.push_back(y / scale - frame->frame.y);
    }
    return rows;
}

// The grid's lines move with the domain tween through the recorded transform, and the stroke
// after it keeps its width: while the y domain grows from [2, 9] to [2, 18] the line at 4 stands
// between its old and its new place, as thick as before.
TEST(PlotMarksStage, GridLinesMoveWithTheDomainTweenAtTheirWidth) {
    PlotMarksPage page;
    page.grid = true;
    page.motion = plot_marks_motion(0, 1000);
    WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto before = plot_marks_grid_rows(stage);
    ASSERT_FALSE(before.empty()) << stage.listing();
    (void)stage.change([&] { (*page.area_values)->set({3, 7, 2, 18, 5}); });
    (void)stage.app().advance(Duration::from_millis(400));
    const auto mid = plot_marks_grid_rows(stage);
    auto picture = stage.matches("plot_grid_tween_mid");
    EXPECT_TRUE(picture) << picture.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    const auto done = plot_marks_grid_rows(stage);
    ASSERT_FALSE(mid.empty());
    ASSERT_FALSE(done.empty());
    // 4 stands lower in the larger domain; mid-tween the line is on its way there.
    EXPECT_LT(before.front(), mid.front());
    EXPECT_LT(mid.back(), done.front());
    EXPECT_EQ(mid.size(), before.size());
    EXPECT_EQ(done.size(), before.size());
}

// Inside a scope a plot re-created with the key it showed does not play again; a new scope `id`
// replays it, and setting the same `id` again changes nothing.
TEST(PlotMarksStage, TheAppearScopeRemembersAcrossRecreation) {
    PlotMarksPage page;
    page.scoped = true;
    page.motion = plot_marks_motion(1000, 0);
    page.generation = appear::AppearKey{7.0};
    WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
    (void)stage.started();
    (void)stage.app().advance(Duration::from_millis(400));
    auto first = stage.matches("plot_enter_mid");
    EXPECT_TRUE(first) << first.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    (void)stage.change([&] { (*page.showing)->set(false); });
    (void)stage.change([&] { (*page.showing)->set(true); });
    (void)stage.app().advance(Duration::from_millis(400));
    auto again = stage.matches("plot_enter_done");
    EXPECT_TRUE(again) << "re-created with a seen key: shown at once. " << again.message;
    (void)stage.change([&] { (*page.scope_id)->set(appear::AppearKey{1.0}); });
    (void)stage.app().advance(Duration::from_millis(400));
    auto same = stage.matches("plot_enter_done");
    EXPECT_TRUE(same) << "an equal id is no reset. " << same.message;
    (void)stage.change([&] { (*page.scope_id)->set(appear::AppearKey{SharedString("next")}); });
    (void)stage.app().advance(Duration::from_millis(400));
    auto replay = stage.matches("plot_enter_mid");
    EXPECT_TRUE(replay) << "a new id replays. " << replay.message;
}

// Each line's hover dot stands on its point nearest the highlighted row, with the plot's dot class
// or the line's own; leaving hides them.
TEST(PlotMarksStage, HoverDotsFollowTheHighlight) {
    PlotMarksPage page;
    page.area = false;
    page.line = true;
    page.dot_class = SharedString("w-[8px] h-[8px] rounded-full bg-[#ef4444]");
    WidgetStage stage(page.build(), {.width = 300, .height = 220});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto none = stage.matches("plot_hover_none");
    EXPECT_TRUE(none) << none.message;
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float x0 = static_cast<float>(frame->frame.x), y0 = static_cast<float>(frame->frame.y);
    // 100 is nearest to row 2 (120); then 170 to row 3 (180).
    ASSERT_TRUE(stage.hover(x0 + 100, y0 + 50));
    auto on_two = stage.matches("plot_hover_dots_row2");
    EXPECT_TRUE(on_two) << on_two.message;
    ASSERT_TRUE(stage.hover(x0 + 170, y0 + 50));
    auto on_three = stage.matches("plot_hover_dots_row3");
    EXPECT_TRUE(on_three) << on_three.message;
    ASSERT_TRUE(stage.leave());
    auto gone = stage.matches("plot_hover_none");
    EXPECT_TRUE(gone) << gone.message;
}

TEST(PlotMarksStage, RowClassesFollowTheRowsAndTheProp) {
    PlotMarksPage page;
    page.area = false;
    page.tags = true;
    WidgetStage stage(page.build(), {.width = 300, .height = 220});
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(stage.notes(), (Lines{"classes none"}));
    stage.clear_notes();
    ASSERT_TRUE(stage.change(
        [&] { (*page.rule)->set(RowClass::classes(SharedString("w-[6px] h-[6px] bg-[#111111]"))); }));
    ASSERT_EQ(stage.notes().size(), 1u);
    EXPECT_EQ(stage.notes()[0],
              "classes w-[6px] h-[6px] bg-[#111111]|w-[6px] h-[6px] bg-[#111111]|w-[6px] h-[6px] "
              "bg-[#111111]|w-[6px] h-[6px] bg-[#111111]|w-[6px] h-[6px] bg-[#111111]");
    const auto tag = stage.view("tag-4");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->frame.width, 6);
    stage.clear_notes();
    ASSERT_TRUE(stage.change([&] {
        (*page.rule)->set(RowClass::native([](size_t i) {
            return SharedString(fmt::format("h-[{}px]", i + 2));
        }));
    }));
    EXPECT_EQ(stage.notes(), (Lines{"classes h-[2px]|h-[3px]|h-[4px]|h-[5px]|h-[6px]"}));
    stage.clear_notes();
    // New rows recompute; no rows give an empty list, not none.
    ASSERT_TRUE(stage.change([&] { (*page.rows)->set(Rows::from_columns({{"v", {1, 2}}})); }));
    EXPECT_EQ(stage.notes(), (Lines{"classes h-[2px]|h-[3px]"}));
    stage.clear_notes();
    ASSERT_TRUE(stage.change([&] {
        (*page.rule)->set(RowClass::classes(SharedString("a")));
        (*page.rows)->set(Rows{});
    }));
    EXPECT_EQ(stage.notes().back(), "classes");
    stage.clear_notes();
    ASSERT_TRUE(stage.change([&] { (*page.rule)->set(std::nullopt); }));
    EXPECT_EQ(stage.notes(), (Lines{"classes none"}));
}

// The band's pose moves as a whole: shown at once first, then from the old pose to the new one;
// a second change mid-move starts from the pose shown at that instant.
TEST(PlotMarksStage, ThePoseMoverMovesFromWhatIsShown) {
    PlotMarksPage page;
    page.area = false;
    page.band = true;
    page.motion = plot_marks_motion(0, 1000);
    WidgetStage stage(page.build(), {.width = 300, .height = 220, .max_frames = 4});
    ASSERT_TRUE(stage.started()) << stage.listing();
    // Five rows over 240 points: row 1 at 60, row 2 at 120.
    // Laid out first at width 0, then at 240: a resized plot jumps to its new pose.
    EXPECT_EQ(stage.notes(), (Lines{"shown 0..0", "shown 60..120"}));
    stage.clear_notes();
    (void)stage.change([&] { (*page.band_end)->set(4); });
    EXPECT_EQ(stage.notes(), (Lines{"shown 60..240 from 60..120"}));
    (void)stage.app().advance(Duration::from_millis(400));
    auto mid = stage.matches("plot_pose_mid");
    EXPECT_TRUE(mid) << mid.message;
    stage.clear_notes();
    // The same pose again changes nothing.
    (void)stage.change([&] { (*page.band_end)->set(4); });
    EXPECT_TRUE(stage.notes().empty());
    (void)stage.change([&] { (*page.band_start)->set(0); });
    const auto notes = stage.notes();
    ASSERT_EQ(notes.size(), 1u) << ::testing::PrintToString(notes);
    // The move was part of the way: the new from lies strictly between 120 and 240.
    int from0 = 0, from1 = 0;
    ASSERT_EQ(std::sscanf(notes[0].c_str(), "shown 0..240 from %d..%d", &from0, &from1), 2) << notes[0];
    EXPECT_EQ(from0, 60);
    EXPECT_GT(from1, 120);
    EXPECT_LT(from1, 240);
    stage.clear_notes();
    for (int i = 0; i < 5; ++i) (void)stage.app().advance(Duration::from_millis(400));
    EXPECT_EQ(stage.notes(), (Lines{"shown 0..240"})) << "the first move's end leaves the second's from";
    auto done = stage.matches("plot_pose_done");
    EXPECT_TRUE(done) << done.message;
    // Absent clears; the next pose shows at once.
    stage.clear_notes();
    (void)stage.change([&] { (*page.band_present)->set(false); });
    (void)stage.change([&] { (*page.band_present)->set(true); });
    EXPECT_EQ(stage.notes(), (Lines{"shown none", "shown 0..240"}));
    // A resized plot jumps.
    stage.clear_notes();
    (void)stage.change([&] { (*page.width)->set(200); });
    EXPECT_EQ(stage.notes(), (Lines{"shown 0..200"}));
}

}  // namespace
}  // namespace kiv_base::plot
