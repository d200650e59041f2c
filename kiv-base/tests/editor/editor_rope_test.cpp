// The editor's rope: sums, line starts and UTF-16 lookups against a plain scan of the same text,
// over texts small enough to sit in one chunk and large enough to need several levels; copies that
// share nodes and never see each other's edits, also when one is read on another thread; a long
// text read in whole edits like a string.

#include "kiv-base/editor/text/rope.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kiv_base::editor::rope {
namespace {

// What the rope should answer, by walking the text byte by byte.
struct RopeOracle {
    std::string text;

    Sums before(size_t offset) const { return sums_of(std::string_view(text).substr(0, offset)); }
    uint64_t line_start(uint64_t line) const {
        if (line == 0) return 0;
        uint64_t seen = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' && ++seen == line) return i + 1;
        }
        return text.size();
    }
    uint64_t offset_of_utf16(uint64_t unit) const {
        uint64_t at = 0;
        for (size_t i = 0; i < text.size();) {
            const auto b = uint8_t(text[i]);
            const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            const uint64_t width = len == 4 ? 2 : 1;
            if (unit < at + width) return i;
            at += width;
            i += len;
        }
        return text.size();
    }
};

void rope_expect_agrees(const Rope& rope, const RopeOracle& oracle) {
    ASSERT_EQ(rope.text(), oracle.text);
    ASSERT_EQ(rope.sums(), sums_of(oracle.text));
    // Every character start, plus the end.
    for (size_t i = 0; i <= oracle.text.size(); ++i) {
        if (i < oracle.text.size() && (uint8_t(oracle.text[i]) & 0xC0) == 0x80) continue;
        ASSERT_EQ(rope.sums_before(i), oracle.before(i)) << "at " << i;
    }
    for (uint64_t line = 0; line <= rope.line_breaks() + 1; ++line) {
        ASSERT_EQ(rope.line_start(line), oracle.line_start(line)) << "line " << line;
    }
    for (uint64_t unit = 0; unit <= rope.sums().utf16 + 1; ++unit) {
        ASSERT_EQ(rope.offset_of_utf16(unit), oracle.offset_of_utf16(unit)) << "unit " << unit;
    }
}

std::string rope_random_text(std::mt19937& rng, size_t pieces) {
    static const std::vector<std::string> alphabet = {"a", "b", " ", "\n", "é", "中", "😀", "\u2028", "\f", "xyz"};
    std::string out;
    for (size_t k = 0; k < pieces; ++k) out += alphabet[rng() % alphabet.size()];
    return out;
}

// A character start at or before `at`.
size_t rope_floor(const std::string& text, size_t at) {
    at = std::min(at, text.size());
    while (at > 0 && at < text.size() && (uint8_t(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

TEST(EditorRope, SumsCountBytesCharactersUnitsAndLineFeeds) {
    struct Look {
        std::string text;
        Sums sums;
    };
    const std::vector<Look> looks = {
        {"", {0, 0, 0, 0}},
        {"a\nb", {3, 3, 3, 1}},
        {"é", {2, 1, 1, 0}},
        {"中\n", {4, 2, 2, 1}},
        {"😀", {4, 1, 2, 0}},
        {"\u2028\f", {4, 2, 2, 0}},
    };
    for (const Look& look : looks) {
        EXPECT_EQ(sums_of(look.text), look.sums) << look.text;
        EXPECT_EQ(Rope(look.text).sums(), look.sums) << look.text;
    }
}

TEST(EditorRope, ChunksHoldAtMostAKibibyteAndNeverSplitACharacter) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += i % 7 == 0 ? "😀" : "é";
    const Rope rope(text);
    size_t chunks = 0;
    rope.for_each_chunk(0, rope.size(), [&](uint64_t at, std::string_view piece) {
        ++chunks;
        EXPECT_LE(piece.size(), CHUNK_BYTES);
        EXPECT_NE(uint8_t(text[at]) & 0xC0, 0x80) << "a chunk starts inside a character at " << at;
    });
    EXPECT_GT(chunks, 1u);
    EXPECT_GT(rope.height(), 1u);
}

TEST(EditorRope, LookupsAgreeWithAPlainScanOverSmallAndDeepTexts) {
    std::mt19937 rng(7);
    for (const size_t pieces : {size_t(0), size_t(3), size_t(300), size_t(6000)}) {
        const std::string text = rope_random_text(rng, pieces);
        rope_expect_agrees(Rope(text), RopeOracle{text});
    }
}

TEST(EditorRope, RandomReplacementsAgreeWithAString) {
    std::mt19937 rng(11);
    RopeOracle oracle{rope_random_text(rng, 2000)};
    Rope rope(oracle.text);
    for (int round = 0; round < 400; ++round) {
        const size_t a = rope_floor(oracle.text, rng() % (oracle.text.size() + 1));
        size_t b = rope_floor(oracle.text, a + rng() % 3000);
        if (round % 5 == 0) b = a;
        // Mostly small edits, now and then a large insertion or a large removal.
        const std::string in = rope_random_text(rng, round % 37 == 0 ? 4000 : rng() % 8);
        rope.replace(a, b, in);
        oracle.text.replace(a, b - a, in);
        ASSERT_EQ(rope.sums(), sums_of(oracle.text)) << "round " << round;
    }
    rope_expect_agrees(rope, oracle);
    // Deleting everything leaves one empty chunk.
    rope.replace(0, rope.size(), "");
    EXPECT_EQ(rope.size(), 0u);
    EXPECT_EQ(rope.height(), 1u);
}

TEST(EditorRope, HeightStaysLogarithmicThroughManySmallEdits) {
    Rope rope;
    std::mt19937 rng(3);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t at = rope.size() == 0 ? 0 : rng() % rope.size();
        rope.replace(at, at, "ab\n");
    }
    EXPECT_EQ(rope.size(), 600000u);
    // 600 KB in chunks of at least a few hundred bytes under nodes of up to 16 children.
    EXPECT_LE(rope.height(), 6u);
    for (int i = 0; i < 199000; ++i) {
        const uint64_t at = rng() % (rope.size() - 2);
        rope.replace(at, at + 3, "");
    }
    EXPECT_EQ(rope.size(), 3000u);
    EXPECT_LE(rope.height(), 6u);
}

TEST(EditorRope, CopiesShareNodesAndNeverSeeLaterEdits) {
    std::mt19937 rng(5);
    // ASCII, so that every offset is a character boundary however the edits shift it.
    std::string text;
    for (int i = 0; i < 60000; ++i) text += char('a' + rng() % 26);
    Rope rope(text);
    const Rope copy = rope;
    // A worker reads the copy while this thread edits the original.
    std::string read_there;
    std::thread reader([&] {
        for (int pass = 0; pass < 20; ++pass) read_there = copy.text();
    });
    for (int i = 0; i < 2000; ++i) {
        const uint64_t at = rng() % rope.size();
        rope.replace(at, at, "edit");
    }
    reader.join();
    EXPECT_EQ(read_there, text);
    EXPECT_EQ(copy.text(), text);
    EXPECT_EQ(rope.size(), text.size() + 8000);
}

TEST(EditorRope, ALongTextReadInWholeReadsAndEditsLikeAString) {
    // Multi-byte characters all through, so that chunk ends fall inside characters and must be
    // moved back to a character start.
    constexpr size_t STRETCH = size_t(256) << 10;
    std::string text;
    for (size_t i = 0; text.size() < 3 * STRETCH + 1000; ++i) text += i % 5 == 4 ? "\n" : i % 3 == 0 ? "😀" : "中";
    Rope rope(text);
    ASSERT_EQ(rope.text(), text);
    ASSERT_EQ(rope.sums(), sums_of(text));
    rope.for_each_chunk(0, rope.size(), [&](uint64_t at, std::string_view piece) {
        ASSERT_LE(piece.size(), CHUNK_BYTES);
        ASSERT_NE(uint8_t(text[at]) & 0xC0, 0x80) << "a chunk starts inside a character at " << at;
    });
    RopeOracle oracle{text};
    for (uint64_t line = 0; line <= rope.line_breaks() + 1; line += 97) {
        ASSERT_EQ(rope.line_start(line), oracle.line_start(line)) << "line " << line;
    }
    // Edits on both sides of three points far apart, and one across each; a copy taken first keeps
    // the text it was taken from.
    const Rope copy = rope;
    for (const size_t seam : {STRETCH, 2 * STRETCH, 3 * STRETCH}) {
        const size_t a = rope_floor(oracle.text, seam - 5);
        const size_t b = rope_floor(oracle.text, seam + 5);
        rope.replace(b, b, "é");
        oracle.text.insert(b, "é");
        rope.replace(a, a, "x\n");
        oracle.text.insert(a, "x\n");
        const size_t c = rope_floor(oracle.text, seam - 40);
        const size_t d = rope_floor(oracle.text, seam + 40);
        rope.replace(c, d, "across");
        oracle.text.replace(c, d - c, "across");
        ASSERT_EQ(rope.sums(), sums_of(oracle.text)) << "seam " << seam;
        for (size_t at = c > 64 ? c - 64 : 0; at < std::min(oracle.text.size(), d + 64); ++at) {
            if ((uint8_t(oracle.text[at]) & 0xC0) == 0x80) continue;
            ASSERT_EQ(rope.sums_before(at), oracle.before(at)) << "at " << at;
        }
    }
    EXPECT_EQ(rope.text(), oracle.text);
    EXPECT_EQ(copy.text(), text);
}

}  // namespace
}  // namespace kiv_base::editor::rope
