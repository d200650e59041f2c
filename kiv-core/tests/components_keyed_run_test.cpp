// Long keyed lists: a reorder or refill of many rows reaches the store as one run of inserts. The
// batch must be exactly what the inserts one by one would send (repair from the end, each row
// before its successor), and the store's and the layout's child lists must end in the new order.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

using element::builder::Position;

constexpr int ROWS = 40;

class RunStage {
public:
    testing::CoreHarness h;
    std::vector<std::string> keys;

    RunStage() {
        h.create(2);
        h.insert(1, 2);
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

// The inserts that bring `current` into `desired` by the repair rule, as batch lines: from the end,
// a node that does not already stand right before its successor (or last) is inserted there.
std::string repair_lines(std::vector<uint32_t> current, const std::vector<uint32_t>& desired) {
    std::string out;
    for (size_t i = desired.size(); i-- > 0;) {
        const uint32_t id = desired[i];
        auto at = std::find(current.begin(), current.end(), id);
        if (i + 1 == desired.size()) {
            if (at + 1 == current.end()) continue;
            current.erase(at);
            current.push_back(id);
            out += "Insert #" + std::to_string(id) + " into #2\n";
            continue;
        }
        const uint32_t next = desired[i + 1];
        if (at + 1 != current.end() && *(at + 1) == next) continue;
        current.erase(at);
        current.insert(std::find(current.begin(), current.end(), next), id);
        out += "Insert #" + std::to_string(id) + " into #2 before #" + std::to_string(next) + "\n";
    }
    return out;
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

    EXPECT_EQ(s.render(), repair_lines(before, desired));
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

TEST(KeyedRun, AllNewKeysReleaseEveryOldRowAndInsertTheNewOnesEachBeforeTheNext) {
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
    for (size_t i = after.size(); i-- > 0;) {
        expected += "Create #" + std::to_string(after[i]) + " View (class 0)\n";
        expected += "Insert #" + std::to_string(after[i]) + " into #2";
        if (i + 1 < after.size()) expected += " before #" + std::to_string(after[i + 1]);
        expected += "\n";
    }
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
