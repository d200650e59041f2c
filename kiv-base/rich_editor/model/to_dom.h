#pragma once
// How node and mark types are written out: output specs (a small tree naming an element, its
// attributes, fixed text, attribute text and the hole where the content goes), read from their JSON
// form or built in code; where an attribute lives in HTML (`AttrRender`); and the text of a leaf
// from a template (`TextRender`). `attr_value_text` is the one rule that turns attribute values into
// text, for written HTML, output specs and templates alike.

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/schema.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::rich_editor::model {

// Output specs read from JSON nest at most this deep; a deeper one is refused.
inline constexpr size_t kDomSpecMaxDepth = 512;

// An attribute value of an element spec: a JSON value, or a reference to an attribute of the node
// or mark being rendered. A null value, and a reference to a null or missing attribute, write no
// attribute.
struct DomAttrValue {
    enum class Kind : uint8_t { Value, Reference };
    Kind kind = Kind::Value;
    Json value;             // for `Value`
    std::string reference;  // for `Reference`: the source attribute name
    static DomAttrValue of(Json value) { return DomAttrValue{Kind::Value, std::move(value), {}}; }
    static DomAttrValue ref(std::string name) { return DomAttrValue{Kind::Reference, Json(), std::move(name)}; }
    bool operator==(const DomAttrValue& other) const;
};

class DomOutputSpec {
public:
    // A callback makes the spec to render from the node or mark being rendered; callbacks may return
    // callbacks, which the writer follows only so deep.
    enum class Kind : uint8_t { Element, Text, AttrText, Hole, Callback };
    using AttrEntry = std::pair<std::string, DomAttrValue>;

    static DomOutputSpec element(std::string tag);
    static DomOutputSpec text(std::string text);
    static DomOutputSpec attr_text(std::string name);
    static DomOutputSpec hole();
    static DomOutputSpec callback(ToDomFunction make);

    // The JSON form: 0 the hole, a string fixed text, {"attr": name} attribute text, an array an
    // element ([tag, attributes?, children...]). Errors read "toDOM: {message}".
    static Result<DomOutputSpec, std::string> from_json(const Json& value);

    // Builder: on an element these append; on any other kind they return the spec unchanged.
    DomOutputSpec child(DomOutputSpec spec) &&;
    DomOutputSpec attr(std::string_view name, Json value) &&;
    DomOutputSpec attr(std::string_view name, std::string_view value) &&;
    DomOutputSpec attr(std::string_view name, const std::string& value) &&;
    DomOutputSpec attr(std::string_view name, const char* value) &&;
    DomOutputSpec attr(std::string_view name, const std::optional<std::string>& value) &&;
    DomOutputSpec attr(std::string_view name, std::optional<int64_t> value) &&;
    DomOutputSpec attr(std::string_view name, std::optional<uint64_t> value) &&;
    DomOutputSpec attr(std::string_view name, bool value) &&;
    DomOutputSpec attr_of(std::string_view name, std::string_view source) &&;

    DomOutputSpec clone() const { return *this; }

    Kind kind() const { return m_kind; }
    // The tag of an element, the text of a text spec, the attribute name of an attribute-text spec.
    const std::string& tag() const { return m_text; }
    const std::string& text_value() const { return m_text; }
    const std::string& attr_name() const { return m_text; }
    const std::vector<AttrEntry>& attrs() const { return m_attrs; }
    const std::vector<DomOutputSpec>& children() const { return m_children; }
    // The spec a callback makes for the source (none for another kind).
    std::optional<DomOutputSpec> call(const DomSource& source) const;
    // Two callbacks are equal when they are one function.
    bool operator==(const DomOutputSpec& other) const;

private:
    DomOutputSpec(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}
    DomOutputSpec with_attr(std::string_view name, DomAttrValue value) &&;

    Kind m_kind = Kind::Hole;
    std::string m_text;
    std::vector<AttrEntry> m_attrs;
    std::vector<DomOutputSpec> m_children;
    std::shared_ptr<const ToDomFunction> m_callback;
};

// What a code-built toDOM function receives: the node or the mark being rendered.
class DomSource {
public:
    explicit DomSource(Node node) : m_value(std::move(node)) {}
    explicit DomSource(Mark mark) : m_value(std::move(mark)) {}
    bool is_node() const { return m_value.index() == 0; }
    const Node* node() const { return std::get_if<Node>(&m_value); }
    const Mark* mark() const { return std::get_if<Mark>(&m_value); }
    const Attrs& attrs() const;
    // The value of one attribute, or null when it is missing.
    const Json* attr(std::string_view name) const { return attrs().get(name); }

private:
    std::variant<Node, Mark> m_value;
};

// Where an attribute lives in HTML: an inline style property, an HTML attribute, or nowhere.
struct AttrRender {
    enum class Kind : uint8_t { Style, Attribute, Off };
    Kind kind = Kind::Attribute;
    std::string name;  // the property or attribute name; empty for `Off`
    static AttrRender style(std::string property) { return AttrRender{Kind::Style, std::move(property)}; }
    static AttrRender attribute(std::string name) { return AttrRender{Kind::Attribute, std::move(name)}; }
    static AttrRender off() { return AttrRender{Kind::Off, {}}; }
    bool operator==(const AttrRender& other) const { return kind == other.kind && name == other.name; }
};

// A string names an attribute; {"attribute": name} or {"style": property}. `key` (parseHTML or
// renderHTML) names the entry in the messages. `false` is the caller's affair (it switches off).
SchemaResult<AttrRender> parse_attr_place(std::string_view key, const Json& value);

// The text of an attribute value: none for null, a string as it is, anything else compact JSON.
std::optional<std::string> attr_value_text(const Json& value);

// `TextRender` (the text of a leaf node) is declared with the node specs, in schema.h.

}  // namespace kiv_base::rich_editor::model
