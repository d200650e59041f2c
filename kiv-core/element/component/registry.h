#pragma once
// A catalogue built at start-up: a library's, the framework's or an application's set of component
// types, the native modules and script classes it offers to scripts, the names it re-exports, its
// setup closures and its theme and scrollbar hooks. Every clash is a programming error that stops
// the program while the registry is built, naming both sides and the set. Copies share their
// collections; every change copies a shared collection first, so a copy made earlier never changes.

#include "kiv-core/element/component/component.h"
#include "kiv-core/element/module.h"

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::element::class_ {
struct ClassDef;
}
namespace kiv_core::element::tokens {
class Tokens;
}

namespace kiv_core::element::component {

using class_::ClassDef;

// The engine's description of one built-in scrollbar, which a set's scrollbar hook renders.
struct BuiltInScrollbar;

struct ComponentType {
    std::shared_ptr<const ComponentSpec> spec;
    builder::InstanceMaker make = nullptr;
    std::type_index type_id = typeid(void);
};

// The description of a script class as a registry lists it; the definition is a constant of the
// class type and outlives every registry.
struct ClassSpec {
    const ClassDef* def = nullptr;
    std::string_view name;
};

struct ClassType {
    std::shared_ptr<const ClassSpec> spec;
    std::string type_name;
};

struct ModuleType {
    std::shared_ptr<const module::ModuleSpec> spec;
    std::string type_path;
};

// The full path of a type as the compiler spells it ("kiv_core::runtime::fs::Fs"), for messages.
template <typename T>
std::string_view type_path() {
    std::string_view f = __PRETTY_FUNCTION__;
    const auto start = f.find("T = ") + 4;
    const auto end = f.find_first_of(";]", start);
    return f.substr(start, end - start);
}

// A module type names its full path with `TYPE_PATH`, or the compiler's spelling is used.
template <typename M>
std::string_view module_type_path() {
    if constexpr (requires { M::TYPE_PATH; })
        return M::TYPE_PATH;
    else
        return type_path<M>();
}

// Reads the design tokens of a set's theme: the optional theme text (JSON) gives the tokens and the
// texts of the warnings it produced, or an error text.
using TokensResult = tl::expected<std::pair<tokens::Tokens, std::vector<std::string>>, std::string>;
using TokensHook = TokensResult (*)(std::optional<std::string_view> theme);
// Renders a built-in scrollbar, or nothing.
using ScrollbarsHook = std::optional<builder::ElNode> (*)(const BuiltInScrollbar& scrollbar);

class Registry {
public:
    Registry() = default;
    static Registry ui_set(std::string specifier);
    static Registry module_set(std::string specifier);

    // A framework module set's specifier.
    Registry with_specifier(std::string specifier) &&;

    template <typename C>
    Registry register_component(std::source_location at = std::source_location::current()) && {
        register_erased(ComponentSpec::of<C>(), &make_instance<C>, typeid(C), {}, at);
        return std::move(*this);
    }
    void register_erased(std::shared_ptr<const ComponentSpec> spec, builder::InstanceMaker make,
                         std::type_index type_id, std::vector<const ClassDef*> classes = {},
                         std::source_location at = std::source_location::current());

    // Registers a native module type with the classes its functions hand out.
    template <typename M>
    Registry module(std::source_location at = std::source_location::current()) && {
        register_module(std::string(M::NAME), std::string(module_type_path<M>()), &module::ModuleSpec::of<M>,
                        at);
        return std::move(*this);
    }
    void register_module(std::string name, std::string type_path,
                         std::shared_ptr<const module::ModuleSpec> (*resolve)(),
                         std::source_location at = std::source_location::current());
    // Registers one script class and, through its members, the classes they hand out. A class type
    // registered again under its name is ignored.
    Registry class_def(const ClassDef& def, std::source_location at = std::source_location::current()) &&;
    void add_class(const ClassDef& def, std::source_location at = std::source_location::current());
    Registry classes_named(std::vector<const ClassDef*> defs,
                           std::source_location at = std::source_location::current()) &&;
    // The hooks of the set that provides them (the component library's).
    Registry with_tokens(TokensHook hook) &&;
    Registry with_scrollbars(ScrollbarsHook hook) &&;
    Registry native_values(std::vector<std::string> names) &&;
    Registry reexport(std::vector<std::string> first, std::vector<std::string> second) &&;
    Registry submodule(Registry sub, std::source_location at = std::source_location::current()) &&;
    Registry setup(std::function<void()> f) &&;

    // This set followed by its submodules' sets, depth first.
    std::vector<const Registry*> sets() const;
    // The components, setups and hooks of every given set and its submodules.
    static Registry merged(const std::vector<Registry>& registries);
    // Sorted by display name, then full type name.
    std::vector<std::shared_ptr<const ComponentSpec>> specs() const;
    std::optional<std::pair<std::shared_ptr<const ComponentSpec>, std::unique_ptr<AnyInstance>>> make(
        std::string_view type_name) const;
    void run_setups() const;
    // Sorted by class name.
    std::vector<std::shared_ptr<const ClassSpec>> class_specs() const;
    // Sorted by module name.
    std::vector<std::shared_ptr<const module::ModuleSpec>> module_specs() const;
    // The non-flat module whose functions and constants hang on the exported function `name` of a
    // flat module, if there is one.
    std::shared_ptr<const module::ModuleSpec> function_members(std::string_view name) const;
    // The tokens the hook reads for the theme; none without a hook.
    std::optional<TokensResult> tokens(std::optional<std::string_view> theme) const;
    TokensHook tokens_hook() const { return m_tokens; }
    ScrollbarsHook scrollbars_hook() const { return m_scrollbars; }

    // The set label in messages: " in `{label}`", or nothing.
    std::string suffix() const;
    const std::optional<std::string>& specifier() const { return m_specifier; }
    const std::optional<std::string>& ui_specifier() const { return m_ui_specifier; }
    const std::vector<std::string>& native_value_names() const;
    const std::vector<std::string>& reexports() const;
    size_t component_count() const { return m_components ? m_components->size() : 0; }
    size_t module_count() const { return m_modules ? m_modules->size() : 0; }
    size_t class_count() const { return m_classes ? m_classes->size() : 0; }

    using Components = std::unordered_map<std::string, ComponentType>;
    using Modules = std::unordered_map<std::string, ModuleType>;
    struct ClassKey {
        std::optional<std::string> set;
        std::string name;
        bool operator==(const ClassKey&) const = default;
    };
    struct ClassKeyHash {
        size_t operator()(const ClassKey& k) const;
    };
    using Classes = std::unordered_map<ClassKey, ClassType, ClassKeyHash>;

private:
    template <typename T>
    static T& own(std::shared_ptr<T>& shared) {
        if (!shared)
            shared = std::make_shared<T>();
        else if (shared.use_count() > 1)
            shared = std::make_shared<T>(*shared);
        return *shared;
    }

    const std::optional<std::string>& label() const;
    bool class_named(std::string_view name) const;

    std::shared_ptr<Components> m_components;
    std::shared_ptr<Modules> m_modules;
    std::shared_ptr<Classes> m_classes;
    std::shared_ptr<std::vector<std::string>> m_reexport_first;
    std::shared_ptr<std::vector<std::string>> m_reexport_second;
    std::shared_ptr<std::vector<std::string>> m_native_values;
    std::shared_ptr<std::vector<Registry>> m_submodules;
    std::shared_ptr<std::vector<std::shared_ptr<const std::function<void()>>>> m_setups;
    std::optional<std::string> m_specifier;
    std::optional<std::string> m_ui_specifier;
    TokensHook m_tokens = nullptr;
    ScrollbarsHook m_scrollbars = nullptr;
};

}  // namespace kiv_core::element::component
