// The treemap on the widget stage: two groups with header bands and group labels, leaves with
// name and value labels and a hover box over the hovered leaf dimming everything off its path
// (host pointer moves); arrow keys, Home and End stepping the leaves; a change of the values
// moving the cells on the manual clock; 100,000 rows mounted without a label each; large layouts
// on the blocking pool, bad rows said once, group styles, reduced motion, resizes and the
// terminal idiom.

#include "kiv-base/tests/plot_treemap_stage_support.h"

#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/treemap/treemap.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/plot_support.h"

#include "kiv-core/element/reactive/runtime.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kiv_base::plot {
namespace {

// The two groups side by side with their header labels, the leaves with names over values; the
// pointer over apple outlines it with the hover box and fades the veg cells to 0.3, the fruit group
// (apple's parent) staying bright.
TEST(PlotTreemapStage, LabelsAndTheHoverBoxOverTheHoveredLeaf) {
    TreemapPage page;
    WidgetStage stage(page.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto rest = stage.matches("plot_treemap_labels");
    EXPECT_TRUE(rest) << rest.message;
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float x = static_cast<float>(frame->frame.x), y = static_cast<float>(frame->frame.y);
    ASSERT_TRUE(stage.hover(x + 30, y + 40));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 2"}));
    auto hovered = stage.matches("plot_treemap_hover_apple");
    EXPECT_TRUE(hovered) << hovered.message;
    stage.clear_notes();
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange none"}));
    auto back = stage.matches("plot_treemap_labels");
    EXPECT_TRUE(back) << "the dimming and the box fade with the hover level. " << back.message;
}

// The mounted tree of one group of two leaves with labels: the treemap's layers (a canvas each,
// as large as the plot and its overhang), then the group's header label and each leaf's name over
// its value, placed in its cell.
TEST(PlotTreemapStage, TheMountedTreeOfOneGroup) {
    TreemapPage page;
    Rows rows = Rows::from_columns({{"value", std::vector<double>{0, 6, 3}}});
    const auto texts = [](std::vector<SharedString> v) {
        return std::make_shared<const std::vector<SharedString>>(std::move(v));
    };
    rows.texts.emplace_back(SharedString("id"),
                            texts({SharedString("fruit"), SharedString("apple"), SharedString("pear")}));
    rows.texts.emplace_back(SharedString("parent"),
                            texts({SharedString(""), SharedString("fruit"), SharedString("fruit")}));
    page.first = rows;
    WidgetStage stage(page.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(stage.started());
    // Below the 14-point header band the leaves share the group's width six to three, 2 points
    // apart; the labels stand 2 points in; the hover box waits at the plot's corner.
    EXPECT_EQ(stage.listing(),
              "#1 0,0 300x200\n"
              "  #3 0,0 300x200\n"
              "    #7 16,16 300x200\n"
              "      #9 [frame] 36,36 260x160\n"
              "        #11 36,36 260x160 image\n"
              "          #13 36,36 260x160\n"
              "            #15 36,36 260x160\n"
              "              #21 28,28 276x176\n"
              "              #23 28,28 276x176\n"
              "              #25 36,36 260x14\n"
              "                #27 38,36 256x14\n"
              "                  #29 38,36 19x11 \"fruit\"\n"
              "              #33 36,50 173x146\n"
              "                #35 38,52 169x142\n"
              "                  #37 38,52 25x11 \"apple\"\n"
              "                  #49 38,63 6x11\n"
              "                    #51 38,63 6x11 \"6\"\n"
              "              #41 211,50 85x146\n"
              "                #43 213,52 81x142\n"
              "                  #45 213,52 21x11 \"pear\"\n"
              "                  #55 213,63 6x11\n"
              "                    #57 213,63 6x11 \"3\"\n"
              "              #17 36,36 4x4\n"
              "                #19 36,36 4x4\n"
              "  #5 0,200 300x0\n");
}

// Home and End go to the first and the last leaf; the arrows to the nearest leaf that way, one
// overlapping the current one's rows first.
TEST(PlotTreemapStage, KeysStepThroughTheLeaves) {
    TreemapPage page;
    WidgetStage stage(page.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(stage.started());
    namespace key = kiv_host::window::key;
    ASSERT_TRUE(stage.tab());
    std::vector<std::string> seen;
    for (uint16_t code : {key::HOME, key::END, key::LEFT, key::LEFT, key::RIGHT, key::RIGHT, key::END}) {
        stage.clear_notes();
        ASSERT_TRUE(stage.key(code));
        for (const std::string& line : stage.notes()) seen.push_back(line);
    }
    // apple, leek; left to plum (the narrow column), to apple (nearer its middle than pear); right to
    // plum, to kale; End to leek.
    EXPECT_EQ(seen, (Lines{"hoverChange 2", "hoverChange 6", "hoverChange 4", "hoverChange 2",
                           "hoverChange 4", "hoverChange 5", "hoverChange 6"}));
}

// Rows with other ids over the same values make the same hierarchy: the value labels are still
// asked for again, for the new rows, as a formatter reading each row's fields needs.
TEST(PlotTreemapStage, NewRowsOfTheSameHierarchyHaveTheirValueLabelsMadeAgain) {
    const auto shown_ids = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b"});
    const auto flat = [](std::vector<const char*> ids) {
        Rows rows = Rows::from_columns({{"value", std::vector<double>{1, 2}}});
        std::vector<SharedString> id, parent(ids.size());
        for (const char* i : ids) id.emplace_back(i);
        rows.texts.emplace_back(SharedString("id"), std::make_shared<const std::vector<SharedString>>(id));
        rows.texts.emplace_back(SharedString("parent"),
                                std::make_shared<const std::vector<SharedString>>(parent));
        return rows;
    };
    TreemapPage page;
    page.first = flat({"a", "b"});
    // The formatter reads the row's id as a script's reads its row.
    page.value_label = [shown_ids](size_t row, double v) {
        return SharedString(fmt::format("{}={}", row < shown_ids->size() ? (*shown_ids)[row] : "?", v));
    };
    WidgetStage stage(page.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto texts = [&stage] {
        std::vector<std::string> out;
        for (const kiv_base::testing::WidgetView& v : stage.views())
            if (v.text.find('=') != std::string::npos) out.push_back(v.text);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(texts(), (Lines{"a=1", "b=2"})) << stage.listing();
    *shown_ids = {"c", "d"};
    ASSERT_TRUE(stage.change([&] { (*page.rows)->set(flat({"c", "d"})); }));
    EXPECT_EQ(texts(), (Lines{"c=1", "d=2"})) << stage.listing();
}

// New values move the cells over the update timing: half way they are between the layouts, at the
// end exactly the new one.
TEST(PlotTreemapStage, AValueChangeMovesTheCellsOnTheManualClock) {
    TreemapPage page;
    page.motion = treemap_motion(1000);
    page.labels = false;
    WidgetStage stage(page.build(), {.width = 300, .height = 200, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    const Rows next = treemap_rows({0, 0, 2, 3, 2, 8, 4});
    (void)stage.change([&] { (*page.rows)->set(next); });
    (void)stage.app().advance(Duration::from_millis(500));
    auto mid = stage.matches("plot_treemap_move_mid");
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    TreemapPage settled;
    settled.labels = false;
    settled.first = next;
    WidgetStage fresh(settled.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(fresh.started());
    auto made = fresh.matches("plot_treemap_move_done");
    EXPECT_TRUE(made) << made.message;
    auto landed = stage.matches("plot_treemap_move_done");
    EXPECT_TRUE(landed) << landed.message;
}

// 100,000 rows under ten groups: laid out on the blocking pool, the cells draw on the three layer
// canvases, and only the cells large enough to be laid out carry labels, so the mount stays a
// handful of views.
TEST(PlotTreemapStage, AHundredThousandRowsMountBounded) {
    kiv_core::log::Capture capture;
    TreemapPage page;
    page.first = treemap_many(100000);
    WidgetStage stage(page.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(stage.started());
    // Nothing is drawn until the layout lands: settle until its layer canvases are there.
    const size_t before = stage.views().size();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stage.views().size() <= before && std::chrono::steady_clock::now() < until)
        ASSERT_TRUE(stage.app().settle());
    EXPECT_GT(stage.views().size(), before + 3) << "the layers and labels landed";
    EXPECT_LT(stage.views().size(), 200u) << stage.views().size();
    EXPECT_TRUE(capture.messages("kiv_base::plot::treemap").empty());
}

// 20,000 dimmable leaves moving need more animated values than one drawing holds: the layer
// animates what it can and draws the rest at its target, undimmed, saying so once; the 20,000
// labels stand down with one warning.
TEST(PlotTreemapStage, TwentyThousandMovingDimmedLeavesStayWithinTheDrawing) {
    kiv_core::log::Capture capture;
    TreemapPage page;
    page.first = treemap_flat(20000, 1);
    page.motion = treemap_motion(1000);
    page.width = 960;
    page.height = 760;
    WidgetStage stage(page.build(), {.width = 1000, .height = 800, .max_frames = 2});
    ASSERT_TRUE(stage.started());
    Rows next = treemap_flat(20000, 1);
    std::vector<double> v(20000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(1 + i % 3);
    next.numbers[0].second = std::make_shared<const std::vector<double>>(std::move(v));
    (void)stage.change([&] { (*page.rows)->set(next); });
    (void)stage.app().advance(Duration::from_millis(500));
    ASSERT_TRUE(stage.screenshot());
    EXPECT_EQ(capture.messages("kiv_base::plot::treemap"),
              (Lines{"`Treemap` labels at most 10000 cells; this one has 20000",
                     "a treemap layer animates at most 65536 values; the rest show where they end"}));
}

// Rows `n` flat under no parent, every value 1 but row `big`'s 1,000,000, which the layout puts
// first (the top left, most of the plot); `twin` repeats the id of row 5 when set.
Rows treemap_big_first(size_t n, size_t big, std::optional<size_t> twin = std::nullopt) {
    std::vector<double> v(n, 1);
    v[big] = 1e6;
    Rows rows = Rows::from_columns({{"value", std::move(v)}});
    std::vector<SharedString> id, parent(n);
    id.reserve(n);
    for (size_t i = 0; i < n; ++i)
        id.emplace_back(twin && i == *twin ? std::string("r5") : fmt::format("r{}", i));
    rows.texts.emplace_back(SharedString("id"), std::make_shared<const std::vector<SharedString>>(id));
    rows.texts.emplace_back(SharedString("parent"),
                            std::make_shared<const std::vector<SharedString>>(parent));
    return rows;
}

// The row the pointer finds at a window point, once the layout under way has landed: the pointer
// goes there and away again until the answer is no longer `old` (the drawing kept meanwhile).
std::optional<std::string> treemap_landed_row(WidgetStage& stage, float x, float y, const std::string& old) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        stage.clear_notes();
        if (!stage.hover(x, y)) return std::nullopt;
        const Lines notes = stage.notes();
        if (!notes.empty() && notes.back() != old) return notes.back();
        if (!stage.leave() || !stage.app().settle()) return std::nullopt;
    }
    return std::nullopt;
}

// Sets the rows on the engine thread and returns at once, not settling: what the change starts on
// the blocking pool is under way when the call returns.
bool treemap_set_now(WidgetStage& stage, Signal<Rows> rows, const Rows& next) {
    return stage.change_now([&] { rows.set(next); });
}

// Past a frame's rows the hierarchy and its layout are made on the blocking pool; the drawing
// shown stays until the result lands. A change that comes while a layout is under way overtakes
// it: the earlier result, with a duplicate id, is dropped (its problem is never logged) though it
// is the smaller and done first, and the newer one lands.
TEST(PlotTreemapStage, LargeLayoutsRunOnTheBlockingPoolAndAStaleOneIsDropped) {
    kiv_core::log::Capture capture;
    TreemapPage page;
    page.labels = false;
    WidgetStage stage(page.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(stage.started());
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float x = static_cast<float>(frame->frame.x) + 4, y = static_cast<float>(frame->frame.y) + 20;
    ASSERT_TRUE(stage.hover(x, y));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 2"})) << "apple at the top left";
    ASSERT_TRUE(stage.leave());
    const Rows stale = treemap_big_first(2 * treemap::FRAME_ROWS, 7, 100);
    const Rows fresh = treemap_big_first(8 * treemap::FRAME_ROWS, 0);
    // The earlier layout is under way (the engine is idle after its change) and cannot land
    // before the newer change is made.
    testing::PoolHold hold(stage);
    ASSERT_TRUE(hold.holds());
    ASSERT_TRUE(treemap_set_now(stage, **page.rows, stale));
    ASSERT_TRUE(stage.app().settle());
    ASSERT_TRUE(treemap_set_now(stage, **page.rows, fresh));
    hold.release();
    const std::optional<std::string> row = treemap_landed_row(stage, x, y, "hoverChange 2");
    ASSERT_TRUE(row) << "the layout never landed";
    EXPECT_EQ(*row, "hoverChange 0") << "the newer rows' layout, not the overtaken one's";
    EXPECT_TRUE(capture.messages("kiv_base::plot::treemap").empty())
        << ::testing::PrintToString(capture.messages("kiv_base::plot::treemap"));
    // The same rows with the duplicate, alone: their layout lands and says what is wrong, once.
    ASSERT_TRUE(stage.change([&] { (*page.rows)->set(stale); }));
    const std::optional<std::string> again = treemap_landed_row(stage, x, y, "hoverChange 0");
    ASSERT_TRUE(again) << "the layout never landed";
    EXPECT_EQ(*again, "hoverChange 7");
    EXPECT_EQ(capture.messages("kiv_base::plot::treemap"),
              (Lines{"`Treemap`: row 100's id \"r5\" is an earlier row's; nothing names it as a parent"}));
}

// `rows` (flat, ids and parents its texts) under no parent but those `parents` names (by row).
Rows treemap_orphans(Rows rows, const std::vector<std::pair<size_t, std::string>>& parents) {
    std::vector<SharedString> parent(rows.len);
    for (const auto& [row, name] : parents) parent[row] = SharedString(name);
    rows.texts[1].second = std::make_shared<const std::vector<SharedString>>(std::move(parent));
    return rows;
}

// A million rows whose last one is wrong, mounted: the hierarchy is made on the blocking pool, the
// cells draw, and the one problem is said once, also when the same rows come again.
TEST(PlotTreemapStage, AMillionRowsWithTheBadOneLastSayItOnce) {
    const size_t n = 1'000'000;
    const struct {
        const char* name;
        Rows rows;
        const char* message;
    } cases[] = {
        {"an unknown parent", treemap_orphans(treemap_big_first(n, 0), {{n - 1, "nowhere"}}),
         "`Treemap`: row 999999's parent \"nowhere\" is no row's id; it is a top-level node"},
        {"a duplicate id", treemap_big_first(n, 0, n - 1),
         "`Treemap`: row 999999's id \"r5\" is an earlier row's; nothing names it as a parent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kiv_core::log::Capture capture;
        TreemapPage page;
        page.labels = false;
        WidgetStage stage(page.build(), {.width = 300, .height = 200});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.change([&] { (*page.rows)->set(c.rows); }));
        // The problem is logged when the layout lands, off the engine thread's turn.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (capture.messages("kiv_base::plot::treemap").empty() &&
               std::chrono::steady_clock::now() < until)
            ASSERT_TRUE(stage.app().settle());
        EXPECT_EQ(capture.messages("kiv_base::plot::treemap"), (Lines{c.message}));
        testing::DrawingNumbers numbers{.limit = std::numeric_limits<float>::max()};
        for (const auto& d : testing::stage_drawings(stage)) numbers.drawing(*d);
        EXPECT_GT(numbers.numbers, 0u) << "the cells draw";
        EXPECT_TRUE(numbers.bad.empty()) << ::testing::PrintToString(numbers.bad);
        // Other values over the same ids: the same problem, not said again once that layout has
        // landed too (the first row's cell grows from a half of the plot to two thirds).
        const auto before = stage.screenshot();
        ASSERT_TRUE(before);
        Rows again = c.rows;
        std::vector<double> v(*again.numbers[0].second);
        v[0] = 2e6;
        again.numbers[0].second = std::make_shared<const std::vector<double>>(std::move(v));
        ASSERT_TRUE(stage.change([&] { (*page.rows)->set(again); }));
        bool landed = false;
        const auto second_until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!landed && std::chrono::steady_clock::now() < second_until) {
            ASSERT_TRUE(stage.app().settle());
            landed = !kiv_host::testing::images_match(*stage.screenshot(), *before);
        }
        ASSERT_TRUE(landed) << "the second layout landed";
        EXPECT_EQ(capture.messages("kiv_base::plot::treemap"), (Lines{c.message}));
    }
}

// More than a hundred problems log a hundred lines and one that counts the rest; a quoted text
// is cut after 200 characters. The same problems again log nothing more.
TEST(PlotTreemapStage, MoreThanAHundredProblemsLogAHundredLinesAndACount) {
    kiv_core::log::Capture capture;
    std::vector<std::pair<size_t, std::string>> parents;
    parents.emplace_back(0, std::string(300, 'g'));
    for (size_t i = 1; i < 150; ++i) parents.emplace_back(i, fmt::format("ghost{}", i));
    const Rows rows = treemap_orphans(treemap_flat(160, 1), parents);
    TreemapPage page;
    page.labels = false;
    WidgetStage stage(page.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.change([&] { (*page.rows)->set(rows); }));
    const Lines said = capture.messages("kiv_base::plot::treemap");
    ASSERT_EQ(said.size(), 101u);
    EXPECT_EQ(said[0], "`Treemap`: row 0's parent \"" + std::string(200, 'g') +
                           "\"… is no row's id; it is a top-level node");
    EXPECT_EQ(said[1], "`Treemap`: row 1's parent \"ghost1\" is no row's id; it is a top-level node");
    EXPECT_EQ(said[99], "`Treemap`: row 99's parent \"ghost99\" is no row's id; it is a top-level node");
    EXPECT_EQ(said[100], "`Treemap`: 50 more problems with its rows are not listed");
    Rows again = rows;
    again.numbers[0].second = std::make_shared<const std::vector<double>>(160, 2.0);
    ASSERT_TRUE(stage.change([&] { (*page.rows)->set(again); }));
    EXPECT_EQ(capture.messages("kiv_base::plot::treemap").size(), 101u);
}

// The group cells take their fill from `groupStyle` (in its script form) exactly as from a
// `groupClass`: the same picture, group header bands and all.
TEST(PlotTreemapStage, AGroupStyleFillPaintsTheGroupCellsAsAGroupClassDoes) {
    TreemapPage page;
    page.group_style = kiv_base::testing::style_of(R"({"fill": "#cbd5e1"})");
    WidgetStage stage(page.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto rest = stage.matches("plot_treemap_labels");
    EXPECT_TRUE(rest) << rest.message;
}

// Under reduced motion a change of the values lands at once, though the plot's update timing
// would move it over a second.
TEST(PlotTreemapStage, UnderReducedMotionAValueChangeLandsAtOnce) {
    TreemapPage page;
    page.motion = treemap_motion(1000);
    page.labels = false;
    WidgetStage stage(page.build(), {.width = 300, .height = 200, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    ASSERT_TRUE(stage.change([&] { (*page.rows)->set(treemap_rows({0, 0, 2, 3, 2, 8, 4})); }));
    auto landed = stage.matches("plot_treemap_move_done");
    EXPECT_TRUE(landed) << landed.message;
}

// A resize lays the cells out again at the new size at once (a resized plot does not move), the
// labels and the pointer following the new layout.
TEST(PlotTreemapStage, AResizeLaysOutAgainAtOnce) {
    TreemapPage page;
    page.motion = treemap_motion(1000);
    page.fill = true;
    WidgetStage stage(page.build(), {.width = 300, .height = 200, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().resize(420, 260));
    auto resized = stage.matches("plot_treemap_resized");
    EXPECT_TRUE(resized) << resized.message;
    TreemapPage fresh;
    fresh.fill = true;
    WidgetStage direct(fresh.build(), {.width = 420, .height = 260});
    ASSERT_TRUE(direct.started());
    auto same = direct.matches("plot_treemap_resized");
    EXPECT_TRUE(same) << "the same picture as a treemap made at that size. " << same.message;
    // Leek, the last leaf, at the bottom right of the wider plot.
    ASSERT_TRUE(stage.hover(420 - 40, 260 - 40));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 6"}));
}

// In the terminal idiom the layer canvases have no overhang and their painters no shift: the cells,
// labels and hover box stand where they do on a desktop.
TEST(PlotTreemapStage, TheTerminalIdiomDrawsTheSameCells) {
    TreemapPage page;
    WidgetStage stage(page.build(),
                      {.width = 300, .height = 200, .idiom = kiv_core::platform::Idiom::Terminal});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto rest = stage.matches("plot_treemap_labels");
    EXPECT_TRUE(rest) << rest.message;
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(
        stage.hover(static_cast<float>(frame->frame.x) + 30, static_cast<float>(frame->frame.y) + 40));
    auto hovered = stage.matches("plot_treemap_hover_apple");
    EXPECT_TRUE(hovered) << hovered.message;
}

// The hover box springs from cell to cell with the plot's pointer spring; under reduced motion it
// takes the new cell at once: the first frame after the move shows the box where a pointer that
// went to kale straight away shows it.
TEST(PlotTreemapStage, UnderReducedMotionTheHoverBoxJumps) {
    PlotMotion m;
    m.pointer = kiv_core::element::animated::Spring{};
    TreemapPage page;
    page.motion = m;
    WidgetStage stage(page.build(), {.width = 300, .height = 200, .max_frames = 1});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float x = static_cast<float>(frame->frame.x), y = static_cast<float>(frame->frame.y);
    ASSERT_TRUE(stage.hover(x + 30, y + 40));
    ASSERT_TRUE(stage.hover(x + 220, y + 70));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 2", "hoverChange 5"}));
    auto moved = stage.matches("plot_treemap_hover_kale");
    EXPECT_TRUE(moved) << moved.message;
    TreemapPage straight;
    straight.motion = m;
    WidgetStage direct(straight.build(), {.width = 300, .height = 200, .max_frames = 1});
    ASSERT_TRUE(direct.started());
    ASSERT_TRUE(direct.hover(x + 220, y + 70));
    auto same = direct.matches("plot_treemap_hover_kale");
    EXPECT_TRUE(same) << same.message;
}

}  // namespace
}  // namespace kiv_base::plot
