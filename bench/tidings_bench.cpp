// Reading a large feed must stay linear in its size: a 5 MiB document of 5,000 items, timed in
// milliseconds.
#include "tidings/rss.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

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

}  // namespace
