#include "kiv-engine/storage/file_storage.h"

#include "kiv-core/log/log.h"
#include "kiv-core/storage/store.h"
#include "kiv-engine/tests/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace kiv_engine::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(FileStorage, OpeningTheSameDirectoryTwiceGivesTheSameStorageWhileItLives) {
    TempDir dir;
    auto first = FileStorage::open(dir.path());
    EXPECT_EQ(first.get(), FileStorage::open(dir.path()).get());
    EXPECT_EQ(first->path(), dir.path() / "storage.json");
    EXPECT_NE(first.get(), FileStorage::open(dir.path() / "other").get());
}

TEST(FileStorage, ChangesRoundTripThroughTheFileInKeyOrderAndCompactly) {
    TempDir dir;
    {
        auto storage = FileStorage::open(dir.path() / "app");
        ASSERT_EQ(storage->load(), Entries{});
        storage->write(StorageChange::set("b", "2"));
        storage->write(StorageChange::set("a", "é \"quoted\""));
        storage->write(StorageChange::set("c", "3"));
        storage->write(StorageChange::remove("c"));
        EXPECT_EQ(storage->load(), (Entries{{"a", "é \"quoted\""}, {"b", "2"}}));
    }
    EXPECT_EQ(slurp(dir.path() / "app" / "storage.json"), R"({"a":"é \"quoted\"","b":"2"})");
    EXPECT_FALSE(fs::exists(dir.path() / "app" / "storage.json.tmp"));
    auto reopened = FileStorage::open(dir.path() / "app");
    EXPECT_EQ(reopened->load(), (Entries{{"a", "é \"quoted\""}, {"b", "2"}}));
}

TEST(FileStorage, ClearLeavesAnEmptyObject) {
    TempDir dir;
    {
        auto storage = FileStorage::open(dir.path());
        storage->write(StorageChange::set("a", "1"));
        storage->write(StorageChange::clear());
    }
    EXPECT_EQ(slurp(dir.path() / "storage.json"), "{}");
}

TEST(FileStorage, DamagedFilesAreSetAsideAndTheNextChangeWritesAFreshFile) {
    // Cut-off bytes of an interrupted foreign write, a JSON array, and an object with a non-string.
    for (std::string damaged :
         {std::string(R"({"a":"1","b":"tw)"), std::string(R"(["a"])"), std::string(R"({"a":1})")}) {
        SCOPED_TRACE(damaged);
        TempDir dir;
        fs::path file = dir.path() / "storage.json";
        put(file, damaged);
        {
            auto storage = FileStorage::open(dir.path());
            auto loaded = storage->load();
            ASSERT_FALSE(loaded.has_value());
            EXPECT_EQ(loaded.error().rfind(file.string() + ": ", 0), 0u) << loaded.error();
            std::string tail = "; it was set aside as " + (dir.path() / "storage.json.corrupt").string();
            EXPECT_TRUE(loaded.error().ends_with(tail)) << loaded.error();
            EXPECT_EQ(slurp(dir.path() / "storage.json.corrupt"), damaged);
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(storage->load(), Entries{});  // reported once: the store starts empty
            storage->write(StorageChange::set("new", "entry"));
        }
        EXPECT_EQ(slurp(file), R"({"new":"entry"})");
    }
}

TEST(FileStorage, AFileThatCannotBeReadIsKeptInMemoryAndNeverWritten) {
    TempDir dir;
    fs::create_directory(dir.path() / "storage.json");
    kiv_core::log::Capture capture;
    {
        auto storage = FileStorage::open(dir.path());
        auto loaded = storage->load();
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(),
                  (dir.path() / "storage.json").string() + ": Is a directory; it is kept in memory");
        storage->write(StorageChange::set("a", "1"));
        EXPECT_EQ(storage->load(), (Entries{{"a", "1"}}));
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "storage.json"));
    EXPECT_TRUE(capture.messages("js").empty());
}

TEST(FileStorage, WriteFailuresAreLoggedNotRaised) {
    TempDir dir;
    fs::path blocked = dir.path() / "blocked";
    put(blocked, "a file where the data directory should be");
    kiv_core::log::Capture capture;
    {
        auto storage = FileStorage::open(blocked / "app");
        storage->write(StorageChange::set("a", "1"));
    }
    auto lines = capture.messages("js");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("the app's storage could not be written to " +
                                 (blocked / "app" / "storage.json").string() + ": ",
                             0),
              0u)
        << lines[0];
}

TEST(FileStorage, ConcurrentWritersLoseNoChange) {
    TempDir dir;
    constexpr int THREADS = 4, KEYS = 100;
    {
        auto storage = FileStorage::open(dir.path());
        std::vector<std::thread> writers;
        for (int t = 0; t < THREADS; ++t)
            writers.emplace_back([t, dir = dir.path()] {
                auto own = FileStorage::open(dir);  // every thread reaches the one storage of the path
                for (int k = 0; k < KEYS; ++k)
                    own->write(StorageChange::set(fmt::format("{}-{}", t, k), std::to_string(k)));
            });
        for (auto& w : writers) w.join();
    }
    auto entries = read(dir.path() / "storage.json");
    ASSERT_TRUE(entries.has_value()) << entries.error();
    EXPECT_EQ(entries->size(), size_t(THREADS * KEYS));
    EXPECT_EQ(entries->at("3-99"), "99");
}

TEST(FileStorage, AWriterKilledMidWriteLeavesAFileThatStillParses) {
    TempDir dir;
    fs::path file = dir.path() / "storage.json";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writes ever larger files until it is killed; no gtest machinery in the child.
        Entries entries;
        for (int i = 0;; ++i) {
            entries[fmt::format("key-{:06}", i)] = std::string(size_t(64 + i % 4096), char('a' + i % 26));
            (void)write_file(file, entries);
        }
    }
    // Waits (without sleeping) until some writes have completed, then kills the writer mid-flight.
    int seen = 0;
    fs::file_time_type last{};
    for (long spin = 0; spin < 200'000'000 && seen < 20; ++spin) {
        std::error_code error;
        auto time = fs::last_write_time(file, error);
        if (!error && time != last) {
            last = time;
            ++seen;
        }
        std::this_thread::yield();
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(seen, 0);
    auto entries = read(file);
    ASSERT_TRUE(entries.has_value()) << entries.error();
    EXPECT_FALSE(entries->empty());
}

TEST(StorageDirectories, FollowTheXdgRulesAndNeedAHome) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        std::optional<fs::path> data;
        std::optional<fs::path> cache;
    };
    Case cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.local/share", "/home/u/.cache"},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}}, "/d", "/c"},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative"}, {"XDG_CACHE_HOME", ""}},
         "/home/u/.local/share",
         "/home/u/.cache"},
        {{{"HOME", ""}}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Getenv getenv = [&](const char* name) -> std::optional<std::string> {
            auto found = c.env.find(name);
            if (found == c.env.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(data_dir(getenv), c.data);
        EXPECT_EQ(cache_dir(getenv), c.cache);
    }
}

TEST(StorageDirectories, AppDirectoryNamesAreSinglePathComponents) {
    std::pair<std::optional<std::string>, std::string> cases[] = {
        {"com.example.reader", "com.example.reader"},
        {"my-app_1", "my-app_1"},
        {std::nullopt, "default"},
        {"", "default"},
        {".", "default"},
        {"..", "default"},
        {"a/b", "default"},
        {"a\\b", "default"},
        {std::string("a\0b", 3), "default"},
        {"...", "..."},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(app_dir_name(id), name) << id.value_or("<none>");
}

TEST(StorageDirectories, AppStoragePrefersTheInjectedBackendThenTheDataRoot) {
    TempDir dir;
    EXPECT_EQ(app_storage({}), nullptr);
    auto file = app_storage({nullptr, dir.path(), "com.example.reader"});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(static_cast<FileStorage&>(*file).path(), dir.path() / "com.example.reader" / "storage.json");
    auto injected = FileStorage::open(dir.path() / "other");
    EXPECT_EQ(app_storage({injected, dir.path(), "x"}), injected);
}

TEST(ImageCacheOptions, ChooseTheDirectoryAndLimit) {
    using cache::CacheOptions;
    CacheOptions defaults;
    EXPECT_EQ(defaults.images("app", "/c"), (CacheOptions::Location{"/c/app/images", 268'435'456}));
    EXPECT_EQ(defaults.images(std::nullopt, std::nullopt), std::nullopt);
    CacheOptions given;
    given.limit = uint64_t(1000);
    given.directory = fs::path("/given");
    EXPECT_EQ(given.images("..", "/c"), (CacheOptions::Location{"/given/default/images", 1000}));
    EXPECT_EQ(CacheOptions::off().images("app", "/c"), std::nullopt);
    CacheOptions no_limit;
    no_limit.limit = CacheOptions::Off{};
    EXPECT_EQ(no_limit.images("app", "/c"), std::nullopt);
}

}  // namespace
}  // namespace kiv_engine::storage

namespace kiv_engine::storage {
namespace {

TEST(StoreOverFileStorage, StartsFromTheFileAndPersistsItsChanges) {
    kiv_engine::testing::TempDir dir;
    {
        auto store = kiv_core::storage::Store::open(FileStorage::open(dir.path()));
        store->set("theme", "dark");
        store->set("gone", "soon");
        store->remove("gone");
        store->remove("never-set");
    }
    auto store = kiv_core::storage::Store::open(FileStorage::open(dir.path()));
    EXPECT_EQ(store->get("theme"), "dark");
    EXPECT_EQ(store->get("gone"), std::nullopt);
}

}  // namespace
}  // namespace kiv_engine::storage
