// The switch: its props record (spec and decoders in table order, set by name and reset, no slots,
// held cells), its change event, and the switch running on the widget stage: each press proposes
// the opposite of `checked`, an owner that ignores it changes nothing, nothing while disabled, the
// fixed role, the flags of root, track and thumb, and its look given by its owner's classes and
// checked style (the thumb's place included) in each state.

#include "kiv-base/switch/switch.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/ops/keywords.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

namespace kiv_base::switch_ {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_base::testing::style_of;
using kiv_core::element::call::AnyValue;
using kiv_core::ops::AccessibilityRole;
using reactive::Signal;

TEST(SwitchSpec, RowsFollowTheTableAndTheDescriptionNamesTheEvent) {
    component::TsTypes types;
    const auto rows = SwitchProps::spec(types);
    EXPECT_EQ(
        kiv_base::testing::row_names(rows),
        (std::vector<std::string>{"checked", "disabled", "checkedStyle", "accessibilityLabel", "hitSlop",
                                  "trackClass", "trackStyle", "thumbClass", "thumbStyle", "children"}));
    for (const auto& row : rows) {
        EXPECT_TRUE(row.optional) << row.name;
        const bool children = row.name == "children";
        EXPECT_EQ(row.kind, children ? component::PropKind::Children : component::PropKind::Value)
            << row.name;
        EXPECT_EQ(bool(row.decode), !children) << row.name;
    }
    const auto spec = component::ComponentSpec::of<Switch>();
    EXPECT_EQ(spec->name, "Switch");
    EXPECT_EQ(spec->type_name, "kiv_base::switch::Switch");
    EXPECT_EQ(spec->type_name.size(), 24u);
    EXPECT_TRUE(spec->takes_children());
    EXPECT_FALSE(spec->holder("thumb"));
    EXPECT_TRUE(spec->methods.empty());
    EXPECT_EQ(kiv_base::testing::event_names(spec->events), std::vector<std::string>{"change"});

    ScriptValues js;
    EXPECT_EQ(js.decoded<bool>(rows[0], "false"), false);
    EXPECT_EQ(js.refusal(rows[1], R"("no")"), R"(expected a boolean, got "no")");
    EXPECT_EQ(js.decoded<std::optional<SharedString>>(rows[5], "null"),
              std::make_optional(std::optional<SharedString>()));
    EXPECT_EQ(js.refusal(rows[4], "true"),
              "expected a number or `{ top?, right?, bottom?, left? }`, got true");
    EXPECT_EQ(js.data(SwitchEvent(true)), R"({"checked":true})");
    EXPECT_EQ(js.data(SwitchEvent(false)), R"({"checked":false})");
}

class SwitchRecord : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
};

TEST_F(SwitchRecord, SetByNameTakesTheNineValuePropsAndNothingElse) {
    auto [owner, props] = reactive::create_root([] { return SwitchProps::initial(); });
    using Text = std::optional<SharedString>;
    struct SetCase {
        const char* name;
        AnyValue value;
        std::function<bool()> changed;
    };
    const Insets four{kiv_core::geometry::Points(4), kiv_core::geometry::Points(4),
                      kiv_core::geometry::Points(4), kiv_core::geometry::Points(4)};
    const SetCase cases[] = {
        {"checked", AnyValue::of(true), [&] { return props.checked.get_untracked(); }},
        {"disabled", AnyValue::of(true), [&] { return props.disabled.get_untracked(); }},
        {"checkedStyle", AnyValue::of(style_of(R"({"opacity":0.5})")),
         [&] { return !props.checked_style.get_untracked().decls().empty(); }},
        {"accessibilityLabel", AnyValue::of(Text("Wi-Fi")),
         [&] { return props.accessibility_label.get_untracked().has_value(); }},
        {"hitSlop", AnyValue::of(four), [&] { return props.hit_slop.get_untracked().right == four.right; }},
        {"trackClass", AnyValue::of(Text("w-9")),
         [&] { return props.track_class.get_untracked().has_value(); }},
        {"trackStyle", AnyValue::of(style_of(R"({"width":36})")),
         [&] { return !props.track_style.get_untracked().decls().empty(); }},
        {"thumbClass", AnyValue::of(Text("w-4")),
         [&] { return props.thumb_class.get_untracked().has_value(); }},
        {"thumbStyle", AnyValue::of(style_of(R"({"width":16})")),
         [&] { return !props.thumb_style.get_untracked().decls().empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.changed());
        EXPECT_EQ(props.set(c.name, c.value), true);
        EXPECT_TRUE(c.changed());
        EXPECT_EQ(props.set(c.name, std::nullopt), true);
        EXPECT_FALSE(c.changed());
    }
    for (const char* unknown : {"role", "children", "indeterminate", "indicator"}) {
        const auto refused = props.set(unknown, AnyValue::of(true));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", unknown));
    }
    const auto wrong = props.set("thumbClass", AnyValue::of(true));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "`thumbClass`: a value of another type");
    for (const char* slot : {"thumb", "track", "children"})
        EXPECT_FALSE(props.set_slot(slot, builder::Slot{slot}));

    auto newer = reactive::create_root([] {
                     auto p = SwitchProps::initial();
                     p.checked = Prop<bool>(true);
                     p.thumb_class = Prop<std::optional<SharedString>>(SharedString("w-4"));
                     return p;
                 }).second;
    props.update_from(newer);
    EXPECT_TRUE(props.checked.get_untracked());
    EXPECT_EQ(props.thumb_class.get_untracked(), SharedString("w-4"));
    const SwitchProps held = props.held();
    EXPECT_EQ(held.thumb_style.mode(), kiv_core::element::PropMode::Held);
    EXPECT_EQ(held.children.mode(), kiv_core::element::PropMode::Held);
    owner.dispose();
}

// --- on the widget stage ---

struct SwitchOwner {
    struct Cells {
        Signal<bool> checked;
        Signal<bool> disabled;
    };
    std::shared_ptr<std::optional<Cells>> cells = std::make_shared<std::optional<Cells>>();
    bool follows = true;

    WidgetStage::Build build() const {
        auto slot = cells;
        const bool follow = follows;
        const Style on_look = style_of(R"({"backgroundColor":"#ecfdf5"})");
        return [slot, follow, on_look](const Notes& notes) -> builder::ElNode {
            Cells made{Signal<bool>::new_(false), Signal<bool>::new_(false)};
            *slot = made;
            auto props = SwitchProps::initial();
            props.checked = Prop<bool>(reactive::reactive_of<bool>(made.checked));
            props.disabled = Prop<bool>(reactive::reactive_of<bool>(made.disabled));
            props.checked_style = Prop<Style>(on_look);
            props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Wi-Fi"));
            props.track_class = Prop<std::optional<SharedString>>(
                SharedString("w-10 h-6 p-1 rounded-full flex-row bg-[#cbd5e1] checked:bg-[#16a34a] "
                             "checked:justify-end disabled:opacity-40"));
            props.thumb_class = Prop<std::optional<SharedString>>(
                SharedString("w-4 h-4 rounded-full bg-[#ffffff] checked:bg-[#f0fdf4]"));
            auto element = component::ComponentElement<Switch>(std::move(props))
                               .app_class(SharedString(
                                   "flex-row items-center gap-2 px-2 py-1 rounded-md hover:bg-[#f1f5f9] "
                                   "active:bg-[#dbeafe] focus:bg-[#fef3c7]"))
                               .on_event(builder::Listener<SwitchEvent>::of_event(
                                   [notes, follow, made](const SwitchEvent& e) {
                                       notes.add(fmt::format("change {}", e.checked));
                                       if (follow) made.checked.set(e.checked);
                                   }))
                               .into_element();
            element.children.push_back(
                builder::Text("Wi-Fi").test_id("label").app_class(SharedString("text-sm text-[#0f172a]")));
            return element;
        };
    }
    const Cells& operator*() const { return **cells; }
};

// The root (the label's parent), the track (its first child) and the thumb (the track's child).
struct SwitchParts {
    WidgetView root, track, thumb;
};
std::optional<SwitchParts> switch_parts(const WidgetStage& stage) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].test_id != "label") continue;
        for (size_t r = i; r-- > 0;) {
            if (views[r].depth != views[i].depth - 1) continue;
            if (r + 2 >= views.size()) return std::nullopt;
            return SwitchParts{views[r], views[r + 1], views[r + 2]};
        }
    }
    return std::nullopt;
}

TEST(SwitchStage, APressProposesTheOppositeAndTheOwnerDecides) {
    for (const bool follows : {true, false}) {
        SCOPED_TRACE(follows ? "an owner that follows" : "an owner that ignores");
        SwitchOwner owner;
        owner.follows = follows;
        WidgetStage stage(owner.build());
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(stage.click("label"));
        ASSERT_TRUE(stage.click("label"));
        if (follows)
            EXPECT_EQ(stage.notes(), (std::vector<std::string>{"change true", "change false"}));
        else
            EXPECT_EQ(stage.notes(), (std::vector<std::string>{"change true", "change true"}));
        const auto parts = switch_parts(stage);
        ASSERT_TRUE(parts) << stage.listing();
        EXPECT_EQ(parts->root.access.state.checked, uint8_t(0));
        EXPECT_EQ(parts->track.states & state::CHECKED, 0);
    }
}

TEST(SwitchStage, FlagsOfRootTrackAndThumbAndTheFixedRole) {
    SwitchOwner owner;
    owner.follows = false;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started());
    const auto cells = *owner;
    struct FlagCase {
        const char* name;
        std::function<void()> change;
        uint8_t access_checked;
        uint16_t flags;
    };
    constexpr uint16_t C = state::CHECKED, D = state::DISABLED;
    const FlagCase cases[] = {
        {"off", [] {}, 0, 0},
        {"on", [cells] { cells.checked.set(true); }, 1, C},
        {"on and disabled", [cells] { cells.disabled.set(true); }, 1, C | D},
        {"off and disabled", [cells] { cells.checked.set(false); }, 0, D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(stage.change(c.change));
        const auto parts = switch_parts(stage);
        ASSERT_TRUE(parts) << stage.listing();
        EXPECT_EQ(parts->root.access.role, AccessibilityRole::Switch);
        EXPECT_EQ(parts->root.access.state.checked, c.access_checked) << stage.listing();
        EXPECT_EQ(parts->root.states & (C | D), c.flags) << stage.listing();
        EXPECT_EQ(parts->track.states & (C | D), c.flags) << stage.listing();
        EXPECT_EQ(parts->thumb.states & (C | D), c.flags) << stage.listing();
        ASSERT_TRUE(parts->root.access.label);
        EXPECT_EQ(parts->root.access.label->view(), "Wi-Fi");
    }
    stage.clear_notes();
    ASSERT_TRUE(stage.click("label"));
    EXPECT_TRUE(stage.notes().empty());
    ASSERT_TRUE(stage.change([cells] { cells.disabled.set(false); }));
    ASSERT_TRUE(stage.click("label"));
    EXPECT_EQ(stage.notes(), std::vector<std::string>{"change true"});
}

TEST(SwitchStage, EachStateLooksAsTheOwnersClassesSay) {
    SwitchOwner owner;
    owner.follows = false;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started());
    const auto cells = *owner;
    const auto off = switch_parts(stage);
    ASSERT_TRUE(off) << stage.listing();
    auto idle = stage.matches("switch_idle");
    EXPECT_TRUE(idle) << idle.message;
    ASSERT_TRUE(stage.hover("label"));
    auto hovered = stage.matches("switch_hovered");
    EXPECT_TRUE(hovered) << hovered.message;
    ASSERT_TRUE(stage.press("label"));
    auto pressed = stage.matches("switch_pressed");
    EXPECT_TRUE(pressed) << pressed.message;
    ASSERT_TRUE(stage.release("label"));
    ASSERT_TRUE(stage.leave());

    // The thumb moves to the track's end by the owner's classes alone.
    ASSERT_TRUE(stage.change([cells] { cells.checked.set(true); }));
    const auto on = switch_parts(stage);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->thumb.frame.x - off->thumb.frame.x, 16) << stage.listing();
    auto checked = stage.matches("switch_checked");
    EXPECT_TRUE(checked) << checked.message;
    ASSERT_TRUE(stage.change([cells] { cells.disabled.set(true); }));
    auto disabled = stage.matches("switch_disabled");
    EXPECT_TRUE(disabled) << disabled.message;
    ASSERT_TRUE(stage.change([cells] {
        cells.checked.set(false);
        cells.disabled.set(false);
    }));
    ASSERT_TRUE(stage.tab());
    EXPECT_TRUE(switch_parts(stage)->root.states & state::FOCUSED) << stage.listing();
    auto focused = stage.matches("switch_focused");
    EXPECT_TRUE(focused) << focused.message;
}

}  // namespace
}  // namespace kiv_base::switch_
