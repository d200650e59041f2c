// The widget stage itself: a tree of plain views comes up on the engine thread at the page's corner,
// the pointer's moves and presses reach its state styles and listeners, Tab focuses it, a change made
// on the engine thread shows, the window's pixels match a committed picture, and requests made
// through element references (a press at a point, a virtual list scrolled to a row) are carried out.

#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv_base::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace state = kiv_core::classes::state;
using kiv_core::element::SharedString;
using kiv_core::element::reactive::Signal;

// A pressable box whose colour follows hover and press, noting its presses, with a caption the test
// changes through a signal it keeps.
struct BoxTree {
    std::shared_ptr<std::optional<Signal<SharedString>>> caption =
        std::make_shared<std::optional<Signal<SharedString>>>();

    WidgetStage::Build build() const {
        auto slot = caption;
        return [slot](const Notes& notes) -> builder::ElNode {
            auto text = Signal<SharedString>::new_(SharedString("Box"));
            *slot = text;
            return builder::View()
                .test_id("box")
                .focusable(true)
                .app_class(SharedString("w-24 h-10 items-center justify-center rounded-md bg-[#2060d0] "
                                        "hover:bg-[#4080f0] active:bg-[#103070]"))
                .on_press([notes] { notes.add("press"); })
                .on_press_down([notes] { notes.add("down"); })
                .on(kiv_core::ops::EventKind::PressUp, [notes] { notes.add("up"); })
                .child(builder::Text([text] {
                           return text.get();
                       }).app_class(SharedString("text-[#ffffff] text-sm")));
        };
    }
};

TEST(WidgetStage, ATreeComesUpAtThePageCornerAndMatchesItsPicture) {
    BoxTree tree;
    WidgetStage stage(tree.build());
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto box = stage.view("box");
    ASSERT_TRUE(box) << stage.listing();
    EXPECT_EQ(box->frame.x, 16);
    EXPECT_EQ(box->frame.y, 16);
    EXPECT_EQ(box->frame.width, 96);
    EXPECT_EQ(box->frame.height, 40);
    EXPECT_EQ(box->states, 0) << stage.listing();
    auto match = stage.matches("widget_stage_idle");
    EXPECT_TRUE(match) << match.message;
}

TEST(WidgetStage, HoverPressAndFocusReachTheStateFlagsAndTheListeners) {
    BoxTree tree;
    WidgetStage stage(tree.build());
    ASSERT_TRUE(stage.started());

    ASSERT_TRUE(stage.hover("box"));
    EXPECT_EQ(stage.view("box")->states & state::HOVERED, state::HOVERED) << stage.listing();
    auto hovered = stage.matches("widget_stage_hovered");
    EXPECT_TRUE(hovered) << hovered.message;

    ASSERT_TRUE(stage.press("box"));
    EXPECT_EQ(stage.view("box")->states & state::ACTIVE, state::ACTIVE) << stage.listing();
    auto pressed = stage.matches("widget_stage_pressed");
    EXPECT_TRUE(pressed) << pressed.message;
    ASSERT_TRUE(stage.release("box"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"down", "up", "press"}));

    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(stage.view("box")->states & (state::HOVERED | state::ACTIVE), 0) << stage.listing();

    stage.clear_notes();
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(stage.view("box")->states & state::FOCUSED, state::FOCUSED) << stage.listing();
}

TEST(WidgetStage, AChangeOnTheEngineThreadShows) {
    BoxTree tree;
    WidgetStage stage(tree.build());
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(tree.caption->has_value());
    auto caption = **tree.caption;
    ASSERT_TRUE(stage.change([caption] { caption.set(SharedString("Changed")); }));
    EXPECT_NE(stage.listing().find("\"Changed\""), std::string::npos) << stage.listing();
}

// The application runs with the library's set merged: its theme reader gives the classes their
// design tokens, so a class naming a token paints the standard theme's colour.
TEST(WidgetStage, TheLibrarysSetGivesTheClassesTheirTokens) {
    WidgetStage stage([](const Notes&) {
        return builder::View().test_id("token").app_class(SharedString("w-8 h-8 bg-primary")).into_element();
    });
    ASSERT_TRUE(stage.started());
    const auto token = stage.view("token");
    ASSERT_TRUE(token) << stage.listing();
    EXPECT_EQ(token->frame.width, 32);
    const auto shot = stage.screenshot();
    const uint32_t middle = shot->pixel(int(token->frame.x + 16), int(token->frame.y + 16)) & 0xffffff;
    EXPECT_NE(middle, 0xffffffu);
    EXPECT_EQ(shot->pixel(200, 100) & 0xffffff, 0xffffffu);
}

// Notes what the engine answered to a press asked for through an element reference.
kiv_core::element::ambient::Async<kiv_core::element::ambient::Unit> note_answer(
    kiv_core::element::task::Answer<bool> answer, Notes notes) {
    const bool taken = co_await answer;
    notes.add(taken ? "taken" : "not taken");
    co_return;
}

// A component asks, through the reference of a view, for a press at a window point: the view under
// the point takes it as the user's press, and the answer says whether any view did.
TEST(WidgetStage, APressAskedThroughAnElementReferenceReachesTheViewUnderThePoint) {
    namespace ambient = kiv_core::element::ambient;
    namespace reactive = kiv_core::element::reactive;
    using Point = kiv_core::geometry::Point<kiv_core::geometry::Points>;
    auto asked = std::make_shared<std::optional<Signal<std::optional<Point>>>>();
    WidgetStage stage([asked](const Notes& notes) -> builder::ElNode {
        const auto ref = ambient::element_ref();
        auto point = Signal<std::optional<Point>>::new_(std::nullopt);
        *asked = point;
        reactive::create_effect([point, ref, notes] {
            const auto at = point.get();
            if (!at) return;
            reactive::untracked([&] { ambient::spawn<ambient::Unit>(note_answer(ref.press_at(*at), notes)); });
        });
        builder::ElNode holder = builder::View()
                                     .app_class(SharedString("flex-row gap-8"))
                                     .child(builder::View()
                                                .test_id("box")
                                                .app_class(SharedString("w-24 h-10 bg-[#2060d0]"))
                                                .on_press([notes] { notes.add("press"); }))
                                     .child(builder::View().app_class(SharedString("w-10 h-10 bg-[#e2e8f0]")))
                                     .into_element();
        kiv_base::bind_ref(holder, ref);
        return holder;
    });
    ASSERT_TRUE(stage.started());
    const auto box = stage.view("box");
    ASSERT_TRUE(box);
    const std::pair<Point, std::vector<std::string>> asks[] = {
        {{kiv_core::geometry::Points(float(box->frame.x + 10)), kiv_core::geometry::Points(float(box->frame.y + 10))},
         {"press", "taken"}},
        {{kiv_core::geometry::Points(float(box->frame.x + box->frame.width + 40)),
          kiv_core::geometry::Points(float(box->frame.y + 10))},
         {"not taken"}},
    };
    for (const auto& [at, notes] : asks) {
        stage.clear_notes();
        ASSERT_TRUE(stage.change([&] { (*asked)->set(at); }));
        EXPECT_EQ(stage.notes(), notes) << at.x.value;
    }
}


// A row of a virtual list whose content grows after the row was first laid out: the row takes
// its new height and the rows after it move down.
TEST(WidgetStage, AVirtualListRowThatGrowsAfterItsFirstLayoutTakesItsNewHeight) {
    auto tall = std::make_shared<std::optional<Signal<float>>>();
    WidgetStage stage(
        [tall](const Notes&) -> builder::ElNode {
            auto height = Signal<float>::new_(20.0f);
            *tall = height;
            builder::VirtualList list;
            auto& el = list.list();
            el.count = uint32_t(3);
            el.renderer = std::make_shared<
                const std::function<builder::AnyElement(const builder::Position&, const builder::RowExtraFn&)>>(
                [height](const builder::Position& at, const builder::RowExtraFn&) -> builder::AnyElement {
                    const uint32_t index = uint32_t(kiv_core::element::reactive::untracked([&] { return at.index(); }));
                    auto view = builder::View().test_id("row" + std::to_string(index)).w(100);
                    if (index == 0)
                        view = std::move(view).h(kiv_core::element::reactive::Reactive<kiv_core::geometry::Length>(
                            std::make_shared<std::function<kiv_core::geometry::Length()>>([height] {
                                return kiv_core::geometry::Length(kiv_core::geometry::Points(height.get()));
                            })));
                    else
                        view = std::move(view).h(20);
                    return std::move(view).into_element();
                });
            return std::move(list).test_id("list").app_class(SharedString("h-24 w-32")).into_element();
        },
        {.width = 240, .height = 160});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.view("row1")) << stage.listing();
    const double first = stage.view("row1")->frame.y;
    const auto height = **tall;
    ASSERT_TRUE(stage.change([height] { height.set(40.0f); }));
    EXPECT_EQ(stage.view("row0")->frame.height, 40) << stage.listing();
    EXPECT_EQ(stage.view("row1")->frame.y, first + 20) << stage.listing();
}

// A virtual list asked, through its element reference, to bring a row to a place in its viewport:
// the row shows there, built when it had not been, however far it lies from the rows in view.
TEST(WidgetStage, AVirtualListScrolledToAnIndexShowsThatRowWhereAsked) {
    namespace ambient = kiv_core::element::ambient;
    struct Ask {
        uint32_t index;
        float position;  // 0 the viewport's start, 1 its end
        float offset;
        bool operator==(const Ask&) const = default;
    };
    auto asked = std::make_shared<std::optional<Signal<std::optional<Ask>>>>();
    WidgetStage stage(
        [asked](const Notes&) -> builder::ElNode {
            namespace reactive = kiv_core::element::reactive;
            const auto ref = ambient::element_ref();
            auto ask = Signal<std::optional<Ask>>::new_(std::nullopt);
            *asked = ask;
            reactive::create_effect([ask, ref] {
                if (const auto a = ask.get()) ref.scroll_to_index(a->index, a->position, a->offset, false);
            });
            builder::VirtualList list;
            auto& el = list.list();
            el.count = uint32_t(200);
            el.renderer = std::make_shared<
                const std::function<builder::AnyElement(const builder::Position&, const builder::RowExtraFn&)>>(
                [](const builder::Position& at, const builder::RowExtraFn&) -> builder::AnyElement {
                    // A cell shows another row when the list reuses it: the caption follows.
                    return builder::View()
                        .app_class(SharedString("h-6 w-32 bg-[#e2e8f0]"))
                        .child(builder::Text([at] { return SharedString("row " + std::to_string(at.index())); })
                                   .app_class(SharedString("text-sm")))
                        .into_element();
                });
            builder::ElNode node = std::move(list).test_id("list").app_class(SharedString("h-24 w-32")).into_element();
            kiv_base::bind_ref(node, ref);
            return node;
        },
        {.width = 240, .height = 160});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto list = stage.view("list");
    ASSERT_TRUE(list);
    // The view showing a row's caption, if one does.
    const auto row = [&stage](uint32_t index) -> std::optional<WidgetView> {
        for (const WidgetView& v : stage.views())
            if (v.text == "row " + std::to_string(index)) return v;
        return std::nullopt;
    };
    ASSERT_TRUE(row(0)) << stage.listing();
    const double top = list->frame.y, bottom = list->frame.y + list->frame.height;
    struct Case {
        const char* what;
        Ask ask;
        double row_top;  // where the row's top lands, in window points
    };
    const Case cases[] = {
        {"a far row to the start", {150, 0, 0}, top},
        {"a row to the end", {40, 1, 0}, bottom - 24},
        {"a row to the middle", {100, 0.5f, 0}, top + 36},
        {"a row 12 points past the start", {60, 0, 12}, top + 12},
        {"back to the first row", {0, 0, 0}, top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(stage.change([&] { (*asked)->set(c.ask); }));
        const auto shown = row(c.ask.index);
        ASSERT_TRUE(shown) << stage.listing();
        EXPECT_NEAR(shown->frame.y, c.row_top, 0.5) << stage.listing();
    }
}

}  // namespace
}  // namespace kiv_base::testing
