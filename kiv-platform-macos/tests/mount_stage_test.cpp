// Scroll settings and sticky headers on the running path: a root component run by the application
// stage (the real driver on its engine thread, the surface and mounter, the headless host), scrolled
// with the host's wheel events and read back as pixels.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/parse.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace host = kiv_core::element::host;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

constexpr uint32_t RED = 0xdc1e1e, BLUE = 0x1e1edc, GREEN = 0x1ea01e;

// A scroll view of 200×100 that pages, over a section of 600 whose first row, a red header 30 high,
// sticks at the top while the section (blue below the header) passes; then a green section.
struct PagedSections {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::PagedSections";
    static builder::ElNode view(Props&, uint32_t) {
        auto header = builder::View().h(30).bg(AdaptiveColor::rgb(RED, RED)).style_with([](StyleRefinement& r) {
            r.css(StyleKey::Position, "sticky");
            r.number(StyleKey::Top, 0);
            r.number(StyleKey::FlexShrink, 0);
        });
        auto section = builder::View()
                           .h(600)
                           .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexShrink, 0); })
                           .child(std::move(header))
                           .child(builder::View().h(570).bg(AdaptiveColor::rgb(BLUE, BLUE)).style_with(
                               [](StyleRefinement& r) { r.number(StyleKey::FlexShrink, 0); }));
        auto list = host::Scroll().w(200).h(100).bg(AdaptiveColor::rgb(0xffffff, 0xffffff));
        host::set(list.node(), kiv_core::ops::Prop(kiv_core::ops::prop::Scroll{kiv_core::ops::scroll_prop::PagingEnabled{true}}));
        return std::move(list)
            .child(std::move(section))
            .child(builder::View().h(300).bg(AdaptiveColor::rgb(GREEN, GREEN)).style_with(
                [](StyleRefinement& r) { r.number(StyleKey::FlexShrink, 0); }));
    }
};

uint32_t rgb_at(AppStage& stage, int x, int y) { return stage.screenshot()->pixel(x, y) & 0xffffff; }

TEST(MountStage, AWheelOnAPagingListSnapsToAPageAndTheStickyHeaderStaysPinned) {
    StageOptions options;
    options.width = 400;
    options.height = 300;
    AppStage stage(component::Root::of<PagedSections>([] { return component::NoProps{}; }), options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(rgb_at(stage, 100, 5), RED);
    EXPECT_EQ(rgb_at(stage, 100, 60), BLUE);

    // A wheel turned by 140 points: the list goes on to the next page, 200 down, where the header
    // still shows at the top over the blue of its section.
    ASSERT_TRUE(stage.wheel(100, 50, 0, -140));
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1000))) << stage.listing();
    const auto shot = stage.screenshot();
    EXPECT_EQ(shot->pixel(100, 5) & 0xffffff, RED) << stage.listing();
    EXPECT_EQ(shot->pixel(100, 60) & 0xffffff, BLUE) << stage.listing();
    bool header_pinned = false, paged = false;
    for (const auto& v : stage.mounted()) {
        if (v.frame.height == 30 && v.frame.y == 0 && v.frame.width == 200) header_pinned = true;
        if (v.frame.height == 600 && v.frame.y == -200) paged = true;
    }
    EXPECT_TRUE(header_pinned) << stage.listing();
    EXPECT_TRUE(paged) << stage.listing();
}

// A column of 4,000 rows a point high, each a coloured bar: its first batch is long enough for the
// mounter to let go of the items it applied as it goes.
struct ManyRows {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::ManyRows";
    static constexpr int ROWS = 4'000;
    static builder::ElNode view(Props&, uint32_t) {
        builder::ElNode column = builder::View();
        for (int i = 0; i < ROWS; ++i) {
            const uint32_t rgb = i % 2 ? RED : BLUE;
            column.children.push_back(builder::View().h(1).w(50).bg(AdaptiveColor::rgb(rgb, rgb)));
        }
        return column;
    }
};

TEST(MountStage, ALongFirstBatchMountsEveryRowInOrder) {
    StageOptions options;
    options.width = 200;
    options.height = 100;
    AppStage stage(component::Root::of<ManyRows>([] { return component::NoProps{}; }), options);
    ASSERT_TRUE(stage.started());
    std::vector<double> rows;
    for (const auto& v : stage.mounted())
        if (v.frame.height == 1 && v.frame.width == 50) rows.push_back(v.frame.y);
    ASSERT_EQ(rows.size(), size_t(ManyRows::ROWS));
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], double(i)) << i;
    EXPECT_EQ(rgb_at(stage, 10, 0), BLUE);
    EXPECT_EQ(rgb_at(stage, 10, 1), RED);
    EXPECT_EQ(rgb_at(stage, 10, 98), BLUE);
}

// A canvas of 60×40 with a 4-point border, after a spacer whose width the button beside them
// toggles: one press moves the canvas and gives it another drawing in the same batch. The drawing
// fills the whole box, so the border shows only when the decoration is that of a drawn view (over
// the content), not that of a plain open box (behind it).
struct MovedCanvas {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::MovedCanvas";
    static constexpr uint32_t FIRST = 0x2050d0, SECOND = 0x20a040, BORDER = 0xd02020;
    static builder::ElNode view(Props&, uint32_t) {
        const auto moved = kiv_core::element::reactive::Signal<bool>::new_(false);
        auto painter = [moved] {
            const kiv_core::style::Color color(((moved.get() ? SECOND : FIRST) << 8) | 0xff);
            return host::Painter{}.begin_path().round_rect(0, 0, 60, 40, 0).fill_style(color).fill();
        };
        return builder::View()
            .flex_row()
            .bg(AdaptiveColor::rgb(0xffffff, 0xffffff))
            .child(builder::View().h(40).style_with([moved](StyleRefinement& r) {
                r.number(StyleKey::Width, moved.get() ? 80 : 20);
                r.number(StyleKey::FlexShrink, 0);
            }))
            .child(host::CanvasView(std::move(painter)).w(60).h(40).app_class("border-4 border-[#d02020]"))
            .child(builder::View().w(30).h(30).bg(AdaptiveColor::rgb(GREEN, GREEN)).on_press([moved] { moved.set(true); }))
            .into_element();
    }
};

TEST(MountStage, ACanvasMovedAndRedrawnInOneBatchKeepsTheDecorationOfADrawnView) {
    StageOptions options;
    options.width = 240;
    options.height = 60;
    AppStage stage(component::Root::of<MovedCanvas>([] { return component::NoProps{}; }), options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    // Placed and given its first drawing in the first batch: the border over the drawing.
    EXPECT_EQ(rgb_at(stage, 22, 20), MovedCanvas::BORDER);
    EXPECT_EQ(rgb_at(stage, 50, 20), MovedCanvas::FIRST);
    EXPECT_EQ(rgb_at(stage, 77, 20), MovedCanvas::BORDER);

    ASSERT_TRUE(stage.click(95, 15));
    // The button moved on with the canvas; the canvas now spans 80..140.
    EXPECT_EQ(rgb_at(stage, 50, 20), 0xffffffu);
    EXPECT_EQ(rgb_at(stage, 82, 20), MovedCanvas::BORDER);
    EXPECT_EQ(rgb_at(stage, 110, 20), MovedCanvas::SECOND);
    EXPECT_EQ(rgb_at(stage, 137, 20), MovedCanvas::BORDER);
    EXPECT_EQ(rgb_at(stage, 110, 2), MovedCanvas::BORDER);
}

// A canvas of 60×40 whose painter reads a new animated node on every run (the set of nodes it keeps
// alive changes each time) and fills its left half, the right half showing the canvas's inline
// background; the button beside it advances `phase`. Bound to the phase: the drawing's colour
// always, the inline background only when `FOLLOWS` is set.
template <bool FOLLOWS>
struct RecordingCanvas {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME =
        FOLLOWS ? "test::RecordingCanvasFollowed" : "test::RecordingCanvas";
    static constexpr uint32_t FIRST = 0x2050d0, SECOND = 0x20a040, BACK = 0xd02020, BACK_AFTER = 0xe0c020;
    static kiv_core::style::StyleDecl background(uint32_t rgb) {
        auto parsed = kiv_core::style::parse_value(StyleKey::BackgroundColor,
                                                   kiv_core::style::StyleValue::str(fmt::format("#{:06x}", rgb)));
        EXPECT_TRUE(parsed);
        return kiv_core::style::StyleDecl::value_of(StyleKey::BackgroundColor, *parsed);
    }
    static builder::ElNode view(Props&, uint32_t) {
        const auto phase = kiv_core::element::reactive::Signal<int>::new_(0);
        const auto level = kiv_core::element::ambient::animated_value(0);
        auto painter = [phase, level] {
            const int at = phase.get();
            const kiv_core::style::Color color((((at % 2) ? SECOND : FIRST) << 8) | 0xff);
            const std::array<float, 2> input{0, 1}, output{0, float(at + 1)};
            // A node made for this run alone: the drawing binds it, and the canvas keeps it alive.
            const auto node = level.interpolate(input, output).live();
            host::Painter p = host::Painter{}.begin_path().round_rect(0, 0, 30, 40, 0).fill_style(color).fill();
            if (node) (void)p.slot(*node);
            return p;
        };
        auto style = [phase] {
            const uint32_t rgb = FOLLOWS && phase.get() % 2 ? BACK_AFTER : BACK;
            return builder::Style::from_decls(std::vector{background(rgb)});
        };
        return builder::View()
            .flex_row()
            .bg(AdaptiveColor::rgb(0xffffff, 0xffffff))
            .child(host::CanvasView(std::move(painter)).w(60).h(40).inline_style(std::move(style)))
            .child(builder::View().w(30).h(30).bg(AdaptiveColor::rgb(GREEN, GREEN)).on_press([phase] {
                phase.set(phase.get_untracked() + 1);
            }))
            .into_element();
    }
};

// Each press: the drawing's new colour shows, and the inline background follows only its own binding.
template <bool FOLLOWS>
void expect_recording_canvas() {
    using Page = RecordingCanvas<FOLLOWS>;
    StageOptions options;
    options.width = 120;
    options.height = 60;
    AppStage stage(component::Root::of<Page>([] { return component::NoProps{}; }), options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(rgb_at(stage, 15, 20), Page::FIRST);
    EXPECT_EQ(rgb_at(stage, 45, 20), Page::BACK);

    ASSERT_TRUE(stage.click(75, 15));
    EXPECT_EQ(rgb_at(stage, 15, 20), Page::SECOND);
    EXPECT_EQ(rgb_at(stage, 45, 20), FOLLOWS ? Page::BACK_AFTER : Page::BACK);

    ASSERT_TRUE(stage.click(75, 15));
    EXPECT_EQ(rgb_at(stage, 15, 20), Page::FIRST);
    EXPECT_EQ(rgb_at(stage, 45, 20), Page::BACK);
}

TEST(MountStage, ACanvasRecordingNewAnimatedNodesShowsItsNewDrawingUnderTheSameInlineStyle) {
    expect_recording_canvas<false>();
}

TEST(MountStage, ACanvasRecordingNewAnimatedNodesShowsTheInlineStyleChangedInTheSameRun) {
    expect_recording_canvas<true>();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
