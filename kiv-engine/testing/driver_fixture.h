#pragma once
// The driver on the engine clock of a test: a manual clock, the engine's inbox, a recording mount
// sink, and a script double that does what a test tells it and writes down what the driver asked.

#include "kiv-core/element/component/root.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/testing/fixed_text_engine.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/control.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/testing/recording_mount_sink.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kiv_engine::testing {

class ScriptDouble final : public driver::Script {
public:
    struct State {
        std::vector<std::string> calls;
        std::vector<kiv_core::ops::Op> ops;
        std::vector<std::string> chunk_requests;
        std::vector<std::string> fonts;
        std::optional<std::string> fatal;
        std::optional<kiv_core::time::Instant> next_timer;
        std::vector<std::variant<driver::LoadedChunk, driver::ChunkFailure>> chunks;
        std::optional<kiv_core::platform::Environment> environment;
        bool wants_frame = false;
        // Posted calls that never run out: every commit pass finds more work.
        bool posts_forever = false;
        int run_posted = 0;
        // Called on every take of the script's operations, to produce more.
        std::function<void(std::vector<kiv_core::ops::Op>&)> more_ops;
        // Moves the timer to "now" whenever timers run: a timer that keeps re-arming at once.
        bool rearm = false;
        // Network operations the script queues for the pump.
        std::vector<kiv_core::platform::FetchOp> network;
        // The events the driver delivered whole, in order.
        std::vector<kiv_core::core::JsEvent> delivered;
        // The task runtime current on the engine thread at each run of the script's native work.
        std::vector<kiv_core::element::task::WorkerRuntime*> system_runtimes;
    };
    explicit ScriptDouble(std::shared_ptr<State> state);

    std::optional<kiv_core::time::Instant> next_timer() override;
    void run_timers(kiv_core::time::Instant) override;
    void run_system() override;
    void run_posted() override;
    bool has_posted() override;
    void hot_update(driver::HotUpdate, driver::MountSink&) override;
    void collect_garbage() override;
    size_t heap_bytes() override;
    void take_ops(std::vector<kiv_core::ops::Op>& ops) override;
    void bind_list(uint32_t node, const std::vector<std::pair<uint32_t, uint32_t>>&, size_t) override;
    void dispatch_event(uint32_t node, kiv_core::ops::EventKind kind, const kiv_core::ops::EventPayload&) override;
    void deliver(kiv_core::core::JsEvent event) override;
    void run_frame(kiv_core::time::Instant) override;
    bool wants_frame() override;
    void set_environment(const kiv_core::platform::Environment& environment) override;
    void set_displays(const driver::Displays&) override;
    void set_lazy_rows(bool on) override;
    void animations_finished(std::vector<driver::FinishedAnimation> finished) override;
    void set_fps_enabled(bool on) override;
    void set_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens>) override;
    void set_theme_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens>,
                          std::shared_ptr<const kiv_core::element::tokens::Tokens>) override;
    void chunk(std::variant<driver::LoadedChunk, driver::ChunkFailure> chunk) override;
    void host_event(std::string name, kiv_core::element::Json) override;
    void host_reply(uint64_t id, tl::expected<kiv_core::element::Json, std::string>) override;
    void fetch_event(uint32_t number, FetchEvent) override;
    void fetch_refused(uint32_t number, access::Refused) override;
    void take_network(std::vector<kiv_core::platform::FetchOp>& ops) override;
    std::vector<std::string> take_fonts() override;
    std::vector<std::string> take_chunk_requests() override;
    std::optional<std::string> fatal() override;
    void stop(std::string reason) override;
    void report(driver::MountSink& sink, error::AppErrorKind kind, std::string_view title,
                std::string_view text) override;

private:
    void note(std::string line);
    std::shared_ptr<State> m_state;
};

// A view of fixed size under the root: what a native root or a listener adds in these tests.
void add_view(kiv_core::core::Core& core, uint32_t id, float width = 10, float height = 10);

struct DriverFixture {
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    kiv_core::time::ClockGuard clock_guard = clock.enter();
    driver::Inbox inbox = driver::Inbox::make(clock);
    std::shared_ptr<RecordingMountSink> sink = std::make_shared<RecordingMountSink>();
    driver::EngineControl control{inbox.sender, std::make_shared<std::atomic<uint8_t>>(0)};
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<driver::Driver> driver;
    std::shared_ptr<ScriptDouble::State> script = std::make_shared<ScriptDouble::State>();
    // What the native listeners saw: "Press on 4", ...
    std::vector<std::string> native_events;
    // Events the native listeners take (the script then does not see them).
    std::vector<kiv_core::ops::EventKind> native_takes;

    driver::EngineConfig config();
    // A native application whose root adds view 2.
    driver::EngineConfig native_config();
    driver::EngineConfig script_config();

    bool start(driver::EngineConfig c);
    // What the engine loop does on a wake-up: handle every queued message, then one turn.
    bool pass();
    kiv_core::ops::EventPayload at_x(double x);
};

}  // namespace kiv_engine::testing
