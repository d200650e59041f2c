// The treemap's props: names in order, decoders and their messages, defaults, set by name and what
// counts as a change.

#include "kiv-base/plot/treemap/props.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kiv_base::plot::treemap {
namespace {

using kiv_base::testing::prop_row;
using kiv_base::testing::row_names;
using kiv_base::testing::ScriptValues;
using kiv_core::element::call::AnyValue;

TEST(TreemapProps, TheListNamesItsPropsInOrder) {
    kiv_core::element::component::TsTypes types;
    const auto rows = TreemapProps::spec(types);
    EXPECT_EQ(row_names(rows),
              (std::vector<std::string>{"id", "parent", "value", "sort", "ratio", "paddingInner", "paddingOuter",
                                        "paddingTop", "cornerRadii", "color", "colorValue", "leafClass", "leafStyle",
                                        "groupClass", "groupStyle", "inactiveOpacity", "label", "valueLabel",
                                        "labelPlacement", "labelClass", "labelStyle", "valueLabelClass",
                                        "valueLabelStyle", "groupLabel", "groupLabelClass", "groupLabelStyle",
                                        "stagger", "hoverClass", "hoverStyle"}));
    for (const auto& row : rows) EXPECT_TRUE(row.optional) << row.name;
}

TEST(TreemapProps, DecodersRefuseWithTheirMessages) {
    kiv_core::element::component::TsTypes types;
    const auto rows = TreemapProps::spec(types);
    ScriptValues js;
    const struct {
        const char* prop;
        const char* json;
        const char* message;
    } cases[] = {
        {"sort", R"("Value")", R"(expected one of "value" | "data", got "Value")"},
        {"sort", "1", R"(expected one of "value" | "data", got 1)"},
        {"labelPlacement", R"("end")", R"(expected one of "start" | "center", got "end")"},
        {"paddingInner", "[4, -1]", "expected numbers of 0 or more, got [4,-1]"},
        {"paddingOuter", "-0.5", "expected numbers of 0 or more, got -0.5"},
        {"paddingTop", R"("4")", R"(expected a number of points, or one per level, got "4")"},
        {"paddingInner", R"([1, "2"])", R"([1]: expected a number, got "2")"},
        {"ratio", R"("1")", R"(expected a number, got "1")"},
        {"value", "5", "expected a field name or a function of a row, got 5"},
        {"id", "true", "expected a field name or a function of a row, got true"},
        {"leafClass", "[]", "expected classes or a function of a row, got []"},
        {"valueLabel", R"("{value}")", R"(expected a function of a row and its value, got "{value}")"},
        {"hoverClass", "3", "expected a string, got 3"},
        {"inactiveOpacity", R"("0.3")", R"(expected a number, got "0.3")"},
    };
    for (const auto& c : cases) EXPECT_EQ(js.refusal(prop_row(rows, c.prop), c.json), c.message) << c.prop << " " << c.json;

    EXPECT_EQ(js.decoded<TreemapPadding>(prop_row(rows, "paddingInner"), "4")->levels(), std::vector<float>{4});
    EXPECT_EQ(js.decoded<TreemapPadding>(prop_row(rows, "paddingInner"), "[4, 2, 0]")->levels(),
              (std::vector<float>{4, 2, 0}));
    EXPECT_EQ(js.decoded<TreemapPadding>(prop_row(rows, "paddingTop"), "[]")->levels(), std::vector<float>{});
    EXPECT_EQ(js.decoded<TreemapPadding>(prop_row(rows, "paddingTop"), "-0")->levels(), std::vector<float>{0});
    EXPECT_EQ(js.decoded<TreemapPadding>(prop_row(rows, "paddingTop"), "1e300")->levels(),
              std::vector<float>{std::numeric_limits<float>::max()})
        << "past the largest float it saturates, not infinite";
    EXPECT_EQ(*js.decoded<TreemapSort>(prop_row(rows, "sort"), R"("data")"), TreemapSort::Data);
    EXPECT_EQ(*js.decoded<TreemapLabelPlacement>(prop_row(rows, "labelPlacement"), R"("center")"),
              TreemapLabelPlacement::Center);
    EXPECT_EQ(*js.decoded<double>(prop_row(rows, "ratio"), "-3"), -3.0) << "any number; the layout clamps it";
    const auto radii = js.decoded<BarCornerRadii>(prop_row(rows, "cornerRadii"), R"({"topLeft": 4})");
    ASSERT_TRUE(radii);
    EXPECT_EQ(radii->top_left, 4);
    EXPECT_EQ(radii->bottom_right, 0);
    for (const char* prop : {"id", "parent", "value", "color", "colorValue", "leafClass", "groupClass",
                             "inactiveOpacity", "label", "valueLabel", "groupLabel", "labelClass", "hoverClass"})
        EXPECT_EQ(js.refusal(prop_row(rows, prop), "null"), "(decoded)") << prop;
}

TEST(TreemapProps, DefaultsAndSetByName) {
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto props = TreemapProps::initial();
    EXPECT_FALSE(props.id.get_untracked() || props.parent.get_untracked() || props.value.get_untracked() ||
                 props.color.get_untracked() || props.color_value.get_untracked() ||
                 props.leaf_class.get_untracked() || props.group_class.get_untracked() ||
                 props.inactive_opacity.get_untracked() || props.label.get_untracked() ||
                 props.value_label.get_untracked() || props.group_label.get_untracked() ||
                 props.hover_class.get_untracked());
    EXPECT_EQ(props.sort.get_untracked(), TreemapSort::Value);
    EXPECT_EQ(props.ratio.get_untracked(), 1.618033988749895);
    EXPECT_TRUE(props.padding_inner.get_untracked().levels().empty());
    EXPECT_TRUE(props.corner_radii.get_untracked().none());
    EXPECT_EQ(props.label_placement.get_untracked(), TreemapLabelPlacement::Start);
    EXPECT_EQ(props.stagger.get_untracked().value, 0);

    EXPECT_EQ(props.set("Ratio", std::nullopt).error().message(), "unknown prop `Ratio`");
    EXPECT_EQ(props.set("ratio", AnyValue::of<float>(1)).error().message(), "`ratio`: a value of another type");
    ASSERT_TRUE(props.set("ratio", AnyValue::of<double>(1)));
    EXPECT_EQ(*props.set("ratio", std::nullopt), true);
    EXPECT_EQ(props.ratio.get_untracked(), 1.618033988749895) << "removing it puts the golden ratio back";

    const auto dim = std::optional<Percentage>(Percentage(0.3f));
    EXPECT_EQ(*props.set("inactiveOpacity", AnyValue::of(dim)), true);
    EXPECT_EQ(*props.set("inactiveOpacity", AnyValue::of(dim)), false);
    EXPECT_EQ(*props.set("inactiveOpacity", AnyValue::of(std::optional<Percentage>())), true);
    EXPECT_FALSE(props.inactive_opacity.get_untracked());

    EXPECT_EQ(*props.set("paddingInner", AnyValue::of(TreemapPadding{{4, 2}})), true);
    EXPECT_EQ(*props.set("paddingInner", AnyValue::of(TreemapPadding{{4, 2}})), false);
    EXPECT_EQ(*props.set("paddingInner", AnyValue::of(TreemapPadding{{4}})), true);

    const auto label = std::optional<TreemapValueLabel>(TreemapValueLabel::native([](size_t, double) { return SharedString("v"); }));
    EXPECT_EQ(*props.set("valueLabel", AnyValue::of(label)), true);
    EXPECT_EQ(*props.set("valueLabel", AnyValue::of(label)), false) << "the very same formatter";
    const auto other = std::optional<TreemapValueLabel>(TreemapValueLabel::native([](size_t, double) { return SharedString("v"); }));
    EXPECT_EQ(*props.set("valueLabel", AnyValue::of(other)), true) << "another formatter";
    EXPECT_EQ(*props.set("valueLabel", std::nullopt), true);
}

}  // namespace
}  // namespace kiv_base::plot::treemap
