#include "kiv-base/rich_editor/model/schema.h"

#include "kiv-base/rich_editor/model/child_chunk.h"
#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/model/node.h"
#include "kiv-core/fatal.h"
#include "kiv-core/text/white_space.h"

#include <algorithm>

namespace kiv_base::rich_editor::model {

namespace {

SchemaError schema_definition_error(std::string message) {
    return SchemaError{SchemaError::Kind::Definition, {}, std::move(message)};
}
SchemaError schema_attribute_error(std::string message) {
    return SchemaError{SchemaError::Kind::Attribute, {}, std::move(message)};
}

std::vector<std::string> schema_words(const std::optional<std::string>& text) {
    std::vector<std::string> out;
    if (!text) return out;
    for (std::string_view w : kiv_core::text::split_white_space(*text)) out.emplace_back(w);
    return out;
}

bool schema_is_blank(const std::string& text) { return kiv_core::text::trim(text).empty(); }

}  // namespace

std::string SchemaError::text() const {
    switch (kind) {
        case Kind::ContentExpression:
            return message + " (in content expression of " + node + ")";
        case Kind::UnknownType:
            return "Unknown node or mark type " + message;
        default:
            return message;
    }
}

// --- Attrs ---

const Json* Attrs::get(std::string_view key) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& e, std::string_view k) { return std::string_view(e.first) < k; });
    if (it == m_entries.end() || it->first != key) return nullptr;
    return &it->second;
}

void Attrs::set(std::string key, Json value) {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& e, const std::string& k) { return e.first < k; });
    if (it != m_entries.end() && it->first == key) {
        it->second = std::move(value);
        return;
    }
    m_entries.emplace(it, std::move(key), std::move(value));
}

bool Attrs::operator==(const Attrs& other) const {
    if (m_entries.size() != other.m_entries.size()) return false;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first != other.m_entries[i].first) return false;
        if (!kiv_core::element::json_equal(m_entries[i].second, other.m_entries[i].second)) return false;
    }
    return true;
}

Json Attrs::to_json() const {
    Json out = Json::object();
    for (const auto& [k, v] : m_entries) out[k] = v;
    return out;
}

Attrs object_attrs(const Json& object) {
    Attrs out;
    if (!object.is_object()) return out;
    for (auto it = object.begin(); it != object.end(); ++it) out.set(it.key(), it.value());
    return out;
}

std::string_view attr_type_text(AttrType type) {
    switch (type) {
        case AttrType::String: return "String";
        case AttrType::Number: return "Number";
        case AttrType::Boolean: return "Boolean";
        case AttrType::Any: return "Any";
    }
    return "Any";
}

SchemaResult<Attrs> compute_attrs(const AttrSpecs& declared, const std::optional<Attrs>& given) {
    Attrs out;
    for (const auto& [name, spec] : declared) {
        const Json* value = given ? given->get(name) : nullptr;
        if (value) {
            out.set(name, *value);
        } else if (spec.default_value) {
            out.set(name, *spec.default_value);
        } else {
            return schema_attribute_error("No value supplied for attribute " + name);
        }
    }
    return out;
}

SchemaResult<Unit> check_attrs(const AttrSpecs& declared, const Attrs& attrs, std::string_view kind,
                               std::string_view type_name) {
    auto unsupported = [&](const std::string& key) {
        return schema_attribute_error("Unsupported attribute " + key + " for " + std::string(kind) + " of type " +
                                      std::string(type_name));
    };
    for (const auto& [key, value] : attrs.entries()) {
        bool known = std::any_of(declared.begin(), declared.end(), [&](const auto& d) { return d.first == key; });
        if (!known) return unsupported(key);
    }
    for (const auto& [name, spec] : declared) {
        const Json* value = attrs.get(name);
        if (!value)
            return schema_attribute_error("No value supplied for attribute " + name + " of " + std::string(kind) + " " +
                                          std::string(type_name));
        if (!spec.validate) continue;
        if (value->is_null() && spec.default_value && spec.default_value->is_null()) continue;
        bool fits = true;
        switch (*spec.validate) {
            case AttrType::Any: break;
            case AttrType::String: fits = value->is_string(); break;
            case AttrType::Number: fits = value->is_number(); break;
            case AttrType::Boolean: fits = value->is_boolean(); break;
        }
        if (!fits)
            return schema_attribute_error("Invalid value for attribute " + name + " of " + std::string(kind) + " " +
                                          std::string(type_name) + ": expected " +
                                          std::string(attr_type_text(*spec.validate)) + ", got " +
                                          kiv_core::element::json_text(*value));
    }
    return Unit{};
}

SchemaResult<std::vector<uint32_t>> gather_marks(const std::unordered_map<std::string, uint32_t>& mark_index,
                                                 const std::vector<MarkTypeData>& marks,
                                                 std::string_view expression) {
    std::vector<uint32_t> out;
    for (std::string_view word : kiv_core::text::split_white_space(expression)) {
        std::string w(word);
        auto found = mark_index.find(w);
        if (found != mark_index.end()) {
            out.push_back(found->second);
            continue;
        }
        if (marks.empty()) return schema_definition_error("Unknown mark type: '" + w + "'");
        bool any = false;
        for (uint32_t i = 0; i < marks.size(); ++i) {
            bool hit = w == "_";
            if (!hit) {
                // The words point into the group's text, which must outlive them.
                const std::string group = marks[i].spec.group.value_or("");
                for (std::string_view g : kiv_core::text::split_white_space(group))
                    if (g == word) hit = true;
            }
            if (hit) {
                out.push_back(i);
                any = true;
            }
        }
        if (!any) return schema_definition_error("Unknown mark type: '" + w + "'");
    }
    return out;
}

// --- Schema ---

SchemaResult<Schema> Schema::create(SchemaSpec spec) {
    auto inner = std::make_shared<SchemaInner>();
    for (uint32_t i = 0; i < spec.nodes.size(); ++i) {
        auto& [name, node_spec] = spec.nodes[i];
        if (!inner->node_index.emplace(name, i).second)
            return schema_definition_error("Node type " + name + " is defined twice");
        NodeTypeData data;
        data.name = name;
        data.groups = schema_words(node_spec.group);
        data.is_text = name == "text";
        data.is_block = !(node_spec.inline_ || data.is_text);
        data.has_required_attrs = std::any_of(node_spec.attrs.begin(), node_spec.attrs.end(),
                                              [](const auto& a) { return !a.second.default_value; });
        data.spec = std::move(node_spec);
        inner->nodes.push_back(std::move(data));
    }
    for (uint32_t i = 0; i < spec.marks.size(); ++i) {
        auto& [name, mark_spec] = spec.marks[i];
        if (!inner->node_index.empty() && inner->node_index.count(name))
            return schema_definition_error(name + " can not be both a node and a mark");
        if (!inner->mark_index.emplace(name, i).second)
            return schema_definition_error("Mark type " + name + " is defined twice");
        MarkTypeData data;
        data.name = name;
        data.spec = std::move(mark_spec);
        inner->marks.push_back(std::move(data));
    }
    std::string top = spec.top_node.value_or("doc");
    auto top_found = inner->node_index.find(top);
    if (top_found == inner->node_index.end())
        return schema_definition_error("Schema is missing its top node type ('" + top + "')");
    inner->top_node = top_found->second;
    auto text_found = inner->node_index.find("text");
    if (text_found == inner->node_index.end()) return schema_definition_error("Every schema needs a 'text' type");
    inner->text_type = text_found->second;
    if (!inner->nodes[inner->text_type].spec.attrs.empty())
        return schema_definition_error("The text node type should not have attributes");
    for (uint32_t i = 0; i < inner->nodes.size(); ++i) {
        const NodeTypeData& t = inner->nodes[i];
        if (!t.spec.linebreak_replacement) continue;
        if (inner->linebreak_replacement) return schema_definition_error("Multiple linebreak nodes defined");
        if (t.is_block || (t.spec.content && !schema_is_blank(*t.spec.content)))
            return schema_definition_error("Linebreak replacement nodes must be inline leaf nodes");
        inner->linebreak_replacement = i;
    }
    MatchState empty;
    empty.valid_end = true;
    inner->match_states.push_back(std::move(empty));
    std::unordered_map<std::string, uint32_t> compiled;
    for (uint32_t i = 0; i < inner->nodes.size(); ++i) {
        std::string expression = inner->nodes[i].spec.content.value_or("");
        auto found = compiled.find(expression);
        if (found != compiled.end()) {
            inner->nodes[i].content_match = found->second;
            continue;
        }
        auto result = compile(expression, inner->nodes, inner->node_index, inner->match_states);
        if (auto* message = std::get_if<std::string>(&result))
            return SchemaError{SchemaError::Kind::ContentExpression, inner->nodes[i].name, *message};
        uint32_t start = std::get<uint32_t>(result);
        compiled.emplace(std::move(expression), start);
        inner->nodes[i].content_match = start;
    }
    for (NodeTypeData& t : inner->nodes) {
        const MatchState& start = inner->match_states[t.content_match];
        t.inline_content = !start.edges.empty() && !inner->nodes[start.edges[0].first].is_block;
    }
    for (NodeTypeData& t : inner->nodes) {
        const auto& marks = t.spec.marks;
        if (!marks) {
            if (!t.inline_content) t.mark_set = std::vector<uint32_t>{};
        } else if (marks->empty()) {
            t.mark_set = std::vector<uint32_t>{};
        } else if (*marks != "_") {
            auto gathered = gather_marks(inner->mark_index, inner->marks, *marks);
            if (!gathered) return gathered.error();
            t.mark_set = std::move(gathered.value());
        }
    }
    for (uint32_t i = 0; i < inner->marks.size(); ++i) {
        const auto& excludes = inner->marks[i].spec.excludes;
        if (!excludes) {
            inner->marks[i].excluded = {i};
        } else if (!excludes->empty()) {
            auto gathered = gather_marks(inner->mark_index, inner->marks, *excludes);
            if (!gathered) return gathered.error();
            inner->marks[i].excluded = std::move(gathered.value());
        }
    }
    return Schema(std::move(inner));
}

std::optional<NodeType> Schema::node_type(std::string_view name) const {
    auto found = m_inner->node_index.find(std::string(name));
    if (found == m_inner->node_index.end()) return std::nullopt;
    return NodeType(*this, found->second);
}

std::optional<MarkType> Schema::mark_type(std::string_view name) const {
    auto found = m_inner->mark_index.find(std::string(name));
    if (found == m_inner->mark_index.end()) return std::nullopt;
    return MarkType(*this, found->second);
}

SchemaResult<Node> Schema::node(std::string_view type, const std::optional<Attrs>& attrs, const Fragment& content,
                                const std::vector<Mark>& marks) const {
    auto found = node_type(type);
    if (!found) return SchemaError{SchemaError::Kind::UnknownType, {}, std::string(type)};
    auto made = found->create(attrs, content, marks);
    if (!made) return made;
    auto checked = found->check_attrs(made.value().attrs());
    if (!checked) return checked.error();
    return made;
}

SchemaResult<Mark> Schema::mark(std::string_view type, const std::optional<Attrs>& attrs) const {
    auto found = mark_type(type);
    if (!found) return SchemaError{SchemaError::Kind::UnknownType, {}, std::string(type)};
    auto made = found->create(attrs);
    if (!made) return made;
    auto checked = check_attrs(found->spec().attrs, made.value().attrs(), "mark", found->name());
    if (!checked) return checked.error();
    return made;
}

Node Schema::text(std::string text, const std::vector<Mark>& marks) const {
    return Node::new_text(text_node_type(), std::move(text), Mark::set_from(marks));
}

SchemaSpec Schema::spec() const {
    SchemaSpec out;
    for (const NodeTypeData& t : m_inner->nodes) out.nodes.emplace_back(t.name, t.spec);
    for (const MarkTypeData& m : m_inner->marks) out.marks.emplace_back(m.name, m.spec);
    out.top_node = m_inner->nodes[m_inner->top_node].name;
    return out;
}

NodeType Schema::top_node_type() const { return NodeType(*this, m_inner->top_node); }
NodeType Schema::text_node_type() const { return NodeType(*this, m_inner->text_type); }
std::optional<NodeType> Schema::linebreak_replacement_type() const {
    if (!m_inner->linebreak_replacement) return std::nullopt;
    return NodeType(*this, *m_inner->linebreak_replacement);
}

// --- NodeType ---

NodeType::NodeType(Schema schema, uint32_t index) : m_schema(std::move(schema)), m_index(index) {
    if (!m_schema.handle() || index >= m_schema.inner().nodes.size())
        kiv_core::fatal("A node type index lies outside its schema's table.");
}

std::string_view NodeType::whitespace() const {
    const NodeSpec& s = spec();
    if (s.whitespace) return *s.whitespace;
    return s.code ? "pre" : "normal";
}

SchemaResult<Node> NodeType::create(const std::optional<Attrs>& attrs, const Fragment& content,
                                    const std::vector<Mark>& marks) const {
    if (is_text()) return schema_definition_error("NodeType::create can't construct text nodes");
    auto computed = compute_attrs(spec().attrs, attrs);
    if (!computed) return computed.error();
    return Node::make(*this, std::move(computed.value()), content, Mark::set_from(marks));
}

SchemaResult<Node> NodeType::create_checked(const std::optional<Attrs>& attrs, const Fragment& content,
                                            const std::vector<Mark>& marks) const {
    auto valid = check_content(content);
    if (!valid) return valid.error();
    auto made = create(attrs, content, marks);
    if (!made) return made;
    auto checked = check_attrs(made.value().attrs());
    if (!checked) return checked.error();
    return made;
}

namespace {
// The types being filled on this thread: filling one of them again (a type whose required content
// needs itself) gives none instead of recursing without end.
thread_local std::vector<std::pair<const SchemaInner*, uint32_t>> schema_types_being_filled;
}  // namespace

std::optional<Node> NodeType::create_and_fill(const std::optional<Attrs>& attrs, const Fragment& content,
                                              const std::vector<Mark>& marks) const {
    if (is_text()) return std::nullopt;
    auto key = std::make_pair(&m_schema.inner(), m_index);
    auto& filling = schema_types_being_filled;
    if (std::find(filling.begin(), filling.end(), key) != filling.end()) return std::nullopt;
    auto computed = compute_attrs(spec().attrs, attrs);
    if (!computed) return std::nullopt;
    filling.push_back(key);
    struct FillGuard {
        std::vector<std::pair<const SchemaInner*, uint32_t>>& list;
        ~FillGuard() { list.pop_back(); }
    } guard{filling};
    Fragment filled = content;
    ContentMatch start = content_match();
    if (filled.size() != 0) {
        auto before = start.fill_before(filled, false, 0);
        if (!before) return std::nullopt;
        filled = before->append(filled);
    }
    auto matched = start.match_fragment(filled, 0, filled.child_count());
    if (!matched) return std::nullopt;
    auto after = matched->fill_before(Fragment(), true, 0);
    if (!after) return std::nullopt;
    filled = filled.append(*after);
    return Node::make(*this, std::move(computed.value()), filled, Mark::set_from(marks));
}

bool NodeType::valid_content(const Fragment& content) const {
    const SchemaInner& schema = m_schema.inner();
    auto state = child_chunks_match(content, schema, data().content_match, 0, content.child_count());
    if (!state || !schema.match_states[*state].valid_end) return false;
    // Marks are looked at only where some child carries them and the type limits them.
    if (!data().mark_set || !child_chunks_marked(content)) return true;
    bool marks_ok = true;
    content.for_each([&](const Node& child, size_t, size_t) {
        if (marks_ok && !child.marks().empty() && !allows_marks(child.marks())) marks_ok = false;
    });
    return marks_ok;
}

SchemaResult<Unit> NodeType::check_content(const Fragment& content) const {
    if (valid_content(content)) return Unit{};
    std::string children = content.text();
    children = children.substr(1, children.size() - 2);
    return SchemaError{SchemaError::Kind::Validity, {}, "Invalid content for node " + name() + ": <" + children + ">"};
}

ContentMatch NodeType::content_match() const { return ContentMatch(m_schema, data().content_match); }

bool NodeType::allows_marks(const std::vector<Mark>& marks) const {
    if (marks.empty() || !data().mark_set) return true;
    const auto& set = *data().mark_set;
    for (const Mark& m : marks)
        if (!(m.type().schema() == m_schema) || std::find(set.begin(), set.end(), m.type().index()) == set.end())
            return false;
    return true;
}

bool NodeType::allows_mark_type(const MarkType& type) const {
    if (!data().mark_set) return true;
    const auto& set = *data().mark_set;
    return type.schema() == m_schema && std::find(set.begin(), set.end(), type.index()) != set.end();
}

bool NodeType::compatible_content(const NodeType& other) const {
    if (*this == other) return true;
    if (!(m_schema == other.m_schema)) return false;
    return content_match().compatible(other.content_match());
}

SchemaResult<Unit> NodeType::check_attrs(const Attrs& attrs) const {
    return model::check_attrs(spec().attrs, attrs, "node", name());
}

Attrs NodeType::split_attrs(const Attrs& attrs) const {
    Attrs kept;
    for (const auto& [name, spec] : spec().attrs) {
        if (!spec.keep_on_split) continue;
        if (const Json* v = attrs.get(name)) kept.set(name, *v);
    }
    auto computed = compute_attrs(spec().attrs, kept);
    if (!computed) return attrs;
    return std::move(computed.value());
}

// --- MarkType ---

MarkType::MarkType(Schema schema, uint32_t index) : m_schema(std::move(schema)), m_index(index) {
    if (!m_schema.handle() || index >= m_schema.inner().marks.size())
        kiv_core::fatal("A mark type index lies outside its schema's table.");
}

bool MarkType::excludes(const MarkType& other) const {
    if (!(m_schema == other.m_schema)) return false;
    const auto& ex = data().excluded;
    return std::find(ex.begin(), ex.end(), other.m_index) != ex.end();
}

SchemaResult<Mark> MarkType::create(const std::optional<Attrs>& attrs) const {
    auto computed = compute_attrs(spec().attrs, attrs);
    if (!computed) return computed.error();
    return Mark(*this, std::move(computed.value()));
}

std::vector<Mark> MarkType::remove_from_set(const std::vector<Mark>& set) const {
    std::vector<Mark> out;
    for (const Mark& m : set)
        if (!(m.type() == *this)) out.push_back(m);
    return out;
}

}  // namespace kiv_base::rich_editor::model
