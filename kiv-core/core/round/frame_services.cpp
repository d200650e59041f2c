// Small services of the core that the commit round and command routing call at fixed points:
// follow records of views that follow another view (made on first use by the follow properties),
// the check of a desktop menu's icons against the application's media access, and canvas drawings
// as they are mounted: placeholders take the element's paint, colour, background and size, so that
// a drawing recorded once follows the element's style without being recorded again.

#include "kiv-core/core/props/props.h"
#include "kiv-core/core/round/round_view.h"
#include "kiv-core/core/text/mounted_drawing.h"

#include "kiv-core/canvas/drawing.h"

#include "kiv-core/desktop/command.h"
#include "kiv-core/desktop/menu.h"
#include "kiv-core/effects/effects.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core {

namespace round {

follow::Following* following(const RoundView& core, Key key, bool create) {
    Node& n = core.node(key);
    if (n.extras().following) return n.extras().following.get();
    if (!create) return nullptr;
    n.extras_mut().following = std::make_unique<follow::Following>();
    core.followers.push_back(key);
    // The follower is placed against its target after a layout.
    if (n.created && n.layout_node) {
        core.layout.mark_dirty(*n.layout_node);
        core.layout_dirty = true;
    }
    return n.extras().following.get();
}

void connect_follow_hooks(const RoundView& core) {
    PropHooks& hooks = core.prop_world.hooks;
    hooks.follow = [core](Key key, std::shared_ptr<const ops::FollowTarget> target) {
        follow::Following* record = following(core, key, target != nullptr);
        if (!record) return;
        if (record->target == target) return;
        record->target = std::move(target);
        // The follower is placed against its new target in the next round, layout or not.
        core.follow_due = true;
        // A follower without a target sits where layout put it.
        record->active = record->target ? 1u : 0u;
        if (!record->target) {
            record->last_target = 0;
            // Back where layout puts it.
            if (const Node& n = core.node(key); n.layout_node) {
                core.layout.mark_dirty(*n.layout_node);
                core.layout_dirty = true;
            }
        }
    };
    hooks.follow_transition = [core](Key key, std::optional<ops::LayoutTransition> transition) {
        follow::Following* record = following(core, key, transition.has_value());
        if (record) record->transition = transition;
    };
}

}  // namespace round

namespace {

// Drops the icon the media rules refuse, reporting the refusal; a granted icon stays as it is.
void check_icon(const RoundView& core, const CapabilityRules& rules, std::optional<ops::ImageSource>& icon) {
    if (!icon) return;
    const std::string_view url(icon->uri);
    MediaVerdict verdict = rules.media_source(url);
    if (verdict.granted) return;
    core.deny(media_not_granted("the menu icon", url, verdict.advice));
    icon.reset();
}

void check_items(const RoundView& core, const CapabilityRules& rules, std::vector<desktop::MenuItem>& items) {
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

namespace round {

std::vector<desktop::MenuItem> check_menu_icons(const RoundView& core, const std::vector<desktop::MenuItem>& menu) {
    std::vector<desktop::MenuItem> copy = menu;
    // The menu itself always goes on: only the icons it may not show are taken out.
    if (!core.prop_world.unrestricted()) check_items(core, *core.prop_world.rules, copy);
    return copy;
}

}  // namespace round

namespace dcv = kiv_core::canvas;

style::PaintStyle resolved_paint(const NodesView& core, Key key) {
    // Each unset field from the nearest ancestor that sets it, as inheriting level by level gives
    // it, without making a whole record per level.
    style::PaintStyle paint = core.node(key).extras().paint;
    for (Key k = core.node(key).parent; k != NO_KEY; k = core.node(k).parent) {
        const style::PaintStyle& up = core.node(k).extras().paint;
        if (!paint.stroke_width) paint.stroke_width = up.stroke_width;
        if (paint.fill.tag == style::SvgPaint::Unset) paint.fill = up.fill;
        if (paint.stroke.tag == style::SvgPaint::Unset) paint.stroke = up.stroke;
        if (!paint.dash_array) paint.dash_array = up.dash_array;
    }
    return paint;
}

std::shared_ptr<const canvas::Drawing> mounted_drawing(const NodesView& core, Key key,
                                                       const std::shared_ptr<const canvas::Drawing>& drawing) {
    if (!drawing || drawing->paints.empty()) return drawing;
    const Node& n = core.node(key);
    const style::Color color = n.text_style->color ? *n.text_style->color : n.current_color.value_or(style::Color::black());
    static const std::vector<effects::Gradient> NO_LAYERS;
    const std::vector<effects::Gradient>& layers =
        n.view_style->effects ? n.view_style->effects->background_images : NO_LAYERS;
    const style::PaintStyle paint = resolved_paint(core, key);
    const float width = n.last_frame[2], height = n.last_frame[3];
    // Mostly each placeholder resolves to the operation recorded in its place: the drawing is then
    // sent itself, neither copied nor painted again (a large chart's is hundreds of thousands of
    // operations).
    if (drawing->painted_as_recorded(paint, color, width, height)) return drawing;
    return std::make_shared<const dcv::Drawing>(
        drawing->painted(paint, color, n.view_style->background_color, layers, width, height));
}

}  // namespace kiv_core::core
