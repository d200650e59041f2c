// The small device modules as a script application meets them, each in a bundle of its own on the
// stage: fonts registered from a URL and from bytes, accessibility announcements and focus, the
// performance overlay, dismissing the keyboard, the "os" facts, and "kiv/mobile" on a desktop.

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/window/host_window.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-core/runtime/process/process.h"
#include "kiv-host/layer/layer.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-host/window/ax_export.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using kiv_host::testing::LoopbackServer;
using services::AppDir;

std::string device_bundle(std::string_view body) { return std::string(services::BUNDLE_PRELUDE) + std::string(body); }

std::string device_font_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- Fonts ---

constexpr std::string_view FONTS_BUNDLE = R"js(
import { registerFont } from "kiv";

(async () => {
  await attempt("url", () => registerFont(SERVER + "/mono-bold.ttf"));
  const bytes = new Uint8Array(await (await fetch(SERVER + "/serif-italic.ttf")).arrayBuffer());
  await attempt("bytes", () => registerFont(bytes));
  await attempt("missing", () => registerFont(SERVER + "/missing.ttf"));
  await attempt("not a font", () => registerFont(new Uint8Array([1, 2, 3, 4])));
  await attempt("ungranted", () => registerFont(ELSEWHERE + "/mono-bold.ttf"));
  await attempt("number", () => registerFont(42));
  await attempt("object", () => registerFont({ url: "x" }));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

TEST(ScriptFonts, AFontFromAGrantedURLOrFromBytesIsRegisteredUnderItsFamily) {
    LoopbackServer server;
    server.route("/mono-bold.ttf", LoopbackServer::respond(200, {{"Content-Type", "font/ttf"}},
                                                           device_font_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf")));
    server.route("/serif-italic.ttf",
                 LoopbackServer::respond(200, {}, device_font_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf")));
    AppDir dir;
    kiv_core::log::Capture capture;
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string elsewhere = "http://localhost:" + std::to_string(server.port());
    std::string bundle = services::with_value(device_bundle(FONTS_BUNDLE), "ELSEWHERE", "\"" + elsewhere + "\"");
    bundle = services::with_value(std::move(bundle), "SERVER", "\"" + origin + "\"");
    AppStage stage(component::Root{},
                   services::bundle_app(std::move(bundle), dir, R"({"capabilities": {"network": {"hosts": ["127.0.0.1"]}}})"));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    const auto lines = services::console_lines(capture);
    ASSERT_EQ(lines.size(), 8u) << services::console_text(capture);
    EXPECT_EQ(lines[0], "url -> {\"family\":\"DejaVu Sans Mono\"}");
    EXPECT_EQ(lines[1], "bytes -> {\"family\":\"DejaVu Serif\"}");
    EXPECT_EQ(lines[2], fmt::format("missing !! Error: registerFont: {}/missing.ttf: status 404", origin));
    EXPECT_TRUE(lines[3].starts_with("not a font !! Error: registerFont: ")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("ungranted !! Error: registerFont: ")) << lines[4];
    EXPECT_TRUE(lines[4].ends_with("[ERR_ACCESS_DENIED]")) << lines[4];
    EXPECT_EQ(lines[5], "number !! TypeError: registerFont: `source`: expected a URL or a Uint8Array, got 42");
    EXPECT_EQ(lines[6], "object !! TypeError: registerFont: `source`: expected a URL or a Uint8Array, got an object");
    EXPECT_EQ(lines[7], "done");
}

// --- Accessibility ---

constexpr std::string_view ACCESSIBILITY_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount, announce, setAccessibilityFocus } from "kiv";

let target;
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "row", padding: 8 });
  for (const name of ["First", "Second"]) {
    const b = element("view");
    prop(b, "style", { width: 80, height: 30, marginRight: 8, backgroundColor: "#285ac8" });
    prop(b, "accessibilityLabel", name);
    prop(b, "onPress", () => log("pressed", name));
    prop(b, "onFocus", () => log("focus", name));
    prop(b, "onBlur", () => log("blur", name));
    const t = element("text");
    insert(t, name);
    append(b, t);
    append(page, b);
    target = b;
  }
  return page;
}
mount(Page);

setTimeout(() => {
  log("announce", announce("Three new items"));
  log("focus", setAccessibilityFocus(target));
  try { announce(5); } catch (e) { log("announce(5)", failure(e)); }
  try { setAccessibilityFocus("Second"); } catch (e) { log("focus(text)", failure(e)); }
  log("done");
}, 0);
)js";

TEST(ScriptAccessibility, AnAnnouncementReachesTheScreenReaderAndFocusMovesToTheNode) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, services::bundle_app(device_bundle(ACCESSIBILITY_BUNDLE), dir, std::nullopt));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(services::console_lines(capture),
              (std::vector<std::string>{
                  "announce undefined",
                  "focus undefined",
                  "announce(5) TypeError: announce: `message`: expected a string, got 5",
                  "focus(text) TypeError: setAccessibilityFocus: `node`: expected a node, got \"Second\"",
                  "done",
                  "focus Second",
              }));
    const auto& announced = stage.host().headless_ax().announcements();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].first, "Three new items");
    EXPECT_EQ(announced[0].second, kiv_host::window::AxPriority::Medium);
}

// --- Fps ---

bool device_overlay_shows(const kiv_host::layer::Layer& layer) {
    if (layer.name() == "fps panel") return true;
    for (const auto& sub : layer.sublayers())
        if (device_overlay_shows(*sub)) return true;
    return false;
}

constexpr std::string_view FPS_BUNDLE = R"js(
import { element, append, prop } from "kiv:rt";
import { mount, setFpsEnabled } from "kiv";

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  for (const [name, on] of [["Show", true], ["Hide", false]]) {
    const b = element("view");
    prop(b, "style", { width: 80, height: 30, backgroundColor: "#285ac8" });
    prop(b, "accessibilityLabel", name);
    prop(b, "onPress", () => log(name, setFpsEnabled(on)));
    append(page, b);
  }
  return page;
}
mount(Page);
try { setFpsEnabled("yes"); } catch (e) { log("setFpsEnabled(yes)", failure(e)); }
)js";

TEST(ScriptFps, ThePerformanceOverlayShowsAndGoesAtTheScriptsWord) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, services::bundle_app(device_bundle(FPS_BUNDLE), dir, std::nullopt));
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto root = stage.window().root_layer();
    EXPECT_FALSE(device_overlay_shows(*root));
    ASSERT_TRUE(stage.click(40, 15));
    EXPECT_TRUE(device_overlay_shows(*root));
    ASSERT_TRUE(stage.click(40, 45));
    EXPECT_FALSE(device_overlay_shows(*root));
    EXPECT_EQ(services::console_lines(capture),
              (std::vector<std::string>{"setFpsEnabled(yes) TypeError: setFpsEnabled: `enabled`: expected a boolean, got \"yes\"",
                                        "Show undefined", "Hide undefined"}));
}

// --- Keyboard ---

constexpr std::string_view KEYBOARD_BUNDLE = R"js(
import { element, append, prop } from "kiv:rt";
import { mount, Keyboard } from "kiv";

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", padding: 8 });
  const field = element("input");
  prop(field, "style", { width: 200, height: 30, fontSize: 14 });
  prop(field, "onFocus", () => log("field focused"));
  prop(field, "onBlur", () => log("field blurred"));
  append(page, field);
  const done = element("view");
  prop(done, "style", { width: 80, height: 30, marginTop: 8, backgroundColor: "#285ac8" });
  prop(done, "focusable", false);
  prop(done, "onPress", () => log("dismiss", Keyboard.dismiss()));
  append(page, done);
  return page;
}
mount(Page);
log("Keyboard", Object.keys(Keyboard).join(","));
)js";

TEST(ScriptKeyboard, DismissingTheKeyboardTakesFocusFromTheTextField) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, services::bundle_app(device_bundle(KEYBOARD_BUNDLE), dir, std::nullopt));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.click(100, 23));
    ASSERT_TRUE(stage.click(48, 61));
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(services::console_lines(capture),
              (std::vector<std::string>{"Keyboard dismiss", "field focused", "dismiss undefined", "field blurred"}))
        << stage.listing();
}

// --- os ---

constexpr std::string_view OS_BUNDLE = R"js(
import * as os from "os";
import osDefault, { platform, arch, homedir, EOL } from "os";
import process from "process";

log("names", Object.keys(os).sort().join(","));
log("platform", platform(), os.platform(), osDefault.platform(), process.platform);
log("arch", arch(), osDefault.arch(), process.arch);
log("EOL", JSON.stringify(EOL), JSON.stringify(osDefault.EOL));
try { log("homedir", homedir()); } catch (e) { log("homedir", failure(e)); }
log("done");
)js";

// Sets (or unsets) an environment variable for the life of the value.
class DeviceEnvironmentVariable {
public:
    DeviceEnvironmentVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~DeviceEnvironmentVariable() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    DeviceEnvironmentVariable(const DeviceEnvironmentVariable&) = delete;
    DeviceEnvironmentVariable& operator=(const DeviceEnvironmentVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(ScriptOs, TheSystemTheProcessorTheHomeDirectoryAndTheLineEnding) {
    struct Case {
        const char* home;
        const char* user_profile;
        std::string expected;
    };
    const Case cases[] = {
        {"/home/reader", nullptr, "homedir /home/reader"},
        {"relative/home", "/profiles/reader", "homedir /profiles/reader"},
        {"relative/home", nullptr,
         "homedir Error: os.homedir(): no absolute native home directory is configured "
         "[ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]"},
    };
    // What this build runs on, as the process module tells it too.
    const std::string platform(kiv_core::runtime::process::platform_name());
    const std::string arch(kiv_core::runtime::process::arch_name());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        DeviceEnvironmentVariable home("HOME", c.home);
        DeviceEnvironmentVariable profile("USERPROFILE", c.user_profile);
        AppDir dir;
        kiv_core::log::Capture capture;
        AppStage stage(component::Root{}, services::bundle_app(device_bundle(OS_BUNDLE), dir, std::nullopt));
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
        EXPECT_EQ(services::console_lines(capture),
                  (std::vector<std::string>{"names EOL,arch,default,homedir,platform",
                                            fmt::format("platform {0} {0} {0} {0}", platform),
                                            fmt::format("arch {0} {0} {0}", arch), "EOL \"\\n\" \"\\n\"",
                                            c.expected, "done"}));
    }
}

// --- kiv/mobile ---

constexpr std::string_view MOBILE_BUNDLE = R"js(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { isAvailable, Haptics, BackHandler } from "kiv/mobile";

mount(() => {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  const leave = element("view");
  prop(leave, "style", { width: 80, height: 30, backgroundColor: "#285ac8" });
  prop(leave, "onPress", () => log("exitApp", BackHandler.exitApp()));
  append(page, leave);
  return page;
});

log("isAvailable", isAvailable);
log("selection", Haptics.selection());
log("impact", Haptics.impact(), Haptics.impact("heavy"), Haptics.impact(null));
log("notification", Haptics.notification(), Haptics.notification("error"));
try { Haptics.impact("strong"); } catch (e) { log("impact(strong)", failure(e)); }
try { Haptics.impact("Light"); } catch (e) { log("impact(Light)", failure(e)); }
try { Haptics.notification("loud"); } catch (e) { log("notification(loud)", failure(e)); }
const stop = BackHandler.on("press", () => { log("back pressed"); return true; });
log("on", typeof stop);
try { BackHandler.on("tap", () => {}); } catch (e) { log("on(tap)", failure(e)); }
)js";

TEST(ScriptMobile, OnTheDesktopHapticsDoNothingTheBackKeyReachesTheHandlerAndExitAppCloses) {
    AppDir dir;
    kiv_core::log::Capture capture;
    StageOptions options = services::bundle_app(device_bundle(MOBILE_BUNDLE), dir, std::nullopt);
    // The application keeps running with its main window closed, as a menu-bar application does, so
    // that the stage can look at it after it left.
    options.options = [](app::AppOptions& app) { app.hide_on_close = true; };
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(services::console_lines(capture),
              (std::vector<std::string>{
                  "isAvailable false",
                  "selection undefined",
                  "impact undefined undefined undefined",
                  "notification undefined undefined",
                  "impact(strong) TypeError: Haptics.impact: `style`: expected one of \"light\" | \"medium\" | "
                  "\"heavy\" | \"soft\" | \"rigid\", got \"strong\"",
                  "impact(Light) TypeError: Haptics.impact: `style`: expected one of \"light\" | \"medium\" | "
                  "\"heavy\" | \"soft\" | \"rigid\", got \"Light\"",
                  "notification(loud) TypeError: Haptics.notification: `kind`: expected one of \"success\" | "
                  "\"warning\" | \"error\", got \"loud\"",
                  "on function",
                  "on(tap) TypeError: BackHandler.on: the event is \"press\"",
              }));
    capture.clear();
    // The desktop's back key is Escape.
    ASSERT_TRUE(stage.key(kiv_host::window::key::ESCAPE));
    EXPECT_EQ(services::console_lines(capture), std::vector<std::string>{"back pressed"});
    capture.clear();
    // Leaving closes the main window, as its close button does.
    ASSERT_TRUE(stage.window().is_visible());
    ASSERT_TRUE(stage.click(40, 15));
    EXPECT_EQ(services::console_lines(capture), std::vector<std::string>{"exitApp undefined"});
    EXPECT_FALSE(stage.window().is_visible());
}

// --- kiv/keymap (reached through "kiv") ---

constexpr std::string_view KEYMAP_BUNDLE = R"js(
import { element, prop } from "kiv:rt";
import { mount, keymap } from "kiv";

mount(() => {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  return page;
});
const unbind = keymap.bind("mod+k", (e) => log("pressed", e.keystroke));
keymap.bind({ "mod+shift+j": () => { log("j, then unbound k"); unbind(); } });
log("bind", typeof unbind);
log("label", keymap.label("mod+shift+j"));
try { keymap.bind(null); } catch (e) { log("bind(null)", failure(e)); }
try { keymap.bind("mod+k", 5); } catch (e) { log("bind(mod+k, 5)", failure(e)); }
try { keymap.bind("mod+k", () => {}, { when: "sometimes" }); } catch (e) { log("bind(when)", failure(e)); }
)js";

TEST(ScriptKeymapStage, ABindingFiresOnItsKeysUntilItsRemoverRuns) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, services::bundle_app(device_bundle(KEYMAP_BUNDLE), dir, std::nullopt));
    ASSERT_TRUE(stage.started()) << stage.listing();
    namespace mod = kiv_host::window::modifier;
    constexpr uint16_t KEY_K = 0x28, KEY_J = 0x26;
    ASSERT_TRUE(stage.key(KEY_K, "k", mod::CONTROL));
    ASSERT_TRUE(stage.key(KEY_J, "J", mod::CONTROL | mod::SHIFT));
    ASSERT_TRUE(stage.key(KEY_K, "k", mod::CONTROL));
    EXPECT_EQ(services::console_lines(capture),
              (std::vector<std::string>{
                  "bind function",
                  "label Ctrl+Shift+J",
                  "bind(null) TypeError: keymap.bind: expected a keystroke (\"mod+k\") or an object of keystrokes and "
                  "handlers",
                  "bind(mod+k, 5) TypeError: keymap.bind: the handler of \"mod+k\" is not a function",
                  "bind(when) TypeError: keymap.bind: when must be \"always\" or \"notEditing\", not \"sometimes\"",
                  "pressed mod+k",
                  "j, then unbound k",
              }));
}

}  // namespace
}  // namespace kiv_platform_macos::testing
