#pragma once
// Editing commands: functions over an editor state that answer whether an edit applies and, when
// given a hand-on callback, build the one transaction that performs it. Key maps, the registry,
// scripts and plugins all run commands this way; a command never changes a state itself.

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/state/transaction.h"
#include "kiv-core/reactive/function.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::commands {

using model::Json;
using state::EditorState;
using state::Transaction;

// The callback a command hands its transaction to, borrowed for one call. A command called with a
// null callback is a dry run: it only answers.
using DispatchFn = kiv_core::reactive::FunctionRef<void(Transaction)>;
using Dispatch = const DispatchFn*;

using CommandSignature = bool(const EditorState&, Dispatch);

// A shared, immutable command. Copies share one callable; what a parameterised command captures is
// released with the last copy.
class CommandFn {
public:
    CommandFn() = default;
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, CommandFn> && std::is_invocable_r_v<bool, const F&, const EditorState&, Dispatch>)
    CommandFn(F f)  // NOLINT: commands are made from their functions
        : m_fn(std::make_shared<const std::function<CommandSignature>>(std::move(f))) {}

    explicit operator bool() const { return m_fn != nullptr; }
    // A dry run.
    bool operator()(const EditorState& state) const { return (*m_fn)(state, nullptr); }
    bool operator()(const EditorState& state, Dispatch dispatch) const { return (*m_fn)(state, dispatch); }
    bool operator()(const EditorState& state, const DispatchFn& dispatch) const { return (*m_fn)(state, &dispatch); }
    // Whether two handles share one command.
    bool same(const CommandFn& other) const { return m_fn == other.m_fn; }

private:
    std::shared_ptr<const std::function<CommandSignature>> m_fn;
};

// The first command of the list that applies runs; false when none does.
CommandFn chain_commands(std::vector<CommandFn> commands);

// Every command of the list in turn, each seeing the state the earlier ones left, as one
// transaction; false (and nothing handed on) as soon as one does not apply.
CommandFn chain(std::vector<CommandFn> commands);

}  // namespace kiv_base::rich_editor::commands
