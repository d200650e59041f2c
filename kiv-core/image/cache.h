#pragma once
// The image disk cache: downloaded images kept between runs, one entry file per URL in one directory,
// used unchanged while fresh, revalidated with a conditional request once stale, served stale when the
// server fails (unless the response forbade it), and trimmed by last use when the directory outgrows
// its byte limit. Every file system error becomes a miss; damaged entries are deleted. Safe to use
// from several threads at once.

#include "kiv-core/image/data.h"
#include "kiv-core/image/entry.h"
#include "kiv-core/image/freshness.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_core::image::cache {

// What one download gave: the body, the cache headers and the status.
struct Fetched {
    std::vector<uint8_t> body;
    CacheHeaders headers;
    uint16_t status = 0;
};

using Outcome = tl::expected<Fetched, std::string>;
// Downloads the URL with these extra request headers.
using Fetch = std::function<Outcome(const HeaderPairs& headers)>;

struct Fresh {
    ImageData body;
};
struct Stale {
    Validators validators;
};
struct Miss {};
using Lookup = std::variant<Fresh, Stale, Miss>;

class DiskCache {
public:
    // No cache for a limit of 0; the same instance for the same directory and limit.
    static std::optional<DiskCache> open(const std::filesystem::path& dir, uint64_t limit);

    // The image bytes of a URL: the stored copy while fresh, else whatever `fetch` and the stored copy
    // give together.
    tl::expected<ImageData, std::string> load(std::string_view url, const Fetch& fetch) const;

    Lookup lookup(std::string_view url) const;
    tl::expected<ImageData, std::string> complete(std::string_view url, Outcome outcome) const;
    std::filesystem::path path(std::string_view url) const;
    const std::filesystem::path& dir() const;
    uint64_t limit() const;

    struct Inner;

private:
    explicit DiskCache(std::shared_ptr<Inner> inner) : m_inner(std::move(inner)) {}
    std::shared_ptr<Inner> m_inner;
};

}  // namespace kiv_core::image::cache
