#pragma once
// Window commands in the core. Three desktop commands concern the engine's own window state and
// pass through here on their way to the platform: opening a window (checked against what
// capabilities.windows grants, with its attributes cleaned and completed for its kind, its parent
// found and its saved placement restored), changing a window's attributes (kept in the window table
// and sent, reduced to what really changes, by the next commit) and placing a window (fitted to the
// current displays). Engine thread only.

#include "kiv-core/desktop/command.h"

#include <cstdint>
#include <memory>

namespace kiv_core::core {

class Core;

// Whether the command is one of the three that keep the window table: `OpenWindow`, `SetAttributes`
// and the `SetPlacement` request.
bool is_window_command(const desktop::DesktopCommand& command);
// Applies a desktop command addressed to the node `id`, which the node store holds. Any other
// desktop command is queued for the platform unchanged.
void window_command(Core& core, uint32_t id, desktop::DesktopCommand command);
// The window part of the commit round's late phase: records of windows whose node went away are
// dropped with their ids, and each remaining window, in id order, sends the attribute changes it
// received since the last commit as one `SetAttributes` command.
void flush_windows(Core& core);
// The window options an element carries, between two reconciliations of its node: first options
// open the node's window, changed ones send their attributes as a change. Options that went away
// send nothing (the window closes with its node).
void apply_window_options(Core& core, uint32_t id,
                          const std::shared_ptr<const desktop::window::WindowOptions>& fresh,
                          const std::shared_ptr<const desktop::window::WindowOptions>& old);

}  // namespace kiv_core::core
