#pragma once
// The script host: the virtual machine that runs a script application, with its scheduler, module
// table and time budget. The engine reaches it only through this interface; the script driver
// (`Script`) configures it at start and forwards the engine's calls to it. Once the host has a stop
// reason (`fatal`), every entry operation does nothing.

#include "kiv-core/access/access.h"
#include "kiv-core/canvas/font.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/system.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/messages.h"
#include "kiv-core/host_channel/host_bridge.h"
#include "kiv-engine/net/net.h"

#include <tl/expected.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::runtime::io {
class TrustAnchors;
}
namespace kiv_core::url_scheme {
class AppUrlState;
}
namespace kiv_core::element::component {
class Registry;
}
namespace kiv_core::element::call {
class Posts;
}

namespace kiv_engine::script {

// What the host is created with; the defaults are the platform's application options.
struct HostOptions {
    // The component registries whose script modules the application may import.
    std::vector<std::shared_ptr<const kiv_core::element::component::Registry>> registries;
    // The application's own URL, against which its relative URLs resolve; a text that is no URL
    // leaves it without one.
    std::optional<std::string> base_url;
    // The most bytes the script heap may hold; 0 for no limit.
    uint64_t heap_limit = 256ull << 20;
    // The script engine's stack limit in bytes.
    uint64_t max_stack_size = 4ull << 20;
    // The most element operations that may wait for the engine, and the most values one canvas
    // drawing may record.
    uint64_t change_limit = 8'000'000;
    uint64_t canvas_limit = 1'000'000;
    // How long the bundle (or a hot update) may take to load, and one call into the script to run.
    kiv_core::time::Duration load_budget = kiv_core::time::Duration::from_secs(10);
    kiv_core::time::Duration call_budget = kiv_core::time::Duration::from_secs(2);
    // The queue of calls native code posts into the script; the host makes one when none is given.
    std::shared_ptr<const kiv_core::element::call::Posts> posts;
    // Closes every way to run code from strings and freezes the built-in prototypes. Release
    // builds turn it on; development builds leave it off for their tools.
#ifdef NDEBUG
    bool harden = true;
#else
    bool harden = false;
#endif
};

// The script heap's allocated bytes and its object count.
struct HeapUsage {
    uint64_t bytes = 0;
    uint64_t objects = 0;
};

class Host {
public:
    virtual ~Host() = default;

    // --- configuration (the driver's start calls these once, in this order) ---
    // The application's rules and quotas, with its data directory (none without one).
    virtual void set_system_access(std::shared_ptr<const kiv_core::access::Access> access,
                                   std::shared_ptr<const kiv_core::access::Access> second,
                                   kiv_core::element::system::Quotas quotas,
                                   std::optional<std::string> data_dir) = 0;
    virtual void set_system_paths(kiv_core::access::TrustedPaths paths) = 0;
    virtual void set_websocket_transport(std::shared_ptr<kiv_core::runtime::websocket::Transport> transport) = 0;
    // The root certificates the script's own wss connections trust.
    virtual void set_tls_roots(std::shared_ptr<const kiv_core::runtime::io::TrustAnchors> roots) = 0;
    virtual void set_refuse_connections(kiv_core::element::system::RefuseConnections refuse) = 0;
    virtual void set_filesystem(std::shared_ptr<kiv_core::runtime::fs::FileSystem> filesystem) = 0;
    virtual void set_updater(std::shared_ptr<kiv_core::runtime::updater::UpdaterHost> updater) = 0;
    virtual void set_app_url(std::shared_ptr<kiv_core::url_scheme::AppUrlState> app_url) = 0;
    // Called from any thread when work of the script's native futures became ready.
    virtual void set_system_wake(std::function<void()> wake) = 0;
    virtual void set_host_bridge(std::shared_ptr<kiv_core::host_channel::HostBridge> bridge) = 0;
    virtual void set_lazy_rows(bool on) = 0;
    virtual void set_stop_flag(std::shared_ptr<std::atomic<bool>> flag) = 0;

    // --- the engine's callbacks ---
    virtual void set_exit_handler(std::function<void(int32_t status)> handler) = 0;
    // Every uncaught exception, as its text.
    virtual void set_error_handler(std::function<void(std::string text)> handler) = 0;
    // Every promise rejection nobody handled, as its text.
    virtual void set_rejection_handler(std::function<void(std::string text)> handler) = 0;
    virtual void set_text_measurer(
        std::function<double(const kiv_core::canvas::CanvasFont& font, std::string_view text)> measure) = 0;

    // --- what the application runs with ---
    virtual void set_environment(const kiv_core::platform::Environment& environment) = 0;
    virtual void set_displays(const driver::Displays& displays) = 0;
    virtual void set_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens) = 0;
    virtual void set_theme_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens,
                                  std::shared_ptr<const kiv_core::element::tokens::Tokens> host_tokens) = 0;
    virtual void set_fps_enabled(bool on) = 0;

    // --- code ---
    // Evaluates the bundle as the module "bundle.js", within the loading budget.
    virtual tl::expected<void, std::string> eval_source(std::string_view source) = 0;
    virtual tl::expected<void, std::string> eval_bytecode(std::span<const uint8_t> bytecode) = 0;
    // Evaluates a hot update; true when the running bundle applied it.
    virtual tl::expected<bool, std::string> eval_script(std::string_view name, std::string_view source) = 0;
    // Resolve (or fail) the import waiting for a code-split chunk.
    virtual void add_chunk_source(std::string id, std::string source) = 0;
    virtual void add_chunk_bytecode(std::string id, std::vector<uint8_t> bytecode) = 0;
    virtual void chunk_failed(std::string message, std::string id) = 0;

    // --- the engine's entry points ---
    virtual void take_ops(std::vector<kiv_core::ops::Op>& out) = 0;
    virtual std::optional<std::string> fatal() = 0;
    virtual void stop(std::string reason) = 0;
    virtual void dispatch_event(uint32_t node, kiv_core::ops::EventKind kind,
                                const kiv_core::ops::EventPayload& payload) = 0;
    virtual void host_event(std::string name, kiv_core::host_channel::Json value) = 0;
    virtual void host_reply(uint64_t id, tl::expected<kiv_core::host_channel::Json, std::string> result) = 0;
    virtual void fetch_event(uint32_t id, FetchEvent event) = 0;
    virtual void fetch_refused(uint32_t id, std::string message, std::string url) = 0;
    virtual void take_network(std::vector<kiv_core::platform::FetchOp>& out) = 0;
    virtual void take_chunk_requests(std::vector<std::string>& out) = 0;
    virtual void take_fonts(std::vector<std::string>& out) = 0;
    virtual void deliver(kiv_core::core::JsEvent event) = 0;
    virtual void bind_list(uint32_t node, const std::vector<std::pair<uint32_t, uint32_t>>& rows,
                           size_t count) = 0;
    virtual bool has_posted() = 0;
    virtual void run_posted() = 0;
    virtual void run_system() = 0;
    virtual void run_timers(kiv_core::time::Instant now) = 0;
    virtual std::optional<kiv_core::time::Instant> next_timer() = 0;
    virtual bool wants_frame() = 0;
    virtual void run_frame() = 0;
    virtual void animations_finished(std::vector<driver::FinishedAnimation> finished) = 0;
    virtual void collect_garbage() = 0;
    virtual HeapUsage heap_usage() = 0;
};

// Creates a script host, or says why it cannot.
using HostFactory = std::function<tl::expected<std::unique_ptr<Host>, std::string>(const HostOptions& options)>;

}  // namespace kiv_engine::script
