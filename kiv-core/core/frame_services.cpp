// Small services of the core that the commit round and command routing call at fixed points:
// follow records of views that follow another view (made on first use by the follow properties),
// and the check of a desktop menu's icons against the application's media access.

#include "kiv-core/core/core.h"

#include "kiv-core/desktop/command.h"
#include "kiv-core/desktop/menu.h"

#include <algorithm>

namespace kiv_core::core {

follow::Following* Core::following(Key key, bool create) {
    Node& n = node(key);
    if (n.following) return n.following.get();
    if (!create) return nullptr;
    n.following = std::make_unique<follow::Following>();
    followers.push_back(key);
    // The follower is placed against its target after a layout.
    if (n.created && n.layout_node) {
        layout.mark_dirty(*n.layout_node);
        layout_dirty = true;
    }
    return n.following.get();
}

void Core::connect_follow_hooks() {
    PropHooks& hooks = prop_world.hooks;
    hooks.follow = [this](Key key, std::shared_ptr<const ops::FollowTarget> target) {
        follow::Following* record = following(key, target != nullptr);
        if (!record) return;
        record->target = std::move(target);
        // A follower without a target sits where layout put it.
        record->active = record->target ? 1u : 0u;
        if (!record->target) record->last_target = 0;
    };
    hooks.follow_transition = [this](Key key, std::optional<ops::LayoutTransition> transition) {
        follow::Following* record = following(key, transition.has_value());
        if (record) record->transition = transition;
    };
}

namespace {

// Drops the icon the media rules refuse, reporting the refusal; a granted icon stays as it is.
void check_icon(Core& core, const CapabilityRules& rules, std::optional<ops::ImageSource>& icon) {
    if (!icon) return;
    const std::string_view url(icon->uri);
    MediaVerdict verdict = rules.media_source(url);
    if (verdict.granted) return;
    core.deny(media_not_granted("the menu icon", url, verdict.advice));
    icon.reset();
}

void check_items(Core& core, const CapabilityRules& rules, std::vector<desktop::MenuItem>& items) {
    for (desktop::MenuItem& item : items) {
        if (auto* action = std::get_if<desktop::MenuAction>(&item)) {
            check_icon(core, rules, action->icon);
        } else if (auto* sub = std::get_if<desktop::Submenu>(&item)) {
            check_icon(core, rules, sub->icon);
            check_items(core, rules, sub->items);
        }
    }
}

}  // namespace

std::vector<desktop::MenuItem> Core::check_menu_icons(const std::vector<desktop::MenuItem>& menu) {
    std::vector<desktop::MenuItem> copy = menu;
    // The menu itself always goes on: only the icons it may not show are taken out.
    if (!prop_world.unrestricted()) check_items(*this, *prop_world.rules, copy);
    return copy;
}

}  // namespace kiv_core::core
