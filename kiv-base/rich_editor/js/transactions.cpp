#include "kiv-base/rich_editor/js/transactions.h"

#include "kiv-base/rich_editor/transform/step.h"
#include "kiv-core/element/json.h"

#include <fmt/core.h>

#include <variant>

namespace kiv_base::rich_editor::js {

namespace {

std::string transaction_json_text(const Json& value) { return kiv_core::element::json_text(value); }

}  // namespace


Json transaction_json(const state::Transaction& tr, std::optional<uint64_t> number) {
    Json out = tr.to_json();
    if (number) out["id"] = *number;
    return out;
}

model::Result<state::Transaction, std::string> transaction_from_json(const state::EditorState& state, const Json& value) {
    if (!value.is_object()) return fmt::format("a transaction is an object, got {}", transaction_json_text(value));
    state::Transaction tr = state.tr();
    const model::Schema& schema = tr.schema();
    if (auto found = value.find("steps"); found != value.end() && !found->is_null()) {
        if (!found->is_array()) return fmt::format("`steps`: expected an array, got {}", transaction_json_text(*found));
        size_t index = 0;
        for (const Json& step_json : *found) {
            auto step = transform::step_from_json(schema, step_json);
            if (!step) return fmt::format("`steps`: [{}]: {}", index, step.error().text());
            auto applied = tr.step(std::move(step.value()));
            if (!applied) return fmt::format("`steps`: [{}]: {}", index, applied.error().text());
            ++index;
        }
    }
    if (auto found = value.find("selection"); found != value.end() && !found->is_null()) {
        auto selection = state::Selection::from_json(tr.doc(), *found);
        if (auto* failed = std::get_if<state::StateError>(&selection))
            return fmt::format("`selection`: {}", failed->text());
        tr.set_selection(std::get<state::Selection>(std::move(selection)));
    }
    if (auto found = value.find("storedMarks"); found != value.end()) {
        if (found->is_null()) {
            tr.set_stored_marks(std::nullopt);
        } else if (found->is_array()) {
            state::Transaction::Marks marks;
            size_t index = 0;
            for (const Json& mark_json : *found) {
                auto mark = model::Mark::from_json(schema, mark_json);
                if (!mark) return fmt::format("`storedMarks`: [{}]: {}", index, mark.error().text());
                marks.push_back(std::move(mark.value()));
                ++index;
            }
            tr.set_stored_marks(std::move(marks));
        } else {
            return fmt::format("`storedMarks`: expected an array or null, got {}", transaction_json_text(*found));
        }
    }
    if (auto found = value.find("meta"); found != value.end() && !found->is_null()) {
        if (!found->is_object()) return fmt::format("`meta`: expected an object, got {}", transaction_json_text(*found));
        for (auto it = found->begin(); it != found->end(); ++it) tr.set_meta(it.key(), it.value());
    }
    if (auto found = value.find("origin"); found != value.end() && found->is_string())
        tr.set_origin(state::TransactionOrigin::from_json(&*found));
    return tr;
}

}  // namespace kiv_base::rich_editor::js
