#include "kiv-core/runtime/os/os.h"

#include "kiv-core/element/system.h"
#include "kiv-core/runtime/process/process.h"
#include "kiv-core/runtime/process/supervise.h"

#include <cstdlib>

namespace kiv_core::runtime::os {

namespace {

namespace module = element::module;
using element::JsHost;
using element::JsRaw;
using element::Thrown;
using element::system::JsError;

tl::expected<JsRaw, Thrown> text(const JsHost& host, std::string_view value) {
    auto made = element::value::JsValue<std::string>::to_js(value, host);
    if (!made) return tl::make_unexpected(Thrown(made.error()));
    return std::move(*made).into_raw();
}

tl::expected<JsRaw, Thrown> platform_call(const JsHost& host) { return text(host, process::platform_name()); }

tl::expected<JsRaw, Thrown> arch_call(const JsHost& host) { return text(host, process::arch_name()); }

tl::expected<JsRaw, Thrown> homedir_call(const JsHost& host) {
    auto home = home_directory();
    if (!home)
        return tl::make_unexpected(Thrown(JsError::error("os.homedir(): no absolute native home directory is configured")
                                              .with_code("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM")));
    return text(host, *home);
}

}  // namespace

std::optional<std::string> home_directory() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        const char* value = std::getenv(name);
        if (value && value[0] == '/') return process::native::lossy_utf8(value);
    }
    return std::nullopt;
}

const module::Function Os::FUNCTIONS[3] = {
    {module::Sync{platform_call}, "platform", "The operating system this build runs on.", {}, nullptr, {}, module::no_type,
     false},
    {module::Sync{arch_call}, "arch", "The processor this build runs on.", {}, nullptr, {}, module::no_type, false},
    {module::Sync{homedir_call}, "homedir", "The user's home directory.", {}, nullptr, {}, module::no_type, false},
};

const module::Constant Os::CONSTANTS[1] = {
    {std::string_view("\n"), "EOL", "The line ending of text files."},
};

}  // namespace kiv_core::runtime::os
