#pragma once
// The application's own URL schemes in its web views: one handler per page serves the schemes the
// page was made with, turns each load into a request for the scheme's handler and writes the
// answer back as an HTTP response. Answers may come from any thread; they are written on the main
// thread, at most once, and never to a load the page stopped or to a page that went away.
// Main thread only, but for the responders.

#include "kiv-core/web_resource/web_resource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_host::loop {
class RunLoop;
}
namespace kiv_host::web {
struct PageOptions;
class SchemeTask;
class WebEngine;
}  // namespace kiv_host::web

namespace kiv_platform_apple::web_scheme {

// The URL error code of a load that finds nothing: the file does not exist.
inline constexpr int NO_SUCH_FILE = -1100;

class WebSchemeHandler;

// Owns a page's scheme handler for as long as the page lives. Dropping it cancels every load of its
// handler still waiting for an answer (nothing more reaches those loads) and releases the handler.
class SchemeServer {
public:
    explicit SchemeServer(std::shared_ptr<WebSchemeHandler> handler);
    ~SchemeServer();
    SchemeServer(SchemeServer&& other) noexcept;
    SchemeServer& operator=(SchemeServer&& other) noexcept;
    SchemeServer(const SchemeServer&) = delete;
    SchemeServer& operator=(const SchemeServer&) = delete;

    // The schemes installed on the page (those the engine does not load itself).
    const std::vector<std::string>& installed() const;

private:
    std::shared_ptr<WebSchemeHandler> m_handler;
};

// Installs a handler for `schemes` on the options a page is about to be made with: none when there
// is nothing to serve. A scheme the engine loads itself is left out with a warning; the server is
// made even when every scheme was left out. `main` is the main thread's loop answers move to.
std::optional<SchemeServer> serve(kiv_host::web::WebEngine& engine, kiv_host::web::PageOptions& configuration,
                                  const std::vector<kiv_core::web_resource::WebUrlScheme>& schemes,
                                  kiv_host::loop::RunLoop& main);

// Writes the answer of request `id` to the load `task` names (main thread): dropped when that load
// was stopped or its identity now belongs to a newer load; no answer fails the load.
void finish(const kiv_host::web::SchemeTask* task, uint64_t id, std::optional<kiv_core::web_resource::WebResource> answer);

}  // namespace kiv_platform_apple::web_scheme
