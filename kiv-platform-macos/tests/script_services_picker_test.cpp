// Picking files and images as a script application meets it: `Picker` of "kiv" in a bundle on the
// stage, the desktop's open panel shown with what the options ask, the user choosing real files or
// cancelling, the picked files reaching the script as web `File`s, the options' refusals, and every
// pick refused when kiv.json does not grant the picker.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-host/canvas/image.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using services::AppDir;

constexpr std::string_view PICKER_BUNDLE = R"js(
import { Picker } from "kiv";

(async () => {
  const documents = await Picker.pickFiles({ multiple: true, filters: [{ name: "Notes", extensions: ["TXT", ".md"] }] });
  for (const d of documents) log("file", d.file.name, d.file.type, d.file.size, JSON.stringify(await d.file.text()));
  log("cancelled", (await Picker.pickFiles()).length);
  const images = await Picker.pickImages({ multiple: true, maxDimension: 50 });
  for (const i of images) log("image", i.file.name, i.file.type, i.size.width, i.size.height, i.file.size > 0);
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

constexpr std::string_view REFUSED_OPTIONS_BUNDLE = R"js(
import { Picker } from "kiv";

(async () => {
  await attempt("limit 0", () => Picker.pickFiles({ limit: 0 }));
  await attempt("no extension", () => Picker.pickFiles({ filters: [{ name: "Any", extensions: ["*", "."] }] }));
  await attempt("unnamed filter", () => Picker.pickFiles({ filters: [{ extensions: ["txt"] }] }));
  await attempt("filters", () => Picker.pickFiles({ filters: "txt" }));
  await attempt("misspelt", () => Picker.pickFiles({ multple: true }));
  await attempt("maxDimension 0", () => Picker.pickImages({ maxDimension: 0 }));
  await attempt("quality 1.01", () => Picker.pickImages({ quality: 1.01 }));
  await attempt("quality NaN", () => Picker.pickImages({ quality: NaN }));
  await attempt("format", () => Picker.pickImages({ format: "heic" }));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

std::string picker_png(int w, int h) {
    kiv_host::canvas::Image image(w, h);
    image.fill(0xFF208040);
    const auto bytes = *image.encode_png();
    return std::string(bytes.begin(), bytes.end());
}

// Settles until the desktop shows a panel; false when none came.
bool panel_shows(AppStage& stage) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stage.services().file_panels.shown().empty()) {
        if (std::chrono::steady_clock::now() > give_up || !stage.settle()) return false;
    }
    return true;
}

TEST(ScriptPicker, ThePanelShowsWhatTheOptionsAskAndTheChosenFilesReachTheScript) {
    AppDir dir;
    const std::string notes = dir.write("picked/notes.txt", "three words here");
    const std::string readme = dir.write("picked/readme.md", "# title");
    const std::string wide = dir.write("picked/wide.png", picker_png(200, 100));
    const std::string small = dir.write("picked/small.png", picker_png(20, 10));
    kiv_core::log::Capture capture;
    std::string bundle = std::string(services::BUNDLE_PRELUDE) + std::string(PICKER_BUNDLE);
    AppStage stage(component::Root{},
                   services::bundle_app(std::move(bundle), dir, R"({"capabilities": {"picker": true}})"));
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto& panels = stage.services().file_panels;

    ASSERT_TRUE(panel_shows(stage)) << services::console_text(capture);
    const auto documents = panels.shown()[0].second;
    EXPECT_TRUE(documents.multiple);
    EXPECT_EQ(documents.extensions, (std::vector<std::string>{"txt", "md"}));
    ASSERT_TRUE(panels.choose({notes, readme}));
    ASSERT_TRUE(stage.settle());

    ASSERT_TRUE(panel_shows(stage)) << services::console_text(capture);
    EXPECT_FALSE(panels.shown()[0].second.multiple);
    EXPECT_TRUE(panels.shown()[0].second.extensions.empty());
    ASSERT_TRUE(panels.cancel());

    ASSERT_TRUE(panel_shows(stage)) << services::console_text(capture);
    EXPECT_TRUE(panels.shown()[0].second.multiple);
    EXPECT_FALSE(panels.shown()[0].second.extensions.empty());
    ASSERT_TRUE(panels.choose({wide, small}));

    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    const std::vector<std::string> expected = {
        "file notes.txt text/plain 16 \"three words here\"",
        "file readme.md text/markdown 7 \"# title\"",
        "cancelled 0",
        // The wide image is brought down to the largest side asked for; the small one stays.
        "image wide.png image/png 50 25 true",
        "image small.png image/png 20 10 true",
        "done",
    };
    EXPECT_EQ(services::console_lines(capture), expected);
    EXPECT_TRUE(panels.shown().empty());
}

TEST(ScriptPicker, OptionsThatAskForNoPickAreRefusedBeforeAnyPanelShows) {
    AppDir dir;
    kiv_core::log::Capture capture;
    std::string bundle = std::string(services::BUNDLE_PRELUDE) + std::string(REFUSED_OPTIONS_BUNDLE);
    AppStage stage(component::Root{},
                   services::bundle_app(std::move(bundle), dir, R"({"capabilities": {"picker": true}})"));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    EXPECT_EQ(services::console_lines(capture),
              (std::vector<std::string>{
                  "limit 0 !! RangeError: `limit` must be at least 1",
                  "no extension !! RangeError: a filter's `extensions` must name at least one extension",
                  "unnamed filter !! TypeError: Picker.pickFiles: `options`: `filters`: [0]: `name` is missing",
                  "filters !! TypeError: Picker.pickFiles: `options`: `filters`: expected an array, got \"txt\"",
                  "misspelt !! TypeError: Picker.pickFiles: `options`: unknown field `multple`",
                  "maxDimension 0 !! RangeError: `maxDimension` must be at least 1",
                  "quality 1.01 !! RangeError: `quality` must be from 0 to 1",
                  "quality NaN !! RangeError: `quality` must be from 0 to 1",
                  "format !! TypeError: Picker.pickImages: `options`: `format`: expected one of \"compatible\" | "
                  "\"current\", got \"heic\"",
                  "done",
              }));
    EXPECT_TRUE(stage.services().file_panels.shown().empty());
}

TEST(ScriptPicker, WithoutTheGrantNoPanelShowsAndTheLimitIsCheckedFirst) {
    AppDir dir;
    kiv_core::log::Capture capture;
    std::string bundle = std::string(services::BUNDLE_PRELUDE) + R"js(
import { Picker } from "kiv";
(async () => {
  await attempt("pickFiles", () => Picker.pickFiles());
  await attempt("pickImages", () => Picker.pickImages({ multiple: true }));
  await attempt("limit 0", () => Picker.pickImages({ limit: 0 }));
})().finally(() => log("done"));
)js";
    AppStage stage(component::Root{},
                   services::bundle_app(std::move(bundle), dir, R"({"capabilities": {"clipboard": true}})"));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    const std::string refused =
        " !! Error: the picker is not granted: add `\"picker\": true` to capabilities in kiv.json [ERR_ACCESS_DENIED]";
    EXPECT_EQ(services::console_lines(capture),
              (std::vector<std::string>{"pickFiles" + refused, "pickImages" + refused,
                                        "limit 0 !! RangeError: `limit` must be at least 1", "done"}));
    EXPECT_TRUE(stage.services().file_panels.shown().empty());
}

}  // namespace
}  // namespace kiv_platform_macos::testing
