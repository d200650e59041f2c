// The Qt backend's accessibility export: what a screen reader reads through Qt of an adapter's nodes.

#include "kiv-host/qt/qt_ax_export.h"
#include "kiv-host/qt/qt_host.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/window/ax_export.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv_host::qt {
namespace {

namespace t = testing;
using window::AxNode;
using window::AxNodeId;

// A window's nodes: a group holding a button, a text field and a collapsed check box.
struct FakeAdapter final : window::AxAdapter {
    std::map<AxNodeId, AxNode> nodes;
    std::vector<std::string> log;
    FakeAdapter() {
        nodes[1] = AxNode{.id = 1, .role = "AXGroup", .label = "Main", .frame = {0, 0, 300, 200}, .children = {2, 3, 4}};
        nodes[2] = AxNode{.id = 2, .role = "AXButton", .label = "Refresh", .shows_menu = true, .frame = {10, 10, 80, 24}};
        nodes[3] = AxNode{.id = 3, .role = "AXTextField", .label = "Search", .value = "rss", .frame = {10, 40, 200, 24}};
        nodes[4] = AxNode{.id = 4, .role = "AXCheckBox", .label = "Unread only", .selected = true, .expanded = false,
                          .enabled = false, .frame = {10, 70, 120, 20}};
    }
    AxNodeId root() const override { return 1; }
    std::optional<AxNode> node(AxNodeId id) const override {
        auto found = nodes.find(id);
        return found == nodes.end() ? std::nullopt : std::optional(found->second);
    }
    void press(AxNodeId id) override { log.push_back("press " + std::to_string(id)); }
    void show_menu(AxNodeId id) override { log.push_back("menu " + std::to_string(id)); }
    void focus(AxNodeId id) override { log.push_back("focus " + std::to_string(id)); }
    void set_value(AxNodeId id, const std::string& value) override {
        log.push_back("value " + std::to_string(id) + " " + value);
    }
};

struct QtAxExportTest : ::testing::Test {
    void SetUp() override {
        if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
        host = std::make_unique<QtHost>();
        window::WindowOptions options;
        options.content_rect = {100, 80, 300, 200};
        win = host->create_window(options);
        widget = host->widget(win->id());
        host->ax_export().attach(win.get(), &adapter);
    }
    void TearDown() override {
        if (win) {
            host->ax_export().attach(win.get(), nullptr);
            win->close();
        }
    }
    std::unique_ptr<QtHost> host;
    std::shared_ptr<window::HostWindow> win;
    QWidget* widget = nullptr;
    FakeAdapter adapter;
};

TEST_F(QtAxExportTest, AScreenReaderReadsTheAdaptersTree) {
    const t::AccessibleSnapshot root = t::read_accessible(widget);
    EXPECT_EQ(root.name, "Main");
    ASSERT_EQ(root.children.size(), 3u);
    const auto& button = root.children[0];
    EXPECT_EQ(button.role, t::role::BUTTON);
    EXPECT_EQ(button.name, "Refresh");
    EXPECT_EQ(button.width, 80);
    const auto& field = root.children[1];
    EXPECT_EQ(field.role, t::role::EDITABLE_TEXT);
    EXPECT_EQ(field.value, "rss");
    const auto& box = root.children[2];
    EXPECT_EQ(box.role, t::role::CHECK_BOX);
    EXPECT_TRUE(box.checked);
    EXPECT_TRUE(box.disabled);
    EXPECT_FALSE(box.expanded);
    // Frames are on screen: the window's content origin plus the node's place in it.
    EXPECT_EQ(button.x - root.x, 10);
    EXPECT_EQ(field.y - root.y, 40);
}

TEST_F(QtAxExportTest, ActionsReachTheAdapter) {
    EXPECT_TRUE(t::accessible_action(widget, {0}, "Press"));
    EXPECT_TRUE(t::accessible_action(widget, {1}, "SetFocus"));
    EXPECT_TRUE(t::set_accessible_value(widget, {1}, "atom"));
    EXPECT_TRUE(t::accessible_action(widget, {0}, "ShowMenu"));
    EXPECT_FALSE(t::accessible_action(widget, {7}, "Press"));
    EXPECT_EQ(adapter.log, (std::vector<std::string>{"press 2", "focus 3", "value 3 atom", "menu 2"}));
    // Only a node with a context menu offers to show one.
    EXPECT_EQ(t::accessible_action_names(widget, {0}), (std::vector<std::string>{"Press", "SetFocus", "ShowMenu"}));
    EXPECT_EQ(t::accessible_action_names(widget, {1}), (std::vector<std::string>{"Press", "SetFocus"}));
}

TEST_F(QtAxExportTest, NotificationsBecomeAccessibilityEvents) {
    std::vector<std::pair<int, std::string>> events;
    auto& exporter = dynamic_cast<QtAxExport&>(host->ax_export());
    exporter.observe_events([&](int event, const std::string& name) { events.emplace_back(event, name); });
    using N = window::AxNotification;
    auto& ax = host->ax_export();
    ax.notify(win.get(), 3, N::ValueChanged);
    ax.notify(win.get(), 2, N::TitleChanged);
    ax.notify(win.get(), 1, N::LayoutChanged);
    ax.notify(win.get(), 3, N::FocusChanged);
    ax.notify(win.get(), 99, N::Created);  // no such node: nothing
    ax.announce("3 new stories", window::AxPriority::Medium);
    using P = std::pair<int, std::string>;
    EXPECT_EQ(events, (std::vector<P>{{t::event::VALUE_CHANGED, "Search"},
                                      {t::event::NAME_CHANGED, "Refresh"},
                                      {t::event::OBJECT_REORDER, "Main"},
                                      {t::event::FOCUS, "Search"},
                                      {t::event::ALERT, "Main"}}));
    EXPECT_EQ(t::read_accessible(widget).description, "3 new stories");
    exporter.observe_events(nullptr);
}

TEST_F(QtAxExportTest, ADetachedWindowAnswersAsAPlainWidgetAgain) {
    host->ax_export().attach(win.get(), nullptr);
    const t::AccessibleSnapshot root = t::read_accessible(widget);
    EXPECT_NE(root.name, "Main");
    EXPECT_TRUE(root.children.empty());
    // Reattaching shows the nodes again.
    host->ax_export().attach(win.get(), &adapter);
    EXPECT_EQ(t::read_accessible(widget).children.size(), 3u);
}

}  // namespace
}  // namespace kiv_host::qt
