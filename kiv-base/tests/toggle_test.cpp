// Toggles and toggle groups: the props and events scripts see, presses that propose a value without
// taking it, and groups as keyboard bars, played on the widget stage with the mouse and the keyboard.

#include "kiv-base/tests/controls_support.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/toggle/toggle.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/value.h"
#include "kiv-host/window/keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::toggle {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::style_of;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::json_host::JsonHost;
using kiv_core::element::reactive::Signal;

// --- the records scripts see ---

TEST(ToggleRecords, SpecsNameEveryPropAndEventInOrder) {
    TsTypes types;
    std::vector<std::string> names;
    for (const PropSpec& row : ToggleProps::spec(types))
        names.push_back(row.name + (row.decode ? "" : ":children") + (row.optional ? "" : "!"));
    EXPECT_EQ(names, (std::vector<std::string>{"pressed", "disabled", "pressedStyle", "accessibilityLabel",
                                               "hitSlop", "children:children"}));
    names.clear();
    for (const PropSpec& row : ToggleGroupProps::spec(types)) names.push_back(row.name + " " + row.ts);
    EXPECT_EQ(names, (std::vector<std::string>{"disabled ", "children JSX.Element"}));
    names.clear();
    for (const EventSpec& row : ToggleEvent::spec(types)) names.push_back(row.ts + "|" + row.name + "|" + row.param);
    EXPECT_EQ(names, (std::vector<std::string>{"|change|event", "void|pressDown|value", "void|pressUp|value"}));
    const auto spec = kiv_core::element::component::ComponentSpec::of<Toggle>();
    EXPECT_EQ(spec->name, "Toggle");
    EXPECT_TRUE(spec->takes_children());
    EXPECT_EQ(kiv_core::element::component::ComponentSpec::of<ToggleGroup>()->name, "ToggleGroup");
}

TEST(ToggleRecords, EventsCarryTheProposedValueOnlyOnChange) {
    JsonHost host;
    const std::tuple<uint8_t, const char*, const char*> rows[] = {
        {ToggleEvent::PROPOSE_OFF, "change", R"({"pressed":false})"},
        {ToggleEvent::PROPOSE_ON, "change", R"({"pressed":true})"},
        {ToggleEvent::PRESS_DOWN, "pressDown", "undefined"},
        {ToggleEvent::PRESS_UP, "pressUp", "undefined"},
    };
    for (const auto& [byte, name, data] : rows) {
        ToggleEvent event(byte);
        EXPECT_EQ(event.name(), name);
        auto js = event.data_js(host);
        ASSERT_TRUE(js);
        if (host.kind(js->raw()) == kiv_core::element::js::JsKind::Undefined)
            EXPECT_EQ(std::string(data), "undefined");
        else
            EXPECT_EQ(host.to_json(js->raw())->dump(), data);
    }
}

TEST(ToggleRecords, SetByNameTakesTheValuePropsAndRestoresDefaults) {
    reactive::Runtime rt;
    auto entered = rt.enter();
    auto owner = reactive::create_root([] {
        ToggleProps props = ToggleProps::initial();
        using kiv_core::element::call::AnyValue;
        EXPECT_EQ(props.set("pressed", AnyValue::of(true)), true);
        EXPECT_EQ(props.set("pressed", AnyValue::of(true)), false);
        EXPECT_TRUE(props.pressed.get_untracked());
        EXPECT_EQ(props.set("pressed", std::nullopt), true);
        EXPECT_FALSE(props.pressed.get_untracked());
        EXPECT_EQ(props.set("hitSlop", AnyValue::of(Insets::all(kiv_core::geometry::Points(4)))), true);
        EXPECT_EQ(props.set("hitSlop", std::nullopt), true);
        EXPECT_EQ(props.hit_slop.get_untracked(), Insets{});
        EXPECT_EQ(props.set("accessibilityLabel", AnyValue::of(std::optional<SharedString>(SharedString("Bold")))),
                  true);
        EXPECT_EQ(props.set("disabled", AnyValue::of(std::string("yes"))).error().message(),
                  "`disabled`: a value of another type");
        EXPECT_FALSE(props.disabled.get_untracked());
        EXPECT_EQ(props.set("children", std::nullopt).error().message(), "unknown prop `children`");
        EXPECT_EQ(props.set("checked", AnyValue::of(true)).error().message(), "unknown prop `checked`");

        ToggleGroupProps group = ToggleGroupProps::initial();
        EXPECT_EQ(group.set("disabled", AnyValue::of(true)), true);
        EXPECT_EQ(group.set("pressed", AnyValue::of(true)).error().message(), "unknown prop `pressed`");
    });
    owner.dispose();
}

TEST(ToggleRecords, DecodersRefuseWhatTheirPropsCannotHold) {
    JsonHost host;
    TsTypes types;
    const auto rows = ToggleProps::spec(types);
    auto decode = [&](size_t row, const char* json) {
        auto out = rows[row].decode(kiv_core::element::js::JsIn{host, host.value(kiv_core::element::Json::parse(json))});
        return out ? std::string("ok") : out.error().message();
    };
    EXPECT_EQ(decode(0, "true"), "ok");
    EXPECT_NE(decode(0, "1"), "ok");
    EXPECT_EQ(decode(3, "null"), "ok");
    EXPECT_EQ(decode(4, "3"), "ok");
    EXPECT_EQ(decode(4, R"({"top": 2})"), "ok");
    EXPECT_EQ(decode(4, R"("wide")"), R"(expected a number or `{ top?, right?, bottom?, left? }`, got "wide")");
}

// --- on the stage ---

// A toggle whose owner takes (or, with `obey` off, ignores) every change it proposes; its events are
// noted as "name" or "change:<proposed>".
struct OwnedToggle {
    std::string id;
    std::shared_ptr<std::optional<Signal<bool>>> pressed = std::make_shared<std::optional<Signal<bool>>>();
    std::shared_ptr<std::optional<Signal<bool>>> disabled = std::make_shared<std::optional<Signal<bool>>>();
    bool obey = true;
    bool start = false;

    builder::ElNode build(const Notes& notes) const {
        auto on = Signal<bool>::new_(start);
        auto off = Signal<bool>::new_(false);
        *pressed = on;
        *disabled = off;
        ToggleProps props = ToggleProps::initial();
        props.pressed = Prop<bool>(reactive::reactive_of<bool>(on));
        props.disabled = Prop<bool>(reactive::reactive_of<bool>(off));
        props.pressed_style = Prop<builder::Style>(style_of(R"({"backgroundColor": "#1d4ed8"})"));
        props.accessibility_label = Prop<std::optional<SharedString>>(SharedString(id));
        const bool takes = obey;
        const std::string name = id;
        builder::ElNode element =
            ComponentElement<Toggle>(std::move(props))
                .on_event(builder::into_listener<ToggleEvent>([notes, on, takes, name](const ToggleEvent& e) {
                    const bool change = e.byte <= ToggleEvent::PROPOSE_ON;
                    notes.add(name + " " + std::string(e.name()) +
                              (change ? std::string(e.byte == ToggleEvent::PROPOSE_ON ? ":on" : ":off") : ""));
                    if (change && takes) on.set(e.byte == ToggleEvent::PROPOSE_ON);
                }))
                .into_element();
        element.children.push_back(builder::View()
                                       .test_id(id)
                                       .app_class(SharedString("w-10 h-10 rounded-md border-2 border-[#1e293b]"))
                                       .into_element());
        return element;
    }
};

// The toggle's own view: the parent of its content.
std::optional<kiv_base::testing::WidgetView> toggle_of(WidgetStage& stage, std::string_view content) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].test_id == content)
            for (size_t j = i; j-- > 0;)
                if (views[j].depth < views[i].depth) return views[j];
    return std::nullopt;
}

TEST(ToggleOnStage, APressProposesTheOppositeAndTheOwnerDecides) {
    for (const bool obey : {true, false}) {
        SCOPED_TRACE(obey ? "the owner takes the change" : "the owner ignores it");
        OwnedToggle bold{"bold"};
        bold.obey = obey;
        WidgetStage stage([&](const Notes& notes) { return bold.build(notes); });
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(stage.click("bold"));
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{"bold pressDown", "bold pressUp", "bold change:on"}));
        const auto shown = toggle_of(stage, "bold");
        ASSERT_TRUE(shown) << stage.listing();
        EXPECT_EQ(shown->access.role, kiv_core::ops::AccessibilityRole::Button);
        EXPECT_EQ(shown->access.label, std::optional<SharedString>(SharedString("bold")));
        EXPECT_EQ(shown->access.state.pressed, std::optional<uint8_t>(obey ? 1 : 0));
        stage.clear_notes();
        ASSERT_TRUE(stage.click("bold"));
        EXPECT_EQ(stage.notes().back(), obey ? "bold change:off" : "bold change:on");
    }
}

TEST(ToggleOnStage, ADisabledToggleEmitsNothing) {
    OwnedToggle bold{"bold"};
    WidgetStage stage([&](const Notes& notes) { return bold.build(notes); });
    ASSERT_TRUE(stage.started());
    auto off = **bold.disabled;
    ASSERT_TRUE(stage.change([off] { off.set(true); }));
    ASSERT_TRUE(stage.click("bold"));
    EXPECT_TRUE(stage.notes().empty());
    const auto shown = toggle_of(stage, "bold");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->access.state.disabled);
    EXPECT_TRUE(shown->states & state::DISABLED) << stage.listing();
}

// Two groups of toggles side by side, the first with its "disabled" bound to a signal.
struct TwoGroups {
    std::vector<OwnedToggle> first{{"b"}, {"i"}, {"u"}};
    std::vector<OwnedToggle> second{{"l"}, {"c"}, {"r"}};
    std::shared_ptr<std::optional<Signal<bool>>> group_off = std::make_shared<std::optional<Signal<bool>>>();

    builder::ElNode group(const Notes& notes, const std::vector<OwnedToggle>& toggles, bool bound) const {
        ToggleGroupProps props = ToggleGroupProps::initial();
        if (bound) {
            auto off = Signal<bool>::new_(false);
            *group_off = off;
            props.disabled = Prop<bool>(reactive::reactive_of<bool>(off));
        }
        builder::ElNode element = ComponentElement<ToggleGroup>(std::move(props)).into_element();
        for (const OwnedToggle& t : toggles) element.children.push_back(t.build(notes));
        return element;
    }
    builder::ElNode build(const Notes& notes) const {
        return builder::View()
            .app_class(SharedString("flex-row gap-4"))
            .child(group(notes, first, true))
            .child(group(notes, second, false));
    }
};

bool focused(WidgetStage& stage, std::string_view content) {
    const auto shown = toggle_of(stage, content);
    return shown && (shown->states & state::FOCUSED);
}

std::string focused_toggle(WidgetStage& stage) {
    for (const char* id : {"b", "i", "u", "l", "c", "r"})
        if (focused(stage, id)) return id;
    return "";
}

TEST(ToggleGroupOnStage, EachGroupIsOneTabStopWhoseArrowsStayInside) {
    TwoGroups groups;
    groups.second[2].start = true;
    WidgetStage stage([&](const Notes& notes) { return groups.build(notes); }, {.width = 320, .height = 80});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_toggle(stage), "b") << stage.listing();
    const std::pair<uint16_t, const char*> walk[] = {
        {key::RIGHT, "i"}, {key::DOWN, "u"}, {key::RIGHT, "b"}, {key::LEFT, "u"},
        {key::HOME, "b"},  {key::END, "u"},  {key::UP, "i"},
    };
    for (const auto& [code, expected] : walk) {
        ASSERT_TRUE(stage.key(code));
        EXPECT_EQ(focused_toggle(stage), expected) << code;
    }
    // Arrowing moves focus only: no toggle proposed anything.
    EXPECT_TRUE(stage.notes().empty()) << stage.notes().front();
    // Tab leaves for the next group, whose stop is its pressed toggle.
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_toggle(stage), "r") << stage.listing();
    ASSERT_TRUE(stage.key(key::RIGHT));
    EXPECT_EQ(focused_toggle(stage), "l");
    const auto group = toggle_of(stage, "b");
    ASSERT_TRUE(group);
}

TEST(ToggleGroupOnStage, AGroupsDisabledFlagDisablesItsTogglesUntilCleared) {
    TwoGroups groups;
    WidgetStage stage([&](const Notes& notes) { return groups.build(notes); }, {.width = 320, .height = 80});
    ASSERT_TRUE(stage.started());
    auto off = **groups.group_off;
    ASSERT_TRUE(stage.change([off] { off.set(true); }));
    for (const char* id : {"b", "i", "u"}) EXPECT_TRUE(toggle_of(stage, id)->states & state::DISABLED) << id;
    EXPECT_FALSE(toggle_of(stage, "l")->states & state::DISABLED);
    ASSERT_TRUE(stage.click("i"));
    EXPECT_TRUE(stage.notes().empty());
    // Tab passes the disabled group by.
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_toggle(stage), "l");
    ASSERT_TRUE(stage.change([off] { off.set(false); }));
    ASSERT_TRUE(stage.click("i"));
    EXPECT_EQ(stage.notes().back(), "i change:on");
}

// The toggle has no look of its own: off it shows its content, on it adds its pressed style.
TEST(ToggleOnStage, ItLooksAsItsStateSays) {
    OwnedToggle bold{"bold"};
    WidgetStage stage([&](const Notes& notes) { return bold.build(notes); }, {.width = 72, .height = 72});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("toggle_idle");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(stage.click("bold"));
    ASSERT_TRUE(stage.leave());
    match = stage.matches("toggle_on");
    EXPECT_TRUE(match) << match.message;
}

}  // namespace
}  // namespace kiv_base::toggle

