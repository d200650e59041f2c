#include "kiv-engine/testing/driver_fixture.h"

#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/perf/perf_monitor.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv_engine::testing {
namespace {

using driver::Driver;
using kiv_core::mount::MountBatch;
using kiv_core::mount::MountItem;
namespace item = kiv_core::mount::item;
namespace op = kiv_core::ops::op;
using Lines = std::vector<std::string>;

MountBatch batch_of(std::vector<MountItem> items) { return MountBatch{std::move(items)}; }

std::shared_ptr<const kiv_core::style::ViewStyle> background(uint32_t argb) {
    auto style = std::make_shared<kiv_core::style::ViewStyle>();
    style->background_color.value = argb;
    return style;
}

TEST(DriverCommitTest, OnlyTheLastSetItemOfEachKindAndNodeIsKept) {
    struct Row {
        std::string name;
        std::vector<MountItem> items;
        std::string kept;
    };
    const std::vector<Row> rows = {
        {"a later style of node 5 replaces the earlier one, the rest keeps its order",
         {item::ViewStyle{background(0xff000001), 5}, item::Create{6, 0}, item::Frame{0, 0, 1, 1, 5},
          item::ViewStyle{background(0xff000002), 5}},
         "Create #6 View (class 0)\nFrame #5 0,0 1x1\nViewStyle #5 background ff000002\n"},
        {"sets of different nodes or kinds all stay",
         {item::Frame{0, 0, 1, 1, 5}, item::Frame{0, 0, 2, 2, 6}, item::ViewStyle{background(0xff000003), 5}},
         "Frame #5 0,0 1x1\nFrame #6 0,0 2x2\nViewStyle #5 background ff000003\n"},
        {"items that set nothing are never dropped",
         {item::Insert{std::nullopt, 1, 5}, item::Insert{std::nullopt, 1, 5}, item::Frame{0, 0, 1, 1, 5},
          item::Frame{0, 0, 3, 3, 5}},
         "Insert #5 into #1\nInsert #5 into #1\nFrame #5 0,0 3x3\n"},
    };
    std::unordered_map<uint64_t, size_t> scratch;
    for (const auto& row : rows) {
        MountBatch batch = batch_of(row.items);
        driver::keep_last_sets(batch, scratch);
        EXPECT_EQ(kiv_core::testing::listing(batch), row.kept) << row.name;
    }
}

TEST(DriverCommitTest, ALaterContentSizeUpdatesTheEarlierOneUnlessAScrollByLiesBetween) {
    struct Row {
        std::string name;
        std::vector<MountItem> first;
        std::vector<MountItem> later;
        std::string merged;
    };
    const std::vector<Row> rows = {
        {"updated in place",
         {item::ScrollContent{100, 200, 3}, item::Frame{0, 0, 1, 1, 3}},
         {item::ScrollContent{100, 500, 3}},
         "ScrollContent #3 100x500\nFrame #3 0,0 1x1\nScrollContent #3 100x500\n"},
        {"a scroll-by between keeps the earlier size",
         {item::ScrollContent{100, 200, 3}, item::ScrollBy{3, 0, 10}},
         {item::ScrollContent{100, 500, 3}},
         "ScrollContent #3 100x200\nScrollBy #3 0,10\nScrollContent #3 100x500\n"},
        {"another node's items do not matter",
         {item::ScrollContent{100, 200, 3}, item::ScrollBy{4, 0, 10}},
         {item::ScrollContent{100, 500, 3}},
         "ScrollContent #3 100x500\nScrollBy #4 0,10\nScrollContent #3 100x500\n"},
    };
    // Either side may take the other's items: the frame when it has room, else the later batch
    // when it has room for the frame's; the merged order is the same.
    for (const auto& row : rows) {
        for (const bool later_has_room : {false, true}) {
            MountBatch frame = batch_of(row.first);
            MountBatch later = batch_of(row.later);
            if (later_has_room) later.items.reserve(later.items.size() + frame.items.size() + 4);
            driver::extend_frame(frame, std::move(later));
            EXPECT_EQ(kiv_core::testing::listing(frame), row.merged)
                << row.name << (later_has_room ? " (merged into the later batch)" : "");
        }
    }
}

TEST(DriverCommitTest, TheOperationQueueKeepsOnlyItsUsualCapacity) {
    struct Row {
        size_t capacity, length, kept;
    };
    for (const Row& row :
         std::vector<Row>{{100, 10, 100}, {40'000, 10, Driver::SPARE_OPS}, {40'000, 20'000, 20'000}}) {
        std::vector<kiv_core::ops::Op> ops;
        ops.reserve(row.capacity);
        for (size_t i = 0; i < row.length; ++i) ops.push_back(op::Release{uint32_t(i)});
        driver::release_spare_ops(ops);
        EXPECT_EQ(ops.capacity(), row.kept);
        EXPECT_EQ(ops.size(), row.length);
    }
}

// What a commit applied leaves its storage to the script's next operations, up to the usual
// capacity: a long batch does not make every later commit grow its queue from nothing.
TEST(DriverCommitTest, AnAppliedBatchLeavesItsStorageForTheNextUpToTheUsualCapacity) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    struct Row {
        uint32_t ops;
        size_t kept;
    };
    uint32_t next = 100;
    for (const Row& row : std::vector<Row>{{40'000, Driver::SPARE_OPS}, {10, Driver::SPARE_OPS}, {0, Driver::SPARE_OPS}}) {
        SCOPED_TRACE(row.ops);
        for (uint32_t i = 0; i < row.ops; ++i) f.script->ops.push_back(op::Create{next++, kiv_core::ops::Tag::View});
        f.driver->commit();
        EXPECT_TRUE(f.driver->script_ops().empty());
        EXPECT_EQ(f.driver->script_ops().capacity(), row.kept);
    }
}

TEST(DriverCommitTest, ACommitThatChangedNothingGivesNoBatchAndSchedulesNoCollection) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    EXPECT_FALSE(f.driver->commit());
    EXPECT_EQ(f.driver->deadline(), std::nullopt);

    // Applied script operations leave the heap to be collected once the engine is idle.
    f.script->ops.push_back(op::Create{20, kiv_core::ops::Tag::View});
    EXPECT_FALSE(f.driver->commit());  // a node that is not inserted shows nothing yet
    const auto t0 = f.clock.now();
    EXPECT_EQ(f.driver->deadline(), t0.saturating_add(kiv_core::time::Duration::from_secs(1)));
    f.driver->collect_when_idle();
    EXPECT_TRUE(f.script->calls.empty());
    f.clock.advance_by(kiv_core::time::Duration::from_secs(1));
    f.driver->collect_when_idle();
    EXPECT_EQ(f.script->calls, (Lines{"collect_garbage"}));
    EXPECT_EQ(f.driver->deadline(), std::nullopt);
}

TEST(DriverCommitTest, WorkThatNeverRunsOutStopsAfterEightPassesWithOneMergedBatch) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    f.sink->clear_calls();
    uint32_t next = 100;
    f.script->posts_forever = true;
    f.script->more_ops = [&next](std::vector<kiv_core::ops::Op>& ops) {
        if (!ops.empty()) return;
        ops.push_back(op::Create{next, kiv_core::ops::Tag::View});
        ops.push_back(op::Insert{1, next, std::nullopt});
        ++next;
    };
    f.script->run_posted = 0;
    auto batch = f.driver->commit();
    EXPECT_EQ(f.script->run_posted, 8);
    ASSERT_TRUE(batch);
    // Each pass inserted one view and laid the tree out again; the merged batch frames each of the
    // eight views once, with its last frame.
    const std::string frames = kiv_core::testing::listing(*batch, {"Frame"});
    EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 8);
    for (uint32_t id = 100; id < 108; ++id)
        EXPECT_NE(frames.find(fmt::format("Frame #{} ", id)), std::string::npos);
}

TEST(DriverCommitTest, ATooManyNodesOrOutOfRangeOperationStopsTheScriptAndDropsTheRest) {
    struct Row {
        std::string name;
        size_t limit;
        std::vector<kiv_core::ops::Op> (*ops)();
        std::string stop;
    };
    const std::vector<Row> rows = {
        {"node limit", 2,
         [] {
             std::vector<kiv_core::ops::Op> ops;
             ops.push_back(op::Create{2, kiv_core::ops::Tag::View});
             ops.push_back(op::Create{3, kiv_core::ops::Tag::View});
             ops.push_back(op::Insert{1, 2, std::nullopt});
             return ops;
         },
         "stop the app created more than 2 nodes and was stopped"},
        {"identifier out of range", 1000,
         [] {
             std::vector<kiv_core::ops::Op> ops;
             ops.push_back(op::Create{2, kiv_core::ops::Tag::View});
             ops.push_back(op::Create{4'000'000'000u, kiv_core::ops::Tag::View});
             ops.push_back(op::Insert{1, 2, std::nullopt});
             return ops;
         },
         "stop the app sent an invalid op (IdOutOfRange(4000000000)) and was stopped"},
        // A script that names no limit runs under the engine's own.
        {"identifier out of range under the default limit", driver::DEFAULT_NODE_LIMIT,
         [] {
             std::vector<kiv_core::ops::Op> ops;
             ops.push_back(op::Create{2, kiv_core::ops::Tag::View});
             ops.push_back(op::Create{4'000'000'000u, kiv_core::ops::Tag::View});
             ops.push_back(op::Insert{1, 2, std::nullopt});
             return ops;
         },
         "stop the app sent an invalid op (IdOutOfRange(4000000000)) and was stopped"},
    };
    for (const auto& row : rows) {
        DriverFixture f;
        auto config = f.script_config();
        if (row.limit != driver::DEFAULT_NODE_LIMIT) config.node_limit = row.limit;
        ASSERT_TRUE(f.start(std::move(config)));
        EXPECT_EQ(f.driver->core().node_limit, row.limit) << row.name;
        f.script->ops = row.ops();
        auto batch = f.driver->commit();
        EXPECT_EQ(f.script->calls, (Lines{row.stop})) << row.name;
        // The refused id made the id table allocate nothing: ids 1 and 2 share its first page.
        EXPECT_EQ(f.driver->core().ids.page_count(), 1u) << row.name;
        // The insert after the refused operation never ran.
        auto key = f.driver->core().key(2);
        ASSERT_TRUE(key) << row.name;
        EXPECT_EQ(f.driver->core().node(*key).parent, kiv_core::core::NO_KEY) << row.name;
    }
}

TEST(DriverCommitTest, ANativeApplicationsOwnComponentsHaveNoNodeLimit) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.native_config()));
    EXPECT_EQ(f.driver->core().node_limit, std::numeric_limits<size_t>::max());
}

TEST(DriverCommitTest, OtherInvalidOperationsAreLoggedAndSkippedOneByOne) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    kiv_core::log::Capture log;
    f.script->ops.push_back(op::Insert{1, 77, std::nullopt});
    f.script->ops.push_back(op::Create{2, kiv_core::ops::Tag::View});
    f.script->ops.push_back(op::Insert{1, 2, std::nullopt});
    auto batch = f.driver->commit();
    ASSERT_TRUE(batch);
    EXPECT_EQ(kiv_core::testing::listing(*batch, {"Create", "Insert"}),
              "Create #2 View (class 0)\nInsert #2 into #1\n");
    EXPECT_EQ(log.messages("kiv_engine"), (Lines{"invalid op: UnknownNode(77)"}));
    EXPECT_TRUE(f.script->calls.empty());
}

TEST(DriverCommitTest, AFontTheScriptAsksForWithoutAnAssetReaderIsReported) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    f.script->fonts = {"Inter"};
    f.driver->turn();
    EXPECT_EQ(f.script->calls,
              (Lines{"report font failed: font failed: Inter: this host cannot load assets"}));
    ASSERT_EQ(f.sink->reports().size(), 1u);
    EXPECT_EQ(f.sink->reports()[0].kind, uint8_t(error::AppErrorKind::Font));
}

}  // namespace
}  // namespace kiv_engine::testing

namespace kiv_engine::testing {
namespace {

TEST(DriverCommitTest, CommitsAddUpForThePerformanceMonitorUntilTheLoopTakesThem) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    f.script->ops.push_back(op::Create{2, kiv_core::ops::Tag::View});
    f.script->ops.push_back(op::Insert{1, 2, std::nullopt});
    (void)f.driver->commit();
    // Without a monitor nothing is counted.
    EXPECT_EQ(f.driver->counters().ops, 0u);

    auto monitor = std::make_shared<perf::PerfMonitor>(f.clock);
    ASSERT_TRUE(f.driver->handle(driver::message::SetPerfMonitor{monitor}, f.inbox.receiver));
    EXPECT_EQ(f.script->calls, (Lines{"set_fps_enabled true"}));
    f.script->ops.push_back(op::Create{3, kiv_core::ops::Tag::View});
    f.script->ops.push_back(op::Insert{1, 3, std::nullopt});
    (void)f.driver->commit();
    f.script->ops.push_back(op::Release{3});
    (void)f.driver->commit();
    const auto counters = f.driver->take_counters();
    EXPECT_EQ(counters.ops, 3u);
    EXPECT_GT(counters.items, 0u);
    EXPECT_EQ(f.driver->counters().ops, 0u);
}

TEST(DriverCommitTest, TheRowsAScriptsListShowsAreBoundByTheScript) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    auto style = std::make_shared<kiv_core::style::Style>();
    style->layout.size = {kiv_layout::Length::points(300), kiv_layout::Length::points(500)};
    f.script->ops.push_back(op::Create{2, kiv_core::ops::Tag::List});
    f.script->ops.push_back(op::SetStyle{2, nullptr, style});
    f.script->ops.push_back(op::Insert{1, 2, std::nullopt});
    f.script->ops.push_back(
        op::SetProp{2, std::make_shared<const kiv_core::ops::Prop>(kiv_core::ops::prop::Count{50})});
    f.script->calls.clear();
    f.driver->commit();
    EXPECT_NE(std::find(f.script->calls.begin(), f.script->calls.end(), "bind_list 2"), f.script->calls.end());
    EXPECT_TRUE(f.driver->core().list_round().binds.empty()) << "nothing is left waiting in the core";
}

}  // namespace
}  // namespace kiv_engine::testing
