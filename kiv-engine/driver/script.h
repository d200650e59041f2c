#pragma once
// What the driver asks of a running script application. The script driver implements it; a native
// application has none, and every step below that involves the script is then skipped.

#include "kiv-core/core/js_event.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/messages.h"
#include "kiv-engine/driver/sink.h"
#include "kiv-engine/error/app_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_engine::driver {

// A list's (slot, row) binds for one list node.
struct ListBind {
    uint32_t node = 0;
    std::vector<std::pair<uint32_t, uint32_t>> binds;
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
    virtual void chunk(std::variant<LoadedChunk, ChunkFailure> chunk) = 0;
    virtual void host_event(std::string name, nlohmann::ordered_json value) = 0;
    virtual void host_reply(uint64_t id, tl::expected<nlohmann::ordered_json, std::string> result) = 0;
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

}  // namespace kiv_engine::driver
