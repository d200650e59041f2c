// Pictures of the data table on the widget stage: a column sorted descending beside an unsorted
// one, the glyph sort marks of a character-cell host, and the context menu's target (a row, a cell)
// beside a selection.

#include "kiv-base/tests/data_table_grid_support.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/platform/os.h"
#include "kiv-host/canvas/image.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::data_table::pictures_test {
namespace {

using grid_support::Grid;
using grid_support::WidgetStage;
using grid_support::WidgetView;
using kiv_core::element::prop::Prop;

// The two chevrons of a column's sort mark: whether each tells assistive software it is the active
// direction ("ascending descending", "ascending", "descending" or "").
std::string active_marks(const WidgetStage& stage, const std::string& key) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].test_id != std::optional<std::string>("sort:" + key)) continue;
        // The button, its 12-point box, then the ascending and the descending chevron.
        std::vector<const WidgetView*> marks;
        for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k)
            if (views[k].depth == views[i].depth + 2) marks.push_back(&views[k]);
        if (marks.size() != 2) return "(not two marks)";
        std::string out;
        if (marks[0]->access.state.selected) out += "ascending";
        if (marks[1]->access.state.selected) out += out.empty() ? "descending" : " descending";
        return out;
    }
    return "(no mark)";
}

// Both chevrons are always drawn; the sorted column's title is shaded as sorted and only its
// descending chevron is the active one.
TEST(DataTablePictures, AColumnSortedDescendingBesideAnUnsortedOne) {
    Grid g;
    WidgetStage stage(g.build(), {.width = 400, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("sort:name"));
    EXPECT_EQ(active_marks(stage, "name"), "ascending");
    ASSERT_TRUE(stage.click("sort:name"));
    EXPECT_EQ(stage.notes(),
              (std::vector<std::string>{"sortChange name ascending", "sortChange name descending"}));
    EXPECT_EQ(active_marks(stage, "name"), "descending");
    EXPECT_EQ(active_marks(stage, "id"), "");
    EXPECT_TRUE(stage.matches("data_table_sorted_descending"));
}

// A character-cell host: one-line rows, "▼" on the column sorted descending, "↕" on the sortable
// columns beside it, a selected row.
TEST(DataTablePictures, GlyphSortMarksOfACharacterCellHost) {
    Grid g;
    g.columns = DataTableColumns{
        grid_support::column("id", "ID", 60, true, ColumnFixed::None, DataTableAlign::End),
        grid_support::column("name", "Name", 120, true),
        grid_support::column("score", "Score", 100, true, ColumnFixed::None, DataTableAlign::End),
    };
    WidgetStage stage(g.build(), {.width = 400, .height = 280, .idiom = kiv_core::platform::Idiom::Terminal});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("sort:name"));
    ASSERT_TRUE(stage.click("sort:name"));
    const auto rows = grid_support::shown_rows(stage);
    ASSERT_TRUE(rows.count(3));
    const auto cell = grid_support::cell_of(stage, 3, "name");
    ASSERT_TRUE(cell.has_value());
    ASSERT_TRUE(stage.press(float(cell->frame.x + 60), float(cell->frame.y + cell->frame.height / 2)));
    ASSERT_TRUE(stage.release(float(cell->frame.x + 60), float(cell->frame.y + cell->frame.height / 2)));
    EXPECT_EQ(stage.notes(),
              (std::vector<std::string>{"sortChange name ascending", "sortChange name descending",
                                        "selectionChange row 3", "rowPress 3 1"}));
    EXPECT_TRUE(stage.matches("data_table_terminal_sort_marks"));
}

// The colour of the window at a point (red in the high byte, no alpha).
uint32_t colour_at(WidgetStage& stage, float x, float y) {
    const auto shot = stage.screenshot();
    const double scale = shot->scale() > 0 ? shot->scale() : 1.0;
    return kiv_host::canvas::unpremultiply_argb(shot->pixel(int(x * scale), int(y * scale))) >> 8;
}

// A blank spot of a row in "name" (x 86 to 226), right of its text and clear of the lines, while the
// rows are not scrolled; and one of "note" in the same row.
constexpr float SPOT_X = 16 + 190;
constexpr float NOTE_X = 16 + 350;
constexpr float spot_y(uint32_t row) { return float(16 + 32 + row * 32 + 8); }

// A right click makes what is under it the context menu's target, shaded apart from the selection:
// the whole row where cells are not selected, the one cell where they are. A title's target shades
// neither, and the next left press clears the target.
TEST(DataTablePictures, TheContextMenusTargetShowsBesideTheSelection) {
    struct MenuCase {
        const char* reference;
        bool cells;
    };
    for (const MenuCase& c :
         {MenuCase{"data_table_menu_target_row", false}, MenuCase{"data_table_menu_target_cell", true}}) {
        Grid g;
        g.stripe = true;
        const bool cells = c.cells;
        g.more = [cells](DataTableProps& props) {
            props.cell_selectable = Prop<bool>(cells);
            props.row_header = Prop<std::optional<bool>>(false);
        };
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started()) << c.reference;
        const uint32_t plain = colour_at(stage, SPOT_X, spot_y(4));
        ASSERT_TRUE(stage.press(16 + 120, spot_y(2) + 4));
        ASSERT_TRUE(stage.release(16 + 120, spot_y(2) + 4));
        const uint32_t selected = colour_at(stage, SPOT_X, spot_y(2));
        ASSERT_TRUE(grid_support::right_click(stage, 16 + 120, spot_y(4) + 4));
        // The pointer's own shade would hide the target's.
        ASSERT_TRUE(stage.leave());
        EXPECT_EQ(stage.notes(),
                  (std::vector<std::string>{c.cells ? "selectionChange cell 2 1" : "selectionChange row 2",
                                            "rowPress 2 1", "contextMenu 4 1 at 136,188"}))
            << c.reference;
        const uint32_t target = colour_at(stage, SPOT_X, spot_y(4));
        EXPECT_NE(target, plain) << c.reference;
        EXPECT_NE(target, selected) << c.reference;
        // The rest of the row shades with the target only where the target is the row.
        EXPECT_EQ(colour_at(stage, NOTE_X, spot_y(4)) == target, !c.cells) << c.reference;
        EXPECT_TRUE(stage.matches(c.reference));
        // A title as the target: no row or cell is shaded for it.
        stage.clear_notes();
        ASSERT_TRUE(grid_support::right_click(stage, 16 + 120, 16 + 16));
        ASSERT_TRUE(stage.leave());
        EXPECT_EQ(colour_at(stage, SPOT_X, spot_y(4)), plain) << c.reference;
        ASSERT_TRUE(grid_support::right_click(stage, 16 + 120, spot_y(4) + 4));
        ASSERT_TRUE(stage.leave());
        EXPECT_EQ(colour_at(stage, SPOT_X, spot_y(4)), target) << c.reference;
        // A press elsewhere clears the target.
        ASSERT_TRUE(stage.press(16 + 120, spot_y(3) + 4));
        ASSERT_TRUE(stage.release(16 + 120, spot_y(3) + 4));
        ASSERT_TRUE(stage.leave());
        EXPECT_EQ(colour_at(stage, SPOT_X, spot_y(4)), plain) << c.reference;
    }
}

// Calls the mounted table's method `name` with `args` as its ref's caller does: its own argument
// decoding, then the instance's call. False when it refused or failed.
bool table_call(WidgetStage& stage, std::string_view name, std::vector<kiv_core::element::Json> args) {
    bool called = false;
    const bool ran = stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        kiv_core::element::JsonHost host(std::move(args));
        for (auto& [id, inst] : core.comps().instances) {
            if (!inst || !inst->spec || inst->spec->type_name != DataTable::TYPE_NAME) continue;
            auto* native = std::get_if<kiv_core::core::components::inner::Native>(&inst->inner);
            if (!native || !native->instance) continue;
            for (const auto& m : inst->spec->methods) {
                if (m.name != name) continue;
                auto op = m.call(host);
                if (!op) return;
                auto result = native->instance->call(std::move(*op));
                called = result && *result;
            }
        }
    });
    return ran && called && stage.app().settle();
}

// The width of a text in the table's font, as the layout measures it.
float text_width(WidgetStage& stage, const std::string& text) {
    float width = 0;
    EXPECT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        width = kiv_core::element::ambient::measure_text("14px system-ui", text);
    }));
    return width;
}

// Row numbers of six to ten digits show whole: the row-number column holds the largest number of
// the table with the cell's padding on either side. The picture: the last row, 1,000,000, of a table
// of a million rows, whose seven digits once lost the first.
TEST(DataTablePictures, RowNumbersShowEveryDigit) {
    const struct {
        uint32_t rows;
        uint32_t row;
        const char* reference;
    } cases[] = {
        {100'000, 99'999, nullptr},
        {1'000'000, 999'999, "data_table_row_1000000"},
        {4'294'967'295u, 999'999, nullptr},
        {4'294'967'295u, 4'294'967'294u, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row + 1);
        Grid g;
        g.rows = 1'000;
        const uint32_t rows = c.rows;
        g.more = [rows](DataTableProps& props) {
            props.row_count = Prop<std::optional<uint32_t>>(rows);
            props.row_header = Prop<std::optional<bool>>(true);
        };
        WidgetStage stage(g.build(), {.width = 400, .height = 280});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(table_call(stage, "scrollToRow", {kiv_core::element::Json(c.row)}));
        const auto number = grid_support::row_number_of(stage, c.row);
        ASSERT_TRUE(number) << stage.listing();
        const std::string digits = fmt::format("{}", uint64_t{c.row} + 1);
        const auto views = stage.views();
        std::optional<WidgetView> text;
        for (const WidgetView& v : views)
            if (v.text == digits && v.frame.y >= number->frame.y && v.frame.y < number->frame.y + number->frame.height) text = v;
        ASSERT_TRUE(text) << stage.listing();
        EXPECT_GE(text->frame.width + 0.5, text_width(stage, digits)) << "the number is laid out whole\n" << stage.listing();
        EXPECT_GE(text->frame.x + 0.5, number->frame.x + 8) << "inside the cell's padding";
        EXPECT_LE(text->frame.x + text->frame.width, number->frame.x + number->frame.width - 8 + 0.5);
        if (c.reference) {
            EXPECT_TRUE(stage.matches(c.reference));
        }
    }
}

}  // namespace
}  // namespace kiv_base::data_table::pictures_test
