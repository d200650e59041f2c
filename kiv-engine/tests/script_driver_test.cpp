#include "kiv-engine/testing/driver_fixture.h"
#include "fake_network.h"
#include "fake_script_host.h"

#include "kiv-core/log/log.h"
#include "kiv-core/runtime/updater/host.h"
#include "kiv-engine/net/assets.h"
#include "kiv-engine/script/script.h"

#include <gtest/gtest.h>

namespace kiv_engine::testing {
namespace {

using error::AppErrorKind;
using kiv_core::ops::EventKind;
using kiv_core::time::Duration;
namespace op = kiv_core::ops::op;
namespace message = driver::message;
using Lines = std::vector<std::string>;

// A source map for "bundle.js" that maps line 1, column 0 to "src/app.ts" line 10, column 4.
constexpr std::string_view BUNDLE_MAP =
    R"({"version":3,"sources":["src/app.ts"],"names":[],"mappings":"AASI"})";

// The driver running a script application on the fake script host.
struct ScriptFixture : DriverFixture {
    std::shared_ptr<FakeScriptHost::State> host = std::make_shared<FakeScriptHost::State>();
    script::ScriptSource source;
    std::optional<std::string> host_failure;

    driver::EngineConfig script_app() {
        auto c = config();
        source.bundle = std::string("/* bundle */");
        c.script = script::starter(FakeScriptHost::factory(host, host_failure),
                                   std::make_shared<const script::ScriptSource>(source));
        return c;
    }
    script::Script& script() { return *static_cast<script::Script*>(driver->script()); }
    // The host's calls from the first that starts with `from` on.
    Lines calls_from(const std::string& from) const {
        auto it = std::find_if(host->calls.begin(), host->calls.end(),
                               [&](const std::string& c) { return c.starts_with(from); });
        return Lines(it, host->calls.end());
    }
};

// Makes a view with the given id under the root: what a script's render sends.
void add_script_view(std::vector<kiv_core::ops::Op>& ops, uint32_t id) {
    ops.emplace_back(op::Create{id, kiv_core::ops::Tag::View});
    ops.emplace_back(op::Insert{1, id, std::nullopt});
}

TEST(ScriptStartTest, ConfiguresTheHostInItsOrderThenLoadsChunksAndEvaluatesTheBundle) {
    ScriptFixture f;
    f.source.chunks.push_back({"settings", script::Code(std::string("/* settings */")), nullptr});
    f.source.chunks.push_back({"help", script::Code(std::vector<uint8_t>{1, 2, 3}), nullptr});
    f.control.set_displays({});
    ASSERT_TRUE(f.start(f.script_app()));
    EXPECT_EQ(f.host->calls,
              (Lines{"set_system_access", "set_system_paths", "set_websocket_transport", "set_tls_roots public",
                     "set_refuse_connections",
                     "set_filesystem", "set_updater", "set_app_url", "set_system_wake", "set_host_bridge",
                     "set_lazy_rows false", "set_stop_flag", "set_exit_handler", "set_error_handler",
                     "set_rejection_handler", "set_text_measurer", "set_environment", "set_displays",
                     "set_tokens", "set_theme_tokens", "add_chunk_source settings", "add_chunk_bytecode help",
                     "eval_source"}));
    EXPECT_TRUE(f.host->bridge);
    EXPECT_EQ(f.host->stop_flag, f.closed);
}

// An application without files of its own.
class AssetsWithoutFiles final : public Assets {
public:
    tl::expected<std::vector<uint8_t>, std::string> read(std::string_view url) override {
        return tl::unexpected(std::string(url) + ": no such asset");
    }
    std::optional<std::string> url(std::string_view) override { return std::nullopt; }
    std::string base() override { return "asset:/"; }
};

// The script's services: the application's data directory under the data root, and the updater
// host over the engine's network and assets, which only exists when both are there.
TEST(ScriptStartTest, TheHostGetsTheDataDirectoryAndAnUpdaterOverTheNetwork) {
    {
        ScriptFixture f;
        auto c = f.script_app();
        c.storage.data_root = std::filesystem::path("/var/kiv-data");
        c.storage.app_id = "org.example.app";
        ASSERT_TRUE(f.start(std::move(c)));
        EXPECT_EQ(f.host->data_dir, "/var/kiv-data/org.example.app");
        EXPECT_EQ(f.host->updater, nullptr);  // no network in this configuration
    }
    {
        ScriptFixture f;
        auto c = f.script_app();
        c.storage.data_root.reset();
        c.network = std::make_shared<FakeNetwork>();
        c.assets = std::make_shared<AssetsWithoutFiles>();
        ASSERT_TRUE(f.start(std::move(c)));
        EXPECT_EQ(f.host->data_dir, std::nullopt);
        ASSERT_NE(f.host->updater, nullptr);
        // The configuration is the asset's; there is none here.
        EXPECT_EQ(f.host->updater->config(), std::nullopt);
    }
}

TEST(ScriptStartTest, AHostThatCannotBeMadeEndsTheStartWithOneReport) {
    ScriptFixture f;
    kiv_core::log::Capture log;
    f.host_failure = "heap limit below the minimum";
    EXPECT_FALSE(f.start(f.script_app()));
    ASSERT_EQ(f.sink->reports().size(), 1u);
    EXPECT_EQ(f.sink->reports()[0].kind, uint8_t(AppErrorKind::Bundle));
    EXPECT_EQ(f.sink->reports()[0].message, "heap limit below the minimum");
    EXPECT_EQ(log.messages("kiv_engine::script::imp"), (Lines{"failed to start JS: heap limit below the minimum"}));
}

TEST(ScriptStartTest, ABundleThatThrowsIsReportedAndTheEngineStillSubmitsItsFirstBatch) {
    ScriptFixture f;
    kiv_core::log::Capture log;
    f.source.source_map = std::make_shared<const std::string>(BUNDLE_MAP);
    f.host->on_eval = [&] { add_script_view(f.host->ops, 2); };
    f.host->bundle_result = tl::unexpected(std::string("TypeError: x is undefined\n    at bundle.js:1:1"));
    ASSERT_TRUE(f.start(f.script_app()));
    ASSERT_EQ(f.sink->reports().size(), 1u);
    const auto report = f.sink->reports()[0];
    EXPECT_EQ(report.kind, uint8_t(AppErrorKind::Bundle));
    EXPECT_EQ(report.message, "TypeError: x is undefined");
    EXPECT_EQ(report.stack, "    at src/app.ts:10:5");
    EXPECT_EQ(log.messages("js"), (Lines{"bundle failed: TypeError: x is undefined\n    at src/app.ts:10:5"}));
    EXPECT_EQ(f.sink->calls({"report", "submit"}), (Lines{"report 0 TypeError: x is undefined", "submit 4 items"}));
}

TEST(ScriptTurnTest, TheScriptsOperationsReachTheFirstCommit) {
    ScriptFixture f;
    f.host->on_eval = [&] {
        add_script_view(f.host->ops, 2);
        add_script_view(f.host->ops, 4);
    };
    ASSERT_TRUE(f.start(f.script_app()));
    EXPECT_EQ(f.sink->batches().last_listing(),
              "Create #2 View (class 0)\n"
              "Insert #2 into #1\n"
              "Create #4 View (class 0)\n"
              "Insert #4 into #1\n"
              "Frame #1 0,0 400x300\n"
              "Frame #2 0,0 400x0\n"
              "Frame #4 0,0 400x0\n");
}

TEST(ScriptTurnTest, AnEventReachesTheScriptAndWhatItRendersGoesOutInThatTurn) {
    ScriptFixture f;
    f.host->on_eval = [&] { add_script_view(f.host->ops, 2); };
    f.host->on_event = [&](uint32_t node, EventKind kind) {
        if (node == 2 && kind == EventKind::Press) add_script_view(f.host->ops, 6);
    };
    ASSERT_TRUE(f.start(f.script_app()));
    f.sink->clear_calls();
    f.control.dispatch_event(2, EventKind::Press, {});
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.calls_from("event"), (Lines{"event Press on 2"}));
    EXPECT_EQ(f.sink->batches().last_listing(),
              "Create #6 View (class 0)\n"
              "Insert #6 into #1\n"
              "Frame #6 0,0 400x0\n");
}

TEST(ScriptTurnTest, TimersFireWhenTheEngineClockReachesThem) {
    ScriptFixture f;
    ASSERT_TRUE(f.start(f.script_app()));
    const auto started = f.clock.now();
    f.host->timers.push_back({started.saturating_add(Duration::from_millis(100)),
                              [&] { add_script_view(f.host->ops, 6); }});
    EXPECT_EQ(f.driver->due(), started.saturating_add(Duration::from_millis(100)));
    f.sink->clear_calls();
    ASSERT_TRUE(f.driver->advance(Duration::from_millis(99), false, f.inbox.receiver));
    EXPECT_TRUE(f.sink->calls({"submit"}).empty());
    ASSERT_TRUE(f.driver->advance(Duration::from_millis(1), false, f.inbox.receiver));
    EXPECT_EQ(f.sink->calls({"submit"}), (Lines{"submit 3 items"}));
    EXPECT_FALSE(f.driver->due());
}

TEST(ScriptTurnTest, AnExitRequestedTwiceEndsTheCommitWithOneExitCommand) {
    ScriptFixture f;
    ASSERT_TRUE(f.start(f.script_app()));
    add_script_view(f.host->ops, 2);
    f.host->exit(0);
    f.host->ops.emplace_back(op::SetText{2, "bye"});
    f.host->exit(3);
    std::vector<kiv_core::ops::Op> ops;
    f.script().take_ops(ops);
    ASSERT_EQ(ops.size(), 4u);
    const auto* exit = std::get_if<op::Command>(&ops.back());
    ASSERT_TRUE(exit);
    EXPECT_TRUE(std::holds_alternative<kiv_core::ops::command::ExitApp>(exit->command));
    EXPECT_EQ(exit->node, 1u);
    // The request was consumed with that commit.
    ops.clear();
    f.script().take_ops(ops);
    EXPECT_TRUE(ops.empty());
}

TEST(ScriptTurnTest, AStoppedScriptIsReportedOnceAndGetsNothingMore) {
    ScriptFixture f;
    kiv_core::log::Capture log;
    ASSERT_TRUE(f.start(f.script_app()));
    // The commit stops a script that goes past the node limit.
    f.driver->core().node_limit = 2;
    f.host->ops.emplace_back(op::Create{2, kiv_core::ops::Tag::View});
    f.host->ops.emplace_back(op::Create{4, kiv_core::ops::Tag::View});
    f.host->ops.emplace_back(op::Create{8, kiv_core::ops::Tag::View});
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.host->fatal, "the app created more than 2 nodes and was stopped");
    EXPECT_FALSE(f.driver->core().ids.get(8));
    ASSERT_EQ(f.sink->reports().size(), 1u);
    EXPECT_EQ(f.sink->reports()[0].kind, uint8_t(AppErrorKind::Stopped));
    EXPECT_EQ(log.messages("js"), (Lines{"stopped: the app created more than 2 nodes and was stopped"}));
    f.control.dispatch_event(2, EventKind::Press, {});
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.sink->reports().size(), 1u);
    EXPECT_TRUE(f.calls_from("event").empty());
}

TEST(ScriptErrorTest, AnUncaughtExceptionIsRewrittenLoggedAndReported) {
    ScriptFixture f;
    f.source.source_map = std::make_shared<const std::string>(BUNDLE_MAP);
    kiv_core::log::Capture log;
    ASSERT_TRUE(f.start(f.script_app()));
    f.host->error("Error: boom\n    at render (bundle.js:1:1)");
    ASSERT_EQ(f.sink->reports().size(), 1u);
    EXPECT_EQ(f.sink->reports()[0].kind, uint8_t(AppErrorKind::Uncaught));
    EXPECT_EQ(f.sink->reports()[0].stack, "    at render (src/app.ts:10:5)");
    EXPECT_EQ(log.messages("js"), (Lines{"uncaught exception: Error: boom\n    at render (src/app.ts:10:5)"}));

    f.host->rejection("Error: later\n    at bundle.js:1:1");
    EXPECT_EQ(log.messages("js").back(), "unhandled rejection: Error: later\n    at src/app.ts:10:5");
    EXPECT_EQ(f.sink->reports().size(), 1u);  // rejections are only logged
}

TEST(ScriptErrorTest, OnceTheEngineStopsTheScriptsErrorsAreSilent) {
    ScriptFixture f;
    kiv_core::log::Capture log;
    ASSERT_TRUE(f.start(f.script_app()));
    f.closed->store(true);
    f.host->error("Error: during shutdown");
    f.host->rejection("Error: during shutdown");
    f.script().report(*f.sink, AppErrorKind::Font, "font failed", "font failed: x");
    EXPECT_TRUE(f.sink->reports().empty());
    EXPECT_TRUE(log.messages("js").empty());
}

TEST(ScriptErrorTest, OnlyFailuresThatEndTheAppReachTheEmbeddersFailureReport) {
    const std::vector<std::pair<AppErrorKind, bool>> cases = {
        {AppErrorKind::Bundle, true},     {AppErrorKind::Uncaught, false}, {AppErrorKind::Stopped, true},
        {AppErrorKind::HotUpdate, false}, {AppErrorKind::Font, false},
    };
    for (auto [kind, reaches] : cases) {
        SCOPED_TRACE(int(kind));
        auto sink = std::make_shared<RecordingMountSink>();
        auto host = std::make_shared<FakeScriptHost::State>();
        Lines failures;
        driver::ScriptStartContext context;
        context.sink = sink;
        context.package = std::make_shared<const error::PackageInfo>(error::PackageInfo{"app", "", "1.2", "", 7});
        context.failed = [&](const error::AppError& error) {
            // Called before the platform hears of it.
            failures.push_back(fmt::format("{} {} (reports {})", error.kind, error.message, sink->reports().size()));
        };
        script::ScriptSource source;
        auto script = script::Script::start(FakeScriptHost::factory(host), source, context);
        ASSERT_TRUE(script);
        (*script)->report(*sink, kind, "what", "it failed");
        EXPECT_EQ(failures, reaches ? Lines{fmt::format("{} it failed (reports 0)", int(kind))} : Lines{});
        ASSERT_EQ(sink->reports().size(), 1u);
        ASSERT_TRUE(sink->reports()[0].package);
        EXPECT_EQ(sink->reports()[0].package->version, "1.2");
    }
}

TEST(ScriptHotUpdateTest, EachOutcomeOfAnUpdate) {
    struct Case {
        const char* what;
        tl::expected<bool, std::string> result;
        Lines sink_calls;
        Lines log;
    };
    const std::vector<Case> cases = {
        {"applied", true, {}, {"hot update applied in 0µs"}},
        {"not applied", false, {"hot_update_failed"}, {}},
        {"failed", tl::unexpected(std::string("SyntaxError: bad\n    at update.js:1:1")),
         {"report 3 SyntaxError: bad"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptFixture f;
        kiv_core::log::Capture log;
        ASSERT_TRUE(f.start(f.script_app()));
        f.host->hot_update_result = c.result;
        f.sink->clear_calls();
        f.control.post(message::HotUpdate{driver::HotUpdate{"update.js", "/* v2 */", std::string(BUNDLE_MAP)}});
        ASSERT_TRUE(f.pass());
        EXPECT_EQ(f.calls_from("eval_script"), (Lines{"eval_script update.js"}));
        EXPECT_EQ(f.sink->calls({"hot_update_failed", "report"}), c.sink_calls);
        EXPECT_EQ(log.messages("kiv_engine::script::imp"), c.log);
        if (!c.result) {
            // The update's own source map rewrites its positions.
            EXPECT_EQ(f.sink->reports().at(0).stack, "    at src/app.ts:10:5");
        }
    }
}

TEST(ScriptChunkTest, LoadedAndFailedChunksReachTheHostAndAFailureIsNotReported) {
    ScriptFixture f;
    ASSERT_TRUE(f.start(f.script_app()));
    f.control.chunk_loaded(driver::LoadedChunk{"settings", "/* settings */", std::string(BUNDLE_MAP)});
    f.control.chunk_failed("help", "not found");
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.calls_from("add_chunk"), (Lines{"add_chunk_source settings", "chunk_failed help: not found"}));
    EXPECT_TRUE(f.sink->reports().empty());
    // The chunk's map is registered under its id.
    f.host->error("Error: in chunk\n    at settings:1:1");
    EXPECT_EQ(f.sink->reports().at(0).stack, "    at src/app.ts:10:5");
}

TEST(ScriptMeasureTest, AnEmptyTextMeasuresZeroWithoutTheTextEngine) {
    auto host = std::make_shared<FakeScriptHost::State>();
    int measured = 0;
    driver::ScriptStartContext context;
    context.measure = [&](const kiv_core::canvas::CanvasFont& font, std::string_view text) {
        ++measured;
        return double(text.size()) * font.size;
    };
    auto script = script::Script::start(FakeScriptHost::factory(host), script::ScriptSource{}, context);
    ASSERT_TRUE(script);
    const kiv_core::canvas::CanvasFont font{12, 400, std::nullopt};
    EXPECT_EQ(host->measure(font, ""), 0);
    EXPECT_EQ(measured, 0);
    EXPECT_EQ(host->measure(font, "abc"), 36);
    EXPECT_EQ(measured, 1);
}

TEST(ScriptForwardTest, TheDriversCallsReachTheHost) {
    ScriptFixture f;
    ASSERT_TRUE(f.start(f.script_app()));
    f.host->calls.clear();
    f.control.post(message::LazyRows{true});
    f.control.animations_finished({{std::nullopt, 2, true}});
    f.control.post(message::SetTokens{std::make_unique<kiv_core::element::tokens::Tokens>()});
    f.host->wants_frame = true;
    ASSERT_TRUE(f.pass());
    f.control.frame();
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.host->calls, (Lines{"set_lazy_rows true", "animations_finished 1", "set_theme_tokens", "run_frame"}));
}

}  // namespace
}  // namespace kiv_engine::testing
