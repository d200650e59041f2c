#pragma once
// Animated path numbers for the chart marks. A number in a recorded path is a `Var`: a constant,
// or a node of the animation graph that follows a change's progress. `Samples` samples a change
// at 65 progress points (crowded towards its start) and turns any per-sample number into a `Var`:
// a constant when the number does not move, otherwise a piecewise-linear table over the progress
// that the graph evaluates every frame. The painter commands here record a `Var` as a constant or
// as a slot of the drawing.

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/host/painter.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kiv_base::plot::pie {

using kiv_core::element::animated::AnimatedNode;
using kiv_core::element::host::Painter;

class Var {
public:
    // A constant.
    Var(float value = 0.0f) : m_value(value) {}
    // A node, with the value it settles at when its change has run (drawn in its place when a
    // drawing has no slot left for it).
    static Var of(AnimatedNode node, float settled) {
        Var v(settled);
        v.m_node = std::move(node);
        return v;
    }

    bool animated() const { return m_node.has_value(); }
    const std::optional<AnimatedNode>& node() const { return m_node; }
    // The constant, or where the node settles.
    float value() const { return m_value; }

    // self − other.
    Var sub(const Var& other) const;

    friend Var operator+(const Var& a, const Var& b);
    friend Var operator*(const Var& a, const Var& b);

private:
    float m_value = 0.0f;
    std::optional<AnimatedNode> m_node;
};

// The drawing number of a `Var`: a constant as itself; a live node by its slot (each distinct node
// once); a node that no longer exists as 0. A drawing that already reads the most animated values
// it can address records the node's settled value instead (said once in the log): the rest of the
// drawing shows its target unanimated.
kiv_core::canvas::Num num(Painter& painter, const Var& v);
// The same, said once for each `said` flag (a mark's own) rather than once for the process.
kiv_core::canvas::Num num(Painter& painter, const Var& v, bool& said);

// Path commands with animated numbers. `arc_in` follows the canvas arc rule: from a current point
// a line joins the arc's first point; it turns clockwise unless `anticlockwise`.
Painter arc_in(Painter painter, const Var& x, const Var& y, const Var& r, const Var& start, const Var& end,
               bool anticlockwise);
// The same, recorded into `painter` where it stands (a shape of many arcs moves no painter along).
void arc_into(Painter& painter, const Var& x, const Var& y, const Var& r, const Var& start, const Var& end,
              bool anticlockwise);
Painter move_to(Painter painter, const Var& x, const Var& y);
Painter line_to(Painter painter, const Var& x, const Var& y);

// How many progress points a change is sampled at.
inline constexpr size_t SAMPLE_COUNT = 65;

// The progress of sample i: (i/64)², so that samples crowd towards the start of a change.
inline float sample_time(size_t i) {
    const float f = static_cast<float>(i) / 64.0f;
    return f * f;
}

// Whether a number computed at each sample of a change moves: compared with `!=`, so that NaN
// always does. One that does not is a constant of the drawing rather than a table.
inline bool moves(std::span<const float> numbers) {
    for (float n : numbers)
        if (n != numbers.front()) return true;
    return false;
}

// A change sampled at fixed progress points: the progress of each sample and what was computed
// from the pose there. A shape at rest is one sample at progress 1.
template <class T>
struct Samples {
    std::vector<float> times;
    std::vector<T> values;
    bool animated = false;
    AnimatedNode progress;

    // `f` of the pose at each sample; `transition` is the pose the change starts from and its
    // progress, or none at rest. A pose interpolates by `lerp(from, to, t)`.
    template <class S, class F>
    static Samples of(const std::optional<std::pair<S, AnimatedNode>>& transition, const S& shape, F&& f) {
        Samples out;
        if (!transition) {
            out.times.push_back(1.0f);
            out.values.push_back(f(shape));
            return out;
        }
        out.times.reserve(SAMPLE_COUNT);
        out.values.reserve(SAMPLE_COUNT);
        for (size_t i = 0; i < SAMPLE_COUNT; ++i) {
            const float t = sample_time(i);
            out.times.push_back(t);
            out.values.push_back(f(lerp(transition->first, shape, t)));
        }
        out.animated = true;
        out.progress = transition->second;
        return out;
    }

    // The `Var` of one number `g` of every sample: a constant when it is the same in all samples
    // (compared with `!=`, so NaN always moves), otherwise the progress mapped through the table.
    template <class G>
    Var scalar(G&& g) const {
        // A change's samples fit on the stack.
        if (values.size() <= SAMPLE_COUNT) {
            std::array<float, SAMPLE_COUNT> numbers;
            for (size_t i = 0; i < values.size(); ++i) numbers[i] = static_cast<float>(g(values[i]));
            return table(std::span<const float>(numbers.data(), values.size()));
        }
        std::vector<float> numbers;
        numbers.reserve(values.size());
        for (const T& v : values) numbers.push_back(static_cast<float>(g(v)));
        return table(numbers);
    }

    Var table(std::span<const float> numbers) const {
        if (numbers.empty()) return Var(0.0f);
        if (!animated || !moves(numbers)) return Var(numbers.front());
        return Var::of(progress.interpolate(times, numbers), numbers.back());
    }
};

}  // namespace kiv_base::plot::pie
