// The overlay geometry the editor draws from its state: active rows, selection and match
// rectangles, matching brackets, caret points, indent guides and white-space glyphs.

#include "kiv-base/editor/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base::editor::state {
namespace {

using rows::Rect;

// Every character 10 points wide, rows 20 points high.
State rows_state(std::string_view text, std::optional<float> wrap = std::nullopt) {
    auto measure = std::make_shared<const std::function<float(std::string_view)>>([](std::string_view t) {
        float n = 0;
        for (const unsigned char ch : t) n += (ch & 0xC0) != 0x80 ? 1 : 0;
        return 10 * n;
    });
    auto made = State::make(text, language::language("x.js"), EditOptions{}, Font{nullptr, 14, 20}, measure);
    EXPECT_TRUE(made.has_value());
    State s = std::move(*made);
    if (wrap) {
        s.display.set_wrap(wrap);
        s.relayout();
    }
    return s;
}

TEST(EditorRows, ASelectionOverThreeLinesGivesThreeRectangles) {
    auto s = rows_state("l0\nl1\nl2\nline three\nline four\nline five\nl6");
    const uint64_t from = s.buffer.line_start(3) + 5;
    const uint64_t to = s.buffer.line_start(5) + 4;
    s.selections = Selections::one(Selection::span(from, to));
    EXPECT_EQ(s.selection_rects(0, 10), (std::vector<Rect>{
                                            {50, 60, 50 + 10, 20},  // "three" and one space past the end
                                            {0, 80, 90 + 10, 20},   // the whole of "line four" and a space
                                            {0, 100, 40, 20},       // up to the selection's end
                                        }));
    // Only the rows of the window are drawn.
    EXPECT_EQ(s.selection_rects(4, 5), (std::vector<Rect>{{0, 80, 100, 20}}));
    // An empty range draws nothing unless extended.
    EXPECT_TRUE(s.range_rects(from, from, 0, 10, false).empty());
}

TEST(EditorRows, ActiveRowsAreEveryRowOfACaretsLine) {
    auto s = rows_state("abcd efghijk\nsecond", 100.0f);
    ASSERT_EQ(s.display.row_count(), 3u);
    s.selections = Selections{{Selection::caret(2), Selection::span(13, 15)}, 0};
    EXPECT_EQ(s.active_rows(0, 3), (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(s.active_rows(1, 3), (std::vector<uint64_t>{1}));
    // Carets at wrap points and beyond the window.
    s.selections = Selections{{Selection::caret(5), Selection::caret(19)}, 1};
    EXPECT_EQ(s.caret_points(0, 3), (std::vector<rows::Point>{{0, 20}, {60, 40}}));
    EXPECT_EQ(s.caret_points(0, 2), (std::vector<rows::Point>{{0, 20}}));
}

TEST(EditorRows, TheCurrentMatchIsThePrimarySelections) {
    auto s = rows_state("ab ab ab\nab");
    s.selections = Selections::one(Selection::span(8, 6));
    data::EditorSearch query;
    query.query = "ab";
    s.search.set_search(s.buffer, s.selections, query);
    ASSERT_EQ(s.search.matches, (std::vector<search::Range>{{0, 2}, {3, 5}, {6, 8}, {9, 11}}));
    const auto rects = s.match_rects(0, 2);
    ASSERT_EQ(rects.size(), 4u);
    for (size_t i = 0; i < rects.size(); ++i) EXPECT_EQ(rects[i].second, i == 2) << i;
    EXPECT_EQ(rects[2].first, (Rect{60, 0, 20, 20}));
    // A window of the second row only holds the last match.
    const auto second = s.match_rects(1, 2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].first, (Rect{0, 20, 20, 20}));
}

TEST(EditorRows, MatchingBracketsAroundACaret) {
    auto s = rows_state("f(a[1]);");
    s.selections = Selections::one(Selection::caret(1));
    EXPECT_EQ(s.bracket_rects(0, 1), (std::vector<Rect>{{10, 0, 10, 20}, {60, 0, 10, 20}}));
    s.selections = Selections::one(Selection::span(1, 2));
    EXPECT_TRUE(s.bracket_rects(0, 1).empty());
}

TEST(EditorRows, IndentGuidesCloseInnermostFirst) {
    // Indented 0, 4, 8, blank, 4 and 0 columns at tab size 4.
    auto s = rows_state("a\n    b\n        c\n\n    d\ne");
    const auto guides = s.indent_guides(0, 6);
    EXPECT_EQ(guides, (std::vector<rows::Guide>{{40, 2, 3}, {0, 1, 5}}));
    // Guides still open at the window's end come last, outermost first.
    EXPECT_EQ(s.indent_guides(1, 3), (std::vector<rows::Guide>{{0, 1, 3}, {40, 2, 3}}));
    // A tab counts to the next stop.
    auto tabs = rows_state("a\n\tb\nc");
    EXPECT_EQ(tabs.indent_guides(0, 3), (std::vector<rows::Guide>{{0, 1, 2}}));
}

TEST(EditorRows, WhitespaceGlyphs) {
    auto s = rows_state("a\t b  c\n");
    const auto marks = s.whitespace_marks(0, 5);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0], (rows::Glyphs{{10, 0, 30, 20}, "\u2192"}));
    EXPECT_EQ(marks[1], (rows::Glyphs{{40, 0, 10, 20}, "\u00b7"}));
    EXPECT_EQ(marks[2], (rows::Glyphs{{60, 0, 20, 20}, "\u00b7\u00b7"}));
}

data::EditorRange rows_range(uint32_t l0, uint32_t c0, uint32_t l1, uint32_t c1) { return {{l0, c0}, {l1, c1}}; }

data::EditorDiagnostic rows_diagnostic(data::EditorRange range, data::EditorDiagnosticSeverity severity,
                                       std::vector<data::EditorDiagnosticTag> tags = {}) {
    data::EditorDiagnostic d;
    d.range = range;
    d.severity = severity;
    d.message = "m";
    d.tags = std::move(tags);
    return d;
}

std::vector<std::string> rows_texts(const rows::RowContent& c) {
    std::vector<std::string> out;
    for (const auto& span : c.spans) out.push_back(span.text);
    return out;
}

TEST(EditorRows, ARowWithoutStylesIsOneSpanAndAnEmptyRowNone) {
    auto s = rows_state("plain\ttext\n\nmore");
    s.set_highlighting(false);
    const auto content = s.row_content(0);
    ASSERT_EQ(content.spans.size(), 1u);
    EXPECT_EQ(content.spans[0], (rows::Span{"plain   text", {}, false, false, std::nullopt, std::nullopt}));
    EXPECT_TRUE(s.row_content(1).spans.empty());
    EXPECT_EQ(s.row_content(9), rows::RowContent{});
}

TEST(EditorRows, DecorationTokensOverrideSyntaxTokensWhereTheyCover) {
    syntax::syntaxes();
    auto s = rows_state("let x = 'str';");
    // A pass over the text, as the background highlighting brings it.
    highlight::Done done;
    done.engine = s.highlighter->take_engine();
    done.id = s.highlighter->id();
    done.complete = done.engine->highlight(highlight::EditorText{s.buffer.rope()}, 99, std::chrono::hours(1), done.results);
    s.highlighter->finish(std::move(done));
    std::vector<data::EditorDecoration> decorations(3);
    decorations[0].range = rows_range(0, 8, 0, 11);  // 'st
    decorations[0].token = data::EditorToken::Number;
    decorations[1].range = rows_range(0, 9, 0, 10);  // s, later in mark order
    decorations[1].token = data::EditorToken::Comment;
    decorations[2].range = rows_range(0, 0, 0, 3);   // "let" with a class only
    decorations[2].class_name = kiv_core::element::value::SharedString("kw");
    s.set_decorations(diagnostics::resolve(s.buffer, decorations), decorations);
    const auto content = s.row_content(0);
    std::vector<std::pair<std::string, std::optional<syntax::Token>>> got;
    for (const auto& span : content.spans) got.emplace_back(span.text, span.token);
    // Outside the decorations the highlighter's tokens stay.
    const auto& line = *s.highlighter->lines()[0];
    ASSERT_FALSE(line.tokens.empty());
    EXPECT_EQ(line.tokens.front().start, 0u);
    EXPECT_EQ(got.front(), (std::pair<std::string, std::optional<syntax::Token>>{"let", line.tokens.front().token}));
    EXPECT_EQ(content.spans.front().decorations, (std::vector<uint64_t>{2}));
    const auto find = [&](const std::string& text) {
        for (const auto& [t, token] : got) {
            if (t == text) return token;
        }
        ADD_FAILURE() << "no span " << text;
        return std::optional<syntax::Token>{};
    };
    EXPECT_EQ(find("'"), syntax::Token(syntax::Token::Constant));  // EditorToken Number is token 3
    EXPECT_EQ(find("s"), syntax::Token(syntax::Token::Comment));
    EXPECT_EQ(find("t"), syntax::Token(syntax::Token::Constant));
    EXPECT_EQ(find("r'"), syntax::Token(syntax::Token::String));
}

// The tokens a row's runs are cut at, which the view compares to tell whether a landed highlight
// slice changed the row: those of the row's own line reaching into the drawn stretch, offsets
// within the line.
TEST(EditorRows, RowTokensAreTheLineTokensReachingIntoTheDrawnStretch) {
    syntax::syntaxes();
    // Rows of 10 characters: the second line wraps into three rows.
    auto s = rows_state("x\nlet alpha = 'beta'; // gamma", 100.0f);
    highlight::Done done;
    done.engine = s.highlighter->take_engine();
    done.id = s.highlighter->id();
    done.complete = done.engine->highlight(highlight::EditorText{s.buffer.rope()}, 99, std::chrono::hours(1), done.results);
    s.highlighter->finish(std::move(done));
    ASSERT_TRUE(s.highlighter->lines()[1].has_value());
    const syntax::TokenSpans& line = s.highlighter->lines()[1]->tokens;
    ASSERT_GE(line.size(), 3u);
    ASSERT_GE(s.display.row_count(), 4u);
    // The tokens of line 1 overlapping bytes a..b of the line.
    const auto reaching = [&](uint64_t a, uint64_t b) {
        syntax::TokenSpans out;
        for (const auto& t : line)
            if (t.start < b && t.end > a) out.push_back(t);
        return out;
    };
    const uint64_t s1 = s.buffer.line_start(1);
    struct Case {
        const char* what;
        uint64_t row;
        uint64_t from;
        uint64_t to;
        syntax::TokenSpans want;
    };
    std::vector<Case> cases;
    for (uint64_t r = 1; r < s.display.row_count(); ++r) {
        const display::Row row = s.display.row(r);
        ASSERT_EQ(row.line, 1u);
        cases.push_back({"a whole row of the wrapped line", r, 0, UINT64_MAX, reaching(row.start - s1, row.end - s1)});
    }
    const display::Row first = s.display.row(1);
    cases.push_back({"a stretch of a row", 1, first.start + 4, first.start + 9, reaching(4, 9)});
    cases.push_back({"a stretch clamped into its row", 1, 0, first.start + 3, reaching(0, 3)});
    cases.push_back({"a row past the last", 99, 0, UINT64_MAX, {}});
    for (const Case& c : cases) EXPECT_EQ(s.row_tokens(c.row, c.from, c.to), c.want) << c.what << " (row " << c.row << ")";
    // The rows of the wrapped line cut the line's tokens between them: no row has them all.
    EXPECT_NE(s.row_tokens(1, 0, UINT64_MAX), line);
    // Every token the row's runs carry is one of the row's tokens.
    for (uint64_t r = 1; r < s.display.row_count(); ++r) {
        const auto tokens = s.row_tokens(r, 0, UINT64_MAX);
        for (const auto& span : s.row_content(r).spans) {
            if (!span.token) continue;
            EXPECT_TRUE(std::any_of(tokens.begin(), tokens.end(), [&](const syntax::TokenSpan& t) { return t.token == *span.token; }))
                << "row " << r << " run '" << span.text << "'";
        }
    }
    // Without highlighting no row has tokens.
    s.set_highlighting(false);
    EXPECT_TRUE(s.row_tokens(1, 0, UINT64_MAX).empty());
}

TEST(EditorRows, DiagnosticsTagSpansAndGutterRows) {
    auto s = rows_state("top\nabcdef\n\nxyz", 100.0f);
    s.set_highlighting(false);
    using Sev = data::EditorDiagnosticSeverity;
    using Tag = data::EditorDiagnosticTag;
    const std::vector<data::EditorDiagnostic> items = {
        rows_diagnostic(rows_range(1, 0, 1, 4), Sev::Warning),
        rows_diagnostic(rows_range(1, 2, 1, 3), Sev::Error),
        rows_diagnostic(rows_range(1, 4, 1, 5), Sev::Hint, {Tag::Deprecated}),
        rows_diagnostic(rows_range(1, 6, 1, 6), Sev::Info),  // empty, at the line's end
        rows_diagnostic(rows_range(2, 0, 2, 0), Sev::Error), // empty, on an empty line
    };
    s.set_diagnostics(diagnostics::resolve(s.buffer, items));
    const auto content = s.row_content(1);
    EXPECT_EQ(rows_texts(content), (std::vector<std::string>{"ab", "c", "d", "e", "f"}));
    EXPECT_EQ(content.spans[0].severity, Sev::Warning);
    EXPECT_EQ(content.spans[1].severity, Sev::Error);  // the more severe one wins
    EXPECT_EQ(content.spans[2].severity, Sev::Warning);
    EXPECT_TRUE(content.spans[3].deprecated);  // a tagged hint: the flag, no severity
    EXPECT_EQ(content.spans[3].severity, std::nullopt);
    EXPECT_EQ(content.spans[4].severity, Sev::Info);  // the empty range takes the grapheme before it
    EXPECT_TRUE(s.row_content(2).spans.empty());
    EXPECT_EQ(s.diagnostic_rects(0, 4), (std::vector<std::pair<Rect, Sev>>{{{0, 40, 10, 20}, Sev::Error}}));
    // Gutter rows carry the line's most severe diagnostic.
    EXPECT_EQ(s.gutter_row(1).severity, Sev::Error);
    EXPECT_EQ(s.gutter_row(3).severity, std::nullopt);
    // Marks follow edits: two lines inserted above move them down.
    s.selections = Selections::one(Selection::caret(0));
    const auto out = s.editing([](Editing& ed) {
        Plan plan;
        plan.edit(0, 0, "\n\n");
        plan.follow(0, 0);
        return ed.commit(std::move(plan), EditKind::Other);
    });
    s.changed(out.changes);
    EXPECT_EQ(s.gutter_row(1).severity, std::nullopt);
    EXPECT_EQ(s.gutter_row(3).severity, Sev::Error);
    EXPECT_EQ(rows_texts(s.row_content(3)), (std::vector<std::string>{"ab", "c", "d", "e", "f"}));
}

TEST(EditorRows, GutterRowsOfWrappedAndFoldedLines) {
    auto s = rows_state("abcd efghijk\nx\n  y\n  z\nw", 100.0f);
    s.selections = Selections::one(Selection::caret(6));
    EXPECT_EQ(s.gutter_row(0), (rows::GutterRow{1, true, rows::FoldMarker::Absent, std::nullopt}));
    // A continuation row has no number and no marker, even with the caret on its line.
    EXPECT_EQ(s.gutter_row(1), rows::GutterRow{});
    EXPECT_EQ(s.gutter_row(2), (rows::GutterRow{2, false, rows::FoldMarker::Expanded, std::nullopt}));
    ASSERT_TRUE(s.set_fold(2, FoldMode::Fold));
    EXPECT_EQ(s.gutter_row(2).fold, rows::FoldMarker::Collapsed);
    EXPECT_TRUE(s.row_content(2).folded);
    EXPECT_FALSE(s.row_content(0).folded);
    EXPECT_EQ(s.gutter_row(3).number, 5u);
}

TEST(EditorRows, GutterAndRulerMarksOfDecorations) {
    auto s = rows_state("abcd efghijk\nx\ny", 100.0f);
    std::vector<data::EditorDecoration> decorations(3);
    decorations[0].range = rows_range(0, 0, 0, 2);  // before, at the start of the wrapped line
    decorations[0].gutter = data::EditorGutterMark{data::EditorGutterPlacement::Before, std::nullopt, std::nullopt};
    decorations[1].range = rows_range(0, 3, 0, 3);  // before, in the middle of it
    decorations[1].gutter = data::EditorGutterMark{data::EditorGutterPlacement::Before, std::nullopt, std::nullopt};
    decorations[2].range = rows_range(0, 5, 2, 0);  // lines 0 and 1: the end is line 2's first byte
    decorations[2].gutter = data::EditorGutterMark{data::EditorGutterPlacement::Lines, std::nullopt, std::nullopt};
    decorations[2].overview_ruler = data::EditorOverviewRulerMark{};
    s.set_decorations(diagnostics::resolve(s.buffer, decorations), decorations);
    using P = rows::GutterPlace;
    EXPECT_EQ(s.gutter_marks(0), (std::vector<rows::GutterMark>{{0, P::Top}, {2, P::Row}}));
    EXPECT_EQ(s.gutter_marks(1), (std::vector<rows::GutterMark>{{1, P::Bottom}, {2, P::Row}}));
    EXPECT_EQ(s.gutter_marks(2), (std::vector<rows::GutterMark>{{2, P::Row}}));
    EXPECT_TRUE(s.gutter_marks(3).empty());
    EXPECT_EQ(s.overview_ruler_marks(), (std::vector<rows::RulerMark>{{{0, 3}, 2}}));
}

TEST(EditorRows, ScriptSelections) {
    auto s = rows_state("one\ntwo\nthree");
    s.set_editor_selections({});
    EXPECT_EQ(s.selections, Selections::one(Selection::caret(0)));
    s.set_editor_selections({{{0, 1}, {0, 2}}, {{1, 0}, {1, 0}}, {{2, 9}, {2, 1}}});
    EXPECT_EQ(s.selections.primary, 2u);
    EXPECT_EQ(s.selections.main(), Selection::span(s.buffer.len(), 9));
    EXPECT_EQ(s.editor_selections()[2], (data::EditorSelection{{2, 5}, {2, 1}}));
    // At most 100,000 are kept: the first.
    std::vector<data::EditorSelection> many(1'000'000, data::EditorSelection{{0, 0}, {0, 0}});
    for (uint32_t i = 0; i < many.size(); ++i) many[i] = {{0, i % 4}, {0, i % 4}};
    s.set_editor_selections(many);
    EXPECT_EQ(s.selections.list.size(), 4u);
}

}  // namespace
}  // namespace kiv_base::editor::state
