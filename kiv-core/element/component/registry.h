#pragma once
// A catalogue of components built at start-up: a library's, the framework's or an application's set
// of component types, the names it re-exports and its setup closures. Every clash is a programming
// error that stops the program while the registry is built, naming both sides and the set. Copies
// share their collections; every change copies a shared collection first.

#include "kiv-core/element/component/component.h"

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::element::component {

struct ComponentType {
    std::shared_ptr<const ComponentSpec> spec;
    builder::InstanceMaker make = nullptr;
    std::type_index type_id = typeid(void);
};

class Registry {
public:
    Registry() = default;
    static Registry ui_set(std::string specifier);
    static Registry module_set(std::string specifier);

    template <typename C>
    Registry register_component(std::source_location at = std::source_location::current()) && {
        register_erased(ComponentSpec::of<C>(), &make_instance<C>, typeid(C), at);
        return std::move(*this);
    }
    void register_erased(std::shared_ptr<const ComponentSpec> spec, builder::InstanceMaker make, std::type_index type_id,
                         std::source_location at = std::source_location::current());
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

    // The set label in messages: " in `{label}`", or nothing.
    std::string suffix() const;
    const std::optional<std::string>& specifier() const { return m_specifier; }
    const std::optional<std::string>& ui_specifier() const { return m_ui_specifier; }
    const std::vector<std::string>& native_value_names() const;
    size_t component_count() const { return m_components ? m_components->size() : 0; }

    using Components = std::unordered_map<std::string, ComponentType>;

private:
    template <typename T>
    static T& own(std::shared_ptr<T>& shared) {
        if (!shared)
            shared = std::make_shared<T>();
        else if (shared.use_count() > 1)
            shared = std::make_shared<T>(*shared);
        return *shared;
    }

    std::shared_ptr<Components> m_components;
    std::shared_ptr<std::vector<std::string>> m_reexport_first;
    std::shared_ptr<std::vector<std::string>> m_reexport_second;
    std::shared_ptr<std::vector<std::string>> m_native_values;
    std::shared_ptr<std::vector<Registry>> m_submodules;
    std::shared_ptr<std::vector<std::shared_ptr<const std::function<void()>>>> m_setups;
    std::optional<std::string> m_specifier;
    std::optional<std::string> m_ui_specifier;
};

}  // namespace kiv_core::element::component
