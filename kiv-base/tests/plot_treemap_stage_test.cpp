// The treemap on the widget stage: two groups with header bands and group labels, leaves with
// name and value labels and a hover box over the hovered leaf dimming everything off its path
// (host pointer moves); arrow keys, Home and End stepping the leaves; a change of the values
// moving the cells on the manual clock; 100,000 rows mounted without a label each.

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

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::rows::RowText;
using kiv_core::time::Duration;
using Lines = std::vector<std::string>;

Rows treemap_rows(std::vector<double> values) {
    const std::vector<const char*> ids = {"fruit", "veg", "apple", "pear", "plum", "kale", "leek"};
    const std::vector<const char*> parents = {"", "", "fruit", "fruit", "fruit", "veg", "veg"};
    Rows rows = Rows::from_columns({{"value", std::move(values)}});
    std::vector<SharedString> id, parent;
    for (size_t i = 0; i < ids.size(); ++i) id.emplace_back(ids[i]), parent.emplace_back(parents[i]);
    rows.texts.emplace_back(SharedString("id"), std::make_shared<const std::vector<SharedString>>(id));
    rows.texts.emplace_back(SharedString("parent"), std::make_shared<const std::vector<SharedString>>(parent));
    return rows;
}

Rows treemap_many(size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<double>(1 + i % 13);
    Rows rows = Rows::from_columns({{"value", std::move(v)}});
    std::vector<SharedString> id, parent;
    id.reserve(n);
    parent.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        id.emplace_back(i < 10 ? fmt::format("g{}", i) : fmt::format("r{}", i));
        parent.emplace_back(i < 10 ? std::string() : fmt::format("g{}", i % 10));
    }
    rows.texts.emplace_back(SharedString("id"), std::make_shared<const std::vector<SharedString>>(id));
    rows.texts.emplace_back(SharedString("parent"), std::make_shared<const std::vector<SharedString>>(parent));
    return rows;
}

Rows treemap_flat(size_t n, double base) {
    std::vector<double> v(n, base);
    Rows rows = Rows::from_columns({{"value", std::move(v)}});
    std::vector<SharedString> id, parent(n);
    id.reserve(n);
    for (size_t i = 0; i < n; ++i) id.emplace_back(fmt::format("r{}", i));
    rows.texts.emplace_back(SharedString("id"), std::make_shared<const std::vector<SharedString>>(id));
    rows.texts.emplace_back(SharedString("parent"), std::make_shared<const std::vector<SharedString>>(parent));
    return rows;
}

PlotMotion treemap_motion(float update_ms) {
    PlotMotion m;
    kiv_core::element::animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = update_ms;
    m.update = t;
    return m;
}

struct TreemapPage {
    std::shared_ptr<std::optional<Signal<Rows>>> rows = std::make_shared<std::optional<Signal<Rows>>>();
    Rows first = treemap_rows({0, 0, 6, 3, 2, 4, 2});
    std::optional<PlotMotion> motion;
    bool labels = true;
    float width = 260, height = 160;
    // The frame takes the window's size less the margin (and follows it on a resize).
    bool fill = false;
    // A tooltip box ("tip") placed beside the pointer.
    bool tooltip = false;
    // Every corner radius of the cells, in place of 3.
    float radius = 3;
    // The group cells' inline style in place of their class.
    std::optional<kiv_core::element::builder::Style> group_style;
    // The plot's colour scale; with `colored` the leaves take their colours from the rows' "kind"
    // texts and "shade" numbers (see `treemap_colored`) in place of a class fill, and the labels
    // turn white on dark cells.
    std::optional<scale::ColorScale> color_scale;
    bool colored = false;
    treemap::TreemapLabelPlacement placement = treemap::TreemapLabelPlacement::Start;
    // The plot's appear generation (set: the enter animation plays) and the treemap's stagger.
    std::optional<appear::AppearKey> generation;
    float stagger = 0;
    // The value labels' formatter in place of the plain total.
    std::function<SharedString(size_t, double)> value_label = [](size_t, double v) {
        return SharedString(fmt::format("{}", v));
    };

    WidgetStage::Build build() const {
        const TreemapPage page = *this;
        return [page](const Notes& notes) -> builder::ElNode {
            *page.rows = Signal<Rows>::new_(page.first);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(reactive::reactive_of<Rows>(**page.rows));
            props.motion = Prop<std::optional<PlotMotion>>(page.motion);
            if (page.tooltip) {
                props.tooltip_placement = Prop<TooltipPlacement>(TooltipPlacement::Pointer);
                props.tooltip_offset = Prop<Points>(Points(8));
            }
            props.color_scale = Prop<std::optional<scale::ColorScale>>(page.color_scale);
            props.appear_generation = Prop<std::optional<appear::AppearKey>>(page.generation);
            auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
                notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
            });
            treemap::TreemapProps t = treemap::TreemapProps::initial();
            t.id = Prop<std::optional<RowText>>(RowText::field(SharedString("id")));
            t.parent = Prop<std::optional<RowText>>(RowText::field(SharedString("parent")));
            t.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("value")));
            t.padding_inner = Prop<treemap::TreemapPadding>(treemap::TreemapPadding{{2}});
            t.padding_outer = Prop<treemap::TreemapPadding>(treemap::TreemapPadding{{0, 2}});
            t.padding_top = Prop<treemap::TreemapPadding>(treemap::TreemapPadding{{14}});
            t.corner_radii = Prop<bar::BarCornerRadii>(bar::BarCornerRadii{page.radius, page.radius, page.radius, page.radius});
            if (page.group_style)
                t.group_style = Prop<kiv_core::element::builder::Style>(*page.group_style);
            else
                t.group_class = Prop<std::optional<RowClass>>(RowClass::classes(SharedString("fill-[#cbd5e1]")));
            if (page.colored) {
                t.color = Prop<std::optional<RowText>>(RowText::field(SharedString("kind")));
                t.color_value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("shade")));
                t.leaf_class = Prop<std::optional<RowClass>>(RowClass::classes(SharedString("stroke-[#ffffff]")));
            } else {
                t.leaf_class = Prop<std::optional<RowClass>>(RowClass::native([](size_t row) {
                    return SharedString(row < 5 ? "fill-[#2563eb] stroke-[#ffffff]" : "fill-[#16a34a] stroke-[#ffffff]");
                }));
            }
            t.label_placement = Prop<treemap::TreemapLabelPlacement>(page.placement);
            t.stagger = Prop<kiv_core::geometry::Percentage>(kiv_core::geometry::Percentage(page.stagger));
            t.inactive_opacity = Prop<std::optional<kiv_core::geometry::Percentage>>(kiv_core::geometry::Percentage(0.3f));
            t.hover_class = Prop<std::optional<SharedString>>(SharedString("border-2 border-[#f97316] rounded-[3px]"));
            if (page.labels) {
                t.label = Prop<std::optional<RowText>>(RowText::field(SharedString("id")));
                t.group_label = Prop<std::optional<RowText>>(RowText::field(SharedString("id")));
                t.value_label = Prop<std::optional<treemap::TreemapValueLabel>>(
                    treemap::TreemapValueLabel::native(page.value_label));
                t.label_class = Prop<std::optional<SharedString>>(SharedString(
                    page.colored ? "text-[9px] text-[#0f172a] data-dark:text-[#ffffff] p-[2px]" : "text-[9px] text-white p-[2px]"));
                t.group_label_class = Prop<std::optional<SharedString>>(SharedString("text-[9px] text-[#0f172a] px-[2px]"));
                if (!page.colored) t.value_label_class = Prop<std::optional<SharedString>>(SharedString("text-[#dbeafe]"));
            }
            auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
            plot.children.push_back(ComponentElement<treemap::Treemap>(std::move(t)).into_element());
            if (page.tooltip) {
                // A 60 by 24 box beside the pointer, on the side facing the middle.
                builder::ElNode tip;
                tip.kind = builder::kind::Named{"tooltipContent"};
                tip.children.push_back(
                    builder::View().test_id("tip").app_class(SharedString("w-[60px] h-[24px] bg-[#7c3aed]")).into_element());
                plot.children.push_back(std::move(tip));
            }
            if (page.fill)
                return builder::View()
                    .app_class(SharedString("flex w-full h-full p-[20px] bg-white"))
                    .child(builder::View().test_id("frame").app_class(SharedString("grid flex-1")).child(std::move(plot)))
                    .into_element();
            return builder::View()
                .app_class(SharedString(fmt::format("w-[{}px] h-[{}px] p-[20px] bg-white", page.width + 40,
                                                    page.height + 40)))
                .child(builder::View()
                           .test_id("frame")
                           .app_class(SharedString(fmt::format("grid w-[{}px] h-[{}px]", page.width, page.height)))
                           .child(std::move(plot)))
                .into_element();
        };
    }
};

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
    const auto texts = [](std::vector<SharedString> v) { return std::make_shared<const std::vector<SharedString>>(std::move(v)); };
    rows.texts.emplace_back(SharedString("id"), texts({SharedString("fruit"), SharedString("apple"), SharedString("pear")}));
    rows.texts.emplace_back(SharedString("parent"), texts({SharedString(""), SharedString("fruit"), SharedString("fruit")}));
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
    EXPECT_EQ(seen, (Lines{"hoverChange 2", "hoverChange 6", "hoverChange 4", "hoverChange 2", "hoverChange 4",
                           "hoverChange 5", "hoverChange 6"}));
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
        rows.texts.emplace_back(SharedString("parent"), std::make_shared<const std::vector<SharedString>>(parent));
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
    while (stage.views().size() <= before && std::chrono::steady_clock::now() < until) ASSERT_TRUE(stage.app().settle());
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

// The seven rows of `treemap_rows` with a "kind" text and a "shade" number each.
Rows treemap_colored(std::vector<const char*> kinds, std::vector<double> shades) {
    Rows rows = treemap_rows({0, 0, 6, 3, 2, 4, 2});
    std::vector<SharedString> k;
    for (const char* text : kinds) k.emplace_back(text);
    rows.texts.emplace_back(SharedString("kind"), std::make_shared<const std::vector<SharedString>>(std::move(k)));
    rows.numbers.emplace_back(SharedString("shade"), std::make_shared<const std::vector<double>>(std::move(shades)));
    return rows;
}

scale::Hsla treemap_color(const char* text) { return *scale::Hsla::from_str(text); }

// Navy for "a", pale yellow for "b", green for "c".
scale::ColorScale treemap_kinds() {
    return scale::ColorScale{scale::OrdinalScale{{SharedString("a"), SharedString("b"), SharedString("c")},
                                                 {treemap_color("#1e3a8a"), treemap_color("#fde68a"), treemap_color("#16a34a")},
                                                 std::nullopt}};
}

// Pale blue to dark blue over the data's own domain.
scale::ColorScale treemap_blues() {
    return scale::ColorScale{
        scale::SequentialScale{std::nullopt, {treemap_color("#f0f9ff"), treemap_color("#0c4a6e")}, std::nullopt}};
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
        {"colour texts", treemap_kinds(), {"", "", "a", "b", "c", "a", "b"}, {0, 0, 0, 0, 0, 0, 0}, "plot_treemap_colors",
         {0x1e, 0x3a, 0x8a}, {0xfd, 0xe6, 0x8a}, true, false},
        {"shades", treemap_blues(), {"", "", "", "", "", "", ""}, {0, 0, 10, 0, 5, 8, 2}, "plot_treemap_shades",
         {0x0c, 0x4a, 0x6e}, {0xf0, 0xf9, 0xff}, true, false},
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
            EXPECT_TRUE(treemap_near(treemap_rgb(*shot, 300, float(in.x + in.width - 3), float(in.y + in.height - 3)), fill));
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
    const double w_red = (got[0] - 0x1e) / double(0xfd - 0x1e), w_green = (got[1] - 0x3a) / double(0xe6 - 0x3a);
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
    for (const auto placement : {treemap::TreemapLabelPlacement::Start, treemap::TreemapLabelPlacement::Center}) {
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
    out.texts.emplace_back(SharedString("id"), std::make_shared<const std::vector<SharedString>>(std::move(id)));
    out.texts.emplace_back(SharedString("parent"), std::make_shared<const std::vector<SharedString>>(std::move(parent)));
    return out;
}

// Under the update motion a new row's cell grows from its centre and its label fades in, a removed
// row's cell shrinks into its centre (its label goes at once), and the kept cells and their labels
// slide to their new places; at the end the picture is a fresh mount's of the new rows.
TEST(PlotTreemapStage, CellsEnterAndLeaveAndLabelsSlideOverTheUpdateMotion) {
    const Rows next = treemap_named({{"fruit", "", 0}, {"veg", "", 0}, {"apple", "fruit", 6}, {"pear", "fruit", 3},
                                     {"plum", "fruit", 2}, {"fig", "fruit", 3}, {"kale", "veg", 4}});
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
::testing::AssertionResult treemap_views_bounded(const WidgetStage& stage, double plot_w, double plot_h, double window_w,
                                                 size_t& wide) {
    wide = 0;
    for (const auto& v : stage.views()) {
        if (v.frame.width > plot_w + 2 * (MAX_MARK_OVERFLOW + 16) || v.frame.height > plot_h + 2 * (MAX_MARK_OVERFLOW + 16))
            return ::testing::AssertionFailure() << "view #" << v.id << " is " << v.frame.width << " by " << v.frame.height;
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
        ASSERT_TRUE(stage.hover(static_cast<float>(frame->frame.x) + 30, static_cast<float>(frame->frame.y) + 40));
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

// Rows `n` flat under no parent, every value 1 but row `big`'s 1,000,000, which the layout puts
// first (the top left, most of the plot); `twin` repeats the id of row 5 when set.
Rows treemap_big_first(size_t n, size_t big, std::optional<size_t> twin = std::nullopt) {
    std::vector<double> v(n, 1);
    v[big] = 1e6;
    Rows rows = Rows::from_columns({{"value", std::move(v)}});
    std::vector<SharedString> id, parent(n);
    id.reserve(n);
    for (size_t i = 0; i < n; ++i) id.emplace_back(twin && i == *twin ? std::string("r5") : fmt::format("r{}", i));
    rows.texts.emplace_back(SharedString("id"), std::make_shared<const std::vector<SharedString>>(id));
    rows.texts.emplace_back(SharedString("parent"), std::make_shared<const std::vector<SharedString>>(parent));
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
        while (capture.messages("kiv_base::plot::treemap").empty() && std::chrono::steady_clock::now() < until)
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
    EXPECT_EQ(said[0], "`Treemap`: row 0's parent \"" + std::string(200, 'g') + "\"… is no row's id; it is a top-level node");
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
    WidgetStage stage(page.build(), {.width = 300, .height = 200, .idiom = kiv_core::platform::Idiom::Terminal});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto rest = stage.matches("plot_treemap_labels");
    EXPECT_TRUE(rest) << rest.message;
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(stage.hover(static_cast<float>(frame->frame.x) + 30, static_cast<float>(frame->frame.y) + 40));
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
