// JSON text through the fast reader and through the library's parser: both accept it or both refuse
// it, and what they read is the same, kind for kind and key for key in order; and the same text as a
// web view's answer to an evaluation.
#include "kiv-core/element/json_reader.h"
#include "kiv-core/platform/web_evaluation/web_evaluation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

using kiv_core::element::Json;

bool same_json(const Json& a, const Json& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !same_json(x.value(), y.value())) return false;
        return true;
    }
    if (a.is_array()) {
        for (size_t k = 0; k < a.size(); ++k)
            if (!same_json(a[k], b[k])) return false;
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    const std::optional<Json> read = kiv_core::element::read_json(text);
    if (parsed.is_discarded() != !read.has_value()) std::abort();
    if (read && !same_json(parsed, *read)) std::abort();
    (void)kiv_core::platform::web_evaluation::decode(text);
    return 0;
}
