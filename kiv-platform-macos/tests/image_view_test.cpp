#include "kiv-platform-macos/image/image_view.h"

#include "image_support.h"
#include "surface_support.h"

#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-platform-macos/decor/decor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace image = kiv_platform_macos::image;
namespace loader = kiv_platform_macos::image::loader;
namespace item = kiv_core::mount::item;
namespace canvas = kiv_host::canvas;
namespace fs = std::filesystem;
using kiv_core::ops::EventKind;
using kiv_core::ops::ImageSource;
using kiv_platform_macos::testing::TestSurface;
using namespace kiv_platform_macos::testing::png;

namespace {

// A directory of asset files for one test, removed afterwards.
class AssetDir {
public:
    AssetDir() : m_dir(fs::temp_directory_path() / ("kiv-image-view-" + std::to_string(::getpid()) + "-" +
                                                   std::to_string(counter()++))) {
        fs::create_directories(m_dir);
    }
    ~AssetDir() { fs::remove_all(m_dir); }
    void write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(m_dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    const fs::path& dir() const { return m_dir; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    fs::path m_dir;
};

// A 40×20 picture: a blue field with a red square at its left end, so that cuts and stretches show.
Bytes field_png() {
    canvas::Image pixels(40, 20);
    canvas::Canvas2D c(pixels);
    c.set_fill_color({0.2, 0.4, 0.9, 1});
    c.fill_rect({0, 0, 40, 20});
    c.set_fill_color({0.9, 0.2, 0.2, 1});
    c.fill_rect({0, 0, 20, 20});
    pixels.flush();
    return *pixels.encode_png();
}

kiv_core::mount::EventSet image_events() {
    kiv_core::mount::EventSet set;
    for (auto kind : {EventKind::LoadStart, EventKind::Load, EventKind::Error, EventKind::LoadEnd, EventKind::Progress})
        set.set(kind, true);
    return set;
}

// Mounts image node `id` at (x, y, w, h) in the root, listening to the load events.
void mount_image(TestSurface& s, uint32_t id, float x, float y, float w, float h, ImageSource source,
                 uint8_t fit = 0, std::optional<float> fade = std::nullopt) {
    kiv_core::mount::MountBatch batch;
    batch.items.push_back(item::Create{id, 2, kiv_core::ops::Tag::Image});
    batch.items.push_back(item::Insert{std::nullopt, 1, id});
    batch.items.push_back(item::Listeners{image_events(), id});
    item::Frame frame;
    frame.id = id;
    frame.x = x, frame.y = y, frame.width = w, frame.height = h;
    batch.items.push_back(frame);
    item::Image props;
    props.id = id;
    props.source = std::move(source);
    props.object_fit = fit;
    props.fade_duration = fade;
    batch.items.push_back(props);
    s.apply(batch);
}

size_t count(const TestSurface& s, uint32_t node, EventKind kind) {
    return size_t(std::count(s.events.begin(), s.events.end(), std::pair{node, kind}));
}

// Runs the main loop until `node` has ended `loads` loads.
void run_until_loaded(TestSurface& s, uint32_t node, size_t loads = 1) {
    s.on_event = [&] {
        if (count(s, node, EventKind::LoadEnd) >= loads) s.host.loop().stop();
    };
    if (count(s, node, EventKind::LoadEnd) < loads) s.host.loop().run();
    s.on_event = nullptr;
}

std::shared_ptr<TestSurface> surface_with(const AssetDir& assets, double w = 300, double h = 80) {
    auto s = TestSurface::make(w, h);
    s->images.context.asset_base = loader::asset_base(image::AssetBase::directory(assets.dir()));
    // Reads still running when a test ends post to its run loop: the surface waits for them first.
    return std::shared_ptr<TestSurface>(s.get(), [s](TestSurface*) mutable {
        loader::Loader::shared().wait_idle();
        s.reset();
    });
}

std::string message_of(const TestSurface& s, std::vector<std::pair<uint32_t, EventKind>>::const_iterator event) {
    const auto* m = s.payloads[size_t(event - s.events.begin())].get_if<kiv_core::ops::payload::Message>();
    return m ? m->message : std::string("(no message)");
}

const canvas::ImageRef& shown(TestSurface& s, uint32_t node) {
    return kiv_platform_macos::decor::decor_of(*s.view(node)).contents->contents();
}

}  // namespace

TEST(ImageView, EveryObjectFitShowsTheLoadedPictureAsReferenced) {
    loader::Images::shared().clear();
    AssetDir assets;
    assets.write("field.png", field_png());
    // Boxes narrower than the picture, so that none crops it and scale-down shrinks it.
    auto s = surface_with(assets, 240, 60);
    s->root->state().style.edit().background_color = kiv_core::style::Color::rgba(255, 255, 255, 255);
    s->root->restyle();
    for (uint8_t fit = 0; fit < 5; ++fit) {  // cover, contain, fill, none, scale-down
        const uint32_t id = 20 + fit;
        mount_image(*s, id, 10.0f + fit * 46, 10, 30, 40, ImageSource::of("asset:/field.png"), fit);
        s->view(id)->state().style.edit().background_color = kiv_core::style::Color::rgba(220, 220, 220, 255);
        s->view(id)->restyle();
    }
    for (uint32_t id = 20; id < 25; ++id) {
        run_until_loaded(*s, id);
        EXPECT_EQ(count(*s, id, EventKind::Error), 0u);
    }
    auto m = kiv_host::testing::compare_to_reference(*s->image(), "kiv-platform-macos/tests/reference/image_views_fit.png");
    EXPECT_TRUE(m) << m.message;
}

TEST(ImageView, AnAnimatedPngStepsItsFramesOnTheSurfacesFrames) {
    loader::Images::shared().clear();
    AssetDir assets;
    // Red for 0.1 s, green for 0.2 s, blue for 0.1 s.
    assets.write("anim.png", apng_of(4, 4,
                                     {{raw(4, 4, 255, 0, 0), 0, 0, 1, 10},
                                      {raw(4, 4, 0, 255, 0), 0, 0, 2, 10},
                                      {raw(4, 4, 0, 0, 255), 0, 0, 1, 10}}));
    auto s = surface_with(assets);
    mount_image(*s, 5, 0, 0, 20, 20, ImageSource::of("asset:/anim.png"));
    run_until_loaded(*s, 5);
    auto st = s->view(5)->state().parts().image;
    ASSERT_TRUE(st && st->picture);
    ASSERT_EQ(st->picture->frame_count(), 3u);
    const auto& frames = *st->picture->frames;
    EXPECT_EQ(shown(*s, 5), frames[0]);

    struct Step {
        uint64_t ms;
        size_t frame;
    };
    // 0.15 s after the start green shows, at 0.35 blue, at 0.45 red again (the round lasts 0.4 s), at 0.6 green.
    for (const Step& step : {Step{150, 1}, Step{200, 2}, Step{100, 0}, Step{150, 1}}) {
        s->advance(step.ms);
        s->tick();
        EXPECT_EQ(shown(*s, 5), frames[step.frame]) << "after " << step.ms << " ms more";
    }
    // Another source in its place ends the animation.
    item::Image props;
    props.id = 5;
    props.source = ImageSource::of("asset:/none.png");
    kiv_core::mount::MountBatch batch;
    batch.items.push_back(props);
    s->apply(batch);
    EXPECT_EQ(s->tick(), 0u);
    run_until_loaded(*s, 5, 2);
}

TEST(ImageView, PicturesArriveOnTheMainThreadAndReportTheirNaturalSize) {
    loader::Images::shared().clear();
    AssetDir assets;
    assets.write("field@2x.png", field_png());
    auto s = surface_with(assets);
    mount_image(*s, 7, 0, 0, 30, 30, ImageSource::of("asset:/field@2x.png"), 1, 300.0f);
    EXPECT_EQ(count(*s, 7, EventKind::LoadStart), 1u);
    run_until_loaded(*s, 7);
    ASSERT_EQ(count(*s, 7, EventKind::Load), 1u);
    auto load = std::find(s->events.begin(), s->events.end(), std::pair{7u, EventKind::Load});
    const auto& payload = s->payloads[size_t(load - s->events.begin())];
    EXPECT_EQ(*payload.field("width")->as_number(), 40);
    EXPECT_EQ(*payload.field("height")->as_number(), 20);
    // The pixel-ratio suffix makes 40×20 pixels 20×10 points.
    auto& d = kiv_platform_macos::decor::decor_of(*s->view(7));
    EXPECT_EQ(std::pair(d.picture_width, d.picture_height), std::pair(20.0f, 10.0f));

    // A second view of the same source finds the picture in memory: no load start, no fade.
    mount_image(*s, 8, 40, 0, 30, 30, ImageSource::of("asset:/field@2x.png"), 1, 300.0f);
    EXPECT_EQ(count(*s, 8, EventKind::LoadStart), 0u);
    EXPECT_EQ(count(*s, 8, EventKind::Load), 1u);
    EXPECT_EQ(count(*s, 8, EventKind::LoadEnd), 1u);

    // Delivery from the loader's threads happens on the main thread.
    std::thread::id delivered;
    loader::Images::shared().clear();
    auto kept = image::fetch(*s, ImageSource::of("asset:/field@2x.png"), loader::Want{10, 10, 1, 0}, false, {}, 2,
                             nullptr, [&](image::PictureResult r) {
                                 EXPECT_TRUE(r);
                                 delivered = std::this_thread::get_id();
                                 s->host.loop().stop();
                             });
    ASSERT_TRUE(kept);
    s->host.loop().run();
    EXPECT_EQ(delivered, std::this_thread::get_id());
    EXPECT_EQ(image::waiting_count(), 0u);
}

TEST(ImageView, FailuresReportTheirErrorAndUnplaceableSourcesFailAtOnce) {
    AssetDir assets;
    auto s = surface_with(assets);
    mount_image(*s, 9, 0, 0, 20, 20, ImageSource::of("ftp://example.com/x.png"));
    // Failing to place the source answers inside the fetch, before a load would start.
    ASSERT_EQ(count(*s, 9, EventKind::Error), 1u);
    EXPECT_EQ(count(*s, 9, EventKind::LoadStart), 0u);
    auto error = std::find(s->events.begin(), s->events.end(), std::pair{9u, EventKind::Error});
    EXPECT_EQ(message_of(*s, error), "unsupported image source `ftp://example.com/x.png`");

    // A file whose header declares more pixels than allowed is refused with the decoder's error.
    Bytes huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(huge, "IHDR", ihdr_of(20000, 20000));
    chunk(huge, "IEND", {});
    assets.write("huge.png", huge);
    mount_image(*s, 10, 0, 0, 20, 20, ImageSource::of("asset:/huge.png"));
    run_until_loaded(*s, 10);
    error = std::find(s->events.begin(), s->events.end(), std::pair{10u, EventKind::Error});
    ASSERT_NE(error, s->events.end());
    EXPECT_EQ(message_of(*s, error).substr(0, 22), "the image is too large");
}

TEST(ImageView, ADroppedLoadNeverCompletes) {
    loader::Images::shared().clear();
    kiv_host::testing::LoopbackServer server;
    const Bytes png = field_png();
    server.route("/held.png", [&](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.wait("go");
        reply.head(200);
        reply.write(std::string(png.begin(), png.end()));
    });
    AssetDir assets;
    auto s = surface_with(assets);
    bool called = false;
    size_t progress = 0;
    {
        auto load = image::fetch(*s, ImageSource::of(server.url("/held.png")), loader::Want{10, 10, 1, 0}, false, {},
                                 2, [&](uint64_t, uint64_t) { ++progress; }, [&](image::PictureResult) { called = true; });
        ASSERT_TRUE(load);
        EXPECT_EQ(image::waiting_count(), 1u);
        EXPECT_EQ(image::progress_count(), 1u);
    }
    EXPECT_EQ(image::waiting_count(), 0u);
    EXPECT_EQ(image::progress_count(), 0u);
    server.open("go");
    // The read finishes, but nothing of it reaches the main thread's loop any more.
    loader::Loader::shared().wait_idle();
    EXPECT_EQ(s->host.loop().pending(), 0u);
    s->host.loop().drain();
    EXPECT_FALSE(called);
    EXPECT_EQ(progress, 0u);
}

// An image-size question still being read when its surface ends: the surface's image context goes
// first, and with it every way back to the run loop, so the late answer posts nothing; and a run loop
// that is gone altogether is never reached.
TEST(ImageView, AnAnswerFinishingAfterItsSurfaceEndedReachesNoRunLoop) {
    loader::Images::shared().clear();
    kiv_host::testing::LoopbackServer server;
    const Bytes png = field_png();
    for (const char* gate : {"first", "second"})
        server.route(std::string("/") + gate + ".png",
                     [&, gate = std::string(gate)](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
                         reply.wait(gate);
                         reply.head(200);
                         reply.write(std::string(png.begin(), png.end()));
                     });
    const auto ask = [&](TestSurface& s, uint32_t id, const char* gate) {
        kiv_core::mount::MountBatch batch;
        batch.items.push_back(
            item::Command{kiv_core::ops::command::ImageInfo{id, server.url(std::string("/") + gate + ".png")}, 1});
        s.apply(batch);
    };
    {
        auto s = TestSurface::make(100, 100);
        auto context = loader::images_for(kiv_engine::driver::EngineConfig{});
        s->images = *context;
        ask(*s, 1, "first");
        context.reset();
        server.open("first");
        loader::Loader::shared().wait_idle();
        EXPECT_EQ(s->host.loop().pending(), 0u);
        EXPECT_TRUE(s->events.empty());
        // Nothing is left waiting for it either.
        EXPECT_EQ(image::waiting_count(), 0u);
    }
    {
        auto s = TestSurface::make(100, 100);
        auto context = loader::images_for(kiv_engine::driver::EngineConfig{});
        s->images = *context;
        ask(*s, 2, "second");
        context.reset();
        s.reset();
    }
    server.open("second");
    loader::Loader::shared().wait_idle();
    EXPECT_EQ(image::waiting_count(), 0u);
}

TEST(ImageView, ABlurredLookFiltersTheDecodedPictureOnceAndThenComesFromMemory) {
    loader::Images::shared().clear();
    image::clear_variants();
    AssetDir assets;
    assets.write("field.png", field_png());
    auto s = surface_with(assets);
    const auto source = ImageSource::of("asset:/field.png");
    const loader::Want want{40, 20, 1, 0};
    auto fetch_now = [&](image::Look look) {
        std::optional<image::PictureResult> got;
        auto load = image::fetch(*s, source, want, false, look, 2, nullptr, [&](image::PictureResult r) {
            got = std::move(r);
            s->host.loop().stop();
        });
        const bool sync = got.has_value();
        if (!got) s->host.loop().run();
        return std::pair{sync, std::move(*got)};
    };
    auto [plain_sync, plain] = fetch_now({});
    EXPECT_FALSE(plain_sync);
    auto [again_sync, again] = fetch_now({});
    EXPECT_TRUE(again_sync);
    image::Look blurred{3, std::nullopt};
    auto [blur_sync, blur] = fetch_now(blurred);
    EXPECT_TRUE(blur_sync == false);
    ASSERT_TRUE(blur);
    EXPECT_NE(blur->first.first(), plain->first.first());
    auto [blur_again_sync, blur_again] = fetch_now(blurred);
    EXPECT_TRUE(blur_again_sync);
    EXPECT_EQ(blur_again->first.first(), blur->first.first());
}

TEST(ImageView, WantedSizesStepByTheSquareRootOfTwo) {
    const auto pixels = image::Natural::pixels(1000, 500);
    struct Case {
        loader::Want want;
        uint32_t longest;
    };
    for (const Case& c : {Case{{100, 50, 1, 0}, 128u},                    // 100 px wanted: the next step, 128
                          Case{{100, 50, 2, 0}, 256u},                    // 200 px: 256
                          Case{{10000, 5000, 1, 0}, 1000u},               // never beyond the natural size
                          Case{{0, 0, 2, 3}, 1000u}}) {                   // the natural size
        EXPECT_EQ(c.want.longest(loader::core_natural(pixels), std::nullopt, 1), c.longest);
    }
    const loader::Want natural_size{0, 0, 2, 3};
    EXPECT_EQ(natural_size.longest(loader::core_natural(image::Natural::svg(10.4f, 20.6f)), std::nullopt, 1), 45u);
    EXPECT_EQ(kiv_core::image::loader::density("asset:/dir/icon@2x.png"), 2.0f);
    EXPECT_EQ(kiv_core::image::loader::density("asset:/dir/icon@1.5x.png?x=1"), 1.5f);
    EXPECT_EQ(kiv_core::image::loader::density("asset:/dir/icon.png"), 1.0f);
}

namespace {

void set_props(TestSurface& s, uint32_t id, std::optional<ImageSource> source,
               std::optional<ImageSource> placeholder = std::nullopt) {
    item::Image props;
    props.id = id;
    props.source = std::move(source);
    props.placeholder = std::move(placeholder);
    kiv_core::mount::MountBatch batch;
    batch.items.push_back(props);
    s.apply(batch);
}

void set_frame(TestSurface& s, uint32_t id, float w, float h) {
    item::Frame frame;
    frame.id = id;
    frame.width = w, frame.height = h;
    kiv_core::mount::MountBatch batch;
    batch.items.push_back(frame);
    s.apply(batch);
}

// Lets every read finish and delivers what it posted.
void settle(TestSurface& s) {
    loader::Loader::shared().wait_idle();
    s.host.loop().drain();
}

// Runs the main loop until `done` holds, looking after every task.
void run_until(TestSurface& s, const std::function<bool()>& done) {
    std::function<void()> check = [&] {
        if (done())
            s.host.loop().stop();
        else
            s.host.loop().post(check);
    };
    s.host.loop().post(check);
    s.host.loop().run();
}

kiv_host::testing::Handler held(const Bytes& png, std::string gate) {
    return [png, gate](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        if (!reply.wait(gate)) return;
        reply.head(200, {{"Content-Length", std::to_string(png.size())}});
        reply.write(std::string(png.begin(), png.end()));
    };
}

}  // namespace

TEST(ImageView, TheSameSourceAgainKeepsThePictureWithoutLoading) {
    loader::Images::shared().clear();
    AssetDir assets;
    assets.write("field.png", field_png());
    auto s = surface_with(assets);
    mount_image(*s, 11, 0, 0, 20, 20, ImageSource::of("asset:/field.png"));
    run_until_loaded(*s, 11);
    auto st = s->view(11)->state().parts().image;
    const auto picture = st->picture->frames;
    const auto generation = st->generation;
    // The same URI with another explicit size counts as the same source.
    auto sized = ImageSource::of("asset:/field.png");
    sized.size = kiv_core::geometry::Size<kiv_core::geometry::Points>{kiv_core::geometry::Points(5),
                                                                       kiv_core::geometry::Points(5)};
    set_props(*s, 11, sized);
    settle(*s);
    EXPECT_EQ(st->generation, generation);
    EXPECT_EQ(st->picture->frames, picture);
    EXPECT_EQ(st->source->size, std::nullopt);
    EXPECT_EQ(count(*s, 11, EventKind::Load), 1u);
}

TEST(ImageView, ANewSourceDropsTheRunningLoadAndItsLateResult) {
    loader::Images::shared().clear();
    kiv_host::testing::LoopbackServer server;
    server.route("/slow.png", held(field_png(), "go"));
    AssetDir assets;
    assets.write("field.png", field_png());
    auto s = surface_with(assets);
    mount_image(*s, 12, 0, 0, 20, 20, ImageSource::of(server.url("/slow.png")));
    EXPECT_EQ(count(*s, 12, EventKind::LoadStart), 1u);
    set_props(*s, 12, ImageSource::of("asset:/field.png"));
    run_until_loaded(*s, 12);
    auto st = s->view(12)->state().parts().image;
    const auto shown_frames = st->picture->frames;
    server.open("go");
    settle(*s);
    EXPECT_EQ(count(*s, 12, EventKind::Load), 1u);
    EXPECT_EQ(count(*s, 12, EventKind::LoadEnd), 1u);
    EXPECT_EQ(st->picture->frames, shown_frames);
    EXPECT_EQ(kiv_platform_macos::decor::decor_of(*s->view(12)).picture->frames, shown_frames);
}

TEST(ImageView, APlaceholderShowsUntilTheMainPictureReplacesIt) {
    loader::Images::shared().clear();
    kiv_host::testing::LoopbackServer server;
    server.route("/main.png", held(field_png(), "go"));
    AssetDir assets;
    assets.write("small.png", apng_of(2, 2, {{raw(2, 2, 0, 255, 0)}}));
    auto s = surface_with(assets);
    mount_image(*s, 13, 0, 0, 20, 20, ImageSource::of(server.url("/main.png")));
    set_props(*s, 13, ImageSource::of(server.url("/main.png")), ImageSource::of("asset:/small.png"));
    auto st = s->view(13)->state().parts().image;
    auto& d = kiv_platform_macos::decor::decor_of(*s->view(13));
    run_until(*s, [&] { return d.picture.has_value(); });
    EXPECT_EQ(d.picture->natural, image::Natural::pixels(2, 2));
    EXPECT_FALSE(st->picture);
    EXPECT_TRUE(st->placeholder_lease);

    server.open("go");
    run_until_loaded(*s, 13);
    ASSERT_TRUE(st->picture);
    EXPECT_EQ(d.picture->natural, image::Natural::pixels(40, 20));
    EXPECT_FALSE(st->placeholder_lease);
    EXPECT_FALSE(st->placeholder_load);
}

TEST(ImageView, GrowingFetchesASharperPictureAndShrinkingNever) {
    loader::Images::shared().clear();
    AssetDir assets;
    canvas::Image big(400, 200);
    big.flush();
    assets.write("big.png", *big.encode_png());
    auto s = surface_with(assets);
    mount_image(*s, 14, 0, 0, 10, 5, ImageSource::of("asset:/big.png"));
    run_until_loaded(*s, 14);
    auto st = s->view(14)->state().parts().image;
    auto longest = [&] { return std::max(st->picture->first()->width(), st->picture->first()->height()); };
    const int small = longest();
    EXPECT_LT(small, 40);
    set_frame(*s, 14, 100, 50);
    settle(*s);
    const int grown = longest();
    EXPECT_GT(grown, small);
    EXPECT_EQ(count(*s, 14, EventKind::Load), 1u);
    set_frame(*s, 14, 10, 5);
    settle(*s);
    EXPECT_EQ(longest(), grown);
}

TEST(ImageView, ImageInfoAnswersTheNaturalSizeOrTheError) {
    loader::Images::shared().clear();
    AssetDir assets;
    assets.write("field.png", field_png());
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='10.4' height='20.6'><rect width='5' height='5'/></svg>";
    assets.write("shape.svg", Bytes(svg.begin(), svg.end()));
    auto s = surface_with(assets);
    struct Case {
        std::string uri;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"asset:/field.png", "40x20"},
        {"asset:/shape.svg", "10x21"},
        {"asset:/missing.png", "error"},
        {"gopher://x", "error"},
    };
    uint32_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        s->events.clear();
        s->payloads.clear();
        kiv_core::mount::MountBatch batch;
        batch.items.push_back(item::Command{kiv_core::ops::command::ImageInfo{++id, c.uri}, 1});
        s->on_event = [&] { s->host.loop().stop(); };
        s->apply(batch);
        if (s->events.empty()) s->host.loop().run();
        s->on_event = nullptr;
        ASSERT_EQ(s->events.size(), 1u);
        EXPECT_EQ(s->events[0], std::pair(1u, EventKind::ImageInfo));
        const auto& p = s->payloads[0];
        EXPECT_EQ(*p.field("id")->as_number(), id);
        const std::string answer = p.field("error") ? "error"
                                                    : fmt::format("{}x{}", *p.field("width")->as_number(),
                                                                  *p.field("height")->as_number());
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(ImageView, ANewFilterLoadsAgainWithItsLookWhileTheOldPictureStays) {
    loader::Images::shared().clear();
    image::clear_variants();
    AssetDir assets;
    assets.write("field.png", field_png());
    auto s = surface_with(assets);
    mount_image(*s, 15, 0, 0, 40, 20, ImageSource::of("asset:/field.png"));
    run_until_loaded(*s, 15);
    auto st = s->view(15)->state().parts().image;
    const auto plain = st->picture->frames;
    const auto generation = st->generation;

    auto style = std::make_shared<kiv_core::style::ViewStyle>();
    auto effects = std::make_shared<kiv_core::effects::Effects>();
    effects->filters.push_back({kiv_core::effects::FilterKind::Blur, 2});
    style->effects = effects;
    kiv_core::mount::MountBatch batch;
    batch.items.push_back(item::ViewStyle{style, 15});
    s->apply(batch);
    EXPECT_EQ(st->generation, generation + 1);
    EXPECT_EQ(st->picture->frames, plain);  // shown until the filtered picture comes
    run_until_loaded(*s, 15, 2);
    ASSERT_TRUE(st->picture);
    EXPECT_NE(st->picture->frames, plain);
    EXPECT_EQ(image::want(*s->view(15)).second.blur, 2.0 * s->view(15)->backing_scale());
}
