// Document JSON as scripts and files give it: a text that is JSON is read by the strict reader;
// what it reads is written, and the written form (as a value and as text) reads back equal, with
// its plain text the same. Nothing it takes may nest past the reader's bound.
#include "kiv-base/text_view/document.h"

#include "kiv-core/element/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kiv_base::text_view::document;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto json = kiv_core::element::read_json(text);
    if (!json) return 0;
    auto read = from_json(*json);
    if (!read) {
        if (read.error().empty()) std::abort();
        return 0;
    }
    auto written = to_json(*read);
    if (!written) std::abort();
    auto again = from_json(*written);
    if (!again || !(*again == *read)) std::abort();
    auto reparsed = kiv_core::element::read_json(kiv_core::element::json_text(*written));
    if (!reparsed) std::abort();
    auto from_text = from_json(*reparsed);
    if (!from_text || !(*from_text == *read)) std::abort();
    if (from_text->plain_text() != read->plain_text()) std::abort();
    return 0;
}
