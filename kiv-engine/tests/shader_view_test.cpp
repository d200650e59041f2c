#include "kiv-core/log/log.h"
#include "kiv-engine/tests/shader_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace kiv_engine::shader {
namespace {

using kiv_core::log::Capture;
using kiv_core::shader::ShaderLayer;
using kiv_core::shader::Slot;
using kiv_core::shader::SlotValue;
using kiv_core::time::Duration;
using testing::FakeBindGroup;
using testing::FakeBuffer;
using testing::GpuFixture;
using testing::make_layer;
using testing::make_shader;

float f32_at(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= uint32_t(bytes[offset + i]) << (8 * i);
    return std::bit_cast<float>(bits);
}

// The built-in block of the latest render.
std::vector<uint8_t> built_in(GpuFixture& f) {
    for (auto it = f.device.buffers.rbegin(); it != f.device.buffers.rend(); ++it)
        if ((*it)->desc.label == "kiv shader uniforms" && (*it)->desc.size == 32) return (*it)->contents;
    return {};
}

struct ViewFixture : GpuFixture {
    ShaderView view;
    ViewFixture(std::shared_ptr<const ShaderLayer> layer, float w = 100, float h = 50, float scale = 2) {
        view.set_layer(std::move(layer), now());
        view.set_size(w, h, scale);
    }
};

TEST(ShaderViewTest, PixelSizeGrowsByTheOverflowAndIsCappedAt4096) {
    struct Case {
        float scale;
        std::string texture;
        uint32_t pixel_width, bytes_per_row;
    };
    const Case cases[] = {
        {2, "texture kiv shader 240x140 rgba", 240, 1024},
        {40, "texture kiv shader 4096x2389 rgba", 4096, 16384},
    };
    for (const Case& c : cases) {
        ViewFixture f(make_layer(make_shader("fn s"), 10), 100, 50, c.scale);
        EXPECT_TRUE(f.view.render(*f.renderer, f.now()));
        EXPECT_EQ(f.device.count(c.texture), 1u) << c.scale;
        EXPECT_EQ(f.view.frame().bytes_per_row, c.bytes_per_row);
        // scale = pixel width / box width
        EXPECT_FLOAT_EQ(f32_at(built_in(f), 12), float(c.pixel_width) / 120.0f);
    }
}

TEST(ShaderViewTest, WithoutSurfaceFramesTheViewReadsFramesBack) {
    ViewFixture f(make_layer(make_shader("fn s")), 10, 5, 1);
    Capture log;
    kiv_core::log::set_max_level(kiv_core::log::Level::Debug);
    EXPECT_TRUE(f.view.render(*f.renderer, f.now()));
    kiv_core::log::set_max_level(kiv_core::log::Level::Info);
    EXPECT_FALSE(f.view.uses_surfaces());
    EXPECT_EQ(log.messages(LOG_TARGET),
              std::vector<std::string>{"shaders: no IOSurface frames on this device; reading frames back"});
    const Frame& frame = f.view.frame();
    EXPECT_EQ(frame.number, 1u);
    EXPECT_EQ(frame.width, 10u);
    EXPECT_EQ(frame.height, 5u);
    EXPECT_EQ(frame.bytes_per_row, 256u);  // rows padded to 256 bytes for the copy
    auto rows = frame.rows();
    ASSERT_EQ(rows.size(), 5u);
    for (auto row : rows) EXPECT_EQ(row.size(), 40u);
    EXPECT_EQ(f.view.frame().packed().size(), 200u);
    EXPECT_FALSE(f.view.dirty());
    EXPECT_FALSE(f.view.wants_frame());
    // Nothing changed: no second render.
    EXPECT_FALSE(f.view.render(*f.renderer, f.now()));
    EXPECT_EQ(f.device.count("render pass"), 1u);
}

TEST(ShaderViewTest, WithBothReadBacksMappingARenderSkipsTheFrame) {
    ViewFixture f(make_layer(make_shader("fn s", false, 0, true)), 10, 10, 1);
    f.device.hold = true;
    EXPECT_FALSE(f.view.render(*f.renderer, f.now()));
    f.advance_ms(16);
    EXPECT_FALSE(f.view.render(*f.renderer, f.now()));
    EXPECT_TRUE(f.view.pending());
    f.advance_ms(16);
    EXPECT_FALSE(f.view.render(*f.renderer, f.now()));
    EXPECT_EQ(f.device.count("render pass"), 2u);
    // The GPU finishes: the next render shows the newer frame first, then renders again.
    f.device.release();
    f.advance_ms(16);
    EXPECT_TRUE(f.view.render(*f.renderer, f.now()));
    EXPECT_EQ(f.view.frame().number, 2u);
    EXPECT_EQ(f.device.count("render pass"), 3u);
}

TEST(ShaderViewTest, AFailedMappingLosesTheFrameAndFreesTheReadBack) {
    ViewFixture f(make_layer(make_shader("fn s")), 10, 10, 1);
    f.device.fail_maps = true;
    EXPECT_FALSE(f.view.render(*f.renderer, f.now()));
    EXPECT_FALSE(f.view.pending());
    EXPECT_EQ(f.view.frame().width, 0u);
}

TEST(ShaderViewTest, TheBuiltInBlockCarriesSizeTimeScaleProgressAndOverflow) {
    auto layer = make_layer(make_shader("fn s", false, 8, true), 2);
    layer->progress = 0.25f;
    layer->uniforms = {std::bit_cast<uint32_t>(1.5f), 7};
    ViewFixture f(layer, 20, 10, 1);
    f.advance_ms(1500);
    ASSERT_TRUE(f.view.render(*f.renderer, f.now()));
    auto block = built_in(f);
    ASSERT_EQ(block.size(), 32u);
    EXPECT_EQ(f32_at(block, 0), 20.0f);
    EXPECT_EQ(f32_at(block, 4), 10.0f);
    EXPECT_FLOAT_EQ(f32_at(block, 8), 1.5f);
    EXPECT_EQ(f32_at(block, 12), 1.0f);  // 24 pixels over 24 points
    EXPECT_EQ(f32_at(block, 16), 0.25f);
    EXPECT_EQ(f32_at(block, 20), 2.0f);
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 24, block.end()), std::vector<uint8_t>(8, 0));
    // The shader's own block: its words, little-endian.
    std::shared_ptr<FakeBuffer> own;
    for (auto& b : f.device.buffers)
        if (b->desc.label == "kiv shader uniforms" && b->desc.size == 8) own = b;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->contents, (std::vector<uint8_t>{0x00, 0x00, 0xc0, 0x3f, 7, 0, 0, 0}));
}

TEST(ShaderViewTest, BindingsFollowTheLayoutVariantAndAbsentPicturesGetThePlaceholder) {
    struct Case {
        bool pictures;
        uint32_t uniforms;
        std::string group;
    };
    const Case cases[] = {
        {false, 0, "bind group [0]"},
        {false, 16, "bind group [0,1]"},
        {true, 0, "bind group [0,2,3,4,5,6]"},
        {true, 16, "bind group [0,1,2,3,4,5,6]"},
    };
    for (const Case& c : cases) {
        ViewFixture f(make_layer(make_shader("fn s", c.pictures, c.uniforms)), 10, 10, 1);
        f.view.render(*f.renderer, f.now());
        EXPECT_EQ(f.device.count(c.group), 1u) << c.group;
    }
    ViewFixture f(make_layer(make_shader("fn p", true, 0)), 10, 10, 1);
    std::vector<uint8_t> pixels(4 * 4 * 2, 0x80);
    f.view.set_input(*f.renderer, 0, Pixels{pixels.data(), pixels.size(), 4, 2, 16});
    f.view.render(*f.renderer, f.now());
    auto& group =
        static_cast<FakeBindGroup&>(*std::get<gpu::RenderPass>(f.device.submissions.back()[0]).bind_group);
    ASSERT_EQ(group.desc.entries.size(), 6u);
    auto view_of = [&](size_t i) {
        return std::get<std::shared_ptr<gpu::TextureView>>(group.desc.entries[i].resource);
    };
    EXPECT_EQ(view_of(2), f.view.picture(0)->view);
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(view_of(i), f.renderer->placeholder());
    // The same inputs again: the bind group stays.
    f.view.set_input(*f.renderer, 0, Pixels{pixels.data(), pixels.size(), 4, 2, 16});
    f.view.render(*f.renderer, f.now());
    EXPECT_EQ(f.device.count("bind group ["), 1u);
    // A removed picture rebuilds it.
    f.view.set_input(*f.renderer, 0, std::nullopt);
    f.view.render(*f.renderer, f.now());
    EXPECT_EQ(f.device.count("bind group ["), 2u);
}

TEST(ShaderViewTest, PicturesThatDoNotFitAreRefusedAndRemoved) {
    struct Case {
        uint32_t width, height, bytes_per_row;
        size_t length;
        std::string warning;
    };
    const Case cases[] = {
        {10, 2, 39, 200, "a shader's sample_backdrop picture, 10 × 2: 39 bytes a row hold no 10 pixels"},
        {10, 2, 40, 79, "a shader's sample_backdrop picture, 10 × 2: 79 bytes hold no 80"},
        {300, 2, 1200, 2400,
         "a shader's sample_backdrop picture, 300 × 2: larger than the device's 256 pixels a side"},
        {4, 0xffffffffu, 16, 64,
         "a shader's sample_backdrop picture, 4 × 4294967295: larger than the device's 256 pixels a side"},
    };
    for (const Case& c : cases) {
        GpuFixture f(256);
        ShaderView view;
        view.set_layer(make_layer(make_shader("fn p", true)), f.now());
        std::vector<uint8_t> ok(64, 1);
        view.set_input(*f.renderer, 1, Pixels{ok.data(), ok.size(), 4, 4, 16});
        ASSERT_TRUE(view.picture(1));
        Capture log;
        std::vector<uint8_t> bytes(c.length, 0);
        view.set_input(*f.renderer, 1,
                       Pixels{bytes.data(), bytes.size(), c.width, c.height, c.bytes_per_row});
        EXPECT_EQ(log.messages(LOG_TARGET), std::vector<std::string>{c.warning});
        EXPECT_FALSE(view.picture(1));
    }
}

TEST(ShaderViewTest, AnimatedValuesSurviveALayerWithTheSameShaderAndSlots) {
    auto shader = make_shader("fn u", false, 20);
    auto layer = make_layer(shader);
    layer->uniforms = {0, 0, 0, 0, 0};
    layer->slots = {{0, Slot::F32}, {1, Slot::Rgb}};
    GpuFixture f;
    ShaderView view;
    view.set_layer(layer, f.now());
    view.set_slot(0, SlotValue::of_number(3));
    view.set_slot(1, SlotValue::of_color(0xff000080));
    EXPECT_EQ(view.uniforms()[0], std::bit_cast<uint32_t>(3.0f));
    EXPECT_EQ(view.uniforms()[1], std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(view.uniforms()[2], 0u);

    auto next = make_layer(shader);
    next->uniforms = {0, 0, 0, 0, std::bit_cast<uint32_t>(9.0f)};
    next->slots = layer->slots;
    view.set_layer(next, f.now());
    EXPECT_EQ(view.uniforms()[0], std::bit_cast<uint32_t>(3.0f));
    EXPECT_EQ(view.uniforms()[1], std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(view.uniforms()[4], std::bit_cast<uint32_t>(9.0f));  // beyond every slot: the new layer's

    auto other = make_layer(make_shader("fn other", false, 20));
    other->uniforms = {5, 5, 5, 5, 5};
    other->slots = layer->slots;
    view.set_layer(other, f.now());
    EXPECT_EQ(view.uniforms(), (std::vector<uint32_t>{5, 5, 5, 5, 5}));
}

TEST(ShaderViewTest, SlotWritesMarkDirtyOnlyOnChange) {
    auto layer = make_layer(make_shader("fn u", false, 4));
    layer->uniforms = {0};
    layer->slots = {{0, Slot::U32}, {kiv_core::shader::PROGRESS_SLOT, Slot::F32}};
    ViewFixture f(layer, 10, 10, 1);
    f.view.render(*f.renderer, f.now());
    f.view.set_slot(0, SlotValue::of_number(-4));  // clamped to 0: nothing changed
    EXPECT_FALSE(f.view.dirty());
    f.view.set_slot(0, SlotValue::of_number(4.7f));
    EXPECT_TRUE(f.view.dirty());
    EXPECT_EQ(f.view.uniforms()[0], 4u);
    f.view.render(*f.renderer, f.now());
    f.view.set_slot(1, SlotValue::of_number(0.5f));
    EXPECT_TRUE(f.view.dirty());
    f.view.render(*f.renderer, f.now());
    EXPECT_EQ(f32_at(built_in(f), 16), 0.5f);
    f.view.set_slot(1, SlotValue::of_number(0.5f));
    EXPECT_FALSE(f.view.dirty());
}

TEST(ShaderViewTest, APausedLayerStopsTheClockAndResumingContinues) {
    auto running = make_layer(make_shader("fn t", false, 0, true));
    auto paused = make_layer(running->shader);
    paused->paused = true;
    GpuFixture f;
    ShaderView view;
    view.set_layer(running, f.now());
    f.advance_ms(1000);
    view.set_layer(paused, f.now());
    f.advance_ms(5000);
    EXPECT_DOUBLE_EQ(view.clock(f.now()), 1.0);
    view.set_layer(running, f.now());
    f.advance_ms(250);
    EXPECT_DOUBLE_EQ(view.clock(f.now()), 1.25);
}

TEST(ShaderViewTest, TransitionProgressRunsOnTheClockAndEnds) {
    struct Case {
        bool reverse;
        uint64_t at_ms;
        float progress;
    };
    const Case cases[] = {{false, 0, 0.0f}, {false, 100, 0.25f}, {true, 100, 0.75f}, {false, 300, 0.75f}};
    for (const Case& c : cases) {
        ViewFixture f(make_layer(make_shader("fn x", true), 0, 2), 10, 10, 1);
        f.view.set_transition(f.now(), Duration::from_millis(400), c.reverse);
        f.advance_ms(c.at_ms);
        EXPECT_TRUE(f.view.replaces_children(f.now()));
        f.view.render(*f.renderer, f.now());
        EXPECT_FLOAT_EQ(f32_at(built_in(f), 16), c.progress);
    }
    ViewFixture f(make_layer(make_shader("fn x", true), 0, 2), 10, 10, 1);
    std::vector<uint8_t> px(16, 1);
    f.view.set_input(*f.renderer, 2, Pixels{px.data(), px.size(), 2, 2, 8});
    f.view.set_transition(f.now(), Duration::from_millis(400), false);
    f.advance_ms(400);
    EXPECT_FALSE(f.view.transitioning(f.now()));
    EXPECT_FALSE(f.view.transition_start());
    EXPECT_FALSE(f.view.picture(2));  // the start picture goes with the transition
    EXPECT_FALSE(f.view.replaces_children(f.now()));
}

TEST(ShaderViewTest, ReplacingChildrenFollowsTheDrawingMode) {
    for (uint8_t mode : {0, 1, 2, 3}) {
        ShaderView view;
        EXPECT_FALSE(view.replaces_children({}));
        view.set_layer(make_layer(make_shader("fn m"), 0, mode), {});
        EXPECT_EQ(view.replaces_children({}), mode == 1 || mode == 3) << int(mode);
    }
}

TEST(ShaderViewTest, AnEmptySizeRendersNothingAndEmptiesTheFrame) {
    ViewFixture f(make_layer(make_shader("fn e")), 10, 10, 1);
    ASSERT_TRUE(f.view.render(*f.renderer, f.now()));
    f.view.set_size(0, 10, 1);
    EXPECT_TRUE(f.view.render(*f.renderer, f.now()));
    EXPECT_TRUE(f.view.frame().pixels.empty());
    EXPECT_FALSE(f.view.dirty());
    EXPECT_EQ(f.device.count("render pass"), 1u);
}

TEST(ShaderViewTest, ARefusedShaderDrawsNothing) {
    ViewFixture f(make_layer(make_shader("refused")), 10, 10, 1);
    EXPECT_FALSE(f.view.render(*f.renderer, f.now()));
    EXPECT_FALSE(f.view.dirty());
    EXPECT_EQ(f.device.count("render pass"), 0u);
}

TEST(ShaderViewTest, ARenderedFrameCanFeedAnInputPicture) {
    ViewFixture f(make_layer(make_shader("fn c", true)), 10, 3, 1);
    EXPECT_FALSE(f.view.set_input_from_frame(*f.renderer, 2));
    ASSERT_TRUE(f.view.render(*f.renderer, f.now()));
    EXPECT_TRUE(f.view.set_input_from_frame(*f.renderer, 2));
    ASSERT_TRUE(f.view.picture(2));
    EXPECT_EQ(f.device.count("write texture 10x3 row 40"), 1u);  // repacked tightly from 256-byte rows
}

TEST(ShaderViewTest, SurfaceFramesShowTheNewestFinishedFrameOnly) {
    ViewFixture f(make_layer(make_shader("fn s", false, 0, true)), 10, 10, 1);
    f.device.surfaces = true;
    f.device.hold = true;
    for (int i = 0; i < 4; ++i) {
        f.view.render(*f.renderer, f.now());
        f.advance_ms(16);
    }
    ASSERT_TRUE(f.view.surfaces());
    EXPECT_EQ(f.view.surfaces()->slots().size(), 3u);
    EXPECT_EQ(f.device.count("render pass"), 3u);  // the fourth found no free slot
    EXPECT_TRUE(f.view.pending());
    f.device.release();
    EXPECT_TRUE(f.view.collect());
    EXPECT_EQ(f.view.surfaces()->slots()[*f.view.surfaces()->current()].number, 3u);
    EXPECT_FALSE(f.view.pending());
}

TEST(ShaderViewTest, AFinishedFrameOlderThanTheShownOneIsDiscarded) {
    GpuFixture f;
    f.device.surfaces = true;
    Surfaces s(4, 4);
    auto a = s.free(f.device);
    s.submitted(*a.slot, 1, *f.device.queue());
    auto b = s.free(f.device);
    s.submitted(*b.slot, 2, *f.device.queue());
    // Frame 2 finishes first and shows.
    f.device.work_done[1]();
    EXPECT_TRUE(s.collect());
    EXPECT_EQ(*s.current(), *b.slot);
    f.device.work_done[0]();
    EXPECT_FALSE(s.collect());
    EXPECT_EQ(*s.current(), *b.slot);
    EXPECT_EQ(s.slots()[*a.slot].state->load(), SLOT_FREE);
}

TEST(ShaderViewTest, WithoutALayerNothingIsWanted) {
    ShaderView view;
    EXPECT_FALSE(view.wants_frame());
    EXPECT_EQ(view.overflow(), 0.0f);
    view.set_layer(make_layer(make_shader("fn o"), 3), {});
    EXPECT_TRUE(view.wants_frame());
    EXPECT_EQ(view.overflow(), 3.0f);
    view.set_layer(nullptr, {});
    EXPECT_FALSE(view.wants_frame());
}

}  // namespace
}  // namespace kiv_engine::shader
