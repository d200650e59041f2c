// Services the node store owns for its property hooks and roots: navigation transition shaders,
// status bars and accessories reached through properties and tree edits, the stacking of children
// under overlays shown in their parent, mirrored lists, the screen's pixel ratio and the viewport
// reaching the environment, and what a released node leaves behind.

#include "kiv-core/core/core.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/shader/layer.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core::core_store_services_test {
namespace kt = kiv_core::testing;
namespace p = ops::prop;
using element::SharedString;
using ops::Tag;

namespace {

// Compiles any source into a shader whose uniform block has the size the source names ("block 16"),
// and refuses sources that contain "error".
class BlockCompiler : public core::ShaderCompiler {
public:
    int compiles = 0;
    core::ShaderResult compile(std::string_view source) override {
        ++compiles;
        if (source.find("error") != std::string_view::npos) return tl::unexpected(core::ShaderError{"bad shader"});
        auto shader = std::make_shared<shader::Shader>();
        shader->wgsl = std::string(source);
        if (source.find("block 16") != std::string_view::npos) shader->uniform_size = 16;
        return shader;
    }
};

shader::NavShaderSpec spec(const char* source, std::optional<float> ms = std::nullopt,
                           shader::ShaderUniforms uniforms = {}) {
    return shader::NavShaderSpec{SharedString(source), std::move(uniforms), ms};
}

struct StoreServices : ::testing::Test {
    kt::CoreHarness h;
    std::shared_ptr<BlockCompiler> compiler = std::make_shared<BlockCompiler>();

    StoreServices() { h.core.shader_compiler = compiler; }

    void nav(uint32_t id, std::optional<shader::NavShaderSpec> value) { h.prop(id, p::TransitionShader{value}); }
    // The last batch's navigation shader item for the node.
    const mount::item::NavShader* nav_item(uint32_t id) {
        for (const auto& item : h.sink.last().items)
            if (auto* n = std::get_if<mount::item::NavShader>(&item); n && n->id == id) return n;
        return nullptr;
    }
    const mount::item::ScrollConfig* scroll_config(uint32_t id) {
        for (const auto& item : h.sink.last().items)
            if (auto* c = std::get_if<mount::item::ScrollConfig>(&item); c && c->id == id) return c;
        return nullptr;
    }
};

// --- navigation transition shaders ---

TEST_F(StoreServices, APageTransitionShaderIsCompiledIntoALayerWithItsDuration) {
    h.view(2, 1, 100, 100, Tag::Stack);
    h.create(3, Tag::Screen);
    h.insert(2, 3);
    h.commit();

    nav(3, spec("fn shade() {}"));
    EXPECT_EQ(h.node(3).dirty, core::dirty::NAV_SHADER);
    ASSERT_TRUE(h.node(3).root_state()->nav_shader);
    EXPECT_EQ(h.node(3).root_state()->nav_shader->second, 350'000u) << "350 ms without a duration";
    h.commit();
    const auto* item = nav_item(3);
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->shader);
    EXPECT_EQ(item->shader->second, 350u) << "the platform hears milliseconds";
    ASSERT_TRUE(item->shader->first);
    EXPECT_EQ(item->shader->first->kind, 2) << "drawn as a navigation transition";
    ASSERT_TRUE(item->shader->first->shader);
    EXPECT_EQ(item->shader->first->shader->wgsl, "fn shade() {}");

    nav(3, spec("fn shade() {}"));
    EXPECT_EQ(h.node(3).dirty, 0u) << "an equal layer and duration change nothing";
    EXPECT_EQ(compiler->compiles, 1) << "compiled shaders are cached by source";

    nav(3, std::nullopt);
    EXPECT_FALSE(h.node(3).root_state()->nav_shader);
    h.commit();
    ASSERT_TRUE(nav_item(3));
    EXPECT_FALSE(nav_item(3)->shader) << "the platform hears that the shader is gone";
}

TEST_F(StoreServices, ATransitionShaderDurationIsKeptInWholeMicroseconds) {
    h.create(2, Tag::Modal);
    const std::pair<float, uint32_t> cases[] = {
        {200.0f, 200'000u}, {0.0004f, 0u}, {0.0006f, 1u}, {-5.0f, 0u}, {NAN, 0u}, {1.5f, 1'500u}};
    for (auto [ms, micros] : cases) {
        nav(2, spec("fn shade() {}", ms));
        ASSERT_TRUE(h.node(2).root_state()->nav_shader) << ms;
        EXPECT_EQ(h.node(2).root_state()->nav_shader->second, micros) << ms;
    }
}

TEST_F(StoreServices, ATransitionShaderOnAnythingButAPageOrDialogIsRefused) {
    h.view(2, 1, 10, 10);
    h.commit();
    log::Capture capture;
    nav(2, spec("fn shade() {}"));
    EXPECT_EQ(capture.messages("js"),
              std::vector<std::string>{"`transitionShader` is a page's or a dialog's; node 2 is neither"});
    EXPECT_EQ(h.node(2).dirty, 0u);
    EXPECT_EQ(compiler->compiles, 0);
}

TEST_F(StoreServices, AShaderThatFailsOrCannotTakeItsUniformsIsLogged) {
    h.create(2, Tag::Screen);
    log::Capture capture;
    nav(2, spec("an error"));
    EXPECT_FALSE(h.node(2).root_state()->nav_shader) << "a failed compile keeps no shader";
    EXPECT_EQ(h.node(2).dirty, 0u) << "none before, none after";

    shader::ShaderUniforms uniforms{{SharedString("tint"), shader::UniformValue::of_number(1)}};
    nav(2, spec("fn shade() {}", std::nullopt, uniforms));
    ASSERT_TRUE(h.node(2).root_state()->nav_shader);
    EXPECT_TRUE(h.node(2).root_state()->nav_shader->first->uniforms.empty());
    nav(2, spec("block 16", std::nullopt, uniforms));
    EXPECT_EQ(h.node(2).root_state()->nav_shader->first->uniforms, (std::vector<uint32_t>{0, 0, 0, 0}))
        << "the block is sized by the shader";
    EXPECT_EQ(capture.messages("js"),
              (std::vector<std::string>{
                  "the transitionShader of node 2: bad shader",
                  "the transitionShader of node 2: uniform `tint`: the shader declares no `struct Uniforms`",
                  "the transitionShader of node 2: uniform `tint`: the shader declares no `struct Uniforms`"}))
        << "a block whose members the compiler did not report takes no named uniform";
}

// --- status bars and accessories through properties and tree edits ---

TEST_F(StoreServices, AScreensStatusBarSettingReachesTheStatusBarStack) {
    h.create(2, Tag::Screen);
    ops::StatusBarSetting light;
    light.style = ops::StatusBarStyle::Light;
    light.hidden = true;
    h.prop(2, p::Screen{ops::screen_prop::StatusBar{light}});
    EXPECT_EQ(h.node(2).root_state()->status_bar, 0x0101);
    EXPECT_EQ(h.core.windows.status_bar_nodes, std::vector<core::Key>{h.key(2)});
    h.prop(2, p::Screen{ops::screen_prop::StatusBar{std::nullopt}});
    EXPECT_EQ(h.node(2).root_state()->status_bar, 0x00FF);
    EXPECT_TRUE(h.core.windows.status_bar_nodes.empty());
}

TEST_F(StoreServices, AnAccessoryIsAttachedByInsertingItAndDetachedByTakingItOut) {
    h.create(2, Tag::Input);
    h.node(2).input()->accessory_id = "keys";
    h.insert(1, 2);
    h.create(3, Tag::InputAccessory);
    h.prop(3, p::NativeId{std::string("keys")});
    EXPECT_TRUE(h.core.windows.accessories.empty()) << "not attached before it has a parent";
    h.commit();

    h.insert(1, 3);
    EXPECT_EQ(h.core.windows.accessories.at("keys"), 3u);
    EXPECT_NE(h.commit({"InputConfig"}).find("InputConfig #2"), std::string::npos) << "the input hears of it";
    h.prop(3, p::NativeId{std::string("other")});
    EXPECT_FALSE(h.core.windows.accessories.count("keys"));
    EXPECT_EQ(h.core.windows.accessories.at("other"), 3u) << "renamed while attached";
    h.must(ops::op::Remove{1, 3});
    EXPECT_TRUE(h.core.windows.accessories.empty());
}

// --- stacking under overlays ---

TEST_F(StoreServices, AChildAppendedToAnOverlaysHostGoesBelowTheOverlay) {
    h.view(2, 1, 10, 10);
    h.create(3, Tag::Overlay);
    h.insert(1, 3);
    h.commit();
    ASSERT_TRUE(h.node(3).root_state()->anchor_active);

    h.view(4, 1, 10, 10);
    EXPECT_EQ(h.commit({"Insert"}), "Insert #4 into #1 before #3\n");
    EXPECT_EQ(h.core.native_before(h.key(1), h.key(2)), 4u) << "a sibling after it still comes first";
    // Children of other views are not affected.
    h.view(5, 2, 1, 1);
    EXPECT_EQ(h.commit({"Insert"}), "Insert #5 into #2\n");
}

// --- direction ---

TEST_F(StoreServices, AHorizontalListIsMirroredWhenItsDirectionTurnsRightToLeft) {
    h.create(2);
    h.insert(1, 2);
    h.view(3, 2, 100, 50, Tag::List);
    h.prop(3, p::Horizontal{true});
    h.view(4, 2, 100, 50, Tag::List);
    h.commit();
    ASSERT_FALSE(h.node(3).list()->mirrored);

    style::Style rtl;
    rtl.direction = true;
    h.style(2, rtl);
    h.core.update_children_direction(h.key(2));
    EXPECT_TRUE(h.node(3).list()->mirrored) << "inherited right to left";
    EXPECT_TRUE(h.node(3).list()->model->mirrored);
    EXPECT_FALSE(h.node(4).list()->mirrored) << "a vertical list is never mirrored";
    h.commit();
    ASSERT_TRUE(scroll_config(3));
    EXPECT_TRUE(scroll_config(3)->mirrored) << "the platform places the rows from the right";
    EXPECT_FALSE(scroll_config(4)) << "nothing changed for the vertical list";

    style::Style ltr;
    ltr.direction = false;
    h.style(2, ltr);
    h.core.update_children_direction(h.key(2));
    EXPECT_FALSE(h.node(3).list()->mirrored);
}

// --- the screen's pixel ratio and the viewport ---

TEST_F(StoreServices, TheEnvironmentsPixelRatioSnapsFramesAndLaysMountedNodesOutAgain) {
    style::Style s = kt::CoreHarness::sized(10, 10);
    s.layout.margin.left = kiv_layout::Length::points(10.3f);
    h.create(2);
    h.style(2, s);
    h.insert(1, 2);
    EXPECT_EQ(h.commit({"Frame"}), "Frame #1 0,0 400x300\nFrame #2 10,0 10x10\n");

    platform::Environment env;
    env.pixel_ratio = 2.0f;
    h.core.set_environment(env);
    EXPECT_EQ(h.core.display_scale(), 2.0f);
    EXPECT_TRUE(h.core.layout_dirty);
    EXPECT_EQ(h.commit({"Frame"}), "Frame #2 10.5,0 10x10\n");
    h.core.set_environment(env);
    EXPECT_EQ(h.commit({"Frame"}), "") << "an unchanged ratio changes nothing";
}

TEST_F(StoreServices, AViewportChangeReachesTheEnvironmentComponentsRead) {
    h.core.set_viewport(640, 480);
    ASSERT_TRUE(h.core.surroundings.environment);
    EXPECT_EQ(h.core.surroundings.environment->window_size.width.value, 640.0f);
    EXPECT_EQ(h.core.surroundings.environment->window_size.height.value, 480.0f);
}

// --- release ---

TEST_F(StoreServices, AReleasedScreenLeavesTheStatusBarStack) {
    h.create(2, Tag::Screen);
    h.core.set_status_bar(h.key(2), 0x0001);
    h.core.windows.status_bars_changed = false;
    h.must(ops::op::Release{2});
    EXPECT_TRUE(h.core.windows.status_bar_nodes.empty()) << "a node made later may reuse the key";
    EXPECT_TRUE(h.core.windows.status_bars_changed);
}

TEST_F(StoreServices, AReleasedNodeStopsCountingAsAChUser) {
    h.create(2);
    h.insert(1, 2);
    h.prop(2, p::Class{"max-w-prose"});
    ASSERT_EQ(h.core.class_core.ch_users, 1u);
    h.must(ops::op::Remove{1, 2});
    h.must(ops::op::Release{2});
    EXPECT_EQ(h.core.class_core.ch_users, 0u);
}

}  // namespace
}  // namespace kiv_core::core_store_services_test
