// The code editor's search fed any bytes: the input is split into flags, a pattern, a replacement
// and a text. Whatever the pattern, the search ends within its budget with matches that lie on
// character boundaries in text order, or with an error; replacing every match expands group
// references without reading outside the text.
#include "kiv-base/editor/edit/search.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace search = kiv_base::editor::search;
namespace data = kiv_base::editor::data;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 1 || size > 8192) return 0;
    const std::string_view input(reinterpret_cast<const char*>(bytes + 1), size - 1);
    const size_t a = input.find('\0');
    if (a == std::string_view::npos) return 0;
    const size_t b = input.find('\0', a + 1);
    if (b == std::string_view::npos) return 0;
    data::EditorSearch s;
    s.query = data::SharedString(input.substr(0, a));
    s.regex = bytes[0] & 1;
    s.case_sensitive = bytes[0] & 2;
    s.whole_word = bytes[0] & 4;
    const std::string_view replacement = input.substr(a + 1, b - a - 1);
    const auto made = kiv_base::editor::Buffer::make(input.substr(b + 1));
    const kiv_base::editor::Buffer& buffer = *made;
    search::Compiled cache;
    const auto found = search::find_all(buffer, s, cache, 1000, std::chrono::milliseconds(50));
    if (!found) return 0;
    uint64_t previous = 0;
    for (const auto& [start, end] : *found) {
        if (start > end || end > buffer.len() || start < previous) std::abort();
        if (buffer.clip(start) != start || buffer.clip(end) != end) std::abort();
        previous = start;
    }
    const auto replaced = search::replace_all(buffer, *found, s, cache, replacement);
    if (replaced.size() != found->size()) std::abort();
    if (!found->empty()) {
        const auto& [start, end] = found->front();
        (void)search::replacement(buffer, start, end, s, cache, replacement);
    }
    return 0;
}
