#pragma once
// Starting a helper server for tests (a display server, a message bus) that tells on a pipe when it
// accepts clients: it dies with the test program, and a missing program or one that never comes up
// is a problem described in words rather than a hang.

#include <sys/types.h>

#include <string>
#include <vector>

namespace kiv_host::testing {

struct ReadyServer {
    pid_t pid = 0;
    // What the server wrote up to its first line feed (a display number, a bus address).
    std::string line;
    // Why it is not running; empty when it is.
    std::string problem;
};

// Runs `program` with `arguments`, where "{fd}" in an argument stands for the pipe the server writes
// its ready line to, and waits (20 s at most) for that line.
ReadyServer start_ready_server(const std::string& program, const std::vector<std::string>& arguments);
// Ends a server `start_ready_server` started, and waits for it.
void stop_ready_server(pid_t pid);

}  // namespace kiv_host::testing
