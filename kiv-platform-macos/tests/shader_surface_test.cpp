// A shader node from the engine to the surface: the engine thread's core compiles the node's source
// with the compiler the engine installs, packs its uniforms into the layer and sends it; the surface hands the
// layer to the node's shader view, which this build draws with OpenGL ES (Mesa's software rasteriser
// without a GPU) into the window. The engine's driver runs on the test thread, on a manual clock.

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/fixed_text_engine.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/driver/inbox.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/shader/layers.h"
#include "kiv-platform-macos/surface/surface.h"

#include <gtest/gtest.h>

#include <bit>

namespace kiv_platform_macos::shader_surface_test {
namespace {
using namespace kiv_platform_macos::surface;

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace driver = kiv_engine::driver;
namespace ops = kiv_core::ops;
namespace p = kiv_core::ops::prop;
using kiv_core::element::SharedString;

const char* TINTED =
    "struct Uniforms { tint: vec4f, spread: f32 }\n"
    "fn shade(uv: vec2f) -> vec4f { return uniforms.tint * uv.x * uniforms.spread; }\n";

struct Blank {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::Blank";
    static builder::ElNode view(Props&, uint32_t) { return builder::View(); }
};

class ShaderSurface : public ::testing::Test {
protected:
    void SetUp() override {
        window = host.create_window({.content_rect = {0, 0, 200, 100}});
        window->order_front(true);
        surface = Surface::create(host);
        surface->attach(*window);
        auto sink = surface->open_inbox();
        surface->adopt_control(driver::EngineControl(inbox.sender, std::make_shared<std::atomic<uint8_t>>(0)));

        driver::EngineConfig config;
        config.clock = clock;
        config.width = 200;
        config.height = 100;
        config.root = std::make_shared<const component::Root>(
            component::Root::of<Blank>([] { return component::NoProps{}; }));
        config.install = [](kiv_core::core::Core& core, driver::CoreSide& side) {
            side.mount_root = [&core](const component::Root&) {
                auto apply = [&core](ops::Op op) { EXPECT_TRUE(core.apply(std::move(op))); };
                auto set = [&](ops::Prop prop) {
                    apply(ops::op::SetProp{2, std::make_shared<const ops::Prop>(std::move(prop))});
                };
                kiv_core::style::Style sized;
                sized.layout.size = {kiv_layout::Length::points(80), kiv_layout::Length::points(40)};
                apply(ops::op::Create{2, ops::Tag::ShaderEffect});
                apply(ops::op::SetStyle{2, nullptr, std::make_shared<const kiv_core::style::Style>(sized)});
                apply(ops::op::Insert{1, 2, std::nullopt});
                set(p::Source{SharedString(TINTED)});
                set(p::Uniforms{{{SharedString("tint"), kiv_core::shader::UniformValue::of_color(0x3366ccff)},
                                 {SharedString("spread"), kiv_core::shader::UniformValue::of_number(2)}}});
            };
        };
        engine = driver::Driver::start(std::move(config), std::make_shared<kiv_core::testing::FixedTextEngine>(),
                                       sink, inbox.receiver, inbox.sender, closed);
        ASSERT_TRUE(engine);
    }

    void engine_pass(const std::function<void(const driver::Message&)>& look = {}) {
        while (auto got = inbox.receiver.try_receive()) {
            if (look) look(*got.message);
            ASSERT_TRUE(engine->handle(std::move(*got.message), inbox.receiver));
        }
        engine->turn();
        host.loop().drain();
    }

    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    kiv_core::time::ClockGuard clock_guard = clock.enter();
    driver::Inbox inbox = driver::Inbox::make(clock);
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    kiv_host::headless::HeadlessHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window;
    std::shared_ptr<Surface> surface;
    std::unique_ptr<driver::Driver> engine;
};

TEST_F(ShaderSurface, TheLayerTheEngineBuiltReachesTheShaderViewWithItsUniforms) {
    engine_pass();
    auto view = surface->mount().get(2);
    ASSERT_TRUE(view);
    auto* state = shader::state_of(*view);
    ASSERT_TRUE(state) << "the shader node's view has a shader part";
    const auto& layer = state->view.layer();
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->shader);
    EXPECT_EQ(layer->shader->source, TINTED);
    EXPECT_EQ(layer->kind, 1);
    std::vector<float> words;
    for (uint32_t w : state->view.uniforms()) words.push_back(std::bit_cast<float>(w));
    EXPECT_EQ(words, (std::vector<float>{0x33 / 255.0f, 0x66 / 255.0f, 0xcc / 255.0f, 1.0f, 2.0f, 0, 0, 0}));

    bool heard = false;
    engine_pass([&](const driver::Message& m) {
        heard = heard || std::holds_alternative<driver::message::ShadersUnavailable>(m);
    });
    EXPECT_FALSE(heard) << "this build draws shaders";
}

}  // namespace
}  // namespace kiv_platform_macos::shader_surface_test
