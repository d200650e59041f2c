#pragma once
// The arithmetic of a carousel's track, apart from any element: where each slide snaps along the
// carousel's axis, how long one lap of a looping carousel is, which slide a scroll offset is
// nearest to, and which slide a step lands on. Offsets within half a point of each other count as
// the same offset throughout.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiv_base::carousel {

// Offsets closer than this are one offset.
inline constexpr float NEAR = 0.5f;

// A slide's start and length along the carousel's axis, in the scroll content.
struct Span {
    float start = 0;
    float length = 0;
    bool operator==(const Span&) const = default;
};

// The snap offsets of the slides, and the loop's measures while looping is active.
struct Track {
    // One offset per slide, slides taken by ascending start; empty until every slide has bounds.
    std::vector<float> positions;
    // One copy of all slides plus one gap; only while looping is active.
    std::optional<float> lap;
    // The length of each runway spacer; present exactly when `lap` is.
    std::optional<float> runway;
    // Start of the first slide in the scroll content.
    float origin = 0;
    // Viewport length along the axis (0 while not measured).
    float viewport = 0;
    bool operator==(const Track&) const = default;
};

// What the track is made from: the slides' spans in list order (none for a slide not yet laid
// out), the scrollable extent and the viewport length as last measured, and the looping prop.
Track make_track(std::span<const std::optional<Span>> slides, std::optional<float> max_scroll,
                 std::optional<float> viewport, bool looping);

// The first index whose position lies within `NEAR` of position i; i itself when there is none.
size_t canonical(const Track& track, size_t i);

// The snap candidate closest to an offset: the slide's index, the copy it shows in (-1, 0 or 1
// with a lap; 0 without) and the candidate's offset.
struct Nearest {
    size_t index = 0;
    int copy = 0;
    float offset = 0;
    bool operator==(const Nearest&) const = default;
};
// None for a track without positions. Ties keep the earliest candidate (copy by copy, index by
// index).
std::optional<Nearest> nearest(const Track& track, float offset);

// The neighbouring snap index of `from` among `count` slides, or none at an end that does not
// wrap; plain index arithmetic while the track does not cover every slide.
std::optional<size_t> step_index(const Track& track, size_t count, size_t from, bool forward, bool looping);

// The last reachable snap index; none without slides.
std::optional<size_t> last_index(const Track& track, size_t count);

// The offsets the content snaps to: the positions of every copy (three with a lap, one without),
// an offset within `NEAR` of the one before it left out.
std::vector<float> snap_list(const Track& track);

// Where a scroll that came to rest at `offset` settles: the slide it makes current, and the offset
// to scroll on to when it rests more than `NEAR` from its snap candidate.
struct Landing {
    size_t index = 0;
    int copy = 0;
    std::optional<float> scroll_to;
    bool operator==(const Landing&) const = default;
};
// None for a track without positions.
std::optional<Landing> landing(const Track& track, float offset);

// `a` mod `b`, made non-negative; 0 when `b` is 0.
float wrap_mod(float a, float b);

}  // namespace kiv_base::carousel
