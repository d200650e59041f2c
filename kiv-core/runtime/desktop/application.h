#pragma once
// The script module `Application` of "kiv/desktop": quitting and restarting the application, and
// listeners for its life as an application: a second launch handing over its arguments, files the
// desktop opened with it, and its quit. What arrives while no listener is subscribed is kept (the
// newest 16 launches, 64 file paths) for the next listener. Engine thread only.

#include "kiv-core/element/callback.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/system.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::runtime::desktop {

// What a second launch handed over.
struct ApplicationSecondInstance {
    std::vector<std::string> args;
    std::string cwd;
    bool operator==(const ApplicationSecondInstance&) const = default;
};
// Files the desktop opened with the application, as text (invalid UTF-8 replaced).
struct ApplicationOpenFiles {
    std::vector<std::string> paths;
    static ApplicationOpenFiles from_paths(const std::vector<std::string>& paths);
    bool operator==(const ApplicationOpenFiles&) const = default;
};
struct ApplicationQuit {
    bool operator==(const ApplicationQuit&) const = default;
};
// The value a listener is called with: an object for the first two, nothing for the quit.
using Payload = std::variant<ApplicationSecondInstance, ApplicationOpenFiles, ApplicationQuit>;

enum class ApplicationEvent : uint8_t { SecondInstance, OpenFiles, Quit };

using Listener = element::callback::Callback<Payload>;

// The most launches and file paths kept for a listener that has not subscribed yet.
inline constexpr size_t MAX_HELD_LAUNCHES = 16;
inline constexpr size_t MAX_HELD_PATHS = 64;

// One event's listeners in a runtime, in subscription order, and what waits for the next one.
template <class Held>
struct Listeners {
    std::vector<std::pair<uint32_t, Listener>> listeners;
    std::vector<Held> pending;
    uint32_t next_id = 0;
    bool started = false;
    // The runtime is closing: its listeners go, what is held stays.
    void close() { listeners.clear(); }
};
struct Launches : Listeners<ApplicationSecondInstance> {};
struct Files : Listeners<std::string> {};
struct Quits : Listeners<std::monostate> {};

// Subscribes `listener` to `event`; answers the stop that removes it.
element::system::Stop on(ApplicationEvent event, Listener listener, const element::js::JsHost& host);

struct Application {
    static constexpr std::string_view NAME = "Application";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::desktop::Application";
    static constexpr std::string_view DOC = "The application's quit, restart, second launches and opened files.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[3];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::desktop

namespace kiv_core::element::callback {
// A launch or opened files reach the listener as one object; the quit as no argument at all.
template <>
struct CallbackArgs<runtime::desktop::Payload> {
    static Result<std::vector<JsOwned>> into_js_args(const runtime::desktop::Payload& payload, const JsHost& host);
};
}  // namespace kiv_core::element::callback
