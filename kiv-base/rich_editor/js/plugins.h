#pragma once
// Plugins from scripts. A script names built-in plugins with plugin specs (plain objects, "plugin"
// first: history, key maps, input rules, Markdown, the starter kit, links, character count,
// suggestions) and makes its own with `RichEditorPlugin`: a key, transaction hooks that watch,
// veto and append transactions, captured keys posted to a handler, and decorations set through
// transaction metadata. Editor creation turns a list of both into the state layer's plugins.

#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/extensions/keymap.h"
#include "kiv-base/rich_editor/extensions/paste_rules.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-base/rich_editor/js/hooks.h"
#include "kiv-base/rich_editor/js/options.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::element::component {
class Registry;
}

namespace kiv_base::rich_editor::js::plugins {

using commands::CommandRegistry;
using commands::RichCommand;
using model::Json;
using model::Schema;

// A rule description: "rule" first, then "match", "replacement", "name", "attrs", "undoable" when
// present.
enum class RichInputRuleKind : uint8_t { Text, Mark, Wrapping, Textblock, SmartQuotes, Ellipsis, EmDash, Starter };
std::string_view rule_kind_name(RichInputRuleKind kind);

struct RichInputRule {
    RichInputRuleKind rule = RichInputRuleKind::Text;
    std::optional<std::string> match;
    std::optional<std::string> replacement;
    std::optional<std::string> name;
    std::optional<Json> attrs;
    std::optional<bool> undoable;
    Json to_json() const;
};

// Keys (or command names) bound to command values, in the object's key order.
struct KeyBindings {
    std::vector<std::pair<std::string, RichCommand>> entries;
    Json to_json() const;
};

enum class RichPluginKind : uint8_t {
    History, Keymap, BaseKeymap, StarterKeymap, InputRules, Markdown, StarterKit, Link, CharacterCount, Suggestion,
};
std::string_view plugin_kind_name(RichPluginKind kind);

// A plugin spec: "plugin" first, then each present field in this order.
struct RichPluginSpec {
    RichPluginKind plugin = RichPluginKind::History;
    std::optional<size_t> depth;
    std::optional<double> new_group_delay;
    std::optional<KeyBindings> bindings;
    std::optional<std::vector<RichInputRule>> rules;
    std::optional<bool> block_rules;
    std::optional<bool> inline_rules;
    std::optional<bool> paste;
    std::optional<bool> copy_as_markdown;
    std::optional<options::RichLinkOptions> link;
    std::optional<options::RichCharacterCountOptions> character_count;
    std::optional<options::RichSuggestionOptions> suggestion;
    Json to_json() const;
};

// The decoders over JSON (for extension hooks' results read back, and fuzzing).
kiv_core::element::Decoded<RichPluginSpec> spec_from_json(const Json& value);
kiv_core::element::Decoded<std::vector<RichInputRule>> rules_from_json(const Json& value);
kiv_core::element::Decoded<KeyBindings> bindings_from_json(const Json& value);

// Rule descriptions as input or paste rules of a schema; the first that cannot be made ends it.
model::Result<std::vector<::kiv_base::rich_editor::extensions::input_rules::InputRule>, std::string> input_rules_of(
    const std::vector<RichInputRule>& rules, const Schema& schema);
model::Result<std::vector<::kiv_base::rich_editor::extensions::paste_rules::PasteRule>, std::string> paste_rules_of(
    const std::vector<RichInputRule>& rules, const Schema& schema);
// Bindings resolved against a schema and registry; the first that does not resolve ends it with
// "key `{}`: {}".
model::Result<::kiv_base::rich_editor::extensions::keymap::Bindings, std::string> bindings_of(const KeyBindings& bindings, const Schema& schema,
                                                                     const CommandRegistry& registry);
// The plugins a spec names for a schema, with the defaults of every option applied.
model::Result<state::Plugins, std::string> plugins_of(const RichPluginSpec& spec, const Schema& schema,
                                                      const CommandRegistry& registry);

// The shared part of a script plugin: its key, hooks, capturing flag and captured keys. Copies of
// the plugin spec made from it share it, so later changes reach editors that hold the plugin.
struct PluginShared;

// The script class "RichEditorPlugin".
class RichEditorPlugin {
public:
    static const kiv_core::element::class_::ClassDef DEF;

    explicit RichEditorPlugin(std::string key);
    const std::string& key() const;
    bool capturing() const;
    void set_capturing(bool on) const;
    // The plugin spec that editors install, sharing this plugin's hooks, flag and key map.
    std::shared_ptr<const state::PluginSpec> plugin() const;
    // The key of the plugin's hook entry on the engine thread that made it.
    const std::shared_ptr<const HookRef>& hooks() const;
    const std::shared_ptr<PluginShared>& shared() const { return m_shared; }

private:
    std::shared_ptr<PluginShared> m_shared;
};

// One element of a plugin list: a script plugin, or a spec.
using PluginEntry = std::variant<RichPluginSpec, kiv_core::element::class_::Instance<RichEditorPlugin>>;
struct PluginEntries {
    std::vector<PluginEntry> entries;
};

// The entries, in order, as plugins of a schema; the first failure ends it with its message. The
// application's own key maps ("keymap" entries) are asked before the kit's bindings: one that comes
// after a "starterKit" or "starterKeymap" entry goes just ahead of the first of those. `kit` holds
// plugins that come before every entry (an extension manager's); own key maps go ahead of them too.
model::Result<state::Plugins, std::string> resolve_plugins(const PluginEntries& entries, const Schema& schema,
                                                           const CommandRegistry& registry, state::Plugins kit = {});
model::Result<state::Plugins, std::string> resolve_plugins(const PluginEntries& entries, const Schema& schema);

// Registers the class "RichEditorPlugin".
void register_class(kiv_core::element::component::Registry& registry);

}  // namespace kiv_base::rich_editor::js::plugins

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::rich_editor::js::plugins::RichInputRule> {
    static Decoded<kiv_base::rich_editor::js::plugins::RichInputRule> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::plugins::RichInputRule& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::rich_editor::js::plugins::KeyBindings> {
    static Decoded<kiv_base::rich_editor::js::plugins::KeyBindings> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::plugins::KeyBindings& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::rich_editor::js::plugins::RichPluginSpec> {
    static Decoded<kiv_base::rich_editor::js::plugins::RichPluginSpec> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::plugins::RichPluginSpec& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::rich_editor::js::plugins::PluginEntries> {
    static Decoded<kiv_base::rich_editor::js::plugins::PluginEntries> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
