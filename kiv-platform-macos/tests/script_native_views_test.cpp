// A script application's web view and video as a user meets them: the bundle mounts a web view on a
// page from a server on this machine and a paused video of a clip the test made, the real web engine
// and media framework load them on the application stage (with the X server the web engine draws
// through), their load events reach the script's handlers, and the window shows the page's picture
// and the clip's first frame.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-host/testing/main_context.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/testing/xvfb_server.h"
#include "kiv-platform-macos/tests/video_clip.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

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

}  // namespace
}  // namespace kiv_platform_macos::testing
