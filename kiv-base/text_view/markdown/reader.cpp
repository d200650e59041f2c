#include "kiv-base/text_view/markdown/reader.h"

#include <algorithm>

#include "kiv-base/text_view/markdown/autolink.h"
#include "kiv-base/text_view/markdown/chars.h"
#include "kiv-base/text_view/markdown/cjk.h"
#include "kiv-base/text_view/markdown/converter.h"
#include "kiv-base/text_view/markdown/latex.h"
#include "kiv-base/text_view/markdown/offsets.h"
#include "kiv-base/text_view/markdown/streaming.h"
#include "kiv-core/log/log.h"
#include "kiv-core/text/white_space.h"

namespace kiv_base::text_view::markdown {

using kiv_markdown::Kind;
using kiv_markdown::kNoNode;

namespace {

// "\r\n" and a lone "\r" made "\n".
std::string reader_line_feeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

// A root holding one paragraph holding the whole text: the tree of a text no switch set reads.
kiv_markdown::Tree reader_plain_tree(std::string_view text) {
    kiv_markdown::Tree tree;
    tree.nodes.resize(3);
    kiv_markdown::Point end;
    end.offset = static_cast<uint32_t>(std::min<size_t>(text.size(), 0xffffffffu));
    for (size_t i = 0; i < end.offset; ++i) {
        if (text[i] == '\n') {
            ++end.line;
            end.column = 1;
        } else {
            ++end.column;
        }
    }
    for (kiv_markdown::NodeId id = 0; id < 3; ++id) {
        tree[id].position = {kiv_markdown::Point{}, end};
        if (id > 0) tree[id].parent = id - 1;
        if (id < 2) tree[id].first_child = tree[id].last_child = id + 1;
    }
    tree[1].kind = Kind::paragraph;
    tree[2].kind = Kind::text;
    tree[2].value = tree.store(text.substr(0, end.offset));
    return tree;
}

bool reader_is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

kiv_markdown::Constructs constructs(const Parser& parser, bool frontmatter, bool mdx) {
    kiv_markdown::Constructs c = kiv_markdown::Constructs::gfm();
    c.math_flow = c.math_text = parser.options.math;
    c.frontmatter = parser.options.frontmatter && frontmatter;
    c.gfm_strikethrough_single_tilde = true;
    c.math_text_single_dollar = true;
    if (mdx) {
        c.mdx_expression_flow = c.mdx_expression_text = true;
        c.mdx_jsx_flow = c.mdx_jsx_text = true;
        c.autolink = false;
        c.code_indented = false;
        c.html_flow = c.html_text = false;
    }
    for (const auto& plugin : parser.plugins) plugin->configure(c);
    return c;
}

kiv_markdown::Tree parse_tree(const Parser& parser, std::string_view text, bool frontmatter) {
    kiv_markdown::ParseResult read = kiv_markdown::parse(text, constructs(parser, frontmatter, parser.options.mdx));
    if (!read.error) return std::move(read.tree);
    kiv_core::log::debug(READER_TARGET, "TextView: MDX not read ({}), read as Markdown", read.error->message);
    read = kiv_markdown::parse(text, constructs(parser, frontmatter, false));
    if (!read.error) return std::move(read.tree);
    return reader_plain_tree(text);
}

void prose_math_at(const kiv_markdown::Tree& tree, kiv_markdown::NodeId node, std::string_view text,
                   std::vector<size_t>& out, size_t depth) {
    if (depth >= MAX_PROSE_MATH_DEPTH) return;
    const kiv_markdown::Node& n = tree[node];
    if (n.kind == Kind::inlineMath) {
        const size_t start = n.position.start.offset, end = n.position.end.offset;
        if (start <= end && end <= text.size() && !text.substr(start, end - start).starts_with("$$")) {
            const std::string_view value = tree.value(node);
            bool prose = false;
            if (!value.empty()) {
                const char32_t first = chars::at(value, 0).c;
                const char32_t last = chars::at(value, chars::start_before(value, value.size())).c;
                prose = kiv_core::text::is_white_space(first) || kiv_core::text::is_white_space(last);
            }
            if (!prose && end < text.size() && reader_is_digit(text[end])) prose = true;
            if (prose) out.push_back(start);
        }
    }
    for (kiv_markdown::NodeId c = n.first_child; c != kNoNode; c = tree[c].next_sibling)
        prose_math_at(tree, c, text, out, depth + 1);
}

Tree tree(const Parser& parser, std::string_view text, bool frontmatter) {
    offsets::Inserted record;
    std::string rewritten;
    bool have_rewritten = false;
    bool marks = false;
    auto current = [&]() -> std::string_view { return have_rewritten ? std::string_view(rewritten) : text; };
    if (!parser.options.mdx) {
        std::vector<size_t> positions;
        if (auto urls = autolink::end_urls(current(), positions)) {
            rewritten = std::move(*urls);
            have_rewritten = true;
        }
        if (!positions.empty()) {
            record.insert(positions, autolink::URL_END_MARK_WIDTH);
            marks = true;
        }
    }
    {
        std::vector<size_t> positions;
        if (auto marked = cjk::mark(current(), positions)) {
            rewritten = std::move(*marked);
            have_rewritten = true;
        }
        if (!positions.empty()) {
            record.insert(positions, cjk::EMPHASIS_MARK_WIDTH);
            marks = true;
        }
    }
    kiv_markdown::Tree root = parse_tree(parser, current(), frontmatter);
    if (parser.options.math) {
        for (size_t pass = 0; pass < MAX_PROSE_MATH_PASSES; ++pass) {
            std::vector<size_t> found;
            prose_math_at(root, root.root(), current(), found, 0);
            if (found.empty()) break;
            std::sort(found.begin(), found.end());
            found.erase(std::unique(found.begin(), found.end()), found.end());
            const std::string_view before = current();
            std::string escaped;
            escaped.reserve(before.size() + found.size());
            size_t from = 0;
            for (size_t at : found) {
                escaped.append(before.substr(from, at - from));
                escaped += '\\';
                from = at;
            }
            escaped.append(before.substr(from));
            rewritten = std::move(escaped);
            have_rewritten = true;
            record.insert(found, 1);
            root = parse_tree(parser, current(), frontmatter);
        }
    }
    if (!record.empty()) offsets::restore(root, current(), record, marks);
    return Tree{std::move(root), text};
}

void parse_trees(const Parser& parser, std::string_view text, const std::vector<container::Segment>& segments,
                 std::vector<Tree>& out) {
    for (const container::Segment& segment : segments) {
        if (segment.kind == container::Segment::Kind::Markdown)
            out.push_back(tree(parser, text.substr(segment.start, segment.end - segment.start), segment.start == 0));
        else
            parse_trees(parser, text, segment.children, out);
    }
}

void markdown_ranges(const std::vector<container::Segment>& segments, std::vector<collect::Range>& out) {
    for (const container::Segment& segment : segments) {
        if (segment.kind == container::Segment::Kind::Markdown)
            out.push_back(collect::Range{segment.start, segment.end});
        else
            markdown_ranges(segment.children, out);
    }
}

std::vector<Tree> collect::segment_trees(const Parser& parser, std::span<const std::string> texts,
                                         std::span<const Range> ranges) {
    std::vector<Tree> out;
    out.reserve(texts.size());
    for (size_t i = 0; i < texts.size() && i < ranges.size(); ++i)
        out.push_back(tree(parser, texts[i], ranges[i].start == 0));
    return out;
}

document::Document parse(const Parser& parser, std::string_view input) {
    std::string owned;
    std::string_view text = input;
    if (text.find('\r') != std::string_view::npos) {
        owned = reader_line_feeds(text);
        text = owned;
    }
    if (parser.options.streaming) {
        if (auto repaired = streaming::repair_streaming(text)) {
            owned = std::move(*repaired);
            text = owned;
        }
    }
    if (parser.options.math &&
        (text.find("\\(") != std::string_view::npos || text.find("\\[") != std::string_view::npos)) {
        if (auto rewritten = latex::rewrite(text)) {
            owned = std::move(*rewritten);
            text = owned;
        }
    }

    std::vector<container::Segment> segments;
    const bool containers = std::any_of(parser.extensions.begin(), parser.extensions.end(),
                                        [](const auto& extension) { return extension.container.has_value(); });
    if (containers) {
        const std::vector<container::Line> lines = container::lines(text);
        segments = container::segments(text, lines, 0, lines.size(), parser.extensions);
    } else {
        container::Segment whole;
        whole.start = 0;
        whole.end = text.size();
        segments.push_back(std::move(whole));
    }

    // The segment texts read again with the shared definitions; the trees refer to them.
    std::vector<std::string> texts;
    std::vector<Tree> trees;
    parse_trees(parser, text, segments, trees);

    if (trees.size() >= 2) {
        std::string definitions;
        for (const Tree& tree : trees) {
            const kiv_markdown::Tree& syntax = tree.syntax;
            for (auto c = syntax[syntax.root()].first_child; c != kNoNode; c = syntax[c].next_sibling) {
                const kiv_markdown::Node& n = syntax[c];
                if (n.kind != Kind::definition && n.kind != Kind::footnoteDefinition) continue;
                const size_t start = n.position.start.offset, end = n.position.end.offset;
                if (start > end || end > tree.text.size()) continue;
                definitions.append(tree.text, start, end - start);
                definitions += "\n\n";
            }
        }
        if (!definitions.empty()) {
            std::vector<collect::Range> ranges;
            markdown_ranges(segments, ranges);
            // Every segment is read again with all definitions: only while that stays proportionate.
            size_t reread = 0;
            for (const collect::Range& r : ranges) reread += r.end - r.start + 2 + definitions.size();
            if (reread <= DEFINITIONS_REREAD_FACTOR * text.size() + DEFINITIONS_REREAD_SLACK) {
                texts = collect::segment_texts(text, ranges, definitions);
                trees = collect::segment_trees(parser, texts, ranges);
            }
        }
    }

    Converter converter(parser, text.size());
    for (const Tree& tree : trees) converter.collect_at(tree, tree.syntax.root(), 0);
    document::Document document;
    size_t consumed = 0;
    converter.segments(segments, trees, consumed, document.blocks);

    for (size_t k = 0; k < converter.footnote_order().size(); ++k) {
        const std::string_view identifier = converter.footnote_order()[k];
        const Converter::FootnoteDefinition* definition = converter.footnote_definition(identifier);
        if (!definition) continue;
        converter.set_tree(*definition->tree);
        const kiv_markdown::Tree& syntax = definition->tree->syntax;
        document::Footnote footnote;
        const auto& extra = syntax.extra(definition->node);
        footnote.label = std::string(extra.label.present() ? syntax.text(extra.label) : identifier);
        footnote.index = static_cast<uint32_t>(k + 1);
        converter.blocks_into(Siblings{syntax[definition->node].first_child}, footnote.children);
        document.footnotes.push_back(std::move(footnote));
    }
    return document;
}

}  // namespace kiv_base::text_view::markdown
