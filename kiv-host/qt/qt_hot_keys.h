#pragma once
// Hot keys for the Qt backend: X11 grabs on Qt's own display connection, with the key presses taken
// from Qt's stream of native events before Qt handles them.

#include "kiv-host/system/hot_keys.h"

#include <memory>

namespace kiv_host::qt {

// Null when Qt does not run on X11 (no hot keys can exist there).
std::unique_ptr<system::HotKeys> make_hot_keys();

}  // namespace kiv_host::qt
