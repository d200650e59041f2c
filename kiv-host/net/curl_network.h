#pragma once
// The platform network on libcurl: one multi handle driven by a thread of its own, which runs every
// transfer and calls the request callbacks. Requests reach it through commands that wake the thread.

#include "kiv-engine/net/network.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kiv_host::net {

// Limits and trust, set by whoever makes the network. None is set by default: responses stream for
// as long as they last.
struct CurlOptions {
    std::optional<std::chrono::milliseconds> connect_timeout;
    // The whole request, from the start to the last body byte.
    std::optional<std::chrono::milliseconds> total_timeout;
    // A response body longer than this fails the request.
    std::optional<uint64_t> max_body_bytes;
    // When set, the only certificates trusted (PEM); otherwise the system's store.
    std::optional<std::string> trusted_certificates_pem;
};

class CurlNetwork final : public kiv_engine::Network {
public:
    explicit CurlNetwork(CurlOptions options = {});
    // Stops the thread; running requests end without further events.
    ~CurlNetwork() override;
    CurlNetwork(const CurlNetwork&) = delete;
    CurlNetwork& operator=(const CurlNetwork&) = delete;

    std::unique_ptr<kiv_engine::FetchTask> fetch(kiv_core::platform::HttpRequest request,
                                                 kiv_engine::FetchCallback on_event) override;
    // Hands the body over one write of libcurl's at a time: after each the transfer stops reading
    // its socket until the engine has taken it.
    std::unique_ptr<kiv_engine::FetchTask> fetch_paced(kiv_core::platform::HttpRequest request,
                                                       kiv_engine::FetchCallback on_event) override;

    class Engine;

private:
    std::unique_ptr<kiv_engine::FetchTask> start(kiv_core::platform::HttpRequest request,
                                                 kiv_engine::FetchCallback on_event, bool paced);

    std::shared_ptr<Engine> m_engine;
};

}  // namespace kiv_host::net
