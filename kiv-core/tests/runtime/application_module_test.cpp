// The `Application` module of "kiv/desktop" through the engine: quit and restart as desktop commands,
// the decoding of `on`'s arguments with their exact messages, second launches and opened files kept
// for a late listener (within their bounds) and then handed to every listener, stopping a listener,
// and quit listeners called at the application's quit, their failures logged.

#include "kiv-core/core/events/events.h"
#include "kiv-core/desktop/command.h"
#include "kiv-core/log/log.h"
#include "kiv-core/runtime/desktop/application.h"
#include "kiv-core/tests/runtime/module_stage.h"
#include "kiv-core/single_instance/second_instance.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime::desktop {
namespace {

using element::Json;
using testing::ModuleStage;

class ApplicationModule : public ModuleStage {
public:
    void launch(std::vector<std::string> args, std::string cwd) {
        core::events::deliver_or_queue(
            ev.second_instances,
            std::make_shared<const single_instance::SecondInstance>(single_instance::SecondInstance{std::move(args), std::move(cwd)}),
            MAX_HELD_LAUNCHES);
        settle();
    }
    // Files the desktop opens with the application while a delivery task waits for them.
    void open(std::vector<std::string> paths) {
        ASSERT_TRUE(ev.files_waiter);
        auto waiter = std::move(*ev.files_waiter);
        ev.files_waiter.reset();
        waiter.cell->deliver(std::move(paths));
        settle();
    }
    // The desktop commands queued for the root node, by name.
    std::vector<std::string> desktop_commands() const {
        std::vector<std::string> out;
        for (const auto& [node, command] : h.core.commands) {
            const auto* d = std::get_if<ops::command::Desktop>(&static_cast<const ops::CommandVariant&>(command));
            if (!d || !d->command) continue;
            if (std::holds_alternative<kiv_core::desktop::command::Quit>(d->command->value))
                out.push_back(fmt::format("{} quit", node));
            else if (std::holds_alternative<kiv_core::desktop::command::Restart>(d->command->value))
                out.push_back(fmt::format("{} restart", node));
        }
        return out;
    }
    // Runs the application's quit listeners as the engine does when it quits.
    void quit_now() {
        std::vector<element::quit::Listener> listeners = registries().quit->borrow()->all();
        for (const auto& listener : listeners) element::task::spawn_raw(c.executor, 0, (*listener)());
        settle();
        settle();
    }
};

TEST_F(ApplicationModule, QuitAndRestartAskTheDesktopThroughTheRoot) {
    EXPECT_EQ(call(Application::FUNCTIONS, "quit", {}).state(), "= undefined");
    EXPECT_EQ(call(Application::FUNCTIONS, "restart", {}).state(), "= undefined");
    EXPECT_EQ(desktop_commands(), (std::vector<std::string>{"1 quit", "1 restart"}));
}

TEST_F(ApplicationModule, OnTakesOneOfThreeEventsAndAFunction) {
    const std::string label = "thrown TypeError: Application.on: ";
    struct Case {
        std::vector<Json> args;
        std::string expected;
    };
    const Case cases[] = {
        {{Json("press"), Json("fn:a")},
         label + "`event`: expected one of \"secondInstance\" | \"openFiles\" | \"quit\", got \"press\""},
        {{Json(3), Json("fn:a")}, label + "`event`: expected one of \"secondInstance\" | \"openFiles\" | \"quit\", got 3"},
        {{Json("quit"), Json("not a function")}, label + "`listener`: expected a function, got \"not a function\""},
        {{Json("openFiles")}, label + "`listener`: expected a function, got undefined"},
    };
    for (const Case& c : cases) EXPECT_EQ(call(Application::FUNCTIONS, "on", c.args).state(), c.expected);
    EXPECT_TRUE(called->empty());
}

TEST_F(ApplicationModule, SecondLaunchesWaitForTheFirstListenerThenReachEveryOne) {
    // Before any listener the engine keeps the launches.
    launch({"--open", "a"}, "/home/u");
    launch({}, "");
    auto first = call(Application::FUNCTIONS, "on", {Json("secondInstance"), Json("fn:first")});
    EXPECT_TRUE(first.state().starts_with("= ")) << first.state();
    settle();
    EXPECT_EQ(*called, (std::vector<std::string>{R"(first({"args":["--open","a"],"cwd":"/home/u"}))",
                                                 R"(first({"args":[],"cwd":""}))"}));
    // A later listener hears only later launches, as the first does.
    called->clear();
    call(Application::FUNCTIONS, "on", {Json("secondInstance"), Json("fn:second")});
    EXPECT_TRUE(called->empty());
    launch({"x"}, "/");
    EXPECT_EQ(*called, (std::vector<std::string>{R"(first({"args":["x"],"cwd":"/"}))", R"(second({"args":["x"],"cwd":"/"}))"}));

    // With every listener gone the task keeps the newest sixteen for the next one, oldest first.
    locals.get<Launches>()->listeners.clear();
    called->clear();
    for (int i = 0; i < 20; ++i) launch({std::to_string(i)}, "");
    EXPECT_TRUE(called->empty());
    call(Application::FUNCTIONS, "on", {Json("secondInstance"), Json("fn:late")});
    ASSERT_EQ(called->size(), MAX_HELD_LAUNCHES);
    EXPECT_EQ(called->front(), R"(late({"args":["4"],"cwd":""}))");
    EXPECT_EQ(called->back(), R"(late({"args":["19"],"cwd":""}))");
}

TEST_F(ApplicationModule, OpenedFilesComeTogetherAndTheNewestSixtyFourAreKept) {
    call(Application::FUNCTIONS, "on", {Json("openFiles"), Json("fn:files")});
    open({"/a.txt", std::string("/b\xff.txt")});
    // Bytes that are not UTF-8 reach the script as replacement characters.
    EXPECT_EQ(*called, std::vector<std::string>{"files({\"paths\":[\"/a.txt\",\"/b\xef\xbf\xbd.txt\"]})"});

    locals.get<Files>()->listeners.clear();
    called->clear();
    std::vector<std::string> many;
    for (int i = 0; i < 70; ++i) many.push_back("/" + std::to_string(i));
    open(many);
    EXPECT_TRUE(called->empty());
    call(Application::FUNCTIONS, "on", {Json("openFiles"), Json("fn:late")});
    ASSERT_EQ(called->size(), 1u);
    const Json paths = Json::parse(called->front().substr(5, called->front().size() - 6))["paths"];
    ASSERT_EQ(paths.size(), MAX_HELD_PATHS);
    EXPECT_EQ(paths.front(), "/6");
    EXPECT_EQ(paths.back(), "/69");
}

TEST_F(ApplicationModule, AStoppedListenerHearsNothingMore) {
    call(Application::FUNCTIONS, "on", {Json("secondInstance"), Json("fn:kept")});
    call(Application::FUNCTIONS, "on", {Json("secondInstance"), Json("fn:other")});
    auto launches = locals.get<Launches>();
    ASSERT_EQ(launches->listeners.size(), 2u);
    // A stop run twice: the second time does nothing.
    testing::CallHost host({Json("secondInstance"), Json("fn:gone")}, rules);
    host.locals = locals;
    host.executor = c.executor;
    host.called = called;
    element::system::Stop stop = on(ApplicationEvent::SecondInstance, Listener(host.callback(host.arg(1))), host);
    ASSERT_EQ(launches->listeners.size(), 3u);
    stop.stop();
    stop.stop();
    ASSERT_EQ(launches->listeners.size(), 2u);
    launch({"a"}, "");
    EXPECT_EQ(*called, (std::vector<std::string>{R"(kept({"args":["a"],"cwd":""}))", R"(other({"args":["a"],"cwd":""}))"}));
}

TEST_F(ApplicationModule, QuitListenersAreCalledInOrderThroughOneEngineListener) {
    call(Application::FUNCTIONS, "on", {Json("quit"), Json("fn:first")});
    call(Application::FUNCTIONS, "on", {Json("quit"), Json("fn:second")});
    EXPECT_EQ(registries().quit->borrow()->listeners.size(), 1u);
    kiv_core::log::Capture capture;
    quit_now();
    // Called with no argument; the test's functions never answer, so each call fails as not called.
    EXPECT_EQ(*called, (std::vector<std::string>{"first()", "second()"}));
    EXPECT_EQ(capture.messages("kiv_core::runtime::desktop"),
              (std::vector<std::string>{"a quit listener failed: the JS function was not called (JS stopped)",
                                        "a quit listener failed: the JS function was not called (JS stopped)"}));
}

}  // namespace
}  // namespace kiv_core::runtime::desktop
