// The per-commit update of a list node against a real core: measurement shifts, scroll commands,
// triggers and events, free cells and the order of scroll-by against content size.
#include "kiv-core/core/lists/list_update.h"

#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;
namespace lp = ops::prop;
using ops::Tag;

struct ListUpdate : ::testing::Test {
    static constexpr uint32_t LIST = 2;
    kt::CoreHarness h;
    uint32_t next_cell = 100;

    core::list::ListState& model() { return *h.node(LIST).list()->model; }
    core::Key list_key() { return h.key(LIST); }

    void SetUp() override {
        h.create(LIST, Tag::List);
        h.style(LIST, kt::CoreHarness::sized(300, 500));
        h.insert(1, LIST);
    }

    void count(uint32_t rows) { h.prop(LIST, lp::Count{rows}); }

    // Every slot that wants a row gets a cell (made on first use) showing that row at `height`;
    // the commit lays the cells out across the list and the list measures them. A new cell joins
    // the list before it is given its slot, or, with `slot_first`, after (as script lists do).
    void show_rows(const std::function<float(uint32_t)>& height, bool slot_first = false) {
        auto& slots = model().slots;
        for (uint32_t i = 0; i < slots.size(); ++i) {
            if (!slots[i].wanted) continue;
            uint32_t row = *slots[i].wanted;
            uint32_t id;
            if (slots[i].node == core::list::NO_NODE) {
                id = next_cell;
                next_cell += 2;
                h.create(id, Tag::Cell);
                if (slot_first) h.prop(id, lp::Slot{ops::ListSlot{ops::ListSlot::Kind::Item, i}});
                h.insert(LIST, id);
                if (!slot_first) h.prop(id, lp::Slot{ops::ListSlot{ops::ListSlot::Kind::Item, i}});
            } else {
                id = h.core.node(slots[i].node).id;
            }
            // Cells keep their height however many the list holds.
            style::Style cell_style = kt::CoreHarness::sized(300, height(row));
            cell_style.layout.flex_shrink = 0;
            h.style(id, cell_style);
            h.prop(id, lp::CellIndex{row});
        }
        h.commit();
    }

    void update(bool force = true) { h.core.update_list(list_key(), force, nullptr); }

    // The list's scroll-bys of the last commit's batch.
    std::vector<mount::item::ScrollBy> scroll_bys() {
        std::vector<mount::item::ScrollBy> out;
        for (const auto& item : h.sink.last().items)
            if (auto* by = std::get_if<mount::item::ScrollBy>(&item); by && by->id == LIST) out.push_back(*by);
        return out;
    }

    // Rows 0..11 at 30 (even) and 40 (odd) points tall stand one under the other across the list.
    void expect_stacked() {
        float y = 0;
        for (uint32_t row = 0; row < 12; ++row) {
            const float tall = row % 2 ? 40.0f : 30.0f;
            ASSERT_TRUE(model().row_slots.count(row)) << row;
            const auto& slot = model().slots[model().row_slots.at(row)];
            ASSERT_NE(slot.node, core::list::NO_NODE) << row;
            EXPECT_EQ(slot.rendered, row);
            EXPECT_EQ(h.core.node(slot.node).last_frame, (std::array<float, 4>{0, y, 300, tall})) << row;
            y += tall;
        }
    }

    float frame_y(uint32_t row) {
        auto slot = model().row_slots.at(row);
        return h.core.node(model().slots[slot].node).last_frame[1];
    }
};

TEST_F(ListUpdate, RowsAboveThatGrowWhenMeasuredKeepTheViewStill) {
    count(200);
    h.commit();
    model().offset = 5000;  // row 100 at the view's start
    update();
    ASSERT_TRUE(model().row_slots.count(90));
    // Rows 90..99 (above the view) turn out 80 tall instead of the estimated 50: the commit that
    // lays them out measures them.
    show_rows([](uint32_t row) { return row < 100 ? 80.0f : 50.0f; });
    EXPECT_EQ(model().offset, 5300.0f);
    auto bys = scroll_bys();
    ASSERT_EQ(bys.size(), 1u);
    EXPECT_EQ(bys[0].dy, 300.0f);
    EXPECT_EQ(model().issued.size(), 1u);
    // Row 100 is still at the view's start.
    EXPECT_EQ(frame_y(100), model().offset);
    EXPECT_EQ(frame_y(99), model().offset - 80);
}

// Whichever order a cell joins the list and is given its slot in, the list measures it and places
// it: rows stack by their measured heights across the whole list, and the list knows them shown.
TEST_F(ListUpdate, CellsStackByTheirMeasuredHeights) {
    count(1000);
    h.commit();
    update();
    show_rows([](uint32_t row) { return row % 2 ? 40.0f : 30.0f; });
    expect_stacked();
}

TEST_F(ListUpdate, CellsGivenTheirSlotBeforeJoiningTheListStackAlike) {
    count(1000);
    h.commit();
    update();
    show_rows([](uint32_t row) { return row % 2 ? 40.0f : 30.0f; }, true);
    expect_stacked();
}

// --- cells leaving their list ---

// How a cell leaves the list: released, or moved into another list.
enum class Leaving : uint8_t { Released, Moved };

struct CellLeavingCase {
    const char* name;
    ops::ListSlot slot;
    Leaving how;
};

class CellLeaving : public ListUpdate, public ::testing::WithParamInterface<CellLeavingCase> {
protected:
    static constexpr uint32_t OTHER = 4;
    static constexpr uint32_t CELL = 6;

    // The slot of the list that names the key, if any.
    static std::optional<std::string> naming(const core::list::ListState& l, core::Key cell) {
        for (uint32_t i = 0; i < l.slots.size(); ++i)
            if (l.slots[i].node == cell) return "row slot " + std::to_string(i);
        if (l.header.node == cell) return std::string("header");
        if (l.footer.node == cell) return std::string("footer");
        if (l.empty.node == cell) return std::string("empty");
        return std::nullopt;
    }
};

// A cell that leaves its list leaves its slot: nothing of the list names its key, so a node made
// later under the same key is no cell of the list and keeps its own place and size.
TEST_P(CellLeaving, NothingOfTheListNamesItsKeyAfterwards) {
    const CellLeavingCase& c = GetParam();
    if (c.slot.kind == ops::ListSlot::Kind::Item) count(3);
    h.create(OTHER, Tag::List);
    h.style(OTHER, kt::CoreHarness::sized(300, 200));
    h.insert(1, OTHER);
    h.commit();
    update();
    h.create(CELL, Tag::Cell);
    h.style(CELL, kt::CoreHarness::sized(300, 40));
    h.prop(CELL, lp::Slot{c.slot});
    h.insert(LIST, CELL);
    // A row cell shows the row its slot wants.
    if (c.slot.kind == ops::ListSlot::Kind::Item) h.prop(CELL, lp::CellIndex{model().slots.at(0).wanted.value_or(0)});
    h.commit();
    update();
    const core::Key cell = h.key(CELL);
    ASSERT_TRUE(naming(model(), cell)) << "the cell fills its slot first";
    ASSERT_EQ(h.core.node(cell).last_frame[2], 300.0f) << "and the list places it";

    if (c.how == Leaving::Released) {
        h.must(ops::op::Release{CELL});
    } else {
        h.insert(OTHER, CELL);
        const auto& other = *h.node(OTHER).list();
        const char* names[] = {"row slot 0", "header", "footer", "empty"};
        EXPECT_EQ(naming(*other.model, cell).value_or("none"), names[size_t(c.slot.kind)])
            << "the other list takes the cell into the same slot";
    }
    EXPECT_EQ(naming(model(), cell).value_or("none"), "none");
    if (c.slot.kind == ops::ListSlot::Kind::Item) {
        const core::list::Slot& slot = model().slots[c.slot.index];
        EXPECT_EQ(slot.node, core::list::NO_NODE);
        EXPECT_FALSE(slot.rendered);
        EXPECT_FALSE(slot.bound.has_value()) << "a row it still wants asks for a cell again";
    }
    if (c.how == Leaving::Released) {
        // The store hands the freed key to the next node.
        h.view(8, 1, 77, 33);
        ASSERT_EQ(h.key(8), cell);
        h.commit();
        update();
        EXPECT_EQ(h.node(8).last_frame[2], 77.0f) << "the new node is no cell of the list";
        EXPECT_EQ(naming(model(), cell).value_or("none"), "none");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CellLeaving,
    ::testing::Values(
        CellLeavingCase{"RowReleased", ops::ListSlot{ops::ListSlot::Kind::Item, 0}, Leaving::Released},
        CellLeavingCase{"RowMoved", ops::ListSlot{ops::ListSlot::Kind::Item, 0}, Leaving::Moved},
        CellLeavingCase{"EmptyReleased", ops::ListSlot{ops::ListSlot::Kind::None, 0}, Leaving::Released},
        CellLeavingCase{"EmptyMoved", ops::ListSlot{ops::ListSlot::Kind::None, 0}, Leaving::Moved},
        CellLeavingCase{"HeaderReleased", ops::ListSlot{ops::ListSlot::Kind::Header, 0}, Leaving::Released},
        CellLeavingCase{"FooterMoved", ops::ListSlot{ops::ListSlot::Kind::Footer, 0}, Leaving::Moved}),
    [](const auto& info) { return std::string(info.param.name); });

// A cell given another slot leaves the one it filled.
TEST_F(ListUpdate, ACellGivenAnotherSlotLeavesTheOneItFilled) {
    count(10);
    h.commit();
    update();
    h.create(6, Tag::Cell);
    h.prop(6, lp::Slot{ops::ListSlot{ops::ListSlot::Kind::Item, 1}});
    h.insert(LIST, 6);
    h.prop(6, lp::Slot{ops::ListSlot{ops::ListSlot::Kind::Item, 2}});
    EXPECT_EQ(model().slots[1].node, core::list::NO_NODE);
    EXPECT_EQ(model().slots[2].node, h.key(6));
    h.prop(6, lp::Slot{ops::ListSlot{ops::ListSlot::Kind::Header, 0}});
    EXPECT_EQ(model().slots[2].node, core::list::NO_NODE);
    EXPECT_EQ(model().header.node, h.key(6));
}

// A row slot index comes from outside: one beyond what the list and the store could ever fill
// (4,000,000,000, the largest index, one past the reach) is refused with a warning, whether the
// cell was given it before joining the list or over a slot it fills; the table keeps its size and
// the cell keeps the slot it had. An index within reach still grows the table.
TEST_F(ListUpdate, ARowSlotOutOfReachIsRefusedAndTheCellKeepsItsSlot) {
    count(10);
    h.commit();
    update();
    const auto item = [](uint32_t index) { return lp::Slot{ops::ListSlot{ops::ListSlot::Kind::Item, index}}; };
    const size_t slots = model().slots.size();
    ASSERT_GT(slots, 1u);
    h.create(6, Tag::Cell);
    const size_t nodes = h.core.node_count();
    for (const uint32_t hostile : {4'000'000'000u, UINT32_MAX, uint32_t(slots + nodes)}) {
        SCOPED_TRACE(hostile);
        const std::string warning = fmt::format(
            "node 6: list slot {} is out of reach (its list has {} slots and can add {} more); the slot is refused",
            hostile, slots, nodes);
        log::Capture log;
        h.prop(6, item(hostile));
        h.insert(LIST, 6);
        EXPECT_EQ(model().slots.size(), slots);
        EXPECT_FALSE(h.node(6).extras().slot) << "given before it joined, the cell takes no slot";
        h.prop(6, item(1));
        ASSERT_EQ(model().slots[1].node, h.key(6));
        h.prop(6, item(hostile));
        EXPECT_EQ(model().slots.size(), slots);
        EXPECT_EQ(model().slots[1].node, h.key(6)) << "the cell keeps the slot it filled";
        EXPECT_EQ(h.node(6).extras().slot, std::optional(ops::ListSlot{ops::ListSlot::Kind::Item, 1}));
        EXPECT_EQ(log.messages("js"), (std::vector<std::string>{warning, warning}));
        h.must(ops::op::Remove{LIST, 6});
        h.prop(6, lp::Slot{ops::ListSlot{ops::ListSlot::Kind::None, 0}});
    }
    const uint32_t within = uint32_t(slots + nodes - 1);
    h.prop(6, item(within));
    h.insert(LIST, 6);
    EXPECT_EQ(model().slots.size(), size_t(within) + 1);
    EXPECT_EQ(model().slots[within].node, h.key(6));
}

// Many cells come and go: the list's tables end empty, each cell costing the same whatever the
// list already holds.
TEST_F(ListUpdate, TenThousandCellsAddedAndRemovedLeaveNoEntry) {
    constexpr uint32_t CELLS = 10'000;
    for (uint32_t i = 0; i < CELLS; ++i) {
        const uint32_t id = 100 + 2 * i;
        h.create(id, Tag::Cell);
        h.prop(id, lp::Slot{ops::ListSlot{ops::ListSlot::Kind::Item, i}});
        h.insert(LIST, id);
    }
    auto filled = [&] {
        return static_cast<size_t>(std::count_if(model().slots.begin(), model().slots.end(), [](const core::list::Slot& s) {
            return s.node != core::list::NO_NODE;
        }));
    };
    EXPECT_EQ(model().slots.size(), CELLS);
    EXPECT_EQ(filled(), size_t(CELLS));
    h.commit();
    for (uint32_t i = 0; i < CELLS; ++i) h.must(ops::op::Release{100 + 2 * i});
    EXPECT_EQ(filled(), 0u) << "no slot names a released cell";
    EXPECT_TRUE(h.node(LIST).list()->cells.empty());
    EXPECT_TRUE(h.node(LIST).children.empty());
}

TEST_F(ListUpdate, ScrollToIndexJumpsAndLeavesAPlainScrollTo) {
    count(200);
    h.commit();
    h.core.commands.emplace_back(LIST, ops::command::ScrollToIndex{20, false, 0, 0});
    update(false);  // addressed by a command: runs although forced only by it
    EXPECT_EQ(model().offset, 1000.0f);
    ASSERT_EQ(h.core.commands.size(), 1u);
    auto* to = std::get_if<ops::command::ScrollTo>(&h.core.commands[0].second);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->y, 1000.0f);
    EXPECT_TRUE(model().target) << "rows in view are still estimates";
    // The scroll went out with that update (a commit hands it to the platform).
    h.core.commands.clear();
    // The rows above turn out taller: the commit that measures them corrects towards the target.
    show_rows([](uint32_t row) { return row < 20 ? 60.0f : 50.0f; });
    // Rows 10..19 (in the window above the view) grew by 10 each.
    EXPECT_EQ(model().offset, 1100.0f);
    EXPECT_EQ(model().item_at(20), 1100.0f);
    EXPECT_FALSE(model().target) << "every row in view at the target is measured";
    float moved = 0;
    for (auto by : scroll_bys()) moved += by.dy;
    EXPECT_EQ(moved, 100.0f);
}

TEST_F(ListUpdate, LoadMoreFiresOnceAndViewabilityOnChange) {
    count(12);  // 600 of content in a 500 view
    h.apply(ops::op::Listen{LIST, ops::EventKind::ViewableItemsChange, true});
    h.commit();
    update();
    std::vector<core::JsEvent> events;
    h.core.take_events(events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ops::EventKind::LoadMore);
    EXPECT_EQ(events[1].kind, ops::EventKind::ViewableItemsChange);
    auto fields = std::get<ops::PayloadFields>(events[1].payload);
    EXPECT_EQ(fields[0].value.as_number(), 0.0);
    EXPECT_EQ(fields[1].value.as_number(), 9.0);
    events.clear();
    update();
    h.core.take_events(events);
    EXPECT_TRUE(events.empty());
    count(0);
    update();
    h.core.take_events(events);
    ASSERT_EQ(events.size(), 1u);
    fields = std::get<ops::PayloadFields>(events[0].payload);
    EXPECT_EQ(fields[0].value.as_number(), -1.0);
    EXPECT_EQ(fields[1].value.as_number(), -1.0);
}

TEST_F(ListUpdate, FreeCellsNearTheViewHideAndFarOnesAreLeftBehind) {
    count(1000);
    h.commit();
    update();
    h.node(LIST).list()->set_kept({500});
    update();
    show_rows([](uint32_t) { return 50.0f; });
    h.commit();
    update();
    core::Key row15 = model().slots[model().row_slots.at(15)].node;
    core::Key row500 = model().slots[model().row_slots.at(500)].node;
    EXPECT_EQ(h.core.node(row15).last_frame[1], 750.0f);
    EXPECT_EQ(h.core.node(row500).last_frame[1], 25000.0f);
    // The kept row is let go: its cell lies fifty viewports away, keeps its frame and content
    // and is only marked left behind.
    h.node(LIST).list()->set_kept({});
    update();
    EXPECT_TRUE(h.core.node(row500).left_behind);
    EXPECT_FALSE(h.core.node(row500).spare);
    EXPECT_EQ(h.core.node(row500).last_frame[1], 25000.0f);
    // Rows removed under the view free cells just below it: they are hidden out of sight.
    count(12);
    update();
    EXPECT_TRUE(h.core.node(row15).spare);
    EXPECT_EQ(h.core.node(row15).last_frame[1], -1000000.0f);
}

TEST_F(ListUpdate, ScrollByGoesBeforeAShrinkAndAfterAGrowth) {
    // Shrink: rows above the view become shorter, so the content shrinks and the offset moves up.
    count(100);
    h.commit();
    model().offset = 2000;
    update();
    show_rows([](uint32_t row) { return row < 40 ? 30.0f : 50.0f; });
    // The list's scroll-by and content size, in the order of the commit's batch.
    auto order = [&] {
        std::string names;
        for (const auto& item : h.sink.last().items) {
            if (auto* by = std::get_if<mount::item::ScrollBy>(&item); by && by->id == LIST) names += "by ";
            if (auto* c = std::get_if<mount::item::ScrollContent>(&item); c && c->id == LIST) names += "content ";
        }
        return names;
    };
    EXPECT_EQ(order(), "by content ");
    EXPECT_LT(scroll_bys().at(0).dy, 0.0f);
    // Growth: rows above become taller.
    show_rows([](uint32_t) { return 70.0f; });
    EXPECT_EQ(order(), "content by ");
    EXPECT_GT(scroll_bys().at(0).dy, 0.0f);
}

TEST_F(ListUpdate, AListWithoutAViewOrCleanAndUnaddressedIsLeftAlone) {
    h.create(4, Tag::List);  // never inserted: it has no native view
    h.prop(4, lp::Count{50});
    h.core.update_list(h.key(4), true, nullptr);
    EXPECT_TRUE(h.node(4).list()->model->dirty);
    EXPECT_TRUE(h.node(4).list()->model->slots.empty());
    count(50);
    h.commit();
    update(false);
    EXPECT_FALSE(model().dirty);
    auto slots = model().slots.size();
    model().offset = 2000;  // moved without the list being told: nothing runs
    update(false);
    EXPECT_EQ(model().slots.size(), slots);
}

TEST_F(ListUpdate, PacedBindsAreHandedOutRoundRobin) {
    count(100);
    h.commit();
    update();
    ASSERT_FALSE(h.core.list_round().binds.empty());
    EXPECT_EQ(h.core.list_round().paced_lists, std::vector<uint32_t>{LIST});
    std::vector<core::ListBind> out;
    EXPECT_EQ(h.core.take_paced_list_binds(3, out), 3u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].list, LIST);
    EXPECT_EQ(out[0].cells.size(), 3u);
    out.clear();
    h.core.take_paced_list_binds(1000, out);
    EXPECT_TRUE(h.core.list_round().paced_lists.empty());
    EXPECT_FALSE(model().has_paced());
}

TEST(ListPace, TheBudgetEndsAfter32UnitsOr4Milliseconds) {
    time::Clock clock = time::Clock::manual();
    auto guard = clock.enter();
    core::pace::Pace pace;
    EXPECT_TRUE(pace.left());
    pace.done = 31;
    EXPECT_TRUE(pace.left());
    pace.done = 32;
    EXPECT_FALSE(pace.left());
    pace.done = 3;
    pace.started = clock.now();
    clock.advance_by(time::Duration::from_nanos(3'999'999));
    EXPECT_TRUE(pace.left());
    clock.advance_by(time::Duration::from_nanos(1));
    EXPECT_FALSE(pace.left());
}

TEST(ListParentViewport, TheExpectedOffsetReplaysWhatIsQueued) {
    core::ScrollState s;
    s.offset_x = 0;
    s.offset_y = 100;
    EXPECT_EQ(core::parent_viewport::scroll_offset(s), 100.0f);
    s.dependents.push_back(7);
    core::parent_viewport::issue(s, 0, 50);
    core::parent_viewport::issue(s, 1, 400);
    core::parent_viewport::issue(s, 0, 10);
    EXPECT_EQ(core::parent_viewport::scroll_offset(s), 410.0f);
    s.request_mode = 2;
    s.request_delta = 5;
    EXPECT_EQ(core::parent_viewport::scroll_offset(s), 415.0f);
    s.request_mode = 0;
    s.request_offset = 1000;
    EXPECT_EQ(core::parent_viewport::scroll_offset(s), 1005.0f);
    // A view that waits for an acknowledgement collects the deltas sent meanwhile.
    core::ScrollState waiting;
    waiting.awaited = 0;
    core::parent_viewport::issue(waiting, 0, 20);
    core::parent_viewport::issue(waiting, 1, 300);
    EXPECT_EQ(waiting.awaited, 2u);
    EXPECT_EQ(waiting.pending_delta[1], 20.0f);
    EXPECT_TRUE(waiting.issued_scrolls.empty()) << "no list depends on it";
}

}  // namespace
}  // namespace kiv_core
