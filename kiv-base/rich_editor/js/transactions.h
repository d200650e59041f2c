#pragma once
// Transactions as script callbacks see them and as scripts hand them back: the transaction JSON
// ("steps", "selection" when set, "storedMarks" when set, "meta" when any, "origin" when any,
// "docChanged", "time", and a last "id" when the transaction waits for a dispatch handler), and
// the reading of such JSON against an editor state into a new transaction.

#include "kiv-base/rich_editor/state/editor_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kiv_base::rich_editor::js {

using model::Json;

Json transaction_json(const state::Transaction& tr, std::optional<uint64_t> number = std::nullopt);

// A transaction on `state` made from its JSON: "steps" (an array of step JSON, applied in order),
// "selection" (selection JSON against the transaction's document), "storedMarks" (null or an array
// of mark JSON), "meta" (an object of metadata) and "origin"; "docChanged", "time" and "id" are
// read by nobody. The first part that does not read is the message.
model::Result<state::Transaction, std::string> transaction_from_json(const state::EditorState& state, const Json& value);

}  // namespace kiv_base::rich_editor::js
