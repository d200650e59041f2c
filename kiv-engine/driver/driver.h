#pragma once
// The engine thread's owner of the core. `Driver::start` turns the configuration into a running
// engine and submits the first batch; then the engine loop hands it each message (`handle`) and
// runs one `turn` after every burst of messages. A turn runs deferred work, paced input, scroll
// notifications, timers and tasks, the commit with its one batch, and the reports to the platform,
// always in the same order. Every delay reads the engine clock, so a manual clock (stepped with
// `advance`) makes the whole driver deterministic.

#include "kiv-core/access/access.h"
#include "kiv-core/access/windows.h"
#include "kiv-core/core/core.h"
#include "kiv-core/desktop/window.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/engine_context.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/text/text_engine.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/core_entries.h"
#include "kiv-engine/driver/engine_config.h"
#include "kiv-engine/driver/inbox.h"
#include "kiv-engine/driver/messages.h"
#include "kiv-engine/driver/script.h"
#include "kiv-engine/driver/sink.h"
#include "kiv-engine/host_channel/host_channel.h"
#include "kiv-engine/net/net.h"
#include "kiv-engine/storage/file_storage.h"
#include "kiv-engine/window/window_state_report.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::element::component {
struct Root;
}

namespace kiv_engine::driver {

using kiv_core::time::Duration;
using kiv_core::time::Instant;

// A scroll node's throttled notification state.
struct ScrollEvent {
    Duration throttle;
    std::optional<Instant> last_sent;
    kiv_core::geometry::Size<float> content_size;
    kiv_core::geometry::Size<float> frame_size;
    kiv_core::geometry::Point<double> offset;
    float zoom_scale = 1;
    bool pending = false;
};

// The counts of the engine loop's commits since the performance monitor last heard of them.
struct CommitCounters {
    Duration native;
    uint32_t ops = 0;
    uint32_t items = 0;
};

class Driver {
public:
    static constexpr Duration MOUSE_MOVE_INTERVAL = Duration::from_millis(8);
    static constexpr Duration RESIZE_SETTLE = Duration::from_millis(120);
    static constexpr Duration FRAME_INTERVAL = Duration::from_nanos(16'666'667);
    static constexpr uint32_t MAX_ADVANCE_STEPS = 100'000;
    static constexpr uint32_t MAX_COMMIT_PASSES = 8;
    static constexpr size_t SPARE_OPS = 16'384;
    static constexpr uint32_t MAX_SETTLE_ROUNDS = 64;

    // Starts the engine on the calling (engine) thread; none when it must not run.
    static std::unique_ptr<Driver> start(EngineConfig config,
                                         std::shared_ptr<kiv_core::text::TextEngine> text_engine,
                                         std::shared_ptr<MountSink> sink, InboxReceiver& inbox,
                                         InboxSender sender, std::shared_ptr<std::atomic<bool>> closed);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // --- the loop's calls ---
    // Handles one message; false when the engine must stop.
    bool handle(Message message, InboxReceiver& inbox);
    void turn();
    // The instant the loop may sleep until; none to wait for a message.
    std::optional<Instant> deadline() const;
    // The earliest instant at which a turn has timed work.
    std::optional<Instant> due() const;
    // Steps a manual clock by `duration`, running timers (and with `frames`, frames) on the way.
    bool advance(Duration duration, bool frames, InboxReceiver& inbox);
    void check_stopped();
    // The idle collection of the script heap; the loop calls it when the inbox is empty.
    void collect_when_idle();
    // The engine loop holds the answers to the platform's steps and settles until the pass that
    // handled them has run its turn and recorded it, so whoever waits on one finds the engine's
    // records (the performance monitor's turns among them) final; unheld, `handle` answers at once.
    void hold_answers() { m_hold_answers = true; }
    // Gives the answers held since the last call, in the order they came.
    void give_answers();

    // --- the quit phase ---
    void set_quit_flag(std::shared_ptr<std::atomic<bool>> flag);
    void begin_quit();
    bool quitting() const { return m_quitting; }
    // Whether the quit phase can end: no listener work pending, or the script was stopped.
    bool quit_done();
    bool stopped() const { return m_stopped; }
    const std::shared_ptr<ProbationHooks>& probation() const { return m_probation; }
    // Sends a message back into the engine's own inbox.
    void repost(Message message) const;

    // --- the commit (one full engine-side commit) ---
    std::optional<kiv_core::mount::MountBatch> commit();
    void dispatch_mouse_moves();
    void dispatch_touch_move();
    void load_fonts();
    void load_chunks();

    // --- environment ---
    void apply_environment(kiv_core::platform::Environment environment);

    // --- what the engine loop and tests read ---
    kiv_core::core::Core& core() { return *m_core; }
    CoreSide& side() { return *m_side; }
    Script* script() { return m_script.get(); }
    Net& net() { return *m_net; }
    const std::optional<kiv_core::time::Clock>& clock() const { return m_clock; }
    uint64_t handled_count() const { return m_handled; }
    bool frame_requested() const { return m_frame_requested; }
    const CommitCounters& counters() const { return m_counters; }
    CommitCounters take_counters() { return std::exchange(m_counters, {}); }
    const std::shared_ptr<perf::PerfMonitor>& perf() const { return m_perf; }
    std::optional<Instant> resize_until() const { return m_resize_until; }
    const kiv_core::platform::Environment& current_environment() const { return m_current_environment; }
    std::vector<ListBind>& list_binds() { return m_list_binds; }
    std::vector<kiv_core::core::JsEvent>& events() { return m_events; }
    std::vector<kiv_core::ops::Op>& script_ops() { return m_ops; }

    // Public for the message handling, which is spread over its own file.
    bool handle_other(Message& message);

private:
    explicit Driver(InboxSender sender) : m_sender(std::move(sender)) {}
    void dispatch_everywhere(uint32_t node, kiv_core::ops::EventKind kind,
                             const kiv_core::ops::EventPayload& payload);
    void send_scroll_notifications();
    void request_frame_if_wanted();
    void report_after_commit();
    bool handle_settle(message::Settle& settle, InboxReceiver& inbox);
    // Gives an answer now, or holds it for the end of the loop's pass.
    void answer(std::function<void()> reply);
    std::optional<Instant> collection_instant() const;
    void apply_ops(std::vector<kiv_core::ops::Op>& ops, uint32_t& applied);
    bool offer_open_urls();

    std::unique_ptr<kiv_core::core::Core> m_core;
    std::unique_ptr<CoreSide> m_side;
    std::unique_ptr<Script> m_script;
    std::shared_ptr<host_channel::HostChannel> m_host_channel;
    std::optional<host_channel::HostAttachment> m_attachment;
    std::shared_ptr<MountSink> m_sink;
    InboxSender m_sender;
    std::optional<kiv_core::time::Clock> m_clock;
    bool m_clock_frames = false;
    std::unique_ptr<Net> m_net;
    std::shared_ptr<Assets> m_assets;
    std::shared_ptr<ProbationHooks> m_probation;
    // The task runtime the engine thread works in while it runs the core and the script: blocking
    // work started from either goes to its pool.
    std::shared_ptr<kiv_core::element::task::WorkerRuntime> m_workers;
    std::function<void(Duration)> m_trial_wait;
    std::shared_ptr<const error::PackageInfo> m_package;
    std::shared_ptr<std::atomic<bool>> m_closed;
    std::shared_ptr<std::atomic<bool>> m_has_quit_listeners = std::make_shared<std::atomic<bool>>(false);

    bool m_frame_requested = false;
    bool m_timing = false;
    bool m_gc_pending = false;
    Instant m_last_gc, m_last_activity;
    std::optional<Instant> m_last_frame;
    std::optional<Instant> m_resize_until;
    WindowStateReport m_window_state;
    std::vector<std::pair<uint32_t, kiv_core::ops::EventPayload>> m_mouse_moves;
    std::optional<Instant> m_last_mouse_dispatch;
    std::optional<std::pair<uint32_t, kiv_core::ops::TouchEvent>> m_touch_move;
    std::map<uint32_t, ScrollEvent> m_scroll_events;
    std::vector<HotUpdate> m_hot_updates;
    uint64_t m_handled = 0, m_handled_reported = 0;
    std::optional<std::pair<float, float>> m_resized;
    bool m_stopped = false;
    bool m_quitting = false;
    std::shared_ptr<perf::PerfMonitor> m_perf;
    CommitCounters m_counters;
    bool m_hold_answers = false;
    std::vector<std::function<void()>> m_answers;

    kiv_core::platform::Environment m_current_environment;
    EnvironmentOverrides m_overrides;
    bool m_shaders_unavailable = false;
    bool m_environment_applied = false;
    std::optional<kiv_core::platform::Locale> m_locale_override;
    std::optional<uint8_t> m_appearance;  // 1 light, 2 dark when the application chose one

    std::vector<kiv_core::ops::Op> m_ops;
    std::vector<ListBind> m_list_binds;
    std::vector<kiv_core::core::JsEvent> m_events;
    std::shared_ptr<const kiv_core::element::tokens::Tokens> m_script_tokens;
    std::unordered_map<uint64_t, size_t> m_set_scratch;
};

// Writes each present override over the environment.
void apply_overrides(kiv_core::platform::Environment& environment, const EnvironmentOverrides& overrides);
// Clears the environment's shaders-available flag when shaders cannot be drawn.
void drawn_shaders(kiv_core::platform::Environment& environment, bool shaders_unavailable);

// Appends a later pass's items to the frame batch, carrying a later content size back into the
// earlier content-size item of the same node (unless a scroll-by item for that node lies between).
void extend_frame(kiv_core::mount::MountBatch& frame, kiv_core::mount::MountBatch later);
// Drops the set items that a later item of the same kind and node superseded.
void keep_last_sets(kiv_core::mount::MountBatch& frame, std::unordered_map<uint64_t, size_t>& scratch);
// Returns the operation queue's spare capacity beyond what it keeps between commits.
void release_spare_ops(std::vector<kiv_core::ops::Op>& ops);

}  // namespace kiv_engine::driver
