// Node selections and orderings: what each keeps and in which order, which open hints each
// pointer, touch, focus and scroll path picks, and the delivery of finished native animations.
#include "kiv-core/core/core.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;
using core::Key;

TEST(CoreQueries, StackingOrder) {
    struct Case {
        const char* name;
        std::vector<core::StackEntry> children;
        std::vector<size_t> order;
    };
    const Case cases[] = {
        {"equal z keep document order", {{1, false, false}, {0, false, false}, {1, false, false}}, {1, 0, 2}},
        {"sticky after non-sticky", {{0, true, false}, {0, false, false}}, {1, 0}},
        {"a free scroll bar above z 1000", {{0, false, true}, {1000, false, false}, {0, false, false}}, {2, 1, 0}},
        {"negative z first", {{0, false, false}, {-1, false, false}}, {1, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(core::stacking_order(c.children), c.order) << c.name;
}

TEST(CoreQueries, TreePathOrder) {
    using Path = std::optional<std::vector<uint32_t>>;
    struct Case {
        const char* name;
        std::vector<Path> paths;
        std::vector<size_t> order;
    };
    const Case cases[] = {
        {"prefix first", {std::vector<uint32_t>{0, 2, 1}, std::vector<uint32_t>{0, 2}}, {1, 0}},
        {"element by element", {std::vector<uint32_t>{1}, std::vector<uint32_t>{0, 5}}, {1, 0}},
        {"pathless last in their order",
         {std::nullopt, std::vector<uint32_t>{3}, std::nullopt, std::vector<uint32_t>{}},
         {3, 1, 0, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(core::path_order(c.paths), c.order) << c.name;
}

TEST(CoreQueries, PacedCreationsByTotalOrderOfDistance) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<std::pair<float, Key>> in;
        std::vector<Key> out;
    };
    const Case cases[] = {
        {{{2.0f, 1}, {-1.0f, 2}, {0.0f, 3}, {2.0f, 4}}, {2, 3, 1, 4}},
        {{{nan, 1}, {inf, 2}, {-nan, 3}, {0.0f, 4}, {-0.0f, 5}, {-inf, 6}}, {3, 6, 5, 4, 2, 1}},
    };
    for (const Case& c : cases) {
        auto paced = c.in;
        core::sort_paced(paced);
        std::vector<Key> keys;
        for (auto& [d, k] : paced) keys.push_back(k);
        EXPECT_EQ(keys, c.out);
    }
}

TEST(CoreQueries, SmallListOperations) {
    core::TouchClaims claims{{7, {{1, 2}}}, {3, {{3, 4}}}, {7, {{5, 6}}}};
    core::remove_touch(claims, 7);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].first, 3u);

    std::vector<Key> open{4, 9, 2, 9, 7};
    core::remove_listed(open, {9, 7});
    EXPECT_EQ(open, (std::vector<Key>{4, 2}));

    EXPECT_EQ(core::nonzero_ids({0, 3, 0}, {5, 0}), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(core::lower_schemes({"MyApp", "\xC3\x89X"}), (std::vector<std::string>{"myapp", "\xC3\x89x"}));
}

TEST(CoreQueries, StickyRangesOfOneScrollViewAndWhatChanged) {
    core::StickyRange a{std::nullopt, 9, 0, 10}, b{1, 4, 5, 20}, c{std::nullopt, 6, 0, 5};
    std::vector<std::pair<uint32_t, core::StickyRange>> all{{1, a}, {2, c}, {1, b}};
    auto ranges = core::ranges_of(all, 1);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].node, 4u);
    EXPECT_EQ(ranges[1].node, 9u);

    core::StickyRange moved = b;
    moved.end = 30;
    EXPECT_EQ(core::sticky_changed({a, b, c}, {c, moved, a}), std::vector<uint32_t>{4});
}

// 1 > 2 overlay > 3 fixed view > 4 overlay; 1 > 5 view > 6 > 7 > 8 > 9
struct Layers : ::testing::Test {
    kt::CoreHarness h;
    std::vector<uint8_t> roles = std::vector<uint8_t>(16, 0);
    core::RoleOf role = [this](const core::Node& n) { return n.id < roles.size() ? roles[n.id] : uint8_t{0}; };

    void SetUp() override {
        h.create(2, ops::Tag::Overlay);
        h.insert(1, 2);
        h.create(3);
        h.insert(2, 3);
        h.node(3).fixed = true;
        h.create(4, ops::Tag::Overlay);
        h.insert(3, 4);
        for (uint32_t id = 5; id <= 9; ++id) {
            h.create(id);
            h.insert(id == 5 ? 1 : id - 1, id);
        }
    }
};

TEST_F(Layers, OverlaysAreOrderedOuterFirst) {
    auto depths = core::overlay_depths(h.core, {h.key(4), h.key(2)});
    EXPECT_EQ(depths, (std::vector<std::pair<uint32_t, Key>>{{0, h.key(2)}, {2, h.key(4)}}));
}

TEST_F(Layers, ListsAreFoundAtMostThreeLevelsDown) {
    struct Case {
        uint32_t start, holder;
        uint8_t role;
        bool found;
    };
    const Case cases[] = {
        {5, 8, core::ROLE_MENU, true},     // three levels below
        {5, 9, core::ROLE_MENU, false},    // four levels below
        {6, 9, core::ROLE_MENU, true},
        {5, 5, core::ROLE_LISTBOX, true},  // the node itself
        {5, 7, 27, false},                 // a plain list is neither a menu nor a list box
    };
    for (const Case& c : cases) {
        std::fill(roles.begin(), roles.end(), 0);
        roles[c.holder] = c.role;
        EXPECT_EQ(core::holds_list(h.core, h.key(c.start), role), c.found) << c.start << " " << c.holder;
    }
}

TEST_F(Layers, OptionsBelowNestedLayersDoNotCount) {
    roles[4] = core::ROLE_LISTBOX;
    EXPECT_FALSE(core::holds_options(h.core, h.key(2), role)) << "inside a fixed view and a nested overlay";
    EXPECT_TRUE(core::holds_list(h.core, h.key(2), role));
    h.node(3).fixed = false;
    h.create(10);
    h.insert(2, 10);
    roles[10] = core::ROLE_LISTBOX;
    EXPECT_EQ(core::holds_options(h.core, h.key(2), role), h.key(10));
}

TEST_F(Layers, LayoutRootsOuterLayersFirst) {
    h.commit();
    auto roots = core::layout_roots(h.core, {h.key(8), h.key(3), h.key(4), h.key(6)});
    // 3 is fixed and 4 an overlay: neither is anchored, so neither is laid out as a root here.
    EXPECT_EQ(roots, (std::vector<std::pair<uint32_t, Key>>{{0, std::min(h.key(6), h.key(8))},
                                                            {0, std::max(h.key(6), h.key(8))}}));
}

TEST(CoreQueries, ResizeAnchorsAreTheFirstShownContentOfScrolledViews) {
    kt::CoreHarness h;
    auto scroll = [&](uint32_t id) {
        h.create(id, ops::Tag::Scroll);
        h.insert(1, id);
        h.style(id, kt::CoreHarness::sized(100, 100));
    };
    // 2 scrolls 50 down past 4 into 5: an absolute box over the top (3) is no content to keep
    // in place, and the search goes into 5 down to 6.
    scroll(2);
    h.view(3, 2, 100, 200);
    style::Style over = kt::CoreHarness::sized(100, 200);
    over.layout.position = kiv_layout::Position::Absolute;
    h.style(3, over);
    h.view(4, 2, 100, 40);
    h.view(5, 2, 100, 40);
    h.view(6, 5, 100, 20);
    h.view(7, 5, 100, 20);
    // 8 is not scrolled; 10 scrolls but its only child has no height.
    scroll(8);
    h.view(9, 8, 100, 300);
    scroll(10);
    h.view(11, 10, 100, 0);
    h.commit();
    h.node(2).scroll()->offset_y = 50;
    h.node(10).scroll()->offset_y = 10;
    std::vector<core::ResizeAnchor> anchors = h.core.resize_anchors();
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(anchors[0].scroll, h.key(2));
    EXPECT_EQ(anchors[0].anchor, h.key(6));
    EXPECT_EQ(anchors[0].top, 40.0f);
}

TEST(CoreQueries, ImagesWhoseAssetVariantChangesWithThePixelRatio) {
    kt::CoreHarness h;
    auto asset = [](const char* uri, std::initializer_list<float> scales) {
        ops::ImageSource source = ops::ImageSource::of(uri);
        for (float s : scales) source.scales.add(s);
        return source;
    };
    auto image = [&](uint32_t id, std::optional<ops::ImageSource> source,
                     std::optional<ops::ImageSource> placeholder = std::nullopt) {
        h.create(id, ops::Tag::Image);
        h.insert(1, id);
        h.node(id).image()->source = std::move(source);
        h.node(id).image()->placeholder = std::move(placeholder);
    };
    image(2, asset("asset:/a.png", {1, 2}));
    image(3, asset("https://example.com/a.png", {1, 2}));
    image(4, std::nullopt, asset("asset:/b.png", {1, 2}));
    image(5, asset("asset:/c.png", {1}));
    image(6, asset("asset:/d.png", {1, 2, 3}));
    EXPECT_EQ(core::images_to_repick(h.core, 1, 2), (std::vector<Key>{h.key(2), h.key(4), h.key(6)}));
    // From 2 to 3 only d, which has a @3x file, picks another; the others stay at their largest.
    EXPECT_EQ(core::images_to_repick(h.core, 2, 3), (std::vector<Key>{h.key(6)}));
    h.commit();
    platform::Environment environment;
    environment.pixel_ratio = 2;
    h.core.apply_environment(environment);
    for (uint32_t id : {2u, 4u, 6u}) EXPECT_TRUE(h.node(id).dirty & core::dirty::IMAGE) << id;
    for (uint32_t id : {3u, 5u}) EXPECT_FALSE(h.node(id).dirty & core::dirty::IMAGE) << id;
}

TEST(CoreQueries, StoreSelectionsInSlotOrder) {
    kt::CoreHarness h;
    h.view(2, 1, 10, 10);
    h.create(3, ops::Tag::Scroll);
    h.create(4, ops::Tag::Input);
    h.insert(1, 4);
    h.commit();
    std::vector<uint32_t> mounted;
    for (Key k : core::mounted_nodes(h.core)) mounted.push_back(h.core.node(k).id);
    EXPECT_EQ(mounted, (std::vector<uint32_t>{1, 2, 4})) << "3 was never inserted";
    std::vector<uint32_t> scrolling;
    for (Key k : core::scroll_or_input_nodes(h.core)) scrolling.push_back(h.core.node(k).id);
    EXPECT_EQ(scrolling, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(core::mounted_layout_nodes(h.core).size(), 3u);
    EXPECT_EQ(core::layout_nodes(h.core).size(), 4u);
    EXPECT_EQ(core::live_slots(h.core, {4, 77, 2}), (std::vector<Key>{h.key(4), h.key(2)}));
}

TEST(CoreQueries, ShownByTellsWhichViewAnItemConcerns) {
    using Kind = core::ShownBy::Kind;
    struct Case {
        const char* name;
        mount::MountItem item;
        core::ShownBy shown;
    };
    const Case cases[] = {
        {"focus", mount::item::Command{ops::command::Focus{}, 5}, {Kind::Node, 5}},
        {"scroll to index", mount::item::Command{ops::command::ScrollToIndex{}, 6}, {Kind::Node, 6}},
        {"open a URL", mount::item::Command{ops::command::OpenUrl{}, 7}, {Kind::NoNode, 0}},
        {"host call", mount::item::Command{ops::command::HostCall{}, 7}, {Kind::NoNode, 0}},
        {"tokens", mount::item::Command{ops::command::Tokens{}, 7}, {Kind::NotANodeItem, 0}},
        {"frame", mount::item::Frame{0, 0, 1, 1, 9}, {Kind::Node, 9}},
        {"layout animation", mount::item::LayoutAnimation{}, {Kind::NoNode, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(core::shown_by(c.item), c.shown) << c.name;
}

}  // namespace
}  // namespace kiv_core

// --- which open hints each pointer, touch, focus and scroll path picks, and which tooltips'
// contents take the place of the overlays made for them ---

namespace kiv_core::core {
namespace {

using ops::Tag;

using ops::Tag;

// 1 > 10 scroll > 20 text > 22 raw text, under which hints 40, 42, 44, 46 are anchored (inline);
// 1 > 30 view > hint 50 (anchored at the view) and overlay 60 that is no hint; 1 > 70 scroll.
class HintQueries : public ::testing::Test {
protected:
    testing::CoreHarness h;

    void hint(uint32_t id, uint32_t parent) {
        h.create(id, Tag::Overlay);
        h.insert(parent, id);
        h.prop(id, ops::prop::Overlay{ops::OverlayProp(ops::overlay_prop::HintDelay{ops::HintDelayValue{0, 1}})});
    }
    OverlayState& state(uint32_t id) { return *overlay::state(h.core, h.key(id)); }
    std::vector<uint32_t> ids(const std::vector<Key>& keys) {
        std::vector<uint32_t> out;
        for (Key k : keys) out.push_back(h.core.node(k).id);
        return out;
    }

    void SetUp() override {
        h.view(10, 1, 100, 100, Tag::Scroll);
        h.create(20, Tag::Text);
        h.insert(10, 20);
        h.create_text(22, "subject");
        h.insert(20, 22);
        for (uint32_t id : {40u, 42u, 44u, 46u}) hint(id, 22);
        h.view(30, 1, 50, 50);
        hint(50, 30);
        h.create(60, Tag::Overlay);
        h.insert(30, 60);
        h.view(70, 1, 100, 100, Tag::Scroll);

        state(40).hovered = true;
        state(42).shown = true;
        state(44).hint_task = 7;
        state(50).hovered = true;
        for (uint32_t id : {40u, 42u, 44u, 50u}) state(id).hint_point = std::pair(3.0f, 4.0f);
    }
};

TEST_F(HintQueries, EachPathPicksItsHintsInTheOrderGiven) {
    ASSERT_EQ(overlay::hint_anchor(h.core, h.key(40)), h.key(22));
    ASSERT_EQ(overlay::hint_anchor(h.core, h.key(50)), h.key(30));
    std::vector<Key> open;
    for (uint32_t id : {60u, 50u, 46u, 44u, 42u, 40u}) open.push_back(h.key(id));
    open.push_back(h.key(46));  // a key listed twice is picked twice: the caller's list is the truth

    using Ids = std::vector<uint32_t>;
    struct Case {
        std::string name;
        std::vector<Key> picked;
        Ids expected;
    };
    const std::vector<Case> cases{
        {"focus: every hint with an anchor", focus_hints(h.core, open), Ids{50, 46, 44, 42, 40, 46}},
        {"touch: hovered, shown or waiting", hint_touches(h.core, open), Ids{50, 44, 42, 40}},
        {"hover of the inline text", overlay_hover(h.core, open, h.key(22)), Ids{46, 44, 42, 40, 46}},
        {"hover of the view", overlay_hover(h.core, open, h.key(30)), Ids{50}},
        {"hover of a node no hint is anchored at", overlay_hover(h.core, open, h.key(20)), Ids{}},
        {"scroll around the inline text", overlay_scrolled(h.core, open, h.key(10)), Ids{44, 40}},
        {"scroll of the text itself", overlay_scrolled(h.core, open, h.key(22)), Ids{44, 40}},
        {"scroll elsewhere", overlay_scrolled(h.core, open, h.key(70)), Ids{}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(c.picked), c.expected) << c.name;
}

TEST_F(HintQueries, AHintPlacedOtherwiseThanAtThePointerStaysWhenItsTextScrolls) {
    std::vector<Key> open{h.key(40), h.key(44)};
    state(40).anchor_kind = 1;
    state(40).anchor_node = 22;
    state(44).hint_point.reset();
    EXPECT_TRUE(overlay_scrolled(h.core, open, h.key(10)).empty());
    EXPECT_EQ(ids(hint_touches(h.core, open)), (std::vector<uint32_t>{40, 44})) << "both still close on a touch";
}

TEST_F(HintQueries, TooltipsWhoseContentIsAnAnchoredHintAreAdoptedInHostOrder) {
    auto& tooltips = h.core.settling.overlays.tooltips;
    tooltips[30] = CoreTooltip{1, 50, 52};
    tooltips[22] = CoreTooltip{1, 40, 52};
    tooltips[32] = CoreTooltip{0, 50, 52};  // not made yet
    tooltips[34] = CoreTooltip{1, 50, 50};  // already adopted
    tooltips[36] = CoreTooltip{1, 99, 52};  // its content is gone
    tooltips[38] = CoreTooltip{1, 60, 52};  // its content is no hint
    tooltips[20] = CoreTooltip{1, 30, 52};  // its content is a plain view
    EXPECT_EQ(hint_tooltips(h.core), (std::vector<uint32_t>{22, 30}));
}

}  // namespace
}  // namespace kiv_core::core
