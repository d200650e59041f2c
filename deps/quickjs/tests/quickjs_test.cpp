// The embedded QuickJS builds and answers through its C API, and the guards the script host relies on
// (a memory limit, an interrupt handler and a stack limit) stop runaway scripts: the interrupt handler
// is polled by the built-in loops over lengths a script chooses and while source is compiled, and
// JSON.stringify stops at the stack limit; native code makes arrays and plain objects whole and
// tells plain objects in one test; an object of few properties keeps them in its own block.
extern "C" {
#include "quickjs.h"
JSValue JS_NewArrayFrom(JSContext* ctx, uint32_t count, JSValue* values);
JSValue JS_NewObjectFromProps(JSContext* ctx, uint32_t count, const JSAtom* atoms, JSValue* values);
int JS_IsPlainObject(JSContext* ctx, JSValueConst value);
}

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Vm {
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);
    ~Vm() {
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
    JSValue eval(const char* source) {
        return JS_Eval(ctx, source, std::strlen(source), "<test>", JS_EVAL_TYPE_GLOBAL);
    }
    // Interrupts once the handler has been polled `polls` times.
    void interrupt_after(int polls) {
        left = polls;
        JS_SetInterruptHandler(
            rt, [](JSRuntime*, void* opaque) { return --*static_cast<int*>(opaque) < 0 ? 1 : 0; }, &left);
    }
    int left = 0;
    std::string exception_message() {
        JSValue exc = JS_GetException(ctx);
        const char* text = JS_ToCString(ctx, exc);
        std::string out = text ? text : "";
        JS_FreeCString(ctx, text);
        JS_FreeValue(ctx, exc);
        return out;
    }
};

TEST(QuickJs, EvaluatesAnExpression) {
    Vm vm;
    JSValue v = vm.eval("1 + 2");
    ASSERT_FALSE(JS_IsException(v));
    int32_t out = 0;
    ASSERT_EQ(JS_ToInt32(vm.ctx, &out, v), 0);
    EXPECT_EQ(out, 3);
    JS_FreeValue(vm.ctx, v);
}

TEST(QuickJs, MemoryLimitStopsAnAllocatingScript) {
    Vm vm;
    JS_SetMemoryLimit(vm.rt, 8 * 1024 * 1024);
    JSValue v = vm.eval("let a = []; for (;;) a.push(new Array(1000).fill(1));");
    ASSERT_TRUE(JS_IsException(v));
    // The error is "out of memory", or null when not even the error object fits under the limit.
    std::string message = vm.exception_message();
    EXPECT_TRUE(message.find("out of memory") != std::string::npos || message == "null") << message;
    // Dropping the garbage and lifting the limit leaves a usable runtime.
    JS_RunGC(vm.rt);
    JS_SetMemoryLimit(vm.rt, static_cast<size_t>(-1));
    JSValue again = vm.eval("6 * 7");
    int32_t out = 0;
    ASSERT_EQ(JS_ToInt32(vm.ctx, &out, again), 0);
    EXPECT_EQ(out, 42);
}

TEST(QuickJs, InterruptHandlerStopsAnEndlessLoop) {
    Vm vm;
    int polls = 0;
    JS_SetInterruptHandler(
        vm.rt, [](JSRuntime*, void* opaque) { return ++*static_cast<int*>(opaque) > 100 ? 1 : 0; }, &polls);
    JSValue v = vm.eval("for (;;) {}");
    ASSERT_TRUE(JS_IsException(v));
    EXPECT_GT(polls, 100);
    EXPECT_NE(vm.exception_message().find("interrupted"), std::string::npos);
}

// Each of these runs a built-in over a length of the script's choosing without calling back into
// script, so only the built-in's own polling can stop it (unpolled, the first runs for minutes and
// the others for hours or for ever).
TEST(QuickJs, BuiltinLoopsOverAScriptChosenLengthPollTheInterruptHandler) {
    const std::vector<const char*> hostile = {
        "Array.prototype.indexOf.call({length: 2**31}, 1)",
        "Array.prototype.indexOf.call({length: 2**53 - 1}, 1)",
        "Array.prototype.lastIndexOf.call({length: 2**53 - 1}, 1)",
        "Array.prototype.includes.call({length: 2**53 - 1}, 1)",
        "Array.prototype.join.call({length: 2**32 - 1})",
        "Array.prototype.join.call({length: 2**32 - 1}, '')",
        "Array.prototype.every.call({length: 2**53 - 1}, () => false)",
        "Array.prototype.reduce.call({length: 2**53 - 1}, (a) => a)",
        "Array.prototype.reduceRight.call({length: 2**53 - 1}, (a) => a, 0)",
        "Array.prototype.fill.call({length: 2**53 - 1, __proto__: Object.freeze({})}, 0)",
        "Array.prototype.reverse.call({length: 2**53 - 1})",
        "Array.prototype.sort.call({length: 2**53 - 1})",
        "Array.prototype.flat.call({length: 2**53 - 1})",
        "Array.prototype.copyWithin.call({length: 2**53 - 1}, 1, 0)",
        "Array.prototype.splice.call({length: 2**53 - 2}, 0, 0, 1)",
        "Array.prototype.shift.call({length: 2**53 - 1})",
        "Array.prototype.slice.call({length: 2**32 - 1, __proto__: Array.prototype, constructor: undefined})",
        "Array.from({length: 2**32 - 1})",
        "[].concat({length: 2**53 - 1, [Symbol.isConcatSpreadable]: true})",
        "String.raw({raw: {length: 2**53 - 1}})",
        "'a'.repeat(1e6).indexOf('a'.repeat(1e4) + 'b')",
        "'a'.repeat(1e6).lastIndexOf('a'.repeat(1e4) + 'b')",
        "'a'.repeat(1e6).includes('a'.repeat(1e4) + 'b')",
        "'a'.repeat(1e6).split('a'.repeat(1e4) + 'b')",
        "'a'.repeat(1e6).replace('a'.repeat(1e4) + 'b', '')",
        "Uint8Array.from({length: 1e7})",
        "new Uint8Array(1e7).set({length: 1e7})",
        "new Uint8Array(new Uint32Array(4e6).fill(0x01020304).buffer).sort()",
        "new Float64Array(new Float32Array(new Uint32Array(4e6).fill(0x3f800001).buffer)).sort()",
        "new BigInt64Array(new Uint32Array(4e6).fill(0x01020304).buffer).sort()",
        "{ const a = []; a.length = 2**32 - 1; JSON.stringify(a); }",
        "{ const a = []; a.length = 2**32 - 1; JSON.stringify({}, a); }",
        "{ const keys = Array.from({length: 1e5}, (_, i) => 'k' + i);"
        "  Object.keys(new Proxy({}, {ownKeys: () => keys})); }",
    };
    for (const char* source : hostile) {
        SCOPED_TRACE(source);
        Vm vm;
        vm.interrupt_after(20);
        JSValue v = vm.eval(source);
        ASSERT_TRUE(JS_IsException(v));
        EXPECT_EQ(vm.exception_message(), "InternalError: interrupted");
        EXPECT_LT(vm.left, 0);
    }
}

// The same built-ins still answer as before on ordinary values.
TEST(QuickJs, PolledBuiltinsKeepTheirResults) {
    Vm vm;
    vm.interrupt_after(1 << 30);
    JSValue v = vm.eval(R"([
        'abcabc'.indexOf('c'), 'abcabc'.indexOf('c', 3), 'abcabc'.lastIndexOf('c'), 'abcabc'.lastIndexOf('c', 4),
        'abc'.indexOf(''), 'abc'.lastIndexOf(''), 'abc'.indexOf('abcd'), 'abcabc'.includes('ca'),
        'abc'.startsWith('b', 1), 'abc'.endsWith('a', 1), 'a-b-c'.split('-').join(), 'aaa'.replaceAll('a', 'b'),
        'x'.repeat(200).indexOf('x'.repeat(100), 50), 'x'.repeat(200).lastIndexOf('x'.repeat(100)),
        Array.prototype.indexOf.call({length: 3, 2: 'z'}, 'z'), Array.prototype.join.call({length: 3, 1: 'y'}, '+'),
        [3, 1, 2].sort().join(), Array.prototype.reverse.call({length: 2, 0: 'a'})[1], [[1, [2]], 3].flat(2).join(),
        JSON.stringify({a: [1, {b: 2}], c: [[]]}), Object.keys('abc').join()
    ].join('|'))");
    ASSERT_FALSE(JS_IsException(v)) << vm.exception_message();
    const char* text = JS_ToCString(vm.ctx, v);
    EXPECT_STREQ(text, "2|5|5|2|0|3|-1|true|true|true|a,b,c|bbb|50|100|2|+y+|1,2,3|a|1,2,3|"
                       "{\"a\":[1,{\"b\":2}],\"c\":[[]]}|0,1,2");
    JS_FreeCString(vm.ctx, text);
    JS_FreeValue(vm.ctx, v);
}

// A typed array sorted without a comparator counts its comparisons and polls between blocks of
// them; the order is the one the language gives, across the polls of a long sort too.
TEST(QuickJs, TypedArraysSortedWithoutAComparatorKeepTheirOrder) {
    struct Case {
        const char* sort;
        const char* sorted;
    };
    const std::vector<Case> cases = {
        {"new Int8Array([3, -128, 127, 0, -1])", "-128,-1,0,3,127"},
        {"new Uint8Array([200, 3, 255, 0])", "0,3,200,255"},
        {"new Int16Array([300, -300, 0])", "-300,0,300"},
        {"new Uint16Array([65535, 1, 300])", "1,300,65535"},
        {"new Int32Array([2**31 - 1, -(2**31), 0])", "-2147483648,0,2147483647"},
        {"new Uint32Array([2**32 - 1, 0, 2**31])", "0,2147483648,4294967295"},
        {"new BigInt64Array([5n, -(2n**63n), 0n])", "-9223372036854775808,0,5"},
        {"new BigUint64Array([2n**64n - 1n, 0n, 7n])", "0,7,18446744073709551615"},
        {"new Float32Array([1.5, NaN, -0, 0, -Infinity])", "-Infinity,-0,0,1.5,NaN"},
        {"new Float64Array([3, NaN, 0, -0, -1, Infinity])", "-1,-0,0,3,Infinity,NaN"},
    };
    Vm vm;
    vm.interrupt_after(1 << 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sort);
        const std::string source = std::string("Array.from(") + c.sort +
                                   ".sort(), x => Object.is(x, -0) ? '-0' : String(x)).join()";
        JSValue v = vm.eval(source.c_str());
        ASSERT_FALSE(JS_IsException(v)) << vm.exception_message();
        const char* text = JS_ToCString(vm.ctx, v);
        EXPECT_STREQ(text, c.sorted);
        JS_FreeCString(vm.ctx, text);
        JS_FreeValue(vm.ctx, v);
    }
    // Long enough to poll hundreds of times on the way, in orders whose partitions scan long runs
    // (already sorted, reversed, a few values, one value), each against the sort with a comparator.
    for (const char* make : {
             "Int32Array.from({length: 100000}, (_, i) => (i * 7919) % 100003 - 50000)",
             "Float64Array.from({length: 100000}, (_, i) => i / 8)",
             "Float64Array.from({length: 100000}, (_, i) => -i)",
             "Uint8Array.from({length: 200000}, (_, i) => (i * 31) & 3)",
             "Int16Array.from({length: 100000}, (_, i) => i % 2 ? 7 : -(i % 1000))",
             "new Uint32Array(100000).fill(9)",
         }) {
        SCOPED_TRACE(make);
        const std::string source = std::string("(() => { const a = ") + make +
                                   "; const b = Array.from(a).sort((x, y) => x - y); a.sort();"
                                   " return a.every((x, i) => x === b[i]); })()";
        JSValue v = vm.eval(source.c_str());
        EXPECT_EQ(JS_ToBool(vm.ctx, v), 1) << vm.exception_message();
        JS_FreeValue(vm.ctx, v);
    }
}

// An order made to drive the sort's partitions to their worst (each takes only a few elements off,
// as an adversary answering the comparisons of the same sort with a comparator sets the values):
// past its depth limit the sort finishes by heap sort, in n log n comparisons rather than n², and
// the engine's countdown still polls about every ten thousand of them to the end, so that the
// number of polls tells how many comparisons the sort made. Stopped late, the array holds its
// elements in some order.
TEST(QuickJs, TypedArraySortOfAnAdversarialOrderEndsByHeapSortAndStaysInterruptible) {
    Vm vm;
    vm.interrupt_after(1 << 30);
    JSValue made = vm.eval(R"((() => {
        const n = 30000, gas = n - 1;
        const val = new Int32Array(n).fill(gas);
        let solid = 0, candidate = 0;
        Int32Array.from({length: n}, (_, i) => i).sort((x, y) => {
            if (val[x] === gas && val[y] === gas) val[x === candidate ? x : y] = solid++;
            if (val[x] === gas) candidate = x;
            else if (val[y] === gas) candidate = y;
            return val[x] - val[y];
        });
        globalThis.hostile = val;
        globalThis.sorted = Array.from(val).sort((x, y) => x - y);
        globalThis.holdsItsElements = (a) => Array.from(a).sort((x, y) => x - y).every((x, i) => x === sorted[i]);
        return true;
    })())");
    ASSERT_EQ(JS_ToBool(vm.ctx, made), 1) << vm.exception_message();
    JS_FreeValue(vm.ctx, made);

    // Whole: sorted, polled all the way through its 2.27 million comparisons, nowhere near the
    // 450 million of a quadratic sort.
    const int budget = 1 << 30;
    vm.interrupt_after(budget);
    JSValue v = vm.eval("const a = hostile.slice(); a.sort(); a.every((x, i) => x === sorted[i])");
    const int polls = budget - vm.left;
    EXPECT_EQ(JS_ToBool(vm.ctx, v), 1) << vm.exception_message();
    JS_FreeValue(vm.ctx, v);
    EXPECT_GE(polls, 200);
    EXPECT_LE(polls, 1000);

    // Stopped near its end, in the heap sort: interrupted, the elements all still there.
    vm.interrupt_after(polls - 10);
    v = vm.eval("globalThis.stopped = hostile.slice(); stopped.sort(); 0");
    ASSERT_TRUE(JS_IsException(v));
    EXPECT_EQ(vm.exception_message(), "InternalError: interrupted");
    vm.interrupt_after(budget);
    v = vm.eval("holdsItsElements(stopped) && !stopped.every((x, i) => x === sorted[i])");
    EXPECT_EQ(JS_ToBool(vm.ctx, v), 1) << vm.exception_message();
    JS_FreeValue(vm.ctx, v);
}

// Listing an object's own keys polls once per so many keys; what each of these does with the keys
// once listed runs as long again and polls as well, so a handler that first answers a poll past the
// listing's last still stops it. The listing's own polls are counted on Object.isFrozen, which stops
// at the first key of a typed array, as its elements are writable and configurable.
TEST(QuickJs, WhatIsDoneWithListedKeysPollsPastTheListing) {
    const std::vector<const char*> hostile = {
        "Object.keys(o)",
        "Object.values(o)",
        "Object.entries(o)",
        "Object.getOwnPropertyNames(o)",
        "Reflect.ownKeys(o)",
        "Object.getOwnPropertyDescriptors(o)",
        "Object.assign({}, o)",
        "({...o})",
        "{ const {x, ...rest} = o; }",
        "Object.isSealed(s)",
        "{ for (const key in s) break; }",
        "Object.seal(s)",
    };
    constexpr int length = 1'000'000;
    const std::string setup = "var o = new Uint8Array(" + std::to_string(length) + "), s = new String('x'.repeat(" +
                              std::to_string(length) + ")), a = new Array(" + std::to_string(length) + ").fill(0);";
    const auto polls = [&](Vm& vm, const char* source) {
        vm.interrupt_after(1 << 30);
        JSValue v = vm.eval(source);
        EXPECT_FALSE(JS_IsException(v)) << vm.exception_message();
        JS_FreeValue(vm.ctx, v);
        return (1 << 30) - vm.left;
    };
    for (const char* source : hostile) {
        SCOPED_TRACE(source);
        Vm vm;
        JS_FreeValue(vm.ctx, vm.eval(setup.c_str()));
        const int listing = polls(vm, "Object.isFrozen(o)");
        // The listing alone polls once per ten thousand keys or so.
        EXPECT_GE(listing, length / 20'000);
        // Ten polls past the listing's: well inside a phase that runs over every key again.
        JS_FreeValue(vm.ctx, vm.eval(setup.c_str()));
        vm.interrupt_after(listing + 10);
        JSValue v = vm.eval(source);
        const bool thrown = JS_IsException(v);
        JS_FreeValue(vm.ctx, v);
        EXPECT_TRUE(thrown);
        if (thrown) {
            EXPECT_EQ(vm.exception_message(), "InternalError: interrupted");
        }
    }
    {
        // An object's own index keys are listed in their order as numbers, sorted once listed, and
        // the sort polls too: the listing of as many keys that are not indexes needs no sort.
        Vm vm;
        JS_FreeValue(vm.ctx, vm.eval("var r = {}, k = {};"
                                     "for (let i = 200000; i > 0; i--) { r[i] = 0; k['k' + i] = 0; }"));
        const int listing = polls(vm, "Object.isFrozen(k)");
        EXPECT_GE(listing, 200'000 / 20'000);
        vm.interrupt_after(listing + 10);
        JSValue v = vm.eval("Object.isFrozen(r)");
        const bool thrown = JS_IsException(v);
        JS_FreeValue(vm.ctx, v);
        EXPECT_TRUE(thrown);
        if (thrown) {
            EXPECT_EQ(vm.exception_message(), "InternalError: interrupted");
        }
        // Unstopped, the same sort gives the keys in their order.
        vm.interrupt_after(1 << 30);
        JSValue sorted = vm.eval("const keys = Object.keys(r);"
                                 "keys.length === 200000 && keys.every((key, i) => key === String(i + 1))");
        EXPECT_EQ(JS_ToBool(vm.ctx, sorted), 1) << vm.exception_message();
        JS_FreeValue(vm.ctx, sorted);
    }
    // A for-in over an array lists no keys up front; the keys deleted under it are skipped one by
    // one when it asks for the next, and that skipping polls too.
    Vm vm;
    JS_FreeValue(vm.ctx, vm.eval(setup.c_str()));
    vm.interrupt_after(10);
    JSValue v = vm.eval("for (const key in a) a.length = 0;");
    const bool thrown = JS_IsException(v);
    JS_FreeValue(vm.ctx, v);
    EXPECT_TRUE(thrown);
    if (thrown) {
        EXPECT_EQ(vm.exception_message(), "InternalError: interrupted");
    }
}

// Source that never runs a loop (only declarations) is stopped while it compiles.
TEST(QuickJs, CompilingPollsTheInterruptHandler) {
    std::string source;
    for (int i = 0; i < 20000; ++i) source += "function f" + std::to_string(i) + "(a, b) { return a + b * " + std::to_string(i) + "; }\n";
    for (int type : {JS_EVAL_TYPE_GLOBAL, JS_EVAL_TYPE_MODULE}) {
        SCOPED_TRACE(type);
        Vm vm;
        vm.interrupt_after(5);
        JSValue v = JS_Eval(vm.ctx, source.c_str(), source.size(), "<decls>", type | JS_EVAL_FLAG_COMPILE_ONLY);
        ASSERT_TRUE(JS_IsException(v));
        EXPECT_EQ(vm.exception_message(), "InternalError: interrupted");
        // Uninterrupted, the same source compiles.
        vm.interrupt_after(1 << 30);
        v = JS_Eval(vm.ctx, source.c_str(), source.size(), "<decls>", type | JS_EVAL_FLAG_COMPILE_ONLY);
        ASSERT_FALSE(JS_IsException(v)) << vm.exception_message();
        JS_FreeValue(vm.ctx, v);
    }
}

// JSON.stringify of a value nested deeper than the stack allows fails with the engine's stack error
// instead of overflowing the native stack; cycles are still found, shared values are no cycle.
TEST(QuickJs, StringifyIsBoundedByTheStackLimit) {
    struct Case {
        const char* source;
        const char* result;
    };
    const std::vector<Case> cases = {
        {"let v = []; for (let i = 0; i < 50000; i++) v = [v]; JSON.stringify(v)", "RangeError: stack overflow"},
        {"let v = {}; for (let i = 0; i < 50000; i++) v = {v}; JSON.stringify(v, null, 1)", "RangeError: stack overflow"},
        {"let v = 0; for (let i = 0; i < 3000; i++) v = [v]; JSON.stringify(v, null, 'ab').length", "18012001"},
        {"JSON.stringify({a: [1, {}], b: []}, null, 2)", "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}"},
        {"let v = []; for (let i = 0; i < 1000; i++) v = [v]; JSON.stringify(v).length", "2002"},
        {"const o = {}; o.a = [{b: o}]; JSON.stringify(o)", "TypeError: circular reference"},
        {"const s = {x: 1}; JSON.stringify([s, {s, t: [s]}, s])", "[{\"x\":1},{\"s\":{\"x\":1},\"t\":[{\"x\":1}]},{\"x\":1}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Vm vm;
        // The stack the script host gives its scripts.
        JS_SetMaxStackSize(vm.rt, 4u << 20);
        JSValue v = vm.eval(c.source);
        std::string out;
        if (JS_IsException(v)) {
            out = vm.exception_message();
        } else {
            const char* text = JS_ToCString(vm.ctx, v);
            out = text ? text : "";
            JS_FreeCString(vm.ctx, text);
            JS_FreeValue(vm.ctx, v);
        }
        EXPECT_EQ(out, c.result);
    }
}

// Objects made whole are the objects defining their members in turn would make, whether their shape
// was met before (then they take it) or not, with keys given twice, index-like keys and "__proto__"
// as own members; they and the objects sharing their shape change independently afterwards; arrays
// made whole are ordinary arrays of their length.
TEST(QuickJs, ContainersMadeWholeAreTheContainersDefinedInTurn) {
    Vm vm;
    JSValue global = JS_GetGlobalObject(vm.ctx);
    auto make = [&](const std::vector<std::string>& keys, const char* name) {
        std::vector<JSAtom> atoms;
        std::vector<JSValue> values;
        for (size_t i = 0; i < keys.size(); ++i) {
            atoms.push_back(JS_NewAtomLen(vm.ctx, keys[i].data(), keys[i].size()));
            values.push_back(JS_NewInt32(vm.ctx, int32_t(i)));
        }
        JSValue made = JS_NewObjectFromProps(vm.ctx, uint32_t(keys.size()), atoms.data(), values.data());
        ASSERT_FALSE(JS_IsException(made));
        for (JSAtom atom : atoms) JS_FreeAtom(vm.ctx, atom);
        JS_SetPropertyStr(vm.ctx, global, name, made);
    };
    struct Case {
        std::vector<std::string> keys;
        const char* expected;  // the script's reading of objects `a` (made first) and `b` (made second)
    };
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i) many.push_back("k" + std::to_string(i));
    const std::vector<Case> cases = {
        {{"type", "content"}, R"({"type":0,"content":1})"},
        {{"type", "marks", "text"}, R"({"type":0,"marks":1,"text":2})"},
        {{}, "{}"},
        {{"x", "y", "x"}, R"({"x":2,"y":1})"},
        {{"b", "0", "a"}, R"({"0":1,"b":0,"a":2})"},
        {{"__proto__", "q"}, R"({"__proto__":0,"q":1})"},
        {many, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.empty() ? std::string("none") : c.keys.front() + "..." + std::to_string(c.keys.size()));
        make(c.keys, "a");
        make(c.keys, "b");
        JSValue read = vm.eval(
            "(() => { const own = (o) => Object.getPrototypeOf(o) === Object.prototype && Object.keys(o).every("
            "  (k) => { const d = Object.getOwnPropertyDescriptor(o, k); return d.writable && d.enumerable && d.configurable; });"
            "const before = JSON.stringify(a);"
            "b.extra = 1; delete a[Object.keys(a)[0]];"
            "return [before, JSON.stringify(b).replace(',\"extra\":1', '').replace('\"extra\":1', ''), own(a) && own(b),"
            " 'extra' in a, JSON.stringify(b).includes('extra')].join('|'); })()");
        ASSERT_FALSE(JS_IsException(read)) << vm.exception_message();
        const char* text = JS_ToCString(vm.ctx, read);
        std::string expected;
        if (c.expected) {
            expected = c.expected;
        } else {
            expected = "{";
            for (size_t i = 0; i < many.size(); ++i) expected += (i ? ",\"" : "\"") + many[i] + "\":" + std::to_string(i);
            expected += "}";
        }
        EXPECT_EQ(std::string(text), expected + "|" + expected + "|true|false|true");
        JS_FreeCString(vm.ctx, text);
        JS_FreeValue(vm.ctx, read);
    }

    for (const uint32_t count : {0u, 1u, 3u, 1000u}) {
        std::vector<JSValue> values;
        for (uint32_t i = 0; i < count; ++i) values.push_back(JS_NewInt32(vm.ctx, int32_t(i * 2)));
        JSValue array = JS_NewArrayFrom(vm.ctx, count, values.data());
        ASSERT_FALSE(JS_IsException(array));
        JS_SetPropertyStr(vm.ctx, global, "arr", array);
        JSValue read = vm.eval("arr.push(-1); [Array.isArray(arr), arr.length, arr[0], arr[arr.length - 2], arr[arr.length - 1], arr.reduce((s, v) => s + v, 0)].join(',')");
        ASSERT_FALSE(JS_IsException(read)) << vm.exception_message();
        const char* text = JS_ToCString(vm.ctx, read);
        const uint32_t last = count ? (count - 1) * 2 : 0;
        const std::string first = count ? "0" : "-1";
        const std::string before_last = count ? std::to_string(last) : "";
        const long long sum = count ? (long long)(count) * (count - 1) - 1 : -1;
        EXPECT_EQ(std::string(text), "true," + std::to_string(count + 1) + "," + first + "," + before_last + ",-1," + std::to_string(sum));
        JS_FreeCString(vm.ctx, text);
        JS_FreeValue(vm.ctx, read);
    }
    JS_FreeValue(vm.ctx, global);
}

// Each case checks itself and gives "ok", or throws naming what it lost.
TEST(QuickJs, ObjectsKeepTheirPropertiesAsTheirShapesGrowShrinkAndChange) {
    Vm vm;
    JSValue helpers = vm.eval(
        "globalThis.fill = (o, n, tag) => { for (let i = 0; i < n; i++) o['k' + i] = tag + i; return o; };"
        "globalThis.check = (o, from, to, tag) => { for (let i = from; i < to; i++)"
        "  if (o['k' + i] !== tag + i) throw new Error(tag + ' lost k' + i + ': ' + o['k' + i]); };");
    ASSERT_FALSE(JS_IsException(helpers)) << vm.exception_message();
    JS_FreeValue(vm.ctx, helpers);
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"grown one at a time, every size to 40, twice (the second finds the first's shapes)",
         "for (let round = 0; round < 2; round++) for (let n = 0; n <= 40; n++) check(fill({}, n, 'g' + n), 0, n, 'g' + n);"},
        {"two objects of one literal, one grown, the other kept",
         "const a = { x: 1, y: 2 }, b = { x: 1, y: 2 }; fill(a, 12, 'a');"
         "if (b.x !== 1 || b.y !== 2 || 'k0' in b || a.x !== 1 || a.y !== 2) throw new Error('shared shape'); check(a, 0, 12, 'a');"},
        {"most deleted (the table compacted), then grown again",
         "const o = fill({}, 30, 'd'); for (let i = 0; i < 24; i++) delete o['k' + i]; check(o, 24, 30, 'd');"
         "if (Object.keys(o).length !== 6) throw new Error('keys ' + Object.keys(o)); fill(o, 40, 'e'); check(o, 0, 40, 'e');"},
        {"all deleted while small, then refilled",
         "const o = { a: 1, b: 2 }; delete o.a; delete o.b; fill(o, 9, 'r'); check(o, 0, 9, 'r');"
         "for (let i = 0; i < 9; i++) delete o['k' + i]; if (Object.keys(o).length) throw new Error('left'); fill(o, 3, 's'); check(o, 0, 3, 's');"},
        {"arrays and functions with properties of their own",
         "const arr = fill([1, 2, 3], 10, 'v'); check(arr, 0, 10, 'v'); if (arr.length !== 3 || arr[2] !== 3) throw new Error('array');"
         "arr.push(4); if (arr.length !== 4) throw new Error('push');"
         "const f = function named() { return 7; }; fill(f, 10, 'f'); check(f, 0, 10, 'f');"
         "if (f.name !== 'named' || f() !== 7 || typeof f.prototype !== 'object') throw new Error('function');"
         "const g = (x) => x + 1; g.extra = 1; if (g.length !== 1 || g(1) !== 2 || g.extra !== 1) throw new Error('arrow');"},
        {"accessors, frozen and sealed objects, a changed prototype",
         "const o = fill({}, 5, 'p'); Object.defineProperty(o, 'z', { get() { return this.k0 + '!'; }, configurable: true });"
         "if (o.z !== 'p0!') throw new Error('getter'); Object.setPrototypeOf(o, { inherited: 1 });"
         "if (o.inherited !== 1) throw new Error('prototype'); Object.freeze(o); o.k1 = 'x'; check(o, 0, 5, 'p');"
         "const s = Object.seal(fill({}, 12, 'q')); s.k0 = 'q0'; check(s, 0, 12, 'q');"},
        {"class instances with fields, arguments objects, regular expressions",
         "class A { a = 1; b = 2; c = 3; constructor() { fill(this, 6, 'c'); } } const x = new A(); check(x, 0, 6, 'c');"
         "if (x.a + x.b + x.c !== 6) throw new Error('fields');"
         "const args = (function () { arguments.extra = 5; return arguments; })(1, 2); if (args.length !== 2 || args.extra !== 5) throw new Error('arguments');"
         "const re = /a/g; re.test('aa'); fill(re, 4, 'x'); if (re.lastIndex !== 1) throw new Error('lastIndex'); check(re, 0, 4, 'x');"},
        {"objects in cycles collected, their properties freed with them",
         "for (let i = 0; i < 2000; i++) { const a = fill({}, i % 12, 'y'); const b = { a }; a.b = b; }"
         "const kept = fill({}, 3, 'z'); check(kept, 0, 3, 'z');"},
    };
    for (const auto& [name, source] : cases) {
        SCOPED_TRACE(name);
        const std::string wrapped = std::string("(() => { ") + source + " return 'ok'; })()";
        JSValue read = vm.eval(wrapped.c_str());
        ASSERT_FALSE(JS_IsException(read)) << vm.exception_message();
        const char* text = JS_ToCString(vm.ctx, read);
        EXPECT_STREQ(text, "ok");
        JS_FreeCString(vm.ctx, text);
        JS_FreeValue(vm.ctx, read);
        JS_RunGC(vm.rt);
    }

    // An object of few properties is one block: a thousand of them held take about a thousand
    // blocks (the array that holds them a few more).
    JSMemoryUsage before{}, after{};
    JS_ComputeMemoryUsage(vm.rt, &before);
    JSValue held = vm.eval("globalThis.held = Array.from({ length: 1000 }, (_, i) => ({ id: i, label: 'x' })); 1");
    ASSERT_FALSE(JS_IsException(held)) << vm.exception_message();
    JS_FreeValue(vm.ctx, held);
    JS_ComputeMemoryUsage(vm.rt, &after);
    EXPECT_GE(after.malloc_count - before.malloc_count, 1000);
    EXPECT_LT(after.malloc_count - before.malloc_count, 1100);
}

TEST(QuickJs, PlainObjectsAreOrdinaryObjectsOfObjectPrototype) {
    Vm vm;
    const std::vector<std::pair<const char*, bool>> cases = {
        {"({})", true},
        {"({ a: 1, get b() { return 2; } })", true},
        {"JSON.parse('{\"x\": [1]}')", true},
        {"(() => { const o = {}; Object.defineProperty(o, 'x', { value: 1 }); return Object.freeze(o); })()", true},
        {"Object.create(null)", false},
        {"Object.create({})", false},
        {"Object.create(Promise.prototype)", false},
        {"Object.setPrototypeOf({}, Array.prototype)", false},
        {"[]", false},
        {"new Proxy({}, {})", false},
        {"(function () {})", false},
        {"new Error('e')", false},
        {"Promise.resolve(1)", false},
        {"new Date(0)", false},
        {"new (class A {})()", false},
        {"Object.prototype", false},
        {"'text'", false},
        {"1", false},
        {"null", false},
    };
    for (const auto& [source, plain] : cases) {
        SCOPED_TRACE(source);
        JSValue value = vm.eval(source);
        ASSERT_FALSE(JS_IsException(value)) << vm.exception_message();
        EXPECT_EQ(JS_IsPlainObject(vm.ctx, value) != 0, plain);
        JS_FreeValue(vm.ctx, value);
    }
}

}  // namespace
