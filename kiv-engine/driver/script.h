#pragma once
// What the driver asks of a running script application. The script driver implements it; a native
// application has none, and every step below that involves the script is then skipped.

#include "kiv-core/access/access.h"
#include "kiv-core/canvas/font.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/messages.h"
#include "kiv-engine/driver/sink.h"
#include "kiv-engine/driver/inbox.h"
#include "kiv-engine/error/app_error.h"
#include "kiv-core/host_channel/host_bridge.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::runtime::updater {
class UpdaterHost;
}
namespace kiv_core::url_scheme {
class AppUrlState;
}
namespace kiv_core::element::component {
class Registry;
}

namespace kiv_engine::driver {

// A list's (slot, row) binds for one list node.
struct ListBind {
    uint32_t node = 0;
    std::vector<std::pair<uint32_t, uint32_t>> binds;
};

// The limits a script application's host runs under, as the platform's application options give
// them; every value reaches the script host unchanged.
struct ScriptLimits {
    // The most bytes the script heap may hold; 0 for no limit.
    uint64_t heap_limit = 268'435'456;
    uint64_t stack_limit = 4'194'304;
    // The most element operations waiting for the engine, the most values one canvas drawing
    // records, and a third count the script host has no use for yet.
    uint64_t counters[3] = {8'000'000, 1'000'000, 200'000};
    // How long loading the bundle may take, and one call into the script.
    kiv_core::time::Duration budgets[2] = {kiv_core::time::Duration::from_secs(10),
                                           kiv_core::time::Duration::from_secs(2)};
};

// What the driver hands a starting script application: the engine's side of everything its script
// host is given.
struct ScriptStartContext {
    std::shared_ptr<MountSink> sink;
    // The engine inbox, for the script host's wake-ups.
    std::optional<InboxSender> sender;
    // Set by the engine handle's final stop; from then on the script's errors are silent.
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::shared_ptr<kiv_core::host_channel::HostBridge> bridge;
    std::shared_ptr<const error::PackageInfo> package;
    // The embedder's failure report (of a probation), for failures that end the application.
    std::function<void(const error::AppError&)> failed;
    // The width of a text in a canvas font, from the engine's text engine.
    std::function<double(const kiv_core::canvas::CanvasFont&, std::string_view)> measure;
    kiv_core::platform::Environment environment;
    Displays displays;
    std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens;
    std::shared_ptr<const kiv_core::element::tokens::Tokens> host_tokens;
    bool lazy_rows = false;
    // The engine's deep-link state, which the script's runtime reads and sets too.
    std::shared_ptr<kiv_core::url_scheme::AppUrlState> app_url;
    // What the application's capabilities grant (the engine's own rules, which its core and network
    // follow too), and the directories its file grants are anchored at.
    std::shared_ptr<const kiv_core::access::Access> access;
    kiv_core::access::TrustedPaths system_paths;
    // The application's data directory, when the configuration has a data root.
    std::optional<std::string> data_dir;
    // The self-updater's host over the engine's network, when there is a network and a source of
    // its configuration.
    std::shared_ptr<kiv_core::runtime::updater::UpdaterHost> updater;
    ScriptLimits limits;
    // The application's UI sets (those the core renders with), whose script modules the script
    // imports.
    std::vector<std::shared_ptr<const kiv_core::element::component::Registry>> registries;
};

class Script {
public:
    virtual ~Script() = default;

    // --- timers and jobs ---
    virtual std::optional<kiv_core::time::Instant> next_timer() = 0;
    virtual void run_timers(kiv_core::time::Instant now) = 0;
    virtual void run_system() = 0;
    virtual void run_posted() = 0;
    virtual bool has_posted() = 0;
    virtual void hot_update(HotUpdate update, MountSink& sink) = 0;
    virtual void collect_garbage() = 0;
    virtual size_t heap_bytes() = 0;

    // --- operations and events ---
    // Moves the operations the script produced since the last take onto the end of `ops`.
    virtual void take_ops(std::vector<kiv_core::ops::Op>& ops) = 0;
    virtual void bind_list(uint32_t node, const std::vector<std::pair<uint32_t, uint32_t>>& binds,
                           size_t count) = 0;
    virtual void dispatch_event(uint32_t node, kiv_core::ops::EventKind kind,
                                const kiv_core::ops::EventPayload& payload) = 0;
    virtual void deliver(kiv_core::core::JsEvent event) = 0;
    virtual void run_frame(kiv_core::time::Instant now) = 0;
    virtual bool wants_frame() = 0;

    // --- what the platform reports ---
    virtual void set_environment(const kiv_core::platform::Environment& environment) = 0;
    virtual void set_displays(const Displays& displays) = 0;
    virtual void set_lazy_rows(bool on) = 0;
    virtual void animations_finished(std::vector<FinishedAnimation> finished) = 0;
    virtual void set_fps_enabled(bool on) = 0;
    // The design tokens the application uses now; called when they changed.
    virtual void set_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens) = 0;
    // The core's token set and the embedding host's, when the host's changed.
    virtual void set_theme_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens,
                                  std::shared_ptr<const kiv_core::element::tokens::Tokens> host_tokens) = 0;
    virtual void chunk(std::variant<LoadedChunk, ChunkFailure> chunk) = 0;
    virtual void host_event(std::string name, kiv_core::element::Json value) = 0;
    virtual void host_reply(uint64_t id, tl::expected<kiv_core::element::Json, std::string> result) = 0;
    virtual void fetch_event(uint32_t number, FetchEvent event) = 0;
    virtual void fetch_refused(uint32_t number, access::Refused refusal) = 0;
    // Moves the network operations the script queued since the last take onto the end of `ops`.
    virtual void take_network(std::vector<kiv_core::platform::FetchOp>& ops) = 0;

    // --- fonts and chunks the script asked for ---
    virtual std::vector<std::string> take_fonts() = 0;
    virtual std::vector<std::string> take_chunk_requests() = 0;

    // --- failures ---
    // The reason of the script's fatal stop, once it stopped.
    virtual std::optional<std::string> fatal() = 0;
    virtual void stop(std::string reason) = 0;
    virtual void report(MountSink& sink, error::AppErrorKind kind, std::string_view title,
                        std::string_view text) = 0;
};

// What starts a script application: makes the script driver, or says why its script host could
// not be made.
using ScriptStart =
    std::function<tl::expected<std::unique_ptr<Script>, std::string>(const ScriptStartContext& context)>;

}  // namespace kiv_engine::driver
