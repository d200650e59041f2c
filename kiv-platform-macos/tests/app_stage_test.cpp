// The application stage itself: a root component comes up behind the headless main window through
// the engine thread, a click reaches its press listener, a resize lays it out again, a change of the
// desktop's appearance redraws it, and the window's pixels match a committed picture.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/surface/surface.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_core::element::SharedString;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

constexpr uint32_t PAGE_LIGHT = 0xf0f0f4, PAGE_DARK = 0x1e1e28;
constexpr uint32_t HEADER = 0x285ac8, BUTTON = 0xe6503c;

// A page filling the window: a header bar across it, a button counting its presses below.
struct StagePage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::StagePage";
    static builder::ElNode view(Props&, uint32_t) {
        auto presses = kiv_core::element::reactive::signal(0);
        return builder::View()
            .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexGrow, 1); })
            .flex_col()
            .bg(AdaptiveColor::rgb(PAGE_LIGHT, PAGE_DARK))
            .child(builder::View().h(60).bg(AdaptiveColor::rgb(HEADER, HEADER)))
            .child(builder::View()
                       .w(160)
                       .h(48)
                       .mt(20)
                       .items_center()
                       .justify_center()
                       .bg(AdaptiveColor::rgb(BUTTON, BUTTON))
                       .on_press([presses] { presses.set(presses.get_untracked() + 1); })
                       .child(builder::Text([presses] { return SharedString(fmt::format("Pressed {}", presses.get())); })
                                  .text_size(16)
                                  .text_color(AdaptiveColor::rgb(0xffffff, 0xffffff))));
    }
};

kiv_core::element::component::Root stage_page() {
    return component::Root::of<StagePage>([] { return component::NoProps{}; });
}

StageOptions small_window() {
    StageOptions options;
    options.width = 400;
    options.height = 300;
    return options;
}

uint32_t rgb_at(const kiv_host::canvas::Image& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

// The mounted view with the largest area among those exactly `height` high.
std::optional<MountedView> bar_of_height(const AppStage& stage, double height) {
    std::optional<MountedView> found;
    for (const auto& v : stage.mounted())
        if (v.frame.height == height && (!found || v.frame.width > found->frame.width)) found = v;
    return found;
}

TEST(AppStage, ARootComponentComesUpBehindTheMainWindowAndMatchesItsPicture) {
    AppStage stage(stage_page(), small_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(stage.surface().engine_running());
    EXPECT_GE(stage.batches(), 1u);
    ASSERT_TRUE(stage.find_text("Pressed 0")) << stage.listing();
    auto header = bar_of_height(stage, 60);
    ASSERT_TRUE(header) << stage.listing();
    EXPECT_EQ(header->frame.x, 0);
    EXPECT_EQ(header->frame.y, 0);
    EXPECT_EQ(header->frame.width, 400);

    auto shot = stage.screenshot();
    ASSERT_EQ(shot->width(), 400);
    ASSERT_EQ(shot->height(), 300);
    EXPECT_EQ(rgb_at(*shot, 200, 30), HEADER);
    EXPECT_EQ(rgb_at(*shot, 300, 200), PAGE_LIGHT);
    auto match = kiv_host::testing::compare_to_reference(*shot, "kiv-platform-macos/tests/reference/app_stage.png",
                                                         {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;
}

TEST(AppStage, AClickReachesThePressListenerThroughTheEngine) {
    AppStage stage(stage_page(), small_window());
    ASSERT_TRUE(stage.started());
    stage.clear_events();
    // A click beside the button reaches no listener.
    ASSERT_TRUE(stage.click(350, 250));
    EXPECT_TRUE(stage.find_text("Pressed 0"));
    for (int n = 1; n <= 2; ++n) {
        ASSERT_TRUE(stage.click_text(fmt::format("Pressed {}", n - 1))) << stage.listing();
        EXPECT_TRUE(stage.find_text(fmt::format("Pressed {}", n))) << stage.listing();
    }
    const auto events = stage.events();
    const auto presses = std::count_if(events.begin(), events.end(), [](const SeenEvent& e) {
        return e.kind == kiv_core::ops::EventKind::Press && e.handled;
    });
    EXPECT_EQ(presses, 2);
}

TEST(AppStage, AResizeOfTheWindowLaysThePageOutAgain) {
    AppStage stage(stage_page(), small_window());
    ASSERT_TRUE(stage.started());
    struct Size {
        float width, height;
    };
    for (const Size size : {Size{640, 360}, Size{320, 480}}) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        ASSERT_TRUE(stage.resize(size.width, size.height));
        auto header = bar_of_height(stage, 60);
        ASSERT_TRUE(header) << stage.listing();
        EXPECT_EQ(header->frame.width, size.width) << stage.listing();
        auto shot = stage.screenshot();
        ASSERT_EQ(shot->width(), int(size.width));
        ASSERT_EQ(shot->height(), int(size.height));
        EXPECT_EQ(rgb_at(*shot, int(size.width) - 5, 30), HEADER);
        EXPECT_EQ(rgb_at(*shot, int(size.width) - 5, int(size.height) - 5), PAGE_LIGHT);
    }
}

TEST(AppStage, TheDesktopsDarkAppearanceRedrawsThePage) {
    AppStage stage(stage_page(), small_window());
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(rgb_at(*stage.screenshot(), 300, 200), PAGE_LIGHT);
    ASSERT_TRUE(stage.set_dark(true));
    EXPECT_EQ(rgb_at(*stage.screenshot(), 300, 200), PAGE_DARK);
    ASSERT_TRUE(stage.set_dark(false));
    EXPECT_EQ(rgb_at(*stage.screenshot(), 300, 200), PAGE_LIGHT);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
