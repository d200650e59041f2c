#include "tidings/feed.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/services.h"
#include "kiv-core/log/log.h"
#include "kiv-core/time/time.h"

#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

namespace tidings {

namespace {

using kiv_core::element::task::Async;
using kiv_core::element::task::Unit;
namespace services = kiv_core::element::services;
namespace ambient = kiv_core::element::ambient;

// Whether an address given in place of a built-in feed can be fetched: http and https only, so a
// setting cannot point the reader at local files or other schemes.
bool accepted_url(std::string_view name, std::string_view url) {
    const bool web = url.starts_with("https://") || url.starts_with("http://");
    if (!web || url.find_first_of(" \t\r\n") != std::string_view::npos) {
        kiv_core::log::warn("tidings", "{} is not an http or https address; the built-in feed is kept", name);
        return false;
    }
    return true;
}

// Clears `loading` however the refresh task ends: finished, failed, or cancelled with its owner.
class LoadingGuard {
public:
    explicit LoadingGuard(Signal<bool> loading) : m_loading(loading) {}
    LoadingGuard(const LoadingGuard&) = delete;
    LoadingGuard& operator=(const LoadingGuard&) = delete;
    ~LoadingGuard() {
        // A task dropped with its executor after the reactive runtime is gone has no flag left to
        // clear, and a destructor must not fail.
        if (kiv_core::element::ambient::has_runtime()) {
            m_loading.try_set(false);
        }
    }

private:
    Signal<bool> m_loading;
};

}  // namespace

// Named, not file-local: the frame of `fetch_feed`, a function the rest of the program calls, holds one.
namespace feed_detail {

// A fetch that gives up at a deadline: a feed that has not answered by then counts as failed, so a
// server that never finishes cannot keep the refresh (and with it every later one) waiting.
struct BoundedFetch {
    services::Fetch fetch;
    ambient::Delay deadline;

    std::optional<tl::expected<services::HttpResponse, std::string>> poll(kiv_core::element::task::Context& cx) {
        if (auto answer = fetch.poll(cx)) {
            return answer;
        }
        if (deadline.poll(cx)) {
            return tl::make_unexpected(std::string("no answer in time"));
        }
        return std::nullopt;
    }
};

}  // namespace feed_detail

namespace {

Async<Unit> refresh_task(FeedState state) {
    LoadingGuard guard(state.loading);
    size_t failures = 0;
    size_t total = 0;
    for (const Source source : {Source::First, Source::Second}) {
        const bool first = source == Source::First;
        std::vector<FeedItem> items =
            co_await fetch_feed(first ? state.settings.first_url : state.settings.second_url, source);
        if (items.empty() && !first) {
            items = co_await fetch_feed(state.settings.second_mirror_url, Source::Second);
        }
        if (items.empty()) {
            ++failures;
            continue;
        }
        total += items.size();
        state.items(source).set(std::move(items));
    }
    state.updated.set(format_utc(kiv_core::time::unix_ms()));
    state.status.set(failures > 0 ? std::string(STATUS_PARTLY_UNAVAILABLE) : status_loaded(total));
    state.loading.set(false);
    co_return;
}

}  // namespace

FeedSettings FeedSettings::built_in() {
    return FeedSettings{
        .first_url = "https://this-week-in-rust.org/rss.xml",
        .second_url = "https://users.rust-lang.org/latest.rss",
        .second_mirror_url = "https://users.rust-lang.org/latest.xml",
        .first_label = "本周 Rust",
        .second_label = "Rust 论坛",
    };
}

FeedSettings FeedSettings::with_overrides(const std::function<std::optional<std::string>(const char*)>& lookup) {
    FeedSettings s = built_in();
    const auto take = [&](const char* name, std::string& field) {
        const std::optional<std::string> value = lookup(name);
        if (value && accepted_url(name, *value)) {
            field = *value;
        }
    };
    take("KIV_TIDINGS_FIRST_FEED", s.first_url);
    take("KIV_TIDINGS_SECOND_FEED", s.second_url);
    take("KIV_TIDINGS_SECOND_MIRROR", s.second_mirror_url);
    return s;
}

FeedSettings FeedSettings::from_environment() {
    return with_overrides([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            return std::nullopt;
        }
        return std::string(value);
    });
}

std::string status_loaded(size_t total) {
    return fmt::format("已载入 {} 条", total);
}

FeedState FeedState::create(FeedSettings settings) {
    using kiv_core::element::reactive::signal;
    return FeedState{
        .first_items = signal(std::vector<FeedItem>{}),
        .second_items = signal(std::vector<FeedItem>{}),
        .current_source = signal(Source::First),
        .selected = signal(std::optional<FeedItem>{}),
        .status = signal(std::string(STATUS_CONNECTING)),
        .updated = signal(std::string(UPDATED_NEVER)),
        .loading = signal(false),
        .owner = kiv_core::element::reactive::Owner::current(),
        .settings = std::move(settings),
    };
}

void refresh_all(const FeedState& state) {
    if (state.loading.get_untracked()) {
        return;
    }
    state.loading.set(true);
    state.status.set(std::string(STATUS_SYNCING));
    state.owner.scope([&] { ambient::spawn<Unit>(refresh_task(state)); });
}

Async<std::vector<FeedItem>> fetch_feed(std::string url, Source source) {
    auto [fetch, action] = services::fetch(kiv_core::platform::HttpRequest::from(url));
    ambient::act(std::move(action));
    // Awaited as a named local: awaiting the temporary itself had the compiler destroy it twice,
    // releasing the fetch's answer cell while the request could still deliver into it.
    feed_detail::BoundedFetch bounded{std::move(fetch), ambient::timer(FEED_TIMEOUT)};
    const auto response = co_await bounded;
    if (!response || !response->ok() || response->body.size() > MAX_FEED_BYTES) {
        co_return std::vector<FeedItem>{};
    }
    co_return rss::parse_feed(response->text(), source);
}

std::string format_utc(double unix_ms) {
    const double seconds_since_epoch = std::isfinite(unix_ms) && unix_ms > 0 ? std::floor(unix_ms / 1000) : 0;
    const auto seconds = static_cast<int64_t>(std::min(seconds_since_epoch, 9.0e15));
    const int64_t days = seconds / 86400;
    const int64_t of_day = seconds % 86400;
    // Days to a proleptic Gregorian date: eras of 400 years that start on 1 March.
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t day_of_era = z - era * 146097;
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", year, month, day, of_day / 3600, of_day / 60 % 60,
                       of_day % 60);
}

}  // namespace tidings
