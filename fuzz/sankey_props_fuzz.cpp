// The sankey's prop decoders on arbitrary JSON: each refuses with a message or decodes; a decoded
// links table reads as links or its first bad row, and the links lay out or name their problem.
#include "kiv-base/plot/sankey/props.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kiv_base::plot::sankey;
using kiv_core::element::Json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) return 0;
    kiv_core::element::JsonHost host;
    const kiv_core::element::JsIn in{host, host.value(json)};
    kiv_core::element::component::TsTypes types;
    for (const auto& row : SankeyProps::spec(types)) {
        auto decoded = row.decode(in);
        if (!decoded) {
            if (decoded.error().message().empty()) std::abort();
            continue;
        }
        if (row.name != "links") continue;
        auto links = std::move(*decoded).take<SankeyLinks>();
        if (!links) std::abort();
        const auto read = read_links(links->rows);
        if (const auto* bad = std::get_if<BadLink>(&read)) {
            if (bad->link >= links->rows.len) std::abort();
            continue;
        }
        const auto& list = std::get<0>(read);
        if (list.size() != links->rows.len) std::abort();
        layout::Generator g;
        g.extent = {0, 0, 300, 200};
        const uint64_t n = size % 40;
        auto result = g.layout(n, list);
        if (const auto* graph = std::get_if<layout::Graph>(&result)) {
            for (const auto& v : graph->nodes)
                if (!(v.y0 <= v.y1)) std::abort();
        }
    }
    return 0;
}
