#include "kiv-grammar/grammar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-grammar/detail/language.h"
#include "kiv-grammar/detail/match_cache.h"
#include "kiv-grammar/tests/listing.h"

namespace kiv_grammar {
namespace {

using testing::lines_of;
using testing::listing;
using testing::parse_lines;

const Grammar& grammar_for(std::string_view token) {
    const auto* grammar = GrammarSet::builtin().find(token);
    if (!grammar) throw std::runtime_error("no grammar for " + std::string(token));
    return *grammar;
}

// A text in a language and, in order, runs of it with the innermost scope each must have.
struct ListingCase {
    std::string_view language;
    std::string_view text;
    std::vector<std::pair<std::string_view, std::string_view>> expected;
};

const std::vector<ListingCase>& listing_cases() {
    static const std::vector<ListingCase> cases = {
        {"js",
         "const x = 1; // hi\n",
         {{"const", "storage.type.js"},
          {"x", "variable.other.constant.js"},
          {"=", "keyword.operator.assignment.js"},
          {"1", "constant.numeric.decimal.js"},
          {"//", "punctuation.definition.comment.js"},
          {" hi", "comment.line.double-slash.js"}}},
        // A scope name with several names, the last innermost.
        {"py",
         "def greet(name: str) -> str:\n    return f\"hi {name!r}\"  # comment\n",
         {{"def", "storage.type.function.python"},
          {"greet", "entity.name.function.python"},
          {"name", "variable.parameter.function.language.python"},
          {"str", "support.type.python"},
          {"return", "keyword.control.flow.python"},
          {"hi ", "string.quoted.single.python"},
          {"!r", "storage.type.format.python"},
          {" comment", "comment.line.number-sign.python"}}},
        // Rules refusing to match right after the last match, (?<!\G), which go on elsewhere.
        {"sh",
         "if [ -n \"$x\" ]; then \"$@\"; else sudo \"$@\"; fi\n",
         {{"then", "keyword.control.then.shell"},
          {"else", "keyword.control.else.shell"},
          {"sudo", "entity.name.command.shell"},
          {"fi", "keyword.control.fi.shell"}}},
        // An end that refers back to the begin's text, and a scope name made from it.
        {"sh",
         "cat <<EOF\nhello $USER\nEOF\necho done\n",
         {{"EOF", "punctuation.definition.string.heredoc.delimiter.shell"},
          {"hello ", "string.unquoted.heredoc.no-indent.EOF"},
          {"USER", "variable.other.normal.shell"},
          {"EOF", "punctuation.definition.string.heredoc.delimiter.shell"},
          {"echo", "support.function.builtin.shell"}}},
        {"cpp",
         "auto s = R\"x(a)b)x\";\nint y;\n",
         {{"auto", "storage.type.built-in.primitive.cpp"},
          {"\"x(", "punctuation.definition.string.x.begin"},
          {"a)b", "string.quoted.double.raw.x"},
          {")x\"", "punctuation.definition.string.x.end"},
          {";", "punctuation.terminator.statement.cpp"},
          {"int", "storage.type.built-in.primitive.cpp"}}},
        // A begin-while block that ends at an empty line, and a fenced block in another grammar.
        {"md",
         "> quote *em*\n> more\n\n```js\nconst a = 1;\n```\n# Title\n",
         {{">", "punctuation.definition.quote.begin.markdown"},
          {"em", "markup.italic.markdown"},
          {">", "punctuation.definition.quote.begin.markdown"},
          {"\n", "text.html.markdown"},
          {"js", "fenced_code.block.language.markdown"},
          {"const", "storage.type.js"},
          {"```", "punctuation.definition.markdown"},
          {"Title", "entity.name.section.markdown"}}},
        {"html",
         "<p class=\"x\">Hi</p>\n<script>\nlet a = 1;\n</script>\n<style>\nb { color: red; }\n</style>\n",
         {{"p", "entity.name.tag.html"},
          {"class", "entity.other.attribute-name.html"},
          {"let", "storage.type.js"},
          {"script", "entity.name.tag.html"},
          {"color", "support.type.property-name.css"},
          {"red", "support.constant.color.w3c-standard-color-name.css"},
          {"style", "entity.name.tag.html"}}},
        {"c",
         "#include <stdio.h>\nint main(void) { return 0; }\n",
         {{"include", "keyword.control.directive.include.c"},
          {"stdio.h", "string.quoted.other.lt-gt.include.c"},
          {"int", "storage.type.built-in.primitive.c"},
          {"main", "entity.name.function.c"},
          {"return", "keyword.control.c"}}},
        {"rs",
         "fn main() { let s = \"hi\"; }\n",
         {{"fn", "keyword.other.fn.rust"},
          {"main", "entity.name.function.rust"},
          {"let", "storage.type.rust"},
          {"hi", "string.quoted.double.rust"}}},
        // The first character of a key is a capture, the rest a content name.
        {"yaml", "key: value\n", {{"k", "entity.name.tag.yaml"}, {"ey", "entity.name.tag.yaml"}, {"value", "string.unquoted.plain.out.yaml"}}},
        {"diff", "+added\n-removed\n", {{"added\n", "markup.inserted.diff"}, {"removed\n", "markup.deleted.diff"}}},
        {"json", "{\"a\": 1}\n", {{"a", "support.type.property-name.json"}, {"1", "constant.numeric.json"}}},
    };
    return cases;
}

TEST(GrammarListing, RunsHaveTheirGrammarsScopes) {
    for (const auto& c : listing_cases()) {
        const auto parsed = parse_lines(State::start(grammar_for(c.language)), lines_of(c.text));
        size_t next = 0;
        for (const auto& [text, scope] : c.expected) {
            while (next < parsed.runs.size() && parsed.runs[next].text != text) ++next;
            ASSERT_LT(next, parsed.runs.size()) << c.language << ": no run `" << text << "` in\n" << listing(parsed.runs);
            EXPECT_EQ(parsed.runs[next].scopes.back(), scope) << c.language << ": `" << text << "` in\n" << listing(parsed.runs);
            ++next;
        }
    }
}

TEST(GrammarListing, OuterScopesStayInEffect) {
    // The root scope is outermost throughout, and an embedded grammar's scopes sit inside the
    // embedding construct's.
    const auto parsed = parse_lines(State::start(grammar_for("html")), lines_of("<script>\nlet a;\n</script>\n"));
    for (const auto& run : parsed.runs) EXPECT_EQ(run.scopes.front(), "text.html.basic");
    const auto let = std::find_if(parsed.runs.begin(), parsed.runs.end(), [](const auto& run) { return run.text == "let"; });
    ASSERT_NE(let, parsed.runs.end());
    EXPECT_NE(std::find(let->scopes.begin(), let->scopes.end(), "source.js"), let->scopes.end()) << listing(parsed.runs);
    EXPECT_EQ(parsed.states.back().scopes().size(), 1u);
}

TEST(GrammarState, ResumingFromASavedStateEqualsAFullParse) {
    for (const auto& c : listing_cases()) {
        const auto lines = lines_of(c.text);
        const auto full = parse_lines(State::start(grammar_for(c.language)), lines);
        for (size_t from = 1; from < lines.size(); ++from) {
            const std::vector<std::string> rest(lines.begin() + static_cast<long>(from), lines.end());
            const auto resumed = parse_lines(full.states[from - 1], rest);
            for (size_t i = 0; i < rest.size(); ++i) {
                EXPECT_EQ(resumed.ops[i], full.ops[from + i]) << c.language << " line " << from + i;
                EXPECT_EQ(resumed.states[i], full.states[from + i]) << c.language << " line " << from + i;
            }
        }
    }
}

TEST(GrammarState, StatesConvergeAfterAnEditThatClosesWhatItOpens) {
    const auto& js = grammar_for("js");
    const auto before = parse_lines(State::start(js), lines_of("let a = 1;\nlet b = 2;\nf(a, b);\n"));
    const auto after = parse_lines(State::start(js), lines_of("let a = 1;\nlet b = [2, `x`];\nf(a, b);\n"));
    EXPECT_EQ(before.states[1], after.states[1]);
    EXPECT_EQ(before.ops[2], after.ops[2]);
    // An edit that leaves a string open does not converge.
    const auto open = parse_lines(State::start(js), lines_of("let a = 1;\nlet b = `x\nf(a, b);\n"));
    EXPECT_NE(before.states[1], open.states[1]);
    EXPECT_NE(before.states[2], open.states[2]);
}

TEST(GrammarState, BackReferencedEndsCompareByTheirText) {
    // Two heredocs with different delimiters leave different states; the same delimiter, equal ones.
    const auto& sh = grammar_for("sh");
    const auto a = parse_lines(State::start(sh), lines_of("cat <<EOF\n"));
    const auto b = parse_lines(State::start(sh), lines_of("cat <<END\n"));
    const auto c = parse_lines(State::start(sh), lines_of("cat <<EOF\n"));
    EXPECT_NE(a.states[0], b.states[0]);
    EXPECT_EQ(a.states[0], c.states[0]);
    // The first heredoc is not closed by the second's delimiter.
    const auto still = parse_lines(a.states[0], lines_of("END\n"));
    EXPECT_EQ(still.states[0].depth(), a.states[0].depth());
}

TEST(GrammarLimits, ALineOverTheCapIsNotParsed) {
    const auto& js = grammar_for("js");
    auto state = State::start(js);
    const std::string line = "let s = \"" + std::string(MAX_LINE_BYTES, 'x') + "\";\n";
    std::vector<ScopeOp> ops;
    const auto before = std::vector<Scope>(state.scopes().begin(), state.scopes().end());
    parse_line(state, line, ops);
    EXPECT_TRUE(ops.empty());
    EXPECT_EQ(std::vector<Scope>(state.scopes().begin(), state.scopes().end()), before);
    // The next line parses as after any other line.
    parse_line(state, "let t = 1;\n", ops);
    EXPECT_FALSE(ops.empty());
}

TEST(GrammarLimits, NestingStopsAtTheDepthCap) {
    // Each bracket opens a context; a hostile line opens far more than the cap allows.
    for (const std::string_view language : {"js", "json", "py", "c"}) {
        auto state = State::start(grammar_for(language));
        std::vector<ScopeOp> ops;
        parse_line(state, std::string(5000, '[') + "\n", ops);
        EXPECT_EQ(state.depth(), MAX_DEPTH) << language;
        parse_line(state, std::string(5000, '(') + "\n", ops);
        EXPECT_LE(state.depth(), MAX_DEPTH) << language;
        // Pushes and pops balance against the scope stack.
        size_t pushes = 0, pops = 0;
        for (const auto& op : ops) (op.kind == ScopeOp::Kind::Push ? pushes : pops)++;
        EXPECT_EQ(1 + pushes - pops, state.scopes().size()) << language;
    }
}

TEST(GrammarLimits, OffsetsStayInTheLineAndNeverDecrease) {
    const std::vector<std::pair<std::string_view, std::string_view>> texts = {
        {"js", "a = /[/]\\/(?<x>y)/g; `${`${1}`}` <div a={b}>c</div>\n"},
        {"md", "* a **b _c_ d** `e` [f](g \"h\") <i>j</i>\n"},
        {"cpp", "template<class T> auto f(T t) -> decltype(t) { return R\"(x)\"; }\n"},
        {"rb", "x = <<~EOS\n  #{y} %w[a b] /re#{1}/\nEOS\n"},
        // A group parsed with its own patterns that holds other groups.
        {"swift", "let r = /a[/]b/; x K= /re[/]x/g\n"},
        // Malformed UTF-8, ending in the lead byte of a sequence the line cuts short.
        {"rb", "():A\xff\xff\xc3(l\xe5"},
    };
    for (const auto& [language, text] : texts) {
        const auto lines = lines_of(text);
        const auto parsed = parse_lines(State::start(grammar_for(language)), lines);
        for (size_t i = 0; i < lines.size(); ++i) {
            uint32_t last = 0;
            for (const auto& op : parsed.ops[i]) {
                EXPECT_GE(op.offset, last) << language;
                EXPECT_LE(op.offset, lines[i].size()) << language;
                last = op.offset;
            }
        }
    }
}

TEST(GrammarSet, FindsByExtensionThenByNameIgnoringCase) {
    const auto& set = GrammarSet::builtin();
    const std::vector<std::pair<std::string_view, std::string_view>> found = {
        {"rs", "Rust"},       {"rust", "Rust"},     {"RUST", "Rust"},   {"js", "JavaScript"},
        {"javascript", "JavaScript"}, {"Makefile", "Makefile"}, {"makefile", "Makefile"}, {"Dockerfile", "Dockerfile"},
        {"cs", "C#"},         {"fs", "F#"},         {"m", "Objective-C"}, {"tsx", "TSX"},
        {"h", "C"},           {"txt", "Plain Text"}, {"plain text", "Plain Text"},
    };
    for (const auto& [token, name] : found) {
        const auto* grammar = set.find(token);
        ASSERT_TRUE(grammar) << token;
        EXPECT_EQ(grammar->name(), name) << token;
    }
    // Extensions compare exactly; embedded-only grammars have no name to be found by.
    for (const std::string_view token : {"RS", "", "nosuchlanguage", "cpp-macro", "regexp"}) {
        EXPECT_EQ(set.find(token), nullptr) << token;
    }
    EXPECT_EQ(set.by_scope("source.js")->name(), "JavaScript");
}

TEST(GrammarSet, EveryGrammarStartsAndParses) {
    // Every grammar's includes resolve and its rules compile far enough to parse a few lines.
    for (const auto& grammar : GrammarSet::builtin().grammars()) {
        auto state = State::start(*grammar);
        EXPECT_EQ(state.scopes().front().name(), grammar->scope_name());
        std::vector<ScopeOp> ops;
        for (const std::string_view line : {"x = 1 # y\n", "\"s\" 'c' /* c */ -- d\n", "\n"}) parse_line(state, line, ops);
        EXPECT_GE(state.depth(), 1u) << grammar->scope_name();
    }
    const auto plain = parse_lines(State::start(GrammarSet::builtin().plain_text()), lines_of("int x;\n"));
    EXPECT_TRUE(plain.ops[0].empty());
}

TEST(GrammarThreads, ConcurrentFirstUseParsesAsOneThreadDoes) {
    // Grammars no other test touches, so their first use happens on the threads at once.
    const std::vector<std::pair<std::string_view, std::string_view>> texts = {
        {"go", "package main\nfunc main() { fmt.Println(\"hi\") }\n"},
        {"kt", "fun main() { val x: Int = 1 }\n"},
        {"lua", "local t = { a = 1 } -- c\n"},
        {"sql", "SELECT a FROM b WHERE c = 'd';\n"},
    };
    std::vector<std::vector<std::vector<std::vector<ScopeOp>>>> results(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < texts.size(); ++i) {
                const auto& [language, text] = texts[(i + t) % texts.size()];
                results[t].push_back(parse_lines(State::start(grammar_for(language)), lines_of(text)).ops);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (size_t t = 0; t < results.size(); ++t) {
        for (size_t i = 0; i < texts.size(); ++i) {
            const auto& [language, text] = texts[(i + t) % texts.size()];
            EXPECT_EQ(results[t][i], parse_lines(State::start(grammar_for(language)), lines_of(text)).ops) << language;
        }
    }
}

// Kept searches answer exactly as fresh ones: every regex over every text, walked forward with both
// far and near bounds, while the other regexes' searches interleave in the same cache.
TEST(GrammarMatchCache, KeptSearchesAnswerAsFreshOnesDo) {
    const std::vector<std::string> patterns = {
        "const",
        "(?<![$_[:alnum:]])(?:(?<=\\.\\.\\.)|(?<!\\.))\\b(const|let)\\b",  // lookbehinds before a keyword
        "(?<=\\.)([a-z]+)",                                         // a lookbehind first
        "([$_[:alpha:]][$_[:alnum:]]*)(?=\\s*\\()",                  // a lookahead after
        "(?=x)",                                                      // empty matches
        "$",
        "\\Aconst",                                                  // only at the text's start
        "never-here",
    };
    const std::vector<std::string> texts = {
        "const x = a.b(c);\n", "...const y = foo  (1) . bar\n", "xxx\n", "\n", "a.const.b const(x) x\n",
    };
    std::vector<std::unique_ptr<detail::Regex>> regexes;
    for (const auto& pattern : patterns) {
        regexes.push_back(std::make_unique<detail::Regex>(pattern, static_cast<uint32_t>(regexes.size())));
    }
    detail::MatchCache cache;
    for (const auto& text : texts) {
        const int end = static_cast<int>(text.size());
        // Bounds after a position: the whole rest, and each of a few positions just after it.
        for (int reach = 0; reach <= 3; ++reach) {
            for (const bool at_start : {true, false}) {
                cache.clear();
                for (int pos = 0; pos <= end; ++pos) {
                    const int before = reach == 0 ? end + 1 : std::min(end + 1, pos + reach);
                    for (const auto& regex : regexes) {
                        const bool allow_a = at_start && pos == 0;
                        const auto handle = regex->get(allow_a, false);
                        ASSERT_NE(handle, nullptr) << regex->source();
                        detail::Found scratch, fresh;
                        const auto* kept = cache.find(*regex, allow_a, text, end, pos, before, scratch);
                        const bool expected = detail::search(handle, text, end, pos, fresh) && fresh.start() < before;
                        const auto where = regex->source() + " in \"" + text + "\" from " + std::to_string(pos) +
                                           " before " + std::to_string(before);
                        ASSERT_EQ(kept != nullptr, expected) << where;
                        if (!kept) continue;
                        ASSERT_EQ(kept->groups, fresh.groups) << where;
                        for (int g = 0; g < fresh.groups; ++g) {
                            EXPECT_EQ(kept->begins[g], fresh.begins[g]) << where << ", group " << g;
                            EXPECT_EQ(kept->ends[g], fresh.ends[g]) << where << ", group " << g;
                        }
                    }
                }
            }
        }
    }
}

// The literal text a pattern's every match contains, as the scanner checks it before searching.
TEST(GrammarRequiredText, PiecesEveryMatchContains) {
    using Needs = std::vector<detail::Regex::Needed>;
    const std::vector<std::pair<std::string_view, Needs>> cases = {
        {"const", {{"const"}}},
        {"\\bif\\b", {{"if"}}},
        {"a\\.", {{"a."}}},
        {"(?<!\\+\\+|--)(?<=[!(+,:=>?\\[]|^await)\\s*(\\{)", {{"{"}}},  // lookbehinds look before the start
        {"([$_[:alpha:]][$_[:alnum:]]*)(?=\\s*\\??\\.\\s*prototype\\b(?!\\$))", {{"prototype"}, {"."}}},
        {"(?=.*=>)", {{"=>"}}},  // a lookahead's text lies after the start
        {"(?!foo)bar", {{"bar"}}},
        {"a|b", {{"a", "b"}}},
        {"\\b(var|let)\\b", {{"let", "var"}}},
        {"(else|if)\\s+x", {{"x"}, {"else", "if"}}},
        {"(ab\\.|c)d", {{"d"}, {"ab.", "c"}}},
        {"(a|\\w)c", {{"c"}}},        // a branch needing nothing
        {"(a|b|c|d|e|f|g|h|i)", {}},  // too many texts to look for
        {"(a|b)c", {{"c"}, {"a", "b"}}},
        {"(?:ab)?c", {{"c"}}},
        {"(?:ab)+c", {{"ab"}, {"c"}}},
        {"ab+c", {{"ab"}, {"c"}}},
        {"ab*c", {{"a"}, {"c"}}},
        {"ab*?c", {{"a"}, {"c"}}},
        {"x{2}y", {{"x"}, {"y"}}},
        {"x{0,2}y", {{"y"}}},
        {"x{,2}y", {{"y"}}},
        {"a{b}", {{"a{b}"}}},  // not an interval: literal braces
        {"[a{]b", {{"b"}}},
        {"[^]\\[]x", {{"x"}}},
        {"[[:alpha:]&&[^a]]z", {{"z"}}},
        {"\\p{upper}x", {{"x"}}},
        {"(?<name>ab)c\\k<name>", {{"ab"}, {"c"}}},
        {"\\<word\\>", {{"word"}}},
        // Beyond the reader: nothing needed.
        {"(?i)const", {}},
        {"(?i:a)b", {}},
        {"\\x41b", {}},
        {"\\1x", {}},
        {"caf\xc3\xa9", {}},
        {"(a", {}},
        {"a)", {}},
        {"*a", {}},
    };
    for (const auto& [pattern, pieces] : cases) {
        const detail::Regex regex{std::string(pattern)};
        EXPECT_EQ(regex.required(), pieces) << pattern;
    }
    const detail::Regex arrow{"(?=.*=>)"};
    EXPECT_TRUE(arrow.may_match("a => b\n", 0, 7));
    EXPECT_TRUE(arrow.may_match("a => b\n", 2, 7));
    EXPECT_FALSE(arrow.may_match("a => b\n", 3, 7));
    EXPECT_FALSE(arrow.may_match("a => b\n", 0, 3));  // past the end of the stretch searched
    const detail::Regex keyword{"\\b(var|let)\\b"};
    EXPECT_TRUE(keyword.may_match("let x\n", 0, 6));
    EXPECT_TRUE(keyword.may_match("var x\n", 0, 6));
    EXPECT_FALSE(keyword.may_match("const x\n", 0, 8));
}

void collect_patterns(const nlohmann::json& node, std::vector<std::string>& out) {
    if (node.is_object()) {
        for (const auto& [key, value] : node.items()) {
            if (value.is_string() && (key == "match" || key == "begin" || key == "end" || key == "while")) {
                out.push_back(value.get<std::string>());
            } else {
                collect_patterns(value, out);
            }
        }
    } else if (node.is_array()) {
        for (const auto& value : node) collect_patterns(value, out);
    }
}

// Lines of several languages, and the committed JavaScript sample.
std::vector<std::string> sample_lines() {
    std::vector<std::string> texts = {
        "x = 1 # y\n",
        "\"s\" 'c' /* c */ -- d\n",
        "def greet(name: str) -> str:\n",
        "if [ -n \"$x\" ]; then \"$@\"; fi\n",
        "#include <vector>\n",
        "  <div class=\"a\">{{ b }}</div>\n",
        "SELECT a FROM b WHERE c = 'd';\n",
        "fn main() -> Result<(), E> { let x = &mut y; }\n",
        "\tconst f = (a) =>\xc2\xa0{ return a; }\n",  // a no-break space before the brace
        "\n",
    };
    const char* root = std::getenv("KIV_SOURCE_DIR");
    if (!root) throw std::runtime_error("KIV_SOURCE_DIR is not set");
    std::ifstream in(std::string(root) + "/bench/highlight_sample.js");
    if (!in) throw std::runtime_error("no bench/highlight_sample.js");
    for (std::string line; std::getline(in, line);) texts.push_back(line + "\n");
    return texts;
}

// Every pattern (match, begin, end, while) of every shipped grammar.
std::vector<std::pair<std::string, std::string>> every_pattern() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& grammar : GrammarSet::builtin().grammars()) {
        const auto* raw = detail::raw_grammar(*grammar);
        if (!raw || !raw->doc) continue;
        std::vector<std::string> sources;
        collect_patterns(*raw->doc, sources);
        for (auto& source : sources) out.emplace_back(std::string(grammar->scope_name()), std::move(source));
    }
    return out;
}

// Every pattern of every shipped grammar, over lines of several languages: wherever the text a
// pattern needs is missing, a search finds nothing either, whichever anchors may match.
TEST(GrammarRequiredText, NoPatternOfAnyGrammarMatchesWhereItsTextIsMissing) {
    const auto texts = sample_lines();
    size_t patterns = 0, filtered = 0;
    for (const auto& [scope, source] : every_pattern()) {
        const detail::Regex regex{source};
        if (regex.required().empty()) continue;
        ++patterns;
        for (const bool anchors : {false, true}) {
            const auto handle = regex.get(anchors, anchors);
            if (!handle) continue;
            for (const auto& text : texts) {
                const int end = static_cast<int>(text.size());
                // Once a piece is missing from the rest of the line it stays missing, and a search
                // from the first such place tries every later one.
                int from = 0;
                while (from <= end && regex.may_match(text, from, end)) ++from;
                if (from > end) continue;
                ++filtered;
                detail::Found found;
                EXPECT_FALSE(detail::search(handle, text, end, from, found))
                    << scope << ": " << source << " in \"" << text << "\" from " << from;
            }
        }
    }
    EXPECT_GT(patterns, 1000u);
    EXPECT_GT(filtered, 10000u);
}

// The character a match begins with, and where a search may start for it.
TEST(GrammarRequiredText, LeadingCharacters) {
    using Lead = detail::Regex::Lead;
    const std::vector<std::pair<std::string_view, Lead>> cases = {
        {"(?<!\\+\\+|--)(?<=[!(+,:=>?\\[]|^await)\\s*(\\{)", {'{', true}},
        {"\\bif\\b", {'i', false}},
        {"const", {'c', false}},
        {"(?:ab)+c", {'a', false}},
        {"(?<name>x)y", {'x', false}},
        {"\\s+=>", {'=', true}},
        {"^\\s*#", {'#', true}},
        {"(?=x)y", {'y', false}},
        {"\\Gx", {'x', false}},
        {"\\s=", {}},  // exactly one space: not a run
        {"(a|b)c", {}},
        {"(ab|c)", {}},
        {"(a)|b", {}},
        {"ab|c", {}},
        {"(?=a)|b", {}},
        {"a?b", {}},
        {"(?:a)?b", {}},
        {"\\s*\\bx", {}},
        {" x", {}},
        {"[a]x", {}},
        {"(?i)x", {}},
    };
    for (const auto& [pattern, lead] : cases) {
        EXPECT_EQ(detail::Regex{std::string(pattern)}.lead(), lead) << pattern;
    }
    const detail::Regex brace{"\\s*(\\{)"};
    const std::string_view text = "a  { b {";
    EXPECT_EQ(brace.search_start(text, 0, 8), 1);
    EXPECT_EQ(brace.search_start(text, 4, 8), 6);
    EXPECT_EQ(brace.search_start(text, 4, 7), -1);  // the brace lies past the end searched
    EXPECT_EQ(detail::Regex{"\\G\\s*\\{"}.search_start(text, 4, 8), 4);  // \\G stands where asked
}

// A search started where the lead allows finds exactly what a search from the asked place finds.
TEST(GrammarRequiredText, SearchesFromTheLeadFindWhatSearchesFromTheStartFind) {
    const auto texts = sample_lines();
    size_t moved = 0;
    for (const auto& [scope, source] : every_pattern()) {
        const detail::Regex regex{source};
        if (!regex.lead().character || regex.uses_g()) continue;
        const auto handle = regex.get(true, false);
        if (!handle) continue;
        for (const auto& text : texts) {
            const int end = static_cast<int>(text.size());
            for (const int from : {0, 3, 9, 17, 30}) {
                if (from > end) break;
                const int start = regex.search_start(text, from, end);
                detail::Found asked, led;
                const bool found = detail::search(handle, text, end, from, asked);
                const auto where =
                    scope + ": " + source + " in \"" + text + "\" from " + std::to_string(from);
                if (start < 0) {
                    EXPECT_FALSE(found) << where;
                    continue;
                }
                moved += start > from;
                ASSERT_EQ(detail::search(handle, text, end, start, led), found)
                    << where << ", led from " << start;
                if (found) {
                    EXPECT_EQ(led.start(), asked.start()) << where;
                    EXPECT_EQ(led.end(), asked.end()) << where;
                }
            }
        }
    }
    EXPECT_GT(moved, 1000u);
}

// An anchor that may not match is replaced wherever it stands, lookbehinds included, and the pattern
// still compiles: where the first match from `from` starts, with \\A and \\G allowed or not.
TEST(GrammarAnchors, DisabledAnchorsNeverMatchAndStillCompile) {
    struct Case {
        std::string_view pattern;
        bool allow;  // \\A and \\G may match at the search's start
        int from;
        int expected;  // -1 for no match
    };
    const std::vector<Case> cases = {
        {"(?<!\\G)a", true, 1, 3},  // right after the anchor it is refused
        {"(?<!\\G)a", false, 1, 1},
        {"(?<=\\G)a", true, 1, 1},
        {"(?<=\\G)a", false, 1, -1},
        {"(?<=(\\G|^\\s*)\\s*)a", false, 1, -1},
        {"(?<=\\A\\s*)x", true, 0, 0},
        {"(?<=\\A\\s*)x", false, 0, -1},
        {"\\Gx", false, 0, -1},
    };
    const std::string text = "xa a\n";
    for (const auto& c : cases) {
        const detail::Regex regex{std::string(c.pattern)};
        const auto handle = regex.get(c.allow, c.allow);
        ASSERT_NE(handle, nullptr) << c.pattern;
        detail::Found found;
        const bool matched = detail::search(handle, text, static_cast<int>(text.size()), c.from, found);
        EXPECT_EQ(matched ? found.start() : -1, c.expected) << c.pattern << (c.allow ? " allowed" : " refused");
    }
}

}  // namespace
}  // namespace kiv_grammar
