#pragma once
// The starter editor: one process-wide extension manager of the core key map, the starter kit and
// the table kit, built on first use, whose schema is the starter schema; and the starter plugins
// for a schema.

#include "kiv-base/rich_editor/extensions/input_rules.h"
#include "kiv-base/rich_editor/extensions/kit/extension.h"

namespace kiv_base::rich_editor::extensions::starter {

// The process-wide manager: `MANAGER->schema()`. Built once under a one-time initialisation; the
// schema it hands out is a shared handle, never a copy.
struct StarterManager {
    const kit::ExtensionManager& get() const;
    const kit::ExtensionManager* operator->() const { return &get(); }
    const kit::ExtensionManager& operator*() const { return get(); }
};
inline constexpr StarterManager MANAGER{};

// The starter schema (the manager's).
const model::Schema& schema();

// The starter kit's plugins for a schema: its input rules (the default typography rules first, then
// every extension's in order), its paste rules, its merged key bindings, then the extensions' own
// plugins (history, the core key maps, links, the trailing node, table editing…).
state::Plugins plugins(const model::Schema& schema);

// The acceptance test of the kit's mark rules: the last group took part and is not all white space.
bool not_blank(const input_rules::InputMatch& match);

}  // namespace kiv_base::rich_editor::extensions::starter
