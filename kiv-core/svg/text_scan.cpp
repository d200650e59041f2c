#include "kiv-core/svg/text_scan.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::svg {

namespace {

constexpr uint64_t MAX_VISITS = 1'000'000;
constexpr uint64_t SATURATED = std::numeric_limits<uint64_t>::max();

uint64_t add(uint64_t a, uint64_t b) { return a > SATURATED - b ? SATURATED : a + b; }
uint64_t times(uint64_t a, uint64_t b) { return b != 0 && a > SATURATED / b ? SATURATED : a * b; }

// What one node, reference or resource would contribute to drawing.
struct Expansion {
    uint64_t characters = 0;
    uint64_t nodes = 0;
    // Shapes and paths below the node, which markers at their ends multiply by.
    uint64_t shapes = 0;
    // An upper estimate of their vertices, which mid markers multiply by.
    uint64_t vertices = 0;
    bool has_text = false;
};

using Result = tl::expected<Expansion, Error>;

// The character limit first, then the node limit.
std::optional<Error> over(const Expansion& e) {
    if (e.characters > MAX_TEXT) return Error::of(Error::Kind::TooMuchText);
    if (e.nodes > MAX_NODES) return Error::of(Error::Kind::TooComplex);
    return std::nullopt;
}

// Adds `part` to `total`: every count, and has-text; then the limits.
std::optional<Error> accumulate(Expansion& total, const Expansion& part) {
    total.characters = add(total.characters, part.characters);
    total.nodes = add(total.nodes, part.nodes);
    total.shapes = add(total.shapes, part.shapes);
    total.vertices = add(total.vertices, part.vertices);
    total.has_text = total.has_text || part.has_text;
    return over(total);
}

bool space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

uint64_t code_points(std::string_view s) {
    uint64_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string_view name_of(const xmlNode* n) { return n->name ? reinterpret_cast<const char*>(n->name) : ""; }

std::string value_of(const xmlAttr* a) {
    xmlChar* v = xmlNodeListGetString(a->doc, a->children, 1);
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

std::optional<std::string> attribute(const xmlNode* n, std::string_view name) {
    for (const xmlAttr* a = n->properties; a; a = a->next)
        if (a->name && name_of(reinterpret_cast<const xmlNode*>(a)) == name) return value_of(a);
    return std::nullopt;
}

// The id after "#" of a local reference: nothing for references to anything else.
std::optional<std::string> local_id(std::string_view v) {
    while (!v.empty() && space(v.front())) v.remove_prefix(1);
    if (v.empty() || v.front() != '#') return std::nullopt;
    v.remove_prefix(1);
    size_t end = 0;
    while (end < v.size() && !space(v[end])) ++end;
    if (end == 0) return std::nullopt;
    for (char c : v.substr(end))
        if (!space(c)) return std::nullopt;
    return std::string(v.substr(0, end));
}

// The element's local reference: its XLink `href`, else its first attribute named `href`.
std::optional<std::string> href(const xmlNode* n) {
    const xmlAttr* chosen = nullptr;
    for (const xmlAttr* a = n->properties; a; a = a->next) {
        if (!a->name || std::string_view(reinterpret_cast<const char*>(a->name)) != "href") continue;
        const bool xlink = a->ns && a->ns->href &&
                           std::string_view(reinterpret_cast<const char*>(a->ns->href)) == "http://www.w3.org/1999/xlink";
        if (xlink) {
            chosen = a;
            break;
        }
        if (!chosen) chosen = a;
    }
    if (!chosen) return std::nullopt;
    return local_id(value_of(chosen));
}

// The id of the first "url(#id)" in the text.
std::optional<std::string> func_iri(std::string_view text) {
    const size_t at = text.find("url(");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + 4);
    while (!rest.empty() && space(rest.front())) rest.remove_prefix(1);
    char quote = 0;
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        quote = rest.front();
        rest.remove_prefix(1);
        while (!rest.empty() && space(rest.front())) rest.remove_prefix(1);
    }
    if (rest.empty() || rest.front() != '#') return std::nullopt;
    rest.remove_prefix(1);
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == ')' || space(c) || (quote && c == quote)) {
            if (i == 0) return std::nullopt;
            return std::string(rest.substr(0, i));
        }
    }
    return std::nullopt;
}

// The ids of every "url(#id)" in the text, in order.
std::vector<std::string> func_iris(std::string_view text) {
    std::vector<std::string> ids;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find("url(", from);
        if (at == std::string_view::npos) break;
        if (auto id = func_iri(text.substr(at))) ids.push_back(std::move(*id));
        const size_t close = text.find(')', at);
        if (close == std::string_view::npos) break;
        from = close + 1;
    }
    return ids;
}

struct Declaration {
    std::string name;
    std::string value;
};

// A CSS declaration list, as a `style` attribute holds it: "name: value" pairs split at semicolons
// outside quotes, parentheses and comments.
std::vector<Declaration> declarations(std::string_view text) {
    std::vector<Declaration> out;
    std::string piece;
    const auto flush = [&] {
        const size_t colon = piece.find(':');
        if (colon != std::string::npos) {
            const std::string_view name = trim(std::string_view(piece).substr(0, colon));
            const std::string_view value = trim(std::string_view(piece).substr(colon + 1));
            if (!name.empty()) out.push_back({std::string(name), std::string(value)});
        }
        piece.clear();
    };
    char quote = 0;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            piece += c;
            if (c == '\\' && i + 1 < text.size()) piece += text[++i];
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 1;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        else if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        else if (c == ';' && depth == 0) {
            flush();
            continue;
        }
        piece += c;
    }
    flush();
    return out;
}

enum class Kind : uint8_t { ClipPath, Mask, Pattern, Marker, Filter };

std::optional<Kind> resource_kind(std::string_view element) {
    if (element == "clipPath") return Kind::ClipPath;
    if (element == "mask") return Kind::Mask;
    if (element == "pattern") return Kind::Pattern;
    if (element == "marker") return Kind::Marker;
    if (element == "filter") return Kind::Filter;
    return std::nullopt;
}

struct Resource {
    const xmlNode* element = nullptr;
    Kind kind = Kind::Pattern;
};

// Whether the resource draws the same wherever it is used (it does not depend on the bounding box
// of the element using it), so that it is charged once per document.
bool counted_once(const Resource& r) {
    const auto is = [&](std::string_view name, std::string_view value) {
        auto v = attribute(r.element, name);
        return v && *v == value;
    };
    switch (r.kind) {
    case Kind::ClipPath: return !is("clipPathUnits", "objectBoundingBox");
    case Kind::Mask: return is("maskUnits", "userSpaceOnUse") && !is("maskContentUnits", "objectBoundingBox");
    case Kind::Pattern: return true;
    case Kind::Marker: return false;
    case Kind::Filter: return is("filterUnits", "userSpaceOnUse") && !is("primitiveUnits", "objectBoundingBox");
    }
    return false;
}

bool is_element(const xmlNode* n) { return n && n->type == XML_ELEMENT_NODE; }

class TextScan {
public:
    explicit TextScan(xmlDoc* document) : m_document(document) {
        // Every element with an id, in document order, without recursion.
        std::vector<const xmlNode*> pending;
        for (const xmlNode* c = document->children; c; c = c->next) pending.push_back(c);
        std::reverse(pending.begin(), pending.end());
        while (!pending.empty()) {
            const xmlNode* n = pending.back();
            pending.pop_back();
            if (!is_element(n)) continue;
            if (auto id = attribute(n, "id")) {
                m_first.emplace(*id, n);
                m_last[*id] = n;
            }
            if (name_of(n) == "style")
                for (const xmlNode* c = n->children; c; c = c->next)
                    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
                        if (c->content)
                            for (std::string& id : func_iris(reinterpret_cast<const char*>(c->content)))
                                m_styled.insert(std::move(id));
                        break;
                    }
            const size_t mark = pending.size();
            for (const xmlNode* c = n->children; c; c = c->next) pending.push_back(c);
            std::reverse(pending.begin() + std::ptrdiff_t(mark), pending.end());
        }
        for (const auto& [id, element] : m_last)
            if (auto kind = resource_kind(name_of(element))) m_resources[id] = Resource{element, *kind};
    }

    tl::expected<bool, Error> run() {
        Expansion total;
        for (const xmlNode* c = m_document->children; c; c = c->next) {
            auto e = expand(c, false, false, 0);
            if (!e) return tl::unexpected(e.error());
            total.characters = add(total.characters, e->characters);
            total.nodes = add(total.nodes, e->nodes);
            total.vertices = add(total.vertices, e->vertices);
            total.has_text = total.has_text || e->has_text;
            if (auto error = over(total)) return tl::unexpected(*error);
        }
        // Resources a style sheet names may be attached to any element by its rules.
        const uint64_t every_vertex = std::max<uint64_t>(total.vertices, 1);
        const uint64_t every_node = std::max<uint64_t>(total.nodes, 1);
        for (const std::string& id : m_styled) {
            auto found = m_resources.find(id);
            if (found == m_resources.end()) continue;
            const Resource& resource = found->second;
            const bool once = counted_once(resource);
            if (once && m_counted.count(id)) continue;
            auto body = resource_body(id, resource, 0);
            if (!body) return tl::unexpected(body.error());
            Expansion part = *body;
            if (resource.kind == Kind::Marker || !once) {
                const uint64_t factor = resource.kind == Kind::Marker ? every_vertex : every_node;
                if (factor > 1 && part.characters == 0) continue;
                part.characters = times(part.characters, factor);
                part.nodes = times(part.nodes, factor);
                if (auto error = over(part)) return tl::unexpected(*error);
            }
            total.characters = add(total.characters, part.characters);
            total.nodes = add(total.nodes, part.nodes);
            total.has_text = total.has_text || part.has_text;
            if (auto error = over(total)) return tl::unexpected(*error);
        }
        return total.has_text;
    }

private:
    enum class Index : uint8_t { First, Last };

    Result expand(const xmlNode* n, bool in_text, bool symbol_allowed, uint64_t depth) {
        if (depth > MAX_DEPTH) return tl::unexpected(Error::of(Error::Kind::TooComplex));
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (!in_text) return Expansion{};
            const uint64_t count = n->content ? code_points(reinterpret_cast<const char*>(n->content)) : 0;
            if (count > MAX_TEXT) return tl::unexpected(Error::of(Error::Kind::TooMuchText));
            return Expansion{count, 0, 0, 0, true};
        }
        if (!is_element(n)) return Expansion{};
        if (++m_visits > MAX_VISITS) return tl::unexpected(Error::of(Error::Kind::TooComplex));
        const std::string_view name = name_of(n);
        if (name == "use") return expand_use(n, in_text, depth);
        if (name == "text") return expand_text(n, depth);
        if (name == "tref") return expand_tref(n, depth);
        for (std::string_view hidden : {"defs", "mask", "desc", "style", "title", "marker", "filter", "script", "pattern",
                                        "clipPath", "metadata", "linearGradient", "radialGradient"})
            if (name == hidden) return Expansion{};
        if (name == "symbol" && !symbol_allowed) return Expansion{};
        Expansion total{0, 1, 0, 0, false};
        const auto length_of = [&](std::string_view attr) -> uint64_t {
            auto v = attribute(n, attr);
            return v ? std::max<uint64_t>(v->size(), 1) : 1;
        };
        if (name == "path") total = {0, 1, 1, length_of("d"), false};
        else if (name == "line") total = {0, 1, 1, 2, false};
        else if (name == "rect" || name == "circle" || name == "ellipse") total = {0, 1, 1, 8, false};
        else if (name == "polygon" || name == "polyline") total = {0, 1, 1, length_of("points"), false};
        for (const xmlNode* c = n->children; c; c = c->next) {
            auto e = expand(c, in_text, false, depth + 1);
            if (!e) return e;
            if (auto error = accumulate(total, *e)) return tl::unexpected(*error);
        }
        return with_references(n, std::move(total), depth);
    }

    // The element's resources added to what its content gave.
    Result with_references(const xmlNode* n, Expansion total, uint64_t depth) {
        auto refs = references(n, total.shapes, total.vertices, depth);
        if (!refs) return refs;
        if (auto error = accumulate(total, *refs)) return tl::unexpected(*error);
        return total;
    }

    Result expand_text(const xmlNode* n, uint64_t depth) {
        Expansion total{0, 1, 0, 0, true};
        for (const xmlNode* c = n->children; c; c = c->next) {
            auto e = expand(c, true, false, depth + 1);
            if (!e) return e;
            if (auto error = accumulate(total, *e)) return tl::unexpected(*error);
        }
        auto refs = references(n, 0, 0, depth);
        if (!refs) return refs;
        if (auto error = accumulate(total, *refs)) return tl::unexpected(*error);
        total.has_text = true;
        return total;
    }

    Result expand_tref(const xmlNode* n, uint64_t depth) {
        auto id = href(n);
        if (!id) return Expansion{};
        uint64_t count = 0;
        if (auto memo = m_tref.find(*id); memo != m_tref.end()) {
            count = memo->second;
        } else if (auto found = m_first.find(*id); found != m_first.end()) {
            // Every text node below the element, whatever element holds it.
            std::vector<const xmlNode*> pending{found->second};
            while (!pending.empty()) {
                const xmlNode* c = pending.back();
                pending.pop_back();
                if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
                    count = add(count, code_points(reinterpret_cast<const char*>(c->content)));
                    if (count > MAX_TEXT) return tl::unexpected(Error::of(Error::Kind::TooMuchText));
                }
                for (const xmlNode* g = c->children; g; g = g->next) pending.push_back(g);
            }
            m_tref[*id] = count;
        }
        auto refs = references(n, 0, 0, depth);
        if (!refs) return refs;
        Expansion total{add(count, refs->characters), add(1, refs->nodes), refs->shapes, refs->vertices,
                        count > 0 || refs->has_text};
        if (auto error = over(total)) return tl::unexpected(*error);
        return total;
    }

    Result expand_use(const xmlNode* n, bool in_text, uint64_t depth) {
        auto id = href(n);
        if (!id) return Expansion{};
        auto target = expand_ref(*id, in_text, depth + 2, Index::First);
        if (!target) return target;
        Expansion total = *target;
        total.nodes = add(total.nodes, 1);
        if (auto error = over(total)) return tl::unexpected(*error);
        // Markers named on the `use` apply to the shapes it draws.
        auto refs = references(n, target->shapes, target->vertices, depth);
        if (!refs) return refs;
        if (auto error = accumulate(total, *refs)) return tl::unexpected(*error);
        return total;
    }

    Result expand_ref(const std::string& id, bool in_text, uint64_t depth, Index index) {
        if (depth > MAX_DEPTH) return tl::unexpected(Error::of(Error::Kind::TooComplex));
        if (on_stack(id)) return Expansion{};
        auto& memo = index == Index::First ? m_use_memo : m_image_memo;
        const auto key = std::make_pair(id, in_text);
        if (auto found = memo.find(key); found != memo.end()) return found->second;
        const auto& table = index == Index::First ? m_first : m_last;
        auto element = table.find(id);
        if (element == table.end()) return Expansion{};
        m_stack.push_back(id);
        auto e = expand(element->second, in_text, true, depth);
        m_stack.pop_back();
        if (!e) return e;
        memo[key] = *e;
        return e;
    }

    Result references(const xmlNode* n, uint64_t shapes, uint64_t vertices, uint64_t depth) {
        Expansion total;
        if (name_of(n) == "feImage") {
            if (auto id = href(n)) {
                auto image = expand_ref(*id, false, depth + 2, Index::Last);
                if (!image) return image;
                total.characters = add(total.characters, image->characters);
                total.nodes = add(total.nodes, image->nodes);
                if (auto error = over(total)) return tl::unexpected(*error);
            }
        }
        const auto charge = [&](std::string_view name, std::string_view value) -> std::optional<Error> {
            auto used = property_use(n, name, value, shapes, vertices, depth);
            if (!used) return used.error();
            total.characters = add(total.characters, used->characters);
            total.nodes = add(total.nodes, used->nodes);
            total.has_text = total.has_text || used->has_text;
            return over(total);
        };
        for (const xmlAttr* a = n->properties; a; a = a->next) {
            if (!a->name) continue;
            const std::string_view name = reinterpret_cast<const char*>(a->name);
            const std::string value = value_of(a);
            if (name != "style") {
                if (auto error = charge(name, value)) return tl::unexpected(*error);
                continue;
            }
            for (const Declaration& d : declarations(value)) {
                if (same_ignoring_case(d.name, "marker")) {
                    for (std::string_view side : {"marker-start", "marker-mid", "marker-end"})
                        if (auto error = charge(side, d.value)) return tl::unexpected(*error);
                } else if (auto error = charge(d.name, d.value)) {
                    return tl::unexpected(*error);
                }
            }
        }
        total.shapes = 0;
        total.vertices = 0;
        return total;
    }

    // The value a property of `inherit` takes from the element's ancestors, if any gives one.
    static std::optional<std::string> inherited(const xmlNode* n, std::string_view name) {
        for (const xmlNode* up = n->parent; is_element(up); up = up->parent) {
            std::optional<std::string> value = attribute(up, name);
            if (!value) {
                if (auto style = attribute(up, "style"))
                    for (Declaration& d : declarations(*style))
                        if (same_ignoring_case(d.name, name)) value = std::move(d.value);
            }
            if (!value) return std::nullopt;
            if (same_ignoring_case(trim(*value), "inherit")) continue;
            return value;
        }
        return std::nullopt;
    }

    Result property_use(const xmlNode* n, std::string_view name, std::string_view value, uint64_t shapes,
                        uint64_t vertices, uint64_t depth) {
        Kind kind;
        if (same_ignoring_case(name, "fill") || same_ignoring_case(name, "stroke")) kind = Kind::Pattern;
        else if (same_ignoring_case(name, "mask")) kind = Kind::Mask;
        else if (same_ignoring_case(name, "filter")) kind = Kind::Filter;
        else if (same_ignoring_case(name, "clip-path")) kind = Kind::ClipPath;
        else if (same_ignoring_case(name, "marker-start") || same_ignoring_case(name, "marker-mid") ||
                 same_ignoring_case(name, "marker-end"))
            kind = Kind::Marker;
        else
            return Expansion{};
        std::string text(trim(value));
        if (same_ignoring_case(text, "inherit")) {
            // An ancestor's markers are charged where they are named, against its own shapes.
            if (kind == Kind::Marker) return Expansion{};
            auto found = inherited(n, name);
            if (!found) return Expansion{};
            text = std::string(trim(*found));
        }
        if (kind != Kind::Filter) {
            auto id = func_iri(text);
            if (!id) return Expansion{};
            return resource_use(*id, kind, name, shapes, vertices, depth);
        }
        Expansion total;
        for (const std::string& id : func_iris(text)) {
            auto used = resource_use(id, kind, name, shapes, vertices, depth);
            if (!used) return used;
            if (auto error = accumulate(total, *used)) return tl::unexpected(*error);
        }
        return total;
    }

    Result resource_use(const std::string& id, Kind kind, std::string_view name, uint64_t shapes, uint64_t vertices,
                        uint64_t depth) {
        auto found = m_resources.find(id);
        if (found == m_resources.end() || found->second.kind != kind) return Expansion{};
        const Resource& resource = found->second;
        if (counted_once(resource) && !m_counted.insert(id).second) return Expansion{};
        auto body = resource_body(id, resource, depth + 4);
        if (!body) return body;
        Expansion out{body->characters, body->nodes, 0, 0, body->has_text};
        if (kind == Kind::Marker) {
            const bool ends = same_ignoring_case(name, "marker-start") || same_ignoring_case(name, "marker-end");
            const uint64_t factor = ends ? shapes : vertices;
            if (factor > 1) {
                if (out.characters == 0) return Expansion{};
                out.characters = times(out.characters, factor);
                out.nodes = times(out.nodes, factor);
                if (auto error = over(out)) return tl::unexpected(*error);
            }
        }
        return out;
    }

    Result resource_body(const std::string& id, const Resource& resource, uint64_t depth) {
        if (auto found = m_bodies.find(id); found != m_bodies.end()) return found->second;
        if (on_stack(id)) return Expansion{};
        if (depth > MAX_DEPTH) return tl::unexpected(Error::of(Error::Kind::TooComplex));
        m_stack.push_back(id);
        Expansion total;
        // A template of the same kind the resource inherits its content from.
        if (auto base = href(resource.element)) {
            auto other = m_resources.find(*base);
            if (other != m_resources.end() && other->second.kind == resource.kind) {
                auto inherited_body = resource_body(*base, other->second, depth + 4);
                if (!inherited_body) return inherited_body;
                if (auto error = accumulate(total, *inherited_body)) return tl::unexpected(*error);
            }
        }
        for (const xmlNode* c = resource.element->children; c; c = c->next) {
            auto e = expand(c, false, true, depth + 1);
            if (!e) return e;
            if (auto error = accumulate(total, *e)) return tl::unexpected(*error);
        }
        auto done = with_references(resource.element, total, depth);
        if (!done) return done;
        m_stack.pop_back();
        m_bodies[id] = *done;
        return done;
    }

    bool on_stack(const std::string& id) const { return std::find(m_stack.begin(), m_stack.end(), id) != m_stack.end(); }

    xmlDoc* m_document;
    std::unordered_map<std::string, const xmlNode*> m_first;
    std::unordered_map<std::string, const xmlNode*> m_last;
    std::unordered_map<std::string, Resource> m_resources;
    std::set<std::string> m_styled;
    std::map<std::pair<std::string, bool>, Expansion> m_use_memo;
    std::map<std::pair<std::string, bool>, Expansion> m_image_memo;
    std::unordered_map<std::string, uint64_t> m_tref;
    std::unordered_map<std::string, Expansion> m_bodies;
    std::set<std::string> m_counted;
    uint64_t m_visits = 0;
    std::vector<std::string> m_stack;
};

}  // namespace

tl::expected<bool, Error> check_text(xmlDoc* document) { return TextScan(document).run(); }

}  // namespace kiv_core::svg
