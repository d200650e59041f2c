#pragma once
// Transactions as script callbacks see them and as scripts hand them back: the transaction JSON
// ("steps", "selection" when set, "storedMarks" when set, "meta" when any, "origin" when any,
// "docChanged", "time", and a last "id" when the transaction waits for a dispatch handler), and
// the reading of such JSON against an editor state into a new transaction.

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-core/element/value.h"
#include "kiv-core/element/value_writer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kiv_base::rich_editor::js {

using model::Json;

Json transaction_json(const state::Transaction& tr, std::optional<uint64_t> number = std::nullopt);

// The same JSON written part by part: the slices of replace steps straight from their trees.
void write_transaction(kiv_core::element::js::ValueWriter& out, const state::Transaction& tr,
                       std::optional<uint64_t> number = std::nullopt);

// A transaction handed to a script callback as its JSON, made straight into script values. The
// callback is called while the transaction is still at hand, so the value only points at it.
struct TransactionValue {
    const state::Transaction* tr = nullptr;
    std::optional<uint64_t> number;
};

// A transaction on `state` made from its JSON: "steps" (an array of step JSON, applied in order),
// "selection" (selection JSON against the transaction's document), "storedMarks" (null or an array
// of mark JSON), "meta" (an object of metadata) and "origin"; "docChanged", "time" and "id" are
// read by nobody. The first part that does not read is the message.
model::Result<state::Transaction, std::string> transaction_from_json(const state::EditorState& state, const Json& value);

}  // namespace kiv_base::rich_editor::js

template <>
struct kiv_core::element::value::JsValue<kiv_base::rich_editor::js::TransactionValue> {
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::TransactionValue& v, const JsHost& host);
};
