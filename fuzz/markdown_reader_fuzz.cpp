// The Markdown reader on any bytes: the first byte sets the six options, the second picks the
// extensions (a `:::` container, an element tag, a code language, a text pattern). The reader must
// return, its document must write to JSON (no nesting past the writer's limit) and read back equal.
#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/markdown/reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using kiv_base::text_view::extension::MarkdownExtension;
using kiv_base::text_view::extension::Parser;
using kiv_core::element::SharedString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0], extensions = data[1];
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    Parser parser;
    parser.options.math = options & 1;
    parser.options.html = options & 2;
    parser.options.alerts = options & 4;
    parser.options.frontmatter = options & 8;
    parser.options.mdx = options & 16;
    parser.options.streaming = options & 32;
    auto add = [&](const char* name, auto set) {
        MarkdownExtension extension;
        extension.name = SharedString(name);
        set(extension);
        parser.extensions.push_back(extension);
    };
    if (extensions & 1) add("note", [](MarkdownExtension& e) { e.container = SharedString("note"); });
    if (extensions & 2) add("card", [](MarkdownExtension& e) { e.tag = SharedString("card"); });
    if (extensions & 4) add("chart", [](MarkdownExtension& e) { e.language = SharedString("chart"); });
    if (extensions & 8) add("mention", [](MarkdownExtension& e) { e.pattern = SharedString("@(?<user>\\w+)"); });
    const auto document = kiv_base::text_view::markdown::parse(parser, text);
    (void)document.plain_text();
    const auto json = kiv_base::text_view::document::to_json(document);
    if (!json) std::abort();
    const auto back = kiv_base::text_view::document::from_json(*json);
    if (!back || !(*back == document)) std::abort();
    return 0;
}
