#pragma once
// The script evaluations of one web view: each runs wrapped in the page, is polled every 25 ms while
// its promise runs, is cleaned out of the page afterwards, and gets exactly one answer, sent to the
// engine as the node's evaluation event. Navigations, the page's process ending, scripts turned off
// and the web view going away fail whatever is outstanding. Main thread only.

#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv_host::loop {
class RunLoop;
}
namespace kiv_host::web {
class Page;
struct ScriptResult;
}

namespace kiv_platform_apple::web_evaluation {

class Evaluations : public std::enable_shared_from_this<Evaluations> {
public:
    using Sink = std::function<void(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload)>;
    static std::shared_ptr<Evaluations> make(uint32_t node, Sink sink, kiv_host::loop::RunLoop& run_loop);

    void set_web(const std::shared_ptr<kiv_host::web::Page>& page);
    void start(uint32_t id, std::string_view source, bool scripts_enabled);
    void cancel(uint32_t id);
    void scripts_disabled();
    void process_terminated();
    void navigated();
    void dispose();

    size_t pending() const { return m_pending.size(); }

    Evaluations(uint32_t node, Sink sink, kiv_host::loop::RunLoop& run_loop);

private:
    struct Pending {
        std::string poll;
        std::string cleanup;
        uint64_t sequence = 0;
    };

    void run(uint32_t id, uint64_t sequence, const std::string& script);
    void answered(uint32_t id, uint64_t sequence, const kiv_host::web::ScriptResult& result);
    void after(uint32_t id, uint64_t sequence);
    bool active(uint32_t id, uint64_t sequence) const;
    void finish(uint32_t id, uint64_t sequence, const std::string& answer);
    void fail(uint32_t id, uint64_t sequence, std::string_view code, std::string_view message);
    void error(uint32_t id, std::string_view code, std::string_view message);
    void reply(uint32_t id, const std::string& answer);
    void cleanup(const Pending& pending);
    void cancel_all(std::string_view code, std::string_view message);
    std::shared_ptr<kiv_host::web::Page> web() const;

    Sink m_sink;
    kiv_host::loop::RunLoop& m_run_loop;
    std::weak_ptr<kiv_host::web::Page> m_web;
    std::unordered_map<uint32_t, Pending> m_pending;
    uint64_t m_count = 0;
    uint32_t m_node = 0;
    bool m_terminated = false;
};

// The compact error answer: {"status":"error","code":…,"message":…}.
std::string error_answer(std::string_view code, std::string_view message);

}  // namespace kiv_platform_apple::web_evaluation
