// Markdown and plain text read into the format fixture's schema, then written back as Markdown,
// HTML and text and read again. HTML and text reads always succeed; a Markdown read may only fail
// because the content breaks the schema's rules (a list item that opens with a list); every
// document read checks against the schema.
#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/rich_editor/formats/html_out.h"
#include "kiv-base/rich_editor/formats/markdown.h"
#include "kiv-base/rich_editor/formats/text.h"
#include "kiv-base/tests/rich_editor/rich_format_support.h"
#include "kiv-core/fatal.h"

#include <cstdlib>

using namespace rich_format_test;
using namespace kiv_base::rich_editor::formats;

namespace {

void rich_format_fuzz_check(const FormatResult<Node>& doc, bool markdown = false) {
    if (!doc) {
        if (markdown && doc.error().kind == FormatError::Kind::Schema) return;
        std::abort();
    }
    if (!doc.value().check().ok()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const Schema& schema = rich_format_schema();
    try {
        markdown::MarkdownNames names;
        auto doc = markdown::MarkdownFormat().parse(schema, text);
        rich_format_fuzz_check(doc, true);
        rich_format_fuzz_check(markdown::MarkdownFormat().parse(rich_format_schema_without_tables(), text), true);
        if (!doc) return 0;
        std::string md = markdown::Writer(names).fragment(doc.value().content());
        rich_format_fuzz_check(markdown::MarkdownFormat().parse(schema, md), true);
        std::string html_text = html_out::DomSerializer::serialize_fragment(doc.value().content());
        rich_format_fuzz_check(html::DomParser::from_schema(schema).parse(html_text));
        auto plain = text::PlainTextFormat().parse(schema, text);
        rich_format_fuzz_check(plain);
        std::string lines = text::fragment_text(doc.value().content());
        rich_format_fuzz_check(text::PlainTextFormat().parse(schema, lines));
    } catch (const kiv_core::Fatal&) {
        std::abort();
    }
    return 0;
}
