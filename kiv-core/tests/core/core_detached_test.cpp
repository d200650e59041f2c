#include "kiv-core/core/core.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_core {
namespace kt = kiv_core::testing;
using ops::Tag;

namespace {

// A 200 × 300 stack at the top of the window with screen #3 in it; the screen holds view #4.
void add_screen(kt::CoreHarness& h, const std::function<void(core::RootState&)>& configure = {}) {
    h.view(2, 1, 200, 300, Tag::Stack);
    h.create(3, Tag::Screen);
    if (configure) configure(*h.node(3).root_state());
    h.view(4, 3, 10, 10);
    h.insert(2, 3);
}

std::shared_ptr<const mount::ScreenConfig> last_screen_config(kt::CoreHarness& h, uint32_t id) {
    for (auto it = h.sink.last().items.rbegin(); it != h.sink.last().items.rend(); ++it)
        if (auto* c = std::get_if<mount::item::ScreenConfig>(&*it); c && c->id == id) return c->config;
    return nullptr;
}

struct Detached : ::testing::Test {
    kt::CoreHarness h;
    void screen(const std::function<void(core::RootState&)>& configure = {}) { add_screen(h, configure); }
};

TEST_F(Detached, AScreensContentMovesBelowItsHeader) {
    struct Case {
        const char* name;
        std::function<void(core::RootState&)> configure;
        float offset;
        float content_y;
    };
    const Case cases[] = {
        {"standard header and the stack's overlap", {}, 64, 64},
        {"hidden header", [](core::RootState& r) { r.header_visible = false; }, 0, 0},
        {"own header height", [](core::RootState& r) { r.header_height = 30; }, 30, 30},
        {"large title draws over the content", [](core::RootState& r) { r.large_title = true; }, 116, 0},
        {"transparent header draws over the content", [](core::RootState& r) { r.transparent = true; }, 64,
         0},
    };
    for (const Case& c : cases) {
        kt::CoreHarness fresh;
        fresh.core.windows.header_heights = {44, 96};
        fresh.core.windows.root_top_inset = 20;
        add_screen(fresh, c.configure);
        fresh.commit();
        EXPECT_EQ(fresh.node(4).last_frame[1], c.content_y) << c.name;
        auto config = last_screen_config(fresh, 3);
        ASSERT_TRUE(config) << c.name;
        EXPECT_EQ(config->header_offset, c.offset) << c.name;
    }
}

TEST_F(Detached, AnUnchangedScreenIsLaidOutOnce) {
    h.core.windows.header_heights = {44, 96};
    screen();
    h.commit();
    h.core.layout_detached(h.key(3));
    EXPECT_TRUE(h.core.mount.empty());
    EXPECT_EQ(h.commit(), "");
}

TEST_F(Detached, WithoutAPlatformHeaderTheSearchItemPushesTheContentDown) {
    screen();
    h.create(5, Tag::HeaderItem);
    h.node(5).root_state()->header_slot = 3;
    h.view(6, 5, 10, 40);
    h.insert(3, 5);
    h.commit();
    EXPECT_EQ(h.node(5).last_frame[2], 200.0f) << "as wide as its screen";
    EXPECT_EQ(h.node(5).last_frame[3], 40.0f);
    EXPECT_EQ(h.node(4).last_frame[1], 40.0f);
}

TEST_F(Detached, WithAPlatformHeaderAHeaderItemTakesItsContentsSize) {
    h.core.windows.header_heights = {44, 96};
    screen();
    h.create(5, Tag::HeaderItem);
    h.node(5).root_state()->header_slot = 3;
    h.view(6, 5, 10, 40);
    h.insert(3, 5);
    h.commit();
    const core::RootState& r = *h.node(5).root_state();
    EXPECT_TRUE(std::isinf(r.laid_out_size.first) && std::isinf(r.laid_out_size.second)) << "the platform lays it out";
    EXPECT_EQ(h.node(5).last_frame[2], 10.0f);
    EXPECT_EQ(h.node(4).last_frame[1], 44.0f) << "the screen's content is below the platform header only";
}

TEST_F(Detached, AModalInAWindowThatFitsItsHeightHasADefiniteWidthOnly) {
    h.core.windows.registry["sheet"] = {2, false};
    h.core.windows.records[2].applied.size_to_content = desktop::window::SizeToContent::Height;
    h.core.windows.records[2].size = std::pair(400.0f, 300.0f);
    h.create(2, Tag::Modal);
    h.insert(1, 2);
    h.view(3, 2, 100, 120);
    h.commit();
    const core::RootState& r = *h.node(2).root_state();
    EXPECT_EQ(r.laid_out_size.first, 400.0f);
    EXPECT_TRUE(std::isinf(r.laid_out_size.second)) << "max-content height";
    EXPECT_EQ(h.node(2).last_frame[3], 120.0f);
    EXPECT_EQ(h.core.windows.records[2].fitted, std::pair(400.0f, 120.0f));
}

TEST_F(Detached, AModalsWindowFitModeLeavesTheAxesItFitsToTheContent) {
    using desktop::window::SizeToContent;
    struct Case {
        SizeToContent mode;
        bool width_free, height_free;
    };
    for (Case c : {Case{SizeToContent::Off, false, false}, Case{SizeToContent::Both, true, true},
                   Case{SizeToContent::Width, true, false}, Case{SizeToContent::Height, false, true}}) {
        kt::CoreHarness fresh;
        fresh.core.windows.registry["sheet"] = {2, false};
        fresh.core.windows.records[2].applied.size_to_content = c.mode;
        fresh.core.windows.records[2].size = std::pair(400.0f, 300.0f);
        fresh.create(2, Tag::Modal);
        fresh.insert(1, 2);
        fresh.view(3, 2, 100, 120);
        fresh.commit();
        const auto [w, h] = fresh.node(2).root_state()->laid_out_size;
        const int mode = static_cast<int>(c.mode);
        EXPECT_EQ(std::isinf(w), c.width_free) << "mode " << mode;
        EXPECT_EQ(std::isinf(h), c.height_free) << "mode " << mode;
        if (!c.width_free) {
            EXPECT_EQ(w, 400.0f) << "mode " << mode;
        }
        if (!c.height_free) {
            EXPECT_EQ(h, 300.0f) << "mode " << mode;
        }
        if (c.width_free && c.height_free) {
            EXPECT_EQ(fresh.core.windows.records[2].fitted, std::pair(100.0f, 120.0f)) << "fitted to its content";
        }
    }
}

TEST_F(Detached, AModalInAWindowOfUnknownSizeTakesItsContentsSize) {
    // The window is known but has not reported a size yet.
    h.core.windows.registry["sheet"] = {2, false};
    h.create(2, Tag::Modal);
    style::Style sized = kt::CoreHarness::sized(300, 200);
    h.style(2, sized);
    h.insert(1, 2);
    h.view(3, 2, 100, 120);
    h.commit();
    const core::RootState& r = *h.node(2).root_state();
    EXPECT_TRUE(std::isinf(r.laid_out_size.first) && std::isinf(r.laid_out_size.second));
    EXPECT_EQ(h.node(2).last_frame[2], 100.0f) << "its own size is not held until the window has one";
    EXPECT_EQ(h.node(2).last_frame[3], 120.0f);
}

TEST_F(Detached, AnAccessoryIsAsWideAsTheWindowAndAsTallAsItsContent) {
    h.create(2, Tag::InputAccessory);
    h.insert(1, 2);
    h.view(3, 2, 50, 44);
    h.commit();
    EXPECT_EQ(h.node(2).last_frame[2], 400.0f);
    EXPECT_EQ(h.node(2).last_frame[3], 44.0f);
}

TEST_F(Detached, AnOverlayIsLaidOutInItsHostOnlyWhileItsAnchorIsActive) {
    // A hint under a modal: the modal hosts it, and it is active only while hovered.
    h.view(2, 1, 120, 80, Tag::Modal);
    h.create(3, Tag::Overlay);
    h.insert(2, 3);
    h.prop(3, ops::prop::Overlay{ops::OverlayProp(ops::overlay_prop::HintDelay{ops::HintDelayValue{0, 1}})});
    h.view(4, 3, 10, 10);
    h.commit();
    EXPECT_FALSE(h.node(3).root_state()->anchor_active);
    EXPECT_FALSE(h.node(3).root_state()->laid_out) << "inactive anchor";

    core::overlay::state(h.core, h.key(3))->hovered = true;
    core::overlay::touched(h.core, h.key(3));
    std::string out = h.commit({"Frame"});
    // Laid out in the host's room by its own size (that of its content), then placed.
    EXPECT_NE(out.find("Frame #3 0,0 10x10"), std::string::npos) << out;
    EXPECT_EQ(h.commit(), "") << "laid out once for the same room";
}

TEST_F(Detached, RootsAreLaidOutOutermostFirst) {
    // A screen's stack lies inside another screen: the inner one's room comes from the outer one.
    h.view(2, 1, 200, 300, Tag::Stack);
    h.create(3, Tag::Screen);
    h.insert(2, 3);
    h.create(5, Tag::Stack);
    style::Style fill;
    fill.layout.size = {kiv_layout::Length::points(150), kiv_layout::Length::points(100)};
    h.style(5, fill);
    h.insert(3, 5);
    h.create(6, Tag::Screen);
    h.insert(5, 6);
    h.commit();
    EXPECT_EQ(h.node(6).root_state()->laid_out_size, std::pair(150.0f, 100.0f));
}

}  // namespace
}  // namespace kiv_core
