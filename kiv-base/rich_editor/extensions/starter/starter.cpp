// The process-wide starter manager and the starter plugins.

#include "kiv-base/rich_editor/extensions/starter/starter.h"

#include "kiv-base/rich_editor/extensions/kit/members.h"
#include "kiv-core/fatal.h"

namespace kiv_base::rich_editor::extensions::starter {

const kit::ExtensionManager& StarterManager::get() const {
    static const kit::ExtensionManager manager = [] {
        auto made = kit::ExtensionManager::with_core({kit::starter_kit(), kit::table_kit()});
        if (!made) kiv_core::fatal("the starter extensions do not build: " + made.error().text());
        return std::move(made.value());
    }();
    return manager;
}

const model::Schema& schema() { return MANAGER->schema(); }

state::Plugins plugins(const model::Schema& schema) {
    state::Plugins out;
    std::vector<input_rules::InputRule> rules = typography::typography(typography::TypographyOptions::defaults());
    std::vector<paste_rules::PasteRule> pastes;
    keymap::Bindings bindings;
    const auto& extensions = MANAGER->extensions();
    for (const kit::Extension& extension : extensions) {
        if (extension.name() != "typography") {
            for (auto& rule : extension.rules(schema)) rules.push_back(std::move(rule));
        }
        for (auto& rule : extension.paste_rule_list(schema)) pastes.push_back(std::move(rule));
        for (auto& binding : extension.key_bindings(schema)) bindings.push_back(std::move(binding));
    }
    out.push_back(input_rules::input_rules(std::move(rules)));
    if (!pastes.empty()) out.push_back(paste_rules::paste_rules(std::move(pastes)));
    if (!bindings.empty()) out.push_back(keymap::keymap(kit::merge_bindings(bindings)));
    for (const kit::Extension& extension : extensions) {
        for (auto& plugin : extension.plugin_list(schema)) out.push_back(std::move(plugin));
    }
    return out;
}

bool not_blank(const input_rules::InputMatch& match) { return input_rules::not_blank(match); }

}  // namespace kiv_base::rich_editor::extensions::starter
