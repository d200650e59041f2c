// A script's images on the application stage. It shows images it made itself: it builds blobs of PNG
// bytes, names them with `URL.createObjectURL` and sets the URLs as image sources; the engine's image
// loader decodes the bytes the blobs carry and the window shows them. `Image` imported from "kiv"
// answers `getSize` and `prefetch` for an asset, an imported image with scale variants, a file in a
// granted folder and a picture on a web server on this machine, and refuses a missing file, a file
// outside the grants, a web address outside them and a source of the wrong kind with the module's
// messages. Image elements whose file names carry a density suffix show at their point size.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/image/loader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

// Two 16 by 16 PNGs of one colour each: green (#10a050) and red (#c83c28). The green one is shown
// from a blob of its own; the red one from a slice of a blob that holds both, one after the other.
constexpr std::string_view BLOB_IMAGE_BUNDLE = R"(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";

const green = new Uint8Array([137,80,78,71,13,10,26,10,0,0,0,13,73,72,68,82,0,0,0,16,0,0,0,16,8,2,0,0,0,144,145,104,54,
  0,0,0,22,73,68,65,84,120,218,99,16,88,16,64,18,98,24,213,48,170,97,248,106,0,0,217,249,0,16,132,39,250,21,0,0,0,0,
  73,69,78,68,174,66,96,130]);
const red = new Uint8Array([137,80,78,71,13,10,26,10,0,0,0,13,73,72,68,82,0,0,0,16,0,0,0,16,8,2,0,0,0,144,145,104,54,
  0,0,0,22,73,68,65,84,120,218,99,56,97,163,65,18,98,24,213,48,170,97,248,106,0,0,30,4,44,16,49,223,154,169,0,0,0,0,
  73,69,78,68,174,66,96,130]);

const both = new Blob([green, red]);
const greenUrl = URL.createObjectURL(new Blob([green], { type: "image/png" }));
const redUrl = URL.createObjectURL(both.slice(green.length, undefined, "image/png"));
// The URL stays valid after the blob objects are gone.
globalThis.urls = [greenUrl, redUrl];

function picture(url) {
  const img = element("image");
  prop(img, "style", { width: 120, height: 120, marginLeft: 20, marginTop: 20 });
  prop(img, "src", url);
  return img;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "row", backgroundColor: "#f0f0f4" });
  append(page, picture(greenUrl));
  append(page, picture(redUrl + "#shown"));
  return page;
}

mount(Page);
)";

uint32_t blob_image_rgb(const kiv_host::canvas::Image& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

TEST(ScriptBlobImages, ImagesMadeFromBlobUrlsShowTheirBytes) {
    StageOptions options;
    options.width = 300;
    options.height = 160;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(BLOB_IMAGE_BUNDLE);
    options.script = script;
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The blobs' bytes are decoded by the image loader's workers; their pictures come back to this
    // stage's loop.
    kiv_platform_macos::image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(stage.settle());
    auto shot = stage.screenshot();
    ASSERT_TRUE(stage.screenshot_to(::testing::TempDir() + "kiv_script_blob_images.png"));
    EXPECT_EQ(blob_image_rgb(*shot, 80, 80), 0x10a050u) << stage.listing();
    EXPECT_EQ(blob_image_rgb(*shot, 220, 80), 0xc83c28u) << stage.listing();
    EXPECT_EQ(blob_image_rgb(*shot, 290, 150), 0xf0f0f4u);
    EXPECT_EQ(blob_image_rgb(*shot, 10, 10), 0xf0f0f4u);
}

namespace fs = std::filesystem;
using kiv_host::testing::LoopbackServer;

// A PNG of one colour, `width` by `height` pixels, with a white square in its top left corner so
// that its orientation shows.
std::string image_module_png(int width, int height, kiv_host::canvas::Color color) {
    kiv_host::canvas::Image image(width, height);
    kiv_host::canvas::Canvas2D c(image);
    c.set_fill_color(color);
    c.fill_rect({0, 0, double(width), double(height)});
    c.set_fill_color({1, 1, 1, 1});
    c.fill_rect({0, 0, double(std::min(width, height)) / 4, double(std::min(width, height)) / 4});
    image.flush();
    auto png = *image.encode_png();
    return {png.begin(), png.end()};
}

// An application directory: a kiv.json, its assets, a folder the grants name and one they do not.
struct ImageAppDir {
    explicit ImageAppDir(const std::string& manifest) {
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() /
               ("kiv-stage-image-module-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        for (const char* sub : {"assets", "granted", "other"}) fs::create_directories(root / sub);
        std::ofstream(root / "kiv.json") << manifest;
        root = fs::canonical(root);
    }
    ~ImageAppDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void write(const fs::path& relative, const std::string& bytes) const {
        std::ofstream(root / relative, std::ios::binary) << bytes;
    }
    fs::path root;
};

// Calls `getSize` and `prefetch` for every [label, source] of `{sources}` and logs each outcome as
// one console line: a size as JSON, an answer that carries nothing (`prefetch`) as "nothing", an
// error by its name, code and message.
constexpr std::string_view IMAGE_MODULE_BUNDLE = R"(
import {{ element, insert, prop }} from "kiv:rt";
import {{ Image, mount }} from "kiv";

const sources = {sources};
const said = (label, promise) => promise.then(
  (value) => console.log(`${{label}} ok ${{value == null ? "nothing" : JSON.stringify(value)}}`),
  (e) => console.log(`${{label}} failed ${{e.name}} ${{e.code ?? "-"}} ${{e.message}}`));
console.log(`Image is a ${{typeof Image}} with getSize ${{typeof Image.getSize}} and prefetch ${{typeof Image.prefetch}}`);
for (const [label, src] of sources) {{
  said(`getSize ${{label}}`, Image.getSize(src));
  said(`prefetch ${{label}}`, Image.prefetch(src));
}}

mount(() => {{
  const t = element("text");
  prop(t, "style", {{ fontSize: 14, height: 20 }});
  insert(t, "measuring");
  return t;
}});
)";

// Turns the stage until the console has `lines` lines: each round lets the engine send its image
// questions, waits for the loader to answer them, and lets the answers reach the script.
std::vector<std::string> image_module_console(AppStage& stage, const kiv_core::log::Capture& log, size_t lines) {
    for (int round = 0; round < 20 && log.messages("js").size() < lines; ++round) {
        if (!stage.settle()) break;
        image::loader::Loader::shared().wait_idle();
    }
    EXPECT_TRUE(stage.settle());
    return log.messages("js");
}

TEST(ScriptImageModule, GetSizeAndPrefetchAnswerForWhatTheGrantsAllowAndRefuseTheRest) {
    LoopbackServer server;
    server.route("/remote.png", LoopbackServer::respond(200, {{"Content-Type", "image/png"}},
                                                        image_module_png(20, 10, {0.2, 0.5, 0.9, 1})));
    server.route("/broken.png", LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, "no picture here"));
    ImageAppDir dir(fmt::format(
        R"({{"capabilities": {{"fs": {{"read": ["${{pluginDir}}/granted"]}}, "network": {{"http": [{{"host": "127.0.0.1", "paths": ["/remote.png", "/broken.png"]}}]}}}}}})"));
    dir.write("assets/pic.png", image_module_png(48, 32, {0.9, 0.3, 0.1, 1}));
    dir.write("assets/pic@2x.png", image_module_png(96, 64, {0.9, 0.3, 0.1, 1}));
    dir.write("assets/tall@2x.png", image_module_png(30, 50, {0.1, 0.6, 0.3, 1}));
    dir.write("granted/photo.png", image_module_png(64, 40, {0.4, 0.4, 0.8, 1}));
    dir.write("other/secret.png", image_module_png(8, 8, {0, 0, 0, 1}));
    const std::string granted = (dir.root / "granted" / "photo.png").string();
    const std::string missing = (dir.root / "granted" / "missing.png").string();
    const std::string secret = (dir.root / "other" / "secret.png").string();
    const std::string remote = server.url("/remote.png");
    const std::string broken = server.url("/broken.png");
    const std::string elsewhere = server.url("/elsewhere.png");

    kiv_core::log::Capture log;
    StageOptions options;
    options.width = 300;
    options.height = 60;
    options.name = "Images";
    options.app_dir = dir.root;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    const std::string sources = fmt::format(
        R"([["asset", "asset:/pic.png"],
            ["asset with a density", "asset:/tall@2x.png"],
            ["imported", {{ url: "asset:/pic.png", scales: [1, 2] }}],
            ["imported with a size", {{ url: "asset:/pic.png", scales: [1, 2], size: {{ width: 120, height: 40 }} }}],
            ["granted file", "{0}"],
            ["granted file URL", "file://{0}"],
            ["web", "{1}"],
            ["missing file", "{2}"],
            ["ungranted file", "{3}"],
            ["ungranted web", "{4}"],
            ["not an image", "{5}"],
            ["number", 42]])",
        granted, remote, missing, secret, elsewhere, broken);
    script->bundle = fmt::format(fmt::runtime(IMAGE_MODULE_BUNDLE), fmt::arg("sources", sources));
    options.script = std::move(script);
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();

    const std::string file_advice =
        "is not granted: a local file is read under capabilities.fs.read in kiv.json: add a root that holds it "
        "(desktop apps)";
    const std::string web_advice = "is not granted: add `127.0.0.1` to capabilities.network in kiv.json";
    const auto both = [](const std::string& label, const std::string& size) {
        return std::vector<std::string>{"getSize " + label + " ok " + size, "prefetch " + label + " ok nothing"};
    };
    const auto refused = [](const std::string& label, const std::string& rest) {
        return std::vector<std::string>{"getSize " + label + " failed " + rest, "prefetch " + label + " failed " + rest};
    };
    std::vector<std::string> expected = {"Image is a function with getSize function and prefetch function"};
    for (const auto& lines : {
             both("asset", R"({"width":48,"height":32})"),
             // A file name's density makes no point size: only an imported image's variants do.
             both("asset with a density", R"({"width":30,"height":50})"),
             both("imported", R"({"width":48,"height":32})"),
             both("imported with a size", R"({"width":120,"height":40})"),
             both("granted file", R"({"width":64,"height":40})"),
             both("granted file URL", R"({"width":64,"height":40})"),
             both("web", R"({"width":20,"height":10})"),
             refused("missing file", "Error - " + missing + ": No such file or directory (os error 2)"),
             refused("ungranted file", "Error ERR_ACCESS_DENIED Image.getSize / prefetch of " + secret + " " + file_advice),
             refused("ungranted web", "Error ERR_ACCESS_DENIED Image.getSize / prefetch of " + elsewhere + " " + web_advice),
             refused("not an image", "Error - not an image ImageIO can read"),
         })
        expected.insert(expected.end(), lines.begin(), lines.end());
    expected.push_back("getSize number failed TypeError - Image.getSize: `src`: expected a URL or an imported image, got 42");
    expected.push_back("prefetch number failed TypeError - Image.prefetch: `src`: expected a URL or an imported image, got 42");

    const auto said = image_module_console(stage, log, expected.size());
    EXPECT_EQ(std::multiset<std::string>(said.begin(), said.end()),
              std::multiset<std::string>(expected.begin(), expected.end()))
        << stage.listing();
    // The refused web address never reached the server; the granted ones did.
    for (const auto& request : server.requests()) EXPECT_NE(request.target, "/elsewhere.png");
}

// Two image elements show the same 40 by 40 pixel picture without scaling it: the one whose file
// name says "@2x" shows it as 20 by 20 points, the other as 40 by 40.
constexpr std::string_view DENSITY_BUNDLE = R"(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";

function picture(src) {
  const img = element("image");
  prop(img, "style", { width: 60, height: 60, marginLeft: 10, marginTop: 10, objectFit: "none", backgroundColor: "#ffffff" });
  prop(img, "src", src);
  return img;
}

mount(() => {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "row", backgroundColor: "#e0e0e8" });
  append(page, picture("asset:/mark@2x.png"));
  append(page, picture("asset:/mark.png"));
  return page;
});
)";

uint32_t density_rgb(const kiv_host::canvas::Image& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

TEST(ScriptImageModule, AnImageWhoseFileNameCarriesADensityShowsAtItsPointSize) {
    ImageAppDir dir("{}");
    const std::string mark = image_module_png(40, 40, {204 / 255.0, 26 / 255.0, 51 / 255.0, 1});
    dir.write("assets/mark@2x.png", mark);
    dir.write("assets/mark.png", mark);
    StageOptions options;
    options.width = 150;
    options.height = 80;
    options.name = "Density";
    options.app_dir = dir.root;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(DENSITY_BUNDLE);
    options.script = std::move(script);
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.settle());
    image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(stage.settle());

    auto shot = stage.screenshot();
    ASSERT_TRUE(stage.screenshot_to(::testing::TempDir() + "kiv_script_image_density.png"));
    const auto match = kiv_host::testing::compare_to_reference(
        *shot, "kiv-platform-macos/tests/reference/script_image_density.png", {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;
    // The first box (10…70) holds the 20-point picture in its middle (30…50); the second (80…140)
    // the 40-point one (90…130).
    const double scale = double(shot->width()) / 150;
    const auto at = [&](double x, double y) { return density_rgb(*shot, int(x * scale), int(y * scale)); };
    EXPECT_EQ(at(45, 45), 0xcc1a33u) << stage.listing();
    EXPECT_EQ(at(25, 40), 0xffffffu) << "outside the 20 points: the box's own white";
    EXPECT_EQ(at(55, 40), 0xffffffu);
    EXPECT_EQ(at(125, 45), 0xcc1a33u);
    EXPECT_EQ(at(95, 45), 0xcc1a33u);
    EXPECT_EQ(at(85, 40), 0xffffffu);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
