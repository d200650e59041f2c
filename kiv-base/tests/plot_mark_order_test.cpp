// Bar marks take their slots and pile up in the order they stand among the plot's children,
// whatever order the engine builds their views in: grouped and stacked bars with a negative value,
// a mark shown later in the middle taking the slot where it stands, and leaving it again, and the
// same bars placed by a script; the categories cell marks bring stand in the order of the marks,
// and so do the series and the hit targets: the hover dot of a later line shows over an earlier
// one's, and of a dot over a pie the mark placed later answers the pointer.

#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/marks/dot.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/canvas/image.h"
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
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::rows::RowText;

// The page: a 300 × 200 plot 16 points into the window, two bands of 150 points without padding,
// y from -10 to 10 (20 points a unit, 0 at y = 100).
constexpr float ORDER_PLOT_WIDTH = 300, ORDER_PLOT_HEIGHT = 200, ORDER_INSET = 16;

constexpr uint32_t ORDER_RED = 0xff0000, ORDER_GREEN = 0x00ff00, ORDER_BLUE = 0x0000ff, ORDER_BLACK = 0x000000,
                   ORDER_ORANGE = 0xff8800, ORDER_WHITE = 0xffffff;

// The window's content: the plot in a white grid of the page's size.
builder::ElNode order_window(builder::ElNode plot) {
    return builder::View()
        .app_class(SharedString(fmt::format("grid w-[{}px] h-[{}px] bg-white", ORDER_PLOT_WIDTH, ORDER_PLOT_HEIGHT)))
        .child(std::move(plot))
        .into_element();
}

builder::ElNode order_bar(const char* field, const char* fill, std::optional<const char*> stack) {
    bar::BarProps p = bar::BarProps::initial();
    p.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString(field)));
    if (stack) p.stack = Prop<std::optional<SharedString>>(SharedString(*stack));
    return builder::View()
        .app_class(SharedString(fmt::format("absolute inset-0 fill-[{}]", fill)))
        .child(ComponentElement<bar::Bar>(std::move(p)).into_element())
        .into_element();
}

// Children in this order: "a" on its own (red), "e" on its own while `middle` holds (orange), "b"
// (green) then "c" (blue) in one stack, "d" on its own (black).
struct OrderPage {
    std::shared_ptr<std::optional<Signal<bool>>> middle = std::make_shared<std::optional<Signal<bool>>>();

    WidgetStage::Build build() const {
        const auto shown = middle;
        return [shown](const Notes&) -> builder::ElNode {
            *shown = Signal<bool>::new_(false);
            const Signal<bool> middle = **shown;
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns(
                {{"a", {4, 4}}, {"b", {3, 2}}, {"c", {-2, 3}}, {"d", {5, 5}}, {"e", {6, 6}}}));
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.y_scale =
                Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{-10, 10}, false}});
            auto plot = ComponentElement<Plot>(std::move(props)).into_element();
            plot.children.push_back(order_bar("a", "#ff0000", std::nullopt));
            plot.children.push_back(kiv_core::element::flow::when([middle] { return middle.get(); }, [] {
                                        return order_bar("e", "#ff8800", std::nullopt);
                                    }).into_element());
            plot.children.push_back(order_bar("b", "#00ff00", "s"));
            plot.children.push_back(order_bar("c", "#0000ff", "s"));
            plot.children.push_back(order_bar("d", "#000000", std::nullopt));
            return order_window(std::move(plot));
        };
    }
};

// One look at the picture: the colour in the middle of slot `slot` of `slots` in band `row`, at
// the value `v`.
struct OrderProbe {
    const char* what;
    size_t row;
    size_t slot;
    float v;
    uint32_t rgb;
};

// The plot at `inset` points from the window's top-left corner.
void order_expect_at(const kiv_host::canvas::Image* image, float inset, size_t slots,
                     const std::vector<OrderProbe>& probes) {
    ASSERT_TRUE(image);
    const double s = image->scale();
    const float band = ORDER_PLOT_WIDTH / 2, width = band / static_cast<float>(slots);
    for (const OrderProbe& p : probes) {
        const float x = inset + band * static_cast<float>(p.row) + width * (static_cast<float>(p.slot) + 0.5f);
        const float y = inset + ORDER_PLOT_HEIGHT / 2 - p.v * ORDER_PLOT_HEIGHT / 20;
        const uint32_t rgb = image->pixel(static_cast<int>(x * s), static_cast<int>(y * s)) & 0xffffff;
        EXPECT_EQ(fmt::format("{:06x}", rgb), fmt::format("{:06x}", p.rgb))
            << p.what << " (band " << p.row << ", slot " << p.slot << " of " << slots << ", at " << p.v << ")";
    }
}

void order_expect(WidgetStage& stage, size_t slots, const std::vector<OrderProbe>& probes) {
    const auto image = stage.screenshot();
    order_expect_at(image.get(), ORDER_INSET, slots, probes);
}

// The probes of a plot with the three slots and the pile of `OrderPage` (without its middle mark):
// the first bar at the slot start, then the stack, then the last bar; "b" at the foot of the pile
// in both bands, and "c" going on from its end, down for its negative value in the first band.
const std::vector<OrderProbe> ORDER_THREE_PROBES = {
    {"the first mark in the first slot", 0, 0, 2, ORDER_RED},
    {"the first mark in the first slot", 1, 0, 2, ORDER_RED},
    {"the last mark in the last slot", 0, 2, 2, ORDER_BLACK},
    {"the last mark in the last slot", 1, 2, 4.5f, ORDER_BLACK},
    {"the first of the stack from the base", 0, 1, 0.5f, ORDER_GREEN},
    {"the second, negative, hangs from the first one's top, 3 to 1", 0, 1, 2, ORDER_BLUE},
    {"nothing below the base", 0, 1, -1, ORDER_WHITE},
    {"nothing above the first one's top", 0, 1, 3.5f, ORDER_WHITE},
    {"the first of the stack at the foot", 1, 1, 1, ORDER_GREEN},
    {"the second of the stack on top, 2 to 5", 1, 1, 4, ORDER_BLUE},
    {"nothing above the pile's top", 1, 1, 6, ORDER_WHITE},
};

void order_expect_three(WidgetStage& stage) { order_expect(stage, 3, ORDER_THREE_PROBES); }

TEST(PlotMarkOrder, BarsTakeSlotsAndPileUpInTheirChildOrder) {
    OrderPage page;
    WidgetStage stage(page.build(), {.width = 340, .height = 240});
    ASSERT_TRUE(stage.started()) << stage.listing();
    order_expect_three(stage);
}

// A bar mark shown later between the first one and the stack takes the second slot, though it
// registers last; hidden again, the others close up.
TEST(PlotMarkOrder, AMarkShownLaterTakesTheSlotWhereItStands) {
    OrderPage page;
    WidgetStage stage(page.build(), {.width = 340, .height = 240});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.change([&] { (*page.middle)->set(true); }));
    order_expect(stage, 4,
                 {{"the first mark stays first", 0, 0, 2, ORDER_RED},
                  {"the mark shown later, second", 1, 1, 5, ORDER_ORANGE},
                  {"then the stack", 1, 2, 1, ORDER_GREEN},
                  {"then the stack", 1, 2, 4, ORDER_BLUE},
                  {"the last mark stays last", 0, 3, 4.5f, ORDER_BLACK}});
    ASSERT_TRUE(stage.change([&] { (*page.middle)->set(false); }));
    order_expect_three(stage);
}

// The page of `OrderPage` (without its middle mark) made by a script: the children are script
// nodes, numbered and built by the script, and the marks' views run when the engine gets to them.
constexpr std::string_view ORDER_BUNDLE = R"(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { Plot, Bar } from "kiv/base/plot";

function bar(value, fill, stack) {
  const view = element("view");
  prop(view, "class", "absolute inset-0 fill-[" + fill + "]");
  append(view, Bar(stack ? { value, stack } : { value }));
  return view;
}

function Page() {
  const page = element("view");
  prop(page, "class", "grid w-[300px] h-[200px] bg-white");
  append(page, Plot({
    data: [{ a: 4, b: 3, c: -2, d: 5 }, { a: 4, b: 2, c: 3, d: 5 }],
    xScale: { type: "band" },
    yScale: { type: "linear", domain: [-10, 10] },
    children: () => [bar("a", "#ff0000"), bar("b", "#00ff00", "s"), bar("c", "#0000ff", "s"), bar("d", "#000000")],
  }));
  return page;
}

mount(Page);
)";

TEST(PlotMarkOrder, BarsAScriptPlacesFollowTheirChildOrder) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(ORDER_BUNDLE);
    kiv_platform_macos::testing::StageOptions options;
    options.width = 340;
    options.height = 240;
    options.name = "Bar order";
    options.script = std::move(script);
    kiv_platform_macos::testing::AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto image = stage.screenshot();
    order_expect_at(image.get(), 0, 3, ORDER_THREE_PROBES);
}

builder::ElNode order_cell(const char* name) {
    cell::CellProps c = cell::CellProps::initial();
    const SharedString category(name);
    c.x = Prop<std::optional<RowText>>(RowText::native([category](size_t) { return category; }));
    c.y = Prop<std::optional<RowText>>(RowText::native([](size_t) { return SharedString("r"); }));
    c.color = Prop<std::optional<RowText>>(RowText::native([category](size_t) { return category; }));
    return ComponentElement<cell::Cell>(std::move(c)).into_element();
}

// Two cell marks, each putting the one row on a column of its own, coloured by its name: the
// first mark's column on the left.
TEST(PlotMarkOrder, CellMarksBringTheirCategoriesInTheirChildOrder) {
    WidgetStage stage(
        [](const Notes&) -> builder::ElNode {
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", {1}}}));
            props.x_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.y_scale = Prop<std::optional<scale::Scale>>(scale::Scale{scale::BandScale{}});
            props.color_scale = Prop<std::optional<scale::ColorScale>>(scale::ColorScale{scale::OrdinalScale{
                {SharedString("first"), SharedString("second")},
                {*scale::Hsla::from_str("#ff0000"), *scale::Hsla::from_str("#0000ff")},
                std::nullopt}});
            auto plot = ComponentElement<Plot>(std::move(props)).into_element();
            plot.children.push_back(order_cell("first"));
            plot.children.push_back(order_cell("second"));
            return order_window(std::move(plot));
        },
        {.width = 340, .height = 240});
    ASSERT_TRUE(stage.started()) << stage.listing();
    // Two bands of 150 points: "first" at v = 0 of slot 0 of 1 in band 0, "second" in band 1.
    order_expect(stage, 1,
                 {{"the first mark's column on the left", 0, 0, 0, ORDER_RED},
                  {"the second mark's column on the right", 1, 0, 0, ORDER_BLUE}});
}

// Two lines over the same values, each with a hover dot of its own colour: the plot shows one
// hover dot per series in their order, so the second line's dot covers the first one's.
TEST(PlotMarkOrder, ALaterLinesHoverDotShowsOverAnEarlierOnes) {
    WidgetStage stage(
        [](const Notes&) -> builder::ElNode {
            PlotProps props = PlotProps::initial();
            props.data = Prop<Rows>(Rows::from_columns({{"v", {5, 5, 5, 5, 5}}}));
            props.y_scale =
                Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{-10, 10}, false}});
            auto plot = ComponentElement<Plot>(std::move(props)).into_element();
            for (const char* fill : {"#ff0000", "#0000ff"}) {
                line::LineProps l = line::LineProps::initial();
                l.y = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
                l.hover_dot_class = Prop<std::optional<SharedString>>(
                    SharedString(fmt::format("w-[16px] h-[16px] rounded-full bg-[{}]", fill)));
                plot.children.push_back(ComponentElement<line::Line>(std::move(l)).into_element());
            }
            return order_window(std::move(plot));
        },
        {.width = 340, .height = 240});
    ASSERT_TRUE(stage.started()) << stage.listing();
    // Row 2 of five stands in the middle, at value 5.
    const float x = ORDER_INSET + ORDER_PLOT_WIDTH / 2, y = ORDER_INSET + ORDER_PLOT_HEIGHT / 2 - 5 * ORDER_PLOT_HEIGHT / 20;
    ASSERT_TRUE(stage.hover(x, y));
    const auto image = stage.screenshot();
    const double s = image->scale();
    EXPECT_EQ(fmt::format("{:06x}", image->pixel(static_cast<int>(x * s), static_cast<int>(y * s)) & 0xffffff),
              "0000ff")
        << stage.listing();
}

// A pie of five equal slices under five dots, the third dot high above the pie's centre, inside
// the first slice: of the two marks' hit targets the later child's answers the pointer there.
TEST(PlotMarkOrder, TheMarkPlacedLaterAnswersThePointerFirst) {
    const struct {
        const char* what;
        bool dots_last;
        const char* note;
    } cases[] = {
        {"dots over the pie: the dot", true, "hoverChange 2"},
        {"the pie over the dots: the slice", false, "hoverChange 0"},
    };
    for (const auto& c : cases) {
        const bool dots_last = c.dots_last;
        WidgetStage stage(
            [dots_last](const Notes& notes) -> builder::ElNode {
                PlotProps props = PlotProps::initial();
                props.data = Prop<Rows>(Rows::from_columns({{"v", {1, 1, 8, 1, 1}}, {"p", {1, 1, 1, 1, 1}}}));
                props.y_scale =
                    Prop<std::optional<scale::Scale>>(scale::Scale{scale::LinearScale{scale::Domain{0, 10}, false}});
                auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
                    notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
                });
                pie::PieProps p = pie::PieProps::initial();
                p.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("p")));
                dot::DotProps d = dot::DotProps::initial();
                d.value = Prop<std::optional<RowAccessor>>(RowAccessor::field(SharedString("v")));
                d.r = Prop<dot::DotRadius>(dot::DotRadius{6.0f});
                auto pie_mark = ComponentElement<pie::Pie>(std::move(p)).into_element();
                auto dot_mark = ComponentElement<dot::Dot>(std::move(d)).into_element();
                auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
                plot.children.push_back(dots_last ? std::move(pie_mark) : std::move(dot_mark));
                plot.children.push_back(dots_last ? std::move(dot_mark) : std::move(pie_mark));
                return order_window(std::move(plot));
            },
            {.width = 340, .height = 240});
        ASSERT_TRUE(stage.started()) << c.what;
        // The third of five rows stands in the middle, at 8 of 10: 40 points below the top, 60
        // above the pie's centre.
        ASSERT_TRUE(stage.hover(ORDER_INSET + ORDER_PLOT_WIDTH / 2 + 2, ORDER_INSET + 40)) << c.what;
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{c.note})) << c.what;
    }
}

}  // namespace
}  // namespace kiv_base::plot
