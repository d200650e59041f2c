#include "kiv-base/text_view/html/query.h"

#include "kiv-core/css/color.h"
#include "kiv-core/text/white_space.h"

namespace kiv_base::text_view::html {
namespace {

char query_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool query_same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (query_lower(a[i]) != query_lower(b[i])) return false;
    return true;
}

std::string query_trimmed(std::string_view text) { return std::string(kiv_core::text::trim(text)); }

// The value of the first attribute of that name, without a copy.
std::optional<std::string_view> attr_view(HtmlNode node, std::string_view name) {
    if (!node.is_element()) return std::nullopt;
    for (size_t i = 0, n = node.attribute_count(); i < n; ++i) {
        auto [key, value] = node.attribute(i);
        if (key == name) return value;
    }
    return std::nullopt;
}

std::optional<std::string_view> style_view(HtmlNode node, std::string_view property) {
    auto value = attr_view(node, "style");
    if (!value) return std::nullopt;
    std::string_view rest = *value;
    while (true) {
        size_t semicolon = rest.find(';');
        std::string_view declaration = rest.substr(0, semicolon);
        size_t colon = declaration.find(':');
        if (colon != std::string_view::npos &&
            query_same_ignoring_case(kiv_core::text::trim(declaration.substr(0, colon)), property))
            return kiv_core::text::trim(declaration.substr(colon + 1));
        if (semicolon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(semicolon + 1);
    }
}

void text_content_into(HtmlNode node, size_t depth, std::string& out) {
    if (depth >= MAX_DEPTH) return;
    for (size_t i = 0, n = node.child_count(); i < n; ++i) {
        HtmlNode child = node.child(i);
        switch (child.kind()) {
        case HtmlNode::Kind::Text: out.append(child.text()); break;
        case HtmlNode::Kind::Element: {
            std::string_view name = child.name();
            if (name == "br")
                out.push_back('\n');
            else if (!in_table(SKIPPED_TAGS, name))
                text_content_into(child, depth + 1, out);
            break;
        }
        default: break;
        }
    }
}

HtmlNode first_child_element(HtmlNode node, std::string_view name) {
    for (size_t i = 0, n = node.child_count(); i < n; ++i) {
        HtmlNode child = node.child(i);
        if (child.is_element() && child.name() == name) return child;
    }
    return {};
}

// The inline kinds whose content is collapsed with the run's state and dropped when it ends empty.
template <class F>
bool with_emphasis_content(Inline& node, F&& f) {
    return node.visit(
        [&](auto& value) -> bool {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Inline::Strong> || std::is_same_v<T, Inline::Emphasis> ||
                          std::is_same_v<T, Inline::Strikethrough> || std::is_same_v<T, Inline::Underline> ||
                          std::is_same_v<T, Inline::Highlight> || std::is_same_v<T, Inline::Superscript> ||
                          std::is_same_v<T, Inline::Small> || std::is_same_v<T, Inline::Subscript>) {
                f(value.content);
                return true;
            } else {
                return false;
            }
        });
}

void collapse_into(std::vector<Inline>& out, std::vector<Inline>&& inlines, SpaceState& state);

void collapse_text(std::vector<Inline>& out, std::string_view text, SpaceState& state) {
    std::string emitted;
    emitted.reserve(text.size());
    for (char c : text) {
        if (is_html_space(c)) {
            if (!state.at_start) state.pending = true;
            continue;
        }
        if (state.pending) {
            emitted.push_back(' ');
            state.pending = false;
        }
        state.at_start = false;
        emitted.push_back(c);
    }
    push_text(out, emitted);
}

// A space that was pending before an atom is written before it.
void settle_space(std::vector<Inline>& out, SpaceState& state) {
    if (state.pending) {
        push_text(out, " ");
        state.pending = false;
    }
    state.at_start = false;
}

void collapse_one(std::vector<Inline>& out, Inline&& node, SpaceState& state) {
    if (auto* text = node.get_if<Inline::Text>()) {
        collapse_text(out, text->text, state);
        return;
    }
    bool was_pending = state.pending;
    bool keep = true;
    bool space_out = false;
    if (with_emphasis_content(node, [&](std::vector<Inline>& content) {
            content = [&] {
                std::vector<Inline> fresh;
                collapse_into(fresh, std::move(content), state);
                return fresh;
            }();
            if (content.empty()) {
                keep = false;
                return;
            }
            if (was_pending) {
                if (auto* first = content.front().get_if<Inline::Text>(); first && first->text.starts_with(' ')) {
                    first->text.erase(0, 1);
                    if (first->text.empty()) content.erase(content.begin());
                    space_out = true;
                    if (content.empty()) keep = false;
                }
            }
        })) {
        if (space_out) push_text(out, " ");
        if (keep) out.push_back(std::move(node));
        return;
    }
    if (auto* link = node.get_if<Inline::Link>()) {
        settle_space(out, state);
        std::vector<Inline> fresh;
        collapse_into(fresh, std::move(link->content), state);
        link->content = std::move(fresh);
        out.push_back(std::move(node));
        return;
    }
    if (auto* code = node.get_if<Inline::Code>(); code && code->code.empty()) return;
    if (node.get_if<Inline::Break>()) {
        state.pending = false;
        state.at_start = true;
        out.push_back(std::move(node));
        return;
    }
    if (auto* custom = node.get_if<document::CustomNode>()) {
        settle_space(out, state);
        SpaceState inner;
        std::vector<Inline> fresh;
        collapse_into(fresh, std::move(custom->content), inner);
        custom->content = std::move(fresh);
        out.push_back(std::move(node));
        return;
    }
    // Code, keyboard, image, math, footnote reference: atoms.
    settle_space(out, state);
    out.push_back(std::move(node));
}

void collapse_into(std::vector<Inline>& out, std::vector<Inline>&& inlines, SpaceState& state) {
    out.reserve(out.size() + inlines.size());
    for (Inline& node : inlines) collapse_one(out, std::move(node), state);
}

}  // namespace

bool is_html_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string collapsed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_space = false;
    for (char c : text) {
        if (is_html_space(c)) {
            if (!in_space) out.push_back(' ');
            in_space = true;
        } else {
            out.push_back(c);
            in_space = false;
        }
    }
    return out;
}

std::optional<std::string> attr(HtmlNode node, std::string_view name) {
    auto value = attr_view(node, name);
    if (!value) return std::nullopt;
    return std::string(*value);
}

std::optional<std::string> style(HtmlNode node, std::string_view property) {
    auto value = style_view(node, property);
    if (!value) return std::nullopt;
    return std::string(*value);
}

std::vector<std::string_view> classes(HtmlNode node) {
    std::vector<std::string_view> out;
    auto value = attr_view(node, "class");
    if (!value) return out;
    std::string_view rest = *value;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_html_space(rest[i])) ++i;
        size_t start = i;
        while (i < rest.size() && !is_html_space(rest[i])) ++i;
        if (i > start) out.push_back(rest.substr(start, i - start));
    }
    return out;
}

bool has_class(HtmlNode node, std::string_view name) {
    for (std::string_view token : classes(node))
        if (token == name) return true;
    return false;
}

bool is_hidden(HtmlNode node) {
    if (!node.is_element() || node.attribute_count() == 0) return false;
    if (attr_view(node, "hidden")) return true;
    if (auto aria = attr_view(node, "aria-hidden"); aria && kiv_core::text::trim(*aria) == "true") return true;
    if (auto display = style_view(node, "display"); display && query_same_ignoring_case(*display, "none")) return true;
    return false;
}

std::optional<Alert> alert(HtmlNode node) {
    static constexpr std::pair<std::string_view, Alert> ALERT_CLASSES[] = {
        {"markdown-alert-note", Alert::Note},       {"markdown-alert-tip", Alert::Tip},
        {"markdown-alert-important", Alert::Important}, {"markdown-alert-warning", Alert::Warning},
        {"markdown-alert-caution", Alert::Caution},
    };
    for (std::string_view token : classes(node))
        for (auto [name, kind] : ALERT_CLASSES)
            if (token == name) return kind;
    return std::nullopt;
}

std::optional<std::string> language(HtmlNode node) {
    for (std::string_view token : classes(node)) {
        if (token.size() > 8 && token.starts_with("language-")) return std::string(token.substr(9));
        if (token.size() >= 5 && token.starts_with("lang-")) return std::string(token.substr(5));
    }
    return std::nullopt;
}

CodeBlock code_block(HtmlNode node) {
    CodeBlock block;
    block.code = text_content(node);
    if (block.code.ends_with('\n')) block.code.pop_back();
    std::optional<std::string> chosen;
    for (size_t i = 0, n = node.child_count(); i < n && !chosen; ++i) {
        HtmlNode child = node.child(i);
        if (child.is_element() && child.name() == "code") chosen = language(child);
    }
    if (!chosen) chosen = language(node);
    if (!chosen) {
        chosen = attr(node, "lang");
        if (!chosen) chosen = attr(node, "data-lang");
    }
    if (chosen && !chosen->empty()) block.language = std::move(chosen);
    return block;
}

std::optional<std::string> mark_color(HtmlNode node) {
    if (auto color = attr(node, "color")) {
        std::string v = query_trimmed(*color);
        std::string lower = v;
        for (char& c : lower) c = query_lower(c);
        if (lower == "yellow") return std::string("#facc15");
        if (lower == "black") return std::string("#000000");
        if (lower == "white") return std::string("#ffffff");
        if (lower == "blue") return std::string("#3b82f6");
        if (kiv_core::css::color(v)) return v;
    }
    if (auto background = style(node, "background-color")) {
        std::string w = query_trimmed(*background);
        if (kiv_core::css::color(w)) return w;
    }
    return std::nullopt;
}

std::pair<std::optional<ImageLength>, std::optional<ImageLength>> image_size(HtmlNode node) {
    auto dimension = [&](std::string_view name) -> std::optional<ImageLength> {
        if (auto value = attr(node, name))
            if (auto length = ImageLength::parse(*value)) return length;
        if (auto value = style(node, name))
            if (auto length = ImageLength::parse(*value)) return length;
        return std::nullopt;
    };
    return {dimension("width"), dimension("height")};
}

std::string text_content(HtmlNode node) {
    std::string out;
    text_content_into(node, 0, out);
    return out;
}

bool is_blank_text(HtmlNode node) {
    if (node.kind() == HtmlNode::Kind::Comment) return true;
    if (!node.is_text()) return false;
    for (char c : node.text())
        if (!is_html_space(c)) return false;
    return true;
}

bool contains_block(HtmlNode node, size_t depth, std::unordered_map<HtmlNode::Id, bool>* memo) {
    if (memo)
        if (auto it = memo->find(node.id()); it != memo->end()) return it->second;
    bool found = false;
    size_t n = node.child_count();
    for (size_t i = 0; i < n && !found; ++i) {
        HtmlNode child = node.child(i);
        if (child.is_element() && in_table(BLOCK_TAGS, child.name())) found = true;
    }
    for (size_t i = 0; i < n && !found && depth + 1 < MAX_DEPTH; ++i) {
        HtmlNode child = node.child(i);
        if (child.child_count() && contains_block(child, depth + 1, memo)) found = true;
    }
    if (memo) memo->emplace(node.id(), found);
    return found;
}

std::vector<HtmlNode> children(HtmlNode node) { return node.children(); }

namespace element {

std::vector<HtmlNode> rows(HtmlNode node) {
    std::vector<HtmlNode> out;
    for (size_t i = 0, n = node.child_count(); i < n; ++i) {
        HtmlNode child = node.child(i);
        if (child.is_element() && child.name() == "tr") out.push_back(child);
    }
    return out;
}

HtmlNode first_row(HtmlNode node) { return first_child_element(node, "tr"); }

HtmlNode alert_title(HtmlNode node) {
    for (size_t i = 0, n = node.child_count(); i < n; ++i) {
        HtmlNode child = node.child(i);
        if (has_class(child, "markdown-alert-title")) return child;
    }
    return {};
}

HtmlNode summary(HtmlNode node) { return first_child_element(node, "summary"); }

}  // namespace element

namespace tex_annotation {

HtmlNode find(HtmlNode node, size_t depth) {
    if (depth > 255) return {};
    size_t n = node.child_count();
    for (size_t i = 0; i < n; ++i) {
        HtmlNode child = node.child(i);
        if (!child.is_element() || child.name() != "annotation") continue;
        auto encoding = attr(child, "encoding");
        if (encoding && query_same_ignoring_case(*encoding, "application/x-tex")) return child;
    }
    for (size_t i = 0; i < n; ++i) {
        HtmlNode child = node.child(i);
        if (!child.child_count()) continue;
        if (HtmlNode found = find(child, depth + 1)) return found;
    }
    return {};
}

std::optional<std::string> source(HtmlNode node) {
    HtmlNode found = find(node, 0);
    if (!found) return std::nullopt;
    return query_trimmed(text_content(found));
}

}  // namespace tex_annotation

void push_text(std::vector<Inline>& inlines, std::string_view text) {
    if (text.empty()) return;
    if (!inlines.empty())
        if (auto* last = inlines.back().get_if<Inline::Text>()) {
            last->text.append(text);
            return;
        }
    inlines.push_back(Inline::Text{std::string(text)});
}

std::vector<Inline> collapse(std::vector<Inline> inlines, SpaceState& state) {
    std::vector<Inline> out;
    collapse_into(out, std::move(inlines), state);
    return out;
}

}  // namespace kiv_base::text_view::html
