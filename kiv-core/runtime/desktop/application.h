#pragma once
// The script module `Application` of "kiv/desktop": the application's own life. "quit" and
// "restart" ask the engine to quit (and start again); "on" listens for second launches
// ("secondInstance"), files handed to the application ("openFiles") and its quit ("quit"). What
// arrives while no listener is registered is held, within bounds, for the next one.

#include "kiv-core/element/callback.h"
#include "kiv-core/element/module.h"
#include "kiv-core/url_scheme/app_url.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::runtime::desktop {

// The most second launches and file paths held for a listener still to come; older ones go first.
inline constexpr size_t HELD_LAUNCHES = 16;
inline constexpr size_t HELD_FILES = 64;

using Listener = element::callback::Callback<element::Json>;
using QuitListener = element::callback::Callback<element::callback::Nothing>;

// The "secondInstance" listeners of one runtime and the launches none has taken yet.
struct Launches {
    std::vector<std::pair<uint32_t, Listener>> listeners;
    std::vector<std::shared_ptr<const kiv_core::url_scheme::SecondInstance>> pending;
    uint32_t next_id = 0;
    bool started = false;
    void close() { listeners.clear(); }
};

// The "openFiles" listeners and the paths none has taken yet.
struct Files {
    std::vector<std::pair<uint32_t, Listener>> listeners;
    std::vector<std::string> pending;
    uint32_t next_id = 0;
    bool started = false;
    void close() { listeners.clear(); }
};

// The "quit" listeners.
struct Quits {
    std::vector<std::pair<uint32_t, QuitListener>> listeners;
    uint32_t next_id = 0;
    bool started = false;
    void close() { listeners.clear(); }
};

// The script value of a second launch: {"args": [...], "cwd": "..."}.
element::Json launch_payload(const kiv_core::url_scheme::SecondInstance& launch);
// The script value of opened files, {"paths": [...]}; bytes that are not UTF-8 read as U+FFFD.
element::Json files_payload(const std::vector<std::string>& paths);

struct Application {
    static constexpr std::string_view NAME = "Application";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::desktop::Application";
    static constexpr std::string_view DOC =
        "The application's life: quitting, restarting, second launches, opened files and the quit.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[3];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::desktop
