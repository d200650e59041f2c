// The treemap on the widget stage, its colours and motion: cells coloured from the rows, colour
// changes fading, centred labels standing in their cells, cells entering and leaving, the enter
// animation, the tooltip beside the active cell, hostile corner radii and the caps said once.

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

// The seven rows of `treemap_rows` with a "kind" text and a "shade" number each.
Rows treemap_colored(std::vector<const char*> kinds, std::vector<double> shades) {
    Rows rows = treemap_rows({0, 0, 6, 3, 2, 4, 2});
    std::vector<SharedString> k;
    for (const char* text : kinds) k.emplace_back(text);
    rows.texts.emplace_back(SharedString("kind"),
                            std::make_shared<const std::vector<SharedString>>(std::move(k)));
    rows.numbers.emplace_back(SharedString("shade"),
                              std::make_shared<const std::vector<double>>(std::move(shades)));
    return rows;
}

scale::Hsla treemap_color(const char* text) { return *scale::Hsla::from_str(text); }

// Navy for "a", pale yellow for "b", green for "c".
scale::ColorScale treemap_kinds() {
    return scale::ColorScale{
        scale::OrdinalScale{{SharedString("a"), SharedString("b"), SharedString("c")},
                            {treemap_color("#1e3a8a"), treemap_color("#fde68a"), treemap_color("#16a34a")},
                            std::nullopt}};
}

// Pale blue to dark blue over the data's own domain.
scale::ColorScale treemap_blues() {
    return scale::ColorScale{scale::SequentialScale{
        std::nullopt, {treemap_color("#f0f9ff"), treemap_color("#0c4a6e")}, std::nullopt}};
}

// The red, green and blue of the window pixel at a point (window points).
std::array<int, 3> treemap_rgb(const kiv_host::canvas::Image& image, float window_width, float x, float y) {
    const float scale = static_cast<float>(image.width()) / window_width;
    const uint32_t p = image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
}

// Whether every channel of `got` is within `by` of `want`'s.
bool treemap_near(std::array<int, 3> got, std::array<int, 3> want, int by = 3) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > by) return false;
    return true;
}

// The darkest and the lightest green channel within a window rectangle.
std::pair<int, int> treemap_range(const kiv_host::canvas::Image& image, float window_width,
                                  const kiv_host::geometry::Rect& r) {
    int least = 255, most = 0;
    for (float y = static_cast<float>(r.y); y < static_cast<float>(r.y + r.height); y += 0.5f)
        for (float x = static_cast<float>(r.x); x < static_cast<float>(r.x + r.width); x += 0.5f) {
            const int g = treemap_rgb(image, window_width, x, y)[1];
            least = std::min(least, g), most = std::max(most, g);
        }
    return {least, most};
}

// The name text with `text`, the inner box holding it (the label box's only child) and the label
// box, which stands over the cell.
struct TreemapLabelViews {
    kiv_base::testing::WidgetView name, inner, box;
};
std::optional<TreemapLabelViews> treemap_label(const WidgetStage& stage, std::string_view text) {
    const std::vector<kiv_base::testing::WidgetView> all = stage.views();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].text != text) continue;
        for (size_t j = i; j-- > 0;) {
            if (all[j].depth != all[i].depth - 1) continue;
            for (size_t k = j; k-- > 0;)
                if (all[k].depth == all[j].depth - 1) return TreemapLabelViews{all[i], all[j], all[k]};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool treemap_images_differ(const kiv_host::canvas::Image& a, const kiv_host::canvas::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return true;
    for (int y = 0; y < a.height(); ++y)
        if (!std::equal(a.row(y), a.row(y) + a.width(), b.row(y))) return true;
    return false;
}

// A leaf's colour comes from its row: a `color` text through the plot's ordinal scale, else a
// `colorValue` shade through its sequential scale over the values' own domain (the groups keep their
// class fill). The labels on dark cells turn white ("dark"), those on light cells stay dark.
TEST(PlotTreemapStage, CellColoursComeFromTheRowsAndDarkCellsTakeLightLabels) {
    struct Case {
        const char* name;
        scale::ColorScale scale;
        std::vector<const char*> kinds;
        std::vector<double> shades;
        const char* picture;
        // apple's and pear's fills, and whether each is dark.
        std::array<int, 3> apple, pear;
        bool apple_dark, pear_dark;
    };
    const Case cases[] = {
        {"colour texts",
         treemap_kinds(),
         {"", "", "a", "b", "c", "a", "b"},
         {0, 0, 0, 0, 0, 0, 0},
         "plot_treemap_colors",
         {0x1e, 0x3a, 0x8a},
         {0xfd, 0xe6, 0x8a},
         true,
         false},
        {"shades",
         treemap_blues(),
         {"", "", "", "", "", "", ""},
         {0, 0, 10, 0, 5, 8, 2},
         "plot_treemap_shades",
         {0x0c, 0x4a, 0x6e},
         {0xf0, 0xf9, 0xff},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreemapPage page;
        page.colored = true;
        page.color_scale = c.scale;
        page.first = treemap_colored(c.kinds, c.shades);
        WidgetStage stage(page.build(), {.width = 300, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        auto picture = stage.matches(c.picture);
        EXPECT_TRUE(picture) << picture.message;
        const auto shot = stage.screenshot();
        ASSERT_TRUE(shot);
        for (const auto& [name, fill, dark] :
             {std::tuple{"apple", c.apple, c.apple_dark}, std::tuple{"pear", c.pear, c.pear_dark}}) {
            SCOPED_TRACE(name);
            const auto label = treemap_label(stage, name);
            ASSERT_TRUE(label) << stage.listing();
            const auto& in = label->inner.frame;
            // The cell's fill at its label box's lower right, clear of the texts.
            EXPECT_TRUE(treemap_near(
                treemap_rgb(*shot, 300, float(in.x + in.width - 3), float(in.y + in.height - 3)), fill));
            const auto [darkest, lightest] = treemap_range(*shot, 300, label->name.frame);
            if (dark)
                EXPECT_GT(lightest, 200) << "white text on the dark cell";
            else
                EXPECT_LT(darkest, 80) << "dark text on the light cell";
        }
    }
}

// A change of the rows' colours fades each recoloured cell from its old colour to its new one over
// the update motion (the cells stay where they are): half way apple's fill is navy and pale yellow
// mixed by one weight; at the end the picture is a fresh mount's of the new colours.
TEST(PlotTreemapStage, AColourChangeFadesOverTheUpdateMotion) {
    const Rows before = treemap_colored({"", "", "a", "b", "c", "a", "b"}, std::vector<double>(7, 0));
    const Rows after = treemap_colored({"", "", "b", "a", "c", "a", "a"}, std::vector<double>(7, 0));
    TreemapPage page;
    page.colored = true;
    page.color_scale = treemap_kinds();
    page.motion = treemap_motion(1000);
    page.first = before;
    WidgetStage stage(page.build(), {.width = 300, .height = 200, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    const auto label = treemap_label(stage, "apple");
    ASSERT_TRUE(label);
    const float px = float(label->inner.frame.x + label->inner.frame.width - 3),
                py = float(label->inner.frame.y + label->inner.frame.height - 3);
    (void)stage.change([&] { (*page.rows)->set(after); });
    (void)stage.app().advance(Duration::from_millis(500));
    auto mid = stage.matches("plot_treemap_fade_mid");
    EXPECT_TRUE(mid) << mid.message;
    const auto half = stage.screenshot();
    ASSERT_TRUE(half);
    // One weight mixes every channel: the new colour over the old at the move's progress (the
    // settles around the change step a few frames past the half).
    const std::array<int, 3> got = treemap_rgb(*half, 300, px, py);
    const double w_red = (got[0] - 0x1e) / double(0xfd - 0x1e),
                 w_green = (got[1] - 0x3a) / double(0xe6 - 0x3a);
    EXPECT_NEAR(w_red, w_green, 0.03) << ::testing::PrintToString(got);
    EXPECT_GT(w_red, 0.4);
    EXPECT_LT(w_red, 0.75);
    EXPECT_NEAR(got[2], 0x8a, 2);
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    TreemapPage fresh;
    fresh.colored = true;
    fresh.color_scale = treemap_kinds();
    fresh.first = after;
    WidgetStage direct(fresh.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(direct.started());
    const auto settled = stage.screenshot(), made = direct.screenshot();
    ASSERT_TRUE(settled && made);
    EXPECT_FALSE(treemap_images_differ(*settled, *made));
    EXPECT_TRUE(treemap_near(treemap_rgb(*settled, 300, px, py), {0xfd, 0xe6, 0x8a}));
}

// "center" centres a leaf's name and value in its cell on both axes; "start" keeps them at the
// top left. Group labels stay at the top left either way.
TEST(PlotTreemapStage, CentredLabelsStandInTheMiddleOfTheirCells) {
    for (const auto placement :
         {treemap::TreemapLabelPlacement::Start, treemap::TreemapLabelPlacement::Center}) {
        const bool centred = placement == treemap::TreemapLabelPlacement::Center;
        SCOPED_TRACE(centred ? "center" : "start");
        TreemapPage page;
        page.placement = placement;
        WidgetStage stage(page.build(), {.width = 300, .height = 200});
        ASSERT_TRUE(stage.started());
        if (centred) {
            auto picture = stage.matches("plot_treemap_centered");
            EXPECT_TRUE(picture) << picture.message;
        }
        for (const char* name : {"apple", "kale"}) {
            SCOPED_TRACE(name);
            const auto label = treemap_label(stage, name);
            ASSERT_TRUE(label) << stage.listing();
            const auto& t = label->name.frame;
            const auto& in = label->inner.frame;
            const double mid = t.x + t.width / 2, inner_mid = in.x + in.width / 2;
            if (centred) {
                EXPECT_NEAR(mid, inner_mid, 1.0);
                // The name and the value under it (11 points each) stand in the middle.
                EXPECT_NEAR(t.y - in.y, in.y + in.height - (t.y + 2 * t.height), 1.0);
            } else {
                EXPECT_EQ(t.x, in.x);
                EXPECT_EQ(t.y, in.y);
            }
        }
        const auto group = treemap_label(stage, "fruit");
        ASSERT_TRUE(group);
        EXPECT_EQ(group->name.frame.x, group->inner.frame.x);
        EXPECT_EQ(group->name.frame.y, group->inner.frame.y);
    }
}

// Rows of (id, parent, value).
Rows treemap_named(const std::vector<std::tuple<const char*, const char*, double>>& rows) {
    std::vector<double> values;
    std::vector<SharedString> id, parent;
    for (const auto& [i, p, v] : rows) id.emplace_back(i), parent.emplace_back(p), values.push_back(v);
    Rows out = Rows::from_columns({{"value", std::move(values)}});
    out.texts.emplace_back(SharedString("id"),
                           std::make_shared<const std::vector<SharedString>>(std::move(id)));
    out.texts.emplace_back(SharedString("parent"),
                           std::make_shared<const std::vector<SharedString>>(std::move(parent)));
    return out;
}

// Under the update motion a new row's cell grows from its centre and its label fades in, a removed
// row's cell shrinks into its centre (its label goes at once), and the kept cells and their labels
// slide to their new places; at the end the picture is a fresh mount's of the new rows.
TEST(PlotTreemapStage, CellsEnterAndLeaveAndLabelsSlideOverTheUpdateMotion) {
    const Rows next = treemap_named({{"fruit", "", 0},
                                     {"veg", "", 0},
                                     {"apple", "fruit", 6},
                                     {"pear", "fruit", 3},
                                     {"plum", "fruit", 2},
                                     {"fig", "fruit", 3},
                                     {"kale", "veg", 4}});
    TreemapPage page;
    page.motion = treemap_motion(1000);
    WidgetStage stage(page.build(), {.width = 300, .height = 200, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    const auto before = treemap_label(stage, "plum");
    ASSERT_TRUE(before && treemap_label(stage, "leek"));
    EXPECT_FALSE(treemap_label(stage, "fig"));
    (void)stage.change([&] { (*page.rows)->set(next); });
    (void)stage.app().advance(Duration::from_millis(500));
    auto mid = stage.matches("plot_treemap_enter_exit_mid");
    EXPECT_TRUE(mid) << mid.message;
    EXPECT_FALSE(treemap_label(stage, "leek")) << "a removed row's label goes at once";
    EXPECT_TRUE(treemap_label(stage, "fig")) << "a new row's label is there, fading in";
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    TreemapPage settled;
    settled.first = next;
    WidgetStage fresh(settled.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(fresh.started());
    const auto landed = stage.screenshot(), made = fresh.screenshot();
    ASSERT_TRUE(landed && made);
    EXPECT_FALSE(treemap_images_differ(*landed, *made));
    const auto after = treemap_label(stage, "plum"), fresh_plum = treemap_label(fresh, "plum");
    ASSERT_TRUE(after && fresh_plum);
    EXPECT_EQ(after->name.frame, fresh_plum->name.frame);
    EXPECT_NE(after->name.frame, before->name.frame) << "plum's label moved with its cell";
}

// While the plot appears the cells grow about their centres, staggered by top-level node: fruit's
// cells (the first group) lead veg's; the labels fade in with their cells. On the manual clock
// the early and the late frames are pictures of their own, and the end is the picture at rest.
TEST(PlotTreemapStage, TheEnterAnimationGrowsTheGroupsInTurnAndFadesTheLabelsIn) {
    TreemapPage page;
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = 1000;
    m.appear = t;
    page.motion = m;
    page.generation = appear::AppearKey{1.0};
    page.stagger = 0.5f;
    // The start stops with the animation under way, a few frames in: not settled.
    WidgetStage stage(page.build(), {.width = 300, .height = 200, .max_frames = 4});
    (void)stage.started();
    (void)stage.app().advance(Duration::from_millis(300));
    auto early = stage.matches("plot_treemap_appear_early");
    EXPECT_TRUE(early) << early.message;
    (void)stage.app().advance(Duration::from_millis(300));
    auto late = stage.matches("plot_treemap_appear_late");
    EXPECT_TRUE(late) << late.message;
    for (int i = 0; i < 4; ++i) (void)stage.app().advance(Duration::from_millis(400));
    auto done = stage.matches("plot_treemap_labels");
    EXPECT_TRUE(done) << done.message;
}

// Whether the window shows the 60 by 24 tooltip box (#7c3aed) with its top left at (`left`, `top`)
// in plot points: its colour just inside each corner and not just outside its edges.

// The tooltip of a hovered cell stands 8 points from the pointer, on the sides facing the plot's
// middle; a key step puts it 8 points from the stepped cell's anchor, the middle of its
// rectangle, on both axes. (Read from the pixels: the box is moved by a translation.)
TEST(PlotTreemapStage, TheTooltipStandsBesideTheActiveCellsAnchor) {
    namespace key = kiv_host::window::key;
    TreemapPage page;
    page.tooltip = true;
    WidgetStage stage(page.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    const double fx = frame->frame.x, fy = frame->frame.y;
    const auto centre = [&](const char* name) -> std::optional<std::pair<double, double>> {
        const auto label = treemap_label(stage, name);
        if (!label) return std::nullopt;
        const auto& b = label->box.frame;
        return std::pair{b.x - fx + b.width / 2, b.y - fy + b.height / 2};
    };
    const auto apple = centre("apple"), kale = centre("kale");
    ASSERT_TRUE(apple && kale) << stage.listing();
    ASSERT_LT(apple->first, 130);
    ASSERT_GT(kale->first, 130);
    const auto tip_at = [&](double left, double top) { return testing::plot_tip_at(stage, left, top); };
    // The pointer near apple's top left corner, then over kale in the lower right quarter.
    ASSERT_TRUE(stage.hover(static_cast<float>(fx + 20), static_cast<float>(fy + 40)));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 2"}));
    EXPECT_TRUE(tip_at(20 + 8, 40 + 8));
    ASSERT_TRUE(stage.hover(static_cast<float>(fx + 235), static_cast<float>(fy + 100)));
    EXPECT_TRUE(tip_at(235 - 8 - 60, 100 - 8 - 24));
    ASSERT_TRUE(stage.leave());
    // Home steps to apple, two steps right (by plum) to kale: the box stands beside the middle of
    // the stepped cell on both axes.
    ASSERT_TRUE(stage.tab());
    stage.clear_notes();
    ASSERT_TRUE(stage.key(key::HOME));
    ASSERT_LE(apple->second, 80);
    EXPECT_TRUE(tip_at(apple->first + 8, apple->second + 8));
    ASSERT_TRUE(stage.key(key::RIGHT));
    ASSERT_TRUE(stage.key(key::RIGHT));
    EXPECT_EQ(stage.notes(), (Lines{"hoverChange 2", "hoverChange 4", "hoverChange 5"}));
    EXPECT_TRUE(tip_at(kale->first - 8 - 60, kale->second <= 80 ? kale->second + 8 : kale->second - 8 - 24));
}

// Every mounted view of the stage is at most the plot's size and twice the largest overhang a
// chart canvas takes beyond it; `wide` counts the views wider than the window.
::testing::AssertionResult treemap_views_bounded(const WidgetStage& stage, double plot_w, double plot_h,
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

// Hostile corner radii through the mounted treemap: the layer canvases stay within the plot, every
// number drawn is finite, and the pointer still finds the cells.
TEST(PlotTreemapStage, HostileCornerRadiiKeepTheCanvasesBounded) {
    for (const float radius : {1e30f, std::nanf(""), -1.0f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(radius);
        TreemapPage page;
        page.radius = radius;
        WidgetStage stage(page.build(), {.width = 300, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        const auto check = [&](const char* when) {
            size_t wide = 0;
            EXPECT_TRUE(treemap_views_bounded(stage, 260, 160, 300, wide)) << when;
            testing::DrawingNumbers numbers{.limit = std::numeric_limits<float>::max()};
            for (const auto& d : testing::stage_drawings(stage)) numbers.drawing(*d);
            EXPECT_GT(numbers.numbers, 0u) << when;
            EXPECT_TRUE(numbers.bad.empty()) << when << ": " << ::testing::PrintToString(numbers.bad);
        };
        check("at rest");
        const auto frame = stage.view("frame");
        ASSERT_TRUE(frame);
        ASSERT_TRUE(
            stage.hover(static_cast<float>(frame->frame.x) + 30, static_cast<float>(frame->frame.y) + 40));
        EXPECT_EQ(stage.notes(), (Lines{"hoverChange 2"}));
        check("apple hovered");
    }
}

// Each treemap says for itself, once, that it has too many labels and too many animated values: a
// second treemap in the process, made after the first said both, says them again.
TEST(PlotTreemapStage, EachTreemapSaysItsOwnCapsOnce) {
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "the first treemap" : "the second");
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
        EXPECT_EQ(capture.messages("kiv_base::plot::treemap"),
                  (Lines{"`Treemap` labels at most 10000 cells; this one has 20000",
                         "a treemap layer animates at most 65536 values; the rest show where they end"}));
    }
}

}  // namespace
}  // namespace kiv_base::plot
