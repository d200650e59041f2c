// The carousel's track arithmetic: slides to snap offsets and laps, steps between snap offsets, the
// slide a resting scroll settles on, and the offsets the content snaps to.

#include "kiv-base/carousel/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::carousel {
namespace {

using Spans = std::vector<std::optional<Span>>;

// Slides of the given lengths laid out one after another from `origin`, `gap` apart.
Spans laid(std::vector<float> lengths, float gap = 0, float origin = 0) {
    Spans out;
    float at = origin;
    for (float l : lengths) {
        out.push_back(Span{at, l});
        at += l + gap;
    }
    return out;
}

TEST(CarouselTrack, SlidesGiveSnapOffsetsAndALapWhileLoopingIsActive) {
    struct Case {
        const char* name;
        Spans slides;
        std::optional<float> max_scroll;
        std::optional<float> viewport;
        bool looping;
        Track want;
    };
    const Case cases[] = {
        {"no slides", {}, 100, 100, false, {}},
        {"a slide not laid out yet empties the track", {Span{0, 100}, std::nullopt}, 100, 100, false, {}},
        {"full-width slides", laid({100, 100, 100}), 200, 100, false, {{0, 100, 200}, {}, {}, 0, 100}},
        {"the last slides share the end offset", laid({100, 100, 40, 40}), 180, 100, false,
         {{0, 100, 180, 180}, {}, {}, 0, 100}},
        {"unmeasured: offsets are not capped", laid({100, 100, 40, 40}), std::nullopt, std::nullopt, false,
         {{0, 100, 200, 240}, {}, {}, 0, 0}},
        {"slides listed out of order are taken by their start", {Span{200, 100}, Span{0, 100}, Span{100, 100}}, 200,
         100, false, {{0, 100, 200}, {}, {}, 0, 100}},
        {"positions count from the first slide's start", laid({100, 100, 100}, 0, 300), 500, 100, false,
         {{0, 100, 200}, {}, {}, 300, 100}},
        {"looping: one lap is the slides and one gap", laid({100, 100, 100}, 10, 320), 700, 100, true,
         {{0, 110, 220}, 330, 320, 320, 100}},
        {"looping but one lap is shorter than the viewport and the widest slide", laid({60, 60}), 20, 100, true,
         {{0, 20}, {}, {}, 0, 100}},
        {"looping needs a measured viewport", laid({100, 100, 100}), std::nullopt, std::nullopt, true,
         {{0, 100, 200}, {}, {}, 0, 0}},
        {"looping needs two slides", laid({300}), 200, 100, true, {{0}, {}, {}, 0, 100}},
        {"a lap within half a point of the viewport and the widest slide is enough", laid({100, 99.5f}), 0, 100, true,
         {{0, 100}, 199.5f, 199.5f, 0, 100}},
    };
    for (const Case& c : cases) {
        const Track got = make_track(c.slides, c.max_scroll, c.viewport, c.looping);
        EXPECT_EQ(got.positions, c.want.positions) << c.name;
        EXPECT_EQ(got.lap, c.want.lap) << c.name;
        EXPECT_EQ(got.runway, c.want.runway) << c.name;
        EXPECT_EQ(got.origin, c.want.origin) << c.name;
        EXPECT_EQ(got.viewport, c.want.viewport) << c.name;
    }
}

TEST(CarouselTrack, StepsMoveBetweenDistinctOffsetsAndWrapOnlyWhenLooping) {
    const Track shared_end{{0, 100, 180, 180}, {}, {}, 0, 100};
    const Track plain{{0, 100, 200}, {}, {}, 0, 100};
    const Track one_place{{0, 0, 0}, {}, {}, 0, 100};
    const Track none{};
    struct Case {
        const char* name;
        const Track* track;
        size_t count;
        size_t from;
        bool forward;
        bool looping;
        std::optional<size_t> want;
    };
    const Case cases[] = {
        {"forward", &plain, 3, 0, true, false, 1},
        {"back", &plain, 3, 2, false, false, 1},
        {"forward at the end", &plain, 3, 2, true, false, std::nullopt},
        {"back at the start", &plain, 3, 0, false, false, std::nullopt},
        {"looping wraps forward", &plain, 3, 2, true, true, 0},
        {"looping wraps back", &plain, 3, 0, false, true, 2},
        {"the shared end has nothing after it", &shared_end, 4, 2, true, false, std::nullopt},
        {"back from the second holder of the end", &shared_end, 4, 3, false, false, 1},
        {"forward onto the end gives its first holder", &shared_end, 4, 1, true, false, 2},
        {"wrapping back lands on the end's first holder", &shared_end, 4, 0, false, true, 2},
        {"a start beyond the slides counts as the last", &plain, 3, 7, false, false, 1},
        {"every slide in one place: no step, looping or not", &one_place, 3, 0, true, true, std::nullopt},
        {"no slides", &none, 0, 0, true, true, std::nullopt},
        {"an incomplete track counts indices", &none, 3, 1, true, false, 2},
        {"an incomplete track stops at the end", &none, 3, 2, true, false, std::nullopt},
        {"an incomplete looping track wraps", &none, 3, 2, true, true, 0},
        {"an incomplete looping track wraps back", &none, 3, 0, false, true, 2},
        {"one slide does not wrap", &none, 1, 0, true, true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(step_index(*c.track, c.count, c.from, c.forward, c.looping), c.want) << c.name;

    EXPECT_EQ(last_index(shared_end, 4), std::optional<size_t>(2));
    EXPECT_EQ(last_index(plain, 3), std::optional<size_t>(2));
    EXPECT_EQ(last_index(none, 3), std::optional<size_t>(2));
    EXPECT_EQ(last_index(none, 0), std::nullopt);
    EXPECT_EQ(canonical(shared_end, 3), 2u);
    EXPECT_EQ(canonical(shared_end, 1), 1u);
}

TEST(CarouselTrack, AScrollThatComesToRestSettlesOnTheNearestSlide) {
    const Track plain{{0, 100, 200}, {}, {}, 0, 100};
    const Track shared_end{{0, 100, 180, 180}, {}, {}, 0, 100};
    // A lap of 330: the home copy snaps at 330, 440, 550; the copies before and after a lap away.
    const Track looped{{0, 110, 220}, 330, 320, 320, 100};
    struct Case {
        const char* name;
        const Track* track;
        float offset;
        std::optional<Landing> want;
    };
    const Case cases[] = {
        {"on an offset", &plain, 100, Landing{1, 0, std::nullopt}},
        {"within half a point of it", &plain, 100.4f, Landing{1, 0, std::nullopt}},
        {"more than half a point off snaps", &plain, 100.6f, Landing{1, 0, 100}},
        {"between two offsets: the closer", &plain, 160, Landing{2, 0, 200}},
        {"halfway: the lower index", &plain, 150, Landing{1, 0, 100}},
        {"before the first", &plain, -30, Landing{0, 0, 0}},
        {"the shared end settles on its first holder", &shared_end, 180, Landing{2, 0, std::nullopt}},
        {"the home copy", &looped, 445, Landing{1, 0, 440}},
        {"the trailing copy", &looped, 660, Landing{0, 1, std::nullopt}},
        {"the leading runway", &looped, 219, Landing{2, -1, 220}},
        {"between the copies: the earlier candidate on a tie", &looped, 605, Landing{2, 0, 550}},
    };
    for (const Case& c : cases) EXPECT_EQ(landing(*c.track, c.offset), c.want) << c.name;
    EXPECT_EQ(landing(Track{}, 10), std::nullopt);
    EXPECT_EQ(nearest(looped, 0), (std::optional<Nearest>(Nearest{0, -1, 0})));
}

TEST(CarouselTrack, TheContentSnapsToEveryCopyWithNeighboursCollapsed) {
    const std::tuple<const char*, Track, std::vector<float>> cases[] = {
        {"three slides, the last two sharing the end", Track{{0, 100, 100.3f}, {}, {}, 0, 100}, {0, 100}},
        {"a lap gives three copies", Track{{0, 110, 220}, 330, 320, 320, 100},
         {0, 110, 220, 330, 440, 550, 660, 770, 880}},
        {"looping not active yet: the positions alone", Track{{0, 110, 220}, {}, {}, 0, 100}, {0, 110, 220}},
        {"no positions", Track{}, {}},
    };
    for (const auto& [name, track, want] : cases) EXPECT_EQ(snap_list(track), want) << name;
}

TEST(CarouselTrack, TheRemainderIsNeverNegative) {
    const std::tuple<float, float, float> cases[] = {{5, 3, 2}, {-1, 3, 2}, {-3, 3, 0}, {7, 0, 0}, {1000000, 10000000, 1000000}};
    for (const auto& [a, b, want] : cases) EXPECT_EQ(wrap_mod(a, b), want) << a << " mod " << b;
}

}  // namespace
}  // namespace kiv_base::carousel
