#pragma once
// The platform network the engine fetches through. Requests run on two sessions of the host's
// network, one that follows redirects and one that reports them, and their reports reach the engine
// through a process-wide table of request callbacks. A request whose body is streamed gets a body
// thread of its own that passes the engine's pieces into the session one at a time, asking for the
// next piece only once the last one has gone in.

#include "kiv-engine/net/network.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kiv_platform_macos::net {

class UrlSessionNetwork final : public kiv_engine::Network {
public:
    // Starts `body` on a new thread named `name`; false when no thread could be started.
    using ThreadStarter = std::function<bool(const std::string& name, std::function<void()> body)>;

    // `following` serves the requests that follow redirects, `manual` the others.
    UrlSessionNetwork(std::shared_ptr<kiv_engine::Network> following, std::shared_ptr<kiv_engine::Network> manual,
                      ThreadStarter start_thread = start_detached_thread);
    ~UrlSessionNetwork() override;
    UrlSessionNetwork(const UrlSessionNetwork&) = delete;
    UrlSessionNetwork& operator=(const UrlSessionNetwork&) = delete;

    // The process's one network on the host's libcurl sessions, made on first use.
    static std::shared_ptr<UrlSessionNetwork> shared();

    std::unique_ptr<kiv_engine::FetchTask> fetch(kiv_core::platform::HttpRequest request,
                                                 kiv_engine::FetchCallback on_event) override;
    // Paced as the session paces it.
    std::unique_ptr<kiv_engine::FetchTask> fetch_paced(kiv_core::platform::HttpRequest request,
                                                       kiv_engine::FetchCallback on_event) override;

    // Requests whose reports can still reach the engine.
    size_t running() const;

    static bool start_detached_thread(const std::string& name, std::function<void()> body);

    struct Table;

private:
    std::unique_ptr<kiv_engine::FetchTask> start(kiv_core::platform::HttpRequest request,
                                                 kiv_engine::FetchCallback on_event, bool paced);

    std::shared_ptr<kiv_engine::Network> m_following;
    std::shared_ptr<kiv_engine::Network> m_manual;
    ThreadStarter m_start_thread;
    std::shared_ptr<Table> m_table;
};

}  // namespace kiv_platform_macos::net
