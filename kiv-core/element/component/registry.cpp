#include "kiv-core/element/component/registry.h"

#include "kiv-core/element/once/instance.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/quote.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_core::element::component {

namespace {

// Registration clashes are reported where the registering call was made.
[[noreturn]] void clash(std::string message, const std::source_location&) { fatal(std::move(message)); }

std::string debug_optional(const std::optional<std::string>& text) {
    if (!text) return "None";
    return fmt::format("Some({})", debug_quote(*text));
}

const std::vector<std::string>& empty_names() {
    static const std::vector<std::string> none;
    return none;
}

}  // namespace

Registry Registry::ui_set(std::string specifier) {
    Registry r;
    r.m_ui_specifier = std::move(specifier);
    return r;
}

Registry Registry::module_set(std::string specifier) {
    Registry r;
    r.m_specifier = std::move(specifier);
    return r;
}

std::string Registry::suffix() const {
    const std::optional<std::string>& label = m_ui_specifier ? m_ui_specifier : m_specifier;
    if (!label) return "";
    return fmt::format(" in `{}`", *label);
}

void Registry::register_erased(std::shared_ptr<const ComponentSpec> spec, builder::InstanceMaker make,
                               std::type_index type_id, std::source_location at) {
    Components& components = own(m_components);
    auto found = components.find(spec->type_name);
    if (found != components.end()) {
        if (found->second.type_id == type_id)
            clash(fmt::format("component `{}` is registered twice{}", spec->type_name, suffix()), at);
        clash(fmt::format("two different types named `{}` are registered{} (are two versions of one library linked in?)",
                          spec->type_name, suffix()),
              at);
    }
    for (const auto& [name, type] : components) {
        if (type.spec->name == spec->name)
            clash(fmt::format("components `{}` and `{}` are both exported as `{}`{}: rename one", type.spec->type_name,
                              spec->type_name, spec->name, suffix()),
                  at);
    }
    std::string key = spec->type_name;
    components.emplace(std::move(key), ComponentType{std::move(spec), make, type_id});
}

Registry Registry::native_values(std::vector<std::string> names) && {
    auto& list = own(m_native_values);
    list.insert(list.end(), names.begin(), names.end());
    return std::move(*this);
}

Registry Registry::reexport(std::vector<std::string> first, std::vector<std::string> second) && {
    auto& a = own(m_reexport_first);
    a.insert(a.end(), first.begin(), first.end());
    auto& b = own(m_reexport_second);
    b.insert(b.end(), second.begin(), second.end());
    return std::move(*this);
}

Registry Registry::submodule(Registry sub, std::source_location at) && {
    bool under = false;
    if (m_ui_specifier && sub.m_ui_specifier) {
        const std::string& parent = *m_ui_specifier;
        const std::string& child = *sub.m_ui_specifier;
        under = child.size() > parent.size() + 1 && child.compare(0, parent.size(), parent) == 0 &&
                child[parent.size()] == '/';
    }
    if (!under)
        clash(fmt::format("a submodule is a UI set under a path of its set's specifier: {} under {}",
                          debug_optional(sub.m_ui_specifier), debug_optional(m_ui_specifier)),
              at);
    own(m_submodules).push_back(std::move(sub));
    return std::move(*this);
}

Registry Registry::setup(std::function<void()> f) && {
    own(m_setups).push_back(std::make_shared<const std::function<void()>>(std::move(f)));
    return std::move(*this);
}

std::vector<const Registry*> Registry::sets() const {
    std::vector<const Registry*> out{this};
    if (m_submodules)
        for (const Registry& sub : *m_submodules) {
            auto inner = sub.sets();
            out.insert(out.end(), inner.begin(), inner.end());
        }
    return out;
}

Registry Registry::merged(const std::vector<Registry>& registries) {
    Registry out;
    for (const Registry& registry : registries) {
        for (const Registry* set : registry.sets()) {
            if (set->m_setups) {
                auto& setups = own(out.m_setups);
                setups.insert(setups.end(), set->m_setups->begin(), set->m_setups->end());
            }
            if (!set->m_components) continue;
            Components& components = own(out.m_components);
            for (const auto& [name, type] : *set->m_components) {
                auto found = components.find(name);
                if (found != components.end()) {
                    if (found->second.type_id == type.type_id)
                        fatal(fmt::format("component `{}` is registered twice, by two UI sets", name));
                    fatal(fmt::format("two different types named `{}` are registered (are two versions of one library "
                                      "linked in?), by two UI sets",
                                      name));
                }
                components.emplace(name, type);
            }
        }
    }
    return out;
}

std::vector<std::shared_ptr<const ComponentSpec>> Registry::specs() const {
    std::vector<std::shared_ptr<const ComponentSpec>> out;
    if (m_components)
        for (const auto& [name, type] : *m_components) out.push_back(type.spec);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a->name != b->name) return a->name < b->name;
        return a->type_name < b->type_name;
    });
    return out;
}

std::optional<std::pair<std::shared_ptr<const ComponentSpec>, std::unique_ptr<AnyInstance>>> Registry::make(
    std::string_view type_name) const {
    if (!m_components) return std::nullopt;
    auto found = m_components->find(std::string(type_name));
    if (found == m_components->end()) return std::nullopt;
    return std::make_pair(found->second.spec, found->second.make());
}

void Registry::run_setups() const {
    if (!m_setups) return;
    for (const auto& s : *m_setups) (*s)();
}

const std::vector<std::string>& Registry::native_value_names() const {
    return m_native_values ? *m_native_values : empty_names();
}

}  // namespace kiv_core::element::component
