#pragma once
// The animations a mounted native view runs by itself, without the animation graph: transitions of
// its style when the style changes, of a text view's colour, moves of its frame when layout changes
// it, appearing and disappearing when it is inserted and removed, and the named looping animations a
// style asks for ("spin", "ping", "pulse", "bounce"). `Live` holds everything running on one view;
// the platform keeps one per animating view, steps it on every display frame and applies what it
// writes. Times are milliseconds of the main thread's media clock. Main thread only.

#include "kiv-core/effects/keywords.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/style/color.h"
#include "kiv-core/style/style.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace kiv_core::text {
class AttributedText;
}

namespace kiv_core::transition {

using style::Color;
using style::ViewStyle;

// Bits of a style's transition property mask.
namespace group {
constexpr uint8_t COLORS = 1;
constexpr uint8_t OPACITY = 2;
constexpr uint8_t TRANSFORM = 4;
constexpr uint8_t SHADOW = 8;
constexpr uint8_t SHAPE = 16;
}  // namespace group

// The shape of a track's progress.
namespace curve {
struct Spring {
    ops::Spring spring;
    bool operator==(const Spring&) const = default;
};
struct Linear {
    bool operator==(const Linear&) const = default;
};
struct Bezier {
    float x1 = 0.25f, y1 = 0.1f, x2 = 0.25f, y2 = 1.0f;
    bool operator==(const Bezier&) const = default;
};
struct FittedSpring {
    float damping_ratio = 0.7f;
    bool operator==(const FittedSpring&) const = default;
};
}  // namespace curve
using TransitionCurve = std::variant<curve::Spring, curve::Linear, curve::Bezier, curve::FittedSpring>;

// Where a track stands at some moment.
struct Progress {
    enum class Kind : uint8_t { Waiting, Running, Finished };
    Kind kind = Kind::Waiting;
    float value = 0;  // shaped progress, while running
};

// When a track runs and how its progress is shaped. The first `at` fixes the start.
struct Timing {
    std::optional<double> start;
    TransitionCurve curve = curve::Linear{};
    float delay = 0;
    float duration = 0;

    // From a layout transition: its curve, delay and duration (a spring lasts its settle time).
    static Timing of(const ops::LayoutTransition& transition);
    // From a style's transition or colour settings.
    static Timing bezier(const std::array<float, 4>& curve, float delay, float duration);

    Progress at(double now);
    // When the track ends, measured from `now` when it has not started.
    double end(double now) const { return start.value_or(now) + double(delay) + double(duration); }
};

// A frame: origin and size in points.
struct Frame {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Frame&) const = default;
    bool empty_all() const { return x == 0 && y == 0 && width == 0 && height == 0; }
};

// y of the unit cubic Bézier through (x1, y1), (x2, y2) at x.
float cubic_bezier(float x1, float y1, float x2, float y2, float x);
// Premultiplied interpolation of two packed colours; t is clamped to 0..1.
Color lerp_color(Color a, Color b, float t);
// Writes the groups of `mask` of the style between `from` and `to` at t into `out`.
void lerp_style(ViewStyle& out, const ViewStyle& from, const ViewStyle& to, uint8_t mask, float t);

struct StyleTrack {
    Timing timing;
    std::shared_ptr<ViewStyle> from;
    std::shared_ptr<ViewStyle> to;
    uint8_t mask = 0;
};

// What a style change asks of the view's `Live`.
struct Restyle {
    enum class Animation : uint8_t { Keep, Stop, Start };
    std::optional<StyleTrack> track;
    Animation animation = Animation::Keep;
};

// The style change of a view from `old_style` to `new_style` (which is the view's stored style and is
// set back to the old look where a transition starts). Absent: nothing to do at all.
std::optional<Restyle> restyle(const ViewStyle& old_style, ViewStyle& new_style, bool reduce_motion);

// What a text change asks of the colour track.
struct ColorChange {
    enum class Kind : uint8_t { Start, Same, Impossible };
    Kind kind = Kind::Impossible;
    Timing timing;
    Color from, to;
    static ColorChange impossible() { return {}; }
};

// The one colour a text draws in, when it draws in one colour throughout.
std::optional<Color> single_color(const text::AttributedText& text);
ColorChange recolor(const text::AttributedText& old_text, const text::AttributedText& new_text,
                    const ViewStyle& style, bool reduce_motion);

// Flags `Live::step` answers.
namespace step {
constexpr uint32_t REMOVE = 0x1;
constexpr uint32_t IDLE = 0x100;
constexpr uint32_t RESIZED = 0x10000;
constexpr uint32_t REDRAW = 0x1000000;
}  // namespace step

// Everything running on one view. Each track is absent while idle.
class Live {
public:
    struct FrameTrack {
        Timing timing;
        Frame from, to;
    };
    struct ColorTrack {
        Timing timing;
        Color from, to, current;
    };
    struct PresenceTrack {
        Timing timing;
        float from = 0, to = 1, current = 0;
        ops::LayoutProperty property = ops::LayoutProperty::Opacity;
    };
    struct AnimationTrack {
        std::optional<double> start;
        std::optional<uint32_t> iterations;
        std::optional<float> frame_rate;
        float period = 0, delay = 0;
        std::array<float, 4> curve{0, 0, 1, 1};
        effects::BuiltInAnimation kind = effects::BuiltInAnimation::Spin;
    };

    // Outputs: a factor of the opacity, a rotation in radians, a scale factor, and a vertical shift
    // as a fraction of the view's height.
    float opacity = 1, rotation = 0, scale = 1, shift = 0;
    // Set while the platform has a frame callback for the view.
    bool ticking = false;
    // Set by `disappear`: the view goes once the presence track ends.
    bool removing = false;

    std::optional<FrameTrack> frame;
    std::optional<StyleTrack> style;
    std::optional<ColorTrack> color;
    std::optional<PresenceTrack> presence;
    std::optional<AnimationTrack> animation;

    bool idle() const { return !frame && !style && !color && !presence && !animation; }

    void restyle(Restyle change, const ViewStyle& new_style);
    void stop_style() { style.reset(); }
    void recolor(const ColorChange& change);
    void move_frame(Frame from, Frame to, const ops::LayoutTransition& transition);
    void appear(const ops::LayoutTransition& transition);
    void disappear(const ops::LayoutTransition& transition);
    void revive();

    // Advances every track to `now`, writing the frame and style into the view's.
    uint32_t step(double now, Frame& view_frame, ViewStyle& view_style);
    // The earliest end of a track plus 1 ms; absent when nothing running ends.
    std::optional<double> deadline(double now) const;
    // The rate the looping animation asks for, when it alone runs.
    std::optional<float> frame_rate() const;
    // The text colour while a colour transition runs.
    std::optional<Color> text_color() const { return color ? std::optional<Color>(color->current) : std::nullopt; }

private:
    void reset_outputs();
};

}  // namespace kiv_core::transition
