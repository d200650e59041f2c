#pragma once
// The platform side of writing running animations out: after every frame or applied batch the values
// the animator's graph holds for each animated node are turned into the view's record of animated
// values (`view::AnimatedOverrides`), compared with the record written last time, and only the work
// the difference needs is done (place again, restyle, redraw). Properties of hosted native components
// are collected and sent only when they changed. Main thread only.

#include "kiv-platform-macos/view/kiv_view.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_platform_macos::mount {
class Mounter;
}

namespace kiv_platform_macos::animation {

// What a binding animates.
namespace kind {
constexpr uint8_t OPACITY = 0;
constexpr uint8_t BACKGROUND = 1;
constexpr uint8_t BORDER = 2;
constexpr uint8_t TEXT = 3;
constexpr uint8_t TRANSFORM = 4;
constexpr uint8_t UNIFORM = 5;
constexpr uint8_t COMPONENT = 8;
}  // namespace kind

// One animated property of a node: its kind, the transform function it drives (kind 4), its slot
// (uniforms and component properties) and the graph value that drives it.
struct Binding {
    uint8_t kind = 0;
    uint8_t component = 0;
    uint16_t slot = 0;
    uint32_t value = 0;
};

// A graph value: a number or a packed colour.
struct Sample {
    bool is_color = false;
    float number = 0;
    uint32_t color = 0;
    static Sample of(float n) { return {false, n, 0}; }
    static Sample of_color(uint32_t c) { return {true, 0, c}; }
};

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

using Bindings = std::unordered_map<uint32_t, std::vector<Binding>>;
using Evaluate = std::function<Sample(uint32_t value)>;

class UiAnimation {
public:
    // Writes every animated node that has a view; shader uniforms collected for a node go to
    // `uniforms` (slot and raw value, in binding order) when it is set.
    void write(mount::Mounter& mounter, const Bindings& bindings, const Evaluate& evaluate,
               const std::function<void(view::KivView&, const std::vector<std::pair<uint16_t, float>>&)>& uniforms = {});
    // The component properties (by slot, per node) that changed since last sent, for nodes whose hosted
    // component is live.
    std::vector<ComponentWrite> write_components(
        const Bindings& bindings, const std::unordered_map<uint32_t, std::vector<std::shared_ptr<const std::string>>>& names,
        const Evaluate& evaluate, const std::function<bool(uint32_t node)>& live);
    // Forgets what was sent for a node that went.
    void forget(uint32_t node);

private:
    std::map<std::pair<uint32_t, uint16_t>, AnimatedPropValue> m_sent;
};

}  // namespace kiv_platform_macos::animation
