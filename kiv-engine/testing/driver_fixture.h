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
    explicit ScriptDouble(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::optional<kiv_core::time::Instant> next_timer() override {
        if (m_state->rearm) return kiv_core::time::now();
        return m_state->next_timer;
    }
    void run_timers(kiv_core::time::Instant) override {}
    void run_system() override {
        m_state->system_runtimes.push_back(kiv_core::element::task::WorkerRuntime::current());
    }
    void run_posted() override { ++m_state->run_posted; }
    bool has_posted() override { return m_state->posts_forever; }
    void hot_update(driver::HotUpdate, driver::MountSink&) override { note("hot_update"); }
    void collect_garbage() override { note("collect_garbage"); }
    size_t heap_bytes() override { return 0; }
    void take_ops(std::vector<kiv_core::ops::Op>& ops) override {
        for (auto& op : m_state->ops) ops.push_back(std::move(op));
        m_state->ops.clear();
        if (m_state->more_ops) m_state->more_ops(ops);
    }
    void bind_list(uint32_t node, const std::vector<std::pair<uint32_t, uint32_t>>&, size_t) override {
        note(fmt::format("bind_list {}", node));
    }
    void dispatch_event(uint32_t node, kiv_core::ops::EventKind kind,
                        const kiv_core::ops::EventPayload&) override {
        note(fmt::format("event {} on {}", kiv_core::ops::debug_name(kind), node));
    }
    void deliver(kiv_core::core::JsEvent event) override {
        note("deliver");
        m_state->delivered.push_back(std::move(event));
    }
    void run_frame(kiv_core::time::Instant) override { note("run_frame"); }
    bool wants_frame() override { return m_state->wants_frame; }
    void set_environment(const kiv_core::platform::Environment& environment) override {
        m_state->environment = environment;
    }
    void set_displays(const driver::Displays&) override { note("set_displays"); }
    void set_lazy_rows(bool on) override { note(fmt::format("set_lazy_rows {}", on)); }
    void animations_finished(std::vector<driver::FinishedAnimation> finished) override {
        note(fmt::format("animations_finished {}", finished.size()));
    }
    void set_fps_enabled(bool on) override { note(fmt::format("set_fps_enabled {}", on)); }
    void set_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens>) override { note("set_tokens"); }
    void set_theme_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens>,
                          std::shared_ptr<const kiv_core::element::tokens::Tokens>) override {
        note("set_theme_tokens");
    }
    void chunk(std::variant<driver::LoadedChunk, driver::ChunkFailure> chunk) override {
        m_state->chunks.push_back(std::move(chunk));
    }
    void host_event(std::string name, kiv_core::element::Json) override { note("host_event " + name); }
    void host_reply(uint64_t id, tl::expected<kiv_core::element::Json, std::string>) override {
        note(fmt::format("host_reply {}", id));
    }
    void fetch_event(uint32_t number, FetchEvent) override { note(fmt::format("fetch_event {}", number)); }
    void fetch_refused(uint32_t number, access::Refused) override {
        note(fmt::format("fetch_refused {}", number));
    }
    void take_network(std::vector<kiv_core::platform::FetchOp>& ops) override {
        for (auto& op : m_state->network) ops.push_back(std::move(op));
        m_state->network.clear();
    }
    std::vector<std::string> take_fonts() override { return std::exchange(m_state->fonts, {}); }
    std::vector<std::string> take_chunk_requests() override {
        return std::exchange(m_state->chunk_requests, {});
    }
    std::optional<std::string> fatal() override { return m_state->fatal; }
    void stop(std::string reason) override {
        note("stop " + reason);
        m_state->fatal = reason;
    }
    void report(driver::MountSink& sink, error::AppErrorKind kind, std::string_view title,
                std::string_view text) override {
        note(fmt::format("report {}: {}", title, text));
        sink.report(error::AppError::make(kind, text));
    }

private:
    void note(std::string line) { m_state->calls.push_back(std::move(line)); }
    std::shared_ptr<State> m_state;
};

// A view of fixed size under the root: what a native root or a listener adds in these tests.
inline void add_view(kiv_core::core::Core& core, uint32_t id, float width = 10, float height = 10) {
    auto style = std::make_shared<kiv_core::style::Style>();
    style->layout.size = {kiv_layout::Length::points(width), kiv_layout::Length::points(height)};
    (void)core.apply(kiv_core::ops::op::Create{id, kiv_core::ops::Tag::View});
    (void)core.apply(kiv_core::ops::op::SetStyle{id, nullptr, style});
    (void)core.apply(kiv_core::ops::op::Insert{1, id, std::nullopt});
}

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

    driver::EngineConfig config() {
        driver::EngineConfig c;
        c.clock = clock;
        c.width = 400;
        c.height = 300;
        c.install = [this](kiv_core::core::Core&, driver::CoreSide& side) {
            side.native_event = [this](uint32_t node, kiv_core::ops::EventKind kind,
                                       const kiv_core::ops::EventPayload& payload) {
                std::string line = fmt::format("{} on {}", kiv_core::ops::debug_name(kind), node);
                if (auto* value = payload.field("x"))
                    line += fmt::format(" x={}", value->as_number().value_or(-1));
                native_events.push_back(line);
                return std::find(native_takes.begin(), native_takes.end(), kind) != native_takes.end();
            };
        };
        return c;
    }
    // A native application whose root adds view 2.
    driver::EngineConfig native_config() {
        auto c = config();
        c.root = std::make_shared<kiv_core::element::component::Root>();
        auto install = c.install;
        c.install = [this, install](kiv_core::core::Core& core, driver::CoreSide& side) {
            install(core, side);
            side.mount_root = [this, &core](const kiv_core::element::component::Root&) {
                native_events.push_back("mount");
                add_view(core, 2);
            };
        };
        return c;
    }
    driver::EngineConfig script_config() {
        auto c = config();
        c.script = [state = script](const driver::ScriptStartContext&) -> tl::expected<std::unique_ptr<driver::Script>, std::string> {
            return std::make_unique<ScriptDouble>(state);
        };
        return c;
    }

    bool start(driver::EngineConfig c) {
        driver = driver::Driver::start(std::move(c), std::make_shared<kiv_core::testing::FixedTextEngine>(),
                                       sink, inbox.receiver, inbox.sender, closed);
        return driver != nullptr;
    }
    // What the engine loop does on a wake-up: handle every queued message, then one turn.
    bool pass() {
        while (auto got = inbox.receiver.try_receive())
            if (!driver->handle(std::move(*got.message), inbox.receiver)) return false;
        driver->turn();
        return true;
    }
    kiv_core::ops::EventPayload at_x(double x) {
        return kiv_core::ops::EventPayload::fields(
            {kiv_core::ops::PayloadField{"x", kiv_core::ops::PayloadValue::number(x)}});
    }
};

}  // namespace kiv_engine::testing
