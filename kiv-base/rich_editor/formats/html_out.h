#pragma once
// The HTML writer: document content into HTML text. Each node's and mark's output spec is rendered
// into a small tree of output nodes, a node's content goes into its spec's hole, neighbouring nodes
// that share spanning marks share the marks' wrapper elements. The text is written as the content is
// walked (a rendered tree up to its hole, then the content, then the rest), with the writer's own
// escaping. Tags and attribute names that are not valid HTML names are replaced or
// left out, so nothing a document holds can open an element of its own.

#include "kiv-base/rich_editor/formats/format.h"
#include "kiv-base/rich_editor/model/to_dom.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::rich_editor::formats::html_out {

struct Out;

struct OutEl {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Out> children;

    // Replaces the value of the pair named exactly `name`, else appends the pair.
    void put(std::string_view name, std::string value);
    // `put`, except that "class" merges tokens and "style" merges declarations.
    void set_attr(std::string_view name, std::string_view value);
    // Sets one declaration of the style attribute (property matched ignoring ASCII case).
    void add_style(std::string_view property, std::string_view value);
    const std::string* attr(std::string_view name) const;
};

// An output node: an element or an unescaped text.
struct Out {
    std::variant<OutEl, std::string> value;
    bool is_text() const { return value.index() == 1; }
    OutEl* element() { return std::get_if<OutEl>(&value); }
    const OutEl* element() const { return std::get_if<OutEl>(&value); }
};

using HolePath = std::vector<size_t>;

struct Rendered {
    std::optional<Out> out;
    std::optional<HolePath> hole;
};

inline constexpr std::array<std::string_view, 14> VOID_ELEMENTS = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};

// Not empty, an ASCII letter first, then ASCII letters, digits, "-", ".", ":" and "_".
bool valid_name(std::string_view name);

// Renders an output spec for a node or mark.
Rendered render(const model::DomOutputSpec& spec, const model::DomSource& source, size_t depth);

// Appends the escaped text (attribute mode also escapes the double quote).
void escape(std::string& out, std::string_view text, bool attribute);

// Appends the HTML text of an output node.
void write(std::string& out, const Out& node);

class DomSerializer {
public:
    static std::string serialize_fragment(const Fragment& fragment);
    // The node inside the wrappers of its marks.
    static std::string serialize_node(const Node& node);
};

}  // namespace kiv_base::rich_editor::formats::html_out
