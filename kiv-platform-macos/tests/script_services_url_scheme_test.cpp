// Deep links as a script application meets them: `UrlScheme` of "kiv" in a bundle on the stage, the
// application claiming its scheme in kiv.json, links opened with it reaching the "open" listener (and
// the app URL), links in other schemes dropped, the app URL set by the script, and the refusals of
// bad arguments and addresses.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/app.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using services::AppDir;

constexpr std::string_view LINKS_BUNDLE = R"js(
import { UrlScheme } from "kiv";

log("url", UrlScheme.url());
const stop = UrlScheme.on("open", (link) => log("open", JSON.stringify(link)));
log("on", typeof stop);
log("change", typeof UrlScheme.on("change", (change) => log("changed", JSON.stringify(change))));
log("setUrl", UrlScheme.setUrl("tidings://feed/1"), UrlScheme.url());
log("push", UrlScheme.setUrl("tidings://feed/2", { history: "push" }), UrlScheme.url());
const refused = (label, call) => { try { call(); log(label, "passed"); } catch (e) { log(label, failure(e)); } };
refused("on(close)", () => UrlScheme.on("close", () => {}));
refused("on(open, 1)", () => UrlScheme.on("open", 1));
refused("setUrl(5)", () => UrlScheme.setUrl(5));
refused("setUrl(space)", () => UrlScheme.setUrl("tidings://a b"));
refused("setUrl(long)", () => UrlScheme.setUrl("tidings://" + "x".repeat(16385)));
refused("setUrl(history)", () => UrlScheme.setUrl("tidings://x", { history: "back" }));
refused("setUrl(options)", () => UrlScheme.setUrl("tidings://x", 3));
log("url", UrlScheme.url());
log("ready");
)js";

TEST(ScriptUrlScheme, LinksInTheClaimedSchemeReachTheListenerAndTheScriptSetsTheAppUrl) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(LINKS_BUNDLE), dir,
                                        R"({"schemes": ["Tidings"], "capabilities": {}})"));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "ready")) << services::console_text(capture);
    EXPECT_EQ(services::console_lines(capture),
              (std::vector<std::string>{
                  "url null",
                  "on function",
                  "change function",
                  "setUrl undefined tidings://feed/1",
                  "push undefined tidings://feed/2",
                  "on(close) TypeError: UrlScheme.on: `event`: expected one of \"open\" | \"change\", got \"close\"",
                  "on(open, 1) TypeError: UrlScheme.on: `listener`: expected a function, got 1",
                  "setUrl(5) TypeError: UrlScheme.setUrl: `url`: expected a string, got 5",
                  "setUrl(space) Error: an address has no whitespace or control characters",
                  "setUrl(long) Error: an address has at most 16384 bytes (this one has 16395)",
                  "setUrl(history) TypeError: UrlScheme.setUrl: `options`: `history`: expected one of \"replace\" | "
                  "\"push\", got \"back\"",
                  "setUrl(options) TypeError: UrlScheme.setUrl: `options`: expected an object, got 3",
                  "url tidings://feed/2",
                  "ready",
              }));

    capture.clear();
    stage.app().open_urls({"tidings://item/7", "elsewhere://x", "TIDINGS://item/8"});
    // A link is handed on as it was written; only its scheme is compared without regard to case.
    ASSERT_TRUE(services::console_reaches(stage, capture, "open {\"url\":\"TIDINGS://item/8\"}"))
        << services::console_text(capture);
    EXPECT_EQ(services::console_lines(capture),
              (std::vector<std::string>{"open {\"url\":\"tidings://item/7\"}", "open {\"url\":\"TIDINGS://item/8\"}"}));
    std::optional<std::string> app_url;
    ASSERT_TRUE(stage.on_engine([&](kiv_core::core::Core& core) { app_url = core.event_state().app_url->url; }));
    EXPECT_EQ(app_url, "TIDINGS://item/8");
    EXPECT_EQ(capture.messages("kiv_core::core::components"),
              std::vector<std::string>{"link dropped: `elsewhere:` is not a scheme the app claims (kiv.json `schemes`)"});
}

TEST(ScriptUrlScheme, AnApplicationThatClaimsNoSchemeHearsOfNoLink) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(LINKS_BUNDLE), dir,
                                        R"({"capabilities": {}})"));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "ready")) << services::console_text(capture);
    capture.clear();
    stage.app().open_urls({"tidings://item/7"});
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(services::console_lines(capture).empty()) << services::console_text(capture);
    EXPECT_EQ(capture.messages("kiv_core::core::components"),
              std::vector<std::string>{"link dropped: `tidings:` is not a scheme the app claims (kiv.json `schemes`)"});
}

TEST(ScriptUrlScheme, AKivJsonWhoseSchemesAreNoListStopsTheApplication) {
    AppDir dir;
    dir.write("kiv.json", R"({"schemes": "tidings"})");
    app::AppOptions options;
    app::apply_app_directory(options, dir.root);
    ASSERT_TRUE(options.manifest_error);
    EXPECT_EQ(*options.manifest_error, (dir.root / "kiv.json").string() + ": `schemes` is a list of URL schemes");
}

}  // namespace
}  // namespace kiv_platform_macos::testing
