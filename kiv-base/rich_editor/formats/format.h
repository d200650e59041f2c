#pragma once
// What the document formats share: the reader interface, the error a read gives, and the bound on
// the HTML a reader takes. Each format lives in its own module: `text` (plain text), `html` (the
// rule-driven HTML reader), `html_out` (the HTML writer) and `markdown` (reader and writer).

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/schema.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_base::rich_editor::formats {

using model::Fragment;
using model::Mark;
using model::Node;
using model::NodeType;
using model::Schema;

// HTML longer than this is refused before it is parsed: the parser's tree is some twenty times the
// size of its text.
inline constexpr size_t kHtmlMaxBytes = size_t{16} << 20;

struct FormatError {
    enum class Kind { Json, Schema, Markdown, HtmlTooLarge };
    Kind kind = Kind::Schema;
    std::string message;

    // The message with the prefix of its kind, as a user or script sees it.
    std::string text() const;

    static FormatError schema(const model::SchemaError& error) { return FormatError{Kind::Schema, error.text()}; }
    static FormatError schema(std::string message) { return FormatError{Kind::Schema, std::move(message)}; }
    // The error for an HTML text of `bytes` bytes, over `kHtmlMaxBytes`.
    static FormatError html_too_large(size_t bytes);
};

template <class T>
using FormatResult = model::Result<T, FormatError>;

// A document reader: a text into a document whose root has the schema's top node type.
class DocFormat {
public:
    virtual ~DocFormat() = default;
    virtual FormatResult<Node> parse(const Schema& schema, std::string_view text) const = 0;
};

// The table role a node type declares under its spec's "tableRole": "table", "row", "cell" or
// "header_cell"; none for any other value or none at all.
std::optional<std::string_view> table_role(const NodeType& type);

// Whether a link or image address runs script or carries a non-image data payload: its scheme
// (ASCII white space and control characters removed first, letter case ignored) is "javascript",
// "vbscript", or "data" with a media type that is not an image. Readers never take such an address.
bool is_unsafe_address(std::string_view address);

}  // namespace kiv_base::rich_editor::formats
