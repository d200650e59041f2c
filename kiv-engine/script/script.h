#pragma once
// The driver's handle on a running script application. `Script` wraps the script host together
// with the little the driver needs around it: the error path (stack traces rewritten through the
// bundle's source maps, application errors sent to the platform), the script's exit request, the
// engine's stop flag and the package the bundle came from. Everything else is a plain forward to the
// host. It lives on the engine thread, from a successful start until the engine ends.

#include "kiv-core/desktop/window.h"
#include "kiv-core/runtime/io/io.h"
#include "kiv-engine/driver/script.h"
#include "kiv-engine/script/host.h"
#include "kiv-engine/symbolicate/symbolicator.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_core::element::component {
struct Root;
}
namespace kiv_engine::driver {
struct EngineConfig;
}

namespace kiv_engine::script {

// Script code as the application source carries it: source text or engine bytecode.
using Code = std::variant<std::string, std::vector<uint8_t>>;

// A code-split chunk the application source carries from the start.
struct PreloadedChunk {
    std::string id;
    Code code;
    std::shared_ptr<const std::string> source_map;
};

// What a script application starts from: its bundle and the services its script host is given.
// The host's limits are the engine configuration's (`EngineConfig::script_limits`), and its access
// rules and file anchors the configuration's unless the source names its own.
struct ScriptSource {
    Code bundle;
    std::shared_ptr<const std::string> source_map;
    std::vector<PreloadedChunk> chunks;
    HostOptions options;
    // The main window's options the application asks for, as a native root may.
    std::optional<kiv_core::desktop::window::MainWindowOptions> main_window;

    std::shared_ptr<const kiv_core::access::Access> access;
    std::shared_ptr<const kiv_core::access::Access> second_access;
    kiv_core::access::TrustedPaths system_paths;
    std::shared_ptr<kiv_core::runtime::websocket::Transport> websocket;
    // The roots the script's own wss connections trust: the built-in list of public authorities.
    std::shared_ptr<const kiv_core::runtime::io::TrustAnchors> tls_roots = kiv_core::runtime::io::public_roots();
    kiv_core::element::system::RefuseConnections refuse_connections;
    std::shared_ptr<kiv_core::runtime::fs::FileSystem> filesystem;
    std::shared_ptr<kiv_core::runtime::updater::UpdaterHost> updater;
    std::shared_ptr<kiv_core::url_scheme::AppUrlState> app_url;
};

class Script final : public driver::Script {
public:
    // Creates and configures the host and evaluates the bundle. Only a host that cannot be created
    // is an error (the driver logs and reports it); a bundle that fails is reported here and the
    // script is returned all the same.
    static tl::expected<std::unique_ptr<Script>, std::string> start(const HostFactory& make_host,
                                                                    const ScriptSource& source,
                                                                    const driver::ScriptStartContext& context);

    // --- operations with logic of their own ---
    void hot_update(driver::HotUpdate update, driver::MountSink& sink) override;
    void chunk(std::variant<driver::LoadedChunk, driver::ChunkFailure> chunk) override;
    void report(driver::MountSink& sink, error::AppErrorKind kind, std::string_view what,
                std::string_view text) override;
    void take_ops(std::vector<kiv_core::ops::Op>& ops) override;
    std::optional<std::string> fatal() override { return m_host->fatal(); }
    void stop(std::string reason) override { m_host->stop(std::move(reason)); }

    // --- forwards ---
    std::optional<kiv_core::time::Instant> next_timer() override { return m_host->next_timer(); }
    void run_timers(kiv_core::time::Instant now) override { m_host->run_timers(now); }
    void run_system() override { m_host->run_system(); }
    void run_posted() override { m_host->run_posted(); }
    bool has_posted() override { return m_host->has_posted(); }
    void collect_garbage() override { m_host->collect_garbage(); }
    size_t heap_bytes() override { return size_t(m_host->heap_usage().bytes); }
    void bind_list(uint32_t node, const std::vector<std::pair<uint32_t, uint32_t>>& binds, size_t count) override {
        m_host->bind_list(node, binds, count);
    }
    void dispatch_event(uint32_t node, kiv_core::ops::EventKind kind,
                        const kiv_core::ops::EventPayload& payload) override {
        m_host->dispatch_event(node, kind, payload);
    }
    void deliver(kiv_core::core::JsEvent event) override { m_host->deliver(std::move(event)); }
    void run_frame(kiv_core::time::Instant) override { m_host->run_frame(); }
    bool wants_frame() override { return m_host->wants_frame(); }
    void set_environment(const kiv_core::platform::Environment& environment) override {
        m_host->set_environment(environment);
    }
    void set_displays(const driver::Displays& displays) override { m_host->set_displays(displays); }
    void set_lazy_rows(bool on) override { m_host->set_lazy_rows(on); }
    void animations_finished(std::vector<driver::FinishedAnimation> finished) override {
        m_host->animations_finished(std::move(finished));
    }
    void set_fps_enabled(bool on) override { m_host->set_fps_enabled(on); }
    void set_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens) override {
        m_host->set_tokens(std::move(tokens));
    }
    void set_theme_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens,
                          std::shared_ptr<const kiv_core::element::tokens::Tokens> host_tokens) override {
        m_host->set_theme_tokens(std::move(tokens), std::move(host_tokens));
    }
    void host_event(std::string name, kiv_core::element::Json value) override {
        m_host->host_event(std::move(name), std::move(value));
    }
    void host_reply(uint64_t id, tl::expected<kiv_core::element::Json, std::string> result) override {
        m_host->host_reply(id, std::move(result));
    }
    void fetch_event(uint32_t number, FetchEvent event) override { m_host->fetch_event(number, std::move(event)); }
    void fetch_refused(uint32_t number, access::Refused refusal) override {
        m_host->fetch_refused(number, std::move(refusal.message), std::move(refusal.url));
    }
    void take_network(std::vector<kiv_core::platform::FetchOp>& ops) override { m_host->take_network(ops); }
    std::vector<std::string> take_fonts() override;
    std::vector<std::string> take_chunk_requests() override;

    // The host the script runs on, for tests.
    Host& host() { return *m_host; }

private:
    Script() = default;
    void add_chunk(std::string id, Code code, std::shared_ptr<const std::string> source_map);

    std::function<void(const error::AppError&)> m_failure_callback;
    std::shared_ptr<const error::PackageInfo> m_package;
    std::shared_ptr<bool> m_exit_requested;
    std::shared_ptr<symbolicate::Symbolicator> m_symbolicator;
    std::shared_ptr<std::atomic<bool>> m_stop_flag;
    std::unique_ptr<Host> m_host;
};

// The driver's start of a script application over hosts the factory makes.
driver::ScriptStart starter(HostFactory make_host, std::shared_ptr<const ScriptSource> source);

// The host options a script application's host is made with: the source's, with the engine's limits
// and the application's UI sets ahead of any registries the source brings.
HostOptions host_options(const ScriptSource& source, const driver::ScriptStartContext& context);

}  // namespace kiv_engine::script

namespace kiv_engine {

// A script bundle to evaluate, with what its host is given.
using Bundle = script::ScriptSource;

// The application the engine runs: a native one holding its root component, or a script one
// holding its bundle.
struct App {
    std::variant<std::shared_ptr<const kiv_core::element::component::Root>, std::shared_ptr<const Bundle>> held;

    const kiv_core::element::component::Root* root() const;
    const Bundle* bundle() const;
    // The main window's options the application carries.
    std::optional<kiv_core::desktop::window::MainWindowOptions> main_window() const;
};

// Makes `app` the application `config` starts: a root is mounted under node 1; a bundle runs on a
// script host `make_host` makes, under the configuration's limits and capability rules.
void set_app(driver::EngineConfig& config, const App& app, const script::HostFactory& make_host);

}  // namespace kiv_engine
