#include "kiv-base/text_view/markdown/converter.h"

#include <algorithm>
#include <cstring>

#include "kiv-base/text_view/common/patterns.h"
#include "kiv-base/text_view/html/names.h"
#include "kiv-base/text_view/html/reader.h"
#include "kiv-base/text_view/markdown/collect.h"
#include "kiv-base/text_view/markdown/reader.h"
#include "kiv-core/text/white_space.h"

namespace kiv_base::text_view::markdown {

using document::CustomNode;
using kiv_markdown::Kind;
using kiv_markdown::kNoNode;

namespace {

// One text inline, moved in (a braced list would copy its string, the whole of a deep subtree's text).
std::vector<Inline> convert_one_text(std::string&& text) {
    std::vector<Inline> out;
    out.push_back(Inline(Inline::Text{std::move(text)}));
    return out;
}

char convert_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char convert_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string convert_lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = convert_lower(c);
    return out;
}

bool convert_same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (convert_lower(a[i]) != convert_lower(b[i])) return false;
    return true;
}

bool convert_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

std::string_view convert_trim_start(std::string_view s) {
    while (!s.empty()) {
        const size_t n = kiv_core::text::white_space_at(s);
        if (n == 0) break;
        s.remove_prefix(n);
    }
    return s;
}

// `push_text` of the text with its line feeds made spaces, without a copy in between.
void push_spaced(std::vector<Inline>& out, std::string_view text) {
    if (text.empty()) return;
    std::string* into = nullptr;
    if (!out.empty())
        if (auto* last = out.back().get_if<Inline::Text>()) into = &last->text;
    if (!into) into = &out.emplace_back(Inline::Text{}).get_if<Inline::Text>()->text;
    const size_t from = into->size();
    into->append(text);
    // Line feeds are rare in a text node's run: found with memchr rather than a byte-by-byte pass.
    char* at = into->data() + from;
    char* const end = into->data() + into->size();
    while (at < end && (at = static_cast<char*>(std::memchr(at, '\n', static_cast<size_t>(end - at))))) *at++ = ' ';
}

bool convert_blank(const std::vector<Inline>& content) {
    for (const Inline& inline_ : content) {
        const auto* text = inline_.get_if<Inline::Text>();
        if (!text || !kiv_core::text::trim(text->text).empty()) return false;
    }
    return true;
}

// The content of the wrapper kinds that `has_link` and `unlink` look through.
std::vector<Inline>* wrapper_content(Inline& inline_) {
    return inline_.visit(
        [](auto& k) -> std::vector<Inline>* {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Inline::Strong> || std::is_same_v<K, Inline::Emphasis> ||
                          std::is_same_v<K, Inline::Strikethrough> || std::is_same_v<K, Inline::Underline> ||
                          std::is_same_v<K, Inline::Highlight> || std::is_same_v<K, Inline::Superscript> ||
                          std::is_same_v<K, Inline::Small> || std::is_same_v<K, Inline::Subscript>)
                return &k.content;
            else
                return nullptr;
        });
}

const std::vector<Inline>* wrapper_content(const Inline& inline_) {
    return wrapper_content(const_cast<Inline&>(inline_));
}

// The content of the kinds an HTML element spanning sibling nodes may become.
std::vector<Inline>* spanning_content(Inline& inline_) {
    if (auto* link = inline_.get_if<Inline::Link>()) return &link->content;
    return wrapper_content(inline_);
}

constexpr std::string_view SPANNED_INLINE_ELEMENTS[] = {"a",   "b",   "i",   "s",   "u",    "em",    "del",   "dfn",   "ins",
                                                        "sub", "sup", "var", "cite", "mark", "small", "strike", "strong"};

constexpr std::string_view PLACEHOLDER = "\xEE\x80\x80";  // U+E000

// The element name of a closing tag text ("</b>", " </ B > "), or nothing.
std::optional<std::string_view> closing_name(std::string_view html) {
    const std::string_view t = kiv_core::text::trim(html);
    if (t.size() < 3 || !t.starts_with("</") || t.back() != '>') return std::nullopt;
    return kiv_core::text::trim(t.substr(2, t.size() - 3));
}

}  // namespace

// Raises the conversion depth for a scope.
struct Converter::DepthGuard {
    explicit DepthGuard(size_t& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    size_t& m_depth;
};

// Every element an html node of a sibling run opens, paired with the sibling that closes it, found
// in one pass over the run with a stack of open nodes per element name: an opener pairs with the
// first closer after it at which its own nesting count is back to zero, as a scan from the opener
// would find it, so that a run of many unclosed openers stays linear.
class Converter::HtmlPairs {
public:
    HtmlPairs(const Converter& converter, Siblings nodes) : m_converter(converter), m_nodes(nodes) {}

    std::optional<NodeId> close_of(NodeId opener) {
        if (!m_built) build();
        auto it = m_pairs.find(opener);
        if (it == m_pairs.end()) return std::nullopt;
        return it->second;
    }

private:
    void build() {
        m_built = true;
        const kiv_markdown::Tree& tree = m_converter.m_tree->syntax;
        std::unordered_map<std::string, std::vector<NodeId>> open;
        for (NodeId n = m_nodes.first; n != m_nodes.end && n != kNoNode; n = tree[n].next_sibling) {
            if (tree[n].kind != Kind::html) continue;
            const std::string_view value = tree.value(n);
            if (auto name = unclosed_element(value)) {
                if (is_element(m_converter.m_parser, *name)) open[convert_lowered(*name)].push_back(n);
                continue;
            }
            if (auto name = closing_name(value)) {
                auto it = open.find(convert_lowered(*name));
                if (it == open.end() || it->second.empty()) continue;
                m_pairs.emplace(it->second.back(), n);
                it->second.pop_back();
            }
        }
    }

    const Converter& m_converter;
    Siblings m_nodes;
    bool m_built = false;
    std::unordered_map<NodeId, NodeId> m_pairs;
};

Converter::Converter(const extension::Parser& parser, size_t text_size)
    : m_parser(parser),
      m_copy_budget(DEFINITION_COPY_FACTOR * text_size + DEFINITION_COPY_SLACK),
      m_pad_budget(text_size) {
    for (const auto& extension : parser.extensions)
        if (extension.pattern) m_has_patterns = true;
}

void Converter::set_tree(const Tree& tree) {
    m_tree = &tree;
    m_source = tree.text;
}

void Converter::collect_at(const Tree& tree, NodeId node, size_t depth) {
    if (depth >= MAX_CONVERT_DEPTH) return;
    const kiv_markdown::Tree& syntax = tree.syntax;
    const kiv_markdown::Node& n = syntax[node];
    switch (n.kind) {
    case Kind::definition: {
        const auto& extra = syntax.extra(node);
        m_definitions.try_emplace(syntax.text(extra.identifier),
                                  Definition{syntax.text(extra.url), syntax.optional_text(extra.title)});
        return;
    }
    case Kind::footnoteDefinition:
        m_footnote_definitions.try_emplace(syntax.text(syntax.extra(node).identifier), FootnoteDefinition{&tree, node});
        break;
    case Kind::root:
    case Kind::blockquote:
    case Kind::mdxJsxFlowElement:
    case Kind::list:
    case Kind::listItem:
        break;
    default:
        return;
    }
    for (NodeId c = n.first_child; c != kNoNode; c = syntax[c].next_sibling) collect_at(tree, c, depth + 1);
}

const Converter::FootnoteDefinition* Converter::footnote_definition(std::string_view identifier) const {
    auto it = m_footnote_definitions.find(identifier);
    return it == m_footnote_definitions.end() ? nullptr : &it->second;
}

// Gives back, behind the conversion of a tree's top-level blocks, the inline nodes no later block
// and no footnote definition (converted last) can reach, so that a large text does not hold its
// whole syntax tree beside the document it is becoming. The inline pass numbers its nodes leaf
// block by leaf block in the order of the text, so the blocks converted so far hold a prefix of
// those numbers: a walk of each converted block counts its nodes, and nothing goes back unless
// every number up to the largest seen is one of them.
class Converter::NodeRelease {
public:
    // `kept`: the ranges that stay, in any order.
    NodeRelease(kiv_markdown::Tree& tree, std::vector<KeptNodes> kept)
        : m_tree(tree), m_begin(tree.block_nodes), m_end(tree.block_nodes), m_released(tree.block_nodes),
          m_kept(std::move(kept)) {
        std::sort(m_kept.begin(), m_kept.end(),
                  [](const KeptNodes& a, const KeptNodes& b) { return a.from < b.from; });
    }

    // The top-level siblings [first, end) are converted.
    void converted(NodeId first, NodeId end) {
        // The block nodes' count unknown, or a small tree: the thread's next parse (a streamed
        // text read again) takes its memory back as it stands.
        if (m_begin == 0 || m_tree.nodes.size() < RELEASE_MIN) return;
        // After the last block only the footnotes are converted, and the whole tree goes soon.
        if (end == kNoNode) return;
        for (NodeId top = first; top != end && top != kNoNode; top = m_tree[top].next_sibling) walk(top);
        if (m_seen != m_end - m_begin || m_end < m_released + RELEASE_STEP) return;
        // [m_released, m_end) goes back but for the kept ranges in it.
        NodeId from = m_released;
        while (m_next_kept < m_kept.size() && m_kept[m_next_kept].from < m_end) {
            const KeptNodes& kept = m_kept[m_next_kept];
            if (kept.from > from) m_tree.release_nodes(from, kept.from);
            from = std::max(from, kept.to);
            if (kept.to > m_end) break;  // runs on past the blocks converted
            ++m_next_kept;
        }
        if (from < m_end) m_tree.release_nodes(from, m_end);
        m_released = std::max(from, m_end);
    }

    // The inline nodes of `top`'s subtree, from its smallest to its largest.
    static KeptNodes inline_range(const kiv_markdown::Tree& tree, NodeId top, std::vector<NodeId>& stack) {
        KeptNodes range;
        stack.assign(1, top);
        while (!stack.empty()) {
            const NodeId id = stack.back();
            stack.pop_back();
            if (id >= tree.block_nodes) {
                range.from = std::min(range.from, id);
                range.to = std::max(range.to, id + 1);
            }
            for (NodeId c = tree[id].first_child; c != kNoNode; c = tree[c].next_sibling) stack.push_back(c);
        }
        return range;
    }

private:
    static constexpr NodeId RELEASE_MIN = (NodeId{2} << 20) / sizeof(kiv_markdown::Node);
    static constexpr NodeId RELEASE_STEP = (NodeId{256} << 10) / sizeof(kiv_markdown::Node);

    void walk(NodeId top) {
        m_stack.assign(1, top);
        while (!m_stack.empty()) {
            const NodeId id = m_stack.back();
            m_stack.pop_back();
            if (id >= m_begin) {
                ++m_seen;
                m_end = std::max(m_end, id + 1);
            }
            for (NodeId c = m_tree[id].first_child; c != kNoNode; c = m_tree[c].next_sibling)
                m_stack.push_back(c);
        }
    }

    kiv_markdown::Tree& m_tree;
    const NodeId m_begin;
    NodeId m_end;
    NodeId m_released;  // every node before it given back or kept
    std::vector<KeptNodes> m_kept;
    size_t m_next_kept = 0;
    NodeId m_seen = 0;
    std::vector<NodeId> m_stack;
};

void Converter::segments(const std::vector<container::Segment>& segments, std::vector<Tree>& trees,
                         size_t& consumed, std::vector<Block>& out) {
    // Plugins are handed the whole tree: theirs stays.
    std::unordered_map<const Tree*, std::vector<KeptNodes>> kept;
    if (m_parser.plugins.empty()) {
        std::vector<NodeId> stack;
        for (Tree& tree : trees) kept.try_emplace(&tree);
        for (const auto& [identifier, definition] : m_footnote_definitions) {
            auto it = kept.find(definition.tree);
            if (it == kept.end()) continue;
            const auto range = NodeRelease::inline_range(definition.tree->syntax, definition.node, stack);
            if (range.from < range.to) it->second.push_back(range);
        }
    }
    segments_into(segments, trees, consumed, kept, out);
}

void Converter::segments_into(const std::vector<container::Segment>& segments, std::vector<Tree>& trees,
                              size_t& consumed, std::unordered_map<const Tree*, std::vector<KeptNodes>>& kept,
                              std::vector<Block>& out) {
    for (const container::Segment& segment : segments) {
        if (segment.kind == container::Segment::Kind::Markdown) {
            if (consumed >= trees.size()) continue;
            Tree& tree = trees[consumed++];
            set_tree(tree);
            const Siblings top{tree.syntax[tree.syntax.root()].first_child};
            if (auto it = kept.find(&tree); it != kept.end()) {
                NodeRelease release(tree.syntax, std::move(it->second));
                blocks_into(top, out, &release);
            } else {
                blocks_into(top, out, nullptr);
            }
        } else {
            std::vector<Block> children;
            segments_into(segment.children, trees, consumed, kept, children);
            out.push_back(container::custom_block(segment, std::move(children)));
        }
    }
}

std::vector<Block> Converter::blocks(Siblings nodes) {
    std::vector<Block> out;
    blocks_into(nodes, out);
    return out;
}

void Converter::blocks_into(Siblings nodes, std::vector<Block>& out) { blocks_into(nodes, out, nullptr); }

void Converter::blocks_into(Siblings nodes, std::vector<Block>& out, NodeRelease* release) {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    if (m_depth >= MAX_CONVERT_DEPTH) {
        std::string text;
        for (NodeId n = nodes.first; n != nodes.end && n != kNoNode; n = tree[n].next_sibling)
            append_node_text(tree, n, text);
        if (!kiv_core::text::trim(text).empty())
            out.push_back(Block::Paragraph{convert_one_text(std::move(text))});
        return;
    }
    DepthGuard guard(m_depth);
    // About one block per sibling, made room for at once (as for inlines).
    size_t siblings = 0;
    for (NodeId n = nodes.first; n != nodes.end && n != kNoNode; n = tree[n].next_sibling) ++siblings;
    const size_t before = out.size();
    if (before + siblings > out.capacity()) out.reserve(std::max(before + siblings, 2 * out.capacity()));
    HtmlPairs pairs(*this, nodes);
    for (NodeId n = nodes.first; n != nodes.end && n != kNoNode;) {
        const NodeId from = n;
        n = convert_sibling(n, pairs, out);
        if (release) release->converted(from, n);
    }
    // Siblings that make no block (definitions) give the room back.
    if (out.capacity() > 1024 && out.size() - before < siblings / 2) out.shrink_to_fit();
}

NodeId Converter::convert_sibling(NodeId n, HtmlPairs& pairs, std::vector<Block>& out) {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    const NodeId next = tree[n].next_sibling;
    if (ask_block_plugins(n, out)) return next;
    if (m_parser.options.html && tree[n].kind == Kind::html) {
        auto name = unclosed_element(tree.value(n));
        if (name && is_element(m_parser, *name)) {
            if (auto close = pairs.close_of(n); close && html_block_pair(n, *close, out))
                return tree[*close].next_sibling;
        }
    }
    convert_block(n, out);
    return next;
}

bool Converter::html_block_pair(NodeId open, NodeId close, std::vector<Block>& out) {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    std::string html(tree.value(open));
    html += '\n';
    html += kiv_core::text::trim(tree.value(close));
    std::vector<Block> read = html::blocks(m_parser, html);
    if (read.empty()) return false;
    Block& last = read.back();
    std::vector<Block>* children = nullptr;
    if (auto* quote = last.get_if<Block::Blockquote>()) children = &quote->children;
    else if (auto* details = last.get_if<Block::Details>()) children = &details->children;
    else if (auto* custom = last.get_if<CustomNode>()) children = &custom->children;
    if (!children) return false;
    blocks_into(Siblings{tree[open].next_sibling, close}, *children);
    if (auto* custom = last.get_if<CustomNode>(); custom && custom->content.empty())
        custom->text = blocks_text(custom->children);
    for (Block& block : read) out.push_back(std::move(block));
    return true;
}

bool Converter::ask_block_plugins(NodeId node, std::vector<Block>& out) {
    if (m_parser.plugins.empty()) return false;
    const extension::ReadContext context{m_tree->syntax, m_source, *this};
    for (const auto& plugin : m_parser.plugins) {
        if (auto block = plugin->block(node, context)) {
            out.push_back(std::move(*block));
            return true;
        }
    }
    return false;
}

bool Converter::ask_inline_plugins(NodeId node, std::vector<Inline>& out) {
    if (m_parser.plugins.empty()) return false;
    const extension::ReadContext context{m_tree->syntax, m_source, *this};
    for (const auto& plugin : m_parser.plugins) {
        if (auto inline_ = plugin->inline_(node, context)) {
            push(out, std::move(*inline_));
            return true;
        }
    }
    return false;
}

std::vector<Inline> Converter::patterned(std::vector<Inline> inlines) const {
    if (!m_has_patterns) return inlines;
    return common::apply_patterns(m_parser.extensions, std::move(inlines));
}

void Converter::paragraph(std::vector<Inline> content, std::vector<Block>& out) {
    if (content.empty() || convert_blank(content)) return;
    out.push_back(Block::Paragraph{std::move(content)});
}

void Converter::convert_block(NodeId node, std::vector<Block>& out) {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    const kiv_markdown::Node& n = tree[node];
    const Siblings children{n.first_child};
    switch (n.kind) {
    case Kind::root:
        blocks_into(children, out);
        return;
    case Kind::blockquote:
        alert_or_quote(node, out);
        return;
    case Kind::footnoteDefinition:
    case Kind::definition:
        return;
    case Kind::mdxJsxFlowElement: {
        const auto& extra = tree.extra(node);
        if (!extra.name.present()) {
            blocks_into(children, out);
            return;
        }
        CustomNode custom = jsx(m_parser.extensions, tree.text(extra.name), tree, node);
        custom.children = blocks(children);
        custom.text = blocks_text(custom.children);
        out.push_back(std::move(custom));
        return;
    }
    case Kind::list:
        list(node, out);
        return;
    case Kind::toml:
    case Kind::yaml: {
        CustomNode custom("frontmatter");
        custom.text = std::string(tree.value(node));
        if (n.kind == Kind::toml) custom.attributes.emplace("format", "toml");
        out.push_back(std::move(custom));
        return;
    }
    case Kind::html:
        html_block(node, out);
        return;
    case Kind::code:
        code_block(node, out);
        return;
    case Kind::math:
        out.push_back(Block::Math{std::string(tree.value(node))});
        return;
    case Kind::mdxFlowExpression: {
        CustomNode custom("expression");
        custom.text = std::string(tree.value(node));
        out.push_back(std::move(custom));
        return;
    }
    case Kind::heading: {
        Block::Heading heading;
        heading.content = patterned(inlines_of(children));
        std::string text;
        document::inline_text(heading.content, text);
        std::string anchor = m_slugger.slug(text);
        if (!anchor.empty()) heading.anchor = std::move(anchor);
        heading.level = static_cast<uint8_t>(std::clamp<int>(n.depth, 1, 6));
        out.push_back(std::move(heading));
        return;
    }
    case Kind::table:
        table(node, out);
        return;
    case Kind::thematicBreak:
        out.push_back(Block::Rule{});
        return;
    case Kind::paragraph:
        paragraph(patterned(inlines_of(children)), out);
        return;
    default:
        paragraph(patterned(inlines_of(Siblings{node, n.next_sibling})), out);
        return;
    }
}

void Converter::alert_or_quote(NodeId node, std::vector<Block>& out) {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    const NodeId first = tree[node].first_child;
    auto ordinary = [&] { out.push_back(Block::Blockquote{blocks(Siblings{first}), std::nullopt}); };
    if (!m_parser.options.alerts || first == kNoNode || tree[first].kind != Kind::paragraph) return ordinary();
    const NodeId lead = tree[first].first_child;
    if (lead == kNoNode || tree[lead].kind != Kind::text) return ordinary();
    const std::string_view value = tree.value(lead);
    if (!value.starts_with("[!")) return ordinary();
    const size_t close = value.find(']', 2);
    if (close == std::string_view::npos) return ordinary();
    std::string marker(value.substr(2, close - 2));
    for (char& c : marker) c = convert_upper(c);
    std::optional<document::Alert> alert;
    if (marker == "NOTE") alert = document::Alert::Note;
    else if (marker == "TIP") alert = document::Alert::Tip;
    else if (marker == "IMPORTANT") alert = document::Alert::Important;
    else if (marker == "WARNING") alert = document::Alert::Warning;
    else if (marker == "CAUTION") alert = document::Alert::Caution;
    if (!alert) return ordinary();
    std::string_view rest = value.substr(close + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // The copied paragraph: an optional leading text, then the siblings from `from` on.
    std::optional<std::string_view> lead_text;
    NodeId from = kNoNode;
    if (!rest.empty() && rest.front() == '\n') {
        lead_text = rest.substr(1);
        from = tree[lead].next_sibling;
    } else if (!rest.empty()) {
        return ordinary();
    } else if (tree[lead].next_sibling == kNoNode) {
        from = kNoNode;
    } else {
        const NodeId second = tree[lead].next_sibling;
        if (tree[second].kind != Kind::break_) return ordinary();
        from = tree[second].next_sibling;
    }
    Block::Blockquote quote;
    quote.alert = alert;
    if (lead_text || from != kNoNode) {
        // The paragraph as blocks_into would convert it, one level down.
        if (m_depth >= MAX_CONVERT_DEPTH) {
            std::string text(lead_text.value_or(std::string_view()));
            for (NodeId c = from; c != kNoNode; c = tree[c].next_sibling) append_node_text(tree, c, text);
            if (!kiv_core::text::trim(text).empty())
                quote.children.push_back(Block::Paragraph{convert_one_text(std::move(text))});
        } else {
            DepthGuard block_level(m_depth);
            std::vector<Inline> content;
            if (m_depth >= MAX_CONVERT_DEPTH) {
                std::string text(lead_text.value_or(std::string_view()));
                for (NodeId c = from; c != kNoNode; c = tree[c].next_sibling) append_node_text(tree, c, text);
                content.push_back(Inline::Text{std::move(text)});
            } else {
                DepthGuard inline_level(m_depth);
                if (lead_text) push_spaced(content, *lead_text);
                inlines_into(Siblings{from}, content);
            }
            paragraph(patterned(std::move(content)), quote.children);
        }
    }
    blocks_into(Siblings{tree[first].next_sibling}, quote.children);
    out.push_back(std::move(quote));
}

void Converter::html_block(NodeId node, std::vector<Block>& out) {
    const std::string_view value = m_tree->syntax.value(node);
    if (!m_parser.options.html) {
        out.push_back(Block::Paragraph{literal_lines(value)});
        return;
    }
    if (is_tag(m_parser, value)) {
        for (Block& block : html::blocks(m_parser, value)) out.push_back(std::move(block));
        return;
    }
    if (m_depth >= MAX_CONVERT_DEPTH) {
        out.push_back(Block::Paragraph{literal_lines(value)});
        return;
    }
    std::string escaped = "\\";
    escaped += convert_trim_start(value);
    document::Document read = parse(m_parser, escaped);
    for (Block& block : read.blocks) out.push_back(std::move(block));
}

void Converter::code_block(NodeId node, std::vector<Block>& out) {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    const auto& extra = tree.extra(node);
    const auto language = tree.optional_text(extra.lang);
    const auto meta = tree.optional_text(extra.meta);
    const std::string_view code = tree.value(node);
    if (language) {
        for (const auto& extension : m_parser.extensions) {
            if (!extension.language || !convert_same_ignoring_case(*extension.language, *language)) continue;
            CustomNode custom{std::string(extension.name)};
            custom.text = std::string(code);
            if (meta) custom.attributes.emplace("meta", std::string(*meta));
            out.push_back(std::move(custom));
            return;
        }
        if (m_parser.options.math && convert_same_ignoring_case(*language, "math")) {
            out.push_back(Block::Math{std::string(code)});
            return;
        }
    }
    document::CodeBlock block;
    if (language) block.language = std::string(*language);
    if (meta) block.meta = std::string(*meta);
    block.code = std::string(code);
    out.push_back(std::move(block));
}

void Converter::table(NodeId node, std::vector<Block>& out) {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    auto cell_inlines = [this](uint32_t cell) {
        return patterned(inlines_of(Siblings{m_tree->syntax[cell].first_child}));
    };
    collect::TableRows rows = collect::table_rows(tree, node, cell_inlines, m_pad_budget);
    // What the padding took from the document's budget: the cells beyond each source row's own.
    size_t body = 0;
    bool head = true;
    for (NodeId r = tree[node].first_child; r != kNoNode; r = tree[r].next_sibling) {
        if (tree[r].kind != Kind::tableRow) continue;
        if (head) {
            head = false;
            continue;
        }
        if (body >= rows.rows.size()) break;
        size_t own = 0;
        for (NodeId c = tree[r].first_child; c != kNoNode && own < rows.head.size(); c = tree[c].next_sibling) ++own;
        m_pad_budget -= std::min(m_pad_budget, rows.rows[body].size() - std::min(own, rows.rows[body].size()));
        ++body;
    }
    document::Table table;
    for (kiv_markdown::Align a : tree.align_of(node)) {
        switch (a) {
        case kiv_markdown::Align::left: table.align.push_back(document::ColumnAlign::Left); break;
        case kiv_markdown::Align::right: table.align.push_back(document::ColumnAlign::Right); break;
        case kiv_markdown::Align::center: table.align.push_back(document::ColumnAlign::Center); break;
        case kiv_markdown::Align::none: table.align.push_back(document::ColumnAlign::None); break;
        }
    }
    table.head = std::move(rows.head);
    table.rows = std::move(rows.rows);
    out.push_back(std::move(table));
}

void Converter::list(NodeId node, std::vector<Block>& out) {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    const kiv_markdown::Node& n = tree[node];
    Block::List list;
    list.ordered = n.ordered;
    list.start = n.ordered ? tree.list_start(node) : 1;
    list.loose = n.spread;
    list.items = collect::list_items(tree, node, list.loose,
                                     [this](uint32_t item) { return blocks(Siblings{m_tree->syntax[item].first_child}); });
    out.push_back(std::move(list));
}

std::vector<Inline> Converter::inlines_of(Siblings nodes) {
    if (m_depth >= MAX_CONVERT_DEPTH) {
        const kiv_markdown::Tree& tree = m_tree->syntax;
        std::string text;
        for (NodeId n = nodes.first; n != nodes.end && n != kNoNode; n = tree[n].next_sibling)
            append_node_text(tree, n, text);
        return convert_one_text(std::move(text));
    }
    DepthGuard guard(m_depth);
    std::vector<Inline> out;
    inlines_into(nodes, out);
    return out;
}

void Converter::inlines_into(Siblings nodes, std::vector<Inline>& out) {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    // About one inline per sibling: made room for at once, a long paragraph's inlines are not moved
    // through every doubling of the vector (at a megabyte of inline markup, half the reading time
    // went to those moves and the fresh pages they touched).
    size_t siblings = 0;
    for (NodeId n = nodes.first; n != nodes.end && n != kNoNode; n = tree[n].next_sibling) ++siblings;
    const size_t before = out.size();
    if (before + siblings > out.capacity()) out.reserve(std::max(before + siblings, 2 * out.capacity()));
    HtmlPairs pairs(*this, nodes);
    for (NodeId n = nodes.first; n != nodes.end && n != kNoNode;) {
        const NodeId next = tree[n].next_sibling;
        if (ask_inline_plugins(n, out)) {
            n = next;
            continue;
        }
        if (m_parser.options.html && tree[n].kind == Kind::html) {
            auto name = unclosed_element(tree.value(n));
            if (name && is_element(m_parser, *name)) {
                if (auto close = pairs.close_of(n); close && html_inline_pair(n, *close, out)) {
                    n = tree[*close].next_sibling;
                    continue;
                }
            }
        }
        convert_inline(n, out);
        n = next;
    }
    // Texts that merged (references left literal) give the room back.
    if (out.capacity() > 1024 && out.size() - before < siblings / 2) out.shrink_to_fit();
}

bool Converter::html_inline_pair(NodeId open, NodeId close, std::vector<Inline>& out) {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    const auto& from = tree[open].position;
    const auto& to = tree[close].position;
    if (from.start.offset > to.end.offset || to.end.offset > m_source.size()) return false;
    const std::string_view value = tree.value(open);
    const std::string name = convert_lowered(*unclosed_element(value));
    if (std::find(std::begin(SPANNED_INLINE_ELEMENTS), std::end(SPANNED_INLINE_ELEMENTS), name) !=
        std::end(SPANNED_INLINE_ELEMENTS)) {
        std::string html(value);
        html += PLACEHOLDER;
        html += "</" + name + ">";
        std::vector<Inline> read = html::inlines(m_parser, html);
        if (read.size() == 1) {
            Inline& only = read.front();
            const bool link = only.get_if<Inline::Link>() != nullptr;
            std::vector<Inline>* content = spanning_content(only);
            if (content && content->size() == 1) {
                const auto* text = content->front().get_if<Inline::Text>();
                if (text && text->text == PLACEHOLDER) {
                    std::vector<Inline> inner = inlines_of(Siblings{tree[open].next_sibling, close});
                    *content = link ? unlink(std::move(inner)) : std::move(inner);
                    out.push_back(std::move(only));
                    return true;
                }
            }
        }
    }
    for (Inline& inline_ : html::inlines(m_parser, m_source.substr(from.start.offset, to.end.offset - from.start.offset)))
        push(out, std::move(inline_));
    return true;
}

bool Converter::copy_allowed(const Definition& definition) {
    const size_t cost = definition.url.size() + (definition.title ? definition.title->size() : 0);
    if (cost > m_copy_budget) return false;
    m_copy_budget -= cost;
    return true;
}

void Converter::convert_inline(NodeId node, std::vector<Inline>& out) {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    const kiv_markdown::Node& n = tree[node];
    const Siblings children{n.first_child};
    auto optional_string = [](std::optional<std::string_view> s) -> std::optional<std::string> {
        if (!s) return std::nullopt;
        return std::string(*s);
    };
    switch (n.kind) {
    case Kind::text:
        push_spaced(out, tree.value(node));
        return;
    case Kind::break_:
        out.push_back(Inline::Break{});
        return;
    case Kind::inlineCode:
        out.push_back(Inline::Code{std::string(tree.value(node))});
        return;
    case Kind::inlineMath:
        out.push_back(Inline::Math{std::string(tree.value(node))});
        return;
    case Kind::delete_:
        out.push_back(Inline::Strikethrough{inlines_of(children)});
        return;
    case Kind::emphasis:
        out.push_back(Inline::Emphasis{inlines_of(children)});
        return;
    case Kind::strong:
        out.push_back(Inline::Strong{inlines_of(children)});
        return;
    case Kind::link: {
        const auto& extra = tree.extra(node);
        out.push_back(Inline::Link{std::string(tree.text(extra.url)), optional_string(tree.optional_text(extra.title)),
                                   unlink(inlines_of(children))});
        return;
    }
    case Kind::linkReference: {
        auto it = m_definitions.find(tree.text(tree.extra(node).identifier));
        if (it == m_definitions.end() || !copy_allowed(it->second)) return literal(node, out);
        out.push_back(Inline::Link{std::string(it->second.url), optional_string(it->second.title),
                                   unlink(inlines_of(children))});
        return;
    }
    case Kind::image: {
        const auto& extra = tree.extra(node);
        document::Image image;
        image.src = std::string(tree.text(extra.url));
        image.alt = std::string(tree.text(extra.alt));
        image.title = optional_string(tree.optional_text(extra.title));
        out.push_back(std::move(image));
        return;
    }
    case Kind::imageReference: {
        const auto& extra = tree.extra(node);
        auto it = m_definitions.find(tree.text(extra.identifier));
        if (it == m_definitions.end() || !copy_allowed(it->second)) return literal(node, out);
        document::Image image;
        image.src = std::string(it->second.url);
        image.alt = std::string(tree.text(extra.alt));
        image.title = optional_string(it->second.title);
        out.push_back(std::move(image));
        return;
    }
    case Kind::footnoteReference: {
        const auto& extra = tree.extra(node);
        const std::string_view identifier = tree.text(extra.identifier);
        if (!m_footnote_definitions.contains(identifier)) return literal(node, out);
        auto [it, first] = m_footnote_numbers.try_emplace(identifier, 0);
        if (first) {
            m_footnote_order.push_back(identifier);
            it->second = static_cast<uint32_t>(m_footnote_order.size());
        }
        out.push_back(Inline::FootnoteReference{
            std::string(extra.label.present() ? tree.text(extra.label) : identifier), it->second});
        return;
    }
    case Kind::html: {
        const std::string_view value = tree.value(node);
        if (m_parser.options.html && is_tag(m_parser, value)) {
            for (Inline& inline_ : html::inlines(m_parser, value)) push(out, std::move(inline_));
        } else {
            push_spaced(out, value);
        }
        return;
    }
    case Kind::mdxTextExpression: {
        CustomNode custom("expression");
        custom.text = std::string(tree.value(node));
        out.push_back(std::move(custom));
        return;
    }
    case Kind::mdxJsxTextElement: {
        const auto& extra = tree.extra(node);
        if (!extra.name.present()) break;
        CustomNode custom = jsx(m_parser.extensions, tree.text(extra.name), tree, node);
        custom.content = inlines_of(children);
        document::inline_text(custom.content, custom.text);
        out.push_back(std::move(custom));
        return;
    }
    case Kind::root:
    case Kind::paragraph:
    case Kind::heading:
    case Kind::blockquote:
    case Kind::list:
    case Kind::listItem:
    case Kind::table:
    case Kind::tableRow:
    case Kind::tableCell:
    case Kind::footnoteDefinition:
    case Kind::mdxJsxFlowElement:
        break;
    default:
        return;
    }
    // A parent node met in inline context (and an element without a name): its children's inlines.
    for (Inline& inline_ : inlines_of(children)) push(out, std::move(inline_));
}

void Converter::literal(NodeId node, std::vector<Inline>& out) const {
    const kiv_markdown::Tree& tree = m_tree->syntax;
    const auto& position = tree[node].position;
    const size_t start = position.start.offset, end = position.end.offset;
    auto boundary = [this](size_t i) {
        return i == m_source.size() || (static_cast<unsigned char>(m_source[i]) & 0xC0) != 0x80;
    };
    if (start <= end && end <= m_source.size() && boundary(start) && boundary(end))
        push_spaced(out, m_source.substr(start, end - start));
    else
        push_spaced(out, node_text(tree, node));
}

CustomNode Converter::jsx(const std::vector<extension::MarkdownExtension>& extensions, std::string_view name,
                          const kiv_markdown::Tree& tree, NodeId element) {
    CustomNode custom;
    custom.name = std::string(name);
    for (const auto& extension : extensions) {
        if (extension.tag && convert_same_ignoring_case(*extension.tag, name)) {
            custom.name = std::string(extension.name);
            break;
        }
    }
    for (const kiv_markdown::Attribute& attribute : tree.attributes_of(element)) {
        const std::string_view key = tree.text(attribute.name);
        if (attribute.kind == kiv_markdown::AttributeKind::spread || key.empty()) continue;
        std::string value =
            attribute.kind == kiv_markdown::AttributeKind::boolean ? std::string("true") : std::string(tree.text(attribute.value));
        custom.attributes.insert_or_assign(std::string(key), std::move(value));
    }
    return custom;
}

bool Converter::is_element(const extension::Parser& parser, std::string_view name) {
    if (html::is_element(name)) return true;
    for (const auto& extension : parser.extensions)
        if (extension.tag && convert_same_ignoring_case(*extension.tag, name)) return true;
    return false;
}

bool Converter::is_tag(const extension::Parser& parser, std::string_view html) {
    std::string_view t = convert_trim_start(html);
    if (t.empty() || t.front() != '<') return true;
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '/') t.remove_prefix(1);
    size_t n = 0;
    while (n < t.size() && convert_name_char(t[n])) ++n;
    if (n == 0) return true;
    return is_element(parser, t.substr(0, n));
}

std::string node_text(const kiv_markdown::Tree& tree, NodeId node) {
    std::string out;
    append_node_text(tree, node, out);
    return out;
}

void append_node_text(const kiv_markdown::Tree& tree, NodeId node, std::string& out) {
    // A large node makes room for its source length first (its text is seldom longer), so a deep
    // subtree's text is written once instead of being copied as it grows; room far past the text
    // (a link's long destination) is handed back at the end.
    const kiv_markdown::Position& position = tree[node].position;
    const size_t span =
        position.end.offset > position.start.offset ? position.end.offset - position.start.offset : 0;
    const bool hinted = span >= 4096 && out.capacity() < out.size() + span;
    if (hinted) out.reserve(out.size() + std::min(span, tree.strings.size()));
    // The siblings still to visit below `node`, the nearest last: climbing back through the parents
    // would chain one dependent load per level, which in a deep tree larger than the caches waits on
    // memory at every step.
    std::vector<NodeId> pending;
    NodeId current = node;
    while (true) {
        const kiv_markdown::Node& n = tree[current];
        if (n.value.present()) out += tree.value(current);
        else if (n.kind == Kind::image || n.kind == Kind::imageReference) out += tree.text(tree.extra(current).alt);
        else if (n.first_child != kNoNode) {
            if (current != node && n.next_sibling != kNoNode) pending.push_back(n.next_sibling);
            current = n.first_child;
            continue;
        }
        if (current != node && n.next_sibling != kNoNode) {
            current = n.next_sibling;
            continue;
        }
        if (pending.empty()) break;
        current = pending.back();
        pending.pop_back();
    }
    if (hinted && out.capacity() > 2 * out.size()) out.shrink_to_fit();
}

std::optional<std::string_view> unclosed_element(std::string_view html) {
    const std::string_view t = convert_trim_start(html);
    if (t.size() < 2 || t.front() != '<') return std::nullopt;
    const char first = t[1];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return std::nullopt;
    size_t n = 1;
    while (n < t.size() && convert_name_char(t[n])) ++n;
    const std::string_view name = t.substr(1, n - 1);
    static constexpr std::string_view VOID_ELEMENTS[] = {"area", "base", "br",   "col",    "embed", "hr",  "img",
                                                         "input", "link", "meta", "source", "track", "wbr"};
    for (std::string_view v : VOID_ELEMENTS)
        if (convert_same_ignoring_case(v, name)) return std::nullopt;
    const size_t gt = t.find('>', 1);
    if (gt == std::string_view::npos || t[gt - 1] == '/') return std::nullopt;
    const std::string after = convert_lowered(t.substr(1));
    if (after.find("</" + convert_lowered(name)) != std::string::npos) return std::nullopt;
    return name;
}

std::optional<NodeId> matching_close(const kiv_markdown::Tree& tree, Siblings nodes, NodeId start, std::string_view name) {
    size_t depth = 0;
    for (NodeId n = tree[start].next_sibling; n != nodes.end && n != kNoNode; n = tree[n].next_sibling) {
        if (tree[n].kind != Kind::html) continue;
        const std::string_view value = tree.value(n);
        if (auto opened = unclosed_element(value); opened && convert_same_ignoring_case(*opened, name)) {
            ++depth;
            continue;
        }
        if (auto closed = closing_name(value); closed && convert_same_ignoring_case(*closed, name)) {
            if (depth == 0) return n;
            --depth;
        }
    }
    return std::nullopt;
}

void push_text(std::vector<Inline>& out, std::string_view text) {
    if (text.empty()) return;
    if (!out.empty())
        if (auto* last = out.back().get_if<Inline::Text>()) {
            last->text += text;
            return;
        }
    out.push_back(Inline::Text{std::string(text)});
}

void push(std::vector<Inline>& out, Inline inline_) {
    if (auto* text = inline_.get_if<Inline::Text>()) {
        if (text->text.empty()) return;
        if (!out.empty())
            if (auto* last = out.back().get_if<Inline::Text>()) {
                last->text += text->text;
                return;
            }
    }
    out.push_back(std::move(inline_));
}

bool has_link(const Inline& inline_) {
    if (inline_.get_if<Inline::Link>()) return true;
    const std::vector<Inline>* content = wrapper_content(inline_);
    if (!content) return false;
    return std::any_of(content->begin(), content->end(), [](const Inline& i) { return has_link(i); });
}

std::vector<Inline> unlink(std::vector<Inline> inlines) {
    if (std::none_of(inlines.begin(), inlines.end(), [](const Inline& i) { return has_link(i); })) return inlines;
    std::vector<Inline> out;
    for (Inline& inline_ : inlines) {
        if (auto* link = inline_.get_if<Inline::Link>()) {
            for (Inline& inner : unlink(std::move(link->content))) push(out, std::move(inner));
            continue;
        }
        if (std::vector<Inline>* content = wrapper_content(inline_)) *content = unlink(std::move(*content));
        push(out, std::move(inline_));
    }
    return out;
}

std::vector<Inline> literal_lines(std::string_view text) {
    std::vector<Inline> out;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        push_text(out, text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        out.push_back(Inline::Break{});
        start = nl + 1;
    }
    return out;
}

std::string blocks_text(const std::vector<Block>& blocks) {
    std::string out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i) out += "\n\n";
        blocks[i].write_text(out);
    }
    return out;
}

}  // namespace kiv_base::text_view::markdown
