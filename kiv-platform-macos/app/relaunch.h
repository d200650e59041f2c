#pragma once
// Starting the program again after this process has exited, for a restart the application asked for.

#include <tl/expected.hpp>

#include <string>
#include <vector>

namespace kiv_platform_macos::app {

// Starts a watcher process that waits for this process to exit and then runs `program` with exactly
// `arguments` (the first is the program's own name). No shell reads them, so nothing in an argument
// can change what runs. The error says why no watcher could be started.
tl::expected<void, std::string> spawn_after_exit(const std::string& program, const std::vector<std::string>& arguments);

// The same for this program with the arguments it was started with.
tl::expected<void, std::string> spawn_after_exit();

}  // namespace kiv_platform_macos::app
