// The selection export fed a JSON document, a selected text and a format: the input is a JSON
// array [document, text, format, start]; a document that reads is exported in every format and
// the found range always lies inside the plain text on character boundaries.
#include "kiv-base/text_view/selection.h"
#include "kiv-core/element/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using kiv_core::element::Json;
namespace selection = kiv_base::text_view::selection;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(input.begin(), input.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_array() || doc.size() < 2 || !doc[1].is_string()) return 0;
    auto read = kiv_base::text_view::document::from_json(doc[0]);
    if (!read) return 0;
    selection::Reported reported{doc[1].get<std::string>(), std::nullopt};
    if (doc.size() > 3 && doc[3].is_number_unsigned()) reported.start = uint32_t(doc[3].get<uint64_t>() & 0xffffffffu);
    const std::string plain = read->plain_text();
    if (auto found = selection::locate(plain, reported.text, reported.start)) {
        if (found->first >= found->second || found->second > plain.size()) std::abort();
        if (found->second < plain.size() && (static_cast<unsigned char>(plain[found->second]) & 0xC0) == 0x80)
            std::abort();
    }
    const std::string format = doc.size() > 2 && doc[2].is_string() ? doc[2].get<std::string>() : "markdown";
    const auto f = format == "html" ? selection::TextSelectionFormat::Html
                   : format == "plain" ? selection::TextSelectionFormat::Plain
                                       : selection::TextSelectionFormat::Markdown;
    const std::optional<selection::Source> source =
        doc.size() > 4 && doc[4].is_string() ? std::optional<selection::Source>(selection::Source{doc[4].get<std::string>()})
                                             : std::nullopt;
    (void)selection::selected(*read, source, reported, f);
    return 0;
}
