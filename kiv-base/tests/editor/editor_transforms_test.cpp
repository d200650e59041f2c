// The line and text transformations: line breaks with indentation, indenting and outdenting,
// line and block comments, deleting, joining, transposing, sorting, re-casing and trimming lines,
// and selecting occurrences. Texts are written with their selections marked: "|" a caret, "[...]"
// a forward range (anchor at "[", head at "]"), "<...>" a backward one (head at "<").

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kiv-base/editor/edit/commands.h"
#include "kiv-base/editor/language/language.h"

namespace kiv_base::editor::commands {
namespace {

struct TransformsMarked {
    std::string text;
    Selections selections;
};

TransformsMarked transforms_parse(std::string_view marked) {
    TransformsMarked out;
    uint64_t open = 0;
    for (const char c : marked) {
        if (c == '|') out.selections.list.push_back(Selection::caret(out.text.size()));
        else if (c == '[' || c == '<') open = out.text.size();
        else if (c == ']') out.selections.list.push_back(Selection::span(open, out.text.size()));
        else if (c == '>') out.selections.list.push_back(Selection::span(out.text.size(), open));
        else out.text.push_back(c);
    }
    out.selections.normalize();
    return out;
}

std::string transforms_render(const Buffer& b, const Selections& s) {
    const std::string text = b.text();
    std::string out;
    size_t next = 0;
    for (const Selection& sel : s.list) {
        out += text.substr(next, sel.start() - next);
        if (sel.empty()) {
            out += "|";
        } else {
            out += sel.backward() ? "<" : "[";
            out += text.substr(sel.start(), sel.end() - sel.start());
            out += sel.backward() ? ">" : "]";
        }
        next = sel.end();
    }
    return out + text.substr(next);
}

struct TransformsLook {
    const char* name;
    const char* language;
    const char* before;
    std::function<Outcome(Editing&)> run;
    const char* after;
    Outcome::Kind kind = Outcome::Edited;
    std::function<void(EditOptions&)> tune = nullptr;
};

void transforms_check(const std::vector<TransformsLook>& looks) {
    for (const TransformsLook& look : looks) {
        TransformsMarked doc = transforms_parse(look.before);
        auto made = Buffer::make(doc.text);
        ASSERT_TRUE(made.has_value());
        Buffer buffer = std::move(*made);
        EditOptions options;
        if (look.tune) look.tune(options);
        Editing ed{buffer, doc.selections, language::language(look.language), options};
        const Outcome out = look.run(ed);
        EXPECT_EQ(transforms_render(buffer, doc.selections), look.after) << look.name;
        EXPECT_EQ(out.kind, look.kind) << look.name;
        EXPECT_LE(buffer.undo_steps().size(), 1u) << look.name;
        EXPECT_EQ(buffer.undo_steps().empty(), out.kind != Outcome::Edited) << look.name;
    }
}

const auto transforms_newline = [](Editing& e) { return e.newline(); };
const auto transforms_below = [](Editing& e) { return e.newline_below(); };
const auto transforms_above = [](Editing& e) { return e.newline_above(); };
const auto transforms_indent = [](Editing& e) { return e.indent(); };
const auto transforms_outdent = [](Editing& e) { return e.outdent(); };
const auto transforms_comment = [](Editing& e) { return e.toggle_comment(); };
const auto transforms_block = [](Editing& e) { return e.toggle_block_comments(); };
const auto transforms_delete = [](Editing& e) { return e.delete_lines(); };
const auto transforms_join = [](Editing& e) { return e.join_lines(); };
const auto transforms_transpose = [](Editing& e) { return e.transpose(); };
const auto transforms_sort = [](Editing& e) { return e.sort_lines(false); };
const auto transforms_sort_down = [](Editing& e) { return e.sort_lines(true); };
const auto transforms_trim = [](Editing& e) { return e.trim_trailing_whitespace(); };
const auto transforms_no_indent = [](EditOptions& o) { o.auto_indent = false; };
const auto transforms_hard_tabs = [](EditOptions& o) { o.hard_tabs = true; };

TEST(EditorTransformsLines, LineBreaksCarryIndentation) {
    transforms_check({
        {"between braces the closing one gets its own line", "javascript", "    {|}", transforms_newline, "    {\n        |\n    }"},
        {"inside the indentation only what lies before the caret", "Plain Text", "  |  x", transforms_newline, "  \n  |  x"},
        {"after a colon in Python one level more", "python", "if x:|", transforms_newline, "if x:\n    |"},
        {"after a colon in plain text the indentation only", "Plain Text", "  a:|", transforms_newline, "  a:\n  |"},
        {"a selection is replaced by the break", "Plain Text", "  a[bc]d", transforms_newline, "  a\n  |d"},
        {"without auto indent a bare line feed", "javascript", "    {|}", transforms_newline, "    {\n|}", Outcome::Edited,
         transforms_no_indent},
        {"each caret gets its own break", "Plain Text", "a|b|", transforms_newline, "a\n|b\n|"},
        {"with hard tabs the unit is a tab", "javascript", "\t{|}", transforms_newline, "\t{\n\t\t|\n\t}", Outcome::Edited,
         transforms_hard_tabs},
        {"below copies the line's indentation", "Plain Text", "  a|b\nc", transforms_below, "  ab\n  |\nc"},
        {"below an opening brace one level more", "javascript", "if (x) {|", transforms_below, "if (x) {\n    |"},
        {"two carets on one line open one line below", "Plain Text", "a|b|", transforms_below, "ab\n|"},
        {"above a closing brace one level deeper", "javascript", "  }|", transforms_above, "      |\n  }"},
        {"above without auto indent an empty line", "javascript", "  }|", transforms_above, "|\n  }", Outcome::Edited,
         transforms_no_indent},
    });
}

TEST(EditorTransformsLines, IndentReachesTheNextStopAndOutdentRemovesOneLevel) {
    transforms_check({
        {"two letters then a caret: two spaces", "Plain Text", "ab|", transforms_indent, "ab  |"},
        {"a tab and one letter: three spaces", "Plain Text", "\ta|", transforms_indent, "\ta   |"},
        {"a one-line selection is replaced", "Plain Text", "[ab]cd", transforms_indent, "    |cd"},
        {"a multi-byte character counts one column", "Plain Text", "\xC3\xA9|", transforms_indent, "\xC3\xA9   |"},
        {"hard tabs insert a tab", "Plain Text", "ab|", transforms_indent, "ab\t|", Outcome::Edited, transforms_hard_tabs},
        {"lines of a multi-line selection, the empty one skipped", "Plain Text", "[a\n\nb]", transforms_indent,
         "[    a\n\n    b]"},
        {"carets on two lines each reach their own next stop", "Plain Text", "|a\nb|", transforms_indent,
         "    |a\nb   |"},
        {"a caret at a line start moves behind the new indentation", "Plain Text", "|a\nb[c\nd]", transforms_indent,
         "    |a\n    b[c\n    d]"},
        {"outdent removes a leading tab only", "Plain Text", "\t    x|", transforms_outdent, "    x|"},
        {"outdent removes fewer spaces than a level", "Plain Text", "  x|", transforms_outdent, "x|"},
        {"outdent removes at most one level of spaces", "Plain Text", "      x|", transforms_outdent, "  x|"},
        {"outdent leaves unindented lines", "Plain Text", "x|", transforms_outdent, "x|", Outcome::Unchanged},
        {"outdent goes by lines", "Plain Text", "  [a\n      b]", transforms_outdent, "[a\n  b]"},
    });
}

TEST(EditorTransformsComments, LineCommentsToggleAsABlock) {
    transforms_check({
        {"comments at the smallest indentation", "javascript", "  |a\n    b|", transforms_comment, "  // |a\n  //   b|"},
        {"uncomments what is commented", "javascript", "  // |a\n  //   b|", transforms_comment, "  |a\n    b|"},
        {"a mixed block is commented again as a whole", "javascript", "// a|\nb|", transforms_comment, "// // a|\n// b|"},
        {"blank lines inside a block stay", "javascript", "[a\n\nb]", transforms_comment, "[// a\n\n// b]"},
        {"a token without a space after it goes alone", "javascript", "//a|", transforms_comment, "a|"},
        {"an all-blank block is commented", "javascript", "  |", transforms_comment, "  // |"},
        {"a language with block comments only wraps the line's text", "css", "  a: b;|", transforms_comment, "  /* a: b; */|"},
        {"and unwraps it again", "css", "  /* a: b; */|", transforms_comment, "  a: b;|"},
        {"a language without comments changes nothing", "Plain Text", "a|", transforms_comment, "a|", Outcome::Unchanged},
        {"a block comment around a selection", "javascript", "x [a + b] y", transforms_block, "x [/* a + b */] y"},
        {"an empty block comment unwraps without spaces", "javascript", "[/**/]", transforms_block, "|"},
        {"one character between the tokens counts as the space after the opening", "javascript", "[/* */]",
         transforms_block, "|"},
    });
}

TEST(EditorTransformsLines, DeletingJoiningTransposingSortingAndTrimming) {
    transforms_check({
        {"delete moves the caret onto the next line at its column", "Plain Text", "abc|d\nxy\nlast", transforms_delete,
         "xy|\nlast"},
        {"delete on the last line goes to the shorter line before", "Plain Text", "ab\nlonger|", transforms_delete, "ab|"},
        {"delete of the only line empties the text", "Plain Text", "only|", transforms_delete, "|"},
        {"delete keeps a column inside a multi-byte character out", "Plain Text", "abc|\n\xC3\xA9\xC3\xA9", transforms_delete,
         "\xC3\xA9|\xC3\xA9"},
        {"join leaves one space between the texts", "Plain Text", "a  |\n    b", transforms_join, "a| b"},
        {"join with a blank line adds no space", "Plain Text", "a|\n  \t\nc", transforms_join, "a|\nc"},
        {"join on the last line changes nothing", "Plain Text", "a\nb|", transforms_join, "a\nb|", Outcome::Unchanged},
        {"join of a multi-line selection joins its lines", "Plain Text", "[a\nb\nc]\nd", transforms_join, "[a b c]\nd"},
        {"transpose swaps around the caret", "Plain Text", "ab|c", transforms_transpose, "acb|"},
        {"transpose at a line end swaps the two before", "Plain Text", "ab|", transforms_transpose, "ba|"},
        {"transpose with one character before the line end does nothing", "Plain Text", "x\na|", transforms_transpose,
         "x\na|", Outcome::Unchanged},
        {"transpose at a line start does nothing", "Plain Text", "a\n|b", transforms_transpose, "a\n|b", Outcome::Unchanged},
        {"transpose moves whole graphemes", "Plain Text", "e\xCC\x81|x", transforms_transpose, "xe\xCC\x81|"},
        {"sort with one caret sorts the whole text by bytes", "Plain Text", "|b\nB\na", transforms_sort, "|B\na\nb"},
        {"sort descending", "Plain Text", "|a\nc\nb", transforms_sort_down, "|c\nb\na"},
        {"sort of a sorted block changes nothing", "Plain Text", "[a\nb]\nc", transforms_sort, "[a\nb]\nc", Outcome::Unchanged},
        {"sort goes by blocks and keeps ends outside them", "Plain Text", "z\n[b\na]\n\nq|\np", transforms_sort,
         "z\n[a\nb]\n\nq|\np"},
        {"trim removes Unicode white space at every line end", "Plain Text", "a  \nb\t|\nc \xE3\x80\x80", transforms_trim,
         "a\nb|\nc"},
        {"trim without trailing white space changes nothing", "Plain Text", "a\nb|", transforms_trim, "a\nb|",
         Outcome::Unchanged},
    });
}

TEST(EditorTransformsCase, CaseChangesUseFullMappings) {
    const std::vector<std::tuple<Case, std::string, std::string>> applied = {
        {Case::Upper, "stra\xC3\x9F" "e", "STRASSE"},
        {Case::Lower, "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
        {Case::Title, "hELLo wORLD don'T", "Hello World Don't"},
        {Case::Title, "x1y 2nd-place", "X1y 2nd-Place"},
        {Case::Title, "'quoted'", "'Quoted'"},
    };
    for (const auto& [c, in, want] : applied) EXPECT_EQ(transforms::apply(c, in), want) << in;
    const auto upper = [](Editing& e) { return e.change_case(Case::Upper); };
    const auto title = [](Editing& e) { return e.change_case(Case::Title); };
    transforms_check({
        {"a caret re-cases its word and keeps its place", "Plain Text", "one tw|o", upper, "one TW|O"},
        {"a selection covers the new text in its direction", "Plain Text", "<stra\xC3\x9F" "e>", upper, "<STRASSE>"},
        {"a caret in a word that keeps its length keeps its place", "Plain Text", "stra\xC3\x9F|e", upper, "STRASS|E"},
        {"a caret in a word whose length changes goes to its end", "Plain Text", "a\xEF\xAC\x81|b", upper, "AFIB|"},
        {"title case of a selection", "Plain Text", "[hELLo wORLD don'T]", title, "[Hello World Don't]"},
        {"a caret on no word is left alone", "Plain Text", "a  |  b", upper, "a  |  b", Outcome::Unchanged},
        {"a text already in that case changes nothing", "Plain Text", "[ABC]", upper, "[ABC]", Outcome::Unchanged},
    });
}

TEST(EditorTransformsOccurrences, NextPreviousAndAllOccurrences) {
    TransformsMarked doc = transforms_parse("[foo] bar foo baz foo");
    Buffer buffer = std::move(*Buffer::make(doc.text));
    Editing ed{buffer, doc.selections, language::plain_text(), EditOptions{}};
    const std::vector<std::pair<std::string, Outcome::Kind>> steps = {
        {"[foo] bar [foo] baz foo", Outcome::Moved},
        {"[foo] bar [foo] baz [foo]", Outcome::Moved},
        {"[foo] bar [foo] baz [foo]", Outcome::Unchanged},
    };
    for (const auto& [want, kind] : steps) {
        EXPECT_EQ(ed.select_next_occurrence().kind, kind) << want;
        EXPECT_EQ(transforms_render(buffer, doc.selections), want);
    }
    EXPECT_EQ(doc.selections.primary, 2u);

    // Backwards from the last one, wrapping past the text start.
    TransformsMarked back = transforms_parse("foo bar foo baz [foo]");
    Buffer back_buffer = std::move(*Buffer::make(back.text));
    Editing back_ed{back_buffer, back.selections, language::plain_text(), EditOptions{}};
    EXPECT_EQ(back_ed.select_previous_occurrence().kind, Outcome::Moved);
    EXPECT_EQ(transforms_render(back_buffer, back.selections), "foo bar [foo] baz [foo]");
    EXPECT_EQ(back_ed.select_previous_occurrence().kind, Outcome::Moved);
    EXPECT_EQ(transforms_render(back_buffer, back.selections), "[foo] bar [foo] baz [foo]");
    EXPECT_EQ(back.selections.primary, 0u);

    // A caret first takes its word.
    TransformsMarked caret = transforms_parse("ab x a|b");
    Buffer caret_buffer = std::move(*Buffer::make(caret.text));
    Editing caret_ed{caret_buffer, caret.selections, language::plain_text(), EditOptions{}};
    EXPECT_EQ(caret_ed.select_next_occurrence().kind, Outcome::Moved);
    EXPECT_EQ(transforms_render(caret_buffer, caret.selections), "ab x [ab]");

    // All occurrences, the one under the caret primary; read-only editors may select.
    TransformsMarked all = transforms_parse("ab x a|b abab");
    Buffer all_buffer = std::move(*Buffer::make(all.text));
    EditOptions read_only;
    read_only.read_only = true;
    Editing all_ed{all_buffer, all.selections, language::plain_text(), read_only};
    EXPECT_EQ(all_ed.select_all_occurrences().kind, Outcome::Moved);
    EXPECT_EQ(transforms_render(all_buffer, all.selections), "[ab] x [ab] [ab][ab]");
    EXPECT_EQ(all.selections.primary, 1u);
}

TEST(EditorTransformsOccurrences, SelectingAllKeepsTheFirstHundredThousand) {
    std::string text;
    for (int i = 0; i < 150000; ++i) text += "w ";
    Buffer buffer = std::move(*Buffer::make(text));
    Selections sel = Selections::one(Selection::caret(0));
    Editing ed{buffer, sel, language::plain_text(), EditOptions{}};
    EXPECT_EQ(ed.select_all_occurrences().kind, Outcome::Moved);
    ASSERT_EQ(sel.list.size(), MAX_SELECTIONS);
    EXPECT_EQ(sel.list.back(), Selection::span(2 * (MAX_SELECTIONS - 1), 2 * (MAX_SELECTIONS - 1) + 1));
}

TEST(EditorTransformsLines, AReadOnlyEditorRefusesEveryTextChange) {
    const std::vector<std::function<Outcome(Editing&)>> commands = {
        transforms_newline, transforms_below, transforms_above, transforms_indent, transforms_outdent, transforms_comment,
        transforms_block, transforms_delete, transforms_join, transforms_transpose, transforms_sort, transforms_trim,
        [](Editing& e) { return e.change_case(Case::Upper); },
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        TransformsMarked doc = transforms_parse("  b {  \n  a|b\n}");
        Buffer buffer = std::move(*Buffer::make(doc.text));
        EditOptions options;
        options.read_only = true;
        Editing ed{buffer, doc.selections, language::language("javascript"), options};
        EXPECT_EQ(commands[i](ed).kind, Outcome::Unchanged) << "command " << i;
        EXPECT_EQ(buffer.text(), "  b {  \n  ab\n}") << "command " << i;
    }
}

}  // namespace
}  // namespace kiv_base::editor::commands
