// Grapheme steps against the Unicode character database's own break tests
// (GraphemeBreakTest.txt of the installed unicode-data): every case, stepped forward and back,
// once on its own and once behind a line of filler that puts a chunk boundary of the rope inside
// it. The buffer holds LF line breaks only, so a CR LF pair of a case is read as one LF and a lone
// CR as an LF; both are controls that break on either side, so the case's breaks are otherwise
// unchanged.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kiv-base/editor/edit/movement.h"
#include "kiv-core/text/unicode.h"

namespace kiv_base::editor::movement {
namespace {

constexpr const char* GRAPHEME_FILE_PATH = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

struct GraphemeFileCase {
    int line = 0;
    std::string text;
    std::vector<uint64_t> breaks;  // byte offsets, 0 and the end included
};

std::vector<GraphemeFileCase> grapheme_file_cases() {
    std::ifstream in(GRAPHEME_FILE_PATH);
    std::vector<GraphemeFileCase> out;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<char32_t> chars;
        std::vector<bool> break_before;  // one more than chars
        std::string word;
        while (words >> word) {
            if (word == "\xC3\xB7") {  // DIVISION SIGN: a break
                break_before.push_back(true);
            } else if (word == "\xC3\x97") {  // MULTIPLICATION SIGN: no break
                break_before.push_back(false);
            } else {
                chars.push_back(char32_t(std::stoul(word, nullptr, 16)));
            }
        }
        if (chars.empty()) continue;
        GraphemeFileCase c;
        c.line = number;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (break_before[i]) c.breaks.push_back(c.text.size());
            kiv_core::text::append_utf8(c.text, chars[i] == U'\r' ? U'\n' : chars[i]);
            if (chars[i] == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;  // CR LF: one LF
        }
        c.breaks.push_back(c.text.size());
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<uint64_t> grapheme_file_forward(const Buffer& b, uint64_t from) {
    std::vector<uint64_t> out = {from};
    for (uint64_t at = from; at < b.len();) out.push_back(at = next_grapheme(b, at));
    return out;
}

std::vector<uint64_t> grapheme_file_backward(const Buffer& b, uint64_t to) {
    std::vector<uint64_t> out = {b.len()};
    for (uint64_t at = b.len(); at > to;) out.insert(out.begin(), at = prev_grapheme(b, at));
    return out;
}

TEST(EditorGraphemeFile, EveryCaseOfTheBreakTestStepsAsTheFileSays) {
    const std::vector<GraphemeFileCase> cases = grapheme_file_cases();
    ASSERT_GT(cases.size(), 500u) << "the break tests were not read from " << GRAPHEME_FILE_PATH;
    for (const GraphemeFileCase& c : cases) {
        const Buffer b = std::move(*Buffer::make(c.text));
        EXPECT_EQ(grapheme_file_forward(b, 0), c.breaks) << "line " << c.line;
        EXPECT_EQ(grapheme_file_backward(b, 0), c.breaks) << "line " << c.line;
    }
}

TEST(EditorGraphemeFile, CasesAcrossAChunkBoundaryStepTheSame) {
    // Filler ending in LF always breaks before the case. For each case the filler's length is chosen
    // so that a chunk of the rope starts strictly inside the case.
    const std::vector<GraphemeFileCase> cases = grapheme_file_cases();
    ASSERT_FALSE(cases.empty());
    size_t straddled = 0, multi = 0;
    for (const GraphemeFileCase& c : cases) {
        if (c.breaks.size() < 2 || c.text.size() < 2) continue;
        ++multi;
        for (uint64_t filler = 990; filler < 1030; ++filler) {
            const std::string prefix = std::string(filler - 1, 'x') + "\n";
            const Buffer b = std::move(*Buffer::make(prefix + c.text));
            bool inside = false;
            b.rope().for_each_chunk(0, b.len(), [&](uint64_t start, std::string_view) {
                if (start > filler && start < filler + c.text.size()) inside = true;
            });
            if (!inside) continue;
            ++straddled;
            std::vector<uint64_t> expected;
            for (const uint64_t at : c.breaks) expected.push_back(filler + at);
            const std::vector<uint64_t> forward = grapheme_file_forward(b, filler);
            EXPECT_EQ(forward, expected) << "line " << c.line << " filler " << filler;
            EXPECT_EQ(grapheme_file_backward(b, filler), expected) << "line " << c.line << " filler " << filler;
            break;
        }
    }
    // Every case of more than one byte found a filler that splits it.
    EXPECT_EQ(straddled, multi);
}

}  // namespace
}  // namespace kiv_base::editor::movement
