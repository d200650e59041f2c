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

// --- channels, specs and presets ---

const std::array<std::string_view, CHANNEL_COUNT> CHANNEL_NAMES = {
    "opacity", "translateX", "translateY", "rotate", "rotateX", "rotateY", "scale", "scaleX", "scaleY",
};

std::optional<MotionChannel> parse_channel(std::string_view name) {
    for (size_t i = 0; i < CHANNEL_COUNT; ++i)
        if (CHANNEL_NAMES[i] == name) return MotionChannel(i);
    return std::nullopt;
}

MotionSpec& MotionSpec::track(MotionChannel channel, std::vector<Keyframe> frames) {
    for (auto& [c, list] : tracks)
        if (c == channel) {
            list = std::move(frames);
            return *this;
        }
    tracks.emplace_back(channel, std::move(frames));
    return *this;
}

namespace {

// Where a motion leaves its channels: on the last keyframe's value in list order, or the first's.
bool ends_on_last(const MotionTiming& timing) {
    const MotionDirection dir = timing.direction;
    const bool reversed = dir == MotionDirection::Reverse || dir == MotionDirection::AlternateReverse;
    if (timing.iterations && *timing.iterations == 0) return reversed;
    if (!timing.iterations) return !reversed;
    const bool odd = *timing.iterations % 2 == 1;
    switch (dir) {
    case MotionDirection::Normal: return true;
    case MotionDirection::Reverse: return false;
    case MotionDirection::Alternate: return odd;
    case MotionDirection::AlternateReverse: return !odd;
    }
    return true;
}

}  // namespace

Composite MotionSpec::composite(const ChannelNodes& nodes, bool reduced) const {
    composite::Parallel group;
    group.stop_together = true;
    group.children.reserve(tracks.size());
    const bool last = ends_on_last(timing);
    for (const auto& [channel, frames] : tracks) {
        const uint32_t node = nodes[size_t(channel)];
        if (!reduced) {
            group.children.push_back(keyframes(node, frames, timing));
            continue;
        }
        if (frames.empty()) continue;
        const float to = last ? frames.back().value : frames.front().value;
        group.children.push_back(timed(node, to, 0, easing::Linear{}, timing.frame_rate));
    }
    return group;
}

MotionSpec PresetDef::spec() const {
    MotionSpec out;
    out.timing = MotionTiming{iterations, std::nullopt, easing, duration_ms, 0, direction};
    for (const auto& [channel, stops] : tracks) {
        std::vector<Keyframe> frames;
        frames.reserve(stops.size());
        for (const auto& [offset, value] : stops) frames.push_back(Keyframe{offset, std::nullopt, value});
        out.track(channel, std::move(frames));
    }
    return out;
}

std::optional<MotionPreset> MotionPreset::parse(std::string_view name) {
    for (size_t i = 0; i < PRESET_COUNT; ++i)
        if (PRESETS[i].name == name) return MotionPreset{uint8_t(i)};
    return std::nullopt;
}

// Descriptions keep the leading blank they are listed with.
const std::array<PresetDef, PRESET_COUNT> PRESETS = {
    PresetDef{1, "fadeIn", " Fades in.",
              {{MotionChannel::Opacity, {{0, 0}, {1, 1}}}},
              easing::EaseOut{}, 300, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "fadeInUp", " Fades in, rising into place.",
              {{MotionChannel::Opacity, {{0, 0}, {1, 1}}},
               {MotionChannel::TranslateY, {{0, 24}, {1, 0}}}},
              easing::Bezier{0.16f, 1, 0.3f, 1}, 450, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "fadeInDown", " Fades in, dropping into place.",
              {{MotionChannel::Opacity, {{0, 0}, {1, 1}}},
               {MotionChannel::TranslateY, {{0, -24}, {1, 0}}}},
              easing::Bezier{0.16f, 1, 0.3f, 1}, 450, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "fadeInLeft", " Fades in, coming from the left.",
              {{MotionChannel::Opacity, {{0, 0}, {1, 1}}},
               {MotionChannel::TranslateX, {{0, -24}, {1, 0}}}},
              easing::Bezier{0.16f, 1, 0.3f, 1}, 450, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "fadeInRight", " Fades in, coming from the right.",
              {{MotionChannel::Opacity, {{0, 0}, {1, 1}}},
               {MotionChannel::TranslateX, {{0, 24}, {1, 0}}}},
              easing::Bezier{0.16f, 1, 0.3f, 1}, 450, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "zoomIn", " Fades in, growing from 90 %.",
              {{MotionChannel::Opacity, {{0, 0}, {1, 1}}},
               {MotionChannel::Scale, {{0, 0.9f}, {1, 1}}}},
              easing::Bezier{0.16f, 1, 0.3f, 1}, 350, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "popIn", " Pops in: grows from half its size past its own and settles.",
              {{MotionChannel::Opacity, {{0, 0}, {0.4f, 1}, {1, 1}}},
               {MotionChannel::Scale, {{0, 0.5f}, {1, 1}}}},
              easing::Bezier{0.34f, 1.56f, 0.64f, 1}, 450, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "bounceIn", " Bounces in, overshooting twice.",
              {{MotionChannel::Opacity, {{0, 0}, {0.6f, 1}, {1, 1}}},
               {MotionChannel::Scale, {{0, 0.3f}, {0.2f, 1.1f}, {0.4f, 0.9f}, {0.6f, 1.03f}, {0.8f, 0.97f}, {1, 1}}}},
              easing::Bezier{0.215f, 0.61f, 0.355f, 1}, 650, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "slideInUp", " Slides up from below, unfaded (sheets, toasts).",
              {{MotionChannel::TranslateY, {{0, 64}, {1, 0}}}},
              easing::Bezier{0.16f, 1, 0.3f, 1}, 400, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "slideInDown", " Slides down from above, unfaded.",
              {{MotionChannel::TranslateY, {{0, -64}, {1, 0}}}},
              easing::Bezier{0.16f, 1, 0.3f, 1}, 400, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "flipInX", " Flips in about its horizontal axis.",
              {{MotionChannel::Opacity, {{0, 0}, {0.6f, 1}, {1, 1}}},
               {MotionChannel::RotateX, {{0, 90}, {0.4f, -20}, {0.6f, 10}, {0.8f, -5}, {1, 0}}}},
              easing::EaseOut{}, 600, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "flipInY", " Flips in about its vertical axis.",
              {{MotionChannel::Opacity, {{0, 0}, {0.6f, 1}, {1, 1}}},
               {MotionChannel::RotateY, {{0, 90}, {0.4f, -20}, {0.6f, 10}, {0.8f, -5}, {1, 0}}}},
              easing::EaseOut{}, 600, MotionKind::Enter, MotionDirection::Normal},
    PresetDef{1, "fadeOut", " Fades out.",
              {{MotionChannel::Opacity, {{0, 1}, {1, 0}}}},
              easing::EaseIn{}, 250, MotionKind::Exit, MotionDirection::Normal},
    PresetDef{1, "fadeOutUp", " Fades out, rising away.",
              {{MotionChannel::Opacity, {{0, 1}, {1, 0}}},
               {MotionChannel::TranslateY, {{0, 0}, {1, -24}}}},
              easing::Bezier{0.5f, 0, 0.75f, 0}, 300, MotionKind::Exit, MotionDirection::Normal},
    PresetDef{1, "fadeOutDown", " Fades out, dropping away.",
              {{MotionChannel::Opacity, {{0, 1}, {1, 0}}},
               {MotionChannel::TranslateY, {{0, 0}, {1, 24}}}},
              easing::Bezier{0.5f, 0, 0.75f, 0}, 300, MotionKind::Exit, MotionDirection::Normal},
    PresetDef{1, "fadeOutLeft", " Fades out to the left.",
              {{MotionChannel::Opacity, {{0, 1}, {1, 0}}},
               {MotionChannel::TranslateX, {{0, 0}, {1, -24}}}},
              easing::Bezier{0.5f, 0, 0.75f, 0}, 300, MotionKind::Exit, MotionDirection::Normal},
    PresetDef{1, "fadeOutRight", " Fades out to the right.",
              {{MotionChannel::Opacity, {{0, 1}, {1, 0}}},
               {MotionChannel::TranslateX, {{0, 0}, {1, 24}}}},
              easing::Bezier{0.5f, 0, 0.75f, 0}, 300, MotionKind::Exit, MotionDirection::Normal},
    PresetDef{1, "zoomOut", " Fades out, shrinking to 90 %.",
              {{MotionChannel::Opacity, {{0, 1}, {1, 0}}},
               {MotionChannel::Scale, {{0, 1}, {1, 0.9f}}}},
              easing::Bezier{0.5f, 0, 0.75f, 0}, 250, MotionKind::Exit, MotionDirection::Normal},
    PresetDef{1, "popOut", " Pops out: swells a little, then shrinks away.",
              {{MotionChannel::Opacity, {{0, 1}, {0.3f, 1}, {1, 0}}},
               {MotionChannel::Scale, {{0, 1}, {0.3f, 1.08f}, {1, 0.5f}}}},
              easing::EaseIn{}, 300, MotionKind::Exit, MotionDirection::Normal},
    PresetDef{1, "slideOutDown", " Slides down out of view, unfaded.",
              {{MotionChannel::TranslateY, {{0, 0}, {1, 64}}}},
              easing::Bezier{0.5f, 0, 0.75f, 0}, 300, MotionKind::Exit, MotionDirection::Normal},
    PresetDef{1, "slideOutUp", " Slides up out of view, unfaded.",
              {{MotionChannel::TranslateY, {{0, 0}, {1, -64}}}},
              easing::Bezier{0.5f, 0, 0.75f, 0}, 300, MotionKind::Exit, MotionDirection::Normal},
    PresetDef{1, "shake", " Shakes sideways: a wrong password, an invalid field.",
              {{MotionChannel::TranslateX, {{0, 0}, {0.1f, -8}, {0.3f, 8}, {0.5f, -8}, {0.7f, 8}, {0.9f, -4}, {1, 0}}}},
              easing::EaseInOut{}, 500, MotionKind::Attention, MotionDirection::Normal},
    PresetDef{1, "headShake", " Shakes its head: a gentler no.",
              {{MotionChannel::TranslateX, {{0, 0}, {0.065f, -6}, {0.185f, 5}, {0.315f, -3}, {0.435f, 2}, {0.5f, 0}, {1, 0}}},
               {MotionChannel::RotateY, {{0, 0}, {0.065f, -9}, {0.185f, 7}, {0.315f, -5}, {0.435f, 3}, {0.5f, 0}, {1, 0}}}},
              easing::EaseInOut{}, 800, MotionKind::Attention, MotionDirection::Normal},
    PresetDef{1, "wiggle", " Wiggles about its center: something to notice.",
              {{MotionChannel::Rotate, {{0, 0}, {0.15f, -6}, {0.3f, 6}, {0.45f, -4}, {0.6f, 4}, {0.75f, -2}, {1, 0}}}},
              easing::EaseInOut{}, 600, MotionKind::Attention, MotionDirection::Normal},
    PresetDef{1, "swing", " Swings side to side like a hanging sign (hang it from its top edge with a top transform origin).",
              {{MotionChannel::Rotate, {{0, 0}, {0.2f, 15}, {0.4f, -10}, {0.6f, 5}, {0.8f, -5}, {1, 0}}}},
              easing::EaseInOut{}, 900, MotionKind::Attention, MotionDirection::Normal},
    PresetDef{1, "pulse", " Grows a little and back: a soft emphasis.",
              {{MotionChannel::Scale, {{0, 1}, {0.5f, 1.06f}, {1, 1}}}},
              easing::EaseInOut{}, 500, MotionKind::Attention, MotionDirection::Normal},
    PresetDef{1, "heartbeat", " Beats twice, like a heart: a like, a favorite.",
              {{MotionChannel::Scale, {{0, 1}, {0.14f, 1.25f}, {0.28f, 1}, {0.42f, 1.25f}, {0.7f, 1}, {1, 1}}}},
              easing::EaseInOut{}, 900, MotionKind::Attention, MotionDirection::Normal},
    PresetDef{1, "rubberBand", " Squashes and stretches like rubber.",
              {{MotionChannel::ScaleX, {{0, 1}, {0.3f, 1.25f}, {0.4f, 0.75f}, {0.5f, 1.15f}, {0.65f, 0.95f}, {0.75f, 1.05f}, {1, 1}}},
               {MotionChannel::ScaleY, {{0, 1}, {0.3f, 0.75f}, {0.4f, 1.25f}, {0.5f, 0.85f}, {0.65f, 1.05f}, {0.75f, 0.95f}, {1, 1}}}},
              easing::EaseInOut{}, 800, MotionKind::Attention, MotionDirection::Normal},
    PresetDef{1, "jello", " Wobbles like jelly.",
              {{MotionChannel::ScaleX, {{0, 1}, {0.2f, 1.12f}, {0.4f, 0.92f}, {0.6f, 1.05f}, {0.8f, 0.98f}, {1, 1}}},
               {MotionChannel::ScaleY, {{0, 1}, {0.2f, 0.88f}, {0.4f, 1.08f}, {0.6f, 0.95f}, {0.8f, 1.02f}, {1, 1}}}},
              easing::EaseInOut{}, 800, MotionKind::Attention, MotionDirection::Normal},
    PresetDef{1, "tada", " Shrinks, then grows with a wiggle: a reward.",
              {{MotionChannel::Scale, {{0, 1}, {0.1f, 0.9f}, {0.2f, 0.9f}, {0.3f, 1.1f}, {0.9f, 1.1f}, {1, 1}}},
               {MotionChannel::Rotate, {{0, 0}, {0.1f, -3}, {0.2f, -3}, {0.3f, 3}, {0.4f, -3}, {0.5f, 3}, {0.6f, -3}, {0.7f, 3}, {0.8f, -3}, {0.9f, 3}, {1, 0}}}},
              easing::EaseInOut{}, 900, MotionKind::Attention, MotionDirection::Normal},
    PresetDef{1, "jump", " Jumps and lands with a squash.",
              {{MotionChannel::TranslateY, {{0, 0}, {0.4f, -18}, {0.55f, -18}, {0.8f, 0}, {1, 0}}},
               {MotionChannel::ScaleY, {{0, 1}, {0.15f, 0.9f}, {0.4f, 1.05f}, {0.8f, 0.92f}, {1, 1}}}},
              easing::EaseInOut{}, 700, MotionKind::Attention, MotionDirection::Normal},
    PresetDef{1, "flash", " Blinks out and in twice.",
              {{MotionChannel::Opacity, {{0, 1}, {0.25f, 0}, {0.5f, 1}, {0.75f, 0}, {1, 1}}}},
              easing::Linear{}, 800, MotionKind::Attention, MotionDirection::Normal},
    PresetDef{std::nullopt, "spin", " Turns once, forever (CSS `animate-spin`'s turn on a motion).",
              {{MotionChannel::Rotate, {{0, 0}, {1, 360}}}},
              easing::Linear{}, 1000, MotionKind::Loop, MotionDirection::Normal},
    PresetDef{std::nullopt, "float", " Floats up and down, forever.",
              {{MotionChannel::TranslateY, {{0, 0}, {1, -8}}}},
              easing::Bezier{0.37f, 0, 0.63f, 1}, 1500, MotionKind::Loop, MotionDirection::Alternate},
    PresetDef{std::nullopt, "breathe", " Breathes: grows and fades a little, forever.",
              {{MotionChannel::Scale, {{0, 1}, {1, 1.05f}}},
               {MotionChannel::Opacity, {{0, 1}, {1, 0.8f}}}},
              easing::Bezier{0.37f, 0, 0.63f, 1}, 1800, MotionKind::Loop, MotionDirection::Alternate},
    PresetDef{std::nullopt, "sway", " Sways about its center, forever.",
              {{MotionChannel::Rotate, {{0, -4}, {1, 4}}}},
              easing::Bezier{0.37f, 0, 0.63f, 1}, 1600, MotionKind::Loop, MotionDirection::Alternate},
    PresetDef{std::nullopt, "bob", " Bobs like a bouncing ball, forever (ClassEngine's `animate-bounce`).",
              {{MotionChannel::TranslateY, {{0, 0}, {0.5f, -12}, {1, 0}}}},
              easing::Linear{}, 1000, MotionKind::Loop, MotionDirection::Normal},
    PresetDef{std::nullopt, "glow", " Glows in and out, forever (ClassEngine's `animate-pulse` on a motion).",
              {{MotionChannel::Opacity, {{0, 1}, {0.5f, 0.5f}, {1, 1}}}},
              easing::Bezier{0.4f, 0, 0.6f, 1}, 2000, MotionKind::Loop, MotionDirection::Normal},
};

}  // namespace kiv_core::animation::motion
