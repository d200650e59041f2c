// Pictures taken without touching the layer tree, and the navigation overlay's shader transition.

#include "kiv-host/layer/compositor.h"
#include "kiv-platform-macos/shader/nav_overlay.h"
#include "kiv-platform-macos/shader/pictures.h"
#include "kiv-platform-macos/shader/propagate.h"
#include "shader_support.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::shader {
namespace {

using kiv_core::time::Duration;
using testing::layer_of;
using testing::Scene;

std::vector<uint64_t> versions(Layer& root) {
    std::vector<uint64_t> out{root.version()};
    for (const auto& s : root.sublayers()) {
        auto more = versions(*s);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

std::array<uint8_t, 4> at(const Canvas& c, uint32_t x, uint32_t y) {
    const uint8_t* p = &c.pixels[(size_t(y) * c.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(ShaderCaptureTest, ABackdropLeavesOutWhatDrawsOverTheReaderWithoutTouchingTheTree) {
    auto root = Layer::create();
    root->set_frame({0, 0, 40, 20});
    root->set_background_color({0, 0, 1, 1});
    auto reader = Layer::create();
    reader->set_frame({10, 0, 20, 20});
    reader->set_background_color({0, 1, 0, 1});
    auto over = Layer::create();  // later in order: draws over the reader
    over->set_frame({10, 0, 10, 20});
    over->set_background_color({1, 0, 0, 1});
    root->add_sublayer(reader);
    root->add_sublayer(over);
    const auto before = versions(*root);
    Canvas canvas;
    ASSERT_TRUE(Canvas::of(canvas, 20, 20, 1));
    std::unordered_set<const Layer*> hidden;
    auto picture = backdrop_picture(canvas, *root, *reader, hidden, 0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(versions(*root), before);  // nothing was hidden and shown again
    EXPECT_FALSE(reader->hidden());
    EXPECT_FALSE(over->hidden());
    EXPECT_TRUE(hidden.empty());
    // Behind the reader lies the root's blue, neither the reader's green nor the red over it.
    EXPECT_EQ(at(canvas, 5, 10), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(at(canvas, 15, 10), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    // The window itself still shows the red and green layers.
    auto shown = kiv_host::layer::Compositor::snapshot(*root, 1);
    EXPECT_EQ(shown->pixel(15, 10), 0xffff0000u);
    EXPECT_EQ(shown->pixel(25, 10), 0xff00ff00u);
}

TEST(ShaderCaptureTest, AnEmptyContainingViewGivesNoContentPicture) {
    Scene scene;
    Canvas canvas;
    EXPECT_FALSE(children_picture(canvas, scene.v(2), 0, 10, 0, 2, false));
    EXPECT_TRUE(children_picture(canvas, scene.v(2), 100, 50, 0, 2, false));
    EXPECT_EQ(canvas.width, 200u);
    EXPECT_EQ(canvas.height, 100u);
}

struct NavScene : Scene {
    std::shared_ptr<KivView> host;
    std::shared_ptr<KivView> screen;
    NavScene() {
        // The host is node 2; the screen is its child 3 (red), placed at (50, 0) 50 × 50.
        host = s->view(2);
        screen = s->view(3);
        screen->set_frame({50, 0, 50, 50});
        host->state().style.edit().background_color = kiv_core::style::Color::rgba(0, 0, 255, 255);
        host->restyle();
    }
    std::unique_ptr<NavOverlay> overlay(bool reverse, kiv_host::canvas::ImageRef snapshot = nullptr) {
        return NavOverlay::create(*shaders, host, screen, std::move(snapshot),
                                  layer_of(4, kiv_core::shader::SAMPLES_FROM | kiv_core::shader::SAMPLES_TO),
                                  Duration::from_millis(300), reverse);
    }
};

TEST(ShaderOverlayTest, AForwardOverlayStartsWithTheHostWithoutTheScreen) {
    NavScene scene;
    auto o = scene.overlay(false);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->layer()->superlayer(), scene.host->layer().get());
    EXPECT_EQ(o->layer()->z_position(), OVER_CHILDREN_Z);
    ASSERT_NE(o->layer()->contents(), nullptr);
    auto image = o->layer()->contents();
    // At the screen's place the host's blue shows, not the screen's red.
    const double f = image->width() / 100.0;
    EXPECT_EQ(image->pixel(int(75 * f), int(25 * f)), 0xff0000ffu);
    EXPECT_EQ(picturing_surfaces(), 1u);
    EXPECT_FALSE(scene.overlay(true)->layer()->contents());
    o.reset();
    EXPECT_EQ(scene.host->layer()->sublayers().end(),
              std::find_if(scene.host->layer()->sublayers().begin(), scene.host->layer()->sublayers().end(),
                           [](const auto& l) { return l->name() == "navigation shader"; }));
    sync_picturing(*scene.shaders);
    EXPECT_EQ(picturing_surfaces(), 0u);
}

TEST(ShaderOverlayTest, SidesAreTakenOnTheFirstTicksAndLaterOnlyWhenTheHostChanged) {
    NavScene scene;
    auto o = scene.overlay(false);
    ASSERT_TRUE(o);
    auto writes = [&] { return scene.device().count("write texture"); };
    o->tick(*scene.shaders);
    EXPECT_EQ(writes(), 2u);
    EXPECT_TRUE(o->view().transition_start());
    ASSERT_TRUE(o->view().picture(3));
    o->tick(*scene.shaders);
    o->tick(*scene.shaders);
    EXPECT_EQ(writes(), 4u);
    o->tick(*scene.shaders);
    EXPECT_EQ(writes(), 4u);
    // A change inside the host raises the mark: the arriving side is taken again.
    ui_changed_in(*scene.shaders, *scene.screen, false);
    EXPECT_TRUE(o->mark()->dirty);
    o->tick(*scene.shaders);
    EXPECT_EQ(writes(), 5u);
    EXPECT_NE(o->layer()->contents(), nullptr);
    // After the transition's length only frames in flight are collected.
    scene.s->advance(300);  // the display's clock, which shaders follow
    const size_t passes = scene.device().count("render pass");
    o->tick(*scene.shaders);
    EXPECT_EQ(scene.device().count("render pass"), passes);
}

TEST(ShaderOverlayTest, TheScreenSideShowsTheSnapshotInPlaceOfTheScreen) {
    NavScene scene;
    auto green = std::make_shared<kiv_host::canvas::Image>(10, 10);
    green->fill(0xff00ff00u);
    auto o = scene.overlay(false, green);
    Canvas canvas;
    auto with = o->side(canvas, true);
    ASSERT_TRUE(with);
    const double f = canvas.scale;
    EXPECT_EQ(at(canvas, uint32_t(75 * f), uint32_t(25 * f)), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(at(canvas, uint32_t(25 * f), uint32_t(25 * f)), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    auto without = NavScene().overlay(false);
    Canvas live;
    ASSERT_TRUE(without->side(live, true));
    EXPECT_EQ(at(live, uint32_t(75 * f), uint32_t(25 * f)), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST(ShaderOverlayTest, NoOverlayWithoutARendererOrOnAnEmptyHost) {
    Scene no_gpu(false);
    EXPECT_FALSE(NavOverlay::create(*no_gpu.shaders, no_gpu.s->view(2), no_gpu.s->view(3), nullptr,
                                    layer_of(4), Duration::from_millis(300), false));
    NavScene scene;
    scene.host->set_frame({0, 0, 0, 50});
    EXPECT_FALSE(scene.overlay(false));
}

}  // namespace
}  // namespace kiv_platform_macos::shader
