#pragma once
// The JSON the rich editor's script bridge hands across besides the model's own node, mark and
// slice JSON: content values (a string, or a document's JSON), free-form node JSON, attribute
// objects, rectangles, whole documents written in one of the four script formats, and a schema's
// type-name lists.
//
// Content is read from scripts with limits that fit the document model rather than the value
// bridge's generic ones: up to two JSON levels per node level of the model (`kNodeMaxDepth`), so a
// document the model can hold always crosses; anything deeper is refused with a RangeError by the
// call that takes it, after a walk that never recurses past that bound. Its entries count against
// a budget of their own size (`kContentReadBudget`), and what the reads of one call build against
// bounds of their own (`content_max_containers`, `kContentMaxTextBytes`), since objects shared many
// times over read as a tree far larger than the script holds.

#include "kiv-base/rich_editor/js/binding.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/schema.h"
#include "kiv-core/element/value_writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::rich_editor::js::json {

using commands::RichFormat;

// JSON levels a content value may nest.
inline constexpr size_t kContentMaxDepth = 2 * model::kNodeMaxDepth + 2;
// Entries (array items and object keys) the call that reads a content object may read in all: a
// document is held whole in the script's heap and again in the model, so its size is bounded by
// memory, not by the script host's budget of 1,048,576 for a call. Sixteen million entries are some
// three million paragraphs, beyond what the heap limit lets a script build.
inline constexpr uint64_t kContentReadBudget = 16'777'216;

// What the content reads of one script call may build, each repeat of a shared object or string
// counted again: the objects and arrays they make, and the bytes of the strings and keys they copy
// (every key read, kept or left out). Every object or array a script holds takes at least
// `kContentBytesPerContainer` bytes of its heap (its record, its property table and its place in
// what holds it), and every string its bytes, so no document the script's heap holds as a tree
// passes these; a few objects that hold each other many times over do, long before they are read
// out. A script whose heap has no limit is bounded by the read budget and the text bound alone.
inline constexpr uint64_t kContentBytesPerContainer = 128;
inline constexpr uint64_t kContentMaxTextBytes = 268'435'456;
// The objects and arrays the content reads of a call may make in a heap of `heap_limit` bytes
// (0: no limit): 2,097,152 in the default heap of 256 MiB.
uint64_t content_max_containers(uint64_t heap_limit);

// The failure of a content value nested deeper than the model can hold.
std::string too_deep_message();

// The bounds on what a content read builds, and the failure of a value that passes one: "the
// content expands to more than {limit} objects and arrays", "the content expands to more than
// 268435456 bytes of text".
enum class ContentBound : uint8_t { None, Containers, TextBytes };
std::string too_large_message(ContentBound bound, uint64_t max_containers);

// A content value: a string (kept as a JSON string; how it is read is the format's business), or
// the JSON of a script object or array. A value nested deeper than `kContentMaxDepth` decodes as
// `too_deep`, one whose read passes a bound on what it builds as `too_large`, the read stopping
// there; the operation taking it refuses either with a RangeError before anything else.
struct Content {
    Json value;
    bool too_deep = false;
    ContentBound too_large = ContentBound::None;
    // The bound on objects and arrays the read was held to.
    uint64_t max_containers = 0;

    bool is_text() const { return value.is_string(); }
    // The value, or the RangeError of the limit it passed.
    Outcome<const Json*> checked() const;
};

// Free-form JSON handed in or out where a node, attributes or other JSON is expected.
struct NodeJson {
    Json value;
};

// A script value as content JSON, its reads under `kContentReadBudget` and what they build counted
// with the call's other content reads: objects (in key order), arrays, strings, numbers, booleans
// and null, as the generic conversion reads them. Undefined reads as null; inside the value, a
// member the generic conversion leaves out (undefined, a symbol, a function that is not a
// constructor) is left out, and a bigint, a class, or in a list a symbol or any function, is null.
// An object of a native class, or a top-level value that is none of these, fails with "expected
// {what}, got {description}". `too_deep` or `too_large` is set instead of reading further.
Decoded<Content> content_of(JsIn value, std::string_view what);
// The same read as a call taking content reads it, a value over a limit refused with its message.
Decoded<Json> content_json_within_limits(JsIn value, std::string_view what);

// Attributes as a JSON object, keys in ascending byte order.
Json attrs_json(const model::Attrs& attrs);

using kiv_core::element::js::ValueWriter;

// A node's JSON (`Node::to_json`: "type", then "attrs", "content", "marks" and "text" where it has
// them) and a fragment's (an array of its children's), written part by part straight from the tree.
// A large tree is walked on a thread of its own meanwhile, its parts handed to `out` on this one.
void write_node(ValueWriter& out, const model::Node& node);
void write_fragment(ValueWriter& out, const model::Fragment& fragment);

// A value handed to scripts as written by its source (see value_writer.h): a document or a
// transaction made straight into script values, never as a JSON tree first.
struct Written {
    kiv_core::element::js::ValueSource source;
};
// A node's JSON as a value written from the tree.
Written node_written(model::Node node);

// A rectangle: "x", "y", "width", "height", each widened exactly to a double; a value that is not
// finite is null.
Json rect_json(float x, float y, float width, float height);

// A document written as a string: "json" compact node JSON, "markdown" the writer's text with one
// line break appended when not empty, "text" one line per text block, "html" the content's markup.
std::string serialize(const model::Node& doc, RichFormat format);

// A schema's node type names and mark type names, in the schema's order.
std::vector<std::string> node_type_names(const model::Schema& schema);
std::vector<std::string> mark_type_names(const model::Schema& schema);

}  // namespace kiv_base::rich_editor::js::json

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::rich_editor::js::json::Content> {
    // A string, an object or an array; anything else "expected a string or a document's JSON, got …".
    static Decoded<kiv_base::rich_editor::js::json::Content> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::json::Content& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::rich_editor::js::json::Written> {
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::json::Written& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::rich_editor::js::json::NodeJson> {
    static Decoded<kiv_base::rich_editor::js::json::NodeJson> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::json::NodeJson& v, const JsHost& host);
};

}  // namespace kiv_core::element::value
