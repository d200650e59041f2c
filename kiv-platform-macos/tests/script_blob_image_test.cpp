// A script shows images it made itself: it builds blobs of PNG bytes, names them with
// `URL.createObjectURL` and sets the URLs as image sources; the engine's image loader decodes the
// bytes the blobs carry and the window shows them.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-platform-macos/image/loader.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kiv_platform_macos::testing
