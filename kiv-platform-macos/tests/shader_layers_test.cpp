// Shader layers on a headless surface, drawn by the engine's renderer over the recording fake GPU, and
// what happens when there is no usable GPU.

#include "kiv-platform-macos/decor/decor.h"
#include "kiv-platform-macos/shader/drive.h"
#include "kiv-platform-macos/shader/pictures.h"
#include "kiv-platform-macos/shader/propagate.h"
#include "kiv-platform-macos/shader/transition.h"
#include "shader_support.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::shader {
namespace {

namespace item = kiv_core::mount::item;
namespace si = kiv_core::shader;
using kiv_core::mount::MountBatch;
using kiv_core::time::Duration;
using testing::layer_of;
using testing::Scene;

TEST(ShaderLayersTest, WithoutAUsableGpuTheNodeShowsItsChildrenAndTheEngineIsTold) {
    Scene scene(false);
    set(*scene.shaders, scene.v(2), layer_of(1, si::SAMPLES_CONTENT));
    set(*scene.shaders, scene.v(2), layer_of(1, si::SAMPLES_CONTENT));
    EXPECT_EQ(scene.unavailable, 2);
    ASSERT_NE(state_of(scene.v(2)), nullptr);
    EXPECT_FALSE(tick_if(scene.v(2), true));
    EXPECT_TRUE(scene.shaders->ticking.empty());
    EXPECT_EQ(scene.shaders->drive, Drive::Idle);
    EXPECT_FALSE(scene.state(2).replacing);
    // The children are not hidden: the window shows the red child where the effect would have drawn.
    auto image = scene.s->image();
    ASSERT_TRUE(image);
    const uint32_t pixel = image->pixel(int(70 * image->scale()), int(35 * image->scale()));
    EXPECT_EQ(pixel, 0xffff0000u);
    EXPECT_EQ(scene.state(2).layer->contents(), nullptr);
}

TEST(ShaderLayersTest, SetWithoutALayerOnAViewThatNeverHadOneChangesNothing) {
    Scene scene;
    set(*scene.shaders, scene.v(2), nullptr);
    EXPECT_EQ(state_of(scene.v(2)), nullptr);
    EXPECT_TRUE(scene.shaders->ticking.empty());
    EXPECT_EQ(scene.unavailable, 0);
}

TEST(ShaderLayersTest, AnEffectSitsOverItsChildrenTakesTheirPictureAndHidesThem) {
    Scene scene;
    set(*scene.shaders, scene.v(2), layer_of(1, si::SAMPLES_CONTENT));
    ShaderState& st = scene.state(2);
    EXPECT_EQ(st.layer->superlayer(), scene.v(2).layer().get());
    EXPECT_EQ(st.layer->z_position(), OVER_CHILDREN_Z);
    EXPECT_NE(scene.v(2).container(), nullptr);
    ASSERT_EQ(scene.shaders->picturing.size(), 1u);
    EXPECT_TRUE(st.replacing);
    EXPECT_NE(scene.v(2).container()->layer()->mask(), nullptr);  // the children are hidden
    EXPECT_EQ(scene.shaders->drive, Drive::OnLink);               // a wanted picture keeps the display link
    ASSERT_EQ(scene.s->tick(), 0u);
    ASSERT_TRUE(st.view.picture(0));
    // The content picture shows the children (red) though their mask hides them on screen.
    auto* texture = static_cast<kiv_engine::shader::testing::FakeTexture*>(st.view.picture(0)->texture.get());
    ASSERT_GE(texture->written.size(), 4u);
    const size_t middle =
        (size_t(st.content_canvas.height / 2) * st.content_canvas.width + st.content_canvas.width / 2) * 4;
    EXPECT_EQ(std::vector<uint8_t>(texture->written.begin() + std::ptrdiff_t(middle),
                                   texture->written.begin() + std::ptrdiff_t(middle) + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_NE(scene.v(2).container()->layer()->mask(), nullptr);  // put back after the capture
    EXPECT_NE(st.layer->contents(), nullptr);                     // the frame shows
    EXPECT_EQ(scene.shaders->drive, Drive::Idle);
    EXPECT_TRUE(scene.shaders->ticking.empty());
}

TEST(ShaderLayersTest, AStillShaderIsDrawnByOneMainQueuePassAndWaitsForTheGpuWhenItMust) {
    Scene scene;
    scene.device().hold = true;
    scene.device().native_queue = true;
    set(*scene.shaders, scene.v(2), layer_of(0));
    EXPECT_TRUE(scene.shaders->picturing.empty());
    EXPECT_EQ(scene.shaders->drive, Drive::PassQueued);
    EXPECT_TRUE(scene.s->callbacks.empty());
    scene.run();
    EXPECT_EQ(scene.device().count("render pass"), 1u);
    EXPECT_EQ(scene.shaders->drive, Drive::AwaitingGpu);
    ASSERT_EQ(scene.device().native_done.size(), 1u);
    // A newer wait replaces the first: the first's completion then runs nothing.
    ASSERT_TRUE(when_done(*scene.shaders, ++scene.shaders->generation));
    scene.device().release();
    scene.device().native_done[0]();
    scene.run();
    EXPECT_EQ(scene.shaders->drive, Drive::AwaitingGpu);
    EXPECT_EQ(scene.state(2).layer->contents(), nullptr);
    // The current one runs the pass that shows the frame, once however often it is called.
    scene.device().native_done[1]();
    scene.device().native_done[1]();
    scene.run();
    EXPECT_NE(scene.state(2).layer->contents(), nullptr);
    EXPECT_EQ(scene.shaders->drive, Drive::Idle);
    EXPECT_TRUE(scene.shaders->ticking.empty());
    EXPECT_EQ(scene.device().count("render pass"), 1u);
}

TEST(ShaderLayersTest, ATimeReadingShaderKeepsTheDisplayLinkUntilPaused) {
    Scene scene;
    auto running = layer_of(0, 0, true);
    set(*scene.shaders, scene.v(2), running);
    EXPECT_EQ(scene.shaders->drive, Drive::OnLink);
    EXPECT_EQ(scene.s->tick(), 1u);
    EXPECT_EQ(scene.s->tick(), 1u);
    auto paused = std::make_shared<si::ShaderLayer>(*running);
    paused->paused = true;
    set(*scene.shaders, scene.v(2), paused);
    EXPECT_EQ(scene.s->tick(), 0u);
    EXPECT_EQ(scene.shaders->drive, Drive::Idle);
    EXPECT_EQ(scene.device().count("render pass"), 3u);
}

TEST(ShaderLayersTest, AViewQueuedTwiceIsDrawnOncePerPass) {
    Scene scene;
    scene.shaders->drive = Drive::OnLink;  // no drive of its own: the test runs the pass
    set(*scene.shaders, scene.v(2), layer_of(0));
    EXPECT_FALSE(tick_if(scene.v(2), true));
    EXPECT_EQ(scene.shaders->ticking.size(), 1u);
    frame(*scene.shaders);
    EXPECT_EQ(scene.device().count("render pass"), 1u);
}

TEST(ShaderLayersTest, AViewTheMounterNoLongerMapsLeavesTheQueueUndrawn) {
    Scene scene;
    scene.shaders->drive = Drive::OnLink;
    set(*scene.shaders, scene.v(2), layer_of(0));
    auto keep = scene.s->view(2);
    scene.s->apply(MountBatch{{item::Delete{2}}});
    frame(*scene.shaders);
    EXPECT_EQ(scene.device().count("render pass"), 0u);
    EXPECT_FALSE(state_of(*keep)->queued);
    EXPECT_TRUE(scene.shaders->ticking.empty());
}

TEST(ShaderLayersTest, AViewNotShownWaitsUntilItIsButAScreenEffectIsDrawnAnyway) {
    Scene scene;
    scene.shaders->drive = Drive::OnLink;
    scene.v(2).set_hidden(true);
    set(*scene.shaders, scene.v(2), layer_of(0));
    frame(*scene.shaders);
    EXPECT_EQ(scene.device().count("render pass"), 0u);
    EXPECT_TRUE(scene.state(2).awaiting_shown);
    EXPECT_FALSE(tick_if(scene.v(2), true));
    scene.v(2).set_hidden(false);
    shown(scene.v(2));
    EXPECT_FALSE(scene.state(2).awaiting_shown);
    frame(*scene.shaders);
    EXPECT_EQ(scene.device().count("render pass"), 1u);

    scene.v(3).set_hidden(true);
    set(*scene.shaders, scene.v(3), layer_of(3, si::SAMPLES_CONTENT));
    frame(*scene.shaders);
    EXPECT_EQ(scene.device().count("render pass"), 2u);
    // The screen effect lives over the root's children.
    EXPECT_EQ(scene.state(3).layer->superlayer(), scene.s->root->layer().get());
}

TEST(ShaderLayersTest, AnUnchangedBackdropIsSentOnce) {
    Scene scene;
    scene.shaders->drive = Drive::OnLink;
    set(*scene.shaders, scene.v(3), layer_of(0, si::SAMPLES_BACKDROP));
    frame(*scene.shaders);
    EXPECT_EQ(scene.device().count("write texture"), 1u);
    const uint64_t hash = scene.state(3).backdrop_hash;
    EXPECT_NE(hash, 0u);
    input_changed(*scene.shaders, scene.v(3));
    EXPECT_TRUE(scene.state(3).backdrop_dirty);
    frame(*scene.shaders);
    EXPECT_EQ(scene.device().count("write texture"), 1u);
    EXPECT_EQ(scene.state(3).backdrop_hash, hash);
    EXPECT_TRUE(scene.state(3).hidden.empty());
}

TEST(ShaderLayersTest, ClearLeavesNoScreenLayerNoHiddenChildrenAndAnIdleDrive) {
    Scene scene;
    set(*scene.shaders, scene.v(3), layer_of(3, si::SAMPLES_CONTENT));
    EXPECT_NE(scene.s->root->container()->layer()->mask(), nullptr);
    EXPECT_EQ(picturing_surfaces(), 1u);
    clear(*scene.shaders);
    EXPECT_EQ(scene.state(3).layer->superlayer(), nullptr);
    EXPECT_EQ(scene.s->root->container()->layer()->mask(), nullptr);
    EXPECT_TRUE(scene.shaders->ticking.empty());
    EXPECT_EQ(scene.shaders->drive, Drive::Idle);
    EXPECT_EQ(picturing_surfaces(), 0u);
}

TEST(ShaderLayersTest, ANodeTransitionStartsFromTheOldPictureAndShowsTheChildrenWhenItEnds) {
    Scene scene;
    set(*scene.shaders, scene.v(2), layer_of(2, si::SAMPLES_FROM | si::SAMPLES_TO));
    EXPECT_FALSE(scene.state(2).replacing);  // no transition runs yet
    scene.s->tick();
    start_transition(*scene.shaders, scene.v(2), Duration::from_millis(300));
    EXPECT_TRUE(scene.state(2).view.picture(2));
    EXPECT_TRUE(scene.state(2).replacing);
    EXPECT_NE(scene.v(2).container()->layer()->mask(), nullptr);
    scene.s->tick();
    EXPECT_TRUE(scene.state(2).view.picture(3));  // the end picture
    EXPECT_NE(scene.state(2).layer->contents(), nullptr);
    scene.s->advance(300);  // the display's clock, which shaders follow
    scene.s->tick();
    EXPECT_FALSE(scene.state(2).replacing);
    EXPECT_EQ(scene.state(2).layer->contents(), nullptr);
    EXPECT_EQ(scene.v(2).container()->layer()->mask(), nullptr);
    EXPECT_FALSE(scene.state(2).view.picture(2));
}

TEST(ShaderLayersTest, ChangesReachTheShadersThatSeeThem) {
    Scene scene;
    scene.shaders->drive = Drive::OnLink;
    set(*scene.shaders, scene.v(2), layer_of(1, si::SAMPLES_CONTENT));
    frame(*scene.shaders);
    ASSERT_FALSE(scene.state(2).content_dirty);
    ui_changed_in(*scene.shaders, scene.v(3), true);
    EXPECT_FALSE(scene.state(2).content_dirty);
    changed_in_surfaces(scene.v(3), false);
    EXPECT_TRUE(scene.state(2).content_dirty);
    EXPECT_TRUE(scene.state(2).queued);

    // A screen effect sees every change in its own window, none in another surface's.
    Scene other;
    other.shaders->drive = Drive::OnLink;
    set(*other.shaders, other.v(3), layer_of(3, si::SAMPLES_CONTENT));
    frame(*other.shaders);
    ASSERT_FALSE(other.state(3).content_dirty);
    changed_in_surfaces(scene.v(2), false);
    EXPECT_FALSE(other.state(3).content_dirty);
    changed_in_surfaces(other.v(2), false);
    EXPECT_TRUE(other.state(3).content_dirty);
}

TEST(ShaderPicturesTest, PictureSizesAreCappedAt4096) {
    auto size = picture_size(5000, 2500, 2);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 4096u);
    EXPECT_EQ(size->height, 2048u);
    EXPECT_FALSE(picture_size(0, 10, 2));
    auto tiny = picture_size(0.1, 0.1, 1);
    EXPECT_EQ(tiny->width, 1u);
}

TEST(ShaderPicturesTest, CullingKeepsOnlyWhatDrawsInTheRegion) {
    auto root = Layer::create();
    root->set_frame({0, 0, 100, 100});
    auto reader = Layer::create();
    reader->set_frame({10, 10, 20, 20});
    auto touching = Layer::create();  // shares an edge with the reader's region only
    touching->set_frame({30, 10, 20, 20});
    auto under = Layer::create();
    under->set_frame({0, 0, 15, 15});
    auto filtered = Layer::create();
    filtered->set_frame({80, 80, 10, 10});
    filtered->set_backdrop_blur(4);
    auto masked = Layer::create();
    masked->set_frame({0, 0, 100, 100});
    masked->set_masks_to_bounds(true);
    auto mask = Layer::create();
    mask->set_frame({60, 60, 10, 10});
    masked->set_mask(mask);
    auto inside = Layer::create();
    inside->set_frame({0, 0, 50, 50});
    masked->add_sublayer(inside);
    auto stroke = kiv_host::layer::ShapeLayer::create();
    stroke->set_frame({32, 10, 5, 5});
    kiv_host::canvas::Path path;
    path.move_to({0, 0});
    path.line_to({0, 5});
    stroke->set_path(path);
    stroke->set_line_width(1);
    for (auto& l : {under, touching, filtered, masked, std::static_pointer_cast<Layer>(stroke), reader})
        root->add_sublayer(l);
    // The stroke only reaches into the region through its line width.
    stroke->set_frame({30.2, 10, 5, 5});

    std::unordered_set<const Layer*> hidden{reader.get()};
    const auto fixed = hidden;
    EXPECT_EQ(cull(*root, {10, 10, 20, 20}, hidden, fixed), Cull::Seen);
    EXPECT_TRUE(hidden.count(touching.get()));
    EXPECT_FALSE(hidden.count(under.get()));
    EXPECT_FALSE(hidden.count(filtered.get()));
    EXPECT_FALSE(hidden.count(masked.get()));  // its own box reaches the region
    EXPECT_TRUE(hidden.count(inside.get()));
    EXPECT_FALSE(hidden.count(stroke.get()));
}

TEST(ShaderPicturesTest, SiblingOrderDecidesWhatIsBehind) {
    auto root = Layer::create();
    root->set_frame({0, 0, 100, 100});
    auto before = Layer::create(), reader = Layer::create(), after = Layer::create(),
         higher = Layer::create();
    for (auto& l : {before, reader, after}) {
        l->set_frame({0, 0, 50, 50});
        root->add_sublayer(l);
    }
    higher->set_frame({0, 0, 50, 50});
    higher->set_z_position(-1);
    root->insert_sublayer(higher, 3);
    auto outside = Layer::create();
    outside->set_frame({60, 60, 10, 10});
    root->insert_sublayer(outside, 0);
    EXPECT_TRUE(layer_behind(*before, *reader, 0));
    EXPECT_FALSE(layer_behind(*after, *reader, 0));
    EXPECT_TRUE(layer_behind(*higher, *reader, 0));  // later in order but lower in z
    EXPECT_FALSE(layer_behind(*outside, *reader, 0));
    EXPECT_TRUE(layer_behind(*outside, *reader, 20));  // the overflow reaches it
    EXPECT_TRUE(layer_behind(*root, *reader, 0));
    EXPECT_FALSE(layer_behind(*reader, *reader, 0));
    auto stray = Layer::create();
    EXPECT_TRUE(layer_behind(*stray, *reader, 0));
}

TEST(ShaderPicturesTest, ThePictureHashIsStableAndNeverZero) {
    std::vector<uint8_t> a(16, 7), b(16, 7);
    Pixels pa{a.data(), a.size(), 2, 2, 8}, pb{b.data(), b.size(), 2, 2, 8};
    EXPECT_EQ(picture_hash(pa), picture_hash(pb));
    EXPECT_EQ(picture_hash(pa) & 1, 1u);
    Pixels wide{a.data(), a.size(), 4, 1, 16};
    EXPECT_NE(picture_hash(pa), picture_hash(wide));
    EXPECT_NE(picture_hash(Pixels{}), 0u);
}

}  // namespace
}  // namespace kiv_platform_macos::shader
