#include "kiv-core/image/http.h"
#include "kiv-core/image/loader.h"
#include "kiv-core/testing/waits.h"

#include "kiv-core/access/access.h"
#include "kiv-core/access/media.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace kiv_core::image::loader {
namespace {

namespace fs = std::filesystem;

std::string text_of(const ReadResult& r) {
    if (!r) return "error:" + r.error();
    const auto b = r->bytes();
    return std::string(b.begin(), b.end());
}

// Asset reads a test controls: each source text names its gate; a read records that it started, waits
// at the gate (when one is set) and answers "bytes of <text>" or, for texts containing "fail", an error.
struct Reads {
    testing::Journal journal;
    std::mutex lock;
    std::map<std::string, std::shared_ptr<testing::Gate>> gates;
    std::atomic<int> calls{0};

    std::shared_ptr<testing::Gate> gate(const std::string& text) {
        std::lock_guard guard(lock);
        auto& g = gates[text];
        if (!g) g = std::make_shared<testing::Gate>();
        return g;
    }
    std::shared_ptr<const AssetRead> reader() {
        return std::make_shared<const AssetRead>([this](std::string_view source) -> tl::expected<std::vector<uint8_t>, std::string> {
            const std::string text(source);
            ++calls;
            journal.add("read " + text);
            std::shared_ptr<testing::Gate> g;
            {
                std::lock_guard guard(lock);
                if (auto it = gates.find(text); it != gates.end()) g = it->second;
            }
            if (g) g->wait();
            if (text.find("fail") != std::string::npos) return tl::unexpected("no " + text);
            const std::string body = "bytes of " + text;
            return std::vector<uint8_t>(body.begin(), body.end());
        });
    }
};

Location asset(const std::shared_ptr<const AssetRead>& reader, std::string text) {
    return Location{Location::Asset{reader, std::move(text)}};
}

Done record(testing::Journal& journal, std::string who) {
    return [&journal, who](ReadResult r) { journal.add(who + " " + text_of(r)); };
}

TEST(ImageLocations, SourceTextsResolveByTheirPrefix) {
    const AssetBase url_base{AssetBase::Url{"https://cdn.example/app"}};
    const AssetBase slash_base{AssetBase::Url{"https://cdn.example/app/"}};
    const AssetBase dir_base{AssetBase::Dir{"/srv/assets"}};
    struct Case {
        const char* text;
        std::optional<AssetBase> base;
        const char* key;  // "" for none
    } cases[] = {
        {"asset:///img/a.png", url_base, "https://cdn.example/app/img/a.png"},
        {"asset:///img/a.png", slash_base, "https://cdn.example/app/img/a.png"},
        {"asset:/img/a.png", dir_base, "file:///srv/assets/img/a.png"},
        {"asset:/a.png", std::nullopt, ""},
        {"asset:/../../etc/passwd", dir_base, ""},
        {"asset:/img/%2e%2e/%2e%2e/etc/passwd", dir_base, ""},
        {"asset:/img%2f..%2fsecret", dir_base, ""},
        {"asset:/img/..\\secret", url_base, ""},
        {"http://x/a.png", std::nullopt, "http://x/a.png"},
        {"https://x/a.png", std::nullopt, "https://x/a.png"},
        {"HTTP://x/a.png", std::nullopt, ""},
        {"data:image/png;base64,AAAA", std::nullopt, "data:image/png;base64,AAAA"},
        {"file:///tmp/a.png", std::nullopt, "file:///tmp/a.png"},
        {"file://elsewhere/tmp/a.png", std::nullopt, ""},
        {"/tmp/a.png", std::nullopt, "file:///tmp/a.png"},
        {"img/a.png", std::nullopt, ""},
        {"ftp://x/a.png", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto found = resolve(c.text, c.base);
        EXPECT_EQ(found ? found->key() : "", c.key) << c.text;
    }
}

TEST(ImageLocations, AssetsWithoutABaseGoThroughTheReaderAndItsIdentity) {
    Context context = Context::make_default();
    EXPECT_FALSE(context.resolve("asset:/a.png"));
    Reads reads;
    context.asset_reader = reads.reader();
    auto found = context.resolve("asset:/a.png");
    ASSERT_TRUE(found);
    const std::string key = found->key();
    EXPECT_EQ(key.substr(0, 15), "asset:/a.png#0x") << key;
    Context other = context;
    other.asset_reader = reads.reader();
    EXPECT_NE(other.resolve("asset:/a.png")->key(), key);
    EXPECT_FALSE(context.resolve("asset:/../a.png"));

    // Bytes in memory are keyed by their text, whatever it names.
    const Source source{std::make_shared<const std::string>("blob:thing"), ImageData::from({1, 2, 3})};
    auto memory = context.locate(source);
    ASSERT_TRUE(memory && memory->is_memory());
    EXPECT_EQ(memory->key(), "blob:thing");
    EXPECT_EQ(memory->density(), 1.0f);
}

TEST(ImageLocations, DensityComesFromTheStemOfTheLastComponent) {
    struct Case {
        const char* text;
        float density;
    } cases[] = {
        {"icon@2x.png", 2}, {"icon@1.5x.png", 1.5f}, {"icon.png", 1}, {"icon@bx.png", 1}, {"icon@x.png", 1},
        {"https://h/p/icon@2x.png?v=1", 2}, {"/a@3x/icon.png", 1}, {"dir\\icon@3x.png", 3}, {"icon@0x.png", 1},
        {"icon@-2x.png", 1}, {"icon@2x", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(density(c.text), c.density) << c.text;
}

TEST(ImageLocations, DirsBasePicksTheFirstDirectoryHoldingTheFile) {
    const fs::path root = fs::temp_directory_path() / ("kiv-loader-dirs-" + std::to_string(::getpid()));
    fs::create_directories(root / "one");
    fs::create_directories(root / "two");
    std::ofstream(root / "two" / "b.png") << "b";
    const AssetBase base{AssetBase::Dirs{{root / "one", root / "two"}}};
    EXPECT_EQ(resolve("asset:/b.png", base)->key(), "file://" + (root / "two" / "b.png").string());
    EXPECT_EQ(resolve("asset:/c.png", base)->key(), "file://" + (root / "one" / "c.png").string());
    Context context = Context::make_default();
    context.asset_base = base;
    const std::atomic<bool> never{false};
    auto missing = read(*context.resolve("asset:/c.png"), context, never, nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().substr(0, (root / "one" / "c.png").string().size() + 2), (root / "one" / "c.png").string() + ": ");
    fs::remove_all(root);
}

class ImageFileReads : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kiv-loader-files-" + std::to_string(::getpid()));
        fs::create_directories(root / "assets");
        fs::create_directories(root / "granted");
        fs::create_directories(root / "private");
        std::ofstream(root / "private" / "secret.png") << "secret";
        std::ofstream(root / "granted" / "ok.png") << "fine";
        std::ofstream(root / "assets" / "a.png") << "asset";
        fs::create_symlink(root / "private" / "secret.png", root / "assets" / "leak.png");
    }
    void TearDown() override { fs::remove_all(root); }

    ReadResult read_path(const fs::path& path, const Context& context) {
        const std::atomic<bool> never{false};
        return read(Location{Location::File{path.string()}}, context, never, nullptr);
    }

    // Rules that grant files only under the "granted" folder.
    Context restricted(bool with_folder) {
        access::Capabilities caps;
        if (with_folder) caps.fs.read = {(root / "granted").string()};
        Context c = Context::make_default();
        c.access = std::make_shared<const access::Access>(caps, std::nullopt);
        c.media_files = std::make_shared<const access::MediaFiles>(
            access::MediaFiles::make(*c.access, std::nullopt, access::TrustedPaths{}, true));
        return c;
    }

    fs::path root;
};

TEST_F(ImageFileReads, FilesOutsideTheGrantedFoldersAreNotGranted) {
    const Context open = Context::make_default();
    EXPECT_EQ(text_of(read_path(root / "private" / "secret.png", open)), "secret");
    const std::string secret = (root / "private" / "secret.png").string();
    EXPECT_EQ(text_of(read_path(secret, restricted(true))), "error:" + secret + ": not granted");
    EXPECT_EQ(text_of(read_path(root / "granted" / "ok.png", restricted(true))), "fine");
    // Restricted rules with no folder granted read no file by its path.
    EXPECT_EQ(text_of(read_path(secret, restricted(false))), "error:" + secret + ": not granted");
}

TEST_F(ImageFileReads, AssetFilesOpenBeneathTheirDirectory) {
    Context c = restricted(false);
    c.asset_base = AssetBase{AssetBase::Dir{root / "assets"}};
    EXPECT_EQ(text_of(read(*c.resolve("asset:/a.png"), c, std::atomic<bool>{false}, nullptr)), "asset");
    // A link inside the assets that leads out of them is refused, whatever the rules.
    auto leaked = read(*c.resolve("asset:/leak.png"), c, std::atomic<bool>{false}, nullptr);
    ASSERT_FALSE(leaked);
    EXPECT_NE(leaked.error().find("outside"), std::string::npos) << leaked.error();
    Context open = Context::make_default();
    open.asset_base = c.asset_base;
    EXPECT_FALSE(read(*open.resolve("asset:/leak.png"), open, std::atomic<bool>{false}, nullptr));
}

TEST_F(ImageFileReads, FilesAreReadUpTo64MiB) {
    const fs::path exact = root / "granted" / "exact.bin", over = root / "granted" / "over.bin";
    for (const auto& [path, size] : {std::pair{exact, MAX_FILE}, std::pair{over, MAX_FILE + 1}}) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
    }
    const Context open = Context::make_default();
    auto got = read_path(exact, open);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), MAX_FILE);
    EXPECT_EQ(text_of(read_path(over, open)), "error:" + over.string() + ": larger than 67108864 bytes");
}

// A source that announces no size (a pipe) is still read whole: the buffer grows as the bytes come.
TEST_F(ImageFileReads, ASourceWithoutAnAnnouncedSizeIsReadWhole) {
    const fs::path pipe = root / "granted" / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string sent(300 * 1024 + 17, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = char('a' + i % 26);
    std::thread writer([&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (size_t at = 0; at < sent.size();) {
            const ssize_t put = ::write(fd, sent.data() + at, std::min<size_t>(sent.size() - at, 50'000));
            ASSERT_GT(put, 0);
            at += size_t(put);
        }
        ::close(fd);
    });
    const auto got = read_path(pipe, Context::make_default());
    writer.join();
    EXPECT_EQ(text_of(got), sent);
}

TEST(ImageLoader, DecodeThreadsFollowTheHardware) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {5, 4}, {8, 4}, {64, 4}};
    for (auto [hw, n] : cases) EXPECT_EQ(decode_threads(hw), n) << hw;
}

TEST(ImageLoader, RequestsForOneSourceShareOneReadAndAreAnsweredInOrder) {
    Loader loader;
    Reads reads;
    auto reader = reads.reader();
    auto gate = reads.gate("asset:/shared.png");
    testing::Journal answers;
    const Context context = Context::make_default();
    auto first = loader.read(asset(reader, "asset:/shared.png"), context, 1, nullptr, record(answers, "first"));
    reads.journal.wait_for(1);
    auto second = loader.read(asset(reader, "asset:/shared.png"), context, 1, nullptr, record(answers, "second"));
    ASSERT_TRUE(first && second);
    gate->open();
    EXPECT_EQ(answers.wait_for(2), (std::vector<std::string>{"first bytes of asset:/shared.png",
                                                              "second bytes of asset:/shared.png"}));
    EXPECT_EQ(reads.calls.load(), 1);

    // Read a moment ago: answered before `read` returns, without a ticket.
    std::string now;
    auto third = loader.read(asset(reader, "asset:/shared.png"), context, 1, nullptr,
                             [&](ReadResult r) { now = text_of(r); });
    EXPECT_FALSE(third);
    EXPECT_EQ(now, "bytes of asset:/shared.png");
    EXPECT_EQ(reads.calls.load(), 1);
}

TEST(ImageLoader, FailuresAreRememberedForThirtySeconds) {
    const auto clock = time::Clock::manual();
    Loader loader(clock);
    Reads reads;
    auto reader = reads.reader();
    testing::Journal answers;
    const Context context = Context::make_default();
    auto t = loader.read(asset(reader, "asset:/fail.png"), context, 1, nullptr, record(answers, "a"));
    EXPECT_EQ(answers.wait_for(1).back(), "a error:no asset:/fail.png");

    clock.advance_by(time::Duration::from_secs(10));
    std::string at_once;
    EXPECT_FALSE(loader.read(asset(reader, "asset:/fail.png"), context, 1, nullptr,
                             [&](ReadResult r) { at_once = text_of(r); }));
    EXPECT_EQ(at_once, "error:no asset:/fail.png");
    EXPECT_EQ(reads.calls.load(), 1);

    clock.advance_by(time::Duration::from_secs(20));
    auto again = loader.read(asset(reader, "asset:/fail.png"), context, 1, nullptr, record(answers, "b"));
    EXPECT_TRUE(again);
    EXPECT_EQ(answers.wait_for(2).back(), "b error:no asset:/fail.png");
    EXPECT_EQ(reads.calls.load(), 2);
}

TEST(ImageLoader, WaitingReadsRunByPriorityThenArrival) {
    Loader loader;
    Reads reads;
    auto reader = reads.reader();
    const Context context = Context::make_default();
    testing::Journal answers;
    std::vector<Ticket> tickets;
    // Six reads hold every input/output thread.
    std::vector<std::shared_ptr<testing::Gate>> holds;
    for (int i = 0; i < 6; ++i) {
        const std::string text = "asset:/hold" + std::to_string(i);
        holds.push_back(reads.gate(text));
        tickets.push_back(*loader.read(asset(reader, text), context, 9, nullptr, record(answers, "h")));
    }
    reads.journal.wait_for(6);
    for (auto [text, p] : {std::pair{"asset:/low", 1}, {"asset:/high", 3}, {"asset:/mid", 2}, {"asset:/high2", 3}})
        tickets.push_back(*loader.read(asset(reader, text), context, Priority(p), nullptr, record(answers, text)));
    // Raising its one waiter raises the job.
    tickets[6].reprioritize(4);
    // One thread comes free and takes the most urgent waiting read each time.
    holds[0]->open();
    const auto lines = reads.journal.wait_for(10);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
              (std::vector<std::string>{"read asset:/low", "read asset:/high", "read asset:/high2", "read asset:/mid"}));
    for (auto& h : holds) h->open();
    answers.wait_for(10);
}

TEST(ImageLoader, AFullQueueMakesRoomOnlyForMoreUrgentReads) {
    Loader loader;
    Reads reads;
    auto reader = reads.reader();
    const Context context = Context::make_default();
    testing::Journal answers;
    std::vector<Ticket> tickets;
    std::vector<std::shared_ptr<testing::Gate>> holds;
    for (int i = 0; i < 6; ++i) {
        const std::string text = "asset:/hold" + std::to_string(i);
        holds.push_back(reads.gate(text));
        tickets.push_back(*loader.read(asset(reader, text), context, 9, nullptr, [](ReadResult) {}));
    }
    reads.journal.wait_for(6);
    for (int i = 0; i < 512; ++i) {
        const std::string text = "asset:/wait" + std::to_string(i);
        tickets.push_back(*loader.read(asset(reader, text), context, 1, nullptr, record(answers, text)));
    }
    // The most recently queued of the least urgent jobs gives way.
    auto urgent = loader.read(asset(reader, "asset:/urgent"), context, 2, nullptr, record(answers, "urgent"));
    EXPECT_TRUE(urgent);
    EXPECT_EQ(answers.lines(), (std::vector<std::string>{"asset:/wait511 error:too many images are loading"}));
    std::string refused;
    EXPECT_FALSE(loader.read(asset(reader, "asset:/late"), context, 1, nullptr, [&](ReadResult r) { refused = text_of(r); }));
    EXPECT_EQ(refused, "error:too many images are loading");
    for (auto& h : holds) h->open();
    answers.wait_for(1 + 511 + 1);
}

TEST(ImageLoader, DroppingTicketsWithdrawsWaitersButLetsRunningReadsFillTheMemory) {
    Loader loader;
    Reads reads;
    auto reader = reads.reader();
    const Context context = Context::make_default();
    testing::Journal answers;
    std::vector<Ticket> holds_tickets;
    std::vector<std::shared_ptr<testing::Gate>> holds;
    for (int i = 0; i < 5; ++i) {
        const std::string text = "asset:/hold" + std::to_string(i);
        holds.push_back(reads.gate(text));
        holds_tickets.push_back(*loader.read(asset(reader, text), context, 9, nullptr, [](ReadResult) {}));
    }
    reads.journal.wait_for(5);
    auto running_gate = reads.gate("asset:/running");
    auto running = loader.read(asset(reader, "asset:/running"), context, 1, nullptr, record(answers, "running"));
    reads.journal.wait_for(6);
    // Every thread is busy now: this one waits, and leaves the queue with its only ticket.
    auto waiting = loader.read(asset(reader, "asset:/waiting"), context, 1, nullptr, record(answers, "waiting"));
    waiting.reset();
    // Queued behind the running read: the thread that ends it takes this one next, so its answer
    // comes after the running read has stored its bytes.
    auto closing = loader.read(asset(reader, "asset:/closing"), context, 1, nullptr, record(answers, "closing"));
    running.reset();
    running_gate->open();
    EXPECT_EQ(answers.wait_for(1), (std::vector<std::string>{"closing bytes of asset:/closing"}));
    auto hit = loader.encoded(asset(reader, "asset:/running").key());
    ASSERT_TRUE(hit);
    EXPECT_EQ(text_of(*hit), "bytes of asset:/running");
    for (auto& h : holds) h->open();
    EXPECT_EQ(reads.calls.load(), 7);  // "waiting" was never read
    EXPECT_EQ(answers.lines().size(), 1u);
}

// A transport that holds every request until the test lets it go, counting requests per host.
class HeldTransport final : public Transport {
public:
    tl::expected<Fetched, std::string> get(const GetRequest& request) override {
        const std::string host = request.url.substr(7, request.url.find('/', 7) - 7);
        std::shared_ptr<testing::Gate> gate;
        {
            std::lock_guard guard(lock);
            ++in_flight[host];
            peak[host] = std::max(peak[host], in_flight[host]);
            gate = gates[request.url] = gates[request.url] ? gates[request.url] : std::make_shared<testing::Gate>();
        }
        journal.add(request.url);
        gate->wait();
        {
            std::lock_guard guard(lock);
            --in_flight[host];
        }
        Fetched f;
        f.status = 200;
        f.body = {'o', 'k'};
        return f;
    }
    std::shared_ptr<testing::Gate> gate(const std::string& url) {
        std::lock_guard guard(lock);
        auto& g = gates[url];
        if (!g) g = std::make_shared<testing::Gate>();
        return g;
    }
    std::mutex lock;
    std::map<std::string, int> in_flight, peak;
    std::map<std::string, std::shared_ptr<testing::Gate>> gates;
    testing::Journal journal;
};

TEST(ImageLoader, AtMostFourReadsOfOneHostRunAtOnce) {
    Loader loader;
    auto transport = std::make_shared<HeldTransport>();
    Context context = Context::make_default();
    context.transport = transport;
    testing::Journal answers;
    std::vector<Ticket> tickets;
    for (int i = 0; i < 5; ++i) {
        const std::string url = "http://a.test/" + std::to_string(i);
        tickets.push_back(*loader.read(Location{Location::Url{url}}, context, 1, nullptr, record(answers, url)));
    }
    tickets.push_back(*loader.read(Location{Location::Url{"http://b.test/x"}}, context, 1, nullptr, record(answers, "b")));
    auto started = transport->journal.wait_for(5);
    EXPECT_EQ(std::count(started.begin(), started.end(), "http://a.test/4"), 0);
    EXPECT_EQ(std::count(started.begin(), started.end(), "http://b.test/x"), 1);
    transport->gate("http://a.test/0")->open();
    EXPECT_EQ(transport->journal.wait_for(6).back(), "http://a.test/4");
    for (int i = 1; i < 5; ++i) transport->gate("http://a.test/" + std::to_string(i))->open();
    transport->gate("http://b.test/x")->open();
    answers.wait_for(6);
    std::lock_guard guard(transport->lock);
    EXPECT_EQ(transport->peak["a.test"], 4);
}

TEST(ImageLoader, DecodesRunByPriorityAndCancelledOnesNeverRun) {
    Loader loader(time::Clock::system(), 2);  // one decode thread
    testing::Journal ran;
    testing::Gate hold;
    auto first = loader.decode(5, [&] {
        ran.add("first");
        hold.wait();
    });
    ran.wait_for(1);
    auto low = loader.decode(1, [&] { ran.add("low"); });
    auto dropped = loader.decode(9, [&] { ran.add("dropped"); });
    auto high = loader.decode(3, [&] { ran.add("high"); });
    { Ticket gone = std::move(dropped); }
    std::move(low).detach();
    hold.open();
    EXPECT_EQ(ran.wait_for(3), (std::vector<std::string>{"first", "high", "low"}));
}

}  // namespace
}  // namespace kiv_core::image::loader
