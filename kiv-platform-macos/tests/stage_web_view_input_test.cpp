// The pointer over a script application's web view, as a user moves it: a page taller and wider than
// its view scrolls under a classic wheel (its lines turned into points), under a trackpad's precise
// points and under a whole trackpad gesture with the momentum after it, while the scroll view around
// the web view stays where it is; a wheel beside the page scrolls that view instead. Moving the
// pointer over an element of the page fires its "mouseover" and "mousemove" there, and taking the
// pointer off the page fires its "mouseout". The page reports each through its "kiv" bridge, the
// script shows what it heard, and the window shows the scrolled, hovered page.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-host/testing/main_context.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/testing/xvfb_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using kiv_host::testing::LoopbackServer;
using kiv_host::window::Event;
using kiv_host::window::EventType;
using kiv_host::window::Phase;

// A scroll view holding a web view and one line per kind of thing the page or the scroll view said,
// over a tall block that gives the scroll view room to move.
constexpr std::string_view POINTER_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const page = signal("page waiting");
const scrolled = signal("page scrolled nothing");
const hover = signal("page hovered nothing");
const moved = signal("page moved nothing");
const outer = signal("outer still");

function line(text) {{
  const t = element("text");
  prop(t, "style", {{ fontSize: 14, height: 20, color: "#202020" }});
  insert(t, () => text());
  return t;
}}

function Page() {{
  const outside = element("scroll");
  prop(outside, "style", {{ height: 300, backgroundColor: "#ffffff" }});
  prop(outside, "onScroll", (e) => outer.set(`outer at ${{Math.round(e.offset.y)}}`));
  const column = element("view");
  prop(column, "style", {{ flexDirection: "column", padding: 8, gap: 8 }});
  const web = element("webview");
  prop(web, "style", {{ width: 200, height: 120 }});
  prop(web, "src", "{page}");
  prop(web, "onLoad", () => page.set("page loaded"));
  prop(web, "onMessage", (e) => {{
    const word = e.data.split(" ")[0];
    if (word === "scrolled") scrolled.set(`page ${{e.data}}`);
    else if (word === "move") moved.set(`page ${{e.data}}`);
    else hover.set(`page hovered ${{e.data}}`);
  }});
  append(column, web);
  for (const text of [page, scrolled, hover, moved, outer]) append(column, line(text));
  const room = element("view");
  prop(room, "style", {{ height: 400, backgroundColor: "#e8e8f0" }});
  append(column, room);
  append(outside, column);
  return outside;
}}

mount(Page);
)";

// A page of coloured bands 40 pixels high and 400 wide, with a box that stays at the view's top
// right whatever the scroll and turns green while the pointer is over it.
constexpr const char* BANDS_PAGE =
    "<html><head><style>"
    "body { margin: 0; width: 400px; }"
    ".band { height: 40px; width: 400px; }"
    "#box { position: fixed; left: 120px; top: 10px; width: 60px; height: 40px; background: #404040; }"
    "#box:hover { background: #20a040; }"
    "</style></head><body>"
    "<div class='band' style='background:#d03020'></div><div class='band' style='background:#f0a020'></div>"
    "<div class='band' style='background:#2050c0'></div><div class='band' style='background:#a040c0'></div>"
    "<div class='band' style='background:#30a0a0'></div><div class='band' style='background:#c0c020'></div>"
    "<div class='band' style='background:#d03020'></div><div class='band' style='background:#f0a020'></div>"
    "<div class='band' style='background:#2050c0'></div><div class='band' style='background:#a040c0'></div>"
    "<div id='box'></div>"
    "<script>"
    "var box = document.getElementById('box');"
    "window.addEventListener('scroll', function () { window.kiv.postMessage('scrolled ' + window.scrollX + ' ' + window.scrollY); });"
    "box.addEventListener('mouseover', function () { window.kiv.postMessage('over box'); });"
    "box.addEventListener('mouseout', function () { window.kiv.postMessage('out of box'); });"
    "box.addEventListener('mousemove', function (e) { window.kiv.postMessage('move ' + e.clientX + ' ' + e.clientY); });"
    "</script></body></html>";

// Where the web view sits in the window until the scroll view around it moves.
constexpr float PAGE_X = 8, PAGE_Y = 8;

class StageWebViewInput : public ::testing::Test {
protected:
    void SetUp() override {
        auto& x = kiv_host::testing::XvfbServer::shared();
        if (!x.running()) GTEST_SKIP() << "no X server: " << x.problem();
        ::setenv("DISPLAY", x.display().c_str(), 1);
        server.route("/bands", LoopbackServer::respond(200, {{"Content-Type", "text/html"}}, BANDS_PAGE));
    }
    void TearDown() override {
        stage.reset();
        if (!app_dir.empty()) std::filesystem::remove_all(app_dir);
    }

    // Starts the bundle with its page at `page`, with the grants of `manifest` when one is given,
    // and waits for the page to load.
    void start(std::string_view bundle, const std::string& page, std::optional<std::string> manifest = std::nullopt) {
        StageOptions options;
        options.width = 320;
        options.height = 300;
        options.name = "Web pointer";
        if (manifest) {
            char pattern[] = "/tmp/kiv-stage-web-input-XXXXXX";
            ASSERT_TRUE(::mkdtemp(pattern));
            app_dir = pattern;
            std::ofstream(app_dir / "kiv.json") << *manifest;
            options.app_dir = app_dir;
        }
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        script->bundle = fmt::format(fmt::runtime(bundle), fmt::arg("page", server.url(page)));
        options.script = std::move(script);
        stage = std::make_unique<AppStage>(component::Root{}, std::move(options));
        ASSERT_TRUE(stage->started()) << stage->listing();
        ASSERT_TRUE(shows("page loaded")) << stage->listing();
    }

    // Waits in real time (the web engine works on the GLib context) for the window to show `text`,
    // the stage's clocks moving a frame at a time meanwhile.
    bool shows(std::string_view text) {
        return kiv_host::testing::turn_main_context_until(
            [&] { return bool(stage->find_text(text)); }, 20'000,
            [&] { stage->advance(kiv_core::time::Duration::from_millis(16)); }, 5);
    }

    // One scroll event of a trackpad's gesture or of the momentum after it, at a window point. The
    // stage does not settle while the fingers rest on a scroll view of its own, so this only sends.
    void gesture(float x, float y, double dy, Phase phase, Phase momentum = Phase::None) {
        Event event;
        event.type = EventType::ScrollWheel;
        event.timestamp = stage->host().media_clock().now();
        event.location = {x, y};
        event.delta_y = dy;
        event.precise_deltas = true;
        event.phase = phase;
        event.momentum_phase = momentum;
        stage->host().inject(stage->window(), event);
        stage->frames(1);
    }

    // The window's picture, waited for until `ready` holds of it; `at` reads a window point of it.
    bool picture_until(const std::function<bool()>& ready) {
        return kiv_host::testing::turn_main_context_until(
            [&] {
                shot = stage->screenshot();
                return shot && ready();
            },
            20'000, [&] { stage->advance(kiv_core::time::Duration::from_millis(16)); }, 5);
    }
    uint32_t at(double x, double y) const {
        const double scale = double(shot->width()) / 320.0;
        return shot->pixel(int(x * scale), int(y * scale)) & 0xFFFFFF;
    }

    // Where the page said it is scrolled to last, none before it said so.
    struct Scroll {
        int x, y;
    };
    std::optional<Scroll> page_scroll() const {
        for (const std::string& text : stage->texts()) {
            Scroll s{};
            if (std::sscanf(text.c_str(), "page scrolled %d %d", &s.x, &s.y) == 2) return s;
        }
        return std::nullopt;
    }
    // Waits for the page to say it is scrolled to `to`, give or take the pixel the web engine may
    // drop of a scroll.
    bool scrolled_to(Scroll to) {
        return kiv_host::testing::turn_main_context_until(
            [&] {
                auto s = page_scroll();
                return s && std::abs(s->x - to.x) <= 1 && std::abs(s->y - to.y) <= 1;
            },
            20'000, [&] { stage->advance(kiv_core::time::Duration::from_millis(16)); }, 5);
    }

    LoopbackServer server;
    std::filesystem::path app_dir;
    std::unique_ptr<AppStage> stage;
    std::shared_ptr<kiv_host::canvas::Image> shot;
};

TEST_F(StageWebViewInput, WheelsAndTrackpadsScrollThePageAndNotTheViewAroundIt) {
    start(POINTER_BUNDLE, "/bands");
    if (HasFatalFailure()) return;
    // The page has loaded but may not have laid itself out yet, and a page with no layout has
    // nothing to scroll: the wheel waits, as a user's would, until the page shows its first band.
    ASSERT_TRUE(picture_until([&] { return at(PAGE_X + 50, PAGE_Y + 5) == 0xd03020; })) << stage->listing();
    struct Step {
        const char* what;
        double dx, dy;
        bool precise;
        // How far the page moves, in pixels.
        int x, y;
    };
    // Deltas as the desktop reports them: negative moves toward the content's end.
    const Step steps[] = {
        {"three lines of a classic wheel, ten points each", 0, -3, false, 0, 30},
        {"a trackpad's precise points", 0, -45, true, 0, 45},
        {"a trackpad's sideways points", -20, 0, true, 20, 0},
        {"a wheel's line back up", 0, 1, false, 0, -10},
    };
    Scroll was{0, 0};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(stage->wheel(PAGE_X + 100, PAGE_Y + 60, step.dx, step.dy, step.precise));
        const Scroll to{was.x + step.x, was.y + step.y};
        EXPECT_TRUE(scrolled_to(to)) << stage->listing();
        was = page_scroll().value_or(was);
    }

    // A whole trackpad gesture that starts over the page stays with it, momentum included, even as
    // the fingers drift off it.
    gesture(PAGE_X + 100, PAGE_Y + 60, 0, Phase::MayBegin);
    gesture(PAGE_X + 100, PAGE_Y + 60, -10, Phase::Began);
    gesture(PAGE_X + 100, PAGE_Y + 100, -10, Phase::Changed);
    gesture(PAGE_X + 100, PAGE_Y + 180, -10, Phase::Changed);
    gesture(PAGE_X + 100, PAGE_Y + 180, 0, Phase::Ended);
    gesture(PAGE_X + 100, PAGE_Y + 180, -6, Phase::None, Phase::Began);
    gesture(PAGE_X + 100, PAGE_Y + 180, -4, Phase::None, Phase::Changed);
    gesture(PAGE_X + 100, PAGE_Y + 180, 0, Phase::None, Phase::Ended);
    EXPECT_TRUE(scrolled_to({was.x, was.y + 40})) << stage->listing();
    was = page_scroll().value_or(was);
    // None of it moved the scroll view the page sits in.
    EXPECT_TRUE(stage->find_text("outer still")) << stage->listing();

    // The page's bands show scrolled by about (20, 105): the view's top is the third band, the fourth
    // begins 15 pixels down.
    EXPECT_TRUE(picture_until([&] { return at(PAGE_X + 50, PAGE_Y + 5) == 0x2050c0 && at(PAGE_X + 50, PAGE_Y + 20) == 0xa040c0; }))
        << stage->listing();
    const std::string page_said = fmt::format("page scrolled {} {}", was.x, was.y);

    // A wheel beside the page scrolls the view around it; the page stays as it was.
    ASSERT_TRUE(stage->wheel(PAGE_X + 250, PAGE_Y + 200, 0, -3, false));
    EXPECT_TRUE(shows("outer at 30")) << stage->listing();
    EXPECT_TRUE(stage->find_text(page_said)) << stage->listing();
    // And a gesture that starts beside the page stays with that view when the fingers drift over
    // the page (now 30 points higher).
    gesture(PAGE_X + 250, PAGE_Y + 200, 0, Phase::MayBegin);
    gesture(PAGE_X + 250, PAGE_Y + 200, -10, Phase::Began);
    gesture(PAGE_X + 100, PAGE_Y + 30, -10, Phase::Changed);
    gesture(PAGE_X + 100, PAGE_Y + 30, 0, Phase::Ended);
    EXPECT_TRUE(shows("outer at 50")) << stage->listing();
    EXPECT_TRUE(stage->find_text(page_said)) << stage->listing();
}

TEST_F(StageWebViewInput, ThePointerOverAnElementFiresItsMouseEventsAndLeavingThePageEndsThem) {
    start(POINTER_BUNDLE, "/bands");
    if (HasFatalFailure()) return;
    // Onto the box at the view's top: it hears the pointer come over it and move, at the page's
    // own coordinates.
    ASSERT_TRUE(stage->mouse_move(PAGE_X + 140, PAGE_Y + 20));
    EXPECT_TRUE(shows("page hovered over box")) << stage->listing();
    EXPECT_TRUE(shows("page move 140 20")) << stage->listing();
    ASSERT_TRUE(stage->mouse_move(PAGE_X + 150, PAGE_Y + 30));
    EXPECT_TRUE(shows("page move 150 30")) << stage->listing();

    // The box shows its hovered look in the window.
    ASSERT_TRUE(picture_until([&] { return at(PAGE_X + 125, PAGE_Y + 15) == 0x20a040; })) << stage->listing();
    auto match =
        kiv_host::testing::compare_to_reference(*shot, "kiv-platform-macos/tests/reference/stage_web_view_hovered.png");
    EXPECT_TRUE(match) << match.message;

    // Off the page, onto the line below it: the box hears the pointer go.
    ASSERT_TRUE(stage->mouse_move(PAGE_X + 100, PAGE_Y + 200));
    EXPECT_TRUE(shows("page hovered out of box")) << stage->listing();
}

// A web view whose script clicks into the page's field once it has loaded, and a line showing what
// the page said last.
constexpr std::string_view SCRIPTED_CLICK_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const page = signal("page waiting");
const said = signal("page said nothing");

function Page() {{
  const root = element("view");
  prop(root, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8, gap: 8 }});
  const web = element("webview");
  prop(web, "style", {{ width: 200, height: 80 }});
  prop(web, "src", "{page}");
  prop(web, "onLoad", () => {{ page.set("page loaded"); web.sendInput({{ type: "click", x: 100, y: 40 }}); }});
  prop(web, "onMessage", (e) => said.set(`page said ${{e.data}}`));
  append(root, web);
  for (const text of [page, said]) {{
    const t = element("text");
    prop(t, "style", {{ fontSize: 14, height: 20, color: "#202020" }});
    insert(t, () => text());
    append(root, t);
  }}
  return root;
}}

mount(Page);
)";

constexpr const char* FIELD_PAGE =
    "<html><body style='margin:0;background:#ffffff'>"
    "<input id='f' style='position:absolute;left:0;top:0;width:200px;height:80px;border:0'>"
    "<script>"
    "var field = document.getElementById('f');"
    "field.addEventListener('focus', function () { window.kiv.postMessage('focused'); });"
    "field.addEventListener('input', function (e) { window.kiv.postMessage('typed ' + e.target.value); });"
    "</script></body></html>";

// The application's own click into its page, granted as trusted input, gives the page the window's
// keyboard: what the user types next goes to the page's field.
TEST_F(StageWebViewInput, AScriptsClickIntoThePageGivesItTheKeysTheUserTypes) {
    server.route("/field", LoopbackServer::respond(200, {{"Content-Type", "text/html"}}, FIELD_PAGE));
    start(SCRIPTED_CLICK_BUNDLE, "/field", R"({"capabilities": {"webview": {"hosts": ["127.0.0.1"], "input": true}}})");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shows("page said focused")) << stage->listing();
    ASSERT_TRUE(stage->key(0x00, "a"));
    ASSERT_TRUE(stage->key(0x0B, "b"));
    EXPECT_TRUE(shows("page said typed ab")) << stage->listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
