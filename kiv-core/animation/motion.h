#pragma once
// Keyframed motion of one animated node, timed the way keyframe animations of style sheets are
// (duration, delay, iteration count, direction, easing, optional frame rate), expanded into a
// composite animation the graph runs.

#include "kiv-core/animation/ops.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::animation::motion {

// One stop of one channel. An absent offset is spread between its neighbours; an absent easing
// (of the segment leaving this stop) is the motion's.
struct Keyframe {
    std::optional<float> offset;
    std::optional<ops::Easing> easing;
    float value = 0;
    bool operator==(const Keyframe&) const = default;
};

enum class MotionDirection : uint8_t { Normal = 0, Reverse = 1, Alternate = 2, AlternateReverse = 3 };

struct MotionTiming {
    std::optional<uint32_t> iterations = 1;  // absent: forever
    std::optional<float> frame_rate;
    ops::Easing easing = ops::ease();
    float duration_ms = 300;
    float delay_ms = 0;
    MotionDirection direction = MotionDirection::Normal;
    bool operator==(const MotionTiming&) const = default;
};

// One resolved stop: offsets clamped, spread and made non-decreasing, in list order.
struct Stop {
    float offset = 0;
    float value = 0;
    std::optional<ops::Easing> easing;
};

// The offsets of a keyframe list, resolved.
std::vector<Stop> resolve(const std::vector<Keyframe>& keyframes);

// The easing that runs the same curve backwards.
ops::Easing reversed(const ops::Easing& easing);

// The composite that plays a keyframe list with `timing` on one animated node.
ops::Composite keyframes(uint32_t node, const std::vector<Keyframe>& keyframes, const MotionTiming& timing);

// The channels a motion animates, in the order of the nodes handed to `MotionSpec::composite`.
enum class MotionChannel : uint8_t {
    Opacity = 0,
    TranslateX = 1,
    TranslateY = 2,
    Rotate = 3,
    RotateX = 4,
    RotateY = 5,
    Scale = 6,
    ScaleX = 7,
    ScaleY = 8,
};
inline constexpr size_t CHANNEL_COUNT = 9;

// The script names of the channels, indexed by channel.
extern const std::array<std::string_view, CHANNEL_COUNT> CHANNEL_NAMES;
// The channel a script names, exactly (case matters).
std::optional<MotionChannel> parse_channel(std::string_view name);
inline std::string_view channel_name(MotionChannel c) { return CHANNEL_NAMES[size_t(c)]; }

// The animated node of each channel, indexed by channel.
using ChannelNodes = std::array<uint32_t, CHANNEL_COUNT>;

// A keyframed motion of the channels of one element: at most one track per channel, in the order
// they were added, each with at least one keyframe.
struct MotionSpec {
    std::vector<std::pair<MotionChannel, std::vector<Keyframe>>> tracks;
    MotionTiming timing;

    // Replaces the channel's keyframes where its track is, or appends a track.
    MotionSpec& track(MotionChannel channel, std::vector<Keyframe> keyframes);
    // A parallel group stopping together, one child per track. Reduced, each channel snaps at once
    // to the value the motion would end on.
    ops::Composite composite(const ChannelNodes& nodes, bool reduced) const;
    bool operator==(const MotionSpec&) const = default;
};

enum class MotionKind : uint8_t { Enter = 0, Exit = 1, Attention = 2, Loop = 3 };

// One named motion of the fixed table; every stop has its offset.
struct PresetDef {
    std::optional<uint32_t> iterations;  // absent: forever
    std::string_view name;
    std::string_view description;
    std::vector<std::pair<MotionChannel, std::vector<std::pair<float, float>>>> tracks;
    ops::Easing easing;
    float duration_ms = 0;
    MotionKind kind = MotionKind::Enter;
    MotionDirection direction = MotionDirection::Normal;

    MotionSpec spec() const;
};

inline constexpr size_t PRESET_COUNT = 38;
// The named motions, in their fixed order ("fadeIn" first, "glow" last).
extern const std::array<PresetDef, PRESET_COUNT> PRESETS;

// One row of the preset table.
struct MotionPreset {
    uint8_t index = 0;

    // The first row named exactly `name`.
    static std::optional<MotionPreset> parse(std::string_view name);
    const PresetDef& def() const { return PRESETS[index]; }
    MotionSpec spec() const { return def().spec(); }
    operator MotionSpec() const { return spec(); }
    bool operator==(const MotionPreset&) const = default;
};

}  // namespace kiv_core::animation::motion
