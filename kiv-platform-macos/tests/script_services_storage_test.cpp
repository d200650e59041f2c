// The key-value store as a script application meets it: `Storage` of "kiv" in a bundle on the stage,
// kept in the application's data directory by the engine, so a later run of the same application
// reads what an earlier one left; the quota and the argument errors as the script sees them.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-engine/storage/file_storage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using services::AppDir;

constexpr std::string_view FIRST_RUN = R"js(
import { Storage } from "kiv";

(async () => {
  await attempt("keys", () => Storage.keys());
  await attempt("getItem a", () => Storage.getItem("a"));
  await attempt("setItem aa", () => Storage.setItem("aa", "3"));
  await attempt("setItem a", () => Storage.setItem("a", "1"));
  await attempt("setItem B", () => Storage.setItem("B", "2"));
  await attempt("setItem gone", () => Storage.setItem("gone", "soon"));
  await attempt("removeItem gone", () => Storage.removeItem("gone"));
  await attempt("removeItem never", () => Storage.removeItem("never"));
  await attempt("keys", () => Storage.keys());
  await attempt("getItem a", () => Storage.getItem("a"));
  // 7 bytes are used: a value that brings the total to the quota fits, one byte more does not.
  await attempt("fill to the quota", () => Storage.setItem("fill", "x".repeat(5242880 - 7 - 4)));
  await attempt("one byte over", () => Storage.setItem("fill", "x".repeat(5242880 - 7 - 4 + 1)));
  await attempt("removeItem fill", () => Storage.removeItem("fill"));
  await attempt("setItem 1", () => Storage.setItem(1, "x"));
  await attempt("setItem value", () => Storage.setItem("k", null));
  await attempt("getItem", () => Storage.getItem());
  await attempt("removeItem", () => Storage.removeItem({}));
  await attempt("keys", () => Storage.keys());
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

constexpr std::string_view SECOND_RUN = R"js(
import { Storage } from "kiv";

(async () => {
  await attempt("keys", () => Storage.keys());
  await attempt("getItem B", () => Storage.getItem("B"));
  await attempt("clear", () => Storage.clear());
  await attempt("keys", () => Storage.keys());
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

constexpr std::string_view THIRD_RUN = R"js(
import { Storage } from "kiv";
Storage.keys().then((keys) => log("keys", JSON.stringify(keys))).finally(() => log("done"));
)js";

// One run of the application, its data kept under the test's directory; answers what the console said.
std::vector<std::string> storage_run(const AppDir& dir, std::string_view bundle) {
    kiv_core::log::Capture capture;
    StageOptions options =
        services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(bundle), dir, std::nullopt);
    options.options = [&dir](app::AppOptions& app) {
        app.id = "org.example.storing";
        app.data_dir = dir.root / "data";
    };
    AppStage stage(component::Root{}, std::move(options));
    EXPECT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    return services::console_lines(capture);
}

TEST(ScriptStorage, EntriesAreKeptAcrossRunsInKeyOrderWithinTheQuota) {
    AppDir dir;
    const std::vector<std::string> first = {
        "keys -> []",
        "getItem a -> null",
        "setItem aa -> undefined",
        "setItem a -> undefined",
        "setItem B -> undefined",
        "setItem gone -> undefined",
        "removeItem gone -> undefined",
        "removeItem never -> undefined",
        "keys -> [\"B\",\"a\",\"aa\"]",
        "getItem a -> \"1\"",
        "fill to the quota -> undefined",
        fmt::format("one byte over !! Error: storage is full: {} bytes would exceed the quota of 5242880 "
                    "[ERR_KIV_QUOTA_EXCEEDED]",
                    5242881),
        "removeItem fill -> undefined",
        "setItem 1 !! TypeError: Storage.setItem: `key`: expected a string, got 1",
        "setItem value !! TypeError: Storage.setItem: `value`: expected a string, got null",
        "getItem !! TypeError: Storage.getItem: `key`: expected a string, got undefined",
        "removeItem !! TypeError: Storage.removeItem: `key`: expected a string, got an object",
        "keys -> [\"B\",\"a\",\"aa\"]",
        "done",
    };
    services::expect_console(storage_run(dir, FIRST_RUN), first);
    // The engine's file in the application's data directory holds what the run left.
    const auto file = dir.root / "data" / kiv_engine::storage::app_dir_name("org.example.storing") / "storage.json";
    EXPECT_TRUE(std::filesystem::exists(file)) << file;

    services::expect_console(
        storage_run(dir, SECOND_RUN),
        {"keys -> [\"B\",\"a\",\"aa\"]", "getItem B -> \"2\"", "clear -> undefined", "keys -> []", "done"});
    EXPECT_EQ(storage_run(dir, THIRD_RUN), (std::vector<std::string>{"keys []", "done"}));
}

}  // namespace
}  // namespace kiv_platform_macos::testing
