// Rows of unlike heights held back far below the viewport of a long scroll view, on the running
// path (the application stage: the real driver on its engine thread, the surface and mounter, the
// headless host). A held-back row stands in with the mean size of its made siblings; once it is made
// it takes its own size again, so the window shows what the same list shows with every row made at
// once, after the wheel scrolled the view to them, and after the stage ran on without more input.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv_macos_app/root/native_root.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace host = kiv_core::element::host;
using kiv_core::element::SharedString;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

constexpr int SIZED_ROWS = 400;

// Row i has 1 to 4 lines, in an order that is not a short cycle of the mean.
std::string sized_row_text(int i) {
    const int lines = 1 + (i * 7 + i / 5) % 4;
    std::string out = fmt::format("Row {}", i);
    for (int l = 1; l < lines; ++l) out += fmt::format("\nline {} of row {}", l + 1, i);
    return out;
}

// A scroll view filling a window of 400x300 over rows as high as their text, alternately shaded.
struct SizedRows {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::SizedRows";
    static builder::ElNode view(Props&, uint32_t) {
        auto scroll = host::Scroll().w(400).h(300).bg(AdaptiveColor::rgb(0xffffff, 0xffffff));
        // The column is moved by a transform, so its rows are held back rather than left to the
        // scroll view's culling walk.
        auto column = builder::View().style_with(
            [](StyleRefinement& r) { r.css(StyleKey::Transform, "translateX(0px)"); });
        for (int i = 0; i < SIZED_ROWS; ++i) {
            const uint32_t shade = i % 2 ? 0xe8e8f0 : 0xffffff;
            std::move(column).child(builder::View()
                                        .bg(AdaptiveColor::rgb(shade, shade))
                                        .style_with([](StyleRefinement& r) {
                                            r.number(StyleKey::FlexShrink, 0);
                                            r.number(StyleKey::PaddingTop, 3);
                                            r.number(StyleKey::PaddingBottom, 3);
                                        })
                                        .child(builder::Text(SharedString(sized_row_text(i)))));
        }
        return std::move(scroll).child(std::move(column)).into_element();
    }
};

std::unique_ptr<AppStage> sized_rows_stage(bool culling) {
    app::set_lazy_rows(culling);
    StageOptions options;
    options.width = 400;
    options.height = 300;
    auto stage = std::make_unique<AppStage>(
        component::Root::of<SizedRows>([] { return component::NoProps{}; }), options);
    app::set_lazy_rows(false);
    return stage;
}

// What shows in the window: each view that reaches into it, with its place and text. The column's
// height is left out: rows still held back far below count there at their estimated size.
std::string sized_shown(const AppStage& stage) {
    std::string out;
    for (const MountedView& v : stage.mounted()) {
        const auto& f = v.frame;
        if (v.hidden || f.x + f.width <= 0 || f.y + f.height <= 0 || f.x >= 400 || f.y >= 300) continue;
        const float height = v.depth == 2 ? 0.0f : f.height;
        out += fmt::format("{} {} {},{} {}x{} {}\n", v.depth, int(v.kind), f.x, f.y, f.width, height, v.text);
    }
    return out;
}

// Rows of 1 to 4 lines held back far below show at their own heights once the wheel brings them
// into view, at several depths of the list.
TEST(HeldBackRowSizeStage, RowsOfUnlikeHeightsShowAtTheirOwnSizeWhenScrolledTo) {
    for (int steps : {8, 14, 20}) {
        SCOPED_TRACE(steps);
        auto culled = sized_rows_stage(true);
        ASSERT_TRUE(culled->started()) << culled->listing();
        auto whole = sized_rows_stage(false);
        ASSERT_TRUE(whole->started()) << whole->listing();
        for (int step = 0; step < steps; ++step) {
            ASSERT_TRUE(culled->wheel(200, 150, 0, -350));
            ASSERT_TRUE(whole->wheel(200, 150, 0, -350));
        }
        const std::string shown_whole = sized_shown(*whole);
        ASSERT_EQ(shown_whole.find("Row 0\n"), std::string::npos) << shown_whole;
        EXPECT_EQ(sized_shown(*culled), shown_whole);
        EXPECT_TRUE(kiv_host::testing::compare_images(*culled->screenshot(), *whole->screenshot(),
                                                      "held_back_row_size", {.channel = 0}));
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
