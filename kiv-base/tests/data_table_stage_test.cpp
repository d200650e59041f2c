// The data table as a user meets it on the widget stage (the real driver on its engine thread, the
// headless host): of 100,000 rows only the window near the view is mounted, the wheel moves that
// window, a press on a sort mark proposes the next sort (the owner writes it back and the mark
// follows), presses and keys select rows, and pictures of the grid with a fixed column and row
// numbers, of a selection with stripes, and of the empty state.

#include "kiv-base/data_table/data_table.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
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
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;

DataTableColumn grid_column(std::string key, std::string title, float width, bool sortable = false,
                            ColumnFixed fixed = ColumnFixed::None, DataTableAlign align = DataTableAlign::Start) {
    DataTableColumn c;
    c.key = SharedString(key);
    c.title = SharedString(title);
    c.width = kiv_core::geometry::Points(width);
    c.sortable = sortable;
    c.fixed = fixed;
    c.align = align;
    return c;
}

// `rows` rows of "id" (the row number), "name" ("Item {n}") and "score" ((n * 37) % 1000 / 10).
data::DataTableRows grid_rows(size_t rows) {
    data::DataTableRows out(rows);
    // Made before any is held: making a column may move the others.
    for (const char* k : {"id", "name", "score"}) (void)out.named_column(k);
    auto& id = out.named_column("id");
    auto& name = out.named_column("name");
    auto& score = out.named_column("score");
    for (size_t i = 0; i < rows; ++i) {
        id[i] = data::Cell::number(double(i));
        name[i] = data::Cell::text_of(SharedString(fmt::format("Item {}", i)));
        score[i] = data::Cell::number(double((i * 37) % 1000) / 10.0);
    }
    return out;
}

std::string sort_line(const std::optional<DataTableSort>& sort) {
    if (!sort) return "none";
    return fmt::format("{} {}", sort->key.view(), direction_word(sort->direction));
}

std::string grid_event_line(const DataTableEvent& e) {
    switch (e.kind) {
    case DataTableEvent::Kind::SortChange: return "sortChange " + sort_line(e.sort);
    case DataTableEvent::Kind::SelectionChange:
        if (!e.target) return "selectionChange none";
        return fmt::format("selectionChange {}", e.target->row ? fmt::format("row {}", *e.target->row) : "column");
    case DataTableEvent::Kind::RowPress:
        return fmt::format("rowPress {} {}", e.press.row, e.press.column ? fmt::format("{}", *e.press.column) : "-");
    case DataTableEvent::Kind::VisibleRowsChange: return fmt::format("visibleRows {}-{}", e.range.start, e.range.end);
    default: return std::string(e.name());
    }
}

// A table 360 points wide and `height` tall; the owner writes a proposed sort back into `sort`.
struct Grid {
    size_t rows = 100'000;
    float height = 240;
    bool stripe = false;
    bool fixed_first = false;
    std::optional<bool> row_header;
    bool note_visible = false;
    std::shared_ptr<std::optional<reactive::Signal<std::optional<DataTableSort>>>> sort =
        std::make_shared<std::optional<reactive::Signal<std::optional<DataTableSort>>>>();

    WidgetStage::Build build() const {
        const Grid self = *this;
        return [self](const Notes& notes) {
            *self.sort = reactive::Signal<std::optional<DataTableSort>>::new_(std::nullopt);
            const auto sort = **self.sort;
            DataTableProps props = DataTableProps::initial();
            props.columns = Prop<DataTableColumns>(DataTableColumns{
                grid_column("id", "ID", 70, true, self.fixed_first ? ColumnFixed::Left : ColumnFixed::None,
                            DataTableAlign::End),
                grid_column("name", "Name", 140, true), grid_column("score", "Score", 110, false, ColumnFixed::None,
                                                                    DataTableAlign::End),
                grid_column("note", "Note", 160)});
            props.data = Prop<data::DataTableRows>(grid_rows(self.rows));
            props.sort = Prop<std::optional<DataTableSort>>(reactive::reactive_of<std::optional<DataTableSort>>(sort));
            props.stripe = Prop<bool>(self.stripe);
            props.row_header = Prop<std::optional<bool>>(self.row_header);
            props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Stock"));
            const bool note_visible = self.note_visible;
            return ComponentElement<DataTable>(std::move(props))
                .app_class(SharedString(fmt::format("w-[360px] h-[{}px]", self.height)))
                .on_event(builder::Listener<DataTableEvent>::of_event([notes, sort, note_visible](const DataTableEvent& e) {
                    if (e.kind == DataTableEvent::Kind::VisibleColumnsChange) return;
                    if (e.kind == DataTableEvent::Kind::VisibleRowsChange && !note_visible) return;
                    notes.add(grid_event_line(e));
                    if (e.kind == DataTableEvent::Kind::SortChange) sort.set(e.sort);
                }))
                .into_element();
        };
    }
};

// The rows mounted, by their test ids' row numbers ("row:{n}:{region}"), each once.
std::vector<uint64_t> mounted_rows(const WidgetStage& stage) {
    std::set<uint64_t> rows;
    for (const WidgetView& v : stage.views()) {
        if (!v.test_id || v.test_id->rfind("row:", 0) != 0) continue;
        rows.insert(std::stoull(v.test_id->substr(4)));
    }
    return {rows.begin(), rows.end()};
}

// The texts of the cells of one row, left to right as shown.
std::string row_texts(const WidgetStage& stage, uint64_t row) {
    std::vector<std::pair<double, std::string>> cells;
    const std::string prefix = fmt::format("cell:{}:", row);
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (!views[i].test_id || views[i].test_id->rfind(prefix, 0) != 0) continue;
        std::string text;
        for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k) text += views[k].text;
        cells.emplace_back(views[i].frame.x, text);
    }
    std::sort(cells.begin(), cells.end());
    std::string out;
    for (const auto& [x, t] : cells) out += (out.empty() ? "" : " | ") + t;
    return out;
}

size_t mounted_cells(const WidgetStage& stage) {
    size_t n = 0;
    for (const WidgetView& v : stage.views())
        if (v.test_id && v.test_id->rfind("cell:", 0) == 0) ++n;
    return n;
}

std::optional<WidgetView> view_of(const WidgetStage& stage, std::string_view id) { return stage.view(id); }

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
    const auto first = view_of(stage, "cell:0:1");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->frame.y, 16 + 32);
    // The first report goes out before the first layout (nothing in view), then the rows in view.
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"visibleRows 0-0", "visibleRows 0-7"}));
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
    ASSERT_TRUE(stage.tab());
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
    EXPECT_TRUE(view_of(stage, "rownum:0").has_value());
    EXPECT_TRUE(stage.matches("data_table_fixed_sorted_selected"));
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
