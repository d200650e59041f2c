// Navigation: stacks and their motions, back, modals and the focus they bound, and the keys.

#include "kiv-core/effects/effects.h"
#include "kiv-core/mount/records.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/navigation/nav.h"
#include "surface_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv_platform_macos {
namespace {

namespace item = kiv_core::mount::item;
using kiv_core::mount::MountBatch;
using kiv_core::ops::EventKind;
using navigation::Motion;
using view::ViewKind;

uint8_t kind(ViewKind k) { return uint8_t(k); }

// A screen's configuration as the engine mounts it.
item::ScreenConfig screen_config(uint32_t id, const std::function<void(kiv_core::mount::ScreenConfig&)>& edit) {
    kiv_core::mount::ScreenConfig config;
    edit(config);
    return {std::make_shared<const kiv_core::mount::ScreenConfig>(config), id};
}

// A stack 2 of 400×300 under the root, and screens 3 to 6 made but not inserted.
struct StackScene {
    std::shared_ptr<testing::TestSurface> s = testing::TestSurface::make();
    explicit StackScene(float width = 400) {
        MountBatch b;
        b.items = {item::Create{2, kind(ViewKind::Stack)}, item::Insert{std::nullopt, 1, 2},
                   item::Frame{0, 0, width, 300, 2}};
        for (uint32_t id = 3; id <= 6; ++id) {
            b.items.push_back(item::Create{id, kind(ViewKind::Screen)});
            b.items.push_back(item::Frame{0, 0, width, 300, id});
        }
        s->apply(b);
    }
    navigation::Nav& nav() { return s->navigation; }
    void insert(std::vector<uint32_t> ids, uint32_t parent = 2) {
        MountBatch b;
        for (auto id : ids) b.items.push_back(item::Insert{std::nullopt, parent, id});
        s->apply(b);
    }
    std::vector<uint32_t> visible_screens() {
        std::vector<uint32_t> out;
        for (auto& c : s->view(2)->child_views())
            if (c->kind() == ViewKind::Screen && !c->hidden()) out.push_back(c->id());
        return out;
    }
    // Runs the motions to their end: their first frame starts them.
    void finish() {
        s->tick();
        s->advance(400);
        s->tick();
    }
    std::vector<std::pair<uint32_t, EventKind>> events_of(EventKind k) {
        std::vector<std::pair<uint32_t, EventKind>> out;
        for (auto& e : s->events)
            if (e.second == k) out.push_back(e);
        return out;
    }
};

TEST(NavigationStacks, TopChangesBecomeMotions) {
    struct Case {
        const char* name;
        float width;
        bool reduce_motion;
        std::vector<MountBatch> batches;  // after screens 3 and 4 are in the stack
        std::optional<Motion::Kind> motion;
        double duration;
        bool fade;
        std::vector<uint32_t> entries;
    };
    auto batch = [](std::vector<kiv_core::mount::MountItem> items) { return MountBatch{std::move(items)}; };
    const Case cases[] = {
        {"a third screen pushes", 400, false, {batch({item::Insert{std::nullopt, 2, 5}})}, Motion::Kind::Push, 300,
         false, {3, 4, 5}},
        {"reduced motion fades", 400, true, {batch({item::Insert{std::nullopt, 2, 5}})}, Motion::Kind::Push, 200,
         true, {3, 4, 5}},
        {"the engine removing the top pops", 400, false, {batch({item::Remove{4}})}, Motion::Kind::Pop, 300, false,
         {3}},
        {"replacing the top pushes", 400, false,
         {batch({item::Insert{std::nullopt, 2, 5}, item::Remove{4}})}, Motion::Kind::Push, 300, false, {3, 5}},
        {"a stack without width switches at once", 0, false, {batch({item::Insert{std::nullopt, 2, 5}})},
         std::nullopt, 0, false, {3, 4, 5}},
        {"a change below the top moves nothing", 400, false, {batch({item::Remove{3}})}, std::nullopt, 0, false,
         {4}},
    };
    for (const auto& c : cases) {
        StackScene scene(c.width);
        scene.insert({3, 4});
        scene.finish();
        scene.s->reduced_motion = c.reduce_motion;
        for (const auto& b : c.batches) scene.s->apply(b);
        const auto& running = scene.nav().transitions();
        if (c.motion) {
            ASSERT_EQ(running.size(), 1u) << c.name;
            EXPECT_EQ(running[0].kind, *c.motion) << c.name;
            EXPECT_EQ(running[0].duration_ms, c.duration) << c.name;
            EXPECT_EQ(running[0].fade, c.fade) << c.name;
        } else {
            EXPECT_TRUE(running.empty()) << c.name;
        }
        EXPECT_EQ(scene.nav().stacks().at(2).stack.entries, c.entries) << c.name;
        scene.finish();
        EXPECT_TRUE(scene.nav().transitions().empty()) << c.name;
        EXPECT_EQ(scene.visible_screens(), std::vector<uint32_t>{c.entries.back()}) << c.name;
    }
}

TEST(NavigationStacks, ASlidingScreenMovesTheOneUnderneathALittleTheOtherWay) {
    StackScene scene;
    scene.insert({3, 4});
    scene.finish();
    scene.insert({5});
    scene.s->tick();  // the motion counts from its first frame
    scene.s->advance(150);
    scene.s->tick();
    // Half way through 300 ms the eased progress is 0.875.
    EXPECT_NEAR(scene.s->view(5)->state().placement.dx, 0.125 * 400, 1e-3);
    EXPECT_NEAR(scene.s->view(4)->state().placement.dx, -0.3 * 400 * 0.875, 1e-3);
    scene.finish();
    EXPECT_EQ(scene.s->view(4)->state().placement.dx, 0) << "the screen underneath is put back";

    scene.s->apply({{item::Remove{5}}});
    scene.s->tick();
    scene.s->advance(150);
    scene.s->tick();
    EXPECT_NEAR(scene.s->view(4)->state().placement.dx, -0.3 * 400 * 0.125, 1e-3) << "and comes back on a pop";
    scene.finish();
    EXPECT_EQ(scene.s->view(4)->state().placement.dx, 0);
}

TEST(NavigationStacks, AMotionCountsFromItsFirstFrameAndAsksForTheFrameThatEndsIt) {
    StackScene scene;
    scene.insert({3, 4});
    scene.finish();
    // A batch that took long to apply: the motion has not begun at its first frame.
    scene.insert({5});
    EXPECT_NEAR(scene.s->view(5)->state().placement.dx, 400, 1e-3) << "shown at its start at once";
    scene.s->advance(1000);
    scene.s->tick();
    ASSERT_EQ(scene.nav().transitions().size(), 1u);
    EXPECT_NEAR(scene.s->view(5)->state().placement.dx, 400, 1e-3);
    const double started = scene.nav().transitions()[0].start_ms;
    EXPECT_DOUBLE_EQ(scene.nav().next_deadline_ms(started + 10), started + 300);

    // The fading push: only the entering screen's opacity changes.
    scene.s->reduced_motion = true;
    scene.finish();
    scene.insert({6});
    scene.s->tick();
    scene.s->advance(100);
    scene.s->tick();
    EXPECT_NEAR(scene.s->view(6)->state().alpha, 0.875, 1e-3);
    EXPECT_EQ(scene.s->view(6)->state().placement.dx, 0);
    EXPECT_EQ(scene.s->view(5)->state().placement.dx, 0) << "the screen underneath stays in place";
    scene.finish();
    EXPECT_EQ(scene.s->view(6)->state().alpha, 1);
}

TEST(NavigationStacks, TheFirstScreenShowsWithoutMotionAndIsReportedOnce) {
    StackScene scene;
    scene.s->insets = {28, 0, 0, 0};
    scene.insert({3});
    EXPECT_TRUE(scene.nav().transitions().empty());
    EXPECT_EQ(scene.visible_screens(), std::vector<uint32_t>{3});
    ASSERT_EQ(scene.s->root_sizes.size(), 1u);
    EXPECT_EQ(scene.s->root_sizes[0], (testing::TestSurface::RootSize{3, {28, 0, 0, 0}, 400, 300}));
    EXPECT_EQ(scene.events_of(EventKind::Insets).size(), 1u);
    // A stack resize reports again, as a size change only.
    scene.s->apply({{item::Frame{0, 0, 300, 300, 2}}});
    ASSERT_EQ(scene.s->root_sizes.size(), 2u);
    EXPECT_EQ(scene.s->root_sizes[1].width, 300);
    EXPECT_EQ(scene.events_of(EventKind::Insets).size(), 1u);
}

TEST(NavigationStacks, TheRemovedTopLeavesAsAPictureWithoutDismissEvent) {
    StackScene scene;
    scene.insert({3, 4});
    scene.finish();
    scene.s->apply({{item::Remove{4}}});
    ASSERT_EQ(scene.nav().transitions().size(), 1u);
    const auto& pop = scene.nav().transitions()[0];
    ASSERT_TRUE(pop.snapshot);
    EXPECT_EQ(pop.snapshot->superview(), scene.s->view(2).get());
    scene.finish();
    EXPECT_EQ(pop.snapshot, nullptr);
    EXPECT_TRUE(scene.events_of(EventKind::Dismiss).empty());
    EXPECT_EQ(scene.nav().screens().count(4), 0u);
}

TEST(NavigationStacks, ARemovedTopWithoutAnimationLeavesNoPictureBehind) {
    StackScene scene;
    scene.insert({3, 4});
    scene.finish();
    scene.s->apply({{screen_config(4, [](auto& c) { c.animation = 2; })}});  // no motion
    const size_t before = scene.s->view(2)->subviews().size();
    scene.s->apply({{item::Remove{4}}});
    EXPECT_TRUE(scene.nav().transitions().empty());
    EXPECT_EQ(scene.s->view(2)->subviews().size(), before - 1) << "only the screen left the stack";
    EXPECT_EQ(scene.visible_screens(), std::vector<uint32_t>{3});
}

TEST(NavigationStacks, AppearanceChangesRecolourTheBackgroundsOnce) {
    StackScene scene;
    scene.insert({3});
    auto& background = *scene.nav().screens().at(3).background;
    EXPECT_EQ(background.layer()->background_color(), kiv_host::canvas::Color::rgba(navigation::LIGHT_BACKGROUND));
    scene.s->dark_appearance = true;
    scene.s->apply({});
    EXPECT_EQ(background.layer()->background_color(), kiv_host::canvas::Color::rgba(navigation::DARK_BACKGROUND));
}

TEST(NavigationStacks, HeaderItemsShowOnlyWhenNamed) {
    StackScene scene;
    scene.s->insets = {28, 0, 0, 0};
    scene.s->apply({{item::Create{9, kind(ViewKind::HeaderItem)}, item::Create{10, kind(ViewKind::HeaderItem)},
                     item::Insert{std::nullopt, 3, 9}, item::Insert{std::nullopt, 3, 10},
                     item::Insert{std::nullopt, 2, 3}}});
    EXPECT_TRUE(scene.s->view(9)->hidden());
    EXPECT_TRUE(scene.s->view(10)->hidden());
    scene.s->apply({{screen_config(3, [](auto& c) { c.header_items[3] = 10; })}});
    EXPECT_TRUE(scene.s->view(9)->hidden());
    EXPECT_FALSE(scene.s->view(10)->hidden());
    // With a header the top inset is the header's business.
    EXPECT_EQ(scene.s->root_sizes.back().insets[0], 0);
    scene.s->apply({});
    EXPECT_EQ(scene.s->view(3)->subviews().back().get(), scene.s->view(10).get());
}

TEST(NavigationBack, Table) {
    struct Case {
        const char* name;
        std::vector<uint32_t> screens;
        bool intercepts;
        bool listens_back_request;
        bool root_listens_back_press;
        bool handled;
        std::vector<uint32_t> entries;
        std::vector<std::pair<uint32_t, EventKind>> events;
    };
    const Case cases[] = {
        {"two screens pop natively", {3, 4}, false, false, false, true, {3}, {{4, EventKind::Dismiss}}},
        {"one screen: nothing to pop", {3}, false, false, false, false, {3}, {}},
        {"an intercepting screen only hears the request", {3}, true, true, false, true, {3},
         {{3, EventKind::BackRequest}}},
        {"the root hears back when nothing pops", {3}, false, false, true, true, {3}, {{1, EventKind::BackPress}}},
    };
    for (const auto& c : cases) {
        StackScene scene;
        scene.insert(c.screens);
        uint32_t top = c.screens.back();
        scene.s->view(top)->state().listeners.set(EventKind::BackRequest, c.listens_back_request);
        scene.s->root->state().listeners.set(EventKind::BackPress, c.root_listens_back_press);
        if (c.intercepts) scene.s->apply({{screen_config(top, [](auto& c) { c.pop_on_back_blocked = true; })}});
        scene.finish();
        scene.s->events.clear();
        EXPECT_EQ(navigation::go_back(*scene.s), c.handled) << c.name;
        scene.finish();
        EXPECT_EQ(scene.nav().stacks().at(2).stack.entries, c.entries) << c.name;
        EXPECT_EQ(scene.s->events, c.events) << c.name;
        EXPECT_EQ(scene.visible_screens(), std::vector<uint32_t>{c.entries.back()}) << c.name;
    }
}

TEST(NavigationBack, NestedStacksPopTheInnerOne) {
    StackScene scene;
    scene.s->apply({{item::Create{20, kind(ViewKind::Stack)}, item::Create{21, kind(ViewKind::Screen)},
                     item::Create{22, kind(ViewKind::Screen)}, item::Frame{0, 0, 400, 300, 20},
                     item::Frame{0, 0, 400, 300, 21}, item::Frame{0, 0, 400, 300, 22}}});
    scene.insert({3, 4});
    scene.s->apply({{item::Insert{std::nullopt, 4, 20}, item::Insert{std::nullopt, 20, 21},
                     item::Insert{std::nullopt, 20, 22}}});
    scene.finish();
    EXPECT_TRUE(navigation::go_back(*scene.s));
    scene.finish();
    EXPECT_EQ(scene.nav().stacks().at(20).stack.entries, std::vector<uint32_t>{21});
    EXPECT_EQ(scene.nav().stacks().at(2).stack.entries, (std::vector<uint32_t>{3, 4}));
}

// Modals -------------------------------------------------------------------------------------------

struct ModalScene {
    std::shared_ptr<testing::TestSurface> s = testing::TestSurface::make();
    ModalScene() {
        s->apply({{item::Create{2}, item::Insert{std::nullopt, 1, 2}, item::Frame{0, 0, 400, 300, 2},
                   item::Create{3, kind(ViewKind::Input)}, item::Insert{std::nullopt, 2, 3},
                   item::Frame{10, 10, 100, 20, 3}}});
    }
    navigation::Nav& nav() { return s->navigation; }
    // Makes modal `id` (with a text input `id + 1` inside) and presents it under node 2.
    // The configuration goes just before the insertion, as the engine sends it.
    void open(uint32_t id, kiv_core::mount::ModalConfig config = {}) {
        s->apply({{item::Create{id, kind(ViewKind::Modal)}, item::Create{id + 1, kind(ViewKind::Input)},
                   item::Insert{std::nullopt, id, id + 1}, item::Frame{20, 20, 100, 20, id + 1},
                   item::ModalConfig{id, 1, std::make_shared<const kiv_core::mount::ModalConfig>(config)},
                   item::Insert{std::nullopt, 2, id}}});
    }
    void focus(uint32_t id) { s->root->make_first_responder(s->view(id)); }
    uint32_t focus_id() {
        auto r = s->root->first_responder();
        auto* v = view::KivView::from(r.get());
        return v ? v->id() : 0;
    }
    // Runs the motions to their end: their first frame starts them.
    void finish() {
        s->tick();
        s->advance(400);
        s->tick();
    }
    bool escape() {
        kiv_host::window::Event e;
        e.type = kiv_host::window::EventType::KeyDown;
        e.key_code = kiv_host::window::key::ESCAPE;
        return navigation::key_pressed(*s, e);
    }
};

TEST(Modals, APresentedModalCoversItsHostAndShowsAfterItsMotion) {
    ModalScene scene;
    scene.open(10);
    auto modal = scene.s->view(10);
    EXPECT_EQ(modal->parent_view(), scene.s->root.get());
    // Sized to the host, and sliding in from below.
    EXPECT_EQ(modal->frame(), (kiv_host::geometry::Rect{0, 300, 400, 300}));
    EXPECT_EQ(scene.nav().modal_order(), std::vector<uint32_t>{10});
    EXPECT_EQ(scene.s->root_sizes, (std::vector<testing::TestSurface::RootSize>{{10, {0, 0, 0, 0}, 400, 300}}));
    EXPECT_EQ(scene.s->events, (std::vector<std::pair<uint32_t, EventKind>>{{10, EventKind::Insets}}));
    scene.finish();
    EXPECT_EQ(modal->frame(), (kiv_host::geometry::Rect{0, 0, 400, 300}));
    EXPECT_EQ(scene.s->events.back(), (std::pair<uint32_t, EventKind>{10, EventKind::Show}));
}

TEST(Modals, ASlidingModalThatCastsAShadowStartsFurtherDown) {
    struct Case {
        const char* name;
        kiv_core::effects::Effects effects;
        float start;
    };
    kiv_core::effects::Effects box, inset, clear, drop;
    box.box_shadows = {{0, 4, 8, 0, kiv_core::style::Color::rgba(0, 0, 0, 100), false}};
    inset.box_shadows = {{0, 4, 8, 0, kiv_core::style::Color::rgba(0, 0, 0, 100), true}};
    clear.box_shadows = {{0, 4, 8, 0, kiv_core::style::Color::rgba(0, 0, 0, 0), false}};
    kiv_core::effects::Filter f;
    f.kind = kiv_core::effects::FilterKind::DropShadow;
    f.blur = 6;
    f.color = kiv_core::style::Color::rgba(0, 0, 0, 80);
    drop.filters = {f};
    const Case cases[] = {
        {"no shadow starts at the host's bottom edge", {}, 300},
        {"an outer box shadow starts 48 points lower", box, 348},
        {"a drop shadow starts 48 points lower", drop, 348},
        {"an inset shadow casts none", inset, 300},
        {"a transparent shadow casts none", clear, 300},
    };
    for (const auto& c : cases) {
        ModalScene scene;
        scene.s->apply({{item::Create{10, kind(ViewKind::Modal)}}});
        scene.s->view(10)->state().style.edit().effects = kiv_core::effects::shared(c.effects);
        scene.s->apply({{item::Insert{std::nullopt, 2, 10}}});
        EXPECT_NEAR(scene.s->view(10)->state().placement.dy, c.start, 1e-3) << c.name;
        scene.s->tick();
        scene.s->advance(150);
        scene.s->tick();
        EXPECT_NEAR(scene.s->view(10)->state().placement.dy, c.start * 0.125, 1e-3) << c.name;
        scene.finish();
        EXPECT_EQ(scene.s->view(10)->state().placement.dy, 0) << c.name;
    }
}

TEST(Modals, AModalWithoutAnimationShowsInItsBatch) {
    ModalScene scene;
    scene.open(10, {.animation = 2});
    EXPECT_EQ(scene.s->events.back(), (std::pair<uint32_t, EventKind>{10, EventKind::Show}));
    EXPECT_TRUE(scene.nav().transitions().empty());
}

TEST(Modals, EscapeClosesAModalAccordingToItsCancelSetting) {
    struct Case {
        const char* name;
        bool closes_on_cancel;
        std::vector<std::pair<uint32_t, EventKind>> on_escape;
        std::vector<std::pair<uint32_t, EventKind>> on_removal;
    };
    const Case cases[] = {
        {"closing on cancel", true, {{10, EventKind::RequestClose}, {10, EventKind::Dismiss}}, {}},
        {"staying until the engine removes it", false, {{10, EventKind::RequestClose}}, {{10, EventKind::Dismiss}}},
    };
    for (const auto& c : cases) {
        ModalScene scene;
        scene.open(10, {.close_on_escape = c.closes_on_cancel});
        scene.finish();
        scene.s->events.clear();
        EXPECT_TRUE(scene.escape()) << c.name;
        scene.finish();
        EXPECT_EQ(scene.s->events, c.on_escape) << c.name;
        EXPECT_EQ(scene.s->view(10)->has_parent(), !c.closes_on_cancel) << c.name;
        scene.s->events.clear();
        scene.s->apply({{item::Remove{10}}});
        scene.finish();
        EXPECT_EQ(scene.s->events, c.on_removal) << c.name;
        EXPECT_FALSE(scene.s->view(10)->has_parent()) << c.name;
        EXPECT_TRUE(scene.nav().modal_order().empty()) << c.name;
    }
}

TEST(Modals, FocusScopesFollowTheModals) {
    ModalScene scene;
    scene.focus(3);
    scene.open(10);
    EXPECT_EQ(scene.nav().scope(*scene.s, *scene.s->root), scene.s->view(10).get());
    scene.focus(11);
    scene.open(20);
    EXPECT_EQ(scene.nav().scope(*scene.s, *scene.s->root), scene.s->view(20).get());
    scene.focus(21);
    scene.finish();

    // Closing the first: focus stays in the second, which inherits the first's saved focus.
    scene.s->apply({{item::Remove{10}}});
    EXPECT_EQ(scene.focus_id(), 21u);
    EXPECT_EQ(scene.nav().modals().at(20).saved_focus.lock(), scene.s->view(3));
    // Closing the second gives focus back to the field focused before the first opened.
    scene.s->apply({{item::Remove{20}}});
    EXPECT_EQ(scene.focus_id(), 3u);
    EXPECT_EQ(scene.nav().scope(*scene.s, *scene.s->root), scene.s->root.get());
}

TEST(Modals, BackInsideAModalPopsItsStackFirst) {
    ModalScene scene;
    scene.open(10);
    scene.s->apply({{item::Create{30, kind(ViewKind::Stack)}, item::Create{31, kind(ViewKind::Screen)},
                     item::Create{32, kind(ViewKind::Screen)}, item::Frame{0, 0, 400, 300, 30},
                     item::Frame{0, 0, 400, 300, 31}, item::Frame{0, 0, 400, 300, 32},
                     item::Insert{std::nullopt, 10, 30}, item::Insert{std::nullopt, 30, 31},
                     item::Insert{std::nullopt, 30, 32}}});
    scene.finish();
    scene.s->events.clear();
    EXPECT_TRUE(navigation::go_back(*scene.s));
    scene.finish();
    EXPECT_EQ(scene.nav().stacks().at(30).stack.entries, std::vector<uint32_t>{31});
    EXPECT_EQ(scene.nav().modal_order(), std::vector<uint32_t>{10});
}

TEST(Keys, BackAndEscapeKeys) {
    namespace key = kiv_host::window::key;
    namespace mod = kiv_host::window::modifier;
    struct Case {
        const char* name;
        uint16_t code;
        const char* characters;
        uint32_t modifiers;
        bool handled;
    };
    const Case cases[] = {
        {"option-left goes back", key::LEFT, "", mod::OPTION, true},
        // "[" with the desktop's primary modifier (Ctrl here); Super is no primary modifier.
        {"primary-[ goes back", 0x21, "[", mod::PRIMARY, true},
        {"primary-[ with shift does not", 0x21, "[", mod::PRIMARY | mod::SHIFT, false},
        {"super-[ does not", 0x21, "[", mod::COMMAND, false},
        {"plain left does not", key::LEFT, "", 0, false},
        {"caps lock does not count", key::LEFT, "", mod::OPTION | mod::CAPS_LOCK, true},
    };
    for (const auto& c : cases) {
        ModalScene scene;
        scene.s->root->state().listeners.set(EventKind::BackPress, true);
        kiv_host::window::Event e;
        e.type = kiv_host::window::EventType::KeyDown;
        e.key_code = c.code;
        e.characters_ignoring_modifiers = c.characters;
        e.modifier_flags = c.modifiers;
        EXPECT_EQ(navigation::key_pressed(*scene.s, e), c.handled) << c.name;
    }
}

TEST(Keys, EscapeInATextFieldOnlyEndsTheEditing) {
    ModalScene scene;
    scene.open(10);
    auto field = std::make_shared<view::NativeView>(view::ViewClass::Foreign);
    scene.s->view(11)->set_native(field, 0, 0, 100, 20);
    scene.s->root->make_first_responder(field);
    scene.s->events.clear();
    EXPECT_TRUE(scene.escape());
    EXPECT_EQ(scene.s->root->first_responder(), scene.s->root);
    EXPECT_TRUE(scene.s->events.empty());
    EXPECT_EQ(scene.nav().modal_order(), std::vector<uint32_t>{10});
}

TEST(Keys, EscapeClosesTheKeyWindowWithTheEscapeCause) {
    using Cause = kiv_core::element::desktop::WindowCloseCause;
    ModalScene scene;
    auto other = view::KivView::create(40, ViewKind::View);
    scene.s->key_root_view = other;
    scene.s->escape_windows.insert(40);
    EXPECT_TRUE(scene.escape());
    EXPECT_EQ(scene.s->dismissed, (std::vector<std::pair<uint32_t, Cause>>{{40, Cause::Escape}}));

    scene.s->escape_windows.clear();
    EXPECT_FALSE(scene.escape());

    scene.s->key_root_view = nullptr;
    EXPECT_FALSE(scene.escape());
    scene.s->main_escape = true;
    EXPECT_TRUE(scene.escape());
    EXPECT_EQ(scene.s->main_closes, 1);
}

}  // namespace
}  // namespace kiv_platform_macos
