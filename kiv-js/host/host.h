#pragma once
// The script host: one QuickJS runtime with its one context, behind the engine's script seam.
// Every entry that runs script code is a guarded call: nothing after a stop, the time budget armed
// by the outermost entry, the body inside the context, the promise jobs drained, an exhausted heap
// reported, and the host's work stopped when the outermost entry returns with a stop reason.

#include "kiv-engine/script/host.h"
#include "kiv-js/host/error.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/sandbox/sandbox.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv_js::scheduler {
class Scheduler;
class Context;
}  // namespace kiv_js::scheduler
namespace kiv_js::modules {
class ModuleTable;
}

namespace kiv_js::host {

using HostOptions = kiv_engine::script::HostOptions;

// The tag engine bytecode starts with: bytecode made by another engine, or another version of
// this one, is refused.
std::string_view bytecode_tag();
// Compiles module source to tagged engine bytecode, for the packager (the bundle's "bundle.js").
tl::expected<std::vector<uint8_t>, std::string> compile_module(std::string_view source, std::string_view name);

class Host final : public kiv_engine::script::Host {
public:
    static tl::expected<std::unique_ptr<Host>, error::JsError> with_options(HostOptions options);
    ~Host() override;

    // --- configuration ---
    void set_system_access(std::shared_ptr<const kiv_core::access::Access> access,
                           std::shared_ptr<const kiv_core::access::Access> second,
                           kiv_core::element::system::Quotas quotas, std::optional<std::string> data_dir) override;
    void set_system_paths(kiv_core::access::TrustedPaths paths) override;
    void set_websocket_transport(std::shared_ptr<kiv_core::runtime::websocket::Transport> transport) override;
    void set_tls_roots(std::shared_ptr<const kiv_core::runtime::io::TrustAnchors> roots) override;
    void set_refuse_connections(kiv_core::element::system::RefuseConnections refuse) override;
    void set_filesystem(std::shared_ptr<kiv_core::runtime::fs::FileSystem> filesystem) override;
    void set_updater(std::shared_ptr<kiv_core::runtime::updater::UpdaterHost> updater) override;
    void set_app_url(std::shared_ptr<kiv_core::url_scheme::AppUrlState> app_url) override;
    void set_system_wake(std::function<void()> wake) override;
    void set_host_bridge(std::shared_ptr<kiv_core::host_channel::HostBridge> bridge) override;
    void set_lazy_rows(bool on) override;
    void set_stop_flag(std::shared_ptr<std::atomic<bool>> flag) override;
    void set_exit_handler(std::function<void(int32_t status)> handler) override;
    void set_error_handler(std::function<void(std::string text)> handler) override;
    void set_rejection_handler(std::function<void(std::string text)> handler) override;
    void set_text_measurer(
        std::function<double(const kiv_core::canvas::CanvasFont& font, std::string_view text)> measure) override;
    void set_environment(const kiv_core::platform::Environment& environment) override;
    void set_displays(const kiv_engine::driver::Displays& displays) override;
    void set_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens) override;
    void set_theme_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens,
                          std::shared_ptr<const kiv_core::element::tokens::Tokens> host_tokens) override;
    void set_fps_enabled(bool on) override;

    // --- code ---
    tl::expected<void, std::string> eval_source(std::string_view source) override;
    tl::expected<void, std::string> eval_bytecode(std::span<const uint8_t> bytecode) override;
    tl::expected<bool, std::string> eval_script(std::string_view name, std::string_view source) override;
    void add_chunk_source(std::string id, std::string source) override;
    void add_chunk_bytecode(std::string id, std::vector<uint8_t> bytecode) override;
    void chunk_failed(std::string message, std::string id) override;

    // --- the engine's entry points ---
    void take_ops(std::vector<kiv_core::ops::Op>& out) override;
    std::optional<std::string> fatal() override { return m_shared->stop_reason; }
    void stop(std::string reason) override;
    void dispatch_event(uint32_t node, kiv_core::ops::EventKind kind,
                        const kiv_core::ops::EventPayload& payload) override;
    void host_event(std::string name, kiv_core::host_channel::Json value) override;
    void host_reply(uint64_t id, tl::expected<kiv_core::host_channel::Json, std::string> result) override;
    void fetch_event(uint32_t id, kiv_engine::FetchEvent event) override;
    void fetch_refused(uint32_t id, std::string message, std::string url) override;
    void take_network(std::vector<kiv_core::platform::FetchOp>& out) override;
    void take_chunk_requests(std::vector<std::string>& out) override;
    void take_fonts(std::vector<std::string>& out) override;
    void deliver(kiv_core::core::JsEvent event) override;
    void bind_list(uint32_t node, const std::vector<std::pair<uint32_t, uint32_t>>& rows, size_t count) override;
    bool has_posted() override;
    void run_posted() override;
    void run_system() override;
    void run_timers(kiv_core::time::Instant now) override;
    std::optional<kiv_core::time::Instant> next_timer() override;
    bool wants_frame() override { return !m_shared->frames.empty(); }
    void run_frame() override;
    void animations_finished(std::vector<kiv_engine::driver::FinishedAnimation> finished) override;
    void collect_garbage() override;
    kiv_engine::script::HeapUsage heap_usage() override;

    // Runs the promise jobs dry, settles pending evaluations and reports unhandled rejections.
    void run_jobs();
    // Rewrites an error to say why the script was cut short (an overrun budget, exhausted heap).
    error::JsError classify(error::JsError error);
    // Delivers an error as uncaught: to the engine's error handler, or the log "js".
    void uncaught(error::JsError error);

private:
    Host() = default;
    struct Evaluation;

    // The guarded call around `body`; false (running nothing) on a stopped host.
    template <typename Body>
    bool guarded(sandbox::Phase phase, Body&& body);
    // Runs `body(context)` inside the context, reporting a thrown exception as uncaught.
    template <typename Body>
    void inside(Body&& body);
    tl::expected<void, std::string> evaluate(std::function<JSValue(JSContext*)> declare);
    tl::expected<void, error::JsError> finish_evaluation(std::shared_ptr<Evaluation> evaluation);
    void settle_evaluations();
    void report_rejections(std::vector<Rejection> taken);
    void stop_work();
    bool live() const;
    JSRuntime* runtime() const;

    std::vector<std::shared_ptr<Evaluation>> m_evaluations;
    std::unique_ptr<scheduler::Context> m_context;
    JSRuntime* m_runtime = nullptr;
    std::function<void(std::string)> m_error_handler;
    std::function<void(std::string)> m_rejection_handler;
    uint32_t m_depth = 0;
    std::shared_ptr<scheduler::Scheduler> m_scheduler;
    std::shared_ptr<std::atomic<bool>> m_out_of_memory;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<sandbox::Budget> m_budget;
    std::unique_ptr<sandbox::HeapAllocator> m_allocator;
    std::unique_ptr<modules::ModuleTable> m_table;
    std::shared_ptr<std::atomic<bool>> m_stop_flag;
    bool m_harden = false;
};

// The engine's host factory over real script hosts.
kiv_engine::script::HostFactory factory();

}  // namespace kiv_js::host
