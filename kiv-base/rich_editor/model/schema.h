#pragma once
// The schema of a rich-text document: node types with their content expressions, mark types with
// their exclusions, declared attributes, and the error type of the whole document model. A schema is
// built once from a `SchemaSpec` and shared immutably; every type, match, node and mark holds it.

#include "kiv-core/element/json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::rich_editor::model {

using Json = kiv_core::element::Json;

class Node;
class Fragment;
class Mark;
class ContentMatch;
struct SchemaInner;

// A value or an error, for the operations of the model that may fail on outside input.
template <class T, class E>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}  // NOLINT: implicit by design
    Result(E error) : m_value(std::move(error)) {}  // NOLINT
    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_value); }
    const T& value() const { return std::get<0>(m_value); }
    E& error() { return std::get<1>(m_value); }
    const E& error() const { return std::get<1>(m_value); }

private:
    std::variant<T, E> m_value;
};

struct SchemaError {
    enum class Kind { Definition, ContentExpression, UnknownType, Attribute, Validity, JsonInput };
    Kind kind = Kind::Definition;
    // The node type name of a content-expression error, else empty.
    std::string node;
    // The message, already formatted (for `UnknownType` the type name).
    std::string message;
    // The display text.
    std::string text() const;
};

template <class T>
using SchemaResult = Result<T, SchemaError>;
using Unit = std::monostate;

// Attributes: names to JSON values, ordered by key (byte-wise ascending).
class Attrs {
public:
    using Entry = std::pair<std::string, Json>;
    Attrs() = default;
    const Json* get(std::string_view key) const;
    void set(std::string key, Json value);
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    const std::vector<Entry>& entries() const { return m_entries; }
    bool operator==(const Attrs& other) const;
    Json to_json() const;

private:
    std::vector<Entry> m_entries;
};

// Every entry of a JSON object (which must be an object) as attributes.
Attrs object_attrs(const Json& object);

enum class AttrType { String, Number, Boolean, Any };
std::string_view attr_type_text(AttrType type);

// The text of a leaf node: a template where "{name}" stands for the node's attribute name ("{{"
// and "}}" write braces), or a function of the node (see to_dom.h).
class TextRender {
public:
    using Function = std::function<std::string(const Node&)>;
    static TextRender from_template(std::string text) { return TextRender(std::move(text)); }
    static TextRender from_function(Function function) {
        return TextRender(std::make_shared<const Function>(std::move(function)));
    }
    bool is_template() const { return m_value.index() == 0; }
    const std::string* template_text() const { return std::get_if<std::string>(&m_value); }
    std::string text(const Node& node) const;
    // The template applied to a set of attributes.
    static std::string fill(std::string_view text, const Attrs& attrs);

private:
    explicit TextRender(std::string text) : m_value(std::move(text)) {}
    explicit TextRender(std::shared_ptr<const Function> function) : m_value(std::move(function)) {}
    std::variant<std::string, std::shared_ptr<const Function>> m_value;
};

class DomOutputSpec;
class DomSource;
// An output spec made in code for the node being written (both types are in to_dom.h), for what
// the JSON form cannot say, such as a tag chosen by an attribute. The HTML writer asks it in place
// of the JSON `to_dom`.
using ToDomFunction = std::function<DomOutputSpec(const DomSource&)>;
// Parse rules made in code (in dom.h), for the checks a rule's JSON form cannot say, such as which
// addresses a link may take. The HTML reader takes them for a spec without a "parseDOM" of its own.
struct ParseRule;
using ParseRules = std::vector<ParseRule>;

// The HTML reading and writing descriptors (parse rules, output specs, attribute placement) are
// kept in their JSON form; the schema stores them whole and never reads them. The text rendering
// is kept as it was given: a template read from JSON, or a function from code; so is a node's
// output spec made in code.
struct AttrSpec {
    Json parse_html;
    Json render_html;
    std::optional<Json> default_value;
    bool keep_on_split = true;
    bool rendered = true;
    std::optional<AttrType> validate;
};
using AttrSpecs = std::vector<std::pair<std::string, AttrSpec>>;

struct NodeSpec {
    AttrSpecs attrs;
    Json parse_dom;
    std::optional<std::string> content;
    std::optional<std::string> marks;
    std::optional<std::string> group;
    std::optional<std::string> leaf_text;
    std::optional<std::string> whitespace;
    std::optional<TextRender> render_text;
    Json to_dom;
    std::shared_ptr<const ToDomFunction> to_dom_function;
    std::shared_ptr<const ParseRules> parse_rules;
    std::map<std::string, Json> extra;
    bool inline_ = false;
    bool atom = false;
    bool selectable = true;
    bool isolating = false;
    bool code = false;
    bool defining = false;
    bool draggable = false;
    bool linebreak_replacement = false;
    std::optional<bool> defining_as_context;
    std::optional<bool> defining_for_content;
};

struct MarkSpec {
    AttrSpecs attrs;
    Json parse_dom;
    std::shared_ptr<const ParseRules> parse_rules;
    std::optional<std::string> excludes;
    std::optional<std::string> group;
    Json to_dom;
    std::map<std::string, Json> extra;
    bool inclusive = true;
    bool spanning = true;
    bool exitable = false;
    bool keep_on_split = true;
    bool code = false;
};

struct SchemaSpec {
    std::vector<std::pair<std::string, NodeSpec>> nodes;
    std::vector<std::pair<std::string, MarkSpec>> marks;
    std::optional<std::string> top_node;
};

// One state of a compiled content expression.
struct MatchState {
    std::vector<std::pair<uint32_t, uint32_t>> edges;  // (node type index, next state)
    bool valid_end = false;
    // For states with many edges: node type index to edge index, so matching stays constant-time.
    std::unordered_map<uint32_t, uint32_t> edge_index;
    // The edge index labelled with a type, or -1.
    int64_t find(uint32_t type) const;
};

struct NodeTypeData {
    std::string name;
    NodeSpec spec;
    std::vector<std::string> groups;
    std::optional<std::vector<uint32_t>> mark_set;
    uint32_t content_match = 0;
    bool inline_content = false;
    bool is_text = false;
    bool is_block = false;
    bool has_required_attrs = false;
};

struct MarkTypeData {
    std::string name;
    MarkSpec spec;
    std::vector<uint32_t> excluded;
};

struct SchemaCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<std::type_index, std::shared_ptr<const void>>> values;
};

struct SchemaInner {
    std::optional<uint32_t> linebreak_replacement;
    std::vector<NodeTypeData> nodes;
    std::vector<MarkTypeData> marks;
    std::vector<MatchState> match_states;
    std::unordered_map<std::string, uint32_t> node_index;
    std::unordered_map<std::string, uint32_t> mark_index;
    uint32_t top_node = 0;
    uint32_t text_type = 0;
    mutable SchemaCache cache;
};

class NodeType;
class MarkType;

class Schema {
public:
    Schema() = default;
    explicit Schema(std::shared_ptr<const SchemaInner> inner) : m_inner(std::move(inner)) {}
    // Builds and validates a schema (the specification's `new`).
    static SchemaResult<Schema> create(SchemaSpec spec);

    const SchemaInner& inner() const { return *m_inner; }
    const std::shared_ptr<const SchemaInner>& handle() const { return m_inner; }
    bool operator==(const Schema& other) const { return m_inner == other.m_inner; }

    std::optional<NodeType> node_type(std::string_view name) const;
    std::optional<MarkType> mark_type(std::string_view name) const;
    SchemaResult<Node> node(std::string_view type, const std::optional<Attrs>& attrs, const Fragment& content,
                            const std::vector<Mark>& marks) const;
    SchemaResult<Mark> mark(std::string_view type, const std::optional<Attrs>& attrs) const;
    Node text(std::string text, const std::vector<Mark>& marks) const;
    SchemaSpec spec() const;
    NodeType top_node_type() const;
    NodeType text_node_type() const;
    std::optional<NodeType> linebreak_replacement_type() const;

    template <class T, class Build>
    std::shared_ptr<const T> cached(const std::string& key, Build build) const {
        std::lock_guard<std::mutex> lock(m_inner->cache.mutex);
        auto found = m_inner->cache.values.find(key);
        if (found != m_inner->cache.values.end() && found->second.first == std::type_index(typeid(T)))
            return std::static_pointer_cast<const T>(found->second.second);
        std::shared_ptr<const T> value = std::make_shared<const T>(build());
        m_inner->cache.values.insert_or_assign(key, std::make_pair(std::type_index(typeid(T)),
                                                                   std::static_pointer_cast<const void>(value)));
        return value;
    }

private:
    std::shared_ptr<const SchemaInner> m_inner;
};

class NodeType {
public:
    NodeType(Schema schema, uint32_t index);
    const Schema& schema() const { return m_schema; }
    uint32_t index() const { return m_index; }
    const NodeTypeData& data() const { return m_schema.inner().nodes[m_index]; }
    bool operator==(const NodeType& o) const { return m_index == o.m_index && m_schema == o.m_schema; }

    const std::string& name() const { return data().name; }
    const NodeSpec& spec() const { return data().spec; }
    bool is_text() const { return data().is_text; }
    bool is_block() const { return data().is_block; }
    bool is_inline() const { return !data().is_block; }
    bool is_leaf() const { return data().content_match == 0; }
    bool is_atom() const { return is_leaf() || data().spec.atom; }
    bool is_textblock() const { return data().is_block && data().inline_content; }
    bool inline_content() const { return data().inline_content; }
    bool has_required_attrs() const { return data().has_required_attrs; }
    std::string_view whitespace() const;

    SchemaResult<Node> create(const std::optional<Attrs>& attrs, const Fragment& content,
                              const std::vector<Mark>& marks) const;
    SchemaResult<Node> create_checked(const std::optional<Attrs>& attrs, const Fragment& content,
                                      const std::vector<Mark>& marks) const;
    std::optional<Node> create_and_fill(const std::optional<Attrs>& attrs, const Fragment& content,
                                        const std::vector<Mark>& marks) const;
    bool valid_content(const Fragment& content) const;
    SchemaResult<Unit> check_content(const Fragment& content) const;
    ContentMatch content_match() const;
    bool allows_marks(const std::vector<Mark>& marks) const;
    bool allows_mark_type(const MarkType& type) const;
    bool compatible_content(const NodeType& other) const;
    SchemaResult<Unit> check_attrs(const Attrs& attrs) const;
    Attrs split_attrs(const Attrs& attrs) const;

private:
    Schema m_schema;
    uint32_t m_index;
};

class MarkType {
public:
    MarkType(Schema schema, uint32_t index);
    const Schema& schema() const { return m_schema; }
    uint32_t index() const { return m_index; }
    uint32_t rank() const { return m_index; }
    const MarkTypeData& data() const { return m_schema.inner().marks[m_index]; }
    bool operator==(const MarkType& o) const { return m_index == o.m_index && m_schema == o.m_schema; }
    const std::string& name() const { return data().name; }
    const MarkSpec& spec() const { return data().spec; }
    bool excludes(const MarkType& other) const;
    SchemaResult<Mark> create(const std::optional<Attrs>& attrs) const;
    std::vector<Mark> remove_from_set(const std::vector<Mark>& set) const;
    std::string text() const { return "MarkType(" + name() + ")"; }

private:
    Schema m_schema;
    uint32_t m_index;
};

SchemaResult<Attrs> compute_attrs(const AttrSpecs& declared, const std::optional<Attrs>& given);
SchemaResult<Unit> check_attrs(const AttrSpecs& declared, const Attrs& attrs, std::string_view kind,
                               std::string_view type_name);
SchemaResult<std::vector<uint32_t>> gather_marks(const std::unordered_map<std::string, uint32_t>& mark_index,
                                                 const std::vector<MarkTypeData>& marks,
                                                 std::string_view expression);

}  // namespace kiv_base::rich_editor::model
