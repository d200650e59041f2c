#pragma once
// The base key tables: the standard editing keys bound to the base commands, for Apple key
// conventions and for the others. A key-map plugin turns a table into key handling.

#include "kiv-base/rich_editor/commands/commands.h"

#include <string>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::commands::base {

using Keymap = std::vector<std::pair<std::string, CommandFn>>;

Keymap pc_base_keymap();
// The pc table followed by the Apple line-editing keys.
Keymap mac_base_keymap();

}  // namespace kiv_base::rich_editor::commands::base
