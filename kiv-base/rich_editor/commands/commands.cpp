#include "kiv-base/rich_editor/commands/commands.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_base::rich_editor::commands {

CommandFn chain_commands(std::vector<CommandFn> commands) {
    return [commands = std::move(commands)](const EditorState& state, Dispatch dispatch) {
        for (const CommandFn& command : commands)
            if (command(state, dispatch)) return true;
        return false;
    };
}

namespace {

// What the running transaction takes over from one inner command's transaction.
struct ChainCarried {
    bool selection_set = false;
    bool scroll = false;
    Json selection;
    std::optional<std::optional<Transaction::Marks>> stored_marks;
    std::vector<std::pair<std::string, Json>> meta;
};

ChainCarried chain_carried(const Transaction& tr) {
    ChainCarried c;
    c.selection_set = tr.selection_set();
    c.scroll = tr.scroll_into_view();
    c.selection = tr.selection().to_json();
    if (tr.stored_marks_set() && tr.stored_marks_set_at() == tr.steps().size()) c.stored_marks = tr.stored_marks();
    for (const auto& [key, value] : tr.meta_entries()) c.meta.emplace_back(key, value);
    return c;
}

}  // namespace

CommandFn chain(std::vector<CommandFn> commands) {
    return [commands = std::move(commands)](const EditorState& state, Dispatch dispatch) {
        Transaction running = state.tr();
        EditorState current = state;
        for (const CommandFn& command : commands) {
            std::optional<Transaction> slot;
            const auto capture = [&slot](Transaction tr) { slot.emplace(std::move(tr)); };
            if (!command(current, DispatchFn(capture))) return false;
            if (!slot) continue;
            ChainCarried carried = chain_carried(*slot);
            auto applied = current.apply_transaction(std::move(*slot));
            if (!applied) return false;
            state::AppliedTransactions& result = applied.value();
            if (result.transactions.empty()) return false;
            for (const Transaction& tr : result.transactions) {
                // Steps made on the very document the running transaction holds are recorded with
                // the documents they made, all at once (documents the transaction did not keep are
                // made again only when asked).
                if (!tr.steps().empty() && running.doc().same(tr.before())) {
                    running.add_steps_of(tr);
                    continue;
                }
                for (size_t i = 0; i < tr.steps().size(); ++i) {
                    // A step made on the very document the running transaction holds is recorded
                    // with the document it made rather than applied again.
                    if (running.doc().same(tr.docs()[i])) {
                        running.add_step(tr.steps()[i]->boxed_clone(),
                                         i + 1 < tr.docs().size() ? tr.docs()[i + 1] : tr.doc());
                    } else if (!running.step(tr.steps()[i]->boxed_clone())) {
                        return false;
                    }
                }
            }
            std::optional<Json> selection;
            if (result.transactions.size() > 1)
                selection = result.state.selection().to_json();
            else if (carried.selection_set)
                selection = std::move(carried.selection);
            if (selection) {
                auto rebuilt = state::Selection::from_json(running.doc(), *selection);
                if (!std::holds_alternative<state::Selection>(rebuilt)) return false;
                running.set_selection(std::get<state::Selection>(std::move(rebuilt)));
            }
            if (carried.stored_marks) running.set_stored_marks(std::move(*carried.stored_marks));
            for (auto& [key, value] : carried.meta) running.set_meta(std::move(key), std::move(value));
            if (carried.scroll) running.set_scroll_into_view();
            current = std::move(result.state);
        }
        if (dispatch) (*dispatch)(std::move(running));
        return true;
    };
}

}  // namespace kiv_base::rich_editor::commands
