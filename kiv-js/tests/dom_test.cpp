// The element store through a real script host: nodes made by "kiv:rt", the tree mirror and the
// operations each change queues, the change limit, node methods as commands and the release of
// collected nodes.
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/time/time.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/host/host.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kiv_js::dom {
namespace {

using kiv_core::time::Clock;
using Lines = std::vector<std::string>;
namespace op = kiv_core::ops::op;

// One line per operation, in the order the engine would take them.
std::string op_line(const Op& operation) {
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, op::Create>) return fmt::format("create {} {}", o.node, o.tag);
            else if constexpr (std::is_same_v<T, op::CreateText>) return fmt::format("text {} '{}'", o.node, o.text);
            else if constexpr (std::is_same_v<T, op::SetText>) return fmt::format("set-text {} '{}'", o.node, o.text);
            else if constexpr (std::is_same_v<T, op::Insert>)
                return o.anchor ? fmt::format("insert {} {} before {}", o.parent, o.child, *o.anchor)
                                : fmt::format("insert {} {}", o.parent, o.child);
            else if constexpr (std::is_same_v<T, op::Remove>) return fmt::format("remove {} {}", o.parent, o.child);
            else if constexpr (std::is_same_v<T, op::Release>) return fmt::format("release {}", o.node);
            else if constexpr (std::is_same_v<T, op::Command>)
                return fmt::format("command {} {}", o.node, kiv_core::ops::debug_text(o.command));
            else if constexpr (std::is_same_v<T, op::SetProp>) return fmt::format("prop {} {}", o.node, o.prop->variant_name());
            else if constexpr (std::is_same_v<T, op::SetStyle>) return fmt::format("style {} ({} declarations)", o.node, o.patch ? o.patch->decls().size() : 0);
            else if constexpr (std::is_same_v<T, op::Listen>)
                return fmt::format("listen {} {} {}", o.node, kiv_core::ops::debug_name(o.kind), o.on ? "on" : "off");
            else if constexpr (std::is_same_v<T, op::Pace>) return fmt::format("pace {}", o.node);
            else if constexpr (std::is_same_v<T, op::Draw>) return fmt::format("draw {}", o.node);
            else return "other";
        },
        operation);
}

struct DomRun {
    explicit DomRun(uint64_t change_limit = 8'000'000) : clock(Clock::manual()), guard(clock.enter()) {
        host::HostOptions options;
        options.harden = false;
        options.change_limit = change_limit;
        auto made = host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
    }
    // Evaluates a bundle; the error text, or empty.
    std::string bundle(std::string source) {
        auto done = host->eval_source(source);
        return done ? std::string() : done.error();
    }
    bool holds(std::string_view expression) {
        auto result = host->eval_script("check.js", std::string(expression));
        return result && *result;
    }
    Lines ops() {
        std::vector<Op> taken;
        host->take_ops(taken);
        Lines out;
        for (const Op& o : taken) out.push_back(op_line(o));
        return out;
    }

    Clock clock;
    kiv_core::time::ClockGuard guard;
    std::unique_ptr<host::Host> host;
    Lines errors;
};

TEST(ScriptDom, NodesGetEvenIdsFromTwoAndEveryChangeIsAnOperation) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, text, append, insert } from "kiv:rt";
        const row = element("view");
        const label = element("text");
        const hello = text("hello");
        append(label, hello);
        append(row, label);
        const second = element("image");
        insert(row, second, label);
        globalThis.t = { row, label, second };
    )"),
              "");
    EXPECT_EQ(run.ops(), (Lines{"create 2 View", "create 4 Text", "text 6 'hello'", "insert 4 6", "insert 2 4",
                                "create 8 Image", "insert 2 8 before 4"}));
}

// Rows restating one style share the records made for it; a style between them that differs gets
// its own, and each node's operation carries the declarations it was given.
TEST(ScriptDom, RowsRestatingAStyleShareItsRecords) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, prop } from "kiv:rt";
        const rows = [];
        for (const style of [{ height: 22, color: "#202020" }, { height: 22, color: "#202020" },
                             { height: 30 }, { height: 22, color: "#202020" }, { height: 22, color: "#303030" }]) {
            const row = element("view");
            prop(row, "style", style);
            rows.push(row);
        }
        globalThis.rows = rows;
    )"),
              "");
    std::vector<Op> taken;
    run.host->take_ops(taken);
    std::vector<const op::SetStyle*> styles;
    for (const Op& o : taken)
        if (const auto* s = std::get_if<op::SetStyle>(&o)) styles.push_back(s);
    ASSERT_EQ(styles.size(), 5u);
    for (const auto* s : styles) ASSERT_TRUE(s->patch && s->style);
    EXPECT_EQ(styles[0]->patch, styles[1]->patch);
    EXPECT_EQ(styles[0]->style, styles[1]->style);
    EXPECT_NE(styles[1]->patch, styles[2]->patch);
    EXPECT_EQ(styles[2]->patch->decls().size(), 1u);
    EXPECT_EQ(*styles[3]->patch, *styles[0]->patch);
    EXPECT_NE(*styles[4]->patch, *styles[0]->patch);
    EXPECT_NE(styles[4]->style, styles[0]->style);
    EXPECT_EQ(styles[4]->patch->decls().size(), 2u);
}

TEST(ScriptDom, AStyleDecodesAsItsOwnValuesWhateverWasDecodedBeforeIt) {
    // Each value is applied right after the one before it (where records may be shared) and again
    // right after an unrelated style (decoded afresh); both must give equal declarations. Neighbours
    // differ by one thing only: a value, a key, a type, the order, an extra key, a sign.
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, prop } from "kiv:rt";
        const values = [
            { height: 22, color: "#202020" }, { height: 22, color: "#202020" }, { height: 22, color: "#202021" },
            { height: 23, color: "#202021" }, { height: "23", color: "#202021" }, { height: 23.5, color: "#202021" },
            { color: "#202021", height: 23.5 }, { color: "#202021", height: 23.5, width: undefined },
            { color: "#202021", height: 23.5, width: null }, [{ height: 1 }, { height: 2 }], [{ height: 1 }, { height: 3 }],
            { height: 0 }, { height: -0 }, { opacity: NaN }, { opacity: NaN }, { flex: true }, { flex: false },
            { transform: [{ rotate: "45deg" }] }, { transform: [{ rotate: "90deg" }] }, { unknownThing: 1 },
            { unknownThing: 1 }, { height: 22, color: "#202020" },
        ];
        const kept = [];
        for (const value of values) {
            const row = element("view");
            prop(row, "style", value);
            kept.push(row);
        }
        for (const value of values) {
            const row = element("view");
            prop(row, "style", { zIndex: 999 });
            prop(row, "style", value);
            kept.push(row);
        }
        globalThis.kept = kept;
    )"),
              "");
    std::vector<Op> taken;
    run.host->take_ops(taken);
    std::vector<const op::SetStyle*> styles;
    for (const Op& o : taken)
        if (const auto* s = std::get_if<op::SetStyle>(&o)) styles.push_back(s);
    constexpr size_t VALUES = 22;
    ASSERT_EQ(styles.size(), VALUES * 3);
    for (size_t i = 0; i < VALUES; ++i) {
        const op::SetStyle* after_neighbour = styles[i];
        const op::SetStyle* afresh = styles[VALUES + 2 * i + 1];
        ASSERT_TRUE(after_neighbour->patch && afresh->patch) << i;
        EXPECT_EQ(*after_neighbour->patch, *afresh->patch) << "value " << i;
        EXPECT_EQ(*after_neighbour->style, *afresh->style) << "value " << i;
    }
    EXPECT_EQ(styles[0]->patch, styles[1]->patch) << "a value restated shares the records";
    EXPECT_NE(*styles[1]->patch, *styles[2]->patch);
}

TEST(ScriptDom, NodesCollectedTogetherInACycleAreEachReleasedOnce) {
    // Fifty trees of seventeen nodes whose leaves hold their root through handlers: each tree is one
    // cycle, so parents and children are finalized in one pass in whatever order the collector
    // takes them. A child that outlives its collected parent comes back detached.
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, append, prop } from "kiv:rt";
        for (let t = 0; t < 50; t++) {
            const root = element("view");
            for (let i = 0; i < 4; i++) {
                const middle = element("view");
                append(root, middle);
                for (let j = 0; j < 3; j++) {
                    const leaf = element("view");
                    prop(leaf, "onPress", () => root);
                    prop(leaf, "style", { height: j });
                    append(middle, leaf);
                }
            }
        }
        const parent = element("view"), survivor = element("view"), sibling = element("view");
        append(parent, survivor);
        append(parent, sibling);
        prop(parent, "onPress", () => parent);
        globalThis.survivor = survivor;
    )"),
              "");
    // The collector may also have run on its own while the trees were made.
    Lines released;
    const auto take_releases = [&] {
        for (std::string& line : run.ops())
            if (line.starts_with("release ")) released.push_back(std::move(line));
    };
    take_releases();
    run.host->collect_garbage();
    take_releases();
    std::set<std::string> distinct(released.begin(), released.end());
    EXPECT_EQ(released.size(), 50u * 17u + 2u);
    EXPECT_EQ(distinct.size(), released.size());
    EXPECT_EQ(distinct.count("release 1702"), 1u);
    EXPECT_EQ(distinct.count("release 1704"), 0u) << "the survivor is still held by the script";
    EXPECT_EQ(distinct.count("release 1706"), 1u);
    ASSERT_EQ(run.bundle(R"(
        import { element, append } from "kiv:rt";
        const other = element("view");
        append(other, globalThis.survivor);
        append(other, element("view"));
        globalThis.other = other;
    )"),
              "");
    EXPECT_EQ(run.ops(), (Lines{"create 1708 View", "insert 1708 1704", "create 1710 View", "insert 1708 1710"}));
}

TEST(ScriptDom, AHundredThousandNestedNodesAreReleasedDroppedOrCollected) {
    // Each chain is built from the bottom up, every node the only child of the next. Letting go of
    // the top releases the whole chain; a second chain whose deepest node holds its top through a
    // handler is one cycle the collector frees. Neither may recurse once per level.
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, append, prop } from "kiv:rt";
        const chain = () => {
            const bottom = element("view");
            let top = bottom;
            for (let i = 1; i < 100000; i++) {
                const next = element("view");
                append(next, top);
                top = next;
            }
            return { top, bottom };
        };
        globalThis.dropped = chain().top;
        const cycle = chain();
        prop(cycle.bottom, "onPress", () => cycle.top);
    )"),
              "");
    // The collector may also run on its own meanwhile: the releases are counted over every turn.
    const auto releases = [&] {
        size_t count = 0;
        for (const std::string& line : run.ops()) count += line.starts_with("release ") ? 1 : 0;
        return count;
    };
    size_t released = releases();
    ASSERT_TRUE(run.host->eval_script("drop.js", "delete globalThis.dropped; true").has_value());
    const size_t after_drop = releases();
    EXPECT_GE(after_drop, 100'000u) << "the dropped chain goes at once";
    released += after_drop;
    run.host->collect_garbage();
    released += releases();
    EXPECT_EQ(released, 200'000u);
}

TEST(ScriptDom, MovesThatChangeNothingQueueNothing) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, append, insert } from "kiv:rt";
        const p = element("view"), a = element("view"), b = element("view");
        append(p, a); append(p, b);
        globalThis.t = { p, a, b };
    )"),
              "");
    (void)run.ops();
    ASSERT_EQ(run.bundle(R"(
        import { append, insert } from "kiv:rt";
        const { p, a, b } = globalThis.t;
        append(p, b);          // already last
        insert(p, a, b);       // already before b
        insert(p, a, a);       // the anchor is the node itself
    )"),
              "");
    EXPECT_EQ(run.ops(), Lines{});
    // An anchor that is no child appends and sends no anchor; the anchor, held by nothing, goes.
    ASSERT_EQ(run.bundle(R"(
        import { element, insert } from "kiv:rt";
        const { p, a } = globalThis.t;
        insert(p, a, element("view"));
    )"),
              "");
    EXPECT_EQ(run.ops(), (Lines{"create 8 View", "insert 2 4", "release 8"}));
}

TEST(ScriptDom, CyclesAndNonNodesThrowAndChangeNothing) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, append } from "kiv:rt";
        const outer = element("view"), inner = element("view");
        append(outer, inner);
        const message = (f) => { try { f(); return 'no error'; } catch (e) { return e.constructor.name + ': ' + e.message; } };
        globalThis.cycle = message(() => append(inner, outer));
        globalThis.self = message(() => append(outer, outer));
        globalThis.notNode = message(() => append({}, inner));
        globalThis.keep = outer;
    )"),
              "");
    EXPECT_TRUE(run.holds("cycle === 'TypeError: kiv: a node cannot be inserted into itself'"));
    EXPECT_TRUE(run.holds("self === 'TypeError: kiv: a node cannot be inserted into itself'"));
    EXPECT_TRUE(run.holds("notNode === 'TypeError: kiv: not a node'"));
    EXPECT_EQ(run.ops(), (Lines{"create 2 View", "create 4 View", "insert 2 4"}));
}

TEST(ScriptDom, UnknownElementsRenderAsViewsWithOneWarning) {
    DomRun run;
    kiv_core::log::Capture log;
    ASSERT_EQ(run.bundle(R"(
        import { element } from "kiv:rt";
        globalThis.keep = [element("blink"), element("blink"), element("View")];
    )"),
              "");
    EXPECT_EQ(run.ops(), (Lines{"create 2 View", "create 4 View", "create 6 View"}));
    EXPECT_EQ(log.messages("kiv_js::protocol"),
              (Lines{"unknown element <blink>, rendering it as <view>", "unknown element <View>, rendering it as <view>"}));
}

TEST(ScriptDom, TextOutsideATextElementIsReportedOncePerTag) {
    DomRun run;
    kiv_core::log::Capture log;
    ASSERT_EQ(run.bundle(R"(
        import { element, append } from "kiv:rt";
        const a = element("view"), b = element("view"), cell = element("cell"), label = element("text");
        append(a, "one"); append(b, "two"); append(cell, 3); append(label, "fine");
        globalThis.keep = [a, b, cell, label];
    )"),
              "");
    EXPECT_EQ(log.messages("kiv_js::protocol"),
              (Lines{"a string in a <View> is not shown: text shows in a <Text> (`<Text>{name}</Text>`)",
                     "a string in a <List> row is not shown: text shows in a <Text> (`<Text>{name}</Text>`)"}));
}

TEST(ScriptDom, TheChangeLimitStopsTheAppAndKeepsWhatWasQueued) {
    DomRun run(3);
    kiv_core::log::Capture log;
    const std::string failed = run.bundle(R"(
        import { element } from "kiv:rt";
        globalThis.made = [];
        for (let i = 0; i < 5; i++) globalThis.made.push(element("view"));
    )");
    EXPECT_NE(failed.find("the app made more than 3 changes at once and was stopped"), std::string::npos) << failed;
    EXPECT_EQ(run.ops(), (Lines{"create 2 View", "create 4 View", "create 6 View"}));
}

// The queue grows in steps (a thousand entries, then eightfold, the large steps offered huge pages);
// a turn that crosses them all keeps every operation once, in order.
TEST(ScriptDom, AQueueGrownPastItsLargeStepsKeepsEveryOperationInOrder) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert } from "kiv:rt";
        const list = element("view");
        globalThis.list = list;
        for (let i = 0; i < 40000; i++) insert(list, "row " + i);
    )"),
              "");
    const Lines lines = run.ops();
    ASSERT_EQ(lines.size(), 1u + 2u * 40000u);
    EXPECT_EQ(lines.front(), "create 2 View");
    for (uint32_t i = 0; i < 40000; ++i) {
        const uint32_t node = 4 + 2 * i;
        ASSERT_EQ(lines[1 + 2 * i], fmt::format("text {} 'row {}'", node, i)) << i;
        ASSERT_EQ(lines[2 + 2 * i], fmt::format("insert 2 {}", node)) << i;
    }
}

TEST(ScriptDom, NodeMethodsBecomeCommandsOnTheirNode) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element } from "kiv:rt";
        const n = element("scroll");
        n.focus();
        n.scrollToIndex({ index: 2.9 });
        n.scrollToIndex({ index: -5, animated: false });
        n.scrollToOffset({ offset: 40 });
        n.scrollToEnd();
        n.setSelection(3);
        n.command("share", { url: "x" });
        n.sendInput({ type: "key", key: "F1" });
        n.reload();
        globalThis.noMethod = typeof n.setJsResponder;
        const message = (f) => { try { f(); return 'no error'; } catch (e) { return e.constructor.name + ': ' + e.message; } };
        globalThis.detached = message(() => n.focus.call({}));
        globalThis.badIndex = message(() => n.scrollToIndex({ index: "2" }));
        globalThis.badLoad = message(() => n.load({ src: "" }));
        globalThis.badHeader = message(() => n.load({ src: "https://a.example/", headers: { A: 5 } }));
        globalThis.keep = n;
    )"),
              "");
    const Lines ops = run.ops();
    ASSERT_EQ(ops.size(), 9u) << fmt::format("{}", fmt::join(ops, "\n"));
    EXPECT_EQ(ops[1], "command 2 Focus");
    EXPECT_EQ(ops[2], "command 2 ScrollToIndex { index: 2, animated: true, view_position: 0.0, view_offset: 0.0 }");
    EXPECT_EQ(ops[3], "command 2 ScrollToIndex { index: 0, animated: false, view_position: 0.0, view_offset: 0.0 }");
    EXPECT_EQ(ops[4], "command 2 ScrollTo { x: 40.0, y: 40.0, animated: true }");
    EXPECT_EQ(ops[5], "command 2 ScrollToEnd { animated: true }");
    EXPECT_EQ(ops[6], "command 2 SetSelection { start: 3, end: 3 }");
    EXPECT_TRUE(ops[7].starts_with("command 2 Native")) << ops[7];
    EXPECT_EQ(ops[8], "command 2 Reload");
    EXPECT_TRUE(run.holds("noMethod === 'undefined'"));
    EXPECT_TRUE(run.holds("detached === 'TypeError: kiv: not a node'"));
    EXPECT_TRUE(run.holds("badIndex.startsWith('TypeError: ')"));
    EXPECT_TRUE(run.holds("badLoad === 'TypeError: load: `src` must be a URL'"));
    EXPECT_TRUE(run.holds("badHeader === 'TypeError: load: header values must be strings'"));
}

TEST(ScriptDom, ANodeLivesWhileItsParentHoldsItAndIsReleasedAfterTheOperations) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, append } from "kiv:rt";
        globalThis.p = element("view");
        append(globalThis.p, element("view"));
        globalThis.kept = element("view");
    )"),
              "");
    EXPECT_EQ(run.ops(), (Lines{"create 2 View", "create 4 View", "insert 2 4", "create 6 View"}));
    // A node and the child only it held go together, the child first; a cycle through a handler
    // waits for the collector.
    ASSERT_TRUE(run.host->eval_script("drop.js", "delete globalThis.p; true").has_value());
    ASSERT_EQ(run.bundle(R"(
        import { element } from "kiv:rt";
        const n = element("view");
        n.self = n;
    )"),
              "");
    Lines ops = run.ops();
    EXPECT_EQ(ops, (Lines{"create 8 View", "release 4", "release 2"}));
    run.host->collect_garbage();
    EXPECT_EQ(run.ops(), (Lines{"release 8"}));
}

TEST(ScriptProps, AHandlerIsListenedToExactlyWhileItIsSet) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, prop } from "kiv:rt";
        const n = element("view");
        const f = () => {}, g = () => {};
        prop(n, "onPress", f);
        prop(n, "onPress", f);
        prop(n, "onPress", g);
        prop(n, "onPress", null);
        prop(n, "onChange", f);
        prop(n, "onPressDown", f);
        globalThis.keep = n;
    )"),
              "");
    EXPECT_EQ(run.ops(), (Lines{"create 2 View", "listen 2 Press on", "listen 2 Press off", "listen 2 ChangeText on",
                                "listen 2 PressDown on"}));
}

TEST(ScriptProps, StylesTypedPropsAndUnknownNamesTakeTheirOwnRoutes) {
    DomRun run;
    kiv_core::log::Capture log;
    ASSERT_EQ(run.bundle(R"(
        import { element, prop } from "kiv:rt";
        const v = element("view"), img = element("image");
        prop(v, "style", [{ width: 10, height: 20 }, false, { width: 30 }]);
        prop(v, "src", "https://a.example/x.png");
        prop(img, "src", "https://a.example/x.png");
        prop(v, "onShow", () => {});
        prop(v, "$", { a: 1 });
        prop(v, "$value", undefined);
        prop(v, "ios", { opacity: 0.5 });
        globalThis.keep = [v, img];
    )"),
              "");
    const Lines ops = run.ops();
    // The "ios" group applies nothing on this system.
    ASSERT_EQ(ops.size(), 6u) << fmt::format("{}", fmt::join(ops, "\n"));
    EXPECT_EQ(ops[2], "style 2 (2 declarations)");
    EXPECT_TRUE(ops[3].starts_with("prop 4 ")) << ops[3];
    EXPECT_TRUE(ops[4].starts_with("prop 2 ComponentProp")) << ops[4];
    EXPECT_TRUE(ops[5].starts_with("prop 2 ComponentProp")) << ops[5];
    EXPECT_EQ(log.messages("kiv_js::protocol"), (Lines{"unsupported prop `src`", "unsupported prop `onShow`"}));
}

TEST(ScriptProps, AScrollNodeMovesItsChildrenIntoOneContentNode) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, append, prop } from "kiv:rt";
        const s = element("scroll");
        for (let i = 0; i < 3; i++) append(s, element("view"));
        prop(s, "contentStyle", { padding: 4 });
        prop(s, "contentStyle", { padding: 8 });
        append(s, element("text"));
        globalThis.keep = s;
    )"),
              "");
    const Lines ops = run.ops();
    const Lines expected{"create 2 Scroll", "create 4 View",  "insert 2 4",      "create 6 View",   "insert 2 6",
                         "create 8 View",   "insert 2 8",      "create 10 View",  "insert 2 10 before 4",
                         "insert 10 4",     "insert 10 6",     "insert 10 8",     "style 10 (1 declarations)",
                         "style 10 (1 declarations)", "create 12 Text", "insert 10 12"};
    EXPECT_EQ(ops, expected);
}

TEST(ScriptProps, RefsTakeSignalsAndFunctionsAndNameWhatCannotBeAssigned) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, ref } from "kiv:rt";
        import { signal, computed } from "kiv";
        const n = element("view");
        const s = signal(null);
        let seen = null;
        const message = (f) => { try { return String(f()); } catch (e) { return e.constructor.name + ': ' + e.message; } };
        globalThis.results = [
            message(() => ref(s, n)), message(() => s() === n),
            message(() => ref((node) => { seen = node; }, n)), message(() => seen === n),
            message(() => ref(computed(() => 1), n)),
            message(() => ref(undefined, n)), message(() => ref(undefined, n, "box")),
        ];
        globalThis.keep = n;
    )"),
              "");
    EXPECT_TRUE(run.holds(R"(results.join('|') === [
        'true', 'true', 'true', 'true',
        'TypeError: a ref cannot be a memo, which is read-only: give a signal, a function or a variable',
        'false',
        'TypeError: ref={box}: `box` cannot be assigned (a const or an import) and is neither a signal nor a function: declare it with `let`, or give a signal or a function',
    ].join('|'))"));
}

TEST(ScriptFlow, AMountedTextFollowsItsSignalWithOneSetText) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert, bindProp } from "kiv:rt";
        import { signal, mount } from "kiv";
        const count = signal(0);
        globalThis.count = count;
        globalThis.unmount = mount(() => {
            const t = element("text");
            insert(t, () => "count " + count());
            bindProp(t, "testID", () => count() > 1 ? "many" : "few");
            return t;
        });
    )"),
              "");
    const Lines first = run.ops();
    ASSERT_GE(first.size(), 4u) << fmt::format("{}", fmt::join(first, "\n"));
    EXPECT_EQ(first[1], "create 2 Text");
    EXPECT_EQ(first[2], "text 4 'count 0'");
    EXPECT_TRUE(run.holds("count.set(1), true"));
    EXPECT_EQ(run.ops(), (Lines{"set-text 4 'count 1'"}));
    EXPECT_TRUE(run.holds("count.set(2), true"));
    const Lines third = run.ops();
    ASSERT_EQ(third.size(), 2u) << fmt::format("{}", fmt::join(third, "\n"));
    EXPECT_EQ(third[0], "set-text 4 'count 2'");
    EXPECT_TRUE(third[1].starts_with("prop 2 ")) << third[1];
    // Unmounting takes the page off the root; its nodes go once nothing holds them.
    EXPECT_TRUE(run.holds("unmount(), true"));
    const Lines last = run.ops();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last[0], "remove 1 2");
}

// A dynamic child going between nothing, one node, several nodes, a function that gives a list
// with a function of its own, and a fresh text: each step moves only what changed, before the node
// that follows the child, and a text shown again is set rather than made.
TEST(ScriptFlow, ADynamicChildGoesBetweenNothingOneNodeAndManyInPlace) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, text, insert } from "kiv:rt";
        import { signal, mount } from "kiv";
        const shape = signal(0);
        globalThis.shape = shape;
        const a = text("a"), b = text("b"), c = text("c");
        mount(() => {
            const box = element("text");
            const tail = element("text");
            insert(box, tail);
            insert(box, () => {
                const s = shape();
                if (s === 0) return null;
                if (s === 1) return a;
                if (s === 2) return [a, b, c];
                if (s === 3) return () => (shape() === 3 ? [b, () => c] : a);
                return "x" + s;
            }, tail);
            return box;
        });
    )"),
              "");
    EXPECT_EQ(run.ops(), (Lines{"text 2 'a'", "text 4 'b'", "text 6 'c'", "prop 1 LayoutDirectionRtl", "create 8 Text",
                                "create 10 Text", "insert 8 10", "insert 1 8"}));
    const std::vector<std::pair<int, Lines>> steps{
        {1, {"insert 8 2 before 10"}},
        {2, {"insert 8 4 before 10", "insert 8 6 before 10"}},
        {1, {"remove 8 4", "remove 8 6"}},
        {3, {"remove 8 2", "insert 8 4 before 10", "insert 8 6 before 10"}},
        {0, {"remove 8 4", "remove 8 6"}},
        {4, {"text 12 'x4'", "insert 8 12 before 10"}},
        {5, {"set-text 12 'x5'"}},
        {2, {"remove 8 12", "insert 8 2 before 10", "insert 8 4 before 10", "insert 8 6 before 10"}},
        {3, {"remove 8 2"}},
        {3, {}},
        {1, {"remove 8 4", "remove 8 6", "insert 8 2 before 10"}},
    };
    for (const auto& [shape, expected] : steps) {
        SCOPED_TRACE(shape);
        ASSERT_TRUE(run.holds(fmt::format("shape.set({}), true", shape)));
        Lines sent = run.ops();
        std::erase_if(sent, [](const std::string& l) { return l.starts_with("release "); });
        EXPECT_EQ(sent, expected) << fmt::format("{}", fmt::join(sent, "\n"));
    }
}

TEST(ScriptFlow, AKeyedListMovesItsRowsAndMakesOnlyNewOnes) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert, each } from "kiv:rt";
        import { signal, mount } from "kiv";
        const items = signal(["a", "b", "c"]);
        globalThis.items = items;
        globalThis.renders = 0;
        mount(() => {
            const list = element("view");
            insert(list, each(items, (item) => { globalThis.renders++; const t = element("text"); insert(t, item); return t; }));
            return list;
        });
    )"),
              "");
    (void)run.ops();
    EXPECT_TRUE(run.holds("renders === 3"));
    EXPECT_TRUE(run.holds("items.set(['c', 'b', 'a']), renders === 3"));
    const Lines moved = run.ops();
    for (const auto& line : moved) EXPECT_FALSE(line.starts_with("create")) << line;
    EXPECT_FALSE(moved.empty());
    EXPECT_TRUE(run.holds("items.set(['c', 'd', 'b', 'a']), renders === 4"));
    const Lines added = run.ops();
    EXPECT_EQ(std::count_if(added.begin(), added.end(), [](const std::string& l) { return l.starts_with("create"); }), 1);
}

TEST(ScriptFlow, ConditionsRunTheirBranchOnlyWhenTruthinessChanges) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert, cond } from "kiv:rt";
        import { signal, mount } from "kiv";
        const n = signal(1);
        globalThis.n = n;
        globalThis.runs = 0;
        mount(() => {
            const box = element("view");
            insert(box, cond(n, () => { globalThis.runs++; return "yes"; }, () => "no"));
            return box;
        });
    )"),
              "");
    (void)run.ops();
    EXPECT_TRUE(run.holds("runs === 1"));
    EXPECT_TRUE(run.holds("n.set(2), runs === 1"));
    EXPECT_TRUE(run.holds("n.set(0), runs === 1"));
    // The one text node shows the other branch's text.
    EXPECT_EQ(run.ops(), (Lines{"set-text 4 'no'"}));
}

TEST(ScriptFlow, TheIfAndEachGlobalsFollowTheirPropsGetters) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert } from "kiv:rt";
        import { signal, mount } from "kiv";
        const shown = signal(true), items = signal([{ id: 1, t: "x" }, { id: 2, t: "y" }]);
        globalThis.shown = shown;
        globalThis.items = items;
        globalThis.lengths = [If.length, Each.length].join();
        mount(() => {
            const box = element("view");
            insert(box, If({ get when() { return shown(); }, children: () => "on", else: () => "off" }));
            insert(box, Each({ get of() { return items(); }, key: (item) => item.id,
                               children: (item) => { const t = element("text"); insert(t, () => item().t); return t; } }));
            return box;
        });
    )"),
              "");
    EXPECT_TRUE(run.holds("lengths === '1,1'"));
    EXPECT_EQ(run.ops(), (Lines{"prop 1 LayoutDirectionRtl", "create 2 View", "text 4 'on'", "insert 2 4", "create 6 Text",
                                "text 8 'x'", "insert 6 8", "create 10 Text", "text 12 'y'", "insert 10 12", "insert 2 6",
                                "insert 2 10", "insert 1 2"}));
    EXPECT_TRUE(run.holds("shown.set(false), true"));
    EXPECT_EQ(run.ops(), (Lines{"set-text 4 'off'"}));
    EXPECT_TRUE(run.holds("items.set([items()[1], items()[0]]), true"));
    const Lines moved = run.ops();
    // A swap of the two rows is one move: the first row goes to the end.
    EXPECT_EQ(moved, (Lines{"insert 2 6"}));
}

TEST(ScriptEvents, APressWithoutDataReachesTheHandlerAsAClickAtTheOrigin) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, prop } from "kiv:rt";
        const n = element("view");
        prop(n, "onPress", (e) => { globalThis.seen = JSON.stringify(e); });
        prop(n, "onWheel", (e) => { globalThis.wheel = e.deltaMode; });
        globalThis.keep = n;
    )"),
              "");
    run.host->dispatch_event(2, kiv_core::ops::EventKind::Press, kiv_core::ops::EventPayload{});
    EXPECT_TRUE(run.holds(R"(seen === '{"position":{"x":0,"y":0},"pagePosition":{"x":0,"y":0},"modifiers":{"control":false,"alt":false,"shift":false,"platform":false},"clickCount":1}')"));
    kiv_core::ops::WheelEvent wheel;
    wheel.delta_mode = kiv_core::ops::DeltaMode::Lines;
    run.host->dispatch_event(2, kiv_core::ops::EventKind::Wheel, kiv_core::ops::payload::Wheel{wheel});
    EXPECT_TRUE(run.holds("wheel === 'lines'"));
}

TEST(ScriptFlow, ModuleUrlsResolveUnderTheAssetRootWithoutAnApplicationDirectory) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { metaUrl } from "kiv:rt";
        globalThis.urls = [metaUrl("./a.png"), metaUrl("img/b.png"), metaUrl("https://x.example/c")].join(" ");
    )"),
              "");
    EXPECT_TRUE(run.holds("urls === 'asset:/a.png asset:/img/b.png https://x.example/c'"));
}

TEST(ScriptCanvasNode, ACanvasDrawsOnceLaidOutAndAgainAtANewSize) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { Canvas, mount } from "kiv";
        globalThis.draws = [];
        mount(() => Canvas({ style: { width: 120, height: 40 },
                             draw: (ctx, size) => { draws.push(size.width); ctx.fillRect(0, 0, size.width, size.height); } }));
    )"),
              "");
    const Lines made = run.ops();
    EXPECT_NE(std::find(made.begin(), made.end(), "listen 2 Layout on"), made.end()) << fmt::format("{}", fmt::join(made, "\n"));
    const auto layout = [&](float width) {
        kiv_core::ops::PageBounds bounds;
        bounds.size.width = kiv_core::geometry::Points(width);
        bounds.size.height = kiv_core::geometry::Points(40);
        run.host->dispatch_event(2, kiv_core::ops::EventKind::Layout, kiv_core::ops::payload::Bounds{bounds});
    };
    layout(120);
    EXPECT_EQ(run.ops(), (Lines{"draw 2"}));
    layout(120);
    EXPECT_EQ(run.ops(), Lines{});
    layout(90);
    EXPECT_EQ(run.ops(), (Lines{"draw 2"}));
    EXPECT_TRUE(run.holds("draws.join() === '120,90'"));
}

// Rows kept by index whose item is replaced: every text of a changed row runs again, but only a
// text whose value changed is sent. Of 1,000 rows with two texts each, every tenth gets a new
// label: 100 set-text operations, each naming a label, and none for the ids that stayed.
TEST(ScriptFlow, UpdatingEveryTenthRowSendsOnlyTheTextsThatChanged) {
    DomRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, insert, each } from "kiv:rt";
        import { signal, mount } from "kiv";
        const rows = signal(Array.from({ length: 1000 }, (_, i) => ({ id: i, label: "row " + i })));
        globalThis.rows = rows;
        mount(() => {
            const list = element("view");
            insert(list, each(rows, (item) => {
                const row = element("view");
                const id = element("text");
                insert(id, () => String(item().id));
                const label = element("text");
                insert(label, () => item().label);
                insert(row, id);
                insert(row, label);
                return row;
            }, "index"));
            return list;
        });
    )"),
              "");
    (void)run.ops();
    ASSERT_TRUE(run.holds("rows.set(rows().map((r, i) => i % 10 ? r : { id: r.id, label: r.label + ' !!!' })), true"));
    const Lines update = run.ops();
    size_t set_texts = 0;
    for (const std::string& line : update) {
        if (!line.starts_with("set-text")) continue;
        ++set_texts;
        EXPECT_TRUE(line.ends_with(" !!!'")) << line;
    }
    EXPECT_EQ(set_texts, 100u) << fmt::format("{}", fmt::join(update, "\n"));
    // The same text again sends nothing at all; a text changed back is sent again.
    ASSERT_TRUE(run.holds("rows.set(rows().map((r) => ({ ...r }))), true"));
    EXPECT_EQ(run.ops(), Lines{});
    ASSERT_TRUE(run.holds("rows.set(rows().map((r, i) => i === 0 ? { id: 0, label: 'row 0' } : r)), true"));
    EXPECT_EQ(run.ops(), (Lines{"set-text 12 'row 0'"}));
}

// The rows of a keyed list as the list shows them: a text label in a view, keyed by id.
const char* LABELLED_ROWS = R"(
    import { element, insert, each } from "kiv:rt";
    import { signal, mount } from "kiv";
    const made = (from, count) => Array.from({ length: count }, (_, i) => ({ id: from + i, label: "row " + (from + i) }));
    const rows = signal(made(0, 40));
    globalThis.rows = rows;
    globalThis.made = made;
    mount(() => {
        const list = element("view");
        insert(list, each(rows, (item) => {
            const row = element("view");
            const label = element("text");
            insert(label, () => item().label);
            insert(row, label);
            return row;
        }, (item) => item.id));
        return list;
    });
)";

// What one turn sent, split: the removals in order, the released ids, and every other line.
struct Sent {
    Lines removes;
    std::vector<uint32_t> released;
    Lines others;
};

Sent split(const Lines& lines) {
    Sent sent;
    for (const std::string& line : lines) {
        if (line.starts_with("remove "))
            sent.removes.push_back(line);
        else if (line.starts_with("release "))
            sent.released.push_back(uint32_t(std::stoul(line.substr(8))));
        else
            sent.others.push_back(line);
    }
    return sent;
}

TEST(ScriptFlow, AListClearedFilledReorderedAndClearedAgainRemovesAndReleasesEachNodeOnce) {
    DomRun run;
    ASSERT_EQ(run.bundle(LABELLED_ROWS), "");
    // The list's node, then each row's view, label and text in turn.
    const Lines made = run.ops();
    uint32_t list = 0;
    std::vector<uint32_t> first_rows;
    for (const std::string& line : made) {
        uint32_t parent = 0, child = 0;
        if (std::sscanf(line.c_str(), "insert %u %u", &parent, &child) != 2) continue;
        if (parent == 1) list = child;
    }
    ASSERT_NE(list, 0u);
    for (const std::string& line : made) {
        uint32_t parent = 0, child = 0;
        if (std::sscanf(line.c_str(), "insert %u %u", &parent, &child) == 2 && parent == list) first_rows.push_back(child);
    }
    ASSERT_EQ(first_rows.size(), 40u);

    const auto removals_of = [&](const std::vector<uint32_t>& rows) {
        Lines out;
        for (uint32_t row : rows) out.push_back(fmt::format("remove {} {}", list, row));
        return out;
    };
    // Every node of the rows: a row's view, its label and the label's text, numbered in that order.
    const auto nodes_of_rows = [](const std::vector<uint32_t>& rows) {
        std::vector<uint32_t> out;
        for (uint32_t row : rows)
            for (uint32_t k = 0; k < 3; ++k) out.push_back(row + 2 * k);
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto sorted = [](std::vector<uint32_t> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    };

    ASSERT_TRUE(run.holds("rows.set([]), true"));
    Sent cleared = split(run.ops());
    EXPECT_EQ(cleared.removes, removals_of(first_rows));
    EXPECT_EQ(sorted(cleared.released), nodes_of_rows(first_rows));
    EXPECT_EQ(cleared.others, Lines{});

    // Other rows, then the same rows reordered (the second and the second-last swapped), then a
    // shorter list: each change goes through the reconciliation with the list the last one kept.
    ASSERT_TRUE(run.holds("rows.set(made(100, 30)), true"));
    std::vector<uint32_t> rows_now;
    for (const std::string& line : run.ops()) {
        uint32_t parent = 0, child = 0;
        if (std::sscanf(line.c_str(), "insert %u %u", &parent, &child) == 2 && parent == list) rows_now.push_back(child);
    }
    ASSERT_EQ(rows_now.size(), 30u);
    ASSERT_TRUE(run.holds("(() => { const next = rows().slice(); const a = next[1]; next[1] = next[28]; next[28] = a;"
                          " rows.set(next); return true; })()"));
    Sent swapped = split(run.ops());
    EXPECT_EQ(swapped.removes, Lines{});
    EXPECT_EQ(swapped.released, std::vector<uint32_t>{});
    std::swap(rows_now[1], rows_now[28]);
    ASSERT_TRUE(run.holds("rows.set(rows().slice(0, 20)), true"));
    Sent shortened = split(run.ops());
    const std::vector<uint32_t> dropped(rows_now.begin() + 20, rows_now.end());
    EXPECT_EQ(shortened.removes, removals_of(dropped));
    EXPECT_EQ(sorted(shortened.released), nodes_of_rows(dropped));
    rows_now.resize(20);

    ASSERT_TRUE(run.holds("rows.set([]), true"));
    Sent again = split(run.ops());
    EXPECT_EQ(again.removes, removals_of(rows_now));
    EXPECT_EQ(sorted(again.released), nodes_of_rows(rows_now));
    EXPECT_EQ(again.others, Lines{});
    ASSERT_TRUE(run.holds("rows.set([]), true"));
    EXPECT_EQ(run.ops(), Lines{});
}

// Each form an insertion's function takes in a keyed row: what it shows follows its item, and a
// cleared list removes each row once and releases every node once, a function that clears the
// list while it runs included.
TEST(ScriptFlow, InsertionFunctionsInKeyedRowsFollowTheirItemAndGoWithTheirRow) {
    struct Case {
        const char* name;
        const char* shown;  // the row's inserted value, with `item` its item signal
        const char* change;
        bool clears;  // whether the change itself clears the list
    };
    const Case cases[] = {
        {"a text", "() => item().label", "rows.set([{ id: 0, label: 'a' }, { id: 1, label: 'new' }, { id: 2, label: 'c' }])", false},
        {"a function that gives a function", "() => () => item().label",
         "rows.set([{ id: 0, label: 'a' }, { id: 1, label: 'new' }, { id: 2, label: 'c' }])", false},
        {"an array with a function", "() => ['<', () => item().label]",
         "rows.set([{ id: 0, label: 'a' }, { id: 1, label: 'new' }, { id: 2, label: 'c' }])", false},
        {"an element made in the function", "() => { const t = element('text'); insert(t, item().label); return t; }",
         "rows.set([{ id: 0, label: 'a' }, { id: 1, label: 'new' }, { id: 2, label: 'c' }])", false},
        {"a function that clears the list while it runs",
         "() => { if (item().label === 'new') rows.set([]); return item().label; }",
         "rows.set([{ id: 0, label: 'a' }, { id: 1, label: 'new' }, { id: 2, label: 'c' }])", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DomRun run;
        ASSERT_EQ(run.bundle(fmt::format(R"(
            import {{ element, insert, each }} from "kiv:rt";
            import {{ signal, mount }} from "kiv";
            const rows = signal([{{ id: 0, label: "a" }}, {{ id: 1, label: "b" }}, {{ id: 2, label: "c" }}]);
            globalThis.rows = rows;
            mount(() => {{
                const list = element("view");
                insert(list, each(rows, (item) => {{
                    const row = element("view");
                    const label = element("text");
                    insert(label, {});
                    insert(row, label);
                    return row;
                }}, (item) => item.id));
                return list;
            }});
        )",
                                         c.shown)),
                  "");
        const Lines made = run.ops();
        uint32_t list = 0;
        for (const std::string& line : made) {
            uint32_t parent = 0, child = 0;
            if (std::sscanf(line.c_str(), "insert %u %u", &parent, &child) == 2 && parent == 1) list = child;
        }
        ASSERT_NE(list, 0u) << fmt::format("{}", fmt::join(made, "\n"));
        std::vector<uint32_t> rows;
        for (const std::string& line : made) {
            uint32_t parent = 0, child = 0;
            if (std::sscanf(line.c_str(), "insert %u %u", &parent, &child) == 2 && parent == list) rows.push_back(child);
        }
        ASSERT_EQ(rows.size(), 3u) << fmt::format("{}", fmt::join(made, "\n"));

        ASSERT_TRUE(run.holds(std::string(c.change) + ", true"));
        Sent changed = split(run.ops());
        if (!c.clears) {
            // Only the second row's text changes.
            EXPECT_TRUE(std::any_of(changed.others.begin(), changed.others.end(),
                                    [](const std::string& l) { return l.ends_with("'new'"); }))
                << fmt::format("{}", fmt::join(changed.others, "\n"));
            // No row leaves the list (an element made in the function is made again).
            for (const std::string& line : changed.removes)
                EXPECT_FALSE(line.starts_with(fmt::format("remove {} ", list))) << line;
            ASSERT_TRUE(run.holds("rows.set([]), true"));
            changed = split(run.ops());
        }
        Lines expected;
        for (uint32_t row : rows) expected.push_back(fmt::format("remove {} {}", list, row));
        EXPECT_EQ(changed.removes, expected);
        std::vector<uint32_t> ids = changed.released;
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a node released twice";
        for (uint32_t row : rows) EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), row)) << row;
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        // The list fills again from nothing.
        ASSERT_TRUE(run.holds("rows.set([{ id: 5, label: 'again' }]), true"));
        const Lines again = run.ops();
        EXPECT_TRUE(std::any_of(again.begin(), again.end(), [](const std::string& l) { return l.ends_with("'again'"); }))
            << fmt::format("{}", fmt::join(again, "\n"));
    }
}

TEST(ScriptDom, TwoHostsOnOneThreadEachReleaseOnlyTheirOwnNodes) {
    // Both hosts number their nodes alike; what one lets go is released by that one alone, however
    // the two take turns.
    DomRun first, second;
    const char* page = R"(
        import { element, append } from "kiv:rt";
        globalThis.keep = [];
        globalThis.make = (count) => { for (let i = 0; i < count; i++) keep.push(element("view")); return true; };
        globalThis.drop = () => { keep = []; return true; };
    )";
    ASSERT_EQ(first.bundle(page), "");
    ASSERT_EQ(second.bundle(page), "");
    const auto releases = [](DomRun& run) {
        std::vector<uint32_t> out = split(run.ops()).released;
        std::sort(out.begin(), out.end());
        return out;
    };
    ASSERT_TRUE(first.holds("make(3)"));
    ASSERT_TRUE(second.holds("make(2)"));
    (void)first.ops();
    (void)second.ops();
    const std::vector<std::tuple<DomRun*, DomRun*, std::vector<uint32_t>>> turns{
        {&first, &second, {2, 4, 6}},
        {&second, &first, {2, 4}},
    };
    for (const auto& [dropping, other, expected] : turns) {
        ASSERT_TRUE(dropping->holds("drop()"));
        EXPECT_EQ(releases(*other), std::vector<uint32_t>{});
        EXPECT_EQ(releases(*dropping), expected);
    }
    ASSERT_TRUE(second.holds("make(1), drop()"));
    ASSERT_TRUE(first.holds("make(2), drop()"));
    EXPECT_EQ(releases(second), std::vector<uint32_t>{6});
    EXPECT_EQ(releases(first), (std::vector<uint32_t>{8, 10}));
}

}  // namespace
}  // namespace kiv_js::dom
