// The clipboard as a script application meets it: `Clipboard` of "kiv" in a bundle on the stage,
// its reads answered from the desktop's clipboard (text, a file list, an image) and its writes landing
// there, its argument errors, and every function refused when kiv.json does not grant the clipboard.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-host/canvas/image.h"
#include "kiv-host/system/clipboard.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using services::AppDir;

constexpr std::string_view CLIPBOARD_BUNDLE = R"js(
import { Clipboard } from "kiv";

(async () => {
  await attempt("hasText", () => Clipboard.hasText());
  await attempt("readText", () => Clipboard.readText());
  await attempt("readFiles", () => Clipboard.readFiles());
  await attempt("hasImage", () => Clipboard.hasImage());
  await attempt("readImage", () => Clipboard.readImage());
  await attempt("writeText", () => Clipboard.writeText("from the script"));
  await attempt("readText", () => Clipboard.readText());
  await attempt("readFiles", () => Clipboard.readFiles());
  await attempt("writeImage", () => Clipboard.writeImage(PNG_URI));
  await attempt("hasImage", () => Clipboard.hasImage());
  await attempt("hasText", () => Clipboard.hasText());
  const image = await Clipboard.readImage();
  log("readImage", image.size.width, image.size.height, image.url === PNG_URI);
  await attempt("writeImage of no data URI", () => Clipboard.writeImage("not a picture"));
  await attempt("hasImage", () => Clipboard.hasImage());
  await attempt("writeText(5)", () => Clipboard.writeText(5));
  await attempt("writeImage()", () => Clipboard.writeImage());
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

std::string clipboard_base64(const std::vector<uint8_t>& bytes) {
    static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
        out += DIGITS[n >> 18 & 63];
        out += DIGITS[n >> 12 & 63];
        out += i + 1 < bytes.size() ? DIGITS[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? DIGITS[n & 63] : '=';
    }
    return out;
}

std::string clipboard_png_uri() {
    kiv_host::canvas::Image image(12, 7);
    image.fill(0xFF3060C0);
    return "data:image/png;base64," + clipboard_base64(*image.encode_png());
}

std::vector<uint8_t> clipboard_bytes(std::string_view text) { return {text.begin(), text.end()}; }

StageOptions clipboard_app(const AppDir& dir, std::optional<std::string> kiv_json, const std::string& png) {
    std::string bundle = std::string(services::BUNDLE_PRELUDE) + std::string(CLIPBOARD_BUNDLE);
    bundle = services::with_value(std::move(bundle), "PNG_URI", "\"" + png + "\"");
    StageOptions options = services::bundle_app(std::move(bundle), dir, std::move(kiv_json));
    // What the user copied before the application started: a text and two files.
    options.desktop = [](HeadlessServices& desktop) {
        desktop.clipboard.write({{std::string(kiv_host::system::TEXT_TYPE), clipboard_bytes("from the desktop")},
                                 {std::string(kiv_host::system::URI_LIST_TYPE),
                                  clipboard_bytes("file:///tmp/a.txt\r\n# a comment\r\nfile:///tmp/b%20c.png\r\n")}});
    };
    return options;
}

TEST(ScriptClipboard, ReadsAnswerFromTheDesktopsClipboardAndWritesLandOnIt) {
    AppDir dir;
    kiv_core::log::Capture capture;
    const std::string png = clipboard_png_uri();
    AppStage stage(component::Root{}, clipboard_app(dir, R"({"capabilities": {"clipboard": true}})", png));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    const std::vector<std::string> expected = {
        "hasText -> true",
        "readText -> \"from the desktop\"",
        "readFiles -> [\"/tmp/a.txt\",\"/tmp/b c.png\"]",
        "hasImage -> false",
        "readImage -> null",
        "writeText -> undefined",
        "readText -> \"from the script\"",
        "readFiles -> []",
        "writeImage -> undefined",
        "hasImage -> true",
        "hasText -> false",
        "readImage 12 7 true",
        // Resolved once queued; the desktop refuses it, and the image stays.
        "writeImage of no data URI -> undefined",
        "hasImage -> true",
        "writeText(5) !! TypeError: Clipboard.writeText: `text`: expected a string, got 5",
        "writeImage() !! TypeError: Clipboard.writeImage: `src`: expected a string, got undefined",
        "done",
    };
    services::expect_console(services::console_lines(capture), expected);
    EXPECT_EQ(capture.messages("kiv_platform_macos::system"),
              std::vector<std::string>{"Clipboard.writeImage: not a base64 data: URI"});
    auto& clipboard = stage.services().clipboard;
    EXPECT_TRUE(clipboard.has("image/png"));
    EXPECT_FALSE(clipboard.text());
}

TEST(ScriptClipboard, WithoutTheGrantEveryFunctionIsRefusedAndTheClipboardStaysAsItWas) {
    AppDir dir;
    kiv_core::log::Capture capture;
    const std::string png = clipboard_png_uri();
    AppStage stage(component::Root{}, clipboard_app(dir, R"({"capabilities": {"picker": true}})", png));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    const std::string refused =
        " !! Error: the clipboard is not granted: add `\"clipboard\": true` to capabilities in kiv.json [ERR_ACCESS_DENIED]";
    std::vector<std::string> expected = {
        "hasText" + refused,
        "readText" + refused,
        "readFiles" + refused,
        "hasImage" + refused,
        "readImage" + refused,
        "writeText" + refused,
        "readText" + refused,
        "readFiles" + refused,
        "writeImage" + refused,
        "hasImage" + refused,
        "hasText" + refused,
    };
    // The bundle stops at its unguarded read, which rejects the same way.
    expected.push_back("stopped Error: the clipboard is not granted: add `\"clipboard\": true` to capabilities in kiv.json [ERR_ACCESS_DENIED]");
    expected.push_back("done");
    EXPECT_EQ(services::console_lines(capture), expected);
    EXPECT_EQ(stage.services().clipboard.text(), "from the desktop");
}

}  // namespace
}  // namespace kiv_platform_macos::testing
