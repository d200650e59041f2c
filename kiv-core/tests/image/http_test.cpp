#include "kiv-core/image/http.h"

#include "kiv-core/access/access.h"
#include "kiv-core/tests/net/net_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>

namespace kiv_core::image::loader::http_tests {
namespace {

namespace fs = std::filesystem;
using runtime::testing::LoopbackServer;

// One request as the server saw it.
struct Seen {
    std::string path;
    std::string head;
};

// A loopback HTTP server answering each request with what `answer` writes to the connection; it
// may write in parts and wait in between. Requests are recorded in order.
class ImageServer {
public:
    using Answer = std::function<void(const Seen&, int fd)>;
    explicit ImageServer(Answer answer)
        : m_answer(std::move(answer)), m_server([this](int fd) { serve(fd); }) {}

    std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", m_server.port(), path); }
    std::vector<Seen> seen() {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

private:
    void serve(int fd) {
        std::string pending;
        for (;;) {
            size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                char buffer[4096];
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) return;
                pending.append(buffer, size_t(got));
            }
            Seen seen{.path = {}, .head = pending.substr(0, end)};
            pending.erase(0, end + 4);
            const size_t space = seen.head.find(' ');
            seen.path = seen.head.substr(space + 1, seen.head.find(' ', space + 1) - space - 1);
            {
                std::lock_guard guard(m_lock);
                m_seen.push_back(seen);
            }
            m_answer(seen, fd);
        }
    }

    Answer m_answer;
    std::mutex m_lock;
    std::vector<Seen> m_seen;
    LoopbackServer m_server;
};

void reply(int fd, int status, std::string_view headers, std::string_view body) {
    runtime::testing::send_all(fd, fmt::format("HTTP/1.1 {} X\r\nContent-Length: {}\r\n{}\r\n{}", status, body.size(),
                                               headers, body));
}

const std::atomic<bool> NEVER{false};

TEST(ImageHttp, LoopbackHostsAreKnownByTheUrlParser) {
    const std::pair<const char*, bool> cases[] = {
        {"http://localhost/a", true},   {"http://LOCALHOST:8080/a", true}, {"http://127.0.0.2/a", true},
        {"http://[::1]/a", true},       {"http://127.1/a", true},          {"http://10.0.0.1/a", false},
        {"http://localhost.example/", false}, {"https://example.com/", false}, {"not a url", false},
    };
    for (auto [url, loopback] : cases) EXPECT_EQ(http::is_loopback(url), loopback) << url;
}

TEST(ImageHttp, RedirectChainsAreFollowedUpToTwentyHops) {
    ImageServer server([](const Seen& seen, int fd) {
        if (seen.path.rfind("/r/", 0) == 0) {
            const int n = std::stoi(seen.path.substr(3));
            if (n == 0) return reply(fd, 200, "", "done");
            return reply(fd, 302, fmt::format("Location: /r/{}\r\n", n - 1), "");
        }
        if (seen.path == "/nolocation") return reply(fd, 302, "", "");
        if (seen.path == "/away") return reply(fd, 301, "Location: http://elsewhere.test/x\r\n", "");
        reply(fd, 404, "", "");
    });
    auto twenty = http::download(server.url("/r/20"), nullptr, {}, NEVER, nullptr);
    ASSERT_TRUE(twenty) << twenty.error();
    EXPECT_EQ(std::string(twenty->body.begin(), twenty->body.end()), "done");
    EXPECT_EQ(http::download(server.url("/r/21"), nullptr, {}, NEVER, nullptr).error(), "too many redirects");
    EXPECT_EQ(http::download(server.url("/nolocation"), nullptr, {}, NEVER, nullptr).error(),
              server.url("/nolocation") + ": redirect without a Location");
    // Rules that grant no network refuse the hop with their own text.
    const access::Access none(access::Capabilities{}, std::nullopt);
    auto refused = http::download(server.url("/away"), &none, {}, NEVER, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "redirect to `http://elsewhere.test/x` is not granted by capabilities.network");
}

TEST(ImageHttp, HttpsNeverRedirectsToPlainHttp) {
    EXPECT_EQ(redirect(nullptr, "https://a.test/x", "http://b.test/y").error(),
              "redirect from https to `http://b.test/y` refused");
    EXPECT_EQ(*redirect(nullptr, "https://a.test/x", "/y"), "https://a.test/y");
    EXPECT_EQ(*redirect(nullptr, "http://a.test/x", "https://b.test/y"), "https://b.test/y");
}

TEST(ImageHttp, BodiesAnnouncedOverTheLimitAreRefusedBeforeTheyArrive) {
    ImageServer server([](const Seen&, int fd) {
        runtime::testing::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n");
        // Not one body byte follows; the client must not wait for them.
    });
    EXPECT_EQ(http::download(server.url("/big"), nullptr, {}, NEVER, nullptr).error(), "larger than 67108864 bytes");
}

TEST(ImageHttp, ACancelBetweenChunksEndsTheDownload) {
    runtime::testing::Gate next;
    ImageServer server([&](const Seen&, int fd) {
        runtime::testing::send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        runtime::testing::send_all(fd, std::string(1000, 'a'));
        next.wait();
        runtime::testing::send_all(fd, std::string(1000, 'b'));
        ::shutdown(fd, SHUT_RDWR);
    });
    std::atomic<bool> cancelled{false};
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    auto got = http::download(server.url("/slow"), nullptr, {}, cancelled, [&](uint64_t received, uint64_t expected) {
        reports.emplace_back(received, expected);
        cancelled = true;
        next.open();
    });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "cancelled");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (std::pair<uint64_t, uint64_t>{1000, 0}));  // no length announced
}

class ImageUrlReads : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv-image-url-" + std::to_string(::getpid()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ImageUrlReads, WithoutADiskCacheOnly2xxGivesBytes) {
    ImageServer server([](const Seen& seen, int fd) {
        if (seen.path == "/ok") return reply(fd, 200, "", "pixels");
        if (seen.path == "/304") return reply(fd, 304, "", "");
        reply(fd, 404, "", "");
    });
    const Context context = Context::make_default();
    auto ok = read_url(server.url("/ok"), context, NEVER, nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 6u);
    EXPECT_EQ(read_url(server.url("/missing"), context, NEVER, nullptr).error(), server.url("/missing") + ": HTTP 404");
    EXPECT_EQ(read_url(server.url("/304"), context, NEVER, nullptr).error(), server.url("/304") + ": HTTP 304");
}

TEST_F(ImageUrlReads, TheDiskCacheRevalidatesAndServesStaleCopies) {
    std::atomic<int> mode{0};
    ImageServer server([&](const Seen& seen, int fd) {
        if (seen.path == "/strict") {
            if (mode == 0) return reply(fd, 200, "Cache-Control: max-age=0, must-revalidate\r\n", "strict body");
            return reply(fd, 503, "", "");
        }
        switch (mode.load()) {
        case 0: return reply(fd, 200, "ETag: \"v1\"\r\nCache-Control: max-age=0\r\n", "cached body");
        case 1:
            if (seen.head.find("If-None-Match: \"v1\"") != std::string::npos) return reply(fd, 304, "", "");
            return reply(fd, 200, "", "not revalidated");
        default: return reply(fd, 503, "", "");
        }
    });
    Context context = Context::make_default();
    context.disk_cache = cache::DiskCache::open(dir, 1 << 20);
    Loader loader;
    auto through_loader = [&](const std::string& url) {
        std::promise<ReadResult> answer;
        auto ticket = loader.read(Location{Location::Url{url}}, context, 1, nullptr,
                                  [&](ReadResult r) { answer.set_value(std::move(r)); });
        return answer.get_future().get();
    };
    auto text = [](const ReadResult& r) { return r ? std::string(r->bytes().begin(), r->bytes().end()) : "error:" + r.error(); };
    const std::string url = server.url("/img");
    EXPECT_EQ(text(through_loader(url)), "cached body");
    EXPECT_TRUE(fs::exists(context.disk_cache->path(url)));
    mode = 1;
    EXPECT_EQ(text(read_url(url, context, NEVER, nullptr)), "cached body");  // 304 merged
    mode = 2;
    EXPECT_EQ(text(read_url(url, context, NEVER, nullptr)), "cached body");  // served stale
    mode = 0;
    const std::string strict = server.url("/strict");
    EXPECT_EQ(text(read_url(strict, context, NEVER, nullptr)), "strict body");
    mode = 2;
    EXPECT_EQ(text(read_url(strict, context, NEVER, nullptr)), "error:" + strict + ": HTTP 503");
    const auto heads = server.seen();
    EXPECT_EQ(heads.size(), 5u);
}

// Counts what passes through and lets the built-in client do the work.
class CountingTransport final : public Transport {
public:
    tl::expected<Fetched, std::string> get(const GetRequest& request) override {
        ++calls;
        if (request.revalidating) ++revalidating;
        return http::download(request.url, request.access.get(), request.headers, *request.cancelled, request.progress);
    }
    std::atomic<int> calls{0}, revalidating{0};
};

TEST_F(ImageUrlReads, AContextsOwnTransportComesBeforeTheInstalledOne) {
    ImageServer server([](const Seen&, int fd) { reply(fd, 200, "", "x"); });
    // Installed once per process: a repeated run finds its own from before.
    auto installed = std::dynamic_pointer_cast<CountingTransport>(installed_transport());
    if (!installed) {
        installed = std::make_shared<CountingTransport>();
        set_transport(installed);
    }
    set_transport(std::make_shared<CountingTransport>());  // a second one changes nothing
    EXPECT_EQ(installed_transport(), installed);
    const int calls_before = installed->calls.load(), revalidating_before = installed->revalidating.load();
    auto own = std::make_shared<CountingTransport>();
    Context context = Context::make_default();
    context.transport = own;
    ASSERT_TRUE(read_url(server.url("/a"), context, NEVER, nullptr));
    EXPECT_EQ(own->calls.load(), 1);
    EXPECT_EQ(installed->calls.load(), calls_before);
    context.transport = nullptr;
    context.disk_cache = cache::DiskCache::open(dir, 1 << 20);
    ASSERT_TRUE(read_url(server.url("/b"), context, NEVER, nullptr));
    EXPECT_EQ(installed->calls.load(), calls_before + 1);
    EXPECT_EQ(installed->revalidating.load(), revalidating_before + 1);
}

}  // namespace
}  // namespace kiv_core::image::loader::http_tests
