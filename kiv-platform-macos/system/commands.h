#pragma once
// Where the engine's commands that are about no single view arrive: the clipboard, alerts, opening
// URLs, announcements, the performance overlay, leaving, going back and the desktop commands.
// Answers go back as events on node 1. Commands this platform does not carry out are logged at debug
// level and never answered.

#include "kiv-core/ops/command.h"

namespace kiv_platform_macos::app {
class Shell;
}

namespace kiv_platform_macos::system {

void command(app::Shell& shell, const kiv_core::ops::Command& command);

// Hands the URL to the desktop's handler (a process started with an argument vector, never a
// shell). Which URLs may be opened is the engine's decision; here only text that cannot be a URL is
// refused, so that nothing the handler reads can pass for an option. Answers whether it was handed on.
bool open_url(app::Shell& shell, const std::string& url);

}  // namespace kiv_platform_macos::system
