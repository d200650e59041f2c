#include "kiv-core/host_channel/errors.h"

#include "kiv-core/access/access.h"

#include <fmt/format.h>

namespace kiv_core::host_channel {

namespace {

// The name as a quoted string, its quotes, backslashes and control characters escaped.
std::string quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') out += '\\';
        if (byte < 0x20)
            out += fmt::format("\\u{:04x}", byte);
        else
            out += c;
    }
    return out + "\"";
}

}  // namespace

tl::expected<void, JsError> check_call(const access::Access& access, std::string_view name) {
    if (!access::valid_host_name(name)) return tl::unexpected(invalid_name(name));
    if (!access.allows_host(name)) return tl::unexpected(not_granted(name));
    return {};
}

tl::expected<void, std::string> check_name(size_t length) {
    if (length == 0) return tl::unexpected(std::string("a message name is not empty"));
    if (length > MAX_MESSAGE_NAME)
        return tl::unexpected(
            fmt::format("a message name has at most {} bytes (this one has {})", MAX_MESSAGE_NAME, length));
    return {};
}

JsError invalid_name(std::string_view name) {
    return JsError::type_error(fmt::format("kiv/host: invalid function name {} ({})", quoted(name),
                                           "1 to 128 of A-Z a-z 0-9 _ . : -, without `..`"));
}

JsError not_granted(std::string_view name) {
    return JsError::access_denied(
        fmt::format("kiv/host: `{}` is not granted: add it to capabilities.host in kiv.json", name), "host", name);
}

JsError host_error(std::string text) { return JsError::error(std::move(text)).with_code("ERR_KIV_HOST_ERROR"); }

JsError too_many_calls(std::string_view name) {
    return JsError::error(fmt::format("host.call(\"{}\"): {} calls already wait for the embedding app's answers", name,
                                      MAX_WAITING_CALLS))
        .with_code("ERR_KIV_QUOTA_EXCEEDED");
}

JsError no_host() {
    return JsError::error("kiv/host: this platform has no host").with_code("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM");
}

JsError timed_out(std::string_view name, time::Duration limit) {
    const uint64_t ms = limit.secs * 1000 + limit.nanos / 1'000'000;
    return JsError::error(fmt::format("kiv/host: {} timed out after {} ms", name, ms)).with_code("ETIMEDOUT");
}

}  // namespace kiv_core::host_channel
