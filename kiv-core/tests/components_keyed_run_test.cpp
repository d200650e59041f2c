// Long keyed lists: a reorder or refill of many rows reaches the store as one run of inserts. The
// rows moved are those the inserts one by one would move (repair from the end, each row before its
// successor), but their mount items go out in the rows' final order, each before the next row left
// in place (or last), so that a platform appending views never shifts the others; the native
// order, the store's and the layout's child lists must all end in the new order.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/scroll/scrollbars.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

using element::builder::Position;

constexpr int ROWS = 40;

// The built-in scroll bar of the scroll-view stage: a plain view.
struct RunStageBar {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::RunStageBar";
    static ElNode view(Props&, uint32_t) {
        ElNode n;
        n.tag = ops::Tag::View;
        return n;
    }
};

class RunStage {
public:
    testing::CoreHarness h;
    std::vector<std::string> keys;

    // The rows' host is a plain view, or a scroll view with a built-in bar as its last child.
    explicit RunStage(bool scroll_with_bar = false) {
        if (scroll_with_bar) {
            BarMakers makers;
            makers.built_in = [](const std::optional<element::Json>&, const std::shared_ptr<const void>&, uint32_t,
                                 bool) -> std::optional<ElNode> {
                return element::component::component_element<RunStageBar>({});
            };
            scrollbars::set_makers(h.core, std::move(makers));
        }
        h.create(2, scroll_with_bar ? ops::Tag::Scroll : ops::Tag::View);
        h.insert(1, 2);
        if (scroll_with_bar) h.core.pending_scrollbars.push_back(h.key(2));
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                ElNode list;
                for (const std::string& k : keys) {
                    ElNode row;
                    row.key = SharedString(k);
                    list.children.push_back(std::move(row));
                }
                return list;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
    }
    std::string render() {
        h.core.comps().mark(2);
        h.core.render_components();
        return h.commit({"Create", "Insert", "Remove", "Delete"});
    }
    std::vector<uint32_t> children() {
        std::vector<uint32_t> out;
        for (Key k : h.node(2).children) out.push_back(h.core.node(k).id);
        return out;
    }
    // The layout tree's children of the host, as store ids.
    std::vector<uint32_t> laid_out() {
        std::vector<uint32_t> out;
        for (uint32_t ln : h.core.layout.children(*h.node(2).layout_node))
            for (Key k : h.node(2).children)
                if (h.core.node(k).layout_node == ln) out.push_back(h.core.node(k).id);
        return out;
    }
};

std::vector<std::string> numbered(int from, int count) {
    std::vector<std::string> out;
    for (int i = from; i < from + count; ++i) out.push_back("row" + std::to_string(i));
    return out;
}

// The rows the repair rule moves to bring `current` into `desired`: from the end, a node that does
// not already stand right before its successor (or last) is inserted there.
std::vector<bool> repaired(std::vector<uint32_t> current, const std::vector<uint32_t>& desired) {
    std::vector<bool> moved(desired.size(), false);
    for (size_t i = desired.size(); i-- > 0;) {
        const uint32_t id = desired[i];
        auto at = std::find(current.begin(), current.end(), id);
        const bool in_place = i + 1 == desired.size() ? at + 1 == current.end()
                                                      : at + 1 != current.end() && *(at + 1) == desired[i + 1];
        if (in_place) continue;
        moved[i] = true;
        current.erase(at);
        if (i + 1 == desired.size())
            current.push_back(id);
        else
            current.insert(std::find(current.begin(), current.end(), desired[i + 1]), id);
    }
    return moved;
}

// The batch lines of those moves: in final order, each row before the next row not moved.
std::string move_lines(const std::vector<uint32_t>& desired, const std::vector<bool>& moved) {
    std::vector<std::string> lines(desired.size());
    std::optional<uint32_t> before;
    for (size_t i = desired.size(); i-- > 0;) {
        if (!moved[i]) {
            before = desired[i];
            continue;
        }
        lines[i] = "Insert #" + std::to_string(desired[i]) + " into #2";
        if (before) lines[i] += " before #" + std::to_string(*before);
        lines[i] += "\n";
    }
    std::string out;
    for (const std::string& line : lines) out += line;
    return out;
}

// What a platform holding `views` in order ends with after the batch's inserts into #2.
std::vector<uint32_t> mounted_after(std::vector<uint32_t> views, const std::string& batch) {
    std::istringstream in(batch);
    std::string line;
    while (std::getline(in, line)) {
        unsigned child = 0, before = 0;
        if (std::sscanf(line.c_str(), "Insert #%u into #2 before #%u", &child, &before) < 1) continue;
        views.erase(std::remove(views.begin(), views.end(), child), views.end());
        auto at = before ? std::find(views.begin(), views.end(), before) : views.end();
        views.insert(at, child);
    }
    return views;
}

struct RunCase {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;
};

class KeyedRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(KeyedRun, SendsTheInsertsOfTheRepairRuleAndEndsInTheNewOrder) {
    RunStage s;
    s.keys = numbered(0, ROWS);
    s.render();
    const std::vector<uint32_t> before = s.children();
    std::vector<std::string> old_keys = s.keys;
    GetParam().change(s.keys);
    std::vector<uint32_t> desired;
    for (const std::string& k : s.keys)
        desired.push_back(before[std::find(old_keys.begin(), old_keys.end(), k) - old_keys.begin()]);

    const std::string batch = s.render();
    EXPECT_EQ(batch, move_lines(desired, repaired(before, desired)));
    EXPECT_EQ(mounted_after(before, batch), desired);
    EXPECT_EQ(s.children(), desired);
    EXPECT_EQ(s.laid_out(), desired);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyedRun,
    ::testing::Values(
        RunCase{"Reverse", [](auto& keys) { std::reverse(keys.begin(), keys.end()); }},
        RunCase{"LastToFront", [](auto& keys) { std::rotate(keys.begin(), keys.end() - 1, keys.end()); }},
        RunCase{"FirstToBack", [](auto& keys) { std::rotate(keys.begin(), keys.begin() + 1, keys.end()); }},
        RunCase{"SwapFarApart", [](auto& keys) { std::swap(keys[2], keys[ROWS - 3]); }},
        RunCase{"Interleave",
                [](auto& keys) {
                    std::stable_partition(keys.begin(), keys.end(),
                                          [&](const std::string& k) { return (k.back() - '0') % 2 == 0; });
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A scroll view keeps its built-in bar as its last child: a long run of rows goes before it, in
// the store's, the layout's and the native order alike.
TEST_P(KeyedRun, UnderAScrollViewTheRowsStayBeforeItsBar) {
    RunStage s(true);
    const Node& host = s.h.node(2);
    ASSERT_TRUE(host.scroll() && host.scroll()->bar);
    const uint32_t bar = host.scroll()->bar->second;
    const std::vector<uint32_t> bar_only{bar};
    ASSERT_EQ(s.children(), bar_only);
    auto with_bar = [&](std::vector<uint32_t> rows) {
        rows.push_back(bar);
        return rows;
    };

    s.keys = numbered(0, ROWS);
    std::string batch = s.render();
    const std::vector<uint32_t> filled = s.children();
    ASSERT_EQ(filled.size(), size_t(ROWS + 1));
    const std::vector<uint32_t> rows(filled.begin(), filled.end() - 1);
    EXPECT_EQ(filled.back(), bar);
    EXPECT_EQ(s.laid_out(), filled);
    EXPECT_EQ(mounted_after(bar_only, batch), filled);

    std::vector<std::string> old_keys = s.keys;
    GetParam().change(s.keys);
    std::vector<uint32_t> desired;
    for (const std::string& k : s.keys)
        desired.push_back(rows[std::find(old_keys.begin(), old_keys.end(), k) - old_keys.begin()]);
    batch = s.render();
    EXPECT_EQ(s.children(), with_bar(desired));
    EXPECT_EQ(s.laid_out(), with_bar(desired));
    EXPECT_EQ(mounted_after(filled, batch), with_bar(desired));
}

TEST(KeyedRun, AllNewKeysReleaseEveryOldRowAndAppendTheNewOnesInOrder) {
    RunStage s;
    s.keys = numbered(0, ROWS);
    s.render();
    const std::vector<uint32_t> before = s.children();
    s.keys = numbered(ROWS, ROWS);
    const std::string batch = s.render();
    const std::vector<uint32_t> after = s.children();
    ASSERT_EQ(after.size(), size_t(ROWS));

    std::string expected;
    for (uint32_t id : before) expected += "Delete #" + std::to_string(id) + "\n";
    for (size_t i = after.size(); i-- > 0;) expected += "Create #" + std::to_string(after[i]) + " View (class 0)\n";
    for (uint32_t id : after) expected += "Insert #" + std::to_string(id) + " into #2\n";
    EXPECT_EQ(batch, expected);
    EXPECT_EQ(s.laid_out(), after);
    for (uint32_t id : before) EXPECT_FALSE(s.h.core.key(id));
}

TEST(KeyedRun, AppendedRowsGoAfterTheKeptOnesInKeyOrder) {
    RunStage s;
    s.keys = numbered(0, ROWS);
    s.render();
    const std::vector<uint32_t> before = s.children();
    auto more = numbered(ROWS, ROWS / 2);
    s.keys.insert(s.keys.end(), more.begin(), more.end());
    const std::string batch = s.render();
    const std::vector<uint32_t> after = s.children();
    ASSERT_EQ(after.size(), size_t(ROWS + ROWS / 2));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(std::count(batch.begin(), batch.end(), '\n'), 2 * (ROWS / 2));
    EXPECT_EQ(s.laid_out(), after);
}

TEST(KeyedRun, DroppingEveryOtherRowKeepsTheRestInBothChildLists) {
    RunStage s;
    s.keys = numbered(0, ROWS);
    s.render();
    const std::vector<uint32_t> before = s.children();
    std::vector<std::string> kept;
    std::vector<uint32_t> kept_ids, gone;
    for (int i = 0; i < ROWS; ++i) {
        if (i % 2 == 0) {
            kept.push_back(s.keys[i]);
            kept_ids.push_back(before[i]);
        } else {
            gone.push_back(before[i]);
        }
    }
    s.keys = kept;
    std::string expected;
    for (uint32_t id : gone) expected += "Delete #" + std::to_string(id) + "\n";
    EXPECT_EQ(s.render(), expected) << "released rows are deleted, never removed one by one first";
    EXPECT_EQ(s.children(), kept_ids);
    EXPECT_EQ(s.laid_out(), kept_ids);
    for (uint32_t id : kept_ids) EXPECT_EQ(s.h.node(id).parent, s.h.key(2));
}

// A box of many rows that goes away with its rows: each row leaves the box before the box goes.
TEST(KeyedRun, ABoxReleasedWithItsRowsLeavesNoRowBehind) {
    testing::CoreHarness h;
    bool shown = true;
    h.create(2);
    h.insert(1, 2);
    h.commit();
    {
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [&shown](const Child&, const Position&) {
                ElNode root;
                if (!shown) return root;
                ElNode box;
                box.key = SharedString("box");
                for (const std::string& k : numbered(0, ROWS)) {
                    ElNode row;
                    row.key = SharedString(k);
                    box.children.push_back(std::move(row));
                }
                root.children.push_back(std::move(box));
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
    }
    h.core.render_components();
    h.commit();
    ASSERT_EQ(h.node(2).children.size(), 1u);
    const uint32_t box = h.core.node(h.node(2).children[0]).id;
    std::vector<uint32_t> rows;
    for (Key k : h.node(box).children) rows.push_back(h.core.node(k).id);
    ASSERT_EQ(rows.size(), size_t(ROWS));

    shown = false;
    h.core.comps().mark(2);
    h.core.render_components();
    const std::string batch = h.commit({"Remove", "Delete"});
    std::string expected;
    for (uint32_t id : rows) expected += "Delete #" + std::to_string(id) + "\n";
    expected += "Delete #" + std::to_string(box) + "\n";
    EXPECT_EQ(batch, expected);
    EXPECT_TRUE(h.node(2).children.empty());
    EXPECT_TRUE(h.core.layout.children(*h.node(2).layout_node).empty());
    for (uint32_t id : rows) EXPECT_FALSE(h.core.key(id));
    EXPECT_FALSE(h.core.key(box));
}

}  // namespace
}  // namespace kiv_core::core::components
