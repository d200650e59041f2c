// The rows of a list laid out by whole commits: each row across its column (the header and footer
// across the content), placed by its list, with the frames of what it holds sent as it is laid out.
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;
namespace lp = ops::prop;
using ops::Tag;

// A list of a given size in a fresh core, with cells made the way the script side makes them.
struct ListRig {
    static constexpr uint32_t LIST = 2;
    kt::CoreHarness h{400, 600};
    uint32_t next_id = 100;

    core::list::ListState& model() { return *h.node(LIST).list()->model; }

    void make_list(float width, float height) {
        h.create(LIST, Tag::List);
        h.style(LIST, kt::CoreHarness::sized(width, height));
        h.insert(1, LIST);
    }

    // A cell in the list's slot, holding one box of the given height and no width of its own: the
    // cell's width comes from its column. Answers the box's id.
    uint32_t add_cell(ops::ListSlot slot, float height, std::optional<uint32_t> row) {
        const uint32_t cell = next_id++;
        const uint32_t box = next_id++;
        h.create(cell, Tag::Cell);
        h.insert(LIST, cell);
        h.prop(cell, lp::Slot{slot});
        h.create(box);
        style::Style s;
        s.layout.size.height = kiv_layout::Length::points(height);
        h.style(box, s);
        h.insert(cell, box);
        if (row) h.prop(cell, lp::CellIndex{*row});
        return box;
    }

    // Gives every slot that wants a row a cell showing it; answers the boxes by row.
    std::map<uint32_t, uint32_t> show_rows(float height) {
        std::map<uint32_t, uint32_t> boxes;
        const auto slots = model().slots;
        for (uint32_t i = 0; i < slots.size(); ++i) {
            if (!slots[i].wanted || slots[i].node != core::list::NO_NODE) continue;
            boxes[*slots[i].wanted] = add_cell(ops::ListSlot{ops::ListSlot::Kind::Item, i}, height, *slots[i].wanted);
        }
        h.commit();
        return boxes;
    }

    const std::array<float, 4>& frame(uint32_t id) { return h.node(id).last_frame; }
    const std::array<float, 4>& cell_frame(uint32_t box) { return h.core.node(h.node(box).parent).last_frame; }
};

TEST(ListColumns, RowsAreLaidOutAcrossTheirColumnAndPlacedByTheirList) {
    struct Case {
        const char* name;
        uint32_t columns;
        ops::ListContentStyle content;
        std::vector<float> x;  // cell x by column
        float width;           // column width
    };
    const Case cases[] = {
        {"one column", 1, {}, {0}, 300},
        {"three columns", 3, {}, {0, 100, 200}, 100},
        {"padding and gap", 3, {0, 5, 0, 5, 0, 5}, {5, 5 + 5 + 280.0f / 3, 5 + 2 * (5 + 280.0f / 3)}, 280.0f / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListRig run;
        run.make_list(300, 500);
        run.h.prop(ListRig::LIST, lp::NumColumns{c.columns});
        run.h.prop(ListRig::LIST, lp::ContentStyle{c.content});
        run.h.prop(ListRig::LIST, lp::Count{6});
        run.h.commit();
        auto boxes = run.show_rows(40);
        ASSERT_EQ(boxes.size(), 6u);
        for (auto [row, box] : boxes) {
            const auto& cell = run.cell_frame(box);
            EXPECT_NEAR(cell[0], c.x[row % c.columns], 0.01f) << "row " << row;
            EXPECT_NEAR(cell[2], c.width, 0.01f) << "row " << row;
            EXPECT_EQ(cell[3], 40.0f) << "row " << row;
            // What the row holds was laid out across the column and framed inside the cell.
            const auto& inner = run.frame(box);
            EXPECT_EQ(inner[0], 0.0f);
            EXPECT_EQ(inner[1], 0.0f);
            EXPECT_NEAR(inner[2], c.width, 1.0f) << "row " << row;
            EXPECT_EQ(inner[3], 40.0f);
        }
        // Rows of one line share their line; lines follow each other.
        EXPECT_EQ(run.cell_frame(boxes[c.columns])[1], 40.0f);
    }
}

TEST(ListColumns, TheHeaderSpansTheColumnsInsideTheContentPadding) {
    ListRig r;
    r.make_list(300, 500);
    r.h.prop(ListRig::LIST, lp::NumColumns{2});
    r.h.prop(ListRig::LIST, lp::ContentStyle{{0, 10, 0, 10, 0, 0}});
    r.h.prop(ListRig::LIST, lp::Count{2});
    r.h.commit();
    const uint32_t header = r.add_cell(ops::ListSlot{ops::ListSlot::Kind::Header, 0}, 30, std::nullopt);
    auto boxes = r.show_rows(20);
    EXPECT_EQ(r.cell_frame(header)[0], 10.0f);
    EXPECT_EQ(r.cell_frame(header)[2], 280.0f);
    EXPECT_EQ(r.frame(header)[2], 280.0f);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(r.cell_frame(boxes[0])[1], 30.0f) << "the rows start below the header";
    EXPECT_EQ(r.cell_frame(boxes[1])[0], 150.0f);
    EXPECT_EQ(r.frame(boxes[1])[2], 140.0f);
}

TEST(ListColumns, ANewColumnCountLaysTheRowsOutAgain) {
    ListRig r;
    r.make_list(300, 500);
    r.h.prop(ListRig::LIST, lp::Count{4});
    r.h.commit();
    auto boxes = r.show_rows(40);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(r.frame(boxes[0])[2], 300.0f);
    r.h.prop(ListRig::LIST, lp::NumColumns{2});
    r.h.commit();
    r.h.commit();
    EXPECT_EQ(r.frame(boxes[0])[2], 150.0f);
    EXPECT_EQ(r.cell_frame(boxes[1])[0], 150.0f);
    // An unchanged list lays nothing out again: its rows send no frames.
    r.h.sink.clear();
    r.h.node(ListRig::LIST).list()->model->dirty = true;
    EXPECT_EQ(r.h.commit({"Frame"}), "");
}

}  // namespace
}  // namespace kiv_core
