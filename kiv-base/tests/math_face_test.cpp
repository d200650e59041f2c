// The math font table: the 19 faces from the embedded blob, built once however many threads ask,
// and what a blob that does not unpack, or holds a bad record, leaves.
#include "kiv-base/text_view/math/face.h"

#include "kiv-core/log/log.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace kiv_base::text_view::math::face {
namespace {

std::vector<unsigned char> math_face_pack(const std::vector<std::vector<unsigned char>>& records,
                                          uint32_t last_length_extra = 0) {
    std::vector<unsigned char> raw;
    for (size_t i = 0; i < records.size(); ++i) {
        const uint32_t n = uint32_t(records[i].size()) + (i + 1 == records.size() ? last_length_extra : 0);
        for (int b = 0; b < 4; ++b) raw.push_back(static_cast<unsigned char>(n >> (8 * b)));
        raw.insert(raw.end(), records[i].begin(), records[i].end());
    }
    std::vector<unsigned char> out(ZSTD_compressBound(raw.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 1));
    return out;
}

std::vector<unsigned char> math_face_file(const char* name) {
    std::ifstream in(std::string("/usr/share/fonts/truetype/katex/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MathFace, TheTableHoldsAllNineteenFaces) {
    const Table& table = FACES();
    EXPECT_EQ(table.size(), kiv_tex::FONT_COUNT);
    for (size_t id = 0; id < kiv_tex::FONT_COUNT; ++id) {
        const Face* f = face(FontId(id));
        ASSERT_TRUE(f) << kiv_tex::font_name(FontId(id));
        EXPECT_EQ(f->units_per_em(), 1000);
    }
    // Each identifier holds its own font: the letters where the table says.
    const struct {
        FontId font;
        char32_t ch;
        bool has;
    } glyphs[] = {
        {FontId::MathItalic, U'x', true},          {FontId::MainRegular, U'\u2212', true},
        {FontId::AmsRegular, U'R', true},          {FontId::Size4Regular, U'(', true},
        {FontId::Size2Regular, U'\u2211', true},   {FontId::CaligraphicRegular, U'L', true},
        {FontId::TypewriterRegular, U'{', true},   {FontId::Size1Regular, U'x', false},
        {FontId::MainRegular, U'\U0001F600', false},
    };
    for (const auto& g : glyphs)
        EXPECT_EQ(face(g.font)->glyph_index(g.ch).has_value(), g.has) << kiv_tex::font_name(g.font) << " " << uint32_t(g.ch);
    // A glyph's box comes from its outline: a y sits on the baseline, a g hangs below.
    const auto x = face(FontId::MathItalic)->glyph_box(U'x').value();
    const auto gbox = face(FontId::MathItalic)->glyph_box(U'g').value();
    EXPECT_NEAR(x.depth, 0, 0.02);
    EXPECT_GT(gbox.depth, 0.15);
    EXPECT_GT(x.advance, 0.5);
    // An italic f leans past its advance.
    EXPECT_GT(face(FontId::MathItalic)->glyph_box(U'f').value().italic, 0.05);
}

TEST(MathFace, ThreadsShareOneTable) {
    std::vector<const Table*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            seen[i] = &FACES();
            // Loading glyphs on many threads at once is safe.
            for (char32_t c = U'a'; c <= U'z'; ++c) face(FontId::MainRegular)->glyph_box(c);
        });
    for (auto& t : threads) t.join();
    for (const Table* t : seen) EXPECT_EQ(t, &FACES());
}

TEST(MathFace, BlobsThatDoNotUnpackLeaveAnEmptyTable) {
    kiv_core::log::Capture capture;
    const std::vector<unsigned char> junk = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<unsigned char> real = {font_blob().begin(), font_blob().end()};
    std::vector<unsigned char> cut(real.begin(), real.begin() + long(real.size() / 2));
    for (const auto& blob : {junk, cut, std::vector<unsigned char>{}}) {
        const auto table = Table::build(blob);
        EXPECT_EQ(table->size(), 0u);
        EXPECT_EQ(table->get(FontId::MainRegular), nullptr);
    }
    EXPECT_EQ(capture.messages("kiv_base::text_view::math"),
              std::vector<std::string>(3, "the KaTeX fonts do not unpack"));
}

TEST(MathFace, BadRecordsAreLeftOut) {
    kiv_core::log::Capture capture;
    const auto main_regular = math_face_file("KaTeX_Main-Regular.ttf");
    ASSERT_FALSE(main_regular.empty());
    // Record 0 a font, record 1 not a font, record 2 a font, record 3 longer than what remains.
    const auto table = Table::build(math_face_pack({main_regular, {'n', 'o', 'p', 'e'}, main_regular, main_regular}, 1));
    EXPECT_EQ(table->size(), 2u);
    EXPECT_NE(table->get(FontId(0)), nullptr);
    EXPECT_EQ(table->get(FontId(1)), nullptr);
    EXPECT_NE(table->get(FontId(2)), nullptr);
    EXPECT_EQ(table->get(FontId(3)), nullptr);
    // Fewer than four bytes left end the walk.
    const auto short_tail = Table::build(math_face_pack({main_regular}));
    EXPECT_EQ(short_tail->size(), 1u);
    EXPECT_TRUE(capture.messages("kiv_base::text_view::math").empty());
}

}  // namespace
}  // namespace kiv_base::text_view::math::face
