#pragma once
// The script module `host` of "kiv": calls to the embedding application's named functions, each
// answered later or timed out (30 seconds unless the caller says otherwise; a timeout of 0 waits
// for ever), and posts that expect no answer.

#include "kiv-core/element/module.h"

#include <optional>
#include <span>
#include <string_view>

namespace kiv_core::runtime::host {

// The time limit of a call without a timeout of its own.
inline constexpr time::Duration DEFAULT_TIMEOUT = time::Duration::from_secs(30);

// The time limit a call's "timeout" option asks for, in milliseconds: none for 0 (no limit) and for a
// limit no duration holds; the RangeError "kiv/host: invalid timeout {}" for one that is not a
// number of at least 0.
tl::expected<std::optional<time::Duration>, element::system::JsError> time_limit(double timeout_ms);

struct Host {
    static constexpr std::string_view NAME = "host";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::host::Host";
    static constexpr std::string_view DOC = "Calls and posts to the application that embeds this one.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[2];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::host
