// A shader node from the engine to the surface: the engine thread's core compiles the node's source
// with the compiler the engine installs, packs its uniforms into the layer and sends it; the surface hands the
// layer to the node's shader view, which this build draws with OpenGL ES (Mesa's software rasteriser
// without a GPU) into the window. The engine's driver runs on the test thread, on a manual clock; the
// window's display frames run on the headless host's clock, which the shaders' time follows.

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/host/shader.h"
#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/shader/compile.h"
#include "kiv-core/testing/fixed_text_engine.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/driver/inbox.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv_macos_app/root/native_root.h"
#include "kiv-platform-macos/shader/layers.h"
#include "kiv-host/testing/pixel_diff.h"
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

const char* CLOCK = "fn shade(uv: vec2f) -> vec4f { let t = fract(kiv.time); return vec4f(t, uv.x, 1.0 - t, 1.0); }";

// A page as an application writes it: a shader element reading the clock, 80 × 40 points in the
// window's top-left corner.
struct ClockShaderPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::ClockShaderPage";
    static builder::ElNode view(Props&, uint32_t) {
        return builder::View().child(kiv_core::element::host::ShaderView().source(SharedString(CLOCK)).w(80).h(40));
    }
};

// The same page with the shader compiled by the application beforehand and given whole.
struct CompiledClockShaderPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::CompiledClockShaderPage";
    static builder::ElNode view(Props&, uint32_t) {
        auto compiled = kiv_core::shader::compile_source(CLOCK);
        EXPECT_TRUE(compiled) << compiled.error().display();
        if (!compiled) return builder::View();
        return builder::View().child(kiv_core::element::host::ShaderView().program(*compiled).w(80).h(40));
    }
};

// The operations a test's scene applies to the engine's core when the root mounts.
class SceneOps {
public:
    explicit SceneOps(kiv_core::core::Core& core) : m_core(core) {}
    void apply(ops::Op op) { EXPECT_TRUE(m_core.apply(std::move(op))); }
    void set(uint32_t node, ops::Prop prop) {
        apply(ops::op::SetProp{node, std::make_shared<const ops::Prop>(std::move(prop))});
    }
    // Node `id` of `tag` under `parent`, `width` × `height` points, on `background`.
    void create(uint32_t id, ops::Tag tag, uint32_t parent, float width, float height,
                kiv_core::style::Color background = kiv_core::style::Color::transparent()) {
        kiv_core::style::Style style;
        style.layout.size = {kiv_layout::Length::points(width), kiv_layout::Length::points(height)};
        style.view.background_color = background;
        apply(ops::op::Create{id, tag});
        apply(ops::op::SetStyle{id, nullptr, std::make_shared<const kiv_core::style::Style>(style)});
        apply(ops::op::Insert{parent, id, std::nullopt});
    }

private:
    kiv_core::core::Core& m_core;
};

class ShaderSurface : public ::testing::Test {
protected:
    // Starts the engine; `scene` builds the page when the root mounts.
    void start(std::function<void(SceneOps&)> scene) {
        driver::EngineConfig config;
        config.root = std::make_shared<const component::Root>(
            component::Root::of<Blank>([] { return component::NoProps{}; }));
        config.install = [this, scene = std::move(scene)](kiv_core::core::Core& core, driver::CoreSide& side) {
            this->core = &core;
            side.mount_root = [&core, scene](const component::Root&) {
                SceneOps page(core);
                scene(page);
            };
        };
        run(std::move(config));
    }
    // Starts the engine as a native application starts it, on the application's root component.
    void start_app(component::Root root) {
        driver::EngineConfig config =
            kiv_platform_macos::app::native_config(std::make_shared<const component::Root>(std::move(root)), {});
        config.install = [this, install = std::move(config.install)](kiv_core::core::Core& core, driver::CoreSide& side) {
            this->core = &core;
            install(core, side);
        };
        run(std::move(config));
    }
    void run(driver::EngineConfig config) {
        window = host.create_window({.content_rect = {0, 0, 200, 100}});
        window->order_front(true);
        surface = Surface::create(host);
        surface->attach(*window);
        auto sink = surface->open_inbox();
        surface->adopt_control(driver::EngineControl(inbox.sender, std::make_shared<std::atomic<uint8_t>>(0)));

        config.clock = clock;
        config.width = 200;
        config.height = 100;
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
    // Applies `change` to the engine's core as a script's turn would, and mounts what it sent.
    void engine_change(const std::function<void(SceneOps&)>& change) {
        SceneOps page(*core);
        change(page);
        engine_pass();
    }
    // Moves the host's clock (the display's) by `ms` and shows one frame.
    void frame_after(uint64_t ms) {
        host.loop().advance(ms);
        host.tick(host.media_clock().now());
    }
    std::shared_ptr<kiv_host::canvas::Image> screen() { return host.window_image(*window); }
    void draws_the_clock();
    void looks_like(const kiv_host::canvas::Image& image, const std::string& reference) {
        auto match = kiv_host::testing::compare_to_reference(image, "kiv-platform-macos/tests/reference/" + reference);
        EXPECT_TRUE(match) << match.message;
    }

    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    kiv_core::time::ClockGuard clock_guard = clock.enter();
    driver::Inbox inbox = driver::Inbox::make(clock);
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    kiv_host::headless::HeadlessHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window;
    std::shared_ptr<Surface> surface;
    std::unique_ptr<driver::Driver> engine;
    kiv_core::core::Core* core = nullptr;
};

// The straight colour of a pixel as 0xRRGGBB.
uint32_t rgb_at(const kiv_host::canvas::Image& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

TEST_F(ShaderSurface, TheLayerTheEngineBuiltReachesTheShaderViewWithItsUniforms) {
    start([](SceneOps& scene) {
        scene.create(2, ops::Tag::ShaderEffect, 1, 80, 40);
        scene.set(2, p::Source{SharedString(TINTED)});
        scene.set(2, p::Uniforms{{{SharedString("tint"), kiv_core::shader::UniformValue::of_color(0x3366ccff)},
                                  {SharedString("spread"), kiv_core::shader::UniformValue::of_number(2)}}});
    });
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

// The shader's time is the display's: each frame draws the shader at the frame's time, so two frames
// apart show two pictures.
// The page is an application's: its root component's view holds the shader element.
TEST_F(ShaderSurface, AShaderReadingTheTimeIsDrawnAtEachFramesTime) {
    start_app(component::Root::of<ClockShaderPage>([] { return component::NoProps{}; }));
    draws_the_clock();
}

// A shader the application compiled itself and gave whole draws as one given as source.
TEST_F(ShaderSurface, AShaderGivenCompiledIsDrawnAsOneGivenAsSource) {
    start_app(component::Root::of<CompiledClockShaderPage>([] { return component::NoProps{}; }));
    draws_the_clock();
}

// The clock page's pictures a quarter and three quarters of a second in.
void ShaderSurface::draws_the_clock() {
    engine_pass();
    frame_after(0);
    struct Moment {
        uint64_t after_ms;
        uint32_t middle;  // the colour at the middle of the box: red t, green one half, blue 1 - t
        const char* reference;
    };
    const Moment moments[] = {
        {250, 0x4080bf, "shader_time_quarter.png"},
        {500, 0xbf8040, "shader_time_three_quarters.png"},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.reference);
        frame_after(m.after_ms);
        auto shot = screen();
        const uint32_t got = rgb_at(*shot, 40, 20);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int((got >> shift) & 255), int((m.middle >> shift) & 255), 2) << std::hex << got;
        looks_like(*shot, m.reference);
    }
}

// A transition node wiping from its old children to its new ones by the shader's progress, looked at
// a quarter and three quarters of the way through.
TEST_F(ShaderSurface, AShaderTransitionIsDrawnPartWayOnTheDisplaysClock) {
    const kiv_core::style::Color old_colour = kiv_core::style::Color::rgba(220, 60, 40, 255);
    const kiv_core::style::Color new_colour = kiv_core::style::Color::rgba(40, 92, 200, 255);
    start([&](SceneOps& scene) {
        scene.create(2, ops::Tag::ShaderTransition, 1, 160, 60);
        scene.set(2, p::Source{SharedString("fn shade(uv: vec2f) -> vec4f {\n"
                                            "  if (uv.x < kiv.progress) { return sample_to(uv); }\n"
                                            "  return sample_from(uv);\n"
                                            "}")});
        scene.set(2, p::Duration{400.0f});
        scene.set(2, p::TransitionKey{kiv_core::shader::TransitionKey::of_text("old")});
        scene.create(3, ops::Tag::View, 2, 160, 60, old_colour);
    });
    engine_pass();
    frame_after(0);
    EXPECT_EQ(rgb_at(*screen(), 80, 30), old_colour.value >> 8);

    engine_change([&](SceneOps& scene) {
        kiv_core::style::Style style;
        style.layout.size = {kiv_layout::Length::points(160), kiv_layout::Length::points(60)};
        style.view.background_color = new_colour;
        scene.apply(ops::op::SetStyle{3, nullptr, std::make_shared<const kiv_core::style::Style>(style)});
        scene.set(2, p::TransitionKey{kiv_core::shader::TransitionKey::of_text("new")});
    });
    frame_after(0);
    struct Moment {
        uint64_t after_ms;
        int edge;  // where the wipe has reached, in points from the left
        const char* reference;
    };
    const Moment moments[] = {
        {100, 40, "shader_transition_quarter.png"},
        {200, 120, "shader_transition_three_quarters.png"},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.reference);
        frame_after(m.after_ms);
        auto shot = screen();
        EXPECT_EQ(rgb_at(*shot, m.edge - 10, 30), new_colour.value >> 8);
        EXPECT_EQ(rgb_at(*shot, m.edge + 10, 30), old_colour.value >> 8);
        looks_like(*shot, m.reference);
    }
    // At its end the children show themselves again.
    frame_after(100);
    frame_after(16);
    auto shot = screen();
    EXPECT_EQ(rgb_at(*shot, 10, 30), new_colour.value >> 8);
    EXPECT_EQ(rgb_at(*shot, 150, 30), new_colour.value >> 8);
}

// A transition whose shader runs to the loop budget in every pixel once it is set going: its first
// frame runs over the budget and gives the transition up, and the new children show at once rather than
// staying hidden behind a shader that draws no more.
TEST_F(ShaderSurface, ATransitionWhoseFrameRunsOverTheBudgetGivesWayToItsNewChildren) {
    kiv_core::log::Capture log;
    const kiv_core::style::Color old_colour = kiv_core::style::Color::rgba(220, 60, 40, 255);
    const kiv_core::style::Color new_colour = kiv_core::style::Color::rgba(40, 92, 200, 255);
    auto turns = [](double n) {
        return p::Uniforms{{{SharedString("turns"), kiv_core::shader::UniformValue::of_number(n)}}};
    };
    start([&](SceneOps& scene) {
        scene.create(2, ops::Tag::ShaderTransition, 1, 160, 60);
        scene.set(2, p::Source{SharedString("struct Uniforms { turns: f32 }\n"
                                            "fn shade(uv: vec2f) -> vec4f {\n"
                                            "  var sum = 0.0;\n"
                                            "  var i = 0.0;\n"
                                            "  loop {\n"
                                            "    if (i >= uniforms.turns) { break; }\n"
                                            "    sum = sum + sin(i * uv.x + kiv.progress);\n"
                                            "    i = i + 1.0;\n"
                                            "  }\n"
                                            "  if (uv.x < kiv.progress) { return sample_to(uv) + vec4f(sum * 1e-30); }\n"
                                            "  return sample_from(uv);\n"
                                            "}")});
        scene.set(2, turns(0));
        scene.set(2, p::Duration{400.0f});
        scene.set(2, p::TransitionKey{kiv_core::shader::TransitionKey::of_text("old")});
        scene.create(3, ops::Tag::View, 2, 160, 60, old_colour);
    });
    engine_pass();
    frame_after(0);
    EXPECT_EQ(rgb_at(*screen(), 80, 30), old_colour.value >> 8);

    engine_change([&](SceneOps& scene) {
        kiv_core::style::Style style;
        style.layout.size = {kiv_layout::Length::points(160), kiv_layout::Length::points(60)};
        style.view.background_color = new_colour;
        scene.apply(ops::op::SetStyle{3, nullptr, std::make_shared<const kiv_core::style::Style>(style)});
        scene.set(2, turns(1e9));
        scene.set(2, p::TransitionKey{kiv_core::shader::TransitionKey::of_text("new")});
    });
    frame_after(0);
    frame_after(16);
    frame_after(16);
    auto shot = screen();
    for (int x : {10, 80, 150}) EXPECT_EQ(rgb_at(*shot, x, 30), new_colour.value >> 8) << "at x " << x;

    const auto lines = log.messages("js");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("the shader of node 2: a frame took ")) << lines[0];
    // The transition's first frame has the longer budget of a first frame.
    EXPECT_TRUE(lines[0].ends_with(" ms, over the 250 ms a frame may take; the view keeps its last frame")) << lines[0];
}

}  // namespace
}  // namespace kiv_platform_macos::shader_surface_test
