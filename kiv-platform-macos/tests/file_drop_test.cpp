// File drops: drags of files over a window, the node under them that listens, and the enter, leave and
// drop events it hears with the files' URLs.

#include "surface_support.h"

#include "kiv-host/qt/qt_host.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-platform-macos/file_drop/file_drop.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kiv_platform_macos::testing {
namespace {

using kiv_core::ops::EventKind;
using kiv_host::window::DragInfo;
namespace op = kiv_host::window::drag_op;

// The window's drags handed to the surface's drops, as the surface's input does.
struct DropDelegate final : kiv_host::window::WindowDelegate {
    explicit DropDelegate(file_drop::Drops& d) : drops(d) {}
    uint32_t drag_entered(const DragInfo& info) override { return file_drop::drag_entered(drops, info); }
    uint32_t drag_updated(const DragInfo& info) override { return file_drop::drag_updated(drops, info); }
    void drag_exited() override { drops.exited(); }
    bool perform_drop(const DragInfo& info) override { return drops.perform(info); }
    file_drop::Drops& drops;
};

// What the nodes heard, one line each: "node event [uris]".
std::vector<std::string> heard(TestSurface& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.events.size(); ++i) {
        std::string line =
            fmt::format("{} {}", s.events[i].first, kiv_core::ops::prop_name(s.events[i].second));
        if (auto* d = s.payloads[i].get_if<kiv_core::ops::payload::FileDrag>())
            line += " " + fmt::format("{}", fmt::join(d->paths, ","));
        if (auto* d = s.payloads[i].get_if<kiv_core::ops::payload::FileDrop>())
            line += " " + fmt::format("{}", fmt::join(d->paths, ","));
        out.push_back(line);
    }
    s.events.clear();
    s.payloads.clear();
    return out;
}

struct FileDropTest : ::testing::Test {
    void SetUp() override { s->window->set_delegate(&delegate); }
    void TearDown() override { s->window->set_delegate(nullptr); }

    std::shared_ptr<view::KivView> add(uint32_t id, float x, float y,
                                       std::initializer_list<EventKind> kinds) {
        auto v = view::KivView::create(id, view::ViewKind::View);
        v->state().placement = {x, y, 100, 100, 0, 0};
        for (auto k : kinds) v->state().listeners.set(k, true);
        view::KivView::insert_before(v, *s->root, nullptr);
        drops.events_changed(*v);
        return v;
    }
    DragInfo drag(double x, double y,
                  std::vector<std::string> uris = {"file:///tmp/a.txt", "file:///tmp/b.png"},
                  uint32_t ops = op::COPY | op::MOVE) {
        return DragInfo{std::move(uris), {x, y}, ops};
    }

    std::shared_ptr<TestSurface> s = TestSurface::make(400, 300);
    file_drop::Drops drops{s};
    DropDelegate delegate{drops};
    static constexpr std::initializer_list<EventKind> ALL = {EventKind::FileDrop, EventKind::FileDragEnter,
                                                             EventKind::FileDragLeave};
};

TEST(LocalFileUriTest, OnlyLocalFilesAreAccepted) {
    struct Uri {
        std::string text;
        bool local;
    };
    std::vector<Uri> uris = {
        {"file:///tmp/a.txt", true},
        {"file://localhost/tmp/a.txt", true},
        {"file://LOCALHOST/tmp/a.txt", true},
        {"FILE:///tmp/a.txt", true},
        {"file:/tmp/a.txt", true},
        {"file://example.org/tmp/a.txt", false},
        {"https://example.org/a.txt", false},
        {"file://", false},
        {"file:relative/a.txt", false},
        {"/tmp/a.txt", false},
    };
    for (const auto& u : uris) EXPECT_EQ(file_drop::local_file_uri(u.text).has_value(), u.local) << u.text;
    auto info = DragInfo{{"file://elsewhere/x", "file:///tmp/keep", "https://x/y"}, {}, op::COPY};
    EXPECT_EQ(file_drop::read_uris(info), std::vector<std::string>{"file:///tmp/keep"});
}

TEST_F(FileDropTest, ADropReachesTheNodeUnderItWithEnterDropAndLeaveInOrder) {
    add(2, 0, 0, ALL);
    EXPECT_EQ(s->host.inject_drop(*s->window, drag(50, 50)), true);
    EXPECT_EQ(heard(*s), (std::vector<std::string>{"2 onFileDragEnter file:///tmp/a.txt,file:///tmp/b.png",
                                                   "2 onFileDrop file:///tmp/a.txt,file:///tmp/b.png",
                                                   "2 onFileDragLeave"}));
    EXPECT_EQ(drops.current_target(), nullptr);
}

TEST_F(FileDropTest, MovingBetweenNodesLeavesTheFirstAndEntersTheSecond) {
    add(2, 0, 0, ALL);
    add(3, 200, 0, ALL);
    EXPECT_EQ(s->host.inject_drag_enter(*s->window, drag(50, 50, {"file:///tmp/a.txt"})), op::COPY);
    EXPECT_EQ(s->host.inject_drag_update(*s->window, drag(250, 50, {"file:///tmp/a.txt"})), op::COPY);
    EXPECT_EQ(s->host.inject_drag_update(*s->window, drag(250, 250, {"file:///tmp/a.txt"})), op::NONE);
    EXPECT_EQ(heard(*s),
              (std::vector<std::string>{"2 onFileDragEnter file:///tmp/a.txt", "2 onFileDragLeave",
                                        "3 onFileDragEnter file:///tmp/a.txt", "3 onFileDragLeave"}));
}

TEST_F(FileDropTest, RefusedDragsOfferNothingAndSayNothing) {
    add(2, 0, 0, ALL);
    struct Refusal {
        std::string name;
        DragInfo info;
    };
    std::vector<Refusal> refusals = {
        {"a web address", drag(50, 50, {"https://example.org/feed.xml"})},
        {"another machine's file", drag(50, 50, {"file://server/share/a.txt"})},
        {"a source that forbids copying", drag(50, 50, {"file:///tmp/a.txt"}, op::MOVE)},
        {"over no listening node", drag(350, 250)},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(s->host.inject_drag_enter(*s->window, r.info), op::NONE) << r.name;
        EXPECT_FALSE(s->host.inject_drop(*s->window, r.info)) << r.name;
        EXPECT_TRUE(heard(*s).empty()) << r.name;
    }
}

TEST_F(FileDropTest, ANodeListeningOnlyForDropsHearsNoEnterOrLeave) {
    add(2, 0, 0, {EventKind::FileDrop});
    EXPECT_EQ(s->host.inject_drag_enter(*s->window, drag(50, 50)), op::COPY);
    s->host.inject_drag_exit(*s->window);
    EXPECT_TRUE(s->host.inject_drop(*s->window, drag(50, 50, {"file:///tmp/a.txt"})));
    EXPECT_EQ(heard(*s), (std::vector<std::string>{"2 onFileDrop file:///tmp/a.txt"}));
}

TEST_F(FileDropTest, WindowsTakeDragsOnlyWhileANodeListensAndARemovedTargetHearsLeave) {
    EXPECT_FALSE(drops.registered());
    auto a = add(2, 0, 0, ALL);
    auto b = add(3, 200, 0, ALL);
    EXPECT_TRUE(drops.registered());
    EXPECT_EQ(s->host.inject_drag_enter(*s->window, drag(50, 50)), op::COPY);
    heard(*s);
    // The target goes during the drag.
    drops.destination_changed(2, false);
    EXPECT_EQ(heard(*s), (std::vector<std::string>{"2 onFileDragLeave"}));
    EXPECT_TRUE(drops.registered());
    b->state().listeners = {};
    drops.events_changed(*b);
    EXPECT_FALSE(drops.registered());
    EXPECT_EQ(s->host.inject_drag_enter(*s->window, drag(250, 50)), op::NONE);
    // Listening again registers again; the reset of input forgets every destination.
    drops.events_changed(*a);
    EXPECT_TRUE(drops.registered());
    drops.reset();
    EXPECT_FALSE(drops.registered());
}

// On a real desktop: Qt hands the window a drag of local files; the node under it hears the drop.
TEST(FileDropQtTest, ADragOfFilesOntoAViewReachesItsNode) {
    namespace t = kiv_host::qt::testing;
    if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
    kiv_host::qt::QtHost host;
    kiv_host::window::WindowOptions options;
    options.content_rect = {100, 80, 300, 200};
    auto window = host.create_window(options);
    auto s = TestSurface::make(300, 200, false);
    s->root->attach_to_window(window.get());
    file_drop::Drops drops{s};
    DropDelegate delegate{drops};
    window->set_delegate(&delegate);
    auto target = view::KivView::create(2, view::ViewKind::View);
    target->state().placement = {20, 20, 100, 100, 0, 0};
    target->state().listeners.set(EventKind::FileDrop, true);
    view::KivView::insert_before(target, *s->root, nullptr);
    drops.events_changed(*target);
    auto* widget = host.widget(window->id());
    EXPECT_TRUE(t::send_file_drag(widget, {"/tmp/feeds.opml", "/tmp/more.opml"}, 50, 50, true));
    EXPECT_EQ(heard(*s),
              (std::vector<std::string>{"2 onFileDrop file:///tmp/feeds.opml,file:///tmp/more.opml"}));
    EXPECT_FALSE(t::send_file_drag(widget, {"/tmp/feeds.opml"}, 250, 150, true));
    EXPECT_TRUE(heard(*s).empty());
    window->set_delegate(nullptr);
    s->root->attach_to_window(nullptr);
    window->close();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
