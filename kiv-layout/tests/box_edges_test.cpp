// How a box's paddings and borders resolve (points as they are, a percentage of the containing
// block's width, never below zero), seen through a leaf's answers on each of its paths and through
// the edges a container stores; and which requests keep the parent size for the cache.
#include "kiv-layout/compute/compute.h"
#include "kiv-layout/tree/node_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kiv_layout {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// What a side resolves to: a percentage of the width when it is known (else zero), and never
// below zero (a negative amount, a negative zero and NaN all give zero).
float resolved(const Length& l, std::optional<float> width) {
    float v = l.kind == LengthKind::Percent ? (width ? l.value * *width : 0.0f) : l.value;
    return v > 0 ? v : 0.0f;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct EdgeCase {
    const char* name;
    Rect<Length> padding, border;
};

const EdgeCase EDGE_CASES[] = {
    {"points", {Length::points(1), Length::points(2), Length::points(3), Length::points(4)},
     {Length::points(5), Length::points(6), Length::points(7), Length::points(8)}},
    {"zeros and negative zeros",
     {Length::points(0), Length::points(-0.0f), Length::points(0), Length::points(-0.0f)},
     {Length::points(-0.0f), Length::points(0), Length::points(-0.0f), Length::points(0)}},
    {"negative amounts", {Length::points(-3), Length::points(2), Length::points(-1), Length::points(4)},
     {Length::points(1), Length::points(-6), Length::points(2), Length::points(-8)}},
    {"NaN", {Length::points(NaN), Length::points(2), Length::points(3), Length::points(NaN)},
     {Length::points(1), Length::points(NaN), Length::points(NaN), Length::points(8)}},
    {"percentages beside points",
     {Length::percent(0.1f), Length::points(2), Length::percent(-0.1f), Length::points(4)},
     {Length::points(1), Length::percent(0.05f), Length::points(2), Length::points(3)}},
};

TEST(BoxEdges, ALeafAnswersWithItsEdgesResolvedOnEveryPath) {
    const Size<float> content{30, 10};
    auto measure = [&](Size<std::optional<float>>, Size<AvailableSpace>) { return content; };
    struct Question {
        const char* name;
        RunMode mode;
        std::optional<float> width, height;
    };
    const Question questions[] = {
        {"laid out at both sizes", RunMode::PerformLayout, 200.0f, 50.0f},
        {"sized at both sizes", RunMode::ComputeSize, 200.0f, 50.0f},
        {"laid out at tiny sizes", RunMode::PerformLayout, 1.0f, 1.0f},
        {"sized at its width", RunMode::ComputeSize, 200.0f, std::nullopt},
        {"sized by its content", RunMode::ComputeSize, std::nullopt, std::nullopt},
    };
    const std::optional<float> parents[] = {400.0f, std::nullopt};
    for (const EdgeCase& c : EDGE_CASES) {
        for (const Question& q : questions) {
            for (std::optional<float> parent : parents) {
                Style style;
                style.padding = c.padding;
                style.border = c.border;
                LayoutInput in;
                in.run_mode = q.mode;
                in.known_dimensions = {q.width, q.height};
                in.parent_size = {parent, std::nullopt};
                in.available_space = {AvailableSpace::definite(500), AvailableSpace::definite(500)};
                const LayoutOutput out = compute_leaf_layout(style, in, measure);

                const float pw = resolved(c.padding.left, parent) + resolved(c.padding.right, parent) +
                                 resolved(c.border.left, parent) + resolved(c.border.right, parent);
                const float ph = resolved(c.padding.top, parent) + resolved(c.padding.bottom, parent) +
                                 resolved(c.border.top, parent) + resolved(c.border.bottom, parent);
                const float w = std::max(q.width ? *q.width : content.width + pw, pw);
                const float h = std::max(q.height ? *q.height : content.height + ph, ph);
                const std::string where = std::string(c.name) + ", " + q.name + (parent ? ", in 400" : "");
                EXPECT_TRUE(same_bits(out.size.width, w)) << where << ": " << out.size.width << " vs " << w;
                EXPECT_TRUE(same_bits(out.size.height, h)) << where << ": " << out.size.height << " vs " << h;
                // At both sizes the content is not measured: a size request learns nothing of it and a
                // layout gives it what is left inside the edges. Otherwise it is what it measured.
                const bool both = q.width && q.height;
                const bool nothing = both && q.mode == RunMode::ComputeSize;
                const float cw = nothing ? 0.0f : (both ? *q.width - pw : content.width);
                const float ch = nothing ? 0.0f : (both ? *q.height - ph : content.height);
                EXPECT_TRUE(same_bits(out.content_size.width, cw + pw)) << where;
                EXPECT_TRUE(same_bits(out.content_size.height, ch + ph)) << where;
            }
        }
    }
}

TEST(BoxEdges, AContainerStoresEachSideOfItsChildrenResolved) {
    for (const EdgeCase& c : EDGE_CASES) {
        NodeTree tree;
        Style leaf;
        leaf.padding = c.padding;
        leaf.border = c.border;
        const NodeId measured = tree.add(leaf, {}, [](Size<std::optional<float>>, Size<AvailableSpace>) {
            return Size<float>{30, 10};
        });
        Style box = leaf;
        box.size = {Length::points(100), Length::points(40)};
        const NodeId sized = tree.add(box, {tree.add(Style{})});
        Style root;
        root.flex_direction = FlexDirection::Column;
        root.align_items = ItemAlignment::FlexStart;
        root.size = {Length::points(400), Length::points(300)};
        const NodeId r = tree.add(root, {measured, sized});
        ASSERT_TRUE(tree.compute_layout(r, {AvailableSpace::definite(400), AvailableSpace::definite(300)}));
        for (NodeId n : {measured, sized}) {
            const Layout& l = tree.layout(n);
            const std::optional<float> width = 400.0f;
            const std::string where = std::string(c.name) + (n == sized ? ", container" : ", leaf");
            EXPECT_TRUE(same_bits(l.padding.left, resolved(c.padding.left, width))) << where;
            EXPECT_TRUE(same_bits(l.padding.right, resolved(c.padding.right, width))) << where;
            EXPECT_TRUE(same_bits(l.padding.top, resolved(c.padding.top, width))) << where;
            EXPECT_TRUE(same_bits(l.padding.bottom, resolved(c.padding.bottom, width))) << where;
            EXPECT_TRUE(same_bits(l.border.left, resolved(c.border.left, width))) << where;
            EXPECT_TRUE(same_bits(l.border.right, resolved(c.border.right, width))) << where;
            EXPECT_TRUE(same_bits(l.border.top, resolved(c.border.top, width))) << where;
            EXPECT_TRUE(same_bits(l.border.bottom, resolved(c.border.bottom, width))) << where;
        }
    }
}

// Each length a percentage can sit in, one at a time: the parent size resolves it, so the request
// keeps it; a style with none drops it, whatever else its lengths hold.
TEST(RequestNormalizing, TheParentSizeStaysExactlyWhenOneOfTheBoxsLengthsIsAPercentage) {
    struct Place {
        const char* name;
        Length& (*at)(Style&);
    };
    const Place places[] = {
        {"flex basis", [](Style& s) -> Length& { return s.flex_basis; }},
        {"width", [](Style& s) -> Length& { return s.size.width; }},
        {"height", [](Style& s) -> Length& { return s.size.height; }},
        {"minimum width", [](Style& s) -> Length& { return s.min_size.width; }},
        {"minimum height", [](Style& s) -> Length& { return s.min_size.height; }},
        {"left margin", [](Style& s) -> Length& { return s.margin.left; }},
        {"right margin", [](Style& s) -> Length& { return s.margin.right; }},
        {"top margin", [](Style& s) -> Length& { return s.margin.top; }},
        {"bottom margin", [](Style& s) -> Length& { return s.margin.bottom; }},
        {"left padding", [](Style& s) -> Length& { return s.padding.left; }},
        {"right padding", [](Style& s) -> Length& { return s.padding.right; }},
        {"top padding", [](Style& s) -> Length& { return s.padding.top; }},
        {"bottom padding", [](Style& s) -> Length& { return s.padding.bottom; }},
        {"left border", [](Style& s) -> Length& { return s.border.left; }},
        {"right border", [](Style& s) -> Length& { return s.border.right; }},
        {"top border", [](Style& s) -> Length& { return s.border.top; }},
        {"bottom border", [](Style& s) -> Length& { return s.border.bottom; }},
        {"column gap", [](Style& s) -> Length& { return s.gap.width; }},
        {"row gap", [](Style& s) -> Length& { return s.gap.height; }},
        {"maximum width", [](Style& s) -> Length& { return s.max_size_mut().width; }},
        {"maximum height", [](Style& s) -> Length& { return s.max_size_mut().height; }},
        {"left inset", [](Style& s) -> Length& { return s.inset_mut().left; }},
        {"bottom inset", [](Style& s) -> Length& { return s.inset_mut().bottom; }},
    };
    LayoutInput in;
    in.run_mode = RunMode::ComputeSize;
    in.known_dimensions = {120.0f, std::nullopt};
    in.parent_size = {300.0f, 200.0f};
    in.available_space = {AvailableSpace::definite(300), AvailableSpace::max_content()};

    // Every length set to something other than a percentage: points, auto and the keywords.
    Style plain;
    plain.flex_basis = Length::max_content();
    plain.size = {Length::points(1), Length::fit_content()};
    plain.min_size = {Length::min_content(), Length::automatic()};
    plain.margin = {Length::automatic(), Length::points(-1), Length::points(NaN), Length::points(2)};
    plain.padding = {Length::points(1), Length::points(1), Length::points(1), Length::points(1)};
    plain.gap = {Length::points(3), Length::automatic()};
    plain.max_size_mut() = {Length::points(50), Length::max_content()};
    const LayoutInput dropped = normalize_input(plain, in);
    EXPECT_FALSE(dropped.parent_size.width);
    EXPECT_FALSE(dropped.parent_size.height);
    EXPECT_EQ(dropped.known_dimensions, in.known_dimensions);
    EXPECT_EQ(dropped.available_space, in.available_space);

    for (const Place& p : places) {
        for (const Style& base : {Style{}, plain}) {
            Style s = base;
            p.at(s) = Length::percent(0.5f);
            const LayoutInput kept = normalize_input(s, in);
            EXPECT_EQ(kept.parent_size, in.parent_size) << p.name;
            EXPECT_EQ(kept, in) << p.name;
        }
    }
}

}  // namespace
}  // namespace kiv_layout
