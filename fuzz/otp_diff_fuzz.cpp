// The one-time code's edit on arbitrary bytes: the first byte splits the input into the hidden
// field's old and new text (UTF-8 or not), the second picks the code's length. The edit's inserted
// part is the new text's tail after a common prefix, the removed count never exceeds the old text's
// characters, and the next code holds only what the base kept and ASCII digits, within the cells.
#include "kiv-base/otp_input/model.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kiv_base::otp_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t split = std::min<size_t>(data[0], size - 2);
    const uint32_t length = data[1] == 255 ? 4'294'967'295u : data[1];
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string_view before = rest.substr(0, split);
    const std::string_view after = rest.substr(split);

    const Edit edit = diff(before, after);
    const size_t kept = after.size() - edit.inserted.size();
    if (edit.inserted.data() != after.data() + kept) std::abort();
    if (before.substr(0, kept) != after.substr(0, kept)) std::abort();
    if (edit.removed > char_count(before)) std::abort();
    if (char_count(before.substr(kept)) != edit.removed) std::abort();
    if (diff(after, after) != (Edit{0, std::string_view()})) std::abort();

    const std::string next = next_code(before, edit, length);
    const size_t base_chars = char_count(before);
    if (char_count(next) > std::max<size_t>(base_chars, cell_count(length))) std::abort();
    // Whatever next holds beyond the kept part of the base is ASCII digits.
    const size_t from_base = std::min(before.size(), next.size());
    size_t common = 0;
    while (common < from_base && before[common] == next[common]) ++common;
    for (size_t i = common; i < next.size(); ++i)
        if (next[i] < '0' || next[i] > '9') std::abort();
    if (utf16_length(next) > next.size()) std::abort();
    return 0;
}
