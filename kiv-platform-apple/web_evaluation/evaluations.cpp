#include "kiv-platform-apple/web_evaluation/evaluations.h"

#include "kiv-core/fatal.h"
#include "kiv-core/platform/web_evaluation/web_evaluation.h"
#include "kiv-core/time/time.h"
#include "kiv-host/loop/run_loop.h"
#include "kiv-host/web/web_engine.h"

#include <fmt/format.h>
#include "kiv-core/element/json.h"

#include <vector>

namespace kiv_platform_apple::web_evaluation {

namespace {

constexpr std::string_view WEBVIEW_ABORTED = "ERR_KIV_WEBVIEW_ABORTED";
constexpr std::string_view WEBVIEW_SCRIPT = "ERR_KIV_WEBVIEW_SCRIPT";
constexpr std::string_view QUOTA_EXCEEDED = "ERR_KIV_QUOTA_EXCEEDED";
constexpr std::string_view WENT_AWAY = "the web view went away";
constexpr std::string_view NO_ANSWER = "the page gave no answer";
constexpr uint64_t POLL_DELAY_MS = 25;

}  // namespace

std::string error_answer(std::string_view code, std::string_view message) {
    kiv_core::element::Json answer;
    answer["status"] = "error";
    answer["code"] = std::string(code);
    answer["message"] = std::string(message);
    return answer.dump(-1, ' ', false, kiv_core::element::Json::error_handler_t::replace);
}

std::shared_ptr<Evaluations> Evaluations::make(uint32_t node, Sink sink, kiv_host::loop::RunLoop& run_loop) {
    return std::make_shared<Evaluations>(node, std::move(sink), run_loop);
}

Evaluations::Evaluations(uint32_t node, Sink sink, kiv_host::loop::RunLoop& run_loop)
    : m_sink(std::move(sink)), m_run_loop(run_loop), m_node(node) {}

std::shared_ptr<kiv_host::web::Page> Evaluations::web() const { return m_web.lock(); }

void Evaluations::set_web(const std::shared_ptr<kiv_host::web::Page>& page) { m_web = page; }

void Evaluations::start(uint32_t id, std::string_view source, bool scripts_enabled) {
    if (m_terminated || !web()) return error(id, WEBVIEW_ABORTED, WENT_AWAY);
    if (!scripts_enabled) return error(id, WEBVIEW_SCRIPT, "the page runs no scripts");
    if (auto it = m_pending.find(id); it != m_pending.end()) {
        Pending older = std::move(it->second);
        m_pending.erase(it);
        cleanup(older);
    }
    const uint64_t sequence = ++m_count;
    const std::string key = fmt::format("__kiv_evaluation_{}_{}_{}", m_node, id, sequence);
    Pending entry{kiv_core::platform::web_evaluation::poll_script(key),
                  kiv_core::platform::web_evaluation::cleanup_script(key), sequence};
    m_pending[id] = std::move(entry);
    run(id, sequence, kiv_core::platform::web_evaluation::start_script(source, key));
}

void Evaluations::run(uint32_t id, uint64_t sequence, const std::string& script) {
    if (!active(id, sequence)) return;
    auto page = m_terminated ? nullptr : web();
    if (!page) return fail(id, sequence, WEBVIEW_ABORTED, WENT_AWAY);
    std::weak_ptr<Evaluations> weak = weak_from_this();
    page->evaluate(script, [weak, id, sequence](kiv_host::web::ScriptResult result) {
        if (auto self = weak.lock()) self->answered(id, sequence, result);
    });
}

void Evaluations::answered(uint32_t id, uint64_t sequence, const kiv_host::web::ScriptResult& result) {
    using Kind = kiv_host::web::ScriptResult::Kind;
    if (!active(id, sequence)) return;
    if (result.kind == Kind::Error) return fail(id, sequence, WEBVIEW_SCRIPT, "the page could not run the script");
    if (result.kind != Kind::Text) return fail(id, sequence, WEBVIEW_SCRIPT, NO_ANSWER);
    if (result.text.size() > kiv_core::platform::web_evaluation::MAX_ANSWER_BYTES)
        return fail(id, sequence, QUOTA_EXCEEDED, "the script's result is too large");
    // Only the status is read here (the engine reads the rest), so nothing below the top level is
    // kept while the answer is parsed, however deep it nests.
    std::string status;
    {
        auto top_level_only = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) { return depth <= 1; };
        auto parsed = nlohmann::json::parse(result.text, top_level_only, false);
        if (parsed.is_object()) {
            auto found = parsed.find("status");
            if (found != parsed.end() && found->is_string()) status = found->get<std::string>();
        }
    }
    if (status == "ok" || status == "error") return finish(id, sequence, result.text);
    if (status == "pending") return after(id, sequence);
    fail(id, sequence, WEBVIEW_SCRIPT, NO_ANSWER);
}

void Evaluations::after(uint32_t id, uint64_t sequence) {
    if (!m_run_loop.is_main_thread()) kiv_core::fatal("main thread");
    std::weak_ptr<Evaluations> weak = weak_from_this();
    m_run_loop.post_after(kiv_core::time::Duration::from_millis(POLL_DELAY_MS), [weak, id, sequence] {
        auto self = weak.lock();
        if (!self || !self->active(id, sequence)) return;
        std::string poll = self->m_pending[id].poll;
        self->run(id, sequence, poll);
    });
}

bool Evaluations::active(uint32_t id, uint64_t sequence) const {
    auto it = m_pending.find(id);
    return it != m_pending.end() && it->second.sequence == sequence;
}

void Evaluations::finish(uint32_t id, uint64_t sequence, const std::string& answer) {
    if (!active(id, sequence)) return;
    auto it = m_pending.find(id);
    Pending done = std::move(it->second);
    m_pending.erase(it);
    cleanup(done);
    reply(id, answer);
}

void Evaluations::fail(uint32_t id, uint64_t sequence, std::string_view code, std::string_view message) {
    finish(id, sequence, error_answer(code, message));
}

void Evaluations::error(uint32_t id, std::string_view code, std::string_view message) { reply(id, error_answer(code, message)); }

void Evaluations::reply(uint32_t id, const std::string& answer) {
    if (!m_sink) return;
    using kiv_core::element::SharedString;
    using kiv_core::ops::PayloadValue;
    m_sink(m_node, kiv_core::ops::EventKind::WebEvaluation,
           kiv_core::ops::EventPayload::fields(
               {{SharedString::from_static("id"), PayloadValue::number(id)}, {SharedString::from_static("data"), PayloadValue::text(answer)}}));
}

void Evaluations::cleanup(const Pending& pending) {
    if (m_terminated) return;
    if (auto page = web()) page->run(pending.cleanup);
}

void Evaluations::cancel(uint32_t id) {
    auto it = m_pending.find(id);
    if (it == m_pending.end()) return;
    Pending gone = std::move(it->second);
    m_pending.erase(it);
    cleanup(gone);
}

void Evaluations::cancel_all(std::string_view code, std::string_view message) {
    std::unordered_map<uint32_t, Pending> all;
    all.swap(m_pending);
    for (const auto& [id, pending] : all) {
        cleanup(pending);
        error(id, code, message);
    }
}

void Evaluations::scripts_disabled() { cancel_all(WEBVIEW_SCRIPT, "the page runs no scripts"); }

void Evaluations::process_terminated() {
    m_terminated = true;
    cancel_all(WEBVIEW_ABORTED, "the web content process ended");
}

void Evaluations::navigated() {
    m_terminated = false;
    cancel_all(WEBVIEW_ABORTED, "the document navigated");
}

void Evaluations::dispose() {
    cancel_all(WEBVIEW_ABORTED, WENT_AWAY);
    set_web(nullptr);
}

}  // namespace kiv_platform_apple::web_evaluation
