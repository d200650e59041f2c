#include "tidings/feed.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/services.h"
#include "kiv-core/time/time.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <map>

namespace tidings {
namespace {

namespace services = kiv_core::element::services;
using kiv_core::element::reactive::create_root;
using kiv_core::element::reactive::Entered;
using kiv_core::element::reactive::Runtime;
using kiv_core::time::Clock;

// An RSS document of `count` items whose ids start with `prefix`.
std::string feed(std::string_view prefix, int count) {
    std::string doc = "<rss><channel>";
    for (int i = 0; i < count; ++i) {
        doc += fmt::format("<item><title>{0} {1}</title><guid>{0}-{1}</guid></item>", prefix, i);
    }
    return doc + "</channel></rss>";
}

// Runs the refresh cycle on a manual clock and answers its requests the way the engine's network
// does: a status and a body per address, a network failure for unknown addresses.
class FeedTest : public ::testing::Test {
protected:
    FeedTest() {
        kiv_core::element::ambient::state().executor = ex;
        rt.set_environment(environment);
    }

    Clock clock = Clock::manual(kiv_core::time::Instant{1000, 0}, 1'714'550'400'000.0);  // 2024-05-01 08:00 UTC
    kiv_core::time::ClockGuard clock_guard = clock.enter();
    Runtime rt;
    Entered entered{rt.enter()};
    std::shared_ptr<kiv_core::element::task::Executor> ex = kiv_core::element::task::Executor::create();
    kiv_core::platform::Environment environment;

    std::map<std::string, std::pair<uint16_t, std::string>> responses;
    std::vector<std::string> requested;
    std::vector<services::action::Fetch> held;  // requests left unanswered for now
    bool hold = false;

    FeedSettings settings() const {
        return FeedSettings{"https://one.test/rss.xml", "https://two.test/latest.rss", "https://mirror.test/latest.xml",
                            "One", "Two"};
    }

    void step() {
        ex->fire_timers(kiv_core::time::now());
        for (int pass = 0; pass < 64 && ex->poll_ready(); ++pass) {
        }
    }

    void answer(services::action::Fetch& fetch) {
        const auto it = responses.find(fetch.request->url);
        if (it == responses.end()) {
            fetch.answer.deliver(tl::make_unexpected(services::FetchFailure{services::FetchFailure::Network{"offline"}}));
            return;
        }
        services::HttpResponse response;
        response.head.status = it->second.first;
        response.body.assign(it->second.second.begin(), it->second.second.end());
        fetch.answer.deliver(std::move(response));
    }

    // Steps the engine and answers every request until none is left.
    void serve() {
        for (int round = 0; round < 16; ++round) {
            step();
            auto actions = ex->take_actions();
            if (actions.empty()) {
                return;
            }
            for (auto& action : actions) {
                auto* fetch = action.as<services::action::Fetch>();
                ASSERT_NE(fetch, nullptr);
                requested.push_back(fetch->request->url);
                if (hold) {
                    held.push_back(std::move(*fetch));
                } else {
                    answer(*fetch);
                }
            }
        }
    }

    void release_held() {
        hold = false;
        auto waiting = std::move(held);
        for (auto& fetch : waiting) {
            answer(fetch);
        }
        serve();
    }
};

TEST_F(FeedTest, BothFeedsFillTheirListsAndTheStatusCountsTheItems) {
    responses["https://one.test/rss.xml"] = {200, feed("a", 20)};
    responses["https://two.test/latest.rss"] = {200, feed("b", 30)};
    auto app = create_root([] {});
    const FeedState state = app.scope([&] { return FeedState::create(settings()); });
    EXPECT_EQ(state.status.get_untracked(), STATUS_CONNECTING);
    EXPECT_EQ(state.updated.get_untracked(), UPDATED_NEVER);
    refresh_all(state);
    EXPECT_TRUE(state.loading.get_untracked());
    EXPECT_EQ(state.status.get_untracked(), STATUS_SYNCING);
    serve();
    EXPECT_EQ(requested, (std::vector<std::string>{"https://one.test/rss.xml", "https://two.test/latest.rss"}));
    EXPECT_EQ(state.first_items.get_untracked().size(), 20u);
    EXPECT_EQ(state.second_items.get_untracked().size(), 30u);
    EXPECT_EQ(state.second_items.get_untracked()[0].source, Source::Second);
    EXPECT_EQ(state.status.get_untracked(), "已载入 50 条");
    EXPECT_EQ(state.updated.get_untracked(), "2024-05-01 08:00:00 UTC");
    EXPECT_FALSE(state.loading.get_untracked());
    app.dispose();
}

TEST_F(FeedTest, FailuresFallBackToTheMirrorAndKeepEarlierItems) {
    struct Case {
        const char* name;
        std::pair<uint16_t, std::string> first, second, mirror;
        size_t first_count, second_count;
        std::string_view status;
        std::vector<std::string> requests;
    };
    const std::string one = "https://one.test/rss.xml", two = "https://two.test/latest.rss",
                      mirror = "https://mirror.test/latest.xml";
    const Case cases[] = {
        {"second falls back to its mirror", {200, feed("a", 5)}, {500, ""}, {200, feed("m", 10)}, 5, 10,
         "已载入 15 条", {one, two, mirror}},
        {"a document without items is a failure", {200, "<feed><entry><title>x</title></entry></feed>"},
         {200, feed("b", 3)}, {}, 0, 3, STATUS_PARTLY_UNAVAILABLE, {one, two}},
        {"both fail", {404, ""}, {0, ""}, {0, ""}, 0, 0, STATUS_PARTLY_UNAVAILABLE, {one, two, mirror}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        responses.clear();
        requested.clear();
        if (c.first.first) responses[one] = c.first;
        if (c.second.first) responses[two] = c.second;
        if (c.mirror.first) responses[mirror] = c.mirror;
        auto app = create_root([] {});
        const FeedState state = app.scope([&] { return FeedState::create(settings()); });
        refresh_all(state);
        serve();
        EXPECT_EQ(requested, c.requests);
        EXPECT_EQ(state.first_items.get_untracked().size(), c.first_count);
        EXPECT_EQ(state.second_items.get_untracked().size(), c.second_count);
        EXPECT_EQ(state.status.get_untracked(), c.status);
        EXPECT_EQ(state.updated.get_untracked(), "2024-05-01 08:00:00 UTC");
        EXPECT_FALSE(state.loading.get_untracked());
        app.dispose();
    }
}

TEST_F(FeedTest, ALaterFailureKeepsTheItemsOfTheEarlierRefresh) {
    responses["https://one.test/rss.xml"] = {200, feed("a", 2)};
    responses["https://two.test/latest.rss"] = {200, feed("b", 3)};
    auto app = create_root([] {});
    const FeedState state = app.scope([&] { return FeedState::create(settings()); });
    refresh_all(state);
    serve();
    responses.erase("https://one.test/rss.xml");
    responses["https://two.test/latest.rss"] = {200, feed("c", 4)};
    refresh_all(state);
    serve();
    EXPECT_EQ(state.first_items.get_untracked().size(), 2u);
    EXPECT_EQ(state.second_items.get_untracked()[0].id, "c-0");
    EXPECT_EQ(state.status.get_untracked(), STATUS_PARTLY_UNAVAILABLE);
    app.dispose();
}

TEST_F(FeedTest, ARefreshRequestedWhileOneRunsIsDropped) {
    responses["https://one.test/rss.xml"] = {200, feed("a", 1)};
    responses["https://two.test/latest.rss"] = {200, feed("b", 1)};
    auto app = create_root([] {});
    const FeedState state = app.scope([&] { return FeedState::create(settings()); });
    hold = true;
    refresh_all(state);
    serve();
    refresh_all(state);
    refresh_all(state);
    serve();
    release_held();
    EXPECT_EQ(requested, (std::vector<std::string>{"https://one.test/rss.xml", "https://two.test/latest.rss"}));
    EXPECT_EQ(state.status.get_untracked(), "已载入 2 条");
    EXPECT_FALSE(state.loading.get_untracked());
    app.dispose();
}

TEST_F(FeedTest, ARefreshOutlivesTheControlThatStartedIt) {
    responses["https://one.test/rss.xml"] = {200, feed("a", 1)};
    responses["https://two.test/latest.rss"] = {200, feed("b", 1)};
    auto app = create_root([] {});
    const FeedState state = app.scope([&] { return FeedState::create(settings()); });
    // A refresh control in a shell that a layout switch disposes while the refresh runs.
    auto control = app.scope([&] { return create_root([] {}); });
    hold = true;
    control.scope([&] { refresh_all(state); });
    serve();
    control.dispose();
    release_held();
    EXPECT_EQ(state.status.get_untracked(), "已载入 2 条");
    EXPECT_FALSE(state.loading.get_untracked());
    app.dispose();
}

TEST_F(FeedTest, DisposingTheAppEndsARunningRefresh) {
    auto app = create_root([] {});
    const FeedState state = app.scope([&] { return FeedState::create(settings()); });
    hold = true;
    refresh_all(state);
    serve();
    EXPECT_EQ(ex->task_count(), 1u);
    app.dispose();
    step();
    EXPECT_EQ(ex->task_count(), 0u);
    release_held();  // answers that arrive after the end change nothing
}

TEST_F(FeedTest, AFeedWithoutAFullAnswerInTimeCountsAsFailed) {
    responses["https://one.test/rss.xml"] = {200, feed("a", 1)};
    responses["https://two.test/latest.rss"] = {200, feed("b", 2)};
    auto app = create_root([] {});
    const FeedState state = app.scope([&] { return FeedState::create(settings()); });
    hold = true;
    refresh_all(state);
    serve();
    ASSERT_EQ(requested, (std::vector<std::string>{"https://one.test/rss.xml"}));
    clock.advance_by(kiv_core::time::Duration::from_millis(29'999));
    hold = false;
    serve();
    EXPECT_EQ(requested.size(), 1u) << "still waiting for the first feed";
    clock.advance_by(kiv_core::time::Duration::from_millis(1));
    serve();
    EXPECT_EQ(requested, (std::vector<std::string>{"https://one.test/rss.xml", "https://two.test/latest.rss"}));
    EXPECT_EQ(state.status.get_untracked(), STATUS_PARTLY_UNAVAILABLE);
    EXPECT_TRUE(state.first_items.get_untracked().empty());
    EXPECT_EQ(state.second_items.get_untracked().size(), 2u);
    EXPECT_FALSE(state.loading.get_untracked());
    release_held();  // the late answer changes nothing
    EXPECT_TRUE(state.first_items.get_untracked().empty());
    app.dispose();
}

TEST_F(FeedTest, AFeedLargerThanTheLimitCountsAsFailed) {
    const std::string items = feed("a", 1);
    for (const size_t size : {MAX_FEED_BYTES, MAX_FEED_BYTES + 1}) {
        SCOPED_TRACE(size);
        std::string document = items;
        document.resize(size, ' ');
        responses["https://one.test/rss.xml"] = {200, document};
        responses["https://two.test/latest.rss"] = {200, feed("b", 1)};
        auto app = create_root([] {});
        const FeedState state = app.scope([&] { return FeedState::create(settings()); });
        refresh_all(state);
        serve();
        EXPECT_EQ(state.first_items.get_untracked().size(), size == MAX_FEED_BYTES ? 1u : 0u);
        app.dispose();
    }
}

TEST(FeedClock, FormatsUtcTimes) {
    struct Case {
        double unix_ms;
        std::string_view text;
    };
    const Case cases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {-5000, "1970-01-01 00:00:00 UTC"},
        {951782400000.0, "2000-02-29 00:00:00 UTC"},
        {68256000000.0, "1972-03-01 00:00:00 UTC"},
        {1704067200500.0, "2024-01-01 00:00:00 UTC"},
        {1714521599999.0, "2024-04-30 23:59:59 UTC"},
        {4102444800000.0, "2100-01-01 00:00:00 UTC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_utc(c.unix_ms), c.text) << c.unix_ms;
    }
}

TEST(FeedSettingsTest, OverridesTakeOnlyWebAddresses) {
    const std::map<std::string, std::string> env = {
        {"KIV_TIDINGS_FIRST_FEED", "http://127.0.0.1:8080/rss.xml"},
        {"KIV_TIDINGS_SECOND_FEED", "file:///etc/passwd"},
        {"KIV_TIDINGS_SECOND_MIRROR", "https://m.test/latest.xml\nHost: x"},
    };
    const FeedSettings s = FeedSettings::with_overrides([&](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    const FeedSettings built_in = FeedSettings::built_in();
    EXPECT_EQ(s.first_url, "http://127.0.0.1:8080/rss.xml");
    EXPECT_EQ(s.second_url, built_in.second_url);
    EXPECT_EQ(s.second_mirror_url, built_in.second_mirror_url);
    EXPECT_TRUE(built_in.first_url.ends_with("/rss.xml"));
    EXPECT_TRUE(built_in.second_url.ends_with("/latest.rss"));
    EXPECT_TRUE(built_in.second_mirror_url.ends_with("/latest.xml"));
}

}  // namespace
}  // namespace tidings
