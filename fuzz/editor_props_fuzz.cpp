// The code editor's script inputs decoded from one JSON document: every decoding row of its props
// table decodes the document or says why; the document's items (or the document alone) as the
// arguments of each of its methods give a call or an argument error with a message, and "run" takes
// exactly the command names of the table, each naming its command back. Nothing is run: a call is
// made for an editor that is not there.
#include "kiv-base/editor/edit/keymap.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/editor/props.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using kiv_base::editor::EditorApi;
using kiv_base::editor::EditorProps;
using kiv_core::element::JsIn;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;
namespace keymap = kiv_base::editor::keymap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    {
        JsonHost host;
        const JsIn in{host, host.value(doc)};
        kiv_core::element::component::TsTypes types;
        for (const auto& row : EditorProps::spec(types)) {
            if (!row.decode) continue;
            auto decoded = row.decode(in);
            if (!decoded && decoded.error().message().empty()) std::abort();
        }
    }
    std::vector<Json> args;
    if (doc.is_array())
        for (const Json& item : doc) args.push_back(item);
    else
        args.push_back(doc);
    JsonHost host(args);
    for (const auto& method : EditorApi::METHODS) {
        auto made = method.call(host);
        if (!made && made.error().message().empty()) std::abort();
        if (method.name != "run") continue;
        const std::string name = !args.empty() && args[0].is_string() ? args[0].get<std::string>() : std::string();
        const auto command = !args.empty() && args[0].is_string() ? keymap::command_named(name) : std::nullopt;
        if (made.has_value() != command.has_value()) std::abort();
        if (command && keymap::command_name(*command) != name) std::abort();
    }
    return 0;
}
