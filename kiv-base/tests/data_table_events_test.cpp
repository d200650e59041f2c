// The table's events: the spec rows in declaration order, every payload's script form with absent
// fields left out, the reporting record (ranges once per change, "loadMore" once per row count)
// and the sort a sort control proposes.

#include "kiv-base/data_table/events.h"
#include "kiv-base/tests/controls_support.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::data_table {
namespace {

using kiv_base::testing::ScriptValues;
using axis::Range;

TEST(DataTableEvents, DeclareTheTenEventsInOrder) {
    kiv_core::element::component::TsTypes types;
    const auto rows = DataTableEvent::spec(types);
    EXPECT_EQ(kiv_base::testing::event_names(rows),
              (std::vector<std::string>{"selectionChange", "rowPress", "doublePress", "contextMenu", "sortChange",
                                        "columnResize", "columnMove", "visibleRowsChange", "visibleColumnsChange",
                                        "loadMore"}));
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        EXPECT_EQ(rows[i].ts, "");
        EXPECT_EQ(rows[i].param, "event");
    }
    EXPECT_EQ(rows.back().ts, "void");
    EXPECT_EQ(rows.back().param, "value");
}

TEST(DataTableEvents, CarryTheirPayloadsAsScriptsSeeThem) {
    ScriptValues js;
    struct DtEventCase {
        DataTableEvent event;
        const char* name;
        const char* data;
    };
    const DtEventCase cases[] = {
        {DataTableEvent::selection_change(std::nullopt), "selectionChange", R"({"selection":null})"},
        {DataTableEvent::selection_change(DataTableTarget{3, 1}), "selectionChange",
         R"({"selection":{"row":3,"column":1}})"},
        {DataTableEvent::row_press(DataTablePress{5, std::nullopt, 1, false, false, false, false}), "rowPress",
         R"({"row":5,"clicks":1,"shift":false,"control":false,"alt":false,"platform":false})"},
        {DataTableEvent::row_press(DataTablePress{5, 2, 2, true, false, true, true}), "rowPress",
         R"({"row":5,"column":2,"clicks":2,"shift":true,"control":false,"alt":true,"platform":true})"},
        {DataTableEvent::double_press(DataTableTarget{std::nullopt, 4}), "doublePress", R"({"target":{"column":4}})"},
        {DataTableEvent::context_menu(DataTableContextMenu{std::nullopt, 2, Points(10.5f), Points(20)}), "contextMenu",
         R"({"column":2,"x":10.5,"y":20})"},
        {DataTableEvent::context_menu(DataTableContextMenu{}), "contextMenu", R"({"x":0,"y":0})"},
        {DataTableEvent::sort_change(DataTableSort{"a", DataTableSortDirection::Descending}), "sortChange",
         R"({"sort":{"key":"a","direction":"descending"}})"},
        {DataTableEvent::sort_change(std::nullopt), "sortChange", R"({"sort":null})"},
        {DataTableEvent::column_resize("b", Points(300)), "columnResize", R"({"key":"b","width":300})"},
        {DataTableEvent::column_move(DataTableColumnMove{"b", 3, 1, {"a", "b", "c", "d"}}), "columnMove",
         R"({"key":"b","from":3,"to":1,"order":["a","b","c","d"]})"},
        {DataTableEvent::visible_rows_change(DataTableRange{10, 24}), "visibleRowsChange",
         R"({"range":{"start":10,"end":24}})"},
        {DataTableEvent::visible_columns_change(DataTableRange{0, 0}), "visibleColumnsChange",
         R"({"range":{"start":0,"end":0}})"},
        {DataTableEvent::load_more(), "loadMore", "undefined"},
    };
    for (const DtEventCase& c : cases) {
        EXPECT_EQ(c.event.name(), c.name);
        EXPECT_EQ(js.data(c.event), c.data) << c.name;
    }
}

TEST(DataTableEvents, ReportRangesOnChangeAndLoadMoreOncePerRowCount) {
    Reporter reporter;
    const auto names = [](const Reporter::Due& due) {
        std::string out;
        for (const DataTableEvent& e : Reporter::events(due)) out += (out.empty() ? "" : " ") + std::string(e.name());
        return out;
    };
    // The first run reports both ranges, even empty ones before layout.
    EXPECT_EQ(names(reporter.report(Range{0, 0}, Range{0, 0}, 100, false, true, 20)), "visibleRowsChange visibleColumnsChange");
    EXPECT_EQ(names(reporter.report(Range{0, 0}, Range{0, 0}, 100, false, true, 20)), "");
    EXPECT_EQ(names(reporter.report(Range{69, 79}, Range{0, 0}, 100, false, true, 20)), "visibleRowsChange");
    EXPECT_EQ(names(reporter.report(Range{70, 80}, Range{0, 0}, 100, true, true, 20)), "visibleRowsChange");
    EXPECT_EQ(names(reporter.report(Range{70, 80}, Range{0, 0}, 100, false, true, 20)), "loadMore");
    // Once per row count: further scrolling and loading going on and off raise nothing more.
    EXPECT_EQ(names(reporter.report(Range{71, 81}, Range{0, 0}, 100, false, true, 20)), "visibleRowsChange");
    EXPECT_EQ(names(reporter.report(Range{71, 81}, Range{0, 0}, 100, true, true, 20)), "");
    EXPECT_EQ(names(reporter.report(Range{71, 81}, Range{0, 0}, 100, false, true, 20)), "");
    // More rows arrived and the end is still within the threshold.
    EXPECT_EQ(names(reporter.report(Range{71, 81}, Range{2, 5}, 101, false, true, 20)), "visibleColumnsChange loadMore");
    EXPECT_EQ(names(reporter.report(Range{71, 81}, Range{2, 5}, 200, false, true, 20)), "");
    EXPECT_EQ(names(reporter.report(Range{71, 81}, Range{2, 5}, 300, false, false, 500)), "");
    Reporter empty;
    EXPECT_EQ(names(empty.report(Range{0, 0}, Range{0, 0}, 0, false, true, 20)), "visibleRowsChange visibleColumnsChange");
    // Ranges past 32 bits are narrowed for the payload.
    const auto far = Reporter::events(Reporter::Due{Range{4'294'967'290u, 8'000'000'000u}, std::nullopt, false});
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].range, (DataTableRange{4'294'967'290u, 4'294'967'295u}));
}

TEST(DataTableEvents, ProposeTheNextSort) {
    const SharedString a("a");
    EXPECT_EQ(sort_next(std::nullopt, a), (DataTableSort{a, DataTableSortDirection::Ascending}));
    EXPECT_EQ(sort_next(DataTableSort{"b", DataTableSortDirection::Descending}, a),
              (DataTableSort{a, DataTableSortDirection::Ascending}));
    EXPECT_EQ(sort_next(DataTableSort{a, DataTableSortDirection::Ascending}, a),
              (DataTableSort{a, DataTableSortDirection::Descending}));
    EXPECT_EQ(sort_next(DataTableSort{a, DataTableSortDirection::Descending}, a), std::nullopt);
}

}  // namespace
}  // namespace kiv_base::data_table
