// The data table as a user meets it on the widget stage (the real driver on its engine thread, the
// headless host): of 100,000 rows only the window near the view is mounted, the wheel moves that
// window, a press on a sort mark proposes the next sort (the owner writes it back and the mark
// follows), presses and keys select rows, and pictures of the grid with a fixed column and row
// numbers, of a selection with stripes, and of the empty state.

#include "kiv-base/data_table/data_table.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/data_table_grid_support.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/time/time.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kiv_base::data_table {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetStageOptions;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;

// A table 360 points wide and `height` tall; the owner writes a proposed sort back into `sort`.
struct Grid {
    size_t rows = 100'000;
    float height = 240;
    bool stripe = false;
    bool fixed_first = false;
    std::optional<bool> row_header;
    bool note_visible = false;
    // The table's size classes; none: 360 points wide and `height` tall.
    std::optional<std::string> size;
    DataTableGroups groups;
    // Anything else the table is given (render functions, styles, classes).
    std::function<void(DataTableProps&, const Notes&)> more;
    std::shared_ptr<std::optional<reactive::Signal<std::optional<DataTableSort>>>> sort =
        std::make_shared<std::optional<reactive::Signal<std::optional<DataTableSort>>>>();

    WidgetStage::Build build() const {
        const Grid self = *this;
        return [self](const Notes& notes) {
            *self.sort = reactive::Signal<std::optional<DataTableSort>>::new_(std::nullopt);
            const auto sort = **self.sort;
            DataTableProps props = DataTableProps::initial();
            props.columns = Prop<DataTableColumns>(
                grid_support::stock_columns(self.fixed_first ? ColumnFixed::Left : ColumnFixed::None));
            props.data = Prop<data::DataTableRows>(grid_support::stock_rows(self.rows));
            props.sort = Prop<std::optional<DataTableSort>>(reactive::reactive_of<std::optional<DataTableSort>>(sort));
            props.stripe = Prop<bool>(self.stripe);
            props.groups = Prop<DataTableGroups>(self.groups);
            props.row_header = Prop<std::optional<bool>>(self.row_header);
            props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Stock"));
            if (self.more) self.more(props, notes);
            const bool note_visible = self.note_visible;
            return ComponentElement<DataTable>(std::move(props))
                .app_class(SharedString(self.size ? *self.size : fmt::format("w-[360px] h-[{}px]", self.height)))
                .on_event(builder::Listener<DataTableEvent>::of_event([notes, sort, note_visible](const DataTableEvent& e) {
                    if (e.kind == DataTableEvent::Kind::VisibleColumnsChange) return;
                    if (e.kind == DataTableEvent::Kind::VisibleRowsChange && !note_visible) return;
                    notes.add(grid_support::event_line(e));
                    if (e.kind == DataTableEvent::Kind::SortChange) sort.set(e.sort);
                }))
                .into_element();
        };
    }
};

// The left edge of a column's cells, as a reader finds it: under its title. Cells belong to slots,
// not to columns, so a cell is told by where it stands.
std::optional<double> grid_column_x(const std::vector<WidgetView>& views, size_t column) {
    static const char* const keys[] = {"id", "name", "score", "note"};
    if (column >= std::size(keys)) return std::nullopt;
    const std::string id = fmt::format("head:{}", keys[column]);
    for (const WidgetView& v : views)
        if (v.test_id == std::optional<std::string>(id)) return v.frame.x;
    return std::nullopt;
}

std::vector<uint64_t> mounted_rows(const WidgetStage& stage) {
    std::vector<uint64_t> out;
    for (const auto& [row, y] : grid_support::shown_rows(stage)) out.push_back(row);
    return out;
}

// The shown cells whose top is `y`, by their x: (x, index into `views`).
std::vector<std::pair<double, size_t>> grid_cells_at(const std::vector<WidgetView>& views, double y) {
    std::vector<std::pair<double, size_t>> cells;
    for (size_t i = 0; i < views.size(); ++i)
        if (grid_support::is_cell(views[i]) && views[i].frame.y == y)
            cells.emplace_back(views[i].frame.x, i);
    std::sort(cells.begin(), cells.end());
    return cells;
}

// The texts of the cells of one row, left to right as shown.
std::string row_texts(const WidgetStage& stage, uint64_t row) {
    const auto rows = grid_support::shown_rows(stage);
    const auto at = rows.find(row);
    if (at == rows.end()) return "(row not shown)";
    const auto views = stage.views();
    std::string out;
    bool first = true;
    for (const auto& [x, i] : grid_cells_at(views, at->second)) {
        out += (first ? "" : " | ") + grid_support::text_at(views, i);
        first = false;
    }
    return out;
}

// The cell of a shown row and a column.
std::optional<WidgetView> cell_of(const WidgetStage& stage, uint64_t row, size_t column) {
    const auto rows = grid_support::shown_rows(stage);
    const auto at = rows.find(row);
    if (at == rows.end()) return std::nullopt;
    const auto views = stage.views();
    const auto x = grid_column_x(views, column);
    if (!x) return std::nullopt;
    for (const WidgetView& v : views)
        if (grid_support::is_cell(v) && v.frame.x == *x && v.frame.y == at->second) return v;
    return std::nullopt;
}

size_t mounted_cells(const WidgetStage& stage) {
    size_t n = 0;
    for (const WidgetView& v : stage.views())
        if (v.test_id == std::optional<std::string>("cell")) ++n;
    return n;
}

std::optional<WidgetView> view_of(const WidgetStage& stage, std::string_view id) { return stage.view(id); }

// The pointer, with the left button held, moves to a point of the window a frame after its last
// step.
bool grid_drag_to(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event e;
    e.type = kiv_host::window::EventType::LeftMouseDragged;
    e.location = {x, y};
    e.pressed_buttons = 1;
    return stage.app().advance(kiv_core::time::Duration::from_millis(16)) && stage.app().send(e);
}

// A press at (x, y), moves in steps of at most 10 points to each of `stops`, and, unless `hold`,
// the release at the last.
bool grid_drag(WidgetStage& stage, float x, float y, std::vector<std::pair<float, float>> stops, bool hold = false) {
    if (!stage.press(x, y)) return false;
    float at_x = x;
    float at_y = y;
    for (const auto& [to_x, to_y] : stops) {
        const float span = std::max(std::fabs(to_x - at_x), std::fabs(to_y - at_y));
        const int steps = std::max(1, static_cast<int>(std::ceil(span / 10)));
        for (int i = 1; i <= steps; ++i)
            if (!grid_drag_to(stage, at_x + (to_x - at_x) * float(i) / float(steps),
                              at_y + (to_y - at_y) * float(i) / float(steps)))
                return false;
        at_x = to_x;
        at_y = to_y;
    }
    return hold || stage.release(at_x, at_y);
}

// The header titles left to right as shown.
std::string grid_header_order(const WidgetStage& stage) {
    std::vector<std::pair<double, std::string>> heads;
    for (const WidgetView& v : stage.views())
        if (v.test_id && v.test_id->rfind("head:", 0) == 0) heads.emplace_back(v.frame.x, v.test_id->substr(5));
    std::sort(heads.begin(), heads.end());
    std::string out;
    for (const auto& [x, k] : heads) out += (out.empty() ? "" : ",") + k;
    return out;
}

TEST(DataTableOnStage, MountsOnlyTheWindowOfAHundredThousandRows) {
    Grid g;
    g.note_visible = true;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    // 240 points less a 32-point header leave 208: rows 0 to 6 are in view; 4 more below.
    const std::vector<uint64_t> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(mounted_rows(stage), expected);
    EXPECT_EQ(row_texts(stage, 0), "0 | Item 0 | 0 | ");
    EXPECT_EQ(row_texts(stage, 3), "3 | Item 3 | 11.1 | ");
    // Four columns of 480 points in a 360-point view: the window mounts all of them here.
    EXPECT_LE(mounted_cells(stage), 11u * 4u);
    const auto header = view_of(stage, "head:name");
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->frame.x, 16 + 70);
    EXPECT_EQ(header->frame.width, 140);
    const auto first = cell_of(stage, 0, 1);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->frame.y, 16 + 32);
    // The first report goes out before the first layout (nothing in view), then the rows in view.
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"visibleRows 0-0", "visibleRows 0-7"}));
}

// The native views of the body's cells, each with the row it shows (by the "id" cell).
std::map<uint32_t, std::string> grid_cell_views(const WidgetStage& stage) {
    std::map<uint32_t, std::string> out;
    const auto views = stage.views();
    const auto x = grid_column_x(views, 0);
    for (size_t i = 0; i < views.size(); ++i)
        if (x && grid_support::is_cell(views[i]) && views[i].frame.x == *x) out[views[i].id] = grid_support::text_at(views, i);
    return out;
}

// Rows belong to slots: scrolling by rows hands the slots new rows and builds nothing. A step of
// one row moves one slot's row from the top of the window to its bottom; every other cell keeps
// the row it showed.
TEST(DataTableOnStage, ScrollingRebindsTheSlotsRowsInsteadOfBuildingThem) {
    Grid g;
    g.rows = 1'000;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    const auto hit = view_of(stage, "dt-hit");
    ASSERT_TRUE(hit.has_value());
    // Past the first four rows, so the window loses a row at its top as it gains one below.
    ASSERT_TRUE(stage.app().wheel(float(hit->frame.x + 100), float(hit->frame.y + 100), 0, -320));
    ASSERT_TRUE(stage.app().settle());
    const auto before = grid_cell_views(stage);
    ASSERT_EQ(mounted_rows(stage).front(), 6u);
    ASSERT_TRUE(stage.app().wheel(float(hit->frame.x + 100), float(hit->frame.y + 100), 0, -32));
    ASSERT_TRUE(stage.app().settle());
    const auto after = grid_cell_views(stage);
    EXPECT_EQ(mounted_rows(stage).front(), 7u);
    ASSERT_EQ(after.size(), before.size());
    size_t moved = 0;
    for (const auto& [id, text] : before) {
        ASSERT_TRUE(after.count(id)) << "cell view " << id << " was built again";
        if (after.at(id) == text) continue;
        ++moved;
        EXPECT_EQ(text, "6");
        EXPECT_EQ(after.at(id), fmt::format("{}", 6 + before.size()));
    }
    EXPECT_EQ(moved, 1u);
    EXPECT_EQ(row_texts(stage, 7), "7 | Item 7 | 25.9 | ");
}

// Middle cells belong to column slots: a sideways step of one column hands one slot (its cell in
// every row) the column entering the window and builds no cell; every other cell keeps its column
// and moves with the content.
TEST(DataTableOnStage, ASidewaysStepRebindsOneColumnSlotInsteadOfBuildingCells) {
    Grid g;
    g.rows = 40;
    g.more = [](DataTableProps& props, const Notes&) {
        DataTableColumns columns;
        for (size_t i = 0; i < 40; ++i) columns.push_back(grid_support::column(fmt::format("c{}", i), "C", 100));
        props.columns = Prop<DataTableColumns>(std::move(columns));
    };
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    const auto hit = view_of(stage, "dt-hit");
    ASSERT_TRUE(hit.has_value());
    const auto cell_xs = [&stage] {
        std::map<uint32_t, double> out;
        for (const WidgetView& v : stage.views())
            if (grid_support::is_cell(v)) out[v.id] = v.frame.x;
        return out;
    };
    const auto title_x = [&stage](size_t column) { return view_of(stage, fmt::format("head:c{}", column))->frame.x; };
    // Three columns in, so the window loses a column at its left as it gains one at its right.
    ASSERT_TRUE(stage.app().wheel(float(hit->frame.x + 200), float(hit->frame.y + 50), -300, 0));
    ASSERT_TRUE(stage.app().settle());
    const auto before = cell_xs();
    ASSERT_FALSE(before.empty());
    const double leaving = title_x(2);
    // The titles belong to column slots as the cells do: the same title views before and after.
    const auto titles = [&stage] {
        std::map<uint32_t, std::string> out;
        for (const WidgetView& v : stage.views())
            if (!v.hidden && v.test_id && v.test_id->rfind("head:", 0) == 0) out[v.id] = *v.test_id;
        return out;
    };
    const auto titles_before = titles();
    ASSERT_TRUE(stage.app().wheel(float(hit->frame.x + 200), float(hit->frame.y + 50), -100, 0));
    ASSERT_TRUE(stage.app().settle());
    const auto titles_after = titles();
    ASSERT_EQ(titles_after.size(), titles_before.size());
    std::vector<std::pair<std::string, std::string>> retitled;
    for (const auto& [id, was] : titles_before) {
        ASSERT_TRUE(titles_after.count(id)) << "title view " << id << " (" << was << ") was built again";
        if (titles_after.at(id) != was) retitled.emplace_back(was, titles_after.at(id));
    }
    // The slot of the title leaving at the left now shows the one entering at the right.
    ASSERT_EQ(retitled.size(), 1u);
    EXPECT_EQ(retitled[0].first, "head:c2");
    const auto after = cell_xs();
    ASSERT_EQ(after.size(), before.size());
    std::set<double> moved_from;
    std::set<double> moved_to;
    size_t moved = 0;
    for (const auto& [id, x] : before) {
        ASSERT_TRUE(after.count(id)) << "cell view " << id << " was built again";
        if (after.at(id) == x - 100) continue;
        ++moved;
        moved_from.insert(x);
        moved_to.insert(after.at(id));
    }
    // One cell per mounted row changed column: the slot of column 2 now shows the column entering
    // at the right, drawn under its title.
    std::set<double> row_tops;
    for (const WidgetView& v : stage.views())
        if (grid_support::is_cell(v)) row_tops.insert(v.frame.y);
    EXPECT_EQ(moved, row_tops.size());
    EXPECT_EQ(moved_from, (std::set<double>{leaving}));
    ASSERT_EQ(moved_to.size(), 1u);
    const double entered = *moved_to.begin();
    bool titled = false;
    for (size_t c = 0; c < 40; ++c)
        if (const auto title = view_of(stage, fmt::format("head:c{}", c)); title && title->frame.x == entered) titled = true;
    EXPECT_TRUE(titled) << stage.listing();
    EXPECT_EQ(view_of(stage, retitled[0].second)->frame.x, entered);
}

TEST(DataTableOnStage, TheWheelMovesTheMountedWindow) {
    Grid g;
    g.note_visible = true;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    const auto hit = view_of(stage, "dt-hit");
    ASSERT_TRUE(hit.has_value());
    stage.clear_notes();
    // 100,000 rows of 32 points are 3,200,000 points: projected onto the native cap, one native
    // point moves 3,199,792 / 2,999,792 content points.
    ASSERT_TRUE(stage.app().wheel(float(hit->frame.x + 100), float(hit->frame.y + 100), 0, -3200));
    ASSERT_TRUE(stage.app().settle());
    const auto rows = mounted_rows(stage);
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.front(), 90u);
    EXPECT_LT(rows.back(), 130u);
    EXPECT_LE(rows.size(), 16u);
    // The row at the top of the body shows its own cells at the body's top edge or above it.
    const uint64_t top = rows.front() + 4;
    EXPECT_EQ(row_texts(stage, top), fmt::format("{} | Item {} | {} | ", top, top, data::number_text(double((top * 37) % 1000) / 10.0)));
    ASSERT_EQ(stage.notes().size(), 1u);
    EXPECT_EQ(stage.notes()[0].rfind("visibleRows ", 0), 0u);
}

TEST(DataTableOnStage, ASortMarkProposesTheNextSortAndFollowsTheHost) {
    Grid g;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    const std::vector<std::string> expected{"sortChange name ascending", "sortChange name descending",
                                            "sortChange none", "sortChange id ascending"};
    ASSERT_TRUE(stage.click("sort:name"));
    ASSERT_TRUE(stage.click("sort:name"));
    ASSERT_TRUE(stage.click("sort:name"));
    ASSERT_TRUE(stage.click("sort:id"));
    EXPECT_EQ(stage.notes(), expected);
    // A column without `sortable` has no mark.
    EXPECT_FALSE(view_of(stage, "sort:score").has_value());
}

TEST(DataTableOnStage, PressesAndKeysSelectRows) {
    Grid g;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    const auto hit = view_of(stage, "dt-hit");
    ASSERT_TRUE(hit.has_value());
    // The third row, second column.
    ASSERT_TRUE(stage.press(float(hit->frame.x + 100), float(hit->frame.y + 2 * 32 + 10)));
    ASSERT_TRUE(stage.release(float(hit->frame.x + 100), float(hit->frame.y + 2 * 32 + 10)));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"selectionChange row 2", "rowPress 2 1"}));
    stage.clear_notes();
    struct GridKeyCase {
        uint16_t code;
        std::string note;
    };
    const GridKeyCase cases[] = {
        {key::DOWN, "selectionChange row 3"},  {key::UP, "selectionChange row 2"},
        {key::PAGE_DOWN, "selectionChange row 8"}, {key::END, "selectionChange row 99999"},
        {key::HOME, "selectionChange row 0"},   {key::UP, "selectionChange row 99999"},
        {key::ESCAPE, "selectionChange none"},
    };
    for (const GridKeyCase& c : cases) {
        stage.clear_notes();
        ASSERT_TRUE(stage.key(c.code));
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{c.note})) << c.note;
    }
    // The last selection before Escape, row 99,999, was scrolled into view.
    const auto rows = mounted_rows(stage);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), 99'999u);
}

TEST(DataTableOnStage, PictureWithAFixedColumnRowNumbersAndASortedColumn) {
    Grid g;
    g.rows = 40;
    g.fixed_first = true;
    g.row_header = true;
    g.stripe = true;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("sort:name"));
    ASSERT_TRUE(stage.press(16 + 120, 16 + 32 + 32 + 10));
    ASSERT_TRUE(stage.release(16 + 120, 16 + 32 + 32 + 10));
    EXPECT_TRUE(grid_support::row_number_of(stage, 0).has_value());
    EXPECT_TRUE(stage.matches("data_table_fixed_sorted_selected"));
    // The look follows the theme into the dark.
    ASSERT_TRUE(stage.app().set_dark(true));
    EXPECT_TRUE(stage.matches("data_table_fixed_sorted_selected_dark"));
}

// Titles dragged sideways move their columns within their region; the header shows the new order
// and the owner hears the move with the whole order. The header row is 32 points tall from y 16;
// without row numbers "id" spans x 16-86, "name" 86-226, "score" 226-336, "note" 336-496 (cut at
// 376).
TEST(DataTableOnStage, DraggingATitleMovesItsColumn) {
    struct GridMoveCase {
        const char* what;
        bool fixed_first;
        std::optional<bool> row_header;
        float from_x;
        std::vector<std::pair<float, float>> stops;
        std::vector<std::string> notes;
        std::string order;
    };
    const float y = 16 + 16;
    const GridMoveCase cases[] = {
        {"name onto score", false, std::nullopt, 156, {{276, y}}, {"columnMove name 1 2 id,score,name,note"},
         "id,score,name,note"},
        {"id past everything lands last", false, std::nullopt, 50, {{390, y}},
         {"columnMove id 0 3 name,score,note,id"}, "name,score,note,id"},
        {"score over the row numbers lands first", false, true, 280, {{20, y}},
         {"columnMove score 2 0 score,id,name,note"}, "score,id,name,note"},
        {"out and back to its own place raises nothing", false, std::nullopt, 156, {{300, y}, {150, y}}, {},
         "id,name,score,note"},
        {"a mostly vertical drag is no move", false, std::nullopt, 156, {{166, y + 60}}, {}, "id,name,score,note"},
        {"a fixed column stays in its region", true, std::nullopt, 50, {{300, y}}, {}, "id,name,score,note"},
        {"a middle column stops at its region's first place", true, std::nullopt, 280, {{20, y}},
         {"columnMove score 2 1 id,score,name,note"}, "id,score,name,note"},
    };
    for (const GridMoveCase& c : cases) {
        Grid g;
        g.rows = 40;
        g.fixed_first = c.fixed_first;
        g.row_header = c.row_header;
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started()) << c.what;
        // With row numbers the columns start after their column.
        const auto first = view_of(stage, "head:id");
        ASSERT_TRUE(first.has_value()) << c.what;
        const float shift = float(first->frame.x) - 16;
        ASSERT_TRUE(grid_drag(stage, c.from_x + shift, y, c.stops)) << c.what;
        EXPECT_EQ(stage.notes(), c.notes) << c.what;
        EXPECT_EQ(grid_header_order(stage), c.order) << c.what;
        EXPECT_FALSE(view_of(stage, "dt-move-line").has_value()) << c.what;
    }
}

// While a title is dragged, a line marks the seam it will land at and the cells follow only at the
// release.
TEST(DataTableOnStage, AMovingTitleShowsWhereItWillLand) {
    Grid g;
    g.rows = 40;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    EXPECT_FALSE(view_of(stage, "dt-move-line").has_value());
    // "name" over "score": it would land after "score", at the seam x 336 (line centred: 335).
    ASSERT_TRUE(grid_drag(stage, 156, 32, {{280, 32}}, true));
    const auto line = view_of(stage, "dt-move-line");
    ASSERT_TRUE(line.has_value()) << stage.listing();
    EXPECT_EQ(line->frame.x, 335);
    EXPECT_EQ(line->frame.width, 2);
    EXPECT_EQ(row_texts(stage, 1), "1 | Item 1 | 3.7 | ");
    EXPECT_TRUE(stage.notes().empty());
    EXPECT_TRUE(stage.matches("data_table_column_moving"));
    ASSERT_TRUE(stage.release(280, 32));
    EXPECT_FALSE(view_of(stage, "dt-move-line").has_value());
    EXPECT_EQ(row_texts(stage, 1), "1 | 3.7 | Item 1 | ");
    // The drag's own press is no title press; the next one is.
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"columnMove name 1 2 id,score,name,note"}));
    stage.clear_notes();
    const auto title = view_of(stage, "head:name");
    ASSERT_TRUE(title.has_value());
    ASSERT_TRUE(stage.press(float(title->frame.x + 4), float(title->frame.y + 16)));
    ASSERT_TRUE(stage.release(float(title->frame.x + 4), float(title->frame.y + 16)));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"selectionChange column 1"}));
}

// The scrolling region's element of a shown row.
std::optional<WidgetView> row_element_of(const WidgetStage& stage, uint64_t row) {
    const auto cell = cell_of(stage, row, 0);
    if (!cell) return std::nullopt;
    for (const WidgetView& v : stage.views())
        if (!v.hidden && v.test_id == std::optional<std::string>("row:2") && v.frame.y == cell->frame.y) return v;
    return std::nullopt;
}

// Assistive software hears what is selected: the row of a row selection, the cell of a cell
// selection, the title and cells of a column selection; nothing else.
TEST(DataTableOnStage, SelectedRowsCellsAndTitlesTellAssistiveSoftware) {
    struct GridSelectCase {
        const char* what;
        bool cells;
        bool title;
        bool row_selected;
        std::vector<size_t> cells_selected;
        bool title_selected;
    };
    const GridSelectCase cases[] = {
        {"a row", false, false, true, {}, false},
        {"a cell", true, false, false, {1}, false},
        {"a column", false, true, false, {1}, true},
    };
    for (const GridSelectCase& c : cases) {
        Grid g;
        g.rows = 40;
        const bool cells = c.cells;
        g.more = [cells](DataTableProps& props, const Notes&) { props.cell_selectable = Prop<bool>(cells); };
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started()) << c.what;
        // Row 2 in "name", or the title of "name".
        const float y = c.title ? 16 + 16 : 16 + 32 + 2 * 32 + 10;
        ASSERT_TRUE(stage.press(16 + 120, y));
        ASSERT_TRUE(stage.release(16 + 120, y));
        for (const uint64_t row : {uint64_t(1), uint64_t(2)}) {
            const auto element = row_element_of(stage, row);
            ASSERT_TRUE(element.has_value()) << c.what;
            EXPECT_EQ(element->access.state.selected, c.row_selected && row == 2) << c.what << " row " << row;
            for (size_t column = 0; column < 4; ++column) {
                const auto cell = cell_of(stage, row, column);
                ASSERT_TRUE(cell.has_value()) << c.what;
                const bool expected = std::count(c.cells_selected.begin(), c.cells_selected.end(), column) > 0 &&
                                      (c.title || row == 2);
                EXPECT_EQ(cell->access.state.selected, expected) << c.what << " cell " << row << " " << column;
            }
        }
        EXPECT_EQ(view_of(stage, "head:name")->access.state.selected, c.title_selected) << c.what;
        EXPECT_FALSE(view_of(stage, "head:id")->access.state.selected) << c.what;
    }
}

// The leftmost dark point of a frame of the window (the start of the ink drawn in it).
std::optional<double> grid_ink_left(WidgetStage& stage, const kiv_host::geometry::Rect& frame) {
    const auto shot = stage.screenshot();
    const double scale = shot->scale() > 0 ? shot->scale() : 1.0;
    std::optional<double> out;
    for (int y = int((frame.y + 4) * scale); y < int((frame.y + frame.height - 4) * scale); ++y)
        for (int x = int(frame.x * scale); x < int((frame.x + frame.width) * scale); ++x) {
            const uint32_t rgb = kiv_host::canvas::unpremultiply_argb(shot->pixel(x, y)) >> 8;
            if (((rgb >> 16) & 0xff) < 0x80 && ((rgb >> 8) & 0xff) < 0x80 && (rgb & 0xff) < 0x80) {
                if (!out || x / scale < *out) out = x / scale;
                break;
            }
        }
    return out;
}

// A title lines up as its column's cells do: "id" and "score" at their end (the sort mark of "id"
// after it), "name" at its start.
TEST(DataTableOnStage, TitlesFollowTheirColumnsAlignment) {
    Grid g;
    g.rows = 40;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    for (const auto& [key, end] : {std::pair<std::string, bool>("id", true), {"name", false}, {"score", true}}) {
        const auto head = view_of(stage, "head:" + key);
        ASSERT_TRUE(head.has_value()) << key;
        const auto ink = grid_ink_left(stage, head->frame);
        ASSERT_TRUE(ink.has_value()) << key;
        if (end)
            EXPECT_GT(*ink, head->frame.x + 16) << key;
        else
            EXPECT_LT(*ink, head->frame.x + 14) << key;
    }
    EXPECT_TRUE(stage.matches("data_table_titles_aligned"));
}

// The colour of the window at a point (red in the high byte, no alpha).
uint32_t grid_colour_at(WidgetStage& stage, float x, float y) {
    const auto shot = stage.screenshot();
    const double scale = shot->scale() > 0 ? shot->scale() : 1.0;
    return kiv_host::canvas::unpremultiply_argb(shot->pixel(int(x * scale), int(y * scale))) >> 8;
}

// The pointer over the body marks the row under it; moving within a row, over the header or with
// the button held changes nothing, leaving the body clears the mark, and a selection shows over it.
TEST(DataTableOnStage, TheRowUnderThePointerIsMarked) {
    Grid g;
    g.rows = 40;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    // A blank spot in the "name" column of a row: right of its text, clear of the lines.
    const auto spot = [](uint64_t row) { return std::pair<float, float>(16 + 215, float(16 + 32 + row * 32 + 8)); };
    const auto colour = [&](uint64_t row) { return grid_colour_at(stage, spot(row).first, spot(row).second); };
    constexpr uint32_t plain = 0xffffff;
    // The library theme's accent, and its primary at 15 % over white.
    constexpr uint32_t hovered = 0xf5f5f5;
    constexpr uint32_t selected = 0xdcdcdc;
    ASSERT_EQ(colour(2), plain);
    ASSERT_TRUE(stage.hover(16 + 120, 16 + 32 + 2 * 32 + 20));
    EXPECT_EQ(colour(2), hovered);
    EXPECT_EQ(colour(3), plain);
    EXPECT_TRUE(stage.matches("data_table_row_hover"));
    ASSERT_TRUE(stage.hover(16 + 300, 16 + 32 + 2 * 32 + 4));
    EXPECT_EQ(colour(2), hovered);
    ASSERT_TRUE(stage.hover(16 + 120, 16 + 32 + 4 * 32 + 10));
    EXPECT_EQ(colour(2), plain);
    EXPECT_EQ(colour(4), hovered);
    // The header is no row.
    ASSERT_TRUE(stage.hover(16 + 120, 16 + 10));
    EXPECT_EQ(colour(4), plain);
    ASSERT_TRUE(stage.hover(16 + 120, 16 + 32 + 4 * 32 + 10));
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(colour(4), plain);
    // Moving on to row 5 with the button held marks nothing under the pointer.
    ASSERT_TRUE(stage.press(16 + 120, 16 + 32 + 32 + 10));
    ASSERT_TRUE(grid_drag_to(stage, 16 + 120, 16 + 32 + 5 * 32 + 10));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_NE(colour(5), hovered);
    ASSERT_TRUE(stage.release(16 + 120, 16 + 32 + 5 * 32 + 10));
    // A selected row under the pointer shows as selected.
    ASSERT_TRUE(stage.press(16 + 120, 16 + 32 + 3 * 32 + 10));
    ASSERT_TRUE(stage.release(16 + 120, 16 + 32 + 3 * 32 + 10));
    ASSERT_TRUE(stage.hover(16 + 120, 16 + 32 + 3 * 32 + 20));
    EXPECT_EQ(colour(3), selected);
}

DataTableColumnGroup grid_group(const char* label, uint32_t span) {
    return DataTableColumnGroup{SharedString(label), span};
}

// Two group rows over a fixed column and three scrolling ones: the header grows a band per row, the
// first row lies just above the titles, a group across the fixed edge shows on both sides of it.
TEST(DataTableOnStage, GroupRowsBandTheHeader) {
    Grid g;
    g.rows = 40;
    g.fixed_first = true;
    g.groups = {{grid_group("Key", 1), grid_group("Item", 2), grid_group("Extra", 1)}, {grid_group("Stock", 4)}};
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    struct GridBand {
        const char* id;
        double x, y, width, height;
    };
    // Widths: id 70 (fixed), name 140, score 110, note 160; the table starts at (16, 16).
    const GridBand bands[] = {
        {"group:0:0", 16, 16 + 32, 70, 32},  {"group:0:1", 16 + 70, 16 + 32, 250, 32},
        {"group:0:3", 16 + 320, 16 + 32, 160, 32}, {"group:1:0", 16, 16, 480, 32},
        {"head:name", 16 + 70, 16 + 64, 140, 32},
    };
    for (const GridBand& b : bands) {
        const auto v = view_of(stage, b.id);
        ASSERT_TRUE(v.has_value()) << b.id << "\n" << stage.listing();
        EXPECT_EQ(v->frame.x, b.x) << b.id;
        EXPECT_EQ(v->frame.y, b.y) << b.id;
        EXPECT_EQ(v->frame.width, b.width) << b.id;
        EXPECT_EQ(v->frame.height, b.height) << b.id;
    }
    // The body starts below the three bands.
    const auto cell = cell_of(stage, 0, 1);
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->frame.y, 16 + 96);
    // "Stock" reaches across the fixed edge: listed once in each region.
    size_t stock = 0;
    for (const WidgetView& v : stage.views()) stock += v.test_id == std::optional<std::string>("group:1:0") ? 1 : 0;
    EXPECT_EQ(stock, 2u);
    EXPECT_TRUE(stage.matches("data_table_group_rows"));
}

// The notes that are column resizes.
std::vector<std::string> grid_resizes(const WidgetStage& stage) {
    std::vector<std::string> out;
    for (const std::string& n : stage.notes())
        if (n.rfind("columnResize ", 0) == 0) out.push_back(n);
    return out;
}

// A handle dragged sideways sets its column's width on every move, within the column's limits; the
// header and every cell follow, and the columns after it move along.
TEST(DataTableOnStage, DraggingAHandleResizesItsColumn) {
    Grid g;
    g.rows = 40;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    const auto line = view_of(stage, "resize:name");
    ASSERT_TRUE(line.has_value()) << stage.listing();
    // "name" spans x 86-226 on screen: its handle's line is its last point.
    EXPECT_EQ(line->frame.x, 16 + 70 + 140 - 1);
    const float x = float(line->frame.x) + 0.5f;
    ASSERT_TRUE(grid_drag(stage, x, 32, {{x + 50, 32}}));
    const auto resizes = grid_resizes(stage);
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.back(), "columnResize name 190");
    EXPECT_EQ(view_of(stage, "head:name")->frame.width, 190);
    EXPECT_EQ(cell_of(stage, 3, 1)->frame.width, 190);
    EXPECT_EQ(view_of(stage, "head:score")->frame.x, 16 + 70 + 190);
    EXPECT_EQ(row_texts(stage, 3), "3 | Item 3 | 11.1 | ");
    // Far below the least width: it stops at 20 and says so once.
    stage.clear_notes();
    const float edge = float(view_of(stage, "resize:name")->frame.x) + 0.5f;
    ASSERT_TRUE(grid_drag(stage, edge, 32, {{edge - 250, 32}}));
    const auto shrunk = grid_resizes(stage);
    ASSERT_FALSE(shrunk.empty());
    EXPECT_EQ(shrunk.back(), "columnResize name 20");
    EXPECT_EQ(std::count(shrunk.begin(), shrunk.end(), "columnResize name 20"), 1);
    EXPECT_EQ(view_of(stage, "head:name")->frame.width, 20);
    // The drag's release is no press on the title.
    const auto notes = stage.notes();
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const std::string& n) { return n.rfind("selectionChange", 0) == 0; }),
              0);
}

// Two short presses on a handle within 400 ms fit the column to its title, sort room and the loaded
// rows; presses further apart, or a press after a drag, do not.
TEST(DataTableOnStage, TwoShortPressesOnAHandleFitItsColumn) {
    Grid g;
    g.rows = 40;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("resize:name"));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(500)));
    ASSERT_TRUE(stage.click("resize:name"));
    EXPECT_TRUE(grid_resizes(stage).empty());
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(100)));
    ASSERT_TRUE(stage.click("resize:name"));
    const auto fitted = grid_resizes(stage);
    ASSERT_EQ(fitted.size(), 1u) << stage.listing();
    const float width = std::stof(fitted[0].substr(std::string("columnResize name ").size()));
    // "Item 39" and the title with its sort room are far narrower than 140.
    EXPECT_LT(width, 140);
    EXPECT_GT(width, 40);
    EXPECT_EQ(width, std::ceil(width));
    EXPECT_EQ(view_of(stage, "head:name")->frame.width, width);
    // Fitted twice over, the width stays: nothing more is said.
    stage.clear_notes();
    ASSERT_TRUE(stage.click("resize:name"));
    ASSERT_TRUE(stage.click("resize:name"));
    EXPECT_TRUE(grid_resizes(stage).empty());
    // A drag in between clears the first press.
    const float x = float(view_of(stage, "resize:name")->frame.x) + 0.5f;
    ASSERT_TRUE(stage.click("resize:name"));
    ASSERT_TRUE(grid_drag(stage, x, 32, {{x + 30, 32}}));
    stage.clear_notes();
    ASSERT_TRUE(stage.click("resize:name"));
    EXPECT_TRUE(grid_resizes(stage).empty());
}

// Widening a scrolling column past the view's right edge scrolls the columns so that its trailing
// edge stays at that edge.
TEST(DataTableOnStage, WideningAColumnKeepsItsEdgeInView) {
    Grid g;
    g.rows = 40;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    // "score" spans 226-336; the view ends at 376.
    const float x = float(view_of(stage, "resize:score")->frame.x) + 0.5f;
    ASSERT_TRUE(grid_drag(stage, x, 32, {{x + 80, 32}}));
    EXPECT_EQ(grid_resizes(stage).back(), "columnResize score 190");
    const auto head = view_of(stage, "head:score");
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->frame.x + head->frame.width, 16 + 360) << stage.listing();
    const auto cell = cell_of(stage, 2, 2);
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->frame.x + cell->frame.width, 16 + 360);
    EXPECT_TRUE(stage.matches("data_table_resized_scrolled"));
}

// A sideways wheel scrolls the columns: the header and the cells move together.
TEST(DataTableOnStage, TheWheelScrollsTheColumnsSideways) {
    Grid g;
    g.rows = 40;
    g.fixed_first = true;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    const auto hit = view_of(stage, "dt-hit");
    ASSERT_TRUE(hit.has_value());
    ASSERT_TRUE(stage.app().wheel(float(hit->frame.x + 200), float(hit->frame.y + 50), -60, 0));
    ASSERT_TRUE(stage.app().settle());
    // The fixed "id" stays; "name" moves 60 to the left, its cells with it.
    EXPECT_EQ(view_of(stage, "head:id")->frame.x, 16);
    EXPECT_EQ(view_of(stage, "head:name")->frame.x, 16 + 70 - 60) << stage.listing();
    EXPECT_EQ(cell_of(stage, 1, 1)->frame.x, 16 + 70 - 60);
    // A press now lands on the column under the pointer after the scroll: x 230 is "score".
    ASSERT_TRUE(stage.press(16 + 230, 16 + 32 + 32 + 10));
    ASSERT_TRUE(stage.release(16 + 230, 16 + 32 + 32 + 10));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"selectionChange row 1", "rowPress 1 2"}));
}

// The row-number column shades with the row under the pointer.
TEST(DataTableOnStage, RowNumbersShadeWithTheHoveredRow) {
    Grid g;
    g.rows = 40;
    g.row_header = true;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    const auto number = grid_support::row_number_of(stage, 2);
    ASSERT_TRUE(number.has_value());
    // Left of the digits, clear of the row's lines.
    const float nx = float(number->frame.x) + 3;
    const float ny = float(number->frame.y) + 8;
    // The theme's muted colour at half over white; hovered, its accent.
    EXPECT_EQ(grid_colour_at(stage, nx, ny), 0xfafafau);
    ASSERT_TRUE(stage.hover(16 + 150, ny + 10));
    EXPECT_EQ(grid_colour_at(stage, nx, ny), 0xf5f5f5u);
    EXPECT_EQ(grid_colour_at(stage, nx, ny + 32), 0xfafafau);
    EXPECT_TRUE(stage.matches("data_table_row_number_hover"));
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(grid_colour_at(stage, nx, ny), 0xfafafau);
}

// A style object decoded as a script would hand it over.
parts::DataTableStyles grid_styles(const char* json) {
    kiv_core::element::json_host::JsonHost host;
    const auto value = kiv_core::element::Json::parse(json);
    auto decoded = kiv_core::element::value::from_js<parts::DataTableStyles>(kiv_core::element::JsIn{host, host.borrow(value)});
    if (!decoded) ADD_FAILURE() << decoded.error().message();
    return decoded ? *decoded : parts::DataTableStyles{};
}

// Styles and classes per part: a state part's style wins over the base part's, the host's row class
// and a column's sign class land on their elements.
TEST(DataTableOnStage, StylesAndClassesFollowTheParts) {
    Grid g;
    g.rows = 40;
    g.more = [](DataTableProps& props, const Notes&) {
        props.styles = Prop<parts::DataTableStyles>(grid_styles(
            R"({"row": {"backgroundColor": "#fef3c7"}, "rowSelected": {"backgroundColor": "#fecaca"},
                "headerCell": {"backgroundColor": "#dcfce7"}})"));
        parts::DataTableClasses classes;
        classes.entries[static_cast<size_t>(parts::DataTablePart::Cell)] = SharedString("text-[13px]");
        props.classes = Prop<parts::DataTableClasses>(classes);
    };
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    const auto spot = [](uint64_t row) { return std::pair<float, float>(16 + 215, float(16 + 32 + row * 32 + 8)); };
    EXPECT_EQ(grid_colour_at(stage, spot(2).first, spot(2).second), 0xfef3c7u);
    EXPECT_EQ(grid_colour_at(stage, 16 + 60, 16 + 4), 0xdcfce7u);
    ASSERT_TRUE(stage.press(16 + 120, spot(1).second));
    ASSERT_TRUE(stage.release(16 + 120, spot(1).second));
    EXPECT_EQ(grid_colour_at(stage, spot(1).first, spot(1).second), 0xfecacau);
    EXPECT_EQ(grid_colour_at(stage, spot(2).first, spot(2).second), 0xfef3c7u);
    EXPECT_TRUE(stage.matches("data_table_styled_parts"));
}

// Rendered cells: a button in a cell takes the press over it (the table neither selects nor
// reports it); a press beside the button is the table's.
TEST(DataTableOnStage, ARenderedCellTakesItsPressFirst) {
    Grid g;
    g.rows = 40;
    g.more = [](DataTableProps& props, const Notes& notes) {
        props.render_cell = Prop<std::optional<CellRenderer>>(CellRenderer::of([notes](const DataTableCell& cell) -> builder::ElNode {
            if (cell.key.view() != "score") return builder::Text(cell.text).into_element();
            const uint32_t row = cell.row;
            return builder::View()
                .test_id(SharedString(fmt::format("btn:{}", row)))
                .app_class(SharedString(cell.selected ? "w-[40px] h-[20px] bg-[#16a34a]" : "w-[40px] h-[20px] bg-[#f97316]"))
                .on_press([notes, row](const kiv_core::ops::PressEvent&) { notes.add(fmt::format("button {}", row)); })
                .into_element();
        }));
    };
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(row_texts(stage, 2), "2 | Item 2 |  | ");
    const auto button = view_of(stage, "btn:2");
    ASSERT_TRUE(button.has_value()) << stage.listing();
    ASSERT_TRUE(stage.click("btn:2"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"button 2"}));
    stage.clear_notes();
    // Beside the button, in the same cell, and in a plain cell.
    ASSERT_TRUE(stage.press(float(button->frame.x + 60), float(button->frame.y + 5)));
    ASSERT_TRUE(stage.release(float(button->frame.x + 60), float(button->frame.y + 5)));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"selectionChange row 2", "rowPress 2 2"}));
    EXPECT_TRUE(stage.matches("data_table_rendered_cells"));
}

// Setting and clearing `renderCell` builds the body again with the host's content or the texts.
TEST(DataTableOnStage, TheBodyFollowsTheRenderFunctionComingAndGoing) {
    Grid g;
    g.rows = 40;
    const auto render = std::make_shared<std::optional<reactive::Signal<std::optional<CellRenderer>>>>();
    g.more = [render](DataTableProps& props, const Notes&) {
        *render = reactive::Signal<std::optional<CellRenderer>>::new_(std::nullopt);
        props.render_cell = Prop<std::optional<CellRenderer>>(reactive::reactive_of<std::optional<CellRenderer>>(**render));
    };
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(row_texts(stage, 2), "2 | Item 2 | 7.4 | ");
    const auto rendered = CellRenderer::of([](const DataTableCell& cell) -> builder::ElNode {
        return builder::Text(SharedString(fmt::format("<{}>", cell.text.view()))).into_element();
    });
    ASSERT_TRUE(stage.change([render, rendered] { render->value().set(rendered); }));
    EXPECT_EQ(row_texts(stage, 2), "<2> | <Item 2> | <7.4> | <>");
    ASSERT_TRUE(stage.change([render] { render->value().set(std::nullopt); }));
    EXPECT_EQ(row_texts(stage, 2), "2 | Item 2 | 7.4 | ");
    ASSERT_TRUE(stage.press(16 + 120, 16 + 32 + 2 * 32 + 10));
    ASSERT_TRUE(stage.release(16 + 120, 16 + 32 + 2 * 32 + 10));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"selectionChange row 2", "rowPress 2 1"}));
}

// Group rows past the header's bound get no band and no element.
TEST(DataTableOnStage, GroupRowsStopAtTheirBound) {
    Grid g;
    g.rows = 40;
    g.height = 700;
    g.groups = DataTableGroups(10'000, std::vector<DataTableColumnGroup>{grid_group("All", 4)});
    WidgetStage stage(g.build(), {.width = 400, .height = 740});
    ASSERT_TRUE(stage.started());
    size_t bands = 0;
    for (const WidgetView& v : stage.views()) bands += v.test_id && v.test_id->rfind("group:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(bands, 16u);
    EXPECT_FALSE(view_of(stage, "group:16:0").has_value());
    EXPECT_EQ(view_of(stage, "head:name")->frame.y, 16 + 16 * 32);
    EXPECT_EQ(cell_of(stage, 0, 1)->frame.y, 16 + 17 * 32);
}

// Every binding of a focused table in row, column and cell modes, with looping on and off: each
// key's note, or none. Escape with nothing selected gives up focus: keys then do nothing.
TEST(DataTableOnStage, KeysMoveTheSelectionInEachMode) {
    namespace modifier = kiv_host::window::modifier;
    struct GridKey {
        uint16_t code;
        uint32_t modifiers;
        std::vector<std::string> notes;
    };
    struct GridKeyMode {
        const char* what;
        bool cells;
        bool looping;
        // Where the first press lands: a row's y and a column's x.
        float press_x;
        std::vector<GridKey> keys;
    };
    const std::vector<std::string> none;
    const GridKeyMode modes[] = {
        {"rows, then columns by tab",
         false,
         true,
         16 + 120,
         {{key::TAB, 0, {"selectionChange column 0"}},
          {key::TAB, 0, {"selectionChange column 1"}},
          {key::TAB, modifier::SHIFT, {"selectionChange column 0"}},
          {key::LEFT, 0, {"selectionChange column 3"}},
          {key::RIGHT, 0, {"selectionChange column 0"}},
          {key::END, 0, {"selectionChange column 3"}},
          {key::HOME, 0, {"selectionChange column 0"}},
          {key::DOWN, 0, {"selectionChange row 0"}},
          {key::UP, 0, {"selectionChange row 39"}},
          {key::ESCAPE, 0, {"selectionChange none"}},
          {key::ESCAPE, 0, none},
          {key::DOWN, 0, none}}},
        {"rows without looping", false, false, 16 + 120,
         {{key::HOME, 0, {"selectionChange row 0"}},
          {key::UP, 0, none},
          {key::END, 0, {"selectionChange row 39"}},
          {key::DOWN, 0, none},
          {key::PAGE_UP, 0, {"selectionChange row 33"}}}},
        {"cells", true, true, 16 + 40 + 120,
         {{key::RIGHT, 0, {"selectionChange cell 2 2"}},
          {key::END, 0, {"selectionChange cell 2 3"}},
          {key::TAB, 0, {"selectionChange cell 2 0"}},
          {key::TAB, modifier::SHIFT, {"selectionChange cell 2 3"}},
          {key::HOME, 0, {"selectionChange cell 2 0"}},
          {key::DOWN, 0, {"selectionChange cell 3 0"}},
          {key::PAGE_DOWN, 0, {"selectionChange cell 9 0"}}}},
    };
    for (const GridKeyMode& mode : modes) {
        Grid g;
        g.rows = 40;
        const bool cells = mode.cells;
        const bool looping = mode.looping;
        g.more = [cells, looping](DataTableProps& props, const Notes&) {
            props.cell_selectable = Prop<bool>(cells);
            props.loop_selection = Prop<bool>(looping);
        };
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started()) << mode.what;
        ASSERT_TRUE(stage.press(mode.press_x, 16 + 32 + 2 * 32 + 10));
        ASSERT_TRUE(stage.release(mode.press_x, 16 + 32 + 2 * 32 + 10));
        for (const GridKey& k : mode.keys) {
            stage.clear_notes();
            ASSERT_TRUE(stage.key(k.code, k.modifiers));
            EXPECT_EQ(stage.notes(), k.notes) << mode.what << ": key " << k.code;
        }
    }
}

TEST(DataTableOnStage, ModCCopiesTheSelection) {
    namespace modifier = kiv_host::window::modifier;
    Grid g;
    g.rows = 40;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.press(16 + 120, 16 + 32 + 3 * 32 + 10));
    ASSERT_TRUE(stage.release(16 + 120, 16 + 32 + 3 * 32 + 10));
    // Command is no "mod" here.
    ASSERT_TRUE(stage.key(key::C, modifier::COMMAND));
    EXPECT_EQ(grid_support::clipboard(stage), "");
    ASSERT_TRUE(stage.key(key::C, modifier::CONTROL));
    const std::string copied = grid_support::clipboard(stage);
    EXPECT_NE(copied.find("3\tItem 3\t11.1\t"), std::string::npos) << copied;
}

// Where the strip's content shows: its scroll position, negated.
std::optional<double> grid_strip_x(const WidgetStage& stage) {
    const auto views = stage.views();
    for (size_t i = 0; i + 1 < views.size(); ++i)
        if (views[i].test_id == std::optional<std::string>("data-table-scrollbar")) return views[i + 1].frame.x - views[i].frame.x;
    return std::nullopt;
}

// On a desktop the strip along the bottom shows while the scrolling columns overflow; the grid's
// sideways scroll moves it, and its own scroll moves the grid, neither echoing back.
TEST(DataTableOnStage, TheStripMirrorsTheColumnsScroll) {
    Grid g;
    g.rows = 40;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    const auto strip = view_of(stage, "data-table-scrollbar");
    ASSERT_TRUE(strip.has_value()) << stage.listing();
    EXPECT_EQ(strip->frame.y + strip->frame.height, 16 + 240);
    EXPECT_EQ(strip->frame.height, 12);
    EXPECT_EQ(grid_strip_x(stage), 0);
    const auto hit = view_of(stage, "dt-hit");
    ASSERT_TRUE(stage.app().wheel(float(hit->frame.x + 200), float(hit->frame.y + 50), -50, 0));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(view_of(stage, "head:name")->frame.x, 16 + 70 - 50);
    EXPECT_EQ(grid_strip_x(stage), -50);
    // Past the echo window, the strip's own scroll moves the grid.
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(300)));
    ASSERT_TRUE(stage.app().wheel(float(strip->frame.x + 100), float(strip->frame.y + 6), 30, 0));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(grid_strip_x(stage), -20);
    EXPECT_EQ(view_of(stage, "head:name")->frame.x, 16 + 70 - 20) << stage.listing();
    // Columns that fit need no strip.
    Grid narrow;
    narrow.rows = 40;
    narrow.more = [](DataTableProps& props, const Notes&) {
        props.columns = Prop<DataTableColumns>(DataTableColumns{grid_support::column("id", "ID", 70), grid_support::column("name", "Name", 140)});
    };
    WidgetStage fits(narrow.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(fits.started());
    EXPECT_FALSE(view_of(fits, "data-table-scrollbar").has_value());
}

// Hostile sizes mount a bounded body: rows of 1 point in a 4,000-point table mount at most 512
// rows; 10,000 fixed columns and 100,000 scrolling columns of no width at most 256 cells a region.
TEST(DataTableOnStage, MountsStayBoundedAtHostileSizes) {
    {
        Grid g;
        g.rows = 100'000;
        g.height = 4000;
        g.more = [](DataTableProps& props, const Notes&) { props.row_height = Prop<Points>(Points(1)); };
        WidgetStage stage(g.build(), {.width = 400, .height = 4040});
        ASSERT_TRUE(stage.started());
        const auto rows = mounted_rows(stage);
        EXPECT_EQ(rows.size(), 512u);
        EXPECT_EQ(rows.front(), 0u);
    }
    {
        Grid g;
        g.rows = 20;
        g.more = [](DataTableProps& props, const Notes&) {
            DataTableColumns columns;
            for (size_t i = 0; i < 10'000; ++i)
                columns.push_back(grid_support::column(fmt::format("f{}", i), "F", 20, false, ColumnFixed::Left));
            for (size_t i = 0; i < 100'000; ++i) {
                DataTableColumn c = grid_support::column(fmt::format("m{}", i), "M", 0);
                c.min_width = Points(0);
                columns.push_back(std::move(c));
            }
            props.columns = Prop<DataTableColumns>(std::move(columns));
        };
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started());
        // The cells of the first row (its top at the body's top, below the 32-point header).
        const size_t cells = grid_cells_at(stage.views(), 16 + 32).size();
        size_t heads = 0;
        for (const WidgetView& v : stage.views()) heads += v.test_id && v.test_id->rfind("head:", 0) == 0 ? 1 : 0;
        EXPECT_LE(cells, 2 * axis::MAX_MOUNTED_COLUMNS);
        EXPECT_GT(cells, 0u);
        EXPECT_LE(heads, 2 * axis::MAX_MOUNTED_COLUMNS);
    }
}

// A trackpad gesture over a point of the window: its phase (began, changed, ended) and the travel
// of this step, toward the end of the content positive.
bool grid_trackpad(WidgetStage& stage, float x, float y, kiv_host::window::Phase phase, double dx, double dy) {
    kiv_host::window::Event e;
    e.type = kiv_host::window::EventType::ScrollWheel;
    e.location = {x, y};
    e.delta_x = -dx;
    e.delta_y = -dy;
    e.precise_deltas = true;
    e.phase = phase;
    // A gesture in progress keeps its scroller awake, so the stage never falls quiet while it is
    // held: the clock's step and the event each run their frames without asking for quiet.
    (void)stage.app().advance(kiv_core::time::Duration::from_millis(16));
    (void)stage.app().send(e);
    return true;
}

// Where a scroller's content stands: its first child's top less its own (negative once scrolled).
std::optional<double> grid_content_y(const WidgetStage& stage, std::string_view scroller) {
    const auto views = stage.views();
    for (size_t i = 0; i + 1 < views.size(); ++i)
        if (views[i].test_id == std::optional<std::string>(scroller)) return views[i + 1].frame.y - views[i].frame.y;
    return std::nullopt;
}

constexpr std::optional<kiv_core::platform::OsKind> WEB = kiv_core::platform::OsKind::Web;
constexpr std::optional<kiv_core::platform::Idiom> DESKTOP = kiv_core::platform::Idiom::Desktop;

// On a web desktop, rows longer than a native scroller holds (200,000 rows of 32 points are
// 6,400,000 points) get the table's own bar along the right edge, standing for the whole range; it
// is not drawn for shorter tables, on other desktops, or when the rows' bar is turned off.
TEST(DataTableOnStage, TheProportionalBarStandsForRowsTooLongForTheNativeScroller) {
    struct BarCase {
        const char* what;
        size_t rows;
        bool web;
        std::optional<bool> vertical;
        bool shown;
    };
    const BarCase cases[] = {
        {"a long table on a web desktop", 200'000, true, std::nullopt, true},
        {"a short table on a web desktop", 1'000, true, std::nullopt, false},
        {"a long table on the Linux desktop", 200'000, false, std::nullopt, false},
        {"the rows' bar turned off", 200'000, true, false, false},
    };
    for (const BarCase& c : cases) {
        Grid g;
        g.rows = c.rows;
        const auto vertical = c.vertical;
        g.more = [vertical](DataTableProps& props, const Notes&) {
            props.vertical_scrollbar = Prop<std::optional<bool>>(vertical);
        };
        WidgetStageOptions options{.width = 400, .height = 280};
        if (c.web) {
            options.os = WEB;
            options.idiom = DESKTOP;
        }
        WidgetStage stage(g.build(), options);
        ASSERT_TRUE(stage.started()) << c.what;
        const auto bar = view_of(stage, "data-table-proportional-scrollbar");
        ASSERT_EQ(bar.has_value(), c.shown) << c.what;
        if (!bar) continue;
        // Along the right edge below the header, 12 points wide.
        EXPECT_EQ(bar->frame.x + bar->frame.width, 16 + 360) << c.what;
        EXPECT_EQ(bar->frame.y, 16 + 32) << c.what;
        EXPECT_EQ(bar->frame.width, 12) << c.what;
        // Three lines of the wheel over the bar move the table three rows.
        ASSERT_TRUE(stage.app().wheel(float(bar->frame.x + 6), float(bar->frame.y + 40), 0, -3, false));
        ASSERT_TRUE(stage.app().settle());
        EXPECT_EQ(grid_support::shown_rows(stage).at(3), 16 + 32) << c.what;
        // The bar follows the table: a wheel over the rows moves its thumb by the projected share.
        const auto hit = view_of(stage, "dt-hit");
        ASSERT_TRUE(stage.app().wheel(float(hit->frame.x + 100), float(hit->frame.y + 100), 0, -32 * 97));
        ASSERT_TRUE(stage.app().settle());
        EXPECT_EQ(grid_support::shown_rows(stage).at(100), 16 + 32) << c.what;
        const auto moved = grid_content_y(stage, "data-table-proportional-scrollbar");
        ASSERT_TRUE(moved.has_value());
        // 3,200 content points of 6,399,792 over a native range of 2,999,792.
        EXPECT_NEAR(-*moved, 3200.0 * 2'999'792 / 6'399'792, 1.0) << c.what;
    }
}

// On a web desktop a drag of the rows' scroller reads its position against where it began, so the
// rest of the scroller's travel covers the rest of the table, while a mouse wheel moves the rows
// point for point from where they rest; when the drag ends the rows stay where they are. 640 native
// points are 20 rows point for point, or about 1,365 content points (row 42) spread over the whole
// range. The Linux desktop maps its scroller uniformly, but the table takes the travel of a wheel
// or a trackpad in content points itself: 20 rows either way.
TEST(DataTableOnStage, OnAWebDesktopADragOfTheRowsCoversTheWholeRange) {
    struct DragCase {
        const char* what;
        bool web;
        bool trackpad;
        uint64_t top;
    };
    const DragCase cases[] = {
        {"a drag on a web desktop", true, true, 42},
        {"a wheel on a web desktop", true, false, 20},
        {"a drag on the Linux desktop", false, true, 20},
        {"a wheel on the Linux desktop", false, false, 20},
    };
    for (const DragCase& c : cases) {
        Grid g;
        g.rows = 200'000;
        WidgetStageOptions options{.width = 400, .height = 280};
        if (c.web) {
            options.os = WEB;
            options.idiom = DESKTOP;
        }
        WidgetStage stage(g.build(), options);
        ASSERT_TRUE(stage.started()) << c.what;
        const auto hit = view_of(stage, "dt-hit");
        const float x = float(hit->frame.x + 100);
        const float y = float(hit->frame.y + 100);
        using kiv_host::window::Phase;
        if (c.trackpad) {
            ASSERT_TRUE(grid_trackpad(stage, x, y, Phase::Began, 0, 0));
            for (int i = 0; i < 4; ++i) ASSERT_TRUE(grid_trackpad(stage, x, y, Phase::Changed, 0, 160));
        } else {
            ASSERT_TRUE(stage.app().wheel(x, y, 0, -640));
            ASSERT_TRUE(stage.app().settle());
        }
        const auto top_row = [&stage]() -> std::optional<std::pair<uint64_t, double>> {
            for (const auto& [row, at] : grid_support::shown_rows(stage))
                if (at <= 16 + 32 && at + 32 > 16 + 32) return std::pair(row, at);
            return std::nullopt;
        };
        const auto during = top_row();
        ASSERT_TRUE(during.has_value()) << c.what;
        EXPECT_EQ(during->first, c.top) << c.what;
        if (!c.trackpad) continue;
        ASSERT_TRUE(grid_trackpad(stage, x, y, Phase::Ended, 0, 0));
        ASSERT_TRUE(stage.app().settle()) << c.what;
        // The release rests the rows where they were.
        EXPECT_EQ(top_row(), during) << c.what;
    }
}

// `bounces` reaches both scrollers: pulled past the top, the rows rubber-band only while it is on.
TEST(DataTableOnStage, BouncesLetsTheRowsRubberBand) {
    for (const bool bounces : {true, false}) {
        Grid g;
        g.rows = 1'000;
        g.more = [bounces](DataTableProps& props, const Notes&) { props.bounces = Prop<bool>(bounces); };
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started());
        const auto hit = view_of(stage, "dt-hit");
        const float x = float(hit->frame.x + 100);
        const float y = float(hit->frame.y + 100);
        using kiv_host::window::Phase;
        ASSERT_TRUE(grid_trackpad(stage, x, y, Phase::Began, 0, 0));
        ASSERT_TRUE(grid_trackpad(stage, x, y, Phase::Changed, 0, -100));
        stage.app().frames(4);
        const auto pulled = grid_content_y(stage, "dt-hit");
        ASSERT_TRUE(pulled.has_value());
        if (bounces)
            EXPECT_GT(*pulled, 0) << "the content follows the pull";
        else
            EXPECT_EQ(*pulled, 0) << "the content stays at the top";
        ASSERT_TRUE(grid_trackpad(stage, x, y, Phase::Ended, 0, 0));
        ASSERT_TRUE(stage.app().settle());
        EXPECT_EQ(grid_content_y(stage, "dt-hit"), 0.0);
    }
}

// A table filling the window follows the window's size: more rows mount as it grows taller, and
// the strip comes and goes as the scrolling columns stop or start fitting.
TEST(DataTableOnStage, AWindowResizeRewindowsTheTable) {
    Grid g;
    g.rows = 1'000;
    g.size = "self-stretch flex-1";
    g.note_visible = true;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    // 368 points wide: the four columns (480 points) overflow.
    EXPECT_TRUE(view_of(stage, "data-table-scrollbar").has_value());
    const uint64_t short_last = mounted_rows(stage).back();
    stage.clear_notes();
    ASSERT_TRUE(stage.app().resize(600, 680));
    // 568 points wide: every column fits, so no strip; 648 - 32 points of body show 20 rows.
    EXPECT_FALSE(view_of(stage, "data-table-scrollbar").has_value()) << stage.listing();
    EXPECT_GT(mounted_rows(stage).back(), short_last);
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"visibleRows 0-20"}));
    stage.clear_notes();
    ASSERT_TRUE(stage.app().resize(400, 280));
    EXPECT_TRUE(view_of(stage, "data-table-scrollbar").has_value());
    EXPECT_EQ(mounted_rows(stage).back(), short_last);
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"visibleRows 0-7"}));
}

// Pictures of the selections with a column fixed at the right: a column selected by its title
// (cells of the column and the title shaded), and a cell.
TEST(DataTableOnStage, PicturesOfColumnAndCellSelectionsWithARightFixedColumn) {
    struct ShotCase {
        const char* reference;
        bool cells;
        float y;
    };
    for (const ShotCase& c : {ShotCase{"data_table_right_fixed_column_selected", false, 16 + 16},
                              ShotCase{"data_table_right_fixed_cell_selected", true, 16 + 32 + 2 * 32 + 10}}) {
        Grid g;
        g.rows = 40;
        g.stripe = true;
        g.row_header = true;
        const bool cells = c.cells;
        g.more = [cells](DataTableProps& props, const Notes&) {
            props.cell_selectable = Prop<bool>(cells);
            props.columns = Prop<DataTableColumns>(DataTableColumns{
                grid_support::column("id", "ID", 70, true, ColumnFixed::None, DataTableAlign::End),
                grid_support::column("name", "Name", 140, true), grid_support::column("note", "Note", 160),
                grid_support::column("score", "Score", 80, false, ColumnFixed::Right, DataTableAlign::End)});
        };
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started()) << c.reference;
        const auto name = view_of(stage, "head:name");
        ASSERT_TRUE(name.has_value());
        const float x = float(name->frame.x + 30);
        ASSERT_TRUE(stage.press(x, c.y));
        ASSERT_TRUE(stage.release(x, c.y));
        // The fixed column stands at the table's right edge.
        const auto score = view_of(stage, "head:score");
        ASSERT_TRUE(score.has_value());
        EXPECT_EQ(score->frame.x + score->frame.width, 16 + 360) << c.reference;
        EXPECT_EQ(view_of(stage, "head:name")->access.state.selected, !c.cells) << c.reference;
        EXPECT_TRUE(stage.matches(c.reference));
    }
}

TEST(DataTableOnStage, PictureOfTheEmptyTable) {
    Grid g;
    g.rows = 0;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(mounted_rows(stage).empty());
    EXPECT_TRUE(view_of(stage, "dt-empty").has_value());
    EXPECT_TRUE(stage.matches("data_table_empty"));
}

}  // namespace
}  // namespace kiv_base::data_table
