// One instance per application on the bus: a later launch hands its URLs to the running one, or brings
// it forward, over the desktop's application interface.

#include "kiv-host/qt/qt_app_instance.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/testing/dbus_daemon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_host::qt {
namespace {

TEST(QtAppInstanceNames, AnyIdBecomesAValidBusNameAndPath) {
    struct NameCase {
        std::string id, name, path;
    };
    for (const auto& c : std::vector<NameCase>{{"dev.kiv.tidings", "dev.kiv.tidings", "/dev/kiv/tidings"},
                                               {"org.example.feed-reader", "org.example.feed-reader",
                                                "/org/example/feed_reader"},
                                               {"tidings", "dev.kiv.tidings", "/dev/kiv/tidings"},
                                               {"com.9lives..app ü", "com._9lives.app___", "/com/_9lives/app___"},
                                               {"", "dev.kiv.app", "/dev/kiv/app"}}) {
        EXPECT_EQ(bus_name_of(c.id), c.name) << c.id;
        EXPECT_EQ(object_path_of(bus_name_of(c.id)), c.path) << c.id;
    }
}

class QtAppInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::application()) GTEST_SKIP() << "no X server: " << testing::problem();
        if (!daemon.running()) GTEST_SKIP() << daemon.problem();
    }
    kiv_host::testing::DbusDaemon daemon;
};

TEST_F(QtAppInstanceTest, ALaterLaunchHandsItsUrlsToTheRunningInstanceOrBringsItForward) {
    QtAppInstance running("org.example.Feeds", daemon.address());
    ASSERT_TRUE(running.first());
    std::vector<std::vector<std::string>> opened;
    int reopened = 0;
    running.set_handlers([&](std::vector<std::string> urls) { opened.push_back(std::move(urls)); },
                         [&] { ++reopened; });

    QtAppInstance later("org.example.Feeds", daemon.address());
    EXPECT_FALSE(later.first());
    EXPECT_TRUE(later.hand_over({"feeds://item/1", "file:///tmp/a%20b.xml"}));
    ASSERT_TRUE(testing::pump_until([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"feeds://item/1", "file:///tmp/a%20b.xml"}}));
    EXPECT_TRUE(later.hand_over({}));
    ASSERT_TRUE(testing::pump_until([&] { return reopened == 1; }));
    EXPECT_EQ(opened.size(), 1u);

    // Another application is an instance of its own; the running one hands nothing over.
    QtAppInstance other("org.example.Other", daemon.address());
    EXPECT_TRUE(other.first());
    EXPECT_FALSE(running.hand_over({"feeds://x"}));
}

TEST_F(QtAppInstanceTest, TheNameIsFreeAgainOnceTheInstanceEnds) {
    {
        QtAppInstance running("org.example.Feeds", daemon.address());
        ASSERT_TRUE(running.first());
    }
    QtAppInstance next("org.example.Feeds", daemon.address());
    EXPECT_TRUE(next.first());
}

TEST_F(QtAppInstanceTest, WithoutABusEveryLaunchRunsOnItsOwn) {
    QtAppInstance alone("org.example.Feeds", "unix:path=/nonexistent/kiv-no-bus");
    EXPECT_TRUE(alone.first());
    EXPECT_FALSE(alone.hand_over({"feeds://x"}));
}

}  // namespace
}  // namespace kiv_host::qt
