// The widget stage itself: a tree of plain views comes up on the engine thread at the page's corner,
// the pointer's moves and presses reach its state styles and listeners, Tab focuses it, a change made
// on the engine thread shows, and the window's pixels match a committed picture.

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
        if (auto target = ref.target()) holder.attrs.target = *target;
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

}  // namespace
}  // namespace kiv_base::testing
