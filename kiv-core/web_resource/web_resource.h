#pragma once
// Resources an application serves to its web views under URL schemes of its own: the request a web
// view makes for a URL in such a scheme, handed to the scheme's handler, and the answer that goes
// back. A request is answered at most once, from any thread; once the web view has stopped the load
// (the request is cancelled) the answer is dropped without reaching it. A request dropped unanswered
// answers with no resource.

#include "kiv-core/element/shared_string.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::web_resource {

// What the application answers: the content type and the body.
struct WebResource {
    element::SharedString content_type;
    std::shared_ptr<const std::vector<uint8_t>> body;
};

// The one-shot answer of a request, callable from any thread.
using Responder = std::function<void(std::optional<WebResource> resource)>;

// A second handle on a request's cancelled flag, kept by whoever serves the web view.
class WebResourceCancel {
public:
    explicit WebResourceCancel(std::shared_ptr<std::atomic<bool>> cancelled) : m_cancelled(std::move(cancelled)) {}
    // The web view stopped the load: a later answer is dropped.
    void cancel() const { m_cancelled->store(true, std::memory_order_release); }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

class WebResourceRequest {
public:
    // A request and its cancel handle: `url` is the load's absolute URL (empty when the web view gave
    // none), `method` its method ("GET" when none was given).
    static std::pair<WebResourceRequest, WebResourceCancel> make(std::optional<std::string> url,
                                                                 std::optional<std::string> method,
                                                                 Responder responder);

    WebResourceRequest(WebResourceRequest&& other) noexcept
        : m_url(std::move(other.m_url)), m_method(std::move(other.m_method)),
          m_cancelled(std::move(other.m_cancelled)), m_responder(std::exchange(other.m_responder, nullptr)) {}
    WebResourceRequest& operator=(WebResourceRequest&& other) noexcept;
    WebResourceRequest(const WebResourceRequest&) = delete;
    WebResourceRequest& operator=(const WebResourceRequest&) = delete;
    // Unanswered, it answers with no resource.
    ~WebResourceRequest();

    const std::string& url() const { return m_url; }
    const std::string& method() const { return m_method; }
    // Whether the web view has stopped the load (a handler may stop its work).
    bool cancelled() const { return m_cancelled->load(std::memory_order_acquire); }

    // Answers the request: the responder runs once with `resource` unless the request was cancelled,
    // in which case it is dropped uncalled and the resource with it.
    static void finish(WebResourceRequest request, std::optional<WebResource> resource);

private:
    WebResourceRequest(std::string url, std::string method, std::shared_ptr<std::atomic<bool>> cancelled,
                       Responder responder)
        : m_url(std::move(url)), m_method(std::move(method)), m_cancelled(std::move(cancelled)),
          m_responder(std::move(responder)) {}
    void answer(std::optional<WebResource> resource);

    std::string m_url;
    std::string m_method;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    Responder m_responder;
};

using SchemeHandler = std::function<void(WebResourceRequest request)>;

// A scheme the application serves and its handler. Two are equal when they name the same scheme and
// hold the very same handler.
struct WebUrlScheme {
    element::SharedString scheme;
    std::shared_ptr<const SchemeHandler> handler;

    // Hands the request to the handler.
    void handle(WebResourceRequest request) const;
    bool operator==(const WebUrlScheme& o) const { return scheme == o.scheme && handler == o.handler; }
};

}  // namespace kiv_core::web_resource
