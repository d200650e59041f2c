#pragma once
// Starting the program again after this process has ended, for a restart the application or the
// updater asked for. A small shell script waits for this process to go and then executes the
// program; the process id and the command reach the script as positional parameters, never as part
// of its text, so nothing in an argument can change what runs.

#include <tl/expected.hpp>

#include <string>
#include <vector>

namespace kiv_core::restart {

// Records the running program's file as the one to start again: the updater calls this before it
// moves the installed application aside, so the relaunch uses the path the program started from.
void remember_program();

// The full command line that waits for process `pid` and then runs `program` with `arguments`
// (without the program's own name): "/bin/sh", "-c", the wait script, the pid, the program, the
// arguments.
std::vector<std::string> relaunch_command(const std::string& program, long pid,
                                          const std::vector<std::string>& arguments);

// Starts the relaunch of `program` with `arguments` and returns without waiting for it; its
// standard streams are the null device. The error says why nothing could be started.
tl::expected<void, std::string> spawn_after_exit(const std::string& program,
                                                 const std::vector<std::string>& arguments);

// The same for the remembered program (else the running one) with this process's own arguments.
tl::expected<void, std::string> spawn_after_exit();

}  // namespace kiv_core::restart
