// Hostile and large pages from a script application on the stage: a hundred thousand children added
// one operation at a time, values nested tens of thousands deep handed to the console and left as
// unhandled rejections, a page of nested function children deeper than the stack allows, a chain
// of views built top-down, and the built-in objects a hardened bundle tries to write. Each
// test prints the figure it met, as the log a developer reads would.

#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-core/core/core.h"
#include "kiv-core/core/layout/layout_tree.h"

#include <gtest/gtest.h>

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

// The children of the first child of the root as the engine holds them, and as its layout tree
// holds them.
struct ScaleListCounts {
    size_t children = 0;
    size_t laid_out = 0;
    bool in_order = false;
};

ScaleListCounts scale_list_counts(AppStage& stage) {
    ScaleListCounts counts;
    stage.on_engine([&](kiv_core::core::Core& core) {
        const auto& root = core.node(core.key(1).value());
        if (root.children.empty()) return;
        const auto& list = core.node(root.children.front());
        counts.children = list.children.size();
        if (!list.layout_node) return;
        const auto& laid = core.layout.children(*list.layout_node);
        counts.laid_out = laid.size();
        counts.in_order = laid.size() == list.children.size();
        for (size_t i = 0; counts.in_order && i < laid.size(); ++i)
            counts.in_order = core.node(list.children[i]).layout_node == laid[i];
    });
    return counts;
}

constexpr std::string_view MANY_CHILDREN_BUNDLE = R"js(
import { element, insert } from "kiv:rt";
import { mount } from "kiv";
mount(() => {
  const list = element("view");
  const footer = element("view");
  insert(list, footer);
  // Once the list shows, each child is one insert, before the trailing footer or at the end, as
  // a script app adds rows to a page already on the screen.
  setTimeout(() => {
    for (let i = 0; i < COUNT; i++) {
      const row = element("view");
      insert(row, element("view"));
      insert(list, row, ANCHOR);
    }
    log("inserted", COUNT);
  }, 0);
  return list;
});
)js";

TEST(ScriptScale, AHundredThousandChildrenInsertedOneAtATimeReachTheFirstFrame) {
    struct ManyCase {
        int count;
        const char* anchor;
    };
    for (const ManyCase c : {ManyCase{10'000, "footer"}, ManyCase{100'000, "footer"}, ManyCase{10'000, "undefined"},
                             ManyCase{100'000, "undefined"}}) {
        AppDir dir;
        kiv_core::log::Capture capture;
        std::string bundle = services::with_value(std::string(MANY_CHILDREN_BUNDLE), "COUNT", std::to_string(c.count));
        bundle = services::with_value(std::move(bundle), "ANCHOR", c.anchor);
        const auto start = std::chrono::steady_clock::now();
        AppStage stage(component::Root{}, scale_app(std::move(bundle), dir));
        ASSERT_TRUE(stage.started()) << services::console_text(capture);
        ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1)));
        ASSERT_TRUE(services::console_reaches(stage, capture, "inserted " + std::to_string(c.count)))
            << services::console_text(capture);
        ASSERT_TRUE(stage.settle());
        const double took = scale_ms_since(start);
        const ScaleListCounts counts = scale_list_counts(stage);
        EXPECT_EQ(counts.children, size_t(c.count) + 1);
        EXPECT_EQ(counts.laid_out, size_t(c.count) + 1);
        EXPECT_TRUE(counts.in_order);
        std::printf("[ figure ] %d children inserted one at a time %s: %.0f ms to a settled frame\n", c.count,
                    std::string_view(c.anchor) == "footer" ? "before a trailing sibling" : "at the end", took);
    }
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
