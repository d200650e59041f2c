// The plot's, the axis's and the grid's prop lists: names in order, decoders and their messages,
// defaults, set by name, and the plot's one event with its script data.

#include "kiv-base/lib/parts.h"
#include "kiv-base/lib/registry.h"
#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/axis/grid.h"
#include "kiv-base/plot/marks/label.h"
#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/radial/radial_line.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

using kiv_base::testing::row_names;
using kiv_base::testing::ScriptValues;
using Names = std::vector<std::string>;

TEST(PlotProps, TheListsNameTheirPropsInOrder) {
    kiv_core::element::component::TsTypes types;
    const auto plot = PlotProps::spec(types);
    EXPECT_EQ(row_names(plot), (Names{"data",
                                      "x",
                                      "y",
                                      "xScale",
                                      "yScale",
                                      "y2Scale",
                                      "alignTicks",
                                      "interactive",
                                      "motion",
                                      "appearGeneration",
                                      "accessibilityLabel",
                                      "accessibilityValue",
                                      "crossLineClass",
                                      "crossLineStyle",
                                      "dotClass",
                                      "dotStyle",
                                      "tooltipContent",
                                      "tooltipPlacement",
                                      "tooltipOffset",
                                      "colorScale",
                                      "children"}));
    EXPECT_FALSE(plot[0].optional) << "only `data` is required";
    for (size_t i = 1; i < plot.size(); ++i) EXPECT_TRUE(plot[i].optional) << plot[i].name;
    EXPECT_EQ(row_names(axis::PlotAxisProps::spec(types)),
              (Names{"placement", "labelPlacement", "scale", "ticks", "tickValues", "format", "labelClass",
                     "labelStyle", "tickClass", "tickStyle", "lineClass", "lineStyle"}));
    EXPECT_EQ(row_names(grid::GridProps::spec(types)), (Names{"x", "y", "scale", "ticks"}));
    EXPECT_EQ(kiv_core::element::component::ComponentSpec::of<Plot>()->name, "Plot");
    EXPECT_EQ(kiv_core::element::component::ComponentSpec::of<axis::PlotAxis>()->name, "PlotAxis");
    EXPECT_EQ(kiv_core::element::component::ComponentSpec::of<grid::Grid>()->name, "Grid");
}

TEST(PlotProps, DecodersRefuseWithTheirMessages) {
    kiv_core::element::component::TsTypes types;
    const auto plot = PlotProps::spec(types);
    const auto axis_rows = axis::PlotAxisProps::spec(types);
    ScriptValues js;
    const struct {
        const kiv_core::element::component::PropSpec& row;
        const char* json;
        const char* message;
    } rows[] = {
        {plot[0], R"("rows")", R"(expected an array of objects, got "rows")"},
        {plot[1], "5", "expected a field name or a function of a row, got 5"},
        {plot[3], R"({"type":"log"})",
         R"(expected `{ type: "point" }`, `{ type: "linear" }` or `{ type: "band" }`, got {"type":"log"})"},
        {plot[5], R"({"type":"band"})", R"(a linear scale, `{ type: "linear", domain?, reverse? }`)"},
        {plot[6], "null", "expected a boolean, got null"},
        {plot[8], "3", "expected an object, got 3"},
        {plot[8], R"({"enter":5})", "`enter`: expected a timing: `{ duration, easing, delay }`, got 5"},
        {plot[9], "[]", "expected a number or a string, got []"},
        {plot[11], R"({"min":"0"})", R"(`min`: expected a number, got "0")"},
        {plot[17], R"("Top")", R"(expected one of "top" | "pointer", got "Top")"},
        {plot[18], R"("8")", R"(expected a number, got "8")"},
        {axis_rows[0], R"("Left")", R"(expected one of "bottom" | "top" | "left" | "right", got "Left")"},
        {axis_rows[5], "3", "expected a function of a tick's value and index, got 3"},
    };
    for (const auto& r : rows) EXPECT_EQ(js.refusal(r.row, r.json), r.message) << r.row.name;
    EXPECT_EQ(js.refusal(plot[3], "null"), "(decoded)");
    EXPECT_EQ(js.refusal(plot[9], "null"), "(decoded)");
    EXPECT_EQ(js.refusal(plot[8], R"({"pointer":null,"update":{"duration":200}})"), "(decoded)");
    EXPECT_EQ(*js.decoded<TooltipPlacement>(plot[17], R"("pointer")"), TooltipPlacement::Pointer);
    EXPECT_EQ(js.refusal(axis_rows[5], "null"), "(decoded)");
}

TEST(PlotProps, DefaultsAndSetByName) {
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto props = PlotProps::initial();
    EXPECT_EQ(props.data.get_untracked().len, 0u);
    EXPECT_TRUE(props.align_ticks.get_untracked());
    EXPECT_TRUE(props.interactive.get_untracked());
    EXPECT_EQ(props.tooltip_placement.get_untracked(), TooltipPlacement::Top);
    EXPECT_EQ(props.tooltip_offset.get_untracked().value, 0.0f);
    EXPECT_EQ(props.set("XScale", std::nullopt).error().message(), "unknown prop `XScale`");
    EXPECT_EQ(props.set("children", std::nullopt).error().message(), "unknown prop `children`");
    props.interactive = Prop<bool>(false);
    ASSERT_TRUE(props.set("interactive", std::nullopt));
    EXPECT_TRUE(props.interactive.get_untracked()) << "removing a prop restores its default";

    // Appear keys: numbers as floats, texts by bytes, never across kinds.
    EXPECT_EQ(appear::AppearKey{0.0}, appear::AppearKey{-0.0});
    EXPECT_NE(appear::AppearKey{std::nan("")}, appear::AppearKey{std::nan("")});
    EXPECT_NE(appear::AppearKey{1.0}, appear::AppearKey{SharedString("1")});
    EXPECT_EQ(appear::AppearKey{SharedString("a")}, appear::AppearKey{SharedString("a")});
}

TEST(PlotProps, LabelTextsDecodeInTheirFieldOrder) {
    kiv_core::element::component::TsTypes types;
    const auto rows = label::PlotLabelProps::spec(types);
    EXPECT_EQ(row_names(rows), (Names{"texts", "scale"}));
    ScriptValues js;
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"a":1})", R"(expected an array, got {"a":1})"},
        {R"(["a"])", R"([0]: expected an object, got "a")"},
        {R"([{"x":1,"y":2}])", "[0]: `text` is missing"},
        {R"([{"text":"t","y":2}])", "[0]: `x` is missing"},
        {R"([{"text":"t","x":null,"y":2}])", "[0]: `x` is missing"},
        {R"([{"text":"t","x":1}])", "[0]: `y` is missing"},
        {R"([{"text":5,"x":1,"y":2}])", "[0]: `text`: expected a string, got 5"},
        {R"([{"text":"t","x":"1","y":2}])", R"([0]: `x`: expected a number, got "1")"},
        {R"([{"text":"t","x":1,"y":2,"align":"middle"}])",
         R"([0]: `align`: expected one of "left" | "center" | "right", got "middle")"},
        {R"([{"text":"t","x":1,"y":2,"class":3}])", "[0]: `class`: expected a string, got 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(js.refusal(rows[0], c.json), c.message) << c.json;
    auto texts = js.decoded<label::PlotTexts>(
        rows[0], R"([{"text":"peak","x":3,"y":9,"align":"center","class":"font-bold"}])");
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), 1u);
    EXPECT_EQ((*texts)[0].align, label::PlotTextAlign::Center);
    EXPECT_EQ((*texts)[0].class_, SharedString("font-bold"));
}

TEST(PlotProps, HoverChangeCarriesTheRowOrNull) {
    ScriptValues js;
    EXPECT_EQ(PlotEvent(3).name(), "hoverChange");
    EXPECT_EQ(js.data(PlotEvent(3)), R"({"index":3})");
    EXPECT_EQ(js.data(PlotEvent(std::nullopt)), R"({"index":null})");
}

TEST(PlotProps, ThePlotSetIsASubSetOfTheLibrary) {
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    const auto set = kiv_base::registry();
    const auto sets = set.sets();
    const auto found = std::find_if(sets.begin(), sets.end(), [](const auto* s) {
        return s->ui_specifier() && *s->ui_specifier() == "kiv/base/plot";
    });
    ASSERT_NE(found, sets.end());
    Names names;
    for (const auto& spec : (*found)->specs()) names.push_back(spec->name);
    EXPECT_EQ(names, (Names{"Arc", "Area", "Bar", "Cell", "Dot", "Grid", "Line", "Pie", "Plot", "PlotAppearScope", "PlotAxis",
                            "PlotLabel", "RadialGrid", "RadialLine", "Rule", "Sankey", "Treemap"}))
        << "sorted by display name";
    Names order;
    for (const auto& r : kiv_base::parts::plot_registrations()) order.push_back(std::string(r.name));
    EXPECT_EQ(order, (Names{"kiv_base::plot::Plot", "kiv_base::plot::appear::PlotAppearScope", "kiv_base::plot::line::Line",
                            "kiv_base::plot::area::Area", "kiv_base::plot::bar::Bar", "kiv_base::plot::rule::Rule",
                            "kiv_base::plot::dot::Dot", "kiv_base::plot::cell::Cell", "kiv_base::plot::grid::Grid", "kiv_base::plot::pie::Pie",
                            "kiv_base::plot::pie::Arc", "kiv_base::plot::radial_line::RadialLine",
                            "kiv_base::plot::radial_line::RadialGrid", "kiv_base::plot::axis::PlotAxis",
                            "kiv_base::plot::label::PlotLabel", "kiv_base::plot::sankey::Sankey",
                            "kiv_base::plot::treemap::Treemap"}));
    EXPECT_TRUE((*found)->make("kiv_base::plot::Plot").has_value());
    EXPECT_FALSE(set.make("kiv_base::plot::Plot").has_value())
        << "the library's own set holds no plot components";
}

// The components that draw rows of data say so in their descriptions: the plot and its data marks
// here, the data table in the library; no plot component waits for its view to show its children.
TEST(PlotProps, ThePlotAndItsDataMarksAndTheDataTableDrawRowsOfData) {
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    const auto set = kiv_base::registry();
    const Names drawing_rows{"Area", "Bar",       "Cell", "DataTable", "Dot",     "Line",
                             "Pie",  "Plot", "RadialLine", "Rule",      "Sankey", "Treemap"};
    Names found;
    size_t plot_components = 0;
    for (const auto* s : set.sets()) {
        const bool plot = s->ui_specifier() && *s->ui_specifier() == "kiv/base/plot";
        for (const auto& spec : s->specs()) {
            if (spec->row_data) found.push_back(spec->name);
            if (!plot) continue;
            ++plot_components;
            EXPECT_FALSE(spec->reactive_children) << spec->name;
        }
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, drawing_rows);
    EXPECT_EQ(plot_components, 17u);
}

}  // namespace
}  // namespace kiv_base::plot

namespace kiv_base::plot {
namespace {

TEST(PlotRegistries, BandCategoriesAndCellExtentFromTheCellEntries) {
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    using Names = Shared<SharedString>;
    const auto entry = [](uint64_t id, Names x, Names y, Shared<double> values) {
        return cell::CellEntry{id, Signal<Names>::new_(std::move(x)), Signal<Names>::new_(std::move(y)),
                               Signal<Shared<double>>::new_(std::move(values))};
    };
    const std::vector<cell::CellEntry> entries = {
        entry(0, share(std::vector<SharedString>{"a", "", "b"}), nullptr,
              share(std::vector<double>{3, std::nan("")})),
        entry(1, share(std::vector<SharedString>{"b", "c"}), share(std::vector<SharedString>{}),
              share(std::vector<double>{-1, 8})),
    };
    const auto x = band_categories(entries, Axis::X);
    ASSERT_TRUE(x);
    EXPECT_EQ(*x, (std::vector<SharedString>{"a", "b", "c"})) << "no empty names, no repeats, in order";
    const auto y = band_categories(entries, Axis::Y);
    ASSERT_TRUE(y);
    EXPECT_TRUE(y->empty()) << "one entry gave an empty list: an empty array, not none";
    EXPECT_EQ(band_categories(entries, Axis::Y2), nullptr);
    EXPECT_EQ(band_categories({}, Axis::X), nullptr);
    EXPECT_EQ(cell::cell_extent(entries), (scale::Domain{-1, 8}));
}

}  // namespace
}  // namespace kiv_base::plot

namespace kiv_base::plot {
namespace {

TEST(PlotPolarProps, TheListsNameTheirPropsInOrderAndRefuseWithTheirMessages) {
    kiv_core::element::component::TsTypes types;
    const auto pie_rows = pie::PieProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(pie_rows),
              (Names{"value", "startAngle", "endAngle", "padAngle", "innerRadius", "outerRadius", "cornerRadius",
                     "sliceClass", "sliceStyle", "hoverLift", "hoverDim", "color", "label", "labelClass", "labelStyle",
                     "labelGap", "labelLineClass", "labelLineStyle"}));
    EXPECT_EQ(kiv_base::testing::row_names(pie::ArcProps::spec(types)),
              (Names{"startAngle", "endAngle", "innerRadius", "outerRadius", "cornerRadius"}));
    const auto line_rows = radial_line::RadialLineProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(line_rows),
              (Names{"radius", "angle", "startAngle", "endAngle", "innerRadius", "outerRadius", "curve", "closed", "dot",
                     "dotClass", "dotStyle", "backgroundClass", "backgroundStyle", "hoverDotClass", "hoverDotStyle"}));
    EXPECT_EQ(kiv_base::testing::row_names(radial_line::RadialGridProps::spec(types)),
              (Names{"rings", "spokes", "circular", "startAngle", "endAngle", "innerRadius", "outerRadius"}));
    kiv_base::testing::ScriptValues js;
    const struct {
        const kiv_core::element::component::PropSpec& row;
        const char* json;
        const char* message;
    } rows[] = {
        {pie_rows[0], "5", "expected a field name or a function of a row, got 5"},
        {pie_rows[1], R"("0")", R"(expected a number, got "0")"},
        {pie_rows[4], "true", R"(expected a number of points or a percentage ("50%"), got true)"},
        {pie_rows[4], R"("50")", R"(expected a number of points or a percentage ("50%"), got "50")"},
        {pie_rows[7], "3", "expected classes or a function of a row, got 3"},
        {pie_rows[10], R"("x")", R"(expected a number, got "x")"},
        {pie_rows[13], "3", "expected a string, got 3"},
        {line_rows[6], R"("cubic")", R"(expected one of "natural" | "linear" | "stepAfter", got "cubic")"},
    };
    for (const auto& r : rows) EXPECT_EQ(js.refusal(r.row, r.json), r.message) << r.row.name;
    EXPECT_EQ(js.refusal(pie_rows[4], R"(" 50% ")"), "(decoded)");
    EXPECT_EQ(js.refusal(pie_rows[0], "null"), "(decoded)");
}

TEST(PlotPolarProps, SetByNameRefusesUnknownNamesAndPutsDefaultsBack) {
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto pie_props = pie::PieProps::initial();
    EXPECT_EQ(pie_props.end_angle.get_untracked(), 6.2831855f);
    EXPECT_EQ(pie_props.outer_radius.get_untracked(), kiv_core::geometry::DefiniteLength::fraction(1.0f));
    EXPECT_EQ(pie_props.label_gap.get_untracked().value, 15.0f);
    EXPECT_EQ(pie_props.set("radius", std::nullopt).error().message(), "unknown prop `radius`");
    auto grid = radial_line::RadialGridProps::initial();
    EXPECT_EQ(grid.set("ring", std::nullopt).error().message(), "unknown prop `ring`");
    auto line = radial_line::RadialLineProps::initial();
    EXPECT_EQ(line.curve.get_untracked(), line::Curve::Linear);
}

}  // namespace
}  // namespace kiv_base::plot
