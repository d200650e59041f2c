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

}  // namespace
