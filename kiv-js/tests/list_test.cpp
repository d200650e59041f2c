// The script virtual list on a real script host: the list node and its props, cells made only for
// bound slots, splices for changed items, the empty, header and separator slots, and viewability
// reports.
#include "flow_run.h"

#include "kiv-core/core/events/js_event.h"
#include "kiv-core/ops/payload.h"

#include <gtest/gtest.h>

namespace kiv_js::flow_testing {
namespace {

namespace op = kiv_core::ops::op;
namespace prop = kiv_core::ops::prop;
using kiv_core::ops::Prop;

// The operations with the list props' values spelled out.
Lines list_lines(const std::vector<kiv_core::ops::Op>& ops) {
    Lines out;
    for (const auto& o : ops) {
        if (const auto* set = std::get_if<op::SetProp>(&o)) {
            const Prop& p = *set->prop;
            if (const auto* count = get_if<prop::Count>(&p)) {
                out.push_back(fmt::format("count {} {}", set->node, count->value));
                continue;
            }
            if (const auto* splice = get_if<prop::Splice>(&p)) {
                out.push_back(fmt::format("splice {} [{}, {}, {}]", set->node, splice->value.start, splice->value.removed,
                                          splice->value.inserted));
                continue;
            }
            if (const auto* index = get_if<prop::CellIndex>(&p)) {
                out.push_back(fmt::format("cellIndex {} {}", set->node, index->value));
                continue;
            }
            if (const auto* slot = get_if<prop::Slot>(&p)) {
                out.push_back(fmt::format("slot {} {}:{}", set->node, uint32_t(slot->value.kind), slot->value.index));
                continue;
            }
            if (const auto* size = get_if<prop::EstimatedItemSize>(&p)) {
                out.push_back(fmt::format("estimatedItemSize {} {}", set->node, size->value));
                continue;
            }
        }
        out.push_back(flow_op_line(o));
    }
    return out;
}

struct ListRun {
    FlowRun run;
    explicit ListRun(const std::string& page) {
        const std::string error = run.bundle(R"(
            import { element, insert, list } from "kiv:rt";
            import { signal, mount } from "kiv";
            globalThis.renders = 0;
            globalThis.row = (item, index) => { renders++; const t = element("text"); insert(t, () => item().name + "@" + index()); return t; };
        )" + page);
        if (!error.empty()) ADD_FAILURE() << error;
    }
    Lines ops() { return list_lines(run.raw_ops()); }
    void bind(uint32_t list, std::vector<std::pair<uint32_t, uint32_t>> pairs) { run.host->bind_list(list, pairs, 0); }
};

TEST(ScriptList, AListOfTenThousandItemsMakesOnlyItsNodeUntilRowsAreBound) {
    ListRun list(R"(
        const items = Array.from({ length: 10000 }, (_, i) => ({ name: "n" + i }));
        mount(() => list({ each: items, children: row }));
    )");
    const Lines lines = list.ops();
    EXPECT_EQ(count_prefix(lines, "create "), 1u) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "create 2 List") != lines.end());
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "count 2 10000") != lines.end());
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "estimatedItemSize 2 50") != lines.end());
    EXPECT_TRUE(list.run.holds("renders === 0"));

    // Two slots bound: two cells, each with its slot, its content and its index.
    list.bind(2, {{0, 0}, {1, 1}});
    const Lines bound = list.ops();
    EXPECT_EQ(std::count_if(bound.begin(), bound.end(), [](const std::string& l) { return l.ends_with(" Cell"); }), 2)
        << fmt::format("{}", fmt::join(bound, "\n"));
    EXPECT_TRUE(std::find(bound.begin(), bound.end(), "slot 4 0:0") != bound.end());
    EXPECT_TRUE(std::find(bound.begin(), bound.end(), "insert 2 4") != bound.end());
    EXPECT_TRUE(std::find(bound.begin(), bound.end(), "text 8 'n0@0'") != bound.end()) << fmt::format("{}", fmt::join(bound, "\n"));
    EXPECT_TRUE(std::find(bound.begin(), bound.end(), "cellIndex 4 0") != bound.end());
    EXPECT_TRUE(list.run.holds("renders === 2"));

    // Scrolling: slot 0 now shows item 500 — one signal write, no node made, the text follows.
    list.bind(2, {{0, 500}});
    const Lines scrolled = list.ops();
    EXPECT_EQ(count_prefix(scrolled, "create "), 0u);
    EXPECT_TRUE(std::find(scrolled.begin(), scrolled.end(), "set-text 8 'n500@500'") != scrolled.end())
        << fmt::format("{}", fmt::join(scrolled, "\n"));
    EXPECT_TRUE(std::find(scrolled.begin(), scrolled.end(), "cellIndex 4 500") != scrolled.end());
    EXPECT_TRUE(list.run.holds("renders === 2"));

    // The same index again writes nothing but sets the cell's index again.
    list.bind(2, {{0, 500}});
    EXPECT_EQ(list.ops(), (Lines{"cellIndex 4 500"}));
}

TEST(ScriptList, ChangedItemsBecomeOneSpliceBeforeTheNewCount) {
    struct Case {
        const char* name;
        const char* change;
        Lines expected;
    };
    const Case cases[] = {
        {"one item inserted at 2", "items.set([a, b, x, c, d])", {"splice 2 [2, 0, 1]", "count 2 5"}},
        {"one removed at the end", "items.set([a, b, c])", {"splice 2 [3, 1, 0]", "count 2 3"}},
        {"the middle replaced", "items.set([a, x, x, d])", {"splice 2 [1, 2, 2]", "count 2 4"}},
        {"the same array again", "items.set(items())", {}},
        {"a copy with the same items", "items.set(items().slice())", {"count 2 4"}},
        {"matched by key", "items.set([{ id: 1, name: 'A' }, b, c, d])", {"count 2 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListRun list(R"(
            const [a, b, c, d, x] = [1, 2, 3, 4, 5].map((id) => ({ id, name: "i" + id }));
            Object.assign(globalThis, { a, b, c, d, x });
            const items = signal([a, b, c, d]);
            globalThis.items = items;
            mount(() => list({ get each() { return items(); }, children: row, keyExtractor: (item) => item.id }));
        )");
        (void)list.ops();
        ASSERT_TRUE(list.run.holds(std::string(c.change) + ", true"));
        EXPECT_EQ(list.ops(), c.expected);
    }
}

TEST(ScriptList, CellsPastAnInsertionShowTheSameItemsAtTheirNewIndexes) {
    ListRun list(R"(
        const items = signal(["a", "b", "c"].map((name) => ({ name })));
        globalThis.items = items;
        mount(() => list({ get each() { return items(); }, children: row }));
    )");
    (void)list.ops();
    list.bind(2, {{0, 0}, {1, 2}});
    (void)list.ops();
    ASSERT_TRUE(list.run.holds("items.set([items()[0], { name: 'new' }, ...items().slice(1)]), true"));
    const Lines lines = list.ops();
    // The cell of item 2 ("c") now says index 3; the cell of item 0 is untouched.
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "set-text 14 'c@3'") != lines.end()) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_EQ(lines, (Lines{"splice 2 [1, 0, 1]", "count 2 4", "set-text 14 'c@3'"}));
}

TEST(ScriptList, TheEmptySlotShowsWhileThereAreNoItems) {
    ListRun list(R"(
        const items = signal([]);
        globalThis.items = items;
        globalThis.gone = 0;
        mount(() => list({ get each() { return items(); }, children: row,
                           empty: () => { cleanup(() => gone++); const t = element("text"); insert(t, "nothing"); return t; } }));
        import { cleanup } from "kiv";
    )");
    const Lines first = list.ops();
    EXPECT_TRUE(std::find(first.begin(), first.end(), "slot 4 3:0") != first.end()) << fmt::format("{}", fmt::join(first, "\n"));
    EXPECT_TRUE(std::find(first.begin(), first.end(), "text 8 'nothing'") != first.end());
    ASSERT_TRUE(list.run.holds("items.set([{ name: 'one' }]), gone === 1"));
    const Lines after = list.ops();
    EXPECT_TRUE(std::find(after.begin(), after.end(), "remove 2 4") != after.end()) << fmt::format("{}", fmt::join(after, "\n"));
}

TEST(ScriptList, SeparatorsFollowEveryItemButTheLast) {
    struct Case {
        const char* name;
        bool inverted;
        uint32_t index;
        Lines content;
    };
    const Case cases[] = {
        {"a middle row", false, 0, {"text 6 'r0'", "text 8 '-'", "insert 4 6", "insert 4 8"}},
        {"the last row", false, 1, {"text 6 'r1'", "insert 4 6"}},
        {"inverted", true, 0, {"text 6 '-'", "text 8 'r0'", "insert 4 6", "insert 4 8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListRun list(fmt::format(R"(
            mount(() => list({{ each: ["r0", "r1"], inverted: {}, children: (item) => item(), separator: "-" }}));
        )",
                                 c.inverted));
        (void)list.ops();
        list.bind(2, {{0, c.index}});
        Lines content;
        for (const auto& l : list.ops())
            if (l.starts_with("text ") || l.starts_with("insert 4")) content.push_back(l);
        EXPECT_EQ(content, c.content);
    }
}

TEST(ScriptList, ViewabilityReportsWaitForTheMinimumViewTime) {
    ListRun list(R"(
        globalThis.reports = [];
        const items = Array.from({ length: 20 }, (_, i) => i % 2 ? { id: "id" + i } : { other: i });
        mount(() => list({ each: items, children: row, viewabilityConfig: { minimumViewTime: 250 },
                           onViewableItemsChange: (info) => reports.push(
                               info.viewableItems.map((t) => t.key).join() + "|" +
                               info.changed.map((t) => t.index + (t.isViewable ? "+" : "-")).join()) }));
    )");
    (void)list.ops();
    const auto viewable = [&](int first, int last) {
        kiv_core::ops::PayloadFields fields;
        fields.push_back({"first", kiv_core::ops::PayloadValue::number(first)});
        fields.push_back({"last", kiv_core::ops::PayloadValue::number(last)});
        list.run.host->deliver(kiv_core::core::JsEvent{2, kiv_core::ops::EventKind::ViewableItemsChange, fields});
    };
    for (int first : {0, 1, 2}) {
        viewable(first, first + 2);
        list.run.clock.advance_by(kiv_core::time::Duration::from_millis(100));
        list.run.host->run_timers(kiv_core::time::now());
    }
    EXPECT_TRUE(list.run.holds("reports.length === 0"));
    list.run.clock.advance_by(kiv_core::time::Duration::from_millis(200));
    list.run.host->run_timers(kiv_core::time::now());
    EXPECT_TRUE(list.run.holds("reports.length === 1 && reports[0] === '2,id3,4|2+,3+,4+'")) ;
    viewable(3, 4);
    list.run.clock.advance_by(kiv_core::time::Duration::from_millis(300));
    list.run.host->run_timers(kiv_core::time::now());
    EXPECT_TRUE(list.run.holds("reports.length === 2 && reports[1] === 'id3,4|2-'"));
}

TEST(ScriptList, BindingAListThatIsGoneChangesNothing) {
    ListRun list(R"(
        const shown = signal(true);
        globalThis.shown = shown;
        mount(() => { const box = element("view"); insert(box, () => shown() ? list({ each: [{ name: "a" }], children: row }) : null); return box; });
    )");
    (void)list.ops();
    ASSERT_TRUE(list.run.holds("shown.set(false), true"));
    (void)list.ops();
    list.bind(4, {{0, 0}});
    EXPECT_EQ(list.ops(), Lines{});
    EXPECT_TRUE(list.run.holds("renders === 0"));
    EXPECT_TRUE(list.run.errors.empty());
}

}  // namespace
}  // namespace kiv_js::flow_testing
