// HTML read by the rich-text reader into the format fixture's schema, as a whole document and as a
// paste at every position class of a small document (the input's first byte picks the position).
// Every result checks against the schema; nothing fails but a text over the size bound.
#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/tests/rich_editor/rich_format_support.h"
#include "kiv-core/fatal.h"

#include <cstdlib>

using namespace rich_format_test;
using namespace kiv_base::rich_editor::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto parser = html::DomParser::from_schema(rich_format_schema());
        auto doc = parser.parse(text);
        if (!doc || !doc.value().check().ok()) std::abort();
        auto b = rich_format_build();
        static const Node host = b.doc({b.p("ab"), b.node("bulletList", {b.node("listItem", {b.p("c")})}),
                                        b.node("codeBlock", {b.text("x")}),
                                        b.node("table", {b.node("tableRow", {b.node("tableCell", {b.p("d")})})})});
        size_t pos = size ? data[0] % (host.content_size() + 1) : 0;
        auto slice = parser.parse_with_context(text, ResolvedPos::resolve(host, pos).value());
        if (!slice) std::abort();
        // Inserting the slice either fits or is refused; it never breaks the document.
        if (auto replaced = host.replace(pos, pos, slice.value()); replaced.ok() && !replaced.value().check().ok())
            std::abort();
    } catch (const kiv_core::Fatal&) {
        std::abort();
    }
    return 0;
}
