#pragma once
// The pure constructor functions of the editor module: command values with a built-in kind, named
// commands with their fixed argument objects, plugin specs, rule descriptions and the suggestion
// commands. Each decodes its arguments, builds one plain value and returns its script form; none
// reads an editor, a schema or a document, so faults in names or positions surface only when the
// value is used.

#include "kiv-core/element/module.h"

#include <span>

namespace kiv_base::rich_editor::js::api_values {

// "toggleMark" … "suggestion", in the module's order (the entries between "createRichEditor" and
// "withMention").
std::span<const kiv_core::element::module::Function> before_mention();
// "setLink", "toggleLink", "unsetLink", "setCharacterLimit", "replaceSuggestion", "exitSuggestion",
// "insertMention" (the entries after "withMention").
std::span<const kiv_core::element::module::Function> after_mention();

}  // namespace kiv_base::rich_editor::js::api_values
