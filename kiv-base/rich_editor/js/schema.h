#pragma once
// The script class "RichSchema": an object over one shared, never-changing schema. It lists its
// node and mark types, reads content into document JSON, writes document JSON in the four script
// formats and checks document JSON against the schema's rules. Schema specs as scripts write them,
// and the schema arguments that take either a `RichSchema` or a spec, live here too.

#include "kiv-base/rich_editor/js/binding.h"
#include "kiv-base/rich_editor/js/json.h"
#include "kiv-base/rich_editor/model/schema.h"

#include <string>
#include <variant>
#include <vector>

namespace kiv_base::rich_editor::js {

class RichSchema {
public:
    static const class_::ClassDef DEF;

    explicit RichSchema(model::Schema schema) : m_schema(std::move(schema)) {}
    const model::Schema& schema() const { return m_schema; }

    std::vector<std::string> nodes() const { return json::node_type_names(m_schema); }
    std::vector<std::string> marks() const { return json::mark_type_names(m_schema); }
    std::string top_node() const;
    // Content resolved into a document of the top node type: its node JSON, or the message.
    Outcome<Json> parse(const json::Content& content, std::optional<json::RichFormat> format) const;
    // Node JSON of this schema written in a format (Markdown when none); the content rules are not held.
    Outcome<std::string> serialize(const Json& doc, std::optional<json::RichFormat> format) const;
    // Node JSON read and checked against the schema's rules: the JSON as read.
    Outcome<Json> check(const Json& doc) const;

private:
    model::Schema m_schema;
};

// A schema spec as a script writes it: an object whose "nodes" and "marks", when objects, become
// lists of [name, spec] pairs in the object's key order.
struct SchemaSpecJson {
    Json value;
};

// A schema made from a spec, with the schema error's message on failure. Every call builds anew.
tl::expected<model::Schema, std::string> build_schema(const SchemaSpecJson& spec);

// A schema argument: a `RichSchema` object or a spec.
struct SchemaArg {
    std::variant<std::shared_ptr<class_::InstanceCell<RichSchema>>, SchemaSpecJson> value;
    // The object's schema (a disposed object gives "RichSchema is disposed"), or the spec built.
    tl::expected<model::Schema, std::string> schema() const;
};

// The starter schema, of the process-wide starter extension manager.
model::Schema starter_schema();

}  // namespace kiv_base::rich_editor::js

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::rich_editor::js::SchemaSpecJson> {
    // An object; anything else "expected a schema spec object, got …".
    static Decoded<kiv_base::rich_editor::js::SchemaSpecJson> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::rich_editor::js::SchemaArg> {
    // A `RichSchema`; another native object "expected a RichSchema, got …"; anything else a spec.
    static Decoded<kiv_base::rich_editor::js::SchemaArg> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
