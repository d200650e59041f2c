#include "kiv-engine/testing/driver_fixture.h"

#include "fake_network.h"

#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"

#include <gtest/gtest.h>

namespace kiv_engine::testing {
namespace {

using driver::Driver;
using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using kiv_core::platform::OsKind;
using kiv_core::time::Duration;
namespace message = driver::message;
namespace payload = kiv_core::ops::payload;
using Lines = std::vector<std::string>;

bool handle(DriverFixture& f, driver::Message m) { return f.driver->handle(std::move(m), f.inbox.receiver); }

EventPayload touch(kiv_core::ops::TouchPhase phase, float x) {
    kiv_core::ops::TouchEvent event;
    event.phase = phase;
    kiv_core::ops::TouchPoint point;
    point.pageX = x;
    event.touches.push_back(point);
    return EventPayload(payload::Touch{event});
}

TEST(DriverMessagesTest, MouseMovesWaitAndGoOutBeforeTheNextOtherEvent) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.config()));
    // Straight to the driver: the inbox would already have merged these.
    for (double x : {1, 2, 3})
        ASSERT_TRUE(handle(f, message::DispatchEvent{4, EventKind::MouseMove, f.at_x(x)}));
    ASSERT_TRUE(handle(f, message::DispatchEvent{7, EventKind::MouseMove, f.at_x(9)}));
    EXPECT_TRUE(f.native_events.empty());
    ASSERT_TRUE(handle(f, message::DispatchEvent{4, EventKind::Press, {}}));
    EXPECT_EQ(f.native_events, (Lines{"MouseMove on 4 x=3", "MouseMove on 7 x=9", "Press on 4"}));
    EXPECT_EQ(f.driver->handled_count(), 5u);
}

TEST(DriverMessagesTest, EventsNoNativeListenerTookGoToTheScript) {
    DriverFixture f;
    f.native_takes = {EventKind::Press};
    ASSERT_TRUE(f.start(f.script_config()));
    ASSERT_TRUE(handle(f, message::DispatchEvent{4, EventKind::Press, {}}));
    ASSERT_TRUE(handle(f, message::DispatchEvent{4, EventKind::Focus, {}}));
    EXPECT_EQ(f.script->calls, (Lines{"event Focus on 4"}));
}

TEST(DriverMessagesTest, TouchMovesAreMergedIntoOnePendingMoveUntilTheNextTouchOrTurn) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    ASSERT_TRUE(
        handle(f, message::DispatchEvent{3, EventKind::Touch, touch(kiv_core::ops::TouchPhase::Move, 1)}));
    ASSERT_TRUE(
        handle(f, message::DispatchEvent{3, EventKind::Touch, touch(kiv_core::ops::TouchPhase::Move, 2)}));
    EXPECT_TRUE(f.script->calls.empty());
    ASSERT_TRUE(
        handle(f, message::DispatchEvent{3, EventKind::Touch, touch(kiv_core::ops::TouchPhase::End, 2)}));
    EXPECT_EQ(f.script->calls, (Lines{"event Touch on 3", "event Touch on 3"}));

    f.script->calls.clear();
    ASSERT_TRUE(
        handle(f, message::DispatchEvent{3, EventKind::Touch, touch(kiv_core::ops::TouchPhase::Move, 5)}));
    f.driver->turn();
    EXPECT_EQ(f.script->calls, (Lines{"event Touch on 3"}));
}

TEST(DriverMessagesTest, ScrollNotificationsFollowTheListenersThrottle) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.config()));
    // Two scroll views listening for scrolls, the second throttled to one event in 50 ms.
    auto& core = f.driver->core();
    for (auto [id, throttle] : {std::pair{6u, 0.0f}, std::pair{8u, 50.0f}}) {
        ASSERT_TRUE(core.apply(kiv_core::ops::op::Create{id, kiv_core::ops::Tag::Scroll}));
        ASSERT_TRUE(core.apply(kiv_core::ops::op::Insert{1, id, std::nullopt}));
        ASSERT_TRUE(core.apply(kiv_core::ops::op::Listen{id, EventKind::Scroll, true}));
        auto prop = std::make_shared<const kiv_core::ops::Prop>(kiv_core::ops::prop::Scroll{
            kiv_core::ops::ScrollProp(kiv_core::ops::scroll_prop::ScrollEventThrottle{throttle})});
        ASSERT_TRUE(core.apply(kiv_core::ops::op::SetProp{id, prop}));
    }
    // The commit takes the properties in.
    f.driver->turn();

    // Throttle 0: one notification per turn that follows a report.
    for (float y : {10.f, 20.f}) {
        ASSERT_TRUE(handle(f, message::Scroll{0, y, 6, 1}));
        ASSERT_TRUE(handle(f, message::Scroll{0, y + 1, 6, 1}));
        f.driver->turn();
    }
    f.driver->turn();
    EXPECT_EQ(f.native_events, (Lines{"Scroll on 6", "Scroll on 6"}));

    // Throttle 50 ms: the second report waits until 50 ms after the first notification.
    f.native_events.clear();
    ASSERT_TRUE(handle(f, message::Scroll{0, 5, 8, 1}));
    f.driver->turn();
    ASSERT_TRUE(handle(f, message::Scroll{0, 6, 8, 1}));
    f.driver->turn();
    EXPECT_EQ(f.native_events, (Lines{"Scroll on 8"}));
    EXPECT_EQ(f.driver->due(), f.clock.now().saturating_add(Duration::from_millis(50)));
    ASSERT_TRUE(f.driver->advance(Duration::from_millis(50), false, f.inbox.receiver));
    EXPECT_EQ(f.native_events, (Lines{"Scroll on 8", "Scroll on 8"}));

    // A node whose listener went away loses its entry and hears nothing.
    f.native_events.clear();
    ASSERT_TRUE(handle(f, message::Scroll{0, 7, 8, 2}));
    ASSERT_TRUE(core.apply(kiv_core::ops::op::Listen{8, EventKind::Scroll, false}));
    ASSERT_TRUE(f.driver->advance(Duration::from_millis(100), false, f.inbox.receiver));
    EXPECT_TRUE(f.native_events.empty());
    EXPECT_EQ(f.driver->due(), std::nullopt);
}

TEST(DriverMessagesTest, ResizesOnAManualClockReportTheLastSizeWithoutLiveResizing) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.native_config()));
    f.sink->clear_calls();
    f.control.resize(500, 400);
    f.control.resize(520, 410);
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.sink->calls({"resized"}), (Lines{"resized 520x410"}));
    EXPECT_EQ(f.sink->batches().last_listing(), "Frame #1 0,0 520x410\n");
    EXPECT_FALSE(f.driver->resize_until());
    EXPECT_FALSE(f.driver->core().resizing);
}

TEST(DriverMessagesTest, SettleAnswersWhetherTheEngineCameToRest) {
    {
        DriverFixture f;
        ASSERT_TRUE(f.start(f.config()));
        std::optional<bool> settled;
        ASSERT_TRUE(handle(f, message::Settle{[&](bool s) { settled = s; }}));
        EXPECT_EQ(settled, true);
    }
    {
        DriverFixture f;
        auto network = std::make_shared<FakeNetwork>();
        auto config = f.config();
        config.network = network;
        ASSERT_TRUE(f.start(std::move(config)));
        EXPECT_FALSE(
            f.driver->net().request(Requester{Requester::CORE, 1},
                                    kiv_core::platform::HttpRequest::from("https://example.org/feed")));
        std::optional<bool> settled;
        ASSERT_TRUE(handle(f, message::Settle{[&](bool s) { settled = s; }}));
        EXPECT_EQ(settled, false);
    }
}

TEST(DriverMessagesTest, StopEndsTheEngineAndNothingElse) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.config()));
    f.sink->clear_calls();
    EXPECT_FALSE(handle(f, message::Stop{}));
    EXPECT_TRUE(f.sink->calls().empty());
}

TEST(DriverMessagesTest, PointerInputMakesTheFocusVisibleOnceWhileANodeHasFocus) {
    struct Row {
        std::string name;
        bool focused;
        std::vector<bool> keyboard;
        bool visible;
        uint32_t updates;
    };
    const std::vector<Row> rows = {
        {"pointer with focus", true, {false}, true, 1},
        {"twice changes nothing more", true, {false, false}, true, 1},
        {"keyboard leaves it", true, {true}, false, 0},
        {"no focused node", false, {false}, false, 0},
    };
    for (const auto& row : rows) {
        DriverFixture f;
        ASSERT_TRUE(f.start(f.config()));
        if (row.focused) f.driver->side().focused = 3;
        for (bool keyboard : row.keyboard) ASSERT_TRUE(handle(f, message::SetInputModality{keyboard}));
        EXPECT_EQ(f.driver->side().focus_visible, row.visible) << row.name;
        EXPECT_EQ(f.driver->side().focus_style_updates, row.updates) << row.name;
    }
}

TEST(DriverMessagesTest, ShadersUnavailableBeforeAnyEnvironmentWaitsForTheFirstOne) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    f.script->environment.reset();
    ASSERT_TRUE(handle(f, message::ShadersUnavailable{}));
    EXPECT_FALSE(f.script->environment);  // nothing applied again yet
    ASSERT_TRUE(handle(f, message::SetEnvironment{std::make_unique<kiv_core::platform::Environment>()}));
    ASSERT_TRUE(f.script->environment);
    EXPECT_FALSE(f.script->environment->shaders_available);

    // Once an environment was applied, the report applies the current one again.
    DriverFixture g;
    ASSERT_TRUE(g.start(g.script_config()));
    ASSERT_TRUE(handle(g, message::SetEnvironment{std::make_unique<kiv_core::platform::Environment>()}));
    EXPECT_TRUE(g.script->environment->shaders_available);
    ASSERT_TRUE(handle(g, message::ShadersUnavailable{}));
    EXPECT_FALSE(g.script->environment->shaders_available);
}

TEST(DriverMessagesTest, TheConfigurationsOverridesWinOverWhatThePlatformReports) {
    DriverFixture f;
    auto config = f.script_config();
    config.overrides.locale = kiv_core::platform::Locale::parse("fr-FR");
    config.overrides.dark = true;
    ASSERT_TRUE(f.start(std::move(config)));
    kiv_core::platform::Environment reported;
    reported.locale = *kiv_core::platform::Locale::parse("en-GB");
    reported.dark = false;
    reported.font_scale = 1.5f;
    ASSERT_TRUE(
        handle(f, message::SetEnvironment{std::make_unique<kiv_core::platform::Environment>(reported)}));
    EXPECT_EQ(f.script->environment->locale.as_str(), "fr-FR");
    EXPECT_TRUE(f.script->environment->dark);
    EXPECT_EQ(f.driver->side().font_scale, 1.5f);
}

TEST(DriverMessagesTest, TheClassEnvironmentMatchesNoPlatformRuleOnTheDesktop) {
    struct Row {
        OsKind os;
        uint8_t host;
        kiv_core::platform::Idiom idiom;
        uint8_t platform;
        bool fine_pointer;
        bool terminal;
    };
    using kiv_core::platform::Idiom;
    const std::vector<Row> rows = {
        {OsKind::Ios, 2, Idiom::Phone, 0, false, false},
        {OsKind::Android, 4, Idiom::Phone, 1, false, false},
        // macOS reports 2, which the platform rules read as the web: it must match nothing.
        {OsKind::Macos, 2, Idiom::Mac, 255, true, false},
        {OsKind::Windows, 3, Idiom::Desktop, 255, true, false},
        {OsKind::Linux, 4, Idiom::Desktop, 255, true, false},
        {OsKind::Linux, 4, Idiom::Terminal, 255, true, true},
        {OsKind::Web, 5, Idiom::Desktop, 2, true, false},
        {OsKind::Web, 0, Idiom::Phone, 2, false, false},
    };
    for (const auto& row : rows) {
        kiv_core::platform::Environment environment;
        environment.os = row.os;
        environment.idiom = row.idiom;
        environment.reduce_motion = true;
        const auto out = driver::class_environment(environment, row.host, true);
        EXPECT_EQ(out.platform, row.platform) << int(row.os);
        EXPECT_EQ(out.fine_pointer, row.fine_pointer) << int(row.os);
        EXPECT_EQ(out.terminal, row.terminal) << int(row.os);
        EXPECT_TRUE(out.dark);
        EXPECT_TRUE(out.reduced_motion);
    }
}

TEST(DriverMessagesTest, AnAppChosenAppearanceDecidesDarkForTheClasses) {
    DriverFixture f;
    auto config = f.native_config();
    auto root = std::make_shared<kiv_core::element::component::Root>();
    root->appearance = kiv_core::ops::Appearance(1);  // light
    config.root = root;
    ASSERT_TRUE(f.start(std::move(config)));
    kiv_core::platform::Environment reported;
    reported.dark = true;
    ASSERT_TRUE(
        handle(f, message::SetEnvironment{std::make_unique<kiv_core::platform::Environment>(reported)}));
    EXPECT_FALSE(f.driver->side().class_environment.dark);
    EXPECT_TRUE(f.driver->side().environment_dark);
    // The core's class rules read the same.
    EXPECT_EQ(f.driver->core().class_core.environment[0], 0);
}

TEST(DriverMessagesTest, ReportedStatesAndTheInputModalityReachTheClassMachinery) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.native_config()));
    auto& core = f.driver->core();
    const auto key = core.ids.get(2);
    ASSERT_TRUE(key);
    ASSERT_TRUE(handle(f, message::SetStates{2, 0x0002}));
    EXPECT_EQ(core.node(*key).cls.states & 0x0007, 0x0002);
    ASSERT_TRUE(handle(f, message::SetInputModality{false}));
    EXPECT_TRUE(core.class_core.pointer_focus);
    // Focus that the pointer brought is not shown as visible.
    ASSERT_TRUE(handle(f, message::SetStates{2, 0x0004}));
    EXPECT_EQ(core.node(*key).cls.states & 0x0007, 0x0004);
    EXPECT_FALSE(core.class_core.focus_visible_wanted);
    ASSERT_TRUE(handle(f, message::SetInputModality{true}));
    EXPECT_FALSE(core.class_core.pointer_focus);
    // A report for a node that does not exist changes nothing.
    ASSERT_TRUE(handle(f, message::SetStates{99, 0x0002}));
}

TEST(DriverMessagesTest, ThePlatformsEnvironmentReachesTheClassRules) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.native_config()));
    kiv_core::platform::Environment reported;
    reported.os = OsKind::Linux;
    reported.idiom = kiv_core::platform::Idiom::Desktop;
    reported.dark = true;
    reported.reduce_motion = true;
    ASSERT_TRUE(
        handle(f, message::SetEnvironment{std::make_unique<kiv_core::platform::Environment>(reported)}));
    const std::array<uint8_t, 5> expected{1, 1, 1, 0, 255};
    EXPECT_EQ(f.driver->core().class_core.environment, expected);
    // An appearance the application sets later wins over the system's dark at the next report.
    f.driver->core().set_appearance(1);
    ASSERT_TRUE(
        handle(f, message::SetEnvironment{std::make_unique<kiv_core::platform::Environment>(reported)}));
    EXPECT_EQ(f.driver->core().class_core.environment[0], 0);
}

// A settings report restyles only the nodes whose class rules read what changed in it: a switch
// to dark the node with a `dark:` rule, a move to another system the node with a platform rule.
TEST(DriverMessagesTest, ASettingsReportRestylesOnlyTheNodesWhoseRulesReadWhatChanged) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.native_config()));
    auto& core = f.driver->core();
    const std::vector<std::pair<uint32_t, std::string>> nodes = {
        {3, "bg-[#111111] dark:bg-[#222222]"},
        {4, "bg-[#333333] hover:bg-[#444444]"},
        {5, "bg-[#555555] android:bg-[#666666]"},
        {6, "bg-[#777777]"},
    };
    for (const auto& [id, classes] : nodes) {
        ASSERT_TRUE(core.apply(kiv_core::ops::op::Create{id, kiv_core::ops::Tag::View}));
        ASSERT_TRUE(core.apply(kiv_core::ops::op::SetProp{
            id, std::make_shared<const kiv_core::ops::Prop>(kiv_core::ops::prop::Class{classes})}));
        ASSERT_TRUE(core.apply(kiv_core::ops::op::Insert{1, id, std::nullopt}));
    }
    kiv_core::platform::Environment desktop;
    desktop.os = OsKind::Linux;
    desktop.idiom = kiv_core::platform::Idiom::Desktop;
    auto report = [&](const kiv_core::platform::Environment& environment) {
        ASSERT_TRUE(handle(
            f, message::SetEnvironment{std::make_unique<kiv_core::platform::Environment>(environment)}));
        f.driver->turn();
    };
    // Swaps every node's inline style behind the core's back (a new opacity each time): a node
    // restyled after this sends a view style, one left alone sends none.
    float opacity = 1.0f;
    auto stale = [&] {
        opacity = opacity == 0.5f ? 0.25f : 0.5f;
        auto patch = std::make_shared<kiv_core::style::StylePatch>();
        kiv_core::style::Style scratch;
        ASSERT_TRUE(patch->set(scratch, "opacity", kiv_core::style::StyleValue::num(opacity)));
        for (const auto& [id, classes] : nodes) core.node(*core.key(id)).patch = patch;
    };
    // The view styles of the batch the last report sent, as node ids.
    auto restyled = [&](size_t before) {
        const auto batches = f.sink->batches();
        if (batches.batches().size() == before) return std::string();
        const std::string listing = kiv_core::testing::listing(batches.last(), {"ViewStyle"});
        std::string ids;
        for (size_t at = 0; (at = listing.find('#', at)) != std::string::npos;) {
            const size_t end = listing.find_first_of(" \n", at);
            ids += listing.substr(at, end - at);
            at = end;
        }
        return ids;
    };
    struct Case {
        const char* name;
        std::function<void(kiv_core::platform::Environment&)> change;
        const char* restyled;
    };
    const Case cases[] = {
        {"dark", [](auto& e) { e.dark = true; }, "#3"},
        {"another system", [](auto& e) { e.os = OsKind::Android; }, "#5"},
        {"reduced motion", [](auto& e) { e.reduce_motion = true; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report(desktop);
        stale();
        kiv_core::platform::Environment changed = desktop;
        c.change(changed);
        const size_t before = f.sink->batches().batches().size();
        report(changed);
        EXPECT_EQ(restyled(before), c.restyled);
    }
    // What the restyled node shows follows the report.
    report(desktop);
    kiv_core::platform::Environment dark = desktop;
    dark.dark = true;
    report(dark);
    EXPECT_EQ(core.node(*core.key(3)).view_style->background_color, kiv_core::style::Color(0x222222FFu));
    EXPECT_EQ(core.node(*core.key(6)).view_style->background_color, kiv_core::style::Color(0x777777FFu));
}

TEST(DriverMessagesTest, ScriptOnlyMessagesWithoutAScriptAreDropped) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.config()));
    EXPECT_TRUE(handle(f, message::Chunk{driver::LoadedChunk{"a", "", std::nullopt}}));
    EXPECT_TRUE(handle(f, message::HostEvent{"ping", nullptr}));
    EXPECT_TRUE(handle(f, message::HostReply{7, kiv_core::element::Json(1)}));
    EXPECT_TRUE(handle(f, message::HotUpdate{}));
    f.driver->turn();
    SUCCEED();
}

TEST(DriverMessagesTest, WithoutAScriptFinishedAnimationsWaitForALateWaiterWithinABound) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.native_config()));
    std::vector<driver::FinishedAnimation> finished;
    for (uint32_t i = 1; i <= 300; ++i) finished.push_back({std::nullopt, 2 * i, true});
    finished.push_back({std::nullopt, 7, true});
    ASSERT_TRUE(handle(f, message::AnimationsFinished{std::move(finished)}));
    const auto& kept = f.driver->core().event_state().animations.kept();
    ASSERT_EQ(kept.size(), kiv_core::core::FinishedAnimations::KEPT_LIMIT);
    EXPECT_EQ(kept.front().id, 2u * 45) << "the 44 oldest went, and the engine's own 7 was dropped";
    EXPECT_EQ(kept.back().id, 600u);
}

TEST(DriverMessagesTest, AScriptGetsWhatIsMeantForIt) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    f.script->calls.clear();
    ASSERT_TRUE(handle(f, message::HostEvent{"ping", nullptr}));
    ASSERT_TRUE(handle(f, message::HostReply{7, kiv_core::element::Json(1)}));
    ASSERT_TRUE(handle(f, message::LazyRows{true}));
    ASSERT_TRUE(handle(f, message::SetDisplays{}));
    // The odd number is the engine's own, which nobody waits for: it is dropped.
    ASSERT_TRUE(handle(f, message::AnimationsFinished{
                              {{std::nullopt, 1, true}, {std::nullopt, 2, true}, {std::nullopt, 4, false}}}));
    ASSERT_TRUE(handle(f, message::HotUpdate{}));
    f.driver->turn();
    EXPECT_EQ(f.script->calls, (Lines{"host_event ping", "host_reply 7", "set_lazy_rows true", "set_displays",
                                      "animations_finished 2", "hot_update"}));
}

}  // namespace
}  // namespace kiv_engine::testing

namespace kiv_engine::testing {
namespace {

TEST(DriverMessagesTest, AUrlTheHostDidNotTakeIsOpenedByThePlatform) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.config()));
    f.sink->clear_calls();
    ASSERT_TRUE(
        f.driver->handle(driver::message::OpenUrl{"https://example.org/a", 5, true}, f.inbox.receiver));
    f.driver->turn();
    EXPECT_TRUE(f.sink->calls({"submit"}).empty());
    ASSERT_TRUE(
        f.driver->handle(driver::message::OpenUrl{"https://example.org/b", 6, false}, f.inbox.receiver));
    f.driver->turn();
    const std::string commands = kiv_core::testing::listing(f.sink->batches().last(), {"Command"});
    EXPECT_NE(commands.find("example.org/b"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("example.org/a"), std::string::npos) << commands;
}

}  // namespace
}  // namespace kiv_engine::testing
