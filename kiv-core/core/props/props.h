#pragma once
// What setting a property needs beyond the node store: the capability rules that screen media and
// web sources, the services of other parts of the engine that some properties hand over to, and the
// few core-wide lists the property families keep.

#include "kiv-core/core/store/node.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/prop_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::ops {
class Prop;
}

namespace kiv_core::core {

class Core;

// The answer of the media rules for one source: granted, or refused with the advice how to grant it.
struct MediaVerdict {
    bool granted = true;
    std::string advice;
};

// The capability checks that screen node properties. The engine's capability model implements them;
// an application without capabilities runs unrestricted and is never screened.
class CapabilityRules {
public:
    virtual ~CapabilityRules() = default;
    virtual bool unrestricted() const = 0;
    // Whether an image, placeholder or video source may be shown.
    virtual MediaVerdict media_source(std::string_view url) const = 0;
    // Whether a web view may show a page at the URL ("about:blank" always may).
    virtual bool allows_webview(std::string_view url) const = 0;
    // Whether web views are granted at all (inline HTML needs it).
    virtual bool allows_webviews() const = 0;
};

// "{subject} {url} is not granted: {advice}".
std::string media_not_granted(std::string_view subject, std::string_view url, std::string_view advice);
// The refusal of a web address whose host the capability key does not list.
std::string not_granted(std::string_view subject, std::string_view url, std::string_view capability);

// The interaction-state bits an accessibility state stands for (disabled 0x8, selected 0x20,
// checked 0x40, mixed 0x80, expanded 0x100, pressed 0x200, busy 0x400, invalid 0x1000).
uint16_t accessibility_states(const ops::AccessibilityState& state);

// Services that other parts of the engine own and that some properties hand over to. Each hook that
// is unset does the least the property needs on its own (named at each hook); the parts that own
// them set the hooks when they are wired up.
struct PropHooks {
    // Classes, parts, themes (the class engine). Unset: the value is dropped.
    std::function<void(Key, std::optional<std::string>, std::optional<std::vector<std::string>>)> set_classes;
    std::function<void(Key, uint8_t part, std::shared_ptr<const style::StylePatch>)> set_part_style;
    std::function<void(Key, uint8_t part, std::string)> set_part_class;
    std::function<void(Key, uint8_t part, std::vector<std::string>)> set_part_class_list;
    std::function<void(Key, std::vector<element::SharedString>)> set_projected_data;
    std::function<void(std::string)> set_class_theme;
    std::function<void(std::string)> set_ui_theme;
    // Resolves the node's style again. Unset: nothing.
    std::function<void(Key)> restyle;
    // Restyles the state variants after the node's states changed. Unset: nothing.
    std::function<void(Key)> states_changed;
    // The node's accessibility state bits changed. Unset: nothing.
    std::function<void(Key, uint16_t)> set_accessibility_states;
    // Switches light or dark appearance. Unset: the `Appearance` mount item is queued.
    std::function<void(ops::Appearance)> set_appearance;
    // Tells the component world that the root's direction changed. Unset: nothing.
    std::function<void()> root_direction_changed;

    // The component world: a component hosted on a view, slot and render names, hosted props and
    // the follow relation. Unset: dropped.
    std::function<void(Key, element::SharedString)> host_component;
    std::function<void(Key, element::SharedString)> set_component_slot;
    std::function<void(Key, element::SharedString)> set_component_render;
    std::function<void(Key, const ops::NamedObject&)> set_hosted_prop;
    std::function<void(Key, std::shared_ptr<const ops::FollowTarget>)> follow;
    std::function<void(Key, std::optional<ops::LayoutTransition>)> follow_transition;

    // Overlays, screens and windows. Unset: dropped.
    std::function<void(Key, ops::TooltipValue)> set_tooltip;
    std::function<void(Key, std::optional<ops::StatusBarSetting>)> set_status_bar;
    std::function<void(Key, std::optional<shader::NavShaderSpec>)> set_nav_shader;
    // An input accessory was attached to (true) or detached from its parent.
    std::function<void(Key, bool)> accessory_attached;
    // Text and inputs to measure again. Unset: the node's layout is marked dirty.
    std::function<void(Key)> measure_input;
    std::function<void(Key)> font_settings_changed;
};

// The state of the property families that is not kept per node.
struct PropWorld {
    // None runs unrestricted.
    std::shared_ptr<const CapabilityRules> rules;
    PropHooks hooks;
    // Nodes whose hit area changed since the platform was last told.
    std::vector<Key> hit_slop_nodes;
    // Shader nodes whose layer animates.
    std::set<Key> animated_shaders;
    // A list that scrolls with its parent changed direction; its spacer must be synced.
    bool spacer_changed = false;

    bool unrestricted() const { return !rules || rules->unrestricted(); }
};

}  // namespace kiv_core::core
