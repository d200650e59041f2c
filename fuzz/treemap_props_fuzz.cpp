// The treemap's prop decoders on arbitrary JSON: each refuses with a message or decodes, and a
// decoded padding holds only finite numbers of 0 or more.
#include "kiv-base/plot/treemap/props.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kiv_base::plot::treemap;
using kiv_core::element::Json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) return 0;
    kiv_core::element::JsonHost host;
    const kiv_core::element::JsIn in{host, host.value(json)};
    kiv_core::element::component::TsTypes types;
    for (const auto& row : TreemapProps::spec(types)) {
        auto decoded = row.decode(in);
        if (!decoded) {
            if (decoded.error().message().empty()) std::abort();
            continue;
        }
        if (row.name != "paddingInner" && row.name != "paddingOuter" && row.name != "paddingTop") continue;
        auto padding = std::move(*decoded).take<TreemapPadding>();
        if (!padding) std::abort();
        for (float p : padding->levels())
            if (!std::isfinite(p) || p < 0) std::abort();
    }
    return 0;
}
