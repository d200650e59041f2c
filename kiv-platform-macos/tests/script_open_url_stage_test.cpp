// `openUrl` of "kiv" as a script application meets it, in a bundle on the application stage: a URL
// whose scheme kiv.json grants goes through the engine to the desktop (the headless desktop has no
// browser, so it answers that nothing opened), and every other one is refused before it leaves the
// script: schemes not granted, schemes never opened, malformed and oversized addresses, non-strings.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using services::AppDir;

constexpr std::string_view OPEN_URL_BUNDLE = R"js(
import { openUrl } from "kiv";

(async () => {
  await attempt("https", () => openUrl("https://example.org/feeds?page=2"));
  await attempt("mailto", () => openUrl("mailto:editor@example.org"));
  await attempt("tel", () => openUrl("tel:+15550100"));
  await openUrl("tel:+15550100").catch((e) => log("tel fields", e.permission, e.resource));
  await attempt("javascript", () => openUrl("JavaScript:alert(1)"));
  await attempt("file", () => openUrl("file:///etc/passwd"));
  await attempt("space", () => openUrl("https://example.org/a b"));
  await attempt("not a url", () => openUrl("example.org"));
  const prefix = "https://example.org/";
  await attempt("longest", () => openUrl(prefix + "a".repeat(16384 - prefix.length)));
  await attempt("too long", () => openUrl(prefix + "a".repeat(16385 - prefix.length)));
  await attempt("number", () => openUrl(5));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

TEST(ScriptOpenUrl, AGrantedUrlReachesTheDesktopAndEveryOtherIsRefusedAtTheCall) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(OPEN_URL_BUNDLE), dir,
                                        R"({"capabilities": {"openUrl": {"schemes": ["https", "mailto"]}}})"));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    const auto lines = services::console_lines(capture);
    ASSERT_EQ(lines.size(), 12u) << services::console_text(capture);
    EXPECT_EQ(lines[0], "https -> {\"opened\":false}");
    EXPECT_EQ(lines[1], "mailto -> {\"opened\":false}");
    EXPECT_EQ(lines[2],
              "tel !! Error: openUrl: `tel:` URLs are not granted: add `\"openUrl\": true` (or `tel` to "
              "`\"openUrl\": { \"schemes\": [...] }`) to capabilities in kiv.json [ERR_ACCESS_DENIED]");
    EXPECT_EQ(lines[3], "tel fields openUrl tel:+15550100");
    EXPECT_EQ(lines[4], "javascript !! Error: openUrl: `javascript:` URLs are not opened");
    EXPECT_EQ(lines[5], "file !! Error: openUrl: `file:` URLs are not opened");
    EXPECT_EQ(lines[6], "space !! Error: openUrl: a URL has no whitespace or control characters");
    EXPECT_TRUE(lines[7].starts_with("not a url !! Error: openUrl: not a URL: ") && lines[7].ends_with(" (example.org)"))
        << lines[7];
    EXPECT_EQ(lines[8], "longest -> {\"opened\":false}");
    EXPECT_EQ(lines[9], "too long !! Error: openUrl: a URL has at most 16384 bytes (this one has 16385)");
    EXPECT_EQ(lines[10], "number !! TypeError: openUrl: `url`: expected a string, got 5");
    EXPECT_EQ(lines[11], "done");
    // Only the granted ones reached the desktop, as written.
    const std::string longest = "https://example.org/" + std::string(16384 - 20, 'a');
    EXPECT_EQ(stage.services().system.asked_urls(),
              (std::vector<std::string>{"https://example.org/feeds?page=2", "mailto:editor@example.org", longest}));
}

TEST(ScriptOpenUrl, WithoutAGrantNoSchemeOpens) {
    AppDir dir;
    kiv_core::log::Capture capture;
    constexpr std::string_view bundle = R"js(
import { openUrl } from "kiv";
attempt("https", () => openUrl("https://example.org/")).finally(() => log("done"));
)js";
    AppStage stage(component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(bundle), dir,
                                        R"({"capabilities": {}})"));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    services::expect_console(
        services::console_lines(capture),
        {"https !! Error: openUrl: `https:` URLs are not granted: add `\"openUrl\": true` (or `https` to "
         "`\"openUrl\": { \"schemes\": [...] }`) to capabilities in kiv.json [ERR_ACCESS_DENIED]",
         "done"});
    EXPECT_TRUE(stage.services().system.asked_urls().empty());
}

}  // namespace
}  // namespace kiv_platform_macos::testing
