// Feed documents as servers send them, through Tidings' RSS reader: every item's fields, and the
// plain text, reference decoding and date forms on the whole text. Every item read has a title, and
// its summary is a prefix of its content.
#include "tidings/rss.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& item : tidings::rss::parse_feed(text, tidings::rss::Source::First)) {
        if (item.title.empty() || item.id.empty()) std::abort();
        const std::string_view summary = item.summary;
        const std::string_view shown = summary.ends_with("\u2026") ? summary.substr(0, summary.size() - 3) : summary;
        if (!std::string_view(item.content).starts_with(shown)) std::abort();
    }
    (void)tidings::rss::plain(text);
    (void)tidings::rss::decode_entities(text);
    (void)tidings::rss::display_date(text);
    (void)tidings::rss::find_tag_start(text, "item");
    return 0;
}
