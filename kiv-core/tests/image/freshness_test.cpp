#include "kiv-core/image/freshness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::image {
namespace {

// 2024-01-01 00:00:00 UTC.
constexpr uint64_t FRESHNESS_NOW = 1704067200;
const char* const FRESHNESS_NOW_DATE = "Mon, 01 Jan 2024 00:00:00 GMT";

struct FreshnessCase {
    const char* name;
    kiv_core::image::HeaderPairs headers;
    Policy want;
};

TEST(Freshness, PolicyOfTheResponseHeaders) {
    const FreshnessCase cases[] = {
        {"nothing to go by", {}, {FRESHNESS_NOW, true, false}},
        {"max-age from a date of now", {{"Cache-Control", "max-age=60"}, {"Date", FRESHNESS_NOW_DATE}}, {FRESHNESS_NOW + 60, true, false}},
        {"an age past the lifetime",
         {{"Cache-Control", "max-age=60"}, {"Date", FRESHNESS_NOW_DATE}, {"Age", "100"}},
         {FRESHNESS_NOW, true, false}},
        {"an age inside it", {{"Cache-Control", "max-age=60"}, {"Age", "+20"}}, {FRESHNESS_NOW + 40, true, false}},
        {"an unreadable age is ignored", {{"Cache-Control", "max-age=60"}, {"Age", "-"}}, {FRESHNESS_NOW + 60, true, false}},
        {"a later bad max-age clears it", {{"Cache-Control", "max-age=60, max-age=abc"}}, {FRESHNESS_NOW, true, false}},
        {"a quoted max-age", {{"Cache-Control", "max-age=\"60\""}}, {FRESHNESS_NOW + 60, true, false}},
        {"directive names in capitals", {{"Cache-Control", " MAX-AGE = 30 , Must-Revalidate"}}, {FRESHNESS_NOW + 30, true, true}},
        {"a bare no-cache", {{"Cache-Control", "no-cache, max-age=60"}}, {FRESHNESS_NOW, true, true}},
        {"no-cache with fields is ignored", {{"Cache-Control", "no-cache=\"set-cookie\", max-age=60"}}, {FRESHNESS_NOW + 60, true, false}},
        {"pragma without cache-control", {{"Pragma", "No-Cache"}, {"Expires", "Tue, 02 Jan 2024 00:00:00 GMT"}}, {FRESHNESS_NOW, true, true}},
        {"pragma with any cache-control", {{"Pragma", "no-cache"}, {"Cache-Control", "public"}}, {FRESHNESS_NOW, true, false}},
        {"no-store still judges freshness", {{"Cache-Control", "no-store, max-age=5, must-revalidate"}}, {FRESHNESS_NOW + 5, false, true}},
        {"vary on a header", {{"Cache-Control", "max-age=5"}, {"Vary", "Accept-Encoding"}}, {FRESHNESS_NOW + 5, true, false}},
        {"vary on everything", {{"Cache-Control", "max-age=5"}, {"Vary", "Accept, *"}}, {FRESHNESS_NOW + 5, false, false}},
        {"expires after the date", {{"Date", FRESHNESS_NOW_DATE}, {"Expires", "Mon, 01 Jan 2024 01:00:00 GMT"}}, {FRESHNESS_NOW + 3600, true, false}},
        {"expires before the date", {{"Date", FRESHNESS_NOW_DATE}, {"Expires", "Sun, 31 Dec 2023 23:00:00 GMT"}}, {FRESHNESS_NOW, true, false}},
        {"an unreadable expires decides before last-modified",
         {{"Expires", "0"}, {"Last-Modified", "Sat, 01 Jan 2022 00:00:00 GMT"}},
         {FRESHNESS_NOW, true, false}},
        {"last-modified long ago is capped at a week",
         {{"Date", FRESHNESS_NOW_DATE}, {"Last-Modified", "Sun, 24 Sep 2023 00:00:00 GMT"}},
         {FRESHNESS_NOW + 604800, true, false}},
        {"last-modified five days ago", {{"Date", FRESHNESS_NOW_DATE}, {"Last-Modified", "Wed, 27 Dec 2023 00:00:00 GMT"}}, {FRESHNESS_NOW + 43200, true, false}},
        {"a date before now ages the response",
         {{"Date", "Sun, 31 Dec 2023 23:59:00 GMT"}, {"Cache-Control", "max-age=100"}},
         {FRESHNESS_NOW + 40, true, false}},
        {"a date after now",
         {{"Date", "Mon, 01 Jan 2024 00:10:00 GMT"}, {"Expires", "Mon, 01 Jan 2024 00:20:00 GMT"}},
         {FRESHNESS_NOW + 600, true, false}},
        {"without a date expires counts from now", {{"Expires", "Mon, 01 Jan 2024 00:01:00 GMT"}}, {FRESHNESS_NOW + 60, true, false}},
        {"a huge max-age saturates", {{"Cache-Control", "max-age=18446744073709551615"}}, {UINT64_MAX, true, false}},
        {"two cache-control headers are one list",
         {{"cache-control", "max-age=9"}, {"CACHE-CONTROL", "must-revalidate"}},
         {FRESHNESS_NOW + 9, true, true}},
    };
    for (const FreshnessCase& c : cases) {
        const auto headers = CacheHeaders::from_pairs(c.headers);
        EXPECT_EQ(Policy::of(headers, FRESHNESS_NOW), c.want) << c.name;
    }
}

TEST(Freshness, HttpDatesInTheirThreeForms) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Sun Nov 16 08:49:37 1994", 784975777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
        {"Wed, 29 Feb 2023 12:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {"06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"", std::nullopt},
        {"0", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_http_date(text), want) << text;
}

TEST(Freshness, SlotsFoldHeadersByNameAndLookupsKeepVisibleText) {
    const auto headers = CacheHeaders::from_pairs(
        {{" ETag ", " a "}, {"etag", "b"}, {"X-Other", "x"}, {"AGE", "3"}, {"Last-Modified", "lm"}});
    EXPECT_EQ(headers.etag, "a, b");
    EXPECT_EQ(headers.age, "3");
    EXPECT_EQ(headers.last_modified, "lm");
    EXPECT_FALSE(headers.cache_control);

    const auto looked = CacheHeaders::from_lookup([](std::string_view name) -> std::vector<std::string> {
        if (name == "cache-control") return {"max-age=1", "bad\x01value", "public "};
        if (name == "vary") return {"\x7f"};
        return {};
    });
    EXPECT_EQ(looked.cache_control, "max-age=1, public");
    EXPECT_FALSE(looked.vary);

    Validators validators{"\"v1\"", "Mon, 01 Jan 2024 00:00:00 GMT"};
    EXPECT_EQ(validators.headers(), (kiv_core::image::HeaderPairs{{"If-None-Match", "\"v1\""},
                                                                   {"If-Modified-Since", "Mon, 01 Jan 2024 00:00:00 GMT"}}));
    EXPECT_TRUE(Validators{}.headers().empty());
}

}  // namespace
}  // namespace kiv_core::image
