// The style walk of the JSON host: a JSON style object (or a list of them) read into a style patch.
#include <memory>

#include "kiv-core/element/json_host.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/value.h"

namespace kiv_core::element::json_host {

namespace {

constexpr std::string_view TARGET = "kiv_core::element::json_host";

void walk(const Json& json, ::kiv_core::style::Style& base, ::kiv_core::style::StylePatch& patch) {
    if (json.is_array()) {
        for (const Json& item : json) walk(item, base, patch);
        return;
    }
    if (!json.is_object()) return;  // null, booleans, numbers and strings contribute nothing
    for (auto it = json.begin(); it != json.end(); ++it) {
        ::kiv_core::style::StyleValue raw;
        std::string text;
        if (it->is_number()) {
            raw = ::kiv_core::style::StyleValue::num(static_cast<float>(it->get<double>()));
        } else if (it->is_string()) {
            text = it->get<std::string>();
            raw = ::kiv_core::style::StyleValue::str(text);
        } else if (it->is_null()) {
            raw = ::kiv_core::style::StyleValue::null();
        } else {
            continue;  // booleans, arrays and objects are skipped without a word
        }
        auto set = patch.set(base, it.key(), raw);
        if (set) continue;
        if (set.error() == ::kiv_core::style::StyleError::UnknownProperty)
            log::warn(TARGET, "unsupported style property `{}`", it.key());
        else
            log::warn(TARGET, "invalid value for style `{}`: {}", it.key(), ::kiv_core::style::debug_text(raw));
    }
}

}  // namespace

Result<std::shared_ptr<const ::kiv_core::style::StylePatch>> JsonHost::style(JsRaw value) const {
    auto patch = std::make_shared<::kiv_core::style::StylePatch>();
    // A document the host reads in place counts as one it holds: a script's style prop arrives so.
    Val v = val(value);
    const Json* json = std::get_if<Json>(&v);
    if (const auto* borrowed = std::get_if<Borrowed>(&v)) json = borrowed->json;
    if (json) {
        ::kiv_core::style::Style base{};
        walk(*json, base, *patch);
    }
    return std::shared_ptr<const ::kiv_core::style::StylePatch>(std::move(patch));
}

}  // namespace kiv_core::element::json_host
