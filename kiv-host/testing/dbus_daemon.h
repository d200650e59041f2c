#pragma once
// A private D-Bus message bus for tests that need one: a `dbus-daemon` of our own on a socket in a
// fresh directory, ready once it has told its address, stopped with the object. Any client may own
// any name on it and send to any name.

#include <sys/types.h>
#include <string>

namespace kiv_host::testing {

class DbusDaemon {
public:
    DbusDaemon();
    ~DbusDaemon();
    DbusDaemon(const DbusDaemon&) = delete;
    DbusDaemon& operator=(const DbusDaemon&) = delete;

    // False when dbus-daemon is not installed or did not come up; `problem()` says why.
    bool running() const { return !m_address.empty(); }
    // The bus's address, e.g. "unix:path=/tmp/kiv-bus-XXXXXX/bus,guid=…".
    const std::string& address() const { return m_address; }
    const std::string& problem() const { return m_problem; }

private:
    pid_t m_pid = 0;
    std::string m_directory;
    std::string m_address;
    std::string m_problem;
};

}  // namespace kiv_host::testing
