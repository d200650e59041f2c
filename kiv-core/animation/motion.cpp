#include "kiv-core/animation/motion.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::animation::motion {

using namespace ops;

std::vector<Stop> resolve(const std::vector<Keyframe>& keyframes) {
    const size_t n = keyframes.size();
    std::vector<std::optional<float>> offsets(n);
    for (size_t i = 0; i < n; ++i) {
        const auto& o = keyframes[i].offset;
        if (o && std::isfinite(*o)) offsets[i] = std::clamp(*o, 0.0f, 1.0f);
    }
    if (n >= 2) {
        if (!offsets.front()) offsets.front() = 0.0f;
        if (!offsets.back()) offsets.back() = 1.0f;
    } else if (n == 1 && !offsets[0]) {
        // One keyframe: go to its value over the whole pass.
        offsets[0] = 1.0f;
    }
    // Spread every run of missing offsets evenly between the known ones around it.
    size_t known = 0;
    for (size_t j = 1; j < n; ++j) {
        if (!offsets[j]) continue;
        const float a = *offsets[known], b = *offsets[j];
        for (size_t m = 1; known + m < j; ++m)
            offsets[known + m] = a + (b - a) * static_cast<float>(m) / static_cast<float>(j - known);
        known = j;
    }
    std::vector<Stop> stops;
    stops.reserve(n);
    float highest = 0;
    for (size_t i = 0; i < n; ++i) {
        highest = std::max(highest, *offsets[i]);
        stops.push_back(Stop{highest, keyframes[i].value, keyframes[i].easing});
    }
    return stops;
}

Easing reversed(const Easing& e) {
    struct Flip {
        Easing operator()(const easing::Linear& x) const { return x; }
        Easing operator()(const easing::EaseInOut& x) const { return x; }
        Easing operator()(const easing::EaseIn&) const { return easing::EaseOut{}; }
        Easing operator()(const easing::EaseOut&) const { return easing::EaseIn{}; }
        Easing operator()(const easing::Bezier& b) const {
            return easing::Bezier{1 - b.x2, 1 - b.y2, 1 - b.x1, 1 - b.y1};
        }
        Easing operator()(const easing::Curve& c) const {
            EaseMode mode = c.mode == EaseMode::In    ? EaseMode::Out
                            : c.mode == EaseMode::Out ? EaseMode::In
                                                      : c.mode;
            return easing::Curve{c.curve, mode};
        }
        Easing operator()(const easing::Steps& s) const {
            StepPosition p = s.position == StepPosition::JumpStart ? StepPosition::JumpEnd
                             : s.position == StepPosition::JumpEnd ? StepPosition::JumpStart
                                                                   : s.position;
            return easing::Steps{s.count, p};
        }
    };
    return std::visit(Flip{}, e);
}

namespace {

Composite timed(uint32_t node, float to, float duration, Easing easing, std::optional<float> frame_rate) {
    return composite::Animate{node, ops::driver::Timing{to, duration, std::move(easing), 0, frame_rate}};
}

// One pass over the stops; `stops` are already in the pass's order with their pass offsets, and
// `easings[j]` is the easing of the segment that leaves stop j.
Composite pass(uint32_t node, const std::vector<Stop>& stops, const std::vector<Easing>& easings, float d,
               const MotionTiming& timing) {
    composite::Sequence seq;
    if (stops.empty()) return seq;
    seq.children.push_back(
        timed(node, stops[0].value, stops[0].offset * d, timing.easing, timing.frame_rate));
    for (size_t j = 1; j < stops.size(); ++j)
        seq.children.push_back(timed(node, stops[j].value, (stops[j].offset - stops[j - 1].offset) * d,
                                     easings[j - 1], timing.frame_rate));
    if (stops.back().offset < 1) seq.children.push_back(composite::Delay{(1 - stops.back().offset) * d});
    return seq;
}

Composite forward_pass(uint32_t node, const std::vector<Stop>& stops, float d, const MotionTiming& timing) {
    std::vector<Easing> easings;
    easings.reserve(stops.size());
    for (const Stop& s : stops) easings.push_back(s.easing.value_or(timing.easing));
    return pass(node, stops, easings, d, timing);
}

Composite reversed_pass(uint32_t node, const std::vector<Stop>& stops, float d, const MotionTiming& timing) {
    std::vector<Stop> back;
    std::vector<Easing> easings;
    const size_t n = stops.size();
    back.reserve(n);
    easings.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const size_t i = n - 1 - k;  // forward index of this reversed stop
        back.push_back(Stop{1 - stops[i].offset, stops[i].value, std::nullopt});
        // The segment leaving reversed stop k is forward segment i-1 → i, run backwards.
        easings.push_back(i > 0 ? reversed(stops[i - 1].easing.value_or(timing.easing)) : timing.easing);
    }
    return pass(node, back, easings, d, timing);
}

}  // namespace

Composite keyframes(uint32_t node, const std::vector<Keyframe>& frames, const MotionTiming& timing) {
    const std::vector<Stop> stops = resolve(frames);
    const float d = std::isnan(timing.duration_ms) || timing.duration_ms < 0 ? 0.0f : timing.duration_ms;
    const MotionDirection dir = timing.direction;
    const bool starts_reversed = dir == MotionDirection::Reverse || dir == MotionDirection::AlternateReverse;
    const bool alternates = dir == MotionDirection::Alternate || dir == MotionDirection::AlternateReverse;

    Composite forward = forward_pass(node, stops, d, timing);
    Composite first = starts_reversed ? reversed_pass(node, stops, d, timing) : forward;
    Composite body;
    const std::optional<uint32_t> n = timing.iterations;
    if (n && *n == 0) {
        body = composite::Sequence{};
    } else if (n && *n == 1) {
        body = first;
    } else if (!alternates) {
        body = composite::Loop(first, n, false);
    } else {
        Composite second = starts_reversed ? forward : reversed_pass(node, stops, d, timing);
        composite::Sequence both;
        both.children = {first, second};
        if (!n) {
            body = composite::Loop(Composite(both), std::nullopt, false);
        } else {
            Composite loop = composite::Loop(Composite(both), *n / 2, false);
            if (*n % 2 == 1) {
                composite::Sequence odd;
                odd.children = {std::move(loop), first};
                body = std::move(odd);
            } else {
                body = std::move(loop);
            }
        }
    }

    if (!(timing.delay_ms > 0)) return body;
    composite::Sequence delayed;
    // Show the starting value during the delay, when a stop sits exactly where the first pass starts.
    if (!stops.empty()) {
        const Stop& start = starts_reversed ? stops.back() : stops.front();
        if (start.offset == (starts_reversed ? 1.0f : 0.0f))
            delayed.children.push_back(timed(node, start.value, 0, easing::Linear{}, timing.frame_rate));
    }
    delayed.children.push_back(composite::Delay{timing.delay_ms});
    delayed.children.push_back(std::move(body));
    return delayed;
}

}  // namespace kiv_core::animation::motion
