#include "kiv-core/web_resource/web_resource.h"

namespace kiv_core::web_resource {

std::pair<WebResourceRequest, WebResourceCancel> WebResourceRequest::make(std::optional<std::string> url,
                                                                          std::optional<std::string> method,
                                                                          Responder responder) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    WebResourceRequest request(url.value_or(""), method.value_or("GET"), cancelled, std::move(responder));
    return {std::move(request), WebResourceCancel(std::move(cancelled))};
}

WebResourceRequest& WebResourceRequest::operator=(WebResourceRequest&& other) noexcept {
    if (this == &other) return *this;
    // The request replaced here is answered first, as if dropped.
    answer(std::nullopt);
    m_url = std::move(other.m_url);
    m_method = std::move(other.m_method);
    m_cancelled = std::move(other.m_cancelled);
    m_responder = std::exchange(other.m_responder, nullptr);
    return *this;
}

WebResourceRequest::~WebResourceRequest() { answer(std::nullopt); }

void WebResourceRequest::finish(WebResourceRequest request, std::optional<WebResource> resource) {
    request.answer(std::move(resource));
}

void WebResourceRequest::answer(std::optional<WebResource> resource) {
    Responder responder = std::exchange(m_responder, nullptr);
    if (!responder) return;
    // Read once: a cancellation landing after this read no longer stops the answer.
    if (m_cancelled && m_cancelled->load(std::memory_order_acquire)) return;
    responder(std::move(resource));
}

void WebUrlScheme::handle(WebResourceRequest request) const {
    if (handler && *handler) (*handler)(std::move(request));
}

}  // namespace kiv_core::web_resource
