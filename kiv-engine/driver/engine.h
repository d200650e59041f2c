#pragma once
// The platform's handle on the engine thread. `Engine::start_with` primes the inbox and spawns the
// "kiv-engine" thread (8 MiB of stack), which starts the driver, loops on the inbox (handling every
// queued message, then running one turn), and gives the application's quit listeners a bounded
// time before it ends. Dropping the `Engine` stops the thread: with quit listeners it first asks the
// engine to stop and gives it up to 220 ms, then sends the final stop and joins, but never waits
// longer than 2 s for the join: a wedged engine thread is logged and left, so the application can
// still exit.

#include "kiv-core/desktop/window_state.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/text/text_engine.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/control.h"
#include "kiv-engine/driver/engine_config.h"
#include "kiv-engine/driver/inbox.h"
#include "kiv-engine/driver/sink.h"
#include "kiv-engine/driver/thread.h"

#include <tl/expected.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv_engine::driver {

inline constexpr Duration QUIT_LISTENER_TIME = Duration::from_millis(200);
inline constexpr Duration QUIT_MARGIN = Duration::from_millis(20);
// How long the platform waits for the engine thread to end once it was told to; past it the thread
// is left behind, so that quitting never hangs. A sanitized build frees the engine's objects many
// times slower (its checks run on each), so it waits longer.
// GCC names AddressSanitizer with a macro of its own, clang as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KIV_ENGINE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_ENGINE_SANITIZED 1
#endif
#endif
#if defined(KIV_ENGINE_SANITIZED)
inline constexpr Duration JOIN_BOUND = Duration::from_secs(20);
#else
inline constexpr Duration JOIN_BOUND = Duration::from_secs(2);
#endif

// The engine thread's stack. What it renders recurses over trees as deep as the components let
// them be (a text document's 256 levels of nodes take about 1.1 MB of it in the Debug build). A
// sanitized build's frames are many times larger, each temporary in a slot of its own between guard
// zones (that document: about 16 MB), so there the stack is four times as large.
#if defined(KIV_ENGINE_SANITIZED)
inline constexpr size_t ENGINE_STACK_BYTES = 32 * 1024 * 1024;
#else
inline constexpr size_t ENGINE_STACK_BYTES = 8 * 1024 * 1024;
#endif

// What the platform knows at launch and primes the inbox with, in this order: its theme tokens,
// the connected displays, and each URL the process was launched with.
struct StartContext {
    std::optional<kiv_core::element::tokens::Tokens> tokens;
    std::vector<kiv_core::desktop::window_state::Display> displays;
    std::vector<std::string> launch_urls;
};

using TextEngineMaker = std::function<std::shared_ptr<kiv_core::text::TextEngine>()>;

// Whether the engine thread has ended; the main thread waits on it with a bound.
class EngineEnd {
public:
    void mark();
    bool ended() const;
    // Waits until the thread ended or `deadline` passed on `clock`. A manual clock does not move
    // while this waits, so a wait that finds the thread running moves it to the deadline instead.
    bool wait_until(const kiv_core::time::Clock& clock, Instant deadline);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = false;
};

// What the engine thread's body takes over.
struct EngineRun {
    EngineConfig config;
    TextEngineMaker text_engine;
    std::shared_ptr<MountSink> sink;
    std::optional<InboxReceiver> inbox;
    std::optional<InboxSender> sender;
    std::shared_ptr<std::atomic<bool>> closed;
    std::shared_ptr<std::atomic<bool>> has_quit_listeners;
};

// The engine thread's body: start, loop, quit phase, end. Runs on the calling thread.
void run_engine(EngineRun run);

// Applies the platform's launch context to a new control handle.
void prime(const EngineControl& control, StartContext context);

class Engine {
public:
    static tl::expected<std::unique_ptr<Engine>, std::string> start_with(EngineConfig config,
                                                                         TextEngineMaker text_engine,
                                                                         std::shared_ptr<MountSink> sink,
                                                                         StartContext start);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // A new control handle on the same inbox.
    EngineControl control() const { return m_control; }
    bool has_quit_listeners() const { return m_has_quit_listeners->load(); }
    bool ended() const { return m_end->ended(); }
    // Waits up to `limit` of real time (whatever the engine's clock) for the thread to end after a
    // stop was posted; whether it ended.
    bool wait_for_end(Duration limit) const;

private:
    Engine(EngineControl control, kiv_core::time::Clock clock);
    EngineControl m_control;
    kiv_core::time::Clock m_clock;
    // The stops of the shutdown go through the host channel, under its lock, so they never
    // interleave with each other or with the engine's detaching from the channel.
    std::shared_ptr<host_channel::HostChannel> m_host_channel;
    std::shared_ptr<std::atomic<bool>> m_closed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> m_has_quit_listeners = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<EngineEnd> m_end = std::make_shared<EngineEnd>();
    std::optional<NamedThread> m_thread;
};

}  // namespace kiv_engine::driver
