// The script reactive graph: one signal write from script that re-runs one script effect, and one
// write that a memo chain of a hundred carries to an effect.
#include "kiv-core/element/call.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"
#include "kiv-js/web/js.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A runtime with the per-VM state as the host installs it and the reactive exports as globals.
struct Vm {
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);

    Vm() {
        if (!kiv_js::web::js::setup(ctx)) std::abort();
        kiv_js::state::install(ctx, std::make_shared<kiv_js::host::Shared>(), {},
                               std::make_shared<const kiv_core::element::call::Posts>());
        JSValue global = JS_GetGlobalObject(ctx);
        for (const auto& e : kiv_js::modules::record_of("kiv")->exports)
            if (e.entry.kind == kiv_js::modules::Export::Kind::Function && e.entry.built())
                JS_SetPropertyStr(ctx, global, std::string(e.name).c_str(), kiv_js::modules::make_own(ctx, e.name, e.entry));
        JS_FreeValue(ctx, global);
    }
    ~Vm() {
        kiv_js::state::uninstall(ctx);
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
    JSValue eval(const char* source) {
        JSValue v = JS_Eval(ctx, source, std::strlen(source), "<bench>", JS_EVAL_TYPE_GLOBAL);
        if (JS_IsException(v)) std::abort();
        return v;
    }
};

void run_writes(benchmark::State& state, const char* setup) {
    Vm vm;
    JS_FreeValue(vm.ctx, vm.eval(setup));
    JSValue step = vm.eval("step");
    for (auto _ : state) {
        JSValue r = JS_Call(vm.ctx, step, JS_UNDEFINED, 0, nullptr);
        if (JS_IsException(r)) std::abort();
        JS_FreeValue(vm.ctx, r);
    }
    JS_FreeValue(vm.ctx, step);
}

void BM_ScriptSignalWriteRunsOneEffect(benchmark::State& state) {
    run_writes(state, "var s = signal(0), seen = 0, i = 0; effect(() => { seen = s(); }); var step = () => s.set(++i);");
}
BENCHMARK(BM_ScriptSignalWriteRunsOneEffect);

void BM_ScriptSignalWriteThroughAHundredMemos(benchmark::State& state) {
    run_writes(state, R"(
        var s = signal(0), seen = 0, i = 0, chain = s;
        for (let k = 0; k < 100; k++) { const up = chain; chain = computed(() => up() + 1); }
        effect(() => { seen = chain(); });
        var step = () => s.set(++i);
    )");
}
BENCHMARK(BM_ScriptSignalWriteThroughAHundredMemos);

}  // namespace
