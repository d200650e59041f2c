// The mark toggle over ranges and at a cursor, and the white space it leaves unmarked.

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rb = kiv_base::rich_editor::commands::base;

std::string marks_stored(const RcOutcome& out) {
    if (!out.after || !out.after->stored_marks()) return "none";
    std::string names;
    for (const auto& m : *out.after->stored_marks()) names += (names.empty() ? "" : ",") + m.type().name();
    return "[" + names + "]";
}

TEST(RichCommandMarks, AtACursorTheStoredMarksChange) {
    const MarkType bold_type = *rich_schema().mark_type("strong");
    const RcOutcome after_bold = rc_run(rb::toggle_mark(bold_type), rc_state(doc({p({strong({"ab<a>"}), "c"})})));
    ASSERT_TRUE(after_bold.real);
    EXPECT_EQ(marks_stored(after_bold), "[]");
    EXPECT_EQ(after_bold.doc, "doc(paragraph(strong(\"ab\"), \"c\"))");
    EXPECT_FALSE(after_bold.scroll);
    const RcOutcome after_plain = rc_run(rb::toggle_mark(bold_type), rc_state(doc({p({"ab<a>"})})));
    EXPECT_EQ(marks_stored(after_plain), "[strong]");
}

TEST(RichCommandMarks, OverRanges) {
    const MarkType bold_type = *rich_schema().mark_type("strong");
    RichDoc image = doc({p({"a", img("x.png"), "b"})});
    image.tags["n"] = 2;
    struct MarkCase {
        const char* what;
        RichDoc before;
        rc::CommandFn command;
        bool applies;
        const char* doc;
    };
    const std::vector<MarkCase> cases = {
        {"half bold, removed when present", doc({p({"<a>", strong({"ab"}), "cd<b>"})}), rb::toggle_mark(bold_type), true,
         "doc(paragraph(\"abcd\"))"},
        {"half bold, added where missing", doc({p({"<a>", strong({"ab"}), "cd<b>"})}),
         rb::toggle_mark_with(bold_type, std::nullopt, false, true, false), true, "doc(paragraph(strong(\"abcd\")))"},
        {"all bold, removed either way", doc({p({"<a>", strong({"ab"}), "<b>cd"})}),
         rb::toggle_mark_with(bold_type, std::nullopt, false, true, false), true, "doc(paragraph(\"abcd\"))"},
        {"a word between spaces: only the word", doc({p({"x<a> word <b>y"})}), rb::toggle_mark(bold_type), true,
         "doc(paragraph(\"x \", strong(\"word\"), \" y\"))"},
        {"the spaces kept when asked", doc({p({"x<a> word <b>y"})}),
         rb::toggle_mark_with(bold_type, std::nullopt, true, true, true), true,
         "doc(paragraph(\"x\", strong(\" word \"), \"y\"))"},
        {"only spaces: the spaces", doc({p({"x<a>  <b>y"})}), rb::toggle_mark(bold_type), true,
         "doc(paragraph(\"x\", strong(\"  \"), \"y\"))"},
        {"a selected inline image", image, rb::toggle_mark(bold_type), true,
         "doc(paragraph(\"a\", strong(image), \"b\"))"},
        {"code takes no marks", doc({pre({"a<a>b<b>c"})}), rb::toggle_mark(bold_type), false, ""},
    };
    for (const MarkCase& c : cases) {
        const RcOutcome out = rc_run(c.command, rc_state(c.before));
        EXPECT_EQ(out.dry, c.applies) << c.what;
        EXPECT_EQ(out.real, c.applies) << c.what;
        if (c.applies) {
            EXPECT_EQ(out.doc, c.doc) << c.what;
        }
    }
    // Attributes that do not suit the mark: the dry run says yes, the real run hands nothing on.
    const MarkType link = *rich_schema().mark_type("link");
    const RcOutcome bad = rc_run(rb::toggle_mark(link), rc_state(doc({p({"<a>ab<b>"})})));
    EXPECT_TRUE(bad.dry);
    EXPECT_FALSE(bad.real);
    EXPECT_EQ(bad.handed, 0u);
}

// Paragraphs with a mention: an inline atom holding text of its own.
const Schema& marks_atom_schema() {
    static const Schema schema = [] {
        SchemaSpec spec;
        NodeSpec top;
        top.content = "block+";
        spec.nodes.emplace_back("doc", top);
        NodeSpec para;
        para.content = "inline*";
        para.group = "block";
        spec.nodes.emplace_back("paragraph", para);
        NodeSpec mention;
        mention.content = "text*";
        mention.group = "inline";
        mention.inline_ = true;
        mention.atom = true;
        spec.nodes.emplace_back("mention", mention);
        NodeSpec text;
        text.group = "inline";
        spec.nodes.emplace_back("text", text);
        spec.marks.emplace_back("strong", MarkSpec{});
        return Schema::create(spec).value();
    }();
    return schema;
}

TEST(RichCommandMarks, InlineAtomsWithContentAreLeftAloneUnlessEntered) {
    const Schema& s = marks_atom_schema();
    const Node mention = s.node("mention", std::nullopt, Fragment::from(s.text("me", {})), {}).value();
    // doc(paragraph("ab", mention("me"), "cd")): the paragraph's content 1..9, the mention 3..7.
    const Node d = s.node("doc", std::nullopt,
                          Fragment::from(s.node("paragraph", std::nullopt,
                                                Fragment::from({s.text("ab", {}), mention, s.text("cd", {})}), {})
                                             .value()),
                          {})
                       .value();
    ASSERT_EQ(d.content_size(), 10u);
    rcs::EditorStateConfig config{s, d, std::nullopt, std::nullopt, {}};
    config.selection(rcs::TextSelection::create(d, 1, 9));
    const rcs::EditorState state = rcs::EditorState::create(config).value();
    const MarkType bold = *s.mark_type("strong");
    const RcOutcome left = rc_run(rb::toggle_mark_with(bold, std::nullopt, true, false, false), state);
    ASSERT_TRUE(left.real);
    EXPECT_EQ(left.doc, "doc(paragraph(strong(\"ab\"), strong(mention(\"me\")), strong(\"cd\")))");
    const RcOutcome entered = rc_run(rb::toggle_mark_with(bold, std::nullopt, true, true, false), state);
    ASSERT_TRUE(entered.real);
    EXPECT_EQ(entered.doc, "doc(paragraph(strong(\"ab\"), strong(mention(strong(\"me\"))), strong(\"cd\")))");

    // The ranges without the atom's content: up to just inside its opening, and from just before its
    // closing; an atom reaching past a range's end does not split it.
    const auto ranges = [&](size_t from, size_t to) {
        std::string out;
        for (const rcs::SelectionRange& r :
             rb::remove_inline_atoms({rcs::SelectionRange{rb::resolve(d, from), rb::resolve(d, to)}}))
            out += (out.empty() ? "" : " ") + std::to_string(r.from.pos()) + "-" + std::to_string(r.to.pos());
        return out;
    };
    EXPECT_EQ(ranges(1, 9), "1-4 6-9");
    EXPECT_EQ(ranges(3, 7), "3-4 6-7");
    EXPECT_EQ(ranges(1, 5), "1-5");
    EXPECT_EQ(ranges(4, 6), "4-6");

    // Only the mention's own text in range, and atoms not entered: no node left that takes the mark.
    const std::vector<rcs::SelectionRange> inside = {rcs::SelectionRange{rb::resolve(d, 4), rb::resolve(d, 6)}};
    EXPECT_TRUE(rb::mark_applies(d, inside, bold, true));
    const std::vector<rcs::SelectionRange> around = {rcs::SelectionRange{rb::resolve(d, 3), rb::resolve(d, 7)}};
    EXPECT_TRUE(rb::mark_applies(d, around, bold, true));
    EXPECT_TRUE(rb::mark_applies(d, around, bold, false)) << "the paragraph around the atom takes the mark";
}

TEST(RichCommandMarks, SpaceAround) {
    const std::vector<std::pair<std::string, std::pair<size_t, size_t>>> cases = {
        {"", {0, 0}},           {"ab", {0, 0}},         {"  ab \t", {2, 2}}, {"   ", {3, 3}},
        {"\u3000a", {1, 0}},    {"a\u00a0", {0, 1}},    {"\u2028x\u205f", {1, 1}}, {"\xF0\x9F\x98\x80 ", {0, 1}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(rb::space_around(text), expected) << text;
}

}  // namespace
}  // namespace rich_command_test
