#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/rich_editor/formats/markdown.h"

#include "kiv-markdown/markdown.h"

#include <array>

namespace kiv_base::rich_editor::formats::markdown {

namespace {

using kiv_markdown::Kind;
using kiv_markdown::kNoNode;
using kiv_markdown::NodeId;
using model::Attrs;
using model::Json;
using model::ContentMatch;
using model::NodeType;

struct MarkdownTableTypes {
    NodeType table, row, cell, header;
};

std::optional<MarkdownTableTypes> markdown_table_types(const Schema& schema) {
    std::optional<NodeType> table, row, cell, header;
    const auto& nodes = schema.inner().nodes;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        NodeType type(schema, i);
        auto role = table_role(type);
        if (!role) continue;
        if (*role == "table" && !table) table = type;
        else if (*role == "row" && !row) row = type;
        else if (*role == "cell" && !cell) cell = type;
        else if (*role == "header_cell" && !header) header = type;
    }
    if (!table || !row || !cell || !header) return std::nullopt;
    return MarkdownTableTypes{*table, *row, *cell, *header};
}

bool markdown_block_kind(Kind kind) {
    switch (kind) {
        case Kind::blockquote:
        case Kind::list:
        case Kind::code:
        case Kind::heading:
        case Kind::table:
        case Kind::tableRow:
        case Kind::tableCell:
        case Kind::thematicBreak:
        case Kind::paragraph:
            return true;
        default:
            return false;
    }
}

bool markdown_container_kind(Kind kind) {
    switch (kind) {
        case Kind::root:
        case Kind::footnoteDefinition:
        case Kind::listItem:
        case Kind::tableRow:
        case Kind::tableCell:
        case Kind::link:
        case Kind::linkReference:
        case Kind::emphasis:
        case Kind::strong:
        case Kind::delete_:
        case Kind::mdxJsxFlowElement:
        case Kind::mdxJsxTextElement:
            return true;
        default:
            return false;
    }
}

bool markdown_inline_container(Kind kind) {
    switch (kind) {
        case Kind::root:
        case Kind::blockquote:
        case Kind::footnoteDefinition:
        case Kind::list:
        case Kind::listItem:
        case Kind::heading:
        case Kind::table:
        case Kind::tableRow:
        case Kind::tableCell:
        case Kind::paragraph:
        case Kind::linkReference:
        case Kind::mdxJsxTextElement:
            return true;
        default:
            return false;
    }
}

bool markdown_starts_with_table(std::string_view html) {
    size_t i = 0;
    while (i < html.size() && (html[i] == ' ' || html[i] == '\t' || html[i] == '\n' || html[i] == '\r' || html[i] == '\f'))
        ++i;
    constexpr std::string_view tag = "<table";
    if (html.size() - i < tag.size()) return false;
    for (size_t k = 0; k < tag.size(); ++k) {
        char c = html[i + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tag[k]) return false;
    }
    return true;
}

class MarkdownReader {
public:
    MarkdownReader(const Schema& schema, const MarkdownNames& names, const kiv_markdown::Tree& tree)
        : m_schema(schema), m_names(names), m_tree(tree), m_tables(markdown_table_types(schema)) {}

    FormatResult<std::vector<Node>> blocks(NodeId first, size_t depth) {
        std::vector<Node> out;
        for (NodeId id = first; id != kNoNode; id = m_tree[id].next_sibling) {
            if (auto failed = block(id, depth, out)) return *failed;
        }
        return out;
    }

    // The inline content of `first` and its following siblings, or of `first` alone.
    std::vector<Node> inlines(NodeId first, const std::vector<Mark>& marks, bool alone = false);

    FormatResult<Node> node(std::string_view type, std::optional<Attrs> attrs, std::vector<Node> children) {
        auto made = m_schema.node(type, attrs, Fragment::from(std::move(children)), {});
        if (!made) return FormatError::schema(made.error());
        return std::move(made.value());
    }

    std::optional<Node> text(std::string_view value, const std::vector<Mark>& marks) {
        if (value.empty()) return std::nullopt;
        return m_schema.text(std::string(value), marks);
    }

    std::vector<Mark> with_mark(const std::vector<Mark>& marks, std::string_view type, std::optional<Attrs> attrs) {
        auto made = m_schema.mark(type, attrs);
        if (!made) return marks;
        return made.value().add_to_set(marks);
    }

private:
    bool has_type(std::string_view name) const { return m_schema.node_type(name).has_value(); }
    std::optional<FormatError> block(NodeId id, size_t depth, std::vector<Node>& out);
    std::optional<FormatError> list(NodeId id, size_t depth, std::vector<Node>& out);
    std::optional<FormatError> table(NodeId id, std::vector<Node>& out);
    std::optional<FormatError> push(FormatResult<Node> made, std::vector<Node>& out) {
        if (!made) return made.error();
        out.push_back(std::move(made.value()));
        return std::nullopt;
    }
    std::optional<FormatError> flat(NodeId id, std::vector<Node>& out);
    // Makes an item's blocks fit its type: an item that must start with a paragraph and starts with
    // another block (a heading, a quote, a list, code) gets an empty paragraph in front; blocks the
    // item cannot hold at all move to `lifted`, to follow the list. No text is lost.
    std::optional<FormatError> fit_item(std::string_view item, std::vector<Node>& children, std::vector<Node>& lifted);
    bool nests(NodeId id) const;
    std::string plain_text(NodeId id) const;

    const Schema& m_schema;
    const MarkdownNames& m_names;
    const kiv_markdown::Tree& m_tree;
    std::optional<MarkdownTableTypes> m_tables;
};

std::string MarkdownReader::plain_text(NodeId id) const {
    const auto& n = m_tree[id];
    if (n.value.present()) return std::string(m_tree.text(n.value));
    std::string out;
    // Depth-first in document order with an explicit stack.
    std::vector<NodeId> pending{id};
    while (!pending.empty()) {
        NodeId at = pending.back();
        pending.pop_back();
        const auto& node = m_tree[at];
        if (node.value.present() && at != id) {
            out += m_tree.text(node.value);
            continue;
        }
        std::vector<NodeId> children;
        for (NodeId c = node.first_child; c != kNoNode; c = m_tree[c].next_sibling) children.push_back(c);
        for (size_t i = children.size(); i-- > 0;) pending.push_back(children[i]);
    }
    return out;
}

std::vector<Node> MarkdownReader::inlines(NodeId first, const std::vector<Mark>& marks, bool alone) {
    std::vector<Node> out;
    struct Frame {
        NodeId next;
        std::vector<Mark> marks;
    };
    std::vector<Frame> stack{{first, marks}};
    while (!stack.empty()) {
        if (stack.back().next == kNoNode) {
            stack.pop_back();
            continue;
        }
        NodeId id = stack.back().next;
        stack.back().next = alone && stack.size() == 1 ? kNoNode : m_tree[id].next_sibling;
        const std::vector<Mark> current = stack.back().marks;
        const auto& n = m_tree[id];
        switch (n.kind) {
            case Kind::text:
            case Kind::html:
                if (auto t = text(m_tree.text(n.value), current)) out.push_back(std::move(*t));
                break;
            case Kind::inlineCode:
                if (auto t = text(m_tree.text(n.value), with_mark(current, m_names.code, std::nullopt)))
                    out.push_back(std::move(*t));
                break;
            case Kind::strong:
                stack.push_back(Frame{n.first_child, with_mark(current, m_names.bold, std::nullopt)});
                break;
            case Kind::emphasis:
                stack.push_back(Frame{n.first_child, with_mark(current, m_names.italic, std::nullopt)});
                break;
            case Kind::delete_:
                stack.push_back(Frame{n.first_child, with_mark(current, m_names.strike, std::nullopt)});
                break;
            case Kind::link: {
                const auto& extra = m_tree.extra(id);
                std::string_view url = m_tree.text(extra.url);
                if (is_unsafe_address(url)) {
                    stack.push_back(Frame{n.first_child, current});
                    break;
                }
                Attrs attrs;
                attrs.set("href", Json(std::string(url)));
                auto title = m_tree.optional_text(extra.title);
                attrs.set("title", title ? Json(std::string(*title)) : Json(nullptr));
                stack.push_back(Frame{n.first_child, with_mark(current, m_names.link, std::move(attrs))});
                break;
            }
            case Kind::break_: {
                auto made = m_schema.node(m_names.hard_break, std::nullopt, Fragment(), current);
                if (made) out.push_back(std::move(made.value()));
                else out.push_back(m_schema.text("\n", current));
                break;
            }
            case Kind::image: {
                const auto& extra = m_tree.extra(id);
                std::string_view url = m_tree.text(extra.url);
                std::string_view alt = m_tree.text(extra.alt);
                std::optional<Node> image;
                if (!is_unsafe_address(url)) {
                    Attrs attrs;
                    attrs.set("src", Json(std::string(url)));
                    attrs.set("alt", Json(std::string(alt)));
                    auto title = m_tree.optional_text(extra.title);
                    attrs.set("title", title ? Json(std::string(*title)) : Json(nullptr));
                    auto made = m_schema.node(m_names.image, attrs, Fragment(), current);
                    if (made) image = std::move(made.value());
                }
                if (image) out.push_back(std::move(*image));
                else if (auto t = text(alt, current)) out.push_back(std::move(*t));
                break;
            }
            default:
                if (markdown_inline_container(n.kind)) {
                    stack.push_back(Frame{n.first_child, current});
                } else if (auto t = text(plain_text(id), current)) {
                    out.push_back(std::move(*t));
                }
                break;
        }
    }
    return out;
}

std::optional<FormatError> MarkdownReader::block(NodeId id, size_t depth, std::vector<Node>& out) {
    const auto& n = m_tree[id];
    if (depth >= kMarkdownMaxDepth && nests(id)) return flat(id, out);
    switch (n.kind) {
        case Kind::blockquote: {
            auto children = blocks(n.first_child, depth + 1);
            if (!children) return children.error();
            if (has_type(m_names.blockquote)) return push(node(m_names.blockquote, std::nullopt, std::move(children.value())), out);
            for (Node& child : children.value()) out.push_back(std::move(child));
            return std::nullopt;
        }
        case Kind::list:
            return list(id, depth, out);
        case Kind::html: {
            std::string_view html = m_tree.text(n.value);
            if (m_tables && markdown_starts_with_table(html)) {
                auto doc = html::DomParser::from_schema(m_schema).parse(html);
                if (!doc) return doc.error();
                const Fragment& content = doc.value().content();
                for (size_t i = 0; i < content.child_count(); ++i) out.push_back(content.child(i));
                return std::nullopt;
            }
            std::vector<Node> content;
            if (auto t = text(html, {})) content.push_back(std::move(*t));
            return push(node(m_names.paragraph, std::nullopt, std::move(content)), out);
        }
        case Kind::code: {
            std::vector<Node> content;
            if (auto t = text(m_tree.text(n.value), {})) content.push_back(std::move(*t));
            if (has_type(m_names.code_block)) {
                std::optional<Attrs> attrs;
                if (auto lang = m_tree.optional_text(m_tree.extra(id).lang)) {
                    attrs.emplace();
                    attrs->set(m_names.language, Json(std::string(*lang)));
                }
                return push(node(m_names.code_block, attrs, std::move(content)), out);
            }
            return push(node(m_names.paragraph, std::nullopt, std::move(content)), out);
        }
        case Kind::heading: {
            std::vector<Node> content = inlines(n.first_child, {});
            if (has_type(m_names.heading)) {
                Attrs attrs;
                attrs.set(m_names.level, Json(static_cast<int64_t>(n.depth)));
                return push(node(m_names.heading, attrs, std::move(content)), out);
            }
            return push(node(m_names.paragraph, std::nullopt, std::move(content)), out);
        }
        case Kind::table:
            if (m_tables) return table(id, out);
            break;
        case Kind::thematicBreak:
            if (has_type(m_names.horizontal_rule)) return push(node(m_names.horizontal_rule, std::nullopt, {}), out);
            return std::nullopt;
        case Kind::paragraph:
            return push(node(m_names.paragraph, std::nullopt, inlines(n.first_child, {})), out);
        default:
            break;
    }
    if (markdown_container_kind(n.kind) || n.kind == Kind::table) {
        bool has_block = false;
        for (NodeId c = n.first_child; c != kNoNode; c = m_tree[c].next_sibling)
            has_block = has_block || markdown_block_kind(m_tree[c].kind);
        if (has_block) {
            auto children = blocks(n.first_child, depth + 1);
            if (!children) return children.error();
            for (Node& child : children.value()) out.push_back(std::move(child));
            return std::nullopt;
        }
    }
    std::vector<Node> content = inlines(id, {}, true);
    if (content.empty()) return std::nullopt;
    return push(node(m_names.paragraph, std::nullopt, std::move(content)), out);
}

bool MarkdownReader::nests(NodeId id) const {
    const auto& n = m_tree[id];
    if (n.kind == Kind::blockquote || n.kind == Kind::list || n.kind == Kind::listItem ||
        n.kind == Kind::footnoteDefinition || n.kind == Kind::root)
        return true;
    if (n.kind == Kind::table || !markdown_container_kind(n.kind)) return false;
    for (NodeId c = n.first_child; c != kNoNode; c = m_tree[c].next_sibling)
        if (markdown_block_kind(m_tree[c].kind)) return true;
    return false;
}

// Past the depth bound: every nesting container is read in place of itself, without recursion.
std::optional<FormatError> MarkdownReader::flat(NodeId id, std::vector<Node>& out) {
    std::vector<NodeId> pending{id};
    while (!pending.empty()) {
        NodeId at = pending.back();
        pending.pop_back();
        if (nests(at)) {
            std::vector<NodeId> children;
            for (NodeId c = m_tree[at].first_child; c != kNoNode; c = m_tree[c].next_sibling) children.push_back(c);
            for (size_t i = children.size(); i-- > 0;) pending.push_back(children[i]);
            continue;
        }
        if (auto failed = block(at, 0, out)) return failed;
    }
    return std::nullopt;
}

std::optional<FormatError> MarkdownReader::fit_item(std::string_view item, std::vector<Node>& children,
                                                   std::vector<Node>& lifted) {
    const std::optional<NodeType> type = m_schema.node_type(item);
    if (!type) return std::nullopt;
    const Fragment whole = Fragment::from(children);
    if (type->valid_content(whole)) return std::nullopt;
    std::optional<NodeType> paragraph = m_schema.node_type(m_names.paragraph);
    std::vector<Node> kept;
    ContentMatch match = type->content_match();
    for (Node& child : children) {
        std::optional<ContentMatch> next = match.match_type(child.type());
        if (!next && kept.empty() && paragraph) {
            // The item's first block must be a paragraph: an empty one goes in front.
            if (auto opened = match.match_type(*paragraph)) {
                if (auto after = opened->match_type(child.type())) {
                    auto empty = node(m_names.paragraph, std::nullopt, {});
                    if (!empty) return empty.error();
                    kept.push_back(std::move(empty.value()));
                    match = *opened;
                    next = after;
                }
            }
        }
        if (next) {
            match = *next;
            kept.push_back(std::move(child));
        } else {
            lifted.push_back(std::move(child));
        }
    }
    if (!match.valid_end() && paragraph) {
        if (auto closed = match.match_type(*paragraph)) {
            auto empty = node(m_names.paragraph, std::nullopt, {});
            if (!empty) return empty.error();
            kept.push_back(std::move(empty.value()));
            match = *closed;
        }
    }
    children = std::move(kept);
    return std::nullopt;
}

std::optional<FormatError> MarkdownReader::list(NodeId id, size_t depth, std::vector<Node>& out) {
    const auto& n = m_tree[id];
    const std::string& list_type = n.ordered ? m_names.ordered_list : m_names.bullet_list;
    if (!has_type(list_type) || !has_type(m_names.list_item)) {
        for (NodeId item = n.first_child; item != kNoNode; item = m_tree[item].next_sibling) {
            auto children = blocks(m_tree[item].first_child, depth + 1);
            if (!children) return children.error();
            for (Node& child : children.value()) out.push_back(std::move(child));
        }
        return std::nullopt;
    }
    std::optional<Attrs> attrs;
    if (n.ordered) {
        attrs.emplace();
        attrs->set(m_names.start, Json(static_cast<int64_t>(m_tree.list_start(id))));
    }
    bool tasks = !n.ordered && has_type(m_names.task_list) && has_type(m_names.task_item);
    std::vector<Node> run;
    bool run_tasks = false;
    auto close_run = [&]() -> std::optional<FormatError> {
        if (run.empty()) return std::nullopt;
        auto failed = push(node(run_tasks ? m_names.task_list : list_type, run_tasks ? std::nullopt : attrs,
                                std::move(run)),
                           out);
        run.clear();
        return failed;
    };
    for (NodeId item = n.first_child; item != kNoNode; item = m_tree[item].next_sibling) {
        const auto& i = m_tree[item];
        auto children = blocks(i.first_child, depth + 1);
        if (!children) return children.error();
        if (children.value().empty()) {
            auto empty = node(m_names.paragraph, std::nullopt, {});
            if (!empty) return empty.error();
            children.value().push_back(std::move(empty.value()));
        }
        bool task = tasks && i.has_checked;
        if (!run.empty() && task != run_tasks) {
            if (auto failed = close_run()) return failed;
        }
        run_tasks = task;
        std::vector<Node> lifted;
        if (auto failed = fit_item(task ? m_names.task_item : m_names.list_item, children.value(), lifted)) return failed;
        FormatResult<Node> made = FormatError{};
        if (task) {
            Attrs checked;
            checked.set(m_names.checked, Json(i.checked));
            made = node(m_names.task_item, checked, std::move(children.value()));
        } else {
            made = node(m_names.list_item, std::nullopt, std::move(children.value()));
        }
        if (!made) return made.error();
        run.push_back(std::move(made.value()));
        // Blocks the item cannot hold follow its list, which goes on after them.
        if (!lifted.empty()) {
            if (auto failed = close_run()) return failed;
            for (Node& block : lifted) out.push_back(std::move(block));
        }
    }
    return close_run();
}

std::optional<FormatError> MarkdownReader::table(NodeId id, std::vector<Node>& out) {
    if (!m_tables) return FormatError::schema("the schema has no tables");
    auto aligns = m_tree.align_of(id);
    size_t columns = std::max<size_t>(aligns.size(), 1);
    bool text_align = false;
    if (auto paragraph = m_schema.node_type(m_names.paragraph)) {
        for (const auto& [name, spec] : paragraph->spec().attrs) text_align = text_align || name == "textAlign";
    }
    std::vector<Node> rows;
    bool first = true;
    for (NodeId row = m_tree[id].first_child; row != kNoNode; row = m_tree[row].next_sibling) {
        std::vector<NodeId> cells;
        for (NodeId c = m_tree[row].first_child; c != kNoNode; c = m_tree[c].next_sibling) cells.push_back(c);
        std::vector<Node> made_cells;
        for (size_t col = 0; col < columns; ++col) {
            std::vector<Node> content;
            if (col < cells.size()) content = inlines(m_tree[cells[col]].first_child, {});
            std::optional<Attrs> attrs;
            if (text_align && col < aligns.size() && aligns[col] != kiv_markdown::Align::none) {
                attrs.emplace();
                const char* value = aligns[col] == kiv_markdown::Align::left    ? "left"
                                    : aligns[col] == kiv_markdown::Align::right ? "right"
                                                                                : "center";
                attrs->set("textAlign", Json(value));
            }
            auto paragraph = node(m_names.paragraph, attrs, std::move(content));
            if (!paragraph) return paragraph.error();
            const NodeType& cell_type = first ? m_tables->header : m_tables->cell;
            auto cell = cell_type.create(std::nullopt, Fragment::from(paragraph.value()), {});
            if (!cell) return FormatError::schema(cell.error());
            made_cells.push_back(std::move(cell.value()));
        }
        auto made_row = m_tables->row.create(std::nullopt, Fragment::from(std::move(made_cells)), {});
        if (!made_row) return FormatError::schema(made_row.error());
        rows.push_back(std::move(made_row.value()));
        first = false;
    }
    auto made = m_tables->table.create(std::nullopt, Fragment::from(std::move(rows)), {});
    if (!made) return FormatError::schema(made.error());
    out.push_back(std::move(made.value()));
    return std::nullopt;
}

}  // namespace

FormatResult<Node> MarkdownFormat::parse(const Schema& schema, std::string_view text) const {
    kiv_markdown::Constructs constructs = kiv_markdown::Constructs::gfm();
    constructs.math_flow = constructs.math_text = false;
    constructs.frontmatter = false;
    constructs.mdx_expression_flow = constructs.mdx_expression_text = false;
    constructs.mdx_jsx_flow = constructs.mdx_jsx_text = false;
    kiv_markdown::ParseResult parsed = kiv_markdown::parse(text, constructs);
    if (parsed.error) return FormatError{FormatError::Kind::Markdown, parsed.error->message};
    MarkdownReader reader(schema, names, parsed.tree);
    auto blocks = reader.blocks(parsed.tree[kiv_markdown::Tree::root()].first_child, 0);
    if (!blocks) return blocks.error();
    if (blocks.value().empty()) {
        auto empty = reader.node(names.paragraph, std::nullopt, {});
        if (!empty) return empty.error();
        blocks.value().push_back(std::move(empty.value()));
    }
    auto doc = reader.node(schema.top_node_type().name(), std::nullopt, std::move(blocks.value()));
    if (!doc) return doc.error();
    if (auto checked = doc.value().check(); !checked) return FormatError::schema(checked.error());
    return std::move(doc.value());
}

}  // namespace kiv_base::rich_editor::formats::markdown
