#include <gtest/gtest.h>

#include "kiv-core/ops/command.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/tag.h"

namespace kiv_core::ops {
namespace {

TEST(Tag, EveryScriptNameRoundTrips) {
    for (uint8_t i = 0; i < TAG_COUNT; ++i) {
        Tag tag = static_cast<Tag>(i);
        EXPECT_EQ(tag_from_name(script_name(tag)), tag) << script_name(tag);
    }
}

TEST(Tag, NamesMatchExactlyAndCaseSensitively) {
    struct Case {
        std::string_view name;
        std::optional<Tag> tag;
    } cases[] = {
        {"view", Tag::View},
        {"View", std::nullopt},
        {"VIEW", std::nullopt},
        {"view ", std::nullopt},
        {"headeritem", Tag::HeaderItem},
        {"headerItem", std::nullopt},
        {"inputaccessory", Tag::InputAccessory},
        {"InputAccessory", std::nullopt},
        {"screentransition", Tag::ScreenTransition},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tag_from_name(c.name), c.tag) << c.name;
    EXPECT_EQ(fmt::format("{}", Tag::ScreenTransition), "ScreenTransition");
    EXPECT_EQ(static_cast<int>(Tag::ScreenTransition), 21);
}

TEST(EventKind, PropNamesAndListenerNames) {
    struct Case {
        EventKind kind;
        int value;
        std::string_view prop;
        std::optional<std::string_view> listener;
    } cases[] = {
        {EventKind::Press, 0, "onPress", "onPress"},
        {EventKind::ChangeText, 9, "onChangeText", "onChange"},
        {EventKind::SubmitEditing, 10, "onSubmitEditing", "onSubmit"},
        {EventKind::PressDown, 13, "onPressIn", "onPressDown"},
        {EventKind::PressUp, 14, "onPressOut", "onPressUp"},
        {EventKind::Dismiss, 21, "onDismiss", std::nullopt},
        {EventKind::BackPress, 32, "onBackPress", std::nullopt},
        {EventKind::BackRequest, 46, "onBackRequest", "onBackPress"},
        {EventKind::Window, 76, "onWindow", std::nullopt},
        {EventKind::WebEvaluation, 79, "onWebEvaluation", std::nullopt},
        {EventKind::MouseUp, 80, "onMouseUp", "onMouseUp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.kind), c.value);
        EXPECT_EQ(prop_name(c.kind), c.prop);
        EXPECT_EQ(listener_name(c.kind), c.listener);
    }
    EXPECT_EQ(EVENT_KIND_COUNT, 81);
}

TEST(EventKind, ScriptListenerNamesSelectTheirKind) {
    EXPECT_EQ(event_kind_from_listener("onBackPress"), EventKind::BackRequest);
    EXPECT_EQ(event_kind_from_listener("onPressDown"), EventKind::PressDown);
    EXPECT_EQ(event_kind_from_listener("onPressIn"), std::nullopt);
    EXPECT_EQ(event_kind_from_listener("onPressOut"), std::nullopt);
    EXPECT_EQ(event_kind_from_listener("onDismiss"), std::nullopt);
    EXPECT_EQ(event_kind_from_listener("onChange"), EventKind::ChangeText);
    EXPECT_EQ(event_kind_from_listener("onChangeText"), std::nullopt);
    EXPECT_EQ(event_kind_from_listener("onpress"), std::nullopt);
    for (uint8_t i = 0; i < EVENT_KIND_COUNT; ++i) {
        auto kind = static_cast<EventKind>(i);
        if (auto name = listener_name(kind)) {
            EXPECT_EQ(event_kind_from_listener(*name), kind) << *name;
        }
    }
    EXPECT_EQ(fmt::format("{}", EventKind::ViewableItemsChange), "ViewableItemsChange");
}

TEST(Command, NumbersFollowTheFixedOrder) {
    EXPECT_EQ(Command(command::Focus{}).number(), 0);
    EXPECT_EQ(Command(command::ScrollToIndex{}).number(), 19);
    EXPECT_EQ(Command(command::Native{}).number(), 55);
    EXPECT_EQ(Command(command::CloseEditMenu{}).number(), 57);
    EXPECT_EQ(command_name(36), "Measure");
}

TEST(Command, DebugTextNamesTheVariantAndItsFieldsInOrder) {
    EXPECT_EQ(debug_text(Command(command::ScrollToIndex{3, true, 0.5f, 10.f})),
              "ScrollToIndex { index: 3, animated: true, view_position: 0.5, view_offset: 10.0 }");
    EXPECT_EQ(debug_text(Command(command::Focus{})), "Focus");
    EXPECT_EQ(debug_text(Command(command::SetAppUrl{"app://x"})), "SetAppUrl(\"app://x\")");
    EXPECT_EQ(debug_text(Command(command::ScrollTo{1, 2.5f, false})),
              "ScrollTo { x: 1.0, y: 2.5, animated: false }");
    EXPECT_EQ(debug_text(Command(command::ZoomTo{2, std::nullopt, true})),
              "ZoomTo { scale: 2.0, center: None, animated: true }");
    Haptic h{Haptic::Kind::Impact, HapticImpact::Rigid, HapticNotification::Success};
    EXPECT_EQ(debug_text(Command(command::Haptic{h})), "Haptic(Impact(Rigid))");
    EXPECT_EQ(
        debug_text(Command(command::OpenEditMenu{{0, 0, 10, 5}, {EditAction::Copy, EditAction::SelectAll}})),
        "OpenEditMenu { bounds: Bounds { x: 0.0, y: 0.0, width: 10.0, height: 5.0 }, actions: [Copy, "
        "SelectAll] }");
}

TEST(Command, DebugTextOfStructuredPayloads) {
    LayoutAnimation anim;
    anim.update = LayoutTransition{LayoutCurve{LayoutCurve::Kind::FittedSpring, {}, 1.0f},
                                   LayoutProperty::Opacity, 200, 0};
    EXPECT_EQ(
        debug_text(Command(command::LayoutAnimation{anim})),
        "LayoutAnimation(LayoutAnimation { create: None, update: Some(LayoutTransition { curve: FittedSpring "
        "{ "
        "damping_ratio: 1.0 }, property: Opacity, duration_ms: 200.0, delay_ms: 0.0 }), delete: None })");
    EXPECT_EQ(debug_text(Command(command::SendInput{WebInput{WebInput::Click{1, 2.5f}}})),
              "SendInput(Click { x: 1.0, y: 2.5 })");
    EXPECT_EQ(debug_text(Command(command::SendInput{WebInput{WebInput::Text{"hi"}}})),
              "SendInput(Text(\"hi\"))");
    EXPECT_EQ(debug_text(Command(command::SendInput{WebInput{WebInput::Key{WebKey::Escape}}})),
              "SendInput(Key(Escape))");
    StatusBarSetting setting;
    setting.style = StatusBarStyle::Light;
    setting.hidden = false;
    EXPECT_EQ(
        debug_text(Command(command::SetStatusBar{setting})),
        "SetStatusBar(StatusBarSetting { foreground: Some(Light), hidden: Some(false), animated: None })");
    auto dialog = std::make_shared<const Dialog>(
        Dialog{7,
               "Delete?",
               std::nullopt,
               {{"Delete", DialogButtonStyle::Destructive}, {"Keep", DialogButtonStyle::Cancel}},
               true,
               false});
    EXPECT_EQ(
        debug_text(Command(command::Dialog{dialog})),
        "Dialog(Dialog { id: 7, title: Some(\"Delete?\"), message: None, buttons: [DialogButton { text: "
        "\"Delete\", style: Destructive }, DialogButton { text: \"Keep\", style: Cancel }], cancelable: "
        "true, "
        "sheet: false })");
    EXPECT_EQ(debug_text(Command(command::StatusBar{StatusBarConfig{StatusBarStyle::Dark, true, false}})),
              "StatusBar(StatusBarConfig { style: Dark, hidden: true, animated: false })");
    EXPECT_EQ(debug_text(Command(command::Reveal{RevealOptions{}})),
              "Reveal(RevealOptions { vertical: Start, horizontal: Nearest, animated: true })");
    EXPECT_EQ(debug_text(Command(command::Measure{4})), "Measure { call: 4 }");
    EXPECT_EQ(debug_text(Command(command::Seek{1.5})), "Seek(1.5)");
}

TEST(Op, VariantsInTheirFixedOrder) {
    EXPECT_EQ(Op(op::Evaluate{}).index(), 0u);
    EXPECT_EQ(Op(op::Pace{}).index(), 9u);
    EXPECT_EQ(Op(op::NativeCall{}).index(), 14u);
    EXPECT_EQ(std::variant_size_v<Op>, 15u);
}

}  // namespace
}  // namespace kiv_core::ops
