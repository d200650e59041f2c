#pragma once
// Input rules: patterns over the text typed at the end of the current block. The text of the block
// before the cursor (at most its last 500 characters, leaves as U+FFFC) followed by the typed text
// is matched by each rule in turn; the first rule whose handler builds a transaction replaces the
// plain insertion. Backspace right after (`undo_input_rule`) takes the rule back and leaves the
// text as typed.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/extensions/pattern.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::extensions::input_rules {

using commands::Dispatch;
using model::Json;
using state::EditorState;
using state::Transaction;

// Characters of the block kept before the typed text.
inline constexpr size_t kInputRuleWindow = 500;

struct InputMatch {
    std::string text;
    // Per group 1..n: (offset from the match start in UTF-16 units, text), none when unmatched.
    std::vector<std::optional<std::pair<size_t, std::string>>> groups;

    static InputMatch from_captures(std::string_view text, const std::vector<pattern::Capture>& captures);
};

enum class InCode : uint8_t { No, Yes, Only };

using InputFind = std::shared_ptr<const std::function<std::optional<InputMatch>(std::string_view)>>;
using InputHandler =
    std::shared_ptr<const std::function<std::optional<Transaction>(const EditorState&, const InputMatch&, size_t, size_t)>>;

struct InputRule;
using AttrsFn = std::shared_ptr<const std::function<std::optional<model::Attrs>(const InputMatch&)>>;
using JoinTest = std::shared_ptr<const std::function<bool(const InputMatch&, const model::Node&)>>;
using AcceptFn = std::shared_ptr<const std::function<bool(const InputMatch&)>>;

struct InputRule {
    // A rule that replaces the match, or its first group, with the text.
    static InputRule text(pattern::Pattern regex, std::string replacement);
    // The same rule, its handler first asking the test.
    static InputRule accepting(InputRule rule, AcceptFn accept);

    std::optional<pattern::Pattern> regex;
    InputFind find_fn;
    InputHandler handler;
    InCode in_code = InCode::No;
    bool undoable = true;
    bool in_code_mark = false;

    // The rule's match at the end of the text.
    std::optional<InputMatch> find(std::string_view text) const;
    // The same, a pattern's match starting at byte `last_start` at the latest.
    std::optional<InputMatch> find_starting_by(std::string_view text, size_t last_start) const;
};

// Marks the last group's text and removes the delimiters around it.
InputRule mark_input_rule(pattern::Pattern regex, model::MarkType type, AttrsFn attrs = nullptr);
// Puts a new node in place of the match or its first group.
InputRule node_input_rule(pattern::Pattern regex, model::NodeType type, AttrsFn attrs = nullptr);
// Wraps the block in the type, joining it with a like node right before it.
InputRule wrapping_input_rule(pattern::Pattern regex, model::NodeType type, AttrsFn attrs = nullptr,
                              JoinTest join = nullptr);
// Changes the block's type.
InputRule textblock_type_input_rule(pattern::Pattern regex, model::NodeType type, AttrsFn attrs = nullptr);
// The last group took part and holds more than white space.
bool not_blank(const InputMatch& match);
// Opening and closing curly quotes, double then single.
std::vector<InputRule> smart_quotes();
// The byte offset of a UTF-16 offset in a UTF-8 text (the end when past it).
size_t byte_offset_of(std::string_view text, size_t utf16);

struct Undoable {
    std::vector<std::pair<std::shared_ptr<const transform::Step>, model::Node>> steps;
    std::string text;
    size_t from = 0;
    size_t to = 0;
};

struct InputRulesState {
    std::shared_ptr<const Undoable> pending;
};

class InputRules final : public state::PluginSpec {
public:
    InputRules(std::vector<InputRule> rules, state::PluginKey key) : m_rules(std::move(rules)), m_key(std::move(key)) {}
    const std::vector<InputRule>& rules() const { return m_rules; }

    state::PluginKey key() const override { return m_key; }
    std::optional<state::PluginValue> init_state(const state::EditorStateConfig& config,
                                                 const EditorState& state) const override;
    std::optional<state::PluginValue> apply_state(const Transaction& tr, const state::PluginValue& previous,
                                                  const EditorState& old_state,
                                                  const EditorState& new_state) const override;
    bool handle_text_input(const EditorState& state, size_t from, size_t to, std::string_view text,
                           const state::DispatchFn* dispatch) const override;
    bool handle_key_down(const EditorState& state, const state::KeyEvent& event,
                         const state::DispatchFn* dispatch) const override;

private:
    std::vector<InputRule> m_rules;
    state::PluginKey m_key;
};

// A plugin with the next key "inputRules$N".
std::shared_ptr<const InputRules> input_rules(std::vector<InputRule> rules);

using TransactionSink = std::function<void(Transaction)>;
bool run(const InputRules& plugin, const EditorState& state, size_t from, size_t to, std::string_view text,
         const TransactionSink& dispatch);
// The same over any rule list under a plugin key (the Markdown shortcuts share the engine).
bool run_rules(const std::vector<InputRule>& rules, const std::string& key, const EditorState& state, size_t from,
               size_t to, std::string_view text, const TransactionSink& dispatch);

// The look-back text at a resolved position: the block's text before it (last 500 characters).
std::string text_before(const model::ResolvedPos& pos);

void mark_rule(Transaction& tr, const std::string& key, size_t from, size_t to, std::string_view text);
state::PluginValue record_rule(const std::string& key, const Transaction& tr, const state::PluginValue& previous);
bool undo_input_rule(const EditorState& state, Dispatch dispatch);

}  // namespace kiv_base::rich_editor::extensions::input_rules
