// The `Application` module through the engine: second launches and opened files reach every
// listener or wait, within bounds, for the first one; the quit calls every listener in order
// through one engine quit listener and logs the failures; "quit" and "restart" ask the platform.

#include "kiv-core/core/events/events.h"
#include "kiv-core/desktop/command.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/log/log.h"
#include "kiv-core/runtime/desktop/application.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime::desktop {
namespace {

using element::Json;
using testing::ModuleStage;
using Lines = std::vector<std::string>;

class ApplicationModule : public ModuleStage {
public:
    ApplicationModule() { h.core.set_url_schemes({"file"}); }
    std::string call_of(std::string_view function, std::vector<Json> args = {}) {
        return call(Application::FUNCTIONS, function, std::move(args)).state();
    }
    // A second launch as the platform reports it.
    void launched(std::vector<std::string> args, std::string cwd) {
        auto launch = std::make_shared<kiv_core::url_scheme::SecondInstance>();
        launch->args = std::move(args);
        launch->cwd = std::move(cwd);
        core::events::deliver_or_queue(ev.second_instances, std::shared_ptr<const kiv_core::url_scheme::SecondInstance>(launch),
                                       HELD_LAUNCHES);
        settle();
    }
    void opened(const std::string& file_url) {
        h.core.url_scheme(file_url, false, false, 255);
        settle();
    }
};

TEST_F(ApplicationModule, SecondLaunchesReachEveryListenerOrWaitForTheFirst) {
    launched({"--open", "a"}, "/home/u");
    launched({}, "");
    EXPECT_TRUE(call_of("on", {Json("secondInstance"), Json("fn:first")}).starts_with("= "));
    EXPECT_EQ(*called, (Lines{R"(first({"args":["--open","a"],"cwd":"/home/u"}))", R"(first({"args":[],"cwd":""}))"}));
    call_of("on", {Json("secondInstance"), Json("fn:second")});
    EXPECT_EQ(called->size(), 2u);
    called->clear();
    launched({"b"}, "/");
    EXPECT_EQ(*called, (Lines{R"(first({"args":["b"],"cwd":"/"}))", R"(second({"args":["b"],"cwd":"/"}))"}));

    // With the listeners gone, the newest 16 of 20 launches wait for the next one, oldest first.
    locals.get<Launches>()->close();
    called->clear();
    for (int i = 0; i < 20; ++i) launched({std::to_string(i)}, "");
    EXPECT_TRUE(called->empty());
    call_of("on", {Json("secondInstance"), Json("fn:late")});
    ASSERT_EQ(called->size(), 16u);
    EXPECT_EQ(called->front(), R"(late({"args":["4"],"cwd":""}))");
    EXPECT_EQ(called->back(), R"(late({"args":["19"],"cwd":""}))");
}

TEST_F(ApplicationModule, OpenedFilesComeAsOneBatchOfTheNewestPaths) {
    opened("file:///tmp/a");
    opened("file:///tmp/b%20c");
    call_of("on", {Json("openFiles"), Json("fn:files")});
    EXPECT_EQ(*called, (Lines{R"(files({"paths":["/tmp/a","/tmp/b c"]}))"}));
    called->clear();
    // A path that is not UTF-8 reads with U+FFFD; a link that would name another file is dropped.
    opened("file:///tmp/%FF");
    opened("file:///tmp/a%2Fb");
    EXPECT_EQ(*called, (Lines{"files({\"paths\":[\"/tmp/\xEF\xBF\xBD\"]})"}));

    locals.get<Files>()->close();
    called->clear();
    for (int i = 0; i < 70; ++i) opened(fmt::format("file:///f/{}", i));
    call_of("on", {Json("openFiles"), Json("fn:late")});
    ASSERT_EQ(called->size(), 1u);
    const Json paths = Json::parse(called->front().substr(5, called->front().size() - 6))["paths"];
    ASSERT_EQ(paths.size(), 64u);
    EXPECT_EQ(paths.front(), "/f/6");
    EXPECT_EQ(paths.back(), "/f/69");
}

TEST_F(ApplicationModule, TheQuitCallsEveryListenerThroughOneEngineListener) {
    call_of("on", {Json("quit"), Json("fn:first")});
    call_of("on", {Json("quit"), Json("fn:second")});
    settle();
    auto registries = c.executor->registry<element::Registries>();
    EXPECT_EQ(registries->quit->borrow()->listeners.size(), 1u);
    kiv_core::log::Capture logs;
    EXPECT_TRUE(h.core.start_quit());
    settle();
    EXPECT_EQ(*called, (Lines{"first()", "second()"}));
    // The test's functions never answer: each failure is logged and the quit goes on.
    EXPECT_EQ(logs.messages("kiv_core::runtime::desktop"),
              (Lines{"a quit listener failed: the JS function was not called (JS stopped)",
                     "a quit listener failed: the JS function was not called (JS stopped)"}));
    EXPECT_EQ(*registries->pending_quits, 0u);
}

TEST_F(ApplicationModule, QuitAndRestartAskThePlatform) {
    EXPECT_EQ(call_of("quit"), "= undefined");
    EXPECT_EQ(call_of("restart"), "= undefined");
    Lines asked;
    for (const auto& [node, command] : h.core.commands) {
        auto* d = std::get_if<ops::command::Desktop>(&static_cast<const ops::CommandVariant&>(command));
        if (!d) continue;
        if (std::holds_alternative<kiv_core::desktop::command::Quit>(d->command->value)) asked.push_back("quit");
        if (std::holds_alternative<kiv_core::desktop::command::Restart>(d->command->value)) asked.push_back("restart");
    }
    EXPECT_EQ(asked, (Lines{"quit", "restart"}));
}

TEST_F(ApplicationModule, RefusalsAtTheCall) {
    EXPECT_EQ(call_of("on", {Json("launch"), Json("fn:x")}),
              R"(thrown TypeError: Application.on: `event`: expected one of "secondInstance" | "openFiles" | "quit", got "launch")");
    for (const char* event : {"secondInstance", "openFiles", "quit"})
        EXPECT_EQ(call_of("on", {Json(event), Json(1)}),
                  "thrown TypeError: Application.on: `listener`: expected a function, got 1")
            << event;
}

}  // namespace
}  // namespace kiv_core::runtime::desktop
