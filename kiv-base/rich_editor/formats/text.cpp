#include "kiv-base/rich_editor/formats/text.h"

#include "kiv-base/rich_editor/model/to_dom.h"
#include "kiv-base/rich_editor/model/schema_json.h"

namespace kiv_base::rich_editor::formats::text {

namespace {

std::string plain_text_crlf_to_lf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Copied a stretch at a time, between the carriage returns that come before a line feed.
    size_t from = 0;
    for (size_t cr = text.find("\r\n"); cr != std::string_view::npos; cr = text.find("\r\n", cr + 1)) {
        out.append(text.substr(from, cr - from));
        from = cr + 1;
    }
    out.append(text.substr(from));
    return out;
}

// Calls `each` for every line of the text (split at every "\n", empty pieces included).
template <class Each>
bool plain_text_lines(std::string_view text, Each each) {
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        if (!each(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start))) return false;
        if (nl == std::string_view::npos) return true;
        start = nl + 1;
    }
}

std::optional<std::string> plain_text_leaf(const Node& node) {
    const auto& spec = node.type().spec();
    if (spec.render_text) return spec.render_text->text(node);
    if (spec.leaf_text) return *spec.leaf_text;
    return std::nullopt;
}

void plain_text_flush(std::vector<std::string>& lines, std::optional<std::string>& current) {
    if (current) lines.push_back(std::move(*current));
    current.reset();
}

std::string plain_text_cell(const Node& cell) {
    std::vector<std::string> lines;
    std::optional<std::string> current;
    collect_lines(cell.content(), lines, current);
    plain_text_flush(lines, current);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += ' ';
        out += lines[i];
    }
    return out;
}

}  // namespace

FormatResult<Node> PlainTextFormat::parse(const Schema& schema, std::string_view text) const {
    std::string normalised = plain_text_crlf_to_lf(text);
    std::vector<Node> blocks;
    std::optional<FormatError> failed;
    plain_text_lines(normalised, [&](std::string_view line) {
        auto made = text_block(schema, block, line, {});
        if (!made) {
            failed = made.error();
            return false;
        }
        blocks.push_back(std::move(made.value()));
        return true;
    });
    if (failed) return *failed;
    auto root = schema.node(schema.top_node_type().name(), std::nullopt, Fragment::from(std::move(blocks)), {});
    if (!root) return FormatError::schema(root.error());
    return std::move(root.value());
}

FormatResult<Node> text_block(const Schema& schema, std::string_view type_name, std::string_view text,
                              const std::vector<Mark>& marks) {
    Fragment content;
    if (!text.empty()) content = Fragment::from(schema.text(std::string(text), marks));
    auto made = schema.node(type_name, std::nullopt, content, {});
    if (!made) return FormatError::schema(made.error());
    return std::move(made.value());
}

std::string fragment_text(const Fragment& fragment) {
    std::vector<std::string> lines;
    std::optional<std::string> current;
    collect_lines(fragment, lines, current);
    plain_text_flush(lines, current);
    std::string out;
    size_t total = 0;
    for (const std::string& line : lines) total += line.size() + 1;
    out.reserve(total);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

void collect_lines(const Fragment& fragment, std::vector<std::string>& lines, std::optional<std::string>& current) {
    size_t count = fragment.child_count();
    for (size_t i = 0; i < count; ++i) {
        const Node& child = fragment.child(i);
        const NodeType& type = child.type();
        if (auto leaf = plain_text_leaf(child)) {
            if (type.is_block()) {
                plain_text_flush(lines, current);
                lines.push_back(std::move(*leaf));
            } else {
                if (!current) current.emplace();
                *current += *leaf;
            }
        } else if (child.is_text()) {
            if (!current) current.emplace();
            *current += child.text();
        } else if (type.is_block() && table_role(type) == "row") {
            plain_text_flush(lines, current);
            std::string row;
            for (size_t c = 0; c < child.child_count(); ++c) {
                if (c) row += '\t';
                row += plain_text_cell(child.child(c));
            }
            lines.push_back(std::move(row));
        } else if (type.is_textblock()) {
            plain_text_flush(lines, current);
            std::optional<std::string> line = std::string();
            collect_lines(child.content(), lines, line);
            lines.push_back(std::move(*line));
        } else if (type.is_block()) {
            plain_text_flush(lines, current);
            collect_lines(child.content(), lines, current);
        } else {
            if (!current) current.emplace();
            if (type.name().find("break") != std::string::npos) *current += '\n';
        }
    }
}

model::Slice slice_from_text(const Schema& schema, std::string_view text, const model::ResolvedPos& from) {
    std::string normalised = plain_text_crlf_to_lf(text);
    std::vector<Mark> marks = from.marks();
    const Node& parent = from.parent();
    if (normalised.empty()) return model::Slice::empty();
    if (parent.type().spec().code) return model::Slice(Fragment::from(schema.text(std::move(normalised), {})), 0, 0);
    if (normalised.find('\n') == std::string::npos)
        return model::Slice(Fragment::from(schema.text(std::move(normalised), marks)), 0, 0);
    std::string name = parent.is_textblock() ? parent.type().name() : std::string("paragraph");
    std::vector<Node> blocks;
    bool ok = plain_text_lines(normalised, [&](std::string_view line) {
        auto made = text_block(schema, name, line, marks);
        if (!made) return false;
        blocks.push_back(std::move(made.value()));
        return true;
    });
    if (!ok) return model::Slice::empty();
    return model::Slice(Fragment::from(std::move(blocks)), 1, 1);
}

}  // namespace kiv_base::rich_editor::formats::text
