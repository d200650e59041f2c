// Rows of a long scroll view held back below the viewport, on the running path (the application
// stage: the real driver on its engine thread, the surface and mounter, the headless host). After one
// scroll far down and no further input, every row within the creation band around the new viewport
// gets its view: the window and the views mounted near it are those of the same list with every row
// made at once.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv_macos_app/root/native_root.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace host = kiv_core::element::host;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

constexpr int BAND_ROWS = 1000;
constexpr float BAND_ROW_HEIGHT = 6;

kiv_core::element::element_ref::ElementRef* BAND_SCROLL_REF = nullptr;

// A scroll view filling a window of 400x300 over thin rows in shades that repeat every seven rows:
// a viewport shows 50 of them, the creation band below it 100 more.
struct BandRows {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::BandRows";
    static builder::ElNode view(Props&, uint32_t) {
        auto scroll_ref = kiv_core::element::ambient::element_ref();
        if (BAND_SCROLL_REF) *BAND_SCROLL_REF = scroll_ref;
        auto scroll = host::Scroll().w(400).h(300).bg(AdaptiveColor::rgb(0xffffff, 0xffffff));
        // The column is moved by a transform, so its rows are held back rather than left to the
        // scroll view's culling walk.
        auto column = builder::View().style_with(
            [](StyleRefinement& r) { r.css(StyleKey::Transform, "translateX(0px)"); });
        for (int i = 0; i < BAND_ROWS; ++i) {
            const uint32_t shade = 0x303030 + uint32_t(i % 7) * 0x202010;
            std::move(column).child(builder::View()
                                        .h(BAND_ROW_HEIGHT)
                                        .bg(AdaptiveColor::rgb(shade, shade))
                                        .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexShrink, 0); }));
        }
        auto el = std::move(scroll).child(std::move(column)).into_element();
        el.attrs.mut().target = *scroll_ref.target();
        return el;
    }
};

struct BandRun {
    kiv_core::element::element_ref::ElementRef scroll;
    std::unique_ptr<AppStage> stage;
    explicit BandRun(bool culling) {
        BAND_SCROLL_REF = &scroll;
        app::set_lazy_rows(culling);
        StageOptions options;
        options.width = 400;
        options.height = 300;
        stage = std::make_unique<AppStage>(component::Root::of<BandRows>([] { return component::NoProps{}; }),
                                           options);
        app::set_lazy_rows(false);
        BAND_SCROLL_REF = nullptr;
    }
    // Scrolls the view to `y` by a command sent on the engine thread, then settles.
    bool scroll_to(float y) {
        const bool ran = stage->on_engine([&](kiv_core::core::Core& core) {
            auto entered = core.comps().runtime.enter();
            EXPECT_EQ(scroll.send(kiv_core::ops::command::ScrollTo{0, y, false}),
                      kiv_core::element::element_ref::Reach::Sent);
        });
        return ran && stage->settle();
    }
};

// The rows mounted within the creation band around the viewport (one viewport above it, two below),
// with their places in the window.
std::string band_listing(const AppStage& stage) {
    std::string out;
    for (const MountedView& v : stage.mounted()) {
        const auto& f = v.frame;
        if (v.depth != 3 || v.hidden || f.y + f.height <= -300 || f.y >= 600) continue;
        out += fmt::format("{},{} {}x{}\n", f.x, f.y, f.width, f.height);
    }
    return out;
}

TEST(HeldBackBandStage, OneScrollFarDownBringsInEveryRowOfTheBandWithoutFurtherInput) {
    for (float y : {1200.0f, 3000.0f, 4500.0f}) {
        SCOPED_TRACE(y);
        BandRun culled(true);
        ASSERT_TRUE(culled.stage->started()) << culled.stage->listing();
        BandRun whole(false);
        ASSERT_TRUE(whole.stage->started()) << whole.stage->listing();
        ASSERT_TRUE(culled.scroll_to(y));
        ASSERT_TRUE(whole.scroll_to(y));
        const std::string expected = band_listing(*whole.stage);
        // The band holds the 50 rows in view and those within a viewport above and two below.
        ASSERT_GE(std::count(expected.begin(), expected.end(), '\n'), 150) << expected;
        EXPECT_EQ(band_listing(*culled.stage), expected);
        EXPECT_TRUE(kiv_host::testing::compare_images(*culled.stage->screenshot(), *whole.stage->screenshot(),
                                                      "held_back_band", {.channel = 0}));
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
