// Script chunks are read only from inside the chunk directory.

#include "kiv-platform-macos/surface/chunk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace kiv_platform_macos
