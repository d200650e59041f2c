// The Markdown shortcuts' clipboard hooks: pasted text that looks like Markdown read as Markdown,
// copied content written as Markdown, and the switches and places that keep plain text plain.

#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/tests/rich_editor/rich_format_support.h"

#include <gtest/gtest.h>

namespace {

using namespace rich_format_test;
namespace rmd = kiv_base::rich_editor::extensions::markdown;
namespace rst = kiv_base::rich_editor::state;

rst::EditorState markdown_paste_state(const Node& doc, size_t cursor, rmd::MarkdownSwitches switches = {}) {
    rst::EditorStateConfig config{rich_format_schema(), doc, std::nullopt, std::nullopt, {}};
    config.selection(rst::TextSelection::create(doc, cursor));
    config.plugins(rmd::markdown({}, switches));
    return rst::EditorState::create(config).value();
}

const rmd::MarkdownPlugin& markdown_paste_plugin(const rst::EditorState& state) {
    return static_cast<const rmd::MarkdownPlugin&>(*state.plugins()[0]);
}

TEST(RichExtMarkdownPaste, TextThatLooksLikeMarkdown) {
    auto b = rich_format_build();
    rst::EditorState state = markdown_paste_state(b.doc({b.p("ab")}), 2);
    struct Row {
        const char* text;
        const char* slice;  // nullptr: not read as Markdown
    } rows[] = {
        {"just words, nothing else", nullptr},
        {"2 * 3 * 4", nullptr},
        {"# Title", "<heading(\"Title\")> 1,1"},
        {"- a\n- b", "<bulletList(listItem(paragraph(\"a\")), listItem(paragraph(\"b\")))> 0,0"},
        {"some **bold** words", "<paragraph(\"some \", bold(\"bold\"), \" words\")> 1,1"},
        {"a [link](https://e.com) here", "<paragraph(\"a \", link(\"link\"), \" here\")> 1,1"},
        {"x\n\n| a | b |\n|---|:---:|\n| 1 | 2 |", nullptr},  // filled in below: paragraph then table
        {"see _this_ now", "<paragraph(\"see \", italic(\"this\"), \" now\")> 1,1"},
        {"\xff\xfe **x**", nullptr},
    };
    for (const Row& row : rows) {
        auto slice = markdown_paste_plugin(state).parse_pasted_text(state, row.text);
        if (std::string_view(row.text).find("| a |") != std::string_view::npos) {
            ASSERT_TRUE(slice);
            EXPECT_EQ(slice->open_start(), 1u);
            EXPECT_EQ(slice->open_end(), 0u);
            EXPECT_EQ(slice->content().child(1).type().name(), "table");
            continue;
        }
        if (!row.slice) {
            EXPECT_FALSE(slice) << row.text;
            continue;
        }
        ASSERT_TRUE(slice) << row.text;
        EXPECT_EQ(slice->content().text() + " " + std::to_string(slice->open_start()) + "," +
                      std::to_string(slice->open_end()),
                  row.slice)
            << row.text;
    }
}

TEST(RichExtMarkdownPaste, SwitchesPlainPastesAndCode) {
    auto b = rich_format_build();
    Node doc = b.doc({b.p("ab"), b.node("codeBlock", {b.text("x")})});
    rst::EditorState state = markdown_paste_state(doc, 2);
    const auto& plugin = *state.plugins()[0];
    auto in_paragraph = ResolvedPos::resolve(doc, 2).value();
    auto in_code = ResolvedPos::resolve(doc, 6).value();
    EXPECT_TRUE(plugin.clipboard_text_parser("# h", in_paragraph, false));
    EXPECT_FALSE(plugin.clipboard_text_parser("# h", in_paragraph, true));
    EXPECT_FALSE(plugin.clipboard_text_parser("# h", in_code, false));
    rmd::MarkdownSwitches off;
    off.paste = false;
    off.copy_as_markdown = false;
    rst::EditorState quiet = markdown_paste_state(doc, 2, off);
    EXPECT_FALSE(quiet.plugins()[0]->clipboard_text_parser("# h", in_paragraph, false));
    EXPECT_FALSE(quiet.plugins()[0]->clipboard_text_serializer(Slice(doc.content(), 0, 0)));
}

TEST(RichExtMarkdownPaste, CopyAsMarkdown) {
    auto b = rich_format_build();
    Node doc = b.doc({b.node("heading", {b.text("T")}, Json{{"level", 2}}),
                      b.p({b.text("a "), b.text("b", {b.mark("bold")})}),
                      b.node("bulletList", {b.node("listItem", {b.p("i")})})});
    rst::EditorState state = markdown_paste_state(doc, 1);
    auto text = state.plugins()[0]->clipboard_text_serializer(doc.slice(0, doc.content_size()).value());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "## T\n\na **b**\n\n- i");
    // Reading the copy back as a paste gives the same blocks.
    auto back = markdown_paste_plugin(state).parse_pasted_text(state, *text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->content() == doc.content());
}

}  // namespace
