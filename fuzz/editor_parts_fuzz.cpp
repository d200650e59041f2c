// The editor's part records as scripts give them, decoded from JSON values: `classes` decodes
// exactly when the value is an object whose part fields are each missing, null or a string, keeps
// those strings at their parts and ignores every other key; a refusal names the first bad part in
// part order. `styles` refuses every value that is no object and, when it refuses an object, names
// one of its part fields.
#include "kiv-base/editor/parts.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using kiv_base::editor::parts::EditorClasses;
using kiv_base::editor::parts::EditorPart;
using kiv_base::editor::parts::EditorStyles;
using kiv_base::editor::parts::PART_COUNT;
using kiv_base::editor::parts::part_name;
using kiv_core::element::JsIn;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    JsonHost host;
    const JsIn in{host, host.value(doc)};

    const auto classes = kiv_core::element::value::from_js<EditorClasses>(in);
    if (!doc.is_object()) {
        if (classes || classes.error().message().rfind("expected an object, got ", 0) != 0) std::abort();
        if (kiv_core::element::value::from_js<EditorStyles>(in)) std::abort();
        return 0;
    }
    // The first part, in part order, whose field is present and neither null nor a string.
    std::optional<size_t> bad;
    for (size_t i = 0; i < PART_COUNT && !bad; ++i) {
        const auto field = doc.find(std::string(part_name(static_cast<EditorPart>(i))));
        if (field != doc.end() && !field->is_null() && !field->is_string()) bad = i;
    }
    if (bad) {
        if (classes) std::abort();
        const std::string prefix = "`" + std::string(part_name(static_cast<EditorPart>(*bad))) + "`: expected a string";
        if (classes.error().message().rfind(prefix, 0) != 0) std::abort();
    } else {
        if (!classes) std::abort();
        for (size_t i = 0; i < PART_COUNT; ++i) {
            const auto field = doc.find(std::string(part_name(static_cast<EditorPart>(i))));
            const auto& entry = classes->get(static_cast<EditorPart>(i));
            const bool present = field != doc.end() && field->is_string();
            if (present != entry.has_value()) std::abort();
            if (present && entry->view() != field->get<std::string>()) std::abort();
        }
    }
    const auto styles = kiv_core::element::value::from_js<EditorStyles>(in);
    if (!styles && styles.error().message().rfind("`", 0) != 0) std::abort();
    return 0;
}
