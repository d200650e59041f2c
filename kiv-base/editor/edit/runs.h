#pragma once
// The controller's text-entry runs over one editing context: typing (with overtype, wrapping a
// selection in a pair, auto-closing and the closing-bracket outdent), paste (line pastes and one
// line per selection) and cut. Each is one plan committed as one undo step.

#include "kiv-base/editor/edit/commands.h"

#include <string>
#include <string_view>
#include <tuple>

namespace kiv_base::editor::runs {

// How far back the closing-bracket outdent looks for the matching opener, in characters.
inline constexpr uint64_t OUTDENT_SCAN_LIMIT = 100000;

Outcome type_text(Editing& e, std::string_view text);
Outcome paste(Editing& e, std::string_view text, bool line_copy);
// The clipboard text, whether it holds whole lines, and what deleting it did.
std::tuple<std::string, bool, Outcome> cut(Editing& e);

}  // namespace kiv_base::editor::runs
