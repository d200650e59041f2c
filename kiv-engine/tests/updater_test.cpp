#include "kiv-engine/updater/updater_over_network.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kiv_engine {
namespace updater_tests {
namespace {

using kiv_core::platform::FetchEvent;
using kiv_core::platform::HttpHead;
using kiv_core::platform::HttpRequest;
using kiv_core::time::Clock;
using kiv_core::time::Duration;

// A network whose requests the test plays, from any thread: it waits (on a condition, not a timer)
// for the download to start, then emits events. With `events` set, they are emitted during `fetch`.
class PlayedNetwork final : public Network {
public:
    std::unique_ptr<FetchTask> fetch(HttpRequest request, FetchCallback on_event) override {
        std::unique_lock guard(m_lock);
        url = request.url;
        for (auto& event : scripted) on_event(event);
        if (!drop_callback) m_callback = std::move(on_event);
        m_started.notify_all();
        return std::make_unique<Task>(cancelled);
    }
    void emit(FetchEvent event) {
        std::unique_lock guard(m_lock);
        m_started.wait(guard, [&] { return bool(m_callback); });
        m_callback(std::move(event));
    }

    std::vector<FetchEvent> scripted;
    bool drop_callback = false;
    std::string url;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

private:
    class Task final : public FetchTask {
    public:
        explicit Task(std::shared_ptr<std::atomic<bool>> c) : m_cancelled(std::move(c)) {}
        void send(std::vector<uint8_t>) override {}
        void finish() override {}
        void pause(bool) override {}
        void cancel() override { *m_cancelled = true; }

    private:
        std::shared_ptr<std::atomic<bool>> m_cancelled;
    };
    std::mutex m_lock;
    std::condition_variable m_started;
    FetchCallback m_callback;
};

class NoAssets final : public Assets {
public:
    tl::expected<std::vector<uint8_t>, std::string> read(std::string_view url) override {
        if (url == "asset:/kiv-updater.json") return std::vector<uint8_t>{'{', '}'};
        return tl::unexpected(std::string("no such file"));
    }
    std::optional<std::string> url(std::string_view) override { return std::nullopt; }
    std::string base() override { return ""; }
};

FetchEvent head(uint16_t status, kiv_core::platform::Headers headers = {}) {
    HttpHead h;
    h.status = status;
    h.headers = std::move(headers);
    return FetchEvent{FetchEvent::Head{h}};
}
FetchEvent chunk(std::vector<uint8_t> bytes) { return FetchEvent{FetchEvent::Chunk{std::move(bytes)}}; }
FetchEvent finished() { return FetchEvent{FetchEvent::Finished{}}; }

std::shared_ptr<UpdaterOverNetwork> updater(std::shared_ptr<PlayedNetwork> network,
                                            Clock clock = Clock::system()) {
    UpdaterOverNetwork::Config config;
    config.network = std::move(network);
    config.assets = std::make_shared<NoAssets>();
    config.clock = std::move(clock);
    return UpdaterOverNetwork::host(std::move(config));
}

struct Seen {
    std::vector<std::optional<uint64_t>> totals;
    size_t bytes = 0;
    UpdaterOverNetwork::ChunkConsumer consumer() {
        return [this](const std::vector<uint8_t>& b,
                      std::optional<uint64_t> total) -> tl::expected<void, std::string> {
            totals.push_back(total);
            bytes += b.size();
            return {};
        };
    }
};

TEST(UpdaterDownload, PassesChunksWithTheExpectedTotal) {
    struct Case {
        std::optional<std::string> length;
        std::optional<uint64_t> total;
    } cases[] = {
        {std::nullopt, std::nullopt}, {"12", 12}, {"+12", 12}, {"-5", std::nullopt}, {"+", std::nullopt}};
    for (const auto& c : cases) {
        auto network = std::make_shared<PlayedNetwork>();
        kiv_core::platform::Headers headers;
        if (c.length) headers.emplace_back("Content-Length", *c.length);
        network->scripted = {head(200, headers), chunk({1, 2}), chunk({3}), finished()};
        Seen seen;
        auto result = updater(network)->get("https://u.test/p.kiv", seen.consumer());
        EXPECT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(network->url, "https://u.test/p.kiv");
        EXPECT_EQ(seen.totals, (std::vector<std::optional<uint64_t>>{c.total, c.total}));
        EXPECT_EQ(seen.bytes, 3u);
        EXPECT_FALSE(*network->cancelled);
    }
}

TEST(UpdaterDownload, ContentLengthsAreUnsignedDecimals) {
    std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"0", 0},
        {"+7", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, total] : cases) EXPECT_EQ(parse_content_length(text), total) << text;
}

TEST(UpdaterDownload, FailuresCancelTheRequest) {
    struct Case {
        std::vector<FetchEvent> events;
        bool drop_callback;
        const char* error;
    } cases[] = {
        {{head(404)}, false, "HTTP 404"},
        {{head(200), FetchEvent{FetchEvent::Failed{"connection reset"}}}, false, "connection reset"},
        {{head(200), chunk({9})}, false, "the consumer says no"},
        {{head(200)}, true, "the network stack went away"},
    };
    for (const auto& c : cases) {
        auto network = std::make_shared<PlayedNetwork>();
        network->scripted = c.events;
        network->drop_callback = c.drop_callback;
        auto result = updater(network)->get(
            "https://u.test/p", [](const std::vector<uint8_t>&, std::optional<uint64_t>) {
                return tl::expected<void, std::string>(tl::unexpected(std::string("the consumer says no")));
            });
        ASSERT_FALSE(result.has_value()) << c.error;
        EXPECT_EQ(result.error(), c.error);
        EXPECT_TRUE(*network->cancelled) << c.error;
    }
}

TEST(UpdaterDownload, TimesOutWhenNothingArrivesForTheTimeoutAndCancels) {
    Clock clock = Clock::manual();
    auto network = std::make_shared<PlayedNetwork>();
    auto host = updater(network, clock);
    std::thread remote([&] {
        network->emit(head(200));
        clock.advance_by(Duration::from_secs(60));
    });
    Seen seen;
    auto result = host->get("https://u.test/p", seen.consumer());
    remote.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "timed out");
    EXPECT_TRUE(*network->cancelled);
}

TEST(UpdaterDownload, EveryChunkStartsTheTimeoutAgain) {
    Clock clock = Clock::manual();
    auto network = std::make_shared<PlayedNetwork>();
    auto host = updater(network, clock);
    std::thread remote([&] {
        network->emit(head(200));
        clock.advance_by(Duration::from_secs(59));
        network->emit(chunk({1}));
        clock.advance_by(Duration::from_secs(59));
        network->emit(chunk({2}));
        network->emit(finished());
    });
    Seen seen;
    auto result = host->get("https://u.test/p", seen.consumer());
    remote.join();
    EXPECT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(seen.bytes, 2u);
}

TEST(UpdaterHost, ExistsOnlyWithANetworkAndAConfigurationSource) {
    auto network = std::make_shared<PlayedNetwork>();
    UpdaterOverNetwork::Config nothing;
    nothing.network = network;
    EXPECT_EQ(UpdaterOverNetwork::host(nothing), nullptr);
    UpdaterOverNetwork::Config no_network;
    no_network.assets = std::make_shared<NoAssets>();
    EXPECT_EQ(UpdaterOverNetwork::host(no_network), nullptr);

    auto from_assets = updater(network);
    EXPECT_EQ(from_assets->config(), (std::vector<uint8_t>{'{', '}'}));
    EXPECT_EQ(from_assets->running_package(), std::nullopt);

    UpdaterOverNetwork::Config fixed;
    fixed.network = network;
    fixed.fixed_config = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'x'});
    fixed.running_package =
        std::make_shared<const error::PackageInfo>(error::PackageInfo{"id", "o", "2.1.0", "d", 42});
    auto host = UpdaterOverNetwork::host(fixed);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->config(), (std::vector<uint8_t>{'x'}));
    EXPECT_EQ(host->running_package(), (std::pair<std::string, uint64_t>{"2.1.0", 42}));
    EXPECT_TRUE(host->runs_packages());
}

}  // namespace
}  // namespace updater_tests
}  // namespace kiv_engine
