// The code editor's data records decoded from any JSON document: decoding either fails with a
// message or gives records that encode and decode back to themselves.
#include "kiv-base/editor/data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

namespace data = kiv_base::editor::data;
using kiv_core::element::Json;

namespace {

template <class T>
void editor_data_round_trip(const Json& json) {
    auto decoded = kiv_core::element::json_host::from_json<T>(json);
    if (!decoded) {
        if (decoded.error().message().empty()) std::abort();
        return;
    }
    kiv_core::element::json_host::JsonHost host;
    auto encoded = kiv_core::element::value::to_js(*decoded, host);
    if (!encoded) std::abort();
    auto back_json = host.to_json(encoded->raw());
    if (!back_json) std::abort();
    auto back = kiv_core::element::json_host::from_json<T>(*back_json);
    if (!back || !(*back == *decoded)) std::abort();
}

template <class T>
void editor_data_decode_only(const Json& json) {
    auto decoded = kiv_core::element::json_host::from_json<T>(json);
    if (!decoded && decoded.error().message().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 16384) return 0;
    const Json json = Json::parse(std::string_view(reinterpret_cast<const char*>(bytes), size), nullptr, false);
    if (json.is_discarded()) return 0;
    editor_data_round_trip<std::vector<data::EditorDiagnostic>>(json);
    editor_data_round_trip<std::vector<data::EditorSelection>>(json);
    editor_data_round_trip<std::vector<data::EditorFoldRange>>(json);
    editor_data_round_trip<data::EditorRange>(json);
    editor_data_decode_only<std::vector<data::EditorDecoration>>(json);
    editor_data_decode_only<std::vector<data::EditorEdit>>(json);
    editor_data_decode_only<data::EditorSearch>(json);
    return 0;
}
