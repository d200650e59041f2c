// Highlighting of the diff's two sides: the requests chosen around the visible lines (an exact run
// towards 1,000 lines past them, a guess from 40 lines above them when the exact frontier is far
// behind), the engine lent to one exact run at a time, results applied per segment or side, stale
// results of replaced highlighters dropped, and tokens reaching the row cells.
#include "kiv-base/diff/state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::diff::controller {
namespace {

editor::Syntax diff_hl_python() { return editor::Syntax{editor::Syntax::Grammar{"py"}}; }

std::string diff_hl_python_text(size_t lines) {
    std::string text;
    for (size_t i = 0; i < lines; ++i) text += i % 2 ? "    return 'x'\n" : "def f" + std::to_string(i) + "():\n";
    return text;
}

files::Segment diff_hl_segment(size_t start, size_t lines) {
    files::Segment s = files::Segment::make(start, diff_hl_python_text(lines), diff_hl_python());
    s.highlighter = editor::Highlighter::with(s.syntax);
    return s;
}

// Lets each exact run of `work` take as long as it needs: these tests check where results land,
// not how much of a text a run covers within its budget on a busy machine.
template <typename W>
std::vector<W> diff_hl_unhurried(std::vector<W> work) {
    for (W& w : work)
        if (w.job) w.job->budget = std::chrono::hours(1);
    return work;
}

bool diff_hl_has_token(const RowCell& c) {
    for (const Span& s : c.spans)
        if (s.token) return true;
    return false;
}

TEST(DiffHighlight, SegmentRequestsAroundTheVisibleLines) {
    struct DiffHlWorkCase {
        const char* name;
        size_t start, lines, first, end;
        bool work;
        std::optional<uint64_t> guess_from;  // absent: no guess
        uint64_t guess_last;
        uint64_t target;
    };
    const DiffHlWorkCase cases[] = {
        {"top of a long segment", 0, 3000, 0, 20, true, std::nullopt, 0, 1019},
        {"far below the frontier", 0, 3000, 2000, 2020, true, 1960, 2019, 2999},
        {"just within the guess distance", 0, 3000, 500, 520, true, std::nullopt, 0, 1519},
        {"one past the guess distance", 0, 3000, 501, 521, true, 461, 520, 1520},
        {"a short segment further down", 100, 50, 120, 130, true, std::nullopt, 0, 49},
        {"visible lines run past its end", 100, 50, 90, 400, true, std::nullopt, 0, 49},
        {"visible lines above it", 100, 50, 0, 100, false, std::nullopt, 0, 0},
        {"visible lines below it", 100, 50, 150, 200, false, std::nullopt, 0, 0},
    };
    for (const DiffHlWorkCase& c : cases) {
        std::vector<files::Segment> segs;
        segs.push_back(diff_hl_segment(c.start, c.lines));
        std::vector<files::Work> got = files::work(segs, c.first, c.end);
        ASSERT_EQ(got.size(), c.work ? 1u : 0u) << c.name;
        if (!c.work) {
            EXPECT_TRUE(segs[0].highlighter->has_engine()) << c.name;
            continue;
        }
        const files::Work& w = got[0];
        EXPECT_EQ(w.segment, 0u) << c.name;
        ASSERT_EQ(w.guess.has_value(), c.guess_from.has_value()) << c.name;
        if (w.guess) {
            EXPECT_EQ(w.guess->from, *c.guess_from) << c.name;
            EXPECT_EQ(w.guess->last, c.guess_last) << c.name;
            EXPECT_EQ(w.guess->from_byte, segs[0].rope.line_start(*c.guess_from)) << c.name;
            EXPECT_EQ(w.guess->id, segs[0].highlighter->id()) << c.name;
        }
        ASSERT_TRUE(w.job.has_value()) << c.name;
        EXPECT_EQ(w.job->target, c.target) << c.name;
        EXPECT_EQ(w.job->budget, std::chrono::milliseconds(25)) << c.name;
        // The engine is lent to the exact run.
        EXPECT_FALSE(segs[0].highlighter->has_engine()) << c.name;
    }
}

TEST(DiffHighlight, SegmentsWithoutHighlighterOrOutsideAreLeftOut) {
    std::vector<files::Segment> segs;
    segs.push_back(diff_hl_segment(0, 10));
    segs.push_back(files::Segment::make(10, "plain\ntext\n", editor::Syntax{}));
    segs.push_back(diff_hl_segment(12, 10));
    segs.push_back(diff_hl_segment(22, 10));
    const std::vector<files::Work> got = files::work(segs, 5, 15);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].segment, 0u);
    EXPECT_EQ(got[1].segment, 2u);
    EXPECT_TRUE(segs[3].highlighter->has_engine());
}

TEST(DiffHighlight, OneExactRunAtATimeAndNoneOnceComplete) {
    std::vector<files::Segment> segs;
    segs.push_back(diff_hl_segment(0, 30));
    std::vector<files::Work> first = diff_hl_unhurried(files::work(segs, 0, 10));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].job);
    // While the engine is out, another pass asks for nothing more.
    EXPECT_TRUE(files::work(segs, 0, 10).empty());
    editor::highlight::Done done = first[0].job->run();
    EXPECT_TRUE(done.complete);
    EXPECT_TRUE(files::finish(segs, 0, std::nullopt, std::move(done)));
    EXPECT_TRUE(segs[0].highlighter->has_engine());
    // Every line is exact now: no request.
    EXPECT_TRUE(files::work(segs, 0, 10).empty());
    const editor::highlighter::Tokens def = files::tokens(segs, 0);
    ASSERT_FALSE(def.empty());
    EXPECT_EQ(def.front().start, 0u);
}

TEST(DiffHighlight, FinishDropsWhatItCannotPlace) {
    std::vector<files::Segment> segs;
    segs.push_back(diff_hl_segment(0, 30));
    std::vector<files::Work> w = files::work(segs, 0, 10);
    ASSERT_EQ(w.size(), 1u);
    editor::highlight::Done done = w[0].job->run();
    // A segment index past the list, then a segment replaced meanwhile.
    EXPECT_FALSE(files::finish(segs, 1, std::nullopt, std::move(done)));
    segs[0] = diff_hl_segment(0, 30);
    w = files::work(segs, 0, 10);
    std::vector<files::Segment> replaced;
    replaced.push_back(diff_hl_segment(0, 30));
    EXPECT_FALSE(files::finish(replaced, 0, std::nullopt, w[0].job->run()));
    EXPECT_TRUE(files::tokens(replaced, 0).empty());
    EXPECT_TRUE(replaced[0].highlighter->has_engine());
    segs[0].highlighter.reset();
    EXPECT_FALSE(files::finish(segs, 0, std::nullopt, std::nullopt));
}

TEST(DiffHighlight, FarLinesAreGuessedThenMadeExact) {
    std::vector<files::Segment> segs;
    segs.push_back(diff_hl_segment(0, 12000));
    std::vector<files::Work> w = files::work(segs, 10000, 10030);
    ASSERT_EQ(w.size(), 1u);
    ASSERT_TRUE(w[0].guess);
    EXPECT_EQ(w[0].guess->from, 9960u);
    ASSERT_TRUE(w[0].job);
    EXPECT_TRUE(files::finish(segs, 0, w[0].guess->run(), std::nullopt));
    const auto& cache = segs[0].highlighter->lines();
    ASSERT_GT(cache.size(), 10029u);
    ASSERT_TRUE(cache[10010].has_value());
    EXPECT_TRUE(cache[10010]->provisional);
    EXPECT_FALSE(files::tokens(segs, 10010).empty());
    EXPECT_FALSE(cache[9000].has_value());
    // Guessed lines are not exact yet: the next pass guesses them again, but asks no second exact
    // run while the first has the engine.
    const std::vector<files::Work> again = files::work(segs, 10000, 10030);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].guess);
    EXPECT_FALSE(again[0].job);
    // Exact runs without a budget limit reach the visible lines and replace the guesses.
    w[0].job->budget = std::chrono::hours(1);
    EXPECT_TRUE(files::finish(segs, 0, std::nullopt, w[0].job->run()));
    ASSERT_TRUE(cache[10010].has_value());
    EXPECT_FALSE(cache[10010]->provisional);
}

TEST(DiffHighlight, PlainTextsReachTheCells) {
    State s;
    const std::string old_text = diff_hl_python_text(40);
    std::string new_text = old_text;
    new_text.replace(new_text.find("def f10"), 7, "def g10");
    s.set_texts(old_text, new_text, {}, {});
    s.syntax = diff_hl_python();
    s.make_highlighters();
    ASSERT_TRUE(s.old.highlighter && s.new_.highlighter);
    s.relayout({DiffLayout::Split, 3, true, false, false});
    ASSERT_EQ(s.rows.size(), 40u);
    std::vector<HighlightWork> items = s.highlight_work(0, 20);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].side, 0);
    EXPECT_EQ(items[1].side, 1);
    EXPECT_FALSE(items[0].guess);
    ASSERT_TRUE(items[0].job);
    EXPECT_EQ(items[0].job->target, 1019u);
    EXPECT_FALSE(diff_hl_has_token(s.cells(10, DiffInline::None)->first));
    EXPECT_TRUE(s.apply_highlight(run_highlight(diff_hl_unhurried(std::move(items)))));
    const auto cells = s.cells(10, DiffInline::None);
    ASSERT_TRUE(cells);
    EXPECT_TRUE(diff_hl_has_token(cells->first));
    EXPECT_TRUE(diff_hl_has_token(cells->second));
    // Both texts are complete through line 1,019: nothing more to do.
    EXPECT_TRUE(s.highlight_work(0, 20).empty());
}

TEST(DiffHighlight, ReplacedHighlightersNeverTakeOldResults) {
    State s;
    s.set_texts(diff_hl_python_text(20), diff_hl_python_text(21), {}, {});
    s.syntax = diff_hl_python();
    s.make_highlighters();
    s.relayout({DiffLayout::Split, 3, true, false, false});
    std::vector<HighlightWork> items = s.highlight_work(0, 20);
    ASSERT_FALSE(items.empty());
    std::vector<HighlightResult> results = run_highlight(std::move(items));
    s.set_texts("x = 1\n", "x = 2\n", {}, {});
    s.make_highlighters();
    s.relayout({DiffLayout::Split, 3, true, false, false});
    EXPECT_FALSE(s.apply_highlight(std::move(results)));
    EXPECT_TRUE(s.old.highlighter->lines().size() == 0 || !s.old.highlighter->lines()[0]);
    EXPECT_TRUE(s.old.highlighter->has_engine());
    // Without a syntax nothing is highlighted and no request is made.
    s.syntax = editor::Syntax{};
    s.make_highlighters();
    EXPECT_FALSE(s.old.highlighter || s.new_.highlighter);
    EXPECT_TRUE(s.highlight_work(0, 1).empty());
}

TEST(DiffHighlight, EachFileOfAPatchInItsOwnLanguage) {
    const std::string patch =
        "--- a/a.py\n+++ b/a.py\n@@ -1,2 +1,2 @@\n def f():\n-    return 1\n+    return 2\n"
        "--- a/notes.unknownext\n+++ b/notes.unknownext\n@@ -1 +1 @@\n-def x\n+def y\n";
    State s;
    s.set_patch(files::join(patch, std::nullopt));
    s.make_highlighters();
    ASSERT_EQ(s.old.segments.size(), 2u);
    EXPECT_FALSE(s.old.highlighter || s.new_.highlighter);
    // A segment's highlighter is made once its lines are asked for, and only in a known language.
    EXPECT_FALSE(s.old.segments[0].highlighter || s.old.segments[1].highlighter);
    s.relayout({DiffLayout::Split, 3, false, false, true});
    std::vector<HighlightWork> items = s.highlight_work(0, s.rows.size());
    EXPECT_TRUE(s.old.segments[0].highlighter && s.new_.segments[0].highlighter);
    EXPECT_FALSE(s.old.segments[1].highlighter || s.new_.segments[1].highlighter);
    ASSERT_EQ(items.size(), 2u);
    for (const HighlightWork& w : items) EXPECT_EQ(w.segment, std::optional<size_t>(0)) << int(w.side);
    EXPECT_TRUE(s.apply_highlight(run_highlight(diff_hl_unhurried(std::move(items)))));
    bool py_coloured = false, other_plain = true;
    for (size_t r = 0; r < s.rows.size(); ++r) {
        const auto cells = s.cells(r, DiffInline::None);
        if (!cells || !cells->first.line) continue;
        if (*cells->first.line < 2) py_coloured |= diff_hl_has_token(cells->first);
        else other_plain &= !diff_hl_has_token(cells->first);
    }
    EXPECT_TRUE(py_coloured);
    EXPECT_TRUE(other_plain);
}

TEST(DiffHighlight, AFileGetsItsHighlighterOnceItsLinesAreAskedFor) {
    // 300 files of four lines a side: only the files around the asked lines are highlighted.
    std::string patch;
    for (int f = 0; f < 300; ++f) {
        const std::string name = "f" + std::to_string(f) + ".py";
        patch += "--- a/" + name + "\n+++ b/" + name + "\n@@ -1,4 +1,4 @@\n def f():\n-    return 1\n+    return 2\n"
                 "     x = 1\n     y = 2\n";
    }
    State s;
    s.set_patch(files::join(patch, std::nullopt));
    ASSERT_EQ(s.old.segments.size(), 300u);
    s.make_highlighters();
    s.relayout({DiffLayout::Split, 3, false, false, false});
    const auto lit = [](const Side& side) {
        std::vector<size_t> out;
        for (size_t i = 0; i < side.segments.size(); ++i)
            if (side.segments[i].highlighter) out.push_back(i);
        return out;
    };
    EXPECT_TRUE(lit(s.old).empty() && lit(s.new_).empty());
    // The rows of file 150: its header row, then its four lines from joined line 600 on.
    size_t first = 0;
    while (first < s.rows.size() && !(std::get_if<layout::LineRow>(&s.rows[first]) &&
                                      std::get_if<layout::LineRow>(&s.rows[first])->old == std::optional<uint32_t>(600)))
        ++first;
    ASSERT_LT(first, s.rows.size());
    std::vector<HighlightWork> items = s.highlight_work(first, first + 4);
    EXPECT_EQ(lit(s.old), std::vector<size_t>{150});
    EXPECT_EQ(lit(s.new_), std::vector<size_t>{150});
    ASSERT_EQ(items.size(), 2u);
    for (const HighlightWork& w : items) EXPECT_EQ(w.segment, std::optional<size_t>(150)) << int(w.side);
    std::vector<HighlightResult> results = run_highlight(std::move(items));
    // Fresh highlighters: the file highlighted before has none until asked again, and the results
    // on their way never land in the new one.
    s.make_highlighters();
    EXPECT_TRUE(lit(s.old).empty() && lit(s.new_).empty());
    std::vector<HighlightWork> again = s.highlight_work(first, first + 4);
    EXPECT_EQ(lit(s.old), std::vector<size_t>{150});
    EXPECT_FALSE(s.apply_highlight(std::move(results)));
    EXPECT_FALSE(diff_hl_has_token(s.cells(first + 1, DiffInline::None)->first));
    EXPECT_TRUE(s.apply_highlight(run_highlight(diff_hl_unhurried(std::move(again)))));
    EXPECT_TRUE(diff_hl_has_token(s.cells(first + 1, DiffInline::None)->first));
    // Lines across the last two files light both.
    (void)s.highlight_work(s.rows.size() - 7, s.rows.size());
    EXPECT_EQ(lit(s.old), (std::vector<size_t>{150, 298, 299}));
}

}  // namespace
}  // namespace kiv_base::diff::controller
