// Translations by a percentage of a view's own size on the running path: a root component run by
// the application stage (the real driver on its engine thread, the surface and mounter, the headless
// host), read back as pixels. The percentage is worked out against the size the view is laid out
// at, which the view does not have yet when it is created.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/element/style/styled.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::DefiniteLength;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

constexpr uint32_t PERCENT_RED = 0xdc1e1e, PERCENT_WHITE = 0xffffff;

// A red box of 40×40 placed at (116, 76) and moved back by half its own width and height, as a
// grip is centred on its anchor: it shows at (96, 56).
struct CentredBox {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::CentredBox";
    static builder::ElNode view(Props&, uint32_t) {
        auto box = builder::View()
                       .w(40)
                       .h(40)
                       .bg(AdaptiveColor::rgb(PERCENT_RED, PERCENT_RED))
                       .translate_x(DefiniteLength::fraction(-0.5f))
                       .translate_y(DefiniteLength::fraction(-0.5f))
                       .style_with([](StyleRefinement& r) {
                           r.css(StyleKey::Position, "absolute");
                           r.number(StyleKey::Left, 116);
                           r.number(StyleKey::Top, 76);
                       });
        return builder::View()
            .w(300)
            .h(200)
            .bg(AdaptiveColor::rgb(PERCENT_WHITE, PERCENT_WHITE))
            .child(std::move(box));
    }
};

TEST(PercentTranslationStage, AHalfSizeTranslationMovesTheBoxByHalfItsLaidOutSize) {
    StageOptions options;
    options.width = 300;
    options.height = 200;
    AppStage stage(component::Root::of<CentredBox>([] { return component::NoProps{}; }), options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto shot = stage.screenshot();
    // Inside the box where it shows (96..136, 56..96), outside where it was placed (116..156, 76..116).
    EXPECT_EQ(shot->pixel(98, 58) & 0xffffff, PERCENT_RED) << stage.listing();
    EXPECT_EQ(shot->pixel(134, 94) & 0xffffff, PERCENT_RED) << stage.listing();
    EXPECT_EQ(shot->pixel(150, 110) & 0xffffff, PERCENT_WHITE) << stage.listing();
    EXPECT_EQ(shot->pixel(94, 54) & 0xffffff, PERCENT_WHITE) << stage.listing();
    EXPECT_EQ(shot->pixel(138, 98) & 0xffffff, PERCENT_WHITE) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
