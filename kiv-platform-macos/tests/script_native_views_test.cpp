// A script application's web view and video as a user meets them: the bundle mounts a web view on a
// page from a server on this machine and a paused video of a clip the test made, the real web engine
// and media framework load them on the application stage (with the X server the web engine draws
// through), their load events reach the script's handlers, and the window shows the page's picture
// and the clip's first frame. A web view whose `urlSchemes` name the scheme the application serves
// loads its pages from the application; one that does not name it gets none of them. A click in a
// page gives it the keyboard: the keys typed, Escape included, go to the page. A screen the script
// pops leaves as a picture with its video and page lent to it, clipped as they were seen, the
// keyboard back with the window, until the pop ends and they go with their nodes.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-host/testing/main_context.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/testing/xvfb_server.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/native/component.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/native/video_host.h"
#include "kiv-platform-macos/native/web_host.h"
#include "kiv-platform-macos/navigation/nav.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/tests/video_clip.h"
#include "kiv_macos_app/root/native_root.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace fs = std::filesystem;
using kiv_host::testing::LoopbackServer;

// A column of a web view, a video and one line per kind of event the script heard.
constexpr std::string_view NATIVE_VIEWS_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const page = signal("page waiting");
const said = signal("page said nothing");
const video = signal("video waiting");

function line(text) {{
  const t = element("text");
  prop(t, "style", {{ fontSize: 14, height: 20, color: "#202020" }});
  insert(t, () => text());
  return t;
}}

function Page() {{
  const root = element("view");
  prop(root, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8, gap: 8 }});
  const web = element("webview");
  prop(web, "style", {{ width: 200, height: 120 }});
  prop(web, "src", "{page}");
  prop(web, "onLoad", (e) => page.set(`page loaded ${{e.url.slice(e.url.lastIndexOf("/"))}} of ${{e.url.length}}`));
  prop(web, "onMessage", (e) => said.set(`page said ${{e.data}}`));
  prop(web, "onError", (e) => page.set(`page failed ${{e.message}}`));
  const clip = element("video");
  prop(clip, "style", {{ width: 128, height: 96 }});
  prop(clip, "src", "{clip}");
  prop(clip, "paused", true);
  prop(clip, "onLoad", (e) => video.set(`video loaded ${{e.size.width}}x${{e.size.height}} ${{e.duration}} s`));
  prop(clip, "onError", (e) => video.set(`video failed ${{e.message}}`));
  append(root, web);
  append(root, clip);
  append(root, line(page));
  append(root, line(said));
  append(root, line(video));
  return root;
}}

mount(Page);
)";

constexpr const char* BOXES_PAGE =
    "<html><head><title>Boxes</title></head>"
    "<body style='margin:0;background:#ffffff' onload=\"window.kiv.postMessage('title ' + document.title)\">"
    "<div style='position:absolute;left:10px;top:10px;width:80px;height:60px;background:#d03020'></div>"
    "<div style='position:absolute;left:100px;top:40px;width:90px;height:70px;background:#2050c0'></div>"
    "</body></html>";

struct ClipDir {
    ClipDir() {
        char pattern[] = "/tmp/kiv-stage-video-XXXXXX";
        if (::mkdtemp(pattern)) root = pattern;
        clip = root / "clip.avi";
        write_test_clip(clip, 10);
    }
    ~ClipDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    fs::path clip;
};

TEST(ScriptNativeViews, AWebPageAndAVideoLoadAndTheirEventsReachTheScript) {
    auto& x = kiv_host::testing::XvfbServer::shared();
    if (!x.running()) GTEST_SKIP() << "no X server: " << x.problem();
    ::setenv("DISPLAY", x.display().c_str(), 1);

    LoopbackServer server;
    server.route("/boxes", LoopbackServer::respond(200, {{"Content-Type", "text/html"}}, BOXES_PAGE));
    ClipDir dir;
    ASSERT_FALSE(dir.root.empty());

    StageOptions options;
    options.width = 320;
    options.height = 320;
    options.name = "Native views";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(NATIVE_VIEWS_BUNDLE), fmt::arg("page", server.url("/boxes")),
                                 fmt::arg("clip", dir.clip.string()));
    options.script = std::move(script);
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();

    // The web engine and the media framework work in real time on the GLib context; the stage's
    // clocks move a frame at a time meanwhile, so the players' status checks run.
    // The port the server took is left out of what shows, so the picture is the same every run.
    const std::string page_loaded = fmt::format("page loaded /boxes of {}", server.url("/boxes").size());
    const std::string video_loaded = "video loaded 64x48 1 s";
    const bool loaded = kiv_host::testing::turn_main_context_until(
        [&] {
            return stage.find_text(page_loaded) && stage.find_text("page said title Boxes") &&
                   stage.find_text(video_loaded);
        },
        20'000,
        [&] { stage.advance(kiv_core::time::Duration::from_millis(16)); }, 5);
    ASSERT_TRUE(loaded) << stage.listing();
    ASSERT_EQ(server.requests().size(), 1u);

    std::optional<MountedView> web, video;
    for (const MountedView& v : stage.mounted()) {
        if (v.kind == view::ViewKind::WebView) web = v;
        if (v.kind == view::ViewKind::Video) video = v;
    }
    ASSERT_TRUE(web && video) << stage.listing();
    EXPECT_EQ(web->frame, (kiv_host::geometry::Rect{8, 8, 200, 120})) << stage.listing();
    EXPECT_EQ(video->frame, (kiv_host::geometry::Rect{8, 136, 128, 96})) << stage.listing();

    // The page's picture and the clip's first frame come after their loads: the red box of the page
    // and the clip's green quadrant show.
    std::shared_ptr<kiv_host::canvas::Image> shot;
    const bool drawn = kiv_host::testing::turn_main_context_until(
        [&] {
            shot = stage.screenshot();
            if (!shot) return false;
            const double scale = double(shot->width()) / 320.0;
            auto at = [&](double x, double y) { return shot->pixel(int(x * scale), int(y * scale)) & 0xFFFFFF; };
            return at(8 + 50, 8 + 40) != 0xFFFFFF && at(8 + 110, 136 + 20) != 0xFFFFFF;
        },
        20'000, [&] { stage.advance(kiv_core::time::Duration::from_millis(16)); }, 5);
    ASSERT_TRUE(drawn) << stage.listing();
    auto match = kiv_host::testing::compare_to_reference(*shot, "kiv-platform-macos/tests/reference/script_native_views.png");
    EXPECT_TRUE(match) << match.message;
}


// Two web views asking for the same page of the application's "app:" scheme: the first names the
// scheme in its `urlSchemes`, the second does not.
constexpr std::string_view SCHEME_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const served = signal("served waiting");
const said = signal("served said nothing");
const other = signal("other waiting");

function line(text) {{
  const t = element("text");
  prop(t, "style", {{ fontSize: 14, height: 20, color: "#202020" }});
  insert(t, () => text());
  return t;
}}

function web(schemes, onLoad, onError, onMessage) {{
  const w = element("webview");
  prop(w, "style", {{ width: 200, height: 80 }});
  if (schemes) prop(w, "urlSchemes", schemes);
  prop(w, "src", "app://pages/index.html");
  prop(w, "onLoad", onLoad);
  prop(w, "onError", onError);
  if (onMessage) prop(w, "onMessage", onMessage);
  return w;
}}

function Page() {{
  const root = element("view");
  prop(root, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8, gap: 8 }});
  append(root, web(["app"], (e) => served.set(`served loaded ${{e.url}} ${{e.title}}`),
                   (e) => served.set(`served failed ${{e.message}}`), (e) => said.set(`served said ${{e.data}}`)));
  append(root, web(null, (e) => other.set(`other loaded ${{e.url}}`), (e) => other.set(`other failed`)));
  append(root, line(served));
  append(root, line(said));
  append(root, line(other));
  return root;
}}

mount(Page);
)";

// What the application's entry registers before it runs: its pages under "app:".
void serve_app_pages(view::NativeViewTable& table) {
    using kiv_core::web_resource::WebResource;
    using kiv_core::web_resource::WebResourceRequest;
    auto text = [](std::string_view t) { return std::make_shared<const std::vector<uint8_t>>(t.begin(), t.end()); };
    table.serve("app", [text](WebResourceRequest request) {
        const std::string url = request.url();
        if (url == "app://pages/index.html")
            WebResourceRequest::finish(std::move(request),
                                       WebResource{kiv_core::element::SharedString("text/html"),
                                                   text("<html><head><title>Served</title>"
                                                        "<script src='app://pages/say.js'></script></head>"
                                                        "<body style='margin:0;background:#30a050'></body></html>")});
        else if (url == "app://pages/say.js")
            WebResourceRequest::finish(std::move(request),
                                       WebResource{kiv_core::element::SharedString("text/javascript"),
                                                   text("window.kiv.postMessage('from ' + document.title);")});
        else
            WebResourceRequest::finish(std::move(request), std::nullopt);
    });
}

TEST(ScriptNativeViews, AWebViewNamingTheAppsSchemeLoadsTheAppsPages) {
    auto& x = kiv_host::testing::XvfbServer::shared();
    if (!x.running()) GTEST_SKIP() << "no X server: " << x.problem();
    ::setenv("DISPLAY", x.display().c_str(), 1);
    app::set_components(&serve_app_pages);
    struct Unset {
        ~Unset() { app::set_components(nullptr); }
    } unset;

    StageOptions options;
    options.width = 320;
    options.height = 320;
    options.name = "App scheme";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(SCHEME_BUNDLE));
    options.script = std::move(script);
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();

    const bool loaded = kiv_host::testing::turn_main_context_until(
        [&] {
            return stage.find_text("served loaded app://pages/index.html Served") &&
                   stage.find_text("served said from Served") && !stage.find_text("other waiting");
        },
        20'000, [&] { stage.advance(kiv_core::time::Duration::from_millis(16)); }, 5);
    ASSERT_TRUE(loaded) << stage.listing();
    EXPECT_TRUE(stage.find_text("other failed")) << stage.listing();

    // The served page's green fills the first web view.
    std::shared_ptr<kiv_host::canvas::Image> shot;
    const bool drawn = kiv_host::testing::turn_main_context_until(
        [&] {
            shot = stage.screenshot();
            if (!shot) return false;
            const double scale = double(shot->width()) / 320.0;
            return (shot->pixel(int(108 * scale), int(48 * scale)) & 0xFFFFFF) == 0x30a050;
        },
        20'000, [&] { stage.advance(kiv_core::time::Duration::from_millis(16)); }, 5);
    EXPECT_TRUE(drawn) << stage.listing();
}


// A web view and a line showing the last thing its page said.
constexpr std::string_view TYPING_BUNDLE = R"(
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
  prop(web, "onLoad", () => page.set("page loaded"));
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
    "document.addEventListener('keydown', function (e) {"
    " if (e.key === 'Escape') window.kiv.postMessage('key Escape ' + document.getElementById('f').value); });"
    "document.getElementById('f').addEventListener('input', function (e) {"
    " window.kiv.postMessage('typed ' + e.target.value); });"
    "</script></body></html>";

TEST(ScriptNativeViews, AClickGivesThePageTheKeyboardAndItsKeys) {
    auto& x = kiv_host::testing::XvfbServer::shared();
    if (!x.running()) GTEST_SKIP() << "no X server: " << x.problem();
    ::setenv("DISPLAY", x.display().c_str(), 1);
    LoopbackServer server;
    server.route("/field", LoopbackServer::respond(200, {{"Content-Type", "text/html"}}, FIELD_PAGE));

    StageOptions options;
    options.width = 320;
    options.height = 200;
    options.name = "Typing";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(TYPING_BUNDLE), fmt::arg("page", server.url("/field")));
    options.script = std::move(script);
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto turn_until = [&](const std::function<bool()>& done) {
        return kiv_host::testing::turn_main_context_until(
            done, 20'000, [&] { stage.advance(kiv_core::time::Duration::from_millis(16)); }, 5);
    };
    ASSERT_TRUE(turn_until([&] { return bool(stage.find_text("page loaded")); })) << stage.listing();

    // Keys before the page has been clicked are the window's.
    ASSERT_TRUE(stage.key(0x00, "a"));
    EXPECT_TRUE(stage.find_text("page said nothing")) << stage.listing();

    ASSERT_TRUE(stage.click(8 + 100, 8 + 40));
    ASSERT_TRUE(stage.key(0x00, "a"));
    ASSERT_TRUE(stage.key(0x0B, "b"));
    ASSERT_TRUE(turn_until([&] { return bool(stage.find_text("page said typed ab")); })) << stage.listing();
    ASSERT_TRUE(stage.key(kiv_host::window::key::ESCAPE, "\x1b"));
    EXPECT_TRUE(turn_until([&] { return bool(stage.find_text("page said key Escape ab")); })) << stage.listing();
}


// A stack whose second screen holds a video in a rounded card that clips it and a page half hidden
// by the view around it; the page saying "back" pops the screen from the script.
constexpr std::string_view POPPED_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount, createNavStack, NavStack, NavPage }} from "kiv";

const stack = createNavStack(["Home"]);
const page = signal("page waiting");
const video = signal("video waiting");

function label(text, color) {{
  const t = element("text");
  prop(t, "style", {{ fontSize: 14, height: 20, color }});
  insert(t, text);
  return t;
}}

function Home() {{
  const body = element("view");
  prop(body, "style", {{ flexGrow: 1, padding: 12, gap: 8, backgroundColor: "#f0f0f4" }});
  append(body, label("screen Home", "#202020"));
  const next = element("view");
  prop(next, "style", {{ width: 100, height: 32, alignItems: "center", justifyContent: "center", backgroundColor: "#3c8c50" }});
  prop(next, "onPress", () => stack.push("Details"));
  append(next, label("Next", "#ffffff"));
  append(body, next);
  return body;
}}

function Details() {{
  const body = element("view");
  prop(body, "style", {{ flexGrow: 1, padding: 12, gap: 8, backgroundColor: "#fff4e0" }});
  const card = element("view");
  prop(card, "style", {{ width: 128, height: 96, borderRadius: 12, overflow: "hidden" }});
  const clip = element("video");
  prop(clip, "style", {{ width: 128, height: 96 }});
  prop(clip, "src", "{clip}");
  prop(clip, "paused", true);
  prop(clip, "onLoad", () => video.set("video loaded"));
  append(card, clip);
  const frame = element("view");
  prop(frame, "style", {{ width: 200, height: 40, overflow: "hidden" }});
  const web = element("webview");
  prop(web, "style", {{ width: 200, height: 80 }});
  prop(web, "src", "{page}");
  prop(web, "onLoad", () => page.set("page loaded"));
  prop(web, "onMessage", (e) => {{ if (e.data === "back") stack.pop(); }});
  append(frame, web);
  append(body, card);
  append(body, frame);
  append(body, label(page, "#202020"));
  append(body, label(video, "#202020"));
  return body;
}}

mount(() => NavStack({{ state: stack, style: {{ flexGrow: 1 }},
                        children: (route) => NavPage({{ children: route === "Home" ? Home() : Details() }}) }}));
)";

// The boxes, and "back" said when Q is typed in the page.
constexpr const char* BACK_PAGE =
    "<html><body style='margin:0;background:#ffffff'>"
    "<div style='position:absolute;left:10px;top:10px;width:80px;height:60px;background:#d03020'></div>"
    "<div style='position:absolute;left:100px;top:40px;width:90px;height:70px;background:#2050c0'></div>"
    "<script>document.addEventListener('keydown', function (e) {"
    " if (e.key === 'q') window.kiv.postMessage('back'); });</script>"
    "</body></html>";

// What a host of the surface shows for a page or a video.
template <typename HostKind>
std::shared_ptr<view::NativeView> shown_by(surface::Surface& surface) {
    for (const auto& [id, host] : surface.native()->hosts())
        if (const auto* h = std::get_if<HostKind>(&host)) return h->shown();
    return nullptr;
}

// The page holding the keyboard has the script pop its screen: the screen's picture slides away with
// the video and the page lent to it, each in a view clipping it as it was seen (the card's rounded
// corners, the page's hidden half), the keyboard back with the window; both views go with their
// nodes when the picture goes.
TEST(ScriptNativeViews, APoppedScreenLendsItsVideoAndPageToItsPictureUntilThePopEnds) {
    auto& x = kiv_host::testing::XvfbServer::shared();
    if (!x.running()) GTEST_SKIP() << "no X server: " << x.problem();
    ::setenv("DISPLAY", x.display().c_str(), 1);

    LoopbackServer server;
    server.route("/back", LoopbackServer::respond(200, {{"Content-Type", "text/html"}}, BACK_PAGE));
    ClipDir dir;
    ASSERT_FALSE(dir.root.empty());

    constexpr float WIDTH = 320;
    StageOptions options;
    options.width = WIDTH;
    options.height = 260;
    options.name = "Popped screen";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(POPPED_BUNDLE), fmt::arg("page", server.url("/back")),
                                 fmt::arg("clip", dir.clip.string()));
    options.script = std::move(script);
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto turn_until = [&](const std::function<bool()>& done) {
        return kiv_host::testing::turn_main_context_until(
            done, 20'000, [&] { stage.advance(kiv_core::time::Duration::from_millis(16)); }, 5);
    };

    ASSERT_TRUE(stage.click_text("Next")) << stage.listing();
    ASSERT_TRUE(turn_until([&] { return stage.find_text("page loaded") && stage.find_text("video loaded"); }))
        << stage.listing();
    auto& surface = stage.surface();
    const auto video = shown_by<native::VideoHost>(surface);
    const auto page = shown_by<native::WebHost>(surface);
    ASSERT_TRUE(video && page);
    ASSERT_TRUE(turn_until([&] { return video->layer()->contents() && page->layer()->contents(); }));
    auto* stack = video->superview();
    while (stack && !(view::KivView::from(stack) && view::KivView::from(stack)->kind() == view::ViewKind::Stack))
        stack = stack->superview();
    ASSERT_TRUE(stack) << stage.listing();
    const auto root = surface.root_view();
    auto keys_in = [&] { return root->first_responder().get(); };

    // A click gives the page the keyboard; Q typed in it has the page say "back". Frames are held
    // meanwhile, so the pop that follows stays at its start.
    ASSERT_TRUE(stage.click(12 + 100, 116 + 20));
    ASSERT_EQ(keys_in(), page.get());
    kiv_host::window::Event key;
    key.type = kiv_host::window::EventType::KeyDown;
    key.timestamp = stage.host().media_clock().now();
    key.key_code = 0x0C;
    key.characters = key.characters_ignoring_modifiers = "q";
    stage.host().inject(stage.window(), key);
    key.type = kiv_host::window::EventType::KeyUp;
    stage.host().inject(stage.window(), key);
    const auto& transitions = surface.nav()->transitions();
    ASSERT_TRUE(kiv_host::testing::turn_main_context_until(
        [&] { return !transitions.empty(); }, 20'000, [&] { stage.settle_between_frames(); }, 5))
        << stage.listing();
    ASSERT_EQ(transitions.size(), 1u);
    const navigation::Motion& pop = transitions[0];
    ASSERT_EQ(pop.kind, navigation::Motion::Kind::Pop);
    ASSERT_FALSE(pop.moving) << "the screen's view is gone: its picture leaves";
    ASSERT_TRUE(pop.snapshot);
    std::weak_ptr<view::NativeView> picture = pop.snapshot;
    EXPECT_EQ(pop.snapshot->superview(), stack);
    // The keyboard stays with the window.
    EXPECT_EQ(keys_in(), root.get());

    // Each view sits in a clip of the picture where it was seen, in the screen's coordinates.
    using kiv_host::geometry::Rect;
    struct LentView {
        const char* name;
        std::shared_ptr<view::NativeView> view;
        Rect clip;
        Rect frame;  // in the clip
        double corner_radius;
    };
    const LentView lent[] = {
        // The whole card, with its corners.
        {"video", video, {12, 12, 128, 96}, {0, 0, 128, 96}, 12},
        // The page's upper half: what its frame lets show.
        {"page", page, {12, 116, 200, 40}, {0, 0, 200, 80}, 0},
    };
    for (const LentView& l : lent) {
        SCOPED_TRACE(l.name);
        auto* clip = l.view->superview();
        ASSERT_TRUE(clip);
        EXPECT_FALSE(view::KivView::from(clip));
        EXPECT_EQ(clip->superview(), pop.snapshot.get());
        EXPECT_EQ(clip->frame(), l.clip);
        EXPECT_TRUE(clip->layer()->masks_to_bounds());
        EXPECT_EQ(clip->layer()->corner_radius(), l.corner_radius);
        EXPECT_EQ(l.view->frame(), l.frame);
    }
    EXPECT_EQ(pop.snapshot->subviews().size(), 2u);

    // A few frames on, the picture is on its way out with the video and the page on it, clipped as
    // they were: the card's corner shows the screen, the page's lower half does not show below its
    // frame.
    stage.frames(3);
    ASSERT_EQ(transitions.size(), 1u);
    auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    const double scale = double(shot->width()) / WIDTH;
    const double dx = pop.snapshot->layer()->transform().m[0][3];
    ASSERT_GT(dx, 0);
    ASSERT_LT(dx, WIDTH - 212 - 1);
    auto at = [&](double px, double py) { return shot->pixel(int((px + dx) * scale), int(py * scale)) & 0xFFFFFF; };
    EXPECT_EQ(at(13, 13), 0xfff4e0u) << "the card's rounded corner";
    EXPECT_NE(at(30, 30), 0xfff4e0u) << "the video";
    EXPECT_NE(at(12 + 50, 116 + 30), 0xfff4e0u) << "the page's upper half";
    EXPECT_EQ(at(12 + 150, 116 + 44), 0xfff4e0u) << "below the page's frame";
    auto match = kiv_host::testing::compare_to_reference(*shot, "kiv-platform-macos/tests/reference/script_popped_screen.png",
                                                         {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;

    // The pop ends: the picture goes, and with it the lent views, whose nodes are gone.
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(transitions.empty());
    EXPECT_TRUE(picture.expired());
    EXPECT_EQ(video->superview(), nullptr);
    EXPECT_EQ(page->superview(), nullptr);
    EXPECT_TRUE(surface.native()->hosts().empty());
    EXPECT_EQ(keys_in(), root.get());
    EXPECT_TRUE(stage.find_text("screen Home")) << stage.listing();
    EXPECT_FALSE(stage.find_text("page loaded")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
