// The code highlighter's pieces that need no engine: the text runs built from spans, the jobs and the
// cache (hits, resuming from a cached prefix, retirement of what a longer text supersedes, least
// recently used eviction, cost rates and the 2 ms rule), the size limit past which code stays plain,
// the blocks the highlighter declines, and a growing block that copies the runs of the lines it
// showed.

#include "kiv-base/text_view/highlight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-grammar/grammar.h"

namespace kiv_base::text_view::highlight {
namespace {

const Syntax& highlight_js() {
    const Syntax* found = syntax::find_syntax("js");
    EXPECT_NE(found, nullptr);
    return *found;
}

// One run as "text" (plain) or "text@token" (the token whose style the run carries).
std::string highlight_run_of(const kiv_core::element::builder::ElNode& run) {
    std::string out = run.text ? std::string(run.text->view()) : "<no text>";
    if (run.style.entries.items().empty()) return out;
    for (int t = Token::Comment; t <= Token::Italic; ++t) {
        if (Token::style(Token(Token::Value(t))).entries == run.style.entries) return out + "@" + std::to_string(t);
    }
    return out + "@?";
}

std::vector<std::string> highlight_runs(const Elements& elements) {
    std::vector<std::string> out;
    for (const auto& e : elements) out.push_back(highlight_run_of(e));
    return out;
}

std::string highlight_at(Token::Value t) { return "@" + std::to_string(int(t)); }

TEST(HighlightSpans, RunsCoverTheCodeWithPlainGapsAndStyledSpans) {
    const std::string kw = highlight_at(Token::Keyword);
    const std::string str = highlight_at(Token::String);
    struct Look {
        std::string code;
        Spans spans;
        std::vector<std::string> runs;
    };
    const std::vector<Look> looks = {
        {"", {}, {}},
        {"plain", {}, {"plain"}},
        {"let x", {{0, 3, Token::Keyword}}, {"let" + kw, " x"}},
        {"x let", {{2, 5, Token::Keyword}}, {"x ", "let" + kw}},
        {"'a''b'", {{0, 3, Token::String}, {3, 6, Token::String}}, {"'a'" + str, "'b'" + str}},
        {"a 'b' c", {{2, 5, Token::String}}, {"a ", "'b'" + str, " c"}},
        {"let 'b'", {{0, 3, Token::Keyword}, {4, 7, Token::String}}, {"let" + kw, " ", "'b'" + str}},
        // A span beyond the code (spans of another text) is cut at its end.
        {"let", {{0, 9, Token::Keyword}}, {"let" + kw}},
    };
    for (const auto& look : looks) {
        EXPECT_EQ(highlight_runs(spans(look.code, look.spans)), look.runs) << look.code;
    }
}

TEST(HighlightJob, AFreshRunFindsTokensAndCheckpointsTheLastLine) {
    struct Look {
        std::string code;
        std::optional<size_t> checkpoint;
    };
    const std::vector<Look> looks = {
        {"", std::nullopt},
        {"let a = 1;", 0},
        {"let a = 1;\nlet b = 2;", 11},
        // A line feed at the end: the checkpoint is at the last line that has text.
        {"let a = 1;\nlet b = 2;\n", 11},
        {"\n\n", 1},
    };
    Cache cache;
    for (const auto& look : looks) {
        Job job = cache.job(highlight_js(), look.code);
        EXPECT_EQ(job.start, 0u);
        EXPECT_TRUE(job.spans.empty());
        job.run();
        ASSERT_EQ(job.checkpoint.has_value(), look.checkpoint.has_value()) << look.code;
        if (look.checkpoint) {
            EXPECT_EQ(job.checkpoint->offset, *look.checkpoint) << look.code;
        }
        for (size_t i = 0; i < job.spans.size(); ++i) {
            EXPECT_LT(job.spans[i].start, job.spans[i].end);
            if (i > 0) {
                EXPECT_LE(job.spans[i - 1].end, job.spans[i].start);
            }
        }
    }
    Job job = cache.job(highlight_js(), "let a = 'x';");
    job.run();
    // The operator settles to no token: it stays in the plain gap.
    const std::vector<std::string> expected = {"let" + highlight_at(Token::Keyword), " a = ",
                                               "'x'" + highlight_at(Token::String), ";"};
    EXPECT_EQ(highlight_runs(spans(job.code, job.spans)), expected);
}

TEST(HighlightCache, AFinishedTextIsAHitAndOnlyForItsGrammarAndExactCode) {
    Cache cache;
    const std::string code = "const answer = 42;\n";
    EXPECT_FALSE(cache.get(highlight_js(), code));
    Job job = cache.job(highlight_js(), code);
    job.run();
    const Spans found = job.spans;
    cache.finish(std::move(job));
    const auto hit = cache.get(highlight_js(), code);
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, found);
    EXPECT_FALSE(cache.get(highlight_js(), "const answer = 42;"));
    EXPECT_FALSE(cache.get(*syntax::find_syntax("py"), code));
}

TEST(HighlightCache, AGrownTextResumesAtTheOldLastLineAndRetiresTheOldEntry) {
    Cache cache;
    // The block comment runs over the checkpoint: the reused span is cut there.
    const std::string first = "let a = 1;\n/* open\nstill";
    Job job = cache.job(highlight_js(), first);
    job.run();
    cache.finish(std::move(job));
    const std::string grown = first + " comment */\nlet b = 'two';\n";
    Job resumed = cache.job(highlight_js(), grown);
    EXPECT_EQ(resumed.start, first.rfind('\n') + 1);
    ASSERT_FALSE(resumed.spans.empty());
    EXPECT_EQ(resumed.spans.back().end, resumed.start);
    EXPECT_EQ(resumed.spans.back().token, Token::Comment);
    resumed.run();
    Job fresh = Cache().job(highlight_js(), grown);
    fresh.run();
    EXPECT_EQ(resumed.spans, fresh.spans) << "resuming gives what a whole parse gives";
    cache.finish(std::move(resumed));
    ASSERT_EQ(cache.entries().size(), 1u);
    EXPECT_EQ(cache.entries()[0].code, grown);
}

TEST(HighlightCache, ResumingAtAnyLineGivesWhatAWholeParseGives) {
    struct Look {
        std::string language;
        std::string code;
    };
    // Constructs that carry state from line to line, cut before every line and inside lines.
    const std::vector<Look> looks = {
        {"js", "/* a\n * block\n */ let x = `tem\nplate ${1 +\n2}`;\n// end\n"},
        {"js", "const s = 'one';\n\n\nfunction f(a,\n  b) { return a /* c */ + b; }"},
        {"rust", "let r = r#\"raw\nstring\"#;\n/* nested /* comment */\nstill */ fn g() {}\n"},
        {"py", "def f():\n    \"\"\"doc\n    string\"\"\"\n    return 1\n"},
        {"md", "# Title\n\n```js\nlet a = 1;\n```\n\n*emphasis*\n"},
    };
    for (const auto& look : looks) {
        const Syntax& grammar = *syntax::find_syntax(look.language);
        Job fresh = Cache().job(grammar, look.code);
        fresh.run();
        for (size_t cut = 1; cut < look.code.size(); ++cut) {
            Cache cache;
            Job first = cache.job(grammar, look.code.substr(0, cut));
            first.run();
            cache.finish(std::move(first));
            Job resumed = cache.job(grammar, look.code);
            resumed.run();
            EXPECT_EQ(resumed.spans, fresh.spans) << look.language << " cut at " << cut;
        }
    }
}

TEST(HighlightCache, TheLongestCheckpointedPrefixWinsAndOthersStay) {
    Cache cache;
    for (const std::string code : {"a;\nb;\nX", "a;\nb;\nc;\nY", "a;\nZ"}) {
        Job job = cache.job(highlight_js(), code);
        job.run();
        cache.finish(std::move(job));
    }
    EXPECT_EQ(cache.entries().size(), 3u);
    EXPECT_EQ(cache.job(highlight_js(), "a;\nb;\nc;\nd;\n").start, 9u);
    EXPECT_EQ(cache.job(highlight_js(), "a;\nb;\nQ").start, 6u);
    EXPECT_EQ(cache.job(highlight_js(), "a;").start, 0u);
    EXPECT_EQ(cache.job(*syntax::find_syntax("py"), "a;\nb;\nc;\nd;\n").start, 0u) << "another grammar";
}

TEST(HighlightCache, AStreamedBlockKeepsOneEntryForItsLatestText) {
    Cache cache;
    std::string code;
    while (code.size() < 10'000) code += "let value" + std::to_string(code.size()) + " = 'text';\n";
    Job job = cache.job(highlight_js(), code);
    job.run();
    cache.finish(std::move(job));
    // Another grammar's entry with the same code is not the streamed block's.
    Job other = cache.job(*syntax::find_syntax("py"), code);
    other.run();
    cache.finish(std::move(other));
    while (code.size() < 12'000) {
        code += "x = 1;\n";
        Job grown = cache.job(highlight_js(), code);
        EXPECT_GT(grown.start, 0u);
        grown.run();
        cache.finish(std::move(grown));
    }
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].grammar, "Python");
    EXPECT_EQ(cache.entries()[1].code, code);
}

TEST(HighlightCache, SixtyFourTextsAreKeptAndTheLeastRecentlyUsedGoes) {
    Cache cache;
    auto text = [](int i) { return "x" + std::to_string(i) + " = " + std::to_string(i) + ";"; };
    for (int i = 0; i < 64; ++i) {
        Job job = cache.job(highlight_js(), text(i));
        job.run();
        cache.finish(std::move(job));
    }
    ASSERT_EQ(cache.entries().size(), 64u);
    ASSERT_TRUE(cache.get(highlight_js(), text(0))) << "a hit counts as a use";
    Job job = cache.job(highlight_js(), text(64));
    job.run();
    cache.finish(std::move(job));
    EXPECT_EQ(cache.entries().size(), 64u);
    EXPECT_TRUE(cache.get(highlight_js(), text(0)));
    EXPECT_FALSE(cache.get(highlight_js(), text(1))) << "the least recently used";
    EXPECT_TRUE(cache.get(highlight_js(), text(2)));
    EXPECT_TRUE(cache.get(highlight_js(), text(64)));
}

TEST(HighlightCache, RunsOverMoreThan255BytesTimeTheGrammarAndTheLatestCounts) {
    struct Look {
        size_t bytes;
        double elapsed;
        std::optional<double> rate;
    };
    // One cache through the table: each row's run is timed after the rows before it.
    const std::vector<Look> looks = {
        {200, 1'000, std::nullopt},
        {255, 1'000, std::nullopt},
        {256, 2'560, 10.0},
        {1'000, 3'000, 3.0},
        {100, 1'000'000, 3.0},
    };
    Cache cache;
    for (const auto& look : looks) {
        Job job = cache.job(highlight_js(), std::string(look.bytes - 1, 'a') + std::to_string(look.bytes % 10));
        job.run();
        job.elapsed = look.elapsed;
        cache.finish(std::move(job));
        EXPECT_EQ(cache.rate("JavaScript"), look.rate) << look.bytes;
    }
    EXPECT_EQ(cache.rate("Python"), std::nullopt);
}

TEST(HighlightCache, AJobRunsAtOnceOnlyWithARateAndAtMostTwoMilliseconds) {
    struct Look {
        std::optional<double> rate;
        size_t bytes;
        bool at_once;
    };
    const std::vector<Look> looks = {
        {std::nullopt, 10, false},
        {1'000.0, 2'000, true},  // exactly 2,000,000 nanoseconds
        {1'000.0, 2'001, false},
        {0.5, 4'000'000, true},
        {20'000.0, 100, true},
        {20'000.0, 101, false},
    };
    for (const auto& look : looks) {
        Cache cache;
        if (look.rate) {
            Job timed = cache.job(highlight_js(), std::string(1'000, ' '));
            timed.elapsed = *look.rate * 1'000;
            cache.finish(std::move(timed));
        }
        const Job job = cache.job(highlight_js(), std::string(look.bytes, 'a'));
        EXPECT_EQ(cache.at_once(job), look.at_once) << look.bytes;
    }
    // What counts is what is left to parse after the resumed prefix.
    Cache cache;
    std::string code = std::string(3'000, ' ') + "\nlast";
    Job first = cache.job(highlight_js(), code);
    first.run();
    first.elapsed = 1'000.0 * double(code.size());
    cache.finish(std::move(first));
    EXPECT_TRUE(cache.at_once(cache.job(highlight_js(), code + " line grows\n")));
}

TEST(HighlightLimit, CodeOverOneMebibyteStaysPlainAndUncached) {
    const std::string over(MAX_CODE_BYTES + 1, 'a');
    const std::string at(MAX_CODE_BYTES, 'a');
    EXPECT_FALSE(built_in("js", over)) << "declined before any signal or task is made";
    EXPECT_TRUE(tokens("js", over).empty());
    EXPECT_FALSE(cache()->get(highlight_js(), over));
    // The cache refuses to keep such a text whoever finishes it; one at the limit is kept.
    Cache local;
    local.finish(local.job(highlight_js(), over));
    EXPECT_TRUE(local.entries().empty());
    local.finish(local.job(highlight_js(), at));
    EXPECT_EQ(local.entries().size(), 1u);
}

TEST(HighlightBuiltIn, PlainLanguagesAndLanguagesWithoutGrammarAreDeclined) {
    syntax::syntaxes();  // loaded: a language without a grammar is then known to have none
    const std::vector<std::optional<std::string>> declined = {
        std::nullopt, "", "   ", "Text", "  plaintext ", "TXT", "Plain", "no-such-language",
    };
    for (const auto& language : declined) {
        EXPECT_FALSE(built_in(CodeBlock{.language = language, .code = "let a = 1;"})) << language.value_or("<none>");
    }
}

TEST(HighlightBuiltIn, AHighlightedTextShownAgainGivesItsRunsAtOnce) {
    const std::string code = "function shownAgain() { return 'again'; }\n";
    const Spans found = tokens(" javascript ", code);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(tokens("js", code), found) << "a hit";
    const auto shown = built_in(CodeBlock{.language = " javascript ", .code = code});
    ASSERT_TRUE(shown);
    EXPECT_EQ(highlight_runs(*shown), highlight_runs(spans(code, found)));
}

// The process-wide cache with a cost of 1 ns a byte for the language's grammar: `built_in` then
// parses every text of it at once.
void highlight_cheap(const std::string& language) {
    auto locked = cache();
    Job timed = locked->job(*syntax::find_syntax(language), std::string(1'000, ' ') + "// timed " + language);
    timed.run();
    timed.elapsed = double(timed.code.size());
    locked->finish(std::move(timed));
}

// The runs of a first showing: a whole parse of the code, nothing cached before.
std::vector<std::string> highlight_fresh_runs(const std::string& language, const std::string& code) {
    Job fresh = Cache().job(*syntax::find_syntax(language), code);
    fresh.run();
    return highlight_runs(spans(code, fresh.spans));
}

std::vector<std::string> highlight_shown_runs(const std::string& language, const std::string& code) {
    const auto shown = built_in(language, code);
    EXPECT_TRUE(shown) << language;
    EXPECT_FALSE(shown && shown->size() == 1 && !shown->front().text) << "deferred: " << language;
    return shown ? highlight_runs(*shown) : std::vector<std::string>{};
}

TEST(HighlightGrowing, AGrowingBlockShowsWhatAFreshHighlightShowsAtEveryStep) {
    struct Look {
        std::string language;
        std::string code;
        // Bytes added a step; 0 adds a line at a time.
        size_t step;
    };
    // Constructs whose state runs over several lines, so that the lines shown before hold tokens that
    // only later lines close.
    const std::string js = "/* a block\n * comment */ let x = `tem\nplate ${1 +\n2}`;\n"
                           "const s = 'one'; // end\n\n\nfunction f(a,\n  b) { return a /* c */ + b; }\n"
                           "x = 1;\nx = 1;\nx = 1;\nlet y = 2";
    const std::string py = "def f():\n    \"\"\"doc\n    string\"\"\"\n    return 1\n\nclass A:\n    x = '''a\nb'''\n";
    const std::string md = "# Title\n\n```js\nlet a = 1;\n/* open\n```\n\n*emphasis*\n> quote\n> more\n";
    const std::string css = "/* multi\nline */ a {\n  color: red;\n}\n\n@media print {\n  b { margin: 0 }\n}\n";
    const std::vector<Look> looks = {
        {"js", js, 0}, {"js", js, 5}, {"js", js, 1}, {"py", py, 0}, {"py", py, 3},
        {"md", md, 0}, {"md", md, 7}, {"css", css, 0}, {"css", css, 2},
    };
    int block = 0;
    for (const auto& look : looks) {
        highlight_cheap(look.language);
        // A first line of its own, so that no earlier block's text is cached or was shown.
        const std::string code = (look.language == "py" ? "# " : look.language == "md" ? "block " : "// ") +
                                 std::to_string(++block) + "\n" + look.code;
        for (size_t at = 0; at < code.size();) {
            const size_t feed = code.find('\n', at);
            at = look.step ? std::min(at + look.step, code.size())
                           : feed == std::string::npos ? code.size() : feed + 1;
            const std::string shown = code.substr(0, at);
            ASSERT_EQ(highlight_shown_runs(look.language, shown), highlight_fresh_runs(look.language, shown))
                << look.language << " grown by " << look.step << " to " << at;
        }
    }
}

TEST(HighlightGrowing, TextsThatDoNotGrowAShownBlockAreShownAsAFreshHighlight) {
    highlight_cheap("js");
    highlight_cheap("py");
    // Texts shown one after another: edits inside lines shown before, a block that shrinks, the same
    // code in another grammar, a last line that changes.
    const std::vector<std::pair<std::string, std::string>> shown = {
        {"js", "// edits\nlet a = 1;\nlet b = 2;\nlet c = 3;\n"},
        {"js", "// edits\nlet a = '1;\nlet b = 2;\nlet c = 3;\n"},
        {"js", "// edits\nlet a = /* 1;\nlet b = 2;\nlet c */ 3;\n"},
        {"js", "// edits\nlet a = /* 1;\nlet b = 2;\n"},
        {"js", "// edits\nlet a = /* 1;\n"},
        {"js", "// edits\nlet a = 1;\nlet b = 2;\nlet c = 3;\nlet d = 4;\n"},
        {"py", "// edits\nlet a = 1;\nlet b = 2;\nlet c = 3;\nlet d = 4;\n"},
        {"js", "// edits\nlet a = 1;\nlet b = 2;\nlet c = 3;\nlet d = 4;\n"},
        {"js", "// edits\nlet a = 1;\nlet b = 2;\nlet c = 3;\nlet d = 4;"},
        {"js", "// edits\nlet a = 1;\nlet b = 2;\nlet c = 3;\nlet d = '4"},
    };
    for (const auto& [language, code] : shown) {
        EXPECT_EQ(highlight_shown_runs(language, code), highlight_fresh_runs(language, code))
            << language << ": " << code;
    }
    // Blocks that grow in turn, more of them than the thread keeps.
    std::vector<std::string> blocks(20);
    for (int line = 0; line < 4; ++line) {
        for (size_t b = 0; b < blocks.size(); ++b) {
            blocks[b] += line == 0 ? "// turn " + std::to_string(b) + "\n/* of\n"
                                   : "x = " + std::to_string(b) + "; */ y\n";
            EXPECT_EQ(highlight_shown_runs("js", blocks[b]), highlight_fresh_runs("js", blocks[b])) << blocks[b];
        }
    }
}

TEST(HighlightGrowing, ABlockGrowingAfterOthersShownOnEachUpdateKeepsItsRuns) {
    highlight_cheap("js");
    // A view shows every code block of its document on each update; the last one grows.
    std::vector<std::string> blocks;
    for (int b = 0; b < 7; ++b) blocks.push_back("// block " + std::to_string(b) + "\nlet a = " + std::to_string(b) + ";\n");
    // Blocks shown before on this thread give their places up once they have not been shown for a
    // while; from then on the growing block's earlier runs are kept on every update.
    std::optional<Elements> before;
    for (int update = 0; update < 12; ++update) {
        blocks.back() += "let b = 'two';\n";
        std::optional<Elements> last;
        for (const std::string& code : blocks) last = built_in("js", code);
        ASSERT_TRUE(last);
        if (update >= 8) {
            EXPECT_EQ((*last)[0].text->data(), (*before)[0].text->data()) << update;
        }
        before = std::move(last);
    }
}

TEST(HighlightGrowing, AGrownBlockKeepsTheRunsOfTheLinesItShowed) {
    highlight_cheap("js");
    std::string code = "// kept\nlet a = 1;\n";
    std::optional<Elements> before = built_in("js", code);
    ASSERT_TRUE(before);
    for (int line = 0; line < 3; ++line) {
        code += "let b = 'two';\n";
        std::optional<Elements> grown = built_in("js", code);
        ASSERT_TRUE(grown);
        ASSERT_GT(grown->size(), before->size());
        // The comment's run: built once, its text shared by every later showing.
        EXPECT_EQ((*grown)[0].text->data(), (*before)[0].text->data()) << line;
        before = std::move(grown);
    }
}

TEST(HighlightLoaded, TheQueryDoesNotBuildTheGrammarSet) {
    // In a process of its own (the program started again for this test alone), so that nothing has
    // built the set before; it ends without running the process's destructors.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (syntax::syntaxes_loaded()) std::_Exit(2);
            if (syntax::syntaxes_loaded()) std::_Exit(3);
            if (!syntax::find_syntax("js")) std::_Exit(4);
            if (!syntax::syntaxes_loaded()) std::_Exit(5);
            std::fputs("loaded when asked\n", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "loaded when asked");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace kiv_base::text_view::highlight
