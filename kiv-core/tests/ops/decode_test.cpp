#include "kiv-core/ops/decode.h"

#include <gtest/gtest.h>

#include "kiv-core/element/json_host.h"

namespace kiv_core::ops {
namespace {

using element::Json;
using element::JsonHost;
using element::JsRaw;

struct PropDecoder {
    JsonHost host;
    HostCx cx;
    Decoding<Prop> operator()(std::string_view name, const char* json, std::optional<Tag> tag = std::nullopt) {
        cx = tag ? HostCx::for_element(*tag) : HostCx::any();
        JsRaw raw = std::string_view(json) == "undefined" ? host.undefined() : host.value(Json::parse(json));
        return decode_prop(name, element::JsIn{host, raw}, cx);
    }
    Prop prop(std::string_view name, const char* json, std::optional<Tag> tag = std::nullopt) {
        auto d = (*this)(name, json, tag);
        EXPECT_TRUE(std::holds_alternative<Prop>(d)) << name << " " << json;
        return std::holds_alternative<Prop>(d) ? std::get<Prop>(d) : Prop(prop::Component{});
    }
};


TEST(DecodeProp, FamilyMaskSelectsTheMeaningOfSharedNames) {
    PropDecoder d;
    EXPECT_EQ(d.prop("value", "\"hi\"", Tag::Input), Prop(prop::Value{"hi"}));
    EXPECT_EQ(d.prop("value", "\"k\"", Tag::ShaderTransition).index(), Prop(prop::TransitionKey{}).index());
    EXPECT_EQ(d.prop("value", "\"k\"").index(), Prop(prop::TransitionKey{}).index());
    EXPECT_EQ(d.prop("src", "\"a.png\"", Tag::Image).index(), Prop(prop::Src{}).index());
    EXPECT_EQ(d.prop("src", "\"https://x\"", Tag::WebView),
              Prop(prop::Native{native_prop::Src{SharedString("https://x")}}));
    EXPECT_EQ(d.prop("src", "\"https://x\"", Tag::Video).index(), Prop(prop::Native{}).index());
    EXPECT_TRUE(std::holds_alternative<NotAProp>(d("src", "\"a\"", Tag::View)));
    EXPECT_TRUE(std::holds_alternative<NotAProp>(d("src", "\"a\"", Tag::Shader)));
    EXPECT_EQ(d.prop("placeholder", "\"type\"", Tag::Input), Prop(prop::Placeholder{"type"}));
    EXPECT_EQ(d.prop("placeholder", "\"p.png\"", Tag::Image).index(), Prop(prop::Image{}).index());
    EXPECT_TRUE(std::holds_alternative<InvalidValue>(d("placeholder", "\"\"", Tag::Image)));
    EXPECT_EQ(d.prop("selectable", "true", Tag::View), Prop(prop::Selectable{true}));
    EXPECT_EQ(d.prop("selectable", "true", Tag::Shader), Prop(prop::Selectable{true}));
    EXPECT_TRUE(std::holds_alternative<NotAProp>(d("selectable", "true", Tag::Text)));
    EXPECT_EQ(d.prop("paused", "true", Tag::Video), Prop(prop::Native{native_prop::Paused{true}}));
    EXPECT_EQ(d.prop("paused", "true", Tag::Shader), Prop(prop::Paused{true}));
}

TEST(DecodeProp, WrongFormsGiveTheirDefaults) {
    PropDecoder d;
    struct Case {
        const char* name;
        const char* json;
        Prop expected;
    } cases[] = {
        {"bounces", "null", prop::Scroll{scroll_prop::Bounces{true}}},
        {"bounces", "false", prop::Scroll{scroll_prop::Bounces{false}}},
        {"masked", "\"true\"", prop::Masked{false}},
        {"numColumns", "0", prop::NumColumns{1}},
        {"numColumns", "2.7", prop::NumColumns{2}},
        {"numColumns", "\"3\"", prop::NumColumns{1}},
        {"count", "-5", prop::Count{0}},
        {"count", "1e12", prop::Count{4294967295u}},
        {"estimatedItemSize", "\"x\"", prop::EstimatedItemSize{50}},
        {"nativeID", "\"\"", prop::NativeId{std::nullopt}},
        {"decelerationRate", "\"fast\"", prop::Scroll{scroll_prop::DecelerationRate{0.99f}}},
        {"decelerationRate", "\"normal\"", prop::Scroll{scroll_prop::DecelerationRate{0.998f}}},
        {"decelerationRate", "\"slow\"", prop::Scroll{scroll_prop::DecelerationRate{0}}},
        {"autoCapitalize", "\"shout\"", prop::AutoCapitalize{AutoCapitalize::Sentences}},
        {"autoCapitalize", "\"words\"", prop::AutoCapitalize{AutoCapitalize::Words}},
        {"keyboardType", "\"Numeric\"", prop::KeyboardType{KeyboardType::Default}},
        {"returnKeyType", "\"go\"", prop::ReturnKeyType{ReturnKeyType::Go}},
        {"element", "\"ul\"", prop::Element{WebElement::Ul}},
        {"element", "\"h1\"", prop::Element{std::nullopt}},
        {"keyboardShouldPersistTaps", "true", prop::Scroll{scroll_prop::KeyboardShouldPersistTaps{KeyboardPersistTaps::Always}}},
        {"keyboardShouldPersistTaps", "\"handled\"", prop::Scroll{scroll_prop::KeyboardShouldPersistTaps{KeyboardPersistTaps::Handled}}},
        {"headerVisible", "null", prop::Screen{screen_prop::HeaderVisible{true}}},
        {"animation", "\"slide\"", prop::Screen{screen_prop::Animation{ScreenAnimation::Default}}},
        {"animation", "\"fade\"", prop::Screen{screen_prop::Animation{ScreenAnimation::Fade}}},
        {"animation", "\"push\"", prop::Screen{screen_prop::Animation{ScreenAnimation::Default}}},
        {"presentation", "\"sheet\"", prop::Modal{modal_prop::Presentation{ModalPresentation::FullScreen}}},
        {"supportedOrientations", "[\"landscape\",\"portrait\"]", prop::Modal{modal_prop::SupportedOrientations{13}}},
        {"supportedOrientations", "5", prop::Modal{modal_prop::SupportedOrientations{0}}},
        {"placement", "5", prop::Overlay{overlay_prop::Placement{Placement::Bottom}}},
        {"align", "null", prop::Overlay{overlay_prop::Align{Align::Center}}},
        {"volume", "\"loud\"", prop::Native{native_prop::Volume{1}}},
        {"progressUpdateInterval", "null", prop::Native{native_prop::ProgressUpdateInterval{250}}},
        {"minimumFontScale", "3", prop::MinimumFontScale{1}},
        {"maxFontSizeMultiplier", "-2", prop::MaxFontSizeMultiplier{0}},
        {"hitSlop", "4", prop::HitSlop{EdgeValues{4, 4, 4, 4}}},
        {"hitSlop", "{\"top\":1}", prop::HitSlop{EdgeValues{1, 0, 0, 0}}},
        {"classList", R"({"a":true,"b":0,"c":"x","d":""})", prop::ClassList{{"a", "c"}}},
        {"slot", "\"header\"", prop::Slot{ListSlot{ListSlot::Kind::Header, 0}}},
        {"slot", "3", prop::Slot{ListSlot{ListSlot::Kind::Item, 3}}},
        {"slot", "true", prop::Slot{ListSlot{ListSlot::Kind::Item, 0}}},
        {"splice", "[1,\"x\"]", prop::Splice{ListSplice{1, 0, 0}}},
        {"scrollbar", "false", prop::Scrollbar{ScrollbarSetting{ScrollbarSetting::Kind::Hidden, {}}}},
        {"scrollbar", "1", prop::Scrollbar{ScrollbarSetting{}}},
    };
    for (const auto& c : cases) EXPECT_EQ(d.prop(c.name, c.json), c.expected) << c.name << " " << c.json;
}

TEST(DecodeProp, ContentStyleTakesTheFirstFieldOfEachChain) {
    PropDecoder d;
    EXPECT_EQ(d.prop("contentStyle", R"({"padding":8,"paddingTop":2,"gap":4})"),
              Prop(prop::ContentStyle{ListContentStyle{2, 8, 8, 8, 4, 4}}));
}

TEST(DecodeProp, AutoCompleteNamesShareTheVariantAndUnknownNamesWarn) {
    PropDecoder d;
    EXPECT_EQ(d.prop("autoComplete", "\"URL\""), Prop(prop::AutoComplete{AutoFill::Url}));
    EXPECT_EQ(d.prop("textContentType", "\"url\""), Prop(prop::AutoComplete{AutoFill::Url}));
    EXPECT_EQ(d.prop("autoComplete", "\"Url\""), Prop(prop::AutoComplete{AutoFill::Unspecified}));
    ASSERT_EQ(d.cx.warnings.size(), 1u);
    EXPECT_EQ(d.cx.warnings[0], "\"Url\" is not a supported autoComplete / textContentType value");
    d.prop("autoComplete", "5");
    EXPECT_TRUE(d.cx.warnings.empty());
}

TEST(DecodeProp, InvalidValuesAndUnknownNames) {
    PropDecoder d;
    EXPECT_TRUE(std::holds_alternative<InvalidValue>(d("selectedRange", R"({"end":3})")));
    EXPECT_EQ(d.prop("selectedRange", R"({"start":3})"), Prop(prop::SelectedRange{TextRange{3, 3}}));
    EXPECT_TRUE(std::holds_alternative<InvalidValue>(d("classTheme", "1")));
    EXPECT_TRUE(std::holds_alternative<InvalidValue>(d("stickyHeaderOffset", "\"x\"")));
    EXPECT_EQ(d.prop("stickyHeaderOffset", R"({"__av":7})"), Prop(prop::StickyHeaderOffsetValue{AnimatedRef{7, 0}}));
    EXPECT_TRUE(std::holds_alternative<InvalidValue>(d("anchor", "\"x\"")));
    EXPECT_EQ(d.prop("anchor", R"({"x":1,"y":2})"), Prop(prop::Overlay{overlay_prop::Anchor{OverlayAnchor{2, 0, {1, 2, 0, 0}}}}));
    EXPECT_TRUE(std::holds_alternative<NotAProp>(d("onPress", "1")));
    EXPECT_TRUE(std::holds_alternative<NotAProp>(d("Masked", "true")));
}

TEST(DecodeProp, Accessibility) {
    PropDecoder d;
    auto a = [](AccessibilityProp p) { return Prop(prop::Accessibility{std::move(p)}); };
    EXPECT_EQ(d.prop("role", "\"menuitemcheckbox\""), a(accessibility_prop::Role{AccessibilityRole::Menuitemcheckbox}));
    EXPECT_EQ(static_cast<int>(AccessibilityRole::Menuitemcheckbox), 41);
    EXPECT_EQ(d.prop("role", "\"Button\""), a(accessibility_prop::Role{AccessibilityRole::None}));
    EXPECT_EQ(d.cx.warnings, std::vector<std::string>{"unknown role `Button`"});
    for (const char* bad : {"0", "2.5", "-1"})
        EXPECT_EQ(d.prop("accessibilityLevel", bad), a(accessibility_prop::Level{std::nullopt})) << bad;
    EXPECT_EQ(d.prop("accessibilityLevel", "3"), a(accessibility_prop::Level{3u}));
    AccessibilityState mixed;
    mixed.checked = 2;
    EXPECT_EQ(d.prop("accessibilityState", R"({"checked":"mixed"})"), a(accessibility_prop::State{mixed}));
    EXPECT_EQ(d.prop("accessibilityState", R"({"checked":"yes"})"), a(accessibility_prop::State{{}}));
    AccessibilityState page;
    page.current = 1;
    EXPECT_EQ(d.prop("accessibilityState", R"({"current":"page"})"), a(accessibility_prop::State{page}));
    EXPECT_EQ(d.prop("accessibilityState", R"({"current":false})"), a(accessibility_prop::State{{}}));
    EXPECT_EQ(d.prop("importantForAccessibility", "\"auto\""),
              a(accessibility_prop::ImportantForAccessibility{{2, false}}));
    EXPECT_EQ(d.prop("importantForAccessibility", "\"no-hide-descendants\""),
              a(accessibility_prop::ImportantForAccessibility{{0, true}}));
    EXPECT_EQ(d.prop("accessibilityActions", R"([{"label":"x"},{"name":"go","label":"Go"}])"),
              a(accessibility_prop::Actions{{{SharedString("go"), SharedString("Go")}}}));
    EXPECT_EQ(d.prop("accessibilityValue", "null"), a(accessibility_prop::Value{std::nullopt}));
    EXPECT_EQ(d.prop("accessibilityValue", R"({"now":5})"),
              a(accessibility_prop::Value{AccessibilityValue{{}, {}, 5.0f, {}}}));
}

TEST(ValueDecoders, ImageSources) {
    JsonHost host;
    auto in = [&](const char* json) { return element::JsIn{host, host.value(Json::parse(json))}; };
    EXPECT_EQ(decode_image_source(in("\"\"")), std::nullopt);
    auto s = decode_image_source(in(R"({"url":"a.png","size":{"width":3},"scales":[1,2,5]})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->uri, SharedString("a.png"));
    EXPECT_EQ(s->size, std::nullopt);
    EXPECT_EQ(s->scales.bits, 1 | 4);
}

TEST(ValueDecoders, RevealOptionsAndLayoutAnimation) {
    JsonHost host;
    auto in = [&](const char* json) { return element::JsIn{host, host.value(Json::parse(json))}; };
    EXPECT_EQ(decode_reveal_options(element::JsIn{host, host.undefined()}), RevealOptions{});
    EXPECT_EQ(decode_reveal_options(in(R"({"vertical":"top"})")), std::nullopt);
    EXPECT_EQ(decode_reveal_options(in(R"({"vertical":"center","animated":0})")),
              (RevealOptions{ScrollAlignment::Center, ScrollAlignment::Nearest, true}));
    auto anim = decode_layout_animation(in(R"({"duration":200,"update":{"type":"spring","springDamping":3}})"));
    ASSERT_TRUE(anim.update);
    EXPECT_EQ(anim.update->curve.kind, LayoutCurve::Kind::FittedSpring);
    EXPECT_EQ(anim.update->curve.damping_ratio, 1.0f);
    EXPECT_EQ(anim.update->property, LayoutProperty::Opacity);
    EXPECT_EQ(anim.update->duration_ms, 200);
    EXPECT_EQ(anim.update->delay_ms, 0);
    EXPECT_FALSE(anim.create);
    EXPECT_FALSE(anim.remove);
    auto bounce = decode_layout_animation(in(R"({"create":{"type":"bounce"}})"));
    EXPECT_EQ(bounce.create->curve.kind, LayoutCurve::Kind::EaseInEaseOut);
    EXPECT_EQ(bounce.create->duration_ms, 300);
}

TEST(ValueDecoders, WebLoadRefusesBadHeaders) {
    EXPECT_TRUE(WebLoad::make("https://a", {}));
    EXPECT_TRUE(WebLoad::make("https://a", {{"X-Token", "v"}}));
    EXPECT_FALSE(WebLoad::make("https://a", {{"X Token", "v"}}));
    EXPECT_FALSE(WebLoad::make("https://a", {{"", "v"}}));
    EXPECT_FALSE(WebLoad::make("https://a", {{"A", "line\nbreak"}}));
}

TEST(ValueDecoders, KeywordsMatchExactly) {
    EXPECT_EQ(parse_keyword<KeyboardType>("number-pad"), KeyboardType::NumberPad);
    EXPECT_EQ(parse_keyword<KeyboardType>("Number-pad"), std::nullopt);
    EXPECT_EQ(parse_keyword<SubmitBehavior>("blurAndSubmit"), SubmitBehavior::BlurAndSubmit);
    EXPECT_EQ(parse_keyword<StatusBarStyle>("auto"), StatusBarStyle::Default);
    EXPECT_EQ(parse_keyword<AutoFill>("cc-exp-year"), AutoFill::CreditCardExpiration);
    EXPECT_EQ(static_cast<int>(AutoFill::Birthdate), 26);
    EXPECT_EQ(keyword_name(WebElement::Figcaption), "figcaption");
}

}  // namespace
}  // namespace kiv_core::ops
