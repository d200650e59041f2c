#include "kiv-base/rich_editor/extensions/link_detect.h"
#include "kiv-base/rich_editor/formats/html_out.h"
#include "kiv-base/rich_editor/formats/markdown.h"

namespace kiv_base::rich_editor::formats::markdown {

namespace {

using model::Json;

size_t md_longest_backticks(std::string_view text) {
    size_t longest = 0, run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

std::optional<int64_t> md_non_negative(const Json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_integer()) {
        int64_t v = value->get<int64_t>();
        if (v < 0) return std::nullopt;
        return v;
    }
    if (value->is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(value->get<uint64_t>(), INT64_MAX));
    double d = value->get<double>();
    if (!(d >= 0) || d != static_cast<double>(static_cast<int64_t>(d))) return std::nullopt;
    return static_cast<int64_t>(d);
}

const std::string* md_string(const model::Attrs& attrs, std::string_view name) {
    const Json* value = attrs.get(name);
    if (!value || !value->is_string()) return nullptr;
    return &value->get_ref<const std::string&>();
}

std::string md_space_ref(char c) { return c == '\t' ? "&#9;" : "&#32;"; }

// The length of the run of spaces and tabs at the end of the text.
size_t md_trailing_blank(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && (text[text.size() - 1 - n] == ' ' || text[text.size() - 1 - n] == '\t')) ++n;
    return n;
}

// The spaces and tabs ending the output as character references (they would read back as a break
// before a line feed, or be lost at the end of a block).
void md_reference_trailing_blank(std::string& out) {
    const size_t blank = md_trailing_blank(out);
    if (blank == 0) return;
    const std::string cut = out.substr(out.size() - blank);
    out.resize(out.size() - blank);
    for (char c : cut) out += md_space_ref(c);
}

}  // namespace

std::string escape(std::string_view text, bool line_start) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    bool at_start = line_start;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            // A run of spaces and tabs at a line start or before a line feed would read back as
            // indentation or a break: write it as character references.
            size_t end = i;
            while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
            bool before_line_feed = end < text.size() && text[end] == '\n';
            if (at_start || before_line_feed) {
                for (size_t k = i; k < end; ++k) out += md_space_ref(text[k]);
            } else {
                out.append(text.substr(i, end - i));
            }
            i = end - 1;
            at_start = false;
            continue;
        }
        if (at_start) {
            if (c == '#' || c == '+' || c == '-' || c == '=' || c == '>') {
                out += '\\';
                out += c;
                at_start = false;
                continue;
            }
            if (c >= '0' && c <= '9') {
                size_t end = i;
                while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
                if (end < text.size() && (text[end] == '.' || text[end] == ')')) {
                    out.append(text.substr(i, end - i));
                    out += '\\';
                    out += text[end];
                    i = end;
                    at_start = false;
                    continue;
                }
            }
        }
        switch (c) {
            case '*':
            case '<':
            case '[':
            case '\\':
            case ']':
            case '_':
            case '`':
            case '|':
            case '~':
                out += '\\';
                out += c;
                break;
            case '!':
                if (i + 1 < text.size() && text[i + 1] == '[') out += '\\';
                out += c;
                break;
            case '&': {
                char next = i + 1 < text.size() ? text[i + 1] : '\0';
                bool alnum = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9');
                if (next == '#' || alnum) out += '\\';
                out += c;
                break;
            }
            default:
                out += c;
        }
        at_start = c == '\n';
    }
    return out;
}

std::string destination(std::string_view url, std::string_view title) {
    std::string out;
    if (url.empty() || url.find_first_of(" ()<>") != std::string_view::npos) {
        out += '<';
        for (char c : url) {
            if (c == '<' || c == '>') out += '\\';
            out += c;
        }
        out += '>';
    } else {
        out.append(url);
    }
    if (!title.empty()) {
        out += " \"";
        for (char c : title) {
            if (c == '\\') out += "\\\\";
            else if (c == '"') out += "\\\"";
            else out += c;
        }
        out += '"';
    }
    return out;
}

std::string prefix_lines(std::string_view text, std::string_view prefix, std::string_view bare) {
    std::string out;
    out.reserve(text.size() + text.size() / 4 + prefix.size());
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (line.empty()) out.append(bare);
        else {
            out.append(prefix);
            out.append(line);
        }
        if (nl == std::string_view::npos) break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

std::string Writer::open(const Mark& mark) const {
    const std::string& name = mark.type().name();
    if (name == m_names.bold) return "**";
    if (name == m_names.italic) return "*";
    if (name == m_names.strike) return "~~";
    if (name == m_names.link) return "[";
    return "";
}

std::string Writer::close(const Mark& mark) const {
    const std::string& name = mark.type().name();
    if (name == m_names.bold) return "**";
    if (name == m_names.italic) return "*";
    if (name == m_names.strike) return "~~";
    if (name == m_names.link) {
        const std::string* href = md_string(mark.attrs(), "href");
        const std::string* title = md_string(mark.attrs(), "title");
        return "](" + destination(href ? *href : "", title ? *title : "") + ")";
    }
    return "";
}

std::string Writer::fragment(const Fragment& fragment) const {
    size_t count = fragment.child_count();
    if (count == 0) return "";
    if (!fragment.child(0).is_block()) return inline_(fragment.nodes());
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += "\n\n";
        out += block(fragment.child(i));
    }
    return out;
}

std::string Writer::block(const Node& node) const {
    const NodeType& type = node.type();
    const std::string& name = type.name();
    if (name == m_names.heading) {
        int64_t level = 1;
        if (auto given = md_non_negative(node.attrs().get(m_names.level))) level = std::clamp<int64_t>(*given, 1, 6);
        return std::string(static_cast<size_t>(level), '#') + " " + inline_(node.content().nodes());
    }
    if (name == m_names.blockquote) return prefix_lines(fragment(node.content()), "> ", ">");
    if (name == m_names.code_block) {
        std::string text = node.text_content();
        std::string fence(std::max<size_t>(3, md_longest_backticks(text) + 1), '`');
        std::string out = fence;
        if (const std::string* language = md_string(node.attrs(), m_names.language)) {
            // Only the first word: a backtick would end the fence and a line feed start the code.
            size_t end = language->find_first_of(" \t\r\n`");
            out += language->substr(0, end);
        }
        out += '\n';
        out += text;
        out += '\n';
        out += fence;
        return out;
    }
    if (name == m_names.horizontal_rule) return "---";
    if (name == m_names.bullet_list || name == m_names.task_list) return list(node, false);
    if (name == m_names.ordered_list) return list(node, true);
    if (table_role(type) == "table") return table(node);
    if (type.is_textblock()) return inline_(node.content().nodes());
    if (!type.is_leaf()) return fragment(node.content());
    return "";
}

std::string Writer::inline_(const std::vector<Node>& nodes) const {
    std::string out;
    std::vector<Mark> active;
    bool line_start = true;
    auto close_from = [&](size_t keep) {
        size_t blank = md_trailing_blank(out);
        std::string cut = out.substr(out.size() - blank);
        out.resize(out.size() - blank);
        while (active.size() > keep) {
            out += close(active.back());
            active.pop_back();
        }
        out += cut;
    };
    for (const Node& node : nodes) {
        std::vector<Mark> marks;
        bool in_code = false;
        for (const Mark& mark : node.marks()) {
            const std::string& name = mark.type().name();
            if (name == m_names.link && extensions::link::is_refused_link(mark)) continue;
            if (name == m_names.bold || name == m_names.italic || name == m_names.link || name == m_names.strike)
                marks.push_back(mark);
            else if (name == m_names.code)
                in_code = true;
        }
        size_t keep = 0;
        while (keep < active.size() && active[keep].is_in_set(marks)) ++keep;
        std::vector<Mark> next(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(keep));
        for (const Mark& mark : marks)
            if (!mark.is_in_set(next)) next.push_back(mark);
        if (keep < active.size()) close_from(keep);
        std::string rendered;
        const std::string& type = node.type().name();
        if (node.is_text() && in_code) {
            const std::string& text = node.text();
            std::string fence(md_longest_backticks(text) + 1, '`');
            std::string spacer = !text.empty() && (text.front() == '`' || text.back() == '`') ? " " : "";
            rendered = fence + spacer + text + spacer + fence;
        } else if (node.is_text()) {
            rendered = escape(node.text(), line_start);
        } else if (type == m_names.hard_break) {
            rendered = "\\\n";
        } else if (type == m_names.image) {
            const std::string* alt = md_string(node.attrs(), "alt");
            const std::string* src = md_string(node.attrs(), "src");
            const std::string* title = md_string(node.attrs(), "title");
            rendered = "![" + escape(alt ? *alt : "", false) + "](" + destination(src ? *src : "", title ? *title : "") + ")";
        }
        // A line feed starting this node follows the blanks that end the nodes before it.
        if (next.size() == keep && !rendered.empty() && rendered.front() == '\n') md_reference_trailing_blank(out);
        if (next.size() > keep) {
            size_t lead = 0;
            while (lead < rendered.size() && (rendered[lead] == ' ' || rendered[lead] == '\t')) ++lead;
            out.append(rendered, 0, lead);
            for (size_t m = keep; m < next.size(); ++m) out += open(next[m]);
            out.append(rendered, lead);
        } else {
            out += rendered;
        }
        active = std::move(next);
        line_start = !out.empty() && out.back() == '\n';
    }
    close_from(0);
    md_reference_trailing_blank(out);
    return out;
}

std::string Writer::list(const Node& node, bool ordered) const {
    size_t count = node.child_count();
    bool loose = false;
    for (size_t i = 0; i < count; ++i) loose = loose || node.child(i).child_count() > 1;
    int64_t number = 1;
    if (ordered) {
        if (auto start = md_non_negative(node.attrs().get(m_names.start))) number = *start;
    }
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        const Node& item = node.child(i);
        if (i) out += loose ? "\n\n" : "\n";
        std::string marker = ordered ? std::to_string(number + static_cast<int64_t>(i)) + ". " : "- ";
        std::string indent(marker.size(), ' ');
        std::string first = marker;
        if (item.type().name() == m_names.task_item) {
            const Json* checked = item.attrs().get(m_names.checked);
            bool done = checked && checked->is_boolean() && checked->get<bool>();
            first += done ? "[x] " : "[ ] ";
        }
        std::string text = fragment(item.content());
        size_t start = 0;
        bool first_line = true;
        while (true) {
            size_t nl = text.find('\n', start);
            std::string_view line =
                std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (first_line) out += first;
            else if (!line.empty()) out += indent;
            out.append(line);
            first_line = false;
            if (nl == std::string::npos) break;
            out += '\n';
            start = nl + 1;
        }
    }
    return out;
}

std::string Writer::table(const Node& node) const {
    size_t rows = node.child_count();
    bool pipe = rows > 0 && node.child(0).child_count() > 0;
    size_t columns = pipe ? node.child(0).child_count() : 0;
    std::vector<std::vector<std::string>> texts;
    for (size_t r = 0; r < rows && pipe; ++r) {
        const Node& row = node.child(r);
        if (row.child_count() != columns) pipe = false;
        std::vector<std::string> cells;
        for (size_t c = 0; c < row.child_count() && pipe; ++c) {
            const Node& cell = row.child(c);
            bool header = table_role(cell.type()) == "header_cell";
            if (header != (r == 0)) pipe = false;
            for (std::string_view span : {"colspan", "rowspan"}) {
                auto value = md_non_negative(cell.attrs().get(span));
                const Json* raw = cell.attrs().get(span);
                if (raw && raw->is_number()) {
                    double d = raw->get<double>();
                    if (d >= 1 && static_cast<int64_t>(d) != 1) pipe = false;
                }
                (void)value;
            }
            if (cell.child_count() != 1 || cell.child(0).type().name() != m_names.paragraph) {
                pipe = false;
                break;
            }
            const Node& paragraph = cell.child(0);
            for (size_t k = 0; k < paragraph.child_count(); ++k)
                if (!paragraph.child(k).is_text()) pipe = false;
            if (!pipe) break;
            std::string text = inline_(paragraph.content().nodes());
            if (text.find('\n') != std::string::npos) pipe = false;
            cells.push_back(std::move(text));
        }
        texts.push_back(std::move(cells));
    }
    if (!pipe) {
        std::string html = html_out::DomSerializer::serialize_node(node);
        for (char& c : html)
            if (c == '\n') c = ' ';
        return html;
    }
    auto escaped_pipes = [](const std::string& text) {
        std::string out;
        size_t backslashes = 0;
        for (char c : text) {
            if (c == '|' && backslashes % 2 == 0) out += '\\';
            out += c;
            backslashes = c == '\\' ? backslashes + 1 : 0;
        }
        return out;
    };
    auto row_text = [&](const std::vector<std::string>& cells) {
        std::string out = "| ";
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c) out += " | ";
            out += cells[c];
        }
        return out + " |";
    };
    std::string out;
    for (size_t r = 0; r < rows; ++r) {
        std::vector<std::string> cells;
        for (const std::string& text : texts[r]) cells.push_back(escaped_pipes(text));
        if (r) out += '\n';
        out += row_text(cells);
        if (r == 0) {
            std::vector<std::string> aligns;
            for (size_t c = 0; c < columns; ++c) {
                const std::string* align = md_string(node.child(0).child(c).child(0).attrs(), "textAlign");
                std::string entry = "---";
                if (align && *align == "left") entry = ":---";
                else if (align && *align == "center") entry = ":---:";
                else if (align && *align == "right") entry = "---:";
                aligns.push_back(entry);
            }
            out += '\n';
            out += row_text(aligns);
        }
    }
    return out;
}

}  // namespace kiv_base::rich_editor::formats::markdown
