// The code editor's completion model fed any bytes: a JSON document decoded as completion items
// fails with a message or gives items; the fuzzy match and the ranking over arbitrary (also
// malformed) UTF-8 give ranges inside the candidate, in order and apart, and every hit of the items
// filtered by any query names an item once.
#include "kiv-base/editor/language/completion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

namespace completion = kiv_base::editor::completion;
using kiv_core::element::Json;

namespace {

void editor_completion_ranges_fit(const std::vector<std::pair<uint64_t, uint64_t>>& ranges, size_t size) {
    uint64_t last = 0;
    for (const auto& [a, b] : ranges) {
        if (a >= b || b > size || a < last) std::abort();
        last = b;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 16384) return 0;
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    // The first line is the query, the rest the candidate.
    const size_t nl = input.find('\n');
    const std::string_view query = input.substr(0, nl == std::string_view::npos ? input.size() : nl);
    const std::string_view text = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    if (const auto m = completion::fuzzy(text, query)) editor_completion_ranges_fit(m->ranges, text.size());

    // The items are the whole input, else the lines after the query.
    Json json = Json::parse(input, nullptr, false);
    if (json.is_discarded() && !text.empty()) json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) return 0;
    auto items = kiv_core::element::json_host::from_json<std::vector<completion::EditorCompletionItem>>(json);
    if (!items) {
        if (items.error().message().empty()) std::abort();
        return 0;
    }
    std::set<size_t> seen;
    // The items filtered by "a" and by the first line as a query, however malformed.
    for (const std::string_view q : {std::string_view("a"), query}) {
        seen.clear();
        for (const completion::Hit& h : completion::filter(*items, q)) {
            if (h.index >= items->size() || !seen.insert(h.index).second) std::abort();
            editor_completion_ranges_fit(h.ranges, (*items)[h.index].label.view().size());
        }
    }
    return 0;
}
