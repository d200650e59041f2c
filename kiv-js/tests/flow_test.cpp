// Control flow of script components on a real script host: error boundaries (render failures,
// handler failures, reset), contexts and their Providers, split props, lazy rows rendered when the
// engine asks for them, and keyed moves in long lists.
#include "flow_run.h"

#include "kiv-core/core/events/js_event.h"
#include "kiv-core/ops/payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv_js::flow_testing {
namespace {

using kiv_core::ops::EventKind;

std::optional<uint32_t> first_id_of(const Lines& lines, std::string_view prefix) {
    for (const auto& l : lines)
        if (l.starts_with(prefix)) return uint32_t(std::stoul(l.substr(prefix.size())));
    return std::nullopt;
}

bool has_line(const Lines& lines, std::string_view line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

bool ends_with_line(const Lines& lines, std::string_view end) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(end); });
}

// What a batch of operations made: every node, the children each parent was given in order, and
// the parent given `rows` children (the list).
struct MadeNodes {
    std::set<uint32_t> made;
    std::map<uint32_t, std::vector<uint32_t>> children;
    uint32_t list = 0;
};

MadeNodes made_nodes(const std::vector<kiv_core::ops::Op>& ops, size_t rows) {
    MadeNodes out;
    for (const auto& o : ops) {
        if (const auto* create = std::get_if<kiv_core::ops::op::Create>(&o)) out.made.insert(create->node);
        if (const auto* text = std::get_if<kiv_core::ops::op::CreateText>(&o)) out.made.insert(text->node);
        if (const auto* insert = std::get_if<kiv_core::ops::op::Insert>(&o))
            out.children[insert->parent].push_back(insert->child);
    }
    for (const auto& [parent, placed] : out.children)
        if (placed.size() == rows) out.list = parent;
    return out;
}

TEST(ScriptErrorBoundary, AChildThatThrowsWhileRenderingShowsTheFallbackUntilReset) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert } from "kiv:rt";
        import { signal, mount, ErrorBoundary } from "kiv";
        const broken = signal(true);
        globalThis.broken = broken;
        globalThis.seen = [];
        mount(() => {
            const box = element("view");
            insert(box, ErrorBoundary({
                children: () => { if (broken()) throw new Error("boom"); return "fine"; },
                fallback: (error, reset) => { globalThis.reset = reset; seen.push(error.message); return "failed: " + error.message; },
            }));
            return box;
        });
    )"),
              "");
    const Lines mounted = run.ops();
    EXPECT_TRUE(has_line(mounted, "text 4 'failed: boom'")) << fmt::format("{}", fmt::join(mounted, "\n"));
    EXPECT_TRUE(run.holds("seen.join() === 'boom' && typeof reset === 'function'"));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    // While the fallback shows, the children are gone: their signal changes nothing.
    EXPECT_TRUE(run.holds("broken.set(false), true"));
    EXPECT_EQ(run.ops(), Lines{});
    EXPECT_TRUE(run.holds("reset(), seen.length === 1"));
    EXPECT_EQ(run.ops(), (Lines{"set-text 4 'fine'"}));
    // A second failure is caught again.
    EXPECT_TRUE(run.holds("broken.set(true), seen.join() === 'boom,boom'"));
    EXPECT_EQ(run.ops(), (Lines{"set-text 4 'failed: boom'"}));
}

TEST(ScriptErrorBoundary, FallbacksAndWhatEachBoundaryCatches) {
    struct Case {
        const char* name;
        const char* boundary;
        const char* shown;
        bool reported;
    };
    const Case cases[] = {
        {"a fallback value that is no function is shown as it is",
         R"(ErrorBoundary({ children: () => { throw new Error("x"); }, fallback: "static" }))", "static", false},
        {"children read through a getter that throws",
         R"(ErrorBoundary({ get children() { throw new Error("getter"); }, fallback: (e) => e.message }))", "getter", false},
        {"the inner of two boundaries catches, the outer keeps its children",
         R"([ErrorBoundary({ children: () => [ "outer ", ErrorBoundary({ children: () => { throw new Error("in"); },
                                                                            fallback: (e) => "inner " + e.message }) ],
                             fallback: "outer failed" })])",
         "inner in", false},
        {"a fallback that throws goes to the boundary above",
         R"(ErrorBoundary({ children: () => ErrorBoundary({ children: () => { throw new Error("a"); },
                                                            fallback: () => { throw new Error("b"); } }),
                            fallback: (e) => "above " + e.message }))",
         "above b", false},
        {"without a boundary the failure reaches the host", R"(() => { throw new Error("loose"); })", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowRun run;
        const std::string error = run.bundle(fmt::format(R"(
            import {{ element, insert }} from "kiv:rt";
            import {{ mount, ErrorBoundary }} from "kiv";
            mount(() => {{ const box = element("view"); insert(box, {}); return box; }});
        )",
                                                         c.boundary));
        const Lines lines = run.ops();
        if (c.shown) {
            EXPECT_EQ(error, "");
            bool found = false;
            for (const auto& l : lines) found = found || l.ends_with(fmt::format("'{}'", c.shown));
            EXPECT_TRUE(found) << fmt::format("{}", fmt::join(lines, "\n"));
        }
        EXPECT_EQ(!error.empty() || !run.errors.empty(), c.reported) << error;
    }
}

TEST(ScriptErrorBoundary, AHandlerThatThrowsReachesTheBoundaryAboveItsNode) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert, prop } from "kiv:rt";
        import { mount, ErrorBoundary } from "kiv";
        mount(() => {
            const box = element("view");
            insert(box, ErrorBoundary({
                children: () => { const b = element("view"); prop(b, "onPress", () => { throw new Error("pressed"); }); return b; },
                fallback: (e) => "caught " + e.message,
            }));
            return box;
        });
    )"),
              "");
    const Lines mounted = run.ops();
    const auto pressable = first_id_of(mounted, "listen ");
    ASSERT_TRUE(pressable);
    run.host->dispatch_event(*pressable, EventKind::Press, kiv_core::ops::EventPayload{});
    const Lines after = run.ops();
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_TRUE(has_line(after, fmt::format("remove 2 {}", *pressable))) << fmt::format("{}", fmt::join(after, "\n"));
    bool shown = false;
    for (const auto& l : after) shown = shown || l.ends_with("'caught pressed'");
    EXPECT_TRUE(shown) << fmt::format("{}", fmt::join(after, "\n"));
}

TEST(ScriptContext, ProvidersHandValuesDownAndTheDefaultServesElsewhere) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert, component } from "kiv:rt";
        import { mount, context, signal } from "kiv";
        const Theme = context("light");
        globalThis.shape = [typeof Theme, Theme.Provider.length, Theme()].join();
        globalThis.reads = [];
        function Leaf(props) { reads.push(props.name + "=" + Theme()); const t = element("text"); insert(t, Theme()); return t; }
        mount(() => {
            const box = element("view");
            insert(box, Theme.Provider({ value: "dark", get children() {
                return [component(Leaf, { name: "a" }),
                        Theme.Provider({ value: "blue", get children() { return component(Leaf, { name: "b" }); } }),
                        component(Leaf, { name: "c" })];
            } }));
            insert(box, component(Leaf, { name: "d" }));
            return box;
        });
    )"),
              "");
    EXPECT_TRUE(run.holds("shape === 'function,1,light'"));
    EXPECT_TRUE(run.holds("reads.join() === 'a=dark,b=blue,c=dark,d=light'"));
    const Lines lines = run.ops();
    for (const char* text : {"'dark'", "'blue'", "'light'"}) {
        bool found = false;
        for (const auto& l : lines) found = found || (l.starts_with("text ") && l.ends_with(text));
        EXPECT_TRUE(found) << text;
    }
}

TEST(ScriptSplit, PicksTheNamedKeysAndKeepsAccessors) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { split } from "kiv";
        const s = Symbol("s");
        const props = { x: 1, get y() { return 2; }, [s]: 3, z: 4, 7: "seven" };
        Object.defineProperty(props, "hidden", { value: 5, enumerable: false });
        const [picked, rest] = split(props, ["x", "y", s, 7]);
        globalThis.picked = Object.keys(picked).join() + "|" + (picked[s] === 3) + "|" +
                            (typeof Object.getOwnPropertyDescriptor(picked, "y").get);
        globalThis.rest = Object.keys(rest).join() + "|" + ("hidden" in rest);
        const [a, b] = split(42, ["x"]);
        globalThis.empty = Object.keys(a).length + Object.keys(b).length;
        try { split({}, { length: 2000000 }); globalThis.big = "none"; } catch (e) { globalThis.big = e.message; }
    )"),
              "");
    EXPECT_TRUE(run.holds("picked === '7,x,y|true|function'"));
    EXPECT_TRUE(run.holds("rest === 'z|false'"));
    EXPECT_TRUE(run.holds("empty === 0"));
    EXPECT_TRUE(run.holds("big === 'kiv: arrays of more than 1048576 items in all cannot be read (one says it has 2000000)'"));
}

// --- lazy rows ---

struct LazyList {
    FlowRun run;
    std::vector<uint32_t> placeholders;
    Lines mounted;

    explicit LazyList(const char* extra = "") {
        run.host->set_lazy_rows(true);
        const std::string error = run.bundle(fmt::format(R"(
            import {{ element, insert, each }} from "kiv:rt";
            import {{ signal, mount, ErrorBoundary }} from "kiv";
            const items = signal(Array.from({{ length: 40 }}, (_, i) => "row " + i));
            globalThis.items = items;
            globalThis.renders = 0;
            const row = (item, index) => {{
                renders++;
                if (item() === "bad") throw new Error("bad row at " + index());
                const t = element("text"); insert(t, () => item()); return t;
            }};
            {}
        )",
                                                         extra));
        if (!error.empty()) ADD_FAILURE() << error;
        mounted = run.ops();
        for (const auto& l : mounted)
            if (l.starts_with("pace ")) placeholders.push_back(uint32_t(std::stoul(l.substr(5))));
    }
    void ask(std::vector<uint32_t> ids) {
        run.host->deliver(kiv_core::core::JsEvent{1, EventKind::ViewableItemsChange, std::move(ids)});
    }
};

constexpr const char* PLAIN_LIST = R"(
    mount(() => { const list = element("view"); insert(list, each(items, row)); return list; });
)";

TEST(ScriptLazyRows, RowsPastTheThirtySecondWaitUntilTheEngineAsksForThem) {
    LazyList list(PLAIN_LIST);
    ASSERT_EQ(list.placeholders.size(), 8u);
    EXPECT_TRUE(list.run.holds("renders === 32"));
    const uint32_t first = list.placeholders[0], second = list.placeholders[1];
    list.ask({second, first, 999'999});
    EXPECT_TRUE(list.run.holds("renders === 34"));
    const Lines after = list.run.ops();
    // Each placeholder is taken out and its row's node put in its place; no other row moves.
    EXPECT_EQ(count_prefix(after, "remove "), 2u) << fmt::format("{}", fmt::join(after, "\n"));
    EXPECT_TRUE(has_line(after, fmt::format("remove 2 {}", first)));
    EXPECT_TRUE(has_line(after, fmt::format("remove 2 {}", second)));
    EXPECT_TRUE(has_line(after, "text 1000 'row 32'") || count_prefix(after, "text ") == 2u);
    // Asked again: they are rows now, nothing happens.
    list.ask({first, second});
    EXPECT_TRUE(list.run.holds("renders === 34"));
    EXPECT_EQ(list.run.ops(), Lines{});
    EXPECT_TRUE(list.run.errors.empty());
}

TEST(ScriptLazyRows, EveryPlaceholderAskedForAtOnceInAnyOrderBecomesItsRow) {
    LazyList list(PLAIN_LIST);
    ASSERT_EQ(list.placeholders.size(), 8u);
    // A row moved since it was made (the list turned round) is found at its new place.
    EXPECT_TRUE(list.run.holds("items.set(items().slice().reverse()), renders === 32"));
    (void)list.run.ops();
    std::vector<uint32_t> asked(list.placeholders.rbegin(), list.placeholders.rend());
    asked.push_back(list.placeholders[0]);
    list.ask(asked);
    EXPECT_TRUE(list.run.holds("renders === 40"));
    const Lines after = list.run.ops();
    EXPECT_EQ(count_prefix(after, "remove "), 8u) << fmt::format("{}", fmt::join(after, "\n"));
    for (uint32_t id : list.placeholders) EXPECT_TRUE(has_line(after, fmt::format("remove 2 {}", id))) << id;
    EXPECT_TRUE(list.run.errors.empty());
}

TEST(ScriptLazyRows, ARowThatLeftTheListIsNotRenderedWhenAskedFor) {
    LazyList list(PLAIN_LIST);
    ASSERT_EQ(list.placeholders.size(), 8u);
    // Row 35 leaves; its placeholder is asked for afterwards.
    EXPECT_TRUE(list.run.holds("items.set(items().filter((_, i) => i !== 35)), renders === 32"));
    (void)list.run.ops();
    list.ask({list.placeholders[3]});
    EXPECT_TRUE(list.run.holds("renders === 32"));
    EXPECT_EQ(list.run.ops(), Lines{});
}

TEST(ScriptLazyRows, ALazyRowThatFailsGoesToTheBoundaryAboveTheList) {
    struct Case {
        const char* name;
        const char* page;
        bool reported;
    };
    const Case cases[] = {
        {"with a boundary", R"(
            items.set(items().map((v, i) => i === 36 ? "bad" : v));
            mount(() => { const list = element("view");
                          insert(list, ErrorBoundary({ children: () => each(items, row), fallback: (e) => e.message }));
                          return list; });
        )", false},
        {"without one", R"(
            items.set(items().map((v, i) => i === 36 ? "bad" : v));
            mount(() => { const list = element("view"); insert(list, each(items, row)); return list; });
        )", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LazyList list(c.page);
        ASSERT_EQ(list.placeholders.size(), 8u);
        list.ask({list.placeholders[4]});
        const Lines after = list.run.ops();
        EXPECT_EQ(!list.run.errors.empty(), c.reported);
        if (c.reported) {
            EXPECT_NE(list.run.errors.front().find("bad row at 36"), std::string::npos) << list.run.errors.front();
        } else {
            bool shown = false;
            for (const auto& l : after) shown = shown || l.ends_with("'bad row at 36'");
            EXPECT_TRUE(shown) << fmt::format("{}", fmt::join(after, "\n"));
        }
    }
}

// --- keyed moves in long lists ---

// The engine's view of one parent's children, rebuilt from the operations.
struct ChildOrder {
    std::list<uint32_t> order;
    std::unordered_map<uint32_t, std::list<uint32_t>::iterator> where;

    void apply(const kiv_core::ops::Op& operation, uint32_t parent) {
        if (const auto* insert = std::get_if<kiv_core::ops::op::Insert>(&operation); insert && insert->parent == parent) {
            if (auto found = where.find(insert->child); found != where.end()) order.erase(found->second);
            auto at = insert->anchor ? where.at(*insert->anchor) : order.end();
            where[insert->child] = order.insert(at, insert->child);
        } else if (const auto* remove = std::get_if<kiv_core::ops::op::Remove>(&operation); remove && remove->parent == parent) {
            order.erase(where.at(remove->child));
            where.erase(remove->child);
        }
    }
};

TEST(ScriptKeyedMoves, AHundredThousandRowsReversedMoveWithoutBeingMadeAgain) {
    constexpr uint32_t ROWS = 100'000;
    FlowRun run;
    ASSERT_EQ(run.bundle(fmt::format(R"(
        import {{ element, insert, each }} from "kiv:rt";
        import {{ signal, mount }} from "kiv";
        const items = signal(Array.from({{ length: {} }}, (_, i) => i));
        globalThis.items = items;
        globalThis.renders = 0;
        mount(() => {{
            const list = element("view");
            insert(list, each(items, () => {{ renders++; return element("view"); }}));
            return list;
        }});
    )",
                                     ROWS)),
              "");
    ChildOrder order;
    std::vector<uint32_t> first;
    for (const auto& o : run.raw_ops()) {
        order.apply(o, 2);
    }
    ASSERT_EQ(order.order.size(), ROWS);
    first.assign(order.order.begin(), order.order.end());

    ASSERT_TRUE(run.holds(fmt::format("items.set(items().slice().reverse()), renders === {}", ROWS)));
    size_t moves = 0;
    for (const auto& o : run.raw_ops()) {
        EXPECT_FALSE(std::holds_alternative<kiv_core::ops::op::Create>(o));
        EXPECT_FALSE(std::holds_alternative<kiv_core::ops::op::Remove>(o));
        moves += std::holds_alternative<kiv_core::ops::op::Insert>(o) ? 1 : 0;
        order.apply(o, 2);
    }
    EXPECT_LE(moves, size_t(ROWS));
    const std::vector<uint32_t> reversed(first.rbegin(), first.rend());
    EXPECT_TRUE(std::equal(order.order.begin(), order.order.end(), reversed.begin(), reversed.end()));

    // Shuffled by a fixed rule, the rows still end in the new order with moves only.
    ASSERT_TRUE(run.holds(fmt::format(
        "items.set(items().map((v, i) => [((i * 7919) % {0}), v]).sort((a, b) => a[0] - b[0]).map(p => p[1])), renders === {0}",
        ROWS)));
    for (const auto& o : run.raw_ops()) {
        EXPECT_FALSE(std::holds_alternative<kiv_core::ops::op::Create>(o));
        order.apply(o, 2);
    }
    // first[v] is the node of item v; after the reverse, position i holds item ROWS - 1 - i, and the
    // shuffle puts position i at (i * 7919) % ROWS (a permutation: 7919 is prime to ROWS).
    std::vector<uint32_t> expected(ROWS);
    for (uint32_t i = 0; i < ROWS; ++i) expected[(uint64_t(i) * 7919) % ROWS] = first[ROWS - 1 - i];
    EXPECT_TRUE(std::equal(order.order.begin(), order.order.end(), expected.begin(), expected.end()));
    EXPECT_EQ(order.order.size(), ROWS);
}

TEST(ScriptKeyedMoves, AListEmptiedCleansUpRemovesAndReleasesEveryRowInOrderAndFillsAgain) {
    // A keyed list and a plain insertion of an array of nodes, each emptied at once, then filled.
    struct Case {
        const char* name;
        const char* list;
    };
    const Case cases[] = {
        {"keyed", "each(items, (item) => row(item()), (v) => v)"},
        {"plain", "() => items().map((v) => untracked(() => row(v)))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowRun run;
        ASSERT_EQ(run.bundle(fmt::format(R"(
            import {{ element, insert, each }} from "kiv:rt";
            import {{ signal, mount, cleanup, untracked }} from "kiv";
            const items = signal([0, 1, 2, 3]);
            globalThis.items = items;
            globalThis.gone = [];
            function row(v) {{
                const r = element("view");
                const label = element("text");
                insert(label, () => "row " + v);
                insert(r, label);
                cleanup(() => gone.push(v));
                return r;
            }}
            mount(() => {{
                const list = element("view");
                insert(list, {});
                return list;
            }});
        )",
                                         c.list)),
                  "");
        // The list is the parent that takes four children.
        std::map<uint32_t, std::vector<uint32_t>> children;
        for (const auto& o : run.raw_ops())
            if (const auto* insert = std::get_if<kiv_core::ops::op::Insert>(&o)) children[insert->parent].push_back(insert->child);
        uint32_t list = 0;
        for (const auto& [parent, placed] : children)
            if (placed.size() == 4) list = parent;
        ASSERT_NE(list, 0u);
        const std::vector<uint32_t> rows = children[list];
        Lines expected;
        for (uint32_t r : rows) expected.push_back(fmt::format("remove {} {}", list, r));
        ASSERT_TRUE(run.holds("items.set([]), true"));
        const Lines after = run.ops();
        Lines removes, releases;
        for (const auto& line : after) (line.starts_with("remove") ? removes : releases).push_back(line);
        EXPECT_EQ(removes, expected);
        // Three nodes per row released, rows in their order, each row after its label and text.
        ASSERT_EQ(releases.size(), 12u) << fmt::format("{}", fmt::join(after, "\n"));
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(releases[3 * i + 2], fmt::format("release {}", rows[i]));
        EXPECT_TRUE(run.holds(std::string(c.name) == "keyed" ? "gone.join() === '0,1,2,3'" : "gone.slice().sort().join() === '0,1,2,3'"));
        // Filled again: the new rows show under the same list.
        ASSERT_TRUE(run.holds("items.set([5, 6]), true"));
        size_t inserted = 0;
        for (const auto& o : run.raw_ops())
            if (const auto* insert = std::get_if<kiv_core::ops::op::Insert>(&o); insert && insert->parent == list) ++inserted;
        EXPECT_EQ(inserted, 2u);
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    }
}

TEST(ScriptKeyedMoves, AClearedRowReleasesItsNodesChildrenFirstAndRowsInOrder) {
    // Four keyed rows built by `row`; `before` runs ahead of the clear. Every node that goes with a
    // row is released after its children, rows one after another in their order; a node a script
    // still holds, or one moved out of its row, is not released with the row.
    struct Case {
        const char* name;
        const char* row;
        const char* before;
        // The row and the child index of a node (with what it holds) the script still holds.
        std::optional<std::pair<size_t, size_t>> held;
    };
    const Case cases[] = {
        {"a label with its text", "insert(r, text(item()));", "true", {}},
        {"elements three deep beside a label",
         "const a = element('view'), b = element('view'); insert(b, text(item())); insert(a, b); insert(r, a);"
         " insert(r, text(item()));",
         "true", {}},
        {"a label held by a script variable",
         "const l = text(item()); insert(r, l); insert(r, text(item())); if (item() === 1) globalThis.held = l;", "true",
         std::pair<size_t, size_t>{1, 0}},
        {"a label moved out before the clear",
         "const l = text(item()); insert(r, l); insert(r, text(item())); if (item() === 2) globalThis.moved = l;",
         "again(moved), moved = undefined, true", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowRun run;
        ASSERT_EQ(run.bundle(fmt::format(R"(
            import {{ element, insert, each }} from "kiv:rt";
            import {{ signal, mount }} from "kiv";
            const items = signal([0, 1, 2, 3]);
            let other;
            Object.assign(globalThis, {{ items, held: undefined, moved: undefined, again: (node) => insert(other, node) }});
            function text(v) {{
                const t = element("text");
                insert(t, () => "row " + v);
                return t;
            }}
            mount(() => {{
                const root = element("view");
                const list = element("view");
                other = element("view");
                insert(list, each(items, (item) => {{
                    const r = element("view");
                    {}
                    return r;
                }}, (v) => v));
                insert(root, list);
                insert(root, other);
                return root;
            }});
        )",
                                         c.row)),
                  "");
        // The engine's view of the tree, as the operations built it.
        std::map<uint32_t, std::vector<uint32_t>> children;
        const auto follow = [&](const std::vector<kiv_core::ops::Op>& ops) {
            namespace op = kiv_core::ops::op;
            for (const auto& o : ops) {
                if (const auto* remove = std::get_if<op::Remove>(&o)) std::erase(children[remove->parent], remove->child);
                if (const auto* insert = std::get_if<op::Insert>(&o)) {
                    for (auto& [parent, placed] : children) std::erase(placed, insert->child);
                    auto& placed = children[insert->parent];
                    auto at = insert->anchor ? std::find(placed.begin(), placed.end(), *insert->anchor) : placed.end();
                    placed.insert(at, insert->child);
                }
            }
        };
        follow(run.raw_ops());
        ASSERT_TRUE(run.holds(c.before));
        follow(run.raw_ops());
        uint32_t list = 0;
        for (const auto& [parent, placed] : children)
            if (placed.size() == 4) list = parent;
        ASSERT_NE(list, 0u);
        const std::vector<uint32_t> rows = children[list];
        std::optional<uint32_t> held;
        if (c.held) held = children[rows[c.held->first]].at(c.held->second);
        const auto children_first = [&](auto& self, uint32_t node, Lines& out) -> void {
            if (node == held) return;
            for (uint32_t child : children[node]) self(self, child, out);
            out.push_back(fmt::format("release {}", node));
        };
        Lines expected;
        for (uint32_t r : rows) children_first(children_first, r, expected);
        ASSERT_TRUE(run.holds("items.set([]), true"));
        Lines releases;
        for (auto& line : run.ops())
            if (line.starts_with("release")) releases.push_back(std::move(line));
        EXPECT_EQ(releases, expected);
        if (held) {
            // Let go later, the held label goes after its text too.
            ASSERT_TRUE(run.holds("held = undefined, true"));
            run.host->collect_garbage();
            Lines late;
            for (auto& line : run.ops())
                if (line.starts_with("release")) late.push_back(std::move(line));
            const uint32_t label = *held;
            held.reset();
            Lines expected_late;
            children_first(children_first, label, expected_late);
            EXPECT_EQ(late, expected_late);
        }
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    }
}

TEST(ScriptKeyedMoves, ClearedRowsWithListenersLetGoOfWhatTheListenersHold) {
    // Four keyed rows of a label and its text; `row` gives some of their nodes listeners (and kept
    // values), each listener holding a node of its own that nothing else holds. Clearing the list
    // releases every node made exactly once, the listeners' nodes too, and the rows' own nodes
    // children first, rows in their order.
    struct Case {
        const char* name;
        const char* row;
    };
    const Case cases[] = {
        {"a listener on the row", "prop(r, 'onPress', () => own());"},
        {"a listener on the label", "prop(l, 'onPress', () => own());"},
        {"listeners on the row and the label",
         "const a = own(), b = own(); prop(r, 'onPress', () => a); prop(l, 'onLongPress', () => b);"},
        {"a listener beside a kept style on the row",
         "const a = own(); prop(r, 'style', { height: 20 }); prop(r, 'onPress', () => a);"},
        {"no listener", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowRun run;
        ASSERT_EQ(run.bundle(fmt::format(R"(
            import {{ element, insert, each, prop }} from "kiv:rt";
            import {{ signal, mount }} from "kiv";
            const items = signal([0, 1, 2, 3]);
            globalThis.items = items;
            const own = () => element("view");
            mount(() => {{
                const list = element("view");
                insert(list, each(items, (item) => {{
                    const r = element("view");
                    const l = element("text");
                    insert(l, () => "row " + item());
                    insert(r, l);
                    {}
                    return r;
                }}, (v) => v));
                return list;
            }});
        )",
                                         c.row)),
                  "");
        MadeNodes nodes = made_nodes(run.raw_ops(), 4);
        std::set<uint32_t>& made = nodes.made;
        std::map<uint32_t, std::vector<uint32_t>>& children = nodes.children;
        const uint32_t list = nodes.list;
        ASSERT_NE(list, 0u);
        made.erase(list);
        std::set<uint32_t> tree;
        Lines expected;
        const auto children_first = [&](auto& self, uint32_t node) -> void {
            for (uint32_t child : children[node]) self(self, child);
            tree.insert(node);
            expected.push_back(fmt::format("release {}", node));
        };
        for (uint32_t r : children[list]) children_first(children_first, r);
        ASSERT_TRUE(run.holds("items.set([]), true"));
        std::multiset<uint32_t> released;
        Lines tree_releases;
        for (const auto& o : run.raw_ops()) {
            const auto* release = std::get_if<kiv_core::ops::op::Release>(&o);
            if (!release) continue;
            released.insert(release->node);
            if (tree.count(release->node)) tree_releases.push_back(fmt::format("release {}", release->node));
        }
        EXPECT_EQ(released, std::multiset<uint32_t>(made.begin(), made.end()));
        EXPECT_EQ(tree_releases, expected);
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    }
}

TEST(ScriptKeyedMoves, WhatRowsDoAroundAClearHappensAsTheScriptWroteIt) {
    // Four keyed rows, each a label showing a function of its item; each row's cleanup counts its
    // going in a signal shown outside the list.
    struct Case {
        const char* name;
        const char* action;
        const char* check;
        // What the action's operations must hold, by the count of lines starting with a prefix.
        std::vector<std::pair<std::string, size_t>> lines;
    };
    const Case cases[] = {
        {"a cleanup writes a signal shown outside the list", "items.set([]), true", "count() === 4",
         {{"remove", 4}, {"set-text", 1}}},
        {"a row's node kept by a script after the clear goes elsewhere", "items.set([]), again(kept), true",
         "count() === 4", {{"remove", 4}, {"insert", 1}}},
        {"the list cleared from inside a row's own text function", "clearFrom.set(2), true", "count() === 4",
         {{"remove", 4}, {"set-text", 1}}},
        {"text functions that throw show again in the nodes they showed",
         "(() => { try { bad.set(true); } catch (e) {} bad.set(false); return true; })()", "count() === 0",
         {{"remove", 0}, {"text ", 0}, {"insert", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowRun run;
        ASSERT_EQ(run.bundle(R"(
            import { element, insert, each } from "kiv:rt";
            import { signal, mount, cleanup } from "kiv";
            const items = signal([0, 1, 2, 3]);
            const count = signal(0);
            const bad = signal(false);
            const clearFrom = signal(-1);
            Object.assign(globalThis, { items, count, bad, clearFrom, kept: undefined });
            let other;
            globalThis.again = (node) => insert(other, node);
            mount(() => {
                const root = element("view");
                const list = element("view");
                other = element("view");
                insert(list, each(items, (item) => {
                    const r = element("view");
                    const label = element("text");
                    insert(label, () => {
                        if (clearFrom() === item()) items.set([]);
                        if (bad()) throw new Error("bad row");
                        return "row " + item();
                    });
                    insert(r, label);
                    cleanup(() => count.set(count() + 1));
                    if (item() === 0) globalThis.kept = r;
                    return r;
                }, (v) => v));
                const counter = element("text");
                insert(counter, () => "gone " + count());
                insert(root, list);
                insert(root, counter);
                insert(root, other);
                return root;
            });
        )"),
                  "");
        (void)run.ops();
        ASSERT_TRUE(run.holds(c.action));
        const Lines after = run.ops();
        EXPECT_TRUE(run.holds(c.check));
        for (const auto& [prefix, count] : c.lines)
            EXPECT_EQ(count_prefix(after, prefix), count) << prefix << "\n" << fmt::format("{}", fmt::join(after, "\n"));
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    }
}

TEST(ScriptKeyedMoves, ClearedRowsGoWithWhatTheyOwnInOrderWhateverEachRowHolds) {
    // Four keyed rows, each a label showing its item; `body` adds to each row (its item value `v`,
    // its item signal `item`) and `log` records what goes. After the clear `after` runs, sending
    // nothing, and `check` must hold. Filled again, `action` sends `texts` text changes, and after a
    // second clear `again` must hold.
    struct Case {
        const char* name;
        const char* body;
        const char* after;
        const char* check;
        const char* action;
        size_t texts;
        const char* again;
    };
    const Case cases[] = {
        {"cleanups write a signal shown outside the list", "cleanup(() => { log.push(v); count.set(count() + 1); });",
         "true", "log.join() === '0,1,2,3' && count() === 4", "true", 0, "log.join() === '0,1,2,3' && count() === 8"},
        {"rows with nested owners",
         "effect(() => { effect(() => { cleanup(() => log.push(v + ' inner')); }); cleanup(() => log.push(v + ' outer')); });"
         " cleanup(() => log.push(v + ' row'));",
         "true",
         "log.join() === '0 inner,0 outer,0 row,1 inner,1 outer,1 row,2 inner,2 outer,2 row,3 inner,3 outer,3 row'",
         "true", 0, "log.length === 12 && log[11] === '3 row'"},
        {"a row's item signal still held by a script variable",
         "if (v === 2) globalThis.held = item; cleanup(() => log.push(v));", "held.set(7), true",
         "held() === 7 && log.join() === '0,1,2,3'", "held.set(9), true", 1, "held() === 9 && log.join() === '0,1,2,3'"},
        {"a shown function reading two signals", "insert(r, () => item() + ':' + suffix()); cleanup(() => log.push(v));",
         "suffix.set('b'), true", "log.join() === '0,1,2,3'", "suffix.set('c'), true", 4, "log.join() === '0,1,2,3'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowRun run;
        ASSERT_EQ(run.bundle(fmt::format(R"(
            import {{ element, insert, each }} from "kiv:rt";
            import {{ signal, mount, cleanup, effect }} from "kiv";
            const items = signal([0, 1, 2, 3]);
            const count = signal(0);
            const suffix = signal("a");
            Object.assign(globalThis, {{ items, count, suffix, log: [] }});
            mount(() => {{
                const root = element("view");
                const list = element("view");
                insert(list, each(items, (item) => {{
                    const v = item();
                    const r = element("view");
                    const label = element("text");
                    insert(label, () => "row " + item());
                    insert(r, label);
                    {}
                    return r;
                }}, (v) => v));
                const counter = element("text");
                insert(counter, () => "gone " + count());
                insert(root, list);
                insert(root, counter);
                return root;
            }});
        )",
                                         c.body)),
                  "");
        (void)run.ops();
        ASSERT_TRUE(run.holds("items.set([]), true"));
        const Lines cleared = run.ops();
        EXPECT_EQ(count_prefix(cleared, "remove"), 4u) << fmt::format("{}", fmt::join(cleared, "\n"));
        // What runs after the clear reaches none of the rows that went.
        ASSERT_TRUE(run.holds(c.after));
        const Lines after = run.ops();
        EXPECT_EQ(count_prefix(after, "set-text") + count_prefix(after, "remove") + count_prefix(after, "insert"), 0u)
            << fmt::format("{}", fmt::join(after, "\n"));
        EXPECT_TRUE(run.holds(c.check));
        // Rows made again take the freed graph rows and work as the first ones did.
        ASSERT_TRUE(run.holds("log.length = 0, items.set([0, 1, 2, 3]), true"));
        (void)run.ops();
        ASSERT_TRUE(run.holds(c.action));
        EXPECT_EQ(count_prefix(run.ops(), "set-text"), c.texts);
        ASSERT_TRUE(run.holds("items.set([]), true"));
        EXPECT_EQ(count_prefix(run.ops(), "remove"), 4u);
        EXPECT_TRUE(run.holds(c.again));
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    }
}

TEST(ScriptKeyedMoves, RowsOfSeveralLevelsAndChildrenEmptiedReleaseEveryNodeOnce) {
    // Rows of one to five children, some with children of their own, more of them than the removal
    // fetches ahead: every node made goes exactly once, and each row leaves the list once.
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert, each } from "kiv:rt";
        import { signal, mount } from "kiv";
        const first = () => Array.from({ length: 40 }, (_, i) => ({ id: i, label: "row " + i }));
        const items = signal(first());
        globalThis.items = items;
        globalThis.first = first;
        mount(() => {
          const list = element("view");
          insert(list, each(items, (item) => {
            const row = element("view");
            const width = 1 + item().id % 5;
            for (let c = 0; c < width; ++c) {
              const cell = element(c % 2 ? "view" : "text");
              if (c % 2) {
                for (let g = 0; g < c; ++g) {
                  const inner = element("text");
                  insert(inner, () => item().label + " " + c + "." + g);
                  insert(cell, inner);
                }
              } else {
                insert(cell, () => item().label + " " + c);
              }
              insert(row, cell);
            }
            return row;
          }, (item) => item.id));
          return list;
        });
    )"),
              "");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        MadeNodes nodes = made_nodes(run.raw_ops(), 40);
        std::set<uint32_t>& made = nodes.made;
        std::map<uint32_t, std::vector<uint32_t>>& children = nodes.children;
        const uint32_t list = nodes.list;
        ASSERT_NE(list, 0u);
        made.erase(list);
        if (round == 0) made.erase(1);
        ASSERT_TRUE(run.holds("items.set([]), true"));
        std::multiset<uint32_t> released;
        std::vector<uint32_t> removed;
        for (const auto& o : run.raw_ops()) {
            if (const auto* release = std::get_if<kiv_core::ops::op::Release>(&o)) released.insert(release->node);
            if (const auto* remove = std::get_if<kiv_core::ops::op::Remove>(&o)) {
                EXPECT_EQ(remove->parent, list);
                removed.push_back(remove->child);
            }
        }
        EXPECT_EQ(removed, children[list]);
        EXPECT_EQ(released, std::multiset<uint32_t>(made.begin(), made.end()));
        ASSERT_TRUE(run.holds("items.set(first()), true"));
    }
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

TEST(ScriptKeyedMoves, TheMirrorFollowsMovesBetweenParentsAndForeignAnchors) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert, append } from "kiv:rt";
        const a = element("view"), b = element("view");
        const x = element("view"), y = element("view"), z = element("view");
        append(a, x); append(a, y); append(b, z);
        insert(b, x, z);       // x moves to b, before z
        insert(a, z, x);       // x is no child of a: z goes to the end of a
        insert(b, y, z);       // z is no child of b any more: y goes to the end of b
        globalThis.keep = { a, b, x, y, z, insert };
    )"),
              "");
    EXPECT_EQ(run.ops(), (Lines{"create 2 View", "create 4 View", "create 6 View", "create 8 View", "create 10 View",
                                "insert 2 6", "insert 2 8", "insert 4 10", "insert 4 6 before 10", "insert 2 10",
                                "insert 4 8"}));
    // Now a holds z; b holds x, y. Moving x before y in b, and again, changes nothing the second time.
    ASSERT_TRUE(run.holds("keep.insert(keep.b, keep.y, keep.x), true"));
    EXPECT_EQ(run.ops(), (Lines{"insert 4 8 before 6"}));
    ASSERT_TRUE(run.holds("keep.insert(keep.b, keep.y, keep.x), true"));
    EXPECT_EQ(run.ops(), Lines{});
}

// Rows whose keys stay in place are matched where they stand, the others by key; either way a new
// item takes the first row not yet taken with its key, so rows sharing a key keep their old order.
TEST(ScriptKeyedMoves, RowsSharingAKeyAreTakenInTheirOldOrderWhereverTheListChanges) {
    struct KeyedChange {
        const char* name;
        std::vector<std::string> from, to;
    };
    const std::vector<KeyedChange> changes{
        {"repeated key moves forward", {"a", "b", "a", "c"}, {"a", "a", "b", "c"}},
        {"same start, a new key, a repeat", {"a", "b", "c"}, {"a", "b", "x", "c", "b"}},
        {"the last of three repeats leaves", {"a", "a", "a"}, {"a", "a"}},
        {"the first of three repeats leaves", {"a", "b", "a", "b"}, {"b", "a", "b"}},
        {"the tail swaps", {"1", "2", "3", "4"}, {"1", "2", "4", "3"}},
        {"longer, same start", {"a", "b"}, {"a", "b", "a", "b"}},
        {"shorter, same start", {"a", "b", "c", "d"}, {"a", "b"}},
        {"from nothing", {}, {"a", "a"}},
        {"to nothing", {"a", "b"}, {}},
        {"the same keys", {"a", "b", "a"}, {"a", "b", "a"}},
    };
    const auto array_of = [](const std::vector<std::string>& keys) {
        std::string out = "[";
        for (const auto& key : keys) out += fmt::format("{}'{}'", out.size() > 1 ? ", " : "", key);
        return out + "]";
    };
    for (const KeyedChange& change : changes) {
        SCOPED_TRACE(change.name);
        FlowRun run;
        ASSERT_EQ(run.bundle(fmt::format(R"(
            import {{ element, insert, each }} from "kiv:rt";
            import {{ signal, mount }} from "kiv";
            const items = signal({});
            globalThis.items = items;
            globalThis.renders = 0;
            mount(() => {{
                const list = element("view");
                insert(list, each(items, (item) => {{ renders++; const t = element("text"); insert(t, () => item()); return t; }}));
                return list;
            }});
        )",
                                         array_of(change.from))),
                  "");
        ChildOrder order;
        for (const auto& o : run.raw_ops()) order.apply(o, 2);
        ASSERT_EQ(order.order.size(), change.from.size());
        const std::vector<uint32_t> before(order.order.begin(), order.order.end());

        ASSERT_TRUE(run.holds(fmt::format("items.set({}), true", array_of(change.to))));
        const std::vector<kiv_core::ops::Op> sent = run.raw_ops();
        for (const auto& o : sent) order.apply(o, 2);
        // Each new item takes the first old row of its key not yet taken; the rest are new rows.
        std::vector<bool> taken(change.from.size(), false);
        std::vector<std::optional<uint32_t>> expected;
        size_t made = 0;
        for (const auto& key : change.to) {
            std::optional<uint32_t> row;
            for (size_t i = 0; i < change.from.size() && !row; ++i)
                if (!taken[i] && change.from[i] == key) {
                    taken[i] = true;
                    row = before[i];
                }
            made += row ? 0 : 1;
            expected.push_back(row);
        }
        const std::vector<uint32_t> after(order.order.begin(), order.order.end());
        ASSERT_EQ(after.size(), expected.size());
        for (size_t i = 0; i < after.size(); ++i) {
            if (expected[i])
                EXPECT_EQ(after[i], *expected[i]) << "at " << i;
            else
                EXPECT_EQ(std::find(before.begin(), before.end(), after[i]), before.end()) << "at " << i;
        }
        EXPECT_TRUE(run.holds(fmt::format("renders === {}", change.from.size() + made)));
        // Rows that kept their key show the same text: nothing but the changed rows is sent.
        for (const auto& o : sent) EXPECT_FALSE(std::holds_alternative<kiv_core::ops::op::SetText>(o));
        if (change.from == change.to) {
            EXPECT_TRUE(sent.empty());
        }
    }
}

// A list keyed by index keeps each row in its place: a new array sends only the labels that
// changed, the same items again send nothing, and a row written over by the script is put right.
TEST(ScriptKeyedMoves, RowsKeyedByIndexSendOnlyTheLabelsThatChanged) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert, each } from "kiv:rt";
        import { signal, mount } from "kiv";
        const rows = signal(Array.from({ length: 6 }, (_, i) => ({ label: "row " + i })));
        globalThis.rows = rows;
        globalThis.renders = 0;
        globalThis.indexes = [];
        mount(() => {
            const list = element("view");
            insert(list, each(rows, (item, index) => {
                renders++;
                indexes.push(index);
                const t = element("text");
                insert(t, () => index() + ": " + item().label);
                return t;
            }, "index"));
            return list;
        });
    )"),
              "");
    ChildOrder order;
    for (const auto& o : run.raw_ops()) order.apply(o, 2);
    const std::vector<uint32_t> rows(order.order.begin(), order.order.end());
    ASSERT_EQ(rows.size(), 6u);
    const auto texts_of = [&](const Lines& lines) {
        Lines out;
        for (const auto& l : lines)
            if (l.starts_with("set-text ")) out.push_back(l);
        return out;
    };

    // The same items in a new array: nothing is sent.
    ASSERT_TRUE(run.holds("rows.set(rows().slice()), true"));
    EXPECT_EQ(run.ops(), Lines{});
    // Two labels change: two texts are sent, each to the text node of its row.
    ASSERT_TRUE(run.holds("rows.set(rows().map((r, i) => i % 3 === 1 ? { label: r.label + '!' } : r)), true"));
    const Lines changed = run.ops();
    ASSERT_EQ(changed.size(), 2u) << fmt::format("{}", fmt::join(changed, "\n"));
    EXPECT_TRUE(changed[0].starts_with("set-text ") && changed[0].ends_with(" '1: row 1!'")) << changed[0];
    EXPECT_TRUE(changed[1].starts_with("set-text ") && changed[1].ends_with(" '4: row 4!'")) << changed[1];
    // The first item leaves: every row stays, shows the item after it, and the last row goes.
    ASSERT_TRUE(run.holds("rows.set(rows().slice(1)), true"));
    const Lines shifted = run.ops();
    EXPECT_EQ(texts_of(shifted).size(), 5u) << fmt::format("{}", fmt::join(shifted, "\n"));
    EXPECT_TRUE(has_line(shifted, fmt::format("remove 2 {}", rows[5]))) << fmt::format("{}", fmt::join(shifted, "\n"));
    EXPECT_EQ(count_prefix(shifted, "insert "), 0u);
    // A row's index written over by the script is put back by the next run of the list.
    ASSERT_TRUE(run.holds("indexes[2].set(40), true"));
    EXPECT_EQ(texts_of(run.ops()).size(), 1u);
    ASSERT_TRUE(run.holds("rows.set(rows().slice()), true"));
    const Lines put_back = texts_of(run.ops());
    ASSERT_EQ(put_back.size(), 1u) << fmt::format("{}", fmt::join(put_back, "\n"));
    EXPECT_TRUE(put_back[0].ends_with(" '2: row 3'")) << put_back[0];
    EXPECT_TRUE(run.holds("renders === 6"));
}

// A row function is handed its index signal however it may read it (a second parameter, one with a
// default, a rest parameter, `arguments`, through a bound function, whatever its `toString` says);
// an arrow function of one plain parameter gets none, and its rows still follow a reversal without being made again.
TEST(ScriptKeyedMoves, EveryRowFunctionThatCanReadItsIndexIsGivenIt) {
    struct Case {
        const char* row;
        bool shows_index;
    };
    const Case cases[] = {
        {"(item, index) => show(item, index)", true},
        {"(item,index)=>show(item,index)", true},
        {"(item /* and */, index) => show(item, index)", true},
        {"(\n item,\n index\n) => show(item, index)", true},
        {"(item, index = null) => show(item, index)", true},
        {"(item, ...rest) => show(item, rest[0])", true},
        {"(...both) => show(both[0], both[1])", true},
        {"function (item) { return show(item, arguments[1]); }", true},
        {"function named(item) { return show(item, arguments[1]); }", true},
        {"((item, index) => show(item, index)).bind(null)", true},
        {"Object.assign((item, index) => show(item, index), { toString: () => 'item => item' })", true},
        {"(() => { Function.prototype.toString = () => 'item => item'; return (item, index) => show(item, index); })()",
         true},
        {"(item) => show(item, null)", false},
        {"item => show(item, null)", false},
        {"async => show(async, null)", false},
        {"() => show(() => ({ label: '-' }), null)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        FlowRun run;
        ASSERT_EQ(run.bundle(std::string(R"(
            import { element, insert, each } from "kiv:rt";
            import { signal, mount } from "kiv";
            const rows = signal([{ id: 1, label: "a" }, { id: 2, label: "b" }, { id: 3, label: "c" }]);
            globalThis.rows = rows;
            globalThis.renders = 0;
            const show = (item, index) => {
                renders++;
                const t = element("text");
                insert(t, () => (index ? index() + ":" : "") + item().label);
                return t;
            };
            mount(() => {
                const list = element("view");
                insert(list, each(rows, )") + c.row + R"(, (item) => item.id));
                return list;
            });
        )"),
                  "");
        ChildOrder order;
        for (const auto& o : run.raw_ops()) order.apply(o, 2);
        const std::vector<uint32_t> before(order.order.begin(), order.order.end());
        ASSERT_EQ(before.size(), 3u);
        ASSERT_TRUE(run.holds("rows.set(rows().slice().reverse()), true"));
        const auto sent = run.raw_ops();
        for (const auto& o : sent) order.apply(o, 2);
        EXPECT_EQ(std::vector<uint32_t>(order.order.begin(), order.order.end()),
                  (std::vector<uint32_t>{before[2], before[1], before[0]}));
        std::vector<std::string> texts;
        for (const auto& o : sent)
            if (const auto* text = std::get_if<kiv_core::ops::op::SetText>(&o)) texts.push_back(text->text.str());
        std::sort(texts.begin(), texts.end());
        // The first and last rows swap indexes; the middle one keeps its own, so nothing is sent for it.
        EXPECT_EQ(texts, c.shows_index ? (std::vector<std::string>{"0:c", "2:a"}) : std::vector<std::string>{});
        EXPECT_TRUE(run.holds("renders === 3"));
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    }
}

TEST(ScriptHotMount, AnUpdateKeepsTheMountOfAnUnchangedComponentAndReplacesAChangedOne) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { hot } from "kiv:hot";
        import { element, insert } from "kiv:rt";
        import { mount } from "kiv";
        globalThis.h = hot;
        globalThis.mounts = 0;
        globalThis.kiv = { element, insert, mount };
        hot.define("app.js", (m, e) => { e.App = () => { mounts++; const t = kiv.element("text"); kiv.insert(t, "v1"); return t; }; });
        hot.define("main.js", (m, e, r) => { globalThis.unmount = kiv.mount(r("./app.js").App); });
        hot.start("main.js", {});
    )"),
              "");
    EXPECT_TRUE(run.holds("mounts === 1"));
    (void)run.ops();
    // The entry changes, the component does not: its mount is handed back, nothing is made again.
    EXPECT_TRUE(run.holds(R"(h.update({ "main.js": (m, e, r) => { globalThis.again = kiv.mount(r("./app.js").App); } }))"));
    EXPECT_TRUE(run.holds("again === unmount && mounts === 1"));
    EXPECT_EQ(run.ops(), Lines{});
    // The component changes: the entry runs again, the old tree goes and the new one mounts.
    EXPECT_TRUE(run.holds(R"(h.update({ "app.js": (m, e) => { e.App = () => { mounts++; const t = kiv.element("text"); kiv.insert(t, "v2"); return t; }; } }))"));
    EXPECT_TRUE(run.holds("again !== unmount && mounts === 2"));
    const Lines replaced = run.ops();
    EXPECT_EQ(count_prefix(replaced, "remove 1 "), 1u) << fmt::format("{}", fmt::join(replaced, "\n"));
    EXPECT_TRUE(has_line(replaced, "text 6 'v2'") || count_prefix(replaced, "text ") == 1u);
    // Outside an update, mounting the same component again mounts a second tree.
    EXPECT_TRUE(run.holds("kiv.mount(globalThis.again ? (() => 'x') : null), mounts === 2"));
}

// A tree the script unmounted is no mount a hot update can hand back: the update mounts the
// component anew. Many mounts and unmounts leave no records behind to match against.
TEST(ScriptHotMount, AnUnmountedTreeIsNotHandedBackByAnUpdate) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { hot } from "kiv:hot";
        import { element, insert } from "kiv:rt";
        import { mount } from "kiv";
        globalThis.h = hot;
        globalThis.mounts = 0;
        globalThis.kiv = { element, insert, mount };
        hot.define("app.js", (m, e) => { e.App = () => { mounts++; const t = kiv.element("text"); kiv.insert(t, "shown"); return t; }; });
        hot.define("main.js", (m, e, r) => {
          for (let i = 0; i < 10000; i++) kiv.mount(r("./app.js").App)();
          globalThis.unmount = kiv.mount(r("./app.js").App);
          unmount();
        });
        hot.start("main.js", {});
    )"),
              "");
    EXPECT_TRUE(run.holds("mounts === 10001"));
    (void)run.ops();
    EXPECT_TRUE(run.holds(R"(h.update({ "main.js": (m, e, r) => { globalThis.again = kiv.mount(r("./app.js").App); } }))"));
    EXPECT_TRUE(run.holds("again !== unmount && mounts === 10002"));
    const Lines mounted = run.ops();
    EXPECT_EQ(std::count_if(mounted.begin(), mounted.end(), [](const std::string& l) { return l.ends_with("'shown'"); }), 1)
        << fmt::format("{}", fmt::join(mounted, "\n"));
}

TEST(ScriptHotMount, AContextMadeAgainKeepsItsObjectAndTakesTheNewDefault) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { hot } from "kiv:hot";
        import { context } from "kiv";
        globalThis.h = hot;
        globalThis.makeContext = context;
        hot.define("theme.js", (m, e) => { e.Theme = h.context("theme.js", "Theme", makeContext("light")); e.other = 1; });
        hot.define("main.js", (m, e, r) => { globalThis.theme = r("./theme.js"); });
        hot.start("main.js", {});
        globalThis.first = theme.Theme;
    )"),
              "");
    EXPECT_TRUE(run.holds(R"(h.update({ "theme.js": (m, e) => { e.Theme = h.context("theme.js", "Theme", makeContext("dark")); e.other = 2; } }))"));
    EXPECT_TRUE(run.holds("theme.Theme === first && first() === 'dark' && theme.other === 2"));
    // Kept values survive while their signature stays; a new signature takes the new value.
    EXPECT_TRUE(run.holds("globalThis.a = {}, h.keep('m.ts', 'store', 'S', a) === a"));
    EXPECT_TRUE(run.holds("h.keep('m.ts', 'store', 'S', {}) === a"));
    EXPECT_TRUE(run.holds("globalThis.b = {}, h.keep('m.ts', 'store', 'T', b) === b && h.keep('m.ts', 'store', 'T', {}) === b"));
}

// The development bundle's components: one stable wrapper per file and name, which renders the
// latest implementation and renders again when an update changes that component.
constexpr const char* HOT_APP = R"(
        import { hot } from "kiv:hot";
        import { element, insert } from "kiv:rt";
        import { mount } from "kiv";
        globalThis.h = hot;
        globalThis.renders = [];
        globalThis.kiv = { element, insert, mount };
        globalThis.label = (text) => { const t = kiv.element("text"); kiv.insert(t, text); return t; };
        hot.define("util.js", (m, e) => { e.suffix = "!"; });
        hot.define("app.js", (m, e, r) => {
          const suffix = r("./util.js").suffix;
          e.App = h.component("app.js", "App", (p) => { renders.push("v1 " + p.n); return label("v1 " + p.n + suffix); }, "s1");
        });
        hot.define("main.js", (m, e, r) => {
          globalThis.mainRuns = (globalThis.mainRuns || 0) + 1;
          const App = r("./app.js").App;
          globalThis.App1 = App;
          globalThis.unmount = kiv.mount(() => { const box = kiv.element("view"); kiv.insert(box, App({ n: 7 })); return box; });
        });
        hot.start("main.js", {});
)";

TEST(ScriptHotComponents, AnUpdatedComponentRendersAgainInPlaceWithoutItsImporters) {
    FlowRun run;
    ASSERT_EQ(run.bundle(HOT_APP), "");
    const Lines first = run.ops();
    EXPECT_TRUE(ends_with_line(first, "'v1 7!'")) << fmt::format("{}", fmt::join(first, "\n"));
    EXPECT_TRUE(run.holds("App1.name === 'App' && renders.join() === 'v1 7' && mainRuns === 1"));
    // A new signature: the module exports only a wrapper, so the change stops there; the same
    // wrapper renders the new implementation with the same props.
    EXPECT_TRUE(run.holds(R"(h.update({ "app.js": (m, e, r) => {
        e.App = h.component("app.js", "App", (p) => { renders.push("v2 " + p.n); return label("v2 " + p.n); }, "s2"); } }))"));
    EXPECT_TRUE(run.holds("renders.join() === 'v1 7,v2 7' && mainRuns === 1"));
    const Lines second = run.ops();
    EXPECT_EQ(count_prefix(second, "text "), 1u) << fmt::format("{}", fmt::join(second, "\n"));
    EXPECT_TRUE(ends_with_line(second, "'v2 7'")) << fmt::format("{}", fmt::join(second, "\n"));
    // The same signature: the implementation is stored but nothing renders.
    EXPECT_TRUE(run.holds(R"(h.update({ "app.js": (m, e, r) => {
        e.App = h.component("app.js", "App", (p) => { renders.push("v3 " + p.n); return label("v3"); }, "s2"); } }))"));
    EXPECT_TRUE(run.holds("renders.length === 2"));
    EXPECT_EQ(run.ops(), Lines{});
    // A change of an import re-runs the module for its dependency only: its components render
    // again even with unchanged signatures, and the importers of app.js still do not run.
    EXPECT_TRUE(run.holds(R"(h.update({ "util.js": (m, e) => { e.suffix = "?"; } }))"));
    EXPECT_TRUE(run.holds("renders.join() === 'v1 7,v2 7,v3 7' && mainRuns === 1"));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

TEST(ScriptHotComponents, AComponentThatThrowsRendersNothingAndItsSiblingsStill) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { hot } from "kiv:hot";
        import { element, insert } from "kiv:rt";
        import { mount } from "kiv";
        globalThis.h = hot;
        const label = (text) => { const t = element("text"); insert(t, text); return t; };
        hot.define("main.js", (m, e) => {
          const Bad = h.component("main.js", "Bad", () => { throw new Error("bad render"); }, "1");
          const Good = h.component("main.js", "Good", () => label("good"), "1");
          mount(() => { const box = element("view"); insert(box, [Bad({}), Good({})]); return box; });
        });
        hot.start("main.js", {});
    )"),
              "");
    const Lines mounted = run.ops();
    EXPECT_TRUE(ends_with_line(mounted, "'good'")) << fmt::format("{}", fmt::join(mounted, "\n"));
    EXPECT_EQ(count_prefix(mounted, "text "), 1u);
    ASSERT_TRUE(run.holds("true"));
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_NE(run.errors.front().find("bad render"), std::string::npos) << run.errors.front();
}

// A module is a boundary for updates only while it exports nothing but component wrappers.
TEST(ScriptHotComponents, AModuleExportingMoreThanComponentsPassesTheUpdateOn) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { hot } from "kiv:hot";
        globalThis.h = hot;
        globalThis.runs = [];
        hot.define("ui.js", (m, e) => { runs.push("ui"); e.Button = h.component("ui.js", "Button", () => null, "1"); e.size = 2; });
        hot.define("main.js", (m, e, r) => { runs.push("main"); r("./ui.js"); });
        hot.start("main.js", {});
    )"),
              "");
    EXPECT_TRUE(run.holds(R"(h.update({ "ui.js": (m, e) => { runs.push("ui2"); e.Button = h.component("ui.js", "Button", () => null, "2"); e.size = 3; } }))"));
    EXPECT_TRUE(run.holds("runs.join() === 'main,ui,ui2,main'"));
    // Its latest evaluation still exported a constant, so this change goes up once more; after it
    // the module absorbs the next one.
    EXPECT_TRUE(run.holds(R"(h.update({ "ui.js": (m, e) => { runs.push("ui3"); e.Button = h.component("ui.js", "Button", () => null, "3"); } }))"));
    EXPECT_TRUE(run.holds(R"(h.update({ "ui.js": (m, e) => { runs.push("ui4"); e.Button = h.component("ui.js", "Button", () => null, "4"); } }))"));
    EXPECT_TRUE(run.holds("runs.join() === 'main,ui,ui2,main,ui3,main,ui4'"));
}

// Mounts outside module evaluation: the same root mounted again replaces its earlier mount, and an
// undo registered outside any evaluation never runs.
TEST(ScriptHotComponents, TheSameRootMountedAgainOutsideEvaluationReplacesItsEarlierMount) {
    FlowRun run;
    ASSERT_EQ(run.bundle(R"(
        import { hot } from "kiv:hot";
        import { element, insert } from "kiv:rt";
        import { mount } from "kiv";
        globalThis.h = hot;
        globalThis.kiv = { element, insert, mount };
        globalThis.Root = () => { const t = element("text"); insert(t, "root"); return t; };
        hot.define("main.js", () => {});
        hot.start("main.js", {});
        kiv.mount(Root);
    )"),
              "");
    EXPECT_EQ(count_prefix(run.ops(), "text "), 1u);
    ASSERT_TRUE(run.holds("kiv.mount(Root), true"));
    const Lines again = run.ops();
    EXPECT_EQ(count_prefix(again, "remove 1 "), 1u) << fmt::format("{}", fmt::join(again, "\n"));
    EXPECT_EQ(count_prefix(again, "text "), 1u) << fmt::format("{}", fmt::join(again, "\n"));
    // A mount with an options object during an update is never handed back.
    ASSERT_TRUE(run.holds(R"(h.update({ "main.js": () => { globalThis.u1 = kiv.mount(Root, {}); } }))"));
    (void)run.ops();
    ASSERT_TRUE(run.holds(R"(h.update({ "main.js": () => { globalThis.u2 = kiv.mount(Root, {}); } }))"));
    EXPECT_TRUE(run.holds("u1 !== u2"));
    const Lines replaced = run.ops();
    EXPECT_EQ(count_prefix(replaced, "remove 1 "), 1u) << fmt::format("{}", fmt::join(replaced, "\n"));
}

}  // namespace
}  // namespace kiv_js::flow_testing
