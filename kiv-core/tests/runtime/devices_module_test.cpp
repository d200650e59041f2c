// The small device modules: each command function queues its one node command through the engine,
// bad arguments are refused by name and queue nothing, and haptics named by no style stay unset.

#include "kiv-core/runtime/devices/devices.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime {
namespace {

using element::Json;
using testing::ModuleStage;

class DeviceModules : public ModuleStage {
public:
    // Runs a command function; what it answered, then the node command it queued.
    template <class Table>
    std::string run(const Table& functions, std::string_view name, std::vector<Json> args) {
        h.core.commands.clear();
        std::string out = call(functions, name, std::move(args)).state();
        for (const auto& [node, command] : h.core.commands) out += fmt::format(" | {} {}", node, ops::debug_text(command));
        return out;
    }
};

TEST_F(DeviceModules, CommandsQueueTheirCommandOrNameTheBadArgument) {
    using accessibility::Accessibility;
    using android::BackHandler;
    using fps::Fps;
    using haptics::Haptics;
    EXPECT_EQ(run(Accessibility::FUNCTIONS, "announce", {Json("saved")}), "= undefined | 1 Announce(\"saved\")");
    EXPECT_EQ(run(Accessibility::FUNCTIONS, "announce", {Json(3)}),
              "thrown TypeError: announce: `message`: expected a string, got 3");
    EXPECT_TRUE(run(Accessibility::FUNCTIONS, "setAccessibilityFocus", {Json("x")})
                    .starts_with("thrown TypeError: setAccessibilityFocus: `node`: "));
    EXPECT_EQ(run(Fps::FUNCTIONS, "setFpsEnabled", {Json(true)}), "= undefined | 1 PerfMonitor(true)");
    EXPECT_EQ(run(Fps::FUNCTIONS, "setFpsEnabled", {Json("yes")}),
              "thrown TypeError: setFpsEnabled: `enabled`: expected a boolean, got \"yes\"");
    EXPECT_EQ(run(BackHandler::FUNCTIONS, "exitApp", {}), "= undefined | 1 ExitApp");
    EXPECT_EQ(run(Haptics::FUNCTIONS, "selection", {Json("ignored")}), "= undefined | 1 Haptic(Selection)");
}

TEST_F(DeviceModules, HapticsWithoutAStyleOrKindLeaveItUnsetForThePlatform) {
    using haptics::Haptics;
    struct Case {
        const char* function;
        std::vector<Json> args;
        std::string expected;
    };
    const Case cases[] = {
        {"impact", {}, "= undefined | 1 Haptic(Impact(unset))"},
        {"impact", {Json()}, "= undefined | 1 Haptic(Impact(unset))"},
        {"impact", {Json("heavy")}, "= undefined | 1 Haptic(Impact(Heavy))"},
        {"impact", {Json("rigid")}, "= undefined | 1 Haptic(Impact(Rigid))"},
        {"notification", {Json(nullptr)}, "= undefined | 1 Haptic(Notification(unset))"},
        {"notification", {Json("error")}, "= undefined | 1 Haptic(Notification(Error))"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(Haptics::FUNCTIONS, c.function, c.args), c.expected);
    // Names are case-sensitive; a refused one queues nothing.
    const std::string light = run(Haptics::FUNCTIONS, "impact", {Json("Light")});
    EXPECT_TRUE(light.starts_with("thrown TypeError: Haptics.impact: `style`: expected one of ")) << light;
    EXPECT_EQ(light.find("Haptic("), std::string::npos);
    EXPECT_TRUE(run(Haptics::FUNCTIONS, "notification", {Json(1)})
                    .starts_with("thrown TypeError: Haptics.notification: `kind`: "));
}

TEST_F(DeviceModules, WebViewAnswersWhatThisEngineHasAndGrants) {
    using webview::WebView;
    ev.features.web_views = true;
    ev.features.web_input = false;
    ev.features.web_evaluation = true;
    EXPECT_EQ(call(WebView::FUNCTIONS, "available", {}).state(), "= true");
    EXPECT_EQ(call(WebView::FUNCTIONS, "inputAvailable", {}).state(), "= false");
    EXPECT_EQ(call(WebView::FUNCTIONS, "evaluateAvailable", {}).state(), "= true");
    ev.features.web_views = false;
    EXPECT_EQ(call(WebView::FUNCTIONS, "available", {}).state(), "= false");
}

}  // namespace
}  // namespace kiv_core::runtime
