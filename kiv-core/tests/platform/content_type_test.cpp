#include "kiv-core/platform/content_type.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::platform {
namespace {

TEST(ContentType, ServedFiles) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"index.HTML", "text/html; charset=utf-8"},
        {"app/main.mjs", "text/javascript; charset=utf-8"},
        {"style.css", "text/css; charset=utf-8"},
        {"notes.txt", "text/plain; charset=utf-8"},
        {"data/feeds.json", "application/json"},
        {"bundle.js.map", "application/json"},
        {"site.webmanifest", "application/manifest+json"},
        {"photo.JPEG", "image/jpeg"},
        {"icon.svg", "image/svg+xml"},
        {"font.woff2", "font/woff2"},
        {"clip.m4v", "video/mp4"},
        {"voice.opus", "audio/ogg"},
        {"sound.caf", "audio/x-caf"},
        {"README", "application/octet-stream"},
        {"a.htm", "application/octet-stream"},
        {"report.pdf", "application/octet-stream"},
        {"table.csv", "application/octet-stream"},
        {".css", "application/octet-stream"},
        {"dir.css/file", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"very.longextensionthatnothinghas", "application/octet-stream"},
        {"bytes.\xff\xfe", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_type(c.path), c.type) << c.path;
}

TEST(ContentType, FilesHandedToScripts) {
    struct Case {
        const char* name;
        std::optional<std::string_view> type;
    };
    const Case cases[] = {
        {"/a/b/report.PDF?x=1#p", "application/pdf"},
        {"archive.tar.gz", "application/gzip"},
        {"file:///home/me/notes.md", "text/markdown"},
        {"https://x.test/a.png#frag.txt", "image/png"},
        {"https://x.test/a?name=b.txt", std::nullopt},
        {"server.log", "text/plain"},
        {"page.htm", "text/html"},
        {"table.csv", "text/csv"},
        {"deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"shot.HEIF", "image/heif"},
        {"movie.mkv", "video/x-matroska"},
        {".bashrc", std::nullopt},
        {"file.", std::nullopt},
        {"noext", std::nullopt},
        {"bundle.js.map", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(file_mime_type(c.name), c.type) << c.name;
}

}  // namespace
}  // namespace kiv_core::platform
