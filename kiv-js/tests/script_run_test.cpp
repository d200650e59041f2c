// Script applications on the real script host, driven by the engine: the bundle's evaluation and
// its failures, uncaught errors and rejections on the "js" log, and budgets that stop one call.
#include "kiv-engine/testing/driver_fixture.h"

#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"
#include "kiv-js/host/host.h"

#include <gtest/gtest.h>

namespace kiv_js::host {
namespace {

using kiv_core::time::Duration;
using kiv_engine::error::AppErrorKind;
using Lines = std::vector<std::string>;

struct ScriptRun : kiv_engine::testing::DriverFixture {
    std::shared_ptr<kiv_engine::script::ScriptSource> source = std::make_shared<kiv_engine::script::ScriptSource>();

    bool run(std::string bundle) {
        source->bundle = std::move(bundle);
        source->options.harden = false;
        auto c = config();
        c.script = kiv_engine::script::starter(factory(), source);
        return start(std::move(c));
    }
    // One engine turn after the clock moved on by `ms`.
    void after_ms(uint64_t ms) {
        clock.advance_by(Duration::from_millis(ms));
        ASSERT_TRUE(pass());
    }
    Lines reports(AppErrorKind kind) const {
        Lines out;
        for (const auto& r : sink->reports())
            if (r.kind == uint8_t(kind)) out.push_back(r.message);
        return out;
    }
};

TEST(ScriptRunTest, ABundleRunsItsTimersOnTheEnginesTurns) {
    ScriptRun f;
    kiv_core::log::Capture log;
    ASSERT_TRUE(f.run(R"(
        let n = 0;
        setTimeout(() => { n++; setTimeout(() => { throw new Error('second timer, n=' + n); }, 10); }, 10);
        Promise.reject('nobody listened');
    )"));
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(log.messages("js"), (Lines{"unhandled rejection: nobody listened"}));
    f.after_ms(10);
    EXPECT_EQ(log.messages("js").size(), 1u);
    f.after_ms(10);
    ASSERT_EQ(log.messages("js").size(), 2u);
    EXPECT_TRUE(log.messages("js")[1].starts_with("uncaught exception: Error: second timer, n=1")) << log.messages("js")[1];
    EXPECT_EQ(f.reports(AppErrorKind::Uncaught).size(), 1u);
    EXPECT_EQ(f.reports(AppErrorKind::Bundle), Lines{});
}

TEST(ScriptRunTest, ABundleThatFailsIsReportedAsABundleError) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"throw new Error('bad start');", "Error: bad start"},
        {"await null;", "SyntaxError"},
        {"import { x } from 'kiv/unbuilt';", "ReferenceError"},
    };
    for (auto [bundle, start] : cases) {
        SCOPED_TRACE(bundle);
        ScriptRun f;
        kiv_core::log::Capture log;
        ASSERT_TRUE(f.run(bundle));
        const Lines failed = f.reports(AppErrorKind::Bundle);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_TRUE(failed[0].starts_with(start)) << failed[0];
        ASSERT_EQ(log.messages("js").size(), 1u);
        EXPECT_TRUE(log.messages("js")[0].starts_with(std::string("bundle failed: ") + start));
        // The application keeps running; nothing is reported a second time.
        ASSERT_TRUE(f.pass());
        EXPECT_EQ(log.messages("js").size(), 1u);
    }
}

TEST(ScriptRunTest, ChunksTheApplicationCarriesAreImportedAndTheConsoleWritesJsLines) {
    ScriptRun f;
    kiv_core::log::Capture log;
    f.source->chunks.push_back({"settings.js", kiv_engine::script::Code(std::string(
        "console.log('settings loaded'); export const page = 'settings';")), nullptr});
    ASSERT_TRUE(f.run(R"(
        __kiv_import('settings.js', []).then(ns => console.info('opened', ns.page));
        __kiv_import('help.js', []).catch(e => console.warn('help:', e.message));
    )"));
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(log.messages("js"), (Lines{"settings loaded", "opened settings"}));
    // Chunk files are read as source only: bytecode for a waiting import fails it.
    static_cast<kiv_engine::script::Script*>(f.driver->script())->host().add_chunk_bytecode("help.js", {1, 2, 3});
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(log.messages("js"), (Lines{"settings loaded", "opened settings",
                                         "help: could not load chunk 'help.js': chunk bytecode is refused: chunks are read as source only"}));
    EXPECT_EQ(f.sink->reports().size(), 0u);
}

TEST(ScriptRunTest, AnOverrunStopsOneCallAndTheNextTurnRuns) {
    ScriptRun f;
    kiv_core::log::Capture log;
    ASSERT_TRUE(f.run(R"(
        globalThis.after = 0;
        setTimeout(() => /^(a+)+$/.test('a'.repeat(48) + '!'), 5);
        setInterval(() => after++, 20);
    )"));
    f.clock.advance_by(Duration::from_millis(5));
    {
        // A clock that moves with every read: the budget runs out while the pattern backtracks.
        auto stepping = kiv_core::time::Clock::stepping(Duration::from_millis(50), kiv_core::time::now());
        auto guard = stepping.enter();
        ASSERT_TRUE(f.pass());
    }
    ASSERT_EQ(log.messages("js").size(), 1u);
    EXPECT_TRUE(log.messages("js")[0].starts_with(
        "uncaught exception: the script was interrupted: a call into JS exceeded its budget of 2000 ms\n"))
        << log.messages("js")[0];
    EXPECT_FALSE(f.driver->script()->fatal());
    f.after_ms(20);
    EXPECT_EQ(log.messages("js").size(), 1u);
    auto checked = static_cast<kiv_engine::script::Script*>(f.driver->script())->host().eval_script("c.js", "after >= 1");
    ASSERT_TRUE(checked);
    EXPECT_TRUE(*checked);
}

}  // namespace
}  // namespace kiv_js::host
