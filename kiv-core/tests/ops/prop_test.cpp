#include "kiv-core/ops/prop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "kiv-core/fatal.h"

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
        {prop::Native{NativeProp(native_prop::Volume{0})}, Prop(prop::Native{NativeProp(native_prop::Volume{1})})},
        {prop::Native{NativeProp(native_prop::Rate{2})}, Prop(prop::Native{NativeProp(native_prop::Rate{1})})},
        {prop::Scroll{ScrollProp(scroll_prop::ZoomScale{3})}, Prop(prop::Scroll{ScrollProp(scroll_prop::ZoomScale{1})})},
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
    Prop j1 = prop::ComponentProp{NamedValue{SharedString("n"), JsonValue{element::Json::parse(R"({"a":1,"b":2})")}}};
    Prop j2 = prop::ComponentProp{NamedValue{SharedString("n"), JsonValue{element::Json::parse(R"({"b":2,"a":1})")}}};
    Prop j3 = prop::ComponentProp{NamedValue{SharedString("n"), JsonValue{element::Json::parse(R"({"b":2,"a":1.0})")}}};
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
    moved = std::move(moved);
    EXPECT_EQ(get<prop::ClassList>(moved).value.size(), 2u);
    Prop nested = prop::Accessibility{AccessibilityProp(accessibility_prop::Label{SharedString("label")})};
    Prop nested_copy = nested;
    nested = prop::Elevation{1};
    EXPECT_EQ(get<accessibility_prop::Label>(get<prop::Accessibility>(nested_copy).value).value->view(), "label");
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
    std::string operator()(const prop::Elevation& e) const { return "elevation " + std::to_string(int(e.value)); }
    std::string operator()(const prop::Count& c) const { return "count " + std::to_string(c.value); }
    std::string operator()(const auto&) const { return "other"; }
};

TEST(Prop, VisitCallsWithTheHeldAlternative) {
    EXPECT_EQ(visit(Name{}, Prop(prop::Elevation{3})), "elevation 3");
    EXPECT_EQ(visit(Name{}, Prop(prop::Count{4})), "count 4");
    EXPECT_EQ(visit(Name{}, Prop(prop::Native{})), "other");
    Prop p = prop::Count{1};
    visit([](auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, prop::Count>) v.value = 9;
    }, p);
    EXPECT_EQ(get<prop::Count>(p).value, 9u);
}

}  // namespace
}  // namespace kiv_core::ops
