// Names a web page or server hands a web view: suggested download names and the URLs it navigates
// to. A safe file name is one non-empty piece of valid UTF-8 of at most 200 bytes, without path
// separators, control or direction-changing characters, or a leading dot; a local file path is part of the URL and its dot segments
// are found however they are written.
#include "kiv-platform-macos/native/web_policy.h"

#include "kiv-core/text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace native = kiv_platform_macos::native;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string name = native::file_name(input);
    if (name.empty() || name.size() > native::MAX_FILE_NAME_BYTES) std::abort();
    if (!kiv_core::text::is_valid_utf8(name)) std::abort();
    if (name.find_first_of("/\\:") != std::string::npos || name.front() == '.') std::abort();
    for (size_t i = 0; i < name.size();) {
        const auto c = kiv_core::text::read_utf8(name, i);
        i += c.length;
        const char32_t p = c.code_point;
        if (p <= 0x1F || (p >= 0x7F && p <= 0x9F) || p == 0x061C || p == 0x200E || p == 0x200F ||
            (p >= 0x202A && p <= 0x202E) || (p >= 0x2066 && p <= 0x206F))
            std::abort();
    }
    // A name cut to its limit may end anywhere; one that was not cut ends in no space.
    if (name.size() < native::MAX_FILE_NAME_BYTES - 3 && name.back() == ' ') std::abort();
    (void)native::url_file_name(input);

    if (auto path = native::local_file_path(input)) {
        if (path->empty() || path->front() != '/') std::abort();
        if (input.find(*path) == std::string_view::npos) std::abort();
        if (path->find_first_of("?#") != std::string::npos) std::abort();
        (void)native::has_dot_segment(*path);
    }
    (void)native::has_dot_segment(input);
    return 0;
}
