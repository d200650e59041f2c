#include "kiv-base/rich_editor/formats/html.h"

#include "kiv-base/rich_editor/formats/html_context.h"
#include "kiv-base/rich_editor/model/schema_json.h"
#include "kiv-base/rich_editor/model/to_dom.h"
#include "kiv-base/text_view/html/tree.h"
#include "kiv-core/log/log.h"
#include "kiv-core/text/white_space.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kiv_base::rich_editor::formats::html {

namespace {

constexpr const char* kHtmlLogTarget = "kiv_base::rich_editor::formats::html";

char html_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string html_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = html_lower(c);
    return out;
}

bool html_same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (html_lower(a[i]) != html_lower(b[i])) return false;
    return true;
}

bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

int32_t html_priority(const ParseRule& rule) { return rule.priority.value_or(50); }

void html_insert_by_priority(std::vector<ParseRule>& list, ParseRule rule) {
    int32_t priority = html_priority(rule);
    for (size_t i = 0; i < list.size(); ++i) {
        if (html_priority(list[i]) < priority) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), std::move(rule));
            return;
        }
    }
    list.push_back(std::move(rule));
}

// The parse rules kept in a spec's JSON form; a spec whose rules do not read gives none.
std::vector<ParseRule> html_rules_of(const model::Json& parse_dom) {
    if (parse_dom.is_null()) return {};
    auto rules = model::schema_spec::parse_rules_from_json(parse_dom);
    if (!rules) return {};
    return std::move(rules.value());
}

// The type names of a selector's comma-separated parts; none when a part names no type.
std::optional<std::vector<std::string>> html_selector_tags(std::string_view selector) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= selector.size()) {
        size_t comma = selector.find(',', start);
        std::string_view part = selector.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!part.empty() && html_space(part.front())) part.remove_prefix(1);
        while (!part.empty() && html_space(part.back())) part.remove_suffix(1);
        if (!part.empty()) {
            std::string_view type = part.substr(0, part.find_first_of("#.["));
            if (type.empty() || type == "*") return std::nullopt;
            out.push_back(html_lowered(type));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Calls `each` with every comma-separated part of the selector, trimmed of HTML white space, until
// it answers false; answers whether it went through every part.
template <class Each>
bool html_selector_parts(std::string_view selector, Each each) {
    size_t start = 0;
    while (start <= selector.size()) {
        size_t comma = selector.find(',', start);
        std::string_view part = selector.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!part.empty() && html_space(part.front())) part.remove_prefix(1);
        while (!part.empty() && html_space(part.back())) part.remove_suffix(1);
        if (!each(part)) return false;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return true;
}

// Whether every part of the selector is an element name alone (letters, digits, "-" and "_").
bool html_selector_names_only(std::string_view selector) {
    bool named = false;
    const bool names = html_selector_parts(selector, [&](std::string_view part) {
        for (char c : part) {
            bool name_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
            if (!name_char) return false;
        }
        named = named || !part.empty();
        return true;
    });
    return names && named;
}

// Whether every part of the selector holds an id, class or attribute test.
bool html_selector_needs_attributes(std::string_view selector) {
    bool any = false;
    const bool all = html_selector_parts(selector, [&](std::string_view part) {
        if (part.empty()) return true;
        any = true;
        return part.find_first_of("#.[") != std::string_view::npos;
    });
    return all && any;
}

bool html_selector_names_list(std::string_view selector) {
    size_t i = 0;
    while (i < selector.size() && html_space(selector[i])) ++i;
    std::string_view rest = selector.substr(i);
    if (rest.size() < 2) return false;
    if (!(rest.substr(0, 2) == "ul" || rest.substr(0, 2) == "ol")) return false;
    if (rest.size() == 2) return true;
    char c = rest[2];
    bool name_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    return !name_char;
}

// An integer, else a float, of the whole text; none when it is neither.
std::optional<model::Json> html_number(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    const char* first = digits.data();
    const char* last = first + digits.size();
    int64_t integer = 0;
    auto [end, ec] = std::from_chars(first, last, integer);
    if (ec == std::errc() && end == last) return model::Json(integer);
    double number = 0;
    auto [fend, fec] = std::from_chars(first, last, number);
    if (fec == std::errc() && fend == last && std::isfinite(number)) return model::Json(number);
    return std::nullopt;
}

// The inferred value of an untyped attribute: a boolean, an integer, a float or the string.
model::Json html_inferred(std::string_view text) {
    if (text == "true") return model::Json(true);
    if (text == "false") return model::Json(false);
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    size_t digits = 0;
    while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9') ++digits;
    if (digits > 0 && digits == body.size()) {
        int64_t value = 0;
        std::string signed_text = (negative ? "-" : "") + std::string(body);
        auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
        if (ec == std::errc() && end == signed_text.data() + signed_text.size()) return model::Json(value);
        double wide = 0;
        std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), wide);
        return model::Json(wide);
    }
    if (digits < body.size() && body[digits] == '.' && digits + 1 < body.size()) {
        size_t fraction = digits + 1;
        while (fraction < body.size() && body[fraction] >= '0' && body[fraction] <= '9') ++fraction;
        if (fraction == body.size()) {
            std::string number = (negative ? "-" : "") + std::string(digits == 0 ? "0" : "") + std::string(body);
            double value = 0;
            std::from_chars(number.data(), number.data() + number.size(), value);
            return model::Json(value);
        }
    }
    return model::Json(std::string(text));
}

const model::AttrSpecs* html_target_attr_specs(const Schema& schema, const Target& target) {
    if (target.kind == Target::Kind::Node) return &schema.inner().nodes[target.type].spec.attrs;
    if (target.kind == Target::Kind::Mark) return &schema.inner().marks[target.type].spec.attrs;
    return nullptr;
}

std::optional<model::AttrType> html_validate_of(const Schema& schema, const Target& target, std::string_view name) {
    const model::AttrSpecs* specs = html_target_attr_specs(schema, target);
    if (!specs) return std::nullopt;
    for (const auto& [key, spec] : *specs)
        if (key == name) return spec.validate;
    return std::nullopt;
}

// The attributes every attribute spec of the target reads from the element; whether any was read.
bool html_read_attr_specs(const Schema& schema, const Target& target, const DomView& element,
                          std::optional<Attrs>& attrs) {
    const model::AttrSpecs* specs = html_target_attr_specs(schema, target);
    bool read = false;
    if (!specs) return read;
    for (size_t i = 0; i < specs->size(); ++i) {
        const auto& [name, spec] = (*specs)[i];
        const std::optional<model::AttrRender>& place = target.read_places[i];
        std::optional<std::string> found;
        if (!place) {
            if (auto value = element.attribute(name)) found = std::string(*value);
        } else {
            const model::AttrRender& where = *place;
            if (where.kind == model::AttrRender::Kind::Off) continue;
            if (where.kind == model::AttrRender::Kind::Attribute) {
                if (element.attribute_count() == 0) continue;
                if (auto value = element.attribute(where.name)) found = std::string(*value);
            } else {
                if (element.attribute_count() == 0) continue;
                auto style = element.attribute("style");
                if (style && style_may_declare(*style, where.name)) found = style_value(*style, where.name);
            }
        }
        if (!found) continue;
        std::optional<model::Json> value;
        if (spec.validate == model::AttrType::Number || spec.validate == model::AttrType::Boolean)
            value = typed_value(spec.validate, *found);
        else
            value = html_inferred(*found);
        if (!value) continue;
        if (!attrs) attrs.emplace();
        attrs->set(name, std::move(*value));
        read = true;
    }
    return read;
}

// Whether the attributes carry a link or image address that runs script.
bool html_unsafe_attrs(const std::optional<Attrs>& attrs) {
    if (!attrs) return false;
    for (std::string_view key : {"href", "src"}) {
        const model::Json* value = attrs->get(key);
        if (value && value->is_string() && is_unsafe_address(value->get_ref<const std::string&>())) return true;
    }
    return false;
}

bool html_event_attribute(std::string_view name) {
    return name.size() >= 2 && html_lower(name[0]) == 'o' && html_lower(name[1]) == 'n';
}

// The tree with event-handler attributes dropped and, when asked, lists normalised; none when
// nothing changed (nothing is copied then). Recursion is bounded by the conversion depth.
std::optional<DomElement> html_mend(const DomElement& element, bool lists) {
    bool attributes_changed = false;
    for (const auto& attribute : element.attributes()) attributes_changed = attributes_changed || html_event_attribute(attribute.first);
    const auto& source = element.children();
    // The rebuilt children, made at the first change from the ones before it.
    std::optional<std::vector<DomNode>> children;
    auto changed_at = [&](size_t i) {
        if (children) return;
        children.emplace();
        children->reserve(source.size());
        for (size_t k = 0; k < i; ++k) children->push_back(source[k]);
    };
    bool is_list = lists && (element.tag() == "ol" || element.tag() == "ul");
    for (size_t i = 0; i < source.size(); ++i) {
        const DomNode& child = source[i];
        const DomElement* el = child.as_element();
        if (!el) {
            if (children) children->push_back(child);
            continue;
        }
        if (is_list && el->tag() == "li") {
            // The lists that follow this item (texts and comments between are passed).
            std::vector<size_t> moved;
            size_t j = i + 1;
            for (; j < source.size(); ++j) {
                const DomElement* next = source[j].as_element();
                if (!next) continue;
                if (next->tag() == "ol" || next->tag() == "ul") moved.push_back(j);
                else break;
            }
            if (!moved.empty()) {
                changed_at(i);
                std::vector<DomNode> inner = el->children();
                for (size_t m : moved) inner.push_back(source[m]);
                DomElement item(el->tag(), el->attributes(), std::move(inner));
                auto mended = html_mend(item, lists);
                children->push_back(DomNode::element(mended ? std::move(*mended) : std::move(item)));
                // The texts and comments that stood between stay in place.
                for (size_t k = i + 1; k < j; ++k)
                    if (!source[k].as_element()) children->push_back(source[k]);
                i = j - 1;
                continue;
            }
        }
        if (auto mended = html_mend(*el, lists)) {
            changed_at(i);
            children->push_back(DomNode::element(std::move(*mended)));
        } else if (children) {
            children->push_back(child);
        }
    }
    if (!attributes_changed && !children) return std::nullopt;
    std::vector<DomElement::Attribute> attributes;
    if (attributes_changed) {
        for (const auto& attribute : element.attributes())
            if (!html_event_attribute(attribute.first)) attributes.push_back(attribute);
    } else {
        attributes = element.attributes();
    }
    return DomElement(element.tag(), std::move(attributes), children ? std::move(*children) : source);
}

// The HTML parser checks every attribute of a tag against the ones before it, so a tag with many
// attributes costs time in the square of their count. The text without the attributes past
// `kHtmlMaxAttributes` in any tag; nothing when no tag has that many. Tags are found as the HTML
// tokenizer finds them (comments, declarations and processing instructions are passed over).
std::optional<std::string> html_bound_attributes(std::string_view text) {
    std::vector<std::pair<size_t, size_t>> cuts;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto skip_to = [&](size_t from, std::string_view end) {
        size_t found = text.find(end, from);
        return found == std::string_view::npos ? text.size() : found + end.size();
    };
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        size_t lt = text.find('<', i);
        if (lt == std::string_view::npos || lt + 1 >= n) break;
        i = lt + 1;
        char c = text[i];
        if (c == '!') {
            i = text.substr(i, 3) == "!--" ? skip_to(i + 3, "-->") : skip_to(i, ">");
            continue;
        }
        if (c == '?') {
            i = skip_to(i, ">");
            continue;
        }
        if (c == '/') ++i;
        if (i >= n || !alpha(text[i])) continue;
        while (i < n && !html_space(text[i]) && text[i] != '/' && text[i] != '>') ++i;
        size_t count = 0;
        while (i < n) {
            while (i < n && (html_space(text[i]) || text[i] == '/')) ++i;
            if (i >= n || text[i] == '>') break;
            size_t start = i;
            ++i;  // a first "=" belongs to the name
            while (i < n && !html_space(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=') ++i;
            size_t after_name = i;
            while (i < n && html_space(text[i])) ++i;
            if (i < n && text[i] == '=') {
                ++i;
                while (i < n && html_space(text[i])) ++i;
                if (i < n && (text[i] == '"' || text[i] == '\'')) {
                    size_t close = text.find(text[i], i + 1);
                    i = close == std::string_view::npos ? n : close + 1;
                } else {
                    while (i < n && !html_space(text[i]) && text[i] != '>') ++i;
                }
            } else {
                i = after_name;
            }
            if (++count > kHtmlMaxAttributes) {
                if (!cuts.empty() && cuts.back().second == start) cuts.back().second = i;
                else cuts.emplace_back(start, i);
            }
        }
    }
    if (cuts.empty()) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (const auto& [from, to] : cuts) {
        out.append(text.substr(at, from - at));
        at = to;
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace

bool element_needs_mending(const DomView& element) {
    if (element.cut_with_content()) return true;
    for (size_t i = 0, n = element.attribute_count(); i < n; ++i)
        if (html_event_attribute(element.attribute_at(i).first)) return true;
    return false;
}

bool needs_mending(const DomView& element, bool lists) {
    if (element_needs_mending(element)) return true;
    std::string_view tag = element.tag();
    bool is_list = lists && (tag == "ol" || tag == "ul");
    const size_t count = element.child_count();
    for (size_t i = 0; i < count; ++i) {
        const model::DomChild child = element.child(i);
        if (!child.element) continue;
        if (is_list && child.element->tag() == "li") {
            for (size_t j = i + 1; j < count; ++j) {
                const model::DomChild next = element.child(j);
                if (!next.element) continue;
                if (next.element->tag() == "ol" || next.element->tag() == "ul") return true;
                break;
            }
        }
        if (needs_mending(*child.element, lists)) return true;
    }
    return false;
}

std::optional<model::Json> typed_value(std::optional<model::AttrType> type, std::string_view text) {
    if (type == model::AttrType::Number) {
        size_t a = 0, b = text.size();
        while (a < b && html_space(text[a])) ++a;
        while (b > a && html_space(text[b - 1])) --b;
        return html_number(text.substr(a, b - a));
    }
    if (type == model::AttrType::Boolean) return model::Json(text != "false");
    return model::Json(std::string(text));
}

bool target_accepts(const Schema& schema, const Target& target, const std::optional<Attrs>& attrs) {
    switch (target.kind) {
        case Target::Kind::Node: {
            const model::NodeTypeData& node = schema.inner().nodes[target.type];
            auto computed = model::compute_attrs(node.spec.attrs, attrs);
            if (!computed) return false;
            return model::check_attrs(node.spec.attrs, computed.value(), "node", node.name).ok();
        }
        case Target::Kind::Mark:
            return target.mark_type(schema).create(attrs).ok();
        case Target::Kind::None:
            return true;
    }
    return true;
}

std::vector<ParseRule> DomParser::schema_rules(const Schema& schema) {
    std::vector<ParseRule> out;
    const auto& inner = schema.inner();
    for (const auto& mark : inner.marks) {
        for (ParseRule rule : mark.spec.parse_rules ? *mark.spec.parse_rules : html_rules_of(mark.spec.parse_dom)) {
            if (!rule.node && !rule.mark && !rule.ignore && !rule.clear_mark) rule.mark = mark.name;
            html_insert_by_priority(out, std::move(rule));
        }
    }
    for (const auto& node : inner.nodes) {
        for (ParseRule rule : node.spec.parse_rules ? *node.spec.parse_rules : html_rules_of(node.spec.parse_dom)) {
            if (!rule.node && !rule.mark && !rule.ignore) rule.node = node.name;
            html_insert_by_priority(out, std::move(rule));
        }
    }
    return out;
}

DomParser DomParser::new_(const Schema& schema, std::vector<ParseRule> rules) {
    DomParser parser;
    parser.m_schema = schema;
    std::vector<Rule> tags, styles;
    std::vector<std::string> matched;
    for (ParseRule& rule : rules) {
        Target target;
        if (rule.node) {
            auto type = schema.node_type(*rule.node);
            if (!type) {
                kiv_core::log::warn(kHtmlLogTarget, "parse rule names unknown node type {}", *rule.node);
                continue;
            }
            target.kind = Target::Kind::Node;
            target.type = type->index();
        } else if (rule.mark) {
            auto type = schema.mark_type(*rule.mark);
            if (!type) {
                kiv_core::log::warn(kHtmlLogTarget, "parse rule names unknown mark type {}", *rule.mark);
                continue;
            }
            target.kind = Target::Kind::Mark;
            target.type = type->index();
        }
        if (const model::AttrSpecs* specs = html_target_attr_specs(schema, target))
            for (const auto& [name, spec] : *specs) {
                auto place = model::attr_render_from_json("parseHTML", spec.parse_html);
                target.read_places.push_back(place && place.value() ? std::optional<model::AttrRender>(*place.value())
                                                                    : std::nullopt);
            }
        if (rule.tag) {
            if (parser.m_normalize_lists && target.kind == Target::Kind::Node && html_selector_names_list(*rule.tag)) {
                ContentMatch start = target.node_type(schema).content_match();
                if (start.data().find(target.type) >= 0) parser.m_normalize_lists = false;
            }
            auto names = html_selector_tags(*rule.tag);
            bool names_only = names && html_selector_names_only(*rule.tag);
            bool accepted = !html_unsafe_attrs(rule.attrs) && target_accepts(schema, target, rule.attrs);
            bool needs_attributes = html_selector_needs_attributes(*rule.tag);
            tags.push_back(Rule{std::move(rule), std::move(target), std::move(names), {}, names_only, accepted, needs_attributes});
        } else if (rule.style) {
            std::string_view style(*rule.style);
            std::string property = html_lowered(style.substr(0, style.find('=')));
            bool known = false;
            for (const std::string& m : matched) known = known || m == property;
            if (!known) matched.push_back(std::move(property));
            std::string lower = html_lowered(*rule.style);
            styles.push_back(Rule{std::move(rule), std::move(target), std::nullopt, std::move(lower)});
        }
    }
    auto index = std::make_shared<TagRuleIndex>();
    for (uint32_t i = 0; i < tags.size(); ++i) {
        if (!tags[i].tag_names) continue;
        for (const std::string& name : *tags[i].tag_names) index->by_name.try_emplace(name);
    }
    for (uint32_t i = 0; i < tags.size(); ++i) {
        if (!tags[i].tag_names) {
            index->unnamed.push_back(i);
            for (auto& [name, list] : index->by_name) list.push_back(i);
            continue;
        }
        for (const std::string& name : *tags[i].tag_names) {
            auto& list = index->by_name[name];
            if (list.empty() || list.back() != i) list.push_back(i);
        }
    }
    parser.m_tag_index = std::move(index);
    parser.m_tags = std::make_shared<const std::vector<Rule>>(std::move(tags));
    parser.m_styles = std::make_shared<const std::vector<Rule>>(std::move(styles));
    parser.m_matched_styles = std::make_shared<const std::vector<std::string>>(std::move(matched));
    return parser;
}

DomParser DomParser::from_schema(const Schema& schema) {
    // The cache belongs to the schema: what it keeps must not hold the schema, or neither is ever freed.
    auto cached = schema.cached<DomParser>("kiv.rich_editor.dom_parser", [&] {
        DomParser kept = DomParser::new_(schema, DomParser::schema_rules(schema));
        kept.m_schema = Schema();
        return kept;
    });
    DomParser parser = *cached;
    parser.m_schema = schema;
    return parser;
}

namespace {

// The parsed tree of an HTML text (a clipboard's description before the first tag left out).
FormatResult<std::unique_ptr<text_view::html::HtmlTree>> html_tree(std::string_view html) {
    if (html.size() > kHtmlMaxBytes) return FormatError::html_too_large(html.size());
    size_t lead = 0;
    while (lead < html.size() && html_space(html[lead])) ++lead;
    std::string_view text = html;
    if (html.size() - lead >= 8 && html.substr(lead, 8) == "Version:") {
        size_t angle = html.find('<');
        text = angle == std::string_view::npos ? std::string_view() : html.substr(angle);
    }
    auto bounded = html_bound_attributes(text);
    return std::make_unique<text_view::html::HtmlTree>(bounded ? std::string_view(*bounded) : text);
}

// The body's content read by a parse. The parsed tree is read in place, watched for what mending
// would change; a tree that mending changes, or one nested past the depth bound, is read again from
// its conversion, mended, by a fresh context. Reading first spares the common tree a walk of its own
// (a rule hook still sees the tree looked through first, and runs only in the reading kept).
Finished html_read_body(const DomParser& parser, const ParseOptions& options, bool is_open,
                        const text_view::html::HtmlTree& tree, bool lists) {
    DomView body = DomView::body_of(tree);
    {
        ParseContext context(parser, options, is_open, is_open);
        context.watch_for_mending(body, lists);
        context.add_all(body, {});
        if (!context.mending_needed()) return context.finish();
    }
    DomElement converted("body", {}, model::dom_from_tree(tree));
    auto mended = html_mend(converted, lists);
    ParseContext context(parser, options, is_open, is_open);
    context.add_all(DomView(mended ? *mended : converted), {});
    return context.finish();
}

}  // namespace

FormatResult<DomElement> DomParser::read_html(std::string_view html) const {
    auto tree = html_tree(html);
    if (!tree) return tree.error();
    DomElement body("body", {}, model::dom_from_tree(*tree.value()));
    if (auto mended = html_mend(body, m_normalize_lists)) return std::move(*mended);
    return body;
}

std::optional<DomElement> normalize_lists(const DomElement& element) { return html_mend(element, true); }

bool may_have_style(const DomElement& element, std::string_view property) {
    return may_have_style(DomView(element), property);
}

bool may_have_style(const DomView& element, std::string_view property) {
    auto style = element.attribute("style");
    return style && style_may_declare(*style, property);
}

std::optional<std::string> style_value(std::string_view style, std::string_view property) {
    std::optional<std::string_view> found;
    std::string_view rest = style;
    while (true) {
        size_t semi = rest.find(';');
        std::string_view piece = rest.substr(0, semi);
        size_t colon = piece.find(':');
        if (colon != std::string_view::npos) {
            std::string_view name = kiv_core::text::trim(piece.substr(0, colon));
            if (!name.empty() && html_same_name(name, property)) {
                std::string_view value = kiv_core::text::trim(piece.substr(colon + 1));
                constexpr std::string_view important = "!important";
                if (value.size() >= important.size() && value.substr(value.size() - important.size()) == important) {
                    value.remove_suffix(important.size());
                    value = kiv_core::text::trim(value);
                }
                if (!value.empty()) found = value;
            }
        }
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    if (!found) return std::nullopt;
    return std::string(*found);
}

bool style_may_declare(std::string_view style, std::string_view property) {
    if (property.empty() || style.size() < property.size()) return false;
    const char first = html_lower(property.front());
    for (size_t at = 0; at + property.size() <= style.size(); ++at) {
        if (html_lower(style[at]) != first) continue;
        if (html_same_name(style.substr(at, property.size()), property)) return true;
    }
    return false;
}

std::optional<RuleMatch> DomParser::match_tag(const DomView& element, const ParseContext& context,
                                              size_t start) const {
    const auto& rules = *m_tags;
    const std::vector<uint32_t>& candidates = m_tag_index->rules_for(element.tag());
    auto from = std::lower_bound(candidates.begin(), candidates.end(), start);
    // An element of a parsed tree is converted for the hooks that ask for it at most once, and only
    // its tag and attributes for the hooks that read no more.
    std::optional<DomElement> whole, alone;
    for (auto at = from; at != candidates.end(); ++at) {
        const size_t i = *at;
        const Rule& rule = rules[i];
        if (!rule.names_only) {
            if (rule.needs_attributes && element.attribute_count() == 0) continue;
            if (!element.matches(*rule.rule.tag)) continue;
        }
        if (rule.rule.context && !context.matches_context(*rule.rule.context)) continue;
        std::optional<Attrs> attrs;
        bool own = false;
        if (rule.rule.get_attrs) {
            if (!context.hooks_may_run()) return std::nullopt;
            const DomElement* dom = element.dom();
            if (!dom && rule.rule.get_attrs_reads_attributes_only)
                dom = alone ? &*alone : &alone.emplace(element.converted_without_content());
            else if (!dom)
                dom = whole ? &*whole : &whole.emplace(element.converted());
            attrs = (*rule.rule.get_attrs)(model::RuleInput(*dom));
            if (!attrs) continue;
        } else if (rule.rule.get_attrs_from) {
            attrs = rule.rule.attrs ? *rule.rule.attrs : Attrs();
            for (const auto& [name, dom_name] : *rule.rule.get_attrs_from) {
                auto value = element.attribute(dom_name);
                if (!value) continue;
                if (auto typed = typed_value(html_validate_of(m_schema, rule.target, name), *value)) attrs->set(name, std::move(*typed));
            }
        } else {
            attrs = rule.rule.attrs;
            own = true;
        }
        if (rule.target.kind != Target::Kind::None && html_read_attr_specs(m_schema, rule.target, element, attrs)) own = false;
        if (own) {
            if (!rule.own_attrs_accepted) continue;
        } else {
            if (html_unsafe_attrs(attrs)) continue;
            if (!context.accepts(i, rule.target, attrs)) continue;
        }
        return RuleMatch{i, std::move(attrs)};
    }
    return std::nullopt;
}

std::optional<RuleMatch> DomParser::match_style(std::string_view property, std::string_view value,
                                                const ParseContext& context, size_t start) const {
    const auto& rules = *m_styles;
    for (size_t i = start; i < rules.size(); ++i) {
        const Rule& rule = rules[i];
        const std::string& style = rule.style_lower;
        if (style.size() < property.size() || std::string_view(style).substr(0, property.size()) != property) continue;
        if (style.size() != property.size()) {
            if (style[property.size()] != '=') continue;
            if (!html_same_name(std::string_view(*rule.rule.style).substr(property.size() + 1), value)) continue;
        }
        if (rule.rule.context && !context.matches_context(*rule.rule.context)) continue;
        std::optional<Attrs> attrs;
        if (rule.rule.get_attrs) {
            if (!context.hooks_may_run()) return std::nullopt;
            attrs = (*rule.rule.get_attrs)(model::RuleInput(std::string(value)));
            if (!attrs) continue;
        } else {
            attrs = rule.rule.attrs;
        }
        if (html_unsafe_attrs(attrs)) continue;
        if (!target_accepts(m_schema, rule.target, attrs)) continue;
        return RuleMatch{i, std::move(attrs)};
    }
    return std::nullopt;
}

FormatResult<Node> DomParser::parse(std::string_view html, const ParseOptions& options) const {
    auto tree = html_tree(html);
    if (!tree) return tree.error();
    Finished finished = html_read_body(*this, options, false, *tree.value(), m_normalize_lists);
    if (auto* node = std::get_if<Node>(&finished)) return std::move(*node);
    NodeType top = m_schema.top_node_type();
    if (auto filled = top.create_and_fill(std::nullopt, std::get<Fragment>(finished), {})) return std::move(*filled);
    if (auto empty = top.create_and_fill(std::nullopt, Fragment(), {})) return std::move(*empty);
    return FormatError::schema("the top node type " + top.name() + " cannot be created");
}

FormatResult<Slice> DomParser::parse_with_context(std::string_view html, const ResolvedPos& position) const {
    auto tree = html_tree(html);
    if (!tree) return tree.error();
    ParseOptions options;
    options.context = position;
    Finished finished = html_read_body(*this, options, true, *tree.value(), m_normalize_lists);
    Fragment fragment = std::holds_alternative<Node>(finished) ? Fragment::from(std::get<Node>(finished))
                                                                : std::get<Fragment>(finished);
    return fit_to_context(fragment, position);
}

}  // namespace kiv_base::rich_editor::formats::html
