// RegionStage render again on their own, without their component's view: their rows are reconciled
// and placed contiguously before whatever follows the region, resolved when nodes are placed.
// FillStage given to a component are placed where its view puts their slots, and move with them.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

using element::builder::Position;
using RegionKeys = std::vector<std::string>;

ElNode region_keyed(const std::string& key) {
    ElNode n;
    n.key = SharedString(key);
    return n;
}

// A region showing one region_keyed view per key of the signal.
ElNode region_rows_of(element::reactive::Signal<RegionKeys> keys) {
    return element::flow::dynamic(element::flow::render_fn([keys] {
        element::flow::Elements out;
        for (const std::string& k : keys.get()) out.push_back(region_keyed(k));
        return out;
    }));
}

// A row instance on script node #2 whose view runs once per marking and holds regions.
class RegionStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    std::function<ElNode()> view;

    void start() {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) { return view(); });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        h.core.render_components();
        h.commit();
    }
    element::reactive::Signal<RegionKeys> keys(RegionKeys initial) {
        auto entered = h.core.comps().runtime.enter();
        return element::reactive::signal(std::move(initial));
    }
    std::string set(element::reactive::Signal<RegionKeys>& s, RegionKeys value) {
        {
            auto entered = h.core.comps().runtime.enter();
            s.set(std::move(value));
        }
        h.core.render_components();
        return h.commit({"Create", "Insert", "Remove", "Delete"});
    }
    std::vector<uint32_t> children(uint32_t id) {
        std::vector<uint32_t> out;
        for (Key k : h.node(id).children) out.push_back(h.core.node(k).id);
        return out;
    }
};

TEST_F(RegionStage, AnEmptyRegionPlacesNothingAndLaterRowsGoBeforeTheNextSibling) {
    auto items = keys({});
    view = [&] {
        ElNode root;
        root.children.push_back(region_keyed("head"));
        root.children.push_back(region_rows_of(items));
        root.children.push_back(region_keyed("foot"));
        return root;
    };
    start();
    EXPECT_EQ(children(2), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(set(items, {"a", "b"}),
              "Create #9 View (class 0)\nInsert #9 into #2 before #5\n"
              "Create #7 View (class 0)\nInsert #7 into #2 before #9\n");
    EXPECT_EQ(children(2), (std::vector<uint32_t>{3, 7, 9, 5}));
}

TEST_F(RegionStage, RowsOfTheFirstOfTwoEmptyRegionsGoBeforeTheNodeAfterBoth) {
    auto first = keys({});
    auto second = keys({});
    view = [&] {
        ElNode root;
        root.children.push_back(region_rows_of(first));
        root.children.push_back(region_rows_of(second));
        root.children.push_back(region_keyed("foot"));
        return root;
    };
    start();
    set(first, {"a"});
    EXPECT_EQ(children(2), (std::vector<uint32_t>{5, 3})) << "the first region's anchor is the second, then foot";
    set(second, {"b"});
    EXPECT_EQ(children(2), (std::vector<uint32_t>{5, 7, 3}));
    set(first, {});
    EXPECT_EQ(children(2), (std::vector<uint32_t>{7, 3}));
}

// A region whose rows each listen for presses: the host's press listeners name exactly the rows
// shown after every change, whether a change takes rows from either end or between, other rows
// go and come in between, or so many go at once that the record of released nodes starts again.
TEST_F(RegionStage, TheHostListensOnlyOnTheRowsItShows) {
    const auto many = [](const char* prefix, size_t n) {
        RegionKeys out;
        for (size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
        return out;
    };
    const RegionKeys lots = many("m", 5000);
    RegionKeys lots_and_tail = lots;
    lots_and_tail.push_back("t");
    const std::vector<RegionKeys> steps = {
        {"a", "b", "c", "d", "e"}, {"a", "c", "d", "e"}, {"c", "d"}, {"c", "d", "f", "g"}, {"d", "g"},
        lots_and_tail, {"t"}, {"t", "u", "v"}, {"u"}, {},
    };
    auto items = keys(steps.front());
    auto others = keys({"x", "y"});
    const auto listened = [](const std::string& k) {
        ElNode n = region_keyed(k);
        n.listeners.emplace_back(ops::EventKind::Press, element::builder::Listener<ops::EventPayload>::noop());
        return n;
    };
    view = [&] {
        ElNode root;
        root.children.push_back(element::flow::dynamic(element::flow::render_fn([items, listened] {
            element::flow::Elements out;
            for (const std::string& k : items.get()) out.push_back(listened(k));
            return out;
        })));
        root.children.push_back(element::flow::dynamic(element::flow::render_fn([others, listened] {
            element::flow::Elements out;
            for (const std::string& k : others.get()) out.push_back(listened(k));
            return out;
        })));
        return root;
    };
    start();
    const auto pressed = [&] {
        std::multiset<uint32_t> out;
        for (auto& [node, kind, listener] : h.core.comps().instance(2)->listeners)
            if (kind == ops::EventKind::Press) out.insert(node);
        return out;
    };
    const auto shown = [&] {
        std::vector<uint32_t> kids = children(2);
        return std::multiset<uint32_t>(kids.begin(), kids.end());
    };
    EXPECT_EQ(pressed(), shown());
    for (size_t i = 1; i < steps.size(); ++i) {
        set(items, steps[i]);
        EXPECT_EQ(pressed(), shown()) << "step " << i;
        // The other region changes in between: its releases come before the next check of these rows.
        set(others, i % 2 ? RegionKeys{"y"} : RegionKeys{"x", "y", "z"});
        EXPECT_EQ(pressed(), shown()) << "step " << i << ", the other region changed";
    }
}

struct RegionMoveCase {
    const char* name;
    RegionKeys before;
    RegionKeys after;
    size_t inserts;
};

class RegionMoves : public RegionStage, public ::testing::WithParamInterface<RegionMoveCase> {};

TEST_P(RegionMoves, OnlyNodesOutOfPlaceAreInserted) {
    const RegionMoveCase& c = GetParam();
    auto items = keys(c.before);
    view = [&] {
        ElNode root;
        root.children.push_back(region_rows_of(items));
        return root;
    };
    start();
    std::string batch = set(items, c.after);
    size_t inserts = 0;
    for (size_t at = batch.find("Insert"); at != std::string::npos; at = batch.find("Insert", at + 1)) ++inserts;
    EXPECT_EQ(inserts, c.inserts) << batch;
    std::vector<uint32_t> order;
    for (uint32_t id : children(2)) order.push_back(id);
    ASSERT_EQ(order.size(), c.after.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionMoves,
                         ::testing::Values(RegionMoveCase{"Unchanged", {"a", "b", "c"}, {"a", "b", "c"}, 0},
                                           RegionMoveCase{"SwapTwo", {"a", "b", "c", "d"}, {"a", "c", "b", "d"}, 1},
                                           RegionMoveCase{"Reverse", {"a", "b", "c"}, {"c", "b", "a"}, 2},
                                           RegionMoveCase{"AppendOne", {"a", "b"}, {"a", "b", "c"}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows added to a region among rows that stay, in one stretch or apart, with rows moved or dropped
// besides: the inserts are those of the repair rule (from the last row, each row that does not stand
// right before the row after it, or before the node after the region, is inserted there), so that
// rows that stay in order are not touched, and the rows end in the new order.
struct RegionInsertCase {
    const char* name;
    RegionKeys after;
};

class RegionInserts : public RegionStage, public ::testing::WithParamInterface<RegionInsertCase> {};

TEST_P(RegionInserts, TheInsertsAreThoseOfTheRepairRule) {
    const RegionInsertCase& c = GetParam();
    const RegionKeys before{"a", "b", "c", "d", "e", "f"};
    auto items = keys(before);
    view = [&] {
        ElNode root;
        root.children.push_back(region_keyed("head"));
        root.children.push_back(region_rows_of(items));
        root.children.push_back(region_keyed("foot"));
        return root;
    };
    start();
    std::vector<uint32_t> current = children(2);
    const std::string batch = set(items, c.after);
    const std::vector<uint32_t> order = children(2);
    ASSERT_EQ(order.size(), c.after.size() + 2);
    EXPECT_EQ(order.front(), current.front());
    EXPECT_EQ(order.back(), current.back());
    for (size_t i = 0; i < c.after.size(); ++i) {
        if (auto at = std::find(before.begin(), before.end(), c.after[i]); at != before.end()) {
            EXPECT_EQ(order[i + 1], current[size_t(at - before.begin()) + 1]) << c.after[i] << " keeps its node";
        }
    }
    // The repair rule over the children before (the dropped rows gone).
    std::erase_if(current, [&](uint32_t id) { return std::find(order.begin(), order.end(), id) == order.end(); });
    std::vector<std::string> expected;
    for (size_t i = order.size() - 1; i-- > 1;) {
        const uint32_t id = order[i], next = order[i + 1];
        auto at = std::find(current.begin(), current.end(), id);
        if (at != current.end() && at + 1 != current.end() && *(at + 1) == next) continue;
        expected.push_back("Insert #" + std::to_string(id) + " into #2 before #" + std::to_string(next));
        if (at != current.end()) current.erase(at);
        current.insert(std::find(current.begin(), current.end(), next), id);
    }
    std::vector<std::string> sent;
    std::istringstream lines(batch);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Insert", 0) == 0) sent.push_back(line);
    std::sort(expected.begin(), expected.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, expected) << batch;
    EXPECT_EQ(current, order);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionInserts,
                         ::testing::Values(RegionInsertCase{"AtTheFront", {"n", "a", "b", "c", "d", "e", "f"}},
                                           RegionInsertCase{"InTheMiddle", {"a", "b", "c", "n", "d", "e", "f"}},
                                           RegionInsertCase{"AtTheEnd", {"a", "b", "c", "d", "e", "f", "n"}},
                                           RegionInsertCase{"ThreeTogether", {"a", "b", "n", "o", "p", "c", "d", "e", "f"}},
                                           RegionInsertCase{"TwoApart", {"a", "n", "b", "c", "d", "o", "e", "f"}},
                                           RegionInsertCase{"InPlaceOfADroppedRow", {"a", "b", "n", "d", "e", "f"}},
                                           RegionInsertCase{"WithARowMovedToTheEnd", {"a", "n", "c", "d", "e", "f", "b"}},
                                           RegionInsertCase{"WithARowMovedToTheFront", {"f", "a", "b", "n", "c", "d", "e"}},
                                           RegionInsertCase{"AllNew", {"n", "o", "p"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A keyed list of the signal's keys between two keyed nodes, each row shown as `row` makes it.
ElNode keyed_list_between_ends(const element::reactive::Signal<RegionKeys>& items, ElNode (*row)(const std::string&)) {
    ElNode root;
    root.children.push_back(region_keyed("head"));
    root.children.push_back(element::flow::each<std::string, std::string>(
        element::reactive::reactive_of<RegionKeys>(items), [](const std::string& k) { return k; },
        [row](element::reactive::ReadSignal<std::string> k, element::reactive::ReadSignal<size_t>) {
            element::flow::Elements out;
            out.push_back(row(k.get_untracked()));
            return out;
        }));
    root.children.push_back(region_keyed("foot"));
    return root;
}

// A keyed list's rows that stay keep their nodes and end in the new order whatever came or went
// between the list's ends, at its ends, or both; a key taken away and given again between them is a
// new row.
struct KeptRowsCase {
    const char* name;
    RegionKeys after;
};

class KeptRows : public RegionStage, public ::testing::WithParamInterface<KeptRowsCase> {};

TEST_P(KeptRows, KeepTheirNodesAndEndInTheNewOrder) {
    const RegionKeys before{"a", "b", "c", "d", "e", "f", "g", "h"};
    auto items = keys(before);
    view = [&] { return keyed_list_between_ends(items, region_keyed); };
    start();
    const std::vector<uint32_t> first = children(2);
    ASSERT_EQ(first.size(), before.size() + 2);
    const uint32_t head = first.front(), foot = first.back();
    std::map<std::string, uint32_t> node_of;
    for (size_t i = 0; i < before.size(); ++i) node_of[before[i]] = first[i + 1];
    set(items, GetParam().after);
    const std::vector<uint32_t> now = children(2);
    ASSERT_EQ(now.size(), GetParam().after.size() + 2);
    EXPECT_EQ(now.front(), head);
    EXPECT_EQ(now.back(), foot);
    std::set<uint32_t> seen{head, foot};
    for (size_t i = 0; i < GetParam().after.size(); ++i) {
        const std::string& k = GetParam().after[i];
        const uint32_t id = now[i + 1];
        EXPECT_TRUE(seen.insert(id).second) << k << " shares a node";
        if (const auto kept = node_of.find(k); kept != node_of.end()) {
            EXPECT_EQ(id, kept->second) << k << " kept its row";
        } else {
            EXPECT_FALSE(std::count(first.begin(), first.end(), id)) << k << " is new";
        }
        EXPECT_EQ(h.core.node(*h.core.key(id)).children.size(), 0u);
    }
    for (const auto& [k, id] : node_of) {
        const bool stays = std::count(GetParam().after.begin(), GetParam().after.end(), k) > 0;
        EXPECT_EQ(h.core.key(id).has_value(), stays) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptRows,
    ::testing::Values(KeptRowsCase{"OneGoneNearTheFront", {"a", "c", "d", "e", "f", "g", "h"}},
                      KeptRowsCase{"OneGoneNearTheBack", {"a", "b", "c", "d", "e", "f", "h"}},
                      KeptRowsCase{"TheFirstAndTheLastGone", {"b", "c", "d", "e", "f", "g"}},
                      KeptRowsCase{"OneNewBetween", {"a", "b", "c", "n", "d", "e", "f", "g", "h"}},
                      KeptRowsCase{"OneReplaced", {"a", "b", "c", "n", "e", "f", "g", "h"}},
                      KeptRowsCase{"TwoSwappedBetween", {"a", "b", "e", "d", "c", "f", "g", "h"}},
                      KeptRowsCase{"OneMovedToTheFront", {"g", "a", "b", "c", "d", "e", "f", "h"}},
                      KeptRowsCase{"OneMovedToTheBack", {"a", "c", "d", "e", "f", "g", "h", "b"}},
                      KeptRowsCase{"AllButTheEndsGone", {"a", "h"}},
                      KeptRowsCase{"NoneLeft", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A row shown through a region of its own: the region's record answers for the row's key, so that
// the rows that stay keep their nodes just the same.
ElNode region_row_of(const std::string& key) {
    return element::flow::dynamic(element::flow::render_fn([key] {
        element::flow::Elements out;
        out.push_back(region_keyed(key));
        return out;
    }));
}

TEST_P(KeptRows, ShownThroughRegionsKeepTheirNodesAndEndInTheNewOrder) {
    const RegionKeys before{"a", "b", "c", "d", "e", "f", "g", "h"};
    auto items = keys(before);
    view = [&] { return keyed_list_between_ends(items, region_row_of); };
    start();
    const std::vector<uint32_t> first = children(2);
    ASSERT_EQ(first.size(), before.size() + 2);
    std::map<std::string, uint32_t> node_of;
    for (size_t i = 0; i < before.size(); ++i) node_of[before[i]] = first[i + 1];
    set(items, GetParam().after);
    const std::vector<uint32_t> now = children(2);
    ASSERT_EQ(now.size(), GetParam().after.size() + 2);
    EXPECT_EQ(now.front(), first.front());
    EXPECT_EQ(now.back(), first.back());
    for (size_t i = 0; i < GetParam().after.size(); ++i) {
        const std::string& k = GetParam().after[i];
        if (const auto kept = node_of.find(k); kept != node_of.end()) {
            EXPECT_EQ(now[i + 1], kept->second) << k << " kept its row";
        }
    }
    for (const auto& [k, id] : node_of) {
        const bool stays = std::count(GetParam().after.begin(), GetParam().after.end(), k) > 0;
        EXPECT_EQ(h.core.key(id).has_value(), stays) << k;
    }
}

// A long keyed list changed step by step, a step setting one list or several before the region
// takes any, some rows showing a slot (which makes no node): at every step the rows that stay keep
// their nodes, new rows get new ones, and the nodes stand in the list's order between its ends.
TEST_F(RegionStage, AKeyedListKeepsItsRowsThroughChangesSetTogetherAndRowsWithoutNodes) {
    const auto row = [](const std::string& k) {
        if (k.rfind("slot", 0) != 0) return region_keyed(k);
        ElNode n;
        n.kind = element::builder::kind::Slot{SharedString("side")};
        return n;
    };
    const auto row_of = +row;
    RegionKeys now;
    for (char c = 'a'; c <= 'p'; ++c) now.push_back(std::string(1, c));
    auto items = keys(now);
    view = [&] { return keyed_list_between_ends(items, row_of); };
    start();
    const auto shown = [](const RegionKeys& list) {
        RegionKeys out;
        for (const std::string& k : list)
            if (k.rfind("slot", 0) != 0) out.push_back(k);
        return out;
    };
    const auto nodes_of = [&](const RegionKeys& list) {
        std::map<std::string, uint32_t> out;
        const std::vector<uint32_t> ids = children(2);
        const RegionKeys keys_shown = shown(list);
        EXPECT_EQ(ids.size(), keys_shown.size() + 2);
        for (size_t i = 0; i < keys_shown.size() && i + 1 < ids.size(); ++i) out[keys_shown[i]] = ids[i + 1];
        return out;
    };
    const uint32_t head = children(2).front(), foot = children(2).back();
    std::map<std::string, uint32_t> node_of = nodes_of(now);
    const auto without = [](RegionKeys list, const std::string& k) {
        std::erase(list, k);
        return list;
    };
    const auto with = [](RegionKeys list, size_t at, const std::string& k) {
        list.insert(list.begin() + ptrdiff_t(at), k);
        return list;
    };
    struct Step {
        const char* name;
        std::function<std::vector<RegionKeys>(const RegionKeys&)> lists;  // set in turn, then one commit
    };
    const Step steps[] = {
        {"one row in near the front", [&](const RegionKeys& l) { return std::vector<RegionKeys>{with(l, 1, "n1")}; }},
        {"one row out, then one in, together",
         [&](const RegionKeys& l) { return std::vector<RegionKeys>{without(l, "c"), with(without(l, "c"), 8, "n2")}; }},
        {"a slot row in", [&](const RegionKeys& l) { return std::vector<RegionKeys>{with(l, 4, "slot1")}; }},
        {"a row in at the front after it", [&](const RegionKeys& l) { return std::vector<RegionKeys>{with(l, 0, "n3")}; }},
        {"a row out beside the slot", [&](const RegionKeys& l) { return std::vector<RegionKeys>{without(l, "e")}; }},
        {"the slot row out, then a row in, together",
         [&](const RegionKeys& l) { return std::vector<RegionKeys>{without(l, "slot1"), with(without(l, "slot1"), 3, "n4")}; }},
        {"two rows swapped in the middle",
         [&](const RegionKeys& l) {
             RegionKeys s = l;
             std::swap(s[5], s[6]);
             return std::vector<RegionKeys>{s};
         }},
        {"the last row replaced", [&](const RegionKeys& l) { return std::vector<RegionKeys>{with(without(l, l.back()), l.size() - 1, "n5")}; }},
        {"a row in, then the list as it was, together", [&](const RegionKeys& l) { return std::vector<RegionKeys>{with(l, 2, "n6"), l}; }},
    };
    for (const Step& step : steps) {
        const std::vector<RegionKeys> lists = step.lists(now);
        {
            auto entered = h.core.comps().runtime.enter();
            // Each list set goes to the region's queue at once: the region takes them all at the
            // commit.
            for (const RegionKeys& list : lists) items.set(list);
        }
        h.core.render_components();
        h.commit();
        now = lists.back();
        const std::map<std::string, uint32_t> after = nodes_of(now);
        EXPECT_EQ(children(2).front(), head) << step.name;
        EXPECT_EQ(children(2).back(), foot) << step.name;
        std::set<uint32_t> seen;
        for (const auto& [k, id] : after) {
            EXPECT_TRUE(seen.insert(id).second) << step.name << ": " << k << " shares a node";
            if (const auto kept = node_of.find(k); kept != node_of.end()) {
                EXPECT_EQ(id, kept->second) << step.name << ": " << k << " kept its node";
            }
        }
        for (const auto& [k, id] : node_of)
            EXPECT_EQ(h.core.key(id).has_value(), after.count(k) > 0) << step.name << ": " << k;
        node_of = after;
    }
}

// Between kept rows at both ends of a keyed list, a row showing a slot or the children a component
// is given (neither a node nor a region) before, after or both: the rows that stay keep their nodes
// and the nodes end in the new order, the placements (with nothing given to them) showing nothing.
struct PlacementBetweenCase {
    const char* name;
    RegionKeys before;
    RegionKeys after;
};

class PlacementBetweenKeptRows : public RegionStage, public ::testing::WithParamInterface<PlacementBetweenCase> {
protected:
    static ElNode row_view(const std::string& k) {
        ElNode n;
        if (k.rfind("slot", 0) == 0) {
            n.kind = element::builder::kind::Slot{SharedString("side")};
        } else if (k.rfind("kids", 0) == 0) {
            n.kind = element::builder::kind::Children{};
        } else {
            n = region_keyed(k);
        }
        return n;
    }
    static RegionKeys shown(const RegionKeys& keys) {
        RegionKeys out;
        for (const std::string& k : keys)
            if (k.rfind("slot", 0) != 0 && k.rfind("kids", 0) != 0) out.push_back(k);
        return out;
    }
};

TEST_P(PlacementBetweenKeptRows, KeepTheRowsThatStayInTheNewOrder) {
    const PlacementBetweenCase& c = GetParam();
    auto items = keys(c.before);
    view = [&] { return keyed_list_between_ends(items, row_view); };
    start();
    const RegionKeys was = shown(c.before), is = shown(c.after);
    const std::vector<uint32_t> first = children(2);
    ASSERT_EQ(first.size(), was.size() + 2);
    std::map<std::string, uint32_t> node_of;
    for (size_t i = 0; i < was.size(); ++i) node_of[was[i]] = first[i + 1];
    set(items, c.after);
    const std::vector<uint32_t> now = children(2);
    ASSERT_EQ(now.size(), is.size() + 2);
    EXPECT_EQ(now.front(), first.front());
    EXPECT_EQ(now.back(), first.back());
    for (size_t i = 0; i < is.size(); ++i) {
        const uint32_t id = now[i + 1];
        if (const auto kept = node_of.find(is[i]); kept != node_of.end()) {
            EXPECT_EQ(id, kept->second) << is[i] << " kept its row";
        } else {
            EXPECT_FALSE(std::count(first.begin(), first.end(), id)) << is[i] << " is new";
        }
    }
    for (const auto& [k, id] : node_of)
        EXPECT_EQ(h.core.key(id).has_value(), std::count(is.begin(), is.end(), k) > 0) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementBetweenKeptRows,
    ::testing::Values(
        PlacementBetweenCase{"ASlotComes", {"a", "b", "c", "d", "e"}, {"a", "b", "slot", "d", "e"}},
        PlacementBetweenCase{"ASlotStaysAsARowGoes", {"a", "slot", "b", "c", "d"}, {"a", "slot", "c", "d"}},
        PlacementBetweenCase{"ASlotGoes", {"a", "b", "slot", "c", "d"}, {"a", "b", "n", "c", "d"}},
        PlacementBetweenCase{"ChildrenComeBeforeAMovedRow", {"a", "b", "c", "d", "e"}, {"a", "kids", "d", "c", "e"}},
        PlacementBetweenCase{"ChildrenStayAsRowsSwap", {"a", "b", "kids", "c", "d"}, {"a", "c", "kids", "b", "d"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A long region is placed as one run: its rows' inserts go out in their final order, each before the
// node after the region, so that the platform appends them instead of putting each at the front.
TEST_F(RegionStage, ALongRegionSendsItsInsertsInOrderBeforeTheNodeAfterIt) {
    auto items = keys({});
    view = [&] {
        ElNode root;
        root.children.push_back(region_keyed("head"));
        root.children.push_back(region_rows_of(items));
        root.children.push_back(region_keyed("foot"));
        return root;
    };
    start();
    RegionKeys many;
    for (int i = 0; i < 40; ++i) many.push_back("row" + std::to_string(i));
    const std::string batch = set(items, many);
    const std::vector<uint32_t> order = children(2);
    ASSERT_EQ(order.size(), 42u);
    std::string inserts;
    for (size_t i = 1; i + 1 < order.size(); ++i)
        inserts += "Insert #" + std::to_string(order[i]) + " into #2 before #" + std::to_string(order.back()) + "\n";
    std::string sent;
    std::istringstream lines(batch);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Insert", 0) == 0) sent += line + "\n";
    EXPECT_EQ(sent, inserts);
    EXPECT_EQ(batch.find("Insert"), batch.rfind("Create") + batch.substr(batch.rfind("Create")).find('\n') + 1)
        << "the rows are made first, then placed";
}

TEST_F(RegionStage, KeyedRowsKeepTheirNodesAcrossReports) {
    auto items = keys({"a", "b", "c"});
    view = [&] {
        ElNode root;
        root.children.push_back(region_rows_of(items));
        return root;
    };
    start();
    EXPECT_EQ(children(2), (std::vector<uint32_t>{3, 5, 7}));
    set(items, {"c", "a"});
    EXPECT_EQ(children(2), (std::vector<uint32_t>{7, 3}));
    EXPECT_FALSE(h.core.key(5)) << "the dropped row's node is released";
}

TEST_F(RegionStage, AReportShowsOnlyItsEntriesThatApplyInTheirOrder) {
    auto items = keys({});
    view = [&] {
        ElNode root;
        root.children.push_back(region_rows_of(items));
        return root;
    };
    start();
    ASSERT_EQ(h.core.comps().regions.size(), 1u);
    const uint32_t region = h.core.comps().regions.begin()->first;
    using element::flow::RegionOwner;
    {
        auto entered = h.core.comps().runtime.enter();
        const element::reactive::Owner live = element::flow::run_owner();
        element::reactive::Owner ended = element::flow::run_owner();
        ended.dispose();
        // Entries of a run that ended before the report was applied, and entries without owner,
        // are left out wherever they stand; the others keep their order.
        const std::pair<const char*, RegionOwner> report[] = {
            {"gone", RegionOwner::owned(ended)},
            {"a", RegionOwner::owned(live)},
            {"none", RegionOwner::none()},
            {"b", RegionOwner::owned(live)},
            {"late", RegionOwner::owned(ended)},
        };
        std::vector<element::flow::RegionElement> entries;
        for (const auto& [key, owner] : report) entries.push_back({region_keyed(key), owner});
        reconcile_region(h.core, region, std::move(entries));
    }
    h.commit();
    std::vector<std::string> shown;
    for (const Expanded& row : h.core.comps().regions.at(region).rows)
        shown.push_back(row.key() ? std::string(row.key()->view()) : "?");
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(children(2).size(), 2u);
}

TEST_F(RegionStage, AReportForARegionReleasedMeanwhileIsDropped) {
    auto items = keys({"a"});
    view = [&] {
        ElNode root;
        root.children.push_back(region_rows_of(items));
        return root;
    };
    start();
    const uint64_t before = h.core.comps().ops_sent;
    {
        auto entered = h.core.comps().runtime.enter();
        items.set({"a", "b"});
        h.core.release_component(2, {});
    }
    const uint64_t released = h.core.comps().ops_sent;
    EXPECT_GT(released, before);
    h.core.render_components();
    EXPECT_EQ(h.core.comps().ops_sent, released);
    EXPECT_TRUE(h.core.comps().regions.empty());
}

// --- fills: content a caller names, placed where the component's view puts the slot of that name ---

namespace kind = element::builder::kind;

ElNode fill_slot_named(const char* name) {
    ElNode n;
    n.kind = kind::Slot{SharedString(name)};
    return n;
}

std::optional<element::reactive::Signal<bool>> g_fill_left;
bool g_fill_labelled_slot = false;

// Two boxes, L and R; the "icon" slot stands in whichever the signal picks.
struct FillCard {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::FillCard";
    static ElNode view(Props&, uint32_t) {
        auto left = element::reactive::signal(true);
        g_fill_left = left;
        ElNode root;
        root.children.push_back(element::flow::dynamic(element::flow::render_fn([left] {
            ElNode l = region_keyed("L");
            ElNode r = region_keyed("R");
            ElNode slot = fill_slot_named("icon");
            if (g_fill_labelled_slot) slot.attrs.mut().label = SharedString("Icon");
            (left.get() ? l : r).children.push_back(std::move(slot));
            return element::flow::Elements{std::move(l), std::move(r)};
        })));
        return root;
    }
};

// A row instance on script node #2 whose view is a card given a fill of the name.
class FillStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    const char* fill_name = "icon";
    // The glyph's own label, as the caller renders it.
    std::optional<std::string> glyph_label;
    // When set, the fill holds a region of these rows in place of the glyph.
    std::optional<element::reactive::Signal<RegionKeys>> fill_rows;

    void start() {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                ElNode fill;
                fill.kind = kind::Named{fill_name};
                ElNode glyph = region_keyed("glyph");
                if (glyph_label) glyph.attrs.mut().label = SharedString(*glyph_label);
                fill.children.push_back(fill_rows ? region_rows_of(*fill_rows) : std::move(glyph));
                ElNode card = element::component::component_element<FillCard>({});
                card.children.push_back(std::move(fill));
                ElNode root;
                root.children.push_back(std::move(card));
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        h.core.render_components();
        h.commit();
    }
    void flip(bool left) {
        {
            auto entered = h.core.comps().runtime.enter();
            g_fill_left->set(left);
        }
        h.core.render_components();
        h.commit();
    }
    std::vector<uint32_t> children(uint32_t id) {
        std::vector<uint32_t> out;
        for (Key k : h.node(id).children) out.push_back(h.core.node(k).id);
        return out;
    }
};

TEST_F(FillStage, ARegionInTheFillPlacesItsRowsWhereTheSlotStands) {
    g_fill_labelled_slot = false;
    {
        auto entered = h.core.comps().runtime.enter();
        fill_rows = element::reactive::signal(RegionKeys{"a", "b"});
    }
    start();
    const std::vector<uint32_t> boxes = children(3);
    ASSERT_EQ(boxes.size(), 2u) << "the card's host holds its two boxes and nothing else";
    const std::vector<uint32_t> first = children(boxes[0]);
    ASSERT_EQ(first.size(), 2u);

    // New rows of the region join the fill where the slot stands, in the region's order.
    {
        auto entered = h.core.comps().runtime.enter();
        fill_rows->set(RegionKeys{"b", "c", "a"});
    }
    h.core.render_components();
    h.commit();
    EXPECT_EQ(children(3), boxes);
    const std::vector<uint32_t> now = children(boxes[0]);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0], first[1]);
    EXPECT_EQ(now[2], first[0]);

    // The slot moving takes the region's rows with it.
    flip(false);
    EXPECT_TRUE(children(boxes[0]).empty());
    EXPECT_EQ(children(boxes[1]), now);
    EXPECT_EQ(children(3), boxes);
}

// The card's host is #3 and the caller's glyph #5; the card's boxes are L #7 and R #9.
TEST_F(FillStage, TheFillGoesWhereTheSlotStandsAndMovesWithIt) {
    g_fill_labelled_slot = false;
    start();
    EXPECT_EQ(children(3), (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(children(7), std::vector<uint32_t>{5});
    EXPECT_TRUE(children(9).empty());
    flip(false);
    EXPECT_TRUE(children(7).empty());
    EXPECT_EQ(children(9), std::vector<uint32_t>{5}) << "the same node moves";
    flip(true);
    EXPECT_EQ(children(7), std::vector<uint32_t>{5}) << "R letting go of the slot does not take it from L";
    EXPECT_TRUE(children(9).empty());
}

TEST_F(FillStage, AFillWithoutASlotOfItsNameIsNeverPlaced) {
    g_fill_labelled_slot = false;
    fill_name = "badge";
    start();
    EXPECT_TRUE(children(7).empty());
    EXPECT_TRUE(h.core.key(5));
    EXPECT_EQ(h.node(5).parent, NO_KEY);
}

TEST_F(FillStage, ASlotWithAttributesWrapsTheFillAndPassesThemToItsOnlyNode) {
    g_fill_labelled_slot = true;
    start();
    // The wrapper (#9) stands in L and holds the glyph, which shows the slot's label; R is #11.
    ASSERT_EQ(children(7), std::vector<uint32_t>{9});
    EXPECT_EQ(children(9), std::vector<uint32_t>{5});
    EXPECT_TRUE(h.core.layout.get(*h.node(9).layout_node).holder) << "the wrapper lays out as what it holds";
    EXPECT_TRUE(h.core.layout.get(*h.node(3).layout_node).holder) << "so does the card's host";
    EXPECT_EQ(h.core.comps().slot_targets.at(9).target, 5u);
    ASSERT_TRUE(h.node(5).view_props);
    EXPECT_EQ(h.node(5).view_props->accessibility.label->view(), "Icon");
    flip(false);
    EXPECT_TRUE(children(7).empty());
    ASSERT_EQ(children(11).size(), 1u);
    const uint32_t moved = children(11)[0];
    EXPECT_EQ(children(moved), std::vector<uint32_t>{5}) << "a new wrapper in R holds the same glyph";
    EXPECT_FALSE(h.core.key(9)) << "the old wrapper is released, the glyph is not";
    g_fill_labelled_slot = false;
}

TEST_F(FillStage, TheSlotsLabelStaysOverTheLabelTheCallerGivesItsNode) {
    g_fill_labelled_slot = true;
    glyph_label = "own";
    start();
    auto label = [&] { return std::string(h.node(5).view_props->accessibility.label->view()); };
    EXPECT_EQ(label(), "Icon");
    glyph_label = "changed";
    h.core.comps().mark(2);
    h.core.render_components();
    EXPECT_EQ(label(), "Icon") << "the caller's change goes under the slot's";
    EXPECT_EQ(h.core.comps().slot_targets.at(9).base.label->view(), "changed");
    g_fill_labelled_slot = false;
}

// --- fills passed on through a component's view into another component ---

std::optional<element::reactive::Signal<bool>> g_pass_on;
uint32_t g_pass_inner = 0;
// Whether the outer view passes the fill on as a fill "body" of the inner component instead of
// among its children.
bool g_pass_as_fill = false;

// Its own node first, then the children it receives, then its "body" slot.
struct PassInner {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::PassInner";
    static ElNode view(Props&, uint32_t id) {
        g_pass_inner = id;
        ElNode root;
        root.children.push_back(region_keyed("own"));
        ElNode children;
        children.kind = kind::Children{};
        root.children.push_back(std::move(children));
        root.children.push_back(fill_slot_named("body"));
        return root;
    }
};

// Gives the inner component its own "icon" fill while the signal is on.
struct PassOuter {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::PassOuter";
    static ElNode view(Props&, uint32_t) {
        auto on = element::reactive::signal(true);
        g_pass_on = on;
        ElNode root;
        root.children.push_back(element::flow::dynamic(element::flow::render_fn([on] {
            ElNode inner = element::component::component_element<PassInner>({});
            if (on.get()) {
                if (g_pass_as_fill) {
                    ElNode body;
                    body.kind = kind::Named{"body"};
                    body.children.push_back(fill_slot_named("icon"));
                    inner.children.push_back(std::move(body));
                } else {
                    inner.children.push_back(fill_slot_named("icon"));
                }
            }
            return element::flow::Elements{std::move(inner)};
        })));
        return root;
    }
};

// A row instance on script node #2 giving the outer component an "icon" fill of one glyph per key.
class PassStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    RegionKeys glyphs{"a"};
    uint32_t outer = 0;

    void start(bool as_fill) {
        g_pass_as_fill = as_fill;
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                ElNode fill;
                fill.kind = kind::Named{"icon"};
                for (const std::string& k : glyphs) fill.children.push_back(region_keyed(k));
                ElNode card = element::component::component_element<PassOuter>({});
                card.children.push_back(std::move(fill));
                ElNode root;
                root.children.push_back(std::move(card));
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        h.core.render_components();
        h.commit();
        outer = children(2).at(0);
    }
    void give(RegionKeys keys) {
        glyphs = std::move(keys);
        h.core.comps().mark(2);
        h.core.render_components();
        h.commit();
    }
    void pass(bool on) {
        {
            auto entered = h.core.comps().runtime.enter();
            g_pass_on->set(on);
        }
        h.core.render_components();
        h.commit();
    }
    // The caller's glyph nodes, in fill order.
    std::vector<uint32_t> glyph_nodes() { return fill_nodes_of(h.core, *h.core.comps().instance(outer), "icon"); }
    std::vector<uint32_t> children(uint32_t id) {
        std::vector<uint32_t> out;
        for (Key k : h.node(id).children) out.push_back(h.core.node(k).id);
        return out;
    }
    // The inner component's nodes: its own node, then what it shows of the caller's glyphs.
    std::vector<uint32_t> shown() {
        std::vector<uint32_t> ids = children(g_pass_inner);
        return std::vector<uint32_t>(ids.begin() + 1, ids.end());
    }
};

// The caller here is a row, which renders anew (disposing what its last render made) on every
// change: the outer component's own signal is used before the caller changes its fill.
TEST_F(PassStage, AFillAmongAComponentsChildrenLeavesWithItsSlotAndFollowsTheCallersChanges) {
    start(false);
    ASSERT_EQ(glyph_nodes().size(), 1u);
    EXPECT_EQ(shown(), glyph_nodes());
    EXPECT_EQ(h.core.comps().instance(g_pass_inner)->children, glyph_nodes());

    const std::vector<uint32_t> held = glyph_nodes();
    pass(false);
    EXPECT_TRUE(shown().empty()) << "the slot left the inner component: the glyphs leave it";
    EXPECT_TRUE(h.core.comps().instance(g_pass_inner)->children.empty());
    for (uint32_t id : held) {
        ASSERT_TRUE(h.core.key(id)) << "the glyphs are the caller's: detached, not released";
        EXPECT_EQ(h.node(id).parent, NO_KEY);
    }
    pass(true);
    EXPECT_EQ(shown(), held) << "the same nodes come back";

    give({"a", "b"});
    ASSERT_EQ(glyph_nodes().size(), 2u);
    EXPECT_EQ(shown(), glyph_nodes()) << "a new glyph joins the inner component's children";
    give({"b", "a"});
    EXPECT_EQ(shown(), glyph_nodes()) << "and follows the caller's order";
    give({"b"});
    EXPECT_EQ(shown(), glyph_nodes()) << "a glyph the caller drops leaves";
}

TEST_F(PassStage, AFillPassedOnAsAnotherFillGoesWhereThatFillsSlotStands) {
    start(true);
    ASSERT_EQ(glyph_nodes().size(), 1u);
    EXPECT_EQ(shown(), glyph_nodes());
    give({"a", "b", "c"});
    EXPECT_EQ(shown(), glyph_nodes()) << "the caller's change reaches the inner component's slot";
    give({"c"});
    EXPECT_EQ(shown(), glyph_nodes());
}

}  // namespace
}  // namespace kiv_core::core::components
