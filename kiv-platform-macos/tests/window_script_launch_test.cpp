// A script application started as an application: its bundle is the application source the runner
// parks until launching has finished, the surface starts the engine with it, and the engine makes
// its script host with the application options' limits and the capabilities its kiv.json grants.
// Played on the application stage (which starts a bundle through that same path) and run whole with
// `run_app` on the headless host.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-base/lib/registry.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/module.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/temp_dir.h"
#include "kiv-engine/script/script.h"
#include "kiv-engine/storage/file_storage.h"
#include "kiv-host/canvas/image.h"
#include "kiv-package/tests/package_maker.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv_macos_app/root/native_root.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace geometry = kiv_core::geometry;
namespace fs = std::filesystem;

std::shared_ptr<kiv_engine::Bundle> launch_bundle(std::string source) {
    auto bundle = std::make_shared<kiv_engine::Bundle>();
    bundle->bundle = std::move(source);
    return bundle;
}

// A page of text lines, each a signal the script sets; `{body}` runs after the page is mounted.
constexpr std::string_view LINES_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const lines = [signal("first"), signal("second")];
function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 }});
  for (const line of lines) {{
    const t = element("text");
    prop(t, "style", {{ fontSize: 14, height: 20, color: "#202020" }});
    insert(t, () => line());
    append(page, t);
  }}
  return page;
}}
mount(Page);
{body}
)";

std::string lines_bundle(std::string_view body) {
    return fmt::format(fmt::runtime(LINES_BUNDLE), fmt::arg("body", body));
}

// An application directory holding only a kiv.json.
struct LaunchDir {
    explicit LaunchDir(const std::string& manifest) {
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() /
               ("kiv-script-launch-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        fs::create_directories(root);
        std::ofstream(root / "kiv.json") << manifest;
    }
    ~LaunchDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

constexpr std::string_view HEAP_MESSAGE =
    "the script ran out of memory (the JS heap is limited to {} MB) and was stopped. Keep large data out of JS: "
    "load it in pages, or keep it on the native side (a server, a native module) and hand JS only what it shows.";

// Whether any error line holds `text`.
bool logged_error(const kiv_core::log::Capture& capture, std::string_view text) {
    const auto lines = capture.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const kiv_core::log::Capture::Line& line) {
        return line.level == kiv_core::log::Level::Error && line.message.find(text) != std::string::npos;
    });
}

TEST(ScriptLaunch, ABundleOpensItsOwnMainWindowAndDrawsInIt) {
    auto bundle = launch_bundle(lines_bundle(R"(lines[1].set("drawn by the bundle");)"));
    kiv_core::desktop::window::MainWindowOptions window;
    window.default_size = geometry::Size<geometry::Points>{geometry::Points(360), geometry::Points(140)};
    bundle->main_window = window;
    StageOptions options;
    options.script = bundle;
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The bundle's window options, not the stage's 800 × 600.
    const auto content = stage.window().content_rect();
    EXPECT_EQ(content.width, 360);
    EXPECT_EQ(content.height, 140);
    const auto first = stage.find_text("first");
    const auto second = stage.find_text("drawn by the bundle");
    ASSERT_TRUE(first && second) << stage.listing();
    EXPECT_EQ(first->frame.y, 8);
    EXPECT_EQ(second->frame.y, 28);
    EXPECT_GT(second->frame.width, 0);
}

TEST(ScriptLaunch, TheOptionsHeapLimitHoldsTheScript) {
    // 24 MiB kept: within a 64 MiB heap, past a 16 MiB one.
    const std::string hoard = R"(
const hoard = [];
for (let i = 0; i < 24; ++i) hoard.push(new Uint8Array(1 << 20).fill(i));
lines[1].set(`kept ${hoard.length} MiB`);
)";
    struct Case {
        uint64_t heap_limit;
        bool stops;
    };
    for (const Case c : {Case{16ull << 20, true}, Case{64ull << 20, false}}) {
        SCOPED_TRACE(c.heap_limit);
        kiv_core::log::Capture capture;
        StageOptions options;
        options.script = launch_bundle(lines_bundle(hoard));
        options.options = [&](app::AppOptions& o) { o.heap_limit = c.heap_limit; };
        AppStage stage(component::Root{}, std::move(options));
        ASSERT_TRUE(stage.settle());
        const std::string message = fmt::format(fmt::runtime(HEAP_MESSAGE), c.heap_limit >> 20);
        EXPECT_EQ(logged_error(capture, message), c.stops);
        EXPECT_EQ(bool(stage.find_text("kept 24 MiB")), !c.stops) << stage.listing();
    }
}

TEST(ScriptLaunch, TheKivJsonGrantsReachTheScriptsServices) {
    const std::string write = R"(
import { Clipboard } from "kiv";
Clipboard.writeText("from the script")
  .then(() => lines[1].set("written"))
  .catch((e) => lines[1].set(`refused ${e.code} ${e.message}`));
)";
    const std::string source = lines_bundle(write);
    const std::string refusal =
        "refused ERR_ACCESS_DENIED the clipboard is not granted: add `\"clipboard\": true` to capabilities in kiv.json";
    struct Case {
        std::string manifest;
        bool granted;
    };
    const Case cases[] = {
        {R"({"capabilities": {"clipboard": true}})", true},
        {R"({"capabilities": {"network": {"http": []}}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        LaunchDir dir(c.manifest);
        StageOptions options;
        options.script = launch_bundle(source);
        options.app_dir = dir.root;
        AppStage stage(component::Root{}, std::move(options));
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(stage.settle());
        const auto texts = stage.texts();
        ASSERT_EQ(texts.size(), 2u) << stage.listing();
        // The granted write lands on the host's clipboard; the other hears the refusal and
        // leaves the clipboard as it was.
        EXPECT_EQ(texts[1], c.granted ? "written" : refusal) << stage.listing();
        if (c.granted)
            EXPECT_EQ(stage.services().clipboard.text(), "from the script");
        else
            EXPECT_TRUE(stage.services().clipboard.types().empty());
    }
}

// A module of the application's own UI set: one text constant.
struct LaunchGreeting {
    static constexpr std::string_view NAME = "Greeting";
    static constexpr std::string_view TYPE_PATH = "launch::Greeting";
    static constexpr std::string_view DOC = "A text the application's UI set hands its script.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static constexpr std::span<const kiv_core::element::module::Function> FUNCTIONS{};
    static constexpr kiv_core::element::module::Constant CONSTANTS[] = {
        {std::string_view("from the UI set"), "text", "The greeting."}};
};

// The process-wide UI sets of one test, forgotten after it.
struct StoredUiSets {
    explicit StoredUiSets(app::Registries sets) { app::set_ui_sets(std::move(sets)); }
    ~StoredUiSets() { app::forget_ui_sets(); }
};

TEST(ScriptLaunch, TheUiSetsTheApplicationStoredAreTheScriptsModules) {
    StoredUiSets sets({kiv_base::registry(),
                       component::Registry::ui_set("launch/ui").module<LaunchGreeting>()});
    StageOptions options;
    options.script = launch_bundle(lines_bundle(R"(
import { Greeting } from "launch/ui";
lines[1].set(Greeting.text);
)"));
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(stage.find_text("from the UI set")) << stage.listing();
}

// A page with a button whose handler never returns and one that shows it was pressed; `{load}`
// runs at the end of the bundle's evaluation.
constexpr std::string_view SPIN_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const shown = signal("waiting");
function button(label, onPress) {{
  const b = element("view");
  prop(b, "style", {{ width: 160, height: 30, backgroundColor: "#e0e0e0" }});
  prop(b, "onPress", onPress);
  const t = element("text");
  prop(t, "style", {{ fontSize: 14, height: 20, color: "#202020" }});
  insert(t, label);
  append(b, t);
  return b;
}}
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 }});
  append(page, button("Spin", () => {{ for (;;) {{}} }}));
  append(page, button("Count", () => shown.set("counted")));
  const t = element("text");
  prop(t, "style", {{ fontSize: 14, height: 20, color: "#202020" }});
  insert(t, () => shown());
  append(page, t);
  return page;
}});
{load}
)";

// The options' time budgets hold the script: a loop while the bundle loads and one in a press
// handler are interrupted with the budget named, and the application goes on answering presses.
// The engine's clock moves a millisecond with each read, so time passes while the loop runs.
TEST(ScriptLaunch, TheOptionsTimeBudgetsInterruptALoopAndTheApplicationGoesOn) {
    struct Case {
        const char* what;
        const char* load;
        bool press_spin;
        const char* message;
    };
    const Case cases[] = {
        {"loading", "for (;;) {}", false,
         "bundle failed: the script was interrupted: loading the bundle exceeded its budget of 300 ms"},
        {"a press", "", true,
         "uncaught exception: the script was interrupted: a call into JS exceeded its budget of 120 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kiv_core::log::Capture capture;
        StageOptions options;
        options.script = launch_bundle(fmt::format(fmt::runtime(SPIN_BUNDLE), fmt::arg("load", c.load)));
        options.clock_step = kiv_core::time::Duration::from_millis(1);
        options.options = [](app::AppOptions& o) {
            o.script_budgets[0] = std::chrono::milliseconds(300);
            o.script_budgets[1] = std::chrono::milliseconds(120);
        };
        AppStage stage(component::Root{}, std::move(options));
        ASSERT_TRUE(stage.started()) << stage.listing();
        if (c.press_spin) {
            EXPECT_FALSE(logged_error(capture, "interrupted"));
            ASSERT_TRUE(stage.click_text("Spin")) << stage.listing();
        }
        EXPECT_TRUE(logged_error(capture, c.message));
        ASSERT_TRUE(stage.click_text("Count")) << stage.listing();
        EXPECT_TRUE(stage.find_text("counted")) << stage.listing();
    }
}

// The whole run of `run_app` without a display: the bundle draws, the picture is taken, and a later
// call into the script that outgrows the options' heap stops it with the limit named.
TEST(ScriptLaunch, RunAppStartsABundleUnderItsOptions) {
    const auto picture_path =
        fs::temp_directory_path() / ("kiv-script-launch-" + std::to_string(::getpid()) + ".png");
    fs::remove(picture_path);
    // Without a display the run is headless; the display comes back for the tests after this one.
    const char* display = std::getenv("DISPLAY");
    const std::optional<std::string> kept_display = display ? std::optional<std::string>(display) : std::nullopt;
    ::unsetenv("DISPLAY");
    ::setenv("KIV_SCREENSHOT", picture_path.c_str(), 1);
    auto bundle = launch_bundle(R"(
import { element, prop } from "kiv:rt";
import { mount } from "kiv";
mount(() => {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#2080c0" });
  return page;
});
setTimeout(() => {
  const hoard = [];
  for (;;) hoard.push(new Uint8Array(1 << 20));
}, 20);
)");
    kiv_core::desktop::window::MainWindowOptions window;
    window.default_size = geometry::Size<geometry::Points>{geometry::Points(240), geometry::Points(160)};
    bundle->main_window = window;
    app::AppOptions options;
    options.name = "Launch";
    options.heap_limit = 16ull << 20;
    kiv_core::log::Capture capture;
    EXPECT_EQ(app::run_app(app::AppSource{bundle}, options, {"script-launch"}), 0);
    ::unsetenv("KIV_SCREENSHOT");
    if (kept_display) ::setenv("DISPLAY", kept_display->c_str(), 1);
    auto picture = kiv_host::canvas::Image::read_png(picture_path.string());
    fs::remove(picture_path);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ((*picture)->width(), 240);
    EXPECT_EQ((*picture)->height(), 160);
    EXPECT_EQ((*picture)->pixel(120, 80) & 0xffffffu, 0x2080c0u);
    EXPECT_TRUE(logged_error(capture, fmt::format(fmt::runtime(HEAP_MESSAGE), 16)));
}

// A script application whose updater left a package for the next start: started as the runner starts
// it, it runs the package once the package has passed the check a download passes, and the shipped
// bundle, with the package removed and the reason logged, when it does not. The packages are signed
// in the test by keys made there, as the packaging tool signs them.

using kiv_package::testing::Maker;

constexpr std::string_view PACKAGED_APP_ID = "org.example.app";

constexpr std::string_view SHIPPED_BUNDLE = R"(
import { element, insert, prop } from "kiv:rt";
import { mount } from "kiv";
function Page() {
  const t = element("text");
  prop(t, "style", { fontSize: 14, height: 20, color: "#202020" });
  insert(t, "the shipped bundle");
  return t;
}
mount(Page);
)";

// The package's bundle says which package the updater sees running.
constexpr std::string_view PACKAGED_BUNDLE = R"(
import { element, insert, prop } from "kiv:rt";
import { mount } from "kiv";
import { runningPackage } from "kiv/updater";
function Page() {
  const t = element("text");
  prop(t, "style", { fontSize: 14, height: 20, color: "#202020" });
  const p = runningPackage();
  insert(t, p ? `the package ${p.version} build ${p.build}` : "the package, unseen");
  return t;
}
mount(Page);
)";

void write_file(const fs::path& path, std::span<const uint8_t> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class NextPackageStart : public ::testing::Test {
protected:
    NextPackageStart() {
        // The application as shipped: build 3, trusting `maker`'s root for its packages.
        nlohmann::json updater = {{"id", PACKAGED_APP_ID},
                                  {"version", "1.0.0"},
                                  {"build", 3},
                                  {"github", "example/app"},
                                  {"packages", {{"roots", {maker.root.text()}}}}};
        const std::string text = updater.dump();
        write_file(app_dir() / "assets" / "kiv-updater.json", kiv_package::testing::bytes_of(text));
    }

    fs::path app_dir() const { return dir.path() / "app"; }
    fs::path data_dir() const { return dir.path() / "data"; }
    fs::path next_package() const {
        return data_dir() / kiv_engine::storage::app_dir_name(std::string(PACKAGED_APP_ID)) / "updates" / "next.kivpkg";
    }

    std::vector<uint8_t> package(const Maker& signer, std::string_view id, uint64_t build) const {
        nlohmann::json head = signer.header(id, build);
        head["app"]["version"] = "2.0.0";
        return signer.build(head, {{"bundle.js", "source", std::string(PACKAGED_BUNDLE)}});
    }

    // The application started as the runner starts it; what its window shows.
    std::string shown() {
        StageOptions options;
        options.width = 320;
        options.height = 80;
        options.app_dir = app_dir();
        options.options = [this](app::AppOptions& o) {
            o.id = std::string(PACKAGED_APP_ID);
            o.data_dir = data_dir();
        };
        auto bundle = std::make_shared<kiv_engine::Bundle>();
        bundle->bundle = std::string(SHIPPED_BUNDLE);
        options.script = std::move(bundle);
        AppStage stage(component::Root{}, std::move(options));
        if (!stage.started()) return "not started: " + stage.listing();
        for (const auto& v : stage.mounted())
            if (!v.text.empty()) return v.text;
        return "nothing: " + stage.listing();
    }

    kiv_core::testing::TempDir dir;
    Maker maker;
};

TEST_F(NextPackageStart, AVerifiedPackageRunsInPlaceOfTheShippedBundle) {
    EXPECT_EQ(shown(), "the shipped bundle");
    write_file(next_package(), package(maker, PACKAGED_APP_ID, 8));
    kiv_core::log::Capture capture;
    EXPECT_EQ(shown(), "the package 2.0.0 build 8");
    // It stays for the starts after this one.
    EXPECT_TRUE(fs::exists(next_package()));
    EXPECT_EQ(shown(), "the package 2.0.0 build 8");
    EXPECT_TRUE(fs::exists(next_package()));
}

TEST_F(NextPackageStart, ARefusedPackageIsRemovedAndTheShippedBundleRuns) {
    Maker stranger;
    auto flipped = package(maker, PACKAGED_APP_ID, 8);
    flipped[flipped.size() - 64 - 5] ^= 0x01;  // in the bundle's source
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string reason;
    } cases[] = {
        {"a changed byte", flipped, "the signature does not verify"},
        {"the same build as shipped", package(maker, PACKAGED_APP_ID, 3), "its build 3 is not newer than the app's 3"},
        {"another application's", package(maker, "org.example.other", 8),
         "it is org.example.other, the app is org.example.app"},
        {"signed under another root", package(stranger, PACKAGED_APP_ID, 8), "not trusted"},
        {"not a package", std::vector<uint8_t>{'K', 'I', 'V'}, "not a valid kiv package"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(next_package(), c.bytes);
        kiv_core::log::Capture capture;
        EXPECT_EQ(shown(), "the shipped bundle");
        EXPECT_FALSE(fs::exists(next_package()));
        const auto lines = capture.messages("kiv_engine::updates");
        ASSERT_EQ(lines.size(), 1u) << fmt::format("{}", fmt::join(lines, "\n"));
        EXPECT_TRUE(lines[0].starts_with(next_package().string() + " refused and removed: ")) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
}

// A file past the largest package an engine takes is refused once that many bytes were read.
TEST_F(NextPackageStart, AFileOverThePackageLimitIsRefused) {
    write_file(next_package(), package(maker, PACKAGED_APP_ID, 8));
    fs::resize_file(next_package(), 256u * 1024 * 1024 + 1);
    kiv_core::log::Capture capture;
    EXPECT_EQ(shown(), "the shipped bundle");
    EXPECT_FALSE(fs::exists(next_package()));
    const auto lines = capture.messages("kiv_engine::updates");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("more than the 268435456 bytes allowed"), std::string::npos) << lines[0];
}

// Without an updater configuration nothing can vouch for a package: it is refused too.
TEST_F(NextPackageStart, WithoutAnUpdaterConfigurationAPackageIsRefused) {
    fs::remove(app_dir() / "assets" / "kiv-updater.json");
    write_file(next_package(), package(maker, PACKAGED_APP_ID, 8));
    kiv_core::log::Capture capture;
    EXPECT_EQ(shown(), "the shipped bundle");
    EXPECT_FALSE(fs::exists(next_package()));
    const auto lines = capture.messages("kiv_engine::updates");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("the app has no updater configuration"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace kiv_platform_macos::testing
