// The form's accessibility tree as a screen reader reads it through Qt on a private X server.

#include "access_support.h"

#include "kiv-host/qt/qt_ax_export.h"
#include "kiv-host/qt/qt_host.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-platform-macos/access/access.h"
#include "kiv-platform-macos/access/tree.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace qt = kiv_host::qt;
namespace t = kiv_host::qt::testing;

struct AccessQtTest : ::testing::Test {
    void SetUp() override {
        if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
        host = std::make_unique<qt::QtHost>();
        kiv_host::window::WindowOptions options;
        options.content_rect = {100, 80, 400, 300};
        window = host->create_window(options);
        root = view::KivView::create(1, view::ViewKind::View);
        root->set_frame({0, 0, 400, 300});
        root->attach_to_window(window.get());
        mounter = std::make_unique<mount::Mounter>(root);
        mount_form(*mounter, nullptr);
        tree = std::make_unique<access::Tree>(root);
        host->ax_export().attach(window.get(), tree.get());
        access::set_exporter(&host->ax_export());
        widget = host->widget(window->id());
    }
    void TearDown() override {
        access::set_exporter(nullptr);
        if (!window) return;
        host->ax_export().attach(window.get(), nullptr);
        root->attach_to_window(nullptr);
        window->close();
    }

    std::unique_ptr<qt::QtHost> host;
    std::shared_ptr<kiv_host::window::HostWindow> window;
    std::shared_ptr<view::KivView> root;
    std::unique_ptr<mount::Mounter> mounter;
    std::unique_ptr<access::Tree> tree;
    QWidget* widget = nullptr;
};

TEST_F(AccessQtTest, AScreenReaderReadsTheFormsElementsInOrder) {
    auto form = t::read_accessible(widget);
    ASSERT_EQ(form.children.size(), 6u);
    struct Expected {
        int role;
        std::string name, value;
    };
    std::vector<Expected> expected = {
        {t::role::STATIC_TEXT, "", "Feed address"},
        {t::role::EDITABLE_TEXT, "Feed address", "https://example.org/feed"},
        {t::role::BUTTON, "Subscribe", ""},
        {t::role::CHECK_BOX, "Unread only", "1"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(form.children[i].role, expected[i].role) << i;
        EXPECT_EQ(form.children[i].name, expected[i].name) << i;
        EXPECT_EQ(form.children[i].value, expected[i].value) << i;
    }
    EXPECT_TRUE(form.children[3].checked);
    const auto& table = form.children[4];
    EXPECT_EQ(table.name, "Stories");
    ASSERT_EQ(table.children.size(), 2u);
    ASSERT_EQ(table.children[1].children.size(), 2u);
    EXPECT_EQ(table.children[1].children[1].name, "Monday");
    // The scroll view reads its texts top to bottom whatever order they were mounted in, then its bar.
    const auto& archive = form.children[5];
    ASSERT_EQ(archive.children.size(), 3u);
    EXPECT_EQ(archive.children[0].value, "First");
    EXPECT_EQ(archive.children[1].value, "Second");
    // Frames are on screen: the button sits 10 points in and 80 down from the window's content.
    EXPECT_EQ(form.children[2].x - form.x, 10);
    EXPECT_EQ(form.children[2].y - form.y, 80);
}

TEST_F(AccessQtTest, ChangesAndAnnouncementsReachTheDesktopsBridge) {
    std::vector<std::pair<int, std::string>> events;
    auto& exporter = dynamic_cast<qt::QtAxExport&>(host->ax_export());
    exporter.observe_events([&](int event, const std::string& name) { events.emplace_back(event, name); });
    Batch b;
    b.props(6, [](kiv_core::mount::ViewProps& p) {
        p.accessibility.role = kiv_core::ops::AccessibilityRole::Checkbox;
        p.accessibility.label = kiv_core::element::SharedString("Unread only");
        p.accessibility.state.checked = 0;
    });
    b.node(20, 1, view::ViewKind::View, 0, 0, 100, 20).props(20, [](kiv_core::mount::ViewProps& p) {
        p.accessibility.role = kiv_core::ops::AccessibilityRole::Alert;
        p.accessibility.label = kiv_core::element::SharedString("Feed added");
    });
    mounter->apply_batch(nullptr, b.batch);
    access::focus(*mounter->get(4));
    exporter.observe_events(nullptr);
    auto form = t::read_accessible(widget);
    EXPECT_FALSE(form.children[3].checked);
    EXPECT_EQ(form.description, "Feed added");
    using P = std::pair<int, std::string>;
    EXPECT_EQ(events, (std::vector<P>{{t::event::ALERT, ""}, {t::event::OBJECT_REORDER, "Subscribe"}}));
}

}  // namespace
}  // namespace kiv_platform_macos::testing
