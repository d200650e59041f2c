// The value forms of every script-named node property: what each name gives for a value of its own
// form and for a value of the wrong one.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <cmath>
#include <span>

#include "kiv-core/element/json_host.h"
#include "kiv-core/fatal.h"
#include "kiv-core/ops/decode.h"
#include "kiv-core/shader/values.h"
#include "kiv-core/style/patch.h"

namespace kiv_core::ops {
namespace {

using element::Json;
using element::JsonHost;
using element::JsRaw;

// A host on which one chosen value is a node object of the script runtime.
class NodeHost : public JsonHost {
public:
    JsRaw node_object = value(Json::object());
    uint32_t node_id = 42;
    std::optional<uint32_t> node(JsRaw raw) const override {
        if (raw == node_object) return node_id;
        return std::nullopt;
    }
};

struct Decoder {
    NodeHost host;
    HostCx cx;
    JsRaw raw(const char* json) {
        std::string_view text(json);
        if (text == "undefined") return host.undefined();
        if (text == "node") return host.node_object;
        return host.value(Json::parse(json));
    }
    element::JsIn in(const char* json) { return element::JsIn{host, raw(json)}; }
    // The prop a name gives with no tag; a failure to decode is a test failure.
    Prop prop_of(std::string_view name, const char* json) {
        auto got = (*this)(name, json);
        EXPECT_TRUE(std::holds_alternative<Prop>(got)) << name << " " << json;
        return std::holds_alternative<Prop>(got) ? std::get<Prop>(got) : Prop();
    }
    Decoding<Prop> operator()(std::string_view name, const char* json,
                              std::optional<Tag> tag = std::nullopt) {
        cx = tag ? HostCx::for_element(*tag) : HostCx::any();
        return decode_prop(name, in(json), cx);
    }
};

struct Case {
    const char* name;
    const char* json;
    Prop expected;
};

Prop scroll(ScrollProp p) { return prop::Scroll{std::move(p)}; }
Prop image(ImageProp p) { return prop::Image{std::move(p)}; }
Prop screen(ScreenProp p) { return prop::Screen{std::move(p)}; }
Prop modal(ModalProp p) { return prop::Modal{std::move(p)}; }
Prop overlay(OverlayProp p) { return prop::Overlay{std::move(p)}; }
Prop native(NativeProp p) { return prop::Native{std::move(p)}; }
std::optional<AnimatedRef> av(uint32_t id) { return AnimatedRef{id, 0}; }
SharedString sh(const char* s) { return SharedString(s); }

void expect_cases(Decoder& d, std::span<const Case> cases) {
    for (const auto& c : cases) {
        auto got = d(c.name, c.json);
        ASSERT_TRUE(std::holds_alternative<Prop>(got)) << c.name << " " << c.json;
        EXPECT_EQ(std::get<Prop>(got), c.expected) << c.name << " " << c.json;
    }
}

TEST(DecodeForms, ComponentHostingShadersAndTransitions) {
    Decoder d;
    const Case cases[] = {
        {"component", "\"Chart\"", prop::Component{sh("Chart")}},
        {"component", "null", prop::Component{SharedString()}},
        {"componentSlot", "3", prop::ComponentSlot{SharedString()}},
        {"componentRender", "\"row\"", prop::ComponentRender{sh("row")}},
        {"source", "\"void main(){}\"", prop::Source{sh("void main(){}")}},
        {"source", "\"\"", prop::Source{std::nullopt}},
        {"maxSampleOffset", "\"x\"", prop::MaxSampleOffset{0}},
        {"maxSampleOffset", "12", prop::MaxSampleOffset{12}},
        {"duration", "250", prop::Duration{250.0f}},
        {"duration", "\"slow\"", prop::Duration{std::nullopt}},
        {"fallback", "\"none\"", prop::Fallback{TransitionFallback::None}},
        {"fallback", "\"None\"", prop::Fallback{TransitionFallback::Fade}},
        {"transitionShader", "5", prop::TransitionShader{std::nullopt}},
        {"paused", "\"yes\"", prop::Paused{false}},
    };
    expect_cases(d, cases);
}

TEST(DecodeForms, ShaderUniformsProgressAndTransitionKeys) {
    Decoder d;
    using shader::UniformValue;
    auto uniforms = d.prop_of("uniforms", R"({"tint": "#ff000080", "size": 2.5, "flow": {"__av": 6},
        "pair": [1, [0, 1, 0, 1]], "bad": {}, "deep": [[[1]]], "name": "no colour", "mixed": [1, {}]})");
    EXPECT_EQ(get<prop::Uniforms>(uniforms).value,
              (shader::ShaderUniforms{
                  {sh("tint"), UniformValue::of_color(0xFF000080u)},
                  {sh("size"), UniformValue::of_number(2.5f)},
                  {sh("flow"), UniformValue::of_animated(6)},
                  {sh("pair"),
                   UniformValue::of_list(
                       {UniformValue::of_number(1),
                        UniformValue::of_list({UniformValue::of_number(0), UniformValue::of_number(1),
                                               UniformValue::of_number(0), UniformValue::of_number(1)})})},
              }));
    EXPECT_EQ(d.cx.warnings, (std::vector<std::string>{
                                 "uniform `bad`: a number, a color, an animated value or a list of them",
                                 "uniform `deep`: a number, a color, an animated value or a list of them",
                                 "uniform `name`: a number, a color, an animated value or a list of them",
                                 "uniform `mixed`: a number, a color, an animated value or a list of them"}));
    EXPECT_EQ(d.prop_of("uniforms", "[1, 2]"), Prop(prop::Uniforms{}));

    EXPECT_EQ(d.prop_of("progress", "0.25"), Prop(prop::Progress{ShaderProgress::constant(0.25f)}));
    EXPECT_EQ(d.prop_of("progress", R"({"__av": 3})"), Prop(prop::Progress{ShaderProgress::animated(3)}));
    EXPECT_EQ(d.prop_of("progress", "\"half\""), Prop(prop::Progress{ShaderProgress::constant(0)}));
    EXPECT_NE(Prop(prop::Progress{ShaderProgress::animated(0)}),
              Prop(prop::Progress{ShaderProgress::constant(0)}));

    auto key = [&](const char* json) { return get<prop::TransitionKey>(d.prop_of("value", json)).value; };
    EXPECT_EQ(key("\"list\""), shader::TransitionKey::of_text("list"));
    EXPECT_EQ(key("2"), shader::TransitionKey::of_number(2.0));
    EXPECT_EQ(key("true"), shader::TransitionKey::of_bool(true));
    EXPECT_EQ(key("-0.0"), key("0"));
    EXPECT_NE(key("1"), key("\"1\""));
    EXPECT_EQ(key("{}"), std::nullopt);
    EXPECT_EQ(key("[1]"), std::nullopt);
    EXPECT_EQ(key("null"), std::nullopt);
    // NaN keys are one value, so setting the same NaN key again is no change.
    EXPECT_EQ(shader::TransitionKey::of_number(std::nan("1")),
              shader::TransitionKey::of_number(-std::nan("2")));

    auto nav = get<prop::TransitionShader>(
                   d.prop_of("transitionShader",
                             R"({"source": "fn main() {}", "uniforms": {"a": 1}, "duration": 200})"))
                   .value;
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->source, sh("fn main() {}"));
    EXPECT_EQ(nav->uniforms, (shader::ShaderUniforms{{sh("a"), UniformValue::of_number(1)}}));
    EXPECT_EQ(nav->duration_ms, 200.0f);
    auto no_duration =
        get<prop::TransitionShader>(d.prop_of("transitionShader", R"({"source": "", "duration": "slow"})"))
            .value;
    ASSERT_TRUE(no_duration);
    EXPECT_EQ(no_duration->duration_ms, std::nullopt);
    EXPECT_EQ(d.prop_of("transitionShader", R"({"uniforms": {}})"),
              Prop(prop::TransitionShader{std::nullopt}));
}

TEST(DecodeForms, Lists) {
    Decoder d;
    const Case cases[] = {
        {"horizontal", "1", prop::Horizontal{false}},
        {"horizontal", "true", prop::Horizontal{true}},
        {"refreshing", "true", prop::Refreshing{true}},
        {"count", "7.9", prop::Count{7}},
        {"count", "\"7\"", prop::Count{0}},
        {"estimatedItemSize", "80", prop::EstimatedItemSize{80}},
        {"slot", "\"footer\"", prop::Slot{ListSlot{ListSlot::Kind::Footer, 0}}},
        {"slot", "\"middle\"", prop::Slot{ListSlot{ListSlot::Kind::None, 0}}},
        {"slot", "-3", prop::Slot{ListSlot{ListSlot::Kind::Item, 0}}},
        {"splice", "[2, 1, 4, 9]", prop::Splice{ListSplice{2, 1, 4}}},
        {"splice", "{}", prop::Splice{ListSplice{0, 0, 0}}},
        {"inverted", "true", prop::Inverted{true}},
        {"maintainVisibleContentPosition", R"({"autoscrollToBottomThreshold": -4})",
         prop::MaintainVisibleContentPosition{0.0f}},
        {"maintainVisibleContentPosition", "{}", prop::MaintainVisibleContentPosition{std::nullopt}},
        {"maintainVisibleContentPosition", "10", prop::MaintainVisibleContentPosition{std::nullopt}},
        {"alignment", "\"bottom\"", prop::Alignment{ListAlignment::Bottom}},
        {"alignment", "\"middle\"", prop::Alignment{ListAlignment::Top}},
        {"stickyHeaderIndices", R"([0, "x", 4.5])", prop::StickyHeaderIndices{{0, 4}}},
        {"stickyHeaderIndices", "3", prop::StickyHeaderIndices{{}}},
        {"stickyHeaderIndices", R"([2, -1, "x", 0])", prop::StickyHeaderIndices{{2, 0}}},
        {"stickyHeaderOffset", "12", prop::StickyHeaderOffset{12}},
        {"viewport", "\"parent\"", prop::Viewport{ListViewport::Parent}},
        {"viewport", "1", prop::Viewport{ListViewport::Own}},
        {"contentStyle", "null", prop::ContentStyle{ListContentStyle{}}},
        {"contentStyle", R"({"paddingHorizontal": 3, "paddingVertical": 5, "rowGap": 1, "columnGap": 2})",
         prop::ContentStyle{ListContentStyle{5, 3, 5, 3, 1, 2}}},
        {"viewabilityConfig", R"({"itemVisibleThreshold": 50})",
         prop::ViewabilityConfig{Viewability{{}, 50.0f}}},
        {"viewabilityConfig", "7", prop::ViewabilityConfig{Viewability{}}},
        {"loadMoreThreshold", "\"x\"", prop::LoadMoreThreshold{1}},
        {"loadMoreAtStartThreshold", "0.5", prop::LoadMoreAtStartThreshold{0.5f}},
        {"cellIndex", "12", prop::CellIndex{12}},
        {"cellIndex", "null", prop::CellIndex{0}},
        {"scrollValue", R"({"__av": 4})", prop::ScrollValue{av(4)}},
        {"scrollValue", "4", prop::ScrollValue{std::nullopt}},
        {"pullValue", R"({"id": 4})", prop::PullValue{std::nullopt}},
    };
    expect_cases(d, cases);
}

TEST(DecodeForms, Scrolling) {
    Decoder d;
    const Case cases[] = {
        {"pagingEnabled", "true", scroll(scroll_prop::PagingEnabled{true})},
        {"snapToInterval", "\"x\"", scroll(scroll_prop::SnapToInterval{0})},
        {"snapToAlignment", "\"end\"", scroll(scroll_prop::SnapToAlignment{SnapAlignment::End})},
        {"snapToAlignment", "\"nearest\"", scroll(scroll_prop::SnapToAlignment{SnapAlignment::Start})},
        {"decelerationRate", "0.9", scroll(scroll_prop::DecelerationRate{0.9f})},
        {"decelerationRate", "true", scroll(scroll_prop::DecelerationRate{0})},
        {"contentInset", "5", scroll(scroll_prop::ContentInset{EdgeValues{}})},
        {"contentInset", R"({"top": 1, "right": 2, "bottom": 3, "left": 4})",
         scroll(scroll_prop::ContentInset{EdgeValues{1, 2, 3, 4}})},
        {"contentOffset", R"({"x": 3, "y": "far"})",
         scroll(scroll_prop::ContentOffset{ContentOffsetValue{3, 0}})},
        {"keyboardShouldPersistTaps", "false",
         scroll(scroll_prop::KeyboardShouldPersistTaps{KeyboardPersistTaps::Never})},
        {"keyboardShouldPersistTaps", "\"always\"",
         scroll(scroll_prop::KeyboardShouldPersistTaps{KeyboardPersistTaps::Always})},
        {"scrollEventThrottle", "16", scroll(scroll_prop::ScrollEventThrottle{16})},
        {"disableIntervalMomentum", "true", scroll(scroll_prop::DisableIntervalMomentum{true})},
        {"minimumZoomScale", "null", scroll(scroll_prop::MinimumZoomScale{1})},
        {"maximumZoomScale", "4", scroll(scroll_prop::MaximumZoomScale{4})},
        {"bouncesZoom", "0", scroll(scroll_prop::BouncesZoom{true})},
        {"zoomable", "false", scroll(scroll_prop::Zoomable{false})},
        {"centerContent", "\"true\"", scroll(scroll_prop::CenterContent{false})},
        {"refreshIndicator", R"({"height": -8})", scroll(scroll_prop::RefreshIndicator{0.0f})},
        {"refreshIndicator", R"({"height": 60})", scroll(scroll_prop::RefreshIndicator{60.0f})},
        {"refreshIndicator", "60", scroll(scroll_prop::RefreshIndicator{std::nullopt})},
        {"snapToOffsets", "[0, 100.5]", scroll(scroll_prop::SnapToOffsets{{0, 100.5f}})},
        {"snapToOffsets", "100", scroll(scroll_prop::SnapToOffsets{{}})},
    };
    expect_cases(d, cases);
}

TEST(DecodeForms, TextInputAndText) {
    Decoder d;
    const Case cases[] = {
        {"defaultValue", "5", prop::DefaultValue{""}},
        {"defaultValue", "\"start\"", prop::DefaultValue{"start"}},
        {"keyboardAppearance", "\"dark\"", prop::KeyboardAppearance{KeyboardAppearance::Dark}},
        {"keyboardType", "\"email-address\"", prop::KeyboardType{KeyboardType::EmailAddress}},
        {"returnKeyType", "\"Go\"", prop::ReturnKeyType{ReturnKeyType::Default}},
        {"autoCapitalize", "\"none\"", prop::AutoCapitalize{AutoCapitalize::None}},
        {"autoCapitalize", "\"characters\"", prop::AutoCapitalize{AutoCapitalize::Characters}},
        {"autoCapitalize", "2", prop::AutoCapitalize{AutoCapitalize::Sentences}},
        {"autoCorrect", "null", prop::AutoCorrect{true}},
        {"autoCorrect", "false", prop::AutoCorrect{false}},
        {"multiline", "true", prop::Multiline{true}},
        {"maxLength", "10.8", prop::MaxLength{10u}},
        {"maxLength", "-1", prop::MaxLength{0u}},
        {"maxLength", "\"10\"", prop::MaxLength{std::nullopt}},
        {"readonly", "true", prop::Readonly{true}},
        {"submitBehavior", "\"newline\"", prop::SubmitBehavior{SubmitBehavior::Newline}},
        {"submitBehavior", "\"send\"", prop::SubmitBehavior{std::nullopt}},
        {"pasteBehavior", "\"report\"", prop::PasteBehavior{PasteBehavior::Report}},
        {"pasteBehavior", "\"ignore\"", prop::PasteBehavior{PasteBehavior::Insert}},
        {"autoFocus", "true", prop::AutoFocus{true}},
        {"caret", "\"no\"", prop::Caret{true}},
        {"caret", "false", prop::Caret{false}},
        {"inputAccessoryViewID", "\"bar\"", prop::InputAccessoryViewId{"bar"}},
        {"inputAccessoryViewID", "\"\"", prop::InputAccessoryViewId{std::nullopt}},
        {"keyboardDismissMode", "\"on-drag\"", prop::KeyboardDismissMode{KeyboardDismissMode::OnDrag}},
        {"keyboardDismissMode", "\"onDrag\"", prop::KeyboardDismissMode{KeyboardDismissMode::None}},
        {"selectedRange", R"({"start": 2, "end": 5})", prop::SelectedRange{TextRange{2, 5}}},
        {"allowFontScaling", "\"no\"", prop::AllowFontScaling{true}},
        {"allowFontScaling", "false", prop::AllowFontScaling{false}},
        {"maxFontSizeMultiplier", "\"big\"", prop::MaxFontSizeMultiplier{0}},
        {"adjustsFontSizeToFit", "true", prop::AdjustsFontSizeToFit{true}},
        {"minimumFontScale", "-1", prop::MinimumFontScale{0}},
        {"minimumFontScale", "0.5", prop::MinimumFontScale{0.5f}},
    };
    expect_cases(d, cases);
}

TEST(DecodeForms, GesturesAndPointerBehaviour) {
    Decoder d;
    Ripple red;
    red.color = 0xFF0000FFu;
    red.borderless = true;
    red.radius = 12.0f;
    Ripple plain;
    plain.foreground = true;
    const Case cases[] = {
        {"pan", R"({"x": {"__av": 1}, "y": 2})", prop::Pan{PanValues{av(1), std::nullopt}}},
        {"pan", "\"x\"", prop::Pan{PanValues{}}},
        {"panActivation", R"({"activeOffsetX": 10, "failOffsetY": "x"})",
         prop::PanActivation{PanActivation{10.0f, {}, {}, {}}}},
        {"panActivation", "10", prop::PanActivation{std::nullopt}},
        {"delayLongPress", "-5", prop::DelayLongPress{0.0f}},
        {"delayLongPress", "null", prop::DelayLongPress{std::nullopt}},
        {"ripple", R"({"color": "#ff0000", "borderless": true, "radius": 12})", prop::Ripple{red}},
        {"ripple", R"({"color": "not a colour", "foreground": true})", prop::Ripple{plain}},
        {"ripple", "\"red\"", prop::Ripple{std::nullopt}},
        {"tooltip", "node", prop::Tooltip{TooltipValue{1, 42, 0}}},
        {"tooltip", "42", prop::Tooltip{TooltipValue{}}},
        {"focusable", "\"yes\"", prop::Focusable{std::nullopt}},
        {"focusable", "false", prop::Focusable{false}},
        {"selectable", "1", prop::Selectable{false}},
        {"pinch", R"({"scale": {"__av": 2}})", prop::Pinch{av(2)}},
        {"pinch", R"({"scale": 2})", prop::Pinch{std::nullopt}},
        {"rotation", R"({"angle": {"__av": 3}})", prop::Rotation{av(3)}},
        {"rotation", "{}", prop::Rotation{std::nullopt}},
    };
    expect_cases(d, cases);
}

TEST(DecodeForms, WindowAppearanceClassesAndThemes) {
    Decoder d;
    const Case cases[] = {
        {"windowDrag", "true", prop::WindowDrag{true}},
        {"windowDrag", "1", prop::WindowDrag{std::nullopt}},
        {"windowControl", "\"close\"", prop::WindowControl{WindowControl::Close}},
        {"windowControl", "\"shut\"", prop::WindowControl{std::nullopt}},
        {"windowResize", "\"top\"", prop::WindowResize{uint8_t{0}}},
        {"windowResize", "\"right\"", prop::WindowResize{uint8_t{3}}},
        {"windowResize", "\"topLeft\"", prop::WindowResize{uint8_t{4}}},
        {"windowResize", "\"bottomRight\"", prop::WindowResize{uint8_t{7}}},
        {"windowResize", "\"top-left\"", prop::WindowResize{std::nullopt}},
        {"windowResize", "4", prop::WindowResize{std::nullopt}},
        {"layoutDirectionRtl", "true", prop::LayoutDirectionRtl{true}},
        {"appearance", "\"dark\"", prop::Appearance{Appearance::Dark}},
        {"appearance", "\"Dark\"", prop::Appearance{Appearance::System}},
        {"class", "3", prop::Class{""}},
        {"class", "\"p-2 flex\"", prop::Class{"p-2 flex"}},
        {"classList", "[\"a\"]", prop::ClassList{{}}},
        {"classTheme", "\"dark\"", prop::ClassTheme{"dark"}},
        {"uiTheme", "\"\"", prop::UiTheme{""}},
        {"elevation", "\"x\"", prop::Elevation{0}},
        {"elevation", "4", prop::Elevation{4}},
        {"testID", "\"row-1\"", prop::TestId{sh("row-1")}},
        {"testID", "1", prop::TestId{std::nullopt}},
        {"headerSlot", "\"title\"", prop::HeaderSlot{HeaderSlot::Title}},
        {"headerSlot", "\"center\"", prop::HeaderSlot{HeaderSlot::Left}},
    };
    expect_cases(d, cases);
    EXPECT_TRUE(std::holds_alternative<InvalidValue>(d("uiTheme", "null")));
}

TEST(DecodeForms, BackdropMaterialsAndMacOsBackdrops) {
    Decoder d;
    using effects::BackdropMaterial;
    using effects::MacOsBackdrop;
    using effects::MacOsBackdropBlending;
    using effects::MacOsBackdropMaterial;
    using effects::MacOsBackdropState;
    MacOsBackdrop sidebar;
    sidebar.material = MacOsBackdropMaterial::Sidebar;
    MacOsBackdrop behind;
    behind.material = MacOsBackdropMaterial::UnderPageBackground;
    behind.blending = MacOsBackdropBlending::BehindWindow;
    behind.state = MacOsBackdropState::FollowsWindowActiveState;
    const Case cases[] = {
        {"backdropMaterial", "\"thick\"", prop::BackdropMaterial{BackdropMaterial::Thick}},
        {"backdropMaterial", "\"chrome\"", prop::BackdropMaterial{BackdropMaterial::Chrome}},
        {"backdropMaterial", "\"Thick\"", prop::BackdropMaterial{BackdropMaterial::UltraThin}},
        {"backdropMaterial", "3", prop::BackdropMaterial{BackdropMaterial::UltraThin}},
        {"backdrop", "{}", prop::Backdrop{MacOsBackdrop{}}},
        {"backdrop", R"({"material": "sidebar", "state": "sleeping"})", prop::Backdrop{sidebar}},
        {"backdrop",
         R"({"material": "underPageBackground", "blending": "behindWindow", "state": "followsWindowActiveState"})",
         prop::Backdrop{behind}},
        {"backdrop", R"({"material": "underpagebackground"})", prop::Backdrop{MacOsBackdrop{}}},
        {"backdrop", "\"sidebar\"", prop::Backdrop{std::nullopt}},
        {"backdrop", "3", prop::Backdrop{std::nullopt}},
    };
    expect_cases(d, cases);
    MacOsBackdrop defaults;
    EXPECT_EQ(defaults.material, MacOsBackdropMaterial::Popover);
    EXPECT_EQ(defaults.blending, MacOsBackdropBlending::WithinWindow);
    EXPECT_EQ(defaults.state, MacOsBackdropState::Active);
}

TEST(DecodeForms, ImageSettings) {
    Decoder d;
    const Case cases[] = {
        {"blurRadius", "\"x\"", image(image_prop::BlurRadius{0})},
        {"blurRadius", "6", image(image_prop::BlurRadius{6})},
        {"fadeDuration", "-1", image(image_prop::FadeDuration{0.0f})},
        {"fadeDuration", "\"x\"", image(image_prop::FadeDuration{std::nullopt})},
        {"svgCurrentColor", "true", image(image_prop::SvgCurrentColor{true})},
    };
    expect_cases(d, cases);
    auto p = d("placeholder", R"({"url": "blur.png", "size": {"width": 4, "height": 3}})", Tag::Image);
    ASSERT_TRUE(std::holds_alternative<Prop>(p));
    const auto& held = get<image_prop::Placeholder>(get<prop::Image>(std::get<Prop>(p)).value).value;
    ASSERT_TRUE(held);
    EXPECT_EQ(held->uri, SharedString("blur.png"));
    ASSERT_TRUE(held->size);
    EXPECT_EQ(held->size->width.value, 4.0f);
    EXPECT_EQ(d("src", "5", Tag::Image), Decoding<Prop>(Prop(prop::Src{std::nullopt})));
}

TEST(DecodeForms, ImageSourceScalesReadOnlyTheFirstEightEntries) {
    Decoder d;
    auto scales_of = [&](const char* json) {
        auto source = decode_image_source(d.in(json));
        EXPECT_TRUE(source) << json;
        return source ? source->scales.bits : uint8_t{0xFF};
    };
    EXPECT_EQ(scales_of(R"({"url": "a.png", "scales": [1, 1.5, 2, 3, 4]})"), 0x1F);
    EXPECT_EQ(scales_of(R"({"url": "a.png", "scales": [1, 1, 1, 1, 1, 1, 1, 1, 2]})"), 0x01);
    EXPECT_EQ(scales_of(R"({"url": "a.png", "scales": ["x", "x", "x", "x", "x", "x", "x", 3, 2]})"), 0x08);
    EXPECT_EQ(scales_of(R"({"url": "a.png", "scales": 2})"), 0x00);
    EXPECT_EQ(scales_of(R"({"url": "a.png", "scales": [2.5, 0, -1]})"), 0x00);
    // A plain string is a source without size or scales.
    auto plain = decode_image_source(d.in("\"b.png\""));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size, std::nullopt);
    EXPECT_TRUE(plain->scales.empty());
    for (const char* bad : {"3", "null", R"({"url": ""})", R"({"uri": "a.png"})", "[\"a.png\"]"})
        EXPECT_EQ(decode_image_source(d.in(bad)), std::nullopt) << bad;
}

TEST(DecodeForms, ScreensModalsAndOverlays) {
    Decoder d;
    StatusBarSetting light;
    light.style = StatusBarStyle::Light;
    const Case cases[] = {
        {"title", "\"Inbox\"", screen(screen_prop::Title{sh("Inbox")})},
        {"title", "\"\"", screen(screen_prop::Title{std::nullopt})},
        {"headerVisible", "false", screen(screen_prop::HeaderVisible{false})},
        {"headerVisible", "undefined", screen(screen_prop::HeaderVisible{true})},
        {"hidesBottomBarWhenPushed", "true", screen(screen_prop::HidesBottomBarWhenPushed{true})},
        {"headerLargeTitle", "1", screen(screen_prop::HeaderLargeTitle{false})},
        {"headerTransparent", "true", screen(screen_prop::HeaderTransparent{true})},
        {"headerBackTitle", "\"Back\"", screen(screen_prop::HeaderBackTitle{sh("Back")})},
        {"headerRightSystemItem", "\"trash\"",
         screen(screen_prop::HeaderRightSystemItem{HeaderSystemItem::Trash})},
        {"headerLeftSystemItem", "\"bin\"", screen(screen_prop::HeaderLeftSystemItem{std::nullopt})},
        {"headerRightSymbol", "\"gear\"", screen(screen_prop::HeaderRightSymbol{sh("gear")})},
        {"headerLeftSymbol", "null", screen(screen_prop::HeaderLeftSymbol{std::nullopt})},
        {"headerBackVisible", "0", screen(screen_prop::HeaderBackVisible{true})},
        {"popOnSwipe", "false", screen(screen_prop::PopOnSwipe{false})},
        {"popOnBack", "null", screen(screen_prop::PopOnBack{true})},
        {"animation", "\"default\"", screen(screen_prop::Animation{ScreenAnimation::Default})},
        {"animation", "\"none\"", screen(screen_prop::Animation{ScreenAnimation::None})},
        {"statusBar", R"({"foreground": "light", "hidden": 1})", screen(screen_prop::StatusBar{light})},
        {"statusBar", "\"light\"", screen(screen_prop::StatusBar{std::nullopt})},
        {"presentation", "\"formSheet\"", modal(modal_prop::Presentation{ModalPresentation::FormSheet})},
        {"statusBarTranslucent", "true", modal(modal_prop::StatusBarTranslucent{true})},
        {"supportedOrientations", R"(["portrait-upside-down", "landscape-right", "sideways", 4])",
         modal(modal_prop::SupportedOrientations{uint8_t{2 | 8}})},
        {"closeOnEscape", "false", modal(modal_prop::CloseOnEscape{false})},
        {"closeOnBackdropPress", "\"no\"", modal(modal_prop::CloseOnBackdropPress{true})},
        {"closeOnSwipe", "null", modal(modal_prop::CloseOnSwipe{true})},
        {"anchor", "node", overlay(overlay_prop::Anchor{OverlayAnchor{1, 42, {}}})},
        {"anchor", R"({"origin": {"x": 1, "y": 2}, "size": {"width": 3, "height": 4}})",
         overlay(overlay_prop::Anchor{OverlayAnchor{3, 0, {1, 2, 3, 4}}})},
        {"anchor", R"({"origin": {"x": 1, "y": 2}, "size": {"width": -5, "height": 10}})",
         overlay(overlay_prop::Anchor{OverlayAnchor{3, 0, {1, 2, 0, 10}}})},
        {"anchor", R"({"x": 5, "y": 6, "origin": {"x": 1, "y": 2}, "size": {"width": 3, "height": 4}})",
         overlay(overlay_prop::Anchor{OverlayAnchor{2, 0, {5, 6, 0, 0}}})},
        {"placement", "\"left\"", overlay(overlay_prop::Placement{Placement::Left})},
        {"align", "\"end\"", overlay(overlay_prop::Align{Align::End})},
        {"offset", "\"x\"", overlay(overlay_prop::Offset{0})},
        {"margin", "8", overlay(overlay_prop::Margin{8})},
    };
    expect_cases(d, cases);
    EXPECT_TRUE(std::holds_alternative<InvalidValue>(d("anchor", R"({"origin": {"x": 1}, "size": {}})")));
    EXPECT_TRUE(std::holds_alternative<InvalidValue>(d("anchor", "null")));
    EXPECT_TRUE(std::holds_alternative<InvalidValue>(d("anchor", R"({"x": 1})")));
}

TEST(DecodeForms, WebViewsAndVideo) {
    Decoder d;
    const Case cases[] = {
        {"disabled", "true", native(native_prop::Disabled{true})},
        {"html", "\"<p>hi</p>\"", native(native_prop::Html{sh("<p>hi</p>")})},
        {"html", "\"\"", native(native_prop::Html{std::nullopt})},
        {"baseUrl", "\"https://a/\"", native(native_prop::BaseUrl{sh("https://a/")})},
        {"injectedJavaScript", "1", native(native_prop::InjectedJavaScript{std::nullopt})},
        {"injectedJavaScriptBeforeContentLoaded", "\"x()\"",
         native(native_prop::InjectedJavaScriptBeforeContentLoaded{sh("x()")})},
        {"userAgent", "\"kiv\"", native(native_prop::UserAgent{sh("kiv")})},
        {"scrollable", "null", native(native_prop::Scrollable{true})},
        {"javaScriptEnabled", "false", native(native_prop::JavaScriptEnabled{false})},
        {"allowsBackForwardNavigationGestures", "true",
         native(native_prop::AllowsBackForwardNavigationGestures{true})},
        {"incognito", "\"true\"", native(native_prop::Incognito{false})},
        {"muted", "true", native(native_prop::Muted{true})},
        {"volume", "0.25", native(native_prop::Volume{0.25f})},
        {"rate", "\"fast\"", native(native_prop::Rate{1})},
        {"repeat", "true", native(native_prop::Repeat{true})},
        {"controls", "true", native(native_prop::Controls{true})},
        {"progressUpdateInterval", "100", native(native_prop::ProgressUpdateInterval{100})},
        {"audioSession", "\"mixWithOthers\"", native(native_prop::AudioSession{AudioSession::MixWithOthers})},
        {"audioSession", "\"Playback\"", native(native_prop::AudioSession{AudioSession::Default})},
    };
    expect_cases(d, cases);
    // "src" on a web view is a URL; an empty one is no page.
    EXPECT_EQ(d("src", "\"\"", Tag::WebView), Decoding<Prop>(native(native_prop::Src{std::nullopt})));
    // "paused" needs the video family (or no tag): on a web view it is no prop at all.
    EXPECT_TRUE(std::holds_alternative<NotAProp>(d("paused", "true", Tag::WebView)));
}

TEST(DecodeForms, NamesMatchExactly) {
    Decoder d;
    for (const char* name : {"Horizontal", "numcolumns", "testId", "nativeId", "backdrop ", "", "style", "$x",
                             "activeStyle", "contentClass", "headerClass", "onChangeText"}) {
        EXPECT_TRUE(std::holds_alternative<NotAProp>(d(name, "1"))) << name;
    }
}

TEST(FamilyMasks, EveryTagHasItsFamilies) {
    auto bits = [](std::initializer_list<int> families) {
        uint32_t m = 0;
        for (int f : families) m |= 1u << f;
        return m;
    };
    struct Case {
        Tag tag;
        uint32_t mask;
    } cases[] = {
        {Tag::View, bits({0, 13})},
        {Tag::Text, bits({0, 1})},
        {Tag::Image, bits({0, 2})},
        {Tag::Scroll, bits({0, 3, 4})},
        {Tag::List, bits({0, 3, 5})},
        {Tag::Input, bits({0, 6})},
        {Tag::Screen, bits({0, 7})},
        {Tag::Modal, bits({0, 8})},
        {Tag::InputAccessory, bits({0, 11})},
        {Tag::WebView, bits({0, 9})},
        {Tag::Video, bits({0, 10})},
        {Tag::Shader, bits({0, 13, 14})},
        {Tag::ShaderEffect, bits({0, 13, 14, 15})},
        {Tag::ShaderTransition, bits({0, 13, 14, 16})},
        {Tag::ScreenEffect, bits({0, 14, 15})},
        {Tag::ScreenTransition, bits({0, 14, 16})},
        {Tag::Cell, bits({0})},
        {Tag::Stack, bits({0})},
        {Tag::HeaderItem, bits({0})},
        {Tag::Canvas, bits({0})},
        {Tag::Native, bits({0})},
        {Tag::Overlay, bits({0})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(family_mask(c.tag), c.mask) << fmt::format("{}", c.tag);
        EXPECT_EQ(HostCx::for_element(c.tag).families, c.mask);
        EXPECT_TRUE(HostCx::for_element(c.tag).warnings.empty());
    }
    EXPECT_EQ(HostCx::any().families, 0u);
}

TEST(FamilyMasks, SharedNamesOnEveryKindOfNode) {
    Decoder d;
    auto kind = [&](const char* name, const char* json, std::optional<Tag> tag) -> std::string {
        auto got = d(name, json, tag);
        if (std::holds_alternative<NotAProp>(got)) return "none";
        if (std::holds_alternative<InvalidValue>(got)) return "invalid";
        const Prop& p = std::get<Prop>(got);
        if (auto* n = get_if<prop::Native>(&p))
            return std::string("Native/") + std::string(n->value.variant_name());
        if (auto* i = get_if<prop::Image>(&p))
            return std::string("Image/") + std::string(i->value.variant_name());
        return std::string(p.variant_name());
    };
    struct Case {
        const char* name;
        std::optional<Tag> tag;
        const char* kind;
    } cases[] = {
        {"value", Tag::Input, "Value"},
        {"value", Tag::ShaderTransition, "TransitionKey"},
        {"value", Tag::ScreenTransition, "TransitionKey"},
        {"value", std::nullopt, "TransitionKey"},
        {"value", Tag::View, "none"},
        {"value", Tag::Shader, "none"},
        {"src", Tag::Image, "Src"},
        {"src", std::nullopt, "Src"},
        {"src", Tag::WebView, "Native/Src"},
        {"src", Tag::Video, "Native/Src"},
        {"src", Tag::View, "none"},
        {"src", Tag::Shader, "none"},
        {"paused", Tag::Shader, "Paused"},
        {"paused", Tag::ScreenEffect, "Paused"},
        {"paused", std::nullopt, "Paused"},
        {"paused", Tag::Video, "Native/Paused"},
        {"paused", Tag::Image, "none"},
        {"placeholder", Tag::Input, "Placeholder"},
        {"placeholder", std::nullopt, "Placeholder"},
        {"placeholder", Tag::Image, "Image/Placeholder"},
        {"placeholder", Tag::Text, "none"},
        {"selectable", Tag::View, "Selectable"},
        {"selectable", Tag::ShaderEffect, "Selectable"},
        {"selectable", std::nullopt, "Selectable"},
        {"selectable", Tag::Text, "none"},
        {"selectable", Tag::ScreenEffect, "none"},
        // Names without families are props of every node.
        {"opacity", Tag::View, "none"},
        {"count", Tag::View, "Count"},
        {"blurRadius", Tag::Text, "Image/BlurRadius"},
    };
    for (const auto& c : cases) {
        const char* json = std::string_view(c.name) == "placeholder" ? "\"p.png\"" : "\"a\"";
        EXPECT_EQ(kind(c.name, json, c.tag), c.kind)
            << c.name << " on " << (c.tag ? fmt::format("{}", *c.tag) : std::string("no tag"));
    }
}

TEST(HostProps, GroupDecodersTakeOnlyTheirGroupsNames) {
    Decoder d;
    HostCx cx;
    EXPECT_EQ(std::get<ScrollProp>(decode_host_prop<ScrollProp>("bounces", d.in("false"), cx)),
              ScrollProp(scroll_prop::Bounces{false}));
    EXPECT_TRUE(std::holds_alternative<NotAProp>(decode_host_prop<ScrollProp>("title", d.in("\"x\""), cx)));
    EXPECT_EQ(std::get<ScreenProp>(decode_host_prop<ScreenProp>("title", d.in("\"x\""), cx)),
              ScreenProp(screen_prop::Title{SharedString("x")}));
    EXPECT_EQ(std::get<ModalProp>(decode_host_prop<ModalProp>("closeOnSwipe", d.in("false"), cx)),
              ModalProp(modal_prop::CloseOnSwipe{false}));
    EXPECT_TRUE(std::holds_alternative<InvalidValue>(decode_host_prop<OverlayProp>("anchor", d.in("1"), cx)));
    EXPECT_EQ(std::get<OverlayProp>(decode_host_prop<OverlayProp>("margin", d.in("3"), cx)),
              OverlayProp(overlay_prop::Margin{3}));
    EXPECT_EQ(std::get<ImageProp>(decode_host_prop<ImageProp>("blurRadius", d.in("3"), cx)),
              ImageProp(image_prop::BlurRadius{3}));
    EXPECT_EQ(
        std::get<AccessibilityProp>(decode_host_prop<AccessibilityProp>("accessible", d.in("true"), cx)),
        AccessibilityProp(accessibility_prop::Accessible{true}));
    EXPECT_EQ(std::get<NativeProp>(decode_host_prop<NativeProp>("muted", d.in("true"), cx)),
              NativeProp(native_prop::Muted{true}));
    EXPECT_TRUE(std::holds_alternative<NotAProp>(decode_host_prop<NativeProp>("bounces", d.in("true"), cx)));
    EXPECT_EQ(std::get<Prop>(decode_host_prop<Prop>("count", d.in("3"), cx)), Prop(prop::Count{3}));
}

// Every script name of the property table decodes to its own variant: the table of names and
// payloads and the decoder cannot drift apart.
TEST(DecodeForms, EveryScriptNameOfThePropertyTableDecodesToItsVariant) {
    Decoder d;
    // Values of the right form for the names that refuse null.
    auto value_for = [](std::string_view name) -> const char* {
        if (name == "placeholder") return "\"p.png\"";
        if (name == "stickyHeaderOffset") return "1";
        if (name == "selectedRange") return R"({"start": 1})";
        if (name == "classTheme" || name == "uiTheme") return "\"x\"";
        if (name == "anchor") return R"({"x": 1, "y": 2})";
        return "null";
    };
    // Names the script DOM runtime turns into props itself.
    auto made_by_runtime = [](std::string_view name) {
        return (name.ends_with("Style") && name != "contentStyle") || name == "headerClass" ||
               name == "contentClass";
    };
    size_t checked = 0;
    for (size_t i = 0; i < Prop::COUNT; ++i) {
        Prop p = Prop::at(i);
        ASSERT_EQ(p.index(), i);
        std::string_view name = p.script_name();
        if (name.empty()) continue;
        // The input's text and placeholder share their names with the transition key and the image
        // placeholder; an input node picks them.
        bool input = p.variant_name() == "Value" || p.variant_name() == "Placeholder";
        auto got =
            d(name, input ? "\"x\"" : value_for(name), input ? std::optional<Tag>(Tag::Input) : std::nullopt);
        if (made_by_runtime(name)) {
            EXPECT_TRUE(std::holds_alternative<NotAProp>(got)) << name;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Prop>(got)) << name;
        EXPECT_EQ(std::get<Prop>(got).index(), i) << name << " gave " << std::get<Prop>(got).variant_name();
        ++checked;
    }
    auto groups = [&]<class Group, class Wrapper>(std::optional<Tag> (*tag_for)(std::string_view)) {
        for (size_t j = 0; j < Group::COUNT; ++j) {
            Group g = Group::at(j);
            std::string_view name = g.script_name();
            if (name.empty()) continue;
            auto got = d(name, value_for(name), tag_for(name));
            ASSERT_TRUE(std::holds_alternative<Prop>(got)) << name;
            auto* wrapped = get_if<Wrapper>(&std::get<Prop>(got));
            ASSERT_NE(wrapped, nullptr) << name << " gave " << std::get<Prop>(got).variant_name();
            EXPECT_EQ(wrapped->value.index(), j) << name;
            ++checked;
        }
    };
    auto any_tag = [](std::string_view) -> std::optional<Tag> { return std::nullopt; };
    groups.operator()<ScrollProp, prop::Scroll>(any_tag);
    groups.operator()<ImageProp, prop::Image>(
        [](std::string_view) -> std::optional<Tag> { return Tag::Image; });
    groups.operator()<AccessibilityProp, prop::Accessibility>(any_tag);
    groups.operator()<ScreenProp, prop::Screen>(any_tag);
    groups.operator()<ModalProp, prop::Modal>(any_tag);
    groups.operator()<OverlayProp, prop::Overlay>(any_tag);
    groups.operator()<NativeProp, prop::Native>([](std::string_view name) -> std::optional<Tag> {
        return name == "paused" ? Tag::Video : Tag::WebView;
    });
    EXPECT_GT(checked, 0u);
}

TEST(Prop, AtMakesEachAlternativeDefaultMade) {
    EXPECT_EQ(Prop::at(0), Prop(prop::Component{}));
    EXPECT_EQ(Prop::at(Prop::COUNT - 1).variant_name(), "Native");
    EXPECT_EQ(NativeProp::at(2).variant_name(), "Src");
    EXPECT_THROW((void)Prop::at(Prop::COUNT), Fatal);
}

TEST(CustomProps, DollarNamesCarryJsonOrAnAnimatedValue) {
    Decoder d;
    auto custom = [&](std::string_view name, const char* json) {
        return decode_custom_prop(name, d.in(json));
    };
    EXPECT_EQ(custom("$title", "\"Hi\""),
              Prop(prop::ComponentProp{NamedValue{sh("title"), JsonValue{Json("Hi")}}}));
    EXPECT_EQ(custom("$n", "undefined"), Prop(prop::ComponentProp{NamedValue{sh("n"), std::nullopt}}));
    EXPECT_EQ(custom("$n", "null"), Prop(prop::ComponentProp{NamedValue{sh("n"), JsonValue{Json()}}}));
    EXPECT_EQ(
        custom("$data", R"({"a": [1, 2.5]})"),
        Prop(prop::ComponentProp{NamedValue{sh("data"), JsonValue{Json::parse(R"({"a": [1, 2.5]})")}}}));
    EXPECT_EQ(custom("$x", R"({"__av": 9})"), Prop(prop::ComponentNumber{NamedAnimated{sh("x"), av(9)}}));
    // A "__av" that is no number is plain data.
    EXPECT_EQ(custom("$x", R"({"__av": "9"})"),
              Prop(prop::ComponentProp{NamedValue{sh("x"), JsonValue{Json::parse(R"({"__av": "9"})")}}}));
    EXPECT_EQ(custom("$", "1"), Prop(prop::ComponentProp{NamedValue{SharedString(), JsonValue{Json(1)}}}));
    EXPECT_EQ(custom("title", "1"), std::nullopt);
    EXPECT_EQ(custom("", "1"), std::nullopt);
}

TEST(StateProps, ConstructorsPickedByName) {
    auto patch = std::make_shared<const style::StylePatch>();
    struct Case {
        const char* name;
        size_t index;
    } styles[] = {
        {"activeStyle", Prop(prop::ActiveStyle{}).index()},
        {"hoverStyle", Prop(prop::HoverStyle{}).index()},
        {"focusStyle", Prop(prop::FocusStyle{}).index()},
        {"disabledStyle", Prop(prop::DisabledStyle{}).index()},
        {"selectedStyle", Prop(prop::SelectedStyle{}).index()},
        {"checkedStyle", Prop(prop::CheckedStyle{}).index()},
        {"indeterminateStyle", Prop(prop::IndeterminateStyle{}).index()},
        {"expandedStyle", Prop(prop::ExpandedStyle{}).index()},
        {"pressedStyle", Prop(prop::PressedStyle{}).index()},
        {"focusWithinStyle", Prop(prop::FocusWithinStyle{}).index()},
        {"focusVisibleStyle", Prop(prop::FocusVisibleStyle{}).index()},
        {"headerStyle", Prop(prop::HeaderStyle{}).index()},
    };
    for (const auto& c : styles) {
        auto p = state_style_prop(c.name, patch);
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->index(), c.index) << c.name;
        EXPECT_EQ(p->script_name(), c.name);
    }
    EXPECT_EQ(state_style_prop("headerClass", patch), std::nullopt);
    EXPECT_EQ(state_style_prop("ActiveStyle", patch), std::nullopt);
    EXPECT_EQ(state_class_prop("headerClass", "bold"), Prop(prop::HeaderClass{"bold"}));
    EXPECT_EQ(state_class_prop("contentClass", "gap-2"), Prop(prop::ListContentClass{"gap-2"}));
    EXPECT_EQ(state_class_prop("class", "x"), std::nullopt);
}

TEST(WebLoadForm, ReadsSourceAndHeadersInOrder) {
    Decoder d;
    auto load =
        decode_web_load(d.in(R"({"src": "https://a.example/", "headers": {"X-B": "2", "X-A": "1"}})"));
    ASSERT_TRUE(load) << load.error();
    EXPECT_EQ(load->src, "https://a.example/");
    EXPECT_EQ(load->headers, (std::vector<std::pair<std::string, std::string>>{{"X-B", "2"}, {"X-A", "1"}}));
    auto bare = decode_web_load(d.in(R"({"src": "https://a.example/", "headers": null})"));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->headers.empty());
    for (const char* src :
         {"about:blank", "data:text/html,<p>hi</p>", "file:///tmp/a.html", "x-app+1.2:go"}) {
        auto load = decode_web_load(d.in(fmt::format(R"({{"src": "{}"}})", src).c_str()));
        ASSERT_TRUE(load) << src;
        EXPECT_EQ(load->src, src);
    }
}

TEST(WebLoadForm, ErrorsAScriptSees) {
    Decoder d;
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {"\"https://a\"", "expected { src, headers? }"},
        {"null", "expected { src, headers? }"},
        {R"({"headers": {}})", "`src` must be a URL"},
        {R"({"src": 5})", "`src` must be a URL"},
        {R"({"src": ""})", "`src` must be a URL"},
        {R"({"src": "page.html"})", "`src` must be a URL"},
        {R"({"src": ":nothing"})", "`src` must be a URL"},
        {R"({"src": "1http://a"})", "`src` must be a URL"},
        {R"({"src": "https://a/b c"})", "`src` must be a URL"},
        {R"({"src": "https://a/\nHost: b"})", "`src` must be a URL"},
        {R"({"src": "https://a", "headers": ["X"]})", "expected { src, headers? }"},
        {R"({"src": "https://a", "headers": {"X-A": 1}})", "header values must be strings"},
        {R"({"src": "https://a", "headers": {"X A": "1"}})",
         "a header name must be an HTTP token and its value have no CR, LF or NUL"},
        {R"({"src": "https://a", "headers": {"X-A": "1\r\nX-Evil: 2"}})",
         "a header name must be an HTTP token and its value have no CR, LF or NUL"},
    };
    for (const auto& c : cases) {
        auto got = decode_web_load(d.in(c.json));
        ASSERT_FALSE(got) << c.json;
        EXPECT_EQ(got.error(), c.error) << c.json;
    }
}

TEST(WebInputForm, ClickTextAndKey) {
    Decoder d;
    EXPECT_EQ(decode_web_input(d.in(R"({"type": "click", "x": 3, "y": 4.5})")).value(),
              (WebInput{WebInput::Click{3, 4.5f}}));
    EXPECT_EQ(decode_web_input(d.in(R"({"type": "text", "text": "hello"})")).value(),
              (WebInput{WebInput::Text{"hello"}}));
    EXPECT_EQ(decode_web_input(d.in(R"({"type": "key", "key": "Backspace"})")).value(),
              (WebInput{WebInput::Key{WebKey::Backspace}}));
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"type": "key", "key": "enter"})",
         R"(`key`: expected one of "Enter" | "Tab" | "Escape" | "Backspace", got "enter")"},
        {R"({"type": "click", "x": 3})", "`y`: expected a number, got undefined"},
        {R"({"type": "text", "text": 5})", "`text`: expected a string, got 5"},
        {R"({"type": "scroll"})", R"(`type`: expected one of "click" | "text" | "key", got "scroll")"},
        {"7", "expected a web input object { type, … }, got 7"},
    };
    for (const auto& c : cases) {
        auto got = decode_web_input(d.in(c.json));
        ASSERT_FALSE(got) << c.json;
        EXPECT_EQ(got.error(), c.error) << c.json;
    }
}

}  // namespace
}  // namespace kiv_core::ops
