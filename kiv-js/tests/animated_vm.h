#pragma once
// A runtime set up as the host sets it up (VM state over a shared record, module table, host
// globals, a manual clock), with the exports of "kiv/animated" made the way "kiv" carries them and
// set as globals, for the animated-values, motion and easing tests.

#include "kiv-core/animation/ops.h"
#include "kiv-core/time/time.h"
#include "kiv-js/animated/animated.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/host/globals.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/state/state.h"
#include "kiv-js/web/js.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_js::testing {

struct AnimatedVm {
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    kiv_core::time::ClockGuard guard = clock.enter();
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);
    std::shared_ptr<host::Shared> shared = std::make_shared<host::Shared>();
    std::unique_ptr<modules::ModuleTable> table;

    explicit AnimatedVm(uint64_t change_limit = 1'000'000) {
        EXPECT_TRUE(web::js::setup(ctx).has_value());
        shared->limits.change_limit = change_limit;
        state::install(ctx, shared, {}, nullptr);
        EXPECT_TRUE(dom::install(ctx).has_value());
        table = std::make_unique<modules::ModuleTable>(std::vector<kiv_core::element::component::Registry>{},
                                                       std::vector<kiv_core::element::component::Registry>{});
        modules::install(rt, table.get());
        EXPECT_TRUE(host::install_globals(ctx));
        const modules::Record* record = modules::record_of("kiv/animated");
        EXPECT_NE(record, nullptr);
        web::js::V global = web::js::V::take(ctx, JS_GetGlobalObject(ctx));
        for (const auto& e : record->exports) {
            JSValue value = modules::make(ctx, *table, "kiv", nullptr, e.name,
                                          modules::Folded{std::string(record->specifier), e.entry});
            EXPECT_FALSE(JS_IsException(value)) << e.name << ": " << exception();
            JS_SetPropertyStr(ctx, global.get(), std::string(e.name).c_str(), value);
        }
    }
    ~AnimatedVm() {
        shared->timers.clear();
        table->release();
        state::uninstall(ctx);
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
    AnimatedVm(const AnimatedVm&) = delete;
    AnimatedVm& operator=(const AnimatedVm&) = delete;

    web::js::V eval(std::string_view source) {
        std::string text(source);
        return web::js::V::take(ctx, JS_Eval(ctx, text.c_str(), text.size(), "<test>", JS_EVAL_TYPE_GLOBAL));
    }
    // The value's JSON text; an exception reads as "throws: " and its text.
    std::string json(std::string_view expression) {
        web::js::V v = eval("JSON.stringify(" + std::string(expression) + ")");
        if (v.is_exception()) return "throws: " + exception();
        if (v.is_undefined()) return "undefined";
        auto s = web::js::to_string(ctx, v.get());
        return s ? *s : "?";
    }
    bool holds(std::string_view expression) {
        web::js::V v = eval(expression);
        if (v.is_exception()) {
            ADD_FAILURE() << expression << " threw " << exception();
            return false;
        }
        return JS_ToBool(ctx, v.get()) == 1;
    }
    // Runs the statements; the text of what they threw, or empty.
    std::string run(std::string_view statements) {
        web::js::V v = eval(statements);
        return v.is_exception() ? exception() : std::string();
    }
    std::string exception() {
        web::js::V e = web::js::take_exception(ctx);
        auto s = web::js::to_string(ctx, e.get());
        return s ? *s : "?";
    }
    void drain() {
        for (;;) {
            JSContext* job = nullptr;
            const int r = JS_ExecutePendingJob(rt, &job);
            if (r == 0) break;
            if (r < 0) ADD_FAILURE() << "a job failed: " << exception();
        }
    }
    // The animation operations queued since the last call, in order.
    std::vector<kiv_core::animation::ops::AnimationOp> ops() {
        std::vector<kiv_core::animation::ops::AnimationOp> out;
        for (auto& op : shared->ops)
            if (auto* animation = std::get_if<kiv_core::ops::op::Animation>(&op)) out.push_back(animation->op->op);
        shared->ops.clear();
        return out;
    }
    // The releases queued by collected nodes and composites since the last call.
    std::vector<kiv_core::animation::ops::AnimationOp> releases() {
        std::vector<kiv_core::animation::ops::AnimationOp> out;
        for (auto& op : shared->animation_ops) out.push_back(op->op);
        shared->animation_ops.clear();
        return out;
    }
    // Delivers a finish notice as the host does, then runs the jobs.
    animated::Outcome finish(uint32_t token, bool finished, std::optional<float> value = std::nullopt) {
        animated::Outcome outcome = animated::finished(ctx, kiv_core::animation::graph::Finished{value, token, finished});
        drain();
        return outcome;
    }
    void gc() { JS_RunGC(rt); }
};

}  // namespace kiv_js::testing
