// The line model: lines and their starts, hunks of small and awkward texts, where the indent
// heuristic puts an ambiguous run, the pairing of a hunk's lines, and splicing.
#include "kiv-base/diff/model/model.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::diff::model {
namespace {

Hunk lines_hunk(uint32_t o0, uint32_t o1, uint32_t n0, uint32_t n1) { return {{o0, o1}, {n0, n1}}; }

TEST(DiffModelLines, LineStartsAndContent) {
    EXPECT_EQ(line_starts(""), (std::vector<size_t>{}));
    EXPECT_EQ(line_starts("a\n"), (std::vector<size_t>{0}));
    EXPECT_EQ(line_starts("a\n\n"), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(line_starts("a\nb"), (std::vector<size_t>{0, 2}));
    const std::string text = "x\r\n\nlast";
    const auto starts = line_starts(text);
    EXPECT_EQ(line_in(text, starts, 0), "x\r");
    EXPECT_EQ(line_in(text, starts, 1), "");
    EXPECT_EQ(line_in(text, starts, 2), "last");
    EXPECT_EQ(line_in(text, starts, 3), "");
    // Starts that split a character give the empty line.
    EXPECT_EQ(line_in("\xc3\xa9z", {0, 1}, 0), "");
}

TEST(DiffModelLines, HunksOfSmallTexts) {
    struct {
        const char* old_text;
        const char* new_text;
        std::vector<Hunk> hunks;
    } cases[] = {
        {"", "a\n", {lines_hunk(0, 0, 0, 1)}},
        {"a\n", "", {lines_hunk(0, 1, 0, 0)}},
        {"a\nb", "a\nb\n", {lines_hunk(1, 2, 1, 2)}},
        {"x\r\n", "x\n", {lines_hunk(0, 1, 0, 1)}},
        {"a\nb\nc\n", "a\nb\nc\n", {}},
        {"", "", {}},
        {"a\nb\nc\n", "a\nc\n", {lines_hunk(1, 2, 1, 1)}},
        {"a\nc\n", "a\nb\nc\n", {lines_hunk(1, 1, 1, 2)}},
        {"a\nb\nc\nd\n", "a\nB\nc\nD\n", {lines_hunk(1, 2, 1, 2), lines_hunk(3, 4, 3, 4)}},
    };
    for (const auto& c : cases) {
        const DiffModel m = DiffModel::compute(c.old_text, c.new_text);
        EXPECT_EQ(m.hunks, c.hunks) << c.old_text << " | " << c.new_text;
    }
    const DiffModel m = DiffModel::compute("", "a\n");
    EXPECT_EQ(std::tuple(m.old_lines, m.new_lines, m.old_newline, m.new_newline),
              std::tuple(0u, 1u, false, true));
    const DiffModel n = DiffModel::compute("a\nb", "a\nb\n");
    EXPECT_EQ(line_in("a\nb", n.old_starts, 1), "b");
    EXPECT_EQ(line_in("a\nb\n", n.new_starts, 1), "b");
}

TEST(DiffModelLines, JoinedKeepsTheHunksItIsHanded) {
    const std::vector<Hunk> hunks{lines_hunk(0, 1, 0, 1)};
    const DiffModel m = DiffModel::joined("a\nb", "a\nb", hunks);
    EXPECT_EQ(m.hunks, hunks);
    EXPECT_EQ(m.old_starts, (std::vector<size_t>{0, 2}));
    EXPECT_FALSE(m.old_newline);
}

TEST(DiffModelLines, IndentHeuristicPutsAnInsertedFunctionBetweenFunctions) {
    // The added block could start at either "}" or either blank line; the indentation of the
    // lines around it says it is the whole second function.
    const std::string old_text = "fn a() {\n    one();\n}\n\nfn c() {\n    three();\n}\n";
    const std::string new_text =
        "fn a() {\n    one();\n}\n\nfn b() {\n    two();\n}\n\nfn c() {\n    three();\n}\n";
    const DiffModel m = DiffModel::compute(old_text, new_text);
    EXPECT_EQ(m.hunks, (std::vector<Hunk>{lines_hunk(4, 4, 4, 8)}));
}

TEST(DiffModelLines, AnAmbiguousRunBesideAChangeOnTheOtherSideStaysBesideIt) {
    // "x" is removed and one of the two "a" lines too: the removed "a" slides to touch "x" so
    // the change is one hunk.
    const DiffModel m = DiffModel::compute("a\na\nx\nb\n", "a\nb\n");
    EXPECT_EQ(m.hunks, (std::vector<Hunk>{lines_hunk(1, 3, 1, 1)}));
}

TEST(DiffModelLines, PairsOfAHunk) {
    struct {
        const char* old_text;
        const char* new_text;
        std::vector<Pair> rows;
    } cases[] = {
        {"    return a;\n", "return a;\n", {{0, 0}}},
        {"foo\nbar\n", "bar\n", {{0, std::nullopt}, {1, 0}}},
        {"let x = 1;\n", "fn main() {}\n", {{0, 0}}},
        {"   \n", "x\n", {{0, 0}}},
        {"a1\nb\nc\n", "q\nc2\n", {{0, 0}, {1, std::nullopt}, {2, 1}}},
        {"x\n", "", {{0, std::nullopt}}},
    };
    for (const auto& c : cases) {
        // One hunk of all the lines, as a patch could give it.
        const auto n = uint32_t(line_starts(c.old_text).size()),
                   m_ = uint32_t(line_starts(c.new_text).size());
        const DiffModel m = DiffModel::joined(c.old_text, c.new_text, {lines_hunk(0, n, 0, m_)});
        EXPECT_EQ(m.pairs(0, c.old_text, c.new_text), c.rows) << c.old_text << " | " << c.new_text;
        EXPECT_TRUE(m.pairs(1, c.old_text, c.new_text).empty());
    }
}

TEST(DiffModelLines, PairingsOfManyHunksAreEachHunksPairs) {
    // Enough hunks to be paired apart, of varied shapes, each after an unchanged line: the
    // pairings give every hunk the rows it pairs to alone, in hunk order.
    const struct {
        std::vector<std::string> old_lines, new_lines;
    } shapes[] = {
        {{"int a = 1;", "int b = 2;"}, {"int b = 3;"}},
        {{"foo", "bar"}, {"bar"}},
        {{}, {"added", "lines"}},
        {{"removed"}, {}},
        {{"a1", "b", "c"}, {"q", "c2"}},
    };
    std::string old_text, new_text;
    std::vector<Hunk> hunks;
    uint32_t old_line = 0, new_line = 0;
    for (uint32_t k = 0; k < 10'000; ++k) {
        const std::string same = "same " + std::to_string(k) + "\n";
        old_text += same;
        new_text += same;
        ++old_line, ++new_line;
        const auto& shape = shapes[k % std::size(shapes)];
        for (const std::string& l : shape.old_lines) old_text += l + " " + std::to_string(k) + "\n";
        for (const std::string& l : shape.new_lines) new_text += l + " " + std::to_string(k) + "\n";
        hunks.push_back(lines_hunk(old_line, old_line + uint32_t(shape.old_lines.size()), new_line,
                                   new_line + uint32_t(shape.new_lines.size())));
        old_line += uint32_t(shape.old_lines.size());
        new_line += uint32_t(shape.new_lines.size());
    }
    const DiffModel m = DiffModel::joined(old_text, new_text, hunks);
    const Pairings pairings = Pairings::make(m, old_text, new_text);
    ASSERT_TRUE(pairings.covers(hunks.size()));
    std::vector<Pair> all;
    for (size_t k = 0; k < hunks.size(); ++k) {
        const std::vector<Pair> alone = m.pairs(k, old_text, new_text);
        ASSERT_EQ(std::vector<Pair>(pairings.of(k).begin(), pairings.of(k).end()), alone) << k;
        all.insert(all.end(), alone.begin(), alone.end());
    }
    EXPECT_EQ(pairings.rows, all);
}

TEST(DiffModelLines, AlignAnchorsBySimilarity) {
    EXPECT_EQ(align({"int a = 1;", "int b = 2;"}, {"int b = 3;"}),
              (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}}));
    EXPECT_EQ(align({"alpha beta gamma"}, {"gamma beta alpha"}),
              (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
    EXPECT_TRUE(align({"let x = 1;"}, {"fn main() {}"}).empty());
}

TEST(DiffModelLines, LargeHunksPairInOrder) {
    std::string old_text, new_text = "n0\nn1\nn2\n";
    for (int i = 0; i < 65; ++i) old_text += "o" + std::to_string(i) + "\n";
    const DiffModel m = DiffModel::compute(old_text, new_text);
    ASSERT_EQ(m.hunks, (std::vector<Hunk>{lines_hunk(0, 65, 0, 3)}));
    const std::vector<Pair> rows = m.pairs(0, old_text, new_text);
    ASSERT_EQ(rows.size(), 65u);
    for (uint32_t i = 0; i < 65; ++i)
        EXPECT_EQ(rows[i], (Pair{i, i < 3 ? std::optional<uint32_t>(i) : std::nullopt})) << i;
}

TEST(DiffModelLines, Splice) {
    struct {
        const char* target;
        LineRange target_lines;
        const char* source;
        LineRange source_lines;
        const char* result;
    } cases[] = {
        {"a\nb\nc\n", {1, 2}, "x\ny\n", {0, 2}, "a\nx\ny\nc\n"},
        {"a\nb\nc\n", {1, 2}, "x\ny\n", {0, 0}, "a\nc\n"},
        {"a\nb\nc\n", {3, 3}, "x\ny", {1, 2}, "a\nb\nc\ny"},
        {"a\nb", {1, 2}, "b\n", {0, 1}, "a\nb\n"},
        {"", {0, 0}, "x\n", {0, 1}, "x\n"},
        {"a\n", {0, 9}, "", {0, 0}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splice(c.target, c.target_lines, c.source, c.source_lines), c.result)
            << c.target << " | " << c.source;
}

}  // namespace
}  // namespace kiv_base::diff::model
