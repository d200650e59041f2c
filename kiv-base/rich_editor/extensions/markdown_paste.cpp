// The Markdown shortcuts' clipboard side: pasted plain text that looks like Markdown is read by the
// Markdown format, and copied content is written as Markdown text beside the HTML.

#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"
#include "kiv-base/rich_editor/formats/markdown.h"
#include "kiv-core/text/unicode.h"

namespace kiv_base::rich_editor::extensions::markdown {

namespace {

// The format's names: the shortcuts' own, the rest at their defaults.
formats::markdown::MarkdownNames markdown_paste_names(const MarkdownNames& names) {
    formats::markdown::MarkdownNames out;
    out.heading = names.heading;
    out.level = names.heading_level;
    out.blockquote = names.blockquote;
    out.code_block = names.code_block;
    out.language = names.code_block_language;
    out.horizontal_rule = names.horizontal_rule;
    out.bullet_list = names.bullet_list;
    out.ordered_list = names.ordered_list;
    out.start = names.ordered_list_start;
    out.list_item = names.list_item;
    out.bold = names.bold;
    out.italic = names.italic;
    out.code = names.code;
    out.strike = names.strike;
    out.link = names.link;
    return out;
}

std::optional<state::Slice> markdown_paste_read(const MarkdownNames& names, const model::Schema& schema,
                                                std::string_view text) {
    if (!kiv_core::text::is_valid_utf8(text)) return std::nullopt;
    if (!looks_like_markdown(text)) return std::nullopt;
    auto doc = formats::markdown::MarkdownFormat(markdown_paste_names(names)).parse(schema, text);
    if (!doc) return std::nullopt;
    const model::Fragment& content = doc.value().content();
    const model::Node* first = content.first_child();
    const model::Node* last = content.last_child();
    size_t open_start = first && first->is_textblock() ? 1 : 0;
    size_t open_end = last && last->is_textblock() ? 1 : 0;
    return state::Slice(content, open_start, open_end);
}

}  // namespace

std::optional<state::Slice> MarkdownPlugin::parse_pasted_text(const EditorState& state, std::string_view text) const {
    return markdown_paste_read(m_names, state.schema(), text);
}

std::optional<state::Slice> MarkdownPlugin::clipboard_text_parser(std::string_view text, const state::ResolvedPos& at,
                                                                  bool plain) const {
    if (!m_switches.paste || plain || at.parent().type().spec().code) return std::nullopt;
    return markdown_paste_read(m_names, at.doc().type().schema(), text);
}

std::optional<std::string> MarkdownPlugin::clipboard_text_serializer(const state::Slice& slice) const {
    if (!m_switches.copy_as_markdown) return std::nullopt;
    formats::markdown::MarkdownNames names = markdown_paste_names(m_names);
    return formats::markdown::Writer(names).fragment(slice.content());
}

}  // namespace kiv_base::rich_editor::extensions::markdown
