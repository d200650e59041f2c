#include "kiv-base/text_view/selection.h"

#include "kiv-core/element/js.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_base::text_view::selection {

namespace {

namespace js = kiv_core::element::js;
using kiv_core::element::JsIn;
using kiv_core::element::PropError;

// One character of UTF-8 text: its code point and length (a bad byte counts as one character).
struct SelectionChar {
    char32_t code = 0;
    size_t length = 1;
};

SelectionChar decode_at(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    if (b < 0x80) return {b, 1};
    if ((b & 0xE0) == 0xC0 && cont(1)) return {char32_t(((b & 0x1F) << 6) | (s[i + 1] & 0x3F)), 2};
    if ((b & 0xF0) == 0xE0 && cont(1) && cont(2))
        return {char32_t(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F)), 3};
    if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3))
        return {char32_t(((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                         (s[i + 3] & 0x3F)),
                4};
    return {0xFFFD, 1};
}

// The Unicode White_Space property.
bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// What the search passes by on both sides: white space, the object replacement character, and
// square brackets (a footnote reference shows its number raised, without the brackets of its text).
bool passed_by(char32_t c) { return white_space(c) || c == 0xFFFC || c == '[' || c == ']'; }

bool passed_text(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const SelectionChar c = decode_at(s, i);
        if (!passed_by(c.code)) return false;
        i += c.length;
    }
    return true;
}


bool boundary(std::string_view s, size_t i) {
    return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

std::string block_text(const Block& block) {
    std::string out;
    block.write_text(out);
    return out;
}

std::string inlines_text(const std::vector<Inline>& inlines) {
    std::string out;
    document::inline_text(inlines, out);
    return out;
}

std::string_view trim_trailing_feeds(std::string_view s) {
    while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    return s;
}

std::string_view trim_end_ws(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view alert_marker(document::Alert alert) {
    switch (alert) {
        case document::Alert::Note: return "NOTE";
        case document::Alert::Tip: return "TIP";
        case document::Alert::Important: return "IMPORTANT";
        case document::Alert::Warning: return "WARNING";
        case document::Alert::Caution: return "CAUTION";
    }
    return "NOTE";
}

std::string title_part(const std::optional<std::string>& title) {
    if (!title) return {};
    std::string out = " \"";
    for (char c : *title) {
        if (c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

void md_row(const std::vector<document::TableCell>& row, std::string& out) {
    out += '|';
    for (const auto& cell : row) {
        std::string text;
        md_inlines(cell.content, text);
        out += ' ';
        // A bar already escaped by the text writer (an odd run of backslashes before it) is not
        // escaped again: a second backslash would escape the first and end the cell there.
        size_t backslashes = 0;
        for (char c : text) {
            if (c == '|' && backslashes % 2 == 0) out += '\\';
            if (c == '\n') out += ' ';
            else out += c;
            backslashes = c == '\\' ? backslashes + 1 : 0;
        }
        out += " |";
    }
}

void html_row(const document::Table& table, const std::vector<document::TableCell>& row, std::string_view tag,
              std::string& out) {
    out += "<tr>";
    size_t column = 0;
    for (const auto& cell : row) {
        out += '<';
        out += tag;
        if (column < table.align.size()) {
            switch (table.align[column]) {
                case document::ColumnAlign::Left: out += " align=\"left\""; break;
                case document::ColumnAlign::Center: out += " align=\"center\""; break;
                case document::ColumnAlign::Right: out += " align=\"right\""; break;
                case document::ColumnAlign::None: break;
            }
        }
        if (cell.colspan && *cell.colspan > 1) out += fmt::format(" colspan=\"{}\"", *cell.colspan);
        out += '>';
        html_inlines(cell.content, out);
        out += "</";
        out += tag;
        out += '>';
        column += cell.span();
    }
    out += "</tr>";
}

}  // namespace

Decoded<TextSelectionFormat> format_from_js(JsIn value) {
    if (auto s = value.as_string()) {
        if (*s == "plain") return TextSelectionFormat::Plain;
        if (*s == "markdown") return TextSelectionFormat::Markdown;
        if (*s == "html") return TextSelectionFormat::Html;
    }
    return tl::make_unexpected(value.expected(R"(one of "plain" | "markdown" | "html")"));
}

Decoded<TextSelectionOptions> TextSelectionOptions::from_js(JsIn value) {
    if (value.kind() != js::JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    auto field = value.field("format");
    if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
    TextSelectionOptions options;
    const JsIn in = field->in();
    if (in.is_nullish()) return options;
    auto format = format_from_js(in);
    if (!format) return tl::make_unexpected(std::move(format.error()).at_field("format"));
    options.format = *format;
    return options;
}

std::optional<std::pair<size_t, size_t>> locate(std::string_view plain, std::string_view text,
                                                std::optional<uint32_t> hint, const Ranges& unseen) {
    struct Hay {
        size_t byte;
        size_t utf16;  // code units of `plain` before it
        char32_t code;
        size_t length;
    };
    std::vector<char32_t> needle;
    for (size_t i = 0; i < text.size();) {
        const SelectionChar c = decode_at(text, i);
        if (!passed_by(c.code)) needle.push_back(c.code);
        i += c.length;
    }
    if (needle.empty()) return std::nullopt;
    std::vector<Hay> hay;
    size_t utf16 = 0;
    size_t next_unseen = 0;
    for (size_t i = 0; i < plain.size();) {
        const SelectionChar c = decode_at(plain, i);
        while (next_unseen < unseen.size() && unseen[next_unseen].second <= i) ++next_unseen;
        const bool shown = next_unseen >= unseen.size() || i < unseen[next_unseen].first;
        if (shown && !passed_by(c.code)) hay.push_back(Hay{i, utf16, c.code, c.length});
        utf16 += c.code >= 0x10000 ? 2 : 1;
        i += c.length;
    }
    if (needle.size() > hay.size()) return std::nullopt;
    // The prefix function of the needle, then one pass over the haystack: every match in order.
    std::vector<size_t> fail(needle.size(), 0);
    for (size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
        if (needle[i] == needle[k]) ++k;
        fail[i] = k;
    }
    std::optional<size_t> best;
    uint64_t best_score = 0;
    for (size_t i = 0, k = 0; i < hay.size(); ++i) {
        while (k > 0 && hay[i].code != needle[k]) k = fail[k - 1];
        if (hay[i].code == needle[k]) ++k;
        if (k < needle.size()) continue;
        const size_t first = i + 1 - needle.size();
        k = fail[k - 1];
        if (!hint) {
            best = first;
            break;
        }
        const uint64_t at = hay[first].utf16;
        const uint64_t score = at > *hint ? at - *hint : *hint - at;
        if (!best || score < best_score) {
            best = first;
            best_score = score;
        }
    }
    if (!best) return std::nullopt;
    const Hay& last = hay[*best + needle.size() - 1];
    return std::make_pair(hay[*best].byte, last.byte + last.length);
}

std::optional<std::string> Cut::take(std::string_view text) {
    const size_t b = pos;
    const size_t n = text.size();
    pos += n;
    if (!(start < b + n && b < end)) return std::nullopt;
    size_t from = start < b ? 0 : start - b;
    size_t to = std::min(end - b, n);
    while (from > 0 && !boundary(text, from)) --from;
    while (to < n && !boundary(text, to)) ++to;
    if (from >= to) return std::nullopt;
    return std::string(text.substr(from, to - from));
}

bool Cut::whole(size_t length) {
    const size_t r = pos;
    pos += length;
    if (length > 0) return r < end && start < r + length;
    return start < r && r < end;
}

std::vector<Inline> Cut::inlines(const std::vector<Inline>& inlines) {
    std::vector<Inline> out;
    for (const Inline& node : inlines) {
        node.visit(
            [&](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, Inline::Text> || std::is_same_v<K, Inline::Keyboard>) {
                    if (auto piece = take(k.text)) out.push_back(Inline(K{std::move(*piece)}));
                } else if constexpr (std::is_same_v<K, Inline::Code>) {
                    if (auto piece = take(k.code)) out.push_back(Inline(Inline::Code{std::move(*piece)}));
                } else if constexpr (requires { k.content; } && !std::is_same_v<K, document::CustomNode>) {
                    auto content = this->inlines(k.content);
                    if (!content.empty()) {
                        K copy = k;
                        copy.content = std::move(content);
                        out.push_back(Inline(std::move(copy)));
                    }
                } else {
                    std::vector<Inline> one{node};
                    const size_t at = pos, length = inlines_text(one).size();
                    if (unseen && length > 0) {
                        if constexpr (std::is_same_v<K, Inline::Math> || std::is_same_v<K, document::Image>)
                            unseen->emplace_back(at, at + length);
                    }
                    if (whole(length)) out.push_back(node);
                }
            });
    }
    return out;
}

std::vector<Block> Cut::blocks(const std::vector<Block>& blocks, size_t step) {
    std::vector<Block> out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) pos += step;
        if (auto kept = block(blocks[i])) out.push_back(std::move(*kept));
    }
    return out;
}

std::optional<Block> Cut::block(const Block& block) {
    if (const auto* p = block.get_if<Block::Paragraph>()) {
        auto content = inlines(p->content);
        if (content.empty()) return std::nullopt;
        return Block(Block::Paragraph{std::move(content)});
    }
    if (const auto* h = block.get_if<Block::Heading>()) {
        auto content = inlines(h->content);
        if (content.empty()) return std::nullopt;
        return Block(Block::Heading{h->level, std::move(content), h->anchor});
    }
    if (const auto* q = block.get_if<Block::Blockquote>()) {
        auto children = blocks(q->children, 2);
        if (children.empty()) return std::nullopt;
        return Block(Block::Blockquote{std::move(children), q->alert});
    }
    if (const auto* l = block.get_if<Block::List>()) {
        Block::List list;
        list.ordered = l->ordered;
        list.loose = l->loose;
        std::optional<size_t> first;
        for (size_t i = 0; i < l->items.size(); ++i) {
            if (i > 0) pos += 1;
            auto children = blocks(l->items[i].children, 1);
            if (children.empty()) continue;
            if (!first) first = i;
            list.items.emplace_back(l->items[i].checked, std::move(children));
        }
        if (!first) return std::nullopt;
        list.start = uint32_t(l->start + uint32_t(*first));
        return Block(std::move(list));
    }
    if (const auto* c = block.get_if<document::CodeBlock>()) {
        auto piece = take(trim_trailing_feeds(c->code));
        if (!piece) return std::nullopt;
        document::CodeBlock code = *c;
        code.code = std::move(*piece);
        return Block(std::move(code));
    }
    if (const auto* t = block.get_if<document::Table>()) {
        std::vector<std::pair<size_t, std::vector<document::TableCell>>> kept;
        const size_t row_count = 1 + t->rows.size();
        for (size_t r = 0; r < row_count; ++r) {
            if (r > 0) pos += 1;
            const auto& row = r == 0 ? t->head : t->rows[r - 1];
            std::vector<document::TableCell> cells;
            bool any = false;
            for (size_t c = 0; c < row.size(); ++c) {
                if (c > 0) pos += 1;
                auto content = inlines(row[c].content);
                any = any || !content.empty();
                cells.emplace_back(std::move(content), row[c].colspan);
            }
            if (any) kept.emplace_back(r, std::move(cells));
        }
        if (kept.empty()) return std::nullopt;
        document::Table table;
        table.align = t->align;
        size_t from = 0;
        if (kept.front().first == 0) {
            table.head = std::move(kept.front().second);
            from = 1;
        } else {
            table.head = t->head;
        }
        for (size_t i = from; i < kept.size(); ++i) table.rows.push_back(std::move(kept[i].second));
        return Block(std::move(table));
    }
    if (const auto* d = block.get_if<Block::Details>()) {
        auto summary = inlines(d->summary);
        std::vector<Block> children;
        if (!d->children.empty()) {
            pos += 2;
            children = blocks(d->children, 2);
        }
        if (children.empty()) {
            if (summary.empty()) return std::nullopt;
            return Block(Block::Paragraph{std::move(summary)});
        }
        return Block(Block::Details{d->open, d->summary, std::move(children)});
    }
    // Math, rule and custom blocks stay whole or go.
    const size_t length = block_text(block).size();
    if (unseen && length > 0 && block.get_if<Block::Math>()) unseen->emplace_back(pos, pos + length);
    if (whole(length)) return block;
    return std::nullopt;
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string escape_markdown(std::string_view text) {
    static constexpr std::string_view SPECIAL = "#$*<>[\\]_`|~";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (SPECIAL.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string md_url(std::string_view url) {
    if (url.find_first_of(" ()") != std::string_view::npos) return "<" + std::string(url) + ">";
    return std::string(url);
}

void md_blocks(const std::vector<Block>& blocks, std::string_view prefix, std::string& out) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            out += '\n';
            out += trim_end_ws(prefix);
            out += '\n';
            out += prefix;
        }
        md_block(blocks[i], prefix, out);
    }
}

void md_block(const Block& block, std::string_view prefix, std::string& out) {
    block.visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Block::Paragraph>) {
                md_inlines(k.content, out);
            } else if constexpr (std::is_same_v<K, Block::Heading>) {
                const size_t n = k.level == 0 ? 1 : std::min<size_t>(k.level, 6);
                out.append(n, '#');
                out += ' ';
                md_inlines(k.content, out);
            } else if constexpr (std::is_same_v<K, Block::Blockquote>) {
                const std::string inner = std::string(prefix) + "> ";
                if (k.alert) {
                    out += "> [!";
                    out += alert_marker(*k.alert);
                    out += "]\n";
                    out += inner;
                } else {
                    out += "> ";
                }
                md_blocks(k.children, inner, out);
            } else if constexpr (std::is_same_v<K, Block::List>) {
                for (size_t i = 0; i < k.items.size(); ++i) {
                    if (i > 0) {
                        out += '\n';
                        if (k.loose) {
                            out += trim_end_ws(prefix);
                            out += '\n';
                        }
                        out += prefix;
                    }
                    const std::string marker =
                        k.ordered ? fmt::format("{}. ", uint32_t(k.start + uint32_t(i))) : std::string("- ");
                    out += marker;
                    if (k.items[i].checked) out += *k.items[i].checked ? "[x] " : "[ ] ";
                    const std::string child = std::string(prefix) + std::string(marker.size(), ' ');
                    md_blocks(k.items[i].children, child, out);
                }
            } else if constexpr (std::is_same_v<K, document::CodeBlock>) {
                const std::string_view fence = k.code.find("```") != std::string::npos ? "````" : "```";
                out += fence;
                if (k.language) out += *k.language;
                if (k.meta) {
                    out += ' ';
                    out += *k.meta;
                }
                std::string_view code = trim_trailing_feeds(k.code);
                size_t at = 0;
                while (true) {
                    const size_t nl = code.find('\n', at);
                    out += '\n';
                    out += prefix;
                    out += code.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
                    if (nl == std::string_view::npos) break;
                    at = nl + 1;
                }
                out += '\n';
                out += prefix;
                out += fence;
            } else if constexpr (std::is_same_v<K, Block::Math>) {
                out += "$$\n";
                out += prefix;
                out += k.tex;
                out += '\n';
                out += prefix;
                out += "$$";
            } else if constexpr (std::is_same_v<K, document::Table>) {
                md_row(k.head, out);
                out += '\n';
                out += prefix;
                out += '|';
                const size_t columns = std::max<size_t>(k.columns(), 1);
                for (size_t c = 0; c < columns; ++c) {
                    const auto align = c < k.align.size() ? k.align[c] : document::ColumnAlign::None;
                    switch (align) {
                        case document::ColumnAlign::None: out += " --- |"; break;
                        case document::ColumnAlign::Left: out += " :-- |"; break;
                        case document::ColumnAlign::Center: out += " :-: |"; break;
                        case document::ColumnAlign::Right: out += " --: |"; break;
                    }
                }
                for (const auto& row : k.rows) {
                    out += '\n';
                    out += prefix;
                    md_row(row, out);
                }
            } else if constexpr (std::is_same_v<K, Block::Rule>) {
                out += "---";
            } else if constexpr (std::is_same_v<K, Block::Details>) {
                out += k.open ? "<details open>" : "<details>";
                out += "<summary>";
                html_inlines(k.summary, out);
                out += "</summary>\n";
                out += prefix;
                out += '\n';
                out += prefix;
                md_blocks(k.children, prefix, out);
                out += '\n';
                out += prefix;
                out += '\n';
                out += prefix;
                out += "</details>";
            } else {
                if (!k.children.empty()) md_blocks(k.children, prefix, out);
                else out += escape_markdown(block_text(block));
            }
        });
}

void md_inlines(const std::vector<Inline>& inlines, std::string& out) {
    auto wrap = [&](std::string_view mark, const std::vector<Inline>& content) {
        out += mark;
        md_inlines(content, out);
        out += mark;
    };
    auto tag = [&](std::string_view name, const std::vector<Inline>& content) {
        out += fmt::format("<{}>", name);
        md_inlines(content, out);
        out += fmt::format("</{}>", name);
    };
    for (const Inline& node : inlines) {
        node.visit(
            [&](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, Inline::Text>) out += escape_markdown(k.text);
                else if constexpr (std::is_same_v<K, Inline::Strong>) wrap("**", k.content);
                else if constexpr (std::is_same_v<K, Inline::Emphasis>) wrap("*", k.content);
                else if constexpr (std::is_same_v<K, Inline::Strikethrough>) wrap("~~", k.content);
                else if constexpr (std::is_same_v<K, Inline::Underline>) tag("u", k.content);
                else if constexpr (std::is_same_v<K, Inline::Highlight>) tag("mark", k.content);
                else if constexpr (std::is_same_v<K, Inline::Superscript>) tag("sup", k.content);
                else if constexpr (std::is_same_v<K, Inline::Small>) tag("small", k.content);
                else if constexpr (std::is_same_v<K, Inline::Subscript>) tag("sub", k.content);
                else if constexpr (std::is_same_v<K, Inline::Code>) {
                    const std::string_view fence = k.code.find('`') != std::string::npos ? "``" : "`";
                    const bool pad = !k.code.empty() && (k.code.front() == '`' || k.code.back() == '`');
                    out += fence;
                    if (pad) out += ' ';
                    out += k.code;
                    if (pad) out += ' ';
                    out += fence;
                } else if constexpr (std::is_same_v<K, Inline::Keyboard>) {
                    out += "<kbd>" + escape(k.text) + "</kbd>";
                } else if constexpr (std::is_same_v<K, Inline::Link>) {
                    out += '[';
                    md_inlines(k.content, out);
                    out += "](" + md_url(k.url) + title_part(k.title) + ")";
                } else if constexpr (std::is_same_v<K, document::Image>) {
                    out += "![" + escape_markdown(k.alt) + "](" + md_url(k.src) + title_part(k.title) + ")";
                } else if constexpr (std::is_same_v<K, Inline::Math>) {
                    out += "$" + k.tex + "$";
                } else if constexpr (std::is_same_v<K, Inline::Break>) {
                    out += "\\\n";
                } else if constexpr (std::is_same_v<K, Inline::FootnoteReference>) {
                    out += "[^" + k.label + "]";
                } else {
                    if (!k.content.empty()) md_inlines(k.content, out);
                    else out += escape_markdown(inlines_text({node}));
                }
            });
    }
}

void html_blocks(const std::vector<Block>& blocks, std::string& out) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) out += '\n';
        html_block(blocks[i], out);
    }
}

void html_block(const Block& block, std::string& out) {
    block.visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Block::Paragraph>) {
                out += "<p>";
                html_inlines(k.content, out);
                out += "</p>";
            } else if constexpr (std::is_same_v<K, Block::Heading>) {
                const int n = k.level == 0 ? 1 : std::min<int>(k.level, 6);
                out += fmt::format("<h{}>", n);
                html_inlines(k.content, out);
                out += fmt::format("</h{}>", n);
            } else if constexpr (std::is_same_v<K, Block::Blockquote>) {
                out += "<blockquote>";
                html_blocks(k.children, out);
                out += "</blockquote>";
            } else if constexpr (std::is_same_v<K, Block::List>) {
                if (!k.ordered) out += "<ul>";
                else if (k.start == 1) out += "<ol>";
                else out += fmt::format("<ol start=\"{}\">", k.start);
                for (const auto& item : k.items) {
                    out += "<li>";
                    if (item.checked)
                        out += *item.checked ? "<input type=\"checkbox\" checked disabled> "
                                             : "<input type=\"checkbox\" disabled> ";
                    const auto* only = item.children.size() == 1 ? item.children[0].template get_if<Block::Paragraph>()
                                                                 : nullptr;
                    if (only) html_inlines(only->content, out);
                    else html_blocks(item.children, out);
                    out += "</li>";
                }
                out += k.ordered ? "</ol>" : "</ul>";
            } else if constexpr (std::is_same_v<K, document::CodeBlock>) {
                out += "<pre><code";
                if (k.language) out += " class=\"language-" + escape(*k.language) + "\"";
                out += ">" + escape(trim_trailing_feeds(k.code)) + "</code></pre>";
            } else if constexpr (std::is_same_v<K, Block::Math>) {
                out += "<div class=\"math\">$$" + escape(k.tex) + "$$</div>";
            } else if constexpr (std::is_same_v<K, document::Table>) {
                out += "<table><thead>";
                html_row(k, k.head, "th", out);
                out += "</thead>";
                if (!k.rows.empty()) {
                    out += "<tbody>";
                    for (const auto& row : k.rows) html_row(k, row, "td", out);
                    out += "</tbody>";
                }
                out += "</table>";
            } else if constexpr (std::is_same_v<K, Block::Rule>) {
                out += "<hr>";
            } else if constexpr (std::is_same_v<K, Block::Details>) {
                out += k.open ? "<details open>" : "<details>";
                out += "<summary>";
                html_inlines(k.summary, out);
                out += "</summary>";
                html_blocks(k.children, out);
                out += "</details>";
            } else {
                if (!k.children.empty()) html_blocks(k.children, out);
                else out += "<p>" + escape(block_text(block)) + "</p>";
            }
        });
}

void html_inlines(const std::vector<Inline>& inlines, std::string& out) {
    auto tag = [&](std::string_view name, const std::vector<Inline>& content) {
        out += fmt::format("<{}>", name);
        html_inlines(content, out);
        out += fmt::format("</{}>", name);
    };
    auto title_attr = [](const std::optional<std::string>& title) {
        return title ? " title=\"" + escape(*title) + "\"" : std::string();
    };
    for (const Inline& node : inlines) {
        node.visit(
            [&](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, Inline::Text>) out += escape(k.text);
                else if constexpr (std::is_same_v<K, Inline::Strong>) tag("strong", k.content);
                else if constexpr (std::is_same_v<K, Inline::Emphasis>) tag("em", k.content);
                else if constexpr (std::is_same_v<K, Inline::Strikethrough>) tag("del", k.content);
                else if constexpr (std::is_same_v<K, Inline::Underline>) tag("u", k.content);
                else if constexpr (std::is_same_v<K, Inline::Highlight>) tag("mark", k.content);
                else if constexpr (std::is_same_v<K, Inline::Superscript>) tag("sup", k.content);
                else if constexpr (std::is_same_v<K, Inline::Small>) tag("small", k.content);
                else if constexpr (std::is_same_v<K, Inline::Subscript>) tag("sub", k.content);
                else if constexpr (std::is_same_v<K, Inline::Code>) out += "<code>" + escape(k.code) + "</code>";
                else if constexpr (std::is_same_v<K, Inline::Keyboard>) out += "<kbd>" + escape(k.text) + "</kbd>";
                else if constexpr (std::is_same_v<K, Inline::Link>) {
                    out += "<a href=\"" + escape(k.url) + "\"" + title_attr(k.title) + ">";
                    html_inlines(k.content, out);
                    out += "</a>";
                } else if constexpr (std::is_same_v<K, document::Image>) {
                    out += "<img src=\"" + escape(k.src) + "\" alt=\"" + escape(k.alt) + "\"" + title_attr(k.title) +
                           ">";
                } else if constexpr (std::is_same_v<K, Inline::Math>) {
                    out += "<span class=\"math\">$" + escape(k.tex) + "$</span>";
                } else if constexpr (std::is_same_v<K, Inline::Break>) {
                    out += "<br>";
                } else if constexpr (std::is_same_v<K, Inline::FootnoteReference>) {
                    out += fmt::format("<sup><a href=\"#fn-{}\">{}</a></sup>", escape(k.label), k.index);
                } else {
                    if (!k.content.empty()) html_inlines(k.content, out);
                    else out += escape(inlines_text({node}));
                }
            });
    }
}

Ranges unseen_ranges(const Document& document) {
    Ranges out;
    Cut walk{0, 0, 0};
    walk.unseen = &out;
    auto visit = [&](const Block& block) {
        if (walk.pos > 0) walk.pos += 2;
        (void)walk.block(block);
    };
    for (const Block& block : document.blocks) visit(block);
    for (const auto& footnote : document.footnotes)
        for (const Block& block : footnote.children) visit(block);
    return out;
}

std::string selected(const Document& document, const std::optional<Source>& source, const Reported& reported,
                     TextSelectionFormat format) {
    if (format == TextSelectionFormat::Plain || reported.text.empty()) return reported.text;
    const std::string plain = document.plain_text();
    const Ranges unseen = unseen_ranges(document);
    const auto found = locate(plain, reported.text, reported.start, unseen);
    if (!found) {
        if (format == TextSelectionFormat::Html) return "<p>" + escape(reported.text) + "</p>";
        return escape_markdown(reported.text);
    }
    const auto [s, e] = *found;
    // Nothing shown lies outside the range: white space and drawn records only.
    auto nothing_shown = [&](size_t from, size_t to) {
        size_t at = from;
        for (const auto& [a, b] : unseen) {
            if (b <= at) continue;
            if (a >= to) break;
            if (!passed_text(std::string_view(plain).substr(at, a > at ? a - at : 0))) return false;
            at = std::max(at, std::min(b, to));
        }
        return at >= to || passed_text(std::string_view(plain).substr(at, to - at));
    };
    const bool whole = nothing_shown(0, s) && nothing_shown(e, plain.size());
    if (whole && source &&
        ((source->kind == Source::Kind::Markdown && format == TextSelectionFormat::Markdown) ||
         (source->kind == Source::Kind::Html && format == TextSelectionFormat::Html)))
        return source->text;
    std::vector<Block> blocks;
    std::vector<document::Footnote> footnotes;
    if (whole) {
        blocks = document.blocks;
        footnotes = document.footnotes;
    } else {
        Cut cut{0, s, e};
        auto visit = [&](const Block& block) {
            if (cut.pos > 0) cut.pos += 2;
            if (auto kept = cut.block(block)) blocks.push_back(std::move(*kept));
        };
        for (const Block& block : document.blocks) visit(block);
        for (const auto& footnote : document.footnotes)
            for (const Block& block : footnote.children) visit(block);
    }
    std::string out;
    if (format == TextSelectionFormat::Markdown) {
        md_blocks(blocks, "", out);
        for (const auto& footnote : footnotes) {
            std::string body;
            md_blocks(footnote.children, "    ", body);
            size_t lead = 0;
            while (lead < body.size() && (body[lead] == ' ' || body[lead] == '\t' || body[lead] == '\n')) ++lead;
            out += "\n\n[^" + footnote.label + "]: " + body.substr(lead);
        }
    } else {
        html_blocks(blocks, out);
        if (!footnotes.empty()) {
            out += "<section class=\"footnotes\"><ol>";
            for (const auto& footnote : footnotes) {
                out += "<li id=\"fn-" + escape(footnote.label) + "\">";
                html_blocks(footnote.children, out);
                out += "</li>";
            }
            out += "</ol></section>";
        }
    }
    return out;
}

}  // namespace kiv_base::text_view::selection
