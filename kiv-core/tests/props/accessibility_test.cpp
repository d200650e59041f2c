#include "kiv-core/props/accessibility.h"

#include <gtest/gtest.h>

#include "kiv-core/ops/prop.h"

namespace kiv_core::props {
namespace {

Accessibility with(std::optional<const char*> description, std::optional<const char*> hint) {
    Accessibility a;
    if (description) a.description = SharedString(std::string(*description));
    if (hint) a.hint = SharedString(std::string(*hint));
    return a;
}

TEST(Accessibility, HelpTextJoinsSentencesByTheirLastCharacter) {
    struct Case {
        std::optional<const char*> extra;
        std::optional<const char*> description;
        std::optional<const char*> hint;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, "Opens the menu", "Double tap", "Opens the menu. Double tap"},
        {std::nullopt, "Opens the menu.", "Double tap", "Opens the menu. Double tap"},
        {std::nullopt, "Wait…", "Double tap", "Wait… Double tap"},
        {std::nullopt, "Really?", "Yes", "Really? Yes"},
        {std::nullopt, "Done!", "Yes", "Done! Yes"},
        {std::nullopt, "メニューを開く。", "ダブルタップ", "メニューを開く。ダブルタップ"},
        {std::nullopt, "本当？", "はい", "本当？はい"},
        {std::nullopt, "完了！", "はい", "完了！はい"},
        {"", "", "Double tap", "Double tap"},
        {"Selected", "Opens", "Double tap", "Selected. Opens. Double tap"},
        {"Selected", std::nullopt, std::nullopt, "Selected"},
        {"", "", "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "Ends in é", "Next", "Ends in é. Next"},
    };
    for (const Case& c : cases) {
        Accessibility a = with(c.description, c.hint);
        Accessibility before = a;
        auto extra = c.extra ? std::optional<std::string_view>(*c.extra) : std::nullopt;
        EXPECT_EQ(a.help_text(extra), c.expected) << (c.description ? *c.description : "-");
        EXPECT_EQ(a, before);
    }
}

TEST(Accessibility, SettingAPropertyReplacesOnlyItsField) {
    Accessibility a;
    a.set(ops::AccessibilityProp(ops::accessibility_prop::Role{ops::AccessibilityRole::Button}));
    a.set(ops::AccessibilityProp(ops::accessibility_prop::Hint{SharedString("Opens")}));
    a.set(ops::AccessibilityProp(ops::accessibility_prop::Level{3u}));
    EXPECT_EQ(a.role, ops::AccessibilityRole::Button);
    EXPECT_EQ(a.hint, SharedString("Opens"));
    EXPECT_EQ(a.level, 3u);
    EXPECT_EQ(a.label, std::nullopt);
    a.set(ops::AccessibilityProp(ops::accessibility_prop::Hint{std::nullopt}));
    EXPECT_EQ(a.hint, std::nullopt);
    EXPECT_EQ(a.role, ops::AccessibilityRole::Button);
}

}  // namespace
}  // namespace kiv_core::props
