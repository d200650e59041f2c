// Reading a large feed must stay linear in its size: a 5 MiB document of 5,000 items.
#include "tidings/rss.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

std::string large_feed() {
    std::string doc = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Forum</title>";
    const std::string paragraph =
        "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit &amp; sed do eiusmod tempor.</p>"
        "<p>\u4E2D\u6587\u5185\u5BB9\u4E0E<b>markup</b><br/>line</p>";
    while (doc.size() < 5 * 1024 * 1024) {
        const size_t i = doc.size();
        doc += fmt::format(
            "<item><title>Topic {} &amp; more</title><link>https://forum.example/t/{}</link>"
            "<guid isPermaLink=\"false\">forum-{}</guid><pubDate>Tue, 07 May 2024 08:09:10 +0000</pubDate>"
            "<dc:creator>author{}</dc:creator><description><![CDATA[",
            i, i, i, i % 97);
        for (int p = 0; p < 5; ++p) {
            doc += paragraph;
        }
        doc += "]]></description></item>";
    }
    return doc + "</channel></rss>";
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
