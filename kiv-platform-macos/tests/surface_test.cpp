// Script chunks are read only from inside the chunk directory.

#include "kiv-platform-macos/surface/chunk.h"

#include "kiv-core/log/log.h"
#include "kiv-engine/driver/inbox.h"
#include "kiv-host/headless/manual_background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

namespace kiv_platform_macos {
namespace {

TEST(Chunks, IdsThatLeaveTheDirectoryAreRefused) {
    struct Case {
        std::string id;
        bool allowed;
    };
    const Case cases[] = {
        {"feed.js", true},
        {"chunk-12.abc.js", true},
        {"../secret.js", false},
        {"..", false},
        {"a..b.js", false},
        {"sub/feed.js", false},
        {"/etc/passwd", false},
        {"sub\\feed.js", false},
        {std::string("feed.js\0.png", 12), false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(surface::chunk_id_allowed(c.id), c.allowed) << c.id;
}

TEST(Chunks, ReadsAChunkAndAnswersWhyOneCannotBeRead) {
    auto base = std::filesystem::temp_directory_path() / ("kiv-chunk-test-" + std::to_string(::getpid()));
    auto dir = base / "chunks";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "feed.js") << "export const n = 1;";
    std::ofstream(dir.parent_path() / "outside.js") << "secret";

    auto ok = surface::read_chunk(dir.string(), "feed.js");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "export const n = 1;");

    auto escape = surface::read_chunk(dir.string(), "../outside.js");
    ASSERT_FALSE(escape);
    EXPECT_EQ(escape.error(), "bad chunk id");

    auto absolute = surface::read_chunk(dir.string(), (dir.parent_path() / "outside.js").string());
    ASSERT_FALSE(absolute);
    EXPECT_EQ(absolute.error(), "bad chunk id");

    auto missing = surface::read_chunk(dir.string(), "missing.js");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
    std::filesystem::remove_all(base);
}

// Loads each chunk on the background worker and answers what the engine receives.
std::vector<kiv_engine::driver::message::Chunk> load(std::optional<std::string> dir,
                                                     const std::vector<std::string>& ids) {
    auto inbox = kiv_engine::driver::Inbox::make();
    kiv_engine::driver::EngineControl control(inbox.sender, std::make_shared<std::atomic<uint8_t>>(0));
    kiv_host::headless::ManualBackground background;
    for (const auto& id : ids) surface::load_chunk(background, control, dir, id);
    EXPECT_FALSE(inbox.receiver.try_receive());  // nothing is read before the worker runs
    background.run_all();
    std::vector<kiv_engine::driver::message::Chunk> got;
    while (auto m = inbox.receiver.try_receive())
        if (auto* chunk = std::get_if<kiv_engine::driver::message::Chunk>(&*m.message)) got.push_back(*chunk);
    return got;
}

TEST(Chunks, LoadsOffTheMainThreadAndAnswersTheEngineEitherWay) {
    auto dir = std::filesystem::temp_directory_path() / ("kiv-chunk-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "feed.js") << "export const n = 2;";
    kiv_core::log::Capture log;

    auto got = load(dir.string(), {"feed.js", "missing.js", "../feed.js"});
    ASSERT_EQ(got.size(), 3u);
    auto* loaded = std::get_if<kiv_engine::driver::LoadedChunk>(&got[0].chunk);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->id, "feed.js");
    EXPECT_EQ(loaded->source, "export const n = 2;");
    auto* missing = std::get_if<kiv_engine::driver::ChunkFailure>(&got[1].chunk);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->id, "missing.js");
    EXPECT_FALSE(missing->error.empty());
    auto* escape = std::get_if<kiv_engine::driver::ChunkFailure>(&got[2].chunk);
    ASSERT_TRUE(escape);
    EXPECT_EQ(escape->error, "bad chunk id");

    auto without = load(std::nullopt, {"feed.js"});
    ASSERT_EQ(without.size(), 1u);
    auto* failure = std::get_if<kiv_engine::driver::ChunkFailure>(&without[0].chunk);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, "no chunk directory");
    EXPECT_EQ(log.messages("kiv_platform_macos::surface").back(), "chunk feed.js: no chunk directory");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kiv_platform_macos
