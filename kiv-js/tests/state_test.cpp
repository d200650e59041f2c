// The per-runtime state's life: what the stop closes first (the native resources a script holds,
// while the state can still be reached), what finalizers find once releasing has begun, and
// several runtimes on one thread.
#include "kiv-js/classes/classes.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/state/state.h"
#include "kiv-js/tests/js_vm.h"

#include "kiv-core/element/call.h"

#include <gtest/gtest.h>

#include <memory>

namespace kiv_js::state {
namespace {

using testing::JsVm;

// A bare context with the state and its native classes, as the host installs them.
struct StateVm : JsVm {
    std::shared_ptr<host::Shared> shared = std::make_shared<host::Shared>();

    StateVm() {
        install(ctx, shared, {}, std::make_shared<const kiv_core::element::call::Posts>());
        EXPECT_TRUE(classes::install(ctx).has_value());
    }
};

// A registry of the script's native resources (sockets, files) that notes what its closing could
// reach.
struct Resources {
    JSRuntime* runtime = nullptr;
    JSContext* context = nullptr;
    int closes = 0;
    bool state_reachable = false;

    void close() {
        ++closes;
        State* by_runtime = of_runtime(runtime);
        state_reachable = by_runtime && by_runtime == of(context);
    }
};

TEST(ScriptState, NativeResourcesCloseFirstWhileTheStateCanStillBeReached) {
    StateVm vm;
    auto resources = of(vm.ctx)->classes->locals.get<Resources>();
    resources->runtime = vm.rt;
    resources->context = vm.ctx;
    uninstall(vm.ctx);
    EXPECT_EQ(resources->closes, 1);
    EXPECT_TRUE(resources->state_reachable);
    EXPECT_EQ(of(vm.ctx), nullptr);
    EXPECT_EQ(of_runtime(vm.rt), nullptr);
    // A second stop finds no state and closes nothing again.
    uninstall(vm.ctx);
    EXPECT_EQ(resources->closes, 1);
}

// A script object whose finalizer notes whether it still found the state.
struct Finalized {
    static inline JSClassID class_id = 0;
    static inline int runs = 0;
    static inline bool found_state = false;
    static void finalize(JSRuntime* rt, JSValue) {
        ++runs;
        found_state = of_runtime(rt) != nullptr;
    }
    static JSValue make(JSContext* ctx) {
        JSRuntime* rt = JS_GetRuntime(ctx);
        if (class_id == 0) JS_NewClassID(&class_id);
        if (!JS_IsRegisteredClass(rt, class_id)) {
            JSClassDef def{};
            def.class_name = "Finalized";
            def.finalizer = &Finalized::finalize;
            JS_NewClass(rt, class_id, &def);
        }
        return JS_NewObjectClass(ctx, int(class_id));
    }
};

TEST(ScriptState, FinalizersRunWhileReleasingFindNoState) {
    StateVm vm;
    Finalized::runs = 0;
    Finalized::found_state = true;
    // A value only the state holds, released with the state's members.
    auto held = std::make_shared<JSValue>(Finalized::make(vm.ctx));
    of(vm.ctx)->on_release(Member::Translations, [held](JSContext* cx) { JS_FreeValue(cx, *held); });
    uninstall(vm.ctx);
    EXPECT_EQ(Finalized::runs, 1);
    EXPECT_FALSE(Finalized::found_state);
}

TEST(ScriptState, AContextWithoutStateAndARuntimeBesideAnotherAreKeptApart) {
    JsVm bare;
    uninstall(bare.ctx);
    EXPECT_EQ(of_runtime(bare.rt), nullptr);

    StateVm first;
    StateVm second;
    State* second_state = of(second.ctx);
    ASSERT_NE(of(first.ctx), nullptr);
    ASSERT_NE(second_state, nullptr);
    EXPECT_NE(of(first.ctx), second_state);
    uninstall(first.ctx);
    EXPECT_EQ(of_runtime(first.rt), nullptr);
    EXPECT_EQ(of_runtime(second.rt), second_state);
    uninstall(second.ctx);
    EXPECT_EQ(of_runtime(second.rt), nullptr);
}

}  // namespace
}  // namespace kiv_js::state
