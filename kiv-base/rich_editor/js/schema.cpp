#include "kiv-base/rich_editor/js/schema.h"

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/schema_json.h"

#include <array>

namespace kiv_base::rich_editor::js {

namespace {

using json::Content;
using json::RichFormat;

// "nodes" or "marks" given as an object: the [name, spec] pairs in key order.
Json spec_type_pairs(const Json& types) {
    if (!types.is_object()) return types;
    Json pairs = Json::array();
    for (auto it = types.begin(); it != types.end(); ++it) pairs.push_back(Json::array({it.key(), it.value()}));
    return pairs;
}

constexpr module::ArgDecl SCHEMA_PARSE_ARGS[] = {{"content"}, {"format", module::no_type, true}};
constexpr module::ArgDecl SCHEMA_MARKDOWN_ARGS[] = {{"markdown"}};
constexpr module::ArgDecl SCHEMA_SERIALIZE_ARGS[] = {{"doc"}, {"format", module::no_type, true}};
constexpr module::ArgDecl SCHEMA_CHECK_ARGS[] = {{"doc"}};

using SchemaFormatArg = std::optional<RichFormat>;

const class_::Member SCHEMA_MEMBERS[] = {
    {module::Sync{[](const JsHost& h) {
         return member<RichSchema>(h, "nodes", {}, [](const RichSchema& s) { return s.nodes(); });
     }},
     "nodes", "", {}, nullptr, {}, module::no_type, class_::MemberKind::Getter},
    {module::Sync{[](const JsHost& h) {
         return member<RichSchema>(h, "marks", {}, [](const RichSchema& s) { return s.marks(); });
     }},
     "marks", "", {}, nullptr, {}, module::no_type, class_::MemberKind::Getter},
    {module::Sync{[](const JsHost& h) {
         return member<RichSchema>(h, "topNode", {}, [](const RichSchema& s) { return s.top_node(); });
     }},
     "topNode", "", {}, nullptr, {}, module::no_type, class_::MemberKind::Getter},
    {module::Sync{[](const JsHost& h) {
         return member<RichSchema, Content, SchemaFormatArg>(h, "parse", {"content", "format"},
                                                    [](const RichSchema& s, Content content, SchemaFormatArg format) {
                                                        return s.parse(content, format);
                                                    });
     }},
     "parse", "", SCHEMA_PARSE_ARGS, nullptr, {}, module::no_type, class_::MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return member<RichSchema, std::string>(h, "parseMarkdown", {"markdown"},
                                                [](const RichSchema& s, std::string markdown) {
                                                    return s.parse(Content{Json(std::move(markdown)), false},
                                                                   RichFormat::Markdown);
                                                });
     }},
     "parseMarkdown", "", SCHEMA_MARKDOWN_ARGS, nullptr, {}, module::no_type, class_::MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return member<RichSchema, Json, SchemaFormatArg>(h, "serialize", {"doc", "format"},
                                                 [](const RichSchema& s, Json doc, SchemaFormatArg format) {
                                                     return s.serialize(doc, format);
                                                 });
     }},
     "serialize", "", SCHEMA_SERIALIZE_ARGS, nullptr, {}, module::no_type, class_::MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return member<RichSchema, Json>(h, "check", {"doc"}, [](const RichSchema& s, Json doc) { return s.check(doc); });
     }},
     "check", "", SCHEMA_CHECK_ARGS, nullptr, {}, module::no_type, class_::MemberKind::Method},
};

}  // namespace


const class_::ClassDef RichSchema::DEF{"RichSchema", "", [] { return type_of<RichSchema>(); },
                                      [] { return std::string_view("kiv_base::rich_editor::js::RichSchema"); }, SCHEMA_MEMBERS};

std::string RichSchema::top_node() const { return m_schema.top_node_type().name(); }

Outcome<Json> RichSchema::parse(const Content& content, std::optional<RichFormat> format) const {
    auto value = content.checked();
    if (!value) return tl::make_unexpected(std::move(value.error()));
    auto doc = commands::doc_of(m_schema, **value, format);
    if (!doc) return fail(std::move(doc.error()));
    return doc.value().to_json();
}

Outcome<std::string> RichSchema::serialize(const Json& doc, std::optional<RichFormat> format) const {
    auto node = model::Node::from_json(m_schema, doc);
    if (!node) return fail(node.error().text());
    return json::serialize(node.value(), format.value_or(RichFormat::Markdown));
}

Outcome<Json> RichSchema::check(const Json& doc) const {
    auto node = model::Node::from_json(m_schema, doc);
    if (!node) return fail(node.error().text());
    if (auto checked = node.value().check(); !checked) return fail(checked.error().text());
    return node.value().to_json();
}

tl::expected<model::Schema, std::string> build_schema(const SchemaSpecJson& spec) {
    Json value = Json::object();
    for (auto it = spec.value.begin(); it != spec.value.end(); ++it) {
        if (it.key() == "nodes" || it.key() == "marks")
            value[it.key()] = spec_type_pairs(it.value());
        else
            value[it.key()] = it.value();
    }
    auto parsed = model::schema_spec::parse_json(value);
    if (!parsed) return tl::make_unexpected(parsed.error().text());
    auto made = model::Schema::create(std::move(parsed.value()));
    if (!made) return tl::make_unexpected(made.error().text());
    return std::move(made.value());
}

tl::expected<model::Schema, std::string> SchemaArg::schema() const {
    if (const auto* cell = std::get_if<0>(&value))
        return with_value(*cell, [](const RichSchema& s) { return s.schema(); });
    return build_schema(std::get<1>(value));
}

model::Schema starter_schema() { return rich_editor::extensions::starter::MANAGER->schema(); }

}  // namespace kiv_base::rich_editor::js

namespace kiv_core::element::value {

using kiv_base::rich_editor::js::RichSchema;
using kiv_base::rich_editor::js::SchemaArg;
using kiv_base::rich_editor::js::SchemaSpecJson;

Decoded<SchemaSpecJson> JsValue<SchemaSpecJson>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object || v.host.instance(v.raw)) return tl::make_unexpected(v.expected("a schema spec object"));
    auto json = JsValue<Json>::from_js(v);
    if (!json) return tl::make_unexpected(std::move(json.error()));
    if (!json->is_object()) return tl::make_unexpected(v.expected("a schema spec object"));
    return SchemaSpecJson{std::move(*json)};
}

Decoded<SchemaArg> JsValue<SchemaArg>::from_js(JsIn v) {
    if (auto cell = kiv_base::rich_editor::js::cell_of<RichSchema>(v)) return SchemaArg{std::move(cell)};
    if (v.host.instance(v.raw)) return tl::make_unexpected(kiv_base::rich_editor::js::expected_class(v, "RichSchema"));
    auto spec = JsValue<SchemaSpecJson>::from_js(v);
    if (!spec) return tl::make_unexpected(std::move(spec.error()));
    return SchemaArg{std::move(*spec)};
}

}  // namespace kiv_core::element::value
