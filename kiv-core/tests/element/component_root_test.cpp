#include "kiv-core/element/component/root.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/status_bar.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::element::component {
namespace {

struct Shown {
    using Props = NoProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_test::Shown";
    static builder::ElNode view(Props&, uint32_t) { return builder::ElNode{}; }
};

const char* TIDINGS_WINDOW =
    R"({"title": "Tidings", "defaultSize": {"width": 1180, "height": 760}, "minSize": {"width": 720, "height": 480}})";

TEST(Root, MainWindowJsonTakesTheOptions) {
    Root root = Root::of<Shown>([] { return NoProps{}; }).main_window_json(TIDINGS_WINDOW);
    ASSERT_TRUE(root.main_window);
    EXPECT_EQ(root.main_window->title, "Tidings");
    ASSERT_TRUE(root.main_window->default_size);
    EXPECT_EQ(root.main_window->default_size->width.value, 1180.0f);
    EXPECT_FALSE(root.main_window->restore_bounds);
}

TEST(Root, AnUnknownWindowKeyIsLoggedOnceAndLeavesNoOptions) {
    log::Capture capture;
    Root root = Root::of<Shown>([] { return NoProps{}; }).main_window_json(R"({"width": 3})");
    EXPECT_FALSE(root.main_window);
    EXPECT_EQ(capture.messages("kiv_core::element::component"),
              (std::vector<std::string>{"kiv.json: window: \"window\": unknown key \"width\""}));
}

TEST(Root, TextThatIsNotJsonKeepsThePreviousOptions) {
    log::Capture capture;
    Root root =
        Root::of<Shown>([] { return NoProps{}; }).main_window_json(TIDINGS_WINDOW).main_window_json("{oops");
    ASSERT_TRUE(root.main_window);
    EXPECT_EQ(root.main_window->title, "Tidings");
    auto lines = capture.messages("kiv_core::element::component");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("kiv.json: window: ", 0), 0u);
}

TEST(Root, TheSecondValidOptionsReplaceTheFirst) {
    Root root = Root::of<Shown>([] { return NoProps{}; })
                    .main_window_json(TIDINGS_WINDOW)
                    .main_window_json(R"({"title": "Other"})");
    ASSERT_TRUE(root.main_window);
    EXPECT_EQ(root.main_window->title, "Other");
    EXPECT_FALSE(root.main_window->default_size);
}

TEST(Root, EveryElementCallsThePropsFunctionAgain) {
    reactive::Runtime rt;
    auto entered = rt.enter();
    int calls = 0;
    Root root = Root::of<Shown>([&calls] {
        ++calls;
        return NoProps{};
    });
    EXPECT_EQ(calls, 0);
    builder::ElNode a = root.element();
    builder::ElNode b = root.element();
    EXPECT_EQ(calls, 2);
    auto& ca = std::get<builder::kind::Component>(a.kind).el;
    auto& cb = std::get<builder::kind::Component>(b.kind).el;
    EXPECT_EQ(ca.name, Shown::TYPE_NAME);
    EXPECT_NE(ca.props.get(), cb.props.get());
}

TEST(Root, AFreshRootSetsNothing) {
    Root root = Root::of<Shown>([] { return NoProps{}; });
    EXPECT_FALSE(root.main_window || root.id || root.appearance || root.status_bar || root.tokens ||
                 root.translations);
    EXPECT_TRUE(root.fonts.empty() && root.url_schemes.empty());
}

TEST(Root, AStatusBarSettingChangesOnlyItsSetParts) {
    status_bar::StatusBars bars;
    bars.base.hidden = true;
    bars.base.style = ops::StatusBarStyle{};
    ops::StatusBarSetting only_animated;
    only_animated.animated = true;
    apply_status_bar(only_animated, bars);
    EXPECT_EQ(bars.base.hidden, true);
    EXPECT_TRUE(bars.base.style.has_value());
    EXPECT_EQ(bars.base.animated, true);
    EXPECT_TRUE(bars.changed);
}

}  // namespace
}  // namespace kiv_core::element::component
