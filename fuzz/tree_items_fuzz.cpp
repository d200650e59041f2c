// The tree's items and expanded lists decoded from JSON values. An input decodes or says why; a
// decoded list flattens into nodes whose ends, parents and depths agree with the nesting, every id
// finds a node carrying it, and the visible rows for the decoded expanded list (or for every folder)
// ascend and walk only nodes whose ancestors are all open; each step and type-ahead lookup lands
// on an enabled visible row.
#include "kiv-base/tree/model.h"
#include "kiv-base/tree/props.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using kiv_base::tree::Flat;
using kiv_base::tree::Ids;
using kiv_base::tree::NO_PARENT;
using kiv_base::tree::Open;
using kiv_base::tree::Shown;
using kiv_base::tree::TreeStep;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;

namespace {

void check_flat(const Flat& flat) {
    for (uint32_t p = 0; p < flat.size(); ++p) {
        const auto& n = flat.nodes[p];
        if (n.end <= p || n.end > flat.size()) std::abort();
        if (n.parent == NO_PARENT) {
            if (n.depth != 0) std::abort();
        } else {
            if (n.parent >= p || flat.nodes[n.parent].end < n.end || flat.nodes[n.parent].depth + 1 != n.depth)
                std::abort();
        }
        const auto found = flat.find(n.id.view());
        if (!found || flat.nodes[*found].id != n.id || *found > p) std::abort();
    }
}

void check_shown(const Flat& flat, const Open& open) {
    const Shown shown = Shown::make(flat, open);
    const auto& rows = *shown.rows;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 0 && rows[r] <= rows[r - 1]) std::abort();
        for (uint32_t a = flat.nodes[rows[r]].parent; a != NO_PARENT; a = flat.nodes[a].parent)
            if (!open.contains(a)) std::abort();
        if (shown.row_of(rows[r]) != r) std::abort();
    }
    for (const TreeStep s : {TreeStep::Next, TreeStep::Previous, TreeStep::First, TreeStep::Last}) {
        const auto to = shown.step(flat, rows.empty() ? std::nullopt : std::optional<uint32_t>(rows[0]), s);
        if (to && (!shown.row_of(*to) || flat.nodes[*to].disabled)) std::abort();
    }
    for (const char* typed : {"a", "aa", "ab", "\xC3\x9F", "i\xCC\x87"}) {
        const auto found = shown.find_typed(flat, std::nullopt, typed);
        if (found && (!shown.row_of(*found) || flat.nodes[*found].disabled)) std::abort();
    }
}

void decode(const Json& doc) {
    JsonHost host(std::vector<Json>{doc});
    const kiv_core::element::JsIn in{host, host.arg(0)};
    auto expanded = kiv_base::tree::decode_expanded(in);
    if (!expanded && expanded.error().message().empty()) std::abort();
    auto items = kiv_base::tree::decode_items(in);
    if (!items) {
        if (items.error().message().empty()) std::abort();
        return;
    }
    const auto flat = Flat::make(*items);
    check_flat(*flat);
    std::vector<uint32_t> every;
    for (uint32_t p = 0; p < flat->size(); ++p)
        if (flat->folder(p)) every.push_back(p);
    check_shown(*flat, Open{std::make_shared<const std::vector<uint32_t>>(every)});
    Ids ids;
    for (uint32_t p = 0; p < flat->size(); p += 2) ids.push_back(flat->nodes[p].id);
    const auto positions = flat->open(ids);
    for (size_t k = 1; k < positions.size(); ++k)
        if (positions[k] <= positions[k - 1]) std::abort();
    check_shown(*flat, Open{std::make_shared<const std::vector<uint32_t>>(positions)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!doc.is_discarded()) decode(doc);
    return 0;
}
