// The rows of a diff: context kept around hunks, longer unchanged runs folded into separators and
// opened by expansions, unified and split hunks, header labels placed at their line positions,
// and the hunk spans measured from row tops.
#include "kiv-base/diff/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::diff::layout {
namespace {

// The text of `n` numbered lines, line k replaced by its upper-case form when it is in `changed`.
std::string layout_text(uint32_t n, std::initializer_list<uint32_t> changed = {}) {
    std::string out;
    for (uint32_t k = 0; k < n; ++k) {
        const bool up = std::find(changed.begin(), changed.end(), k) != changed.end();
        out += (up ? "LINE " : "line ") + std::to_string(k) + "\n";
    }
    return out;
}

// Rows as short words: "c3/3" context, "r3" removed, "a4" added, "x3/4" changed (with "@hunk"),
// "|0:10fl" a folded gap (index, lines, first, last), "#1 text" a header, "f2" a file header.
std::string layout_words(const std::vector<Row>& rows) {
    std::string out;
    auto num = [](std::optional<uint32_t> v) { return v ? std::to_string(*v) : std::string("-"); };
    for (const Row& row : rows) {
        if (!out.empty()) out += ' ';
        if (const auto* l = std::get_if<LineRow>(&row)) {
            static const char KINDS[] = {'c', 'a', 'r', 'x'};
            out += KINDS[size_t(l->kind)];
            if (l->kind == RowKind::Added) {
                out += num(l->new_);
            } else if (l->kind == RowKind::Removed) {
                out += num(l->old);
            } else {
                out += num(l->old) + "/" + num(l->new_);
            }
            if (l->hunk) out += "@" + std::to_string(*l->hunk);
        } else if (const auto* s = std::get_if<SeparatorRow>(&row)) {
            if (s->header) {
                out += "#" + std::to_string(s->gap) + (s->first ? "f" : "") + (s->last ? "l" : "") + "[" +
                       std::string(s->header->view()) + "]";
            } else {
                out += "|" + std::to_string(s->gap) + ":" + std::to_string(s->lines) + (s->first ? "f" : "") +
                       (s->last ? "l" : "");
            }
        } else {
            out += "f" + std::to_string(std::get<FileHeaderRow>(row).file);
        }
    }
    return out;
}

std::string layout_of(const std::string& old_text, const std::string& new_text, const Options& options,
                      const std::vector<Expansion>& expansions = {}) {
    const model::DiffModel m = model::DiffModel::compute(old_text, new_text);
    return layout_words(rows(m, old_text, new_text, options, expansions));
}

TEST(DiffLayout, ContextAndFoldedGaps) {
    Options three;
    Options none;
    none.context = 0;
    struct LayoutFoldRow {
        std::string got;
        const char* expected;
    };
    const std::vector<LayoutFoldRow> rows = {
        // Equal texts: one gap before the (absent) first hunk that is also the last.
        {layout_of(layout_text(10), layout_text(10), three), "|0:10fl"},
        {layout_of(layout_text(1), layout_text(1), three), "c0/0"},
        {layout_of(layout_text(2), layout_text(2), three), "|0:2fl"},
        {layout_of("", "", three), ""},
        // Line 10 of 20 changed.
        {layout_of(layout_text(20), layout_text(20, {10}), three),
         "|0:7f c7/7 c8/8 c9/9 x10/10@0 c11/11 c12/12 c13/13 |1:6l"},
        // Two hunks 7 lines apart (2 x 3 + 1): the gap between shows in full.
        {layout_of(layout_text(12), layout_text(12, {2, 10}), three),
         "c0/0 c1/1 x2/2@0 c3/3 c4/4 c5/5 c6/6 c7/7 c8/8 c9/9 x10/10@1 c11/11"},
        // Eight lines apart: two of them fold.
        {layout_of(layout_text(13), layout_text(13, {2, 11}), three),
         "c0/0 c1/1 x2/2@0 c3/3 c4/4 c5/5 |1:2 c8/8 c9/9 c10/10 x11/11@1 c12/12"},
        // No context: each gap folds, but a single line never does.
        {layout_of(layout_text(6), layout_text(6, {1, 3}), none), "c0/0 x1/1@0 c2/2 x3/3@1 |2:2l"},
    };
    for (const LayoutFoldRow& row : rows) EXPECT_EQ(row.got, row.expected);
}

TEST(DiffLayout, ExpansionsRevealLinesFromEitherEnd) {
    const std::string a = layout_text(30), b = layout_text(30, {5, 25});
    Options o;
    EXPECT_EQ(layout_of(a, b, o), "|0:2f c2/2 c3/3 c4/4 x5/5@0 c6/6 c7/7 c8/8 |1:13 c22/22 c23/23 c24/24 x25/25@1 "
                                  "c26/26 c27/27 c28/28 c29/29");
    // Gap 1 down by 5 (under hunk 0) and up by 2 (above hunk 1); gap 0 up by 1, leaving one line:
    // shown too.
    EXPECT_EQ(layout_of(a, b, o, {{0, 1}, {5, 2}}),
              "c0/0 c1/1 c2/2 c3/3 c4/4 x5/5@0 c6/6 c7/7 c8/8 c9/9 c10/10 c11/11 c12/12 c13/13 |1:6 c20/20 c21/21 "
              "c22/22 c23/23 c24/24 x25/25@1 c26/26 c27/27 c28/28 c29/29");
    // Expanded completely (saturating with the context added), and expanded until one line is left.
    EXPECT_EQ(layout_of(a, b, o, {{}, {EXPAND_WHOLE, 0}}).find('|', 3), std::string::npos);
    EXPECT_EQ(layout_of(a, b, o, {{}, {12, 0}}).find("|1"), std::string::npos);
    EXPECT_EQ(saturating_add(EXPAND_WHOLE - 1, 5), EXPAND_WHOLE);
    // Expand-all shows every line and folds nothing.
    o.expand_all = true;
    EXPECT_EQ(layout_of(a, b, o).find('|'), std::string::npos);
}

TEST(DiffLayout, UnifiedAndSplitHunks) {
    const std::string a = "keep\nold one\nold two\nkeep\n";
    const std::string b = "keep\nnew one\nnew two\nnew three\nkeep\n";
    Options o;
    o.layout = DiffLayout::Unified;
    EXPECT_EQ(layout_of(a, b, o), "c0/0 r1@0 r2@0 a1@0 a2@0 a3@0 c3/4");
    o.layout = DiffLayout::Split;
    const model::DiffModel m = model::DiffModel::compute(a, b);
    std::string expected = "c0/0";
    for (const model::Pair& p : m.pairs(0, a, b)) {
        if (p.old && p.new_)
            expected += " x" + std::to_string(*p.old) + "/" + std::to_string(*p.new_) + "@0";
        else if (p.old)
            expected += " r" + std::to_string(*p.old) + "@0";
        else
            expected += " a" + std::to_string(*p.new_) + "@0";
    }
    EXPECT_EQ(layout_of(a, b, o), expected + " c3/4");
    EXPECT_EQ(expected, "c0/0 x1/1@0 x2/2@0 a3@0");
}

TEST(DiffLayout, HeadersArePlacedAtTheirLinesAndStopFolding) {
    const std::string a = layout_text(20), b = layout_text(20, {10});
    const model::DiffModel m = model::DiffModel::compute(a, b);
    Options o;
    o.headers = {{SharedString("top"), 0, 0}, {SharedString("mid"), 9, 9}, {SharedString("beyond"), 99, 99}};
    const std::string words = layout_words(rows(m, a, b, o, {}));
    // No gaps fold, so every line shows; each header sits before its first due row.
    EXPECT_EQ(words.substr(0, 16), "#0f[top] c0/0 c1");
    EXPECT_NE(words.find("c8/8 #1[mid] c9/9 x10/10@0"), std::string::npos) << words;
    EXPECT_EQ(words.substr(words.size() - 17), "c19/19 #2[beyond]");
    EXPECT_EQ(words.find('|'), std::string::npos);

    // Due by either side for a row with both, by its own side for one-sided rows.
    const std::string c = "a\nb\nc\n", d = "a\nx\ny\nc\n";
    const model::DiffModel n = model::DiffModel::compute(c, d);
    o.layout = DiffLayout::Unified;
    o.headers = {{SharedString("new side"), 99, 2}, {SharedString("old side"), 2, 99}};
    EXPECT_EQ(layout_words(rows(n, c, d, o, {})), "c0/0 r1@0 a1@0 #0f[new side] a2@0 #1[old side] c2/3");
}

TEST(DiffLayout, HunkSpansRunFromFirstRowTopToTheNextRowTop) {
    const std::string a = layout_text(12), b = layout_text(12, {2, 3, 10});
    Options o;
    const model::DiffModel m = model::DiffModel::compute(a, b);
    const std::vector<Row> laid = rows(m, a, b, o, {});
    ASSERT_EQ(layout_words(laid), "c0/0 c1/1 x2/2@0 x3/3@0 c4/4 c5/5 c6/6 c7/7 c8/8 c9/9 x10/10@1 c11/11");
    std::vector<float> tops;
    for (size_t i = 0; i <= laid.size(); ++i) tops.push_back(float(i) * 20);
    const std::vector<review::HunkSpan> spans = review::hunk_spans(laid, tops);
    EXPECT_EQ(spans, (std::vector<review::HunkSpan>{{0, 40, 80}, {1, 200, 220}}));
    const std::vector<DiffHunkBounds> bounds = review::hunk_bounds(spans, 500);
    ASSERT_EQ(bounds.size(), 2u);
    EXPECT_EQ(bounds[1].index, 1u);
    EXPECT_EQ(bounds[1].bounds.origin.y.value, 200.0f);
    EXPECT_EQ(bounds[1].bounds.size.width.value, 500.0f);
    EXPECT_EQ(bounds[1].bounds.size.height.value, 20.0f);
    EXPECT_TRUE(review::hunk_spans({}, tops).empty());
    // Without tops every span sits at 0; tops shorter than the rows clamp to the last.
    EXPECT_EQ(review::hunk_spans(laid, {}), (std::vector<review::HunkSpan>{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(review::hunk_spans(laid, {0, 10, 20}), (std::vector<review::HunkSpan>{{0, 20, 20}, {1, 20, 20}}));
}

TEST(DiffLayout, LargeTextsFoldInOneWalk) {
    // 100,000 lines with a change every 1,000: each gap folds, hidden lines cost only their count.
    std::string a, b;
    for (uint32_t k = 0; k < 100000; ++k) {
        a += "line " + std::to_string(k) + "\n";
        b += (k % 1000 == 500 ? "LINE " : "line ") + std::to_string(k) + "\n";
    }
    const model::DiffModel m = model::DiffModel::compute(a, b);
    ASSERT_EQ(m.hunks.size(), 100u);
    const std::vector<Row> laid = rows(m, a, b, Options{}, {});
    size_t separators = 0, hidden = 0;
    for (const Row& r : laid)
        if (const auto* s = std::get_if<SeparatorRow>(&r)) ++separators, hidden += s->lines;
    EXPECT_EQ(separators, 101u);
    EXPECT_EQ(laid.size(), 101u + 100u * 7u);
    EXPECT_EQ(hidden + 100u * 7u, 100000u);
}

}  // namespace
}  // namespace kiv_base::diff::layout
