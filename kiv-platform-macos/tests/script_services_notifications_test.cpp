// Notifications as a script application meets them: `Notifications` of "kiv" in a bundle on the
// stage, answered by the desktop's notification service (the permission, what shows and goes, a
// press reaching the script's listener), on a desktop with no service, with bad options, and refused
// when kiv.json does not grant notifications.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using services::AppDir;

constexpr std::string_view NOTIFYING_BUNDLE = R"js(
import { Notifications } from "kiv";

(async () => {
  await attempt("permission", () => Notifications.permission());
  await attempt("requestPermission", () => Notifications.requestPermission());
  const stop = Notifications.on("press", (press) => log("pressed", JSON.stringify(press)));
  log("on", typeof stop);
  await attempt("show", () => Notifications.show({ id: "n1", title: "New items", body: "3 unread" }));
  await attempt("show silent", () => Notifications.show({ id: "n2", title: "Quiet", silent: true }));
  await attempt("close", () => Notifications.close("n2"));
  await attempt("setBadge 3", () => Notifications.setBadge(3));
  await attempt("setBadge 0", () => Notifications.setBadge(0));
  await attempt("empty title", () => Notifications.show({ id: "n3", title: "" }));
  await attempt("no title", () => Notifications.show({ id: "n3" }));
  await attempt("subtitle", () => Notifications.show({ id: "n3", title: "t", subtitle: "s" }));
  await attempt("setBadge 2.5", () => Notifications.setBadge(2.5));
  await attempt("setBadge -1", () => Notifications.setBadge(-1));
  await attempt("setBadge 2^32", () => Notifications.setBadge(4294967296));
  await attempt("setBadge text", () => Notifications.setBadge("3"));
  await attempt("close 7", () => Notifications.close(7));
  await attempt("on hover", () => Notifications.on("hover", () => {}));
  globalThis.stopListening = stop;
})().catch((e) => log("stopped", failure(e))).finally(() => log("ready"));
)js";

StageOptions notifying_app(const AppDir& dir, std::optional<std::string> kiv_json, bool service) {
    StageOptions options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(NOTIFYING_BUNDLE),
                                                dir, std::move(kiv_json));
    options.desktop = [service](HeadlessServices& desktop) { desktop.notifications.set_service(service); };
    return options;
}

TEST(ScriptNotifications, TheServiceAnswersShowsAndWithdrawsAndAPressReachesTheListener) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, notifying_app(dir, R"({"capabilities": {"notifications": true}})", true));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "ready")) << services::console_text(capture);
    const std::vector<std::string> expected = {
        "permission -> \"granted\"",
        "requestPermission -> \"granted\"",
        "on function",
        "show -> true",
        "show silent -> true",
        "close -> undefined",
        "setBadge 3 -> undefined",
        "setBadge 0 -> undefined",
        "empty title !! RangeError: Notifications.show: `id` and `title` must not be empty",
        "no title !! TypeError: Notifications.show: `options`: `title` is missing",
        "subtitle !! TypeError: Notifications.show: `options`: unknown field `subtitle`",
        "setBadge 2.5 !! RangeError: Notifications.setBadge: count must be a whole number from 0, not 2.5",
        "setBadge -1 !! RangeError: Notifications.setBadge: count must be a whole number from 0, not -1",
        "setBadge 2^32 !! RangeError: Notifications.setBadge: count must be a whole number from 0, not 4294967296",
        "setBadge text !! TypeError: Notifications.setBadge: `count`: expected a number, got \"3\"",
        "close 7 !! TypeError: Notifications.close: `id`: expected a string, got 7",
        "on hover !! TypeError: Notifications.on: `event`: expected one of \"press\", got \"hover\"",
        "ready",
    };
    services::expect_console(services::console_lines(capture), expected);
    auto& desktop = stage.services().notifications;
    ASSERT_EQ(desktop.showing().size(), 1u);
    EXPECT_EQ(desktop.showing()[0], (kiv_host::system::DesktopNotification{"n1", "New items", "3 unread", false}));

    // The user presses the notification: the listener hears of it.
    capture.clear();
    ASSERT_TRUE(desktop.press("n1"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "pressed {\"id\":\"n1\"}")) << services::console_text(capture);
}

TEST(ScriptNotifications, OnADesktopWithoutTheServiceNothingShowsAndThePermissionIsUnavailable) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, notifying_app(dir, R"({"capabilities": {"notifications": true}})", false));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "ready")) << services::console_text(capture);
    const auto lines = services::console_lines(capture);
    ASSERT_GE(lines.size(), 8u) << services::console_text(capture);
    services::expect_console(
        std::vector<std::string>(lines.begin(), lines.begin() + 8),
        {"permission -> \"unavailable\"", "requestPermission -> \"unavailable\"", "on function", "show -> false",
         "show silent -> false", "close -> undefined", "setBadge 3 -> undefined", "setBadge 0 -> undefined"});
    EXPECT_TRUE(stage.services().notifications.showing().empty());
}

TEST(ScriptNotifications, WithoutTheGrantEveryCallIsRefusedAndListeningThrows) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, notifying_app(dir, R"({"capabilities": {"clipboard": true}})", true));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "ready")) << services::console_text(capture);
    const std::string message =
        "Error: notifications are not granted: add `\"notifications\": true` to capabilities in kiv.json "
        "[ERR_ACCESS_DENIED]";
    EXPECT_EQ(services::console_lines(capture),
              (std::vector<std::string>{"permission !! " + message, "requestPermission !! " + message,
                                        "stopped " + message, "ready"}));
    EXPECT_TRUE(stage.services().notifications.showing().empty());
}

}  // namespace
}  // namespace kiv_platform_macos::testing
