// The controller in a reactive runtime: the column set follows the `columns` prop and keeps a
// column or cell selection on its key, the selection follows its prop silently and is clamped when
// rows, columns or kinds change, the host's `select` warns and keeps or clears, key moves and
// escape raise "selectionChange" only for a change, and dumps read the loaded rows.

#include "kiv-base/data_table/controller.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/canvas/font.h"
#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/environment.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::data_table::controller {
namespace {

namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::ScriptValues;
using kiv_core::element::call::AnyValue;

class DataTableController : public ::testing::Test {
protected:
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    ScriptValues js;
    std::pair<reactive::Owner, std::pair<DataTableProps, std::optional<Dt>>> made = reactive::create_root([] {
        DataTableProps props = DataTableProps::initial();
        return std::pair(props, std::optional<Dt>());
    });
    DataTableProps& props = made.second.first;

    void SetUp() override {
        // Linux on the desktop, as the stage reports it: uniform projection.
        kiv_core::platform::Environment environment;
        environment.os = kiv_core::platform::OsKind::Linux;
        environment.idiom = kiv_core::platform::Idiom::Desktop;
        runtime.set_environment(environment);
        set("columns", R"([{"key":"a"},{"key":"b"},{"key":"c","selectable":false},{"key":"d"}])");
        set("data", R"([[1,2,3,4],[5,6,7,8],[9,10,11,12]])");
        reactive::with_owner(made.first.row(), [&] { dt.emplace(Dt::make(props, 42)); });
        runtime.take_emits();
    }
    void TearDown() override { made.first.dispose(); }

    void set(const char* name, const char* json) {
        TsTypesHolder types;
        for (const auto& row : DataTableProps::spec(types.types)) {
            if (row.name != name) continue;
            auto value = row.decode(js.in(json));
            ASSERT_TRUE(value) << name << ": " << value.error().message();
            ASSERT_TRUE(props.set(name, std::move(*value))) << name;
            return;
        }
        ADD_FAILURE() << "no prop " << name;
    }
    struct TsTypesHolder {
        kiv_core::element::component::TsTypes types;
    };
    // The events raised since the last call, as name and payload.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (auto& [target, event] : runtime.take_emits()) {
            EXPECT_EQ(target, 42u);
            out.push_back(std::string(event->name()) + " " + js.data(*event));
        }
        return out;
    }
    std::string shown() const {
        const Selected s = dt->selected();
        switch (s.kind) {
            case Selected::Kind::Row: return "r" + std::to_string(s.row);
            case Selected::Kind::Column: return "c" + std::to_string(s.column);
            case Selected::Kind::Cell: return std::to_string(s.row) + ":" + std::to_string(s.column);
            default: return "none";
        }
    }
    std::optional<Dt> dt;
};

TEST_F(DataTableController, KeepsTheColumnSetWithTheColumnsProp) {
    {
        StateCell::Read state(dt->state());
        EXPECT_EQ(state->set.count(), 4u);
        EXPECT_EQ(state->list.size(), 4u);
    }
    const uint64_t layout = dt->layout_rev().get_untracked();
    dt->select(DataTableSelection{1, 3}, false);
    set("cellSelectable", "true");
    dt->select(DataTableSelection{1, 3}, false);
    EXPECT_EQ(shown(), "1:3");
    // The selected column's key moves to index 0: the selection follows it.
    set("columns", R"([{"key":"d"},{"key":"a"},{"key":"b"}])");
    EXPECT_EQ(shown(), "1:0");
    EXPECT_GT(dt->layout_rev().get_untracked(), layout);
    // Its key goes away: nothing is selected, and no event says so.
    set("columns", R"([{"key":"a"},{"key":"b"}])");
    EXPECT_EQ(shown(), "none");
    EXPECT_TRUE(events().empty());
}

TEST_F(DataTableController, FollowsTheSelectionPropAndClampsSilently) {
    set("selection", R"({"row":2})");
    EXPECT_EQ(shown(), "r2");
    // Rows shrink below the selected row.
    set("data", R"([[1],[2]])");
    EXPECT_EQ(shown(), "none");
    set("selection", R"({"column":1})");
    EXPECT_EQ(shown(), "c1");
    set("columnSelectable", "false");
    EXPECT_EQ(shown(), "none");
    // A kind that is not allowed never sticks.
    set("rowSelectable", "false");
    set("selection", R"({"row":0})");
    EXPECT_EQ(shown(), "none");
    EXPECT_TRUE(events().empty());
}

TEST_F(DataTableController, RefusesRequestsOutOfRange) {
    kiv_core::log::Capture log;
    dt->select(DataTableSelection{1, std::nullopt}, false);
    EXPECT_EQ(shown(), "r1");
    dt->select(DataTableSelection{3, std::nullopt}, false);
    dt->select(DataTableSelection{1, 9}, false);
    EXPECT_EQ(shown(), "r1");
    EXPECT_EQ(log.messages("kiv_base::data_table::controller"),
              (std::vector<std::string>{"DataTable.select: row 3 out of range (the table has 3)",
                                        "DataTable.select: column 9 out of range (the table has 4)"}));
    // A kind not allowed clears; the method never notifies.
    dt->select(DataTableSelection{1, 2}, false);
    EXPECT_EQ(shown(), "none");
    dt->select(DataTableSelection{std::nullopt, 1}, false);
    dt->select(std::nullopt, false);
    EXPECT_EQ(shown(), "none");
    EXPECT_TRUE(events().empty());
}

TEST_F(DataTableController, MovesByKeysAndSaysSo) {
    using selection::KeyMove;
    dt->key_move(KeyMove::Down, 1);
    EXPECT_EQ(shown(), "r0");
    dt->key_move(KeyMove::End, 1);
    EXPECT_EQ(shown(), "r2");
    dt->key_move(KeyMove::End, 1);  // no change, no event
    dt->key_move(KeyMove::Right, 1);
    EXPECT_EQ(shown(), "c0");
    dt->key_move(KeyMove::Right, 1);
    dt->key_move(KeyMove::Right, 1);  // c (index 2) is not selectable: skipped
    EXPECT_EQ(shown(), "c3");
    EXPECT_TRUE(dt->escape());
    EXPECT_FALSE(dt->escape());
    EXPECT_EQ(events(), (std::vector<std::string>{
                            R"(selectionChange {"selection":{"row":0}})",
                            R"(selectionChange {"selection":{"row":2}})",
                            R"(selectionChange {"selection":{"column":0}})",
                            R"(selectionChange {"selection":{"column":1}})",
                            R"(selectionChange {"selection":{"column":3}})",
                            R"(selectionChange {"selection":null})",
                        }));
    // The selection counter moves with every stored change.
    const uint64_t rev = dt->selection_rev().get_untracked();
    dt->key_move(KeyMove::Home, 1);
    EXPECT_EQ(dt->selection_rev().get_untracked(), rev + 1);
}

TEST_F(DataTableController, DumpsTheLoadedRowsInDisplayOrder) {
    set("dataStart", "10");
    const auto dump = dt->dump(11, std::nullopt);
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump->headers, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(dump->rows, (std::vector<std::vector<std::string>>{{"5", "6", "7", "8"}, {"9", "10", "11", "12"}}));
    set("rowCount", "11");
    EXPECT_TRUE(dt->dump(std::nullopt, std::nullopt)->rows.size() == 1);
}

TEST_F(DataTableController, ReportsVisibleRangesAndAsksForMoreOncePerRowCount) {
    // Before layout nothing is in view, and the end is within the threshold of the 3 rows.
    set("hasMore", "true");
    EXPECT_EQ(events(), std::vector<std::string>{"loadMore undefined"});
    dt->viewport().set({600, 400});
    EXPECT_EQ(events(), (std::vector<std::string>{R"(visibleRowsChange {"range":{"start":0,"end":3}})",
                                                  R"(visibleColumnsChange {"range":{"start":0,"end":4}})"}));
    // Scrolling by less than a row, or a viewport change that shows the same rows, raises nothing.
    dt->viewport().set({600, 390});
    EXPECT_TRUE(events().empty());
    set("loading", "true");
    set("data", R"([[1],[2],[3],[4],[5]])");
    EXPECT_EQ(events(), (std::vector<std::string>{R"(visibleRowsChange {"range":{"start":0,"end":5}})"}));
    set("loading", "false");
    EXPECT_EQ(events(), (std::vector<std::string>{"loadMore undefined"}));
    set("loading", "true");
    set("loading", "false");
    EXPECT_TRUE(events().empty());
    // A paged table far from its end asks for nothing.
    set("rowCount", "1000000");
    EXPECT_EQ(events(), (std::vector<std::string>{R"(visibleRowsChange {"range":{"start":0,"end":12}})"}));
}

TEST_F(DataTableController, LaysOutRegionsAndRowNumbers) {
    EXPECT_FALSE(dt->anchored());
    runtime.set_measure([](const kiv_core::canvas::CanvasFont&, std::string_view text) {
        return kiv_core::canvas::TextMetrics{static_cast<float>(text.size()) * 7.0f, 10, 3};
    });
    dt->viewport().set({600, 400});
    set("columns", R"([{"key":"a","fixed":"left","width":100},{"key":"b","width":300},{"key":"c","width":300},
                       {"key":"d","fixed":"right","width":50}])");
    set("groups", R"([[{"label":"G","span":4}]])");
    set("headerHeight", "28");
    geometry::Geo g = dt->geo();
    EXPECT_EQ(g.header_height, 56);
    EXPECT_EQ(g.body_height, 344);
    EXPECT_EQ(g.row_header_width, 0);
    EXPECT_EQ(g.middle_view, 450);
    EXPECT_EQ(g.middle_width, 600);
    set("rowHeader", "true");
    EXPECT_EQ(dt->geo().row_header_width, 40);
    set("rowCount", "1000000");
    g = dt->geo();
    EXPECT_EQ(g.row_header_width, 65) << "seven digits of 7 points and 8 points of padding either side";
    EXPECT_EQ(g.middle_view, 600 - 65 - 100 - 50);
    // The native position scrolls the middle columns; the visible range follows.
    dt->native_x().set(250);
    EXPECT_EQ(dt->geo().offset_x, 215);  // the content's end
    EXPECT_EQ(dt->visible_cols(), (axis::Range{1, 3}));
    set("rowHeight", "0");
    EXPECT_EQ(dt->geo().row_height, 1);
}

TEST_F(DataTableController, SetsAndFitsWidths) {
    runtime.set_measure([](const kiv_core::canvas::CanvasFont&, std::string_view text) {
        return kiv_core::canvas::TextMetrics{static_cast<float>(text.size()) * 7.0f, 10, 3};
    });
    set("columns", R"([{"key":"a","title":"Alpha","sortable":true},{"key":"b","fitPadding":3},{"key":"c"},{"key":"d"}])");
    set("data", R"([[1,"a long text",3],[5,"x",7],[9,"",11]])");
    dt->viewport().set({600, 400});
    events();
    kiv_core::log::Capture log;
    // The header with the sort room is the widest: 5 x 7 + 20.
    EXPECT_EQ(dt->fit_column("a").value_or(-1), 55.0f);
    // The widest cell and the padding: 11 x 7 + 3.
    EXPECT_EQ(dt->fit_column("b").value_or(-1), 80.0f);
    const auto unknown = dt->fit_column("zz");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "DataTable.fitColumn: no column `zz`");
    dt->set_column_width("zz", false, 10);
    EXPECT_EQ(log.messages("kiv_base::data_table::controller"),
              std::vector<std::string>{"DataTable.setColumnWidth: no column `zz`"});
    // Silent by key; with notification only when the clamped width changes.
    dt->set_column_width("c", false, 300);
    using DtWidth = std::pair<bool, float>;
    EXPECT_EQ(dt->set_width(3, true, 5000), DtWidth(true, 1200.0f));
    EXPECT_EQ(dt->set_width(3, true, 6000), DtWidth(true, 1200.0f));
    EXPECT_EQ(dt->set_width(9, true, 100), DtWidth(false, 0.0f));
    EXPECT_EQ(dt->set_width(3, true, std::nanf("")), DtWidth(true, 1200.0f));
    EXPECT_EQ(events(), (std::vector<std::string>{R"(columnResize {"key":"a","width":55})",
                                                  R"(columnResize {"key":"b","width":80})",
                                                  R"(columnResize {"key":"d","width":1200})"}));
    StateCell::Read state(dt->state());
    EXPECT_EQ(state->set.widths()[2], 300);
}

// A move lands only when it commits after travelling past the slop to another place; a move taken
// away leaves the order; the columns' own flags come before `movableColumns`.
TEST_F(DataTableController, MovesColumnsOnlyWhenADragCommits) {
    set("columns", R"([{"key":"a","width":100},{"key":"b","width":100,"movable":false},{"key":"c","width":100},
                       {"key":"d","width":100,"movable":true}])");
    dt->viewport().set({600, 400});
    events();
    EXPECT_TRUE(dt->movable(0));
    EXPECT_FALSE(dt->movable(1));
    EXPECT_FALSE(dt->movable(9));
    set("movableColumns", "false");
    EXPECT_FALSE(dt->movable(0));
    EXPECT_TRUE(dt->movable(3));
    const auto order = [&] {
        StateCell::Read state(dt->state());
        return state->set.order();
    };
    const std::vector<size_t> start{0, 1, 2, 3};
    using Drag = std::optional<MoveDrag>;
    // Within the slop: the landing place follows, the release moves nothing.
    dt->start_move(0);
    EXPECT_EQ(dt->moving().get_untracked(), Drag(MoveDrag{0, 0, false}));
    dt->move_to(250, 3);
    EXPECT_EQ(dt->moving().get_untracked(), Drag(MoveDrag{0, 2, false}));
    dt->move_end(true);
    EXPECT_EQ(dt->moving().get_untracked(), Drag());
    EXPECT_EQ(order(), start);
    // Taken away by another gesture.
    dt->start_move(0);
    dt->move_to(250, 150);
    dt->move_end(false);
    EXPECT_EQ(order(), start);
    EXPECT_TRUE(events().empty());
    // Past everything lands last; an equal landing place writes nothing.
    const uint64_t layout = dt->layout_rev().get_untracked();
    dt->start_move(0);
    dt->move_to(5000, 200);
    const Drag before = dt->moving().get_untracked();
    dt->move_to(6000, 300);
    EXPECT_EQ(dt->moving().get_untracked(), before);
    dt->move_end(true);
    EXPECT_EQ(order(), (std::vector<size_t>{1, 2, 3, 0}));
    EXPECT_GT(dt->layout_rev().get_untracked(), layout);
    EXPECT_EQ(events(), (std::vector<std::string>{
                            R"(columnMove {"key":"a","from":0,"to":3,"order":["b","c","d","a"]})"}));
    // A second move never ends twice.
    dt->move_end(true);
    EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace kiv_base::data_table::controller
