// The toast queue as a script keeps it: a bundle on the application stage imports `ToastManager`
// from the library's set, pushes, advances on the engine's clock (its timers fire as the test moves
// the clock on), reads entries and visible toasts in their key orders, and meets every refusal with
// its exact text.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-core/time/time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base {
namespace {

namespace services = kiv_platform_macos::testing::services;
using kiv_core::time::Duration;
using kiv_platform_macos::testing::AppStage;
using Lines = std::vector<std::string>;

constexpr std::string_view TOAST_BUNDLE = R"js(
import { ToastManager } from "kiv/base";
const show = (v) => (v === undefined ? "undefined" : JSON.stringify(v));
const trying = (label, f) => {
  try {
    log(label, "->", show(f()));
  } catch (e) {
    log(label, "!!", failure(e));
  }
};

const m = new ToastManager({ duration: 400, exitDuration: 200 });
trying("push a", () => m.push("a", { text: "Saved" }, { timeout: 1000 }));
trying("push a again", () => m.push("a", { text: "Saved twice" }, { timeout: 1000 }));
trying("push b", () => m.push("b", [1, 2], null));
trying("push c", () => m.push("c", "no timeout", { timeout: -1 }));
trying("entries", () => m.entries());
trying("len", () => [m.len(), m.isEmpty()]);
trying("get", () => [m.get("a"), m.get("zz")]);
trying("visible 1", () => m.visible(1));
trying("dismiss zz", () => m.dismiss("zz"));
trying("advance paused string", () => m.advance("yes"));
trying("visible -1", () => m.visible(-1));
trying("visible 1.5", () => m.visible(1.5));
trying("push number id", () => m.push(3, 1));
trying("push options", () => m.push("d", 1, 5));
trying("push timeout type", () => m.push("d", 1, { timeout: "1s" }));
trying("push huge timeout", () => m.push("d", 1, { timeout: 1e300 }));
trying("new motion", () => new ToastManager(5));
trying("new huge motion", () => new ToastManager({ exitDuration: 1e300 }));
trying("illegal", () => ToastManager.prototype.len.call({}));
const empty = new ToastManager();
trying("empty", () => [empty.dismissAll(), empty.advance(), empty.len(), empty.isEmpty()]);

setTimeout(() => {
  trying("at 400", () => m.advance());
  trying("dismiss c", () => m.dismiss("c"));
  trying("visible 0", () => m.visible(0));
}, 400);
setTimeout(() => trying("at 700", () => m.advance(null)), 700);
setTimeout(() => trying("at 1400 paused", () => m.advance(true)), 1400);
setTimeout(() => trying("at 1500", () => m.advance()), 1500);
setTimeout(() => {
  trying("at 1700", () => m.advance());
  trying("dismissAll", () => m.dismissAll());
  empty[Symbol.dispose]();
  trying("disposed", () => empty.len());
  log("done");
}, 1700);
)js";

TEST(ToastManagerScript, ABundleKeepsAToastQueueOnTheEnginesClock) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(kiv_core::element::component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(TOAST_BUNDLE), dir, std::nullopt));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    const Lines first = {
        R"(push a -> null)",
        R"(push a again -> {"text":"Saved"})",
        R"(push b -> null)",
        R"(push c -> null)",
        R"(entries -> [{"id":"a","value":{"text":"Saved twice"},"status":"starting"},)"
        R"({"id":"b","value":[1,2],"status":"starting"},{"id":"c","value":"no timeout","status":"starting"}])",
        R"(len -> [3,false])",
        R"(get -> [{"text":"Saved twice"},null])",
        R"(visible 1 -> [{"id":"c","value":"no timeout","status":"starting"}])",
        R"(dismiss zz -> false)",
        R"(advance paused string !! TypeError: ToastManager.advance: `paused`: expected a boolean, got "yes")",
        R"(visible -1 !! TypeError: ToastManager.visible: `limit`: expected an integer that fits usize, got -1)",
        R"(visible 1.5 !! TypeError: ToastManager.visible: `limit`: expected an integer that fits usize, got 1.5)",
        R"(push number id !! TypeError: ToastManager.push: `id`: expected a string, got 3)",
        R"(push options !! TypeError: ToastManager.push: `options`: expected an object, got 5)",
        R"(push timeout type !! TypeError: ToastManager.push: `options`: `timeout`: expected a number, got "1s")",
        R"(push huge timeout !! TypeError: ToastManager.push: `options`: `timeout`: a duration too long to represent)",
        R"(new motion !! TypeError: new ToastManager: `motion`: expected an object, got 5)",
        R"(new huge motion !! TypeError: new ToastManager: `motion`: `exitDuration`: a duration too long to represent)",
        R"(illegal !! TypeError: ToastManager.len: Illegal invocation: not a ToastManager)",
        R"(empty -> [[],{"changed":false,"presented":[],"ending":[],"removed":[]},0,true])",
    };
    ASSERT_TRUE(services::console_reaches(stage, capture, first.back())) << services::console_text(capture);
    EXPECT_EQ(services::console_lines(capture), first);

    ASSERT_TRUE(stage.advance(Duration::from_millis(400)));
    ASSERT_TRUE(stage.advance(Duration::from_millis(300)));
    ASSERT_TRUE(stage.advance(Duration::from_millis(700)));
    ASSERT_TRUE(stage.advance(Duration::from_millis(100)));
    ASSERT_TRUE(stage.advance(Duration::from_millis(200)));
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    const Lines all = services::console_lines(capture);
    ASSERT_GE(all.size(), first.size());
    const Lines later(all.begin() + Lines::difference_type(first.size()), all.end());
    const Lines expected = {
        R"(at 400 -> {"changed":true,"presented":["a","b","c"],"ending":[],"removed":[]})",
        R"(dismiss c -> true)",
        R"(visible 0 -> [{"id":"c","value":"no timeout","status":"ending"}])",
        R"(at 700 -> {"changed":true,"presented":[],"ending":[],"removed":[{"id":"c","value":"no timeout","status":"ending"}]})",
        // Present since 400 with 1000 ms: the 700 paused milliseconds are never charged, so at 1700
        // a and b still have time left.
        R"(at 1400 paused -> {"changed":false,"presented":[],"ending":[],"removed":[]})",
        R"(at 1500 -> {"changed":false,"presented":[],"ending":[],"removed":[]})",
        R"(at 1700 -> {"changed":false,"presented":[],"ending":[],"removed":[]})",
        R"(dismissAll -> ["a","b"])",
        R"(disposed !! TypeError: ToastManager is disposed)",
        R"(done)",
    };
    EXPECT_EQ(later, expected);
}

}  // namespace
}  // namespace kiv_base
