#include "kiv-host/testing/xvfb_server.h"

#include "kiv-host/testing/ready_line.h"

#include <string>
#include <utility>

namespace kiv_host::testing {

XvfbServer::XvfbServer() {
    // Xvfb writes its display number on the pipe once it accepts clients.
    ReadyServer server = start_ready_server(
        "Xvfb", {"-displayfd", "{fd}", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24"});
    m_pid = server.pid;
    m_problem = std::move(server.problem);
    if (m_problem.empty()) m_display = ":" + server.line;
}

XvfbServer& XvfbServer::shared() {
    static XvfbServer instance;
    return instance;
}

XvfbServer::~XvfbServer() { stop_ready_server(m_pid); }

}  // namespace kiv_host::testing
