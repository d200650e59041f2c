// Pictures arriving in canvases and image views reach the shaders that picture them.

#include "canvas_support.h"
#include "kiv-host/canvas/image.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/image/fetch.h"
#include "kiv-platform-macos/shader/drive.h"
#include "kiv-platform-macos/shader/propagate.h"
#include "shader_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv_platform_macos::shader {
namespace {

namespace item = kiv_core::mount::item;
namespace si = kiv_core::shader;
namespace ops = kiv_test::canvas_ops;
using kiv_core::mount::MountBatch;
using testing::layer_of;
using testing::Scene;

std::shared_ptr<kiv_host::canvas::Image> dot() {
    auto pixels = std::make_shared<kiv_host::canvas::Image>(4, 4);
    pixels->fill(0xff00c000u);
    return pixels;
}

// A shader on node 2 that pictures its content, drawn once so that nothing is dirty.
void picture_node_2(Scene& scene) {
    scene.shaders->drive = Drive::OnLink;
    set(*scene.shaders, scene.v(2), layer_of(1, si::SAMPLES_CONTENT));
}

TEST(ShaderChangesTest, ACanvasImageArrivingRedrawsTheShadersThatSeeIt) {
    Scene scene;
    picture_node_2(scene);
    canvas::ImageDone pending;
    scene.s->mounter()->canvas_images = [&](const std::string&, canvas::ImageDone done) {
        pending = std::move(done);
        return std::optional<image::Load>();
    };
    scene.s->apply(MountBatch{{item::Create{4, uint8_t(view::ViewKind::Canvas), kiv_core::ops::Tag::Canvas},
                               item::Insert{std::nullopt, 3, 4}, item::Frame{0, 0, 20, 20, 4},
                               item::Drawing{ops::drawing({ops::draw_image("a.png", ops::n(0), ops::n(0))}), 4}}});
    frame(*scene.shaders);
    ASSERT_FALSE(scene.state(2).content_dirty);
    ASSERT_TRUE(pending);
    image::Picture picture;
    picture.frames = std::make_shared<const std::vector<kiv_host::canvas::ImageRef>>(
        std::vector<kiv_host::canvas::ImageRef>{dot()});
    picture.times = std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 1.0});
    pending(picture);
    EXPECT_TRUE(scene.state(2).content_dirty);
}

TEST(ShaderChangesTest, AnImageViewsPictureArrivingRedrawsTheShadersThatSeeIt) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("kiv-shader-dot-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(dot()->write_png(file.string()));
    image::loader::Images::shared().clear();
    Scene scene;
    picture_node_2(scene);
    item::Image props;
    props.id = 4;
    props.source = kiv_core::ops::ImageSource::of(file.string());
    scene.s->apply(MountBatch{{item::Create{4, uint8_t(view::ViewKind::Image), kiv_core::ops::Tag::Image},
                               item::Insert{std::nullopt, 3, 4}, item::Frame{0, 0, 20, 20, 4}, props}});
    frame(*scene.shaders);
    ASSERT_FALSE(scene.state(2).content_dirty);
    image::loader::Loader::shared().wait_idle();
    scene.s->host.loop().drain();
    EXPECT_TRUE(scene.state(2).content_dirty);
    fs::remove(file);
}

}  // namespace
}  // namespace kiv_platform_macos::shader
