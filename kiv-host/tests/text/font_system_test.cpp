#include "kiv-host/text/font_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

using namespace kiv_host::text;

namespace {

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// DejaVu Sans under a family name nothing else has: the name table's "DejaVu Sans" (in its one-byte
// and its UTF-16 records) becomes "Kivtest Fnt", the same length.
std::vector<uint8_t> renamed_font() {
    std::vector<uint8_t> bytes = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    auto replace = [&bytes](std::string_view from, std::string_view to, bool wide) {
        std::string f, t;
        for (size_t i = 0; i < from.size(); ++i) {
            if (wide) f.push_back('\0'), t.push_back('\0');
            f.push_back(from[i]);
            t.push_back(to[i]);
        }
        for (size_t i = 0; i + f.size() <= bytes.size(); ++i)
            if (std::equal(f.begin(), f.end(), bytes.begin() + i))
                std::copy(t.begin(), t.end(), bytes.begin() + i);
    };
    replace("DejaVu Sans", "Kivtest Fnt", false);
    replace("DejaVu Sans", "Kivtest Fnt", true);
    return bytes;
}

}  // namespace

TEST(FontSystem, GenericClassesResolveToThePinnedFamilies) {
    auto& fonts = FontSystem::shared();
    EXPECT_EQ(fonts.generic(Generic::System, 400, false)->family(), "DejaVu Sans");
    EXPECT_EQ(fonts.generic(Generic::Serif, 400, false)->family(), "DejaVu Serif");
    EXPECT_EQ(fonts.generic(Generic::Monospace, 400, false)->family(), "DejaVu Sans Mono");
    EXPECT_EQ(fonts.generic(Generic::Rounded, 400, false)->family(), "DejaVu Sans");
    EXPECT_EQ(fonts.generic(Generic::System, 700, false)->weight(), 700);
}

TEST(FontSystem, NamedFamiliesMatchIgnoringAsciiCase) {
    auto& fonts = FontSystem::shared();
    auto face = fonts.match_family("dejavu serif", 400, false);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->family(), "DejaVu Serif");
    EXPECT_FALSE(face->italic());
}

TEST(FontSystem, AFamilyFontconfigWouldSubstituteIsNotAvailable) {
    EXPECT_EQ(FontSystem::shared().match_family("Helvetica Neue", 400, false), nullptr);
    EXPECT_EQ(FontSystem::shared().match_family("serif", 400, false), nullptr);
}

TEST(FontSystem, ItalicOfAFamilyWithoutItalicsIsNothing) {
    auto& fonts = FontSystem::shared();
    auto sans = fonts.match_family("DejaVu Sans", 400, false);
    auto oblique = fonts.italic_of(sans);
    ASSERT_TRUE(oblique);
    EXPECT_TRUE(oblique->italic());
    EXPECT_EQ(oblique->family(), "DejaVu Sans");
    auto cjk = fonts.match_family("Noto Sans CJK SC", 400, false);
    ASSERT_TRUE(cjk);
    EXPECT_EQ(fonts.italic_of(cjk), nullptr);
}

TEST(FontSystem, FallbackFindsAFaceForIdeographs) {
    auto& fonts = FontSystem::shared();
    auto sans = fonts.generic(Generic::System, 400, false);
    EXPECT_FALSE(sans->has_glyph(U'\u6F22'));
    auto fallback = fonts.fallback_for(U'\u6F22', *sans);
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->has_glyph(U'\u6F22'));
    EXPECT_EQ(fallback->family().rfind("Noto Sans CJK", 0), 0u);
}

TEST(FontSystem, FallbackAnswersAreBoundedAndStayRight) {
    // Text chooses the characters asked for: however many distinct ones come, the remembered answers
    // stay within the capacity, and an answer asked for again after it was dropped is the same.
    auto& fonts = FontSystem::shared();
    auto sans = fonts.generic(Generic::System, 400, false);
    auto first = fonts.fallback_for(char32_t(0x4E00), *sans);
    ASSERT_TRUE(first);
    const size_t distinct = FontSystem::FALLBACK_CACHE_CAPACITY + 2000;
    for (size_t i = 1; i <= distinct; ++i) {
        fonts.fallback_for(char32_t(0x4E00 + i), *sans);
        ASSERT_LE(fonts.fallback_cache_size(), FontSystem::FALLBACK_CACHE_CAPACITY);
    }
    EXPECT_EQ(fonts.fallback_cache_size(), FontSystem::FALLBACK_CACHE_CAPACITY);
    EXPECT_EQ(fonts.fallback_for(char32_t(0x4E00), *sans), first);
    // Characters no font has are remembered as such, within the same bound.
    for (char32_t c = 0xF0000; c < 0xF0000 + 100; ++c) EXPECT_EQ(fonts.fallback_for(c, *sans), nullptr);
    EXPECT_LE(fonts.fallback_cache_size(), FontSystem::FALLBACK_CACHE_CAPACITY);
}

TEST(FontSystem, MetricsComeFromTheFontTablesScaledToTheSize) {
    auto sans = FontSystem::shared().match_family("DejaVu Sans", 400, false);
    auto m = sans->metrics(2048);
    EXPECT_DOUBLE_EQ(m.ascent, 1901);
    EXPECT_DOUBLE_EQ(m.descent, 483);
    EXPECT_DOUBLE_EQ(m.leading, 0);
    EXPECT_DOUBLE_EQ(sans->advance_of(U'H', 2048), 1540);
}

TEST(FontSystem, RegisteredDataIsFoundByItsFamilyName) {
    FontSystem fonts;
    EXPECT_EQ(fonts.match_family("Kivtest Fnt", 400, false), nullptr);
    auto bytes = renamed_font();
    ASSERT_TRUE(fonts.register_data(bytes).has_value());
    uint64_t generation = fonts.generation();
    auto face = fonts.match_family("kivtest fnt", 400, false);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->family(), "Kivtest Fnt");
    EXPECT_TRUE(face->path().empty());
    // The same bytes again are accepted and change nothing.
    EXPECT_TRUE(fonts.register_data(bytes).has_value());
    EXPECT_EQ(fonts.generation(), generation);
}

TEST(FontSystem, DataThatIsNoFontIsRejectedWithAMessage) {
    FontSystem fonts;
    std::vector<uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
    auto result = fonts.register_data(junk);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().empty());
    EXPECT_EQ(fonts.generation(), 0u);
}

TEST(FontSystem, ServesSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&found, t] {
            auto& fonts = FontSystem::shared();
            for (int i = 0; i < 50; ++i) {
                auto face = fonts.generic(Generic::System, uint16_t(100 + 100 * ((i + t) % 9)), (i & 1) != 0);
                auto fallback = fonts.fallback_for(char32_t(0x4E00 + i * 7 + t), *face);
                if (face && fallback && fallback->has_glyph(char32_t(0x4E00 + i * 7 + t))) ++found;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(found.load(), 200);
}
