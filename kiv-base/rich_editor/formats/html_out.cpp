#include "kiv-base/rich_editor/formats/html_out.h"

#include "kiv-base/rich_editor/model/schema_json.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <memory>

namespace kiv_base::rich_editor::formats::html_out {

namespace {

constexpr const char* kHtmlOutLogTarget = "kiv_base::rich_editor::formats::html_out";

bool html_out_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view html_out_trim(std::string_view text) {
    while (!text.empty() && html_out_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && html_out_space(text.back())) text.remove_suffix(1);
    return text;
}

char html_out_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool html_out_same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (html_out_lower(a[i]) != html_out_lower(b[i])) return false;
    return true;
}

bool html_out_void(std::string_view tag) {
    for (std::string_view name : VOID_ELEMENTS)
        if (name == tag) return true;
    return false;
}

// The declarations of a style attribute: pieces with ":", trimmed, with a property.
std::vector<std::pair<std::string, std::string>> html_out_declarations(std::string_view style) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start <= style.size()) {
        size_t semi = style.find(';', start);
        std::string_view piece = style.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        size_t colon = piece.find(':');
        if (colon != std::string_view::npos) {
            std::string_view property = html_out_trim(piece.substr(0, colon));
            std::string_view value = html_out_trim(piece.substr(colon + 1));
            if (!property.empty()) out.emplace_back(std::string(property), std::string(value));
        }
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return out;
}

// The output specs and attribute places of a schema's types, read once from their JSON form.
struct WriterSpecs {
    std::vector<std::optional<model::DomOutputSpec>> nodes;
    std::vector<std::optional<model::DomOutputSpec>> marks;
};

const WriterSpecs& html_out_specs(const Schema& schema) {
    auto specs = schema.cached<WriterSpecs>("kiv.rich_editor.dom_serializer", [&] {
        WriterSpecs out;
        auto read = [](const model::Json& json) -> std::optional<model::DomOutputSpec> {
            if (json.is_null()) return std::nullopt;
            auto spec = model::DomOutputSpec::from_json(json);
            if (!spec) return std::nullopt;
            return std::move(spec.value());
        };
        for (const auto& node : schema.inner().nodes) out.nodes.push_back(read(node.spec.to_dom));
        for (const auto& mark : schema.inner().marks) out.marks.push_back(read(mark.spec.to_dom));
        return out;
    });
    // The cache keeps the value alive as long as the schema lives.
    return *specs;
}

OutEl& html_out_at(OutEl& element, const HolePath& path) {
    OutEl* at = &element;
    for (size_t index : path) {
        if (index >= at->children.size() || at->children[index].is_text())
            kiv_core::fatal("internal error: entered unreachable code: hole paths only name elements");
        at = at->children[index].element();
    }
    return *at;
}

struct HtmlOutActive {
    OutEl element;
    HolePath hole;
    Mark mark;
};

}  // namespace

bool valid_name(std::string_view name) {
    if (name.empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(name.front())) return false;
    for (char c : name)
        if (!(letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_')) return false;
    return true;
}

void OutEl::put(std::string_view name, std::string value) {
    for (auto& [key, existing] : attrs) {
        if (key == name) {
            existing = std::move(value);
            return;
        }
    }
    attrs.emplace_back(std::string(name), std::move(value));
}

const std::string* OutEl::attr(std::string_view name) const {
    for (const auto& [key, value] : attrs)
        if (key == name) return &value;
    return nullptr;
}

void OutEl::set_attr(std::string_view name, std::string_view value) {
    if (name == "class") {
        std::vector<std::string> tokens;
        auto split = [&](std::string_view text, bool dedupe) {
            size_t i = 0;
            while (i < text.size()) {
                while (i < text.size() && html_out_space(text[i])) ++i;
                size_t start = i;
                while (i < text.size() && !html_out_space(text[i])) ++i;
                if (i == start) continue;
                std::string token(text.substr(start, i - start));
                bool present = false;
                if (dedupe)
                    for (const std::string& t : tokens) present = present || t == token;
                if (!present) tokens.push_back(std::move(token));
            }
        };
        if (const std::string* existing = attr("class")) split(*existing, false);
        split(value, true);
        std::string joined;
        for (size_t i = 0; i < tokens.size(); ++i) {
            if (i) joined += ' ';
            joined += tokens[i];
        }
        put("class", std::move(joined));
    } else if (name == "style") {
        for (const auto& [property, v] : html_out_declarations(value)) add_style(property, v);
    } else {
        put(name, std::string(value));
    }
}

void OutEl::add_style(std::string_view property, std::string_view value) {
    if (property.empty() || value.empty()) return;
    std::vector<std::pair<std::string, std::string>> declarations;
    if (const std::string* existing = attr("style")) declarations = html_out_declarations(*existing);
    bool replaced = false;
    for (auto& [p, v] : declarations) {
        if (html_out_same(p, property)) {
            v = std::string(value);
            replaced = true;
        }
    }
    if (!replaced) declarations.emplace_back(std::string(property), std::string(value));
    std::string joined;
    for (size_t i = 0; i < declarations.size(); ++i) {
        if (i) joined += "; ";
        joined += declarations[i].first;
        joined += ": ";
        joined += declarations[i].second;
    }
    put("style", std::move(joined));
}

Rendered render(const model::DomOutputSpec& spec, const model::DomSource& source, size_t depth) {
    using Kind = model::DomOutputSpec::Kind;
    switch (spec.kind()) {
        case Kind::Text:
            return Rendered{Out{spec.text_value()}, std::nullopt};
        case Kind::AttrText: {
            const model::Json* value = source.attr(spec.attr_name());
            std::optional<std::string> text = value ? model::attr_value_text(*value) : std::nullopt;
            return Rendered{Out{text.value_or(std::string())}, std::nullopt};
        }
        case Kind::Hole:
            return Rendered{};
        case Kind::Element:
            break;
    }
    OutEl element;
    if (valid_name(spec.tag())) {
        element.tag = spec.tag();
        for (char& c : element.tag) c = html_out_lower(c);
    } else {
        element.tag = "span";
    }
    for (const auto& [name, value] : spec.attrs()) {
        if (!valid_name(name)) continue;
        std::optional<std::string> text;
        if (value.kind == model::DomAttrValue::Kind::Reference) {
            if (const model::Json* found = source.attr(value.reference)) text = model::attr_value_text(*found);
        } else {
            text = model::attr_value_text(value.value);
        }
        if (text) element.put(name, std::move(*text));
    }
    std::optional<HolePath> hole;
    for (const model::DomOutputSpec& child : spec.children()) {
        if (child.kind() == Kind::Hole) {
            hole = HolePath{};
            continue;
        }
        Rendered inner = render(child, source, depth);
        if (inner.out) {
            element.children.push_back(std::move(*inner.out));
            if (inner.hole) {
                HolePath path{element.children.size() - 1};
                path.insert(path.end(), inner.hole->begin(), inner.hole->end());
                hole = std::move(path);
            }
        }
    }
    if (html_out_void(element.tag) && (!element.children.empty() || hole))
        kiv_core::log::warn(kHtmlOutLogTarget, "toDOM: <{}> is a void element; its content is dropped", element.tag);
    return Rendered{Out{std::move(element)}, std::move(hole)};
}

void render_attrs(OutEl& element, const model::AttrSpecs& specs, const model::Attrs& attrs) {
    for (const auto& [name, spec] : specs) {
        if (!spec.rendered) continue;
        const model::Json* value = attrs.get(name);
        if (!value) continue;
        auto text = model::attr_value_text(*value);
        if (!text) continue;
        auto place = model::attr_render_from_json("renderHTML", spec.render_html);
        if (!place || !place.value()) {
            if (valid_name(name)) element.set_attr(name, *text);
            continue;
        }
        const model::AttrRender& where = *place.value();
        switch (where.kind) {
            case model::AttrRender::Kind::Attribute:
                if (valid_name(where.name)) element.set_attr(where.name, *text);
                break;
            case model::AttrRender::Kind::Style:
                element.add_style(where.name, *text);
                break;
            case model::AttrRender::Kind::Off:
                break;
        }
    }
}

void escape(std::string& out, std::string_view text, bool attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += attribute ? "&quot;" : "\"";
                break;
            case '\xC2':
                if (i + 1 < text.size() && text[i + 1] == '\xA0') {
                    out += "&nbsp;";
                    ++i;
                } else {
                    out += c;
                }
                break;
            default:
                out += c;
        }
    }
}

void write(std::string& out, const Out& node) {
    // Iterative: written trees are as deep as their documents.
    struct Frame {
        const OutEl* element;
        size_t next;
    };
    std::vector<Frame> stack;
    auto open = [&](const Out& item) {
        if (const OutEl* element = item.element()) {
            out += '<';
            out += element->tag;
            for (const auto& [name, value] : element->attrs) {
                out += ' ';
                out += name;
                out += "=\"";
                escape(out, value, true);
                out += '"';
            }
            out += '>';
            if (!html_out_void(element->tag)) stack.push_back(Frame{element, 0});
        } else {
            escape(out, std::get<std::string>(item.value), false);
        }
    };
    open(node);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.element->children.size()) {
            const Out& child = top.element->children[top.next++];
            open(child);
        } else {
            out += "</";
            out += top.element->tag;
            out += '>';
            stack.pop_back();
        }
    }
}

Rendered DomSerializer::node_inner(const Node& node) {
    if (node.is_text()) return Rendered{Out{node.text()}, std::nullopt};
    const NodeType& type = node.type();
    const auto& specs = html_out_specs(type.schema());
    Rendered rendered;
    if (const auto& spec = specs.nodes[type.index()]) rendered = render(*spec, model::DomSource(node), 0);
    if (!rendered.out) {
        OutEl fallback;
        fallback.tag = type.is_block() ? "div" : "span";
        fallback.attrs.emplace_back("data-type", type.name());
        rendered.out = Out{std::move(fallback)};
        rendered.hole = type.is_leaf() ? std::nullopt : std::optional<HolePath>(HolePath{});
    }
    OutEl* element = rendered.out->element();
    if (!element) return rendered;
    render_attrs(*element, type.spec().attrs, node.attrs());
    if (rendered.hole && !type.is_leaf()) fragment_into(node.content(), html_out_at(*element, *rendered.hole).children);
    return rendered;
}

Rendered DomSerializer::render_mark(const Mark& mark, bool inline_content) {
    (void)inline_content;  // output specs read from JSON render the same either way
    const auto& specs = html_out_specs(mark.type().schema());
    Rendered rendered;
    if (const auto& spec = specs.marks[mark.type().index()]) rendered = render(*spec, model::DomSource(mark), 0);
    if (!rendered.out || rendered.out->is_text()) {
        OutEl fallback;
        fallback.tag = "span";
        fallback.attrs.emplace_back("data-mark", mark.type().name());
        rendered.out = Out{std::move(fallback)};
        rendered.hole = HolePath{};
    } else if (!rendered.hole) {
        rendered.hole = HolePath{};
    }
    render_attrs(*rendered.out->element(), mark.type().spec().attrs, mark.attrs());
    return rendered;
}

void DomSerializer::fragment_into(const Fragment& fragment, std::vector<Out>& out) {
    std::vector<HtmlOutActive> active;
    auto target = [&]() -> std::vector<Out>& {
        if (active.empty()) return out;
        return html_out_at(active.back().element, active.back().hole).children;
    };
    auto close_top = [&] {
        HtmlOutActive top = std::move(active.back());
        active.pop_back();
        target().push_back(Out{std::move(top.element)});
    };
    size_t count = fragment.child_count();
    for (size_t i = 0; i < count; ++i) {
        const Node& node = fragment.child(i);
        const auto& marks = node.marks();
        size_t keep = 0;
        while (keep < marks.size() && keep < active.size() && marks[keep] == active[keep].mark &&
               marks[keep].type().spec().spanning)
            ++keep;
        while (active.size() > keep) close_top();
        for (size_t m = keep; m < marks.size(); ++m) {
            Rendered wrapper = render_mark(marks[m], !node.is_block());
            active.push_back(HtmlOutActive{std::move(*wrapper.out->element()), std::move(*wrapper.hole), marks[m]});
        }
        Rendered inner = node_inner(node);
        if (inner.out) target().push_back(std::move(*inner.out));
    }
    while (!active.empty()) close_top();
}

std::string DomSerializer::serialize_fragment(const Fragment& fragment) {
    std::vector<Out> nodes;
    fragment_into(fragment, nodes);
    std::string out;
    for (const Out& node : nodes) write(out, node);
    return out;
}

std::string DomSerializer::serialize_node(const Node& node) {
    Rendered rendered = node_inner(node);
    Out current = rendered.out ? std::move(*rendered.out) : Out{std::string()};
    const auto& marks = node.marks();
    for (size_t m = marks.size(); m-- > 0;) {
        Rendered wrapper = render_mark(marks[m], !node.is_block());
        OutEl element = std::move(*wrapper.out->element());
        html_out_at(element, *wrapper.hole).children.push_back(std::move(current));
        current = Out{std::move(element)};
    }
    std::string out;
    write(out, current);
    return out;
}

}  // namespace kiv_base::rich_editor::formats::html_out
