#include "kiv-platform-apple/web_scheme/web_scheme.h"

#include "kiv-core/log/log.h"
#include "kiv-host/loop/run_loop.h"
#include "kiv-host/web/web_engine.h"

#include <atomic>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kiv_platform_apple::web_scheme {

using kiv_core::web_resource::WebResource;
using kiv_core::web_resource::WebResourceCancel;
using kiv_core::web_resource::WebResourceRequest;
using kiv_core::web_resource::WebUrlScheme;
using kiv_host::web::SchemeTask;

class WebSchemeHandler final : public kiv_host::web::SchemeHandler {
public:
    WebSchemeHandler(std::vector<WebUrlScheme> schemes, kiv_host::loop::RunLoop& main)
        : m_schemes(std::move(schemes)), m_main(&main) {}
    void start_task(const std::shared_ptr<SchemeTask>& task) override;
    void stop_task(const std::shared_ptr<SchemeTask>& task) override;

    std::vector<std::string> installed;

private:
    std::vector<WebUrlScheme> m_schemes;
    kiv_host::loop::RunLoop* m_main;
};

namespace {

// One load waiting for its answer.
struct KeptSchemeTask {
    std::shared_ptr<SchemeTask> task;
    std::optional<std::string> url;
    WebResourceCancel cancel;
    uint64_t id = 0;
    // The handler that started it: compared, never called.
    const WebSchemeHandler* handler = nullptr;
};

// The loads waiting for answers, by the identity of their task (main thread).
std::unordered_map<const SchemeTask*, KeptSchemeTask>& scheme_tasks() {
    static std::unordered_map<const SchemeTask*, KeptSchemeTask> tasks;
    return tasks;
}

// Request numbers, shared by every page of the process; the first is 1.
std::atomic<uint64_t> next_scheme_request_id{1};

// The response's constant texts, made once.
const std::string& content_type_name() {
    static const std::string name = "Content-Type";
    return name;
}
const std::string& content_length_name() {
    static const std::string name = "Content-Length";
    return name;
}
const std::string& allow_origin_name() {
    static const std::string name = "Access-Control-Allow-Origin";
    return name;
}
const std::string& any_origin() {
    static const std::string value = "*";
    return value;
}
const std::string& http_version() {
    static const std::string version = "HTTP/1.1";
    return version;
}

// The scheme a URL text starts with (a letter, then letters, digits, "+", "-" or "." up to the
// first ":"), ASCII letters lowered; none when the text starts with none.
std::optional<std::string> lowered_url_scheme(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    std::string scheme;
    scheme.reserve(colon);
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return std::nullopt;
        scheme.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    return scheme;
}

}  // namespace

void WebSchemeHandler::start_task(const std::shared_ptr<SchemeTask>& task) {
    if (!task) return;
    const std::optional<std::string> url = task->url();
    const std::optional<std::string> scheme = url ? lowered_url_scheme(*url) : std::nullopt;
    if (!scheme) {
        task->fail(NO_SUCH_FILE);
        return;
    }
    // Names are compared as the application stored them: only lower-case ones can match.
    const WebUrlScheme* entry = nullptr;
    for (const auto& s : m_schemes)
        if (std::string_view(s.scheme) == *scheme) {
            entry = &s;
            break;
        }
    if (!entry) {
        task->fail(NO_SUCH_FILE);
        return;
    }
    std::optional<std::string> method = task->method();
    if (!method) method = "GET";
    const uint64_t id = next_scheme_request_id.fetch_add(1, std::memory_order_relaxed);
    const SchemeTask* identity = task.get();
    kiv_host::loop::RunLoop* main = m_main;
    auto responder = [identity, id, main](std::optional<WebResource> answer) {
        if (main->is_main_thread()) {
            finish(identity, id, std::move(answer));
            return;
        }
        main->post([identity, id, answer = std::move(answer)]() mutable { finish(identity, id, std::move(answer)); });
    };
    auto [request, cancel] = WebResourceRequest::make(url, std::move(method), std::move(responder));
    // A newer load under the same identity replaces the older one, whose request is not cancelled:
    // its answer no longer finds it.
    scheme_tasks().insert_or_assign(identity, KeptSchemeTask{task, url, std::move(cancel), id, this});
    // The handler is held for the call: it may drop the page that holds this handler.
    const WebUrlScheme held = *entry;
    held.handle(std::move(request));
}

void WebSchemeHandler::stop_task(const std::shared_ptr<SchemeTask>& task) {
    auto& tasks = scheme_tasks();
    auto it = tasks.find(task.get());
    if (it == tasks.end()) return;
    KeptSchemeTask kept = std::move(it->second);
    tasks.erase(it);
    kept.cancel.cancel();
}

void finish(const SchemeTask* identity, uint64_t id, std::optional<WebResource> answer) {
    auto& tasks = scheme_tasks();
    auto it = tasks.find(identity);
    if (it == tasks.end() || it->second.id != id) return;
    KeptSchemeTask kept = std::move(it->second);
    tasks.erase(it);
    SchemeTask& task = *kept.task;
    if (!answer) {
        task.fail(NO_SUCH_FILE);
        return;
    }
    const size_t length = answer->body ? answer->body->size() : 0;
    const std::string_view type = answer->content_type;
    std::vector<std::pair<std::string, std::string>> headers{
        {content_type_name(), type.empty() ? std::string("application/octet-stream") : std::string(type)},
        {content_length_name(), std::to_string(length)},
        {allow_origin_name(), any_origin()}};
    if (!task.receive_response(200, http_version(), headers)) {
        task.fail(NO_SUCH_FILE);
        return;
    }
    task.receive_data(std::move(answer->body));
    task.finish();
}

SchemeServer::SchemeServer(std::shared_ptr<WebSchemeHandler> handler) : m_handler(std::move(handler)) {}

SchemeServer::~SchemeServer() {
    if (!m_handler) return;
    // Every load of this handler still waiting is cancelled and forgotten; none is failed.
    std::vector<KeptSchemeTask> gone;
    auto& tasks = scheme_tasks();
    for (auto it = tasks.begin(); it != tasks.end();) {
        if (it->second.handler == m_handler.get()) {
            gone.push_back(std::move(it->second));
            it = tasks.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& kept : gone) kept.cancel.cancel();
    gone.clear();
    m_handler.reset();
}

SchemeServer::SchemeServer(SchemeServer&& other) noexcept : m_handler(std::move(other.m_handler)) {}

SchemeServer& SchemeServer::operator=(SchemeServer&& other) noexcept {
    if (this != &other) {
        SchemeServer gone(std::move(*this));
        m_handler = std::move(other.m_handler);
    }
    return *this;
}

const std::vector<std::string>& SchemeServer::installed() const {
    static const std::vector<std::string> none;
    return m_handler ? m_handler->installed : none;
}

std::optional<SchemeServer> serve(kiv_host::web::WebEngine& engine, kiv_host::web::PageOptions& configuration,
                                  const std::vector<WebUrlScheme>& schemes, kiv_host::loop::RunLoop& main) {
    if (schemes.empty() || !engine.available()) return std::nullopt;
    auto handler = std::make_shared<WebSchemeHandler>(schemes, main);
    configuration.schemes.clear();
    for (const auto& s : schemes) {
        const std::string name(s.scheme);
        const std::optional<std::string> lowered = lowered_url_scheme(name + ":");
        if (engine.handles_scheme(lowered.value_or(name))) {
            kiv_core::log::warn("js", "web view: WebKit handles `{}:` itself, so the app cannot serve it", name);
            continue;
        }
        configuration.schemes.push_back(name);
    }
    handler->installed = configuration.schemes;
    configuration.scheme_handler = handler;
    return SchemeServer(std::move(handler));
}

}  // namespace kiv_platform_apple::web_scheme
