#include "kiv-core/ops/values.h"

#include <gtest/gtest.h>

#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/ops/choices.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/decode.h"
#include "kiv-core/props/gesture.h"

namespace kiv_core::ops {
namespace {

using element::Json;
using element::JsonHost;

// Pan activation ----------------------------------------------------------------------------------

TEST(PanActivation, DecidesFailBeforeActivateWithStrictComparisons) {
    struct Case {
        PanActivation rule;
        float dx, dy;
        PanDecision expected;
    };
    const Case cases[] = {
        {{}, 6, 8, PanDecision::Wait},  // exactly 10 points
        {{}, 6, 8.1f, PanDecision::Activate},
        {{}, -6, -8.1f, PanDecision::Activate},
        {{}, NAN, 0, PanDecision::Wait},
        {{1.0f, std::nullopt, 5.0f, std::nullopt}, -6, 0, PanDecision::Fail},
        {{1.0f, std::nullopt, 5.0f, std::nullopt}, 5, 0, PanDecision::Activate},
        {{20.0f, std::nullopt, std::nullopt, std::nullopt}, 0, 100, PanDecision::Wait},
        {{20.0f, 30.0f, std::nullopt, std::nullopt}, 0, 31, PanDecision::Activate},
        {{20.0f, 30.0f, std::nullopt, std::nullopt}, 0, 30, PanDecision::Wait},
        {{std::nullopt, 10.0f, std::nullopt, std::nullopt}, 100, 10, PanDecision::Wait},
        {{std::nullopt, 10.0f, std::nullopt, std::nullopt}, 0, -11, PanDecision::Activate},
        {{std::nullopt, 10.0f, std::nullopt, 4.0f}, 0, -11, PanDecision::Fail},
        {{NAN, std::nullopt, NAN, std::nullopt}, 50, 0, PanDecision::Wait},
        {{}, 3e38f, 3e38f, PanDecision::Activate},  // no overflow to infinity and back
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rule.decide(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
    }
}

TEST(GestureValues, EmptyOnlyWithoutAnyValue) {
    EXPECT_TRUE(props::GestureValues{}.is_empty());
    EXPECT_FALSE((props::GestureValues{std::nullopt, std::nullopt, std::nullopt, 0u}.is_empty()));
}

// Springs and transitions ---------------------------------------------------------------------------

Spring spring(float k, float c, float m = 1) { return Spring{k, c, m, std::nullopt, std::nullopt}; }

TEST(LayoutTransition, SpringSettleTimes) {
    EXPECT_NEAR(spring_settle_ms(spring(100, 20)), 923.3f, 0.01f);
    EXPECT_NEAR(spring_settle_ms(spring(100, 10)), 1381.55f, 0.05f);
    EXPECT_NEAR(spring_settle_ms(spring(100, 40)), 2605.8f, 0.5f);
    EXPECT_NEAR(spring_settle_ms(spring(100, 20.01f)), 923.3f, 0.01f);  // within a thousandth of critical
    for (Spring s : {spring(100, 0), spring(INFINITY, 20), spring(100, 20, 0), spring(100, -1),
                     spring(NAN, 20), spring(100, 20, INFINITY)}) {
        EXPECT_EQ(spring_settle_ms(s), 0) << s.stiffness << " " << s.damping << " " << s.mass;
    }
    Spring with_velocity = spring(100, 20);
    with_velocity.velocity = 50;
    with_velocity.frame_rate = 120;
    EXPECT_EQ(spring_settle_ms(with_velocity), spring_settle_ms(spring(100, 20)));
}

TEST(LayoutTransition, RunTimeIsTheSpringsOrTheDuration) {
    LayoutTransition fitted;
    fitted.curve.kind = LayoutCurve::Kind::FittedSpring;
    fitted.duration_ms = 300;
    fitted.delay_ms = 50;
    EXPECT_EQ(fitted.run_ms(), 300);

    LayoutTransition sprung = LayoutTransition::spring(spring(100, 20));
    EXPECT_EQ(sprung.curve.kind, LayoutCurve::Kind::Spring);
    EXPECT_EQ(sprung.property, LayoutProperty::Opacity);
    EXPECT_EQ(sprung.delay_ms, 0);
    EXPECT_NEAR(sprung.duration_ms, 923.3f, 0.01f);
    sprung.duration_ms = 5;
    EXPECT_NEAR(sprung.run_ms(), 923.3f, 0.01f);
    EXPECT_EQ(LayoutTransition::spring(spring(0, 20)).run_ms(), 0);
}

TEST(LayoutTransition, EqualityComparesFloatsAsFloats) {
    LayoutTransition a;
    a.duration_ms = 0.0f;
    LayoutTransition b;
    b.duration_ms = -0.0f;
    EXPECT_EQ(a, b);
    a.delay_ms = NAN;
    EXPECT_NE(a, a);
    EXPECT_NE(LayoutTransition::spring(spring(100, 20)), LayoutTransition::spring(spring(100, 21)));
}

TEST(Ripple, NanRadiusIsNotEqualToItself) {
    Ripple r;
    r.radius = NAN;
    EXPECT_NE(r, r);
    EXPECT_EQ(Ripple{}, Ripple{});
}

TEST(AccessibilityValue, TextsCompareByContent) {
    AccessibilityValue a{1.0f, std::nullopt, std::nullopt, SharedString(std::string("fifty"))};
    AccessibilityValue b{1.0f, std::nullopt, std::nullopt, SharedString(std::string("fifty"))};
    EXPECT_NE(a.text->data(), b.text->data());
    EXPECT_EQ(a, b);
    AccessibilityValue copy = a;
    EXPECT_EQ(copy.text->data(), a.text->data());  // copies share the text
}

// Status bar JSON -----------------------------------------------------------------------------------

TEST(StatusBarSetting, LenientJsonWarnsOncePerBadEntry) {
    std::vector<std::string> warnings;
    auto s = StatusBarSetting::from_json_lenient(
        Json::parse(R"({"foreground":"light","hidden":true,"animated":false})"), warnings);
    EXPECT_EQ(s, (StatusBarSetting{StatusBarStyle::Light, true, std::nullopt}));
    EXPECT_EQ(warnings, std::vector<std::string>{"unknown key `animated`"});

    warnings.clear();
    s = StatusBarSetting::from_json_lenient(Json::parse(R"({"foreground":"LIGHT","hidden":"no","x":1})"),
                                            warnings);
    EXPECT_EQ(s, StatusBarSetting{});
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"foreground: \"LIGHT\" is not \"auto\", \"light\" or \"dark\"",
                                        "hidden: \"no\" is not true or false", "unknown key `x`"}));

    warnings.clear();
    s = StatusBarSetting::from_json_lenient(Json::parse(R"([1,2])"), warnings);
    EXPECT_EQ(s, StatusBarSetting{});
    EXPECT_EQ(warnings, std::vector<std::string>{
                            R"([1,2] is not an object ({ "foreground": "light", "hidden": false }))"});
}

TEST(StatusBarSetting, LaterEntriesStillApplyAfterABadOne) {
    auto s =
        StatusBarSetting::from_json(Json::parse(R"({"foreground":3,"foreground":"dark","hidden":false})"));
    EXPECT_EQ(s.style, StatusBarStyle::Dark);
    EXPECT_EQ(s.hidden, false);
    EXPECT_EQ(StatusBarSetting::from_json(Json::parse(R"({"foreground":"auto"})")).style,
              StatusBarStyle::Default);
}

// Web loads -----------------------------------------------------------------------------------------

TEST(WebLoad, DebugFormNeverShowsHeaderValues) {
    auto load = WebLoad::make("https://a.example/x", {{"Authorization", "Bearer secret"}, {"X-Id", "7"}});
    ASSERT_TRUE(load);
    std::string text = debug_text(*load);
    EXPECT_EQ(text, R"(WebLoad { src: "https://a.example/x", headers: ["Authorization", "X-Id"] })");
    EXPECT_EQ(text.find("secret"), std::string::npos);
    std::string command = debug_text(Command(command::Load{*load}));
    EXPECT_EQ(command.find("secret"), std::string::npos);
    EXPECT_NE(command.find("Authorization"), std::string::npos);
}

// Script choices ------------------------------------------------------------------------------------

struct Js {
    JsonHost host;
    element::JsIn in(const char* json) { return element::JsIn{host, host.value(Json::parse(json))}; }
};

TEST(ScriptChoices, ExactNamesOnly) {
    Js js;
    using element::value::from_js;
    EXPECT_EQ(from_js<AccessibilityRole>(js.in(R"("button")")).value(), AccessibilityRole::Button);
    EXPECT_EQ(static_cast<int>(from_js<AccessibilityRole>(js.in(R"("alertdialog")")).value()), 44);
    EXPECT_EQ(static_cast<int>(from_js<AccessibilityRole>(js.in(R"("menuitemcheckbox")")).value()), 41);
    EXPECT_FALSE(from_js<AccessibilityRole>(js.in(R"("Button")")));
    EXPECT_EQ(from_js<SnapAlignment>(js.in(R"("center")")).value(), SnapAlignment::Center);
    EXPECT_EQ(from_js<HapticImpact>(js.in(R"("rigid")")).value(), HapticImpact::Rigid);
    EXPECT_EQ(from_js<HapticNotification>(js.in(R"("error")")).value(), HapticNotification::Error);
}

TEST(ScriptChoices, ErrorsListEveryName) {
    Js js;
    using element::value::from_js;
    EXPECT_EQ(from_js<SnapAlignment>(js.in("1")).error().message(),
              R"(expected one of "start" | "center" | "end", got 1)");
    EXPECT_EQ(from_js<HapticImpact>(js.in(R"("Light")")).error().message(),
              R"(expected one of "light" | "medium" | "heavy" | "soft" | "rigid", got "Light")");
    EXPECT_EQ(from_js<HapticNotification>(js.in("null")).error().message(),
              R"(expected one of "success" | "warning" | "error", got null)");
    std::string role = from_js<AccessibilityRole>(js.in(R"("x")")).error().message();
    EXPECT_EQ(role.rfind(R"(expected one of "none" | "button" | "link" | )", 0), 0u) << role;
    EXPECT_NE(role.find(R"("dialog" | "alertdialog", got "x")"), std::string::npos) << role;
}

// Reveal options ------------------------------------------------------------------------------------

TEST(RevealOptions, AlignmentFieldsTakeTheirDefaultsWhenAbsentOrNull) {
    Js js;
    EXPECT_EQ(decode_reveal_options(js.in(R"({"vertical":"center"})")),
              (RevealOptions{ScrollAlignment::Center, ScrollAlignment::Nearest, true}));
    EXPECT_EQ(decode_reveal_options(js.in(R"({"vertical":null,"horizontal":"end","animated":false})")),
              (RevealOptions{ScrollAlignment::Start, ScrollAlignment::End, false}));
    EXPECT_EQ(decode_reveal_options(js.in("null")), RevealOptions{});
    EXPECT_EQ(decode_reveal_options(js.in(R"({"horizontal":3})")), std::nullopt);
    EXPECT_EQ(decode_reveal_options(js.in(R"({"horizontal":"Nearest"})")), std::nullopt);
    EXPECT_EQ(decode_reveal_options(js.in(R"("start")")), std::nullopt);
    EXPECT_EQ(reveal_alignment(js.in("{}"), "vertical", ScrollAlignment::End), ScrollAlignment::End);
}

}  // namespace
}  // namespace kiv_core::ops
