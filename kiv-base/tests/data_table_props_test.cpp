// The data table's props table: the 35 rows in order with their kinds, the decoders' refusals, the
// defaults a new record holds, set by name (unknown names, another type, back to the default), the
// slots, equal values that change nothing, and the part record's classes and styles.

#include "kiv-base/data_table/props.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::data_table {
namespace {

using kiv_base::testing::ScriptValues;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;

TEST(DataTablePropsTable, ListsTheThirtyFivePropsInOrder) {
    TsTypes types;
    const auto rows = DataTableProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{
                  "columns",          "data",           "rowCount",           "dataStart",         "rowClasses",
                  "rowHeight",        "headerHeight",   "groups",             "sort",              "rowSelectable",
                  "columnSelectable", "cellSelectable", "selectOnModifierPress", "selection",       "loopSelection",
                  "rowHeader",        "accessibilityLabel", "stripe",         "resizableColumns",  "movableColumns",
                  "loading",          "hasMore",        "loadMoreThreshold",  "fontFamily",        "fontSize",
                  "scrollbar",        "verticalScrollbar", "horizontalScrollbar", "bounces",       "renderCell",
                  "renderHeaderCell", "empty",          "loadingView",        "classes",           "styles"}));
    for (const PropSpec& r : rows) {
        if (r.name == "empty" || r.name == "loadingView") {
            EXPECT_EQ(r.kind, PropKind::Slot) << r.name;
            EXPECT_EQ(r.ts, "JSX.Element");
            EXPECT_FALSE(r.decode);
        } else if (r.name.starts_with("render")) {
            EXPECT_EQ(r.kind, PropKind::Render) << r.name;
            EXPECT_EQ(r.ts, "(value: ) => JSX.Element");
            EXPECT_EQ(r.ts.size(), 24u);
        } else {
            EXPECT_EQ(r.ts, "") << r.name;
            EXPECT_TRUE(r.decode) << r.name;
        }
    }
}

TEST(DataTablePropsTable, DecodersTakeTheirTypesOnly) {
    TsTypes types;
    const auto rows = DataTableProps::spec(types);
    ScriptValues js;
    const std::tuple<const char*, const char*, const char*> refusals[] = {
        {"dataStart", "null", "expected a number, got null"},
        {"dataStart", "1.5", "expected an integer that fits u32, got 1.5"},
        {"dataStart", "-1", "expected an integer that fits u32, got -1"},
        {"rowCount", "4294967296", "expected an integer that fits u32, got 4294967296"},
        {"loadMoreThreshold", R"("20")", R"(expected a number, got "20")"},
        {"rowHeight", R"("32px")", R"(expected a number, got "32px")"},
        {"stripe", "null", "expected a boolean, got null"},
        {"renderCell", R"("cell")", R"(expected a function, got "cell")"},
        {"rowClasses", R"(["a",1])", "[1]: expected a string, got 1"},
        {"data", "null", "expected an array of rows, got null"},
        {"columns", R"([{"key":"a"},{}])", "[1]: `key` is missing"},
        {"classes", "null", "expected an object, got null"},
        {"classes", R"("root")", R"(expected an object, got "root")"},
        {"classes", R"({"root":"a","rowOdd":5})", "`rowOdd`: expected a string, got 5"},
        {"styles", "[]", "expected an object, got []"},
        {"selection", R"({"row":-2})", "`row`: expected an integer that fits u32, got -2"},
        {"sort", R"({"key":"a","direction":"up"})",
         R"(`direction`: expected one of "ascending" | "descending", got "up")"},
    };
    for (const auto& [name, json, message] : refusals)
        EXPECT_EQ(js.refusal(kiv_base::testing::prop_row(rows, name), json), message) << name << " " << json;
    EXPECT_EQ(js.decoded<std::optional<uint32_t>>(kiv_base::testing::prop_row(rows, "rowCount"), "null"),
              std::optional<std::optional<uint32_t>>(std::optional<uint32_t>()));
    EXPECT_EQ(js.decoded<std::optional<uint32_t>>(kiv_base::testing::prop_row(rows, "rowCount"), "4294967295"),
              std::optional<std::optional<uint32_t>>(4294967295u));
    EXPECT_EQ(js.decoded<std::optional<CellRenderer>>(kiv_base::testing::prop_row(rows, "renderCell"), "null"),
              std::optional<std::optional<CellRenderer>>(std::optional<CellRenderer>()));
    // Sizes take any number: the geometry bounds them.
    EXPECT_EQ(js.decoded<Points>(kiv_base::testing::prop_row(rows, "rowHeight"), "-3"), Points(-3.0f));
    EXPECT_EQ(js.decoded<Points>(kiv_base::testing::prop_row(rows, "fontSize"), "1e38"), Points(1e38f));
    const auto classes =
        js.decoded<parts::DataTableClasses>(kiv_base::testing::prop_row(rows, "classes"), R"({"rowOdd":"bg-gray","nope":3,"empty":""})");
    ASSERT_TRUE(classes);
    EXPECT_EQ(classes->get(parts::DataTablePart::RowOdd), std::optional<SharedString>("bg-gray"));
    EXPECT_EQ(classes->get(parts::DataTablePart::Empty), std::optional<SharedString>(""));
    EXPECT_EQ(classes->get(parts::DataTablePart::Root), std::nullopt);
    const auto styles = js.decoded<parts::DataTableStyles>(kiv_base::testing::prop_row(rows, "styles"), R"({"cell":{"opacity":0.5}})");
    ASSERT_TRUE(styles);
    EXPECT_TRUE(styles->get(parts::DataTablePart::Cell));
    EXPECT_FALSE(styles->get(parts::DataTablePart::Row));
}

TEST(DataTableParts, NameTheTwentySixPartsInOrder) {
    std::string names;
    for (size_t i = 0; i < parts::PART_COUNT; ++i)
        names += std::string(i ? " " : "") + std::string(parts::part_name(static_cast<parts::DataTablePart>(i)));
    EXPECT_EQ(names,
              "root header groupCell headerCell headerContent headerCellDragging headerCellSorted "
              "headerCellSelected sortIndicator sortAscending sortDescending resizeHandle moveIndicator row rowOdd "
              "rowHover rowSelected rowActive cell cellSelected cellActive cellColumnSelected rowHeader "
              "rowHeaderCorner fixedEdge empty");
}

class DataTablePropCells : public ::testing::Test {
protected:
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    DataTableProps props = DataTableProps::initial();
};

TEST_F(DataTablePropCells, StartAtTheDefaultsAndSetByName) {
    EXPECT_EQ(props.row_height.get_untracked(), Points(32));
    EXPECT_EQ(props.font_size.get_untracked(), Points(14));
    EXPECT_EQ(props.load_more_threshold.get_untracked(), 20u);
    EXPECT_EQ(props.data_start.get_untracked(), 0u);
    for (const kiv_core::element::prop::Prop<bool>* on : {&props.row_selectable, &props.column_selectable, &props.select_on_modifier_press,
                                 &props.loop_selection, &props.resizable_columns, &props.movable_columns,
                                 &props.scrollbar, &props.bounces})
        EXPECT_TRUE(on->get_untracked());
    for (const kiv_core::element::prop::Prop<bool>* off : {&props.cell_selectable, &props.stripe, &props.loading, &props.has_more})
        EXPECT_FALSE(off->get_untracked());
    EXPECT_EQ(props.row_count.get_untracked(), std::nullopt);
    EXPECT_EQ(props.sort.get_untracked(), std::nullopt);
    EXPECT_EQ(props.row_header.get_untracked(), std::nullopt);
    EXPECT_FALSE(props.empty.get_untracked());

    ASSERT_TRUE(props.set("rowHeight", AnyValue::of<Points>(Points(40))));
    EXPECT_EQ(props.row_height.get_untracked(), Points(40));
    ASSERT_TRUE(props.set("rowHeight", std::nullopt));
    EXPECT_EQ(props.row_height.get_untracked(), Points(32));
    for (const char* unknown : {"rowheight", "empty", "loadingView", "children"}) {
        const auto refused = props.set(unknown, AnyValue::of<bool>(true));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), std::string("unknown prop `") + unknown + "`");
    }
    const auto other = props.set("stripe", AnyValue::of<uint32_t>(1));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "`stripe`: a value of another type");

    EXPECT_TRUE(props.set_slot("empty", kiv_core::element::builder::Slot{"empty"}));
    EXPECT_TRUE(props.empty.get_untracked());
    EXPECT_TRUE(props.set_slot("empty", std::nullopt));
    EXPECT_FALSE(props.empty.get_untracked());
    EXPECT_FALSE(props.set_slot("header", kiv_core::element::builder::Slot{"header"}));
}

TEST_F(DataTablePropCells, EqualValuesChangeNothing) {
    ScriptValues js;
    const auto columns = [&](const char* json) {
        return AnyValue::of<DataTableColumns>(*kiv_core::element::value::from_js<DataTableColumns>(js.in(json)));
    };
    const auto rows = [&](const char* json) {
        return AnyValue::of<data::DataTableRows>(*kiv_core::element::value::from_js<data::DataTableRows>(js.in(json)));
    };
    EXPECT_EQ(props.set("columns", columns(R"([{"key":"a","title":"A"}])")), true);
    EXPECT_EQ(props.set("columns", columns(R"([{"key":"a","title":"A"}])")), false);
    EXPECT_EQ(props.set("columns", columns(R"([{"key":"a","title":"B"}])")), true);
    EXPECT_EQ(props.set("data", rows(R"([[1,"x"],{"a":true}])")), true);
    EXPECT_EQ(props.set("data", rows(R"([[1,"x"],{"a":true}])")), false);
    EXPECT_EQ(props.set("selection", AnyValue::of<std::optional<DataTableSelection>>(DataTableSelection{3, {}})), true);
    EXPECT_EQ(props.set("selection", AnyValue::of<std::optional<DataTableSelection>>(DataTableSelection{3, {}})),
              false);
    // A NaN size never equals the value before it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(props.set("rowHeight", AnyValue::of<Points>(Points(nan))), true);
    EXPECT_EQ(props.set("rowHeight", AnyValue::of<Points>(Points(nan))), true);
}

}  // namespace
}  // namespace kiv_base::data_table
