// The self-updater as a script application meets it: "kiv/updater" in a bundle on the stage, with the
// engine's own updater host. An application without an updater configuration finds nothing and is
// refused what needs a found release; one with a configuration in its assets tells its version, and
// its check goes to the configured address.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-host/testing/loopback_server.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using kiv_host::testing::LoopbackServer;
using services::AppDir;

constexpr std::string_view UPDATER_BUNDLE = R"js(
import * as updater from "kiv/updater";
import { checkForUpdate, downloadUpdate, installAndRestart, checkForPackage, downloadPackage, restartToPackage,
         runningPackage, shellInfo } from "kiv/updater";

(async () => {
  log("names", Object.keys(updater).sort().join(","));
  log("runningPackage", JSON.stringify(runningPackage()));
  log("shellInfo", JSON.stringify(shellInfo()));
  // One operation at a time: a second check while the first runs is refused.
  const first = checkForUpdate();
  await attempt("second checkForUpdate", () => checkForUpdate());
  await attempt("checkForUpdate", () => first);
  await attempt("downloadUpdate", () => downloadUpdate((p) => log("progress", JSON.stringify(p))));
  await attempt("installAndRestart", () => installAndRestart());
  await attempt("checkForPackage", () => checkForPackage());
  await attempt("downloadPackage", () => downloadPackage());
  await attempt("restartToPackage", () => restartToPackage());
  await attempt("downloadUpdate(5)", () => downloadUpdate(5));
  await attempt("downloadPackage(text)", () => downloadPackage("fast"));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

std::vector<std::string> updater_run(const AppDir& dir) {
    kiv_core::log::Capture capture;
    StageOptions options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(UPDATER_BUNDLE),
                                                dir, std::nullopt);
    options.options = [&dir](app::AppOptions& app) {
        app.id = "org.example.updating";
        app.data_dir = dir.root / "data";
    };
    AppStage stage(component::Root{}, std::move(options));
    EXPECT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    return services::console_lines(capture);
}

const std::string UPDATER_NO_RELEASE =
    "Error: no update this run can install: check `canInstall` of `checkForUpdate`'s update, or send the user to its "
    "`url` [ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]";

TEST(ScriptUpdater, WithoutAConfigurationNothingIsFoundAndWhatNeedsAReleaseIsRefused) {
    AppDir dir;
    EXPECT_EQ(updater_run(dir),
              (std::vector<std::string>{
                  "names checkForPackage,checkForUpdate,downloadPackage,downloadUpdate,installAndRestart,"
                  "restartToPackage,runningPackage,shellInfo",
                  "runningPackage null",
                  "shellInfo {\"version\":null,\"build\":null,\"kivVersion\":\"0.5.1\",\"packages\":false}",
                  "second checkForUpdate !! Error: an update operation is already in progress",
                  "checkForUpdate -> null",
                  "downloadUpdate !! " + UPDATER_NO_RELEASE,
                  "installAndRestart !! " + UPDATER_NO_RELEASE,
                  "checkForPackage -> null",
                  "downloadPackage !! Error: no package to download: checkForPackage found none "
                  "[ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]",
                  "restartToPackage !! Error: nothing is downloaded: call downloadPackage first",
                  "downloadUpdate(5) !! TypeError: downloadUpdate: `onProgress`: expected a function, got 5",
                  "downloadPackage(text) !! TypeError: downloadPackage: `onProgress`: expected a function, got \"fast\"",
                  "done",
              }));
}

TEST(ScriptUpdater, AConfigurationInTheAssetsGivesTheShellsVersionAndTheCheckGoesToItsAddress) {
    LoopbackServer server(LoopbackServer::Scheme::Https);
    server.route("/manifest.json", LoopbackServer::respond(404, {}, "no such release"));
    AppDir dir;
    // The key the manifest would be signed with (a key of the Ed25519 paper's examples): no manifest
    // ever verifies here.
    dir.write("assets/kiv-updater.json", R"({"id": "org.example.updating", "version": "1.2.0", "build": 7,
        "url": ")" + server.url("/manifest.json") + R"(", "publicKey": "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="})");
    const auto lines = updater_run(dir);
    ASSERT_EQ(lines.size(), 13u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[2], "shellInfo {\"version\":\"1.2.0\",\"build\":7,\"kivVersion\":\"0.5.1\",\"packages\":false}");
    EXPECT_EQ(lines[3], "second checkForUpdate !! Error: an update operation is already in progress");
    // The process's network does not trust the test server's own certificate: the check fails on the way
    // there, as a check against an unknown server does.
    EXPECT_EQ(lines[4], "checkForUpdate !! Error: " + server.url("/manifest.json") +
                            ": SSL certificate problem: self-signed certificate");
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(lines[5], "downloadUpdate !! " + UPDATER_NO_RELEASE);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
