#pragma once
// The error of the editor-state layer: an invalid document, plugins that keep appending
// transactions, two plugins with one key, a transaction from another state, bad state JSON, and a
// dispatch into an editor session from a plugin while that session applies a transaction.

#include <cstdint>
#include <string>

namespace kiv_base::rich_editor::state {

// Appending transactions stops after this many rounds.
inline constexpr size_t kAppendRoundLimit = 64;

struct StateError {
    enum class Kind : uint8_t { Invalid, AppendLoop, DuplicatePluginKey, MismatchedTransaction, Json, Reentrant };
    Kind kind = Kind::Json;
    // The message of `Invalid` and `Json`, the key of `DuplicatePluginKey`.
    std::string message;

    static StateError invalid(std::string m) { return StateError{Kind::Invalid, std::move(m)}; }
    static StateError append_loop() { return StateError{Kind::AppendLoop, {}}; }
    static StateError duplicate_plugin_key(std::string key) { return StateError{Kind::DuplicatePluginKey, std::move(key)}; }
    static StateError mismatched_transaction() { return StateError{Kind::MismatchedTransaction, {}}; }
    static StateError json(std::string m) { return StateError{Kind::Json, std::move(m)}; }
    static StateError reentrant() { return StateError{Kind::Reentrant, {}}; }

    std::string text() const;
    // The kind's name, with the carried text quoted in parentheses when there is one.
    std::string debug_text() const;
};

}  // namespace kiv_base::rich_editor::state
