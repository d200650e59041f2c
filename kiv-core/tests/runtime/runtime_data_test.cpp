// Named data blobs loaded lazily: one lookup step of the store with its three outcomes, wakers kept
// once per task, and the load future with and without a loader.

#include "kiv-core/runtime_data/runtime_data.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kiv_core::runtime_data {
namespace {

using element::task::Context;
using element::task::Waker;

struct Counted final : Waker::Target {
    void wake() override { ++wakes; }
    int wakes = 0;
};

Context context_of(const std::shared_ptr<Counted>& target) { return Context{Waker(target)}; }

size_t waiters(const Registry& r, std::string_view name) {
    for (const auto& [n, e] : r.entries)
        if (n == name) return std::get<Entry::Waiting>(e.state).wakers.size();
    return 0;
}

void no_loader(std::string_view) {}

TEST(RuntimeData, OneLookupStep) {
    auto a = std::make_shared<Counted>();
    auto b = std::make_shared<Counted>();
    Context ca = context_of(a);
    Context cb = context_of(b);

    // Nothing there and no loader: absent, and nothing is recorded.
    Registry empty;
    auto polled = empty.poll("emoji", ca);
    ASSERT_TRUE(std::holds_alternative<Polled::Ready>(polled.outcome));
    EXPECT_FALSE(std::get<Polled::Ready>(polled.outcome).bytes);
    EXPECT_TRUE(empty.entries.empty());

    // With a loader the first step asks for it and waits; later steps of the same task do not add
    // its waker again, another task's is added.
    Registry r;
    r.loader = no_loader;
    polled = r.poll("emoji", ca);
    ASSERT_TRUE(std::holds_alternative<Polled::Start>(polled.outcome));
    EXPECT_EQ(std::get<Polled::Start>(polled.outcome).loader, &no_loader);
    EXPECT_TRUE(std::holds_alternative<Polled::Waiting>(r.poll("emoji", ca).outcome));
    EXPECT_EQ(waiters(r, "emoji"), 1u);
    Context ca_again = context_of(a);
    EXPECT_TRUE(std::holds_alternative<Polled::Waiting>(r.poll("emoji", ca_again).outcome));
    EXPECT_EQ(waiters(r, "emoji"), 1u);
    EXPECT_TRUE(std::holds_alternative<Polled::Waiting>(r.poll("emoji", cb).outcome));
    EXPECT_EQ(waiters(r, "emoji"), 2u);
    // Names are matched byte for byte.
    EXPECT_TRUE(std::holds_alternative<Polled::Start>(r.poll("Emoji", ca).outcome));

    // A ready entry answers a new share of its bytes, or absent.
    auto bytes = std::make_shared<const std::string>("catalogue");
    r.entries[0].second = Entry{Entry::Ready{bytes}};
    polled = r.poll("emoji", cb);
    ASSERT_TRUE(std::holds_alternative<Polled::Ready>(polled.outcome));
    EXPECT_EQ(*std::get<Polled::Ready>(polled.outcome).bytes, bytes);
    r.entries[0].second = Entry{Entry::Ready{std::nullopt}};
    EXPECT_FALSE(std::get<Polled::Ready>(r.poll("emoji", cb).outcome).bytes);
    EXPECT_EQ(a->wakes + b->wakes, 0);
}

TEST(RuntimeData, WithoutALoaderALoadAnswersAbsentAtItsFirstPoll) {
    auto target = std::make_shared<Counted>();
    Context cx = context_of(target);
    Load load = runtime_data::load("emoji");
    auto answer = load.poll(cx);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(registry()->entries.empty());
}

// The store is process-wide: the loader and every entry a test adds go again afterwards.
struct WithLoader : ::testing::Test {
    static inline std::atomic<int> calls{0};
    static inline bool store_at_once = false;
    static void loader(std::string_view name) {
        ++calls;
        if (!store_at_once) return;
        // The loader runs without the lock, so it may reach the store itself.
        auto store = registry();
        for (auto& [n, e] : store->entries)
            if (n == name) e = Entry{Entry::Ready{std::make_shared<const std::string>("data of " + std::string(name))}};
    }
    WithLoader() {
        calls = 0;
        store_at_once = false;
        registry()->loader = loader;
    }
    ~WithLoader() override {
        auto store = registry();
        store->loader = nullptr;
        store->entries.clear();
    }
};

TEST_F(WithLoader, ASecondLoadOfANameBeingLoadedWaitsWithoutCallingTheLoaderAgain) {
    auto a = std::make_shared<Counted>();
    auto b = std::make_shared<Counted>();
    Context ca = context_of(a);
    Context cb = context_of(b);
    Load first = load("emoji");
    Load second = load("emoji");
    EXPECT_FALSE(first.poll(ca));
    EXPECT_FALSE(first.poll(ca));
    EXPECT_FALSE(second.poll(cb));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(waiters(*registry(), "emoji"), 2u);
}

TEST_F(WithLoader, ALoaderThatStoresAtOnceAnswersTheFirstPoll) {
    store_at_once = true;
    auto a = std::make_shared<Counted>();
    Context ca = context_of(a);
    Load first = load("emoji");
    auto answer = first.poll(ca);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(***answer, "data of emoji");
    Load again = load("emoji");
    answer = again.poll(ca);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(***answer, "data of emoji");
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace kiv_core::runtime_data
