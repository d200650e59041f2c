// Notifications through the desktop's notification service on D-Bus, against a stand-in service on a
// private bus: what a show asks of the service, replacing and withdrawing, presses on a notification,
// and what happens when no service answers.

#include "kiv-host/qt/qt_notifications.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/testing/dbus_daemon.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv_host::qt {
namespace {

using system::DesktopNotification;

class QtNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::application()) GTEST_SKIP() << "no X server: " << testing::problem();
        if (!daemon.running()) GTEST_SKIP() << daemon.problem();
    }
    // Shows `n` and waits for the service's answer: none when it took the notification.
    static std::optional<std::string> show(QtNotifications& notifications, DesktopNotification n) {
        bool answered = false;
        std::optional<std::string> error;
        notifications.show(std::move(n), [&](std::optional<std::string> e) {
            answered = true;
            error = std::move(e);
        });
        EXPECT_TRUE(testing::pump_until([&] { return answered; }));
        return error;
    }
    static std::optional<bool> reachable(QtNotifications& notifications) {
        std::optional<bool> answer;
        notifications.reachable([&](bool a) { answer = a; });
        EXPECT_TRUE(testing::pump_until([&] { return answer.has_value(); }));
        return answer;
    }
    kiv_host::testing::DbusDaemon daemon;
};

TEST_F(QtNotificationsTest, TheServiceShowsReplacesAndWithdrawsNotificationsAndReportsPresses) {
    testing::FakeNotificationService service(daemon.address());
    ASSERT_TRUE(service.valid());
    QtNotifications notifications(daemon.address(), "Tidings");
    std::vector<std::string> pressed;
    notifications.on_press([&](const std::string& id) { pressed.push_back(id); });

    EXPECT_EQ(reachable(notifications), true);
    EXPECT_EQ(show(notifications, {"a", "New items", "3 unread", false}), std::nullopt);
    EXPECT_EQ(show(notifications, {"b", "Feed failed", "", true}), std::nullopt);
    // The same id again replaces the notification the service numbered for it.
    EXPECT_EQ(show(notifications, {"a", "New items", "5 unread", false}), std::nullopt);
    const auto shown = service.shown();
    ASSERT_EQ(shown.size(), 3u);
    struct Expected {
        uint32_t number, replaces;
        const char* title;
        const char* body;
        bool quiet;
    };
    const Expected expected[] = {{1, 0, "New items", "3 unread", false}, {2, 0, "Feed failed", "", true}, {1, 1, "New items", "5 unread", false}};
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].number, expected[i].number);
        EXPECT_EQ(shown[i].replaces, expected[i].replaces);
        EXPECT_EQ(shown[i].app, "Tidings");
        EXPECT_EQ(shown[i].title, expected[i].title);
        EXPECT_EQ(shown[i].body, expected[i].body);
        EXPECT_EQ(shown[i].suppress_sound, expected[i].quiet);
        EXPECT_EQ(shown[i].actions, (std::vector<std::string>{"default", "Open"}));
    }

    // A press on the body is reported under the application's id; other actions and other
    // applications' notifications are not.
    service.press(2);
    service.press(1, "other");
    service.press(9);
    service.press(1);
    ASSERT_TRUE(testing::pump_until([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (std::vector<std::string>{"b", "a"}));

    notifications.close(std::string("b"));
    notifications.close(std::string("unknown"));
    ASSERT_TRUE(testing::pump_until([&] { return service.closed().size() == 1; }));
    EXPECT_EQ(service.closed(), std::vector<uint32_t>{2});
    notifications.close(std::nullopt);
    ASSERT_TRUE(testing::pump_until([&] { return service.closed().size() == 2; }));
    EXPECT_EQ(service.closed().back(), 1u);
    // A withdrawn notification is no longer the application's: a late press of it is not reported.
    service.press(1);
    EXPECT_EQ(show(notifications, {"c", "Last", "", false}), std::nullopt);
    EXPECT_EQ(pressed.size(), 2u);
}

TEST_F(QtNotificationsTest, WithoutAServiceNothingAnswersAndEveryShowFails) {
    QtNotifications notifications(daemon.address(), "Tidings");
    EXPECT_EQ(reachable(notifications), false);
    auto error = show(notifications, {"a", "Title", "", false});
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
}

}  // namespace
}  // namespace kiv_host::qt
