#pragma once
// The feed reader's state and its refresh cycle: two built-in feeds (the second with a mirror) read
// on start, every REFRESH_INTERVAL and on request, one refresh at a time, reported in a status line.

#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/task/future.h"
#include "kiv-core/time/time.h"
#include "tidings/rss.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tidings {

using rss::FeedItem;
using rss::Source;
using kiv_core::element::reactive::Signal;

// Where the feeds come from and what the shells call them. The built-in values can be replaced
// through the environment (KIV_TIDINGS_FIRST_FEED, KIV_TIDINGS_SECOND_FEED,
// KIV_TIDINGS_SECOND_MIRROR); only http and https addresses are taken.
struct FeedSettings {
    std::string first_url;
    std::string second_url;
    std::string second_mirror_url;
    std::string first_label;
    std::string second_label;

    static FeedSettings built_in();
    // The built-in settings with every valid override that `lookup(name)` gives applied.
    static FeedSettings with_overrides(const std::function<std::optional<std::string>(const char*)>& lookup);
    static FeedSettings from_environment();

    const std::string& label(Source source) const { return source == Source::First ? first_label : second_label; }
};

// Seconds between two automatic refreshes.
inline constexpr uint64_t REFRESH_INTERVAL_SECONDS = 300;
// How long a feed may take to answer in full, and how large its document may be; a feed beyond
// either counts as failed.
inline constexpr kiv_core::time::Duration FEED_TIMEOUT = kiv_core::time::Duration::from_secs(30);
inline constexpr size_t MAX_FEED_BYTES = 16 * 1024 * 1024;
// Window widths, in points, from which the desktop layout and then two panes are used.
inline constexpr double DESKTOP_MIN_WIDTH = 700;
inline constexpr double TWO_PANE_MIN_WIDTH = 860;

// Status texts.
inline constexpr std::string_view STATUS_CONNECTING = "正在连接数据源…";
inline constexpr std::string_view STATUS_SYNCING = "正在同步最新内容…";
inline constexpr std::string_view STATUS_PARTLY_UNAVAILABLE = "部分数据源暂不可用";
inline constexpr std::string_view UPDATED_NEVER = "尚未刷新";
// "Loaded {} items".
std::string status_loaded(size_t total);

// The application's whole state, created under the App instance's scope. Every signal compares by
// value, so writing what it already holds notifies nobody.
struct FeedState {
    Signal<std::vector<FeedItem>> first_items;
    Signal<std::vector<FeedItem>> second_items;
    Signal<Source> current_source;
    Signal<std::optional<FeedItem>> selected;
    Signal<std::string> status;
    Signal<std::string> updated;
    Signal<bool> loading;
    // The scope the refreshes run under: the App instance's, so a refresh started from a control
    // lives on when a layout switch disposes that control.
    kiv_core::element::reactive::Owner owner;
    FeedSettings settings;

    // Makes the state under the current owner.
    static FeedState create(FeedSettings settings);
    const Signal<std::vector<FeedItem>>& items(Source source) const {
        return source == Source::First ? first_items : second_items;
    }
};

// Starts one refresh of both feeds unless one is running (then the request is dropped).
void refresh_all(const FeedState& state);

// The items of the feed at `url`; a network failure, a status outside 2xx, no full answer within
// FEED_TIMEOUT, a document over MAX_FEED_BYTES or a document without items all give none.
kiv_core::element::task::Async<std::vector<FeedItem>> fetch_feed(std::string url, Source source);

// "YYYY-MM-DD hh:mm:ss UTC" for a wall-clock time in milliseconds since 1970 (negative counts as 0).
std::string format_utc(double unix_ms);

}  // namespace tidings
