// The surface behind a headless window, with the engine's side played by the test: its sink is
// driven directly and what the surface sends the engine is read from an engine inbox. Everything
// runs on the manual clock: the run loop, the frame clock's ticks and the resize wait.

#include "kiv-core/log/log.h"
#include "kiv-engine/driver/inbox.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/surface/surface.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kiv_platform_macos::surface {
namespace {

namespace item = kiv_core::mount::item;
using kiv_core::mount::MountBatch;
using view::Next;

MountBatch create_under_root(uint32_t id) {
    return MountBatch{{item::Create{id}, item::Insert{std::nullopt, 1, id}}};
}

class SurfaceFrames : public ::testing::Test {
protected:
    void SetUp() override {
        window = host.create_window({.content_rect = {0, 0, 400, 300}});
        window->order_front(true);
        surface = Surface::create(host);
        surface->attach(*window);
        sink = surface->open_inbox();
        surface->adopt_control(
            kiv_engine::driver::EngineControl(engine.sender, std::make_shared<std::atomic<uint8_t>>(0)));
    }

    double now() const { return host.media_clock().now(); }
    // Runs what is due on the main loop (the sink's wake-ups among it).
    void drain() { host.loop().drain(); }
    // One display frame at the current media time.
    size_t frame() { return host.tick(now()); }
    // The names of the messages the surface sent the engine since the last call.
    std::vector<std::string> sent() {
        std::vector<std::string> names;
        while (auto got = engine.receiver.try_receive())
            names.emplace_back(kiv_engine::driver::message_name(*got.message));
        return names;
    }
    bool mounted(uint32_t id) { return surface->mount().views().count(id) > 0; }

    kiv_host::headless::HeadlessHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window;
    std::shared_ptr<Surface> surface;
    std::shared_ptr<Sink> sink;
    kiv_engine::driver::Inbox engine = kiv_engine::driver::Inbox::make();
};

TEST_F(SurfaceFrames, ABurstIsOneWakeUpAndItsBatchesMountInTheDrainThatReceivesThem) {
    sink->submit(create_under_root(2));
    sink->submit(MountBatch{{item::Create{3}, item::Insert{std::nullopt, 2, 3}}});
    EXPECT_EQ(host.loop().pending(), 1u);
    drain();
    ASSERT_TRUE(mounted(2) && mounted(3));
    EXPECT_EQ(surface->mount().get(3)->parent_view(), surface->mount().get(2).get());
    EXPECT_EQ(surface->deferred_count(), 0u);
    EXPECT_EQ(Surface::find(surface->id()), surface);
}

TEST_F(SurfaceFrames, WhileCallbacksPaceTheDisplayBatchesWaitForTheFrameAndFrameRequestsOvertakeThem) {
    kiv_core::log::Capture log;
    int calls = 0;
    surface->add_frame_callback([&](double) {
        ++calls;
        return Next::again();
    });
    sink->submit(create_under_root(2));
    sink->report_error("late");
    sink->request_frame();
    drain();
    EXPECT_FALSE(mounted(2));
    EXPECT_EQ(surface->deferred_count(), 2u);  // the batch, and the error behind it
    EXPECT_TRUE(surface->frame_requested());
    EXPECT_TRUE(log.messages("kiv_platform_macos::surface").empty());

    ASSERT_EQ(frame(), 1u);
    EXPECT_TRUE(mounted(2));
    EXPECT_EQ(surface->deferred_count(), 0u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.messages("kiv_platform_macos::surface"), std::vector<std::string>{"late"});
    EXPECT_FALSE(surface->frame_requested());
    // Exactly one frame for the one request.
    EXPECT_EQ(sent(), std::vector<std::string>{"Frame"});
    frame();
    EXPECT_TRUE(sent().empty());
}

TEST_F(SurfaceFrames, ACallbacksAnswerDecidesWhetherAndByWhenItRunsAgain) {
    std::vector<std::string> order;
    int again_by_calls = 0;
    surface->add_frame_callback([&](double) {
        order.push_back("once");
        // Registered while the callbacks run: it runs from the next frame on, after the kept ones.
        surface->add_frame_callback([&](double) {
            order.push_back("added");
            return Next::finished();
        });
        return Next::finished();
    });
    surface->add_frame_callback([&](double t) {
        order.push_back("by");
        ++again_by_calls;
        return again_by_calls == 1 ? Next{Next::Kind::AgainBy, t + 0.5} : Next::finished();
    });
    surface->add_frame_callback([&](double) {
        order.push_back("again");
        return Next::again();
    });
    const double t = now();
    frame();
    ASSERT_EQ(surface->frame_callbacks().size(), 3u);
    EXPECT_EQ(surface->frame_callbacks()[0].deadline, t + 0.5);
    EXPECT_EQ(surface->frame_callbacks()[1].deadline, std::nullopt);
    frame();
    EXPECT_EQ(order, (std::vector<std::string>{"once", "by", "again", "by", "again", "added"}));
    ASSERT_EQ(surface->frame_callbacks().size(), 1u);
}

TEST_F(SurfaceFrames, AnIdleClockPausesAndANewCallbackRestartsItWithTheFallbackTimerArmed) {
    bool done = false;
    surface->add_frame_callback([&](double) {
        done = true;
        return Next::finished();
    });
    auto clock = surface->frame_clock();
    ASSERT_TRUE(clock);
    EXPECT_FALSE(clock->paused());
    frame();  // runs the callback; nothing is left
    EXPECT_TRUE(done);
    frame();  // finds no work and pauses
    EXPECT_TRUE(clock->paused());
    EXPECT_EQ(frame(), 0u);

    host.loop().advance(1000);
    const double registered = now();
    surface->add_frame_callback([](double) { return Next::again(); });
    EXPECT_FALSE(clock->paused());
    EXPECT_EQ(surface->frame_clock(), clock);
    EXPECT_EQ(surface->watchdog(), registered);
}

TEST_F(SurfaceFrames, TheFallbackTimerRunsAFrameTheClockMissed) {
    int calls = 0;
    surface->add_frame_callback([&](double) {
        ++calls;
        return Next::finished();
    });
    // No display tick comes: 50 ms after the callback's deadline the timer runs the frame itself.
    host.loop().advance(49);
    EXPECT_EQ(calls, 0);
    host.loop().advance(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(surface->watchdog(), std::nullopt);
}

TEST_F(SurfaceFrames, ADeadlineAlreadyPastKeepsTheFallbackTimerPacedInsteadOfSpinning) {
    // Each frame the callback asks to run again by a moment already gone, and no display tick
    // comes: the timer runs a frame every 100 ms rather than firing over and over at one instant.
    int calls = 0;
    surface->add_frame_callback([&](double t) {
        ++calls;
        return Next{Next::Kind::AgainBy, t - 1};
    });
    host.loop().advance(400);
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(surface->watchdog().has_value());
}

TEST_F(SurfaceFrames, ATrainOfWaitingBatchesIsSpreadOverFramesByTheBudget) {
    surface->add_frame_callback([](double) { return Next::again(); });
    sink->submit(create_under_root(2));
    // Work that takes 5 ms of the frame.
    sink->run_on_main_thread(
        [this] { host.loop().clock().advance_by(kiv_core::time::Duration::from_millis(5)); });
    sink->submit(create_under_root(3));
    drain();
    ASSERT_EQ(surface->deferred_count(), 3u);
    frame();
    EXPECT_TRUE(mounted(2));
    EXPECT_FALSE(mounted(3));  // the budget was spent: it waits for the next frame
    EXPECT_EQ(surface->deferred_count(), 1u);
    frame();
    EXPECT_TRUE(mounted(3));
}

TEST_F(SurfaceFrames, ARootSizeChangeWaitsForTheEnginesLayoutAtThatSize) {
    // The engine's layout at the new size is already on its way when the window changes size.
    sink->submit(create_under_root(2));
    sink->resized(500, 320);
    surface->set_root_size(1, 500, 320);
    EXPECT_TRUE(mounted(2));  // mounted before the size change returned
    EXPECT_FALSE(surface->engine_behind());
    EXPECT_EQ(sent(), (std::vector<std::string>{"Resize", "SetEnvironment"}));
    EXPECT_EQ(surface->root()->frame().width, 500);
    EXPECT_EQ(surface->current_environment().window_size.width.value, 500);

    // The same size again sends nothing.
    surface->set_root_size(1, 500, 320);
    EXPECT_TRUE(sent().empty());

    // No answer within 16 ms: the engine is behind, and the next change does not wait.
    const auto before = host.loop().clock().now();
    surface->set_root_size(1, 600, 320);
    EXPECT_TRUE(surface->engine_behind());
    EXPECT_EQ(host.loop().clock().now().saturating_since(before), RESIZE_WAIT);
    const auto second = host.loop().clock().now();
    surface->set_root_size(1, 700, 320);
    EXPECT_EQ(host.loop().clock().now(), second);
    sent();

    // Its resized notice clears the mark.
    sink->resized(700, 320);
    drain();
    EXPECT_FALSE(surface->engine_behind());
}

TEST_F(SurfaceFrames, AnEnvironmentEqualToTheCurrentOneSendsNothing) {
    auto env = surface->current_environment();
    surface->set_environment(env);
    EXPECT_TRUE(sent().empty());
    env.dark = !env.dark;
    surface->set_environment(env);
    EXPECT_EQ(sent(), std::vector<std::string>{"SetEnvironment"});
    EXPECT_TRUE(surface->dark() == env.dark);
}

TEST_F(SurfaceFrames, StoppingDropsTheEngineAndWhatWaitedAndLaterWakeUpsFindNothing) {
    surface->add_frame_callback([](double) { return Next::again(); });
    sink->submit(create_under_root(2));
    sink->request_frame();
    drain();
    surface->stop();
    EXPECT_FALSE(surface->engine_running());
    EXPECT_EQ(surface->deferred_count(), 0u);
    EXPECT_TRUE(surface->frame_callbacks().empty());
    EXPECT_FALSE(surface->frame_requested());
    // What the old sink says now goes nowhere.
    sink->submit(create_under_root(3));
    drain();
    EXPECT_FALSE(mounted(3));
    // Events without an engine are dropped.
    surface->event(1, kiv_core::ops::EventKind::Press, {});
    EXPECT_TRUE(sent().empty());
}

TEST_F(SurfaceFrames, AChunkTheEngineAsksForIsReadOnTheBackgroundWorkerAndAnswered) {
    auto dir = std::filesystem::temp_directory_path() / ("kiv-surface-chunks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "feed.js") << "export const n = 3;";
    surface->set_chunk_dir(dir.string());
    sink = surface->open_inbox();  // a new sink carries the chunk directory
    ASSERT_TRUE(sink->load_chunk("feed.js"));
    ASSERT_TRUE(sink->load_chunk("../feed.js"));
    drain();
    EXPECT_TRUE(engine.receiver.empty());  // nothing is read on the main thread
    host.manual_background().run_all();
    std::vector<std::string> answers;
    while (auto got = engine.receiver.try_receive()) {
        auto* chunk = std::get_if<kiv_engine::driver::message::Chunk>(&*got.message);
        ASSERT_TRUE(chunk);
        if (auto* loaded = std::get_if<kiv_engine::driver::LoadedChunk>(&chunk->chunk))
            answers.push_back(loaded->id + ": " + loaded->source);
        else if (auto* failed = std::get_if<kiv_engine::driver::ChunkFailure>(&chunk->chunk))
            answers.push_back(failed->id + " failed: " + failed->error);
    }
    EXPECT_EQ(answers,
              (std::vector<std::string>{"feed.js: export const n = 3;", "../feed.js failed: bad chunk id"}));
    std::filesystem::remove_all(dir);
}

TEST_F(SurfaceFrames, AGoneSurfaceIsNotFoundAndItsClockStops) {
    surface->add_frame_callback([](double) { return Next::again(); });
    auto clock = surface->frame_clock();
    const uint64_t id = surface->id();
    surface.reset();
    EXPECT_EQ(Surface::find(id), nullptr);
    EXPECT_FALSE(clock->valid());
    sink->request_frame();
    drain();  // the wake-up finds no surface
}

}  // namespace
}  // namespace kiv_platform_macos::surface
