// What the platform reports back to the engine, on the running path: a scroll view's offset reaches
// its onScroll listener, a long list renders the rows its scrolling brings into view, and a secondary
// window's size reaches the layout of its content.

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/window/host_window.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/desktop/window.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/style/parse.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace host = kiv_core::element::host;
using kiv_core::element::SharedString;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::ops::EventKind;
using kiv_core::style::StyleKey;

void reports_grow(StyleRefinement& r) { r.number(StyleKey::FlexGrow, 1); }

StageOptions reports_window() {
    StageOptions options;
    options.width = 400;
    options.height = 300;
    return options;
}

bool shows(const AppStage& stage, std::string_view text) { return stage.find_text(text).has_value(); }

// A status line over a scroll view of 50 blocks 40 points high; the line shows the offset the
// view's onScroll listener heard last.
struct ScrollPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::ScrollPage";
    static builder::ElNode view(Props&, uint32_t) {
        auto heard = kiv_core::element::reactive::signal(-1);
        host::Scroll scroll;
        std::move(scroll)
            .h(270)
            .listen_scroll(EventKind::Scroll,
                           builder::Listener<kiv_core::element::events::Point>::of_event(
                               [heard](const kiv_core::element::events::Point& at) { heard.set(int(at.y.value)); }));
        for (int i = 0; i < 50; ++i)
            std::move(scroll).child(builder::View().h(40).style_with([](StyleRefinement& r) { r.number(StyleKey::FlexShrink, 0); }).child(builder::Text(SharedString(fmt::format("Block {}", i)))));
        return builder::View()
            .h(300)
            .flex_col()
            .bg(AdaptiveColor::rgb(0xffffff, 0xffffff))
            .child(builder::Text([heard] { return SharedString(fmt::format("heard {}", heard.get())); }).h(30))
            .child(std::move(scroll));
    }
};

TEST(EngineReports, AScrollViewsOffsetReachesItsScrollListener) {
    AppStage stage(component::Root::of<ScrollPage>([] { return component::NoProps{}; }), reports_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(shows(stage, "heard -1")) << stage.listing();
    const auto before = stage.find_text("Block 3");
    ASSERT_TRUE(before);
    // A trackpad scroll of 120 points down over the scroll view.
    ASSERT_TRUE(stage.wheel(200, 150, 0, -120));
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1000))) << stage.listing();
    const auto after = stage.find_text("Block 3");
    ASSERT_TRUE(after);
    const int moved = int(before->frame.y - after->frame.y);
    EXPECT_EQ(moved, 120) << stage.listing();
    EXPECT_TRUE(shows(stage, fmt::format("heard {}", moved))) << stage.listing();
    const auto events = stage.events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const SeenEvent& e) { return e.kind == EventKind::Scroll && e.handled; }));
}

// A virtual list of 10,000 rows 40 points high.
struct LongList {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::LongList";
    static builder::ElNode view(Props&, uint32_t) {
        builder::VirtualList list;
        auto& el = list.list();
        el.count = uint32_t(10'000);
        el.config.estimated_item_size = 40;
        el.renderer = std::make_shared<const std::function<builder::ElNode(const builder::Position&, const builder::RowExtraFn&)>>(
            [](const builder::Position& position, const builder::RowExtraFn&) -> builder::ElNode {
                return builder::View().h(40).child(
                    builder::Text([position] { return SharedString(fmt::format("Row {}", position.index())); }));
            });
        auto height = kiv_core::style::parse_value(StyleKey::Height, kiv_core::style::StyleValue::num(300));
        const std::vector<kiv_core::style::StyleDecl> decls{kiv_core::style::StyleDecl::value_of(StyleKey::Height, *height)};
        std::move(list).inline_style(builder::Style::from_decls(decls));
        return builder::View().h(300).flex_col().child(std::move(list));
    }
};

int last_row_shown(const AppStage& stage) {
    int last = -1;
    for (const auto& text : stage.texts())
        if (text.rfind("Row ", 0) == 0) last = std::max(last, std::stoi(text.substr(4)));
    return last;
}

// The wheel scrolls the list's own scroll view; the offset it reports moves the list's window.
TEST(EngineReports, ScrollingALongListRendersTheRowsItBringsIntoView) {
    AppStage stage(component::Root::of<LongList>([] { return component::NoProps{}; }), reports_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    const int first_last = last_row_shown(stage);
    ASSERT_GE(first_last, 7) << stage.listing();
    ASSERT_LT(first_last, 100) << "a long list renders a window of its rows";
    EXPECT_FALSE(shows(stage, "Row 200"));
    // Scrolled 200 rows down, in steps a trackpad would report.
    for (int step = 0; step < 20; ++step) ASSERT_TRUE(stage.wheel(200, 150, 0, -400));
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1000))) << stage.listing();
    EXPECT_TRUE(shows(stage, "Row 200")) << stage.listing();
    EXPECT_GE(last_row_shown(stage), 207) << stage.listing();
    const auto row = stage.find_text("Row 200");
    ASSERT_TRUE(row);
    EXPECT_GE(row->frame.y, -40);
    EXPECT_LE(row->frame.y, 300);
}

// The main page and a secondary window of 300×200 points whose content fills it.
struct PageWithWindow {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::PageWithWindow";
    static builder::ElNode view(Props&, uint32_t) {
        kiv_core::element::desktop::Window window;
        window.options.id = "second";
        window.options.default_size =
            kiv_core::geometry::Size<kiv_core::geometry::Points>{kiv_core::geometry::Points(300),
                                                                 kiv_core::geometry::Points(200)};
        window.children = std::make_shared<const std::function<std::vector<builder::ElNode>()>>([] {
            std::vector<builder::ElNode> children;
            children.push_back(builder::View().style_with(reports_grow).child(builder::Text(SharedString("inside"))));
            return children;
        });
        // The main content's top-left corner counts the presses it takes.
        auto presses = kiv_core::element::reactive::signal(0);
        return builder::View()
            .style_with(reports_grow)
            .child(builder::Text([presses] { return SharedString(fmt::format("main {}", presses.get())); })
                       .h(40)
                       .on_press([presses] { presses.set(presses.get_untracked() + 1); }))
            .child(window.into_element());
    }
};

// The view whose only child shows `text`.
std::optional<MountedView> holder_of(const AppStage& stage, std::string_view text) {
    const auto views = stage.mounted();
    for (size_t i = 0; i + 1 < views.size(); ++i)
        if (views[i + 1].text == text && views[i + 1].depth == views[i].depth + 1) return views[i];
    return std::nullopt;
}

TEST(EngineReports, ASecondaryWindowsSizeReachesTheLayoutOfItsContent) {
    AppStage stage(component::Root::of<PageWithWindow>([] { return component::NoProps{}; }), reports_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    kiv_host::window::HostWindow* second = nullptr;
    for (const auto& w : stage.host().windows())
        if (w.get() != &stage.window()) second = w.get();
    ASSERT_TRUE(second) << "the secondary window opened";
    auto inside = holder_of(stage, "inside");
    ASSERT_TRUE(inside) << stage.listing();
    // The content is found in the secondary window, in its coordinates.
    EXPECT_EQ(inside->window, second) << stage.listing();
    EXPECT_EQ(inside->frame.x, 0) << stage.listing();
    EXPECT_EQ(inside->frame.y, 0) << stage.listing();
    EXPECT_EQ(inside->frame.width, 300) << stage.listing();
    EXPECT_EQ(inside->frame.height, 200) << stage.listing();
    // The user makes the window larger: its content follows.
    second->set_content_size({520, 260});
    ASSERT_TRUE(stage.settle());
    inside = holder_of(stage, "inside");
    ASSERT_TRUE(inside) << stage.listing();
    EXPECT_EQ(inside->window, second) << stage.listing();
    EXPECT_EQ(inside->frame.width, 520) << stage.listing();
    EXPECT_EQ(inside->frame.height, 260) << stage.listing();
}

// The window element sits in the main page's tree, but its view lives only in its own window: the
// main window shows no copy of it, and a click at the main window's top-left corner reaches the
// main content.
TEST(EngineReports, ASecondaryWindowLeavesNoCopyInTheMainWindow) {
    AppStage stage(component::Root::of<PageWithWindow>([] { return component::NoProps{}; }), reports_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(300)));
    const auto views = stage.mounted();
    size_t in_main = 0, in_second = 0;
    for (const auto& v : views) {
        if (v.window == &stage.window()) {
            ++in_main;
            EXPECT_NE(v.kind, view::ViewKind::Modal) << stage.listing();
            EXPECT_NE(v.text, "inside") << stage.listing();
        } else if (v.window) {
            ++in_second;
        }
    }
    EXPECT_GT(in_main, 0u) << stage.listing();
    // The window's root, its content view and the text.
    EXPECT_EQ(in_second, 3u) << stage.listing();
    ASSERT_TRUE(stage.find_text("main 0")) << stage.listing();
    ASSERT_TRUE(stage.click(5, 5));
    EXPECT_TRUE(stage.find_text("main 1")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
