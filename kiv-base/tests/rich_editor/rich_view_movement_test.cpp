// Caret movement in the rich-text view: grapheme clusters, inline nodes, leaving a textblock, word
// steps over punctuation, the word around a position, leaving an exitable mark, filling a gap, and
// steps in a 10 MB paragraph that read only a window around the caret.

#include "kiv-base/rich_editor/view/keys.h"
#include "kiv-base/rich_editor/view/movement.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_model_test {

namespace {

namespace st = kiv_base::rich_editor::state;
namespace mv = kiv_base::rich_editor::view::controller;

std::string movement_form(const std::optional<st::Selection>& s) {
    if (!s) return "none";
    switch (s->kind()) {
        case st::Selection::Kind::Text:
            return "T" + std::to_string(s->anchor()) + (s->anchor() == s->head() ? "" : "-" + std::to_string(s->head()));
        case st::Selection::Kind::Node: return "N" + std::to_string(s->from());
        case st::Selection::Kind::All: return "A";
        case st::Selection::Kind::Custom: break;
    }
    return (s->is_gap_cursor() ? "G" : "C") + std::to_string(s->head());
}

st::Selection movement_caret(const Node& d, size_t pos) {
    ResolvedPos at = st::Selection::resolve(d, pos);
    return st::Selection::text(at, at, st::Affinity::Downstream);
}

mv::Movement movement_of(int dir, mv::MoveUnit unit = mv::MoveUnit::Char) { return mv::Movement{dir, unit, false}; }

}  // namespace

TEST(RichViewMovement, BoundariesAreGraphemeClustersInUtf16Units) {
    struct Row {
        std::u16string text;
        std::vector<size_t> want;
    } rows[] = {
        {u"", {0}},
        {u"ab", {0, 1, 2}},
        {u"e\u0301x", {0, 2, 3}},                        // a combining accent joins its letter
        {u"\U0001F1EB\U0001F1F7!", {0, 4, 5}},           // a flag: two regional indicators
        {u"a\U0001F600b", {0, 1, 3, 4}},                 // a character above U+FFFF counts two units
        {u"\U0001F469\u200D\U0001F4BB.", {0, 5, 6}},     // a joined emoji sequence
        {u"\r\nx", {0, 2, 3}},
    };
    for (const Row& row : rows) EXPECT_EQ(mv::boundaries(row.text), row.want);
}

TEST(RichViewMovement, InlineTextCountsEveryPositionOfAnInlineNode) {
    RichDoc d = doc({p({"a", img("x.png"), "b\U0001F600", br()})});
    EXPECT_EQ(mv::inline_text(d.node.child(0)), u"a\uFFFCb\U0001F600\uFFFC");
}

TEST(RichViewMovement, CharacterStepsTable) {
    RichDoc d = doc({p({"<a>e\u0301<b>x", img("i.png"), "<c>\U0001F1EB\U0001F1F7<d>"}), p({"<e>yz"}), blockquote({p({"<f>q<g>"})})});
    struct Row {
        const char* from;
        int dir;
        const char* want;
    } rows[] = {
        {"a", 1, "T3"},   // over e and its accent
        {"b", -1, "T1"},
        {"b", 1, "T4"},   // onto the image
        {"c", -1, "T4"},  // the image is one step
        {"c", 1, "T9"},   // the flag is one step of four units
        {"d", 1, "T11"},  // leaves the paragraph into the next one
        {"e", -1, "T9"},  // and back to the end of the first
        {"a", -1, "none"},
        {"g", 1, "none"},  // the end of the document
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " " + std::to_string(row.dir));
        EXPECT_EQ(movement_form(mv::char_step(d.node, movement_caret(d.node, d.tag(row.from)), movement_of(row.dir))), row.want);
    }
}

TEST(RichViewMovement, NodeSelectionStepsFromItsEdges) {
    RichDoc d = doc({p({"a<x>", img("i.png"), "b"})});
    st::Selection image = st::Selection::node(st::Selection::resolve(d.node, d.tag("x")));
    EXPECT_EQ(movement_form(mv::char_step(d.node, image, movement_of(1))), "T3");
    EXPECT_EQ(movement_form(mv::char_step(d.node, image, movement_of(-1))), "T2");
}

TEST(RichViewMovement, WordStepsSkipPunctuationAndSpaces) {
    RichDoc d = doc({p({"<a>he<b>llo<c>, <d>world<e>"}), p({"<f>next"})});
    struct Row {
        const char* from;
        int dir;
        std::string want;
    } rows[] = {
        {"b", 1, "c"}, {"c", 1, "e"}, {"d", 1, "e"}, {"e", -1, "d"}, {"d", -1, "a"}, {"c", -1, "a"},
        {"e", 1, "f"},  // no word left: one character step into the next paragraph
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " " + std::to_string(row.dir));
        EXPECT_EQ(mv::word_step(d.node, d.tag(row.from), movement_of(row.dir, mv::MoveUnit::Word)), d.tag(row.want));
    }
    EXPECT_EQ(mv::word_step(d.node, d.tag("a"), movement_of(-1, mv::MoveUnit::Word)), std::nullopt);
}

TEST(RichViewMovement, WordAroundAPosition) {
    RichDoc d = doc({p({"<a>one<b>  <c>two<d>"}), p({"<e>"}), blockquote({p({"x"})})});
    using Range = std::optional<std::pair<size_t, size_t>>;
    EXPECT_EQ(mv::word_at(d.node, d.tag("a") + 1), Range({d.tag("a"), d.tag("b")}));
    EXPECT_EQ(mv::word_at(d.node, d.tag("b") + 1), Range({d.tag("b"), d.tag("c")}));  // the space run
    EXPECT_EQ(mv::word_at(d.node, d.tag("d")), Range({d.tag("c"), d.tag("d")}));      // the last segment
    EXPECT_EQ(mv::word_at(d.node, d.tag("e")), Range({d.tag("e"), d.tag("e")}));      // empty block
    EXPECT_EQ(mv::word_at(d.node, d.tag("e") + 1), std::nullopt);                      // between blocks
}

// A paragraph of about 10 MB: steps near its start, middle and end answer as in a short text, and a
// word without spaces still ends where it ends.
TEST(RichViewMovement, StepsInATenMegabyteParagraph) {
    const Schema& schema = rich_schema();
    std::string text;
    while (text.size() < 10'000'000) text += "lorem ipsum, dolor e\xCC\x81t ";
    const size_t units = kiv_core::text::utf16_length(text);
    Node para = schema.node("paragraph", std::nullopt, Fragment::from(schema.text(text, {})), {}).value();
    Node d = schema.node("doc", std::nullopt, Fragment::from(para), {}).value();
    // One period is 23 units: "lorem ipsum, dolor e\u0301t ".
    const size_t period = 23, middle = 1 + (units / 2 / period) * period;
    EXPECT_EQ(movement_form(mv::char_step(d, movement_caret(d, middle + 19), movement_of(1))), "T" + std::to_string(middle + 21));
    EXPECT_EQ(movement_form(mv::char_step(d, movement_caret(d, middle + 21), movement_of(-1))), "T" + std::to_string(middle + 19));
    EXPECT_EQ(mv::word_step(d, middle + 6, movement_of(1, mv::MoveUnit::Word)), middle + 11);
    EXPECT_EQ(mv::word_step(d, middle + 13, movement_of(-1, mv::MoveUnit::Word)), middle + 6);
    using Range = std::optional<std::pair<size_t, size_t>>;
    EXPECT_EQ(mv::word_at(d, middle + 2), Range({middle, middle + 5}));
    EXPECT_EQ(movement_form(mv::char_step(d, movement_caret(d, 1 + units), movement_of(-1))), "T" + std::to_string(units));
    EXPECT_EQ(mv::word_at(d, 1 + units), Range({units, 1 + units}));  // the trailing space

    // Characters above U+FFFF all through a long text: steps land on whole characters.
    std::string pairs;
    for (size_t i = 0; i < 100'000; ++i) pairs += "x\xF0\x9F\x98\x80";
    Node pair_para = schema.node("paragraph", std::nullopt, Fragment::from(schema.text(pairs, {})), {}).value();
    Node d3 = schema.node("doc", std::nullopt, Fragment::from(pair_para), {}).value();
    const size_t at = 1 + 3 * 50'000;
    EXPECT_EQ(movement_form(mv::char_step(d3, movement_caret(d3, at + 1), movement_of(1))), "T" + std::to_string(at + 3));
    EXPECT_EQ(movement_form(mv::char_step(d3, movement_caret(d3, at + 3), movement_of(-1))), "T" + std::to_string(at + 1));
    EXPECT_EQ(movement_form(mv::char_step(d3, movement_caret(d3, at + 1), movement_of(-1))), "T" + std::to_string(at));

    std::string one_word(3'000'000, 'w');
    Node long_para = schema.node("paragraph", std::nullopt, Fragment::from(schema.text(one_word, {})), {}).value();
    Node d2 = schema.node("doc", std::nullopt, Fragment::from(long_para), {}).value();
    EXPECT_EQ(mv::word_step(d2, 1'500'000, movement_of(1, mv::MoveUnit::Word)), 1 + one_word.size());
    EXPECT_EQ(mv::word_step(d2, 1'500'000, movement_of(-1, mv::MoveUnit::Word)), 1u);
}

TEST(RichViewMovement, ExitMarkDropsTheExitableMarkAtTheEnd) {
    SchemaSpec spec = rich_test_spec();
    for (auto& [name, mark] : spec.marks)
        if (name == "code") mark.exitable = true;
    const Schema schema = Schema::create(std::move(spec)).value();
    Mark code_mark = schema.mark("code", std::nullopt).value();
    Node para = schema.node("paragraph", std::nullopt, Fragment::from(std::vector<Node>{schema.text("a ", {}), schema.text("f()", {code_mark})}), {}).value();
    Node d = schema.node("doc", std::nullopt, Fragment::from(para), {}).value();
    auto state_at = [&](size_t pos) {
        st::EditorStateConfig config{schema, d, std::nullopt, std::nullopt, {}};
        config.selection(movement_caret(d, pos));
        return st::EditorState::create(config).value();
    };
    std::optional<st::Transaction> tr = mv::exit_mark_transaction(state_at(6));
    ASSERT_TRUE(tr);
    ASSERT_TRUE(tr->stored_marks());
    EXPECT_TRUE(tr->stored_marks()->empty());
    EXPECT_EQ(tr->selection().head(), 6u);
    EXPECT_FALSE(mv::exit_mark_transaction(state_at(5)));  // not at the end
    Node plain = schema.node("doc", std::nullopt, Fragment::from(schema.node("paragraph", std::nullopt, Fragment::from(schema.text("ab", {})), {}).value()), {}).value();
    st::EditorStateConfig config{schema, plain, std::nullopt, std::nullopt, {}};
    config.selection(movement_caret(plain, 3));
    EXPECT_FALSE(mv::exit_mark_transaction(st::EditorState::create(config).value()));  // no such mark
}

TEST(RichViewMovement, FillGapPutsAParagraphBetweenTwoRules) {
    RichDoc d = doc({hr(), hr()});
    st::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    config.selection(st::GapCursor::create(st::Selection::resolve(d.node, 1)));
    st::EditorState state = st::EditorState::create(config).value();
    std::optional<st::Transaction> tr = mv::fill_gap(state);
    ASSERT_TRUE(tr);
    EXPECT_EQ(tr->doc().child(1).type().name(), "paragraph");
    EXPECT_EQ(movement_form(tr->selection()), "T2");
    st::EditorStateConfig text_config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    EXPECT_FALSE(mv::fill_gap(st::EditorState::create(text_config).value()));  // not a gap cursor
}

TEST(RichViewMovement, KeysToMovementsOnBothLayouts) {
    struct Row {
        const char* key;
        const char* mods;  // c ctrl, a alt, s shift, m meta
        bool apple;
        const char* want;  // "<dir><unit>[+]", unit C W E L P D; "none"
    } rows[] = {
        {"ArrowLeft", "", true, "-C"},    {"ArrowRight", "a", true, "+W"},  {"ArrowRight", "m", true, "+E"},
        {"ArrowRight", "ma", true, "+E"}, {"ArrowRight", "c", true, "+C"},  {"ArrowLeft", "c", false, "-W"},
        {"ArrowLeft", "a", false, "-C"},  {"ArrowRight", "s", false, "+C+"}, {"ArrowUp", "m", true, "-D"},
        {"ArrowUp", "m", false, "-L"},    {"ArrowDown", "s", true, "+L+"},  {"Home", "", true, "-E"},
        {"End", "c", true, "+D"},         {"Home", "m", false, "-D"},       {"End", "s", false, "+E+"},
        {"PageUp", "", false, "-P"},      {"PageDown", "c", true, "+P"},    {"a", "", false, "none"},
        {"Enter", "s", true, "none"},
    };
    for (const Row& row : rows) {
        kiv_base::rich_editor::view::keys::KeyPress press;
        press.key = row.key;
        std::string mods = row.mods;
        press.ctrl = mods.find('c') != std::string::npos;
        press.alt = mods.find('a') != std::string::npos;
        press.shift = mods.find('s') != std::string::npos;
        press.meta = mods.find('m') != std::string::npos;
        std::optional<mv::Movement> m = kiv_base::rich_editor::view::keys::movement(press, row.apple);
        std::string got = "none";
        if (m) got = std::string(m->dir < 0 ? "-" : "+") + "CWELPD"[size_t(m->unit)] + (m->extend ? "+" : "");
        EXPECT_EQ(got, row.want) << row.key << " " << row.mods << " " << row.apple;
    }
}

}  // namespace rich_model_test
