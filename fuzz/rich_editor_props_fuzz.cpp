// The rich editor's props as scripts give them, decoded from JSON values by every decoding row of
// its table: each row decodes or says why. The `classes` record decodes exactly when the value is
// null, undefined or an object whose part keys, "nodes" and "marks" hold what they may; a decoded
// record holds the object's part strings and table entries unchanged.
#include "kiv-base/rich_editor/view/parts.h"
#include "kiv-base/rich_editor/view/props.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using kiv_base::rich_editor::view::RichEditorProps;
using kiv_base::rich_editor::view::parts::RichEditorClasses;
using kiv_core::element::JsIn;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;
namespace rparts = kiv_base::rich_editor::view::parts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    JsonHost host;
    const JsIn in{host, host.value(doc)};
    kiv_core::element::component::TsTypes types;
    for (const auto& row : RichEditorProps::spec(types)) {
        if (!row.decode) continue;
        auto decoded = row.decode(in);
        if (!decoded && decoded.error().message().empty()) std::abort();
        if (row.name != "classes" || !decoded) continue;
        const RichEditorClasses classes = std::move(*decoded).take<RichEditorClasses>().value();
        if (!doc.is_object()) {
            if (!doc.is_null() || classes != RichEditorClasses{}) std::abort();
            continue;
        }
        for (const rparts::Part p : rparts::FIELD_ORDER) {
            const auto it = doc.find(std::string(rparts::part_key(p)));
            const bool given = it != doc.end() && !it->is_null();
            if (given != classes.get(p).has_value()) std::abort();
            if (given && (!it->is_string() || it->get<std::string>() != classes.get(p)->view())) std::abort();
        }
        for (const char* name : {"nodes", "marks"}) {
            const auto& table = std::string_view(name) == "nodes" ? classes.nodes : classes.marks;
            const auto it = doc.find(name);
            if (it == doc.end() || it->is_null()) {
                if (table) std::abort();
                continue;
            }
            if (!table || !it->is_object()) std::abort();
            for (const auto& [key, value] : *table) {
                const auto entry = it->find(key);
                if (entry == it->end() || !entry->is_string() || entry->get<std::string>() != value) std::abort();
            }
        }
    }
    return 0;
}
