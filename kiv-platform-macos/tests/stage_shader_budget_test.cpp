// Shaders that cost too much, as an application shows them: a shader element whose loop, once a
// press sets it going, runs to the loop budget in every pixel of every frame. The first frame over
// the frame budget is not shown; the view keeps the frame it had, draws no more and says so once,
// and the window is quiet again. A program the GPU refuses is told the way a shader that does not
// compile is.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/host/shader.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/shader/layer.h"
#include "kiv-host/testing/pixel_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::SharedString;

// Red while `turns` is 0; once it is not, every pixel loops `turns` times (to the loop budget for a
// large count) and the shader follows the clock.
const char* RUNAWAY_SHADER =
    "struct Uniforms { turns: f32 }\n"
    "fn shade(uv: vec2f) -> vec4f {\n"
    "    var sum = 0.0;\n"
    "    var i = 0.0;\n"
    "    loop {\n"
    "        if (i >= uniforms.turns) { break; }\n"
    "        sum = sum + sin(i * uv.x + kiv.time);\n"
    "        i = i + 1.0;\n"
    "    }\n"
    "    if (uniforms.turns > 0.5) { return vec4f(0.0, 0.0, 1.0, 1.0) + vec4f(sum * 1e-30); }\n"
    "    return vec4f(1.0, 0.0, 0.0, 1.0);\n"
    "}\n";

struct RunawayTurns {
    float turns = 0;
    bool operator==(const RunawayTurns&) const = default;
};

// A shader of 200 × 100 points beside a "Run" button that sets it looping and going with the clock.
struct RunawayShaderPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::RunawayShaderPage";
    static builder::ElNode view(Props&, uint32_t) {
        const auto turns = reactive::Signal<RunawayTurns>::new_(RunawayTurns{});
        auto shader = kiv_core::element::host::ShaderView()
                          .source(SharedString(RUNAWAY_SHADER))
                          .uniforms([turns] {
                              kiv_core::shader::ShaderUniforms u;
                              u.push_back({SharedString("turns"), kiv_core::shader::UniformValue::of_number(turns.get().turns)});
                              return u;
                          })
                          .paused([turns] { return turns.get().turns == 0; })
                          .w(200)
                          .h(100);
        return builder::View()
            .flex_row()
            .child(std::move(shader))
            .child(builder::View()
                       .w(60)
                       .h(40)
                       .app_class("bg-[#22aa44]")
                       .on_press([turns] { turns.set(RunawayTurns{1e9f}); }))
            .into_element();
    }
};

TEST(StageShaderBudget, ARunawayShaderKeepsItsLastGoodFrameAndTheWindowGoesQuiet) {
    kiv_core::log::Capture log;
    AppStage stage(component::Root::of<RunawayShaderPage>([] { return component::NoProps{}; }),
                   {.width = 260, .height = 100});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto before = stage.screenshot();
    ASSERT_TRUE(before);
    // The paused shader's red frame shows.
    EXPECT_EQ(before->pixel(100, 50) & 0xffffff, 0xff0000u) << std::hex << before->pixel(100, 50);

    ASSERT_TRUE(stage.click(230, 20));
    // Settling needs the shader to stop asking for frames.
    EXPECT_TRUE(stage.settle());
    stage.frames(5);
    EXPECT_TRUE(stage.settle());

    const auto lines = log.messages("js");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("the shader of node ")) << lines[0];
    EXPECT_NE(lines[0].find(": a frame took "), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" ms, over the 50 ms a frame may take; the view keeps its last frame")) << lines[0];

    const auto after = stage.screenshot();
    ASSERT_TRUE(after);
    const auto match =
        kiv_host::testing::compare_to_reference(*after, "kiv-platform-macos/tests/reference/shader_runaway_kept.png");
    EXPECT_TRUE(match.ok) << match.message;
}

// A program native code made by hand instead of compiling it: its WGSL does not parse.
struct HandMadeProgramPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::HandMadeProgramPage";
    static builder::ElNode view(Props&, uint32_t) {
        auto program = std::make_shared<kiv_core::shader::Program>();
        program->source = "fn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }";
        program->wgsl = "fn shade(uv: vec2f) -> vec4f { return vec4f(1.0);";
        program->hash = 0x5eed;
        return builder::View()
            .child(kiv_core::element::host::ShaderView().program(std::move(program)).w(80).h(40))
            .into_element();
    }
};

TEST(StageShaderBudget, AProgramTheGpuRefusesIsToldOnceWithItsNode) {
    kiv_core::log::Capture log;
    AppStage stage(component::Root::of<HandMadeProgramPage>([] { return component::NoProps{}; }),
                   {.width = 100, .height = 60});
    ASSERT_TRUE(stage.started()) << stage.listing();
    stage.frames(5);
    ASSERT_TRUE(stage.settle());
    const auto lines = log.messages("js");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    const auto views = stage.mounted();
    // The shader's own view, inside the box its size and place come from.
    const auto shader = std::find_if(views.rbegin(), views.rend(), [](const MountedView& v) {
        return v.frame.width == 80 && v.frame.height == 40;
    });
    ASSERT_NE(shader, views.rend()) << stage.listing();
    const std::string head = "the shader of node " + std::to_string(shader->id) + ": ";
    EXPECT_TRUE(lines[0].starts_with(head)) << lines[0] << "\n" << stage.listing();
    EXPECT_GT(lines[0].size(), head.size()) << "the GPU's own message follows";
    // Nothing is drawn in its place.
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixel(40, 20), shot->pixel(90, 50)) << std::hex << shot->pixel(40, 20);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
