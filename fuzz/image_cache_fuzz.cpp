// Image disk-cache entries as they lie on disk, damaged or written by anyone: the whole-entry check,
// the header reader and decoder, and the freshness verdict over header lines taken from the input
// ("name: value" per line), with the HTTP dates those carry.
#include "kiv-core/image/entry.h"
#include "kiv-core/image/freshness.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace image = kiv_core::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (auto found = image::entry::read(bytes)) {
        // What reads back as an entry writes back as one with the same record.
        const auto again = image::entry::frame(image::entry::write_header(found->meta), found->body);
        auto reread = image::entry::read(again);
        if (found->meta.url.find_first_of("\t\n") == std::string::npos &&
            (!reread || reread->meta.url != found->meta.url || reread->meta.fresh != found->meta.fresh))
            std::abort();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)image::entry::decode_header(text);
    image::HeaderPairs pairs;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) pairs.emplace_back(line.substr(0, colon), line.substr(colon + 1));
        (void)image::parse_http_date(line);
    }
    const auto headers = image::CacheHeaders::from_pairs(pairs);
    for (const uint64_t now : {uint64_t(0), uint64_t(1704067200), UINT64_MAX}) {
        const auto policy = image::Policy::of(headers, now);
        if (policy.fresh < now) std::abort();
    }
    return 0;
}
