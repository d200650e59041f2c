#include "kiv-base/text_view/html/reader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <thread>
#include <unordered_map>

#include "kiv-base/text_view/common/patterns.h"
#include "kiv-base/text_view/common/slug.h"
#include "kiv-base/text_view/html/nesting.h"
#include "kiv-base/text_view/html/query.h"
#include "kiv-base/text_view/html/tree.h"
#include "kiv-core/core/layout/crew.h"
#include "kiv-core/log/log.h"
#include "kiv-core/text/white_space.h"

namespace kiv_base::text_view::html {

using document::Block;
using document::ColumnAlign;
using document::CustomNode;
using document::Inline;
using document::ListItem;
using document::TableCell;

namespace {

constexpr std::string_view HTML_READER_TARGET = "kiv_base::text_view::html";

char reader_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool reader_same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (reader_lower(a[i]) != reader_lower(b[i])) return false;
    return true;
}

bool reader_blank(std::string_view text) { return kiv_core::text::trim(text).empty(); }

bool ends_with_break(const std::vector<Inline>& inlines) {
    return !inlines.empty() && inlines.back().get_if<Inline::Break>();
}

// "+12", "-3", "7": a signed 64-bit decimal, or nothing.
std::optional<int64_t> reader_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(c - '0')) / 10) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (negative) {
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
        return value == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                   ? std::numeric_limits<int64_t>::min()
                   : -static_cast<int64_t>(value);
    }
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(value);
}

// "+2", "64": an unsigned 64-bit decimal, or nothing.
std::optional<uint64_t> reader_unsigned(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

constexpr uint32_t MAX_COLSPAN = 64;

struct Flow {
    std::vector<Block> blocks;
    std::vector<Inline> inlines;
};

// A heading as the reader met it: the anchor it was given, and the text its slug was made from (nothing
// for an anchor taken from the element's id).
struct MetHeading {
    std::string anchor;
    std::optional<std::string> slugged;
};

class Reader {
public:
    Reader(const std::vector<MarkdownExtension>& extensions, size_t source_bytes)
        : Reader(extensions, source_bytes, common::PatternList::of(extensions)) {}
    Reader(const std::vector<MarkdownExtension>& extensions, size_t source_bytes, common::PatternList patterns)
        : m_extensions(extensions), m_patterns(std::move(patterns)), m_padding_budget(source_bytes) {
        m_contains_block.reserve(std::min<size_t>(source_bytes, HTML_PIECE_BYTES * 2) / 64);
    }

    // Keeps every heading met from now on in `met`, in the order they are met.
    void keep_headings(std::vector<MetHeading>* met) { m_met_headings = met; }
    // The padded cells the tables asked for so far, as if the budget were never short.
    size_t padding_wanted() const { return m_padding_wanted; }

    // Before the next tree: the answers about nodes of the last one are gone with it.
    void next_tree() { m_contains_block.clear(); }

    std::vector<Block> blocks_of(HtmlNode node, size_t depth, HtmlNode skip) {
        Flow flow;
        for (size_t i = 0, n = node.child_count(); i < n; ++i) {
            HtmlNode child = node.child(i);
            if (skip && child == skip) continue;
            if (depth < MAX_DEPTH)
                block_node(child, flow, depth + 1);
            else
                flatten(child, flow.inlines);
        }
        flush(flow);
        return std::move(flow.blocks);
    }

    void inline_children(HtmlNode node, std::vector<Inline>& inlines, size_t depth) {
        if (depth > 255) {
            for (size_t i = 0, n = node.child_count(); i < n; ++i) flatten(node.child(i), inlines);
            return;
        }
        for (size_t i = 0, n = node.child_count(); i < n; ++i) inline_node(node.child(i), inlines, depth + 1);
    }

private:
    // Content past the depth limit keeps its text, as plain text of the deepest record kept: what is
    // read and shown, `br` as a line break, hidden and skipped elements left out. The walk keeps its
    // own stack, so it holds however deep the rest goes.
    void flatten(HtmlNode top, std::vector<Inline>& inlines) {
        if (!m_flattened) {
            m_flattened = true;
            kiv_core::log::warn(HTML_READER_TARGET,
                                "TextView: HTML nested deeper than {} levels; the deeper content is kept as plain text",
                                MAX_DEPTH);
        }
        std::string text;
        std::vector<std::pair<HtmlNode, size_t>> stack;
        // A block-level element is a line of its own, as in an inline run: the break before what
        // follows it waits for that to come.
        bool break_due = false;
        auto line_break = [&] {
            if (!text.empty()) push_text(inlines, std::exchange(text, {}));
            if (!inlines.empty() && !ends_with_break(inlines)) inlines.push_back(Inline::Break{});
            break_due = false;
        };
        auto enter = [&](HtmlNode node) {
            if (node.is_text()) {
                if (break_due && !is_blank_text(node)) line_break();
                text.append(node.text());
                return;
            }
            if (!node.is_element() || is_hidden(node) || (m_skip && node == m_skip)) return;
            std::string_view name = node.name();
            if (name == "br") {
                if (!text.empty()) push_text(inlines, std::exchange(text, {}));
                inlines.push_back(Inline::Break{});
                break_due = false;
            } else if (!in_table(SKIPPED_TAGS, name)) {
                if (in_table(BLOCK_TAGS, name)) break_due = true;
                stack.emplace_back(node, 0);
            }
        };
        enter(top);
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next >= node.child_count()) {
                if (in_table(BLOCK_TAGS, node.name())) break_due = true;
                stack.pop_back();
                continue;
            }
            HtmlNode child = node.child(next++);
            enter(child);
        }
        if (!text.empty()) push_text(inlines, text);
    }

    std::optional<size_t> extension(std::string_view name) const {
        for (size_t i = 0; i < m_extensions.size(); ++i)
            if (m_extensions[i].tag && reader_same_ignoring_case(m_extensions[i].tag->view(), name)) return i;
        return std::nullopt;
    }

    std::vector<Inline> finish(std::vector<Inline> inlines) {
        SpaceState state;
        std::vector<Inline> out = collapse(std::move(inlines), state);
        size_t end = out.size();
        while (end > 0 && out[end - 1].get_if<Inline::Break>()) --end;
        out.erase(out.begin() + static_cast<ptrdiff_t>(end), out.end());
        size_t start = 0;
        while (start < out.size() && out[start].get_if<Inline::Break>()) ++start;
        out.erase(out.begin(), out.begin() + static_cast<ptrdiff_t>(start));
        if (!m_patterns.empty()) out = m_patterns.apply(std::move(out));
        return out;
    }

    void flush(Flow& flow) {
        if (flow.inlines.empty()) return;
        std::vector<Inline> run = finish(std::exchange(flow.inlines, {}));
        if (!run.empty()) flow.blocks.push_back(Block::Paragraph{std::move(run)});
    }

    void push_block(Flow& flow, Block block) {
        flush(flow);
        flow.blocks.push_back(std::move(block));
    }

    std::vector<Inline> inline_vec(HtmlNode node, size_t depth) {
        std::vector<Inline> out;
        inline_children(node, out, depth);
        return out;
    }

    std::vector<Inline> inline_content(HtmlNode node, size_t depth) { return finish(inline_vec(node, depth)); }

    CustomNode custom(HtmlNode node, size_t index) const {
        CustomNode custom(m_extensions[index].name.str());
        for (size_t i = 0, n = node.attribute_count(); i < n; ++i) {
            auto [key, value] = node.attribute(i);
            custom.attributes[std::string(key)] = std::string(value);
        }
        custom.text = std::string(kiv_core::text::trim(collapsed(text_content(node))));
        return custom;
    }

    static bool admits_block(HtmlNode sibling) {
        if (!sibling) return true;
        if (!sibling.is_element()) return false;
        std::string_view name = sibling.name();
        return name == "br" || in_table(BLOCK_TAGS, name);
    }

    void block_node(HtmlNode node, Flow& flow, size_t depth) {
        if (node.is_text()) {
            push_text(flow.inlines, node.text());
            return;
        }
        if (!node.is_element() || is_hidden(node)) return;
        std::string_view name = node.name();
        if (in_table(SKIPPED_TAGS, name)) return;
        if (auto index = extension(name)) {
            custom_in_flow(node, *index, flow, depth);
            return;
        }
        if (block_rule(node, name, flow, depth)) return;
        if (in_table(BLOCK_TAGS, name)) {
            flush(flow);
            if (depth >= MAX_DEPTH) {
                for (size_t i = 0, n = node.child_count(); i < n; ++i) flatten(node.child(i), flow.inlines);
                flush(flow);
                return;
            }
            for (size_t i = 0, n = node.child_count(); i < n; ++i) block_node(node.child(i), flow, depth + 1);
            flush(flow);
            return;
        }
        if (depth > 255 || !contains_block(node, depth, &m_contains_block)) {
            inline_node(node, flow.inlines, depth);
            return;
        }
        flush(flow);
        for (size_t i = 0, n = node.child_count(); i < n; ++i) block_node(node.child(i), flow, depth + 1);
        flush(flow);
    }

    void custom_in_flow(HtmlNode node, size_t index, Flow& flow, size_t depth) {
        HtmlNode parent = node.parent();
        bool as_block = !parent;
        if (parent) {
            size_t at = node.index_in_parent();
            size_t n = parent.child_count();
            HtmlNode prev, next;
            for (size_t i = at; i-- > 0;) {
                HtmlNode sibling = parent.child(i);
                if (!is_blank_text(sibling)) {
                    prev = sibling;
                    break;
                }
            }
            for (size_t i = at + 1; i < n; ++i) {
                HtmlNode sibling = parent.child(i);
                if (!is_blank_text(sibling)) {
                    next = sibling;
                    break;
                }
            }
            as_block = admits_block(prev) && admits_block(next);
        }
        if (!as_block) {
            inline_node(node, flow.inlines, depth);
            return;
        }
        CustomNode made = custom(node, index);
        made.children = blocks_of(node, depth, {});
        push_block(flow, Block(std::move(made)));
    }

    bool block_rule(HtmlNode node, std::string_view name, Flow& flow, size_t depth) {
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            Block::Heading heading;
            heading.level = static_cast<uint8_t>(name[1] - '0');
            heading.content = inline_content(node, depth);
            if (auto id = attr(node, "id"); id && !id->empty()) {
                heading.anchor = std::move(*id);
                if (m_met_headings) m_met_headings->push_back({*heading.anchor, std::nullopt});
            } else {
                std::string text;
                document::inline_text(heading.content, text);
                heading.anchor = m_slugs.slug(text);
                if (m_met_headings) m_met_headings->push_back({*heading.anchor, std::move(text)});
            }
            push_block(flow, std::move(heading));
            return true;
        }
        if (name == "ul" || name == "menu" || name == "dir") {
            push_block(flow, list(node, false, depth));
            return true;
        }
        if (name == "ol") {
            push_block(flow, list(node, true, depth));
            return true;
        }
        if (name == "hr") {
            push_block(flow, Block::Rule{});
            return true;
        }
        if (name == "dt") {
            auto content = inline_content(node, depth);
            if (!content.empty()) push_block(flow, Block::Paragraph{{Inline::Strong{std::move(content)}}});
            return true;
        }
        if (name == "pre") {
            push_block(flow, code_block(node));
            return true;
        }
        if (name == "div") {
            auto kind = alert(node);
            if (!kind) return false;
            Block::Blockquote quote;
            quote.alert = kind;
            quote.children = blocks_of(node, depth, element::alert_title(node));
            push_block(flow, std::move(quote));
            return true;
        }
        if (name == "blockquote") {
            Block::Blockquote quote;
            quote.children = blocks_of(node, depth, {});
            push_block(flow, std::move(quote));
            return true;
        }
        if (name == "details") {
            Block::Details details;
            details.open = attr(node, "open").has_value();
            HtmlNode summary = element::summary(node);
            if (summary) details.summary = inline_content(summary, depth);
            details.children = blocks_of(node, depth, summary);
            push_block(flow, std::move(details));
            return true;
        }
        if (name == "table") {
            table(node, flow, depth);
            return true;
        }
        if (name == "math" && attr(node, "display") == "block") {
            if (auto tex = tex_annotation::source(node))
                push_block(flow, Block::Math{std::move(*tex)});
            else
                inline_node(node, flow.inlines, depth);
            return true;
        }
        return false;
    }

    void inline_node(HtmlNode node, std::vector<Inline>& inlines, size_t depth) {
        if (node.is_text()) {
            push_text(inlines, node.text());
            return;
        }
        if (!node.is_element() || is_hidden(node)) return;
        std::string_view name = node.name();
        if (in_table(SKIPPED_TAGS, name) || (m_skip && node == m_skip)) return;
        if (auto index = extension(name)) {
            CustomNode made = custom(node, *index);
            std::vector<Inline> run;
            inline_children(node, run, depth);
            made.content = finish(std::move(run));
            inlines.push_back(Inline(std::move(made)));
            return;
        }
        if (inline_rule(node, name, inlines, depth)) return;
        if (in_table(BLOCK_TAGS, name)) {
            if (!inlines.empty() && !ends_with_break(inlines)) inlines.push_back(Inline::Break{});
            inline_children(node, inlines, depth);
            if (!inlines.empty() && !ends_with_break(inlines)) inlines.push_back(Inline::Break{});
            return;
        }
        inline_children(node, inlines, depth);
    }

    bool inline_rule(HtmlNode node, std::string_view name, std::vector<Inline>& inlines, size_t depth) {
        auto wrap = [&](auto record) {
            record.content = inline_vec(node, depth);
            inlines.push_back(Inline(std::move(record)));
            return true;
        };
        if (name == "b" || name == "strong") return wrap(Inline::Strong{});
        if (name == "i" || name == "em" || name == "cite" || name == "dfn" || name == "var") return wrap(Inline::Emphasis{});
        if (name == "s" || name == "strike" || name == "del") return wrap(Inline::Strikethrough{});
        if (name == "u" || name == "ins") return wrap(Inline::Underline{});
        if (name == "sup") return wrap(Inline::Superscript{});
        if (name == "sub") return wrap(Inline::Subscript{});
        if (name == "small") return wrap(Inline::Small{});
        if (name == "mark") {
            Inline::Highlight highlight;
            highlight.content = inline_vec(node, depth);
            highlight.color = mark_color(node);
            inlines.push_back(std::move(highlight));
            return true;
        }
        if (name == "code" || name == "samp" || name == "tt") {
            inlines.push_back(Inline::Code{collapsed(text_content(node))});
            return true;
        }
        if (name == "kbd") {
            inlines.push_back(Inline::Keyboard{std::string(kiv_core::text::trim(collapsed(text_content(node))))});
            return true;
        }
        if (name == "br" || name == "hr") {
            inlines.push_back(Inline::Break{});
            return true;
        }
        if (name == "a") {
            auto href = attr(node, "href");
            if (!href || reader_blank(*href)) {
                inline_children(node, inlines, depth);
                return true;
            }
            Inline::Link link;
            link.url = std::string(kiv_core::text::trim(*href));
            link.title = attr(node, "title");
            link.content = inline_vec(node, depth);
            inlines.push_back(std::move(link));
            return true;
        }
        if (name == "img") {
            auto src = attr(node, "src");
            if (src && !reader_blank(*src)) {
                document::Image image;
                image.src = std::string(kiv_core::text::trim(*src));
                image.alt = attr(node, "alt").value_or("");
                image.title = attr(node, "title");
                auto [width, height] = image_size(node);
                image.width = width;
                image.height = height;
                inlines.push_back(std::move(image));
            } else if (auto alt = attr(node, "alt")) {
                push_text(inlines, *alt);
            }
            return true;
        }
        if (name == "q") {
            push_text(inlines, "\u201c");
            inline_children(node, inlines, depth);
            push_text(inlines, "\u201d");
            return true;
        }
        if (name == "pre") {
            std::string code = code_block(node).code;
            std::string_view rest = code;
            while (true) {
                size_t line_end = rest.find('\n');
                inlines.push_back(Inline::Code{std::string(rest.substr(0, line_end))});
                if (line_end == std::string_view::npos) break;
                inlines.push_back(Inline::Break{});
                rest.remove_prefix(line_end + 1);
            }
            return true;
        }
        if (name == "math") {
            if (auto tex = tex_annotation::source(node))
                inlines.push_back(Inline::Math{std::move(*tex)});
            else
                push_text(inlines, text_content(node));
            return true;
        }
        return false;
    }

    static HtmlNode first_non_blank(HtmlNode node) {
        for (size_t i = 0, n = node.child_count(); i < n; ++i) {
            HtmlNode child = node.child(i);
            if (!is_blank_text(child)) return child;
        }
        return {};
    }

    Block list(HtmlNode node, bool ordered, size_t depth) {
        Block::List list;
        list.ordered = ordered;
        Flow loose_flow;
        for (size_t i = 0, n = node.child_count(); i < n; ++i) {
            HtmlNode child = node.child(i);
            if (child.is_element() && child.name() == "li") {
                flush(loose_flow);
                if (!loose_flow.blocks.empty()) list.items.emplace_back(std::nullopt, std::exchange(loose_flow.blocks, {}));
                for (size_t k = 0, m = child.child_count(); k < m; ++k) {
                    HtmlNode grandchild = child.child(k);
                    if (grandchild.is_element() && grandchild.name() == "p") {
                        list.loose = true;
                        break;
                    }
                }
                HtmlNode box = first_non_blank(child);
                if (box.is_element() && box.name() == "p") box = first_non_blank(box);
                std::optional<bool> checked;
                if (box.is_element() && box.name() == "input" && reader_same_ignoring_case(attr(box, "type").value_or(""), "checkbox"))
                    checked = attr(box, "checked").has_value();
                else
                    box = {};
                HtmlNode saved = std::exchange(m_skip, box);
                auto children = blocks_of(child, depth + 1, {});
                m_skip = saved;
                list.items.emplace_back(checked, std::move(children));
            } else if (depth < MAX_DEPTH) {
                block_node(child, loose_flow, depth + 1);
            } else {
                flatten(child, loose_flow.inlines);
            }
        }
        flush(loose_flow);
        if (!loose_flow.blocks.empty()) list.items.emplace_back(std::nullopt, std::move(loose_flow.blocks));
        list.start = 1;
        if (auto start = attr(node, "start"))
            if (auto value = reader_signed(kiv_core::text::trim(*start)))
                list.start = static_cast<uint32_t>(std::clamp<int64_t>(*value, 0, 4294967295));
        return list;
    }

    static ColumnAlign cell_align(HtmlNode cell) {
        auto value = attr(cell, "align");
        if (!value) value = style(cell, "text-align");
        if (!value) return ColumnAlign::None;
        std::string lower(kiv_core::text::trim(*value));
        for (char& c : lower) c = reader_lower(c);
        if (lower == "left" || lower == "start") return ColumnAlign::Left;
        if (lower == "center") return ColumnAlign::Center;
        if (lower == "right" || lower == "end") return ColumnAlign::Right;
        return ColumnAlign::None;
    }

    std::pair<std::vector<TableCell>, std::vector<ColumnAlign>> row(HtmlNode node, size_t depth) {
        std::vector<TableCell> cells;
        std::vector<ColumnAlign> aligns;
        for (size_t i = 0, n = node.child_count(); i < n; ++i) {
            HtmlNode cell = node.child(i);
            if (!cell.is_element() || (cell.name() != "td" && cell.name() != "th")) continue;
            uint32_t span = 1;
            if (auto colspan = attr(cell, "colspan"))
                if (auto value = reader_unsigned(kiv_core::text::trim(*colspan)); value && *value > 0)
                    span = static_cast<uint32_t>(std::min<uint64_t>(*value, MAX_COLSPAN));
            ColumnAlign align = cell_align(cell);
            std::vector<Inline> run;
            inline_children(cell, run, depth);
            cells.emplace_back(finish(std::move(run)), span > 1 ? std::optional<uint32_t>(span) : std::nullopt);
            aligns.insert(aligns.end(), span, align);
        }
        return {std::move(cells), std::move(aligns)};
    }

    static size_t row_width(const std::vector<TableCell>& cells) {
        size_t width = 0;
        for (const auto& cell : cells) width += cell.span();
        return width;
    }

    // Pads a row with empty cells to `columns`, within the read's budget of one padded cell per byte
    // of source: a few bytes of wide head and empty rows would otherwise make millions of cells.
    void pad(std::vector<TableCell>& cells, size_t columns) {
        size_t width = row_width(cells);
        size_t wanted = columns > width ? columns - width : 0;
        m_padding_wanted = wanted > std::numeric_limits<size_t>::max() - m_padding_wanted
                               ? std::numeric_limits<size_t>::max()
                               : m_padding_wanted + wanted;
        size_t missing = std::min(wanted, m_padding_budget);
        m_padding_budget -= missing;
        cells.resize(cells.size() + missing);
    }

    void table(HtmlNode node, Flow& flow, size_t depth) {
        if (depth > 255) {
            flatten(node, flow.inlines);
            return;
        }
        std::vector<HtmlNode> rows, foot;
        bool head_seen = false;
        for (size_t i = 0, n = node.child_count(); i < n; ++i) {
            HtmlNode child = node.child(i);
            if (!child.is_element()) continue;
            std::string_view name = child.name();
            if (name == "thead" && !head_seen) {
                head_seen = true;
                auto head_rows = element::rows(child);
                rows.insert(rows.begin(), head_rows.begin(), head_rows.end());
            } else if (name == "tbody" || name == "thead") {
                auto body_rows = element::rows(child);
                rows.insert(rows.end(), body_rows.begin(), body_rows.end());
            } else if (name == "tfoot") {
                auto foot_rows = element::rows(child);
                foot.insert(foot.end(), foot_rows.begin(), foot_rows.end());
            } else if (name == "tr") {
                rows.push_back(child);
            } else if (name == "caption") {
                std::vector<Inline> run;
                inline_children(child, run, depth);
                auto caption = finish(std::move(run));
                if (!caption.empty()) push_block(flow, Block::Paragraph{std::move(caption)});
            }
        }
        rows.insert(rows.end(), foot.begin(), foot.end());
        if (rows.empty()) return;
        document::Table table;
        auto [head, head_align] = row(rows[0], depth + 1);
        std::vector<ColumnAlign> first_body_align;
        size_t columns = row_width(head);
        for (size_t r = 1; r < rows.size(); ++r) {
            auto [cells, aligns] = row(rows[r], depth + 1);
            if (r == 1) first_body_align = std::move(aligns);
            columns = std::max(columns, row_width(cells));
            table.rows.push_back(std::move(cells));
        }
        table.align.resize(columns, ColumnAlign::None);
        for (size_t i = 0; i < columns; ++i) {
            if (i < head_align.size()) table.align[i] = head_align[i];
            if (table.align[i] == ColumnAlign::None && i < first_body_align.size()) table.align[i] = first_body_align[i];
        }
        table.head = std::move(head);
        pad(table.head, columns);
        for (auto& cells : table.rows) pad(cells, columns);
        push_block(flow, std::move(table));
    }

    const std::vector<MarkdownExtension>& m_extensions;
    common::Slugger m_slugs;
    HtmlNode m_skip;
    common::PatternList m_patterns;
    std::unordered_map<HtmlNode::Id, bool> m_contains_block;
    size_t m_padding_budget;
    size_t m_padding_wanted = 0;
    std::vector<MetHeading>* m_met_headings = nullptr;
    bool m_flattened = false;
};

}  // namespace

std::unique_ptr<HtmlTree> body(const std::vector<MarkdownExtension>& extensions, std::string_view html) {
    std::vector<std::string_view> tags;
    for (const auto& extension : extensions)
        if (extension.tag) tags.push_back(extension.tag->view());
    auto repaired = tags.empty() ? std::nullopt : repair_self_closing(html, tags);
    return std::make_unique<HtmlTree>(repaired ? std::string_view(*repaired) : html);
}

// The doctype a text starts with, which every later piece of it is read under too.
std::string_view reader_doctype(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && is_html_space(text[start])) ++start;
    if (text.size() - start < 9) return {};
    std::string_view head = text.substr(start, 9);
    if (!reader_same_ignoring_case(head, "<!doctype")) return {};
    size_t end = text.find('>', start);
    return end == std::string_view::npos ? std::string_view() : text.substr(start, end + 1 - start);
}

namespace {

// A text cut where its parse may start over: every piece after the first is read under the doctype
// the text starts with. Each piece is made only when it is parsed.
struct ReaderPieces {
    std::string_view whole;
    std::string_view doctype;
    std::vector<size_t> starts;  // the first piece's start, 0, and each cut

    ReaderPieces(std::string_view text, const std::vector<size_t>& cuts) : whole(text), doctype(reader_doctype(text)) {
        starts.reserve(cuts.size() + 1);
        starts.push_back(0);
        starts.insert(starts.end(), cuts.begin(), cuts.end());
    }
    size_t size() const { return starts.size(); }
    std::string piece(size_t i) const {
        size_t from = starts[i];
        size_t to = i + 1 < starts.size() ? starts[i + 1] : whole.size();
        std::string out;
        out.reserve((from > 0 ? doctype.size() : 0) + (to - from));
        if (from > 0) out.append(doctype);
        out.append(whole.substr(from, to - from));
        return out;
    }
};

// One reader through the pieces in order; the tree of one piece is dropped before the next is
// parsed.
std::vector<Block> read_pieces_in_turn(Reader& reader, const ReaderPieces& pieces) {
    std::vector<Block> out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        HtmlTree tree(pieces.piece(i), true);
        reader.next_tree();
        auto read = reader.blocks_of(tree.root(), 0, {});
        out.insert(out.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    }
    return out;
}

// The headings of blocks in the order a reader meets them: each before the blocks after it, those
// inside a container before the container's later siblings.
void reader_collect_headings(std::vector<Block>& blocks, std::vector<Block::Heading*>& out) {
    for (Block& block : blocks) {
        if (auto* heading = block.get_if<Block::Heading>()) {
            out.push_back(heading);
        } else if (auto* quote = block.get_if<Block::Blockquote>()) {
            reader_collect_headings(quote->children, out);
        } else if (auto* list = block.get_if<Block::List>()) {
            for (auto& item : list->items) reader_collect_headings(item.children, out);
        } else if (auto* details = block.get_if<Block::Details>()) {
            reader_collect_headings(details->children, out);
        } else if (auto* custom = block.get_if<CustomNode>()) {
            reader_collect_headings(custom->children, out);
        }
    }
}

// What one piece read alone gives, with what a reader shared by all pieces would have done
// otherwise: the slugs of its headings and the budget of padded cells.
struct PieceRead {
    std::vector<Block> blocks;
    std::vector<MetHeading> headings;
    size_t padding_wanted = 0;
};

constexpr size_t MAX_PIECE_READERS = 4;
// Pieces a quarter of the parser's bound, so that a few readers share the work of a few megabytes
// evenly.
constexpr size_t READ_PIECE_BYTES = HTML_PIECE_BYTES / 4;

// Reads the pieces side by side, each with a reader of its own, then gives the headings the slugs
// one reader would have given them in turn. Nothing when the result could differ from the reading in
// turn: when the tables together want more padded cells than the budget holds, or when a heading
// is not where the reader met it.
std::optional<std::vector<Block>> read_pieces_together(const std::vector<MarkdownExtension>& extensions,
                                                       size_t source_bytes, const ReaderPieces& pieces,
                                                       size_t threads) {
    std::vector<PieceRead> reads(pieces.size());
    auto read_range = [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            HtmlTree tree(pieces.piece(i), true);
            Reader reader(extensions, source_bytes, common::PatternList{});
            reader.keep_headings(&reads[i].headings);
            reads[i].blocks = reader.blocks_of(tree.root(), 0, {});
            reads[i].padding_wanted = reader.padding_wanted();
        }
    };
    kiv_core::core::LayoutCrew crew(threads - 1);
    crew.run(pieces.size(), 1, read_range);

    size_t wanted = 0;
    for (const PieceRead& read : reads) {
        if (read.padding_wanted > source_bytes - wanted) return std::nullopt;
        wanted += read.padding_wanted;
    }
    common::Slugger slugs;
    std::vector<Block::Heading*> headings;
    for (PieceRead& read : reads) {
        headings.clear();
        reader_collect_headings(read.blocks, headings);
        if (headings.size() != read.headings.size()) return std::nullopt;
        for (size_t i = 0; i < headings.size(); ++i) {
            const MetHeading& met = read.headings[i];
            if (headings[i]->anchor != met.anchor) return std::nullopt;
            if (met.slugged) headings[i]->anchor = slugs.slug(*met.slugged);
        }
    }
    size_t total = 0;
    for (const PieceRead& read : reads) total += read.blocks.size();
    std::vector<Block> out;
    out.reserve(total);
    for (PieceRead& read : reads)
        out.insert(out.end(), std::make_move_iterator(read.blocks.begin()), std::make_move_iterator(read.blocks.end()));
    return out;
}

}  // namespace

std::vector<Block> blocks(const Parser& parser, std::string_view html) {
    std::vector<std::string_view> tags;
    for (const auto& extension : parser.extensions)
        if (extension.tag) tags.push_back(extension.tag->view());
    auto repaired = tags.empty() ? std::nullopt : repair_self_closing(html, tags);
    std::string_view text = repaired ? std::string_view(*repaired) : html;
    BoundedHtml bounded = bound_nesting_in_pieces(text, READ_PIECE_BYTES);
    std::string_view whole = bounded.text ? std::string_view(*bounded.text) : text;
    if (bounded.cuts.empty()) {
        Reader reader(parser.extensions, html.size());
        HtmlTree tree(whole, true);
        return reader.blocks_of(tree.root(), 0, {});
    }
    ReaderPieces pieces(whole, bounded.cuts);
    // Pieces parse alone as they parse together, so a large text is read on a few threads at once.
    // Text patterns stop for the rest of a read once one hits its search limit, which only a reader
    // shared by all pieces can follow: with patterns the pieces are read in turn.
    common::PatternList patterns = common::PatternList::of(parser.extensions);
    size_t threads = std::min({pieces.size(), MAX_PIECE_READERS, size_t{std::thread::hardware_concurrency()}});
    if (threads > 1 && patterns.empty()) {
        if (auto read = read_pieces_together(parser.extensions, html.size(), pieces, threads)) return std::move(*read);
    }
    Reader reader(parser.extensions, html.size(), std::move(patterns));
    return read_pieces_in_turn(reader, pieces);
}

std::vector<Inline> inlines(const Parser& parser, std::string_view html) {
    auto tree = body(parser.extensions, html);
    HtmlNode root = tree->root();
    Reader reader(parser.extensions, html.size());
    std::vector<Inline> run;
    reader.inline_children(root, run, 0);
    HtmlNode last;
    for (size_t i = root.child_count(); i-- > 0;) {
        HtmlNode child = root.child(i);
        if (!is_blank_text(child)) {
            last = child;
            break;
        }
    }
    if (last.is_element() && in_table(BLOCK_TAGS, last.name()) && ends_with_break(run)) run.pop_back();
    SpaceState state{!html.empty() && is_html_space(html[0]), false};
    std::vector<Inline> out = collapse(std::move(run), state);
    if (state.pending) push_text(out, " ");
    return out;
}

}  // namespace kiv_base::text_view::html
