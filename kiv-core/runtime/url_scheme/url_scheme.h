#pragma once
// The script module `UrlScheme` of "kiv": the application's deep links. "url" reads the app URL,
// "setUrl" sets it (checked, and kept on the page's origin by the engine), and "on" listens for
// links opened with the application ("open") and for changes of the app URL the user made
// ("change"). Links that arrive while no "open" listener is registered are kept for the next one.

#include "kiv-core/element/callback.h"
#include "kiv-core/element/module.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::runtime::url_scheme {

// The most links kept for an "open" listener still to come; older ones go first.
inline constexpr size_t HELD_LINKS = 16;

// The listeners of one runtime and the links none has taken yet.
struct Links {
    using Listener = element::callback::Callback<element::Json>;
    std::vector<std::pair<uint32_t, Listener>> open_listeners;
    std::vector<std::pair<uint32_t, Listener>> change_listeners;
    std::vector<std::string> pending;
    uint32_t next_id = 0;
    bool open_started = false;
    bool change_started = false;

    // Drops every listener (the runtime is closing); what is held stays.
    void close() {
        open_listeners.clear();
        change_listeners.clear();
    }
};

struct UrlScheme {
    static constexpr std::string_view NAME = "UrlScheme";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::url_scheme::UrlScheme";
    static constexpr std::string_view DOC =
        "Deep links: the app URL, setting it, and listeners for links opened with the application.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[3];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::url_scheme
