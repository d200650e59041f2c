// A page's images as an application shows them: a PNG downloaded from a web server through the
// platform's URL session into the image disk cache in the user's cache directory, an SVG document
// drawn by a helper process, and an SVG document that keeps its renderer busy past its time, which
// fails as an image while the rest of the page shows.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/asset/image_src.h"
#include "kiv-core/image/cache.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/image/loader.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace fs = std::filesystem;
using kiv_core::element::SharedString;
using kiv_core::element::asset::ImageSrc;
using kiv_host::testing::LoopbackServer;

std::vector<std::string>& shown_images() {
    static std::vector<std::string> images;
    return images;
}

struct PicturesPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::PicturesPage";
    static builder::ElNode view(Props&, uint32_t) {
        std::vector<builder::ElNode> images;
        for (const std::string& uri : shown_images())
            images.push_back(builder::into_element(builder::Image(ImageSrc::from_uri(SharedString(uri))).w(60).h(60)));
        return builder::View().flex_row().gap(10).px(10).py(10).children(std::move(images));
    }
};

std::string picture_png() {
    kiv_host::canvas::Image image(30, 30);
    kiv_host::canvas::Canvas2D c(image);
    c.set_fill_color({0.1, 0.4, 0.9, 1});
    c.fill_rect({0, 0, 30, 30});
    c.set_fill_color({1, 0.8, 0, 1});
    c.fill_rect({10, 10, 10, 10});
    image.flush();
    auto png = *image.encode_png();
    return {png.begin(), png.end()};
}

const char* SHAPE_SVG =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 60 60' width='60'>"
    "<circle cx='30' cy='30' r='26' fill='#2a9d4b'/><rect x='18' y='18' width='24' height='24' fill='#ffffff'/></svg>";

// A turbulence of very many octaves over a large area: far more than the renderer's time.
const char* BUSY_SVG =
    "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='4000'><filter id='t' x='0' y='0' "
    "width='1' height='1'><feTurbulence baseFrequency='0.01' numOctaves='100000'/></filter>"
    "<rect width='4000' height='4000' filter='url(#t)'/></svg>";

struct CacheHome {
    CacheHome() {
        dir = fs::temp_directory_path() / ("kiv-stage-images-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const char* before = std::getenv("XDG_CACHE_HOME");
        if (before) saved = before;
        ::setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    }
    ~CacheHome() {
        if (saved) ::setenv("XDG_CACHE_HOME", saved->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
    std::optional<std::string> saved;
};

TEST(StageImages, AWebPictureAndAnSvgShowAndABusySvgFailsAsAnImage) {
    CacheHome home;
    LoopbackServer server;
    server.route("/picture.png",
                 LoopbackServer::respond(200, {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=600"}}, picture_png()));
    server.route("/shape.svg", LoopbackServer::respond(200, {{"Content-Type", "image/svg+xml"}}, SHAPE_SVG));
    server.route("/busy.svg", LoopbackServer::respond(200, {{"Content-Type", "image/svg+xml"}}, BUSY_SVG));
    shown_images() = {server.url("/picture.png"), server.url("/shape.svg"), server.url("/busy.svg")};

    kiv_core::log::Capture log;
    StageOptions options;
    options.width = 220;
    options.height = 80;
    options.options = [](app::AppOptions& o) { o.id = "com.example.pictures"; };
    AppStage stage(component::Root::of<PicturesPage>([] { return component::NoProps{}; }), options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(stage.settle());

    auto shot = stage.screenshot();
    auto match = kiv_host::testing::compare_to_reference(*shot, "kiv-platform-macos/tests/reference/stage_images.png",
                                                         {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;

    // The busy document failed with the renderer's message, and nothing else did.
    std::vector<std::string> failed;
    for (const auto& line : log.lines())
        if (line.message.starts_with("image failed: ")) failed.push_back(line.message);
    EXPECT_EQ(failed, std::vector<std::string>{"image failed: drawing the SVG took longer than 2000 ms"});

    // The downloaded images went into the application's cache directory, readable by the user alone.
    const fs::path cache = home.dir / "com.example.pictures" / "images";
    struct stat st {};
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto disk = kiv_core::image::cache::DiskCache::open(cache, 268'435'456);
    ASSERT_TRUE(disk);
    EXPECT_TRUE(fs::is_regular_file(disk->path(server.url("/picture.png"))));
    EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
