// The command palette's items decoded from JSON values: a list decodes exactly when each element
// decodes alone, a failing list names its first failing element with that element's own error, and
// decoded items index and show without fault (one search text, run start and key per item, every
// id mapped to its first item).
#include "kiv-base/command/index.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using kiv_base::command::CommandItem;
using kiv_core::element::Json;
using kiv_core::element::JsIn;
using kiv_core::element::json_host::JsonHost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    JsonHost host;
    const JsIn in{host, host.value(doc)};
    auto list = kiv_core::element::value::from_js<std::vector<CommandItem>>(in);
    if (!doc.is_array()) {
        if (list || list.error().message().rfind("expected an array, got ", 0) != 0) std::abort();
        return 0;
    }
    // Each element alone, in order, up to the first that fails.
    std::vector<CommandItem> alone;
    for (size_t i = 0; i < doc.size(); ++i) {
        auto one = CommandItem::from_js(JsIn{host, host.value(doc[i])});
        if (!one) {
            if (list) std::abort();
            if (list.error().message() != "[" + std::to_string(i) + "]: " + one.error().message()) std::abort();
            return 0;
        }
        alone.push_back(std::move(*one));
    }
    if (!list || *list != alone) std::abort();

    const auto index = std::make_shared<const kiv_base::command::Index>(*list);
    const size_t n = list->size();
    if (index->texts.size() != n || index->group_starts.size() != n || index->id_keys.size() != n) std::abort();
    for (size_t i = 0; i < n; ++i) {
        const auto found = index->ids.find((*list)[i].id);
        if (found == index->ids.end() || found->second > i) std::abort();
        if ((*list)[found->second].id != (*list)[i].id) std::abort();
        if (index->group_starts[i] > i) std::abort();
    }
    std::optional<kiv_base::command::Narrow> narrow;
    const auto shown = kiv_base::command::filter(*list, index, "", true, narrow);
    if (shown.items.size() != n || shown.keys.size() != shown.rows.size()) std::abort();
    return 0;
}
