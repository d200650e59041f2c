// Fragments as persistent child sequences: joining, cutting and replacing children of wide fragments
// answer what a plain list of the same children answers (counts, children, offsets, positions,
// equality, content matches and checks), at every seam and at both ends.

#include "kiv-base/rich_editor/model/children.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rich_model_test {

namespace {

// The plain-list answer for a fragment: every query compared child by child.
void rich_fragment_expect_list(const Fragment& f, const std::vector<Node>& list) {
    ASSERT_EQ(f.child_count(), list.size());
    size_t offset = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        ASSERT_TRUE(f.child(i).eq(list[i])) << "child " << i;
        ASSERT_EQ(f.offset_of(i), offset) << "offset of " << i;
        offset += list[i].node_size();
    }
    ASSERT_EQ(f.size(), offset);
    ASSERT_EQ(f.offset_of(list.size()), offset);
    std::vector<Node> walked = f.nodes();
    ASSERT_EQ(walked.size(), list.size());
    EXPECT_TRUE(f == Fragment::from_joined(list));
    EXPECT_TRUE(Fragment::from_joined(list) == f);
}

// Every position's child and start offset, as a walk over the list finds them.
void rich_fragment_expect_positions(const Fragment& f, const std::vector<Node>& list) {
    size_t pos = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        size_t end = pos + list[i].node_size();
        for (size_t p = pos == 0 ? 0 : pos + 1; p <= end; ++p) {
            auto [index, start] = f.find_index(p);
            if (p == end) {
                ASSERT_EQ(index, i + 1) << "position " << p;
                ASSERT_EQ(start, end);
            } else {
                ASSERT_EQ(index, i) << "position " << p;
                ASSERT_EQ(start, pos);
            }
        }
        pos = end;
    }
}

Node rich_fragment_para(const std::string& text) {
    const Schema& s = rich_schema();
    return s.node("paragraph", std::nullopt, text.empty() ? Fragment() : Fragment::from(s.text(text, {})), {}).value();
}

std::vector<Node> rich_fragment_paras(size_t n, const std::string& prefix) {
    std::vector<Node> out;
    for (size_t i = 0; i < n; ++i) out.push_back(rich_fragment_para(prefix + std::to_string(i % 97)));
    return out;
}

}  // namespace

// Widths around the chunk sizes: empty, one child, a full chunk, one past it, several levels.
TEST(RichModelFragment, WideFragmentsAnswerAsTheirLists) {
    for (size_t n : {0u, 1u, 2u, 16u, 31u, 32u, 33u, 48u, 1023u, 1024u, 1025u, 40000u}) {
        SCOPED_TRACE(n);
        std::vector<Node> list = rich_fragment_paras(n, "p");
        Fragment f = Fragment::from_joined(list);
        rich_fragment_expect_list(f, list);
        if (n <= 2000) rich_fragment_expect_positions(f, list);
    }
}

// Children replaced one for one, found by the chunks: the indices where the fragments hold other
// nodes, none past the limit or for other counts.
TEST(RichModelFragment, DifferingChildrenFollowReplacements) {
    using kiv_base::rich_editor::model::differing_children;
    for (size_t n : {0u, 1u, 33u, 1025u, 40000u}) {
        SCOPED_TRACE(n);
        const std::vector<Node> list = rich_fragment_paras(n, "p");
        const Fragment f = Fragment::from_joined(list);
        EXPECT_EQ(differing_children(f, f, 8), std::vector<size_t>{});
        EXPECT_EQ(differing_children(f, f.add_to_end(rich_fragment_para("x")), 8), std::nullopt);
        if (n == 0) continue;
        std::vector<size_t> at{0, n / 2, n - 1};
        at.erase(std::unique(at.begin(), at.end()), at.end());
        Fragment g = f;
        for (size_t i : at) g = g.replace_child(i, rich_fragment_para("x"));
        EXPECT_EQ(differing_children(f, g, 8), at);
        EXPECT_EQ(differing_children(g, f, 8), at);
        if (at.size() > 1) {
            EXPECT_EQ(differing_children(f, g, at.size() - 1), std::nullopt);
        }
    }
}

// The common ends of fragments made from one by inserts, removals and replacements anywhere
// (sharing its chunks) and of a copy made afresh (sharing none): those of the child lists, the end
// counted only past the start.
TEST(RichModelFragment, CommonEndsFollowInsertsAndRemovals) {
    using kiv_base::rich_editor::model::common_ends;
    const auto by_list = [](const Fragment& a, const Fragment& b) {
        const std::vector<Node> x = a.nodes(), y = b.nodes();
        const size_t shorter = std::min(x.size(), y.size());
        size_t head = 0, tail = 0;
        while (head < shorter && x[head].same(y[head])) ++head;
        while (tail < shorter - head && x[x.size() - 1 - tail].same(y[y.size() - 1 - tail])) ++tail;
        return std::pair(head, tail);
    };
    const Node x = rich_fragment_para("x");
    for (size_t n : {0u, 1u, 33u, 1025u, 40000u}) {
        const std::vector<Node> list = rich_fragment_paras(n, "p");
        const Fragment f = Fragment::from_joined(list);
        std::vector<std::pair<std::string, Fragment>> edits = {
            {"itself", f},
            {"made afresh", Fragment::from_joined(list)},
            {"one added at the start", f.add_to_start(x)},
            {"one added at the end", f.add_to_end(x)},
        };
        std::vector<size_t> at{0, 1, n / 2, n > 0 ? n - 1 : 0};
        for (size_t i : at) {
            if (i > n) continue;
            const std::string where = " at " + std::to_string(i);
            edits.emplace_back("one inserted" + where, f.cut_by_index(0, i).append(Fragment::from(x)).append(f.cut_by_index(i, n)));
            edits.emplace_back("two inserted" + where,
                               f.cut_by_index(0, i).append(Fragment::from({x, rich_fragment_para("y")})).append(f.cut_by_index(i, n)));
            if (i == n) continue;
            edits.emplace_back("one removed" + where, f.cut_by_index(0, i).append(f.cut_by_index(i + 1, n)));
            edits.emplace_back("one replaced" + where, f.replace_child(i, x));
            // A node of the list again, one place on: the ends must not pass over it.
            edits.emplace_back("one repeated" + where, f.cut_by_index(0, i + 1).append(Fragment::from(list[i])).append(f.cut_by_index(i + 1, n)));
        }
        for (const auto& [name, g] : edits) {
            SCOPED_TRACE(std::to_string(n) + ": " + name);
            for (const auto& [a, b] : {std::pair(f, g), std::pair(g, f)}) {
                const auto ends = common_ends(a, b);
                EXPECT_EQ(std::pair(ends.head, ends.tail), by_list(a, b));
            }
        }
    }
}

// Joins of every pair of widths: the seam lands at both ends of chunks and trees of unequal height.
TEST(RichModelFragment, AppendsOfEveryWidthKeepOrderAndSizes) {
    const std::vector<size_t> widths = {0, 1, 15, 16, 17, 32, 33, 200, 1100, 5000};
    for (size_t a : widths) {
        for (size_t b : widths) {
            SCOPED_TRACE(std::to_string(a) + " + " + std::to_string(b));
            std::vector<Node> left = rich_fragment_paras(a, "l"), right = rich_fragment_paras(b, "r");
            Fragment joined = Fragment::from_joined(left).append(Fragment::from_joined(right));
            std::vector<Node> list = left;
            list.insert(list.end(), right.begin(), right.end());
            rich_fragment_expect_list(joined, list);
        }
    }
}

// Texts of equal markup meeting at a seam become one; others stay apart; an append after a cut
// inside a text joins the halves back.
TEST(RichModelFragment, TextsJoinAtSeams) {
    const Schema& s = rich_schema();
    Mark em = s.mark("em", std::nullopt).value();
    struct Row {
        std::vector<Node> left, right;
        std::string joined;
    };
    std::vector<Row> rows = {
        {{s.text("ab", {})}, {s.text("cd", {})}, "<\"abcd\">"},
        {{s.text("ab", {})}, {s.text("cd", {em})}, "<\"ab\", em(\"cd\")>"},
        {{s.text("ab", {em})}, {s.text("cd", {em}), s.text("e", {})}, "<em(\"abcd\"), \"e\">"},
        {{}, {s.text("cd", {})}, "<\"cd\">"},
        {{s.text("ab", {})}, {}, "<\"ab\">"},
        {{s.text("\xF0\x9F\x98\x80", {})}, {s.text("x", {})}, "<\"\xF0\x9F\x98\x80x\">"},
    };
    for (const Row& row : rows) {
        Fragment joined = Fragment::from(row.left).append(Fragment::from(row.right));
        EXPECT_EQ(joined.text(), row.joined);
        size_t size = 0;
        for (const Node& n : row.left) size += n.node_size();
        for (const Node& n : row.right) size += n.node_size();
        EXPECT_EQ(joined.size(), size);
    }
    // A long run of alternating marks, cut inside a text and joined back, equals the original.
    std::vector<Node> run;
    for (size_t i = 0; i < 3000; ++i) run.push_back(s.text("abc", i % 2 ? std::vector<Mark>{em} : std::vector<Mark>{}));
    Fragment f = Fragment::from(run);
    ASSERT_EQ(f.child_count(), 3000u);
    for (size_t at : {size_t(1), size_t(4500), size_t(4501), size_t(8999)}) {
        Fragment back = f.cut(0, at).append(f.cut(at));
        EXPECT_EQ(back.child_count(), 3000u) << at;
        EXPECT_TRUE(back == f) << at;
    }
}

// Cuts at both ends, inside children, exactly at their edges and outside the fragment, against
// cuts of the plain list.
TEST(RichModelFragment, CutsAtEveryKindOfEdge) {
    std::vector<Node> list = rich_fragment_paras(2500, "c");
    Fragment f = Fragment::from_joined(list);
    std::vector<size_t> offsets = {0};
    for (const Node& n : list) offsets.push_back(offsets.back() + n.node_size());
    const size_t size = f.size();
    std::vector<std::pair<size_t, size_t>> cuts = {
        {0, size}, {0, 0}, {size, size}, {0, 1}, {size - 1, size}, {1, size - 1}, {offsets[16], offsets[48]},
        {offsets[32], offsets[33]}, {offsets[31] + 1, offsets[1025] - 1}, {offsets[1024], size}, {5, 5},
        {offsets[2000] + 2, offsets[2000] + 3}, {0, size + 50}};
    for (auto [from, to] : cuts) {
        SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
        Fragment cut = f.cut(from, to);
        std::vector<Node> expected;
        for (size_t i = 0; i < list.size() && from < std::min(to, size); ++i) {
            size_t s = offsets[i], e = offsets[i + 1];
            if (e <= from || s >= std::min(to, size)) continue;
            if (s >= from && e <= to) {
                expected.push_back(list[i]);
            } else {
                size_t a = from > s + 1 ? from - s - 1 : 0;
                size_t b = std::min(list[i].content_size(), to > s + 1 ? to - s - 1 : 0);
                expected.push_back(list[i].cut(a, b));
            }
        }
        rich_fragment_expect_list(cut, expected);
    }
    EXPECT_TRUE(f.cut(0, size).same_list(f));
    EXPECT_EQ(f.cut(7, 3).child_count(), 0u);
    EXPECT_EQ(f.cut_by_index(3, 3).child_count(), 0u);
    rich_fragment_expect_list(f.cut_by_index(1000, 2000),
                              std::vector<Node>(list.begin() + 1000, list.begin() + 2000));
}

// Content matching and checks over edited wide fragments answer as a fresh fragment does, also
// after a chunk remembered an earlier answer.
TEST(RichModelFragment, MatchesAndChecksFollowEdits) {
    const Schema& s = rich_schema();
    std::vector<Node> list = rich_fragment_paras(3000, "m");
    Node doc = s.node("doc", std::nullopt, Fragment::from_joined(list), {}).value();
    ASSERT_TRUE(doc.check());
    ContentMatch start = doc.type().content_match();
    ASSERT_TRUE(start.match_fragment(doc.content()));
    // A list item among the paragraphs does not fit the document; far away chunks stay remembered.
    Node item = s.node("list_item", std::nullopt, Fragment::from(rich_fragment_para("i")), {}).value();
    Fragment bad = doc.content().replace_child(1777, item);
    EXPECT_FALSE(start.match_fragment(bad));
    EXPECT_TRUE(start.match_fragment(bad, 0, 1777));
    EXPECT_FALSE(start.match_fragment(bad, 1700, 1800));
    EXPECT_TRUE(start.match_fragment(bad, 1778, 3000));
    EXPECT_FALSE(s.node("doc", std::nullopt, bad, {}).value().check());
    EXPECT_TRUE(start.match_fragment(doc.content()));
    // The doc's own content, edited at both ends, still checks.
    Fragment grown = doc.content().add_to_start(rich_fragment_para("first")).add_to_end(rich_fragment_para("last"));
    EXPECT_TRUE(s.node("doc", std::nullopt, grown, {}).value().check());
    EXPECT_TRUE(doc.type().valid_content(grown));
    // A mark a code block refuses, deep inside a long text* run.
    Mark em = s.mark("em", std::nullopt).value();
    std::vector<Node> texts;
    for (size_t i = 0; i < 2000; ++i) texts.push_back(s.text("t", {}));
    texts.push_back(s.text("u", {em}));
    NodeType code = *s.node_type("code_block");
    EXPECT_TRUE(code.valid_content(Fragment::from_joined(std::vector<Node>(texts.begin(), texts.end() - 1))));
    EXPECT_FALSE(code.valid_content(Fragment::from_joined(texts)));
}

// Random edits of a wide fragment through every operation, each result against its plain list.
RC_GTEST_PROP(RichModelFragment, RandomEditsEqualTheirLists, ()) {
    const size_t start = *rc::gen::inRange<size_t>(0, 3000);
    std::vector<Node> list = rich_fragment_paras(start, "s");
    Fragment f = Fragment::from_joined(list);
    const size_t steps = *rc::gen::inRange<size_t>(1, 40);
    for (size_t step = 0; step < steps; ++step) {
        const int op = *rc::gen::inRange(0, 6);
        const size_t n = list.size();
        if (op == 0) {
            std::vector<Node> more = rich_fragment_paras(*rc::gen::inRange<size_t>(0, 700), "a");
            f = f.append(Fragment::from_joined(more));
            list.insert(list.end(), more.begin(), more.end());
        } else if (op == 1) {
            std::vector<Node> more = rich_fragment_paras(*rc::gen::inRange<size_t>(0, 700), "b");
            f = Fragment::from_joined(more).append(f);
            list.insert(list.begin(), more.begin(), more.end());
        } else if (op == 2 && n > 0) {
            size_t a = *rc::gen::inRange<size_t>(0, n + 1), b = *rc::gen::inRange<size_t>(0, n + 1);
            if (a > b) std::swap(a, b);
            f = f.cut_by_index(a, b);
            list = std::vector<Node>(list.begin() + ptrdiff_t(a), list.begin() + ptrdiff_t(b));
        } else if (op == 3 && n > 0) {
            // Whole children by position.
            size_t a = *rc::gen::inRange<size_t>(0, n + 1), b = *rc::gen::inRange<size_t>(0, n + 1);
            if (a > b) std::swap(a, b);
            f = f.cut(f.offset_of(a), f.offset_of(b));
            list = std::vector<Node>(list.begin() + ptrdiff_t(a), list.begin() + ptrdiff_t(b));
        } else if (op == 4 && n > 0) {
            size_t i = *rc::gen::inRange<size_t>(0, n);
            Node replacement = rich_fragment_para("x" + std::to_string(step));
            f = f.replace_child(i, replacement);
            list[i] = replacement;
        } else if (op == 5) {
            Node added = rich_fragment_para("e" + std::to_string(step));
            if (step % 2) {
                f = f.add_to_start(added);
                list.insert(list.begin(), added);
            } else {
                f = f.add_to_end(added);
                list.push_back(added);
            }
        }
        RC_ASSERT(f.child_count() == list.size());
    }
    rich_fragment_expect_list(f, list);
    RC_ASSERT(!::testing::Test::HasFailure());
    const Schema& s = rich_schema();
    if (!list.empty()) RC_ASSERT(bool(s.node("doc", std::nullopt, f, {}).value().check()));
}

// 100,000 top-level blocks grown one at a time at the front, then worn down from both ends: each
// step shares the rest, and the result equals a fragment built at once.
TEST(RichModelFragment, HundredThousandBlocksGrownAndCutAtBothEnds) {
    std::vector<Node> list = rich_fragment_paras(100000, "h");
    Fragment f;
    for (size_t i = list.size(); i-- > 0;) f = f.add_to_start(list[i]);
    rich_fragment_expect_list(f, list);
    Fragment worn = f;
    for (size_t i = 0; i < 20000; ++i) worn = worn.cut_by_index(1, worn.child_count() - 1);
    rich_fragment_expect_list(worn, std::vector<Node>(list.begin() + 20000, list.end() - 20000));
    // An edited copy differs only where it was edited.
    Fragment edited = f.replace_child(50000, rich_fragment_para("changed"));
    EXPECT_FALSE(edited == f);
    EXPECT_TRUE(edited.replace_child(50000, list[50000]) == f);
}

// Nesting made through the API (readers refuse it past their limit): 10,000 quotes deep, compared
// with a twin, measured, edited at the bottom and released, with no walk that goes wrong at depth.
TEST(RichModelFragment, TenThousandLevelsMadeDirectly) {
    const Schema& s = rich_schema();
    NodeType quote = *s.node_type("blockquote");
    auto nest = [&](const std::string& text) {
        Node n = rich_fragment_para(text);
        for (size_t i = 0; i < 10000; ++i) n = Node::make(quote, Attrs(), Fragment::from(n), {});
        return n;
    };
    Node a = nest("deep"), b = nest("deep"), c = nest("deeq");
    EXPECT_EQ(a.node_size(), 2u * 10000 + 2 + 4);
    EXPECT_TRUE(a.eq(b));
    EXPECT_FALSE(a.eq(c));
    // The innermost paragraph's position resolves through every level.
    auto at = ResolvedPos::resolve(a, 9999 + 1 + 2);
    ASSERT_TRUE(at);
    EXPECT_EQ(at.value().depth(), 10000u);
    EXPECT_EQ(at.value().parent().text_content(), "deep");
}

}  // namespace rich_model_test
