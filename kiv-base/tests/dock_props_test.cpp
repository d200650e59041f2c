// The dock area's props: the 34 rows in their order with their kinds, what each decoder takes and
// refuses with its message, and set by name (defaults back for none, other types and unknown or
// differently cased names refused, equal values changing nothing).

#include "dock_support.h"

#include "kiv-base/dock/dock_area/props.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

namespace kiv_base::dock::dock_area {
namespace {

using kiv_base::testing::ScriptValues;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;

TEST(DockAreaPropsTable, ListsTheThirtyFourPropsInOrder) {
    TsTypes types;
    const auto rows = DockAreaProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{
                  "layout", "defaultLayout", "locked", "compact", "panels", "renderPanel", "renderTab",
                  "renderDropIndicator", "renderDock", "renderEmpty", "renderDragPreview", "groupClass", "groupStyle",
                  "tabBarClass", "tabBarStyle", "tabClass", "tabStyle", "contentClass", "contentStyle",
                  "dropIndicatorClass", "dropIndicatorStyle", "handleClass", "handleStyle", "handleThumbClass",
                  "handleThumbStyle", "handleAccessibilityLabel", "dockClass", "dockStyle", "drawerClass",
                  "drawerStyle", "sheetClass", "sheetStyle", "backdropClass", "backdropStyle"}));
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool hook = i >= 5 && i <= 10;
        EXPECT_EQ(rows[i].kind == PropKind::Render, hook) << rows[i].name;
        if (hook) {
            EXPECT_EQ(rows[i].ts, "(value: ) => JSX.Element") << rows[i].name;
        }
        EXPECT_TRUE(rows[i].decode) << rows[i].name;
    }
}

TEST(DockAreaPropsTable, DecodersTakeAndRefuseWithTheirMessages) {
    TsTypes types;
    const auto rows = DockAreaProps::spec(types);
    ScriptValues js;
    const std::vector<std::tuple<const char*, const char*, std::string>> refusals = {
        {"layout", "5", "expected an object, got 5"},
        {"layout", R"({"center":{"type":"tab"}})", R"(`center`: `type`: expected "split" or "tabs", got "tab")"},
        {"defaultLayout", "{}", "`center` is missing"},
        {"locked", "null", "expected a boolean, got null"},
        {"locked", "1", "expected a boolean, got 1"},
        {"compact", R"("yes")", R"(expected a boolean, got "yes")"},
        {"panels", "null", "expected an array, got null"},
        {"panels", R"([{"id":"a"},{"id":"b"},{"visible":true}])", "[2]: `id` is missing"},
        {"panels", R"([{"id":"a","closable":"x"}])", R"([0]: `closable`: expected a boolean, got "x")"},
        {"renderTab", "5", "expected a function, got 5"},
        {"renderEmpty", R"("center")", R"(expected a function, got "center")"},
        {"groupClass", "3", "expected a string, got 3"},
        {"handleAccessibilityLabel", "true", "expected a string, got true"},
    };
    for (const auto& [name, json, message] : refusals) EXPECT_EQ(js.refusal(kiv_base::testing::prop_row(rows, name), json), message) << name;

    EXPECT_EQ(js.decoded<OptionalLayout>(kiv_base::testing::prop_row(rows, "layout"), "null"), std::optional<OptionalLayout>(OptionalLayout()));
    const auto layout = js.decoded<OptionalLayout>(kiv_base::testing::prop_row(rows, "layout"), R"({"center":{"type":"tabs","panels":["a"]}})");
    ASSERT_TRUE(layout && *layout);
    EXPECT_EQ(std::get<value::DockNode::Tabs>((*layout)->center.value).panels, std::vector<PanelId>{"a"});
    EXPECT_EQ(js.decoded<std::optional<bool>>(kiv_base::testing::prop_row(rows, "compact"), "null"),
              std::optional<std::optional<bool>>(std::optional<bool>()));
    EXPECT_EQ(js.decoded<TabRenderer>(kiv_base::testing::prop_row(rows, "renderTab"), "null"), std::optional<TabRenderer>(TabRenderer()));
    EXPECT_EQ(js.decoded<OptionalClass>(kiv_base::testing::prop_row(rows, "tabClass"), "null"), std::optional<OptionalClass>(OptionalClass()));
    const auto style = js.decoded<Style>(kiv_base::testing::prop_row(rows, "tabStyle"), "null");
    ASSERT_TRUE(style.has_value());
    EXPECT_EQ(*style, Style{});
}

class DockAreaPropCells : public ::testing::Test {
protected:
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    DockAreaProps props = DockAreaProps::initial();
};

TEST_F(DockAreaPropCells, SetByNameTakesValuesPutsDefaultsBackAndRefusesTheRest) {
    EXPECT_EQ(props.layout.get_untracked(), std::nullopt);
    EXPECT_FALSE(props.locked.get_untracked());
    EXPECT_TRUE(props.panels.get_untracked().empty());

    const auto layout = testing::layout_of(R"({"center":{"type":"tabs","id":4,"panels":["a"]}})");
    ASSERT_EQ(props.set("layout", AnyValue::of<OptionalLayout>(layout)), true);
    EXPECT_EQ(props.set("layout", AnyValue::of<OptionalLayout>(layout)), false) << "an equal layout changes nothing";
    ASSERT_EQ(props.set("locked", AnyValue::of<bool>(true)), true);
    const PanelOptionsList panels = {{"a", false, std::nullopt, std::nullopt}};
    ASSERT_EQ(props.set("panels", AnyValue::of<PanelOptionsList>(panels)), true);
    EXPECT_EQ(props.set("panels", AnyValue::of<PanelOptionsList>(panels)), false);

    for (const char* name : {"layout", "locked", "panels"}) ASSERT_TRUE(props.set(name, std::nullopt)) << name;
    EXPECT_EQ(props.layout.get_untracked(), std::nullopt);
    EXPECT_FALSE(props.locked.get_untracked());
    EXPECT_TRUE(props.panels.get_untracked().empty());

    const auto other = props.set("locked", AnyValue::of<int>(1));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "`locked`: a value of another type");
    for (const char* name : {"Layout", "children", "zoom", "render_tab"}) {
        const auto refused = props.set(name, AnyValue::of<bool>(true));
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", name));
    }
    EXPECT_FALSE(props.set_slot("content", std::nullopt)) << "the dock area takes no slots";
}

}  // namespace
}  // namespace kiv_base::dock::dock_area
