#include "kiv-base/rich_editor/js/extension_api.h"

#include "kiv-base/rich_editor/extensions/kit/members.h"
#include "kiv-base/rich_editor/js/binding.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-base/rich_editor/js/extensions.h"
#include "kiv-base/rich_editor/js/plugins.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace kiv_base::rich_editor::js::extension_api {

namespace {

namespace kit = ::kiv_base::rich_editor::extensions::kit;
using kiv_core::element::callback::Callback;
using kiv_core::element::callback::Nothing;

template <class R>
tl::expected<R, std::string> call_hook(const ScriptFunction& hook, const Json& options) {
    auto answer = Callback<Json, R>(hook).call(options);
    if (!answer) return tl::make_unexpected(std::move(answer.error().message));
    return std::move(*answer);
}

struct ProcessTable {
    std::mutex lock;
    std::vector<std::pair<std::string, ExtensionFactory>> factories;
};
ProcessTable& process_table() {
    static ProcessTable table;
    return table;
}

// Global attributes as a script writes them: [{"types": [names], "attributes": {specs}}].
tl::expected<std::vector<kit::GlobalAttributes>, std::string> global_attributes_of(const Json& json) {
    if (json.is_null()) return std::vector<kit::GlobalAttributes>{};
    auto bad = [&] {
        return tl::make_unexpected(fmt::format("global attributes are an array of {{\"types\", \"attributes\"}}, got {}",
                                               kiv_core::element::json_text_cut(json)));
    };
    if (!json.is_array()) return bad();
    std::vector<kit::GlobalAttributes> out;
    out.reserve(std::min<size_t>(json.size(), 1024));
    for (const Json& item : json) {
        if (!item.is_object()) return bad();
        auto types = item.find("types");
        auto attributes = item.find("attributes");
        if (types == item.end() || !types->is_array() || attributes == item.end() || !attributes->is_object()) return bad();
        kit::GlobalAttributes one;
        for (const Json& type : *types) {
            if (!type.is_string()) return bad();
            one.types.push_back(type.get<std::string>());
        }
        one.attrs = *attributes;
        out.push_back(std::move(one));
    }
    return out;
}

}  // namespace

RichExtensionConfig RichExtensionConfig::extended(const RichExtensionConfig& other) const {
    RichExtensionConfig out = *this;
    if (other.priority) out.priority = other.priority;
    if (other.name) out.name = other.name;
    if (other.node) out.node = other.node;
    if (other.mark) out.mark = other.mark;
    if (other.top_node) out.top_node = other.top_node;
    for (auto [target, given] : {std::pair{&out.add_options, &other.add_options},
                                 {&out.add_keyboard_shortcuts, &other.add_keyboard_shortcuts},
                                 {&out.add_commands, &other.add_commands},
                                 {&out.add_input_rules, &other.add_input_rules},
                                 {&out.add_paste_rules, &other.add_paste_rules},
                                 {&out.add_editor_plugins, &other.add_editor_plugins},
                                 {&out.add_global_attributes, &other.add_global_attributes},
                                 {&out.add_storage, &other.add_storage}})
        if (*given) *target = *given;
    return out;
}

void report(const ProblemList& problems, std::string message) {
    if (!problems) return;
    std::lock_guard<std::mutex> guard(problems->lock);
    problems->messages.push_back(std::move(message));
}

std::string RichExtension::name() const {
    if (m_config.name) return *m_config.name;
    if (m_base) return m_base->name();
    return {};
}

int32_t RichExtension::priority() const {
    if (m_config.priority) return *m_config.priority;
    if (m_base) return m_base->priority();
    return 100;
}

std::string RichExtension::type() const {
    if (m_config.node) return "node";
    if (m_config.mark) return "mark";
    if (m_base) {
        if (m_base->node_spec()) return "node";
        if (m_base->mark_spec()) return "mark";
    }
    return "extension";
}

tl::expected<Json, std::string> RichExtension::resolved_options() const {
    Json options = m_base ? m_base->options() : Json::object();
    if (m_config.add_options) {
        auto answer = Callback<Nothing, Json>(m_config.add_options).call(Nothing{});
        if (!answer) return tl::make_unexpected(fmt::format("{}: addOptions threw: {}", name(), answer.error().message));
        options = kit::merge_options(options, *answer);
    }
    return kit::merge_options(options, m_options);
}

RichExtension RichExtension::configure(const std::optional<Json>& options) const {
    RichExtension out = *this;
    if (options) out.m_options = kit::merge_options(m_options, *options);
    return out;
}

RichExtension RichExtension::extend(const RichExtensionConfig& config) const {
    RichExtension out = *this;
    out.m_config = m_config.extended(config);
    return out;
}

tl::expected<Extension, std::string> RichExtension::to_extension(const ProblemList& problems) const {
    auto options = resolved_options();
    if (!options) return tl::make_unexpected(std::move(options.error()));
    const std::string own_name = name();
    Extension out = m_base ? m_base->with_options(*options) : Extension(own_name).with_options(*options);
    out.set_name(own_name);
    out.set_priority(priority());
    if (m_config.node) out.node(kit::hook<Json>([spec = *m_config.node](const kit::ExtensionContext&) { return spec; }));
    if (m_config.mark) out.mark(kit::hook<Json>([spec = *m_config.mark](const kit::ExtensionContext&) { return spec; }));
    if (m_config.top_node) out.set_top_node(*m_config.top_node);
    auto threw = [&](std::string_view key, const std::string& error) {
        return tl::make_unexpected(fmt::format("{}: {} threw: {}", own_name, key, error));
    };

    if (m_config.add_keyboard_shortcuts) {
        auto bindings = call_hook<plugins::KeyBindings>(m_config.add_keyboard_shortcuts, *options);
        if (!bindings) return threw("addKeyboardShortcuts", bindings.error());
        out.shortcuts(kit::hook<::kiv_base::rich_editor::extensions::keymap::Bindings>(
            [given = std::move(*bindings), problems, own_name](const kit::ExtensionContext& cx) {
                ::kiv_base::rich_editor::extensions::keymap::Bindings made;
                if (!cx.schema) return made;
                std::shared_ptr<const commands::CommandRegistry> registry = commands::CommandRegistry::builtin();
                made.reserve(given.entries.size());
                for (const auto& [key, command] : given.entries) {
                    auto resolved = commands::resolve_with(command, *cx.schema, *registry);
                    if (!resolved) {
                        report(problems, fmt::format("{}: key `{}`: {}", own_name, key, resolved.error()));
                        continue;
                    }
                    made.emplace_back(key, std::move(resolved.value()));
                }
                return made;
            }));
    }
    if (m_config.add_commands) {
        auto named_commands = call_hook<plugins::KeyBindings>(m_config.add_commands, *options);
        if (!named_commands) return threw("addCommands", named_commands.error());
        std::vector<std::pair<std::string, ::kiv_base::rich_editor::commands::registry::CommandFactory>> factories;
        factories.reserve(named_commands->entries.size());
        for (auto& [command_name, command] : named_commands->entries) {
            factories.emplace_back(
                command_name,
                std::make_shared<const std::function<::kiv_base::rich_editor::commands::registry::MakeResult(
                    const Json&, const model::Schema&)>>(
                    [command](const Json&, const model::Schema& schema) { return commands::resolve(command, schema); }));
        }
        out.commands(kit::hook<decltype(factories)>([factories](const kit::ExtensionContext&) { return factories; }));
    }
    if (m_config.add_input_rules) {
        auto rules = call_hook<std::vector<plugins::RichInputRule>>(m_config.add_input_rules, *options);
        if (!rules) return threw("addInputRules", rules.error());
        out.input_rules(kit::hook<std::vector<::kiv_base::rich_editor::extensions::input_rules::InputRule>>(
            [given = std::move(*rules), problems, own_name](const kit::ExtensionContext& cx) {
                if (!cx.schema) return std::vector<::kiv_base::rich_editor::extensions::input_rules::InputRule>{};
                auto made = plugins::input_rules_of(given, *cx.schema);
                if (!made) {
                    report(problems, fmt::format("{}: {}", own_name, made.error()));
                    return std::vector<::kiv_base::rich_editor::extensions::input_rules::InputRule>{};
                }
                return std::move(made.value());
            }));
    }
    if (m_config.add_paste_rules) {
        auto rules = call_hook<std::vector<plugins::RichInputRule>>(m_config.add_paste_rules, *options);
        if (!rules) return threw("addPasteRules", rules.error());
        out.paste_rules(kit::hook<std::vector<::kiv_base::rich_editor::extensions::paste_rules::PasteRule>>(
            [given = std::move(*rules), problems, own_name](const kit::ExtensionContext& cx) {
                if (!cx.schema) return std::vector<::kiv_base::rich_editor::extensions::paste_rules::PasteRule>{};
                auto made = plugins::paste_rules_of(given, *cx.schema);
                if (!made) {
                    report(problems, fmt::format("{}: {}", own_name, made.error()));
                    return std::vector<::kiv_base::rich_editor::extensions::paste_rules::PasteRule>{};
                }
                return std::move(made.value());
            }));
    }
    if (m_config.add_editor_plugins) {
        auto entries = call_hook<plugins::PluginEntries>(m_config.add_editor_plugins, *options);
        if (!entries) return threw("addEditorPlugins", entries.error());
        out.plugins(kit::hook<state::Plugins>([given = std::move(*entries), problems, own_name](const kit::ExtensionContext& cx) {
            if (!cx.schema) return state::Plugins{};
            auto made = plugins::resolve_plugins(given, *cx.schema);
            if (!made) {
                report(problems, fmt::format("{}: {}", own_name, made.error()));
                return state::Plugins{};
            }
            return std::move(made.value());
        }));
    }
    if (m_config.add_global_attributes) {
        auto attributes = call_hook<Json>(m_config.add_global_attributes, *options);
        if (!attributes) return threw("addGlobalAttributes", attributes.error());
        auto read = global_attributes_of(*attributes);
        if (!read) {
            report(problems, fmt::format("{}: {}", own_name, read.error()));
        } else {
            out.global_attributes(kit::hook<std::vector<kit::GlobalAttributes>>(
                [given = std::move(*read)](const kit::ExtensionContext&) { return given; }));
        }
    }
    if (m_config.add_storage) {
        auto storage = call_hook<Json>(m_config.add_storage, *options);
        if (!storage) return threw("addStorage", storage.error());
    }
    return out;
}

tl::expected<std::vector<Extension>, std::string> extensions_of(const ExtensionEntries& entries,
                                                                const ProblemList& problems) {
    std::vector<Extension> out;
    out.reserve(std::min<size_t>(entries.entries.size(), 1024));
    for (const ExtensionEntry& entry : entries.entries) {
        if (const auto* name = std::get_if<std::string>(&entry)) {
            auto made = extension_named(*name);
            if (!made) return tl::make_unexpected(fmt::format("no extension is named `{}`", *name));
            out.push_back(std::move(*made));
            continue;
        }
        const auto& instance = std::get<kiv_core::element::class_::Instance<RichExtension>>(entry);
        auto made = with_value(instance.cell(), [&](const RichExtension& extension) { return extension.to_extension(problems); });
        if (!made) return tl::make_unexpected(std::move(made.error()));
        if (!*made) return tl::make_unexpected(std::move(made->error()));
        out.push_back(std::move(**made));
    }
    return out;
}

void register_process_extension(std::string name, ExtensionFactory factory) {
    ProcessTable& table = process_table();
    std::lock_guard<std::mutex> guard(table.lock);
    for (auto& [known, made] : table.factories) {
        if (known == name) {
            made = std::move(factory);
            return;
        }
    }
    table.factories.emplace_back(std::move(name), std::move(factory));
}

std::optional<Extension> process_extensions(std::string_view name) {
    ExtensionFactory factory;
    {
        ProcessTable& table = process_table();
        std::lock_guard<std::mutex> guard(table.lock);
        for (const auto& [known, made] : table.factories)
            if (known == name) factory = made;
    }
    if (!factory) return std::nullopt;
    return factory();
}

std::optional<Extension> extension_named(std::string_view name) {
    // The owner's table exists only inside a reactive runtime (a script call on the engine thread).
    if (kiv_core::element::reactive::NativeHost::try_graph() == nullptr) {
    } else if (auto registered = kiv_core::element::reactive::use_context<RegisteredExtensions>()) {
        for (const auto& [known, factory] : registered->factories)
            if (known == name && factory) return factory();
    }
    if (auto registered = process_extensions(name)) return registered;
    return kit::builtin(name);
}

tl::expected<RichExtension, std::string> named(std::string_view name, const std::optional<Json>& options) {
    auto extension = extension_named(name);
    if (!extension) return tl::make_unexpected(fmt::format("no extension is named `{}`", name));
    return RichExtension(std::move(*extension), RichExtensionConfig{}, Json(nullptr)).configure(options);
}

tl::expected<RichExtension, std::string> define_extension(RichExtensionConfig config) {
    if (!config.name || config.name->empty()) return tl::make_unexpected(std::string("defineExtension needs a `name`"));
    if (config.node && config.mark)
        return tl::make_unexpected(std::string("an extension adds a node or a mark, not both"));
    return RichExtension(std::nullopt, std::move(config), Json(nullptr));
}

namespace {

using kiv_core::element::class_::Instance;
using kiv_core::element::class_::Member;
using kiv_core::element::class_::MemberKind;

void extension_classes(std::vector<const class_::ClassDef*>& classes) { classes.push_back(&RichExtension::DEF); }

constexpr module::ArgDecl EXTENSION_OPTIONS_ARGS[] = {{"options", module::no_type, true}};
constexpr module::ArgDecl EXTENSION_CONFIG_ARGS[] = {{"config", module::no_type, false}};
constexpr module::ArgDecl EXTENSION_NAMED_ARGS[] = {{"name", module::no_type, false}, {"options", module::no_type, true}};

const Member EXTENSION_MEMBERS[] = {
    {module::Sync{[](const JsHost& h) {
         return member<RichExtension>(h, "name", {}, [](const RichExtension& e) { return e.name(); });
     }},
     "name", "", {}, nullptr, {}, nullptr, MemberKind::Getter},
    {module::Sync{[](const JsHost& h) {
         return member<RichExtension>(h, "priority", {}, [](const RichExtension& e) { return e.priority(); });
     }},
     "priority", "", {}, nullptr, {}, nullptr, MemberKind::Getter},
    {module::Sync{[](const JsHost& h) {
         return member<RichExtension>(h, "type", {}, [](const RichExtension& e) { return e.type(); });
     }},
     "type", "", {}, nullptr, {}, nullptr, MemberKind::Getter},
    {module::Sync{[](const JsHost& h) {
         return member_then<RichExtension>(
             h, "options", {}, [](const RichExtension& e) { return e; },
             [](RichExtension e) -> Outcome<Json> {
                 auto options = e.resolved_options();
                 if (!options) return fail(std::move(options.error()));
                 return std::move(*options);
             });
     }},
     "options", "", {}, nullptr, {}, nullptr, MemberKind::Getter},
    {module::Sync{[](const JsHost& h) {
         return member<RichExtension, std::optional<Json>>(h, "configure", {"options"},
                                                           [](const RichExtension& e, std::optional<Json> options) {
                                                               return fresh(e.configure(options));
                                                           });
     }},
     "configure", "", EXTENSION_OPTIONS_ARGS, &extension_classes, {}, nullptr, MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return member<RichExtension, RichExtensionConfig>(h, "extend", {"config"},
                                                           [](const RichExtension& e, RichExtensionConfig config) {
                                                               return fresh(e.extend(config));
                                                           });
     }},
     "extend", "", EXTENSION_CONFIG_ARGS, &extension_classes, {}, nullptr, MemberKind::Method},
};

}  // namespace

const class_::ClassDef RichExtension::DEF{
    "RichExtension", "An editor extension: a script definition or a configured built-in.",
    [] { return std::type_index(typeid(RichExtension)); },
    [] { return std::string_view("kiv_base::rich_editor::js::extension_api::RichExtension"); }, EXTENSION_MEMBERS};

const module::Function RichExtensionApi::FUNCTIONS[2] = {
    {module::Sync{[](const JsHost& h) {
         return function<RichExtensionConfig>(h, "defineExtension", {"config"},
                                              [](RichExtensionConfig config) -> Outcome<Instance<RichExtension>> {
                                                  auto made = define_extension(std::move(config));
                                                  if (!made) return fail(std::move(made.error()));
                                                  return fresh(std::move(*made));
                                              });
     }},
     "defineExtension", "", EXTENSION_CONFIG_ARGS, &extension_classes, {}, nullptr, false},
    {module::Sync{[](const JsHost& h) {
         return function<std::string, std::optional<Json>>(
             h, "richExtension", {"name", "options"},
             [](std::string name, std::optional<Json> options) -> Outcome<Instance<RichExtension>> {
                 auto made = named(name, options);
                 if (!made) return fail(std::move(made.error()));
                 return fresh(std::move(*made));
             });
     }},
     "richExtension", "", EXTENSION_NAMED_ARGS, &extension_classes, {}, nullptr, false},
};

void register_classes(kiv_core::element::component::Registry& registry) {
    registry = std::move(registry).class_def(RichExtension::DEF).module<RichExtensionApi>();
}

}  // namespace kiv_base::rich_editor::js::extension_api

namespace kiv_core::element::value {

using kiv_base::rich_editor::js::extension_api::ExtensionEntries;
using kiv_base::rich_editor::js::extension_api::RichExtension;
using kiv_base::rich_editor::js::extension_api::RichExtensionConfig;

Decoded<RichExtensionConfig> JsValue<RichExtensionConfig>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an extension's definition"));
    RichExtensionConfig config;
    {
        auto priority = object_field<double>(v, "priority", false);
        if (!priority) return tl::make_unexpected(std::move(priority.error()));
        if (*priority) {
            const double truncated = std::trunc(**priority);
            const double clamped = std::isnan(truncated) ? 0.0
                                                         : std::clamp(truncated, double(std::numeric_limits<int32_t>::min()),
                                                                      double(std::numeric_limits<int32_t>::max()));
            config.priority = int32_t(clamped);
        }
    }
    auto name = object_field<std::string>(v, "name", false);
    if (!name) return tl::make_unexpected(std::move(name.error()));
    config.name = std::move(*name);
    for (auto [key, target] : {std::pair<std::string_view, std::optional<Json>*>{"node", &config.node}, {"mark", &config.mark}}) {
        auto field = v.field(key);
        if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
        if (field->in().is_nullish()) continue;
        auto json = field->in().to_json();
        if (!json) return tl::make_unexpected(PropError(std::move(json.error())).at_field(key));
        *target = std::move(*json);
    }
    auto top = object_field<bool>(v, "topNode", false);
    if (!top) return tl::make_unexpected(std::move(top.error()));
    config.top_node = *top;
    using Hook = kiv_base::rich_editor::js::ScriptFunction;
    for (auto [key, target] : {std::pair<std::string_view, Hook*>{"addOptions", &config.add_options},
                               {"addKeyboardShortcuts", &config.add_keyboard_shortcuts},
                               {"addCommands", &config.add_commands},
                               {"addInputRules", &config.add_input_rules},
                               {"addPasteRules", &config.add_paste_rules},
                               {"addEditorPlugins", &config.add_editor_plugins},
                               {"addGlobalAttributes", &config.add_global_attributes},
                               {"addStorage", &config.add_storage}}) {
        auto field = v.field(key);
        if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
        if (field->in().is_nullish()) continue;
        auto handle = field->in().host.callback(field->in().raw);
        if (!handle) return tl::make_unexpected(field->in().expected("a function").at_field(key));
        *target = std::move(handle);
    }
    return config;
}

Decoded<ExtensionEntries> JsValue<ExtensionEntries>::from_js(JsIn v) {
    auto count = v.array_len();
    if (!count) return tl::make_unexpected(PropError(std::move(count.error())));
    if (!*count) return tl::make_unexpected(v.expected("an array"));
    ExtensionEntries out;
    out.entries.reserve(std::min<size_t>(**count, 1024));
    for (size_t i = 0; i < **count; ++i) {
        auto item = v.index(i);
        if (!item) return tl::make_unexpected(PropError(std::move(item.error())));
        if (item->in().kind() == JsKind::Function) {
            auto name = item->in().field("name");
            if (!name) return tl::make_unexpected(PropError(std::move(name.error())).at_index(i));
            auto text = name->in().as_string();
            if (!text) return tl::make_unexpected(item->in().expected("an extension's class").at_index(i));
            auto extension = kiv_base::rich_editor::js::extensions::extension_name_of_class(*text);
            if (!extension) return tl::make_unexpected(PropError("`" + *text + "` is not an extension's class").at_index(i));
            out.entries.emplace_back(std::string(*extension));
            continue;
        }
        auto cell = kiv_base::rich_editor::js::cell_of<RichExtension>(item->in());
        if (!cell) return tl::make_unexpected(kiv_base::rich_editor::js::expected_class(item->in(), "RichExtension").at_index(i));
        out.entries.emplace_back(kiv_core::element::class_::Instance<RichExtension>(std::move(cell)));
    }
    return out;
}

}  // namespace kiv_core::element::value
