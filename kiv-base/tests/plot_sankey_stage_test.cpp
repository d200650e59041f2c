// The sankey on the widget stage: a three-column diagram with node and value labels, ribbon
// backgrounds and a hovered node dimming the ribbons that do not touch it (host pointer moves);
// a change of the links moving on the manual clock; hostile sizes refused with one warning.

#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/sankey/sankey.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/plot_sankey_stage_support.h"
#include "kiv-base/tests/plot_support.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/perf/perf_monitor.h"
#include "kiv-host/canvas/image.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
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
using kiv_core::element::rows::RowText;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;
using testing::sankey_links;
using testing::sankey_nodes;
using testing::sankey_three_columns;
using testing::SankeyPage;

PlotMotion sankey_motion(float update_ms) {
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = update_ms;
    m.update = t;
    return m;
}

// Whether two window images differ in any pixel.
bool sankey_images_differ(const kiv_host::canvas::Image& a, const kiv_host::canvas::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return true;
    for (int y = 0; y < a.height(); ++y)
        if (!std::equal(a.row(y), a.row(y) + a.width(), b.row(y))) return true;
    return false;
}

// Three columns: labels left of A and B, above C and D, right of E and F, each with its value
// over its name; ribbons over their grey backgrounds. Hovering C (its node's middle) keeps the
// four ribbons touching C and fades the other three to 0.2.
TEST(PlotSankeyStage, ThreeColumnsWithLabelsAndAHoveredNodeDimmingTheRest) {
    SankeyPage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto rest = stage.matches("plot_sankey_three_columns");
    EXPECT_TRUE(rest) << rest.message;
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    // C is the first node of the middle column: x 124 .. 136 of the 260-point plot.
    ASSERT_TRUE(
        stage.hover(static_cast<float>(frame->frame.x) + 130, static_cast<float>(frame->frame.y) + 20));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 2"}));
    auto dimmed = stage.matches("plot_sankey_hover_c");
    EXPECT_TRUE(dimmed) << dimmed.message;
    // On to A: the ribbons of C come back unless they touch A, A's own come up; the same picture as
    // a pointer that went to A straight away.
    ASSERT_TRUE(stage.hover(static_cast<float>(frame->frame.x) + 6, static_cast<float>(frame->frame.y) + 30));
    auto moved = stage.matches("plot_sankey_hover_a");
    EXPECT_TRUE(moved) << moved.message;
    {
        SankeyPage straight;
        WidgetStage direct(straight.build(), {.width = 320, .height = 200});
        ASSERT_TRUE(direct.started());
        const auto at = direct.view("frame");
        ASSERT_TRUE(at);
        ASSERT_TRUE(direct.hover(static_cast<float>(at->frame.x) + 6, static_cast<float>(at->frame.y) + 30));
        auto same = direct.matches("plot_sankey_hover_a");
        EXPECT_TRUE(same) << same.message;
    }
    ASSERT_TRUE(stage.leave());
    auto back = stage.matches("plot_sankey_three_columns");
    EXPECT_TRUE(back) << "leaving brings every ribbon back. " << back.message;
}

// Links that appear while a node is hovered take the dimming the hovered node gives them at once,
// beside the links that were there before the hover: A to F fades, a second B to C stays, and the
// picture is that of a diagram that had them from the start, hovered alike.
TEST(PlotSankeyStage, LinksThatAppearDuringAHoverTakeItsDimming) {
    const Rows more =
        sankey_links({0, 0, 1, 1, 2, 2, 3, 0, 1}, {2, 3, 2, 3, 4, 5, 5, 5, 2}, {4, 2, 1, 3, 3, 2, 5, 2, 1});
    SankeyPage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const float x = static_cast<float>(frame->frame.x) + 130, y = static_cast<float>(frame->frame.y) + 20;
    ASSERT_TRUE(stage.hover(x, y));
    ASSERT_TRUE(stage.change([&] { (*page.links)->set(more); }));
    SankeyPage straight;
    straight.first_links = more;
    WidgetStage direct(straight.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(direct.started());
    ASSERT_TRUE(direct.hover(x, y));
    EXPECT_EQ(direct.notes(), (Lines{"hoverChange 2"}));
    const auto later = stage.screenshot(), first = direct.screenshot();
    ASSERT_TRUE(later && first);
    EXPECT_FALSE(sankey_images_differ(*later, *first));
    // Not the picture without the hover.
    SankeyPage unhovered;
    unhovered.first_links = more;
    WidgetStage plain(unhovered.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(plain.started());
    const auto rest = plain.screenshot();
    ASSERT_TRUE(rest);
    EXPECT_TRUE(sankey_images_differ(*later, *rest));
}

// Left alignment puts F, which only receives, in the last column still; without labels only
// nodes and ribbons show.
TEST(PlotSankeyStage, LeftAlignmentWithoutLabels) {
    SankeyPage page;
    page.labels = false;
    page.align = sankey::SankeyAlign::Left;
    page.first_links = sankey_links({0, 1, 2, 0}, {1, 2, 3, 4}, {3, 3, 3, 2});
    page.node_count = 5;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto picture = stage.matches("plot_sankey_left");
    EXPECT_TRUE(picture) << picture.message;
}

// A change of the links moves nodes and ribbons over the update timing on the manual clock:
// half way the picture is between the two layouts, at the end it is the new layout exactly.
TEST(PlotSankeyStage, ALinkChangeMovesOnTheManualClock) {
    SankeyPage page;
    page.motion = sankey_motion(1000);
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    const Rows next = sankey_links({0, 0, 1, 2, 3}, {2, 3, 3, 5, 4}, {1, 6, 2, 1, 8});
    (void)stage.change([&] { (*page.links)->set(next); });
    (void)stage.app().advance(Duration::from_millis(500));
    auto mid = stage.matches("plot_sankey_move_mid");
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    SankeyPage settled;
    settled.first_links = next;
    WidgetStage fresh(settled.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(fresh.started());
    auto made = fresh.matches("plot_sankey_move_done");
    EXPECT_TRUE(made) << made.message;
    auto landed = stage.matches("plot_sankey_move_done");
    EXPECT_TRUE(landed) << landed.message;
}

// A node that comes with new links grows out of its centre line under the update motion, its new
// ribbons out of thin bands, as the others make room: a seventh node G fed by E and F. Half way
// the picture is between; at the end it is a fresh mount's of the seven nodes.
TEST(PlotSankeyStage, EnteringNodesGrowInOverTheUpdateMotion) {
    const Rows more =
        sankey_links({0, 0, 1, 1, 2, 2, 3, 4, 5}, {2, 3, 2, 3, 4, 5, 5, 6, 6}, {4, 2, 1, 3, 3, 2, 5, 2, 4});
    SankeyPage page;
    page.motion = sankey_motion(1000);
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    (void)stage.change([&] {
        (*page.nodes)->set(sankey_nodes(7));
        (*page.links)->set(more);
    });
    (void)stage.app().advance(Duration::from_millis(500));
    auto mid = stage.matches("plot_sankey_enter_mid");
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    SankeyPage settled;
    settled.first_links = more;
    settled.node_count = 7;
    WidgetStage fresh(settled.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(fresh.started());
    const auto landed = stage.screenshot(), made = fresh.screenshot();
    ASSERT_TRUE(landed && made);
    EXPECT_FALSE(sankey_images_differ(*landed, *made));
    EXPECT_TRUE(stage.app().find_text("G")) << stage.listing();
}

// Whether the window shows the 60 by 24 tooltip box (#7c3aed) with its top left at (`left`, `top`)
// in plot points: its colour just inside each corner and not just outside its edges.

// The tooltip of a hovered node stands 8 points beside the pointer, on the side facing the plot's
// middle; a ribbon is no node, so it shows no box. A row stepped to (an accessibility action) has
// the box at its anchor, the middle of its node's layout rectangle. (Read from the pixels: the box
// is moved by a translation, which the mounted frames do not show.)
TEST(PlotSankeyStage, TheTooltipStandsBesideThePointerOrTheSteppedNodesAnchor) {
    {
        SankeyPage page;
        page.tooltip = true;
        WidgetStage stage(page.build(), {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        const auto frame = stage.view("frame");
        ASSERT_TRUE(frame);
        const float fx = static_cast<float>(frame->frame.x), fy = static_cast<float>(frame->frame.y);
        // (pointer in plot points) → the row, the box's left and top in plot points.
        const struct {
            const char* name;
            float x, y;
            const char* note;
            double left, top;
        } cases[] = {
            {"C", 125, 20, "hoverChange 2", 133, 28},
            {"E, in the right half", 250, 20, "hoverChange 4", 182, 28},
            {"F, in the lower half", 252, 140, "hoverChange 5", 184, 108},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            stage.clear_notes();
            ASSERT_TRUE(stage.hover(fx + c.x, fy + c.y));
            EXPECT_EQ(stage.notes(), (Lines{c.note}));
            EXPECT_TRUE(testing::plot_tip_at(stage, c.left, c.top));
        }
        // Over a ribbon between the first two columns: no row, no box.
        stage.clear_notes();
        ASSERT_TRUE(stage.hover(fx + 70, fy + 40));
        EXPECT_EQ(stage.notes(), (Lines{"hoverChange none"}));
        EXPECT_FALSE(testing::plot_tip_at(stage, 78, 48));
        // Nor anywhere else in the window: no pixel of the box's colour.
        const auto shown = stage.screenshot();
        ASSERT_TRUE(shown);
        size_t tip_pixels = 0;
        for (int py = 0; py < shown->height(); ++py)
            for (int px = 0; px < shown->width(); ++px)
                if ((shown->pixel(px, py) & 0xffffffu) == 0x7c3aedu) ++tip_pixels;
        EXPECT_EQ(tip_pixels, 0u) << "a tooltip box shows over the ribbon";
    }
    // Two nodes as tall as the plot: A at x 0 .. 12, B at 248 .. 260, both centred at y 80 (the
    // middle is the upper half).
    SankeyPage page;
    page.tooltip = true;
    page.node_count = 2;
    page.first_links = sankey_links({0}, {1}, {5});
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    std::optional<uint32_t> plot;
    for (const auto& v : stage.views())
        if (kiv_base::testing::role_name(v.access.role) == "image") plot = v.id;
    ASSERT_TRUE(plot) << stage.listing();
    ASSERT_TRUE(stage.accessibility_action(*plot, "increment"));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 0"}));
    EXPECT_TRUE(testing::plot_tip_at(stage, 6 + 8, 80 + 8));
    ASSERT_TRUE(stage.accessibility_action(*plot, "increment"));
    EXPECT_TRUE(testing::plot_tip_at(stage, 254 - 8 - 60, 80 + 8));
}

// The drawing every canvas view of the window shows, by view id.
using SankeyDrawings = std::map<uint32_t, const kiv_core::canvas::Drawing*>;
SankeyDrawings sankey_drawings(WidgetStage& stage) { return testing::stage_canvas_drawings(stage); }

// The canvases of `before` that show another drawing now (or are gone).
size_t sankey_recorded_again(const SankeyDrawings& before, const SankeyDrawings& now) {
    size_t n = 0;
    for (const auto& [id, drawing] : before)
        if (auto it = now.find(id); it == now.end() || it->second != drawing) ++n;
    return n;
}

// A second change of the same links' values glides the shown nodes and ribbons from where they
// are: every canvas keeps the drawing it was mounted with (no painter records again), half way the
// picture is between the two layouts, and at the end it is the new layout exactly. (A ribbon
// background fills the target ribbon's box, which a move records anew.)
TEST(PlotSankeyStage, ASecondChangeGlidesTheCanvasesWithoutRecordingThemAgain) {
    SankeyPage page;
    page.motion = sankey_motion(1000);
    page.backgrounds = false;
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    (void)stage.change([&] {
        (*page.links)->set(sankey_links({0, 0, 1, 2, 3}, {2, 3, 3, 5, 4}, {1, 6, 2, 1, 8}));
    });
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    const auto before = sankey_drawings(stage);
    ASSERT_EQ(before.size(), 11u) << "six nodes and five ribbons";
    const Rows next = sankey_links({0, 0, 1, 2, 3}, {2, 3, 3, 5, 4}, {5, 2, 3, 4, 2});
    (void)stage.change([&] { (*page.links)->set(next); });
    (void)stage.app().advance(Duration::from_millis(500));
    EXPECT_EQ(sankey_recorded_again(before, sankey_drawings(stage)), 0u);
    auto mid = stage.matches("plot_sankey_glide_mid");
    EXPECT_TRUE(mid) << mid.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    EXPECT_EQ(sankey_recorded_again(before, sankey_drawings(stage)), 0u);
    SankeyPage settled;
    settled.first_links = next;
    settled.backgrounds = false;
    WidgetStage fresh(settled.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(fresh.started());
    auto made = fresh.matches("plot_sankey_glide_done");
    EXPECT_TRUE(made) << made.message;
    auto landed = stage.matches("plot_sankey_glide_done");
    EXPECT_TRUE(landed) << landed.message;
}

// The display frames of a move are the main thread's alone: the host's clock moves on a frame at a
// time and the surface ticks its animator, which glides the coordinates the canvases read, so the
// picture moves on each frame while the engine takes no turn (as the performance monitor counts
// them) and no canvas records its drawing again.
TEST(PlotSankeyStage, AMovesFramesMoveThePictureWithoutRecordingADrawingAgain) {
    SankeyPage page;
    page.motion = sankey_motion(1000);
    page.backgrounds = false;
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    (void)stage.change([&] {
        (*page.links)->set(sankey_links({0, 0, 1, 2, 3}, {2, 3, 3, 5, 4}, {1, 6, 2, 1, 8}));
    });
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    (void)stage.change([&] {
        (*page.links)->set(sankey_links({0, 0, 1, 2, 3}, {2, 3, 3, 5, 4}, {5, 2, 3, 4, 2}));
    });
    ASSERT_TRUE(testing::stage_animating(stage)) << "the move runs";
    const auto before = sankey_drawings(stage);

    auto monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
    testing::stage_set_perf_monitor(stage, monitor);
    // The monitor reaches the engine in a turn of its own; a settled engine's record is complete.
    ASSERT_TRUE(stage.app().settle_between_frames());
    (void)monitor->take_turns();
    std::shared_ptr<kiv_host::canvas::Image> last = stage.app().screenshot()->copy();
    for (int frame = 0; frame < 6; ++frame) {
        stage.app().frames(1);
        std::shared_ptr<kiv_host::canvas::Image> now = stage.app().screenshot()->copy();
        EXPECT_TRUE(sankey_images_differ(*last, *now)) << "frame " << frame << " moves the picture";
        last = now;
    }
    EXPECT_EQ(monitor->take_turns().turns, 0u);
    EXPECT_EQ(sankey_recorded_again(before, sankey_drawings(stage)), 0u);
    testing::stage_set_perf_monitor(stage, nullptr);
}

// The red, green and blue of a window pixel.
std::string sankey_rgb(const kiv_host::canvas::Image& image, float window_width, float x, float y) {
    const float scale = static_cast<float>(image.width()) / window_width;
    const uint32_t p = image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    return fmt::format("#{:02x}{:02x}{:02x}", (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
}

// Links over 300 rows of the table, all empty but two that cross: A (top left) to D (bottom right)
// and B (bottom left) to C (top right). Rows before 256 are red, later ones blue.
Rows sankey_crossing(size_t a_to_d, size_t b_to_c, bool both = true) {
    std::vector<double> s(300, 0), t(300, 2), v(300, 0);
    s[a_to_d] = 0, t[a_to_d] = 3, v[a_to_d] = 1;
    s[b_to_c] = 1, t[b_to_c] = 2, v[b_to_c] = both ? 1 : 0;
    return sankey_links(s, t, v);
}

// Hundreds of links draw in the order of their rows however they are held: where two ribbons
// cross, the later row's is on top, also after the earlier one goes and comes back.
TEST(PlotSankeyStage, RibbonsOfManyRowsDrawInRowOrderThroughChanges) {
    struct Case {
        size_t a_to_d, b_to_c;
    };
    for (const Case c : {Case{5, 290}, Case{290, 5}}) {
        SCOPED_TRACE(fmt::format("A to D in row {}, B to C in row {}", c.a_to_d, c.b_to_c));
        SankeyPage page;
        page.labels = false;
        page.backgrounds = false;
        page.node_count = 4;
        page.iterations = 0;
        page.first_links = sankey_crossing(c.a_to_d, c.b_to_c);
        page.link_row_class = RowClass::native(
            [](size_t row) { return SharedString(row < 256 ? "fill-[#dc2626]" : "fill-[#2563eb]"); });
        WidgetStage stage(page.build(), {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        const auto frame = stage.view("frame");
        ASSERT_TRUE(frame);
        // The middle of the 260 by 160 plot, where the two ribbons cross.
        const float mx = static_cast<float>(frame->frame.x) + 130,
                    my = static_cast<float>(frame->frame.y) + 80;
        const auto shot = stage.screenshot();
        ASSERT_TRUE(shot);
        EXPECT_EQ(sankey_rgb(*shot, 320, mx, my), "#2563eb");
        const size_t early = std::min(c.a_to_d, c.b_to_c);
        const bool early_is_b = early == c.b_to_c;
        // The earlier link goes (its value 0) and comes back: its canvas is made again, still
        // under the later one.
        ASSERT_TRUE(stage.change([&] {
            Rows gone = sankey_crossing(c.a_to_d, c.b_to_c, !early_is_b);
            if (!early_is_b) {
                std::vector<double> v = *gone.column("value");
                v[c.a_to_d] = 0;
                gone = sankey_links(*gone.column("source"), *gone.column("target"), v);
            }
            (*page.links)->set(gone);
        }));
        ASSERT_TRUE(stage.change([&] { (*page.links)->set(sankey_crossing(c.a_to_d, c.b_to_c)); }));
        const auto again = stage.screenshot();
        ASSERT_TRUE(again);
        EXPECT_EQ(sankey_rgb(*again, 320, mx, my), "#2563eb");
    }
}

// Two links of the same group of rows trade rows while no link class is given; the class given
// afterwards styles each ribbon by the row its link has now: where they cross, the later row's
// ribbon (on top) takes the later row's class.
TEST(PlotSankeyStage, ALinkClassGivenAfterRowsMovedFollowsTheirNewRows) {
    struct Case {
        size_t a_to_d, b_to_c;
    };
    for (const Case c : {Case{5, 10}, Case{10, 5}}) {
        SCOPED_TRACE(fmt::format("A to D from row {} to {}", c.a_to_d, c.b_to_c));
        SankeyPage page;
        page.labels = false;
        page.backgrounds = false;
        page.node_count = 4;
        page.iterations = 0;
        page.link_class_later = true;
        page.first_links = sankey_crossing(c.a_to_d, c.b_to_c);
        WidgetStage stage(page.build(), {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        const auto frame = stage.view("frame");
        ASSERT_TRUE(frame);
        const float mx = static_cast<float>(frame->frame.x) + 130,
                    my = static_cast<float>(frame->frame.y) + 80;
        // The two links trade rows: the same keys, so the same canvases, in the other order.
        ASSERT_TRUE(stage.change([&] { (*page.links)->set(sankey_crossing(c.b_to_c, c.a_to_d)); }));
        ASSERT_TRUE(stage.change([&] {
            (*page.link_class)->set(sankey::SankeyLinkClass{RowClass::native([](size_t row) {
                return SharedString(row == 10 ? "fill-[#2563eb]" : "fill-[#dc2626]");
            })});
        }));
        const auto shot = stage.screenshot();
        ASSERT_TRUE(shot);
        EXPECT_EQ(sankey_rgb(*shot, 320, mx, my), "#2563eb");
        // And back, with the class given: the rows follow at once.
        ASSERT_TRUE(stage.change([&] { (*page.links)->set(sankey_crossing(c.a_to_d, c.b_to_c)); }));
        const auto back = stage.screenshot();
        ASSERT_TRUE(back);
        EXPECT_EQ(sankey_rgb(*back, 320, mx, my), "#2563eb");
    }
}

// Hostile link tables through the mounted diagram: each problem is said once however often the
// rows come again, and draws nothing; empty, negative, not-a-number and duplicate values, and sums
// past the largest double, draw finite ribbons (the diagram's middle shows the ribbon fill).
TEST(PlotSankeyStage, HostileLinkTablesMountedSayEachProblemOnce) {
    const double huge = 1e308, nan = std::nan("");
    struct Case {
        const char* name;
        Rows links;
        Lines messages;
        size_t ribbons;
    };
    const std::vector<Case> cases = {
        {"a cycle of two",
         sankey_links({0, 1}, {1, 0}, {1, 1}),
         {"`Sankey` draws nothing: its links make a cycle"},
         0},
        {"a row past the plot's",
         sankey_links({0, 1}, {1, 9}, {1, 1}),
         {"`Sankey` draws nothing: a link names row 9, and the plot has 4"},
         0},
        {"a source that is no index",
         sankey_links({0, 1.5}, {1, 2}, {1, 1}),
         {"`Sankey` draws nothing: link 1's `source` or `target` is not the index of a row"},
         0},
        {"empty, negative, NaN and duplicate values",
         sankey_links({0, 0, 0, 0, 0, 1}, {1, 1, 1, 1, 2, 2}, {0, -3, nan, 2, 2, 4}),
         {},
         3},
        {"sums past the largest double", sankey_links({0, 1, 2}, {2, 2, 3}, {huge, huge, 5}), {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiv_core::log::Capture capture;
        SankeyPage page;
        page.labels = false;
        page.backgrounds = false;
        page.node_count = 4;
        page.first_links = sankey_links({0}, {1}, {1});
        WidgetStage stage(page.build(), {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started());
        const size_t plain = sankey_drawings(stage).size();
        ASSERT_EQ(plain, 5u) << "four nodes and a ribbon";
        // The rows, then the same with one more link (from C to D) after them: the problem stays.
        ASSERT_TRUE(stage.change([&] { (*page.links)->set(c.links); }));
        const size_t first = sankey_drawings(stage).size();
        std::vector<double> s = *c.links.column("source"), t = *c.links.column("target"),
                            v = *c.links.column("value");
        s.push_back(2), t.push_back(3), v.push_back(1);
        ASSERT_TRUE(stage.change([&] { (*page.links)->set(sankey_links(s, t, v)); }));
        EXPECT_EQ(capture.messages("kiv_base::plot::sankey"), c.messages);
        const size_t drawn = sankey_drawings(stage).size();
        if (c.ribbons == 0) {
            EXPECT_EQ(first, 0u) << stage.listing();
            EXPECT_EQ(drawn, 0u) << stage.listing();
            continue;
        }
        EXPECT_EQ(first, 4 + c.ribbons);
        EXPECT_EQ(drawn, 4 + c.ribbons + 1);
        const auto frame = stage.view("frame");
        ASSERT_TRUE(frame);
        const auto shot = stage.screenshot();
        ASSERT_TRUE(shot);
        EXPECT_EQ(sankey_rgb(*shot, 320, static_cast<float>(frame->frame.x) + 70,
                             static_cast<float>(frame->frame.y) + 40),
                  "#60a5fa")
            << "a ribbon between the first two columns";
    }
}

// The mounted tree of a two-node diagram with labels: the plot's own views, then the sankey's
// layer holding a group of ribbon backgrounds, a group of ribbons, the two node canvases (each
// as large as the plot and its overhang) and the labels beside the nodes, each with its value
// over its name.
TEST(PlotSankeyStage, TheMountedTreeOfATwoNodeDiagram) {
    SankeyPage page;
    page.node_count = 2;
    page.first_links = sankey_links({0}, {1}, {5});
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    // The canvases overhang the 260 by 160 plot by 8 points, the ribbons' by 9 (half the minimum
    // link width, rounded up, more); A's label stands left of its left edge's middle, B's right of
    // its right edge's.
    EXPECT_EQ(stage.listing(),
              "#1 0,0 320x200\n"
              "  #3 0,0 320x200\n"
              "    #7 16,16 320x200\n"
              "      #9 [frame] 46,36 260x160\n"
              "        #11 46,36 260x160 image\n"
              "          #13 46,36 260x160\n"
              "            #15 46,36 260x160\n"
              "              #19 46,36 260x160\n"
              "                #35 37,27 278x178\n"
              "              #17 46,36 260x160\n"
              "                #33 37,27 278x178\n"
              "              #21 38,28 276x176\n"
              "              #23 38,28 276x176\n"
              "              #25 46,116 0x0\n"
              "                #27 33,105 13x22\n"
              "                  #37 37,105 6x11 \"5\"\n"
              "                  #41 36,116 7x11 \"A\"\n"
              "              #29 306,116 0x0\n"
              "                #31 306,105 13x22\n"
              "                  #45 309,105 6x11 \"5\"\n"
              "                  #49 309,116 7x11 \"B\"\n"
              "  #5 0,200 320x0\n");
}

// Past 10,000 nodes or 50,000 links the sankey draws nothing and says so once, however often the
// rows change; within them a chain of 9,000 nodes lays out and draws on the blocking pool.
TEST(PlotSankeyStage, HostileSizesAreRefusedWithOneWarning) {
    kiv_core::log::Capture capture;
    SankeyPage page;
    page.labels = false;
    page.node_count = 10001;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    (void)stage.change([&] { (*page.nodes)->set(sankey_nodes(10001)); });
    std::vector<double> s(50001), t(50001), v(50001, 1);
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0, t[i] = 1;
    (void)stage.change([&] {
        (*page.nodes)->set(sankey_nodes(2));
        (*page.links)->set(sankey_links(s, t, v));
    });
    EXPECT_EQ(
        capture.messages("kiv_base::plot::sankey"),
        (Lines{
            "`Sankey` draws nothing: 10001 nodes and 7 links, more than the 10000 and 50000 it lays out",
            "`Sankey` draws nothing: 2 nodes and 50001 links, more than the 10000 and 50000 it lays out"}));
    // A long chain: more than a frame's work, laid out away from the engine thread.
    const size_t n = 9000;
    std::vector<double> cs(n - 1), ct(n - 1), cv(n - 1, 1);
    for (size_t i = 0; i + 1 < n; ++i) cs[i] = static_cast<double>(i), ct[i] = static_cast<double>(i + 1);
    ASSERT_GT(sankey::layout_work(n, n - 1, 6), sankey::FRAME_WORK);
    (void)stage.change([&] {
        (*page.nodes)->set(sankey_nodes(n));
        (*page.links)->set(sankey_links(cs, ct, cv));
    });
    // The layout runs on a worker thread: settle until it has landed, within the stage's wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stage.views().size() < n && std::chrono::steady_clock::now() < until)
        ASSERT_TRUE(stage.app().settle());
    EXPECT_GE(stage.views().size(), n) << "a canvas per node once the layout lands";
}

// A diagram past the size gate draws nothing, so none of its rows is classed: a million links, or
// a hundred thousand nodes, mounted say once that nothing is drawn and call no class function; so
// do 40,000 links of which the last names no row. Links back within the gate draw and are
// classed.
TEST(PlotSankeyStage, ARefusedDiagramClassesNoRow) {
    struct Case {
        const char* name;
        size_t nodes, links;
        const char* message;
        // The last link's target, no row's index when set so.
        double last_target = 1;
    };
    const Case cases[] = {
        {"a million links", 2, 1'000'000,
         "`Sankey` draws nothing: 2 nodes and 1000000 links, more than the 10000 and 50000 it lays out"},
        {"a hundred thousand nodes", 100'000, 7,
         "`Sankey` draws nothing: 100000 nodes and 7 links, more than the 10000 and 50000 it lays out"},
        {"forty thousand links, the last naming no row", 2, 40'000,
         "`Sankey` draws nothing: link 39999's `source` or `target` is not the index of a row", 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiv_core::log::Capture capture;
        const auto calls = std::make_shared<std::atomic<size_t>>(0);
        const RowClass counted = RowClass::native([calls](size_t) {
            ++*calls;
            return SharedString("fill-[#2563eb]");
        });
        SankeyPage page;
        page.labels = false;
        page.backgrounds = false;
        page.node_count = c.nodes;
        if (c.links != 7) {
            std::vector<double> targets(c.links, 1);
            targets.back() = c.last_target;
            page.first_links = sankey_links(std::vector<double>(c.links, 0), std::move(targets),
                                            std::vector<double>(c.links, 1));
        }
        page.link_row_class = counted;
        page.node_row_class = counted;
        WidgetStage stage(page.build(), {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(capture.messages("kiv_base::plot::sankey"), (Lines{c.message}));
        EXPECT_EQ(sankey_drawings(stage).size(), 0u) << stage.listing();
        EXPECT_EQ(calls->load(), 0u);
        ASSERT_TRUE(stage.change([&] {
            (*page.nodes)->set(sankey_nodes(6));
            (*page.links)->set(sankey_three_columns());
        }));
        EXPECT_EQ(sankey_drawings(stage).size(), 6u + 7u) << "six nodes and seven ribbons";
        EXPECT_GE(calls->load(), 6u + 7u) << "each node and link classed";
        EXPECT_EQ(capture.messages("kiv_base::plot::sankey"), (Lines{c.message}));
    }
}

// Every mounted view of the stage is at most the plot's size and twice the largest overhang a
// chart canvas takes beyond it; `wide` counts the views wider than the window.
::testing::AssertionResult sankey_views_bounded(const WidgetStage& stage, double plot_w, double plot_h,
                                                double window_w, size_t& wide) {
    wide = 0;
    for (const auto& v : stage.views()) {
        if (v.frame.width > plot_w + 2 * (MAX_MARK_OVERFLOW + 16) ||
            v.frame.height > plot_h + 2 * (MAX_MARK_OVERFLOW + 16))
            return ::testing::AssertionFailure()
                   << "view #" << v.id << " is " << v.frame.width << " by " << v.frame.height;
        if (!std::isfinite(v.frame.x) || !std::isfinite(v.frame.y))
            return ::testing::AssertionFailure() << "view #" << v.id << " stands at no place";
        if (v.frame.width > window_w) ++wide;
    }
    return ::testing::AssertionSuccess();
}

// Hostile minimum link widths and corner radii through the mounted diagram: every canvas stays
// within the plot and the capped overhang, every number drawn is finite, and the pointer still
// finds the nodes and dims the ribbons.
TEST(PlotSankeyStage, HostileWidthsAndRadiiKeepTheCanvasesBounded) {
    const float nan = std::nanf(""), huge = 1e30f;
    const struct {
        const char* name;
        std::optional<float> width, radius;
    } cases[] = {
        {"a huge minimum link width", huge, std::nullopt},
        {"a huge corner radius", std::nullopt, huge},
        {"both not a number", nan, nan},
        {"both negative", -1.0f, -1.0f},
        {"huge width, negative radius", huge, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SankeyPage page;
        page.min_link_width = c.width;
        page.corner_radius = c.radius;
        WidgetStage stage(page.build(), {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        const auto check = [&](const char* when) {
            size_t wide = 0;
            EXPECT_TRUE(sankey_views_bounded(stage, 260, 160, 320, wide)) << when;
            // A huge width takes the ribbons' canvases as far out as the cap lets them.
            if (c.width && *c.width > 1e6f) {
                EXPECT_GE(wide, 7u) << when << stage.listing();
            }
            EXPECT_EQ(sankey_drawings(stage).size(), 6u + 7u + 7u)
                << when << ": six nodes, seven ribbons and backgrounds";
            testing::DrawingNumbers numbers{.limit = std::numeric_limits<float>::max()};
            for (const auto& d : testing::stage_drawings(stage)) numbers.drawing(*d);
            EXPECT_GT(numbers.numbers, 0u) << when;
            EXPECT_TRUE(numbers.bad.empty()) << when << ": " << ::testing::PrintToString(numbers.bad);
        };
        check("at rest");
        const auto frame = stage.view("frame");
        ASSERT_TRUE(frame);
        stage.clear_notes();
        ASSERT_TRUE(
            stage.hover(static_cast<float>(frame->frame.x) + 130, static_cast<float>(frame->frame.y) + 20));
        EXPECT_EQ(stage.notes(), (Lines{"hoverChange 2"}));
        check("C hovered");
    }
}

// Outside a plot: one warning and an empty layer.
TEST(PlotSankeyStage, OutsideAPlotItDrawsNothing) {
    kiv_core::log::Capture capture;
    WidgetStage stage(
        [](const Notes&) {
            return builder::View()
                .app_class(SharedString("w-[100px] h-[100px]"))
                .child(ComponentElement<sankey::Sankey>(sankey::SankeyProps::initial()).into_element())
                .into_element();
        },
        {.width = 140, .height = 140});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(capture.messages("kiv_base::plot"), (Lines{"`Sankey` draws only inside a `Plot`"}));
}

// Under reduced motion the ribbons off the hovered node take their dimming at once, though the plot
// has a pointer spring: the first frame after the move is the settled picture.
TEST(PlotSankeyStage, UnderReducedMotionTheDimmingJumps) {
    SankeyPage page;
    PlotMotion m;
    m.pointer = kiv_core::element::animated::Spring{};
    page.motion = m;
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 1});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(
        stage.hover(static_cast<float>(frame->frame.x) + 130, static_cast<float>(frame->frame.y) + 20));
    ASSERT_TRUE(stage.hover(static_cast<float>(frame->frame.x) + 6, static_cast<float>(frame->frame.y) + 30));
    auto moved = stage.matches("plot_sankey_hover_a");
    EXPECT_TRUE(moved) << moved.message;
}

// A resize lays the diagram out again at the new size at once (a resized plot does not move), and
// the pointer finds the nodes where the new layout has them.
TEST(PlotSankeyStage, AResizeLaysOutAgainAtOnce) {
    SankeyPage page;
    page.motion = sankey_motion(1000);
    page.fill = true;
    WidgetStage stage(page.build(), {.width = 320, .height = 200, .max_frames = 2});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().resize(420, 260));
    auto resized = stage.matches("plot_sankey_resized");
    EXPECT_TRUE(resized) << resized.message;
    SankeyPage fresh;
    fresh.fill = true;
    WidgetStage direct(fresh.build(), {.width = 420, .height = 260});
    ASSERT_TRUE(direct.started());
    auto same = direct.matches("plot_sankey_resized");
    EXPECT_TRUE(same) << "the same picture as a diagram made at that size. " << same.message;
}

// In the terminal idiom the canvases have no overhang and the painters no shift: the diagram draws
// where it does on a desktop.
TEST(PlotSankeyStage, TheTerminalIdiomDrawsTheSameDiagram) {
    SankeyPage page;
    WidgetStage stage(page.build(),
                      {.width = 320, .height = 200, .idiom = kiv_core::platform::Idiom::Terminal});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto rest = stage.matches("plot_sankey_three_columns");
    EXPECT_TRUE(rest) << rest.message;
}

// Runs `change` on the engine thread and returns at once, not settling: a layout it starts on the
// blocking pool is under way when the call returns.
bool sankey_set_now(WidgetStage& stage, const std::function<void()>& change) {
    return stage.change_now([&] { change(); });
}

// A chain of `n` nodes; `back` adds a link from the last node to the first, closing a cycle.
Rows sankey_chain(size_t n, bool back) {
    std::vector<double> s, t, v;
    for (size_t i = 0; i + 1 < n; ++i) s.push_back(double(i)), t.push_back(double(i + 1)), v.push_back(1);
    if (back) s.push_back(double(n - 1)), t.push_back(0), v.push_back(1);
    return sankey_links(s, t, v);
}

// Two layouts on the blocking pool, the second started in a later engine turn than the first: the
// first (its links make a cycle, which it would log) is overtaken and dropped though it ends
// after the second input came; the second lands and draws a canvas per node. Set alone, the
// cyclic links land and say so once.
TEST(PlotSankeyStage, AnOvertakenPoolLayoutIsDropped) {
    kiv_core::log::Capture capture;
    SankeyPage page;
    page.labels = false;
    WidgetStage stage(page.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    const size_t n = 9000;
    ASSERT_GT(sankey::layout_work(n, n, 6), sankey::FRAME_WORK);
    const Rows cyclic = sankey_chain(n, true), chain = sankey_chain(n, false);
    {
        // The pool is held while both inputs come, each in an engine call of its own: the first
        // layout is started (its effect ran) but cannot end before the second input replaces it.
        testing::PoolHold hold(stage);
        ASSERT_TRUE(hold.holds());
        ASSERT_TRUE(sankey_set_now(stage, [&] {
            (*page.nodes)->set(sankey_nodes(n));
            (*page.links)->set(cyclic);
        }));
        // Engine calls made one right after the other can fall in one turn, where the second
        // input would replace the first before its layout starts: the first turn ends first.
        ASSERT_TRUE(stage.app().settle());
        ASSERT_TRUE(sankey_set_now(stage, [&] { (*page.links)->set(chain); }));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stage.views().size() < n && std::chrono::steady_clock::now() < until)
        ASSERT_TRUE(stage.app().settle());
    EXPECT_GE(stage.views().size(), n) << "a canvas per node once the newer layout lands";
    EXPECT_TRUE(capture.messages("kiv_base::plot::sankey").empty())
        << ::testing::PrintToString(capture.messages("kiv_base::plot::sankey"));
    ASSERT_TRUE(stage.change([&] { (*page.links)->set(cyclic); }));
    while (stage.views().size() >= n && std::chrono::steady_clock::now() < until)
        ASSERT_TRUE(stage.app().settle());
    EXPECT_LT(stage.views().size(), n) << "the cyclic links draw nothing";
    EXPECT_EQ(capture.messages("kiv_base::plot::sankey"),
              (Lines{"`Sankey` draws nothing: its links make a cycle"}));
}

}  // namespace
}  // namespace kiv_base::plot
