#include "kiv-core/ops/prop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "kiv-core/fatal.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/style/patch.h"

namespace kiv_core::ops {
namespace {

TEST(Prop, VariantsInTheirFixedOrder) {
    EXPECT_EQ(Prop::COUNT, 126u);
    EXPECT_EQ(static_cast<size_t>(PropKind::Native) + 1, Prop::COUNT);
    struct Case {
        Prop prop;
        size_t index;
        std::string_view name;
    } cases[] = {
        {prop::Component{}, 0, "Component"},
        {prop::HostedProp{}, 5, "HostedProp"},
        {prop::Source{}, 6, "Source"},
        {prop::TransitionShader{}, 17, "TransitionShader"},
        {prop::Src{}, 18, "Src"},
        {prop::Pan{}, 43, "Pan"},
        {prop::Value{}, 44, "Value"},
        {prop::InputSetting{}, 47, "InputSetting"},
        {prop::KeyboardDismissMode{}, 67, "KeyboardDismissMode"},
        {prop::PointerEventsOverride{}, 68, "PointerEventsOverride"},
        {prop::ActiveStyle{}, 74, "ActiveStyle"},
        {prop::HeaderClassList{}, 89, "HeaderClassList"},
        {prop::UiTheme{}, 98, "UiTheme"},
        {prop::Image{}, 99, "Image"},
        {prop::ViewFlag{}, 114, "ViewFlag"},
        {prop::Native{}, 125, "Native"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.prop.index(), c.index) << c.name;
        EXPECT_EQ(c.prop.variant_name(), c.name);
    }
    EXPECT_EQ(ScrollProp::COUNT, 18u);
    EXPECT_EQ(AccessibilityProp::COUNT, 12u);
    EXPECT_EQ(ScreenProp::COUNT, 15u);
    EXPECT_EQ(ModalProp::COUNT, 7u);
    EXPECT_EQ(OverlayProp::COUNT, 8u);
    EXPECT_EQ(NativeProp::COUNT, 22u);
}

TEST(Prop, NativeKindsUseTheirOwnNumbers) {
    EXPECT_EQ(NativeProp(native_prop::Disabled{}).kind(), 3);
    EXPECT_EQ(NativeProp(native_prop::Src{}).kind(), 5);
    EXPECT_EQ(NativeProp(native_prop::Paused{}).kind(), 16);
    EXPECT_EQ(NativeProp(native_prop::AudioSession{}).kind(), 24);
    EXPECT_EQ(ModalProp(modal_prop::CloseOnSwipe{}).kind(), 6);
}

TEST(Prop, NanIsNeverEqualAndZeroEqualsNegativeZero) {
    Prop nan = prop::Elevation{NAN};
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(Prop(prop::Elevation{0.0f}) == Prop(prop::Elevation{-0.0f}));
    EXPECT_FALSE(Prop(prop::Elevation{1}) == Prop(prop::MaxSampleOffset{1}));
}

TEST(Prop, ResetValues) {
    auto reset_of = [](Prop p) { return p.reset(); };
    struct Case {
        Prop prop;
        std::optional<Prop> reset;
    } cases[] = {
        {prop::NumColumns{7}, Prop(prop::NumColumns{1})},
        {prop::EstimatedItemSize{3}, Prop(prop::EstimatedItemSize{50})},
        {prop::Value{"typed"}, Prop(prop::Value{""})},
        {prop::AutoCapitalize{AutoCapitalize::Words}, Prop(prop::AutoCapitalize{AutoCapitalize::Sentences})},
        {prop::AutoCorrect{false}, Prop(prop::AutoCorrect{true})},
        {prop::Native{NativeProp(native_prop::ProgressUpdateInterval{10})},
         Prop(prop::Native{NativeProp(native_prop::ProgressUpdateInterval{250})})},
        {prop::Native{NativeProp(native_prop::Volume{0})},
         Prop(prop::Native{NativeProp(native_prop::Volume{1})})},
        {prop::Native{NativeProp(native_prop::Rate{2})},
         Prop(prop::Native{NativeProp(native_prop::Rate{1})})},
        {prop::Scroll{ScrollProp(scroll_prop::ZoomScale{3})},
         Prop(prop::Scroll{ScrollProp(scroll_prop::ZoomScale{1})})},
        {prop::Scroll{ScrollProp(scroll_prop::MinimumZoomScale{3})},
         Prop(prop::Scroll{ScrollProp(scroll_prop::MinimumZoomScale{1})})},
        {prop::Overlay{OverlayProp(overlay_prop::Placement{Placement::Top})},
         Prop(prop::Overlay{OverlayProp(overlay_prop::Placement{Placement::Bottom})})},
        {prop::Overlay{OverlayProp(overlay_prop::Align{Align::End})},
         Prop(prop::Overlay{OverlayProp(overlay_prop::Align{Align::Center})})},
        {prop::Overlay{OverlayProp(overlay_prop::OverlayMode{0})},
         Prop(prop::Overlay{OverlayProp(overlay_prop::OverlayMode{2})})},
        {prop::Count{5}, std::nullopt},
        {prop::Slot{}, std::nullopt},
        {prop::Splice{}, std::nullopt},
        {prop::CellIndex{}, std::nullopt},
        {prop::DefaultValue{"x"}, std::nullopt},
        {prop::ActiveStyle{}, std::nullopt},
        {prop::Scroll{ScrollProp(scroll_prop::ContentOffset{})}, std::nullopt},
        {prop::Image{ImageProp(image_prop::SvgCurrentColor{true})}, std::nullopt},
        {prop::ComponentProp{}, std::nullopt},
        {prop::Accessibility{AccessibilityProp(accessibility_prop::Role{AccessibilityRole::Button})},
         Prop(prop::Accessibility{AccessibilityProp(accessibility_prop::Role{AccessibilityRole::None})})},
    };
    for (const auto& c : cases) EXPECT_EQ(reset_of(c.prop), c.reset) << c.prop.variant_name();
}

TEST(Prop, SameKindLooksInsideGroups) {
    Prop a = prop::Overlay{OverlayProp(overlay_prop::Anchor{OverlayAnchor{1, 5, {}}})};
    Prop b = prop::Overlay{OverlayProp(overlay_prop::Anchor{OverlayAnchor{3, 0, {1, 2, 3, 4}}})};
    EXPECT_TRUE(a.same_kind(b));
    EXPECT_FALSE(Prop(prop::Overlay{OverlayProp(overlay_prop::Placement{})})
                     .same_kind(prop::Overlay{OverlayProp(overlay_prop::Align{})}));
    EXPECT_TRUE(Prop(prop::ComponentProp{NamedValue{SharedString("a"), {}}})
                    .same_kind(prop::ComponentProp{NamedValue{SharedString("b"), {}}}));
    EXPECT_FALSE(Prop(prop::Scroll{ScrollProp(scroll_prop::Bounces{})})
                     .same_kind(prop::Scroll{ScrollProp(scroll_prop::Zoomable{})}));
    EXPECT_FALSE(Prop(prop::SelectionColor{}).same_kind(prop::CaretColor{}));
}

TEST(Prop, SharedObjectsCompareByIdentityAndJsonStructurally) {
    auto a = std::make_shared<const FollowTarget*>(nullptr);
    (void)a;
    Prop one = prop::HostedProp{NamedObject{"model", element::call::AnyValue::of(1)}};
    Prop other = prop::HostedProp{NamedObject{"model", element::call::AnyValue::of(1)}};
    EXPECT_FALSE(one == other);
    EXPECT_TRUE(one == one);
    Prop j1 = prop::ComponentProp{
        NamedValue{SharedString("n"), JsonValue{element::Json::parse(R"({"a":1,"b":2})")}}};
    Prop j2 = prop::ComponentProp{
        NamedValue{SharedString("n"), JsonValue{element::Json::parse(R"({"b":2,"a":1})")}}};
    Prop j3 = prop::ComponentProp{
        NamedValue{SharedString("n"), JsonValue{element::Json::parse(R"({"b":2,"a":1.0})")}}};
    EXPECT_TRUE(j1 == j2);
    EXPECT_FALSE(j1 == j3);
}

TEST(Prop, CopiesAndMovesKeepTheHeldValueAcrossAlternatives) {
    Prop text = prop::Value{std::string(64, 'x')};  // past the small-string buffer
    Prop list = prop::ClassList{{"a", "b"}};
    Prop copy = text;
    EXPECT_EQ(get<prop::Value>(copy).value, std::string(64, 'x'));
    copy = list;  // another alternative: the string goes, the list comes
    ASSERT_TRUE(holds_alternative<prop::ClassList>(copy));
    EXPECT_EQ(get<prop::ClassList>(copy).value, (std::vector<std::string>{"a", "b"}));
    copy = prop::Value{"short"};  // same alternative: assigned in place
    copy = text;
    EXPECT_EQ(get<prop::Value>(copy).value, std::string(64, 'x'));
    Prop moved = std::move(copy);
    EXPECT_EQ(get<prop::Value>(moved).value, std::string(64, 'x'));
    moved = std::move(list);
    EXPECT_EQ(get<prop::ClassList>(moved).value.size(), 2u);
    const Prop& self = moved;
    moved = self;
    // Through a reference, as a self-move reaches it in real code (and no compiler warns of it).
    Prop& same = moved;
    moved = std::move(same);
    EXPECT_EQ(get<prop::ClassList>(moved).value.size(), 2u);
    Prop nested = prop::Accessibility{AccessibilityProp(accessibility_prop::Label{SharedString("label")})};
    Prop nested_copy = nested;
    nested = prop::Elevation{1};
    EXPECT_EQ(get<accessibility_prop::Label>(get<prop::Accessibility>(nested_copy).value).value->view(),
              "label");
}

TEST(Prop, DefaultHoldsTheFirstAlternative) {
    Prop p;
    EXPECT_EQ(p.index(), 0u);
    EXPECT_TRUE(holds_alternative<prop::Component>(p));
    EXPECT_EQ(NativeProp().tag(), NativePropKind::Disabled);
}

TEST(Prop, ReadingAnotherAlternativeIsFatal) {
    Prop p = prop::Elevation{2};
    EXPECT_EQ(get_if<prop::Count>(&p), nullptr);
    EXPECT_EQ(get_if<prop::Count>(static_cast<Prop*>(nullptr)), nullptr);
    ASSERT_NE(get_if<prop::Elevation>(&p), nullptr);
    EXPECT_EQ(get_if<prop::Elevation>(&p)->value, 2.0f);
    try {
        (void)get<prop::Count>(p);
        ADD_FAILURE() << "no Fatal";
    } catch (const Fatal& f) {
        EXPECT_EQ(f.message(), "A node property holding Elevation was read as Count.");
    }
}

struct Name {
    std::string operator()(const prop::Elevation& e) const {
        return "elevation " + std::to_string(int(e.value));
    }
    std::string operator()(const prop::Count& c) const { return "count " + std::to_string(c.value); }
    std::string operator()(const auto&) const { return "other"; }
};

TEST(Prop, VisitCallsWithTheHeldAlternative) {
    EXPECT_EQ(visit(Name{}, Prop(prop::Elevation{3})), "elevation 3");
    EXPECT_EQ(visit(Name{}, Prop(prop::Count{4})), "count 4");
    EXPECT_EQ(visit(Name{}, Prop(prop::Native{})), "other");
    Prop p = prop::Count{1};
    visit(
        [](auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, prop::Count>) v.value = 9;
        },
        p);
    EXPECT_EQ(get<prop::Count>(p).value, 9u);
}

std::shared_ptr<const style::StylePatch> patch_of(
    std::initializer_list<std::pair<const char*, style::StyleValue>> decls) {
    auto patch = std::make_shared<style::StylePatch>();
    style::Style scratch;
    for (auto [name, value] : decls) EXPECT_TRUE(patch->set(scratch, name, value)) << name;
    return patch;
}

TEST(Prop, StateStylesCompareDeclarationByDeclaration) {
    using V = style::StyleValue;
    auto red = patch_of({{"color", V::str("red")}, {"opacity", V::num(0.5f)}});
    auto red_again = patch_of({{"color", V::str("red")}, {"opacity", V::num(0.5f)}});
    auto reordered = patch_of({{"opacity", V::num(0.5f)}, {"color", V::str("red")}});
    auto blue = patch_of({{"color", V::str("blue")}, {"opacity", V::num(0.5f)}});
    auto empty = patch_of({});
    EXPECT_EQ(Prop(prop::HoverStyle{red}), Prop(prop::HoverStyle{red}));
    // A list rebuilt with equal declarations is no change, so the node is not restyled.
    EXPECT_EQ(Prop(prop::HoverStyle{red}), Prop(prop::HoverStyle{red_again}));
    EXPECT_NE(Prop(prop::HoverStyle{red}), Prop(prop::HoverStyle{reordered}));
    EXPECT_NE(Prop(prop::HoverStyle{red}), Prop(prop::HoverStyle{blue}));
    EXPECT_NE(Prop(prop::HoverStyle{red}), Prop(prop::FocusStyle{red}));
    // No list and an empty list are different settings.
    EXPECT_NE(Prop(prop::HoverStyle{}), Prop(prop::HoverStyle{empty}));
    EXPECT_EQ(Prop(prop::HoverStyle{}), Prop(prop::HoverStyle{nullptr}));
    // A clone shares the list.
    Prop shared = prop::HeaderStyle{red};
    Prop copy = shared;
    EXPECT_EQ(get<prop::HeaderStyle>(copy).value.get(), red.get());
}

TEST(Prop, KeyBindingListsAreEqualWhenSharedOrHoldingEqualBindingsInOrder) {
    keymap::KeyBinding save;
    save.keystroke = keymap::Keystroke::parse_with("mod+s", true).value();
    save.command = 1;
    keymap::KeyBinding quit;
    quit.keystroke = keymap::Keystroke::parse_with("mod+q", true).value();
    quit.command = 2;
    using List = std::vector<keymap::KeyBinding>;
    auto one = std::make_shared<const List>(List{save, quit});
    auto same = std::make_shared<const List>(List{save, quit});
    auto swapped = std::make_shared<const List>(List{quit, save});
    auto shorter = std::make_shared<const List>(List{save});
    EXPECT_EQ(Prop(prop::Keymap{one}), Prop(prop::Keymap{one}));
    EXPECT_EQ(Prop(prop::Keymap{one}), Prop(prop::Keymap{same}));
    EXPECT_NE(Prop(prop::Keymap{one}), Prop(prop::Keymap{swapped}));
    EXPECT_NE(Prop(prop::Keymap{one}), Prop(prop::Keymap{shorter}));
    EXPECT_EQ(Prop(prop::Keymap{}), Prop(prop::Keymap{std::make_shared<const List>()}));
    EXPECT_EQ(Prop(prop::Keymap{}).reset(), std::nullopt);
}

TEST(Prop, EqualityOfTextsOptionalsListsAndGroups) {
    struct Case {
        Prop a;
        Prop b;
        bool equal;
    } cases[] = {
        // Shared texts by content, whether or not they are one object.
        {prop::TestId{SharedString("row")}, prop::TestId{SharedString(std::string("row"))}, true},
        {prop::TestId{SharedString("row")}, prop::TestId{std::nullopt}, false},
        {prop::TestId{std::nullopt}, prop::TestId{std::nullopt}, true},
        // Optional choices and booleans: none only equals none.
        {prop::SubmitBehavior{std::nullopt}, prop::SubmitBehavior{SubmitBehavior::Submit}, false},
        {prop::Focusable{std::nullopt}, prop::Focusable{false}, false},
        {prop::Focusable{true}, prop::Focusable{true}, true},
        // Lists by length, then in order.
        {prop::ClassList{{"a", "b"}}, prop::ClassList{{"b", "a"}}, false},
        {prop::ClassList{{"a"}}, prop::ClassList{{"a", "a"}}, false},
        {prop::StickyHeaderIndices{{1, 2}}, prop::StickyHeaderIndices{{1, 2}}, true},
        // Several numbers, each as a float.
        {prop::HitSlop{EdgeValues{1, 2, 3, 0.0f}}, prop::HitSlop{EdgeValues{1, 2, 3, -0.0f}}, true},
        {prop::ContentStyle{ListContentStyle{0, 0, 0, 0, 0, NAN}},
         prop::ContentStyle{ListContentStyle{0, 0, 0, 0, 0, NAN}}, false},
        // The empty input text and the reset input text are one value.
        {prop::Value{""}, *Prop(prop::Value{"typed"}).reset(), true},
        // Groups compare their inner variant and value.
        {prop::Scroll{ScrollProp(scroll_prop::ZoomScale{2})},
         prop::Scroll{ScrollProp(scroll_prop::MinimumZoomScale{2})}, false},
        {prop::Native{NativeProp(native_prop::Src{SharedString("a")})},
         prop::Native{NativeProp(native_prop::Src{SharedString("a")})}, true},
        {prop::Screen{ScreenProp(screen_prop::Title{std::nullopt})},
         prop::Screen{ScreenProp(screen_prop::HeaderBackTitle{std::nullopt})}, false},
        // JSON carried by the scrollbar compares structurally.
        {prop::Scrollbar{ScrollbarSetting{ScrollbarSetting::Kind::Custom,
                                          JsonValue{element::Json::parse(R"({"w":1,"c":"red"})")}}},
         prop::Scrollbar{ScrollbarSetting{ScrollbarSetting::Kind::Custom,
                                          JsonValue{element::Json::parse(R"({"c":"red","w":1})")}}},
         true},
        {prop::Scrollbar{
             ScrollbarSetting{ScrollbarSetting::Kind::Custom, JsonValue{element::Json::parse(R"({"w":1})")}}},
         prop::Scrollbar{ScrollbarSetting{ScrollbarSetting::Kind::Custom,
                                          JsonValue{element::Json::parse(R"({"w":1.0})")}}},
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.variant_name() << " / " << c.b.variant_name();
}

TEST(Prop, VariantsWithoutResetKeepTheirLastValue) {
    Prop no_reset[] = {
        prop::Component{},
        prop::ComponentSlot{},
        prop::ComponentRender{},
        prop::ComponentProp{},
        prop::ComponentNumber{},
        prop::HostedProp{},
        prop::Program{},
        prop::Follow{},
        prop::FollowTransition{},
        prop::Count{},
        prop::Slot{},
        prop::Splice{},
        prop::StickyHeaderOffsetValue{},
        prop::ListContentClass{},
        prop::LoadMoreThreshold{},
        prop::LoadMoreAtStartThreshold{},
        prop::CellIndex{},
        prop::DefaultValue{},
        prop::SelectionColor{},
        prop::CaretColor{},
        prop::SelectedRange{},
        prop::PointerEventsOverride{},
        prop::LinkHref{},
        prop::PanEnabled{},
        prop::PanScrollHandoff{},
        prop::ActiveStyle{},
        prop::HoverStyle{},
        prop::FocusStyle{},
        prop::DisabledStyle{},
        prop::SelectedStyle{},
        prop::CheckedStyle{},
        prop::IndeterminateStyle{},
        prop::ExpandedStyle{},
        prop::PressedStyle{},
        prop::FocusWithinStyle{},
        prop::FocusVisibleStyle{},
        prop::ProjectedStates{},
        prop::ProjectedData{},
        prop::HeaderStyle{},
        prop::HeaderClass{},
        prop::LayoutDirectionRtl{},
        prop::Appearance{},
        prop::Keymap{},
        prop::ExtraPadding{},
        prop::ExtraMargin{},
        prop::ClassTheme{},
        prop::UiTheme{},
        prop::ViewFlag{},
        prop::HeaderSlot{},
        prop::Scroll{ScrollProp(scroll_prop::ContentOffset{})},
        prop::Image{ImageProp(image_prop::SvgCurrentColor{})},
        prop::Modal{ModalProp(modal_prop::NativeMode{2})},
        prop::Native{NativeProp(native_prop::Page{})},
        prop::Native{NativeProp(native_prop::UrlSchemes{})},
    };
    for (const auto& p : no_reset) EXPECT_EQ(p.reset(), std::nullopt) << p.variant_name();
}

TEST(Prop, GroupResetsWrapTheInnerReset) {
    auto a = [](AccessibilityProp p) { return Prop(prop::Accessibility{std::move(p)}); };
    auto s = [](ScreenProp p) { return Prop(prop::Screen{std::move(p)}); };
    auto m = [](ModalProp p) { return Prop(prop::Modal{std::move(p)}); };
    auto o = [](OverlayProp p) { return Prop(prop::Overlay{std::move(p)}); };
    auto i = [](ImageProp p) { return Prop(prop::Image{std::move(p)}); };
    auto sc = [](ScrollProp p) { return Prop(prop::Scroll{std::move(p)}); };
    AccessibilityState busy;
    busy.busy = true;
    busy.checked = 1;
    struct Case {
        Prop prop;
        Prop reset;
    } cases[] = {
        {a(accessibility_prop::State{busy}), a(accessibility_prop::State{AccessibilityState{}})},
        {a(accessibility_prop::ImportantForAccessibility{{0, true}}),
         a(accessibility_prop::ImportantForAccessibility{{2, false}})},
        {a(accessibility_prop::LiveRegion{LiveRegion::Assertive}),
         a(accessibility_prop::LiveRegion{LiveRegion::None})},
        {a(accessibility_prop::Actions{{{SharedString("go"), std::nullopt}}}),
         a(accessibility_prop::Actions{{}})},
        {a(accessibility_prop::Level{3u}), a(accessibility_prop::Level{std::nullopt})},
        {a(accessibility_prop::ElementsHidden{true}), a(accessibility_prop::ElementsHidden{false})},
        {s(screen_prop::HeaderVisible{false}), s(screen_prop::HeaderVisible{true})},
        {s(screen_prop::PopOnBack{false}), s(screen_prop::PopOnBack{true})},
        {s(screen_prop::Animation{ScreenAnimation::Fade}),
         s(screen_prop::Animation{ScreenAnimation::Default})},
        {s(screen_prop::StatusBar{StatusBarSetting{}}), s(screen_prop::StatusBar{std::nullopt})},
        {m(modal_prop::Presentation{ModalPresentation::PageSheet}),
         m(modal_prop::Presentation{ModalPresentation::FullScreen})},
        {m(modal_prop::SupportedOrientations{uint8_t{12}}), m(modal_prop::SupportedOrientations{uint8_t{0}})},
        {m(modal_prop::CloseOnSwipe{false}), m(modal_prop::CloseOnSwipe{true})},
        {o(overlay_prop::Anchor{OverlayAnchor{2, 0, {1, 2, 0, 0}}}), o(overlay_prop::Anchor{std::nullopt})},
        {o(overlay_prop::HintDelay{HintDelayValue{0, 500000000}}), o(overlay_prop::HintDelay{std::nullopt})},
        {o(overlay_prop::HintOpen{true}), o(overlay_prop::HintOpen{std::nullopt})},
        {i(image_prop::Placeholder{ImageSource::of(SharedString("a.png"))}),
         i(image_prop::Placeholder{std::nullopt})},
        {i(image_prop::BlurRadius{4}), i(image_prop::BlurRadius{0})},
        {sc(scroll_prop::Bounces{false}), sc(scroll_prop::Bounces{true})},
        {sc(scroll_prop::SnapToOffsets{{1, 2}}), sc(scroll_prop::SnapToOffsets{{}})},
        {sc(scroll_prop::RefreshIndicator{40.0f}), sc(scroll_prop::RefreshIndicator{std::nullopt})},
        {prop::Native{NativeProp(native_prop::NativeToggle{false})},
         prop::Native{NativeProp(native_prop::NativeToggle{true})}},
        {prop::Native{NativeProp(native_prop::Disabled{true})},
         prop::Native{NativeProp(native_prop::Disabled{false})}},
        {prop::Native{NativeProp(native_prop::Scrollable{false})},
         prop::Native{NativeProp(native_prop::Scrollable{true})}},
        {prop::Native{NativeProp(native_prop::AudioSession{AudioSession::Playback})},
         prop::Native{NativeProp(native_prop::AudioSession{AudioSession::Default})}},
        {prop::Tooltip{TooltipValue{1, 9, 0}}, prop::Tooltip{TooltipValue{}}},
        {prop::BackdropMaterial{effects::BackdropMaterial::Chrome},
         prop::BackdropMaterial{effects::BackdropMaterial::UltraThin}},
        {prop::Backdrop{effects::MacOsBackdrop{}}, prop::Backdrop{std::nullopt}},
        {prop::AutoComplete{AutoFill::Email}, prop::AutoComplete{AutoFill::Unspecified}},
        {prop::Progress{ShaderProgress::animated(7)}, prop::Progress{ShaderProgress::constant(0)}},
        {prop::Scrollbar{ScrollbarSetting{ScrollbarSetting::Kind::Hidden, {}}},
         prop::Scrollbar{ScrollbarSetting{}}},
    };
    for (const auto& c : cases) {
        auto reset = c.prop.reset();
        ASSERT_TRUE(reset) << c.prop.variant_name();
        EXPECT_EQ(*reset, c.reset) << c.prop.variant_name();
        EXPECT_TRUE(reset->same_kind(c.prop)) << c.prop.variant_name();
    }
}

}  // namespace
}  // namespace kiv_core::ops
