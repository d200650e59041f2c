// The mounter over a headless window: trees built by the core, mounted item by item, checked as
// native views and as pixels.

#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "surface_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv_platform_macos {
namespace {

namespace item = kiv_core::mount::item;
using kiv_core::mount::MountBatch;
using kiv_core::ops::Tag;
using kiv_core::style::Color;
using kiv_core::testing::CoreHarness;
using kiv_layout::Length;
using testing::TestSurface;
using view::KivView;
using view::ViewKind;

MountBatch batch(std::vector<kiv_core::mount::MountItem> items) { return MountBatch{std::move(items)}; }

kiv_core::style::Style sized(float w, float h, Color background) {
    auto s = CoreHarness::sized(w, h);
    s.view.background_color = background;
    return s;
}

std::vector<uint32_t> child_ids(const KivView& v) {
    std::vector<uint32_t> ids;
    for (auto& c : v.child_views()) ids.push_back(c->id());
    return ids;
}

// A small screen of the feed reader's kind: a header card with a title, a row of tiles (one half
// transparent, one turned), and a clipped list scrolled by 30 points.
TEST(MountToWindow, ATreeFromTheCoreDrawsAsItsReference) {
    CoreHarness h(400, 300);
    auto page = CoreHarness::sized(400, 300);
    page.view.background_color = Color::rgba(244, 244, 248, 255);
    page.layout.padding = {Length::points(20), Length::points(20), Length::points(20), Length::points(20)};
    page.layout.gap = {Length::points(12), Length::points(12)};
    h.style(1, page);

    auto card = sized(360, 64, Color::rgba(40, 90, 200, 255));
    card.view.border_radius = 12;
    card.view.borders.widths = {3, 3, 3, 3};
    card.view.borders.colors.fill(Color::rgba(20, 40, 100, 255));
    card.layout.padding = {Length::points(16), Length::points(16), Length::points(16), Length::points(16)};
    h.create(2);
    h.style(2, card);
    h.insert(1, 2);
    h.create(3, Tag::Text);
    kiv_core::style::Style title;
    title.text.color = Color::white();
    title.text.font_size = 22;
    h.style(3, title);
    h.insert(2, 3);
    h.create_text(4, "Tidings");
    h.insert(3, 4);

    auto row = CoreHarness::sized(360, 60);
    row.layout.flex_direction = kiv_layout::FlexDirection::Row;
    row.layout.gap = {Length::points(20), Length::points(20)};
    h.create(5);
    h.style(5, row);
    h.insert(1, 5);
    h.view(6, 5, 60, 60);
    h.style(6, sized(60, 60, Color::rgba(230, 80, 60, 255)));
    auto faded = sized(60, 60, Color::rgba(230, 80, 60, 255));
    faded.view.opacity = 0.5f;
    h.view(7, 5, 60, 60);
    h.style(7, faded);
    auto turned = sized(60, 60, Color::rgba(40, 160, 90, 255));
    turned.view.transform.push({45, kiv_core::transform::TransformKind::Rotate});
    h.view(8, 5, 60, 60);
    h.style(8, turned);

    auto list = sized(360, 100, Color::white());
    list.view.overflow = 1;
    h.create(9, Tag::Scroll);
    h.style(9, list);
    h.insert(1, 9);
    for (uint32_t i = 0; i < 5; ++i) {
        auto line = sized(360, 36, i % 2 ? Color::rgba(220, 225, 235, 255) : Color::rgba(180, 190, 210, 255));
        h.view(10 + i, 9, 360, 36);
        h.style(10 + i, line);
    }
    ASSERT_NE(h.commit(), "");

    auto surface = TestSurface::make(400, 300);
    surface->apply(h.sink.last());
    auto list_view = surface->view(9);
    ASSERT_TRUE(list_view && list_view->state().parts().scroll);
    scroll::moved_to(surface.get(), *list_view, 30);

    auto image = surface->image();
    auto match = kiv_host::testing::compare_to_reference(*image, "kiv-platform-macos/tests/reference/mounted_tree.png",
                                                         {.channel = 8, .pixel_share = 0.002});
    EXPECT_TRUE(match) << match.message;
}

// A list row of the feed reader's kind, mounted from the core: its plain views and texts keep no
// record of the rarely held parts (the accessibility record a text makes while it is told its words
// lives in the view's own state), and only the coloured mark holds one, for its decoration.
TEST(Mounter, PlainViewsAndTextsOfARowHoldNoRareRecord) {
    CoreHarness h(400, 100);
    auto row = CoreHarness::sized(400, 60);
    row.layout.flex_direction = kiv_layout::FlexDirection::Row;
    h.create(2);
    h.style(2, row);
    h.insert(1, 2);
    h.view(3, 2, 40, 40);
    h.style(3, sized(40, 40, Color::rgba(230, 80, 60, 255)));
    h.create(4);
    h.insert(2, 4);
    uint32_t id = 5;
    for (const char* words : {"Title 1", "Summary of item 1", "2026-12-15"}) {
        h.create(id, Tag::Text);
        h.insert(4, id);
        h.create_text(id + 1, words);
        h.insert(id, id + 1);
        id += 2;
    }
    ASSERT_NE(h.commit(), "");

    auto surface = TestSurface::make(400, 100);
    surface->apply(h.sink.last());
    ASSERT_TRUE(surface->view(3) && surface->view(3)->state().has_extras());
    EXPECT_TRUE(surface->view(3)->state().extras().decor);
    for (uint32_t plain : {2u, 4u, 5u, 7u, 9u}) {
        auto v = surface->view(plain);
        ASSERT_TRUE(v) << plain;
        EXPECT_FALSE(v->state().has_extras()) << plain;
    }
    EXPECT_TRUE(surface->view(5)->state().text) << "the text is shown";
}

// A batch long enough to let go of its applied items as it goes mounts the same tree as one applied
// whole: views made in the first half are moved, framed, removed and deleted in later halves.
TEST(Mounter, ALongBatchUsedUpAsItIsAppliedMountsWhatTheWholeBatchMounts) {
    const uint32_t count = uint32_t(mount::Mounter::RELEASED_BATCH_ITEMS);  // views, three items each
    std::vector<kiv_core::mount::MountItem> items;
    for (uint32_t id = 2; id < count + 2; ++id) {
        items.push_back(item::Create{id});
        items.push_back(item::Insert{std::nullopt, 1, id});
        items.push_back(item::Frame{0, float(id), 10, 1, id});
    }
    // Late in the batch: the first view moves to the end, the second goes, the third is framed anew.
    items.push_back(item::Insert{std::nullopt, 1, 2});
    items.push_back(item::Remove{3});
    items.push_back(item::Delete{3});
    items.push_back(item::Frame{5, 5, 20, 2, 4});
    ASSERT_GT(items.size(), 2 * mount::Mounter::RELEASED_BATCH_ITEMS);

    auto whole = TestSurface::make();
    whole->apply(batch(items));
    auto used_up = TestSurface::make();
    used_up->mount().apply_batch(used_up.get(), batch(items));

    const auto ids = child_ids(*used_up->root);
    EXPECT_EQ(ids, child_ids(*whole->root));
    ASSERT_EQ(ids.size(), count - 1);
    EXPECT_EQ(ids.front(), 4u);
    EXPECT_EQ(ids.back(), 2u);
    EXPECT_FALSE(used_up->view(3));
    for (uint32_t id : {2u, 4u, 100u, count + 1})
        EXPECT_EQ(used_up->view(id)->frame(), whole->view(id)->frame()) << id;
    EXPECT_EQ(used_up->view(4)->frame(), (kiv_host::geometry::Rect{5, 5, 20, 2}));
}

TEST(Mounter, InsertWithAnAnchorOfAnotherParentAppends) {
    auto s = TestSurface::make();
    s->apply(batch({item::Create{2}, item::Create{3}, item::Create{4}, item::Create{5},
                    item::Insert{std::nullopt, 1, 2}, item::Insert{std::nullopt, 1, 3},
                    item::Insert{std::nullopt, 3, 5},
                    // 5 lives under 3, so it cannot anchor a child of 1.
                    item::Insert{5, 1, 4}, item::Insert{2, 1, 5}}));
    EXPECT_EQ(child_ids(*s->root), (std::vector<uint32_t>{5, 2, 3, 4}));
    EXPECT_TRUE(child_ids(*s->view(3)).empty());
}

TEST(Mounter, LayersFollowTheOrderOfTheViews) {
    auto s = TestSurface::make();
    s->apply(batch({item::Create{2}, item::Create{3}, item::Create{4}, item::Insert{std::nullopt, 1, 2},
                    item::Insert{std::nullopt, 1, 3}, item::Insert{2, 1, 4}}));
    std::vector<const kiv_host::layer::Layer*> want{s->view(4)->layer().get(), s->view(2)->layer().get(),
                                                    s->view(3)->layer().get()};
    std::vector<const kiv_host::layer::Layer*> got;
    for (auto& l : s->root->layer()->sublayers()) got.push_back(l.get());
    EXPECT_EQ(got, want);
}

TEST(Mounter, DeletingAChildWithItsParentLeavesItInsideTheParent) {
    auto s = TestSurface::make();
    s->apply(batch({item::Create{2}, item::Create{3}, item::Insert{std::nullopt, 1, 2},
                    item::Insert{std::nullopt, 2, 3}}));
    auto parent = s->view(2);
    auto child = s->view(3);
    s->apply(batch({item::Remove{2}, item::Delete{3}, item::Delete{2}}));
    EXPECT_EQ(child->parent_view(), parent.get());
    EXPECT_FALSE(parent->has_parent());
    EXPECT_EQ(s->mount().views().size(), 1u);
}

TEST(Mounter, DeletingAViewAloneDetachesIt) {
    auto s = TestSurface::make();
    s->apply(batch({item::Create{2}, item::Create{3}, item::Insert{std::nullopt, 1, 2},
                    item::Insert{std::nullopt, 2, 3}}));
    auto child = s->view(3);
    s->apply(batch({item::Delete{3}}));
    EXPECT_FALSE(child->has_parent());
    EXPECT_TRUE(child_ids(*s->view(2)).empty());
}

TEST(Mounter, FramesThatChangeNothingAreIgnored) {
    struct Case {
        const char* name;
        uint32_t id;
        item::Frame frame;
        bool moves;
    };
    const Case cases[] = {
        {"a new frame places the view", 2, {10, 20, 30, 40, 2}, true},
        {"the same frame again changes nothing", 2, {5, 5, 50, 50, 2}, false},
        {"the root is framed by its window", 1, {10, 20, 30, 40, 1}, false},
    };
    for (const auto& c : cases) {
        auto s = TestSurface::make();
        s->apply(batch({item::Create{2}, item::Insert{std::nullopt, 1, 2}, item::Frame{5, 5, 50, 50, 2}}));
        auto v = s->view(c.id);
        auto before_frame = v->frame();
        auto before_version = v->layer()->version();
        s->apply(batch({c.frame}));
        EXPECT_EQ(!(v->frame() == before_frame), c.moves) << c.name;
        if (!c.moves) {
            EXPECT_EQ(v->layer()->version(), before_version) << c.name;
        }
    }
}

TEST(Mounter, AModalKeepsItsOriginAndTakesTheSize) {
    auto s = TestSurface::make();
    s->apply(batch({item::Create{2, uint8_t(ViewKind::Modal), Tag::Modal}, item::Frame{0, 0, 100, 100, 2},
                    item::Frame{50, 60, 200, 150, 2}}));
    const auto& p = s->view(2)->state().placement;
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.width, 200);
    EXPECT_EQ(p.height, 150);
}

TEST(Mounter, ItemsForUnknownNodesAreSkippedAndLogged) {
    kiv_core::log::set_max_level(kiv_core::log::Level::Debug);
    kiv_core::log::Capture capture;
    auto s = TestSurface::make();
    s->apply(batch({item::Frame{1, 2, 3, 4, 77}, item::Insert{std::nullopt, 1, 78}}));
    auto lines = capture.messages("kiv_platform_macos::mount");
    EXPECT_EQ(lines, (std::vector<std::string>{"mount: no view 77", "mount: no view 78"}));
    kiv_core::log::set_max_level(kiv_core::log::Level::Info);
}

TEST(Mounter, CommandsGoWhereTheyBelong) {
    kiv_core::log::set_max_level(kiv_core::log::Level::Debug);
    kiv_core::log::Capture capture;
    auto s = TestSurface::make();
    namespace command = kiv_core::ops::command;
    s->apply(batch({item::Command{command::InsertText{"x"}, 1}, item::Command{command::ScrollToIndex{3}, 1},
                    item::Command{command::ExitApp{}, 1}}));
    EXPECT_EQ(capture.messages("kiv_platform_macos::mount"),
              (std::vector<std::string>{"insertText is not supported on macOS yet; nothing inserted"}));
    ASSERT_EQ(capture.messages("kiv_platform_macos::scroll").size(), 1u);
    EXPECT_EQ(s->commands, (std::vector<std::string>{"ExitApp -> 1"}));
    kiv_core::log::set_max_level(kiv_core::log::Level::Info);
}

TEST(Mounter, LayoutAnimationLastsUntilTheEndOfTheBatch) {
    auto s = TestSurface::make();
    s->mount().apply(s.get(), item::LayoutAnimation{kiv_core::ops::LayoutAnimation{}});
    EXPECT_TRUE(s->mount().layout_animation().has_value());
    s->mount().end_batch(s.get());
    EXPECT_FALSE(s->mount().layout_animation().has_value());
}

TEST(Mounter, ClearForgetsTheTree) {
    auto s = TestSurface::make();
    s->apply(batch({item::Create{2}, item::Create{3}, item::Insert{std::nullopt, 1, 2},
                    item::Insert{std::nullopt, 2, 3}}));
    auto child = s->view(3);
    s->mount().clear();
    EXPECT_TRUE(s->root->child_views().empty());
    EXPECT_FALSE(child->has_parent());
    EXPECT_EQ(s->mount().views().size(), 1u);
}

// An item goes to the view its id names at that moment: one made again under a deleted id, not the
// one deleted; none after the delete or after the tree is forgotten; ids of either parity far apart.
TEST(Mounter, ItemsReachTheViewTheirIdNamesNow) {
    struct Case {
        const char* name;
        std::vector<kiv_core::mount::MountItem> before;
        bool clear;
        uint32_t id;
        bool found;
    };
    const Case cases[] = {
        {"made again after its delete",
         {item::Create{2}, item::Insert{std::nullopt, 1, 2}, item::Delete{2}, item::Create{2},
          item::Insert{std::nullopt, 1, 2}},
         false, 2, true},
        {"deleted", {item::Create{2}, item::Insert{std::nullopt, 1, 2}, item::Delete{2}}, false, 2, false},
        {"forgotten with the tree", {item::Create{2}, item::Insert{std::nullopt, 1, 2}}, true, 2, false},
        {"an odd id past many pages",
         {item::Create{2}, item::Create{3'000'001}, item::Insert{std::nullopt, 1, 3'000'001}}, false, 3'000'001,
         true},
        {"an even id past many pages",
         {item::Create{3}, item::Create{4'000'000}, item::Insert{std::nullopt, 1, 4'000'000}}, false, 4'000'000,
         true},
    };
    for (const auto& c : cases) {
        auto s = TestSurface::make();
        s->apply(batch(c.before));
        const auto first = s->view(c.id);
        if (c.clear) s->mount().clear();
        s->apply(batch({item::Frame{10, 20, 30, 40, c.id}}));
        const auto v = s->view(c.id);
        ASSERT_EQ(v != nullptr, c.found) << c.name;
        EXPECT_EQ(s->mount().views().count(c.id), c.found ? 1u : 0u) << c.name;
        if (!c.found) continue;
        EXPECT_EQ(v, first) << c.name;
        EXPECT_EQ(v->state().placement.x, 10) << c.name;
        EXPECT_EQ(v->state().placement.height, 40) << c.name;
        EXPECT_EQ(v->parent_view(), s->root.get()) << c.name;
    }
    // The view deleted before its id came back keeps the frame it had.
    auto s = TestSurface::make();
    s->apply(batch({item::Create{2}, item::Insert{std::nullopt, 1, 2}, item::Frame{1, 2, 3, 4, 2}}));
    const auto gone = s->view(2);
    s->apply(batch({item::Delete{2}, item::Create{2}, item::Frame{10, 20, 30, 40, 2}}));
    EXPECT_NE(s->view(2), gone);
    EXPECT_EQ(gone->state().placement.x, 1);
    EXPECT_EQ(s->view(2)->state().placement.x, 10);
}

// Views mounted with equal props keep one record between them; a change the platform makes to one
// view's props (an accessibility label) is that view's alone.
TEST(Mounter, EqualPropsAreSharedAndALabelChangesOnlyItsView) {
    auto s = TestSurface::make();
    kiv_core::mount::ViewProps row;
    row.test_id = kiv_core::element::SharedString("row");
    s->apply(batch({item::Create{2}, item::Create{3}, item::Create{4}, item::Insert{std::nullopt, 1, 2},
                    item::Insert{std::nullopt, 1, 3}, item::Insert{std::nullopt, 1, 4},
                    item::ViewProps{std::make_shared<const kiv_core::mount::ViewProps>(row), 2},
                    item::ViewProps{std::make_shared<const kiv_core::mount::ViewProps>(row), 3},
                    item::ViewProps{std::make_shared<const kiv_core::mount::ViewProps>(), 4}}));
    auto two = s->view(2), three = s->view(3), four = s->view(4);
    EXPECT_EQ(two->state().props.shared(), three->state().props.shared());
    EXPECT_EQ(three->state().props->test_id->view(), "row");
    EXPECT_EQ(*four->state().props, kiv_core::mount::ViewProps{});

    s->apply(batch({item::AccessibilityLabel{kiv_core::element::SharedString("First"), 2}}));
    ASSERT_TRUE(two->state().props->accessibility.label);
    EXPECT_EQ(two->state().props->accessibility.label->view(), "First");
    EXPECT_FALSE(three->state().props->accessibility.label);
    EXPECT_EQ(three->state().props->test_id->view(), "row");

    // New props from the engine replace the view's own copy.
    s->apply(batch({item::ViewProps{std::make_shared<const kiv_core::mount::ViewProps>(row), 2}}));
    EXPECT_FALSE(two->state().props->accessibility.label);
}

// Only a view that shows something of its own gets a decoration record; a plain box is left as its
// layer was made, and one that comes to show something later gets its record then.
TEST(Mounter, OnlyViewsThatShowSomethingGetADecoration) {
    struct Case {
        const char* name;
        std::function<void(kiv_core::style::ViewStyle&)> style;
        uint8_t kind;
        bool decorated;
    };
    const Case cases[] = {
        {"a plain box", [](kiv_core::style::ViewStyle&) {}, uint8_t(ViewKind::View), false},
        {"a transparent background", [](auto& v) { v.background_color = Color::transparent(); },
         uint8_t(ViewKind::View), false},
        {"a background", [](auto& v) { v.background_color = Color::rgba(200, 0, 0, 255); }, uint8_t(ViewKind::View),
         true},
        {"a border", [](auto& v) { v.borders.widths = {1, 1, 1, 1}; }, uint8_t(ViewKind::View), true},
        {"rounded corners", [](auto& v) { v.border_radius = 6; }, uint8_t(ViewKind::View), true},
        {"clipping", [](auto& v) { v.overflow = 1; }, uint8_t(ViewKind::View), true},
        {"an outline", [](auto& v) { v.outline_width = 2; }, uint8_t(ViewKind::View), true},
        // A text draws into its content layer; its own layer is only clipped to its box.
        {"a plain text", [](kiv_core::style::ViewStyle&) {}, uint8_t(ViewKind::Text), false},
        {"a text with a background", [](auto& v) { v.background_color = Color::rgba(0, 0, 200, 255); },
         uint8_t(ViewKind::Text), true},
        {"a text with rounded corners", [](auto& v) { v.border_radius = 4; }, uint8_t(ViewKind::Text), true},
    };
    for (const auto& c : cases) {
        auto s = TestSurface::make();
        kiv_core::style::ViewStyle style;
        c.style(style);
        s->apply(batch({item::Create{2, c.kind}, item::Insert{std::nullopt, 1, 2}, item::Frame{10, 10, 50, 40, 2},
                        item::ViewStyle{std::make_shared<const kiv_core::style::ViewStyle>(style), 2}}));
        EXPECT_EQ(s->view(2)->state().extras().decor != nullptr, c.decorated) << c.name;
        if (c.kind == uint8_t(ViewKind::Text)) {
            EXPECT_TRUE(s->view(2)->layer()->masks_to_bounds()) << c.name;
        }
    }

    auto s = TestSurface::make();
    s->apply(batch({item::Create{2}, item::Insert{std::nullopt, 1, 2}, item::Frame{0, 0, 40, 40, 2},
                    item::ViewStyle{std::make_shared<const kiv_core::style::ViewStyle>(), 2}}));
    auto v = s->view(2);
    ASSERT_FALSE(v->state().extras().decor);
    kiv_core::style::ViewStyle red;
    red.background_color = Color::rgba(255, 0, 0, 255);
    s->apply(batch({item::ViewStyle{std::make_shared<const kiv_core::style::ViewStyle>(red), 2}}));
    EXPECT_TRUE(v->state().extras().decor);
    EXPECT_EQ(v->layer()->background_color(), (kiv_host::canvas::Color{1, 0, 0, 1}));
    auto pixel = s->image()->pixel(20, 20);
    EXPECT_EQ(pixel, 0xFFFF0000u);
    s->apply(batch({item::ViewStyle{std::make_shared<const kiv_core::style::ViewStyle>(), 2}}));
    EXPECT_EQ(v->layer()->background_color().a, 0);
}

}  // namespace
}  // namespace kiv_platform_macos
