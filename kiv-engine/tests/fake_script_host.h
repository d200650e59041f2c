#pragma once
// A script host for engine tests. It runs no script: a test writes what "the script" does as
// callbacks (on an event, a timer, a host event or reply), and the host records every call the
// engine made, in order. Like the real host it does nothing once it has a stop reason, and it
// answers an evaluation after a stop with that reason as the error.

#include "kiv-engine/script/host.h"
#include "kiv-engine/script/script.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv_engine::testing {

class FakeScriptHost final : public script::Host {
public:
    struct Timer {
        kiv_core::time::Instant due;
        std::function<void()> run;
    };
    struct State {
        // Every call of the engine, one line each ("eval_source", "event Press on 4", ...).
        std::vector<std::string> calls;
        // The operations "the script" produced since the engine last took them.
        std::vector<kiv_core::ops::Op> ops;
        std::vector<std::string> fonts, chunk_requests;
        std::vector<kiv_core::platform::FetchOp> network;
        std::vector<Timer> timers;
        bool wants_frame = false;
        bool posted = false;
        std::optional<std::string> fatal;
        script::HeapUsage heap;

        // What evaluations answer.
        tl::expected<void, std::string> bundle_result;
        tl::expected<bool, std::string> hot_update_result = true;

        // What the script does.
        std::function<void(uint32_t node, kiv_core::ops::EventKind kind)> on_event;
        std::function<void(const std::string& name, const kiv_core::host_channel::Json& value)> on_host_event;
        std::function<void(uint64_t id, const tl::expected<kiv_core::host_channel::Json, std::string>& result)> on_reply;
        // Runs inside the bundle's evaluation.
        std::function<void()> on_eval;

        // What the engine gave the host.
        std::function<void(int32_t)> exit;
        std::function<void(std::string)> error;
        std::function<void(std::string)> rejection;
        std::function<double(const kiv_core::canvas::CanvasFont&, std::string_view)> measure;
        std::function<void()> wake;
        std::shared_ptr<kiv_core::host_channel::HostBridge> bridge;
        std::shared_ptr<std::atomic<bool>> stop_flag;
        std::optional<std::string> data_dir;
        std::shared_ptr<kiv_core::runtime::updater::UpdaterHost> updater;
        std::optional<kiv_core::platform::Environment> environment;
        std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens;
        std::vector<std::pair<std::string, std::string>> chunks;  // (id, source or "bytecode N")
    };

    explicit FakeScriptHost(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // A factory that makes hosts over `state`, or fails with `failure`.
    static script::HostFactory factory(std::shared_ptr<State> state, std::optional<std::string> failure = {}) {
        return [state, failure](const script::HostOptions&) -> tl::expected<std::unique_ptr<script::Host>, std::string> {
            if (failure) return tl::unexpected(*failure);
            return std::make_unique<FakeScriptHost>(state);
        };
    }

    void set_system_access(std::shared_ptr<const kiv_core::access::Access>, std::shared_ptr<const kiv_core::access::Access>,
                           kiv_core::element::system::Quotas, std::optional<std::string> data_dir) override {
        m_state->data_dir = std::move(data_dir);
        note("set_system_access");
    }
    void set_system_paths(kiv_core::access::TrustedPaths) override { note("set_system_paths"); }
    void set_websocket_transport(std::shared_ptr<kiv_core::runtime::websocket::Transport>) override {
        note("set_websocket_transport");
    }
    void set_tls_roots(std::shared_ptr<const kiv_core::runtime::io::TrustAnchors> roots) override {
        note(roots == kiv_core::runtime::io::public_roots() ? "set_tls_roots public" : "set_tls_roots other");
    }
    void set_refuse_connections(kiv_core::element::system::RefuseConnections) override { note("set_refuse_connections"); }
    void set_filesystem(std::shared_ptr<kiv_core::runtime::fs::FileSystem>) override { note("set_filesystem"); }
    void set_updater(std::shared_ptr<kiv_core::runtime::updater::UpdaterHost> updater) override {
        m_state->updater = std::move(updater);
        note("set_updater");
    }
    void set_app_url(std::shared_ptr<kiv_core::url_scheme::AppUrlState>) override { note("set_app_url"); }
    void set_system_wake(std::function<void()> wake) override {
        note("set_system_wake");
        m_state->wake = std::move(wake);
    }
    void set_host_bridge(std::shared_ptr<kiv_core::host_channel::HostBridge> bridge) override {
        note("set_host_bridge");
        m_state->bridge = std::move(bridge);
    }
    void set_lazy_rows(bool on) override { note(fmt::format("set_lazy_rows {}", on)); }
    void set_stop_flag(std::shared_ptr<std::atomic<bool>> flag) override {
        note("set_stop_flag");
        m_state->stop_flag = std::move(flag);
    }
    void set_exit_handler(std::function<void(int32_t)> handler) override {
        note("set_exit_handler");
        m_state->exit = std::move(handler);
    }
    void set_error_handler(std::function<void(std::string)> handler) override {
        note("set_error_handler");
        m_state->error = std::move(handler);
    }
    void set_rejection_handler(std::function<void(std::string)> handler) override {
        note("set_rejection_handler");
        m_state->rejection = std::move(handler);
    }
    void set_text_measurer(std::function<double(const kiv_core::canvas::CanvasFont&, std::string_view)> measure) override {
        note("set_text_measurer");
        m_state->measure = std::move(measure);
    }
    void set_environment(const kiv_core::platform::Environment& environment) override {
        note("set_environment");
        m_state->environment = environment;
    }
    void set_displays(const driver::Displays&) override { note("set_displays"); }
    void set_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens) override {
        note("set_tokens");
        m_state->tokens = std::move(tokens);
    }
    void set_theme_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens>,
                          std::shared_ptr<const kiv_core::element::tokens::Tokens>) override {
        note("set_theme_tokens");
    }
    void set_fps_enabled(bool on) override { note(fmt::format("set_fps_enabled {}", on)); }

    tl::expected<void, std::string> eval_source(std::string_view) override {
        note("eval_source");
        return evaluate();
    }
    tl::expected<void, std::string> eval_bytecode(std::span<const uint8_t> bytes) override {
        note(fmt::format("eval_bytecode {}", bytes.size()));
        return evaluate();
    }
    tl::expected<bool, std::string> eval_script(std::string_view name, std::string_view) override {
        note(fmt::format("eval_script {}", name));
        if (m_state->fatal) return tl::unexpected(*m_state->fatal);
        return m_state->hot_update_result;
    }
    void add_chunk_source(std::string id, std::string source) override {
        note("add_chunk_source " + id);
        m_state->chunks.emplace_back(std::move(id), std::move(source));
    }
    void add_chunk_bytecode(std::string id, std::vector<uint8_t> bytes) override {
        note("add_chunk_bytecode " + id);
        m_state->chunks.emplace_back(std::move(id), fmt::format("bytecode {}", bytes.size()));
    }
    void chunk_failed(std::string message, std::string id) override { note(fmt::format("chunk_failed {}: {}", id, message)); }

    void take_ops(std::vector<kiv_core::ops::Op>& out) override {
        for (auto& op : m_state->ops) out.push_back(std::move(op));
        m_state->ops.clear();
    }
    std::optional<std::string> fatal() override { return m_state->fatal; }
    void stop(std::string reason) override {
        note("stop " + reason);
        if (!m_state->fatal) m_state->fatal = std::move(reason);
    }
    void dispatch_event(uint32_t node, kiv_core::ops::EventKind kind, const kiv_core::ops::EventPayload&) override {
        if (!entry(fmt::format("event {} on {}", kiv_core::ops::debug_name(kind), node))) return;
        if (m_state->on_event) m_state->on_event(node, kind);
    }
    void host_event(std::string name, kiv_core::host_channel::Json value) override {
        if (!entry("host_event " + name)) return;
        if (m_state->on_host_event) m_state->on_host_event(name, value);
    }
    void host_reply(uint64_t id, tl::expected<kiv_core::host_channel::Json, std::string> result) override {
        if (!entry(fmt::format("host_reply {}", id))) return;
        if (m_state->on_reply) m_state->on_reply(id, result);
    }
    void fetch_event(uint32_t id, FetchEvent) override { entry(fmt::format("fetch_event {}", id)); }
    void fetch_refused(uint32_t id, std::string message, std::string url) override {
        entry(fmt::format("fetch_refused {}: {} ({})", id, message, url));
    }
    void take_network(std::vector<kiv_core::platform::FetchOp>& out) override {
        for (auto& op : m_state->network) out.push_back(std::move(op));
        m_state->network.clear();
    }
    void take_chunk_requests(std::vector<std::string>& out) override {
        for (auto& id : std::exchange(m_state->chunk_requests, {})) out.push_back(std::move(id));
    }
    void take_fonts(std::vector<std::string>& out) override {
        for (auto& name : std::exchange(m_state->fonts, {})) out.push_back(std::move(name));
    }
    void deliver(kiv_core::core::JsEvent event) override { entry(fmt::format("deliver {}", event.node)); }
    void bind_list(uint32_t node, const std::vector<std::pair<uint32_t, uint32_t>>&, size_t count) override {
        entry(fmt::format("bind_list {} ({} rows)", node, count));
    }
    bool has_posted() override { return !m_state->fatal && m_state->posted; }
    void run_posted() override {
        if (m_state->posted) entry("run_posted");
        m_state->posted = false;
    }
    void run_system() override {}
    void run_timers(kiv_core::time::Instant now) override {
        if (m_state->fatal) return;
        // Due timers fire in the order they are due; one a timer sets for now waits for the next run.
        std::vector<Timer> due;
        auto& timers = m_state->timers;
        std::stable_sort(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
        while (!timers.empty() && timers.front().due <= now) {
            due.push_back(std::move(timers.front()));
            timers.erase(timers.begin());
        }
        for (auto& timer : due) timer.run();
    }
    std::optional<kiv_core::time::Instant> next_timer() override {
        if (m_state->fatal || m_state->timers.empty()) return std::nullopt;
        return std::min_element(m_state->timers.begin(), m_state->timers.end(),
                                [](const Timer& a, const Timer& b) { return a.due < b.due; })
            ->due;
    }
    bool wants_frame() override { return !m_state->fatal && m_state->wants_frame; }
    void run_frame() override {
        if (entry("run_frame")) m_state->wants_frame = false;
    }
    void animations_finished(std::vector<driver::FinishedAnimation> finished) override {
        entry(fmt::format("animations_finished {}", finished.size()));
    }
    void collect_garbage() override { entry("collect_garbage"); }
    script::HeapUsage heap_usage() override { return m_state->heap; }

private:
    void note(std::string line) { m_state->calls.push_back(std::move(line)); }
    // An entry point of the host: nothing runs once the host has a stop reason.
    bool entry(std::string line) {
        if (m_state->fatal) return false;
        note(std::move(line));
        return true;
    }
    tl::expected<void, std::string> evaluate() {
        if (m_state->fatal) return tl::unexpected(*m_state->fatal);
        if (m_state->on_eval) m_state->on_eval();
        return m_state->bundle_result;
    }
    std::shared_ptr<State> m_state;
};

}  // namespace kiv_engine::testing
