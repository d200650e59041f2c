// Script values (JSON through the JSON host) decoded as the props of every element kind, with the
// name first: {"name": ..., "value": ...}.
#include "kiv-core/element/json_host.h"
#include "kiv-core/ops/decode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace kiv_core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = element::Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return 0;
    auto name = doc.find("name");
    auto value = doc.find("value");
    if (name == doc.end() || !name->is_string() || value == doc.end()) return 0;
    element::JsonHost host;
    const element::JsIn in{host, host.value(*value)};
    for (uint8_t tag = 0; tag < ops::TAG_COUNT; ++tag) {
        auto cx = ops::HostCx::for_element(static_cast<ops::Tag>(tag));
        (void)ops::decode_prop(name->get<std::string>(), in, cx);
    }
    return 0;
}
