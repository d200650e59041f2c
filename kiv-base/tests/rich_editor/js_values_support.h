#pragma once
// Calls one function of a script module the way the script host calls it, through the JSON value
// host (the same decoders and encoders scripts meet): the result as compact JSON text, or "!! "
// and the thrown message.

#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/module.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rich_js_values {

using kiv_core::element::Json;

inline std::string call_function(const kiv_core::element::module::Function& function, std::vector<Json> args) {
    kiv_core::element::json_host::JsonHost host(std::move(args));
    const auto* sync = std::get_if<kiv_core::element::module::Sync>(&function.call);
    if (!sync) return "!! not a synchronous function";
    auto result = sync->call(host);
    if (!result) return "!! " + result.error().message();
    auto json = host.to_json(*result);
    if (!json) return "!! " + json.error();
    return kiv_core::element::json_text(*json);
}

inline const kiv_core::element::module::Function* find_function(std::span<const kiv_core::element::module::Function> table,
                                                                std::string_view name) {
    for (const auto& function : table)
        if (function.name == name) return &function;
    return nullptr;
}

// Arguments written as one JSON array text.
inline std::vector<Json> args_of(std::string_view array) {
    std::vector<Json> out;
    for (auto& item : Json::parse(array)) out.push_back(item);
    return out;
}

}  // namespace rich_js_values
