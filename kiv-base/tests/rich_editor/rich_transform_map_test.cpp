// Step maps and mappings: sides, deletion flags, recovery, inverted maps and mirror pairs.

#include "kiv-base/tests/rich_editor/rich_transform_support.h"

#include <gtest/gtest.h>

namespace rich_transform_test {

namespace {

struct StepMapCaseRow {
    size_t pos;
    int8_t side;
    size_t expect;
    uint8_t deletion;
    std::optional<std::pair<size_t, size_t>> recovery;
};

}  // namespace

TEST(RichTransformMap, EmptyMapKeepsEveryPosition) {
    StepMap empty;
    for (size_t pos : {0u, 1u, 100u}) {
        MappedPos r = empty.map_inner(pos, -1);
        EXPECT_EQ(r.pos, pos);
        EXPECT_EQ(r.deletion, 0);
        EXPECT_FALSE(r.recovery);
    }
}

TEST(RichTransformMap, ReplacedRangeSidesFlagsAndRecovery) {
    StepMap map({2, 3, 1});
    const StepMapCaseRow rows[] = {
        {1, 1, 1, 0, std::nullopt},
        {2, 1, 2, DELETION_AFTER | DELETION_SIDE, std::make_pair(0, 0)},
        {2, -1, 2, DELETION_AFTER, std::nullopt},
        {3, 1, 3, DELETION_ACROSS | DELETION_SIDE, std::make_pair(0, 1)},
        {3, -1, 2, DELETION_ACROSS | DELETION_SIDE, std::make_pair(0, 1)},
        {5, 1, 3, DELETION_BEFORE, std::nullopt},
        {5, -1, 3, DELETION_BEFORE | DELETION_SIDE, std::make_pair(0, 3)},
        {6, 1, 4, 0, std::nullopt},
    };
    for (const StepMapCaseRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.pos) + " side " + std::to_string(row.side));
        MappedPos r = map.map_inner(row.pos, row.side);
        EXPECT_EQ(r.pos, row.expect);
        EXPECT_EQ(map.map(row.pos, row.side), row.expect);
        EXPECT_EQ(r.deletion, row.deletion);
        EXPECT_EQ(r.recovery, row.recovery);
        EXPECT_EQ(r.deleted, (row.deletion & DELETION_SIDE) != 0);
        EXPECT_EQ(r.deleted_across, (row.deletion & DELETION_ACROSS) != 0);
        EXPECT_EQ(r.deleted_before, (row.deletion & (DELETION_BEFORE | DELETION_ACROSS)) != 0);
        EXPECT_EQ(r.deleted_after, (row.deletion & (DELETION_AFTER | DELETION_ACROSS)) != 0);
    }
}

TEST(RichTransformMap, InsertionReportsNoDeletion) {
    StepMap map({4, 0, 2});
    for (auto [side, expect] : {std::pair<int8_t, size_t>{-1, 4}, {1, 6}}) {
        MappedPos r = map.map_inner(4, side);
        EXPECT_EQ(r.pos, expect);
        EXPECT_EQ(r.deletion, 0);
        EXPECT_FALSE(r.recovery);
    }
}

TEST(RichTransformMap, ForEachAndRecoverCountGrowthOfEarlierRanges) {
    StepMap map({2, 3, 1, 10, 0, 4});
    std::vector<std::vector<size_t>> seen;
    map.for_each([&](size_t a, size_t b, size_t c, size_t d) { seen.push_back({a, b, c, d}); });
    EXPECT_EQ(seen, (std::vector<std::vector<size_t>>{{2, 5, 2, 3}, {10, 10, 8, 12}}));
    EXPECT_EQ(map.recover(1, 0), 8u);
    EXPECT_EQ(map.recover(0, 1), 3u);
}

TEST(RichTransformMap, InvertedMapReadsTheLaterDocument) {
    // Forward: 2..5 replaced by one position, then four inserted at 10.
    StepMap map({2, 3, 1, 10, 0, 4});
    StepMap back = map.invert();
    EXPECT_TRUE(back.inverted());
    // Positions outside the changes come back exactly.
    for (size_t pos : {0u, 1u, 2u, 6u, 7u, 9u, 10u, 20u}) {
        size_t forward = map.map(pos, 1);
        EXPECT_EQ(back.map(forward, 1), pos) << pos;
    }
    std::vector<std::vector<size_t>> seen;
    back.for_each([&](size_t a, size_t b, size_t c, size_t d) { seen.push_back({a, b, c, d}); });
    EXPECT_EQ(seen, (std::vector<std::vector<size_t>>{{2, 3, 2, 5}, {8, 12, 10, 10}}));
    // The inserted range maps to its start or end; its inside is deleted in the earlier document.
    MappedPos inside = back.map_inner(9, 1);
    EXPECT_EQ(inside.pos, 10u);
    EXPECT_TRUE(inside.deleted_across);
    EXPECT_EQ(inside.recovery, std::make_pair(size_t(1), size_t(1)));
    EXPECT_EQ(back.recover(1, 1), 11u);
    EXPECT_EQ(back.invert().ranges(), map.ranges());
    EXPECT_FALSE(back.invert().inverted());
}

TEST(RichTransformMap, MirrorPairRestoresDeletedPositions) {
    StepMap a({2, 3, 0}), b({2, 0, 3});
    Mapping paired({a, b}, {{1, 0}}, 0, 2);
    MappedPos r = paired.map_inner(3, 1);
    EXPECT_EQ(r.pos, 3u);
    EXPECT_EQ(r.deletion, 0);
    EXPECT_FALSE(r.recovery);
    EXPECT_EQ(paired.map(3, -1), 3u);

    Mapping plain({a, b}, {}, 0, 2);
    EXPECT_EQ(plain.map(3, -1), 2u);
    EXPECT_EQ(plain.map(3, 1), 5u);
    EXPECT_TRUE(plain.map_result(3, 1).deleted_across);
    EXPECT_TRUE(plain.map_result(3, -1).deleted);
}

TEST(RichTransformMap, MirrorOutsideTheWindowOrBeforeIsIgnored) {
    StepMap a({2, 3, 0}), b({2, 0, 3});
    // The mirror lies past the window's end.
    Mapping cut({a, b}, {{0, 1}}, 0, 1);
    MappedPos r = cut.map_inner(3, 1);
    EXPECT_EQ(r.pos, 2u);
    EXPECT_TRUE(r.deleted_across);
    // The mirror of the deleting map comes before it.
    Mapping earlier({b, a}, {{0, 1}}, 1, 2);
    MappedPos e = earlier.map_inner(3, 1);
    EXPECT_EQ(e.pos, 2u);
    EXPECT_TRUE(e.deleted);
}

TEST(RichTransformMap, TruncateAndSlices) {
    Mapping m;
    for (size_t i = 0; i < 5; ++i) m.append_map(StepMap({0, 0, 1}));
    m.set_mirror(4, 1);
    m.set_mirror(2, 0);
    EXPECT_EQ(m.map(0, 1), 5u);
    EXPECT_EQ(m.slice_from(3).map(0, 1), 2u);
    EXPECT_EQ(m.slice(1, 2).map(0, 1), 1u);
    EXPECT_EQ(m.slice_from(3).maps().size(), 5u);

    Mapping beyond = m;
    beyond.set_window(1, 4);
    beyond.truncate(9);
    EXPECT_EQ(beyond.maps().size(), 5u);
    EXPECT_EQ(beyond.from(), 1u);
    EXPECT_EQ(beyond.to(), 4u);

    m.truncate(3);
    EXPECT_EQ(m.maps().size(), 3u);
    EXPECT_EQ(m.to(), 3u);
    EXPECT_EQ(m.mirror(), (std::vector<std::pair<size_t, size_t>>{{2, 0}}));
    Mapping empty_window = m.slice(2, 2);
    EXPECT_EQ(empty_window.map(7, 1), 7u);
}

// A window read in place and a forward mapper answer as the mapping's own slice, for every
// position and side, through maps that grow, shrink, insert at a position, are inverted, and are
// cut back; the forward mapper also when asked out of order and at the edges of changes.
TEST(RichTransformMap, WindowsAndForwardMappingAgreeWithSlices) {
    std::vector<StepMap> maps = {
        StepMap({2, 0, 3}),           StepMap({0, 1, 0, 5, 2, 2}), StepMap({4, 3, 1}, true),
        StepMap({1, 0, 0}),           StepMap({6, 2, 0, 9, 0, 4}), StepMap({3, 0, 2}),
        StepMap({12, 1, 1}, true),    StepMap(),
    };
    Mapping m;
    for (const StepMap& map : maps) m.append_map(map);
    for (size_t from = 0; from <= maps.size(); ++from) {
        Mapping sliced = m.slice(from, maps.size());
        const MappingWindow window(m, from, maps.size());
        for (int8_t side : {int8_t(-1), int8_t(1)}) {
            ForwardMapper ascending(m, from);
            for (size_t pos = 0; pos < 30; ++pos) {
                SCOPED_TRACE(std::to_string(from) + " " + std::to_string(pos) + " " + std::to_string(side));
                EXPECT_EQ(window.map(pos, side), sliced.map(pos, side));
                EXPECT_EQ(window.map_result(pos, side).deletion, sliced.map_result(pos, side).deletion);
                EXPECT_EQ(ascending.map(pos, side), sliced.map(pos, side));
            }
            ForwardMapper descending(m, from);
            for (size_t pos = 30; pos-- > 0;) EXPECT_EQ(descending.map(pos, side), sliced.map(pos, side)) << pos;
        }
    }
    // Maps added after a question are counted at the next one; maps cut away are forgotten.
    Mapping growing;
    ForwardMapper forward(growing, 0);
    for (size_t i = 0; i < maps.size(); ++i) {
        growing.append_map(maps[i]);
        for (size_t pos = 0; pos < 30; ++pos) EXPECT_EQ(forward.map(pos), growing.map(pos)) << i << " " << pos;
    }
    growing.truncate(3);
    growing.append_map(StepMap({0, 0, 7}));
    for (size_t pos = 0; pos < 30; ++pos) EXPECT_EQ(forward.map(pos), growing.map(pos)) << pos;
    // A deletion and its mirrored inverse: positions inside the deletion are recovered.
    Mapping mirrored;
    mirrored.append_map(StepMap({4, 3, 0}));
    mirrored.append_map(StepMap({2, 0, 1}));
    mirrored.append_map(StepMap({4, 3, 0}).invert(), 0);
    for (int8_t side : {int8_t(-1), int8_t(1)}) {
        ForwardMapper through(mirrored, 0);
        for (size_t pos = 0; pos < 20; ++pos) EXPECT_EQ(through.map(pos, side), mirrored.map(pos, side)) << pos;
    }
}

}  // namespace rich_transform_test
