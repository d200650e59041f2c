#pragma once
// Suggestions and mentions from scripts: the suggestion plugin spec, the three command values that
// finish a suggestion (replace its range with content, insert a mention node, or leave it), and the
// suggestion state object a script reads.

#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-base/rich_editor/js/options.h"
#include "kiv-base/rich_editor/js/plugins.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <optional>
#include <string>

namespace kiv_base::rich_editor::js::suggestions {

using model::Json;

// The plugin spec "suggestion", its "suggestion" field always an options record (the given one, or
// one with no field given).
plugins::RichPluginSpec suggestion(std::optional<options::RichSuggestionOptions> options);
// {"command": "command", "name": "replaceSuggestion", "args": {"content", "key"}}.
commands::RichCommand replace_suggestion(Json content, std::optional<std::string> key);
// {"command": "command", "name": "exitSuggestion", "args": {"key"}}.
commands::RichCommand exit_suggestion(std::optional<std::string> key);
// {"command": "command", "name": "insertMention", "args": {"range", "id", "label", "name"}}.
commands::RichCommand insert_mention(options::RichRange range, std::string id, std::optional<std::string> label,
                                     std::optional<std::string> name);

// The state object of the suggestion plugin with the key ("suggestion" when none is given): "active",
// "range", then "query", "text", "decorationId", "lastKey" when they have a value, and "keyCount";
// none when the state has no suggestion plugin of that key.
std::optional<Json> suggestion_state_json(const state::EditorState& state, std::optional<std::string> key);

}  // namespace kiv_base::rich_editor::js::suggestions
