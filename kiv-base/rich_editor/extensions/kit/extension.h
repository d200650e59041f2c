#pragma once
// Extensions: named bundles that add a node or mark type to an editor's schema and contribute key
// bindings, input and paste rules, plugins, commands and attributes of other types, each shaped by
// JSON options. A kit is an extension whose members are extensions, chosen and configured by the
// kit's own options. The extension manager resolves a list of extensions (kits unfolded, names
// unique, ordered by priority) into one schema, a command registry and the plugins for a schema.

#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/extensions/keymap.h"
#include "kiv-base/rich_editor/extensions/paste_rules.h"
#include "kiv-base/rich_editor/model/dom.h"
#include "kiv-base/rich_editor/model/schema.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::extensions::kit {

using model::Json;
using model::Schema;

// B merged over A: two objects merge key by key (A's keys keep their order and merge recursively,
// B's new keys are appended); a null B keeps A; any other B replaces A.
Json merge_options(const Json& a, const Json& b);

struct ExtensionError {
    enum class Kind : uint8_t { DuplicateName, UnknownName, InvalidSchema, Extension };
    Kind kind = Kind::Extension;
    std::string name;     // the extension named, when any
    std::string message;  // the schema's or the extension's own message
    // "two extensions are named `{}`", "no extension is named `{}`", "the extensions' schema is
    // invalid: {}", "extension `{}`: {}".
    std::string text() const;
};

// Attributes an extension adds to node types of other extensions.
struct GlobalAttributes {
    std::vector<std::string> types;
    Json attrs;  // an object of attribute specs, as a node spec's "attrs"
};

// What an extension's hooks receive: its options, and the schema when one is being served.
struct ExtensionContext {
    const Json& options;
    const Schema* schema = nullptr;
};

class Extension {
public:
    template <class T>
    using Hook = std::shared_ptr<const std::function<T(const ExtensionContext&)>>;

    Extension() = default;
    explicit Extension(std::string name) : m_name(std::move(name)) {}

    const std::string& name() const { return m_name; }
    int32_t priority() const { return m_priority; }
    // The options the extension is assembled with (its declared defaults merged with every
    // configuration since).
    const Json& options() const { return m_options; }
    bool top_node() const { return m_top_node; }
    bool is_kit() const { return m_members != nullptr; }
    // Whether the manager took the extension out of a kit (whose key bindings yield to the others').
    bool from_kit() const { return m_from_kit; }
    Extension& set_from_kit(bool from_kit = true) {
        m_from_kit = from_kit;
        return *this;
    }

    // A copy whose options are its options with the given JSON merged over them.
    Extension configure(const Json& options) const;
    // A copy whose declared options are the given ones.
    Extension with_options(Json options) const;

    // Builders, for the extensions of the kit and of applications.
    Extension& set_name(std::string name);
    Extension& set_priority(int32_t priority);
    Extension& set_top_node(bool top = true);
    Extension& node(Hook<Json> spec);
    Extension& mark(Hook<Json> spec);
    Extension& members(Hook<std::vector<Extension>> members);
    Extension& shortcuts(Hook<keymap::Bindings> bindings);
    Extension& input_rules(Hook<std::vector<input_rules::InputRule>> rules);
    Extension& paste_rules(Hook<std::vector<paste_rules::PasteRule>> rules);
    Extension& plugins(Hook<state::Plugins> plugins);
    Extension& commands(Hook<std::vector<std::pair<std::string, commands::registry::CommandFactory>>> commands);
    Extension& global_attributes(Hook<std::vector<GlobalAttributes>> attributes);
    // Parse rules in code, for what a rule's JSON form cannot say (the checks of a hook). The HTML
    // reader takes them for a spec without a "parseDOM" of its own; they are made before the schema
    // is, so their hook sees no schema.
    Extension& parse_rules(Hook<std::vector<model::ParseRule>> rules);
    // The node's output spec made in code (for the current options), for a node spec without a
    // "toDOM" of its own.
    Extension& to_dom(Hook<model::ToDomFunction> render);

    // The contributions for the current options (empty when the hook is unset).
    std::optional<Json> node_spec() const;
    std::optional<Json> mark_spec() const;
    std::vector<Extension> member_list() const;
    keymap::Bindings key_bindings(const Schema& schema) const;
    std::vector<input_rules::InputRule> rules(const Schema& schema) const;
    std::vector<paste_rules::PasteRule> paste_rule_list(const Schema& schema) const;
    state::Plugins plugin_list(const Schema& schema) const;
    std::vector<std::pair<std::string, commands::registry::CommandFactory>> command_list() const;
    std::vector<GlobalAttributes> global_attribute_list() const;
    // None when the hook is unset (an empty list when it makes none).
    std::optional<std::vector<model::ParseRule>> native_parse_rules(const Schema* schema) const;
    std::shared_ptr<const model::ToDomFunction> to_dom_function() const;

private:
    template <class T>
    T run(const Hook<T>& hook, const Schema* schema) const {
        if (!hook) return T{};
        return (*hook)(ExtensionContext{m_options, schema});
    }
    std::string m_name;
    int32_t m_priority = 100;
    Json m_options = Json::object();
    bool m_top_node = false;
    bool m_from_kit = false;
    Hook<Json> m_node;
    Hook<Json> m_mark;
    Hook<std::vector<Extension>> m_members;
    Hook<keymap::Bindings> m_shortcuts;
    Hook<std::vector<input_rules::InputRule>> m_input_rules;
    Hook<std::vector<paste_rules::PasteRule>> m_paste_rules;
    Hook<state::Plugins> m_plugins;
    Hook<std::vector<std::pair<std::string, commands::registry::CommandFactory>>> m_commands;
    Hook<std::vector<GlobalAttributes>> m_global_attributes;
    Hook<std::vector<model::ParseRule>> m_parse_rules;
    Hook<model::ToDomFunction> m_to_dom;
};

template <class T, class F>
Extension::Hook<T> hook(F f) {
    return std::make_shared<const std::function<T(const ExtensionContext&)>>(std::move(f));
}

// Kits may hold kits; unfolding stops this deep.
inline constexpr size_t kMaxKitNesting = 16;

class ExtensionManager {
public:
    using Created = model::Result<ExtensionManager, ExtensionError>;
    // Unfolds kits (in place, in member order), refuses two extensions of one name, orders by
    // priority (higher first, ties in list order) and builds the schema: node types in that order,
    // the top node from the extension that says so (else "doc"), mark types in that order, global
    // attributes added to the types they name.
    static Created create(std::vector<Extension> extensions);
    // The core key-map extension followed by the given ones.
    static Created with_core(std::vector<Extension> extensions);

    const Schema& schema() const { return m_schema; }
    const std::vector<Extension>& extensions() const { return *m_extensions; }
    const Extension* find(std::string_view name) const;
    // The built-in registry with every extension's commands added in order.
    const std::shared_ptr<const commands::registry::CommandRegistry>& registry() const { return m_registry; }
    // One input-rule plugin of every extension's rules and one paste-rule plugin of every paste
    // rule (each when there is any), one key map of every extension's bindings (an extension's
    // binding for a key goes before a later extension's for the same key, an application's own
    // extension's before a kit member's), then every extension's own plugins, all in the manager's
    // order, except that the key-map plugins of extensions that are not kit members go ahead of
    // that one key map.
    state::Plugins plugins() const { return plugins_for(m_schema); }
    state::Plugins plugins_for(const Schema& schema) const;
    // The code-built parse rules of a type, in extension order.
    std::vector<model::ParseRule> parse_rules(std::string_view type) const;

private:
    ExtensionManager() = default;
    Schema m_schema;
    std::shared_ptr<const std::vector<Extension>> m_extensions;
    std::shared_ptr<const commands::registry::CommandRegistry> m_registry;
};

// The bindings merged into one key map: commands for one key are tried in order.
keymap::Bindings merge_bindings(const keymap::Bindings& bindings);

}  // namespace kiv_base::rich_editor::extensions::kit
