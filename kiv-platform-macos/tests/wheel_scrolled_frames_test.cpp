// Where scrolled content shows, and where a press right after a scroll lands, on the application
// stage: a list of pressable rows scrolled by the wheel shows its rows moved by the scroll at once,
// the stage reads their frames as they show, and a click at once on a row the scroll brought under
// the pointer presses that row.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace host = kiv_core::element::host;
using kiv_core::element::SharedString;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

constexpr int SCROLLED_ROWS = 40;
constexpr double SCROLLED_ROW_HEIGHT = 30;

// A list 300 high of rows 30 high, "Row 0" to "Row 39", each counting as pressed when pressed; the
// last press shows in a line below the list.
struct ScrolledRows {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::ScrolledRows";
    static builder::ElNode view(Props&, uint32_t) {
        auto pressed = kiv_core::element::reactive::signal(std::string("pressed none"));
        auto list = host::Scroll().w(200).h(300).bg(AdaptiveColor::rgb(0xffffff, 0xffffff));
        for (int i = 0; i < SCROLLED_ROWS; ++i) {
            const uint32_t rgb = i % 2 ? 0xe2e8f0 : 0xf8fafc;
            std::move(list).child(builder::View()
                                      .h(float(SCROLLED_ROW_HEIGHT))
                                      .bg(AdaptiveColor::rgb(rgb, rgb))
                                      .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexShrink, 0); })
                                      .on_press([pressed, i] { pressed.set(fmt::format("pressed Row {}", i)); })
                                      .child(builder::Text(SharedString(fmt::format("Row {}", i))).text_size(12)));
        }
        return builder::View()
            .flex_col()
            .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexGrow, 1); })
            .child(std::move(list))
            .child(builder::Text([pressed] { return SharedString(pressed.get()); }).text_size(12));
    }
};

StageOptions scrolled_window() {
    StageOptions options;
    options.width = 240;
    options.height = 360;
    return options;
}

// The row view that holds the text, as mounted now.
std::optional<MountedView> scrolled_row_of(const AppStage& stage, std::string_view text) {
    const auto views = stage.mounted();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].text != text) continue;
        for (size_t k = i; k-- > 0;)
            if (views[k].depth < views[i].depth) return views[k];
    }
    return std::nullopt;
}

TEST(WheelScrolledFrames, AWheelScrollMovesTheRowsFramesAtOnceAndAClickRightAfterPressesTheRowThatShows) {
    struct Case {
        const char* name;
        double dy;
        bool precise;
        double moved;  // how far the content goes up
    };
    const Case cases[] = {
        {"a trackpad's 95 points", -95, true, 95},
        {"a wheel's 14 lines", -14, false, 140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppStage stage(component::Root::of<ScrolledRows>([] { return component::NoProps{}; }), scrolled_window());
        ASSERT_TRUE(stage.started()) << stage.listing();
        const auto before = scrolled_row_of(stage, "Row 6");
        ASSERT_TRUE(before) << stage.listing();
        EXPECT_EQ(before->frame.y, 6 * SCROLLED_ROW_HEIGHT) << stage.listing();

        ASSERT_TRUE(stage.wheel(100, 100, 0, c.dy, c.precise));
        // The frames are the ones that show: moved by the scroll.
        const auto after = scrolled_row_of(stage, "Row 6");
        ASSERT_TRUE(after) << stage.listing();
        EXPECT_EQ(after->frame.y, 6 * SCROLLED_ROW_HEIGHT - c.moved) << stage.listing();
        EXPECT_EQ(after->frame.x, before->frame.x);
        // The picture agrees: the row under the point the frame gives is the one the screen shows.
        const auto top_row = int(c.moved / SCROLLED_ROW_HEIGHT);
        const uint32_t shown_rgb = stage.screenshot()->pixel(150, 1) & 0xffffff;
        EXPECT_EQ(shown_rgb, top_row % 2 ? 0xe2e8f0u : 0xf8fafcu) << stage.listing();

        // A click in the middle of the row's frame, at once, presses that row.
        stage.clear_events();
        ASSERT_TRUE(stage.click(float(after->frame.x + 20), float(after->frame.y + after->frame.height / 2)));
        EXPECT_TRUE(stage.find_text("pressed Row 6")) << stage.listing();
        const auto events = stage.events();
        const bool pressed_row = std::any_of(events.begin(), events.end(), [&](const SeenEvent& e) {
            return e.kind == kiv_core::ops::EventKind::Press && e.node == after->id && e.handled;
        });
        EXPECT_TRUE(pressed_row) << stage.listing();
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
