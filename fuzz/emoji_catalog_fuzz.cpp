// The emoji catalogue's reader over arbitrary text: every line is a row or is skipped, a row's
// fields are the line's own, each row's bare emoji finds a row with that bare form (the later of
// two wins), and a version text that parses prints back to the same version.
#include "kiv-base/emoji_picker/data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using kiv_base::emoji_picker::EmojiGroupId;
using kiv_base::emoji_picker::data::Catalog;
using kiv_base::emoji_picker::data::Version;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Catalog c = Catalog::parse(text);
    size_t lines = 1;
    for (const char ch : text) lines += ch == '\n';
    if (c.rows.size() > lines) std::abort();
    if (c.lookup.size() > c.rows.size()) std::abort();
    for (uint32_t r = 0; r < c.rows.size(); ++r) {
        const auto& row = c.rows[r];
        if (row.group == EmojiGroupId::Recent) std::abort();
        if (text.find(row.emoji.view()) == std::string_view::npos || text.find(row.name.view()) == std::string_view::npos)
            std::abort();
        const auto found = c.find(row.emoji.view());
        if (!found || kiv_base::emoji_picker::data::bare(c.rows[*found].emoji.view()) !=
                          kiv_base::emoji_picker::data::bare(row.emoji.view()))
            std::abort();
        if (*found < r) std::abort();
    }
    // The first line as a version text.
    const std::string_view first = text.substr(0, text.find('\n'));
    if (const auto v = Version::parse(first)) {
        const auto again = Version::parse(v->text());
        if (!again || *again != *v) std::abort();
    }
    return 0;
}
