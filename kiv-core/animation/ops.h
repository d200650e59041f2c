#pragma once
// The plain values that describe motion: easing curves, easings, drivers (how one number moves to
// where it should be) and composite animations (trees of drivers, sequences, parallel groups,
// delays and loops over animated nodes), and the operations the animation graph applies. They are
// immutable descriptions, cloned deeply and compared field by field with IEEE float equality (so
// a value holding NaN is not equal to itself); run-time state lives in the graph.

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::animation::ops {

// The shape of an easing curve in its ease-in form.
namespace curve {
struct Quad {
    bool operator==(const Quad&) const = default;
};
struct Cubic {
    bool operator==(const Cubic&) const = default;
};
struct Poly {
    float n;
    bool operator==(const Poly&) const = default;
};
struct Sin {
    bool operator==(const Sin&) const = default;
};
struct Circle {
    bool operator==(const Circle&) const = default;
};
struct Exp {
    bool operator==(const Exp&) const = default;
};
struct Elastic {
    float bounciness;
    bool operator==(const Elastic&) const = default;
};
struct Back {
    float s;
    bool operator==(const Back&) const = default;
};
struct Bounce {
    bool operator==(const Bounce&) const = default;
};
}  // namespace curve

using Curve = std::variant<curve::Quad, curve::Cubic, curve::Poly, curve::Sin, curve::Circle, curve::Exp,
                           curve::Elastic, curve::Back, curve::Bounce>;

enum class EaseMode : uint8_t { In, Out, InOut };
enum class StepPosition : uint8_t { JumpStart, JumpEnd, JumpNone, JumpBoth };

// How progress in 0..1 maps to output progress.
namespace easing {
struct Linear {
    bool operator==(const Linear&) const = default;
};
struct EaseIn {
    bool operator==(const EaseIn&) const = default;
};
struct EaseOut {
    bool operator==(const EaseOut&) const = default;
};
struct EaseInOut {
    bool operator==(const EaseInOut&) const = default;
};
struct Bezier {
    float x1, y1, x2, y2;
    bool operator==(const Bezier&) const = default;
};
struct Curve {
    ops::Curve curve;
    EaseMode mode = EaseMode::In;
    bool operator==(const Curve&) const = default;
};
struct Steps {
    uint32_t count = 1;
    StepPosition position = StepPosition::JumpEnd;
    bool operator==(const Steps&) const = default;
};
}  // namespace easing

using Easing = std::variant<easing::Linear, easing::EaseIn, easing::EaseOut, easing::EaseInOut,
                            easing::Bezier, easing::Curve, easing::Steps>;

// The "ease" curve scripts name.
inline Easing ease() { return easing::Bezier{0.25f, 0.1f, 0.25f, 1.0f}; }

// How one animated number moves. Times in milliseconds, velocities in units per second.
namespace driver {
struct Timing {
    float to = 0;
    float duration_ms = 0;
    Easing easing;
    float delay_ms = 0;
    std::optional<float> frame_rate;
    bool operator==(const Timing&) const = default;
};
struct Spring {
    float to = 0;
    float stiffness = 0;
    float damping = 0;
    float mass = 1;
    std::optional<float> velocity;
    std::optional<float> frame_rate;
    bool operator==(const Spring&) const = default;
};
struct Decay {
    std::optional<float> velocity;
    float deceleration = 0;
    std::optional<std::pair<float, float>> clamp;
    float bounce = 0;
    std::optional<float> frame_rate;
    bool operator==(const Decay&) const = default;
};
}  // namespace driver

using Driver = std::variant<driver::Timing, driver::Spring, driver::Decay>;

// The frame rate a driver asks for (absent, or whatever number it carries).
std::optional<float> frame_rate_of(const Driver& driver);

// A tree of animation steps over animated nodes (32-bit node ids of the graph).
class Composite;

namespace composite {
struct Animate {
    uint32_t node = 0;
    ops::Driver driver;
    bool operator==(const Animate&) const = default;
};
struct Sequence {
    std::vector<Composite> children;
    bool operator==(const Sequence&) const;
};
struct Parallel {
    std::vector<Composite> children;
    bool stop_together = false;
    bool operator==(const Parallel&) const;
};
struct Delay {
    float ms = 0;
    bool operator==(const Delay&) const = default;
};
// The child is boxed; copying a loop copies its child.
struct Loop {
    Loop(Composite child, std::optional<uint32_t> iterations, bool reset);
    Loop(const Loop& other);
    Loop(Loop&&) noexcept = default;
    Loop& operator=(const Loop& other);
    Loop& operator=(Loop&&) noexcept = default;
    ~Loop();

    std::unique_ptr<Composite> child;
    std::optional<uint32_t> iterations;  // absent: forever
    bool reset = false;
    bool operator==(const Loop&) const;
};
}  // namespace composite

class Composite {
public:
    using Kind = std::variant<composite::Animate, composite::Sequence, composite::Parallel, composite::Delay,
                              composite::Loop>;

    Composite() : m_kind(composite::Sequence{}) {}
    template <typename K, typename = std::enable_if_t<!std::is_same_v<K, Composite> &&
                                                      std::is_constructible_v<Kind, K&&>>>
    Composite(K kind) : m_kind(std::move(kind)) {}

    const Kind& kind() const { return m_kind; }
    template <typename K>
    const K* as() const {
        return std::get_if<K>(&m_kind);
    }

    // Appends every node the composite drives, depth first in child order, skipping ids already
    // in `out`.
    void nodes(std::vector<uint32_t>& out) const;
    // The largest frame rate its leaves ask for; absent when it has no leaf, or when any leaf asks
    // for none or for one that is not a positive finite number.
    std::optional<float> frame_rate() const;

    bool operator==(const Composite& o) const;

private:
    Kind m_kind;
};

// One colour of an interpolation's output, one byte per channel.
struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba8&) const = default;
};

// What an interpolation produces: numbers, or colours.
using Output = std::variant<std::vector<float>, std::vector<Rgba8>>;

// What an interpolation does outside its input range.
enum class Extrapolate : uint8_t { Extend = 0, Clamp = 1, Identity = 2 };

enum class MathOp : uint8_t { Modulo = 0, Add = 1, Subtract = 2, Multiply = 3, Divide = 4 };

// One operand of an arithmetic node: another node, or a constant.
struct Operand {
    enum class Kind : uint8_t { Node, Constant };
    Kind kind = Kind::Constant;
    uint32_t node = 0;
    float constant = 0;

    static Operand of_node(uint32_t id) { return {Kind::Node, id, 0}; }
    static Operand of_constant(float value) { return {Kind::Constant, 0, value}; }
    bool operator==(const Operand&) const = default;
};

// The operations the animation graph applies, each addressed by node id, animation id or
// composite key.
namespace op {
struct CreateValue {
    uint32_t node;
    float value;
    bool operator==(const CreateValue&) const = default;
};
// Value nodes made together: the k-th holds `values[k]` under id `first` + 2·k (the ids one
// executor hands out in a row), so that the many values one shape needs cost one operation.
struct CreateValues {
    uint32_t first;
    std::vector<float> values;
    bool operator==(const CreateValues&) const = default;
};
struct CreateInterpolate {
    Output output;
    std::vector<float> input_range;
    Easing easing;
    uint32_t input;
    uint32_t node;
    Extrapolate left = Extrapolate::Clamp;
    Extrapolate right = Extrapolate::Clamp;
    bool operator==(const CreateInterpolate&) const = default;
};
struct CreateDiffClamp {
    uint32_t node, input;
    float min, max;
    bool snap;
    bool operator==(const CreateDiffClamp&) const = default;
};
struct CreateMath {
    Operand a, b;
    uint32_t node;
    MathOp op;
    bool operator==(const CreateMath&) const = default;
};
// Linear interpolations of one node over one input range, clamped on both sides, made together
// with arithmetic on them: table k answers `outputs[k·n .. k·n + n)` (n the range's length) under
// id `tables[k]`, then each of `math` is made as by `CreateMath`. The many numbers one shape draws
// along a change cost one operation.
struct CreateTables {
    uint32_t input;
    std::vector<float> input_range;
    std::vector<uint32_t> tables;
    std::vector<float> outputs;
    std::vector<CreateMath> math;
    bool operator==(const CreateTables&) const = default;
};
struct UpdateOutput {
    Output output;
    uint32_t node;
    bool operator==(const UpdateOutput&) const = default;
};
struct SetValue {
    uint32_t node;
    float value;
    bool operator==(const SetValue&) const = default;
};
struct StartAnimation {
    Driver driver;
    uint32_t node;
    uint32_t animation;
    bool operator==(const StartAnimation&) const = default;
};
// Value nodes started together on one timing, each towards its own end (the timing's `to` is not
// read): the many values of one move, sent as one operation. Drivers nobody waits for, as those of
// `StartAnimation` under `graph::UNREPORTED`; a node that is gone or derived is passed over.
struct StartTimings {
    driver::Timing timing;
    std::vector<std::pair<uint32_t, float>> targets;  // (node, end)
    bool operator==(const StartTimings&) const = default;
};
struct StartComposite {
    Composite composite;
    uint32_t animation;
    uint32_t key;
    bool operator==(const StartComposite&) const = default;
};
struct ResetComposite {
    uint32_t key;
    bool operator==(const ResetComposite&) const = default;
};
struct ReleaseComposite {
    uint32_t key;
    bool operator==(const ReleaseComposite&) const = default;
};
struct StopNode {
    uint32_t node;
    bool operator==(const StopNode&) const = default;
};
struct StopComposite {
    uint32_t animation;
    bool operator==(const StopComposite&) const = default;
};
struct DropNode {
    uint32_t node;
    bool operator==(const DropNode&) const = default;
};
// Nodes dropped together, as by one `DropNode` each.
struct DropNodes {
    std::vector<uint32_t> nodes;
    bool operator==(const DropNodes&) const = default;
};
struct SetOffset {
    uint32_t node;
    float offset;
    bool operator==(const SetOffset&) const = default;
};
struct FlattenOffset {
    uint32_t node;
    bool operator==(const FlattenOffset&) const = default;
};
struct ExtractOffset {
    uint32_t node;
    bool operator==(const ExtractOffset&) const = default;
};
struct ReadValue {
    uint32_t node;
    uint32_t callback;
    bool operator==(const ReadValue&) const = default;
};
}  // namespace op

using AnimationOp =
    std::variant<op::CreateValue, op::CreateInterpolate, op::CreateDiffClamp, op::CreateMath,
                 op::UpdateOutput, op::SetValue, op::StartAnimation, op::StartComposite, op::ResetComposite,
                 op::ReleaseComposite, op::StopNode, op::StopComposite, op::DropNode, op::SetOffset,
                 op::FlattenOffset, op::ExtractOffset, op::ReadValue, op::StartTimings, op::CreateValues, op::CreateTables, op::DropNodes>;

// What an animated value drives on a view: the low byte of a binding's slot word. Transform
// bindings name the function of the view's transform list in the second byte; uniform and named
// component bindings carry a 16-bit key in the upper half.
namespace prop_kind {
inline constexpr uint8_t OPACITY = 0;
inline constexpr uint8_t BACKGROUND = 1;
inline constexpr uint8_t BORDER = 2;
inline constexpr uint8_t TEXT = 3;
inline constexpr uint8_t TRANSFORM = 4;
inline constexpr uint8_t UNIFORM = 5;
// Drives nothing node views draw.
inline constexpr uint8_t OTHER = 6;
inline constexpr uint8_t COMPONENT = 8;
}  // namespace prop_kind

// One property binding as the engine sends it: the kind, the component index and the key.
struct AnimationProp {
    uint8_t kind = 0;
    uint8_t component = 0;
    uint16_t key = 0;

    static AnimationProp of_slot(uint32_t slot) {
        return {uint8_t(slot & 0xFF), uint8_t((slot >> 8) & 0xFF), uint16_t(slot >> 16)};
    }
    bool operator==(const AnimationProp&) const = default;
};

}  // namespace kiv_core::animation::ops

namespace kiv_core::animation {

// A graph operation as the mount vocabulary carries it (the vocabulary names it without this
// header).
class AnimationOp {
public:
    ops::AnimationOp op;
};

}  // namespace kiv_core::animation
