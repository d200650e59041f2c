#include "kiv-core/image/decoded.h"
#include "kiv-core/testing/waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kiv_core::image::decoded {
namespace {

// A picture is a text naming what was decoded.
using Pics = Images<std::string>;

// Image bytes are "W×H" texts; the decode names the source size and the longest side it made.
struct Fixture {
    std::shared_ptr<memory::Budget> budget = std::make_shared<memory::Budget>(1 << 20);
    testing::Journal events;
    std::atomic<int> decodes{0};
    // Reads wait here until it opens, when a test holds them.
    std::shared_ptr<testing::Gate> reads_open;
    std::shared_ptr<const loader::AssetRead> reader = std::make_shared<const loader::AssetRead>(
        [this](std::string_view text) -> tl::expected<std::vector<uint8_t>, std::string> {
            events.add("read " + std::string(text));
            if (reads_open) reads_open->wait();
            const std::string size(text.substr(text.rfind('/') + 1));
            return std::vector<uint8_t>(size.begin(), size.end());
        });
    loader::Loader loader{time::Clock::system(), 2};  // one decode thread
    Pics images{budget,
                [this](const ImageData& data, const Target& target) -> tl::expected<Decoded<std::string>, std::string> {
                    ++decodes;
                    const std::string text(data.bytes().begin(), data.bytes().end());
                    events.add("decode " + text + " at " + std::to_string(target.longest));
                    return Decoded<std::string>{text + "@" + std::to_string(target.longest), *target.natural, 100};
                },
                [](std::span<const uint8_t> bytes) -> std::optional<Natural> {
                    const std::string text(bytes.begin(), bytes.end());
                    const size_t x = text.find('x');
                    if (x == std::string::npos) return std::nullopt;
                    return Natural::pixels(uint32_t(std::stoul(text.substr(0, x))), uint32_t(std::stoul(text.substr(x + 1))));
                },
                loader};

    Request request(const std::string& size, Want want = Want::natural(1), bool still = false) {
        Request r;
        r.context = loader::Context::make_default();
        r.location = loader::Location{loader::Location::Asset{reader, "asset:/" + size}};
        r.want = want;
        r.still = still;
        return r;
    }
    Pics::Completion note(const std::string& who) {
        return [this, who](Pics::Result r) { events.add(who + " " + (r ? r->first.picture : "error " + r.error())); };
    }
};

TEST(DecodedImages, TheDecodingSizeFollowsTheBoxInSqrt2Steps) {
    struct Case {
        Natural natural;
        Want want;
        float density;
        uint32_t longest;
    } cases[] = {
        {Natural::pixels(4000, 3000), {200, 200, 2, 1}, 1, 512},
        {Natural::pixels(4000, 3000), {200, 200, 2, 3}, 1, 4000},
        {Natural::pixels(4000, 3000), {0, 0, 1, 3}, 2, 4000},
        {Natural::pixels(100, 100), {1, 1, 1, 1}, 1, 1},
        {Natural::pixels(100, 100), {30, 0, 1, 1}, 1, 32},
        {Natural::points(24, 24), Want::natural(2), 1, 64},
        {Natural::points(10000, 10000), Want::natural(1), 1, 8192},
        {Natural::points(24, 24), {300, 300, 3, 4}, 1, 91},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want.longest(c.natural, std::nullopt, c.density), c.longest);
    // The source's own size in points stands in for the natural one.
    EXPECT_EQ((Want{100, 100, 1, 1}.longest(Natural::pixels(4000, 3000), std::pair{50.f, 50.f}, 1)), 128u);
}

TEST(DecodedImages, LoadsOfOneKeyShareOneDecodeAndEachHoldsALease) {
    Fixture f;
    f.reads_open = std::make_shared<testing::Gate>();
    std::vector<Ticket> tickets;
    tickets.push_back(f.images.load(f.request("400x300", {100, 100, 1, 1}), f.note("a")));
    tickets.push_back(f.images.load(f.request("400x300", {100, 100, 1, 1}), f.note("b")));
    f.reads_open->open();
    auto seen = f.events.wait_for(4);
    EXPECT_EQ(seen[0], "read asset:/400x300");
    EXPECT_EQ(seen[1], "decode 400x300 at 128");
    // Both get the one picture (in either order: the second may meet it in memory already).
    std::sort(seen.begin() + 2, seen.end());
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 2, seen.end()),
              (std::vector<std::string>{"a 400x300@128", "b 400x300@128"}));
    EXPECT_EQ(f.decodes.load(), 1);
    // Known now: answered at once from memory, without reading again.
    std::string now;
    auto at_once = f.images.load(f.request("400x300", {100, 100, 1, 1}), [&](Pics::Result r) { now = r->first.picture; });
    EXPECT_EQ(now, "400x300@128");
    EXPECT_TRUE(f.images.natural(f.request("400x300").location.key()) == Natural::pixels(400, 300));
    // A still and an animated request are kept apart.
    tickets.push_back(f.images.load(f.request("400x300", {100, 100, 1, 1}, true), f.note("still")));
    EXPECT_EQ(f.events.wait_for_line("still"), "still 400x300@128");
    EXPECT_EQ(f.decodes.load(), 2);
}

TEST(DecodedImages, CancelledLoadsAreNeverAnsweredAndTheirReadIsWithdrawn) {
    Fixture f;
    f.reads_open = std::make_shared<testing::Gate>();
    std::optional<Ticket> a = f.images.load(f.request("64x64"), f.note("a"));
    std::optional<Ticket> b = f.images.load(f.request("64x64"), f.note("b"));
    f.events.wait_for(1);  // the read of 64x64 runs and waits
    std::optional<Ticket> c = f.images.load(f.request("32x32"), f.note("c"));
    std::optional<Ticket> d = f.images.load(f.request("32x32"), f.note("d"));
    f.events.wait_for(2);
    a.reset();
    c.reset();
    d.reset();
    f.reads_open->open();
    const auto seen = f.events.wait_for(4);
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 2, seen.end()),
              (std::vector<std::string>{"decode 64x64 at 64", "b 64x64@64"}));
    // The withdrawn read is not decoded: a later load of it reads and decodes once.
    b.reset();
    std::optional<Ticket> e = f.images.load(f.request("32x32"), f.note("e"));
    EXPECT_EQ(f.events.wait_for_line("e "), "e 32x32@32");
    EXPECT_EQ(f.decodes.load(), 2);
}

}  // namespace
}  // namespace kiv_core::image::decoded
