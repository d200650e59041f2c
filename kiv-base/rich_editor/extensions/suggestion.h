#pragma once
// Suggestions while typing, such as mentions: the plugin finds a trigger ("@" by default) and its
// query right before the cursor, keeps the active range in its state, decorates it and captures
// chosen keys while it is active; Escape (or "exitSuggestion") dismisses it until the match starts
// elsewhere. The commands replace the active range or insert a mention node, whose spec and text
// form live here too.
//
// A match never reaches back past white space (a line feed in the form that allows spaces) unless
// the trigger holds white space itself, so the search starts at the last white space before the
// cursor and a keystroke after a long text reads only its last word.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::extensions::suggestion {

using commands::CommandFn;
using model::Fragment;
using model::Json;
using model::Node;
using model::ResolvedPos;
using state::EditorState;
using state::Transaction;

struct SuggestionTrigger {
    std::string char_ = "@";  // empty: nothing ever matches
    // Characters allowed right before the trigger; none: any.
    std::optional<std::vector<std::string>> allowed_prefixes = std::vector<std::string>{" "};
    bool allow_spaces = false;
    bool allow_to_include_char = false;
    bool start_of_line = false;
    static SuggestionTrigger defaults() { return SuggestionTrigger{}; }
};

struct SuggestionKeyDown {
    std::string key;
    bool primary = false;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
    std::string query;
    size_t from = 0;
    size_t to = 0;
};

struct SuggestionOptions {
    using AllowFn = std::shared_ptr<const std::function<bool(const EditorState&, size_t, size_t, bool)>>;
    using KeyDownFn = std::shared_ptr<const std::function<bool(const SuggestionKeyDown&)>>;

    std::string key = "suggestion";
    SuggestionTrigger trigger;
    std::vector<std::string> capture_keys;
    std::optional<std::string> decoration_class;
    std::optional<std::string> decoration_empty_class;
    AllowFn allow;
    KeyDownFn on_key_down;

    // A script's options: "key", "char", "allowedPrefixes" (strings; "anyPrefix" true clears them),
    // "allowSpaces", "allowToIncludeChar", "startOfLine", "decorationClass", "decorationEmptyClass",
    // "captureKeys"; a key left out, or of another JSON type, keeps its default.
    static SuggestionOptions from_json(const Json& options);
};

struct SuggestionMatch {
    std::string query;
    std::string text;
    size_t from = 0;
    size_t to = 0;
    bool operator==(const SuggestionMatch&) const = default;
};

struct SuggestionState {
    std::optional<std::pair<size_t, size_t>> dismissed;
    std::optional<std::string> query;
    std::optional<std::string> text;
    std::optional<std::string> decoration_id;
    std::optional<std::string> last_key;
    size_t from = 0;
    size_t to = 0;
    uint64_t key_count = 0;
    bool active = false;
    // "active", "range" {"from", "to"}, "query", "text", "decorationId", "lastKey", "keyCount".
    Json to_json() const;
};

class Suggestion final : public state::PluginSpec {
public:
    explicit Suggestion(SuggestionOptions options) : m_options(std::move(options)), m_key(m_options.key) {}
    const SuggestionOptions& options() const { return m_options; }

    state::PluginKey key() const override { return m_key; }
    std::optional<state::PluginValue> init_state(const state::EditorStateConfig& config,
                                                 const EditorState& state) const override;
    std::optional<state::PluginValue> apply_state(const Transaction& tr, const state::PluginValue& previous,
                                                  const EditorState& old_state,
                                                  const EditorState& new_state) const override;
    std::optional<Json> state_to_json(const state::PluginValue& value) const override;
    bool handle_key_down(const EditorState& state, const state::KeyEvent& event,
                         const state::DispatchFn* dispatch) const override;
    std::optional<state::DecorationSet> decorations(const EditorState& state) const override;

private:
    SuggestionOptions m_options;
    state::PluginKey m_key;
};

std::shared_ptr<const Suggestion> suggestion(SuggestionOptions options);
// The state of the plugin with the key, when it is a suggestion's.
std::shared_ptr<const SuggestionState> suggestion_state(const EditorState& state, std::string_view key);
std::optional<SuggestionMatch> find_suggestion_match(const SuggestionTrigger& trigger, const ResolvedPos& pos);

// A transaction that closes the suggestion of the key (kept out of the history).
Transaction exit_transaction(const EditorState& state, std::string_view key);
CommandFn exit_suggestion(std::string key);
CommandFn replace_suggestion(std::string key, Fragment content);
// Replaces the range with the content and puts the cursor after it.
CommandFn replace_range(Fragment content, size_t from, size_t to);
// Inserts a mention node and a space over the range, absorbing a space that follows it.
CommandFn insert_mention(std::string name, size_t from, size_t to, model::Attrs attrs);

// Registers "exitSuggestion", "replaceSuggestion" and "insertMention".
void register_commands(commands::registry::CommandRegistry& registry);

// The mention node's type name and spec for a node type name and a default trigger text.
std::pair<std::string, model::NodeSpec> mention_node(std::string name, std::string default_char);
// The trigger text followed by the label (else the id).
std::string mention_text(const Node& node, std::string_view default_char);

}  // namespace kiv_base::rich_editor::extensions::suggestion
