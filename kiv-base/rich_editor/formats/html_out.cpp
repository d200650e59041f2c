#include "kiv-base/rich_editor/formats/html_out.h"

#include "kiv-base/rich_editor/extensions/link_detect.h"

#include "kiv-base/rich_editor/model/schema_json.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <memory>

namespace kiv_base::rich_editor::formats::html_out {

namespace {

constexpr const char* kHtmlOutLogTarget = "kiv_base::rich_editor::formats::html_out";
// Callbacks of output specs nest this deep at most.
constexpr size_t kMaxCallbackDepth = 8;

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

// The output specs of a schema's node and mark types and where each of their attributes goes,
// read once from their JSON form; a node type's spec made in code comes before its JSON one.
struct HtmlOutType {
    std::optional<model::DomOutputSpec> spec;
    std::shared_ptr<const model::ToDomFunction> function;
    // One entry per attribute spec, in order: its place, or none for an attribute of its own name.
    std::vector<std::optional<model::AttrRender>> places;
};

struct WriterSpecs {
    std::vector<HtmlOutType> nodes;
    std::vector<HtmlOutType> marks;
};

std::vector<std::optional<model::AttrRender>> html_out_places(const model::AttrSpecs& specs) {
    std::vector<std::optional<model::AttrRender>> places;
    places.reserve(specs.size());
    for (const auto& [name, spec] : specs) {
        auto place = model::attr_render_from_json("renderHTML", spec.render_html);
        places.push_back(place && place.value() ? std::optional<model::AttrRender>(*place.value()) : std::nullopt);
    }
    return places;
}

std::shared_ptr<const WriterSpecs> html_out_specs(const Schema& schema) {
    return schema.cached<WriterSpecs>("kiv.rich_editor.dom_serializer", [&] {
        WriterSpecs out;
        auto read = [](const model::Json& json) -> std::optional<model::DomOutputSpec> {
            if (json.is_null()) return std::nullopt;
            auto spec = model::DomOutputSpec::from_json(json);
            if (!spec) return std::nullopt;
            return std::move(spec.value());
        };
        for (const auto& node : schema.inner().nodes)
            out.nodes.push_back(HtmlOutType{read(node.spec.to_dom), node.spec.to_dom_function,
                                            html_out_places(node.spec.attrs)});
        for (const auto& mark : schema.inner().marks)
            out.marks.push_back(
                HtmlOutType{read(mark.spec.to_dom), nullptr, html_out_places(mark.spec.attrs)});
        return out;
    });
}

void html_out_attrs(OutEl& element, const model::AttrSpecs& specs,
                    const std::vector<std::optional<model::AttrRender>>& places, const model::Attrs& attrs) {
    for (size_t i = 0; i < specs.size(); ++i) {
        const auto& [name, spec] = specs[i];
        if (!spec.rendered) continue;
        const model::Json* value = attrs.get(name);
        if (!value) continue;
        auto text = model::attr_value_text(*value);
        if (!text) continue;
        if (!places[i]) {
            if (valid_name(name)) element.set_attr(name, *text);
            continue;
        }
        const model::AttrRender& where = *places[i];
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

// An element's start tag with its attributes.
void html_out_start(std::string& out, const OutEl& element) {
    out += '<';
    out += element.tag;
    for (const auto& [name, value] : element.attrs) {
        out += ' ';
        out += name;
        out += "=\"";
        escape(out, value, true);
        out += '"';
    }
    out += '>';
}

const OutEl& html_out_step(const OutEl& element, size_t index) {
    if (index >= element.children.size() || element.children[index].is_text())
        kiv_core::fatal("internal error: entered unreachable code: hole paths only name elements");
    return *element.children[index].element();
}

// What a node or a mark of one type and one set of attributes writes around its content: the text
// up to its hole and the text after it, whether it takes content at all, and whether the content
// is dropped (the hole lies in a void element).
struct HtmlOutPiece {
    model::Attrs attrs;
    std::string before;
    std::string after;
    bool takes_content = false;
    bool drops = false;
};

// A rendered element with a hole written up to the hole into `before` and from the hole on into
// `after`; true when the hole lies inside a void element (which has no end tag).
bool html_out_split(const Rendered& rendered, std::string& before, std::string& after) {
    const HolePath& path = *rendered.hole;
    std::vector<const OutEl*> chain;
    const OutEl* at = rendered.out->element();
    size_t open = path.size() + 1;  // the elements from the outermost to the hole's with an end tag
    bool drops = false;
    for (size_t level = 0;; ++level) {
        html_out_start(before, *at);
        if (html_out_void(at->tag)) {
            open = level;
            drops = true;
            break;
        }
        chain.push_back(at);
        if (level == path.size()) {
            for (const Out& child : at->children) write(before, child);
            break;
        }
        for (size_t i = 0; i < path[level] && i < at->children.size(); ++i) write(before, at->children[i]);
        at = &html_out_step(*at, path[level]);
    }
    for (size_t level = open; level-- > 0;) {
        const OutEl& element = *chain[level];
        if (level < path.size())
            for (size_t i = path[level] + 1; i < element.children.size(); ++i) write(after, element.children[i]);
        after += "</";
        after += element.tag;
        after += '>';
    }
    return drops;
}

// Writes HTML as it walks the content: what a node or a mark writes before and after its content
// is rendered once for each type and set of attributes met, the content is written in between, and
// what goes inside a void element is dropped.
class HtmlOutWriter {
public:
    explicit HtmlOutWriter(std::string& out) : m_out(&out) {}

    void fragment(const Fragment& fragment) {
        std::vector<std::pair<Mark, Piece>> active;
        fragment.for_each([&](const Node& node, size_t, size_t) {
            const std::vector<Mark> marks = written_marks(node);
            size_t keep = 0;
            while (keep < marks.size() && keep < active.size() && marks[keep] == active[keep].first &&
                   marks[keep].type().spec().spanning)
                ++keep;
            while (active.size() > keep) {
                leave(*active.back().second);
                active.pop_back();
            }
            for (size_t m = keep; m < marks.size(); ++m) {
                active.emplace_back(marks[m], mark_piece(marks[m]));
                enter(*active.back().second);
            }
            content(node);
        });
        while (!active.empty()) {
            leave(*active.back().second);
            active.pop_back();
        }
    }

    // A node inside the wrappers of its own marks, the first outermost.
    void node(const Node& node) {
        std::vector<Piece> wrappers;
        for (const Mark& mark : written_marks(node)) {
            wrappers.push_back(mark_piece(mark));
            enter(*wrappers.back());
        }
        content(node);
        for (size_t m = wrappers.size(); m-- > 0;) leave(*wrappers[m]);
    }

private:
    using Piece = std::shared_ptr<const HtmlOutPiece>;

    // A link to a script address writes its content alone.
    static std::vector<Mark> written_marks(const Node& node) {
        std::vector<Mark> out;
        out.reserve(node.marks().size());
        for (const Mark& mark : node.marks())
            if (!extensions::link::is_refused_link(mark)) out.push_back(mark);
        return out;
    }
    // Pieces kept per type: a few sets of attributes, the oldest replaced first.
    static constexpr size_t kPiecesPerType = 8;
    struct TypePieces {
        std::vector<std::shared_ptr<const HtmlOutPiece>> pieces;
        size_t next = 0;
    };

    const WriterSpecs& specs(const Schema& schema) {
        // Every node and mark of one written fragment comes from one schema.
        if (!m_specs) {
            m_specs = html_out_specs(schema);
            m_node_pieces.resize(m_specs->nodes.size());
            m_mark_pieces.resize(m_specs->marks.size());
        }
        return *m_specs;
    }

    // The kept piece for a set of attributes, else a new one made by `make` (a replaced piece lives
    // on while an open node or mark holds it).
    template <class Make>
    Piece piece(TypePieces& kept, const model::Attrs& attrs, Make make) {
        for (const auto& p : kept.pieces)
            if (p->attrs == attrs) return p;
        auto made = std::make_shared<HtmlOutPiece>(make());
        made->attrs = attrs;
        if (kept.pieces.size() < kPiecesPerType) {
            kept.pieces.push_back(made);
        } else {
            kept.pieces[kept.next] = made;
            kept.next = (kept.next + 1) % kPiecesPerType;
        }
        return made;
    }

    Piece mark_piece(const Mark& mark) {
        const HtmlOutType& type = specs(mark.type().schema()).marks[mark.type().index()];
        return piece(m_mark_pieces[mark.type().index()], mark.attrs(), [&] {
            Rendered rendered;
            if (type.spec) rendered = render(*type.spec, model::DomSource(mark), 0);
            if (!rendered.out || rendered.out->is_text()) {
                OutEl fallback;
                fallback.tag = "span";
                fallback.attrs.emplace_back("data-mark", mark.type().name());
                rendered.out = Out{std::move(fallback)};
                rendered.hole = HolePath{};
            } else if (!rendered.hole) {
                rendered.hole = HolePath{};
            }
            html_out_attrs(*rendered.out->element(), mark.type().spec().attrs, type.places, mark.attrs());
            HtmlOutPiece made;
            made.takes_content = true;
            made.drops = html_out_split(rendered, made.before, made.after);
            return made;
        });
    }

    Piece node_piece(const Node& node) {
        const NodeType& type = node.type();
        const HtmlOutType& out_type = specs(type.schema()).nodes[type.index()];
        return piece(m_node_pieces[type.index()], node.attrs(), [&] {
            Rendered rendered;
            if (out_type.function) {
                // A function is a callback: what it gives renders one level down.
                const model::DomSource source(node);
                rendered = render((*out_type.function)(source), source, 1);
            } else if (out_type.spec) {
                rendered = render(*out_type.spec, model::DomSource(node), 0);
            }
            if (!rendered.out) {
                OutEl fallback;
                fallback.tag = type.is_block() ? "div" : "span";
                fallback.attrs.emplace_back("data-type", type.name());
                rendered.out = Out{std::move(fallback)};
                rendered.hole = type.is_leaf() ? std::nullopt : std::optional<HolePath>(HolePath{});
            }
            OutEl* element = rendered.out->element();
            if (element) html_out_attrs(*element, type.spec().attrs, out_type.places, node.attrs());
            HtmlOutPiece made;
            if (!element || !rendered.hole || type.is_leaf()) {
                write(made.before, *rendered.out);
            } else {
                made.takes_content = true;
                made.drops = html_out_split(rendered, made.before, made.after);
            }
            return made;
        });
    }

    void content(const Node& node) {
        if (node.is_text()) {
            escape(*m_out, node.text(), false);
            return;
        }
        const Piece piece = node_piece(node);
        enter(*piece);
        if (piece->takes_content) fragment(node.content());
        leave(*piece);
    }

    void enter(const HtmlOutPiece& piece) {
        *m_out += piece.before;
        if (piece.drops) {
            m_resume.push_back(m_out);
            m_out = &m_dropped;
        }
    }

    void leave(const HtmlOutPiece& piece) {
        if (piece.drops) {
            m_out = m_resume.back();
            m_resume.pop_back();
            if (m_out != &m_dropped) m_dropped.clear();
        }
        *m_out += piece.after;
    }

    std::string* m_out;
    std::string m_dropped;
    std::vector<std::string*> m_resume;
    std::shared_ptr<const WriterSpecs> m_specs;
    std::vector<TypePieces> m_node_pieces;
    std::vector<TypePieces> m_mark_pieces;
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
        case Kind::Callback: {
            // Only callbacks raise the depth: a callback that keeps returning callbacks ends here.
            if (depth >= kMaxCallbackDepth) {
                kiv_core::log::warn(kHtmlOutLogTarget, "toDOM callbacks nest too deep");
                return Rendered{};
            }
            std::optional<model::DomOutputSpec> made = spec.call(source);
            if (!made) return Rendered{};
            return render(*made, source, depth + 1);
        }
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

void escape(std::string& out, std::string_view text, bool attribute) {
    // Runs without a character to replace are copied whole.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                if (attribute) entity = "&quot;";
                break;
            case '\xC2':
                if (i + 1 < text.size() && text[i + 1] == '\xA0') entity = "&nbsp;";
                break;
            default:
                break;
        }
        if (entity.empty()) continue;
        out.append(text.data() + run, i - run);
        out += entity;
        if (entity == "&nbsp;") ++i;
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

void write(std::string& out, const Out& node) {
    const OutEl* root = node.element();
    if (!root) {
        escape(out, std::get<std::string>(node.value), false);
        return;
    }
    html_out_start(out, *root);
    if (html_out_void(root->tag)) return;
    // Iterative: written trees are as deep as their specs.
    struct Frame {
        const OutEl* element;
        size_t next;
    };
    std::vector<Frame> stack{Frame{root, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.element->children.size()) {
            const Out& child = top.element->children[top.next++];
            if (const OutEl* element = child.element()) {
                html_out_start(out, *element);
                if (!html_out_void(element->tag)) stack.push_back(Frame{element, 0});
            } else {
                escape(out, std::get<std::string>(child.value), false);
            }
        } else {
            out += "</";
            out += top.element->tag;
            out += '>';
            stack.pop_back();
        }
    }
}

std::string DomSerializer::serialize_fragment(const Fragment& fragment) {
    std::string out;
    HtmlOutWriter(out).fragment(fragment);
    return out;
}

std::string DomSerializer::serialize_node(const Node& node) {
    std::string out;
    HtmlOutWriter(out).node(node);
    return out;
}

}  // namespace kiv_base::rich_editor::formats::html_out
