#pragma once
// Image downloads over the host's URL sessions: the loader's transport. The calling worker blocks
// until the download finishes, fails, times out or is cancelled, waking at short intervals to check
// the deadline and the cancel flag. Redirects are followed here, hop by hop, so that each one is
// checked against the capabilities and none steps down from https to http.

#include "kiv-core/time/time.h"
#include "kiv-engine/net/network.h"
#include "kiv-platform-macos/image/loader.h"

#include <memory>

namespace kiv_platform_macos::image {

// Bodies beyond this are refused, as early as the declared length allows.
constexpr uint64_t MAX_DOWNLOAD = 64ull << 20;
constexpr uint32_t MAX_REDIRECTS = 20;

struct DownloadOptions {
    kiv_core::time::Duration timeout = kiv_core::time::Duration::from_secs(60);
    kiv_core::time::Duration poll = kiv_core::time::Duration::from_millis(50);
    // The clock the deadline is measured on.
    kiv_core::time::Clock clock = kiv_core::time::Clock::system();
};

class UrlSession final : public loader::Transport {
public:
    // Downloads through `network`, which must report redirects rather than follow them.
    explicit UrlSession(std::shared_ptr<kiv_engine::Network> network, DownloadOptions options = {});
    // The process's session over the host's libcurl network, made on first use.
    static std::shared_ptr<UrlSession> shared();

    tl::expected<loader::Fetched, std::string> get(const loader::GetRequest& request) override;

private:
    std::shared_ptr<kiv_engine::Network> m_network;
    DownloadOptions m_options;
};

}  // namespace kiv_platform_macos::image
