// The rich-text view's native input values from anywhere: what the input held, a stale text and
// a new value (split at the first two NUL bytes). The diff's base is the held text without a stale
// text, the stale text when the value goes on from it, else empty; the value is the base's first
// `prefix` bytes followed by the inserted text; the deleted count is the base's characters after
// the prefix; typed pieces put back together give the text they came from.
#include "kiv-base/rich_editor/view/controller.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace rvc = kiv_base::rich_editor::view::controller;

namespace {

size_t rich_sink_fuzz_chars(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t a = input.find('\0');
    const size_t b = a == std::string_view::npos ? std::string_view::npos : input.find('\0', a + 1);
    const std::string_view held = input.substr(0, a);
    std::optional<std::string> stale;
    std::string_view value;
    if (a != std::string_view::npos) {
        if (b != std::string_view::npos) {
            stale = std::string(input.substr(a + 1, b - a - 1));
            value = input.substr(b + 1);
        } else {
            value = input.substr(a + 1);
        }
    }
    const rvc::SinkDiff diff = rvc::sink_diff(held, stale, value);
    const std::string expected_base = !stale ? std::string(held)
                                      : (value.size() > stale->size() && value.starts_with(*stale)) ? *stale
                                                                                                   : std::string();
    if (diff.base != expected_base) std::abort();
    if (diff.prefix > diff.base.size() || diff.prefix > value.size()) std::abort();
    if (diff.base.compare(0, diff.prefix, value, 0, diff.prefix) != 0) std::abort();
    if (std::string(value.substr(0, diff.prefix)) + diff.inserted != value) std::abort();
    if (diff.deleted != rich_sink_fuzz_chars(std::string_view(diff.base).substr(diff.prefix))) std::abort();
    std::string joined;
    for (const std::string& piece : rvc::typed_pieces(diff.inserted)) {
        if (piece.empty() || piece.size() > 4) std::abort();
        joined += piece;
    }
    if (joined != diff.inserted) std::abort();
    return 0;
}
