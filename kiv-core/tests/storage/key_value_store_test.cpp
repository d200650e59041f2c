// The key-value store: its quota counted in bytes, the changes that reach its backend, the order of
// its keys, loading on first use, and one store per backend object.

#include "kiv-core/log/log.h"
#include "kiv-core/storage/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kiv_core::storage {
namespace {

// A backend that starts from given entries (or a failure) and keeps every change it is handed.
class RecordingBackend final : public StorageBackend {
public:
    explicit RecordingBackend(tl::expected<Entries, std::string> stored = Entries{}) : m_stored(std::move(stored)) {}
    tl::expected<Entries, std::string> load() override {
        ++loads;
        return m_stored;
    }
    void write(const StorageChange& change) override { changes.push_back(change); }

    std::atomic<int> loads{0};
    std::vector<StorageChange> changes;

private:
    tl::expected<Entries, std::string> m_stored;
};

std::string bytes(size_t n) { return std::string(n, 'x'); }

TEST(KeyValueStore, TheQuotaCountsKeysAndValuesInBytesUpToItsLastByte) {
    struct Case {
        const char* name;
        uint64_t before;  // bytes already held under the key "filler"
        std::string key;
        std::string value;
        std::optional<uint64_t> refused;  // the total a refusal reports
    };
    // "filler" is 6 bytes, so a filler value of n holds n + 6 bytes.
    const Case cases[] = {
        {"exactly the quota", STORAGE_QUOTA - 6 - 2, "k", "v", std::nullopt},
        {"one byte over", STORAGE_QUOTA - 6 - 2, "k", "vv", STORAGE_QUOTA + 1},
        {"a key with an accent and no value is two bytes", STORAGE_QUOTA - 6 - 2, "\xc3\xa9", "", std::nullopt},
        {"three bytes of text in one character", STORAGE_QUOTA - 6 - 2, "\xe2\x82\xac", "", STORAGE_QUOTA + 1},
        {"one value alone past the quota", 0, "k", bytes(STORAGE_QUOTA), STORAGE_QUOTA + 1 + 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<RecordingBackend>();
        auto store = Store::open(backend);
        ASSERT_TRUE(store->set("filler", bytes(c.before)));
        auto result = store->set(c.key, c.value);
        if (c.refused) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().total, *c.refused);
            // Nothing changed and nothing was written.
            EXPECT_EQ(store->get(c.key), std::nullopt);
            EXPECT_EQ(store->keys(), std::vector<std::string>{"filler"});
            EXPECT_EQ(backend->changes.size(), 1u);
        } else {
            EXPECT_TRUE(result);
            EXPECT_EQ(store->get(c.key), c.value);
            EXPECT_EQ(backend->changes.back(), StorageChange::set(c.key, c.value));
        }
    }
}

TEST(KeyValueStore, AReplacedValueCountsOnlyItsDifference) {
    auto store = Store::new_in_memory();
    // 1 byte of key and 100 of value; then 150 in its place: 151 bytes held.
    ASSERT_TRUE(store->set("k", bytes(100)));
    ASSERT_TRUE(store->set("k", bytes(150)));
    ASSERT_TRUE(store->set("filler", bytes(STORAGE_QUOTA - 151 - 6)));
    EXPECT_EQ(store->set("k", bytes(151)).error(), StorageFull{STORAGE_QUOTA + 1});
    EXPECT_EQ(store->get("k"), bytes(150));
    // Shrinking, removing and clearing free their bytes.
    ASSERT_TRUE(store->set("k", bytes(50)));
    EXPECT_TRUE(store->set("j", bytes(99)));
    store->remove("filler");
    EXPECT_TRUE(store->set("big", bytes(STORAGE_QUOTA - 3 - 51 - 100)));
    store->clear();
    EXPECT_TRUE(store->set("all", bytes(STORAGE_QUOTA - 3)));
}

TEST(KeyValueStore, OnlyEffectiveChangesReachTheBackendInTheirOrder) {
    auto backend = std::make_shared<RecordingBackend>();
    auto store = Store::open(backend);
    store->clear();  // empty: nothing to clear
    store->remove("absent");
    ASSERT_TRUE(store->set("a", "1"));
    ASSERT_TRUE(store->set("a", "1"));  // the value it already has
    ASSERT_TRUE(store->set("a", "2"));
    ASSERT_TRUE(store->set("b", ""));
    store->remove("a");
    store->remove("a");
    EXPECT_EQ(store->get("b"), "");
    store->clear();
    store->clear();
    EXPECT_EQ(backend->changes, (std::vector<StorageChange>{StorageChange::set("a", "1"), StorageChange::set("a", "2"),
                                                            StorageChange::set("b", ""), StorageChange::remove("a"),
                                                            StorageChange::clear()}));
}

TEST(KeyValueStore, KeysComeInByteOrder) {
    auto store = Store::new_in_memory();
    for (const char* key : {"aa", "\xc3\xa9", "a", "B", "z", ""}) ASSERT_TRUE(store->set(key, "v"));
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"", "B", "a", "aa", "z", "\xc3\xa9"}));
}

TEST(KeyValueStore, LoadsOnceOnFirstUseAndSumsWhatItLoaded) {
    auto backend = std::make_shared<RecordingBackend>(Entries{{"k", bytes(STORAGE_QUOTA - 1 - 10)}});
    auto store = Store::open(backend);
    EXPECT_EQ(backend->loads, 0);
    EXPECT_EQ(store->keys(), std::vector<std::string>{"k"});
    EXPECT_EQ(store->get("k")->size(), STORAGE_QUOTA - 11);
    EXPECT_EQ(backend->loads, 1);
    // Ten bytes are left, and the loaded ones count.
    EXPECT_TRUE(store->set("j", bytes(9)));
    EXPECT_EQ(store->set("i", "").error(), StorageFull{STORAGE_QUOTA + 1});
}

TEST(KeyValueStore, LoadedEntriesOverTheQuotaTakeOnlyChangesThatEndWithinIt) {
    auto backend = std::make_shared<RecordingBackend>(Entries{{"a", bytes(STORAGE_QUOTA)}, {"b", bytes(10)}});
    auto store = Store::open(backend);
    EXPECT_EQ(store->set("b", bytes(5)).error(), StorageFull{STORAGE_QUOTA + 1 + 1 + 5});
    store->remove("b");
    EXPECT_EQ(store->set("c", "").error(), StorageFull{STORAGE_QUOTA + 2});
    EXPECT_TRUE(store->set("a", bytes(STORAGE_QUOTA - 1)));
    store->clear();
    EXPECT_EQ(store->keys(), std::vector<std::string>{});
    EXPECT_EQ(backend->changes, (std::vector<StorageChange>{StorageChange::remove("b"),
                                                            StorageChange::set("a", bytes(STORAGE_QUOTA - 1)),
                                                            StorageChange::clear()}));
}

TEST(KeyValueStore, AFailedLoadIsLoggedOnceAndTheStoreStartsEmpty) {
    log::Capture capture;
    auto backend = std::make_shared<RecordingBackend>(tl::unexpected(std::string("disk on fire")));
    auto store = Store::open(backend);
    EXPECT_EQ(store->get("k"), std::nullopt);
    EXPECT_EQ(store->keys(), std::vector<std::string>{});
    ASSERT_TRUE(store->set("k", "v"));
    EXPECT_EQ(store->get("k"), "v");
    EXPECT_EQ(backend->loads, 1);
    EXPECT_EQ(capture.lines(), (std::vector<log::Capture::Line>{
                                   {log::Level::Error, "js", "the app's storage could not be read: disk on fire"}}));
    // Later changes still go to the backend, which decides what to do with them.
    EXPECT_EQ(backend->changes, std::vector<StorageChange>{StorageChange::set("k", "v")});
}

TEST(KeyValueStore, StoresOfOneBackendObjectAreOneStore) {
    auto backend = std::make_shared<RecordingBackend>();
    auto first = Store::open(backend);
    auto second = Store::open(backend);
    EXPECT_EQ(first.get(), second.get());
    ASSERT_TRUE(first->set("k", "v"));
    EXPECT_EQ(second->get("k"), "v");
    EXPECT_EQ(backend->loads, 1);

    // An equal backend that is another object has a store of its own.
    auto other = std::make_shared<RecordingBackend>();
    auto third = Store::open(other);
    EXPECT_NE(third.get(), first.get());
    EXPECT_EQ(third->get("k"), std::nullopt);

    // Private stores are never shared.
    EXPECT_NE(Store::new_in_memory().get(), Store::new_in_memory().get());

    // Once its last handle is gone, the next open makes a new store, which loads again.
    first.reset();
    second.reset();
    auto again = Store::open(backend);
    EXPECT_EQ(again->get("k"), std::nullopt);  // the recording backend keeps nothing
    EXPECT_EQ(backend->loads, 2);
}

TEST(KeyValueStore, ThreadsSeeOneContentAndTheBackendTheirChangesInOrder) {
    auto backend = std::make_shared<RecordingBackend>();
    auto store = Store::open(backend);
    constexpr int THREADS = 4;
    constexpr int SETS = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            auto store = Store::open(backend);
            for (int i = 0; i < SETS; ++i) {
                ASSERT_TRUE(store->set("shared", std::to_string(t * SETS + i)));
                ASSERT_TRUE(store->set("t" + std::to_string(t), std::to_string(i)));
            }
        });
    for (auto& thread : threads) thread.join();
    // The backend's changes, replayed, give exactly the store's content.
    Entries replayed;
    for (const auto& change : backend->changes) change.apply_to(replayed);
    Entries held;
    for (const auto& key : store->keys()) held[key] = *store->get(key);
    EXPECT_EQ(replayed, held);
    EXPECT_EQ(held.size(), size_t(THREADS + 1));
    EXPECT_EQ(backend->loads, 1);
}

}  // namespace
}  // namespace kiv_core::storage
