// The list pickers' items decoded from JSON values, and their filtering. A JSON input is an item
// list: it decodes or says why, and a decoded list indexes with one title, run start and key per
// item, runs that start where the group changes, and every item found by its own lower-cased title.
// Any other input is a query of arbitrary bytes: narrowing through each of its prefixes finds
// exactly what a full scan finds, and the rows list their items in order.
#include "kiv-base/kit/listbox/index.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using kiv_base::listbox::Index;
using kiv_base::listbox::Narrow;
using kiv_base::listbox::Shown;
using kiv_base::select::SelectItem;
using kiv_base::select::SelectItems;
using kiv_core::element::Json;
using kiv_core::element::SharedString;
using kiv_core::element::json_host::JsonHost;

namespace {

void check_rows(const SelectItems& items, const Index& index, const std::vector<uint32_t>& matches) {
    const Shown shown = Shown::make(items, index, matches);
    if (shown.keys.size() != shown.rows.size() || shown.items.size() != matches.size()) std::abort();
    for (size_t k = 0; k < shown.items.size(); ++k) {
        if (shown.items[k].item != matches[k]) std::abort();
        if (k > 0 && shown.items[k].row <= shown.items[k - 1].row) std::abort();
    }
    if (shown.enabled.size() > shown.items.size()) std::abort();
}

void decode_items(const Json& doc) {
    JsonHost host(std::vector<Json>{doc});
    auto decoded = kiv_core::element::value::from_js<SelectItems>({host, host.arg(0)});
    if (!decoded) {
        if (decoded.error().message().empty()) std::abort();
        return;
    }
    const SelectItems& items = *decoded;
    const auto index = Index::make(items);
    if (index->titles.size() != items.size() || index->group_starts.size() != items.size() ||
        index->value_keys.size() != items.size())
        std::abort();
    for (size_t i = 0; i < items.size(); ++i) {
        const uint32_t start = index->group_starts[i];
        const bool new_run = i == 0 || items[i].group != items[i - 1].group;
        if (new_run ? start != i : start != index->group_starts[i - 1]) std::abort();
        const auto found = kiv_base::listbox::matching(index->titles[i], index->titles);
        bool self = false;
        for (const uint32_t m : found) self = self || m == i;
        if (!self) std::abort();
    }
    check_rows(items, *index, kiv_base::listbox::matching("", index->titles));
}

void query(std::string_view bytes) {
    static const SelectItems items = [] {
        SelectItems out;
        const char* titles[] = {"Apple", "ΑΣΑ", "Straße", "İzmir", "東京", "abc abc", "", "Ωμέγα", "Привет"};
        size_t n = 0;
        for (const char* t : titles)
            out.push_back(SelectItem{SharedString(std::to_string(n)), SharedString(t), n % 3 == 0,
                                     n < 4 ? std::optional<SharedString>(SharedString("G")) : std::nullopt}),
                ++n;
        return out;
    }();
    static const auto index = Index::make(items);
    std::optional<Narrow> remembered;
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const std::string text = kiv_base::listbox::lower(bytes.substr(0, n));
        const auto narrowed = kiv_base::listbox::narrow(remembered, index, text);
        if (narrowed != kiv_base::listbox::matching(text, index->titles)) std::abort();
        check_rows(items, *index, narrowed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded())
        query(text.substr(0, 64));
    else
        decode_items(doc);
    return 0;
}
