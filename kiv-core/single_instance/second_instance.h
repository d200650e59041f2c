#pragma once
// A second launch of the application, handed to the running one: its arguments and working
// directory. Its message form is the JSON object {"args": [string, ...], "cwd": string}, carried to
// the engine as the JSON payload of a platform event and between the two processes as the bytes of
// one hand-over message (launch.h).

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::ops {
class EventPayload;
}

namespace kiv_core::single_instance {

// The most bytes one hand-over message may have (1 MiB); a longer one is dropped unread.
inline constexpr size_t MAX_MESSAGE_BYTES = size_t(1) << 20;

class SecondInstance {
public:
    // The new process's command-line arguments, as the platform sent them.
    std::vector<std::string> args;
    // Its working directory; empty when the message carried none.
    std::string cwd;
    bool operator==(const SecondInstance&) const = default;

    // None unless the payload is of the JSON kind and its value passes `from_json`.
    static std::optional<SecondInstance> from_payload(const ops::EventPayload& payload);
    // "args" must be an array of strings; "cwd" is taken when it is a string, else it is empty.
    static std::optional<SecondInstance> from_json(const nlohmann::ordered_json& value);

    nlohmann::ordered_json to_json() const;
    // The message's bytes as a launch sends them (compact JSON).
    std::string message() const;
};

// Reads one hand-over message: at most MAX_MESSAGE_BYTES of JSON holding the second launch. The
// error says why the message is no second launch.
tl::expected<SecondInstance, std::string> read_message(std::string_view bytes);

}  // namespace kiv_core::single_instance
