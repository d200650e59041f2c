// Virtual lists of the component world driven through whole commits: a list element rendered by a
// host, the platform-side list model choosing slots, and the cells the core makes and recycles,
// compared as readable listings of what each cell shows.

#include "kiv-core/core/lists/virtual_list.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-core/testing/recording_sink.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

namespace kind = element::builder::kind;
namespace lp = ops::prop;
using element::builder::Position;
using element::builder::RowExtraFn;
using element::builder::RowKeys;
using element::reactive::Signal;
using ops::Tag;

constexpr float ROW_HEIGHT = 30;

ElNode sized(ElNode n, float width, float height) {
    using V = ::kiv_core::style::StyleValue;
    if (width > 0)
        n.attrs.mut().inline_style = testing::CoreHarness::patch_of(
            {{"width", V::num(width)}, {"height", V::num(height)}, {"flexShrink", V::num(0)}});
    else
        n.attrs.mut().inline_style =
            testing::CoreHarness::patch_of({{"height", V::num(height)}, {"flexShrink", V::num(0)}});
    return n;
}

// One row: a fixed-height view whose text follows the row's position, so a rebound cell shows its
// new row through its text binding alone.
ElNode row_view(const Position& position, const std::function<std::string(size_t)>& label) {
    ElNode text;
    text.tag = Tag::Text;
    text.text_binder = std::make_shared<const std::function<SharedString()>>(
        [position, label] { return SharedString(label(position.index())); });
    ElNode row;
    row.children.push_back(std::move(text));
    return sized(std::move(row), 0, ROW_HEIGHT);
}

// A host node (#2, made by a script, 400 × 300) under the root, rendered by a row instance whose
// element is one virtual list filling it.
class ListStage {
public:
    testing::CoreHarness h;
    std::function<element::builder::VirtualListEl()> list = [this] { return plain_list(count_value); };
    std::vector<std::string> slot_names;
    // List-configuration binders the list element carries.
    std::vector<element::builder::ListBinder> list_binders;
    uint32_t count_value = 0;
    // How many times the row renderer ran.
    int renders = 0;

    ListStage() {
        h.create(2);
        h.style(2, testing::CoreHarness::sized(400, 300));
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                ElNode n;
                n.kind = kind::VirtualList{element::builder::Owned<element::builder::VirtualListEl>(list())};
                n.tag = Tag::List;
                n.list_binders = list_binders;
                if (!slot_names.empty())
                    n.attrs.mut().props.push_back(ops::Prop(lp::ComponentSlot{SharedString(slot_names[0])}));
                ElNode root;
                root.children.push_back(sized(std::move(n), 400, 300));
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
    }

    element::builder::RowRendererFn renderer() {
        return std::make_shared<const std::function<ElNode(const Position&, const RowExtraFn&)>>(
            [this](const Position& position, const RowExtraFn&) {
                ++renders;
                return row_view(position, [](size_t i) { return fmt::format("row {}", i); });
            });
    }

    element::builder::VirtualListEl plain_list(uint32_t count) {
        element::builder::VirtualListEl el;
        el.count = count;
        el.renderer = renderer();
        el.config.estimated_item_size = ROW_HEIGHT;
        return el;
    }

    // Renders the host again (as a new element from its view) and commits.
    std::string render() {
        {
            auto entered = h.core.comps().runtime.enter();
            h.core.comps().mark(2);
        }
        return h.commit();
    }

    uint32_t list_id() {
        Key host = h.key(2);
        return h.core.node(h.core.node(host).children.at(0)).id;
    }
    VirtualListState& state() { return h.core.vlists().states.at(list_id()); }
    list::ListState& model() { return *h.core.node(h.key(list_id())).list()->model; }

    // The text a node shows, searched depth first.
    std::string shown(uint32_t id) {
        const Node& n = h.node(id);
        if (n.kind == NodeKind::Text || n.kind == NodeKind::RawText) {
            if (!n.text.empty()) return n.text.str();
        }
        for (Key child : n.children) {
            std::string t = shown(h.core.node(child).id);
            if (!t.empty()) return t;
        }
        return "";
    }

    // "slot: cell #id row N 'text'" for every cell, in slot order.
    std::string cells() {
        std::string out;
        const VirtualListState& s = state();
        for (size_t slot = 0; slot < s.cells.size(); ++slot) {
            uint32_t cell = s.cells[slot];
            if (cell == 0) continue;
            auto row = model().slots.size() > slot ? model().slots[slot].bound : std::nullopt;
            out += fmt::format("{}: #{} row {} '{}'\n", slot, cell, row ? std::to_string(*row) : "-", shown(cell));
        }
        return out;
    }

    // Moves the list's scroll offset as the platform reports a scroll, and commits.
    std::string scroll_to(float offset) {
        model().offset = offset;
        model().dirty = true;
        return h.commit();
    }

    size_t count_items(const std::string& listing, const std::string& prefix) {
        size_t n = 0, at = 0;
        while ((at = listing.find(prefix, at)) != std::string::npos) {
            ++n;
            at += prefix.size();
        }
        return n;
    }
};

TEST(VirtualList, AHundredThousandRowsBindOnlyTheCellsInView) {
    ListStage s;
    s.count_value = 100000;
    std::string batch = s.render();
    ASSERT_TRUE(s.h.core.vlists().states.count(s.list_id()));
    const size_t made = s.count_items(batch, " Cell ");
    EXPECT_GE(made, 10u) << "a 300-point viewport of 30-point rows shows ten rows";
    EXPECT_LE(made, 40u) << batch;
    EXPECT_EQ(s.state().cells.size(), made);
    // The first slots show the first rows, each through its own cell.
    std::string listing = s.cells();
    EXPECT_NE(listing.find("0: #"), std::string::npos);
    EXPECT_NE(listing.find("row 0 'row 0'"), std::string::npos) << listing;
    EXPECT_NE(listing.find("row 9 'row 9'"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("row 99999"), std::string::npos);
    EXPECT_EQ(s.renders, static_cast<int>(made)) << "each cell renders its row once";
}

TEST(VirtualList, ScrollingRecyclesCellsKeepingTheirIdsAndShowingNewRows) {
    ListStage s;
    s.count_value = 100000;
    s.render();
    // The first scroll away from the top may add the slots the rows above the view need.
    s.scroll_to(ROW_HEIGHT * 5000);
    std::vector<uint32_t> before = s.state().cells;
    const int rendered = s.renders;
    std::string batch = s.scroll_to(ROW_HEIGHT * 9000);
    EXPECT_EQ(s.state().cells, before) << "no cell is made or dropped while scrolling";
    EXPECT_EQ(s.count_items(batch, "Create #"), 0u) << batch;
    EXPECT_EQ(s.count_items(batch, "Delete #"), 0u) << batch;
    std::string listing = s.cells();
    EXPECT_NE(listing.find("row 9000 'row 9000'"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("'row 5000'"), std::string::npos) << listing;
    EXPECT_EQ(s.renders, rendered) << "a rebound row follows its position signal without rendering again";
    EXPECT_NE(batch.find("\"row 9000\""), std::string::npos) << "the new text reaches the platform";
}

TEST(VirtualList, BindingSlotFiveOfTwoGrowsBothListsWithEmptySlots) {
    ListStage s;
    s.count_value = 10;
    s.render();
    auto entered = s.h.core.comps().runtime.enter();
    VirtualListState& st = s.state();
    st.cells.resize(2);
    st.inner_views.resize(2);
    s.h.core.bind_virtual_cell(s.list_id(), 5, 7);
    EXPECT_EQ(st.cells.size(), 6u);
    EXPECT_EQ(st.inner_views.size(), 6u);
    for (size_t slot : {2u, 3u, 4u}) EXPECT_EQ(st.cells[slot], 0u) << slot;
    EXPECT_NE(st.cells[5], 0u);
    EXPECT_EQ(st.inner_views[5], 0u) << "a list without a slot name does not wrap its cells";
}

TEST(VirtualList, ACellBoundBeyondTheCountShowsNothing) {
    ListStage s;
    s.count_value = 3;
    s.render();
    {
        auto entered = s.h.core.comps().runtime.enter();
        s.h.core.bind_virtual_cell(s.list_id(), 7, 50);
    }
    s.h.commit();
    uint32_t cell = s.state().cells.at(7);
    EXPECT_EQ(s.shown(cell), "");
    EXPECT_TRUE(s.h.node(cell).children.empty());
}

// Keyed changes of the rows: the list node takes one splice and the new count, rendered rows move
// with their keys, and every cell's text stays the key of the row the list model says it shows.
struct SpliceCase {
    const char* name;
    std::vector<uint64_t> before;
    std::vector<uint64_t> after;
};

class KeyedSplices : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(KeyedSplices, MoveRowsWithTheirKeysAndKeepTheirCells) {
    const SpliceCase& c = GetParam();
    ListStage s;
    std::optional<Signal<RowKeys>> keys;
    {
        auto entered = s.h.core.comps().runtime.enter();
        keys = element::reactive::with_owner(element::reactive::Owner::detached().graph_id(), [&] {
            return Signal<RowKeys>::new_(std::make_shared<const std::vector<uint64_t>>(c.before));
        });
    }
    s.list = [&] {
        element::builder::VirtualListEl el = s.plain_list(0);
        Signal<RowKeys> k = *keys;
        el.count = std::make_shared<const std::function<uint32_t()>>(
            [k] { return static_cast<uint32_t>(k.get()->size()); });
        el.keys = std::make_shared<const std::function<std::optional<RowKeys>()>>(
            [k]() -> std::optional<RowKeys> { return k.get(); });
        el.renderer = std::make_shared<const std::function<ElNode(const Position&, const RowExtraFn&)>>(
            [&s, k](const Position& position, const RowExtraFn&) {
                ++s.renders;
                return row_view(position, [k](size_t i) {
                    RowKeys now = k.get();
                    return i < now->size() ? fmt::format("key {}", (*now)[i]) : std::string("gone");
                });
            });
        return el;
    };
    s.render();
    // Which key each cell shows, and which row.
    std::map<uint32_t, std::string> shown_before;
    std::map<uint32_t, uint32_t> row_before;
    for (size_t slot = 0; slot < s.state().cells.size(); ++slot) {
        const uint32_t cell = s.state().cells[slot];
        if (!cell) continue;
        shown_before[cell] = s.shown(cell);
        if (auto row = s.model().slots[slot].bound) row_before[cell] = *row;
    }
    // Rows before and after the changed run keep their keys; the run itself is replaced in place.
    auto splice = element::virtual_list::splice(c.before, c.after);
    auto outside = [&](uint32_t row) { return !splice || row < splice->at || row >= splice->at + splice->removed; };
    const int rendered = s.renders;

    {
        auto entered = s.h.core.comps().runtime.enter();
        keys->set(std::make_shared<const std::vector<uint64_t>>(c.after));
    }
    s.h.commit();

    EXPECT_EQ(s.h.node(s.list_id()).list()->count, c.after.size());
    EXPECT_EQ(s.model().count(), c.after.size());
    EXPECT_EQ(s.state().count, c.after.size());
    const VirtualListState& st = s.state();
    for (size_t slot = 0; slot < st.cells.size(); ++slot) {
        uint32_t cell = st.cells[slot];
        if (!cell) continue;
        auto row = s.model().slots[slot].bound;
        if (!row || *row >= c.after.size()) continue;
        const std::string text = s.shown(cell);
        EXPECT_EQ(text, fmt::format("key {}", c.after[*row])) << "slot " << slot << "\n" << s.cells();
        // A cell whose row lay outside the changed run still shows its key.
        if (row_before.count(cell) && outside(row_before[cell])) {
            EXPECT_EQ(text, shown_before[cell]) << "slot " << slot;
        }
    }
    // Moved rows follow their position signals; only rows new to a cell render.
    EXPECT_LE(s.renders - rendered, static_cast<int>(c.after.size() > c.before.size() ? c.after.size() - c.before.size() : 0) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyedSplices,
    ::testing::Values(SpliceCase{"InsertAtThree", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 99, 4, 5, 6, 7, 8, 9, 10}},
                      SpliceCase{"RemoveFirst", {1, 2, 3, 4, 5}, {2, 3, 4, 5}},
                      SpliceCase{"MoveLastToFront", {1, 2, 3, 4}, {4, 1, 2, 3}},
                      SpliceCase{"ReplaceMiddleTwo", {1, 2, 3, 4, 5}, {1, 7, 8, 4, 5}},
                      SpliceCase{"Unchanged", {1, 2, 3}, {1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualList, AShrunkCountEmptiesTheCellsBeyondItAndKeepsTheOthers) {
    ListStage s;
    s.count_value = 20;
    s.render();
    std::vector<uint32_t> cells = s.state().cells;
    s.count_value = 5;
    s.render();
    EXPECT_EQ(s.state().cells, cells) << "cells stay however the count changes";
    EXPECT_EQ(s.h.node(s.list_id()).list()->count, 5u);
    {
        auto entered = s.h.core.comps().runtime.enter();
        EXPECT_EQ(s.h.core.list_count(s.list_id(), 99).get_untracked(), 5u) << "one count signal per list";
    }
    for (uint32_t cell : cells) {
        auto* inst = s.h.core.comps().instance(cell);
        ASSERT_TRUE(inst);
        auto index = std::get<inner::Cell>(inst->inner).index;
        EXPECT_EQ(s.shown(cell), index < 5 ? fmt::format("row {}", index) : std::string()) << "cell #" << cell;
    }
}

TEST(VirtualList, BoundListSettingsApplyAtOnceAndFollowTheirSignalWithoutARender) {
    ListStage s;
    s.count_value = 3;
    std::optional<Signal<bool>> horizontal;
    {
        auto entered = s.h.core.comps().runtime.enter();
        horizontal = element::reactive::signal(true);
    }
    Signal<bool> flag = *horizontal;
    s.list_binders.push_back(std::make_shared<const std::function<void(element::builder::ListConfig&)>>(
        [flag](element::builder::ListConfig& config) { config.horizontal = flag.get(); }));
    s.render();
    EXPECT_TRUE(s.model().horizontal) << "the first value is the list's setting from the start";
    ASSERT_TRUE(s.h.core.comps().list_configs.count(s.list_id()));
    EXPECT_EQ(s.h.core.comps().list_configs.at(s.list_id()).horizontal, std::optional<bool>(true));

    const int renders = s.renders;
    {
        auto entered = s.h.core.comps().runtime.enter();
        flag.set(false);
    }
    s.h.core.render_components();
    s.h.commit();
    EXPECT_FALSE(s.model().horizontal) << "a later value arrives as a patch";
    EXPECT_EQ(s.h.core.comps().list_configs.at(s.list_id()).horizontal, std::optional<bool>(false));
    EXPECT_EQ(s.renders, renders) << "no row renders for a changed setting";
}

TEST(VirtualList, AListWithASlotNameWrapsEachRowInAnInnerView) {
    ListStage s;
    s.slot_names = {"items"};
    s.count_value = 4;
    s.render();
    const VirtualListState& st = s.state();
    ASSERT_TRUE(st.wraps_cells);
    ASSERT_FALSE(st.cells.empty());
    ASSERT_EQ(st.cells.size(), st.inner_views.size());
    std::string listing;
    for (size_t slot = 0; slot < st.cells.size(); ++slot) {
        const uint32_t cell = st.cells[slot], inner_view = st.inner_views[slot];
        ASSERT_NE(inner_view, 0u);
        std::vector<uint32_t> children;
        for (Key k : s.h.node(cell).children) children.push_back(s.h.core.node(k).id);
        EXPECT_EQ(children, std::vector<uint32_t>{inner_view}) << "the row shows unchanged inside the inner view";
        listing += fmt::format("{} '{}'\n", slot, s.shown(inner_view));
    }
    EXPECT_EQ(listing, "0 'row 0'\n1 'row 1'\n2 'row 2'\n3 'row 3'\n");
}

TEST(VirtualList, ABindForAListWithoutStateWaitsForTheFirstCommitAfterItExists) {
    ListStage s;
    s.count_value = 100;
    // The list's node will be the first node the engine makes.
    const uint32_t list = s.h.core.comps().next_id;
    s.h.core.cycle.list_binds.push_back(ListBind{list, {{30, 50}}});
    EXPECT_FALSE(s.h.core.bind_virtual_lists());
    ASSERT_EQ(s.h.core.cycle.list_binds.size(), 1u) << "kept while the list has no state";
    s.render();
    ASSERT_EQ(s.list_id(), list);
    EXPECT_TRUE(s.h.core.cycle.list_binds.empty());
    ASSERT_GT(s.state().cells.size(), 30u);
    EXPECT_EQ(s.shown(s.state().cells[30]), "row 50");
}

TEST(VirtualList, ReleasingAListFreesItsCellsAndItsCount) {
    ListStage s;
    s.count_value = 10;
    s.render();
    const uint32_t list = s.list_id();
    std::vector<uint32_t> cells = s.state().cells;
    ASSERT_FALSE(cells.empty());
    // A bind still queued for the list would otherwise wait for a state that never comes.
    s.h.core.cycle.list_binds.push_back(ListBind{list, {{0, 3}}});
    // The host stops showing the list.
    auto entered = s.h.core.comps().runtime.enter();
    Signal<size_t> old_count = s.h.core.list_count(list, 0);
    {
        Instance* host = s.h.core.comps().instance(2);
        auto record = std::move(host->expanded->children.at(0));
        host->expanded->children.clear();
        s.h.core.release_expanded(std::move(record));
    }
    EXPECT_FALSE(s.h.core.vlists().states.count(list));
    EXPECT_TRUE(s.h.core.cycle.list_binds.empty());
    for (uint32_t cell : cells) {
        EXPECT_FALSE(s.h.core.comps().instance(cell)) << cell;
        EXPECT_FALSE(s.h.core.key(cell)) << cell;
    }
    EXPECT_FALSE(old_count.handle().live()) << "the count's owner is disposed";
    EXPECT_EQ(s.h.core.list_count(list, 7).get_untracked(), 7u) << "a later count starts afresh";
}

// A list whose rows are keyed by a signal the test changes.
class KeyedRowsStage : public ListStage {
public:
    std::optional<Signal<RowKeys>> keys;

    // Rows are separated by what `separator` makes when one is given.
    explicit KeyedRowsStage(std::vector<uint64_t> first,
                            element::builder::RowSeparatorFn separator = nullptr) {
        {
            auto entered = h.core.comps().runtime.enter();
            keys = element::reactive::with_owner(element::reactive::Owner::detached().graph_id(), [&] {
                return Signal<RowKeys>::new_(std::make_shared<const std::vector<uint64_t>>(std::move(first)));
            });
        }
        list = [this, separator] {
            element::builder::VirtualListEl el = plain_list(0);
            el.separator = separator;
            Signal<RowKeys> k = *keys;
            el.count = std::make_shared<const std::function<uint32_t()>>(
                [k] { return static_cast<uint32_t>(k.get()->size()); });
            el.keys = std::make_shared<const std::function<std::optional<RowKeys>()>>(
                [k]() -> std::optional<RowKeys> { return k.get(); });
            return el;
        };
        render();
    }
    void set_keys(std::vector<uint64_t> next) {
        auto entered = h.core.comps().runtime.enter();
        keys->set(std::make_shared<const std::vector<uint64_t>>(std::move(next)));
    }
    // "cell #id index I row R" for every cell: the index its instance names and the row it shows.
    std::string indices() {
        std::string out;
        auto entered = h.core.comps().runtime.enter();
        for (uint32_t cell : state().cells) {
            if (cell == 0) continue;
            Instance* inst = h.core.comps().instance(cell);
            if (!inst) continue;
            const uint64_t index = std::get<inner::Cell>(inst->inner).index;
            const std::string row = inst->row_index ? std::to_string(inst->row_index->get_untracked()) : "-";
            out += fmt::format("cell #{} index {} row {}\n", cell, index, row);
        }
        return out;
    }
    // The lines of `indices` whose index is not the row shown.
    std::string stale() {
        std::string out;
        auto entered = h.core.comps().runtime.enter();
        for (uint32_t cell : state().cells) {
            Instance* inst = cell ? h.core.comps().instance(cell) : nullptr;
            if (!inst || !inst->row_index) continue;
            const uint64_t index = std::get<inner::Cell>(inst->inner).index;
            const size_t row = inst->row_index->get_untracked();
            if (index != row) out += fmt::format("cell #{} index {} row {}\n", cell, index, row);
        }
        return out;
    }
};

TEST(VirtualRows, AKeyedInsertLeavesEveryCellNamingTheRowItShowsBeforeThePlatformRebinds) {
    KeyedRowsStage s({1, 2, 3, 4, 5});
    const uint32_t first = s.state().cells.at(0);
    ASSERT_EQ(s.stale(), "");
    s.set_keys({9, 1, 2, 3, 4, 5});
    // Only the queued change is applied here; the platform's rebinds come with the commit.
    s.h.core.render_components();
    EXPECT_EQ(s.stale(), "") << "every row moved one on, and so did its cell\n" << s.indices();
    EXPECT_NE(s.indices().find(fmt::format("cell #{} index 1 row 1\n", first)), std::string::npos) << s.indices();
}

TEST(VirtualRows, TheSameKeysAndCountSendNothingAndOnlyRefreshTheRowIndices) {
    KeyedRowsStage s({1, 2, 3});
    const uint32_t cell = s.state().cells.at(0);
    std::get<inner::Cell>(s.h.core.comps().instance(cell)->inner).index = 42;
    const RowKeys same = s.state().keys;
    s.h.core.comps().patches->push(views::patch::VirtualList{3, s.list_id(), same});
    const uint64_t before = s.h.core.comps().ops_sent;
    const int renders = s.renders;
    s.h.core.render_components();
    EXPECT_EQ(s.h.core.comps().ops_sent, before);
    EXPECT_EQ(s.renders, renders);
    EXPECT_EQ(std::get<inner::Cell>(s.h.core.comps().instance(cell)->inner).index, 0u);
}

TEST(VirtualRows, ACellWhoseRowIsGoneForgetsItsIndexAndRendersAgain) {
    KeyedRowsStage s({1, 2, 3});
    const uint32_t cell = s.state().cells.at(1);
    auto& c = s.h.core.comps();
    {
        auto entered = c.runtime.enter();
        c.instance(cell)->row_owner->dispose();
        apply_patch(s.h.core, views::patch::VirtualList{3, s.list_id(), s.state().keys});
    }
    EXPECT_FALSE(c.instance(cell)->row_index);
    EXPECT_NE(std::find(c.dirty.begin(), c.dirty.end(), cell), c.dirty.end());
    const int renders = s.renders;
    s.h.core.render_components();
    s.h.commit();
    EXPECT_EQ(s.renders, renders + 1);
    EXPECT_EQ(s.shown(cell), "row 1");
}

TEST(VirtualRows, WithoutKeysACountChangeMovesTheCountAndQueuesOneChangeWithNoKeys) {
    ListStage s;
    std::optional<Signal<uint32_t>> count;
    {
        auto entered = s.h.core.comps().runtime.enter();
        count = element::reactive::with_owner(element::reactive::Owner::detached().graph_id(),
                                              [] { return Signal<uint32_t>::new_(4); });
    }
    s.list = [&] {
        element::builder::VirtualListEl el = s.plain_list(0);
        Signal<uint32_t> n = *count;
        el.count = std::make_shared<const std::function<uint32_t()>>([n] { return n.get(); });
        return el;
    };
    s.render();
    auto& c = s.h.core.comps();
    EXPECT_TRUE(c.patches->empty()) << "the first count builds the list";
    {
        auto entered = c.runtime.enter();
        count->set(6);
        EXPECT_EQ(s.h.core.list_count(s.list_id(), 0).get_untracked(), 6u) << "the count signal moves at once";
    }
    ASSERT_EQ(c.patches->size(), 1u);
    std::vector<views::Patch> queued = c.patches->take();
    const auto* rows = std::get_if<views::patch::VirtualList>(&queued[0]);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->count, 6u);
    EXPECT_EQ(rows->node, s.list_id());
    EXPECT_FALSE(rows->keys);
}

// The viewable rows the platform reports reach the owner's listener once per change, at once or
// after the minimum view time on the engine's clock.
class ViewableRows : public ::testing::Test {
protected:
    ListStage s;
    std::vector<std::string> heard;

    void make(std::optional<time::Duration> minimum) {
        s.count_value = 100;
        s.list = [this, minimum] {
            element::builder::VirtualListEl el = s.plain_list(s.count_value);
            el.minimum_view_time = minimum;
            return el;
        };
        s.render();
        auto entered = s.h.core.comps().runtime.enter();
        Instance* host = s.h.core.comps().instance(2);
        host->listeners.emplace_back(
            s.list_id(), ops::EventKind::ViewableItemsChange,
            element::builder::Listener<ops::EventPayload>::of_event([this](const ops::EventPayload& payload) {
                const auto* json = payload.get_if<ops::payload::Json>();
                heard.push_back(json && json->value ? json->value->dump() : std::string("?"));
            }));
    }
    void report(double first, double last) {
        ops::PayloadFields fields{{"first", ops::PayloadValue::number(first)}, {"last", ops::PayloadValue::number(last)}};
        EXPECT_TRUE(s.h.core.component_event(s.list_id(), ops::EventKind::ViewableItemsChange,
                                             ops::EventPayload::fields(fields)));
    }
};

TEST_F(ViewableRows, AChangedRangeIsReportedOnceWithThePreviousOne) {
    make(std::nullopt);
    report(0, 9);
    report(0, 9);
    report(3, 12);
    EXPECT_EQ(heard, (std::vector<std::string>{
                         R"({"first":0,"last":9,"previousFirst":-1,"previousLast":-1})",
                         R"({"first":3,"last":12,"previousFirst":0,"previousLast":9})"}));
}

TEST_F(ViewableRows, AMinimumViewTimeWaitsOnTheEnginesClockAndANewerRangeRestartsIt) {
    make(time::Duration::from_millis(500));
    report(0, 9);
    s.h.clock.advance_by(time::Duration::from_millis(400));
    s.h.core.run_component_tasks();
    s.h.core.apply_actions();
    EXPECT_TRUE(heard.empty());
    report(2, 11);
    s.h.clock.advance_by(time::Duration::from_millis(400));
    s.h.core.run_component_tasks();
    s.h.core.apply_actions();
    EXPECT_TRUE(heard.empty()) << "the newer range started its own wait";
    s.h.clock.advance_by(time::Duration::from_millis(100));
    s.h.core.run_component_tasks();
    s.h.core.apply_actions();
    EXPECT_EQ(heard, (std::vector<std::string>{R"({"first":2,"last":11,"previousFirst":-1,"previousLast":-1})"}));
}

// Binds lists held back are handed out a few at a time: at most 150, and only within 2 ms of the
// start on the engine's clock, which a manual clock makes exact.
struct PaceCase {
    const char* name;
    uint64_t elapsed_us;
    bool expect_any;
};

class PacedBinds : public ::testing::TestWithParam<PaceCase> {};

TEST_P(PacedBinds, FollowTheEnginesClock) {
    const PaceCase& c = GetParam();
    testing::CoreHarness h;
    h.create(2, Tag::List);
    h.style(2, testing::CoreHarness::sized(300, 500));
    h.insert(1, 2);
    h.prop(2, lp::Count{1000});
    h.commit();
    h.core.update_list(h.key(2), true, nullptr);
    ASSERT_FALSE(h.core.list_round().paced_lists.empty());
    const time::Instant started = time::now();
    h.clock.advance_by(time::Duration::from_nanos(c.elapsed_us * 1000));
    std::vector<ListBind> out;
    const size_t handed = h.core.pace_list_binds(started, out);
    if (!c.expect_any) {
        EXPECT_EQ(handed, 0u);
        EXPECT_TRUE(out.empty());
        return;
    }
    EXPECT_GT(handed, 0u);
    EXPECT_LE(handed, 150u);
    ASSERT_EQ(out.size(), 1u) << "one entry per list";
    EXPECT_EQ(out[0].list, 2u);
    EXPECT_EQ(out[0].cells.size(), handed);
}

INSTANTIATE_TEST_SUITE_P(Cases, PacedBinds,
                         ::testing::Values(PaceCase{"AtOnce", 0, true}, PaceCase{"JustInside", 1999, true},
                                           PaceCase{"AtTheLimit", 2000, false}, PaceCase{"Late", 5000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Separated rows: a list given a separator shows it after every row but the last. The separator is
// made for the row it follows and keeps following that row's position, so a change of the rows
// shows or hides only the separators whose row became, or stopped being, the last.

// A node and what it holds, as "Kind 'text'(children ...)".
std::string separated_outline(testing::CoreHarness& h, uint32_t id) {
    const Node& n = h.node(id);
    std::string out;
    switch (n.kind) {
    case NodeKind::View: out = "View"; break;
    case NodeKind::Text: out = "Text"; break;
    case NodeKind::RawText: out = "RawText"; break;
    case NodeKind::Cell: out = "Cell"; break;
    default: out = fmt::format("kind {}", static_cast<int>(n.kind));
    }
    if (!n.text.empty()) out += fmt::format(" '{}'", n.text);
    if (n.children.empty()) return out;
    out += "(";
    for (size_t i = 0; i < n.children.size(); ++i)
        out += (i ? " " : "") + separated_outline(h, h.core.node(n.children[i]).id);
    return out + ")";
}

// Every text under a node, depth first, joined by " | ".
std::string separated_texts(testing::CoreHarness& h, uint32_t id) {
    const Node& n = h.node(id);
    std::string out = n.text.str();
    for (Key child : n.children) {
        std::string inner = separated_texts(h, h.core.node(child).id);
        if (inner.empty()) continue;
        out += (out.empty() ? "" : " | ") + inner;
    }
    return out;
}

// "row: texts" for every row the list has and a cell shows, in row order.
std::string separated_rows(ListStage& s) {
    std::map<uint32_t, std::string> by_row;
    const uint32_t count = s.state().count;
    for (size_t slot = 0; slot < s.state().cells.size(); ++slot) {
        const uint32_t cell = s.state().cells[slot];
        auto row = s.model().slots.size() > slot ? s.model().slots[slot].bound : std::nullopt;
        if (cell == 0 || !row || *row >= count) continue;
        by_row[*row] = separated_texts(s.h, cell);
    }
    std::string out;
    for (const auto& [row, texts] : by_row) out += fmt::format("{}: {}\n", row, texts);
    return out;
}

// What `separated_rows` shows for `count` rows labelled by their index.
std::string separated_expected(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out +=
            i + 1 < count ? fmt::format("{0}: row {0} | after {0}\n", i) : fmt::format("{0}: row {0}\n", i);
    return out;
}

// The lines of a batch listing about node `id` (those naming it first).
std::string separated_lines(const std::string& batch, uint32_t id) {
    const std::string named = fmt::format(" #{}", id);
    std::string out;
    size_t at = 0;
    while (at < batch.size()) {
        size_t end = batch.find('\n', at);
        if (end == std::string::npos) end = batch.size();
        const std::string line = batch.substr(at, end - at);
        const size_t first = line.find(" #");
        if (first != std::string::npos && line.compare(first, named.size(), named) == 0 &&
            (first + named.size() == line.size() || line[first + named.size()] == ' '))
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

// The cell that shows `row`, or 0.
uint32_t separated_cell_of(ListStage& s, uint32_t row) {
    for (size_t slot = 0; slot < s.state().cells.size() && slot < s.model().slots.size(); ++slot)
        if (s.model().slots[slot].bound == row) return s.state().cells[slot];
    return 0;
}

class SeparatedRows : public ::testing::Test {
protected:
    // How many separators were made.
    int separators = 0;

    // A text following the position of the row it follows, made through the list builder.
    element::builder::RowSeparatorFn separator() {
        return element::builder::VirtualList()
            .separator([this](const Position& position) {
                ++separators;
                ElNode text;
                text.tag = Tag::Text;
                text.text_binder = std::make_shared<const std::function<SharedString()>>(
                    [position] { return SharedString(fmt::format("after {}", position.index())); });
                return text;
            })
            .list()
            .separator;
    }
};

TEST_F(SeparatedRows, EveryRowButTheLastShowsItsSeparator) {
    KeyedRowsStage s({1, 2, 3}, separator());
    EXPECT_EQ(separated_rows(s), "0: row 0 | after 0\n1: row 1 | after 1\n2: row 2\n");
    EXPECT_EQ(separators, 2);
    const std::string batch = testing::listing(s.h.sink.last(), {"Text"});
    EXPECT_NE(batch.find("\"after 1\""), std::string::npos) << batch;
    EXPECT_EQ(batch.find("\"after 2\""), std::string::npos) << batch;
}

TEST_F(SeparatedRows, TheSeparatorFollowsItsRowInsideTheCell) {
    KeyedRowsStage plain({1, 2});
    KeyedRowsStage separated({1, 2}, separator());
    EXPECT_EQ(separated_outline(plain.h, separated_cell_of(plain, 0)), "Cell(Text(RawText 'row 0'))")
        << "without a separator the row is the cell's content, as before";
    EXPECT_EQ(separated_rows(plain), "0: row 0\n1: row 1\n");
    EXPECT_EQ(separated_outline(separated.h, separated_cell_of(separated, 0)),
              "Cell(View(Text(RawText 'row 0')) Text(RawText 'after 0'))");
    EXPECT_EQ(separated_outline(separated.h, separated_cell_of(separated, 1)),
              "Cell(View(Text(RawText 'row 1')))");
}

TEST_F(SeparatedRows, AppendingARowShowsTheFormerLastRowsSeparator) {
    KeyedRowsStage s({1, 2, 3}, separator());
    const uint32_t former_last = separated_cell_of(s, 2);
    ASSERT_NE(former_last, 0u);
    const int renders = s.renders, made = separators;
    s.set_keys({1, 2, 3, 4});
    const std::string batch = s.h.commit();
    EXPECT_EQ(separated_rows(s), separated_expected(4));
    EXPECT_EQ(s.renders, renders + 1) << "only the appended row renders";
    EXPECT_EQ(separators, made + 1) << "only the former last row makes a separator";
    const Node& cell = s.h.node(former_last);
    ASSERT_EQ(cell.children.size(), 2u) << separated_outline(s.h, former_last);
    const uint32_t shown = s.h.core.node(cell.children[1]).id;
    EXPECT_EQ(separated_lines(batch, shown), fmt::format("Create #{0} Text (class 1)\n"
                                                         "Insert #{0} into #{1}\n"
                                                         "Frame #{0} 0,30 400x18\n"
                                                         "Text #{0} \"after 2\" at 0,0 400x18\n",
                                                         shown, former_last))
        << batch;
    EXPECT_EQ(separated_lines(batch, former_last), fmt::format("Frame #{} 0,96 400x48\n", former_last))
        << "the cell grows by its separator\n"
        << batch;
    EXPECT_EQ(batch.find("\"after 3\""), std::string::npos) << batch;
}

TEST_F(SeparatedRows, RemovingTheLastRowHidesTheNewLastRowsSeparator) {
    KeyedRowsStage s({1, 2, 3}, separator());
    const uint32_t new_last = separated_cell_of(s, 1);
    ASSERT_NE(new_last, 0u);
    ASSERT_EQ(s.h.node(new_last).children.size(), 2u);
    const uint32_t hidden = s.h.core.node(s.h.node(new_last).children[1]).id;
    const int made = separators;
    s.set_keys({1, 2});
    const std::string batch = s.h.commit();
    EXPECT_EQ(separated_rows(s), separated_expected(2));
    EXPECT_EQ(separators, made) << "hiding a separator makes none";
    EXPECT_EQ(separated_outline(s.h, new_last), "Cell(View(Text(RawText 'row 1')))");
    EXPECT_FALSE(s.h.core.key(hidden)) << "the hidden separator's node is gone";
    EXPECT_EQ(separated_lines(batch, hidden), fmt::format("Delete #{}\n", hidden)) << batch;
    EXPECT_EQ(separated_lines(batch, new_last), fmt::format("Frame #{} 0,48 400x30\n", new_last))
        << "the cell shrinks to its row\n"
        << batch;
}

// Whatever the keys become, every row shown but the last ends in its separator.
struct SeparatedCase {
    const char* name;
    std::vector<uint64_t> before;
    std::vector<uint64_t> after;
};

class SeparatedKeyChanges : public SeparatedRows, public ::testing::WithParamInterface<SeparatedCase> {};

TEST_P(SeparatedKeyChanges, LeaveASeparatorAfterEveryRowButTheLast) {
    const SeparatedCase& c = GetParam();
    KeyedRowsStage s(c.before, separator());
    ASSERT_EQ(separated_rows(s), separated_expected(c.before.size()));
    s.set_keys(c.after);
    s.h.commit();
    EXPECT_EQ(separated_rows(s), separated_expected(c.after.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SeparatedKeyChanges,
                         ::testing::Values(SeparatedCase{"AppendTwo", {1, 2}, {1, 2, 3, 4}},
                                           SeparatedCase{"RemoveLastTwo", {1, 2, 3, 4}, {1, 2}},
                                           SeparatedCase{"InsertInTheMiddle", {1, 2, 3}, {1, 9, 2, 3}},
                                           SeparatedCase{"RemoveFirst", {1, 2, 3}, {2, 3}},
                                           SeparatedCase{"MoveLastToFront", {1, 2, 3}, {3, 1, 2}},
                                           SeparatedCase{"MoveFirstToEnd", {1, 2, 3}, {2, 3, 1}},
                                           SeparatedCase{"DownToOne", {1, 2, 3}, {2}},
                                           SeparatedCase{"UpFromOne", {1}, {1, 2}},
                                           SeparatedCase{"Unchanged", {1, 2, 3}, {1, 2, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SeparatedRows, AFixedCountListSeparatesItsRowsAfterEveryRender) {
    ListStage s;
    s.count_value = 2;
    element::builder::RowSeparatorFn made = separator();
    s.list = [&s, made] {
        element::builder::VirtualListEl el = s.plain_list(s.count_value);
        el.separator = made;
        return el;
    };
    s.render();
    EXPECT_EQ(separated_rows(s), separated_expected(2));
    s.count_value = 3;
    s.render();
    EXPECT_EQ(separated_rows(s), separated_expected(3));
    s.count_value = 1;
    s.render();
    EXPECT_EQ(separated_rows(s), separated_expected(1));
}

TEST_F(SeparatedRows, ALaterListWithoutTheSeparatorDropsItFromEveryRow) {
    ListStage s;
    s.count_value = 3;
    element::builder::RowSeparatorFn made = separator();
    bool separated = true;
    s.list = [&s, &separated, made] {
        element::builder::VirtualListEl el = s.plain_list(s.count_value);
        if (separated) el.separator = made;
        return el;
    };
    s.render();
    EXPECT_EQ(separated_rows(s), separated_expected(3));
    separated = false;
    s.render();
    EXPECT_EQ(separated_rows(s), "0: row 0\n1: row 1\n2: row 2\n");
    EXPECT_EQ(separated_outline(s.h, separated_cell_of(s, 0)), "Cell(Text(RawText 'row 0'))");
}

}  // namespace
}  // namespace kiv_core::core::components
