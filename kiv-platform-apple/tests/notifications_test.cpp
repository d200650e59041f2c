// System notifications on the platform's side: which reports each command gets before and after the
// application has launched, with and without a notification service, the presses kept until the engine
// listens, and withdrawals reaching the service.

#include "kiv-platform-apple/notifications/notifications.h"

#include "kiv-core/log/log.h"
#include "kiv-host/headless/notifications.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kiv_platform_apple::notifications {
namespace {

using kiv_core::notifications::Notification;
using kiv_core::notifications::NotificationCommand;
using kiv_core::ops::EventPayload;

// One report as "field=value ...", the fields in their order.
std::string describe(const EventPayload& report) {
    std::string out;
    const auto* fields = report.field_list();
    if (!fields) return "not fields";
    for (const auto& f : *fields) {
        if (!out.empty()) out += ' ';
        out += std::string(f.name.view()) + "=";
        if (const std::string* text = f.value.as_text())
            out += *text;
        else if (auto flag = f.value.as_bool())
            out += *flag ? "true" : "false";
        else if (auto number = f.value.as_number())
            out += fmt::format("{}", *number);
    }
    return out;
}

// An engine that keeps the reports it is sent.
struct Engine {
    std::vector<std::string> reports;
    EngineControl control() {
        return [this](EventPayload report) { reports.push_back(describe(report)); };
    }
};

NotificationCommand permission(uint32_t request, bool ask) { return {NotificationCommand::Permission{request, ask}}; }
NotificationCommand show(uint32_t request, std::string id, bool silent = false) {
    return {NotificationCommand::Show{Notification{std::move(id), "Title", "Body", silent}, request}};
}
NotificationCommand listen() { return {NotificationCommand::DeliverPresses{}}; }
NotificationCommand withdraw(std::optional<std::string> id) { return {NotificationCommand::Withdraw{std::move(id)}}; }

TEST(Notifications, EachRequestGetsOneReportThatSaysWhatTheDesktopCouldDo) {
    struct Case {
        const char* name;
        bool enabled;
        bool desktop;
        bool service;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"before the launch", false, true, true, {"id=1 permission=unavailable", "id=2 permission=unavailable", "id=3 shown=false"}},
        {"no notification service on this desktop", true, false, false,
         {"id=1 permission=unavailable", "id=2 permission=unavailable", "id=3 shown=false"}},
        {"a service that does not answer", true, true, false,
         {"id=1 permission=unavailable", "id=2 permission=unavailable", "id=3 shown=false"}},
        {"a service that answers", true, true, true, {"id=1 permission=granted", "id=2 permission=granted", "id=3 shown=true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiv_host::headless::HeadlessNotifications desktop;
        desktop.set_service(c.service);
        Center center(c.desktop ? &desktop : nullptr);
        if (c.enabled) center.enable();
        Engine engine;
        center.command(engine.control(), permission(1, false));
        center.command(engine.control(), permission(2, true));
        center.command(engine.control(), show(3, "n1"));
        EXPECT_EQ(engine.reports, c.reports);
        EXPECT_EQ(desktop.showing().size(), c.reports.back() == "id=3 shown=true" ? 1u : 0u);
    }
}

TEST(Notifications, AShowTheServiceRefusesIsLoggedAsNotShown) {
    kiv_host::headless::HeadlessNotifications desktop;
    Center center(&desktop);
    center.enable();
    Engine engine;
    kiv_core::log::Capture capture;
    center.command(engine.control(), show(7, "n1"));
    EXPECT_EQ(engine.reports, std::vector<std::string>{"id=7 shown=false"});
    EXPECT_EQ(capture.messages("kiv_platform_apple::notifications"),
              std::vector<std::string>{"notifications: not shown: no notification service answers"});
}

TEST(Notifications, ShownNotificationsCarryTheirFieldsAndAreWithdrawnByIdOrAll) {
    kiv_host::headless::HeadlessNotifications desktop;
    desktop.set_service(true);
    Center center(&desktop);
    center.enable();
    Engine engine;
    center.command(engine.control(), show(1, "a"));
    center.command(engine.control(), show(2, "b", true));
    center.command(engine.control(), show(3, "c"));
    // A second show under an id replaces the first.
    center.command(engine.control(), show(4, "a", true));
    using kiv_host::system::DesktopNotification;
    EXPECT_EQ(desktop.showing(), (std::vector<DesktopNotification>{{"b", "Title", "Body", true},
                                                                    {"c", "Title", "Body", false},
                                                                    {"a", "Title", "Body", true}}));
    center.command(engine.control(), withdraw("b"));
    center.command(engine.control(), withdraw("unknown"));
    ASSERT_EQ(desktop.showing().size(), 2u);
    EXPECT_EQ(desktop.showing()[0].id, "c");
    center.command(engine.control(), withdraw(std::nullopt));
    EXPECT_TRUE(desktop.showing().empty());
    // Withdrawals and the badge are never answered.
    center.command(engine.control(), {NotificationCommand::Badge{12}});
    EXPECT_EQ(engine.reports.size(), 4u);
}

TEST(Notifications, PressesWaitForTheFirstListenerInOrderAndGoToTheLatest) {
    kiv_host::headless::HeadlessNotifications desktop;
    desktop.set_service(true);
    Center center(&desktop);
    center.enable();
    Engine first, second;
    for (const char* id : {"a", "b", "c", "d"}) center.command(first.control(), show(0, id));
    first.reports.clear();
    EXPECT_TRUE(desktop.press("b"));
    EXPECT_TRUE(desktop.press("a"));
    EXPECT_TRUE(first.reports.empty());
    center.command(first.control(), listen());
    EXPECT_EQ(first.reports, (std::vector<std::string>{"pressed=b", "pressed=a"}));
    EXPECT_TRUE(desktop.press("c"));
    EXPECT_EQ(first.reports.back(), "pressed=c");
    center.command(second.control(), listen());
    EXPECT_TRUE(second.reports.empty());
    EXPECT_TRUE(desktop.press("d"));
    EXPECT_EQ(first.reports.size(), 3u);
    EXPECT_EQ(second.reports, std::vector<std::string>{"pressed=d"});
}

TEST(Notifications, BeforeTheLaunchNothingListensAndPressesAreKept) {
    kiv_host::headless::HeadlessNotifications desktop;
    desktop.set_service(true);
    Center center(&desktop);
    Engine engine;
    center.command(engine.control(), listen());
    center.enable();
    center.enable();
    center.command(engine.control(), show(1, "a"));
    EXPECT_TRUE(desktop.press("a"));
    EXPECT_EQ(engine.reports, std::vector<std::string>{"id=1 shown=true"});
    center.command(engine.control(), listen());
    EXPECT_EQ(engine.reports.back(), "pressed=a");
}

}  // namespace
}  // namespace kiv_platform_apple::notifications
