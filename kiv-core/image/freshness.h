#pragma once
// How long a downloaded image may be used without asking its server again: the response headers that
// decide it, the verdict drawn from them at a given time, the conditional headers that revalidate a
// stale copy, and the HTTP dates those headers carry.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::image {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// The eight response headers that caching reads, each the trimmed values of every header of that
// name joined with ", ".
struct CacheHeaders {
    std::optional<std::string> cache_control, expires, date, age, etag, last_modified, vary, pragma;

    // The slot of a header name (trimmed, ASCII case ignored), or null for any other name.
    std::optional<std::string>* slot(std::string_view name);
    // The header names of the slots, in slot order.
    static const std::vector<std::string_view>& names();
    // Folds (name, value) pairs into the slots in order; pairs of other names are ignored.
    static CacheHeaders from_pairs(const HeaderPairs& pairs);
    // Asks `values(name)` for every value of each slot's header; only visible text is kept.
    static CacheHeaders from_lookup(const std::function<std::vector<std::string>(std::string_view)>& values);
    bool operator==(const CacheHeaders&) const = default;
};

// The verdict on one response at one time.
struct Policy {
    uint64_t fresh = 0;  // seconds since the epoch; fresh while now < fresh
    bool store = false;  // may go to the disk cache
    bool strict = false; // never served stale

    static Policy of(const CacheHeaders& headers, uint64_t now);
    bool operator==(const Policy&) const = default;
};

// What a stale copy is revalidated with.
struct Validators {
    std::optional<std::string> etag, last_modified;
    // "If-None-Match" with the ETag, then "If-Modified-Since" with the Last-Modified value.
    HeaderPairs headers() const;
};

// Seconds since the epoch (negative before it) of an HTTP date in any of its three forms
// ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994").
std::optional<int64_t> parse_http_date(std::string_view text);

// An unsigned 64-bit decimal number: an optional "+", then digits only, no overflow.
std::optional<uint64_t> parse_u64(std::string_view text);

}  // namespace kiv_core::image
