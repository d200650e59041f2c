// Cells whose inline styles come from one table through the engine: each shows its entry from the
// start, a new run of the table restyles only the cells whose entries became other patches (in the
// order they were bound), an index past the entries shows the table's outside patch, and cells
// that come and go leave the others following.

#include "kiv-core/classes/style_types.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/inline_binder.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

using element::builder::InlineStyleTable;
using element::builder::PatchRef;
using element::builder::Position;
using element::builder::View;
using element::reactive::Signal;
using ::kiv_core::style::Color;
using ::kiv_core::style::StyleDecl;
using ::kiv_core::style::StyleKey;

constexpr uint32_t OUTSIDE = 0x000000FF;

// One patch per colour, made once: a colour that stays is the very patch it was.
class Patches {
public:
    PatchRef of(uint32_t rgba) {
        auto [it, made] = m_made.try_emplace(rgba);
        if (made) {
            const StyleDecl decl =
                StyleDecl::value_of(StyleKey::BackgroundColor, ::kiv_core::classes::color_value(Color(rgba)));
            it->second = element::builder::Style::from_decls(std::span<const StyleDecl>(&decl, 1)).patch;
        }
        return it->second;
    }

private:
    std::map<uint32_t, PatchRef> m_made;
};

// A host node (#2) under the root; a row instance renders on it a row of cells bound to the
// entries of one table, whose entries are the colours of `colours`:
// - `fixed` cells, the `i`th bound to entry `i` (the first is #3);
// - `shown` cells while `show` holds, in a region after them, bound to entries 0, 1, 2, …;
// - one more cell bound to entry 1 that also binds whether it is selectable, so that its
//   attributes are built whole whenever one of them changes.
class TableStage {
public:
    testing::CoreHarness h;
    std::optional<Signal<std::vector<uint32_t>>> colours;
    std::optional<Signal<bool>> show;
    std::shared_ptr<Patches> patches = std::make_shared<Patches>();
    std::vector<uint32_t> fixed_cells;

    TableStage(std::vector<uint32_t> first, size_t fixed, size_t shown) {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        colours = element::reactive::signal(std::move(first));
        show = element::reactive::signal(true);
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this, fixed, shown](const Child&, const element::builder::Position&) {
                Signal<std::vector<uint32_t>> c = *colours;
                std::shared_ptr<Patches> made = patches;
                const auto table = InlineStyleTable::computed(
                    [c, made] {
                        std::vector<PatchRef> out;
                        for (const uint32_t rgba : c.get()) out.push_back(made->of(rgba));
                        return out;
                    },
                    made->of(OUTSIDE));
                const auto cell = [table](size_t index) {
                    View v = View().w(10).h(10);
                    element::builder::bind_inline_style_entry(v.node(), table, index);
                    return v;
                };
                View row = View().flex_row();
                for (size_t i = 0; i < fixed; ++i) row = std::move(row).child(cell(i));
                Signal<bool> on = *show;
                row = std::move(row).child(element::flow::when(on, [cell, shown] {
                    View group = View().flex_row();
                    for (size_t i = 0; i < shown; ++i) group = std::move(group).child(cell(i));
                    return group;
                }));
                Signal<bool> selectable = *show;
                return std::move(row).child(cell(1).selectable([selectable] { return selectable.get(); })).into_element();
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        h.core.render_components();
        h.commit();
        for (size_t i = 0; i < fixed; ++i) fixed_cells.push_back(h.core.node(h.node(2).children.at(i)).id);
    }
    // Runs `f` in the runtime, applies what it queued and commits; the batch's listing.
    std::string change(const std::function<void()>& f) {
        {
            auto entered = h.core.comps().runtime.enter();
            f();
        }
        h.core.render_components();
        return h.commit();
    }
    std::string set(std::vector<uint32_t> next) {
        return change([&] { colours->set(std::move(next)); });
    }
    uint32_t background(uint32_t id) { return h.node(id).view_style->background_color.value; }
    // The cells of the region, while it shows, and the last cell.
    std::vector<uint32_t> shown_cells() {
        const auto& children = h.node(2).children;
        std::vector<uint32_t> out;
        if (children.size() > fixed_cells.size() + 1)
            for (const auto k : h.core.node(children.at(fixed_cells.size())).children) out.push_back(h.core.node(k).id);
        return out;
    }
    uint32_t last_cell() { return h.core.node(h.node(2).children.back()).id; }
};

TEST(InlineStyleTable, CellsShowTheirEntriesAndTheOutsidePatchPastThem) {
    TableStage s({0x07C160FF, 0x2E7BE6FF}, 3, 0);
    EXPECT_EQ(s.background(s.fixed_cells[0]), 0x07C160FFu);
    EXPECT_EQ(s.background(s.fixed_cells[1]), 0x2E7BE6FFu);
    EXPECT_EQ(s.background(s.fixed_cells[2]), OUTSIDE);
    EXPECT_EQ(s.background(s.last_cell()), 0x2E7BE6FFu);
    // The table grows: the cell past its entries shows its new one, and nothing else moves.
    EXPECT_EQ(s.set({0x07C160FF, 0x2E7BE6FF, 0x11223344}),
              fmt::format("ViewStyle #{} background 11223344\n", s.fixed_cells[2]));
    // It shrinks again: the cell goes back to the outside patch.
    EXPECT_EQ(s.set({0x07C160FF, 0x2E7BE6FF}), fmt::format("ViewStyle #{} background 000000ff\n", s.fixed_cells[2]));
}

// Only the cells of entries that became other patches are restyled, in the order they were bound;
// the cell that builds its attributes whole follows its entry as well.
TEST(InlineStyleTable, ARunRestylesTheCellsOfChangedEntriesOnly) {
    TableStage s({0x07C160FF, 0x2E7BE6FF, 0x11223344}, 3, 0);
    const std::string batch = s.set({0xAABBCCFF, 0x2E7BE6FF, 0x55667788});
    EXPECT_EQ(batch, fmt::format("ViewStyle #{} background aabbccff\nViewStyle #{} background 55667788\n",
                                 s.fixed_cells[0], s.fixed_cells[2]));
    EXPECT_EQ(s.set({0xAABBCCFF, 0x2E7BE6FF, 0x55667788}), "") << "the same entries send nothing";
    EXPECT_EQ(s.set({0xAABBCCFF, 0x99999999, 0x55667788}),
              fmt::format("ViewStyle #{} background 99999999\nViewStyle #{} background 99999999\n",
                          s.fixed_cells[1], s.last_cell()));
    EXPECT_EQ(s.background(s.last_cell()), 0x99999999u);
}

// A region of a hundred cells shown and hidden again and again: the cells bound before and after
// it keep following their entries, and the region's cells follow theirs each time they show.
TEST(InlineStyleTable, CellsThatComeAndGoLeaveTheOthersFollowing) {
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; i < 100; ++i) colours.push_back(0x01020300 + i * 0x100 + 0xFF);
    TableStage s(colours, 2, 100);
    for (uint32_t round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        s.change([&] { s.show->set(false); });
        EXPECT_TRUE(s.shown_cells().empty());
        for (uint32_t& c : colours) c += 0x10000000;
        s.set(colours);
        EXPECT_EQ(s.background(s.fixed_cells[0]), colours[0]);
        EXPECT_EQ(s.background(s.fixed_cells[1]), colours[1]);
        EXPECT_EQ(s.background(s.last_cell()), colours[1]);
        s.change([&] { s.show->set(true); });
        const std::vector<uint32_t> cells = s.shown_cells();
        ASSERT_EQ(cells.size(), 100u);
        for (uint32_t& c : colours) c += 0x10000000;
        s.set(colours);
        for (size_t i = 0; i < cells.size(); ++i) ASSERT_EQ(s.background(cells[i]), colours[i]) << i;
        EXPECT_EQ(s.background(s.fixed_cells[1]), colours[1]);
        EXPECT_EQ(s.background(s.last_cell()), colours[1]);
    }
}

}  // namespace
}  // namespace kiv_core::core::components
