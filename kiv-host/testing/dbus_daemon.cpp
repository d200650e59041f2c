#include "kiv-host/testing/dbus_daemon.h"

#include "kiv-host/testing/ready_line.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace kiv_host::testing {

namespace {

std::string bus_config(const std::string& directory) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" + directory + "/bus</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

DbusDaemon::DbusDaemon() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        m_problem = "no directory for the bus";
        return;
    }
    m_directory = pattern;
    const std::string config_path = m_directory + "/bus.conf";
    std::ofstream(config_path) << bus_config(m_directory);
    const std::string config_option = "--config-file=" + config_path;

    // The daemon writes its address on the pipe once it accepts clients.
    ReadyServer server =
        start_ready_server("dbus-daemon", {config_option, "--nofork", "--nopidfile", "--print-address={fd}"});
    m_pid = server.pid;
    m_problem = std::move(server.problem);
    if (m_problem.empty()) m_address = std::move(server.line);
}

DbusDaemon::~DbusDaemon() {
    stop_ready_server(m_pid);
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

}  // namespace kiv_host::testing
