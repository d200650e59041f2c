// The options of the script module "AlertDialog" decoded from JSON values: the argument list of a
// `show` call (a JSON array), or any other value as its one argument. What the call throws must be
// the decoder's error under the call's prefix, and decoded options must make a request with one
// button per action and answers that name an action only when they point at one.
#include "kiv-base/alert_dialog/alert_dialog.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using kiv_base::alert_dialog::AlertDialog;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    std::vector<Json> args;
    if (doc.is_array())
        args.assign(doc.begin(), doc.end());
    else
        args.push_back(doc);
    JsonHost host(std::move(args));

    const auto& show = std::get<kiv_core::element::module::Task>(AlertDialog::FUNCTIONS[0].call);
    auto started = show.call(host);
    auto options = kiv_base::alert_dialog::decode_options({host, host.arg(0)});
    if (started.has_value() != options.has_value()) std::abort();
    if (!options) {
        if (options.error().message().empty()) std::abort();
        if (started.error().message() != "AlertDialog.show: `options`: " + options.error().message()) std::abort();
        return 0;
    }

    const auto request = kiv_base::alert_dialog::dialog_request(*options);
    const size_t count = options->actions.size();
    if (request.buttons.size() != count) std::abort();
    if (request.sheet && !request.cancelable &&
        (options->close_on_escape != false || options->close_on_backdrop_press != false))
        std::abort();
    const int32_t last = count == 0 ? -1 : int32_t(count - 1);
    for (const int32_t answer : {-1, 0, last, int32_t(count), std::numeric_limits<int32_t>::max(),
                                 std::numeric_limits<int32_t>::min()}) {
        const auto result = kiv_base::alert_dialog::result_of(*options, answer);
        const bool names = answer >= 0 && size_t(answer) < count;
        if (result.action.has_value() != names) std::abort();
        if (names && *result.action != options->actions[size_t(answer)].id) std::abort();
        JsonHost out;
        auto value = kiv_core::element::value::JsValue<kiv_base::alert_dialog::AlertDialogResult>::to_js(result, out);
        if (!value) std::abort();
        auto json = out.to_json(value->raw());
        if (!json || !json->contains("action")) std::abort();
    }
    return 0;
}
