// Markdown shortcuts typed per character through the plugins' text-input hooks: every block and
// inline shortcut, the window at the block start, the switches, Backspace taking a shortcut back,
// and the cases that leave the text as typed.

#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"
#include "kiv-base/tests/rich_editor/rich_ext_events_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rmd = kiv_base::rich_editor::extensions::markdown;
namespace rir = kiv_base::rich_editor::extensions::input_rules;

// The test schema with what the shortcuts make beside it: a code language, link titles, ordered
// lists and a strike mark.
const Schema& markdown_schema() {
    static const Schema schema = [] {
        SchemaSpec spec = rich_test_spec();
        for (auto& [name, node] : spec.nodes) {
            if (name == "code_block") node.attrs.emplace_back("language", rich_attr(Json(nullptr)));
        }
        NodeSpec ordered;
        ordered.content = "list_item+";
        ordered.group = "block";
        ordered.attrs.emplace_back("start", rich_attr(Json(1)));
        spec.nodes.emplace_back("ordered_list", ordered);
        for (auto& [name, mark] : spec.marks) {
            if (name == "link") mark.attrs.emplace_back("title", rich_attr(Json(nullptr)));
        }
        spec.marks.emplace_back("strike", MarkSpec{});
        return Schema::create(spec).value();
    }();
    return schema;
}

rmd::MarkdownNames markdown_names() {
    rmd::MarkdownNames names;
    names.code_block = "code_block";
    names.horizontal_rule = "horizontal_rule";
    names.bullet_list = "bullet_list";
    names.ordered_list = "ordered_list";
    names.list_item = "list_item";
    names.bold = "strong";
    names.italic = "em";
    return names;
}

rcs::EditorState markdown_state(const RichDoc& d, rmd::MarkdownSwitches switches = {}) {
    const Node node = Node::from_json(markdown_schema(), d.node.to_json()).value();
    rcs::EditorStateConfig config{markdown_schema(), node, std::nullopt, std::nullopt, {}};
    config.selection(rcs::TextSelection::create(node, d.tag("a")));
    config.plugins(rmd::markdown(markdown_names(), switches));
    return rcs::EditorState::create(config).value();
}

rcs::EditorState markdown_backspace(const rcs::EditorState& state) {
    std::optional<rcs::Transaction> handed;
    const auto take_last = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    const rc::DispatchFn take(take_last);
    if (!rir::undo_input_rule(state, &take)) return state;
    return state.apply(std::move(*handed)).value();
}

TEST(RichMarkdownShortcuts, TypedPerCharacter) {
    struct MarkdownCase {
        const char* what;
        RichDoc before;
        const char* typed;
        const char* after;
        const char* selection;
    };
    const std::string long_text(600, 'a');
    const std::string long_before = long_text + "<a>";
    const std::string long_heading = "doc(paragraph(\"" + long_text + "# \"))";
    const std::string long_bold = "doc(paragraph(\"" + long_text + " \", strong(\"b\")))";
    const std::vector<MarkdownCase> cases = {
        {"# and a space make a heading", doc({p({"<a>"})}), "# x", "doc(heading(\"x\"))", "2"},
        {"seven number signs do nothing", doc({p({"<a>"})}), "####### ", "doc(paragraph(\"####### \"))", "9"},
        {"the text after the cursor stays in the heading", doc({p({"<a>rest"})}), "# ", "doc(heading(\"rest\"))", "1"},
        {"three backticks make a code block", doc({p({"<a>"})}), "``` x", "doc(code_block(\"x\"))", "2"},
        {"> makes a quote", doc({p({"<a>"})}), "> q", "doc(blockquote(paragraph(\"q\")))", "3"},
        {"- makes a bullet list", doc({p({"<a>"})}), "- i", "doc(bullet_list(list_item(paragraph(\"i\"))))", "4"},
        {"3. makes an ordered list", doc({p({"<a>"})}), "3. i", "doc(ordered_list(list_item(paragraph(\"i\"))))",
         "4"},
        {"a number past 64 bits makes no list", doc({p({"<a>"})}), "99999999999999999999. ",
         "doc(paragraph(\"99999999999999999999. \"))", "23"},
        {"three hyphens make a rule and an empty block", doc({p({"<a>"})}), "---",
         "doc(horizontal_rule, paragraph)", "2"},
        {"three hyphens with text after the cursor do nothing", doc({p({"<a>x"})}), "---",
         "doc(paragraph(\"---x\"))", "4"},
        {"a heading shortcut after 600 characters does nothing", doc({p({long_before.c_str()})}), "# ",
         long_heading.c_str(), "603"},
        {"bold by asterisks", doc({p({"a <a>"})}), "**b**", "doc(paragraph(\"a \", strong(\"b\")))", "4"},
        {"inline shortcuts work past the window's start", doc({p({long_before.c_str()})}), " **b**", long_bold.c_str(),
         "603"},
        {"a space inside the delimiter leaves it as typed", doc({p({"<a>"})}), "** b**", "doc(paragraph(\"** b**\"))",
         "7"},
        {"bold by underscores", doc({p({"<a>"})}), "__b__", "doc(paragraph(strong(\"b\")))", "2"},
        {"italic by asterisks after a space", doc({p({"x <a>"})}), "*i*", "doc(paragraph(\"x \", em(\"i\")))", "4"},
        {"italic underscores right after a letter stay", doc({p({"x<a>"})}), "_i_", "doc(paragraph(\"x_i_\"))", "5"},
        {"code", doc({p({"<a>"})}), "`c`", "doc(paragraph(code(\"c\")))", "2"},
        {"strike", doc({p({"<a>"})}), "~~s~~", "doc(paragraph(strike(\"s\")))", "2"},
        {"a link", doc({p({"<a>"})}), "[t](http://e.org)", "doc(paragraph(link(\"t\")))", "2"},
        {"a span holding an image gets no mark", doc({p({"**a", img("i.png"), "<a>"})}), "b**",
         "doc(paragraph(\"**a\", image, \"b**\"))", "8"},
        {"no shortcut in a code block", doc({pre({"<a>"})}), "# **b**", "doc(code_block(\"# **b**\"))", "8"},
    };
    for (const MarkdownCase& c : cases) {
        const rcs::EditorState after = ext_type(markdown_state(c.before), c.typed);
        EXPECT_EQ(after.doc().text_form(), c.after) << c.what;
        EXPECT_EQ(rc_selection(after.selection()), c.selection) << c.what;
    }
}

TEST(RichMarkdownShortcuts, AttributesSwitchesAndBackspace) {
    const auto attrs_of = [](const Node& node) { return node.attrs().to_json().dump(); };
    EXPECT_EQ(attrs_of(ext_type(markdown_state(doc({p({"<a>"})})), "### ").doc().child(0)), R"({"level":3})");
    EXPECT_EQ(attrs_of(ext_type(markdown_state(doc({p({"<a>"})})), "```js ").doc().child(0)), R"({"language":"js"})");
    EXPECT_EQ(attrs_of(ext_type(markdown_state(doc({p({"<a>"})})), "``` ").doc().child(0)), R"({"language":null})");
    EXPECT_EQ(attrs_of(ext_type(markdown_state(doc({p({"<a>"})})), "1. ").doc().child(0)), R"({"start":1})");
    const Node linked = ext_type(markdown_state(doc({p({"<a>"})})), "[t](u \"T\")").doc();
    EXPECT_EQ(linked.child(0).child(0).marks().at(0).attrs().to_json().dump(), R"({"href":"u","title":"T"})");
    // The shortcut's transaction is an input.
    std::optional<rcs::Transaction> seen;
    const rcs::EditorState ready = ext_type(markdown_state(doc({p({"<a>"})})), "#");
    const rcs::DispatchFn keep = [&](rcs::Transaction tr) { seen.emplace(std::move(tr)); };
    ASSERT_TRUE(ready.plugins()[0]->handle_text_input(ready, 2, 2, " ", &keep));
    EXPECT_EQ(seen->origin()->text(), "input");
    // The switches.
    rmd::MarkdownSwitches no_inline;
    no_inline.inline_rules = false;
    EXPECT_EQ(ext_type(markdown_state(doc({p({"<a>"})}), no_inline), "**b**").doc().text_form(),
              "doc(paragraph(\"**b**\"))");
    rmd::MarkdownSwitches no_block;
    no_block.block_rules = false;
    EXPECT_EQ(ext_type(markdown_state(doc({p({"<a>"})}), no_block), "- x").doc().text_form(), "doc(paragraph(\"- x\"))");
    // Backspace right after a shortcut gives back the characters as typed.
    struct MarkdownUndoCase {
        const char* typed;
        const char* after;
    };
    for (const MarkdownUndoCase& c : std::vector<MarkdownUndoCase>{{"# ", "doc(paragraph(\"# \"))"},
                                                                  {"a **b**", "doc(paragraph(\"a **b**\"))"},
                                                                  {"---", "doc(paragraph(\"---\"))"}}) {
        const rcs::EditorState shortcut = ext_type(markdown_state(doc({p({"<a>"})})), c.typed);
        EXPECT_EQ(markdown_backspace(shortcut).doc().text_form(), c.after) << c.typed;
    }
    // Enter is no text input: the plugin takes no key.
    const rcs::EditorState state = markdown_state(doc({p({"#<a>"})}));
    EXPECT_FALSE(state.plugins()[0]->handle_key_down(state, ext_key_event("Enter"), nullptr));
    EXPECT_EQ(state.plugins()[0]->key().text(), "markdown");
    // Pasted text that looks like Markdown is read with the shortcuts' names.
    auto pasted = state.plugins()[0]->clipboard_text_parser("- a", state.selection().resolved_from(), false);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->content().text(), "<bullet_list(list_item(paragraph(\"a\")))>");
}

}  // namespace
}  // namespace rich_command_test
