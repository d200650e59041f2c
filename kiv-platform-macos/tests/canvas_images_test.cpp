#include "canvas_support.h"
#include "image_support.h"
#include "surface_support.h"

#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/image/fetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// Inside its own namespace: these files are compiled in unity batches with the other tests.
namespace kiv_test::canvas_ops::image_tests {

namespace fs = std::filesystem;
namespace hc = kiv_host::canvas;
namespace image = kiv_platform_macos::image;
namespace loader = kiv_platform_macos::image::loader;
namespace item = kiv_core::mount::item;
using kiv_platform_macos::testing::TestSurface;

namespace {

std::vector<uint8_t> green_png() {
    hc::Image pixels(4, 4);
    pixels.fill(0xff00c000u);
    return *pixels.encode_png();
}

// Asset files for one test, removed afterwards.
struct Assets {
    fs::path dir = fs::temp_directory_path() / ("kiv-canvas-images-" + std::to_string(::getpid()));
    Assets() {
        fs::create_directories(dir);
        const auto png = green_png();
        std::ofstream(dir / "dot.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    }
    ~Assets() { fs::remove_all(dir); }
};

std::shared_ptr<TestSurface> surface_with(const Assets& assets) {
    auto s = TestSurface::make(200, 100);
    s->images.context.asset_base = image::loader::asset_base(image::AssetBase::directory(assets.dir));
    // Reads still running when a test ends post to its run loop: the surface waits for them first.
    return std::shared_ptr<TestSurface>(s.get(), [s](TestSurface*) mutable {
        loader::Loader::shared().wait_idle();
        s.reset();
    });
}

void mount_canvas(TestSurface& s, uint32_t id, std::shared_ptr<const cc::Drawing> d) {
    kiv_core::mount::MountBatch batch;
    batch.items.push_back(item::Create{id, uint8_t(kiv_platform_macos::view::ViewKind::Canvas), kiv_core::ops::Tag::Canvas});
    batch.items.push_back(item::Insert{std::nullopt, 1, id});
    item::Frame frame;
    frame.id = id;
    frame.width = 40, frame.height = 40;
    batch.items.push_back(frame);
    batch.items.push_back(item::Drawing{std::move(d), id});
    s.apply(batch);
}

void settle(TestSurface& s) {
    loader::Loader::shared().wait_idle();
    s.host.loop().drain();
}

}  // namespace

TEST(CanvasImages, ADrawImageInARunningSurfaceShowsTheFetchedAsset) {
    loader::Images::shared().clear();
    Assets assets;
    auto s = surface_with(assets);
    mount_canvas(*s, 5, drawing({draw_image("asset:/dot.png", n(0), n(0), n(10), n(10))}));
    auto v = s->view(5);
    ASSERT_TRUE(v && v->state().parts().canvas);
    EXPECT_EQ(v->state().parts().canvas->images.at("asset:/dot.png"), nullptr);
    settle(*s);
    const auto& shown = v->state().parts().canvas->images.at("asset:/dot.png");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width(), 4);
    EXPECT_TRUE(v->state().parts().canvas->loads.empty());

    // Drawn into the canvas's pixels at the operation's place.
    hc::Image out(40, 40);
    hc::Canvas2D c(out);
    kiv_platform_macos::canvas::draw(c, *v, {0, 0, 40, 40}, {}, kiv_platform_macos::canvas::Pass::Main, 40, 40, 1);
    out.flush();
    EXPECT_EQ(out.pixel(5, 5), 0xff00c000u);
    EXPECT_EQ(out.pixel(20, 20), 0u);
}

TEST(CanvasImages, AMissingAssetLeavesTheImageBlank) {
    loader::Images::shared().clear();
    Assets assets;
    auto s = surface_with(assets);
    mount_canvas(*s, 5, drawing({draw_image("asset:/missing.png", n(0), n(0))}));
    settle(*s);
    auto v = s->view(5);
    EXPECT_EQ(v->state().parts().canvas->images.at("asset:/missing.png"), nullptr);
    EXPECT_TRUE(v->state().parts().canvas->loads.empty());
}

TEST(CanvasImages, ADroppedSourceOrViewCancelsItsLoadAndGetsNoCompletion) {
    loader::Images::shared().clear();
    kiv_host::testing::LoopbackServer server;
    const auto png = green_png();
    for (const char* route : {"/a.png", "/b.png"}) {
        // The picture is the handler's own: its thread may still answer after the test body has ended.
        server.route(route, [png, route](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
            reply.wait(route);
            reply.head(200);
            reply.write(std::string(png.begin(), png.end()));
        });
    }
    Assets assets;
    auto s = surface_with(assets);
    const std::string a = server.url("/a.png"), b = server.url("/b.png");
    mount_canvas(*s, 5, drawing({draw_image(a.c_str(), n(0), n(0)), draw_image(b.c_str(), n(0), n(0))}));
    auto v = s->view(5);
    EXPECT_EQ(v->state().parts().canvas->loads.size(), 2u);
    EXPECT_EQ(image::waiting_count(), 2u);

    // A new drawing without `a` cancels its load.
    kiv_core::mount::MountBatch redraw;
    redraw.items.push_back(item::Drawing{drawing({draw_image(b.c_str(), n(0), n(0))}), 5});
    s->apply(redraw);
    EXPECT_EQ(v->state().parts().canvas->loads.size(), 1u);
    EXPECT_EQ(image::waiting_count(), 1u);

    // Deleting the view cancels the rest: nothing arrives for it.
    std::weak_ptr<kiv_platform_macos::view::KivView> gone = v;
    v.reset();
    kiv_core::mount::MountBatch removal;
    removal.items.push_back(item::Remove{5});
    removal.items.push_back(item::Delete{5});
    s->apply(removal);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(image::waiting_count(), 0u);
    server.open("/a.png");
    server.open("/b.png");
    settle(*s);
    EXPECT_EQ(image::waiting_count(), 0u);
}

}  // namespace kiv_test::canvas_ops::image_tests
