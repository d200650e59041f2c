// A multipart/form-data body as a response brings it: the first line is the boundary (its content
// type's parameter read with `header_param`), the rest the body. Reading never fails otherwise than
// by refusing, text entries are well-formed UTF-8, and every file holds bytes of the body.
#include "kiv-core/text/unicode.h"
#include "kiv-js/web/blob.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line_end = input.find('\n');
    const std::string_view first = input.substr(0, line_end);
    const std::string_view rest = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    const std::string boundary = kiv_js::web::blob::header_param(first, "boundary").value_or(std::string(first));
    const auto body = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    auto read = kiv_js::web::blob::read_multipart(body, boundary);
    if (!read) return 0;
    for (const auto& entry : *read) {
        if (const auto* text = std::get_if<std::string>(&entry.value)) {
            if (!kiv_core::text::is_valid_utf8(*text)) std::abort();
        } else if (std::get<kiv_js::web::blob::ReadFile>(entry.value).bytes.size() > rest.size()) {
            std::abort();
        }
    }
    return 0;
}
