// A display frame of a window with a runaway shader on screen, as an application shows it: on the
// application stage (the real driver on its engine thread, the surface, the shader views drawn with
// OpenGL ES on Mesa's software rasteriser) a shader element of 400 × 220 points follows the clock,
// and a click sets its loop going to the loop budget in every pixel. The frame that runs over the
// frame budget is measured once (`first_ms`, from the click until the window is quiet: it ends once it
// has spent the 50 ms budget, `first_budget_ms`, plus the band of rows it was drawing); then each
// display frame with the shader on screen is timed. Goal: under 20 ms a frame.
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/host/shader.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::SharedString;
using kiv_platform_macos::testing::AppStage;

constexpr double GOAL_MS = 20.0;

const char* LOOPING_SHADER =
    "struct Uniforms { turns: f32 }\n"
    "fn shade(uv: vec2f) -> vec4f {\n"
    "    var sum = 0.0;\n"
    "    var i = 0.0;\n"
    "    loop {\n"
    "        if (i >= uniforms.turns) { break; }\n"
    "        sum = sum + sin(i * uv.x + kiv.time);\n"
    "        i = i + 1.0;\n"
    "    }\n"
    "    return vec4f(uv.x, fract(kiv.time), 0.5, 1.0) + vec4f(sum * 1e-30);\n"
    "}\n";

struct BenchTurns {
    float turns = 0;
    bool operator==(const BenchTurns&) const = default;
};

struct RunawayBenchPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "bench::RunawayBenchPage";
    static builder::ElNode view(Props&, uint32_t) {
        const auto turns = reactive::Signal<BenchTurns>::new_(BenchTurns{});
        auto shader = kiv_core::element::host::ShaderView()
                          .source(SharedString(LOOPING_SHADER))
                          .uniforms([turns] {
                              kiv_core::shader::ShaderUniforms u;
                              u.push_back({SharedString("turns"), kiv_core::shader::UniformValue::of_number(turns.get().turns)});
                              return u;
                          })
                          .paused([turns] { return turns.get().turns == 0; })
                          .w(400)
                          .h(220);
        return builder::View()
            .flex_row()
            .child(std::move(shader))
            .child(builder::View().w(60).h(40).app_class("bg-[#22aa44]").on_press([turns] {
                turns.set(BenchTurns{1e9f});
            }))
            .into_element();
    }
};

void BM_DisplayFrameWithARunawayShaderOnScreen(benchmark::State& state) {
    AppStage stage(component::Root::of<RunawayBenchPage>([] { return component::NoProps{}; }),
                   {.width = 460, .height = 220, .name = "Shader budget bench"});
    if (!stage.started()) {
        state.SkipWithError("the application did not start");
        return;
    }
    const auto clicked = std::chrono::steady_clock::now();
    if (!stage.click(430, 20) || !stage.settle()) {
        state.SkipWithError("the window did not go quiet after the shader ran away");
        return;
    }
    const double first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked).count();
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        stage.frames(1);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    state.counters["first_ms"] = first_ms;
    state.counters["first_budget_ms"] = 50;
    state.counters["goal_ms"] = GOAL_MS;
}

BENCHMARK(BM_DisplayFrameWithARunawayShaderOnScreen)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(3)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

}  // namespace
