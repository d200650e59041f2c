// The engine talks to the main thread through the surface's sink: from any thread, one wake-up per
// burst, everything handled on the main thread in the order it was said.

#include "surface_support.h"

#include "kiv-core/element/component/root.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/style/style.h"
#include "kiv-core/testing/fixed_text_engine.h"
#include "kiv-engine/driver/core_entries.h"
#include "kiv-engine/driver/engine.h"
#include "kiv-platform-macos/surface/inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv_platform_macos {
namespace {

using kiv_core::mount::MountBatch;
namespace item = kiv_core::mount::item;
using testing::TestSurface;

constexpr uint64_t SURFACE_ID = 7;

// A surface with its sink and inbox; a wake-up drains the inbox into the surface's mounter, as the
// surface does once it has found itself by id.
struct SinkStand {
    explicit SinkStand(std::optional<std::string> chunk_dir = std::nullopt)
        : surface(TestSurface::make()),
          stamp(std::make_shared<std::atomic<bool>>(false)),
          connection(surface::connect(
              std::move(chunk_dir), stamp, SURFACE_ID, surface->host.loop(), [this](uint64_t id) {
                  woken.push_back(id);
                  mounted = connection.inbox.drain(*surface, surface->mount()) || mounted;
                  if (after_drain) after_drain();
              })) {}

    surface::Sink& sink() { return *connection.sink; }
    surface::Notices& notices() { return connection.inbox.notices(); }
    size_t pending() const { return surface->host.loop().pending(); }

    std::shared_ptr<TestSurface> surface;
    std::shared_ptr<std::atomic<bool>> stamp;
    std::vector<uint64_t> woken;
    bool mounted = false;
    std::function<void()> after_drain;
    surface::Connection connection;
};

TEST(SurfaceSink, ABurstFromAnotherThreadWakesTheMainLoopOnceAndIsHandledInOrder) {
    SinkStand s;
    std::vector<int> ran;  // touched only by the tasks, which run on the main thread
    std::thread engine([&] {
        for (int i = 0; i < 100; ++i) {
            s.sink().run_on_main_thread([&ran, i] { ran.push_back(i); });
            s.sink().request_frame();
        }
        s.sink().resized(320, 240);
        s.sink().resized(640, 480);
        s.sink().report_error("first");
        s.sink().report(
            kiv_engine::error::AppError::make(kiv_engine::error::AppErrorKind::Uncaught, "second"));
        s.sink().hot_update_failed();
    });
    engine.join();
    EXPECT_EQ(s.pending(), 1u);
    EXPECT_TRUE(s.woken.empty());

    kiv_core::log::Capture log;
    s.surface->host.loop().drain();
    EXPECT_EQ(s.woken, std::vector<uint64_t>{SURFACE_ID});
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
    EXPECT_TRUE(s.notices().frame_requested);
    EXPECT_EQ(s.notices().resized, (std::pair<float, float>{640, 480}));
    EXPECT_TRUE(s.notices().hot_update_failed);
    ASSERT_EQ(s.notices().errors.size(), 2u);
    EXPECT_EQ(s.notices().errors[0], "first");
    EXPECT_NE(s.notices().errors[1].find("second"), std::string::npos);
    EXPECT_EQ(log.messages("kiv_platform_macos::surface"), s.notices().errors);
    EXPECT_FALSE(s.mounted);

    // The drain cleared the flag: the next burst wakes the loop again, once.
    std::thread again([&] {
        for (int i = 0; i < 10; ++i) s.sink().request_frame();
    });
    again.join();
    EXPECT_EQ(s.pending(), 1u);
    s.surface->host.loop().drain();
    EXPECT_EQ(s.woken.size(), 2u);
}

TEST(SurfaceSink, AMessageSentDuringADrainBringsItsOwnWakeUp) {
    SinkStand s;
    std::vector<size_t> errors_after_each_drain;
    s.after_drain = [&] { errors_after_each_drain.push_back(s.notices().errors.size()); };
    // The task makes the sink speak while the drain runs, as work answering the engine would.
    s.sink().run_on_main_thread([&] { s.sink().report_error("late"); });
    EXPECT_EQ(s.pending(), 1u);
    kiv_core::log::Capture log;
    s.surface->host.loop().drain();  // runs the wake-up and whatever it posted for now
    EXPECT_EQ(s.woken.size(), 2u);
    // The first drain took only what was queued when it began; the late message had a wake of its own.
    EXPECT_EQ(errors_after_each_drain, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(s.pending(), 0u);
}

TEST(SurfaceSink, AnswersTheEnginesQueriesWithoutSendingAnything) {
    SinkStand without_dir;
    EXPECT_FALSE(without_dir.sink().needs_tree_order());
    EXPECT_FALSE(without_dir.sink().second_order_query());
    without_dir.sink().handled(12);
    EXPECT_FALSE(without_dir.sink().load_chunk("feed.js"));  // the engine fails the chunk itself
    EXPECT_EQ(without_dir.pending(), 0u);

    SinkStand with_dir(std::string("/tmp/chunks"));
    EXPECT_TRUE(with_dir.sink().load_chunk("feed.js"));
    EXPECT_TRUE(with_dir.sink().load_chunk("list.js"));
    with_dir.surface->host.loop().drain();
    EXPECT_EQ(with_dir.notices().chunk_loads, (std::vector<std::string>{"feed.js", "list.js"}));
}

MountBatch mount_batch_of(std::vector<kiv_core::mount::MountItem> items) { return MountBatch{std::move(items)}; }

TEST(SurfaceSink, BatchesFromAnotherThreadAreMountedInSubmissionOrder) {
    for (bool stamped : {false, true}) {
        SCOPED_TRACE(stamped ? "stamped" : "not stamped");
        SinkStand s;
        s.stamp->store(stamped);
        std::thread engine([&] {
            // Each batch needs the one before it: out of order, the inserts would find no parent.
            s.sink().submit(mount_batch_of({item::Create{2}, item::Insert{std::nullopt, 1, 2}}));
            s.sink().submit(mount_batch_of({item::Create{3}, item::Insert{std::nullopt, 2, 3}}));
            s.sink().submit(mount_batch_of({item::Create{4}, item::Insert{std::nullopt, 3, 4}}));
            s.sink().submit(mount_batch_of({item::Remove{4}, item::Delete{4}}));
        });
        engine.join();
        EXPECT_EQ(s.pending(), 1u);
        s.surface->host.loop().drain();
        EXPECT_TRUE(s.mounted);
        auto two = s.surface->view(2), three = s.surface->view(3);
        ASSERT_TRUE(two && three);
        EXPECT_EQ(two->parent_view(), s.surface->root.get());
        EXPECT_EQ(three->parent_view(), two.get());
        EXPECT_EQ(s.surface->mount().views().count(4), 0u);
        // Batches carry their submission time only while a performance monitor wants it.
        EXPECT_EQ(s.notices().last_submitted.has_value(), stamped);
    }
}

TEST(SurfaceSink, WhatIsSentAfterTheInboxIsGoneIsDroppedWithoutAWakeUp) {
    auto stamp = std::make_shared<std::atomic<bool>>(false);
    auto surface = TestSurface::make();
    int woken = 0;
    std::shared_ptr<surface::Sink> sink;
    {
        auto connection = surface::connect(std::nullopt, stamp, SURFACE_ID, surface->host.loop(),
                                           [&](uint64_t) { ++woken; });
        sink = connection.sink;
    }
    sink->request_frame();
    sink->submit(mount_batch_of({item::Create{2}}));
    EXPECT_EQ(surface->host.loop().pending(), 0u);
    EXPECT_EQ(woken, 0);
}

// A native root of one 50x50 view under the root node, built by the engine on its own thread.
kiv_engine::driver::EngineConfig tiny_native_tree() {
    kiv_engine::driver::EngineConfig config;
    config.width = 400;
    config.height = 300;
    config.root = std::make_shared<kiv_core::element::component::Root>();
    config.install = [](kiv_core::core::Core& core, kiv_engine::driver::CoreSide& side) {
        side.mount_root = [&core](const kiv_core::element::component::Root&) {
            auto style = std::make_shared<kiv_core::style::Style>();
            style->layout.size = {kiv_layout::Length::points(50), kiv_layout::Length::points(50)};
            (void)core.apply(kiv_core::ops::op::Create{2, kiv_core::ops::Tag::View});
            (void)core.apply(kiv_core::ops::op::SetStyle{2, nullptr, style});
            (void)core.apply(kiv_core::ops::op::Insert{1, 2, std::nullopt});
        };
    };
    return config;
}

TEST(SurfaceSink, TheEngineThreadsFirstBatchReachesTheMounter) {
    SinkStand s;
    auto& loop = s.surface->host.loop();
    // The main loop runs until a drain has mounted the engine's view; it waits for the engine
    // thread's post while nothing is queued.
    s.after_drain = [&] {
        if (s.surface->view(2)) loop.stop();
    };
    auto engine = kiv_engine::driver::Engine::start_with(
        tiny_native_tree(), [] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); },
        s.connection.sink, {});
    ASSERT_TRUE(engine) << engine.error();
    loop.run();
    auto view = s.surface->view(2);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parent_view(), s.surface->root.get());
    EXPECT_TRUE(s.mounted);
    EXPECT_EQ(s.woken.front(), SURFACE_ID);
    engine->reset();  // stops and joins the engine thread
}

}  // namespace
}  // namespace kiv_platform_macos
