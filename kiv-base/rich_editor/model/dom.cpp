#include "kiv-base/rich_editor/model/dom.h"

#include "kiv-base/text_view/html/names.h"
#include "kiv-base/text_view/html/tree.h"
#include "kiv-core/text/white_space.h"

namespace kiv_base::rich_editor::model {

namespace {

char dom_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string dom_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = dom_lower(c);
    return out;
}

bool dom_same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (dom_lower(a[i]) != dom_lower(b[i])) return false;
    return true;
}

bool dom_class_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The test of one compound selector (already trimmed, not empty).
bool dom_matches_compound(const DomView& element, std::string_view part) {
    size_t i = part.find_first_of("#.[");
    std::string_view type = part.substr(0, i);
    if (!type.empty() && type != "*" && !dom_same_name(type, element.tag())) return false;
    while (i < part.size()) {
        char c = part[i];
        if (c == '#' || c == '.') {
            size_t end = part.find_first_of("#.[", i + 1);
            std::string_view name = part.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
            if (c == '#') {
                auto id = element.attribute("id");
                if (!id || *id != name) return false;
            } else if (!element.has_class(name)) {
                return false;
            }
            i = end == std::string_view::npos ? part.size() : end;
        } else if (c == '[') {
            size_t close = part.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            std::string_view inside = part.substr(i + 1, close - i - 1);
            size_t eq = inside.find('=');
            if (eq != std::string_view::npos) {
                std::string_view name = kiv_core::text::trim(inside.substr(0, eq));
                std::string_view value = kiv_core::text::trim(inside.substr(eq + 1));
                while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
                while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
                auto found = element.attribute(name);
                if (!found || *found != value) return false;
            } else if (!element.attribute(kiv_core::text::trim(inside))) {
                return false;
            }
            i = close + 1;
        } else {
            return false;
        }
    }
    return true;
}

// The text below an element too deep to keep its children, in document order: texts as they
// stand, `br` as a line feed, the elements whose content is no text (scripts, styles, media) left
// out. Walked with a stack of its own, so it reaches the bottom of any nesting.
std::string dom_deep_text(const text_view::html::HtmlNode& element) {
    using Kind = text_view::html::HtmlNode::Kind;
    std::string out;
    std::vector<std::pair<text_view::html::HtmlNode, size_t>> stack{{element, 0}};
    while (!stack.empty()) {
        auto& [node, at] = stack.back();
        if (at >= node.child_count()) {
            stack.pop_back();
            continue;
        }
        text_view::html::HtmlNode child = node.child(at++);
        if (child.kind() == Kind::Text) {
            out.append(child.text());
        } else if (child.kind() == Kind::Element) {
            const std::string_view name = child.name();
            if (name == "br")
                out.push_back('\n');
            else if (!text_view::html::in_table(text_view::html::SKIPPED_TAGS, name))
                stack.emplace_back(child, 0);
        }
    }
    return out;
}

std::vector<DomNode> dom_convert_children(const text_view::html::HtmlNode& parent, size_t depth) {
    using Kind = text_view::html::HtmlNode::Kind;
    std::vector<DomNode> out;
    size_t count = parent.child_count();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        text_view::html::HtmlNode child = parent.child(i);
        switch (child.kind()) {
            case Kind::Text:
                out.push_back(DomNode::text(std::string(child.text())));
                break;
            case Kind::Comment:
                out.push_back(DomNode::comment());
                break;
            case Kind::Element: {
                std::vector<DomElement::Attribute> attributes;
                attributes.reserve(child.attribute_count());
                for (size_t a = 0; a < child.attribute_count(); ++a) {
                    auto [name, value] = child.attribute(a);
                    attributes.emplace_back(std::string(name), std::string(value));
                }
                std::vector<DomNode> children;
                if (depth + 1 <= kDomTreeMaxDepth) {
                    children = dom_convert_children(child, depth + 1);
                } else if (std::string text = dom_deep_text(child); !text.empty()) {
                    // Too deep for its elements, not for its text: that stays, as one text.
                    children.push_back(DomNode::text(std::move(text)));
                }
                out.push_back(DomNode::element(DomElement(child.name(), std::move(attributes), std::move(children))));
                break;
            }
            default:
                break;
        }
    }
    return out;
}

}  // namespace

DomElement::DomElement(std::string_view tag, std::vector<Attribute> attributes, std::vector<DomNode> children)
    : m_tag(dom_lowered(tag)), m_attributes(std::move(attributes)), m_children(std::move(children)) {}

const std::string* DomElement::attribute(std::string_view name) const {
    for (const auto& [key, value] : m_attributes)
        if (dom_same_name(key, name)) return &value;
    return nullptr;
}

std::map<std::string, std::string> DomElement::styles() const { return DomView(*this).styles(); }

std::optional<std::string> DomElement::style(std::string_view property) const { return DomView(*this).style(property); }

bool DomElement::has_class(std::string_view name) const { return DomView(*this).has_class(name); }

bool DomElement::matches(std::string_view selector) const { return DomView(*this).matches(selector); }

const DomElement* DomElement::query_selector(std::string_view selector) const {
    auto found = DomView(*this).query_selector(selector);
    return found ? found->dom() : nullptr;
}

DomView DomView::body_of(const text_view::html::HtmlTree& tree) { return DomView(tree.root(), 0, true); }

size_t DomView::attribute_count() const {
    if (m_dom) return m_dom->attributes().size();
    return m_body ? 0 : m_html.attribute_count();
}

std::pair<std::string_view, std::string_view> DomView::attribute_at(size_t index) const {
    if (m_dom) return m_dom->attributes()[index];
    return m_html.attribute(index);
}

std::optional<std::string_view> DomView::attribute(std::string_view name) const {
    if (m_dom) {
        const std::string* value = m_dom->attribute(name);
        if (!value) return std::nullopt;
        return std::string_view(*value);
    }
    for (size_t i = 0, n = attribute_count(); i < n; ++i) {
        auto [key, value] = m_html.attribute(i);
        if (dom_same_name(key, name)) return value;
    }
    return std::nullopt;
}

size_t DomView::child_count() const {
    if (m_dom) return m_dom->children().size();
    return m_depth <= kDomTreeMaxDepth ? m_html.child_count() : 0;
}

bool DomView::cut_with_content() const {
    return !m_dom && !m_body && m_depth > kDomTreeMaxDepth && m_html.child_count() > 0;
}

DomChild DomView::child(size_t index) const {
    DomChild out;
    if (m_dom) {
        const DomNode& node = m_dom->children()[index];
        out.kind = node.kind();
        if (const DomElement* element = node.as_element()) out.element.emplace(*element);
        else out.text = node.text();
        return out;
    }
    text_view::html::HtmlNode node = m_html.child(index);
    switch (node.kind()) {
        case text_view::html::HtmlNode::Kind::Element:
            out.kind = DomNode::Kind::Element;
            out.element.emplace(DomView(node, m_depth + 1, false));
            break;
        case text_view::html::HtmlNode::Kind::Text:
            out.kind = DomNode::Kind::Text;
            out.text = node.text();
            break;
        default:  // below its root a parsed tree holds elements, texts and comments only
            break;
    }
    return out;
}

std::map<std::string, std::string> DomView::styles() const {
    std::map<std::string, std::string> out;
    auto text = attribute("style");
    if (!text) return out;
    std::string_view rest(*text);
    while (true) {
        size_t semi = rest.find(';');
        std::string_view piece = rest.substr(0, semi);
        size_t colon = piece.find(':');
        if (colon != std::string_view::npos) {
            std::string name = dom_lowered(kiv_core::text::trim(piece.substr(0, colon)));
            std::string_view value = kiv_core::text::trim(piece.substr(colon + 1));
            constexpr std::string_view important = "!important";
            if (value.size() >= important.size() && value.substr(value.size() - important.size()) == important) {
                value.remove_suffix(important.size());
                value = kiv_core::text::trim(value);
            }
            if (!name.empty() && !value.empty()) out.insert_or_assign(std::move(name), std::string(value));
        }
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return out;
}

std::optional<std::string> DomView::style(std::string_view property) const {
    auto all = styles();
    auto found = all.find(dom_lowered(property));
    if (found == all.end()) return std::nullopt;
    return found->second;
}

bool DomView::has_class(std::string_view name) const {
    auto text = attribute("class");
    if (!text) return false;
    std::string_view rest(*text);
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && dom_class_space(rest[i])) ++i;
        size_t start = i;
        while (i < rest.size() && !dom_class_space(rest[i])) ++i;
        if (i > start && rest.substr(start, i - start) == name) return true;
    }
    return false;
}

bool DomView::matches(std::string_view selector) const {
    size_t start = 0;
    while (start <= selector.size()) {
        size_t comma = selector.find(',', start);
        std::string_view part = kiv_core::text::trim(
            selector.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!part.empty() && dom_matches_compound(*this, part)) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

std::optional<DomView> DomView::query_selector(std::string_view selector) const {
    // Depth-first in document order, with an explicit stack: trees built in code may be deep.
    std::vector<std::pair<DomView, size_t>> stack{{*this, 0}};
    while (!stack.empty()) {
        auto& [parent, at] = stack.back();
        if (at >= parent.child_count()) {
            stack.pop_back();
            continue;
        }
        DomChild child = parent.child(at++);
        if (!child.element) continue;
        if (child.element->matches(selector)) return child.element;
        if (child.element->child_count() > 0) stack.emplace_back(*child.element, 0);
    }
    return std::nullopt;
}

namespace {

std::vector<DomElement::Attribute> dom_attributes_of(const DomView& element) {
    std::vector<DomElement::Attribute> attributes;
    size_t count = element.attribute_count();
    attributes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto [name, value] = element.attribute_at(i);
        attributes.emplace_back(std::string(name), std::string(value));
    }
    return attributes;
}

}  // namespace

DomElement DomView::converted_without_content() const { return DomElement(tag(), dom_attributes_of(*this), {}); }

DomElement DomView::converted() const {
    std::vector<DomNode> children;
    if (m_depth <= kDomTreeMaxDepth) children = dom_convert_children(m_html, m_depth);
    return DomElement(tag(), dom_attributes_of(*this), std::move(children));
}

std::vector<DomNode> dom_from_html(std::string_view html) {
    text_view::html::HtmlTree tree(html);
    return dom_from_tree(tree);
}

std::vector<DomNode> dom_from_tree(const text_view::html::HtmlTree& tree) { return dom_convert_children(tree.root(), 0); }

ClearMark ClearMark::named(std::string name) {
    return ClearMark([name = std::move(name)](const Mark& mark) { return mark.type().name() == name; });
}

ParseRule ParseRule::with_get_attrs(ParseRule rule, GetAttrs hook) {
    rule.get_attrs = std::make_shared<const GetAttrs>(std::move(hook));
    return rule;
}

std::vector<ParseRule> starter_heading_rules() {
    std::vector<ParseRule> rules;
    for (int level = 1; level <= 6; ++level) {
        ParseRule rule;
        rule.tag = "h" + std::to_string(level);
        Attrs attrs;
        attrs.set("level", Json(level));
        rule.attrs = std::move(attrs);
        rules.push_back(std::move(rule));
    }
    return rules;
}

}  // namespace kiv_base::rich_editor::model
