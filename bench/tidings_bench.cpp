// Tidings' two costs a user feels, in milliseconds: a cold start of the whole application under the
// headless backend up to its first frame, and reading a large feed (which must stay linear in its
// size: a 5 MiB document of 5,000 items, and 10,000 and 100,000 short items).
#include "tidings/entry.h"
#include "tidings/rss.h"

#include "kiv-core/time/time.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/system.h"
#include "kiv-platform-macos/app/app.h"
#include "kiv_macos_app/root/native_root.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace {

constexpr size_t FEED_BYTES = 5 * 1024 * 1024;
constexpr size_t FEED_ITEMS = 5000;

// A forum feed of FEED_ITEMS items, each padded in its body so the document is FEED_BYTES long.
std::string large_feed() {
    const std::string head = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Forum</title>";
    const std::string tail = "</channel></rss>";
    const std::string paragraph =
        "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit &amp; sed do eiusmod tempor.</p>"
        "<p>\u4E2D\u6587\u5185\u5BB9\u4E0E<b>markup</b><br/>line</p>";
    const size_t per_item = (FEED_BYTES - head.size() - tail.size()) / FEED_ITEMS;
    std::string doc = head;
    doc.reserve(FEED_BYTES);
    for (size_t i = 0; i < FEED_ITEMS; ++i) {
        std::string item = fmt::format(
            "<item><title>Topic {} &amp; more</title><link>https://forum.example/t/{}</link>"
            "<guid isPermaLink=\"false\">forum-{}</guid><pubDate>Tue, 07 May 2024 08:09:10 +0000</pubDate>"
            "<dc:creator>author{}</dc:creator><description><![CDATA[",
            i, i, i, i % 97);
        const std::string end = "]]></description></item>";
        while (item.size() + paragraph.size() + end.size() <= per_item) {
            item += paragraph;
        }
        item.append(per_item - item.size() - end.size(), ' ');
        doc += item + end;
    }
    doc.append(FEED_BYTES - doc.size() - tail.size(), '\n');
    return doc + tail;
}

void BM_ParseLargeFeed(benchmark::State& state) {
    const std::string doc = large_feed();
    size_t items = 0;
    for (auto _ : state) {
        items = tidings::rss::parse_feed(doc, tidings::rss::Source::First).size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["MiB"] = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseLargeFeed)->Unit(benchmark::kMillisecond);

// A feed of many short items (a title, a date and a one-line description, about 145 bytes each):
// the per-item cost, which a 100,000-item feed under the 16 MiB cap multiplies.
void BM_ParseManyShortItems(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::string doc = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Large feed</title>\n";
    for (size_t i = 0; i < count; ++i) {
        doc += fmt::format(
            "<item><title>Item {0} of the week</title><pubDate>Tue, 07 May 2024 08:09:00 GMT</pubDate>"
            "<description>Summary of item {0}.</description></item>\n",
            i);
    }
    doc += "</channel></rss>\n";
    size_t items = 0;
    for (auto _ : state) {
        items = tidings::rss::parse_feed(doc, tidings::rss::Source::First).size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseManyShortItems)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One item stuffed with empty script elements (mixed case) up to the size given, the reader's
// 16 MiB cap at most: dropping them stays linear in the document.
void BM_ParseScriptStuffedItem(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * 1024 * 1024;
    const std::string head = "<item><title>t</title><description><![CDATA[x";
    const std::string tail = "y]]></description></item>";
    std::string doc = head;
    doc.reserve(bytes);
    for (size_t i = 0; doc.size() + 32 + tail.size() <= bytes; ++i) {
        doc += i % 2 ? "<script></script>" : "<SCRIPT type=\"a\">b</Script>";
    }
    doc += tail;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tidings::rss::parse_feed(doc, tidings::rss::Source::First));
    }
    state.counters["MiB"] = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseScriptStuffedItem)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// From nothing to the main window's first frame: the host, the window, the engine thread with its
// text engine, the App's first render and layout, the mount and the composited pixels. The feeds
// point at a closed loopback port, so no network answer is waited for (the first frame never does).
void BM_ColdStartToFirstFrame(benchmark::State& state) {
    namespace app = kiv_platform_macos::app;
    for (const char* name :
         {"KIV_TIDINGS_FIRST_FEED", "KIV_TIDINGS_SECOND_FEED", "KIV_TIDINGS_SECOND_MIRROR"})
        setenv(name, "http://127.0.0.1:9/feed.xml", 1);
    size_t pixels = 0;
    for (auto _ : state) {
        auto root = std::make_shared<const kiv_core::element::component::Root>(tidings::prepare_platform());
        kiv_host::headless::HeadlessHost host(kiv_core::time::Clock::system());
        kiv_host::headless::HeadlessSystemInfo system;
        kiv_host::headless::HeadlessClipboard clipboard;
        kiv_host::headless::HeadlessAlertHost alerts;
        kiv_host::headless::HeadlessMenuHost menus;
        kiv_host::headless::HeadlessTrayHost tray(false);
        app::HostServices services{host, system, clipboard, alerts, menus, tray};
        app::NativeSurface how;
        bool pictured = false;
        how.mounted = [&](kiv_platform_macos::surface::Surface&, app::Shell& shell) {
            if (std::exchange(pictured, true)) return;
            if (auto* main = shell.windows().main()) {
                auto image = host.window_image(*main);
                pixels = image ? static_cast<size_t>(image->width()) * image->height() : 0;
            }
            shell.hooks.quit();
        };
        app::AppOptions options;
        options.name = "Tidings";
        // A window on a display: the run ends at the first frame, not at the headless picture.
        app::Backing backing = app::native_backing(services, options, app::Desktop::Display, root, how);
        app::App running(services, options, *backing.link, std::move(backing.seam));
        running.run(backing.main_window);
    }
    state.counters["pixels"] = static_cast<double>(pixels);
}
BENCHMARK(BM_ColdStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
