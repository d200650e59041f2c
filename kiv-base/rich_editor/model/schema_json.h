#pragma once
// Schema specifications written in JSON (the form scripts and extensions use) read into the
// `SchemaSpec` that `Schema::create` checks and builds. The reader checks only the shape of the JSON
// and the kinds of its values; names, content expressions and marks are the schema's to check.
//
// The output descriptors (parse rules, output specs, text templates, attribute places) are checked
// here in full and kept in the specification in their JSON form; `parse_rules_from_json`,
// `DomOutputSpec::from_json` and `attr_render_from_json` give their records back.

#include "kiv-base/rich_editor/model/dom.h"
#include "kiv-base/rich_editor/model/schema.h"
#include "kiv-base/rich_editor/model/to_dom.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::model {

namespace schema_spec {

// The whole specification; the first problem found is the error, and nothing partial is returned.
SchemaResult<SchemaSpec> parse_json(const Json& value);

// "nodes", "marks" or "attrs": an object (its keys in order) or an array of [name, spec] pairs.
SchemaResult<std::vector<std::pair<std::string, Json>>> entries(const Json* value);

// The parse rules of a node or mark spec's "parseDOM".
SchemaResult<std::vector<ParseRule>> parse_dom_from_json(const Json& spec);

// One "parseDOM" array (null: no rules).
SchemaResult<std::vector<ParseRule>> parse_rules_from_json(const Json& rules);

}  // namespace schema_spec

namespace schema {

// Attribute specs from the entries of "attrs".
SchemaResult<AttrSpecs> attrs_from_json(const std::vector<std::pair<std::string, Json>>& entries);

}  // namespace schema

// The place of an attribute spec's "parseHTML" or "renderHTML" as kept in the specification: none
// when unset, off for `false`, otherwise the place it names.
SchemaResult<std::optional<AttrRender>> attr_render_from_json(std::string_view key, const Json& value);

// The text rendering kept in a node spec's "renderText": none when unset.
std::optional<TextRender> text_render_from_json(const Json& value);

}  // namespace kiv_base::rich_editor::model
