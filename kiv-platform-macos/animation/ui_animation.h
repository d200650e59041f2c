#pragma once
// The platform side of writing running animations out: after every frame or applied batch the values
// the animator's graph holds for each animated node are turned into the view's record of animated
// values (`view::AnimatedOverrides`), compared with the record written last time, and only the work
// the difference needs is done (place again, restyle, redraw). Properties of hosted native components
// are collected and sent only when they changed. Main thread only.

#include "kiv-core/animation/animator.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kiv_platform_macos::mount {
class Mounter;
}

namespace kiv_platform_macos::animation {

// What a binding animates.
namespace kind = kiv_core::animation::ops::prop_kind;

// One animated property of a node: its kind, the transform function it drives (kind 4), its slot
// (uniforms and component properties) and the graph value that drives it.
using Binding = kiv_core::animation::animator::Binding;

// A graph value: a number or a packed colour.
using Sample = kiv_core::animation::graph::Sample;

// A value sent to a hosted native component: a colour or a number.
struct AnimatedPropValue {
    bool is_color = false;
    uint32_t color = 0;
    double number = 0;
    bool operator==(const AnimatedPropValue&) const = default;
};

struct ComponentWrite {
    uint32_t node = 0;
    std::string property;
    AnimatedPropValue value;
    bool operator==(const ComponentWrite&) const = default;
};

enum class Change : uint8_t { None, Placement, Style };

// What going from one record to the other asks of the view, and whether its text must be drawn again.
std::pair<Change, bool> between(const view::AnimatedOverrides& old_values, const view::AnimatedOverrides& new_values);

using Bindings = kiv_core::animation::animator::Bindings;
// The graph value a binding reads.
using Evaluate = std::function<Sample(const Binding& binding)>;

class UiAnimation {
public:
    // Writes the nodes listed (those whose values may have changed) that have a view, and again
    // every bound node that had no view at an earlier write; a listed node without bindings goes
    // back to its style's values. Uniform values collected for a node (shader uniforms and canvas
    // arguments) go to `uniforms`, by slot in binding order, when it is set.
    void write(mount::Mounter& mounter, const Bindings& bindings, const std::vector<uint32_t>& nodes,
               const Evaluate& evaluate,
               const std::function<void(view::KivView&, const std::vector<std::pair<uint16_t, Sample>>&)>& uniforms = {});
    // The component properties (by slot, per node) of the nodes listed, and of those whose component
    // was not live at an earlier call, that changed since last sent, for nodes whose hosted component
    // is live.
    std::vector<ComponentWrite> write_components(
        const Bindings& bindings, const std::unordered_map<uint32_t, std::vector<std::shared_ptr<const std::string>>>& names,
        const std::vector<uint32_t>& nodes, const Evaluate& evaluate, const std::function<bool(uint32_t node)>& live);
    // Forgets what was sent for a node that went.
    void forget(uint32_t node);
    // Forgets what was sent for the component properties a node's new bindings no longer bind, so a
    // later binding of one sends its first value even when it equals the old one.
    void rebound(uint32_t node, const std::vector<Binding>& bindings);

private:
    std::map<std::pair<uint32_t, uint16_t>, AnimatedPropValue> m_sent;
    // Bound nodes that had no view, and components that were not live, when last written.
    std::unordered_set<uint32_t> m_viewless;
    std::unordered_set<uint32_t> m_unsent;
};

}  // namespace kiv_platform_macos::animation
