#pragma once
// A bare runtime and context for the script-side tests, with helpers to evaluate and read back.

#include "kiv-js/web/js.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kiv_js::testing {

struct JsVm {
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);

    // The stack an application's scripts have (the host's default, `HostOptions::max_stack_size`);
    // the runtime's own default is a quarter of a megabyte, which a sanitized build's larger frames
    // use up at a few dozen nested literals.
    JsVm() {
        JS_SetMaxStackSize(rt, 4u << 20);
        EXPECT_TRUE(web::js::setup(ctx).has_value());
    }
    ~JsVm() {
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
    JsVm(const JsVm&) = delete;
    JsVm& operator=(const JsVm&) = delete;

    web::js::V eval(std::string_view source) {
        std::string text(source);
        return web::js::V::take(ctx, JS_Eval(ctx, text.c_str(), text.size(), "<test>", JS_EVAL_TYPE_GLOBAL));
    }
    // Evaluates and converts to text; an exception reads as "throws: " and its text.
    std::string text(std::string_view source) {
        web::js::V v = eval(source);
        if (v.is_exception()) return "throws: " + exception();
        return string_of(v.get());
    }
    std::string string_of(JSValueConst value) {
        auto s = web::js::to_string(ctx, value);
        if (!s) return "throws: " + exception();
        return *s;
    }
    // The pending exception's text ("TypeError: ..."), taken out of the context.
    std::string exception() {
        web::js::V e = web::js::take_exception(ctx);
        auto s = web::js::to_string(ctx, e.get());
        if (!s) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return "?";
        }
        return *s;
    }
    bool has_exception() {
        JSValue e = JS_GetException(ctx);
        const bool has = !JS_IsNull(e);
        if (has) JS_Throw(ctx, e);
        return has;
    }
    // Runs every queued job; the text of the first failure, or empty.
    std::string drain() {
        std::string failure;
        for (;;) {
            JSContext* job_ctx = nullptr;
            int r = JS_ExecutePendingJob(rt, &job_ctx);
            if (r == 0) break;
            if (r < 0 && failure.empty()) failure = exception();
            else if (r < 0) exception();
        }
        return failure;
    }
    void set_global(const char* name, web::js::V value) {
        web::js::V global = web::js::V::take(ctx, JS_GetGlobalObject(ctx));
        JS_SetPropertyStr(ctx, global.get(), name, value.release());
    }
};

}  // namespace kiv_js::testing
