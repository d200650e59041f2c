// The widget stage itself: a tree of plain views comes up on the engine thread at the page's corner,
// the pointer's moves and presses reach its state styles and listeners, Tab focuses it, a change made
// on the engine thread shows, and the window's pixels match a committed picture.

#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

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

}  // namespace
}  // namespace kiv_base::testing
