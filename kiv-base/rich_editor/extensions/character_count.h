#pragma once
// The character count: measures the document in characters (text or node size) and words and,
// under a limit, refuses growing transactions, shortens pasted content to fit and trims content
// already over the limit when a new editor's first transaction is applied. The limit in force lives
// in the plugin state and changes through the "characterCount" meta entry that
// "setCharacterLimit" writes.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_base::rich_editor::extensions::character_count {

using commands::CommandFn;
using model::Json;
using model::Node;
using state::EditorState;
using state::Transaction;

using TextCounter = std::shared_ptr<const std::function<uint64_t(std::string_view)>>;

enum class CountMode : uint8_t { TextSize, NodeSize };

struct CounterOptions {
    std::optional<uint64_t> limit;  // none and 0 both mean no limit
    TextCounter text_counter;       // replaces the built-in character count of the text
    TextCounter word_counter;       // replaces the built-in word count of the text
    CountMode mode = CountMode::TextSize;
    bool auto_trim = true;
};

class Counter final : public state::PluginSpec {
public:
    explicit Counter(CounterOptions options) : m_options(std::move(options)) {}
    const CounterOptions& options() const { return m_options; }

    static uint64_t characters(const TextCounter& text_counter, const Node& doc, bool node_size);
    // The state's limit when it has this plugin's state, else the spec's.
    static std::optional<uint64_t> limit_in(std::optional<uint64_t> spec_limit, const EditorState& state);

    state::PluginKey key() const override;
    std::optional<state::PluginValue> init_state(const state::EditorStateConfig& config,
                                                 const EditorState& state) const override;
    std::optional<state::PluginValue> apply_state(const Transaction& tr, const state::PluginValue& previous,
                                                  const EditorState& old_state,
                                                  const EditorState& new_state) const override;
    std::optional<Json> state_to_json(const state::PluginValue& value) const override;
    bool filter_transaction(const Transaction& tr, const EditorState& state) const override;
    std::optional<Transaction> append_transaction(std::span<const Transaction> unseen, const EditorState& old_state,
                                                  const EditorState& new_state) const override;
    // Pasted content shortened to the longest prefix that keeps the document within the limit.
    model::Slice transform_pasted(const EditorState& state, const model::Slice& slice) const override;

private:
    uint64_t measure(const Node& doc) const;
    // Whether states keep the built-in count of their document under this limit.
    bool keeps_count(std::optional<uint64_t> limit) const;
    CounterOptions m_options;
};

struct CharacterCountState {
    std::optional<uint64_t> limit;
    CounterOptions options;
    bool applied = false;
    // The built-in character count of the state's document, kept while a limit is set so that a
    // transaction under the limit counts only the ranges its steps change (none with a custom
    // counter, which reads the whole text each time).
    std::optional<uint64_t> count;
};

std::shared_ptr<const Counter> counter(CounterOptions options = {});

uint64_t characters(const EditorState& state, std::optional<CountMode> mode = std::nullopt);
uint64_t words(const EditorState& state);
// None without the plugin, without a limit, or with the limit 0.
std::optional<uint64_t> character_limit(const EditorState& state);
std::optional<CounterOptions> plugin_options(const EditorState& state);
// Segments by the Unicode word rules holding at least one letter or digit.
uint64_t count_words(std::string_view text);

CommandFn set_character_limit(std::optional<uint64_t> limit);
// The "setCharacterLimit" factory over its JSON arguments; a limit past the largest count
// saturates there.
model::Result<CommandFn, std::string> set_character_limit_from_json(const Json& args);

}  // namespace kiv_base::rich_editor::extensions::character_count
