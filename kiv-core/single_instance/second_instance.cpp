#include "kiv-core/single_instance/second_instance.h"

#include "kiv-core/element/json.h"
#include "kiv-core/ops/payload.h"

#include <fmt/core.h>

namespace kiv_core::single_instance {

std::optional<SecondInstance> SecondInstance::from_payload(const ops::EventPayload& payload) {
    const auto* json = payload.get_if<ops::payload::Json>();
    if (!json || !json->value) return std::nullopt;
    return from_json(*json->value);
}

std::optional<SecondInstance> SecondInstance::from_json(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return std::nullopt;
    auto args = value.find("args");
    if (args == value.end() || !args->is_array()) return std::nullopt;
    SecondInstance launch;
    launch.args.reserve(args->size());
    for (const auto& arg : *args) {
        if (!arg.is_string()) return std::nullopt;
        launch.args.push_back(arg.get<std::string>());
    }
    auto cwd = value.find("cwd");
    if (cwd != value.end() && cwd->is_string()) launch.cwd = cwd->get<std::string>();
    return launch;
}

nlohmann::ordered_json SecondInstance::to_json() const {
    return nlohmann::ordered_json{{"args", args}, {"cwd", cwd}};
}

std::string SecondInstance::message() const {
    // Arguments need not be UTF-8: invalid bytes are sent as U+FFFD rather than refused.
    return to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

tl::expected<SecondInstance, std::string> read_message(std::string_view bytes) {
    if (bytes.size() > MAX_MESSAGE_BYTES)
        return tl::unexpected(fmt::format("the message is over 1 MiB ({} bytes)", bytes.size()));
    // The message is an object of one array of strings: anything nested deeper is refused as it is
    // read, before it is built.
    bool too_deep = false;
    auto shape = [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json&) {
        using Event = nlohmann::ordered_json::parse_event_t;
        if ((event == Event::object_start || event == Event::array_start) && depth >= 2) {
            too_deep = true;
            return false;
        }
        return true;
    };
    auto value = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), shape, false);
    if (value.is_discarded()) return tl::unexpected(std::string("the message is not JSON"));
    if (too_deep) return tl::unexpected(std::string("the message nests deeper than {\"args\": [...]}"));
    auto launch = SecondInstance::from_json(value);
    if (!launch) return tl::unexpected(std::string("the message has no \"args\" list of strings"));
    return std::move(*launch);
}

}  // namespace kiv_core::single_instance
