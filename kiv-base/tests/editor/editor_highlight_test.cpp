// Incremental highlighting: the token cache kept through edits, background passes merged back with
// the edits made meanwhile, the grammar engine's saved states and convergence, and guesses. The
// strong check is that after any sequence of edits and passes the cache equals a fresh parse.

#include "kiv-base/editor/display/highlight.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kiv-base/editor/language/language.h"

namespace kiv_base::editor::highlight {
namespace {

using highlighter::GrammarHighlighter;
using syntax::Token;
using syntax::TokenSpan;

Buffer highlight_buffer(std::string_view text) {
    auto made = Buffer::make(text);
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : Buffer();
}

Syntax highlight_python() { return Syntax{Syntax::Grammar{"py"}}; }

// The tokens of every line of a text parsed from its start, as a fresh highlighter would have them.
std::vector<Tokens> highlight_fresh(std::string_view key, const std::string& text) {
    const auto* grammar = syntax::find_syntax(key);
    EXPECT_NE(grammar, nullptr);
    std::vector<Tokens> out;
    if (!grammar) return out;
    syntax::Parse state = syntax::Parse::start(*grammar);
    size_t at = 0;
    while (true) {
        const size_t lf = text.find('\n', at);
        std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
        const size_t content = line.size();
        line.push_back('\n');
        out.push_back(GrammarHighlighter::parse(state, line, content));
        if (lf == std::string::npos) break;
        at = lf + 1;
    }
    return out;
}

// One background pass run to its end on this thread, merged back.
std::pair<LineRange, bool> highlight_pass(Highlighter& h, const Buffer& b, uint64_t until = UINT64_MAX) {
    Done done;
    done.engine = h.take_engine();
    done.id = h.id();
    done.target = until;
    done.complete = done.engine->highlight(EditorText{b.rope()}, until, std::chrono::hours(1), done.results);
    return h.finish(std::move(done));
}

std::vector<Change> highlight_edit(Buffer& b, uint64_t start, uint64_t end, std::string_view text) {
    const auto sel = Selections::one(Selection::caret(start));
    return b.edit({{start, end, std::string(text)}}, sel, sel, EditKind::Other);
}

// The hint the editor state gives for one change.
KeepHint highlight_hint(const Buffer& b, const Change& c, const LineChange& lc) {
    const uint64_t last = lc.line + std::max<uint64_t>(lc.new_lines, 1) - 1;
    const uint64_t A = b.line_start(lc.line), B = b.line_start(last), E = b.line_end(last);
    KeepHint hint;
    hint.start_column = c.start - A;
    hint.new_end_column = c.start + c.new_len - B;
    hint.tail_length = (E - B) > hint.new_end_column ? (E - B) - hint.new_end_column : 0;
    if (lc.old_lines == 1) hint.old_line_length = hint.tail_length + std::max(c.old_end, c.start) - A;
    return hint;
}

void highlight_apply(Highlighter& h, Buffer& b, uint64_t start, uint64_t end, std::string_view text) {
    const auto changes = highlight_edit(b, start, end, text);
    if (changes.empty()) return;
    const auto& lc = *b.last_change();
    h.edited(b, lc, changes, changes.size(), highlight_hint(b, changes.front(), lc));
}

void highlight_expect_fresh(const Highlighter& h, const Buffer& b, std::string_view key) {
    const auto want = highlight_fresh(key, b.text());
    ASSERT_EQ(h.lines().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_TRUE(h.lines()[i].has_value()) << "line " << i;
        EXPECT_EQ(h.lines()[i]->tokens, want[i]) << "line " << i;
        EXPECT_FALSE(h.lines()[i]->provisional) << "line " << i;
    }
}

std::string highlight_python_text(int functions) {
    std::string text;
    for (int i = 0; i < functions; ++i) {
        text += "def f" + std::to_string(i) + "(x):\n    return \"s" + std::to_string(i) + "\" + x  # note\n\n";
    }
    return text;
}

TEST(EditorHighlight, AFullPassEqualsAFreshParseAndCompletes) {
    syntax::syntaxes();
    auto b = highlight_buffer(highlight_python_text(20));
    auto h = Highlighter::with(highlight_python());
    ASSERT_TRUE(h.has_value());
    EXPECT_FALSE(h->complete());
    const auto [range, complete] = highlight_pass(*h, b);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(h->complete());
    EXPECT_EQ(range, (LineRange{0, b.line_count()}));
    highlight_expect_fresh(*h, b, "py");
    // The text ends in LF: its empty last line has its own empty list.
    ASSERT_TRUE(h->lines().back().has_value());
    EXPECT_TRUE(h->lines().back()->tokens.empty());
}

TEST(EditorHighlight, NoEngineForPlainTextOrUnknownKeys) {
    syntax::syntaxes();
    EXPECT_FALSE(Highlighter::with(Syntax{Syntax::None{}}).has_value());
    EXPECT_FALSE(Highlighter::with(Syntax{Syntax::Grammar{" plaintext "}}).has_value());
    EXPECT_FALSE(Highlighter::with(Syntax{Syntax::Grammar{"no-such-language"}}).has_value());
    // Every highlighter gets an id of its own.
    auto a = Highlighter::with(highlight_python());
    auto c = Highlighter::with(highlight_python());
    EXPECT_NE(a->id(), c->id());
}

TEST(EditorHighlight, TypingInALineKeepsItsTokensAroundTheCaretAsProvisional) {
    syntax::syntaxes();
    auto b = highlight_buffer("x = 1\ny = \"abc\" + z\nw = 2\n");
    auto h = *Highlighter::with(highlight_python());
    highlight_pass(h, b);
    const Tokens before = h.lines()[1]->tokens;
    ASSERT_FALSE(before.empty());
    // Type two characters inside the string, at byte 7 of line 1 ("y = \"ab|c\"").
    const uint64_t at = b.line_start(1) + 7;
    highlight_apply(h, b, at, at, "QQ");
    ASSERT_TRUE(h.lines()[1].has_value());
    const Known kept = *h.lines()[1];
    EXPECT_TRUE(kept.provisional);
    EXPECT_TRUE(kept.stale);
    // Every kept token before the caret is unchanged, every one after moved by 2, and the string
    // token that covered the caret keeps its two parts, the first stretched over the typed text.
    Tokens want;
    for (const TokenSpan& t : before) {
        if (t.end <= 7) {
            want.push_back(t);
        } else if (t.start >= 7) {
            want.push_back({t.start + 2, t.end + 2, t.token});
        } else {
            want.push_back({t.start, 9, t.token});
            want.push_back({9, t.end + 2, t.token});
        }
    }
    EXPECT_EQ(kept.tokens, want);
    EXPECT_FALSE(h.complete());
    // The next pass replaces them with real ones.
    highlight_pass(h, b);
    highlight_expect_fresh(h, b, "py");
}

TEST(EditorHighlight, KeptTokensAcrossChangesOfOneLine) {
    struct HighlightKeepLook {
        const char* name;
        Tokens line;        // tokens of line 0 before the change
        Tokens second;      // tokens of line 1 before the change
        uint64_t start, end;
        const char* text;
        std::vector<std::pair<uint64_t, Tokens>> want;  // kept lines afterwards
    };
    const Token K = Token::Keyword, S = Token::String, C = Token::Comment;
    const HighlightKeepLook looks[] = {
        // "abcd efgh\n..." typing at the end of the first token stretches it.
        {"typing at a token's end", {{0, 4, K}, {5, 9, S}}, {}, 4, 4, "xy", {{0, {{0, 6, K}, {7, 11, S}}}}},
        // Typing at a token's start when nothing ends there stretches the next token back.
        {"typing before a token", {{0, 2, K}, {5, 9, S}}, {}, 5, 5, "xy", {{0, {{0, 2, K}, {5, 11, S}}}}},
        // Deleting inside a token keeps both ends of it, side by side.
        {"deleting inside a token", {{0, 9, S}}, {}, 2, 5, "", {{0, {{0, 2, S}, {2, 6, S}}}}},
        // Joining two lines: the first line's tokens before the change, the second's after it.
        {"joining lines", {{0, 4, K}}, {{0, 3, C}, {4, 6, S}}, 9, 10, "", {{0, {{0, 4, K}, {9, 12, C}, {13, 15, S}}}}},
        // Splitting a line: before for the first line, after for the last.
        {"splitting a line", {{0, 4, K}, {5, 9, S}}, {}, 4, 5, "\n", {{0, {{0, 4, K}}}, {1, {{0, 4, S}}}}},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        auto b = highlight_buffer("abcd efgh\nijk lm\nend");
        auto h = *Highlighter::with(highlight_python());
        // Seed the cache as a pass would, with the test's tokens for lines 0 and 1.
        Done done;
        done.engine = h.take_engine();
        done.id = h.id();
        done.results = {{0, look.line}, {1, look.second}, {2, {}}};
        h.finish(std::move(done));
        highlight_apply(h, b, look.start, look.end, look.text);
        for (const auto& [line, tokens] : look.want) {
            ASSERT_TRUE(h.lines()[line].has_value()) << line;
            EXPECT_EQ(h.lines()[line]->tokens, tokens) << line;
            EXPECT_TRUE(h.lines()[line]->provisional);
        }
    }
}

TEST(EditorHighlight, APassThatFinishesAfterTwoChangesIsMappedThroughThem) {
    syntax::syntaxes();
    auto b = highlight_buffer(highlight_python_text(10));
    auto h = *Highlighter::with(highlight_python());
    // The pass runs over the text as it was; two changes come while it holds the engine.
    Done done;
    done.engine = h.take_engine();
    done.id = h.id();
    const Buffer old = b.snapshot();
    done.complete = done.engine->highlight(EditorText{old.rope()}, UINT64_MAX, std::chrono::hours(1), done.results);
    ASSERT_FALSE(h.has_engine());
    highlight_apply(h, b, b.line_start(3), b.line_start(3), "# one\n# two\n");  // inserts two lines at 3
    highlight_apply(h, b, b.line_start(10) + 2, b.line_start(10) + 2, "x");   // types in line 10
    EXPECT_EQ(h.pending().size(), 2u);
    const auto [range, complete] = h.finish(std::move(done));
    EXPECT_FALSE(complete);
    EXPECT_FALSE(h.complete());
    EXPECT_TRUE(h.pending().empty());
    EXPECT_TRUE(h.has_engine());
    // Line 3 was inside the first change and line 8 (now 10) inside the second: their results are
    // dropped; others are shifted by two lines after line 3.
    const auto fresh_old = highlight_fresh("py", old.text());
    EXPECT_FALSE(h.lines()[3].has_value() && !h.lines()[3]->provisional);
    ASSERT_TRUE(h.lines()[7].has_value());
    EXPECT_EQ(h.lines()[7]->tokens, fresh_old[5]);
    EXPECT_EQ(h.lines()[1]->tokens, fresh_old[1]);
    // The replayed engine parses on to exactly a fresh parse of the new text.
    highlight_pass(h, b);
    highlight_expect_fresh(h, b, "py");
}

TEST(EditorHighlight, AResultOfAnotherHighlighterChangesNothing) {
    syntax::syntaxes();
    auto b = highlight_buffer("x = 1\n");
    auto h = *Highlighter::with(highlight_python());
    auto other = *Highlighter::with(highlight_python());
    Done done;
    done.engine = other.take_engine();
    done.id = other.id();
    done.engine->highlight(EditorText{b.rope()}, UINT64_MAX, std::chrono::hours(1), done.results);
    const auto [range, complete] = h.finish(std::move(done));
    EXPECT_TRUE(range.empty());
    EXPECT_FALSE(complete);
    EXPECT_TRUE(h.lines().empty());
    EXPECT_TRUE(h.has_engine());
    Guessed g{{{0, {{0, 1, Token::Keyword}}}}, other.id(), true};
    EXPECT_TRUE(h.guessed(std::move(g)).empty());
    EXPECT_TRUE(h.lines().empty());
}

TEST(EditorHighlight, AnEditSendsTheEngineBackToASavedStateAndConvergenceStopsThePass) {
    syntax::syntaxes();
    auto b = highlight_buffer(highlight_python_text(400));  // 1,200 lines
    auto h = *Highlighter::with(highlight_python());
    highlight_pass(h, b);
    // Type inside line 499: the engine goes back to line 496, the nearest saved state at or before.
    const uint64_t line = 499;
    highlight_apply(h, b, b.line_start(line) + 1, b.line_start(line) + 1, "z");
    EXPECT_EQ(h.frontier(), 499u);
    auto engine = h.take_engine();
    auto* grammar = dynamic_cast<GrammarHighlighter*>(engine.get());
    ASSERT_NE(grammar, nullptr);
    EXPECT_EQ(grammar->frontier(), 496u);
    Done done;
    done.id = h.id();
    done.complete = engine->highlight(EditorText{b.rope()}, UINT64_MAX, std::chrono::hours(1), done.results);
    // The state after the edited line equals the saved one: only a few lines were parsed again.
    EXPECT_TRUE(done.complete);
    ASSERT_FALSE(done.results.empty());
    EXPECT_EQ(done.results.front().first, 496u);
    EXPECT_LT(done.results.size(), 40u);
    EXPECT_GE(done.results.size(), 5u);
    done.engine = std::move(engine);
    h.finish(std::move(done));
    highlight_expect_fresh(h, b, "py");

    // An edit that opens a string runs on until the states meet again (here: the end of the text).
    highlight_apply(h, b, b.line_start(600), b.line_start(600), "\"\"\"");
    const auto [range, complete] = highlight_pass(h, b);
    EXPECT_TRUE(complete);
    EXPECT_GE(range.end, b.line_count() - 3);  // the last lines are empty either way
    highlight_expect_fresh(h, b, "py");
}

TEST(EditorHighlight, RandomEditsAndPassesEqualAFreshParse) {
    syntax::syntaxes();
    std::mt19937 rng(1234);
    const std::vector<std::string> pieces = {"\n", "\"", "\"\"\"", "#", "def ", "x", " ", "(", ")", "\n\n", "é", "𝄞", "\r\n"};
    for (int round = 0; round < 6; ++round) {
        auto b = highlight_buffer(highlight_python_text(30));
        auto h = *Highlighter::with(highlight_python());
        highlight_pass(h, b);
        std::optional<Done> held;
        Buffer held_text;
        for (int step = 0; step < 60; ++step) {
            const uint64_t a = b.clip(rng() % (b.len() + 1));
            const uint64_t e = b.clip(std::min<uint64_t>(b.len(), a + rng() % 8));
            const std::string text = rng() % 3 == 0 ? "" : pieces[rng() % pieces.size()];
            if (rng() % 4 == 0) {
                // Several replacements in one call: no hint.
                const auto sel = Selections::one(Selection::caret(0));
                const uint64_t a2 = b.clip(std::min<uint64_t>(b.len(), e + 3));
                const auto changes = b.edit({{a, e, text}, {a2, a2, "#"}}, sel, sel, EditKind::Other);
                if (!changes.empty()) h.edited(b, *b.last_change(), changes, changes.size(), std::nullopt);
            } else {
                highlight_apply(h, b, a, e, text);
            }
            if (!held && rng() % 5 == 0) {
                // A pass starts over the text as it is now, with a small target and budget.
                held.emplace();
                held_text = b.snapshot();
                held->engine = h.take_engine();
                held->id = h.id();
                held->target = rng() % b.line_count();
                held->complete = held->engine->highlight(EditorText{held_text.rope()}, held->target,
                                                         std::chrono::hours(1), held->results);
            } else if (held && rng() % 3 == 0) {
                h.finish(std::move(*held));
                held.reset();
            }
        }
        if (held) h.finish(std::move(*held));
        highlight_pass(h, b);
        SCOPED_TRACE(round);
        highlight_expect_fresh(h, b, "py");
    }
}

TEST(EditorHighlight, ATextWithoutAFinalBreakEndsTheRecordsAtItsLastLine) {
    syntax::syntaxes();
    auto b = highlight_buffer("x = 1\ny = 'a'");
    auto h = *Highlighter::with(highlight_python());
    highlight_pass(h, b);
    ASSERT_EQ(h.lines().size(), 2u);
    highlight_expect_fresh(h, b, "py");
    auto engine = h.take_engine();
    auto* grammar = dynamic_cast<GrammarHighlighter*>(engine.get());
    EXPECT_EQ(grammar->records().size(), 2u);
    EXPECT_EQ(grammar->frontier(), 2u);
}

TEST(EditorHighlight, AnEngineThatMissedAnEditStepsBackInsteadOfFailing) {
    syntax::syntaxes();
    auto b = highlight_buffer(highlight_python_text(20));
    auto engine = GrammarHighlighter::make("py");
    EditorTokens out;
    // Half a pass over the long text, then the text shrinks without the engine being told.
    engine->highlight(EditorText{b.rope()}, 30, std::chrono::hours(1), out);
    const uint64_t frontier = engine->frontier();
    ASSERT_GT(frontier, 30u);
    auto small = highlight_buffer("x = 1\n");
    out.clear();
    engine->highlight(EditorText{small.rope()}, UINT64_MAX, std::chrono::hours(1), out);
    EXPECT_TRUE(out.empty());
    EXPECT_LE(engine->frontier(), frontier);
    EXPECT_EQ(engine->records().size(), frontier);
    // Told about the text as a whole, it parses it.
    EditorTextEdit reset;
    reset.start_line = 0;
    reset.old_line_count = 2;
    reset.new_line_count = 2;
    engine->edited(reset);
    out.clear();
    EXPECT_TRUE(engine->highlight(EditorText{small.rope()}, UINT64_MAX, std::chrono::hours(1), out));
    EXPECT_EQ(engine->frontier(), 2u);
}

TEST(EditorHighlight, GuessesFillOnlyEmptyOrProvisionalLines) {
    syntax::syntaxes();
    auto b = highlight_buffer("s = '''\nx = 1\n'''\n");
    auto h = *Highlighter::with(highlight_python());
    auto engine = h.take_engine();
    Guessed g;
    g.id = h.id();
    // From line 1, parsed from the grammar's initial state: "x = 1" is code, not string.
    g.had_grammar = engine->guess(EditorText{b.rope()}, 1, b.line_start(1), 1, g.results);
    EXPECT_TRUE(g.had_grammar);
    ASSERT_EQ(g.results.size(), 1u);
    EXPECT_EQ(g.results[0].first, 1u);
    const auto range = h.guessed(std::move(g));
    EXPECT_EQ(range, (LineRange{1, 2}));
    ASSERT_TRUE(h.lines()[1].has_value());
    EXPECT_TRUE(h.lines()[1]->provisional);
    EXPECT_FALSE(h.lines()[1]->stale);
    // A guess leaves the engine's records alone: a real pass still starts at line 0.
    EXPECT_EQ(engine->frontier(), 0u);
    Done done{{}, std::move(engine), h.id(), UINT64_MAX, false};
    done.complete = done.engine->highlight(EditorText{b.rope()}, UINT64_MAX, std::chrono::hours(1), done.results);
    h.finish(std::move(done));
    highlight_expect_fresh(h, b, "py");
    // A real line is not overwritten by a later guess.
    Guessed again{{{1, {}}}, h.id(), true};
    EXPECT_TRUE(h.guessed(std::move(again)).empty());
    // A guess from an engine without a grammar turns guessing off.
    Guessed none{{}, h.id(), false};
    h.guessed(std::move(none));
    EXPECT_FALSE(h.can_guess());
}

TEST(EditorHighlight, ResetForgetsEveryLineAndTheEngineParsesFromTheStart) {
    syntax::syntaxes();
    auto b = highlight_buffer(highlight_python_text(10));
    auto h = *Highlighter::with(highlight_python());
    highlight_pass(h, b);
    const auto sel = Selections::one(Selection::caret(0));
    auto changes = b.set_text("x = 'short'\n", sel, sel);
    ASSERT_TRUE(changes.has_value());
    h.reset(b);
    EXPECT_TRUE(h.lines().empty());
    EXPECT_EQ(h.frontier(), 0u);
    highlight_pass(h, b);
    highlight_expect_fresh(h, b, "py");
}

TEST(EditorHighlight, ReadLineAndLineStartBefore) {
    const auto b = highlight_buffer("ab\ncd\n\nlast");
    const EditorText text{b.rope()};
    std::string line = "junk";
    EXPECT_TRUE(text.read_line(0, line));
    EXPECT_EQ(line, "ab\n");
    EXPECT_TRUE(text.read_line(6, line));
    EXPECT_EQ(line, "\n");
    EXPECT_FALSE(text.read_line(7, line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(text.read_line(11, line));
    EXPECT_EQ(line, "");
    EXPECT_EQ(highlighter::line_start_before(b.rope(), 0), 0u);
    EXPECT_EQ(highlighter::line_start_before(b.rope(), 4), 3u);
    EXPECT_EQ(highlighter::line_start_before(b.rope(), 3), 3u);
    EXPECT_EQ(highlighter::line_start_before(b.rope(), 11), 7u);
}

TEST(EditorHighlight, AFlatTextReadsAsItsRope) {
    // A text read in place answers every question as its rope does: line starts on both sides of
    // each line mark, lines read from their starts and from inside, a last line without its feed.
    std::string long_text;
    for (size_t i = 0; i < 300; ++i) long_text += std::string(i % 7 == 3 ? 0 : i % 50, char('a' + i % 26)) + "\n";
    for (const std::string& text : {std::string(), std::string("\n"), std::string("one"), std::string("a\nb\n"),
                                   long_text, long_text + "tail"}) {
        const auto b = highlight_buffer(text);
        const EditorText rope{b.rope()};
        // A slice of a larger text, as a file of a joined text is read.
        const SharedText whole("head\n" + text + "more\n");
        const EditorText flat = EditorText::of(whole.slice(5, 5 + text.size()));
        EXPECT_EQ(flat.len(), rope.len());
        EXPECT_EQ(flat.line_breaks(), rope.line_breaks()) << text;
        for (uint64_t line = 0; line <= rope.line_breaks() + 2; ++line)
            EXPECT_EQ(flat.line_start(line), rope.line_start(line)) << line << " of " << text.size();
        std::string a, c;
        for (uint64_t at = 0; at <= text.size() + 1; at += 1 + at % 13)
            EXPECT_EQ(flat.read_line(at, a), rope.read_line(at, c)) << at;
        for (uint64_t at = 0; at <= text.size() + 1; at += 1 + at % 13) {
            flat.read_line(at, a);
            rope.read_line(at, c);
            EXPECT_EQ(a, c) << at;
        }
    }
}

TEST(EditorHighlight, ReadLineFollowsALineAcrossChunks) {
    // Lines shorter and much longer than a rope chunk, read from their starts and from inside.
    std::string all;
    std::vector<uint64_t> starts;
    for (const size_t length : {0u, 1u, 70u, 5000u, 0u, 40000u, 3u}) {
        starts.push_back(all.size());
        for (size_t i = 0; i < length; ++i) all.push_back(char('a' + (i * 7 + length) % 26));
        all.push_back('\n');
    }
    all += std::string(9000, 'z');
    const auto b = highlight_buffer(all);
    ASSERT_GT(b.rope().height(), 1u);
    const EditorText text{b.rope()};
    std::string line;
    for (const uint64_t start : starts) {
        for (const uint64_t from : {start, start + (all.find('\n', start) - start) / 2}) {
            const size_t lf = all.find('\n', size_t(from));
            EXPECT_TRUE(text.read_line(from, line));
            EXPECT_EQ(line, all.substr(size_t(from), lf + 1 - size_t(from))) << from;
        }
    }
    EXPECT_FALSE(text.read_line(all.size() - 9000, line));
    EXPECT_EQ(line, std::string(9000, 'z'));
}

// An engine made by a factory sees the change points; it records what it is told.
struct HighlightRecorder final : highlighter::EditorHighlighter {
    std::vector<EditorTextEdit>* seen;
    explicit HighlightRecorder(std::vector<EditorTextEdit>* s) : seen(s) {}
    void edited(const EditorTextEdit& e) override { seen->push_back(e); }
    bool highlight(const EditorText&, uint64_t, std::chrono::nanoseconds, EditorTokens&) override { return true; }
    uint64_t frontier() const override { return 0; }
    bool guess(const EditorText&, uint64_t, uint64_t, uint64_t, EditorTokens&) override { return true; }
};

TEST(EditorHighlight, AFactoryEngineIsToldThePointsOfEachChange) {
    std::vector<EditorTextEdit> seen;
    auto factory = std::make_shared<const language::HighlighterFactory>(
        [&seen] { return std::make_unique<HighlightRecorder>(&seen); });
    auto h = *Highlighter::with(Syntax{Syntax::Factory{factory}});
    auto b = highlight_buffer("abc\ndef\nghi");
    h.reset(b);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].new_end_point, (highlighter::Point{2, 3}));
    EXPECT_EQ(h.snapshot_lines(), 3u);
    // Replace "c\nd" (bytes 2..5) by "XY": rows 0..1 become row 0.
    highlight_apply(h, b, 2, 5, "XY");
    ASSERT_EQ(seen.size(), 2u);
    const auto& e = seen[1];
    EXPECT_EQ(e.start_byte, 2u);
    EXPECT_EQ(e.old_end_byte, 5u);
    EXPECT_EQ(e.new_end_byte, 4u);
    EXPECT_EQ(e.start_point, (highlighter::Point{0, 2}));
    EXPECT_EQ(e.old_end_point, (highlighter::Point{1, 1}));
    EXPECT_EQ(e.new_end_point, (highlighter::Point{0, 4}));
    EXPECT_EQ(h.snapshot_lines(), 2u);
}

}  // namespace
}  // namespace kiv_base::editor::highlight
