// The `Notifications` module through the engine: the capability refusal, the decoding of `show`'s
// options with its exact messages, permissions and shows answered by the platform, withdrawals and
// badge counts, and press listeners.

#include "kiv-core/core/events/events.h"
#include "kiv-core/runtime/notifications/notifications.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv_core::runtime::notifications {
namespace {

using element::Json;
using kiv_core::notifications::NotificationCommand;
using kiv_core::notifications::NotificationPermission;
using testing::ModuleStage;

class NotificationsModule : public ModuleStage {
public:
    NotificationsModule() { ev.features.notifications = true; }
    // The notification commands the core sent, as their kind and the request or count they carry.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& [node, command] : h.core.commands) {
            auto* n = std::get_if<ops::command::Notification>(&static_cast<const ops::CommandVariant&>(command));
            if (!n) continue;
            std::visit(
                [&](const auto& kind) {
                    using K = std::decay_t<decltype(kind)>;
                    if constexpr (std::is_same_v<K, NotificationCommand::Permission>)
                        out.push_back(fmt::format("permission {} ask={}", kind.request, kind.ask));
                    else if constexpr (std::is_same_v<K, NotificationCommand::Show>)
                        out.push_back(fmt::format("show {} {}|{}|{}|{}", kind.request, kind.notification.id,
                                                  kind.notification.title, kind.notification.body,
                                                  kind.notification.silent));
                    else if constexpr (std::is_same_v<K, NotificationCommand::Withdraw>)
                        out.push_back("withdraw " + kind.id.value_or("all"));
                    else if constexpr (std::is_same_v<K, NotificationCommand::Badge>)
                        out.push_back(fmt::format("badge {}", kind.count));
                    else
                        out.push_back("presses");
                },
                n->command->kind);
        }
        return out;
    }
};

TEST_F(NotificationsModule, WithoutTheCapabilityEveryFunctionIsRefused) {
    rules = std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt);
    const std::string refused =
        "Error: notifications are not granted: add `\"notifications\": true` to capabilities in kiv.json "
        "[code=ERR_ACCESS_DENIED] [permission=notifications] [resource=]";
    EXPECT_EQ(call(Notifications::FUNCTIONS, "permission", {}).state(), "! " + refused);
    EXPECT_EQ(call(Notifications::FUNCTIONS, "requestPermission", {}).state(), "! " + refused);
    EXPECT_EQ(call(Notifications::FUNCTIONS, "show", {Json{{"id", "a"}, {"title", "t"}}}).state(), "! " + refused);
    EXPECT_EQ(call(Notifications::FUNCTIONS, "close", {Json("a")}).state(), "! " + refused);
    EXPECT_EQ(call(Notifications::FUNCTIONS, "setBadge", {Json(2)}).state(), "! " + refused);
    EXPECT_EQ(call(Notifications::FUNCTIONS, "on", {Json("press"), Json("not called")}).state(),
              "thrown TypeError: Notifications.on: `listener`: expected a function, got \"not called\"");
    EXPECT_TRUE(sent().empty());
}

TEST_F(NotificationsModule, ShowOptionsAreDecodedAtTheCallWithExactMessages) {
    const std::string label = "thrown TypeError: Notifications.show: `options`: ";
    struct Case {
        Json options;
        std::string expected;
    };
    const Case cases[] = {
        {Json("hi"), label + "expected an object, got \"hi\""},
        {Json{{"id", "a"}, {"title", "t"}, {"sound", true}}, label + "unknown field `sound`"},
        {Json{{"title", "t"}}, label + "`id` is missing"},
        {Json{{"id", nullptr}, {"title", "t"}}, label + "`id` is missing"},
        {Json{{"id", "a"}}, label + "`title` is missing"},
        {Json{{"id", 1}, {"title", "t"}}, label + "`id`: expected a string, got 1"},
        {Json{{"id", "a"}, {"title", "t"}, {"body", false}}, label + "`body`: expected a string, got false"},
        {Json{{"id", "a"}, {"title", "t"}, {"silent", "yes"}}, label + "`silent`: expected a boolean, got \"yes\""},
        {Json{{"id", ""}, {"title", "t"}}, "! RangeError: Notifications.show: `id` and `title` must not be empty"},
        {Json{{"id", "a"}, {"title", ""}}, "! RangeError: Notifications.show: `id` and `title` must not be empty"},
    };
    for (const Case& c : cases) EXPECT_EQ(call(Notifications::FUNCTIONS, "show", {c.options}).state(), c.expected);
    EXPECT_TRUE(sent().empty());
}

TEST_F(NotificationsModule, PermissionsAndShowsWaitForThePlatformsAnswer) {
    auto asked = call(Notifications::FUNCTIONS, "requestPermission", {});
    auto shown = call(Notifications::FUNCTIONS, "show",
                      {Json{{"id", "n1"}, {"title", "Hello"}, {"body", nullptr}, {"silent", true}}});
    EXPECT_EQ(sent(), (std::vector<std::string>{"permission 0 ask=true", "show 1 n1|Hello||true"}));
    EXPECT_EQ(asked.state(), "pending");
    auto permission = ev.notification_permissions.take(0);
    ASSERT_TRUE(permission);
    (*permission)->deliver(NotificationPermission::Granted);
    auto show = ev.shown_notifications.take(1);
    ASSERT_TRUE(show);
    (*show)->deliver(true);
    settle();
    EXPECT_EQ(asked.state(), "= \"granted\"");
    EXPECT_EQ(shown.state(), "= true");
    // A platform without notifications answers at once.
    ev.features.notifications = false;
    EXPECT_EQ(call(Notifications::FUNCTIONS, "permission", {}).state(), "= \"unavailable\"");
    EXPECT_EQ(call(Notifications::FUNCTIONS, "show", {Json{{"id", "a"}, {"title", "t"}}}).state(), "= false");
}

TEST_F(NotificationsModule, WithdrawalsAndBadgesResolveOnceQueued) {
    EXPECT_EQ(call(Notifications::FUNCTIONS, "close", {Json("n1")}).state(), "= undefined");
    EXPECT_EQ(call(Notifications::FUNCTIONS, "close", {Json(1)}).state(),
              "thrown TypeError: Notifications.close: `id`: expected a string, got 1");
    EXPECT_EQ(call(Notifications::FUNCTIONS, "setBadge", {Json(4294967295.0)}).state(), "= undefined");
    EXPECT_EQ(call(Notifications::FUNCTIONS, "setBadge", {Json(0)}).state(), "= undefined");
    EXPECT_EQ(call(Notifications::FUNCTIONS, "setBadge", {Json("3")}).state(),
              "thrown TypeError: Notifications.setBadge: `count`: expected a number, got \"3\"");
    for (double bad : {1.5, -1.0, 4294967296.0}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(call(Notifications::FUNCTIONS, "setBadge", {Json(bad)}).state(),
                  "! RangeError: " + bad_badge_message(bad));
    }
    EXPECT_EQ(sent(), (std::vector<std::string>{"withdraw n1", "badge 4294967295", "badge 0"}));
}

TEST(NotificationsBadge, TheRefusedCountIsShownInItsShortestForm) {
    const std::string prefix = "Notifications.setBadge: count must be a whole number from 0, not ";
    EXPECT_EQ(bad_badge_message(1.5), prefix + "1.5");
    EXPECT_EQ(bad_badge_message(-1), prefix + "-1");
    EXPECT_EQ(bad_badge_message(std::numeric_limits<double>::quiet_NaN()), prefix + "NaN");
    EXPECT_EQ(bad_badge_message(std::numeric_limits<double>::infinity()), prefix + "inf");
    EXPECT_EQ(bad_badge_message(4294967296.0), prefix + "4294967296");
}

TEST_F(NotificationsModule, PressesGoToEveryListenerAndWaitWhileThereIsNone) {
    auto first = call(Notifications::FUNCTIONS, "on", {Json("press"), Json("fn:first")});
    EXPECT_TRUE(first.state().starts_with("= ")) << first.state();
    EXPECT_EQ(sent(), std::vector<std::string>{"presses"});
    call(Notifications::FUNCTIONS, "on", {Json("press"), Json("fn:second")});
    core::events::deliver_or_queue(ev.notification_presses, std::string("n1"), 64);
    settle();
    EXPECT_EQ(*called, (std::vector<std::string>{"first({\"id\":\"n1\"})", "second({\"id\":\"n1\"})"}));
    // With every listener gone, presses are kept for the next one, oldest first.
    locals.get<Presses>()->listeners.clear();
    called->clear();
    core::events::deliver_or_queue(ev.notification_presses, std::string("n2"), 64);
    settle();
    core::events::deliver_or_queue(ev.notification_presses, std::string("n3"), 64);
    settle();
    EXPECT_TRUE(called->empty());
    call(Notifications::FUNCTIONS, "on", {Json("press"), Json("fn:late")});
    EXPECT_EQ(*called, (std::vector<std::string>{"late({\"id\":\"n2\"})", "late({\"id\":\"n3\"})"}));
    // One delivery task serves every listener: the platform was asked once.
    EXPECT_EQ(sent(), std::vector<std::string>{"presses"});
}

TEST_F(NotificationsModule, OnlyPressEventsCanBeListenedFor) {
    EXPECT_EQ(call(Notifications::FUNCTIONS, "on", {Json("click")}).state(),
              "thrown TypeError: Notifications.on: `event`: expected one of \"press\", got \"click\"");
}

}  // namespace
}  // namespace kiv_core::runtime::notifications
