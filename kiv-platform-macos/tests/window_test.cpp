#include "kiv-platform-macos/window/windows.h"

#include "kiv-core/log/log.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/layer/layer.h"
#include "kiv-platform-macos/window/dock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv_platform_macos::window {
namespace {

using kiv_core::desktop::window::ProgressState;
using kiv_core::desktop::window::WindowAttributes;
using kiv_core::desktop::window::WindowKind;
using kiv_core::desktop::window::WindowPosition;
using kiv_core::desktop::window::WindowProgress;
using kiv_core::geometry::Points;
using kiv_core::ops::EventKind;
using kiv_core::ops::WindowEvent;
using kiv_host::geometry::Rect;
using kiv_host::headless::HeadlessWindow;
using window_state::WindowState;

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        windows = std::make_shared<Windows>(Services{host, system}, link, 7);
        main_window = host.create_window({.content_rect = {100, 100, 1200, 800}, .title = "main"});
        windows->set_main(main_window, kiv_host::layer::Layer::create());
        windows->set_close_main([this] {
            ++main_closes;
            return true;
        });
        main_window->order_front(true);
    }

    // Opens a window whose content is a fresh layer.
    HeadlessWindow* open(uint32_t id, WindowOptions options = {}, std::optional<uint32_t> parent = std::nullopt) {
        windows->open_window(id, kiv_host::layer::Layer::create(), OpenWindow{std::move(options), parent, std::nullopt});
        return headless(id);
    }
    HeadlessWindow* headless(uint32_t id) { return static_cast<HeadlessWindow*>(windows->window_of(id)); }

    // The window events sent to a node, in order.
    std::vector<WindowEvent::Change> changes(uint32_t node) {
        std::vector<WindowEvent::Change> out;
        for (const auto& sent : link.events) {
            if (sent.node != node || sent.kind != EventKind::Window) continue;
            out.push_back(sent.payload.get_if<kiv_core::ops::payload::Window>()->event.change);
        }
        return out;
    }
    template <typename T>
    std::vector<T> changes_of(uint32_t node) {
        std::vector<T> out;
        for (auto& c : changes(node))
            if (auto* v = std::get_if<T>(&c)) out.push_back(*v);
        return out;
    }
    std::vector<WindowCloseCause> closed(uint32_t node) { return changes_of<WindowCloseCause>(node); }

    kiv_host::headless::HeadlessHost host;
    kiv_host::headless::HeadlessSystemInfo system;
    RecordingSurfaceLink link;
    std::shared_ptr<Windows> windows;
    std::shared_ptr<kiv_host::window::HostWindow> main_window;
    int main_closes = 0;
};

TEST_F(WindowsTest, OpeningTheMainWindowAWindowWithoutViewOrATakenIdDoesNothing) {
    kiv_core::log::Capture capture;
    windows->open_window(MAIN, kiv_host::layer::Layer::create(), {});
    windows->open_window(5, nullptr, {});
    EXPECT_EQ(capture.messages("kiv_platform_macos::window"),
              (std::vector<std::string>{"window: the main window is open already", "window: no view 5"}));
    open(6, {.attributes = {.title = std::string("first")}});
    open(6, {.attributes = {.title = std::string("second")}});
    EXPECT_EQ(windows->ids(), (std::vector<uint32_t>{6}));
    EXPECT_EQ(headless(6)->title(), "first");
    EXPECT_EQ(host.windows().size(), 2u);
}

TEST_F(WindowsTest, ContentSizeComesFromTheOptionsWithEachSideAtLeastOnePoint) {
    struct Case {
        std::optional<kiv_core::geometry::Size<Points>> size;
        double width, height;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Case> cases = {
        {std::nullopt, 480, 360},
        {kiv_core::geometry::Size<Points>{Points(0), Points(0)}, 1, 1},
        {kiv_core::geometry::Size<Points>{Points(nan), Points(250)}, 1, 250},
        {kiv_core::geometry::Size<Points>{Points(640.5f), Points(0.5f)}, 640.5, 1},
    };
    uint32_t id = 10;
    for (const auto& c : cases) {
        auto* w = open(id++, {.default_size = c.size});
        EXPECT_EQ(w->content_rect().width, c.width);
        EXPECT_EQ(w->content_rect().height, c.height);
    }
}

TEST_F(WindowsTest, WindowsCascadeFromTheMainWindowAndWrapAfterEight) {
    const Rect main_frame = main_window->frame();
    std::vector<double> offsets;
    for (uint32_t id = 10; id < 19; ++id) offsets.push_back(open(id)->frame().x - main_frame.x);
    EXPECT_EQ(offsets, (std::vector<double>{24, 48, 72, 96, 120, 144, 168, 192, 24}));
    EXPECT_EQ(headless(13)->frame().y - main_frame.y, 96);
    // A child cascades from its parent.
    auto* child = open(30, {}, 10);
    EXPECT_EQ(child->frame().x, headless(10)->frame().x + 48);
}

TEST_F(WindowsTest, ANewWindowShowsAfterTheSecondBatchOrAtTheFallback) {
    auto* by_batches = open(10);
    EXPECT_FALSE(by_batches->is_visible());
    windows->batch_applied();
    EXPECT_FALSE(by_batches->is_visible());
    windows->batch_applied();
    EXPECT_TRUE(by_batches->is_visible());

    kiv_core::log::Capture capture;
    auto* slow = open(11);
    host.loop().advance(FALLBACK_MS - 1);
    EXPECT_FALSE(slow->is_visible());
    host.loop().advance(1);
    EXPECT_TRUE(slow->is_visible());
    bool logged = false;
    for (const auto& line : capture.lines())
        logged |= line.level == kiv_core::log::Level::Info && line.message == "window: 11 shows before its content arrived (250 ms)";
    EXPECT_TRUE(logged);
    // The state the engine hears last says visible.
    EXPECT_TRUE(changes_of<WindowState>(11).back().visible);
}

TEST_F(WindowsTest, AFocusRequestBeforeTheFirstFrameMakesTheWindowKeyWhenShown) {
    auto* w = open(10, {.attributes = {.activate = false}});
    windows->request(10, request::Focus{});
    EXPECT_FALSE(w->is_visible());
    host.loop().advance(FALLBACK_MS);
    EXPECT_TRUE(w->is_visible());
    EXPECT_TRUE(w->is_key());
    // Without focus and without activation a window shows without taking key status.
    auto* quiet = open(11, {.attributes = {.activate = false}});
    host.loop().advance(FALLBACK_MS);
    EXPECT_TRUE(quiet->is_visible());
    EXPECT_FALSE(quiet->is_key());
}

TEST_F(WindowsTest, DismissingAParentClosesItsChildrenFirst) {
    open(10);
    open(11, {}, 10);
    open(12, {}, 11);
    host.loop().advance(FALLBACK_MS);
    link.events.clear();
    windows->dismiss(10, WindowCloseCause::Escape);
    std::vector<uint32_t> order;
    for (const auto& sent : link.events)
        if (std::holds_alternative<WindowCloseCause>(sent.payload.get_if<kiv_core::ops::payload::Window>()->event.change))
            order.push_back(sent.node);
    EXPECT_EQ(order, (std::vector<uint32_t>{12, 11, 10}));
    EXPECT_EQ(closed(12), (std::vector<WindowCloseCause>{WindowCloseCause::ParentClose}));
    EXPECT_EQ(closed(10), (std::vector<WindowCloseCause>{WindowCloseCause::Escape}));
    for (uint32_t id : {10, 11, 12}) EXPECT_FALSE(headless(id)->is_visible());
    // Dismissed windows stay registered until their node goes.
    EXPECT_TRUE(windows->is_window(12));
    std::shared_ptr<kiv_host::window::HostWindow> host_window;
    for (auto& w : host.windows())
        if (w.get() == windows->window_of(12)) host_window = w;
    windows->close(12);
    EXPECT_FALSE(windows->is_window(12));
    EXPECT_TRUE(static_cast<HeadlessWindow*>(host_window.get())->closed());
}

TEST_F(WindowsTest, AVisibleModalChildBlocksItsParent) {
    auto* parent = open(10);
    auto* dialog = open(11, {.kind = WindowKind::Dialog, .modal = true}, 10);
    host.loop().advance(FALLBACK_MS);
    EXPECT_EQ(dialog->parent(), parent);
    parent->make_key();
    link.events.clear();

    EXPECT_TRUE(windows->is_blocked(10));
    EXPECT_FALSE(windows->is_blocked(11));
    // A close press beeps, brings the dialog forward and tells the engine nothing.
    parent->perform_close();
    EXPECT_EQ(system.beeps(), 1);
    EXPECT_TRUE(dialog->is_key());
    EXPECT_TRUE(parent->is_visible());
    EXPECT_TRUE(changes_of<CloseReason>(10).empty());
    EXPECT_TRUE(closed(10).empty());
    // A press does the same; the test alone does not.
    parent->make_key();
    EXPECT_TRUE(windows->blocked(10, true));
    EXPECT_EQ(system.beeps(), 2);
    windows->hide(11);
    EXPECT_FALSE(windows->blocked(10, true));
}

TEST_F(WindowsTest, ACloseButtonPressReachesTheEngineAndClosesUnlessTheWindowSaysOtherwise) {
    auto* closes = open(10);
    auto* stays = open(11, {.attributes = {.close_on_press = false}});
    host.loop().advance(FALLBACK_MS);
    closes->perform_close();
    stays->perform_close();
    EXPECT_EQ(changes_of<CloseReason>(10), (std::vector<CloseReason>{CloseReason::CloseButton}));
    EXPECT_EQ(closed(10), (std::vector<WindowCloseCause>{WindowCloseCause::ClosePress}));
    EXPECT_FALSE(closes->is_visible());
    EXPECT_EQ(changes_of<CloseReason>(11), (std::vector<CloseReason>{CloseReason::CloseButton}));
    EXPECT_TRUE(closed(11).empty());
    EXPECT_TRUE(stays->is_visible());
    // The host window is never closed by the press itself: the engine removes the node.
    EXPECT_FALSE(closes->closed());
}

TEST_F(WindowsTest, TheMainWindowsClosePressWaitsForTheEngineOnce) {
    main_window->perform_close();
    main_window->perform_close();
    EXPECT_EQ(changes_of<CloseReason>(MAIN).size(), 1u);
    ASSERT_EQ(link.close_questions.size(), 1u);
    EXPECT_TRUE(windows->close_pending());
    // The answer arrives from the engine thread and acts on the main thread.
    link.close_questions[0]();
    EXPECT_EQ(main_closes, 0);
    host.loop().drain();
    EXPECT_EQ(main_closes, 1);
    // The fallback later finds nothing pending.
    host.loop().advance(FALLBACK_MS);
    EXPECT_EQ(main_closes, 1);
}

TEST_F(WindowsTest, TheMainWindowClosesAfterTheFallbackWhenTheEngineIsSlow) {
    kiv_core::log::Capture capture;
    main_window->perform_close();
    host.loop().advance(FALLBACK_MS - 1);
    EXPECT_EQ(main_closes, 0);
    host.loop().advance(1);
    EXPECT_EQ(main_closes, 1);
    std::vector<std::string> info;
    for (const auto& line : capture.lines())
        if (line.level == kiv_core::log::Level::Info) info.push_back(line.message);
    EXPECT_EQ(info, (std::vector<std::string>{
                        "window: closing the main window: the engine did not answer its close press within 250 ms"}));
    // A late answer changes nothing.
    link.close_questions[0]();
    host.loop().drain();
    EXPECT_EQ(main_closes, 1);
}

TEST_F(WindowsTest, WithClosePressOffTheMainWindowStaysAfterTheAnswer) {
    windows->set_attributes(MAIN, {.close_on_press = false});
    main_window->perform_close();
    link.close_questions[0]();
    host.loop().advance(1000);
    EXPECT_EQ(main_closes, 0);
    EXPECT_FALSE(windows->close_pending());
    // Without an engine the press completes at once.
    windows->set_attributes(MAIN, {.close_on_press = true});
    link.running = false;
    main_window->perform_close();
    host.loop().drain();
    EXPECT_EQ(main_closes, 1);
}

TEST_F(WindowsTest, ABurstOfMovesIsReportedOnce150MsAfterItStops) {
    auto* w = open(10);
    host.loop().advance(FALLBACK_MS);
    const size_t before = changes_of<WindowState>(10).size();
    for (int step = 0; step < 20; ++step) {
        Rect f = w->frame();
        f.x += 5;
        w->set_frame(f);
        host.loop().advance(50);
    }
    EXPECT_EQ(changes_of<WindowState>(10).size(), before);
    host.loop().advance(DEBOUNCE_MS - 50 - 1);
    EXPECT_EQ(changes_of<WindowState>(10).size(), before);
    host.loop().advance(1);
    auto states = changes_of<WindowState>(10);
    ASSERT_EQ(states.size(), before + 1);
    EXPECT_EQ(states.back().bounds.origin.x.value, float(w->frame().x));
}

TEST_F(WindowsTest, HidingAFullScreenWindowLeavesFullScreenFirst) {
    auto* w = open(10);
    host.loop().advance(FALLBACK_MS);
    windows->request(10, request::SetMode{WindowMode::FullScreen});
    ASSERT_EQ(w->state(), kiv_host::window::WindowState::FullScreen);
    windows->request(10, request::Hide{});
    EXPECT_EQ(w->state(), kiv_host::window::WindowState::Normal);
    EXPECT_FALSE(w->is_visible());
    EXPECT_FALSE(windows->entry(10)->watch.hide_pending);
    EXPECT_FALSE(changes_of<WindowState>(10).back().visible);
}

TEST_F(WindowsTest, APlacementOnAFullScreenWindowWaitsForTheExit) {
    auto* w = open(10);
    host.loop().advance(FALLBACK_MS);
    windows->request(10, request::SetMode{WindowMode::FullScreen});
    WindowPlacement normal{window_state::bounds_of({200, 150, 500, 400}), WindowMode::Normal};
    windows->request(10, request::SetPlacement{normal});
    EXPECT_EQ(w->state(), kiv_host::window::WindowState::Normal);
    EXPECT_EQ(w->frame(), (Rect{200, 150, 500, 400}));
}

TEST_F(WindowsTest, AMaximizedPlacementRemembersItsBoundsForLaterUnzooming) {
    auto* w = open(10);
    host.loop().advance(FALLBACK_MS);
    windows->request(10, request::SetMode{WindowMode::Maximized});
    WindowPlacement maximized{window_state::bounds_of({300, 200, 640, 480}), WindowMode::Maximized};
    windows->request(10, request::SetPlacement{maximized});
    EXPECT_EQ(w->state(), kiv_host::window::WindowState::Maximized);
    auto state = changes_of<WindowState>(10).back();
    EXPECT_EQ(state.mode, WindowMode::Maximized);
    EXPECT_EQ(window_state::rect_of(state.placement.bounds), (Rect{300, 200, 640, 480}));
    windows->request(10, request::SetMode{WindowMode::Normal});
    EXPECT_EQ(w->frame(), (Rect{300, 200, 640, 480}));
}

TEST_F(WindowsTest, WindowsOpenOnTheDisplayTheyNameAcrossTwoScreens) {
    kiv_host::window::Screen second{.number = 2, .name = "Side", .frame = {1440, 0, 1920, 1080},
                                    .visible_frame = {1440, 0, 1920, 1080}, .scale = 2, .vendor = 0x10ac,
                                    .model = 0x40f1, .serial = 0, .unit = 2};
    host.headless_screens().set_screens({kiv_host::headless::HeadlessScreens::default_screen(), second});
    const DisplayId side = window_state::stable_id(second);
    EXPECT_EQ(side, window_state::fnv1a64("10ac:40f1:unit2"));

    auto* centred = open(10, {.kind = WindowKind::Popup, .default_size = kiv_core::geometry::Size<Points>{Points(400), Points(300)},
                              .display = side});
    // The frame, title bar included, is centred.
    EXPECT_EQ(centred->frame(), (Rect{1440 + 760, 376, 400, 328}));
    EXPECT_EQ(centred->screen_number(), 2u);
    // A dialog asked for at a point goes there; a normal window naming the display centres on it.
    auto* at = open(11, {.kind = WindowKind::Dialog,
                         .default_position = WindowPosition{WindowPosition::Kind::At, {Points(1500), Points(40)}}},
                    10);
    EXPECT_EQ(at->frame().x, 1500);
    EXPECT_EQ(at->frame().y, 40);
    auto* normal = open(12, {.display = side});
    EXPECT_EQ(normal->frame().x, 1440 + (1920 - 480) / 2);
    host.loop().advance(FALLBACK_MS);
    EXPECT_EQ(changes_of<WindowState>(12).back().display, side);
    EXPECT_EQ(changes_of<WindowState>(12).back().scale_factor, 2);

    // Display lists go to the engine when the screens change.
    windows->screens_changed();
    ASSERT_EQ(link.display_lists.size(), 1u);
    EXPECT_EQ(link.display_lists[0].size(), 2u);
    EXPECT_TRUE(link.display_lists[0][0].primary);
    EXPECT_EQ(link.display_lists[0][1].id, side);
}

TEST(DisplayIdentityTest, IdsHashVendorModelAndSerialOrUnit) {
    struct Case {
        uint32_t vendor, model, serial, unit;
        const char* text;
    };
    for (const Case& c : {Case{0x610, 0xa050, 0x1234abcd, 0, "610:a050:1234abcd"}, Case{0x10ac, 0x40f1, 0, 2, "10ac:40f1:unit2"},
                          Case{0, 0, 0, 0, "0:0:unit0"}}) {
        kiv_host::window::Screen s{.number = 3, .vendor = c.vendor, .model = c.model, .serial = c.serial, .unit = c.unit};
        EXPECT_EQ(window_state::stable_id(s), window_state::fnv1a64(c.text)) << c.text;
    }
    // The published test vector of the hash.
    EXPECT_EQ(window_state::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    // A screen without a display number has id 0.
    EXPECT_EQ(window_state::display(kiv_host::window::Screen{}).id, 0u);
}

TEST_F(WindowsTest, CloseOnBlurSparesAMoveIntoAChild) {
    auto* w = open(10);
    auto* child = open(11, {}, 10);
    auto* other = open(12);
    host.loop().advance(FALLBACK_MS);
    windows->set_attributes(10, {.close_on_blur = true});
    w->make_key();
    child->make_key();
    host.loop().drain();
    EXPECT_TRUE(closed(10).empty());
    w->make_key();
    other->make_key();
    host.loop().drain();
    EXPECT_EQ(closed(10), (std::vector<WindowCloseCause>{WindowCloseCause::Blur}));
    EXPECT_FALSE(w->is_visible());
}

TEST_F(WindowsTest, TheMaximizeControlZoomsWithOptionOrWithoutFullScreen) {
    auto* w = open(10);
    host.loop().advance(FALLBACK_MS);
    windows->control(10, WindowControl::Maximize, true);
    EXPECT_EQ(w->state(), kiv_host::window::WindowState::Maximized);
    windows->control(10, WindowControl::Maximize, true);
    windows->control(10, WindowControl::Maximize, false);
    EXPECT_EQ(w->state(), kiv_host::window::WindowState::FullScreen);
    windows->control(10, WindowControl::Maximize, false);
    windows->set_attributes(10, {.maximizable = false});
    windows->control(10, WindowControl::Maximize, false);
    EXPECT_EQ(w->state(), kiv_host::window::WindowState::Maximized);
    windows->control(10, WindowControl::Minimize, false);
    EXPECT_EQ(w->state(), kiv_host::window::WindowState::Minimized);
}

TEST_F(WindowsTest, RequestsReachTheirWindowAndReportItsState) {
    auto* w = open(10);
    host.loop().advance(FALLBACK_MS);
    windows->request(10, request::SetContentSize{300, std::nullopt});
    EXPECT_EQ(w->content_rect().width, 300);
    EXPECT_EQ(w->content_rect().height, 360);
    windows->request(10, request::SetBounds{{.y = 100.f}});
    EXPECT_EQ(w->frame().y, 100);
    EXPECT_EQ(w->frame().width, 300);
    windows->request(10, request::RequestAttention{true});
    windows->request(10, request::RequestAttention{false});
    EXPECT_EQ(w->attention_requests(), (std::vector<kiv_host::window::Attention>{kiv_host::window::Attention::Critical,
                                                                                  kiv_host::window::Attention::Informational}));
    windows->request(10, request::Minimize{});
    EXPECT_TRUE(changes_of<WindowState>(10).back().minimized);
    windows->request(10, request::Restore{});
    EXPECT_FALSE(changes_of<WindowState>(10).back().minimized);
    windows->request(10, request::Center{});
    EXPECT_EQ(w->frame().x, (1440 - 300) / 2);
    // The root size follows the content.
    EXPECT_EQ(link.root_sizes.back(), std::make_tuple(10u, 300.f, 360.f));
    // A request for an unknown window is only logged.
    kiv_core::log::set_max_level(kiv_core::log::Level::Debug);
    kiv_core::log::Capture capture;
    windows->request(99, request::Show{});
    kiv_core::log::set_max_level(kiv_core::log::Level::Info);
    EXPECT_EQ(capture.messages("kiv_platform_macos::window"), (std::vector<std::string>{"window: no window for 99"}));
}

TEST_F(WindowsTest, TheMainWindowsStateGoesIntoTheEnvironment) {
    windows->main_changed();
    ASSERT_TRUE(link.environment().window_state);
    EXPECT_TRUE(link.environment().window_state->focused);
    const int set = link.environments_set;
    Rect f = main_window->frame();
    f.x += 10;
    main_window->set_frame(f);
    EXPECT_EQ(link.environments_set, set + 1);
    EXPECT_EQ(link.environment().window_state->bounds.origin.x.value, float(f.x));
}

TEST_F(WindowsTest, AttributesRecomputeTheStyleAndTheBackdropMakesTheWindowClear) {
    auto* w = open(10);
    auto* panel = open(11, {.kind = WindowKind::Panel});
    const uint32_t normal_mask = w->style_mask();
    windows->set_attributes(10, {.activate = false});
    EXPECT_EQ(w->style_mask(), normal_mask);
    EXPECT_FALSE(panel->style_mask() & kiv_host::window::style::NON_ACTIVATING_PANEL);
    windows->set_attributes(11, {.activate = false});
    EXPECT_TRUE(panel->style_mask() & kiv_host::window::style::NON_ACTIVATING_PANEL);

    windows->set_attributes(10, {.min_size = std::optional(kiv_core::geometry::Size<Points>{Points(0), Points(0)}),
                                 .max_size = std::optional<kiv_core::geometry::Size<Points>>()});
    EXPECT_EQ(w->min_content_size(), (kiv_host::geometry::Size{1, 1}));
    EXPECT_EQ(w->max_content_size().width, std::numeric_limits<double>::max());
    windows->set_attributes(10, {.min_size = std::optional<kiv_core::geometry::Size<Points>>()});
    EXPECT_EQ(w->min_content_size(), (kiv_host::geometry::Size{0, 0}));

    windows->set_background(0x336699ff);
    EXPECT_EQ(w->background_rgba(), 0x336699ffu);
    windows->set_attributes(10, {.backdrop = kiv_core::desktop::window::Backdrop::Hud});
    EXPECT_FALSE(w->opaque());
    EXPECT_EQ(w->background_rgba(), 0u);
    windows->set_background(0x112233ff);
    EXPECT_EQ(w->background_rgba(), 0u);
    windows->set_attributes(10, {.backdrop = kiv_core::desktop::window::Backdrop::None});
    EXPECT_TRUE(w->opaque());
    EXPECT_EQ(w->background_rgba(), 0x112233ffu);
}

TEST_F(WindowsTest, FramesFollowTheMainWindowWhileSeenElseTheBestSeenWindow) {
    auto* a = open(10);
    auto* b = open(11);
    open(12);
    host.loop().advance(FALLBACK_MS);
    EXPECT_EQ(windows->link_root(11), MAIN);
    main_window->miniaturize();
    // The key window wins at once; otherwise a seen preferred one, then any seen one.
    EXPECT_EQ(windows->link_root(std::nullopt), 12u);
    windows->hide(12);
    EXPECT_EQ(windows->link_root(11), 11u);
    EXPECT_EQ(windows->link_root(std::nullopt), 10u);
    a->order_out();
    b->order_out();
    // Nothing seen: the preferred one, else the main window.
    EXPECT_EQ(windows->link_root(11), 11u);
    EXPECT_EQ(windows->link_root(std::nullopt), MAIN);
}

TEST_F(WindowsTest, AForcedAppearanceReachesEveryWindowAndNewOnes) {
    auto* before = open(10);
    windows->set_appearance(true);
    auto* after = open(11);
    EXPECT_EQ(before->dark_appearance(), true);
    EXPECT_EQ(after->dark_appearance(), true);
    EXPECT_EQ(static_cast<HeadlessWindow*>(main_window.get())->dark_appearance(), true);
    windows->set_appearance(std::nullopt);
    EXPECT_EQ(after->dark_appearance(), std::nullopt);
}

TEST_F(WindowsTest, ANeverActivatingApplicationKeepsItsOwnKeyWindow) {
    main_window->order_out();
    windows->set_never_activates(true);
    main_window->order_front(false);
    windows->became_key(MAIN);
    auto* w = open(10);
    windows->request(10, request::Focus{});
    host.loop().advance(FALLBACK_MS);
    // The desktop made nothing key; the shell counts the window as key.
    EXPECT_FALSE(w->is_key());
    EXPECT_EQ(windows->background_key(), 10u);
    EXPECT_TRUE(windows->is_key(*w));
    EXPECT_FALSE(windows->is_key(*main_window));
    EXPECT_TRUE(changes_of<WindowState>(10).back().focused);
    EXPECT_FALSE(link.environment().window_state->focused);
    EXPECT_EQ(windows->key_root(), 10u);
    // Hiding it gives the main window back its key status.
    windows->request(10, request::Hide{});
    EXPECT_EQ(windows->background_key(), MAIN);
    EXPECT_TRUE(link.environment().window_state->focused);
    EXPECT_FALSE(changes_of<WindowState>(10).back().focused);
}

TEST(WindowStyleTest, StyleBitsFollowTheFrameKindAndSwitches) {
    namespace s = kiv_host::window::style;
    struct Case {
        Held held;
        WindowKind kind;
        uint32_t mask;
    };
    Held plain;
    Held frameless;
    frameless.frame = WindowFrameStyle::None;
    Held fixed;
    fixed.resizable = false;
    fixed.closable = false;
    Held quiet_panel;
    quiet_panel.activate = false;
    Held hidden_bar;
    hidden_bar.title_bar.hidden = true;
    for (const Case& c : {
             Case{plain, WindowKind::Normal, s::TITLED | s::CLOSABLE | s::MINIATURIZABLE | s::RESIZABLE},
             Case{frameless, WindowKind::Normal, s::RESIZABLE},
             Case{fixed, WindowKind::Dialog, s::TITLED | s::MINIATURIZABLE},
             Case{plain, WindowKind::Panel, s::TITLED | s::CLOSABLE | s::MINIATURIZABLE | s::RESIZABLE | s::UTILITY},
             Case{quiet_panel, WindowKind::Popup, s::TITLED | s::CLOSABLE | s::MINIATURIZABLE | s::RESIZABLE |
                                                      s::NON_ACTIVATING_PANEL},
             Case{quiet_panel, WindowKind::Normal, s::TITLED | s::CLOSABLE | s::MINIATURIZABLE | s::RESIZABLE},
             Case{hidden_bar, WindowKind::Normal,
                  s::TITLED | s::CLOSABLE | s::MINIATURIZABLE | s::RESIZABLE | s::FULL_SIZE_CONTENT},
         }) {
        EXPECT_EQ(style_mask(c.held, c.kind), c.mask);
    }
}

TEST(WindowStyleTest, WorkspaceBehaviourFollowsLevelWorkspacesTaskbarAndMaximizable) {
    namespace c = kiv_host::window::collection;
    struct Case {
        WindowLevel level;
        Workspaces workspaces;
        bool taskbar, maximizable;
        uint32_t behaviour;
    };
    for (const Case& k : {
             Case{WindowLevel::DesktopIcon, Workspaces::All, false, false, 0x51},
             Case{WindowLevel::Normal, Workspaces::All, true, true, 0x101},
             Case{WindowLevel::Floating, Workspaces::All, false, true, 0x141},
             Case{WindowLevel::Normal, Workspaces::Current, true, true, c::FULL_SCREEN_PRIMARY},
             Case{WindowLevel::Floating, Workspaces::Current, false, false, 0x2 | 0x40 | 0x200},
         }) {
        Held held;
        held.level = k.level;
        held.workspaces = k.workspaces;
        held.taskbar = k.taskbar;
        held.maximizable = k.maximizable;
        EXPECT_EQ(collection_behavior(held), k.behaviour);
    }
}

TEST(DockTest, TheTileFollowsTheNewestProgress) {
    dock::Dock d;
    d.set(1, 5, std::nullopt);
    EXPECT_EQ(d.redraws(), 0);
    d.set(1, 5, WindowProgress{0.25f, ProgressState::Paused});
    d.set(1, 6, WindowProgress{0.75f, ProgressState::Normal});
    EXPECT_EQ(d.shown(), (dock::TileBar{0.75f}));
    d.set(1, 6, std::nullopt);
    EXPECT_EQ(d.shown(), (dock::TileBar{0.25f}));
    d.set(1, 5, WindowProgress{0.5f, ProgressState::Indeterminate});
    EXPECT_EQ(d.shown(), (dock::TileBar{}));
    d.set(1, 5, WindowProgress{std::nullopt, ProgressState::Error});
    EXPECT_EQ(d.shown(), (dock::TileBar{}));
    d.set(1, 5, std::nullopt);
    EXPECT_FALSE(d.shown());
    EXPECT_TRUE(d.entries().empty());
}

}  // namespace
}  // namespace kiv_platform_macos::window
