// The treemap on the widget stage: two groups with header bands and group labels, leaves with
// name and value labels and a hover box over the hovered leaf dimming everything off its path
// (host pointer moves); arrow keys, Home and End stepping the leaves; a change of the values
// moving the cells on the manual clock; 100,000 rows mounted without a label each.

#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/treemap/treemap.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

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

    WidgetStage::Build build() const {
        const TreemapPage page = *this;
        return [page](const Notes& notes) -> builder::ElNode {
            *page.rows = Signal<Rows>::new_(page.first);
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(reactive::reactive_of<Rows>(**page.rows));
            props.motion = Prop<std::optional<PlotMotion>>(page.motion);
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
            t.corner_radii = Prop<bar::BarCornerRadii>(bar::BarCornerRadii{3, 3, 3, 3});
            t.group_class = Prop<std::optional<RowClass>>(RowClass::classes(SharedString("fill-[#cbd5e1]")));
            t.leaf_class = Prop<std::optional<RowClass>>(RowClass::native([](size_t row) {
                return SharedString(row < 5 ? "fill-[#2563eb] stroke-[#ffffff]" : "fill-[#16a34a] stroke-[#ffffff]");
            }));
            t.inactive_opacity = Prop<std::optional<kiv_core::geometry::Percentage>>(kiv_core::geometry::Percentage(0.3f));
            t.hover_class = Prop<std::optional<SharedString>>(SharedString("border-2 border-[#f97316] rounded-[3px]"));
            if (page.labels) {
                t.label = Prop<std::optional<RowText>>(RowText::field(SharedString("id")));
                t.group_label = Prop<std::optional<RowText>>(RowText::field(SharedString("id")));
                t.value_label = Prop<std::optional<treemap::TreemapValueLabel>>(treemap::TreemapValueLabel::native(
                    [](size_t, double v) { return SharedString(fmt::format("{}", v)); }));
                t.label_class = Prop<std::optional<SharedString>>(SharedString("text-[9px] text-white p-[2px]"));
                t.group_label_class = Prop<std::optional<SharedString>>(SharedString("text-[9px] text-[#0f172a] px-[2px]"));
                t.value_label_class = Prop<std::optional<SharedString>>(SharedString("text-[#dbeafe]"));
            }
            auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
            plot.children.push_back(ComponentElement<treemap::Treemap>(std::move(t)).into_element());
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

// 100,000 rows under ten groups: the cells draw on the three layer canvases, and only the cells
// large enough to be laid out carry labels, so the mount stays a handful of views.
TEST(PlotTreemapStage, AHundredThousandRowsMountBounded) {
    kiv_core::log::Capture capture;
    TreemapPage page;
    page.first = treemap_many(100000);
    WidgetStage stage(page.build(), {.width = 300, .height = 200});
    ASSERT_TRUE(stage.started());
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

}  // namespace
}  // namespace kiv_base::plot
