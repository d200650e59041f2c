// Extensions, their options and the manager that resolves them into a schema and plugins.

#include "kiv-base/rich_editor/extensions/kit/extension.h"

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/extensions/kit/members.h"
#include "kiv-base/rich_editor/model/schema_json.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace kiv_base::rich_editor::extensions::kit {

Json merge_options(const Json& a, const Json& b) {
    if (b.is_null()) return a;
    if (!a.is_object() || !b.is_object()) return b;
    Json out = Json::object();
    for (const auto& [key, value] : a.items()) {
        auto over = b.find(key);
        out[key] = over == b.end() ? value : merge_options(value, *over);
    }
    for (const auto& [key, value] : b.items()) {
        if (a.find(key) == a.end()) out[key] = value;
    }
    return out;
}

std::string ExtensionError::text() const {
    switch (kind) {
        case Kind::DuplicateName: return "two extensions are named `" + name + "`";
        case Kind::UnknownName: return "no extension is named `" + name + "`";
        case Kind::InvalidSchema: return "the extensions' schema is invalid: " + message;
        case Kind::Extension: break;
    }
    return "extension `" + name + "`: " + message;
}

Extension Extension::configure(const Json& options) const {
    Extension out = *this;
    out.m_options = merge_options(m_options, options);
    return out;
}

Extension Extension::with_options(Json options) const {
    Extension out = *this;
    out.m_options = std::move(options);
    return out;
}

Extension& Extension::set_name(std::string name) {
    m_name = std::move(name);
    return *this;
}
Extension& Extension::set_priority(int32_t priority) {
    m_priority = priority;
    return *this;
}
Extension& Extension::set_top_node(bool top) {
    m_top_node = top;
    return *this;
}
Extension& Extension::node(Hook<Json> spec) {
    m_node = std::move(spec);
    return *this;
}
Extension& Extension::mark(Hook<Json> spec) {
    m_mark = std::move(spec);
    return *this;
}
Extension& Extension::members(Hook<std::vector<Extension>> members) {
    m_members = std::move(members);
    return *this;
}
Extension& Extension::shortcuts(Hook<keymap::Bindings> bindings) {
    m_shortcuts = std::move(bindings);
    return *this;
}
Extension& Extension::input_rules(Hook<std::vector<input_rules::InputRule>> rules) {
    m_input_rules = std::move(rules);
    return *this;
}
Extension& Extension::paste_rules(Hook<std::vector<paste_rules::PasteRule>> rules) {
    m_paste_rules = std::move(rules);
    return *this;
}
Extension& Extension::plugins(Hook<state::Plugins> plugins) {
    m_plugins = std::move(plugins);
    return *this;
}
Extension& Extension::commands(Hook<std::vector<std::pair<std::string, commands::registry::CommandFactory>>> commands) {
    m_commands = std::move(commands);
    return *this;
}
Extension& Extension::global_attributes(Hook<std::vector<GlobalAttributes>> attributes) {
    m_global_attributes = std::move(attributes);
    return *this;
}
Extension& Extension::parse_rules(Hook<std::vector<model::ParseRule>> rules) {
    m_parse_rules = std::move(rules);
    return *this;
}

Extension& Extension::to_dom(Hook<model::ToDomFunction> render) {
    m_to_dom = std::move(render);
    return *this;
}

std::shared_ptr<const model::ToDomFunction> Extension::to_dom_function() const {
    if (!m_to_dom) return nullptr;
    return std::make_shared<const model::ToDomFunction>(run(m_to_dom, nullptr));
}

std::optional<Json> Extension::node_spec() const {
    if (!m_node) return std::nullopt;
    return run(m_node, nullptr);
}
std::optional<Json> Extension::mark_spec() const {
    if (!m_mark) return std::nullopt;
    return run(m_mark, nullptr);
}
std::vector<Extension> Extension::member_list() const { return run(m_members, nullptr); }
keymap::Bindings Extension::key_bindings(const Schema& schema) const { return run(m_shortcuts, &schema); }
std::vector<input_rules::InputRule> Extension::rules(const Schema& schema) const { return run(m_input_rules, &schema); }
std::vector<paste_rules::PasteRule> Extension::paste_rule_list(const Schema& schema) const {
    return run(m_paste_rules, &schema);
}
state::Plugins Extension::plugin_list(const Schema& schema) const { return run(m_plugins, &schema); }
std::vector<std::pair<std::string, commands::registry::CommandFactory>> Extension::command_list() const {
    return run(m_commands, nullptr);
}
std::vector<GlobalAttributes> Extension::global_attribute_list() const { return run(m_global_attributes, nullptr); }
std::optional<std::vector<model::ParseRule>> Extension::native_parse_rules(const Schema* schema) const {
    if (!m_parse_rules) return std::nullopt;
    return run(m_parse_rules, schema);
}

namespace {

// Kits replaced by their members, depth first, in order.
bool kit_unfold(const Extension& extension, size_t depth, std::vector<Extension>& out, ExtensionError& error) {
    if (!extension.is_kit()) {
        out.push_back(extension);
        return true;
    }
    const size_t first = out.size();
    if (depth >= kMaxKitNesting) {
        error = ExtensionError{ExtensionError::Kind::Extension, extension.name(), "kits nest too deep"};
        return false;
    }
    for (const Extension& member : extension.member_list()) {
        if (!kit_unfold(member, depth + 1, out, error)) return false;
    }
    for (size_t i = first; i < out.size(); ++i) out[i].set_from_kit();
    return true;
}

}  // namespace

ExtensionManager::Created ExtensionManager::create(std::vector<Extension> extensions) {
    std::vector<Extension> flat;
    ExtensionError error;
    for (const Extension& extension : extensions) {
        if (!kit_unfold(extension, 0, flat, error)) return error;
    }
    std::set<std::string, std::less<>> names;
    for (const Extension& extension : flat) {
        if (!names.insert(extension.name()).second)
            return ExtensionError{ExtensionError::Kind::DuplicateName, extension.name(), {}};
    }
    std::stable_sort(flat.begin(), flat.end(),
                     [](const Extension& a, const Extension& b) { return a.priority() > b.priority(); });

    // Attributes other extensions add, by type name, in extension order.
    std::unordered_map<std::string, std::vector<Json>> added;
    for (const Extension& extension : flat) {
        for (const GlobalAttributes& global : extension.global_attribute_list()) {
            for (const std::string& type : global.types) added[type].push_back(global.attrs);
        }
    }
    Json nodes = Json::array();
    Json marks = Json::array();
    std::optional<std::string> top;
    for (const Extension& extension : flat) {
        if (std::optional<Json> spec = extension.node_spec()) {
            if (!spec->is_object())
                return ExtensionError{ExtensionError::Kind::Extension, extension.name(), "a node spec is an object"};
            auto extra = added.find(extension.name());
            if (extra != added.end()) {
                Json attrs = spec->contains("attrs") ? (*spec)["attrs"] : Json::object();
                if (!attrs.is_object())
                    return ExtensionError{ExtensionError::Kind::Extension, extension.name(), "`attrs` is an object"};
                for (const Json& more : extra->second) attrs = merge_options(attrs, more);
                (*spec)["attrs"] = std::move(attrs);
            }
            nodes.push_back(Json::array({extension.name(), std::move(*spec)}));
            if (extension.top_node() && !top) top = extension.name();
        } else if (std::optional<Json> mark = extension.mark_spec()) {
            marks.push_back(Json::array({extension.name(), std::move(*mark)}));
        }
    }
    Json spec_json = Json::object();
    spec_json["nodes"] = std::move(nodes);
    spec_json["marks"] = std::move(marks);
    if (top) spec_json["topNode"] = *top;
    auto spec = model::schema_spec::parse_json(spec_json);
    if (!spec) return ExtensionError{ExtensionError::Kind::InvalidSchema, {}, spec.error().text()};
    // An output spec made in code stands in for a "toDOM" the node spec does not give.
    for (const Extension& extension : flat) {
        auto render = extension.to_dom_function();
        if (!render) continue;
        for (auto& [name, node] : spec.value().nodes)
            if (name == extension.name() && node.to_dom.is_null()) node.to_dom_function = render;
    }
    // So do parse rules made in code for a "parseDOM" the spec does not give.
    for (const Extension& extension : flat) {
        std::optional<std::vector<model::ParseRule>> rules = extension.native_parse_rules(nullptr);
        if (!rules) continue;
        auto shared = std::make_shared<const model::ParseRules>(std::move(*rules));
        for (auto& [name, node] : spec.value().nodes)
            if (name == extension.name() && node.parse_dom.is_null()) node.parse_rules = shared;
        for (auto& [name, mark] : spec.value().marks)
            if (name == extension.name() && mark.parse_dom.is_null()) mark.parse_rules = shared;
    }
    auto schema = Schema::create(std::move(spec.value()));
    if (!schema) return ExtensionError{ExtensionError::Kind::InvalidSchema, {}, schema.error().text()};

    auto registry = std::make_shared<commands::registry::CommandRegistry>(commands::registry::builtin_registry());
    for (const Extension& extension : flat) {
        for (auto& [name, factory] : extension.command_list()) registry->register_(name, factory);
    }
    ExtensionManager out;
    out.m_schema = std::move(schema.value());
    out.m_extensions = std::make_shared<const std::vector<Extension>>(std::move(flat));
    out.m_registry = std::move(registry);
    return out;
}

ExtensionManager::Created ExtensionManager::with_core(std::vector<Extension> extensions) {
    extensions.insert(extensions.begin(), core_keymap());
    return create(std::move(extensions));
}

const Extension* ExtensionManager::find(std::string_view name) const {
    for (const Extension& extension : *m_extensions) {
        if (extension.name() == name) return &extension;
    }
    return nullptr;
}

keymap::Bindings merge_bindings(const keymap::Bindings& bindings) {
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<commands::CommandFn>> by_key;
    for (const auto& [key, command] : bindings) {
        auto& list = by_key[key];
        if (list.empty()) order.push_back(key);
        list.push_back(command);
    }
    keymap::Bindings out;
    for (const std::string& key : order) {
        auto& list = by_key[key];
        out.emplace_back(key, list.size() == 1 ? list.front() : commands::chain_commands(std::move(list)));
    }
    return out;
}

state::Plugins ExtensionManager::plugins_for(const Schema& schema) const {
    std::vector<input_rules::InputRule> rules;
    std::vector<paste_rules::PasteRule> pastes;
    keymap::Bindings bindings;
    for (const Extension& extension : *m_extensions) {
        for (auto& rule : extension.rules(schema)) rules.push_back(std::move(rule));
        for (auto& rule : extension.paste_rule_list(schema)) pastes.push_back(std::move(rule));
    }
    // An application's own extensions bind keys ahead of the kits' members, so that its binding of a
    // key the kit also binds is tried first.
    for (const bool kit_members : {false, true}) {
        for (const Extension& extension : *m_extensions) {
            if (extension.from_kit() != kit_members) continue;
            for (auto& binding : extension.key_bindings(schema)) bindings.push_back(std::move(binding));
        }
    }
    state::Plugins out;
    if (!rules.empty()) out.push_back(input_rules::input_rules(std::move(rules)));
    if (!pastes.empty()) out.push_back(paste_rules::paste_rules(std::move(pastes)));
    // Key maps an application's own extension adds as plugins are its key map too: they go ahead
    // of the merged bindings, which hold the kits' (the built-in extensions add none of their own).
    state::Plugins rest;
    for (const Extension& extension : *m_extensions) {
        for (auto& plugin : extension.plugin_list(schema)) {
            const bool own_keys = !extension.from_kit() && dynamic_cast<const keymap::KeymapPlugin*>(plugin.get());
            (own_keys ? out : rest).push_back(std::move(plugin));
        }
    }
    if (!bindings.empty()) out.push_back(keymap::keymap(merge_bindings(bindings)));
    for (auto& plugin : rest) out.push_back(std::move(plugin));
    return out;
}

std::vector<model::ParseRule> ExtensionManager::parse_rules(std::string_view type) const {
    const Extension* extension = find(type);
    if (!extension) return {};
    return extension->native_parse_rules(&m_schema).value_or(std::vector<model::ParseRule>{});
}

}  // namespace kiv_base::rich_editor::extensions::kit
