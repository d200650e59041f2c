// The command palette's matching with arbitrary UTF-8 (and not quite UTF-8) queries: the input's
// first line is the query, the other lines the labels, each "|"-split into a label and keywords.
// Every shown item's search text holds the normalised query, every item left out does not, and a
// query reached by typing (each step narrowing the last) shows exactly what a fresh scan shows.
#include "kiv-base/command/index.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using kiv_base::command::CommandItem;
using kiv_base::command::SharedString;

namespace {

std::vector<std::string_view> split(std::string_view text, char by) {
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
    const auto lines = split(text, '\n');
    if (lines.size() > 200) return 0;
    const std::string_view typed = lines[0];
    std::vector<CommandItem> items;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto parts = split(lines[i], '|');
        CommandItem item;
        item.id = SharedString(std::to_string(i));
        item.label = SharedString(parts[0]);
        for (size_t k = 1; k < parts.size(); ++k) item.keywords.emplace_back(parts[k]);
        if (i % 3 == 0) item.group = SharedString("g");
        item.disabled = i % 4 == 0;
        items.push_back(std::move(item));
    }
    const auto index = std::make_shared<const kiv_base::command::Index>(items);
    const std::string query = kiv_base::command::normalise_query(typed);

    std::optional<kiv_base::command::Narrow> fresh;
    const auto scanned = kiv_base::command::filter(items, index, query, true, fresh);
    std::vector<bool> shown(items.size(), false);
    for (const auto& [row, item] : scanned.items) {
        if (item >= items.size()) std::abort();
        shown[item] = true;
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (shown[i] != (std::string_view(index->texts[i]).find(query) != std::string_view::npos)) std::abort();
    if (scanned.keys.size() != scanned.rows.size()) std::abort();
    for (const auto& entry : scanned.enabled)
        if (items[entry.item].disabled) std::abort();

    // Typed a byte at a time: every step's rows equal a fresh scan's for that step's query.
    std::optional<kiv_base::command::Narrow> narrow;
    kiv_base::command::Shown last;
    for (size_t n = 0; n <= typed.size() && n <= 64; ++n) {
        last = kiv_base::command::filter(items, index, kiv_base::command::normalise_query(typed.substr(0, n)), true,
                                         narrow);
    }
    if (typed.size() <= 64 && !(last == scanned)) std::abort();
    return 0;
}
