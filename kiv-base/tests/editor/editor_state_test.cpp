// The editor state and its update cycle: construction, every derived structure brought up to date
// after commands, undo and whole-text replacement (checked against structures built afresh), the
// language and highlighting switches, revealing folded offsets, marked ranges and the rest of a row.

#include "kiv-base/editor/state.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kiv-base/editor/language/languages.h"

namespace kiv_base::editor::state {
namespace {

display::Measure state_measure() {
    return std::make_shared<const std::function<float(std::string_view)>>([](std::string_view t) {
        float n = 0;
        for (const unsigned char ch : t) n += (ch & 0xC0) != 0x80 ? 1 : 0;
        return 10 * n;
    });
}

State state_make(std::string_view text, const LanguageConfig& language = language::plain_text()) {
    auto made = State::make(text, language, EditOptions{}, Font{std::make_shared<const std::string>("monospace"), 14, 20},
                            state_measure());
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

// Runs one command through the editing context and the update cycle, as the controller does.
template <typename Op>
Outcome state_run(State& s, Op&& op) {
    Outcome out = s.editing(std::forward<Op>(op));
    if (out.kind == Outcome::Edited) s.changed(out.changes);
    return out;
}

void state_pass(State& s) {
    if (!s.highlighter) return;
    highlight::Done done;
    done.engine = s.highlighter->take_engine();
    done.id = s.highlighter->id();
    done.target = UINT64_MAX;
    done.complete = done.engine->highlight(highlight::EditorText{s.buffer.rope()}, UINT64_MAX, std::chrono::hours(1),
                                           done.results);
    s.highlighter->finish(std::move(done));
}

TEST(EditorState, ANewStateHasOneCaretRowsAndAHighlighterForItsLanguage) {
    syntax::syntaxes();
    const auto& python = language::language("x.py");
    auto s = state_make("a = 1\r\nb = 2", python);
    EXPECT_EQ(s.buffer.text(), "a = 1\nb = 2");
    EXPECT_EQ(s.selections, Selections::one(Selection::caret(0)));
    EXPECT_EQ(s.display.row_count(), 2u);
    EXPECT_EQ(s.syntax, (Syntax{Syntax::Grammar{"py"}}));
    ASSERT_TRUE(s.highlighter.has_value());
    EXPECT_TRUE(s.highlighting);
    EXPECT_TRUE(s.folding);
    EXPECT_FALSE(s.search.search_error.has_value());
    auto plain = state_make("x");
    EXPECT_EQ(plain.syntax, (Syntax{Syntax::None{}}));
    EXPECT_FALSE(plain.highlighter.has_value());
}

TEST(EditorState, ACommitWithoutChangesTouchesNothing) {
    auto s = state_make("abc\ndef");
    s.set_app_folds(std::vector<FoldRange>{{0, 1}});
    ASSERT_FALSE(s.fold_candidates().empty());
    s.selections = Selections::one(Selection::caret(99));  // out of range until the cycle runs
    s.changed({});
    EXPECT_TRUE(s.candidates.has_value());
    EXPECT_EQ(s.selections.main().head, 99u);
}

TEST(EditorState, TheCycleKeepsEveryDerivedStructureCurrentThroughRandomCommands) {
    syntax::syntaxes();
    std::mt19937 rng(4242);
    const auto& python = language::language("x.py");
    std::string text;
    for (int i = 0; i < 40; ++i) text += "def f" + std::to_string(i) + "():\n    return '" + std::to_string(i) + "'\n";
    auto s = state_make(text, python);
    s.display.set_wrap(120.0f);
    s.relayout();
    state_pass(s);
    const std::vector<std::string> pieces = {"\n", "x", "    ", "'", "é", "\n\n", "\r", "𝄞"};
    for (int step = 0; step < 200; ++step) {
        const uint64_t len = s.buffer.len();
        const uint64_t a = s.buffer.clip(rng() % (len + 1));
        const uint64_t e = s.buffer.clip(std::min<uint64_t>(len, a + rng() % 10));
        const int what = int(rng() % 10);
        if (what == 0) {
            s.fold_all(true);
        } else if (what == 1) {
            if (auto r = s.buffer.undo()) s.changed(r->changes);
        } else if (what == 2 && s.buffer.line_count() > 2) {
            s.set_fold(rng() % s.buffer.line_count(), FoldMode::Toggle);
        } else {
            const std::string piece = rng() % 4 == 0 ? "" : pieces[rng() % pieces.size()];
            s.selections = Selections{{Selection::span(a, e), Selection::caret(s.buffer.clip(rng() % (len + 1)))}, 0};
            s.selections.normalize();
            state_run(s, [&](Editing& ed) {
                Plan plan;
                for (const Selection& sel : ed.selections.list) {
                    const size_t k = plan.edit(sel.start(), sel.end(), piece);
                    plan.follows.push_back({Anchor::in_edit(k, piece.size()), Anchor::in_edit(k, piece.size())});
                }
                return ed.commit(std::move(plan), EditKind::Typing);
            });
        }
        SCOPED_TRACE(step);
        // The display map equals one laid out afresh with the same folds.
        DisplayMap fresh(state_measure(), s.options.tab_size);
        fresh.set_wrap(120.0f);
        fresh.set_folds(fold_set::outermost(s.folded));
        fresh.rebuild(s.buffer);
        ASSERT_EQ(s.display.rows(), fresh.rows());
        ASSERT_EQ(s.display.line_rows(), fresh.line_rows());
        ASSERT_EQ(s.display.folds(), fresh.folds());
        // The folded set is normalised for the current text; selections lie in it, normalised.
        ASSERT_EQ(fold_set::normalize(s.folded, s.buffer.line_count()), s.folded);
        for (const Selection& sel : s.selections.list) ASSERT_LE(sel.end(), s.buffer.len());
        Selections copy = s.selections;
        copy.normalize();
        ASSERT_EQ(copy, s.selections);
    }
    // One pass after it all gives the tokens a fresh parse gives.
    state_pass(s);
    const auto* grammar = syntax::find_syntax("py");
    syntax::Parse parse = syntax::Parse::start(*grammar);
    const std::string now = s.buffer.text();
    size_t at = 0;
    for (uint64_t line = 0; line < s.buffer.line_count(); ++line) {
        const size_t lf = now.find('\n', at);
        std::string l = now.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
        const size_t content = l.size();
        l.push_back('\n');
        const auto want = highlighter::GrammarHighlighter::parse(parse, l, content);
        ASSERT_TRUE(s.highlighter->lines()[line].has_value()) << line;
        EXPECT_EQ(s.highlighter->lines()[line]->tokens, want) << line;
        at = lf + 1;
    }
}

TEST(EditorState, EditsUnfoldTheFoldsTheyTouchAndShiftTheOthers) {
    auto s = state_make("top\na\n  b\n  c\nd\n  e\n  f\ng");
    s.fold_all(true);
    ASSERT_EQ(s.folded, (std::vector<FoldRange>{{1, 3}, {4, 6}}));
    ASSERT_EQ(s.display.row_count(), 4u);
    // Enter at the end of the first line, above both folds: they move down a line.
    s.selections = Selections::one(Selection::caret(3));
    state_run(s, [](Editing& ed) { return ed.newline(); });
    EXPECT_EQ(s.folded, (std::vector<FoldRange>{{2, 4}, {5, 7}}));
    EXPECT_EQ(s.display.folds(), (std::vector<display::Fold>{{2, 4}, {5, 7}}));
    EXPECT_EQ(s.display.row_count(), 5u);
    // Typing on the first line of the second fold unfolds it.
    s.selections = Selections::one(Selection::caret(s.buffer.line_start(5)));
    state_run(s, [](Editing& ed) {
        Plan plan;
        plan.edit(ed.selections.main().head, ed.selections.main().head, "z");
        return ed.commit(std::move(plan), EditKind::Typing);
    });
    EXPECT_EQ(s.folded, (std::vector<FoldRange>{{2, 4}}));
    EXPECT_EQ(s.display.row_count(), 7u);
    // Deleting the lines of the first fold drops it.
    s.selections = Selections::one(Selection::span(s.buffer.line_start(2), s.buffer.line_start(5)));
    state_run(s, [](Editing& ed) {
        Plan plan;
        plan.edit(ed.selections.main().start(), ed.selections.main().end(), "");
        return ed.commit(std::move(plan), EditKind::Other);
    });
    EXPECT_TRUE(s.folded.empty());
    EXPECT_TRUE(s.display.folds().empty());
    EXPECT_EQ(s.display.row_count(), s.buffer.line_count());
}

TEST(EditorState, MarksAndSearchMatchesFollowEveryChange) {
    auto s = state_make("foo bar foo\nbaz foo");
    data::EditorSearch query;
    query.query = "foo";
    s.search.set_search(s.buffer, s.selections, query);
    ASSERT_EQ(s.search.matches.size(), 3u);
    data::EditorDiagnostic d;
    d.range = {{1, 4}, {1, 7}};
    d.message = "second foo";
    s.set_diagnostics(diagnostics::resolve(s.buffer, {d}));
    std::vector<data::EditorDecoration> decorations(1);
    decorations[0].range = {{0, 4}, {0, 7}};
    decorations[0].class_name = kiv_core::element::value::SharedString("bar");
    s.set_decorations(diagnostics::resolve(s.buffer, decorations), decorations);
    EXPECT_EQ(s.decoration_bound, 3u);
    // "foo " typed at the start: one more match, every mark moved by four bytes.
    s.selections = Selections::one(Selection::caret(0));
    const auto out = s.editing([](Editing& ed) {
        Plan plan;
        plan.edit(0, 0, "foo ");
        plan.follow(0, 0);
        return ed.commit(std::move(plan), EditKind::Typing);
    });
    s.changed(out.changes);
    EXPECT_EQ(s.search.matches, (std::vector<search::Range>{{0, 3}, {4, 7}, {12, 15}, {20, 23}}));
    ASSERT_EQ(s.diagnostic_marks.size(), 1u);
    EXPECT_EQ(s.diagnostic_marks[0].start, 20u);
    EXPECT_EQ(s.diagnostic_marks[0].end, 23u);
    ASSERT_EQ(s.decoration_marks.size(), 1u);
    EXPECT_EQ(s.decoration_marks[0].start, 8u);
    EXPECT_EQ(s.decoration_marks[0].end, 11u);
    EXPECT_EQ(s.selections, Selections::one(Selection::caret(4)));
}

TEST(EditorState, AChangeThatDeletesTheTextUnderAHeadClampsIt) {
    auto s = state_make("hello world");
    const auto sel = Selections::one(Selection::caret(0));
    const auto changes = s.buffer.edit({{5, 11, ""}}, sel, sel, EditKind::Other);
    s.selections = Selections{{Selection::caret(3), Selection::span(9, 11)}, 1};
    s.changed(changes);
    EXPECT_EQ(s.selections.list, (std::vector<Selection>{Selection::caret(3), Selection::caret(5)}));
    EXPECT_EQ(s.selections.primary, 1u);
}

TEST(EditorState, RelayoutRepairsFoldsPastTheEndAndResetsTheHighlighter) {
    syntax::syntaxes();
    auto s = state_make("a\n  b\n  c\n  d\ne\n  f\n  g", language::language("x.py"));
    s.fold_all(true);
    ASSERT_EQ(s.folded, (std::vector<FoldRange>{{0, 3}, {4, 6}}));
    state_pass(s);
    ASSERT_FALSE(s.highlighter->lines().empty());
    // Text shortened behind the state's back, as a wholesale replacement without a line change.
    s.buffer = std::move(*Buffer::make("a\n  b\n  c"));
    s.set_app_folds(std::vector<FoldRange>{{0, 2}});
    s.relayout();
    EXPECT_EQ(s.folded, (std::vector<FoldRange>{{0, 2}}));
    EXPECT_EQ(s.display.row_count(), 1u);
    EXPECT_EQ(s.app_folds, (std::vector<FoldRange>{{0, 2}}));
    EXPECT_TRUE(s.highlighter->lines().empty());
    EXPECT_FALSE(s.candidates.has_value());
}

TEST(EditorState, SettingTheLanguageAndHighlighting) {
    syntax::syntaxes();
    const auto& python = language::language("x.py");
    auto s = state_make("x = 1\n", python);
    state_pass(s);
    const uint64_t id = s.highlighter->id();
    // The same record and an equal grammar key change nothing: the cache stays.
    const std::string key(python.syntax);
    s.set_language(python, Syntax{Syntax::Grammar{key}});
    EXPECT_EQ(s.highlighter->id(), id);
    EXPECT_FALSE(s.highlighter->lines().empty());
    // Another language makes a new highlighter.
    const auto& js = language::language("x.js");
    s.set_language(js, Syntax{Syntax::Grammar{js.syntax}});
    EXPECT_NE(s.highlighter->id(), id);
    EXPECT_EQ(s.language, &js);
    // With highlighting off the highlighter is absent, also across language changes.
    s.set_highlighting(false);
    EXPECT_FALSE(s.highlighter.has_value());
    s.set_language(python, Syntax{Syntax::Grammar{python.syntax}});
    EXPECT_FALSE(s.highlighter.has_value());
    s.set_highlighting(true);
    ASSERT_TRUE(s.highlighter.has_value());
    EXPECT_EQ(s.highlighter->syntax(), (Syntax{Syntax::Grammar{"py"}}));
}

TEST(EditorState, RevealUnfoldsEveryRangeHidingALine) {
    auto s = state_make("a\n  b\n    c\n    d\n  e\nf");
    ASSERT_TRUE(s.set_folds({{0, 4}, {1, 3}, {2, 3}}));
    EXPECT_FALSE(s.reveal(0));  // line 0 shows
    EXPECT_TRUE(s.reveal(s.buffer.line_start(3) + 2));
    EXPECT_TRUE(s.folded.empty());
    ASSERT_TRUE(s.set_folds({{0, 4}, {1, 3}}));
    EXPECT_TRUE(s.reveal(s.buffer.line_start(4)));
    EXPECT_EQ(s.folded, (std::vector<FoldRange>{{1, 3}}));
    EXPECT_FALSE(s.reveal(s.buffer.line_start(1)));
}

TEST(EditorState, MarkedRanges) {
    const auto s = state_make("ab🇩🇪c\n\nxy");
    struct StateMarkLook {
        uint64_t start, end;
        std::pair<uint64_t, uint64_t> want;
    };
    const StateMarkLook looks[] = {
        {1, 3, {1, 3}},     // a real range stays
        {2, 2, {2, 10}},    // empty in a line: the next grapheme (a whole flag)
        {11, 11, {10, 11}}, // at a line's end: the previous one
        {12, 12, {12, 12}}, // an empty line stays empty
        {16, 16, {14, 15}}, // past the text's end: its last grapheme
        {5, 2, {2, 10}},    // inverted: widened at its start
    };
    for (const auto& look : looks) {
        EXPECT_EQ(s.marked_range(look.start, look.end), look.want) << look.start << ".." << look.end;
    }
}

TEST(EditorState, TheRestOfARow) {
    auto s = state_make("abcd efghijk\n\tx");
    s.display.set_wrap(100.0f);
    s.relayout();
    EXPECT_EQ(s.row_after(2), "cd ");
    EXPECT_EQ(s.row_after(7), "ghijk");
    EXPECT_EQ(s.row_after(13), "    x");
    EXPECT_EQ(s.row_after(99), "");
}

TEST(EditorState, EditingRunsCommandsOverTheRows) {
    auto s = state_make("abcd efghijk");
    s.display.set_wrap(100.0f);
    s.relayout();
    const uint64_t rows = s.editing([](Editing& ed) { return ed.layout->row_count(); });
    EXPECT_EQ(rows, 2u);
}

TEST(EditorState, FontCss) {
    struct StateFontLook {
        const char* family;
        float size;
        const char* want;
    };
    const StateFontLook looks[] = {
        {"monospace", 12.5f, "12.5px monospace"},
        {"monospace", 14, "14px monospace"},
        {"ui-monospace", 13, "13px ui-monospace"},
        {"Monospace", 13, "13px \"Monospace\""},
        {"Fira \"Code\"", 0.1f, "0.1px \"Fira Code\""},
        {"JetBrains Mono", 1e-3f, "0.001px \"JetBrains Mono\""},
    };
    for (const auto& look : looks) {
        const Font f{std::make_shared<const std::string>(look.family), look.size, 20};
        EXPECT_EQ(f.css(), look.want);
    }
}

}  // namespace
}  // namespace kiv_base::editor::state
