// The embedded QuickJS builds and answers through its C API, and the two guards the script host relies
// on (a memory limit and an interrupt handler) stop runaway scripts.
extern "C" {
#include "quickjs.h"
}

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

// Objects that start with no properties, or with no room for any, grow, shrink and reshape their
// properties; each case reads them back.
TEST(QuickJs, ObjectsWithoutPropertiesGrowTheirPropertiesOnDemand) {
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"one property", "const o = Object.create(null); o.a = 1; JSON.stringify(o)", R"({"a":1})"},
        {"many properties", "const o = {}; for (let i = 0; i < 100; i++) o['k' + i] = i; "
                            "Object.keys(o).length + ':' + o.k0 + ':' + o.k99", "100:0:99"},
        {"deleted and added again", "const o = Object.create({}); o.a = 1; o.b = 2; o.c = 3; delete o.b; delete o.a; "
                                    "o.d = 4; JSON.stringify(o)", R"({"c":3,"d":4})"},
        {"two objects sharing a shape", "const p = {}; const a = Object.create(p); const b = Object.create(p); "
                                        "a.x = 1; b.y = 2; b.x = 3; JSON.stringify([a, b])", R"([{"x":1},{"y":2,"x":3}])"},
        {"class instances", "class K { constructor(v) { if (v) this.v = v; } } "
                            "const ks = [new K(), new K(1), new K()]; ks[2].w = 5; JSON.stringify(ks)",
         R"([{},{"v":1},{"w":5}])"},
        {"frozen while empty", "const o = Object.freeze(Object.create(null)); "
                               "Object.isFrozen(o) + ':' + Object.getOwnPropertyNames(o).length", "true:0"},
        {"accessor on an empty object", "const o = Object.create(null); "
                                        "Object.defineProperty(o, 'g', { get() { return 7; }, enumerable: true }); o.g",
         "7"},
        {"prototype changed while empty", "const o = {}; Object.setPrototypeOf(o, { z: 9 }); o.q = 1; o.z + o.q", "10"},
        {"assigned onto an empty object", "JSON.stringify(Object.assign(Object.create(null), { a: 1, b: 2 }))",
         R"({"a":1,"b":2})"},
        {"native functions keep their name and length", "Math.max.name + ':' + Math.max.length + ':' + "
                                                        "[].map.call([1, 2], (x) => x * 2).join()",
         "max:2:2,4"},
        {"a bound function", "function f(a, b) { return a + b; } const g = f.bind(null, 1); g.name + ':' + g(2)",
         "bound f:3"},
        {"symbols and indexes", "const o = Object.create(null); const s = Symbol('s'); o[s] = 1; o[3] = 2; "
                                "Reflect.ownKeys(o).length + ':' + o[s] + ':' + o[3]", "2:1:2"},
    };
    for (const Case& c : cases) {
        Vm vm;
        JSValue v = vm.eval(c.source);
        ASSERT_FALSE(JS_IsException(v)) << c.name << ": " << vm.exception_message();
        const char* text = JS_ToCString(vm.ctx, v);
        EXPECT_STREQ(text, c.expected) << c.name;
        JS_FreeCString(vm.ctx, text);
        JS_FreeValue(vm.ctx, v);
    }
}

// Instances of an embedder's class start with no property array and grow one when a script gives
// them properties.
TEST(QuickJs, InstancesOfANativeClassHoldNoPropertyRoomUntilGivenAProperty) {
    Vm vm;
    JSClassID id = 0;
    JS_NewClassID(&id);
    JSClassDef def{};
    def.class_name = "Native";
    ASSERT_EQ(JS_NewClass(vm.rt, id, &def), 0);
    JS_SetClassProto(vm.ctx, id, JS_NewObject(vm.ctx));
    JSValue made = JS_NewArray(vm.ctx);
    for (uint32_t i = 0; i < 10000; ++i) ASSERT_EQ(JS_SetPropertyUint32(vm.ctx, made, i, JS_NewObjectClass(vm.ctx, int(id))), 1);
    JSValue global = JS_GetGlobalObject(vm.ctx);
    JS_SetPropertyStr(vm.ctx, global, "made", made);
    JS_FreeValue(vm.ctx, global);

    JSMemoryUsage empty{};
    JS_ComputeMemoryUsage(vm.rt, &empty);
    JSValue filled = vm.eval("made.forEach((o, i) => { o.a = i; }); 0");
    ASSERT_FALSE(JS_IsException(filled)) << vm.exception_message();
    JSMemoryUsage one{};
    JS_ComputeMemoryUsage(vm.rt, &one);
    // Ten thousand property arrays appear only once each object has a property.
    EXPECT_GE(one.prop_size - empty.prop_size, 10000 * 16);

    JSValue read = vm.eval("made[7].b = 2; made[7].c = 3; delete made[7].a; made[8].d = 4; "
                           "JSON.stringify([made[0], made[7], made[8], made[9999].a, Object.keys(made[1])])");
    ASSERT_FALSE(JS_IsException(read)) << vm.exception_message();
    const char* text = JS_ToCString(vm.ctx, read);
    EXPECT_STREQ(text, R"([{"a":0},{"b":2,"c":3},{"a":8,"d":4},9999,["a"]])");
    JS_FreeCString(vm.ctx, text);
    JS_FreeValue(vm.ctx, read);
}

}  // namespace
