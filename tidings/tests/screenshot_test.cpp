// Tidings as its headless run draws it: the whole application behind a headless main window of a
// given size, its feeds served from committed fixtures by a loopback server, the picture the run
// writes once the first refresh has ended compared with a committed reference.

#include "tidings/entry.h"
#include "tidings/feed.h"
#include "tidings/look.h"

#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-core/time/time.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/app/app.h"
#include "kiv_macos_app/root/native_root.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tidings {
namespace {

namespace app = kiv_platform_macos::app;
using kiv_host::testing::LoopbackServer;

// 2024-05-08 10:00:00 UTC: the time the pictures' "last synced" line shows.
constexpr double PICTURE_UNIX_MS = 1'715'162'400'000.0;

std::string source_file(const std::string& relative) {
    const char* dir = std::getenv("KIV_SOURCE_DIR");
    std::ifstream in(std::filesystem::path(dir ? dir : ".") / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The feeds' addresses pointed at the server for as long as the object lives.
class FixtureFeeds {
public:
    FixtureFeeds() {
        server.route("/rss.xml", LoopbackServer::respond(200, {{"Content-Type", "application/rss+xml"}},
                                                         source_file("tidings/tests/fixtures/first.xml")));
        server.route("/latest.rss",
                     LoopbackServer::respond(200, {{"Content-Type", "application/rss+xml"}},
                                             source_file("tidings/tests/fixtures/second.xml")));
        setenv("KIV_TIDINGS_FIRST_FEED", server.url("/rss.xml").c_str(), 1);
        setenv("KIV_TIDINGS_SECOND_FEED", server.url("/latest.rss").c_str(), 1);
        setenv("KIV_TIDINGS_SECOND_MIRROR", server.url("/latest.xml").c_str(), 1);
    }
    ~FixtureFeeds() {
        unsetenv("KIV_TIDINGS_FIRST_FEED");
        unsetenv("KIV_TIDINGS_SECOND_FEED");
        unsetenv("KIV_TIDINGS_SECOND_MIRROR");
    }
    FixtureFeeds(const FixtureFeeds&) = delete;
    FixtureFeeds& operator=(const FixtureFeeds&) = delete;

    LoopbackServer server;
};

// Whether a thread of this process is still named "kiv-engine".
bool engine_thread_running() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "kiv-engine") return true;
    }
    return false;
}

// Runs Tidings behind a headless main window of `width`×`height` points until it quits. The size is
// the one the window opens at, without the main window's minimum so that narrow windows can be run.
void run_tidings(double width, double height, app::Desktop desktop, app::NativeSurface how) {
    kiv_core::element::component::Root root = prepare_platform();
    root.set_main_window_json(
        fmt::format(R"({{"title":"Tidings","defaultSize":{{"width":{},"height":{}}}}})", width, height));
    auto shared = std::make_shared<const kiv_core::element::component::Root>(std::move(root));

    kiv_platform_macos::testing::HeadlessServices headless(kiv_core::time::Clock::system());
    app::HostServices services = headless.services();
    // The time the "last synced" line shows is the same in every run.
    how.engine_clock = kiv_core::time::Clock::manual(kiv_core::time::Instant{1000, 0}, PICTURE_UNIX_MS);
    app::AppOptions options;
    options.name = "Tidings";
    {
        app::Backing backing = app::native_backing(services, options, desktop, shared, std::move(how));
        app::App running(services, options, *backing.link, std::move(backing.seam));
        EXPECT_EQ(running.run(backing.main_window), 0);
    }
    // On the manual clock the platform waits for the engine thread in no time and leaves it to end
    // on its own; the run is over once it has (a sanitized build takes seconds to free it all).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (engine_thread_running() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_FALSE(engine_thread_running()) << "the engine thread did not end";
}

// The picture a headless run writes once its first refresh has ended (none when it wrote none).
std::shared_ptr<kiv_host::canvas::Image> headless_picture(double width, double height,
                                                          const std::string& name) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       fmt::format("tidings-{}-{}.png", name, static_cast<long>(::getpid()));
    std::filesystem::remove(path);
    app::NativeSurface how;
    how.screenshot = path;
    run_tidings(width, height, app::Desktop::Headless, std::move(how));
    auto image = kiv_host::canvas::Image::read_png(path.string());
    std::filesystem::remove(path);
    if (!image) {
        ADD_FAILURE() << "no picture was written: " << image.error();
        return nullptr;
    }
    return *image;
}

// The texts of the views mounted by the first batch, in no particular order.
std::vector<std::string> first_texts(double width, double height) {
    std::vector<std::string> texts;
    bool seen = false;
    app::NativeSurface how;
    how.mounted = [&](kiv_platform_macos::surface::Surface& surface, app::Shell& shell) {
        if (std::exchange(seen, true)) return;
        for (const auto& [id, view] : surface.mount().views())
            if (view && view->state().text && view->state().text->text)
                texts.push_back(view->state().text->text->text);
        shell.hooks.quit();
    };
    run_tidings(width, height, app::Desktop::Display, std::move(how));
    return texts;
}

bool contains(const std::vector<std::string>& texts, std::string_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The layout follows the width of the headless window: the mobile shell below 700 points, the
// desktop shell with one slot from there, two panes from 860.
TEST(TidingsWindow, TheLayoutFollowsTheWindowWidth) {
    struct Case {
        double width;
        bool desktop;
        bool two_panes;
    };
    const Case cases[] = {{699.5, false, false},
                          {700, true, false},
                          {800, true, false},
                          {859.5, true, false},
                          {860, true, true}};
    FixtureFeeds feeds;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " points wide");
        const std::vector<std::string> texts = first_texts(c.width, 760);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(contains(texts, look::APP_MARK), c.desktop) << "the rail's logo tile";
        EXPECT_EQ(contains(texts, look::PICK_HINT), c.two_panes) << "the empty detail pane";
        EXPECT_TRUE(contains(texts, FeedSettings::built_in().first_label)) << "the list's title";
    }
}

struct ShellCase {
    const char* name;
    double width;
    double height;
};

class TidingsPicture : public ::testing::TestWithParam<ShellCase> {};

// The desktop shell with both panes, with the list pane alone, and the mobile shell below the
// desktop layout's width; each shows the fixtures' items and the loaded status.
TEST_P(TidingsPicture, MatchesItsReference) {
    const ShellCase& shell = GetParam();
    FixtureFeeds feeds;
    auto picture = headless_picture(shell.width, shell.height, shell.name);
    ASSERT_TRUE(picture);
    EXPECT_EQ(feeds.server.requests().size(), 2u) << "both feeds are read, the mirror is not needed";
    auto match = kiv_host::testing::compare_to_reference(
        *picture, fmt::format("tidings/tests/reference/{}.png", shell.name),
        {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;
}

INSTANTIATE_TEST_SUITE_P(Shells, TidingsPicture,
                         ::testing::Values(ShellCase{"desktop", 1180, 760}, ShellCase{"one_pane", 800, 760},
                                           ShellCase{"mobile", 390, 760}),
                         [](const ::testing::TestParamInfo<ShellCase>& info) {
                             return std::string(info.param.name);
                         });

// Pixels of the picture within `box` (x, y, width, height) as dark as the primary text colour.
size_t dark_pixels(const kiv_host::canvas::Image& image, int x0, int y0, int width, int height) {
    size_t dark = 0;
    for (int y = y0; y < y0 + height && y < image.height(); ++y) {
        for (int x = x0; x < x0 + width && x < image.width(); ++x) {
            const uint32_t p = image.pixel(x, y);
            const int luma = (int((p >> 16) & 255) * 3 + int((p >> 8) & 255) * 6 + int(p & 255)) / 10;
            if (luma < 80) ++dark;
        }
    }
    return dark;
}

// A feed whose first item's title is 200,000 characters without a break: the row's title wraps
// (its style sets no line limit) into some 12,000 lines, a text view hundreds of thousands of
// pixels tall, and the part of it in the window draws. It used to draw nothing: the text's backing
// was made for the whole view, beyond what an image surface can hold.
TEST(TidingsWindow, AnUnbrokenTitleOf200000CharactersDrawsWrapped) {
    const std::string title(200'000, 'W');
    LoopbackServer server;
    const std::string feed = "<rss><channel><item><title>" + title +
                             "</title><guid>long</guid><description>Body</description></item>"
                             "<item><title>Short title</title><guid>short</guid></item></channel></rss>";
    server.route("/rss.xml", LoopbackServer::respond(200, {{"Content-Type", "application/rss+xml"}}, feed));
    server.route("/latest.rss", LoopbackServer::respond(200, {{"Content-Type", "application/rss+xml"}}, feed));
    setenv("KIV_TIDINGS_FIRST_FEED", server.url("/rss.xml").c_str(), 1);
    setenv("KIV_TIDINGS_SECOND_FEED", server.url("/latest.rss").c_str(), 1);
    setenv("KIV_TIDINGS_SECOND_MIRROR", server.url("/latest.rss").c_str(), 1);
    auto picture = headless_picture(800, 760, "long-title");
    unsetenv("KIV_TIDINGS_FIRST_FEED");
    unsetenv("KIV_TIDINGS_SECOND_FEED");
    unsetenv("KIV_TIDINGS_SECOND_MIRROR");
    ASSERT_TRUE(picture);
    // The title column of the first row, right of its avatar, down to the window's bottom edge: the
    // wrapped title fills it with dark glyphs.
    EXPECT_GT(dark_pixels(*picture, 112, 125, 220, 635), 20'000u);
}

}  // namespace
}  // namespace tidings
