// The text view's props as scripts give them, decoded from JSON values by every decoding row of its
// table (the render rows aside, which need a decoding element): each row decodes or says why, and a
// refusal never repeats a long source text. The same value is also read as selection options.
#include "kiv-base/text_view/selection.h"
#include "kiv-base/text_view/view.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using kiv_core::element::JsIn;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    JsonHost host;
    const JsIn in{host, host.value(doc)};
    kiv_core::element::component::TsTypes types;
    for (const auto& row : kiv_base::text_view::view::TextViewProps::spec(types)) {
        if (!row.decode || row.name.starts_with("render")) continue;
        auto decoded = row.decode(in);
        if (!decoded && (decoded.error().message().empty() || decoded.error().message().size() > 4096)) std::abort();
    }
    auto options = kiv_base::text_view::selection::TextSelectionOptions::from_js(in);
    if (!options && options.error().message().empty()) std::abort();
    return 0;
}
