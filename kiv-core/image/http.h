#pragma once
// Downloading images named by web URLs: the one-operation transport the platform installs over its
// URL-loading service (or a context brings), the built-in client used when there is none, the check
// every redirect target passes, and the read of a URL location with and without the disk cache.

#include "kiv-core/image/cache.h"
#include "kiv-core/image/loader.h"

#include <tl/expected.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace kiv_core::image::loader {

// Bodies above this are refused, as soon as a length announces it.
inline constexpr uint64_t MAX_BODY = 64ull << 20;
inline constexpr uint32_t MAX_REDIRECTS = 20;

using Fetched = cache::Fetched;

struct GetRequest {
    std::string url;
    HeaderPairs headers;
    // The rules redirects must satisfy; null allows everything.
    std::shared_ptr<const access::Access> access;
    const std::atomic<bool>* cancelled = nullptr;
    Progress progress;
    // The disk cache drives this request: answer from the network, not from a cache of one's own.
    bool revalidating = false;

    bool is_cancelled() const { return cancelled && cancelled->load(); }
};

// Safe to call from several threads at once.
class Transport {
public:
    virtual ~Transport() = default;
    virtual tl::expected<Fetched, std::string> get(const GetRequest& request) = 0;
};

// Installs the process's transport; only the first call counts.
// Sets up the built-in client's libraries (once per process). The loader does so on the thread that
// starts it, before its own threads: set up later, on a reading thread, it could run while the
// process exits and the TLS library tears itself down.
void init_client();

void set_transport(std::shared_ptr<Transport> transport);
std::shared_ptr<Transport> installed_transport();

// One download through the context's transport, else the installed one, else the built-in client.
tl::expected<Fetched, std::string> download(std::string_view url, const Context& context, const HeaderPairs& headers,
                                            bool revalidating, const std::atomic<bool>& cancelled,
                                            const Progress& progress);

// The target of a redirect from `from` to `to` when the rules grant it and it does not step down
// from https; otherwise why not.
tl::expected<std::string, std::string> redirect(const access::Access* access, std::string_view from,
                                                std::string_view to);

// The bytes of a web image: through the disk cache when the context has one, else a download whose
// status must be 2xx. Errors read "<url>: <message>".
ReadResult read_url(std::string_view url, const Context& context, const std::atomic<bool>& cancelled,
                    const Progress& progress);

namespace http {

// Whether a URL's host is this machine: localhost (any case), 127.x.y.z or ::1.
bool is_loopback(std::string_view url);

// The built-in client: redirects followed by hand and checked, 60 s per request, 64 MiB at most,
// cancellation between 16 KiB chunks.
tl::expected<Fetched, std::string> download(std::string_view url, const access::Access* access,
                                            const HeaderPairs& headers, const std::atomic<bool>& cancelled,
                                            const Progress& progress);

}  // namespace http

}  // namespace kiv_core::image::loader
