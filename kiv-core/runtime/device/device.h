#pragma once
// The script function `openUrl` of "kiv": hands a URL to the system, which opens it in the user's
// browser, mail client or whichever application handles its scheme. The URL is checked first
// (malformed addresses and local or script schemes never go), then against the schemes the
// application's capabilities grant; the promise answers whether the system accepted to open it.

#include "kiv-core/element/later.h"
#include "kiv-core/element/module.h"

#include <span>
#include <string_view>

namespace kiv_core::runtime::device {

// Whether the system accepted to open the URL; scripts see {"opened": boolean}.
struct OpenUrlResult {
    bool opened = false;
};

struct Device {
    static constexpr std::string_view NAME = "Device";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::device::Device";
    static constexpr std::string_view DOC = "Opening URLs with the applications of the system.";
    static constexpr bool FLAT = true;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[1];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};

    // The checks of `url`, then a deferred open that asks the engine and never fails once made.
    static tl::expected<element::system::Later<OpenUrlResult>, element::system::JsError> open_url(
        std::string_view url, const element::system::System& system);
};

}  // namespace kiv_core::runtime::device

namespace kiv_core::element::value {
template <>
struct JsValue<runtime::device::OpenUrlResult> {
    static Result<JsOwned> to_js(const runtime::device::OpenUrlResult& result, const JsHost& host);
};
}  // namespace kiv_core::element::value
