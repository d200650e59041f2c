// Hostile and large pages from a script application on the stage: a hundred thousand children added
// one operation at a time (at the end, before the last, at the front or in the middle), ten
// thousand subtrees moved within their list and into another, values nested tens of thousands deep
// handed to the console and left as unhandled rejections, a page of nested function
// children deeper than the stack allows, a chain of views built top-down, and the built-in objects
// a hardened bundle tries to write. Each test prints the figure it met, as the log a developer
// reads would.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-core/core/core.h"
#include "kiv-core/core/layout/layout_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using services::AppDir;

double scale_ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

StageOptions scale_app(std::string bundle, const AppDir& dir, bool harden = false) {
    StageOptions options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + bundle, dir, std::nullopt);
    auto script = std::make_shared<kiv_engine::script::ScriptSource>(*options.script);
    script->options.harden = harden;
    options.script = std::move(script);
    return options;
}

// The children of a node as the engine holds them (their ids in order), and whether its layout
// tree and the native views hold them in the same order. The node is found from the root by the
// children's places in `path`.
struct ScaleListState {
    std::vector<uint32_t> ids;
    size_t laid_out = 0;
    bool laid_in_order = false;
    bool shown_in_order = false;
};

ScaleListState scale_list_state(AppStage& stage, std::initializer_list<size_t> path) {
    ScaleListState state;
    uint32_t list_id = 0;
    stage.on_engine([&](kiv_core::core::Core& core) {
        kiv_core::core::Key at = core.key(1).value();
        for (size_t place : path) {
            if (core.node(at).children.size() <= place) return;
            at = core.node(at).children[place];
        }
        const auto& list = core.node(at);
        list_id = list.id;
        for (kiv_core::core::Key k : list.children) state.ids.push_back(core.node(k).id);
        if (!list.layout_node) return;
        const auto& laid = core.layout.children(*list.layout_node);
        state.laid_out = laid.size();
        state.laid_in_order = laid.size() == list.children.size();
        for (size_t i = 0; state.laid_in_order && i < laid.size(); ++i)
            state.laid_in_order = core.node(list.children[i]).layout_node == laid[i];
    });
    // The views right under the list's view, in the order the platform shows them.
    std::vector<uint32_t> shown;
    const std::vector<MountedView> views = stage.mounted();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].id != list_id) continue;
        for (size_t j = i + 1; j < views.size() && views[j].depth > views[i].depth; ++j)
            if (views[j].depth == views[i].depth + 1) shown.push_back(views[j].id);
        break;
    }
    state.shown_in_order = shown == state.ids;
    return state;
}

// The order a run of inserts leaves: `rows` (in the order they were made) placed one at a time
// beside `mark`, a child made before them. "end" appends, "before" goes before the trailing mark,
// "front" before the first child, "middle" on either side of the mark in turn, so that each lands
// in the middle of the list.
std::vector<uint32_t> scale_expected(std::string_view place, uint32_t mark, const std::vector<uint32_t>& rows) {
    std::vector<uint32_t> out;
    if (place == "end") {
        out.push_back(mark);
        out.insert(out.end(), rows.begin(), rows.end());
    } else if (place == "before") {
        out.insert(out.end(), rows.begin(), rows.end());
        out.push_back(mark);
    } else if (place == "front") {
        out.assign(rows.rbegin(), rows.rend());
        out.push_back(mark);
    } else {
        for (size_t i = 0; i < rows.size(); i += 2) out.push_back(rows[i]);
        out.push_back(mark);
        for (size_t i = rows.size(); i-- > 0;)
            if (i % 2 == 1) out.push_back(rows[i]);
    }
    return out;
}

constexpr std::string_view MANY_CHILDREN_BUNDLE = R"js(
import { element, insert } from "kiv:rt";
import { mount } from "kiv";
mount(() => {
  const list = element("view");
  const mark = element("view");
  insert(list, mark);
  // Once the list shows, each child is one insert, as a script app adds rows to a page already on
  // the screen: at the end, before the trailing mark, before the first child, or in the middle
  // (before the mark and right after it in turn).
  setTimeout(() => {
    let first = mark;
    let afterMark = undefined;
    const place = {
      end: (row) => insert(list, row),
      before: (row) => insert(list, row, mark),
      front: (row) => { insert(list, row, first); first = row; },
      middle: (row, i) => {
        if (i % 2 === 0) insert(list, row, mark);
        else { insert(list, row, afterMark); afterMark = row; }
      },
    }["PLACE"];
    for (let i = 0; i < COUNT; i++) {
      const row = element("view");
      insert(row, element("view"));
      place(row, i);
    }
    log("inserted", COUNT);
  }, 0);
  return list;
});
)js";

TEST(ScriptScale, AHundredThousandChildrenInsertedOneAtATimeReachTheFirstFrame) {
    struct ManyCase {
        int count;
        const char* place;
    };
    for (const ManyCase c : {ManyCase{10'000, "before"}, ManyCase{100'000, "before"}, ManyCase{10'000, "end"},
                             ManyCase{100'000, "end"}, ManyCase{10'000, "front"}, ManyCase{100'000, "front"},
                             ManyCase{10'000, "middle"}, ManyCase{100'000, "middle"}}) {
        SCOPED_TRACE(std::string(c.place) + " " + std::to_string(c.count));
        AppDir dir;
        kiv_core::log::Capture capture;
        std::string bundle = services::with_value(std::string(MANY_CHILDREN_BUNDLE), "COUNT", std::to_string(c.count));
        bundle = services::with_value(std::move(bundle), "PLACE", c.place);
        const auto start = std::chrono::steady_clock::now();
        AppStage stage(component::Root{}, scale_app(std::move(bundle), dir));
        ASSERT_TRUE(stage.started()) << services::console_text(capture);
        ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1)));
        ASSERT_TRUE(services::console_reaches(stage, capture, "inserted " + std::to_string(c.count)))
            << services::console_text(capture);
        ASSERT_TRUE(stage.settle());
        const double took = scale_ms_since(start);
        const ScaleListState state = scale_list_state(stage, {0});
        ASSERT_EQ(state.ids.size(), size_t(c.count) + 1);
        // Script ids grow in the order the nodes were made: the mark came first.
        std::vector<uint32_t> rows = state.ids;
        std::sort(rows.begin(), rows.end());
        const uint32_t mark = rows.front();
        rows.erase(rows.begin());
        EXPECT_TRUE(state.ids == scale_expected(c.place, mark, rows));
        EXPECT_EQ(state.laid_out, size_t(c.count) + 1);
        EXPECT_TRUE(state.laid_in_order);
        EXPECT_TRUE(state.shown_in_order);
        std::printf("[ figure ] %d children inserted one at a time (%s): %.0f ms to a settled frame\n", c.count,
                    c.place, took);
    }
}

constexpr std::string_view MOVES_BUNDLE = R"js(
import { element, insert, prop } from "kiv:rt";
import { mount } from "kiv";
function button(text, press) {
  const b = element("text");
  prop(b, "style", { fontSize: 14, height: 20, width: 120 });
  prop(b, "onPress", press);
  insert(b, text);
  return b;
}
mount(() => {
  const page = element("view");
  const from = element("view");
  const to = element("view");
  const mark = element("view");
  const rows = [];
  // Within the list: the last half of the rows, each moved from the end to the front.
  insert(page, button("rotate", () => {
    for (let i = COUNT - 1; i >= COUNT / 2; i--) insert(from, rows[i], rows[(i + 1) % COUNT]);
    log("rotated");
  }));
  // Between lists: every row into the middle of the other list, on either side of its mark in turn.
  insert(page, button("move", () => {
    let afterMark = undefined;
    for (let i = 0; i < COUNT; i++) {
      if (i % 2 === 0) insert(to, rows[i], mark);
      else { insert(to, rows[i], afterMark); afterMark = rows[i]; }
    }
    log("moved");
  }));
  insert(page, from);
  insert(page, to);
  insert(to, mark);
  for (let i = 0; i < COUNT; i++) {
    const row = element("view");
    insert(row, element("view"));
    insert(row, element("view"));
    insert(from, row);
    rows.push(row);
  }
  return page;
});
)js";

TEST(ScriptScale, TenThousandSubtreesMovedWithinAndBetweenParentsKeepTheirOrder) {
    constexpr int COUNT = 10'000;
    AppDir dir;
    kiv_core::log::Capture capture;
    const auto start = std::chrono::steady_clock::now();
    AppStage stage(component::Root{}, scale_app(services::with_value(std::string(MOVES_BUNDLE), "COUNT",
                                                                     std::to_string(COUNT)),
                                                dir));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    const double made_ms = scale_ms_since(start);
    const ScaleListState made = scale_list_state(stage, {0, 2});
    ASSERT_EQ(made.ids.size(), size_t(COUNT));
    const std::vector<uint32_t> rows = made.ids;

    const auto rotating = std::chrono::steady_clock::now();
    ASSERT_TRUE(stage.click_text("rotate"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "rotated")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    const double rotated_ms = scale_ms_since(rotating);
    const ScaleListState rotated = scale_list_state(stage, {0, 2});
    std::vector<uint32_t> half(rows.begin() + COUNT / 2, rows.end());
    half.insert(half.end(), rows.begin(), rows.begin() + COUNT / 2);
    EXPECT_TRUE(rotated.ids == half);
    EXPECT_TRUE(rotated.laid_in_order);
    EXPECT_TRUE(rotated.shown_in_order);

    const auto moving = std::chrono::steady_clock::now();
    ASSERT_TRUE(stage.click_text("move"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "moved")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    const double moved_ms = scale_ms_since(moving);
    EXPECT_TRUE(scale_list_state(stage, {0, 2}).ids.empty());
    const ScaleListState to = scale_list_state(stage, {0, 3});
    ASSERT_EQ(to.ids.size(), size_t(COUNT) + 1);
    std::vector<uint32_t> marked = to.ids;
    std::sort(marked.begin(), marked.end());
    EXPECT_TRUE(to.ids == scale_expected("middle", marked.front(), rows));
    EXPECT_TRUE(to.laid_in_order);
    EXPECT_TRUE(to.shown_in_order);
    stage.on_engine([&](kiv_core::core::Core& core) {
        for (uint32_t id : {rows.front(), rows.back()}) EXPECT_EQ(core.node(core.key(id).value()).children.size(), 2u);
    });
    std::printf("[ figure ] %d subtrees of three: %.0f ms made, %.0f ms for %d moves within the list, %.0f ms for %d "
                "moves into the middle of another\n",
                COUNT, made_ms, rotated_ms, COUNT / 2, moved_ms, COUNT);
}

constexpr std::string_view DEEP_VALUE_BUNDLE = R"js(
function nestedArray(levels) { let v = []; for (let i = 0; i < levels; i++) v = [v]; return v; }
function nestedObject(levels) { let v = {}; for (let i = 0; i < levels; i++) v = { v }; return v; }
const array = nestedArray(LEVELS);
const object = nestedObject(LEVELS);
console.log("array", array);
console.log("object", object);
console.log("shallow", nestedArray(3), nestedObject(2));
Promise.reject(object);
setTimeout(() => log("done"), 0);
)js";

TEST(ScriptDepth, DeepValuesGivenToTheConsoleOrLeftRejectedAreAbsorbed) {
    AppDir dir;
    kiv_core::log::Capture capture;
    const std::string bundle = services::with_value(std::string(DEEP_VALUE_BUNDLE), "LEVELS", "50000");
    const auto start = std::chrono::steady_clock::now();
    AppStage stage(component::Root{}, scale_app(bundle, dir));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1)));
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    const std::vector<std::string> lines = services::console_lines(capture);
    // Past the stack's limit the console prints what the language's own conversion gives (an
    // array nested that deep converts to nothing at all), and the rejection is reported the same
    // way; nothing stops the application.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "array "), lines.end()) << services::console_text(capture);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "object [object Object]"), lines.end())
        << services::console_text(capture);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "shallow [[[[]]]] {\"v\":{\"v\":{}}}"), lines.end())
        << services::console_text(capture);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "unhandled rejection: [object Object]"), lines.end())
        << services::console_text(capture);
    std::printf("[ figure ] values nested 50000 deep through the console and a rejection: %.0f ms\n",
                scale_ms_since(start));
}

constexpr std::string_view NESTED_FUNCTIONS_BUNDLE = R"js(
import { element, insert } from "kiv:rt";
import { mount } from "kiv";
function level(n) {
  const view = element("view");
  if (n > 0) insert(view, () => level(n - 1));
  return view;
}
try {
  mount(() => level(LEVELS));
  log("mounted");
} catch (e) {
  log("mount failed:", e && e.name, e && e.message);
}
)js";

// The depth of the chain of views under the root, as the engine holds it.
size_t scale_chain_depth(AppStage& stage) {
    size_t depth = 0;
    stage.on_engine([&](kiv_core::core::Core& core) {
        kiv_core::core::Key at = core.key(1).value();
        while (!core.node(at).children.empty()) {
            at = core.node(at).children.front();
            ++depth;
        }
    });
    return depth;
}

TEST(ScriptDepth, APageOfNestedFunctionChildrenDeeperThanTheStackFailsWhole) {
    struct NestedCase {
        int levels;
        bool mounts;
    };
    for (const NestedCase c : {NestedCase{200, true}, NestedCase{10'000, false}}) {
        AppDir dir;
        kiv_core::log::Capture capture;
        const std::string bundle =
            services::with_value(std::string(NESTED_FUNCTIONS_BUNDLE), "LEVELS", std::to_string(c.levels));
        const auto start = std::chrono::steady_clock::now();
        AppStage stage(component::Root{}, scale_app(bundle, dir));
        ASSERT_TRUE(stage.started()) << services::console_text(capture);
        const std::vector<std::string> lines = services::console_lines(capture);
        ASSERT_EQ(lines.size(), 1u) << services::console_text(capture);
        if (c.mounts) {
            EXPECT_EQ(lines[0], "mounted");
            EXPECT_EQ(scale_chain_depth(stage), size_t(c.levels) + 1);
        } else {
            // The engine's own stack error, caught by the bundle as any script error is.
            EXPECT_EQ(lines[0], "mount failed: RangeError stack overflow");
            // No part of the page is shown.
            EXPECT_EQ(scale_chain_depth(stage), 0u) << stage.listing();
            std::printf("[ figure ] %d nested function children: %s after %.0f ms, nothing shown\n", c.levels,
                        lines[0].c_str(), scale_ms_since(start));
        }
    }
}

constexpr std::string_view CHAIN_BUNDLE = R"js(
import { element, insert } from "kiv:rt";
import { mount } from "kiv";
mount(() => {
  const top = element("view");
  let at = top;
  for (let i = 0; i < LEVELS; i++) {
    const next = element("view");
    insert(at, next);
    at = next;
  }
  return top;
});
log("built");
)js";

TEST(ScriptDepth, AChainOfViewsBuiltTopDownIsShownWhole) {
    AppDir dir;
    kiv_core::log::Capture capture;
    const std::string bundle = services::with_value(std::string(CHAIN_BUNDLE), "LEVELS", "20000");
    const auto start = std::chrono::steady_clock::now();
    AppStage stage(component::Root{}, scale_app(bundle, dir));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    EXPECT_EQ(services::console_lines(capture), std::vector<std::string>{"built"});
    EXPECT_EQ(scale_chain_depth(stage), 20'001u);
    std::printf("[ figure ] a chain of views 20000 deep: %.0f ms to a settled frame\n", scale_ms_since(start));
}

constexpr std::string_view HARDENED_BUNDLE = R"js(
const proto = Object.getPrototypeOf;
const targets = [
  ["Object.prototype", Object.prototype], ["Array.prototype", Array.prototype],
  ["Function.prototype", Function.prototype], ["String.prototype", String.prototype],
  ["Number.prototype", Number.prototype], ["Boolean.prototype", Boolean.prototype],
  ["Symbol.prototype", Symbol.prototype], ["RegExp.prototype", RegExp.prototype],
  ["Promise.prototype", Promise.prototype], ["Map.prototype", Map.prototype], ["Set.prototype", Set.prototype],
  ["WeakMap.prototype", WeakMap.prototype], ["WeakSet.prototype", WeakSet.prototype],
  ["Date.prototype", Date.prototype], ["TypedArray.prototype", proto(Uint8Array.prototype)],
  ["JSON", JSON], ["Math", Math], ["Reflect", Reflect],
  ["Iterator.prototype", proto(proto([][Symbol.iterator]()))],
  ["ArrayIterator.prototype", proto([][Symbol.iterator]())],
  ["MapIterator.prototype", proto(new Map()[Symbol.iterator]())],
  ["SetIterator.prototype", proto(new Set()[Symbol.iterator]())],
  ["StringIterator.prototype", proto(""[Symbol.iterator]())],
  ["RegExpStringIterator.prototype", proto(/a/[Symbol.matchAll](""))],
  ["Generator.prototype", proto(function* () {}).prototype],
  ["AsyncGenerator.prototype", proto(async function* () {}).prototype],
  ["AsyncIterator.prototype", proto(proto(async function* () {}).prototype)],
  ["GeneratorFunction.prototype", proto(function* () {})],
  ["AsyncGeneratorFunction.prototype", proto(async function* () {})],
  ["AsyncFunction.prototype", proto(async function () {})],
];
// The members every prototype keeps as setter shims: assigning one on the prototype is refused with
// the read-only message, assigning it on an object that inherits it makes an own property there.
const members = ["constructor", "toString", "toLocaleString", "valueOf", "hasOwnProperty", "isPrototypeOf",
                 "propertyIsEnumerable", "toJSON"];
const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
const shims = (target) => members.filter((m) => hasOwn(target, m)).flatMap((m) => {
  const descriptor = Object.getOwnPropertyDescriptor(target, m);
  if ("value" in descriptor) return descriptor.writable ? [m + " writable"] : [];
  let onTarget = "assigned";
  try { target[m] = 1; } catch (e) { onTarget = e.message; }
  const heir = Object.create(target);
  let onHeir = "lost";
  try { heir[m] = 7; if (hasOwn(heir, m) && heir[m] === 7) onHeir = "own"; } catch (e) { onHeir = e.name; }
  const held = !descriptor.configurable && onTarget === "Cannot assign to read only property '" + m + "'" &&
               onHeir === "own";
  return [held ? m : m + " (" + onTarget + ", " + onHeir + ")"];
});
for (const [name, target] of targets) {
  let added = "refused";
  try { target.kivProbe = 1; added = "added"; } catch (e) { if (!(e instanceof TypeError)) added = String(e); }
  const shimmed = shims(target);
  log(name, Object.isFrozen(target) ? "frozen" : "writable", added, shimmed.length ? shimmed.join(",") : "-");
}
// The function constructors: each kind's constructor is the blocked function, read-only and keeping
// the kind's prototype, so that `instanceof` still tells the kinds apart.
const attributes = (d) => (d.writable ? "w" : "-") + (d.enumerable ? "e" : "-") + (d.configurable ? "c" : "-");
const kinds = [["Function", Function.prototype], ["AsyncFunction", proto(async function () {})],
               ["GeneratorFunction", proto(function* () {})], ["AsyncGeneratorFunction", proto(async function* () {})]];
for (const [name, kind] of kinds) {
  const constructor = Object.getOwnPropertyDescriptor(kind, "constructor");
  const prototype = Object.getOwnPropertyDescriptor(constructor.value, "prototype");
  let made = "made";
  try { constructor.value("return 1"); } catch (e) { made = e.name; }
  log(name, "constructor", attributes(constructor), made, "prototype", attributes(prototype),
      prototype.value === kind ? "kept" : "another");
}
const global = Object.getOwnPropertyDescriptor(globalThis, "Function");
log("global Function", attributes(global), global.value === Function.prototype.constructor ? "blocked" : "another");
log("global eval", hasOwn(globalThis, "eval") ? "present" : "gone");
log("async instanceof", (async () => {}) instanceof (async () => {}).constructor,
    (function* () {}) instanceof (async () => {}).constructor);
const replace = (label, write) => {
  try { write(); log(label, "replaced"); } catch (e) { log(label, "!!", e.name); }
};
replace("JSON.parse", () => { JSON.parse = () => 1; });
replace("Math.random", () => { Math.random = () => 4; });
replace("ArrayIterator next", () => { proto([][Symbol.iterator]()).next = () => ({ done: true }); });
// Iterators a script makes keep working: assigning a method on one's own object is allowed.
const own = [1, 2][Symbol.iterator]();
own.next = () => ({ done: true, value: undefined });
log("own iterator", [...{ [Symbol.iterator]: () => own }].length);
const plain = {};
plain.toString = () => "mine";
log("plain toString", String(plain));
log("Error.prototype", Object.isFrozen(Error.prototype) ? "frozen" : "writable");
log("done");
)js";

TEST(ScriptHardening, EveryHardenedIntrinsicRefusesWritesAndScriptObjectsStayWritable) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, scale_app(std::string(HARDENED_BUNDLE), dir, true));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    // Each frozen object with the members it keeps as setter shims.
    struct Frozen {
        const char* name;
        const char* shims;
    };
    const std::vector<Frozen> frozen = {
        {"Object.prototype", "constructor,toString,toLocaleString,valueOf,hasOwnProperty,isPrototypeOf,"
                             "propertyIsEnumerable"},
        {"Array.prototype", "constructor,toString,toLocaleString"},
        {"Function.prototype", "toString"},
        {"String.prototype", "constructor,toString,valueOf"},
        {"Number.prototype", "constructor,toString,toLocaleString,valueOf"},
        {"Boolean.prototype", "constructor,toString,valueOf"},
        {"Symbol.prototype", "constructor,toString,valueOf"},
        {"RegExp.prototype", "constructor,toString"},
        {"Promise.prototype", "constructor"},
        {"Map.prototype", "constructor"},
        {"Set.prototype", "constructor"},
        {"WeakMap.prototype", "constructor"},
        {"WeakSet.prototype", "constructor"},
        {"Date.prototype", "constructor,toString,toLocaleString,valueOf,toJSON"},
        {"TypedArray.prototype", "constructor,toString,toLocaleString"},
        {"JSON", "-"},
        {"Math", "-"},
        {"Reflect", "-"},
        {"Iterator.prototype", "-"},
        {"ArrayIterator.prototype", "-"},
        {"MapIterator.prototype", "-"},
        {"SetIterator.prototype", "-"},
        {"StringIterator.prototype", "-"},
        {"RegExpStringIterator.prototype", "-"},
        {"Generator.prototype", "-"},
        {"AsyncGenerator.prototype", "-"},
        {"AsyncIterator.prototype", "-"},
        {"GeneratorFunction.prototype", "-"},
        {"AsyncGeneratorFunction.prototype", "-"},
        {"AsyncFunction.prototype", "-"},
    };
    std::vector<std::string> expected;
    for (const auto& f : frozen)
        expected.push_back(std::string(f.name) + " frozen refused " + f.shims);
    for (const char* kind : {"Function", "AsyncFunction", "GeneratorFunction", "AsyncGeneratorFunction"})
        expected.push_back(std::string(kind) + " constructor --- TypeError prototype --- kept");
    for (const char* line : {"global Function --- blocked", "global eval gone", "async instanceof true false",
                             "JSON.parse !! TypeError", "Math.random !! TypeError", "ArrayIterator next !! TypeError",
                             "own iterator 0", "plain toString mine", "Error.prototype writable", "done"})
        expected.push_back(line);
    services::expect_console(services::console_lines(capture), expected);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
