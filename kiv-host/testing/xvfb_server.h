#pragma once
// A private X server (Xvfb) for tests that need a display: started on a display number it picks
// itself, ready once it has told that number, stopped with the object.

#include <sys/types.h>
#include <string>

namespace kiv_host::testing {

class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    // One server for the whole test program, started on first use and stopped at exit.
    static XvfbServer& shared();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // False when Xvfb is not installed or did not come up; `problem()` says why.
    bool running() const { return !m_display.empty(); }
    // The display name, e.g. ":3".
    const std::string& display() const { return m_display; }
    const std::string& problem() const { return m_problem; }

private:
    pid_t m_pid = 0;
    std::string m_display;
    std::string m_problem;
};

}  // namespace kiv_host::testing
