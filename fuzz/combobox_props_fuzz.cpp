// The Combobox's props as scripts give them, decoded from JSON values by every decoding row of its
// table: each row decodes or says why. The value lists decode exactly when the input is an array
// of strings (null too for `value`, which gives none), keep the strings in order, and a refused
// array names its first element that is no string.
#include "kiv-base/combobox/props.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using kiv_base::combobox::ComboboxProps;
using kiv_base::combobox::Values;
using kiv_core::element::JsIn;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;

namespace {

// The strings of an array of strings, none for any other value; `first_other` the position of the
// first element that is no string.
std::optional<Values> strings_of(const Json& doc, size_t& first_other) {
    if (!doc.is_array()) return std::nullopt;
    Values out;
    for (size_t i = 0; i < doc.size(); ++i) {
        if (!doc[i].is_string()) {
            first_other = i;
            return std::nullopt;
        }
        out.emplace_back(doc[i].get<std::string>());
    }
    return out;
}

void check_list(const Json& doc, const tl::expected<Values, kiv_core::element::PropError>& decoded) {
    size_t first_other = 0;
    const auto strings = strings_of(doc, first_other);
    if (strings) {
        if (!decoded || *decoded != *strings) std::abort();
        return;
    }
    if (decoded) std::abort();
    const std::string& message = decoded.error().message();
    const std::string prefix =
        doc.is_array() ? "[" + std::to_string(first_other) + "]: " : "expected an array, got ";
    if (message.rfind(prefix, 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    JsonHost host;
    const JsIn in{host, host.value(doc)};
    kiv_core::element::component::TsTypes types;
    for (const auto& row : ComboboxProps::spec(types)) {
        if (!row.decode) continue;
        auto decoded = row.decode(in);
        if (!decoded && decoded.error().message().empty()) std::abort();
        if (row.name == "defaultValue") {
            check_list(doc, decoded ? tl::expected<Values, kiv_core::element::PropError>(
                                          std::move(*decoded).take<Values>().value())
                                    : tl::make_unexpected(decoded.error()));
        } else if (row.name == "value") {
            if (doc.is_null()) {
                if (!decoded || std::move(*decoded).take<std::optional<Values>>().value() != std::nullopt)
                    std::abort();
                continue;
            }
            if (decoded) {
                auto given = std::move(*decoded).take<std::optional<Values>>().value();
                if (!given) std::abort();
                check_list(doc, *given);
            } else {
                check_list(doc, tl::make_unexpected(decoded.error()));
            }
        }
    }
    return 0;
}
