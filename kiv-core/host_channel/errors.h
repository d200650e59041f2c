#pragma once
// The rules for names sent to the embedding application and the errors a script sees from the host
// channel, each with its exact text and code.

#include "kiv-core/element/system.h"
#include "kiv-core/time/time.h"

#include <string>
#include <string_view>

namespace kiv_core::access {
class Access;
}

namespace kiv_core::host_channel {

using element::system::JsError;

// The most calls that may wait for the embedding application's answers at once.
inline constexpr size_t MAX_WAITING_CALLS = 1024;
// The longest message name in bytes.
inline constexpr size_t MAX_MESSAGE_NAME = 256;

// A function name that follows the name rule and that the access rules list; else the TypeError of
// `invalid_name` or the refusal of `not_granted`.
tl::expected<void, JsError> check_call(const access::Access& access, std::string_view name);
// A message name of 1 to 256 bytes; else the text saying why not.
tl::expected<void, std::string> check_name(size_t length);

JsError invalid_name(std::string_view name);
JsError not_granted(std::string_view name);
JsError host_error(std::string text);
JsError too_many_calls(std::string_view name);
JsError no_host();
JsError timed_out(std::string_view name, time::Duration limit);

}  // namespace kiv_core::host_channel
