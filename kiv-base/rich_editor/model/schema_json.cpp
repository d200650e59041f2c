#include "kiv-base/rich_editor/model/schema_json.h"

#include <array>
#include <limits>
#include <string_view>

namespace kiv_base::rich_editor::model {

namespace {

// Schema JSON is read at most this many levels deep; deeper input is refused before any reading.
constexpr size_t kSchemaJsonMaxDepth = 512;

SchemaError schema_json_error(std::string message) {
    return SchemaError{SchemaError::Kind::JsonInput, {}, std::move(message)};
}

// The value of a key, or null when the key is missing, the value is null, or `object` is no object.
const Json* schema_json_get(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// Whether the value nests deeper than the bound (walked without recursion).
bool schema_json_too_deep(const Json& root) {
    std::vector<std::pair<const Json*, size_t>> stack{{&root, 1}};
    while (!stack.empty()) {
        auto [value, depth] = stack.back();
        stack.pop_back();
        if (!value->is_structured()) continue;
        if (depth > kSchemaJsonMaxDepth) return true;
        for (const Json& child : *value)
            if (child.is_structured()) stack.emplace_back(&child, depth + 1);
    }
    return false;
}

SchemaResult<std::optional<std::string>> schema_json_string(const Json& object, std::string_view key) {
    const Json* value = schema_json_get(object, key);
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return schema_json_error(std::string(key) + " must be a string");
    return std::optional<std::string>(value->get<std::string>());
}

SchemaResult<std::optional<bool>> schema_json_flag(const Json& object, std::string_view key) {
    const Json* value = schema_json_get(object, key);
    if (!value) return std::optional<bool>();
    if (!value->is_boolean()) return schema_json_error(std::string(key) + " must be a boolean");
    return std::optional<bool>(value->get<bool>());
}

#define SCHEMA_JSON_TRY(target, expression)            \
    do {                                               \
        auto schema_json_got = (expression);           \
        if (!schema_json_got) return schema_json_got.error(); \
        target = std::move(schema_json_got.value());   \
    } while (false)

#define SCHEMA_JSON_FLAG(target, object, key, fallback)              \
    do {                                                             \
        auto schema_json_got = schema_json_flag(object, key);        \
        if (!schema_json_got) return schema_json_got.error();        \
        target = schema_json_got.value().value_or(fallback);         \
    } while (false)

template <size_t N>
std::map<std::string, Json> schema_json_extra(const Json& spec, const std::array<std::string_view, N>& known) {
    std::map<std::string, Json> extra;
    if (!spec.is_object()) return extra;
    for (const auto& [key, value] : spec.items()) {
        bool is_known = false;
        for (std::string_view k : known) is_known = is_known || k == key;
        if (!is_known) extra.insert_or_assign(key, value);
    }
    return extra;
}

constexpr std::array<std::string_view, 19> kNodeSpecKeys = {
    "content",  "marks",         "group",         "inline",        "atom",
    "selectable", "isolating",   "code",          "defining",      "attrs",
    "leafText", "whitespace",    "definingAsContext", "definingForContent", "draggable",
    "linebreakReplacement", "parseDOM", "toDOM",   "renderText"};
constexpr std::array<std::string_view, 9> kMarkSpecKeys = {"attrs",    "inclusive", "excludes", "group",      "spanning",
                                                           "parseDOM", "toDOM",     "exitable", "keepOnSplit"};

// "toDOM": checked by reading it; kept as its JSON (null when unset).
SchemaResult<Json> schema_json_to_dom(const Json& spec) {
    const Json* value = schema_json_get(spec, "toDOM");
    if (!value) return Json();
    auto read = DomOutputSpec::from_json(*value);
    if (!read) return schema_json_error(read.error());
    return *value;
}

// "parseDOM": checked by reading it; kept as its JSON (null when unset).
SchemaResult<Json> schema_json_parse_dom(const Json& spec) {
    auto rules = schema_spec::parse_dom_from_json(spec);
    if (!rules) return rules.error();
    const Json* value = schema_json_get(spec, "parseDOM");
    return value ? *value : Json();
}

SchemaResult<AttrSpecs> schema_json_attrs(const Json& spec) {
    auto list = schema_spec::entries(schema_json_get(spec, "attrs"));
    if (!list) return list.error();
    return schema::attrs_from_json(list.value());
}

SchemaResult<NodeSpec> schema_json_node(const Json& spec) {
    NodeSpec out;
    SCHEMA_JSON_TRY(out.content, schema_json_string(spec, "content"));
    SCHEMA_JSON_TRY(out.marks, schema_json_string(spec, "marks"));
    SCHEMA_JSON_TRY(out.group, schema_json_string(spec, "group"));
    SCHEMA_JSON_FLAG(out.inline_, spec, "inline", false);
    SCHEMA_JSON_FLAG(out.atom, spec, "atom", false);
    SCHEMA_JSON_FLAG(out.selectable, spec, "selectable", true);
    SCHEMA_JSON_FLAG(out.isolating, spec, "isolating", false);
    SCHEMA_JSON_FLAG(out.code, spec, "code", false);
    SCHEMA_JSON_FLAG(out.defining, spec, "defining", false);
    SCHEMA_JSON_TRY(out.attrs, schema_json_attrs(spec));
    SCHEMA_JSON_TRY(out.leaf_text, schema_json_string(spec, "leafText"));
    SCHEMA_JSON_TRY(out.whitespace, schema_json_string(spec, "whitespace"));
    SCHEMA_JSON_TRY(out.defining_as_context, schema_json_flag(spec, "definingAsContext"));
    SCHEMA_JSON_TRY(out.defining_for_content, schema_json_flag(spec, "definingForContent"));
    SCHEMA_JSON_FLAG(out.draggable, spec, "draggable", false);
    SCHEMA_JSON_FLAG(out.linebreak_replacement, spec, "linebreakReplacement", false);
    SCHEMA_JSON_TRY(out.parse_dom, schema_json_parse_dom(spec));
    SCHEMA_JSON_TRY(out.to_dom, schema_json_to_dom(spec));
    std::optional<std::string> render_text;
    SCHEMA_JSON_TRY(render_text, schema_json_string(spec, "renderText"));
    if (render_text) out.render_text = TextRender::from_template(std::move(*render_text));
    out.extra = schema_json_extra(spec, kNodeSpecKeys);
    return out;
}

SchemaResult<MarkSpec> schema_json_mark(const Json& spec) {
    MarkSpec out;
    SCHEMA_JSON_TRY(out.attrs, schema_json_attrs(spec));
    SCHEMA_JSON_FLAG(out.inclusive, spec, "inclusive", true);
    SCHEMA_JSON_TRY(out.excludes, schema_json_string(spec, "excludes"));
    SCHEMA_JSON_TRY(out.group, schema_json_string(spec, "group"));
    SCHEMA_JSON_FLAG(out.spanning, spec, "spanning", true);
    SCHEMA_JSON_TRY(out.parse_dom, schema_json_parse_dom(spec));
    SCHEMA_JSON_TRY(out.to_dom, schema_json_to_dom(spec));
    SCHEMA_JSON_FLAG(out.exitable, spec, "exitable", false);
    SCHEMA_JSON_FLAG(out.keep_on_split, spec, "keepOnSplit", true);
    SCHEMA_JSON_FLAG(out.code, spec, "code", false);
    out.extra = schema_json_extra(spec, kMarkSpecKeys);
    return out;
}

SchemaResult<ParseRule> schema_json_rule(const Json& rule) {
    if (!rule.is_object()) return schema_json_error("parseDOM rules must be objects");
    ParseRule out;
    if (const Json* priority = schema_json_get(rule, "priority")) {
        bool fits = false;
        if (priority->is_number_unsigned()) {
            fits = priority->get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max());
        } else if (priority->is_number_integer()) {
            int64_t v = priority->get<int64_t>();
            fits = v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
        }
        if (!fits) return schema_json_error("priority must be an integer");
        out.priority = int32_t(priority->get<int64_t>());
    }
    if (const Json* attrs = schema_json_get(rule, "attrs")) {
        if (!attrs->is_object()) return schema_json_error("attrs must be an object");
        out.attrs = object_attrs(*attrs);
    }
    if (const Json* get_attrs = schema_json_get(rule, "getAttrs")) {
        if (!get_attrs->is_object()) return schema_json_error("getAttrs must be an object");
        std::map<std::string, std::string> names;
        for (const auto& [key, value] : get_attrs->items()) {
            if (!value.is_string()) return schema_json_error("getAttrs values must be attribute names");
            names.insert_or_assign(key, value.get<std::string>());
        }
        out.get_attrs_from = std::move(names);
    }
    if (const Json* preserve = schema_json_get(rule, "preserveWhitespace")) {
        if (preserve->is_boolean())
            out.preserve_whitespace = preserve->get<bool>() ? PreserveWhitespace::True : PreserveWhitespace::False;
        else if (preserve->is_string() && preserve->get_ref<const std::string&>() == "full")
            out.preserve_whitespace = PreserveWhitespace::Full;
        else
            return schema_json_error("preserveWhitespace must be a boolean or \"full\"");
    }
    SCHEMA_JSON_TRY(out.tag, schema_json_string(rule, "tag"));
    SCHEMA_JSON_TRY(out.style, schema_json_string(rule, "style"));
    SCHEMA_JSON_TRY(out.consuming, schema_json_flag(rule, "consuming"));
    SCHEMA_JSON_TRY(out.context, schema_json_string(rule, "context"));
    SCHEMA_JSON_TRY(out.node, schema_json_string(rule, "node"));
    SCHEMA_JSON_TRY(out.mark, schema_json_string(rule, "mark"));
    SCHEMA_JSON_FLAG(out.ignore, rule, "ignore", false);
    SCHEMA_JSON_FLAG(out.skip, rule, "skip", false);
    SCHEMA_JSON_FLAG(out.close_parent, rule, "closeParent", false);
    SCHEMA_JSON_TRY(out.content_element, schema_json_string(rule, "contentElement"));
    return out;
}

}  // namespace

namespace schema_spec {

SchemaResult<std::vector<std::pair<std::string, Json>>> entries(const Json* value) {
    std::vector<std::pair<std::string, Json>> out;
    if (!value || value->is_null()) return out;
    if (value->is_object()) {
        out.reserve(value->size());
        for (const auto& [key, spec] : value->items()) out.emplace_back(key, spec);
        return out;
    }
    if (!value->is_array()) return schema_json_error("Expected an object or an array of [name, spec] pairs");
    out.reserve(value->size());
    for (const Json& pair : *value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string())
            return schema_json_error("Expected [name, spec] pairs");
        out.emplace_back(pair[0].get<std::string>(), pair[1]);
    }
    return out;
}

SchemaResult<std::vector<ParseRule>> parse_rules_from_json(const Json& rules) {
    std::vector<ParseRule> out;
    if (rules.is_null()) return out;
    if (!rules.is_array()) return schema_json_error("parseDOM must be an array");
    out.reserve(rules.size());
    for (const Json& rule : rules) {
        auto read = schema_json_rule(rule);
        if (!read) return read.error();
        out.push_back(std::move(read.value()));
    }
    return out;
}

SchemaResult<std::vector<ParseRule>> parse_dom_from_json(const Json& spec) {
    const Json* rules = schema_json_get(spec, "parseDOM");
    if (!rules) return std::vector<ParseRule>();
    return parse_rules_from_json(*rules);
}

SchemaResult<SchemaSpec> parse_json(const Json& value) {
    if (schema_json_too_deep(value))
        return schema_json_error("Schema JSON nested deeper than " + std::to_string(kSchemaJsonMaxDepth) + " levels");
    SchemaSpec out;
    SCHEMA_JSON_TRY(out.top_node, schema_json_string(value, "topNode"));
    auto nodes = entries(schema_json_get(value, "nodes"));
    if (!nodes) return nodes.error();
    for (auto& [name, spec] : nodes.value()) {
        auto node = schema_json_node(spec);
        if (!node) return node.error();
        out.nodes.emplace_back(name, std::move(node.value()));
    }
    auto marks = entries(schema_json_get(value, "marks"));
    if (!marks) return marks.error();
    for (auto& [name, spec] : marks.value()) {
        auto mark = schema_json_mark(spec);
        if (!mark) return mark.error();
        out.marks.emplace_back(name, std::move(mark.value()));
    }
    return out;
}

}  // namespace schema_spec

namespace schema {

SchemaResult<AttrSpecs> attrs_from_json(const std::vector<std::pair<std::string, Json>>& entries) {
    AttrSpecs out;
    out.reserve(entries.size());
    for (const auto& [name, spec] : entries) {
        AttrSpec attr;
        if (const Json* validate = schema_json_get(spec, "validate")) {
            if (!validate->is_string()) return schema_json_error("validate must be a string");
            const std::string& kind = validate->get_ref<const std::string&>();
            if (kind == "string") attr.validate = AttrType::String;
            else if (kind == "number") attr.validate = AttrType::Number;
            else if (kind == "boolean") attr.validate = AttrType::Boolean;
            else if (kind == "any") attr.validate = AttrType::Any;
            else return schema_json_error("Unknown attribute type " + kind);
        }
        if (spec.is_object()) {
            auto found = spec.find("default");
            if (found != spec.end()) attr.default_value = *found;
        }
        for (std::string_view key : {std::string_view("parseHTML"), std::string_view("renderHTML")}) {
            const Json* place = schema_json_get(spec, key);
            if (!place) continue;
            auto checked = attr_render_from_json(key, *place);
            if (!checked) return checked.error();
            (key == "parseHTML" ? attr.parse_html : attr.render_html) = *place;
        }
        SCHEMA_JSON_FLAG(attr.keep_on_split, spec, "keepOnSplit", true);
        SCHEMA_JSON_FLAG(attr.rendered, spec, "rendered", true);
        out.emplace_back(name, std::move(attr));
    }
    return out;
}

}  // namespace schema

SchemaResult<std::optional<AttrRender>> attr_render_from_json(std::string_view key, const Json& value) {
    if (value.is_null()) return std::optional<AttrRender>();
    if (value.is_boolean() && !value.get<bool>()) return std::optional<AttrRender>(AttrRender::off());
    auto place = parse_attr_place(key, value);
    if (!place) return place.error();
    return std::optional<AttrRender>(std::move(place.value()));
}

std::optional<TextRender> text_render_from_json(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return TextRender::from_template(value.get<std::string>());
}

#undef SCHEMA_JSON_TRY
#undef SCHEMA_JSON_FLAG

}  // namespace kiv_base::rich_editor::model
