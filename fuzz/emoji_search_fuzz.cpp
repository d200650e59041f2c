// The emoji picker's search with arbitrary UTF-8 (and not quite UTF-8): the input's first line is
// the search text, the other lines annotations ("emoji|label|keyword|..."). Every match's search
// text holds the normalised text and every row left out does not; matches come by rank, then row;
// the text typed a byte at a time (each step narrowing the last) shows what a fresh search shows.
#include "kiv-base/emoji_picker/search.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ep = kiv_base::emoji_picker;

namespace {

std::vector<std::string_view> emoji_split(std::string_view text, char by) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (true) {
        const size_t end = text.find(by, at);
        out.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = emoji_split(text, '\n');
    if (lines.size() > 100) return 0;
    std::vector<ep::EmojiAnnotation> annotations;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto parts = emoji_split(lines[i], '|');
        ep::EmojiAnnotation a;
        a.emoji = ep::SharedString(parts[0]);
        if (parts.size() > 1) a.label = ep::SharedString(parts[1]);
        for (size_t k = 2; k < parts.size(); ++k) a.keywords.emplace_back(parts[k]);
        annotations.push_back(std::move(a));
    }
    const auto& catalog = ep::data::catalog();
    const auto index = std::make_shared<const ep::Index>(catalog, annotations);
    const std::string query = ep::normalise_search(lines[0]);
    ep::ShownInputs in;
    in.index = index;
    in.search = query;
    std::optional<ep::Narrow> fresh;
    const auto scanned = ep::make_shown(catalog, in, fresh);
    if (scanned.keys.size() != scanned.rows.size() || scanned.cell_rows.size() != scanned.cells.size()) std::abort();
    if (!query.empty()) {
        std::vector<bool> shown(catalog.rows.size(), false);
        for (const uint32_t row : scanned.cells) shown[row] = true;
        for (uint32_t r = 0; r < catalog.rows.size(); ++r)
            if (shown[r] != (index->texts[r].find(query) != std::string::npos)) std::abort();
        for (size_t i = 1; i < scanned.cells.size(); ++i) {
            const auto a = index->rank(scanned.cells[i - 1], query), b = index->rank(scanned.cells[i], query);
            if (!a || !b || *a > *b || (*a == *b && scanned.cells[i - 1] >= scanned.cells[i])) std::abort();
        }
    }
    std::optional<ep::Narrow> narrow;
    ep::grid::Grid last;
    const std::string_view typed = lines[0];
    for (size_t n = 0; n <= typed.size() && n <= 32; ++n) {
        const std::string step = ep::normalise_search(typed.substr(0, n));
        in.search = step;
        last = ep::make_shown(catalog, in, narrow);
    }
    if (typed.size() <= 32 && !(last == scanned)) std::abort();
    return 0;
}
