#include "kiv-core/element/component/registry.h"

#include "kiv-core/element/class.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/tokens.h"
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

Registry Registry::with_specifier(std::string specifier) && {
    m_specifier = std::move(specifier);
    return std::move(*this);
}

const std::optional<std::string>& Registry::label() const {
    return m_ui_specifier ? m_ui_specifier : m_specifier;
}

std::string Registry::suffix() const {
    const std::optional<std::string>& set = label();
    if (!set) return "";
    return fmt::format(" in `{}`", *set);
}

size_t Registry::ClassKeyHash::operator()(const ClassKey& k) const {
    const size_t h = std::hash<std::string>()(k.name);
    return k.set ? h ^ (std::hash<std::string>()(*k.set) * 31 + 1) : h;
}

// Whether a class of any set label bears the name.
bool Registry::class_named(std::string_view name) const {
    if (!m_classes) return false;
    for (const auto& [key, type] : *m_classes)
        if (key.name == name) return true;
    return false;
}

void Registry::register_erased(std::shared_ptr<const ComponentSpec> spec, builder::InstanceMaker make,
                               std::type_index type_id, std::vector<const ClassDef*> classes,
                               std::source_location at) {
    Components& components = own(m_components);
    auto found = components.find(spec->type_name);
    if (found != components.end()) {
        if (found->second.type_id == type_id)
            clash(fmt::format("component `{}` is registered twice{}", spec->type_name, suffix()), at);
        clash(fmt::format("two different types named `{}` are registered{} (are two versions of one library "
                          "linked in?)",
                          spec->type_name, suffix()),
              at);
    }
    if (class_named(spec->name))
        clash(fmt::format("component `{}` is exported as `{}` like a class{}: rename one", spec->type_name,
                          spec->name, suffix()),
              at);
    for (const auto& [name, type] : components) {
        if (type.spec->name == spec->name)
            clash(fmt::format("components `{}` and `{}` are both exported as `{}`{}: rename one",
                              type.spec->type_name, spec->type_name, spec->name, suffix()),
                  at);
    }
    std::string key = spec->type_name;
    components.emplace(std::move(key), ComponentType{std::move(spec), make, type_id});
    for (const ClassDef* def : classes) add_class(*def, at);
}

void Registry::register_module(std::string name, std::string type_path,
                               std::shared_ptr<const module::ModuleSpec> (*resolve)(),
                               std::source_location at) {
    if (class_named(name))
        clash(fmt::format("module `{}` is named `{}` like a class{}: rename one", type_path, name, suffix()),
              at);
    Modules& modules = own(m_modules);
    auto found = modules.find(name);
    if (found != modules.end()) {
        if (found->second.type_path != type_path)
            clash(fmt::format("modules `{}` and `{}` are both named `{}`{}: rename one",
                              found->second.type_path, type_path, name, suffix()),
                  at);
        clash(fmt::format("module `{}` is registered twice{}", type_path, suffix()), at);
    }
    std::shared_ptr<const module::ModuleSpec> spec = resolve();
    std::vector<const ClassDef*> listed;
    for (const module::FunctionSpec& f : spec->functions)
        if (f.classes) f.classes(listed);
    modules.emplace(std::move(name), ModuleType{std::move(spec), std::move(type_path)});
    for (const ClassDef* def : listed) add_class(*def, at);
}

void Registry::add_class(const ClassDef& def, std::source_location at) {
    const std::string type_name(def.type_name());
    ClassKey key{label(), std::string(def.name)};
    if (m_classes) {
        auto found = m_classes->find(key);
        if (found != m_classes->end()) {
            // Every function that hands a class out registers it again: the same type is welcome.
            if (found->second.spec->def->type_id() == def.type_id()) return;
            if (found->second.type_name == type_name)
                clash(fmt::format("class `{}` is registered twice{}", type_name, suffix()), at);
            clash(fmt::format("classes `{}` and `{}` are both named `{}`{}: rename one",
                              found->second.type_name, type_name, def.name, suffix()),
                  at);
        }
    }
    bool taken = m_modules && m_modules->count(std::string(def.name)) > 0;
    if (!taken && m_components)
        for (const auto& [name, type] : *m_components)
            if (type.spec->name == def.name) taken = true;
    if (taken)
        clash(fmt::format("class `{}` is named `{}` like a module or a component{}: rename one", type_name,
                          def.name, suffix()),
              at);
    own(m_classes).emplace(
        std::move(key), ClassType{std::make_shared<const ClassSpec>(ClassSpec{&def, def.name}), type_name});
    // Registered before its members' classes, so classes that hand each other out end the recursion.
    std::vector<const ClassDef*> listed;
    for (const class_::Member& member : def.members)
        if (member.classes) member.classes(listed);
    for (const ClassDef* other : listed) add_class(*other, at);
}

Registry Registry::class_def(const ClassDef& def, std::source_location at) && {
    add_class(def, at);
    return std::move(*this);
}

Registry Registry::classes_named(std::vector<const ClassDef*> defs, std::source_location at) && {
    for (const ClassDef* def : defs) add_class(*def, at);
    return std::move(*this);
}

Registry Registry::with_tokens(TokensHook hook) && {
    m_tokens = hook;
    return std::move(*this);
}

Registry Registry::with_scrollbars(ScrollbarsHook hook) && {
    m_scrollbars = hook;
    return std::move(*this);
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
            // The first set that provides a hook wins, each hook on its own.
            if (!out.m_tokens) out.m_tokens = set->m_tokens;
            if (!out.m_scrollbars) out.m_scrollbars = set->m_scrollbars;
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
                    fatal(fmt::format(
                        "two different types named `{}` are registered (are two versions of one library "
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

const std::vector<std::string>& Registry::reexports() const {
    return m_reexport_first ? *m_reexport_first : empty_names();
}

std::vector<std::shared_ptr<const ClassSpec>> Registry::class_specs() const {
    std::vector<std::shared_ptr<const ClassSpec>> out;
    if (m_classes)
        for (const auto& [key, type] : *m_classes) out.push_back(type.spec);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
    return out;
}

std::vector<std::shared_ptr<const module::ModuleSpec>> Registry::module_specs() const {
    std::vector<std::shared_ptr<const module::ModuleSpec>> out;
    if (m_modules)
        for (const auto& [name, type] : *m_modules) out.push_back(type.spec);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
    return out;
}

std::shared_ptr<const module::ModuleSpec> Registry::function_members(std::string_view name) const {
    if (!m_modules) return nullptr;
    bool exported = false;
    for (const auto& [module_name, type] : *m_modules) {
        if (!type.spec->flat) continue;
        for (const module::FunctionSpec& f : type.spec->functions)
            if (f.name == name && !f.getter) exported = true;
    }
    if (!exported) return nullptr;
    auto found = m_modules->find(std::string(name));
    if (found == m_modules->end() || found->second.spec->flat) return nullptr;
    return found->second.spec;
}

std::optional<TokensResult> Registry::tokens(std::optional<std::string_view> theme) const {
    if (!m_tokens) return std::nullopt;
    return m_tokens(theme);
}

}  // namespace kiv_core::element::component
