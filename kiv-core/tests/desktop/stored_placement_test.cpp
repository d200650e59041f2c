#include "kiv-core/desktop/window_state.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv_core::desktop::window_state {
namespace {

WindowPlacement placed(float x, float y, float w, float h, WindowMode mode = WindowMode::Normal) {
    WindowPlacement p;
    p.bounds.origin = {geometry::Points(x), geometry::Points(y)};
    p.bounds.size = {geometry::Points(w), geometry::Points(h)};
    p.mode = mode;
    return p;
}

TEST(StoredPlacement, IsCompactJsonInShortestFloatForm) {
    EXPECT_EQ(stored_placement(placed(100, 80, 800, 600)),
              R"({"mode":"normal","bounds":{"origin":{"x":100.0,"y":80.0},"size":{"width":800.0,"height":600.0}}})");
    EXPECT_EQ(stored_placement(placed(0.1f, 120.5f, 1, 1, WindowMode::FullScreen)),
              R"({"mode":"fullScreen","bounds":{"origin":{"x":0.1,"y":120.5},"size":{"width":1.0,"height":1.0}}})");
    // A coordinate that is not finite is written as null, and such text does not read back.
    const std::string lost = stored_placement(placed(std::numeric_limits<float>::infinity(), 0, 10, 10));
    EXPECT_EQ(lost, R"({"mode":"normal","bounds":{"origin":{"x":null,"y":0.0},"size":{"width":10.0,"height":10.0}}})");
    EXPECT_FALSE(read_stored_placement(lost).has_value());
}

TEST(StoredPlacement, ReadsBackWhatWasWritten) {
    for (const WindowPlacement& p : {placed(100, 80, 800, 600), placed(-1440.25f, 25, 0.1f, 3e9f, WindowMode::Maximized)})
        EXPECT_EQ(read_stored_placement(stored_placement(p)), p);
}

TEST(StoredPlacement, ReadsTheFormsItAcceptsAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<WindowPlacement> expected;
    };
    const auto p = placed(1, 2, 3, 4);
    const auto max = placed(1, 2, 3, 4, WindowMode::Maximized);
    const Case cases[] = {
        {R"({"bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}}})", p},
        {R"(  {"mode":"maximized","bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}},"other":[1]} )", max},
        {R"(["maximized",[[1,2],[3,4]]])", max},
        {R"({"bounds":{"size":{"height":4,"width":3},"origin":{"y":2,"x":1}},"mode":"normal"})", p},
        {"\t\r\n" R"({"bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}}})" "\n", p},
        {R"({"mode":"normal"})", std::nullopt},
        {R"({"mode":"sideways","bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}}})", std::nullopt},
        {R"({"bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}},"bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}}})",
         std::nullopt},
        {R"({"bounds":{"origin":{"x":1,"x":2,"y":2},"size":{"width":3,"height":4}}})", std::nullopt},
        {R"({"bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}}} // kept)", std::nullopt},
        {R"({"bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}}} {})", std::nullopt},
        {R"({"bounds":{"origin":{"x":"1","y":2},"size":{"width":3,"height":4}}})", std::nullopt},
        {R"({"bounds":{"origin":{"x":1,"y":2}}})", std::nullopt},
        {R"(["normal"])", std::nullopt},
        {"", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_stored_placement(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kiv_core::desktop::window_state
