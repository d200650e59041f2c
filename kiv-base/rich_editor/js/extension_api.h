#pragma once
// Extensions from scripts. A script defines an extension from a plain definition whose function
// keys (hooks) contribute options, key bindings, commands, input and paste rules, plugins, global
// attributes and storage, or takes a built-in extension by name and configures it. Both are values
// of the class `RichExtension`, which never change: `configure` and `extend` make new ones. Editor
// creation resolves them into the extension framework's extensions, running the hooks once and
// collecting the problems it meets in the creation's problem list.

#include "kiv-base/rich_editor/extensions/kit/extension.h"
#include "kiv-base/rich_editor/js/hooks.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::element::component {
class Registry;
}

namespace kiv_base::rich_editor::js::extension_api {

using ::kiv_base::rich_editor::extensions::kit::Extension;
using model::Json;

// The definition of a script extension, in its keys' decoding order.
struct RichExtensionConfig {
    std::optional<int32_t> priority;
    std::optional<std::string> name;
    std::optional<Json> node;
    std::optional<Json> mark;
    std::optional<bool> top_node;
    ScriptFunction add_options;
    ScriptFunction add_keyboard_shortcuts;
    ScriptFunction add_commands;
    ScriptFunction add_input_rules;
    ScriptFunction add_paste_rules;
    ScriptFunction add_editor_plugins;
    ScriptFunction add_global_attributes;
    ScriptFunction add_storage;

    // Every key the other definition gives replaces this one's.
    RichExtensionConfig extended(const RichExtensionConfig& other) const;
};

// The problems met while an editor is made, shared by everything that reports into it.
struct Problems {
    std::mutex lock;
    std::vector<std::string> messages;
};
using ProblemList = std::shared_ptr<Problems>;
// Appends a message to the list (nothing without a list).
void report(const ProblemList& problems, std::string message);

// The script class "RichExtension".
class RichExtension {
public:
    static const kiv_core::element::class_::ClassDef DEF;

    RichExtension() = default;
    RichExtension(std::optional<Extension> base, RichExtensionConfig config, Json options)
        : m_base(std::move(base)), m_config(std::move(config)), m_options(std::move(options)) {}

    // The definition's name; for a built-in without one, the built-in's.
    std::string name() const;
    // The definition's priority; else the built-in's; else 100.
    int32_t priority() const;
    // "node", "mark", the built-in's kind, or "extension".
    std::string type() const;
    // The built-in's declared options (or an empty object), "addOptions" merged over them, the
    // configured options over that; "{}: addOptions threw: {}" when the hook fails.
    tl::expected<Json, std::string> resolved_options() const;
    // A copy whose configured options have the given ones merged over them.
    RichExtension configure(const std::optional<Json>& options) const;
    // A copy whose definition has the given one's keys over its own.
    RichExtension extend(const RichExtensionConfig& config) const;
    // The framework extension for an editor: hooks run once, in order; a failing hook fails with
    // "{}: {} threw: {}"; contributions that do not convert are reported and left out.
    tl::expected<Extension, std::string> to_extension(const ProblemList& problems) const;

    const std::optional<Extension>& base() const { return m_base; }
    const RichExtensionConfig& config() const { return m_config; }
    const Json& options() const { return m_options; }

private:
    std::optional<Extension> m_base;
    RichExtensionConfig m_config;
    Json m_options;  // null until configured
};

// One element of an extension list: a built-in extension's class (by its name), or an extension.
using ExtensionEntry = std::variant<std::string, kiv_core::element::class_::Instance<RichExtension>>;
struct ExtensionEntries {
    std::vector<ExtensionEntry> entries;
};

// The entries, in order, as framework extensions; the first failure ends it with its message.
tl::expected<std::vector<Extension>, std::string> extensions_of(const ExtensionEntries& entries,
                                                                const ProblemList& problems);

// Extension factories registered by name: for the whole process, or for the owner that provides a
// `RegisteredExtensions` value (consulted first).
using ExtensionFactory = std::function<Extension()>;
struct RegisteredExtensions {
    std::vector<std::pair<std::string, ExtensionFactory>> factories;
};
void register_process_extension(std::string name, ExtensionFactory factory);
std::optional<Extension> process_extensions(std::string_view name);
// A fresh extension of the name: the owner's registered ones, the process's, then the built-ins.
std::optional<Extension> extension_named(std::string_view name);

// `extension_named` wrapped as a `RichExtension` with no definition, configured with the options;
// "no extension is named `{}`" when the name resolves to nothing.
tl::expected<RichExtension, std::string> named(std::string_view name, const std::optional<Json>& options);

// "defineExtension": "defineExtension needs a `name`", "an extension adds a node or a mark, not both".
tl::expected<RichExtension, std::string> define_extension(RichExtensionConfig config);

struct RichExtensionApi {
    static constexpr std::string_view NAME = "RichExtensionApi";
    static constexpr std::string_view TYPE_PATH = "kiv_base::rich_editor::js::extension_api::RichExtensionApi";
    static constexpr std::string_view DOC = "Defines script extensions and takes built-in ones by name.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const kiv_core::element::module::Function FUNCTIONS[2];
    static constexpr std::span<const kiv_core::element::module::Constant> CONSTANTS{};
};

// Registers the class "RichExtension", then the module "RichExtensionApi".
void register_classes(kiv_core::element::component::Registry& registry);

}  // namespace kiv_base::rich_editor::js::extension_api

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::rich_editor::js::extension_api::RichExtensionConfig> {
    static Decoded<kiv_base::rich_editor::js::extension_api::RichExtensionConfig> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::rich_editor::js::extension_api::ExtensionEntries> {
    static Decoded<kiv_base::rich_editor::js::extension_api::ExtensionEntries> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
