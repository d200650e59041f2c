// Toolbars with groups and separators: their props, the keys of each axis across groups, what the
// toolbar's and a group's disabled flags reach, the one Tab stop, and the separators' rules in
// character cells.

#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/terminal_stage.h"
#include "kiv-base/toggle/toggle.h"
#include "kiv-base/toolbar/toolbar.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::toolbar {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::toggle::Toggle;
using kiv_base::toggle::ToggleEvent;
using kiv_base::toggle::ToggleProps;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::json_host::JsonHost;
using kiv_core::element::reactive::Signal;

TEST(ToolbarRecords, PropsDecodeAndRestoreTheirDefaults) {
    TsTypes types;
    std::vector<std::string> names;
    for (const PropSpec& row : ToolbarProps::spec(types)) names.push_back(row.name + "|" + row.ts);
    EXPECT_EQ(names, (std::vector<std::string>{"axis|", "disabled|", "accessibilityLabel|", "children|JSX.Element"}));
    names.clear();
    for (const PropSpec& row : ToolbarGroupProps::spec(types)) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"disabled", "accessibilityLabel", "children"}));
    EXPECT_TRUE(kiv_core::element::component::ComponentSpec::of<ToolbarSeparator>()->props.empty());

    JsonHost host;
    const auto rows = ToolbarProps::spec(types);
    auto decode_axis = [&](const char* json) {
        auto out = rows[0].decode(kiv_core::element::js::JsIn{host, host.value(kiv_core::element::Json::parse(json))});
        return out ? std::string("ok") : out.error().message();
    };
    EXPECT_EQ(decode_axis(R"("vertical")"), "ok");
    const std::string refused = decode_axis(R"("diagonal")");
    EXPECT_NE(refused.find("vertical"), std::string::npos) << refused;
    EXPECT_NE(refused.find("horizontal"), std::string::npos) << refused;

    reactive::Runtime rt;
    auto entered = rt.enter();
    auto owner = reactive::create_root([] {
        using kiv_core::element::call::AnyValue;
        ToolbarProps props = ToolbarProps::initial();
        EXPECT_EQ(props.axis.get_untracked(), Axis::Horizontal);
        EXPECT_EQ(props.set("axis", AnyValue::of(Axis::Vertical)), true);
        EXPECT_EQ(props.set("axis", std::nullopt), true);
        EXPECT_EQ(props.axis.get_untracked(), Axis::Horizontal);
        EXPECT_EQ(props.set("axis", AnyValue::of(true)).error().message(), "`axis`: a value of another type");
        EXPECT_EQ(props.set("orientation", AnyValue::of(true)).error().message(), "unknown prop `orientation`");
        EXPECT_EQ(props.set("children", std::nullopt).error().message(), "unknown prop `children`");
        ToolbarGroupProps group = ToolbarGroupProps::initial();
        EXPECT_EQ(group.set("accessibilityLabel", AnyValue::of(Label(SharedString("Text")))), true);
        EXPECT_EQ(group.set("axis", std::nullopt).error().message(), "unknown prop `axis`");
    });
    owner.dispose();
}

TEST(ToolbarRecords, AVerticalSeparatorAtTheStartOfARowIsHidden) {
    const std::tuple<float, float, bool> rows[] = {
        {0, 8, true}, {15.9f, 8, true}, {16, 8, false}, {40, 8, false}, {10, 0, false}};
    for (const auto& [x, cell, hidden] : rows) EXPECT_EQ(opens_row(x, cell), hidden) << x << " " << cell;
}

// A toolbar of toggles: a group "f" of b, i, u, a separator, and a group "a" of l, r, then a lone
// toggle x; the toolbar's and the first group's "disabled" follow signals.
struct Bar {
    Axis axis = Axis::Horizontal;
    std::shared_ptr<std::optional<Signal<bool>>> bar_off = std::make_shared<std::optional<Signal<bool>>>();
    std::shared_ptr<std::optional<Signal<bool>>> group_off = std::make_shared<std::optional<Signal<bool>>>();
    std::shared_ptr<std::optional<Signal<Axis>>> axis_now = std::make_shared<std::optional<Signal<Axis>>>();

    static builder::ElNode toggle(const Notes& notes, const char* id) {
        ToggleProps props = ToggleProps::initial();
        builder::ElNode element =
            ComponentElement<Toggle>(std::move(props))
                .on_event(builder::into_listener<ToggleEvent>(
                    [notes, id](const ToggleEvent& e) { notes.add(std::string(id) + " " + std::string(e.name())); }))
                .into_element();
        element.children.push_back(builder::View()
                                       .test_id(id)
                                       .app_class(SharedString("w-8 h-8 rounded-md border-2 border-[#334155]"))
                                       .into_element());
        return element;
    }
    static builder::ElNode group(Prop<bool> disabled, std::vector<builder::ElNode> children) {
        ToolbarGroupProps props = ToolbarGroupProps::initial();
        props.disabled = disabled;
        builder::ElNode element = ComponentElement<ToolbarGroup>(std::move(props)).into_element();
        element.children = std::move(children);
        return element;
    }
    builder::ElNode build(const Notes& notes) const {
        auto off = Signal<bool>::new_(false);
        auto group_flag = Signal<bool>::new_(false);
        auto axis_signal = Signal<Axis>::new_(axis);
        *bar_off = off;
        *group_off = group_flag;
        *axis_now = axis_signal;
        ToolbarProps props = ToolbarProps::initial();
        props.axis = Prop<Axis>(reactive::reactive_of<Axis>(axis_signal));
        props.disabled = Prop<bool>(reactive::reactive_of<bool>(off));
        props.accessibility_label = Prop<Label>(SharedString("Format"));
        builder::ElNode element = ComponentElement<Toolbar>(std::move(props)).into_element();
        std::vector<builder::ElNode> first;
        for (const char* id : {"b", "i", "u"}) first.push_back(toggle(notes, id));
        element.children.push_back(group(Prop<bool>(reactive::reactive_of<bool>(group_flag)), std::move(first)));
        element.children.push_back(
            ComponentElement<ToolbarSeparator>(kiv_core::element::component::NoProps{}).into_element());
        std::vector<builder::ElNode> second;
        for (const char* id : {"l", "r"}) second.push_back(toggle(notes, id));
        element.children.push_back(group(Prop<bool>(false), std::move(second)));
        element.children.push_back(toggle(notes, "x"));
        return builder::View()
            .child(std::move(element))
            .child(builder::View().test_id("after").focusable(true).w(8).h(8));
    }
};

// The member whose view has focus: the parent of the content with that test id.
std::optional<testing::WidgetView> holder_of(WidgetStage& stage, std::string_view content) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].test_id == content)
            for (size_t j = i; j-- > 0;)
                if (views[j].depth < views[i].depth) return views[j];
    return std::nullopt;
}

std::string focused_member(WidgetStage& stage) {
    for (const char* id : {"b", "i", "u", "l", "r", "x", "after"}) {
        auto shown = std::string_view(id) == "after" ? stage.view(id) : holder_of(stage, id);
        if (shown && (shown->states & state::FOCUSED)) return id;
    }
    return "";
}

struct KeyWalk {
    const char* what;
    Axis axis;
    std::vector<std::pair<uint16_t, const char*>> keys;
};

TEST(ToolbarOnStage, TheKeysOfItsAxisWalkAcrossGroupsAndSeparators) {
    const KeyWalk walks[] = {
        {"horizontal: Left and Right, Up and Down do nothing",
         Axis::Horizontal,
         {{key::RIGHT, "i"}, {key::RIGHT, "u"}, {key::RIGHT, "l"}, {key::DOWN, "l"}, {key::UP, "l"},
          {key::RIGHT, "r"}, {key::RIGHT, "x"}, {key::RIGHT, "b"}, {key::LEFT, "x"}, {key::HOME, "b"},
          {key::END, "x"}}},
        {"vertical: Up and Down, Left and Right do nothing",
         Axis::Vertical,
         {{key::DOWN, "i"}, {key::RIGHT, "i"}, {key::LEFT, "i"}, {key::UP, "b"}, {key::UP, "x"}, {key::END, "x"},
          {key::HOME, "b"}}},
    };
    for (const KeyWalk& walk : walks) {
        SCOPED_TRACE(walk.what);
        Bar bar{walk.axis};
        WidgetStage stage([&](const Notes& notes) { return bar.build(notes); }, {.width = 360, .height = 360});
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(stage.tab());
        EXPECT_EQ(focused_member(stage), "b") << stage.listing();
        for (const auto& [code, expected] : walk.keys) {
            ASSERT_TRUE(stage.key(code));
            EXPECT_EQ(focused_member(stage), expected) << code;
        }
        EXPECT_TRUE(stage.notes().empty()) << "arrows never press a toggle";
    }
}

TEST(ToolbarOnStage, ItsLayoutFollowsTheAxisItWasBuiltWith) {
    for (const Axis axis : {Axis::Horizontal, Axis::Vertical}) {
        Bar bar{axis};
        WidgetStage stage([&](const Notes& notes) { return bar.build(notes); }, {.width = 360, .height = 360});
        ASSERT_TRUE(stage.started());
        auto row_of = [&] {
            const auto b = stage.view("b");
            const auto i = stage.view("i");
            const auto l = stage.view("l");
            return std::make_pair(b->frame.y == i->frame.y && i->frame.y == l->frame.y,
                                  b->frame.x == i->frame.x && i->frame.x == l->frame.x);
        };
        const auto [across, down] = row_of();
        EXPECT_EQ(across, axis == Axis::Horizontal) << stage.listing();
        EXPECT_EQ(down, axis == Axis::Vertical) << stage.listing();
        // A later axis changes neither the layout nor the keys.
        const auto axis_now = **bar.axis_now;
        ASSERT_TRUE(stage.change([axis_now, axis] {
            axis_now.set(axis == Axis::Horizontal ? Axis::Vertical : Axis::Horizontal);
        }));
        EXPECT_EQ(row_of(), std::make_pair(across, down)) << stage.listing();
        ASSERT_TRUE(stage.tab());
        ASSERT_TRUE(stage.key(axis == Axis::Horizontal ? key::RIGHT : key::DOWN));
        EXPECT_EQ(focused_member(stage), "i");
        const auto toolbar = holder_of(stage, "b");
        ASSERT_TRUE(toolbar);
    }
}

TEST(ToolbarOnStage, TheToolbarAndItsGroupsDisableWhatIsInsideThem) {
    Bar bar;
    WidgetStage stage([&](const Notes& notes) { return bar.build(notes); }, {.width = 360, .height = 120});
    ASSERT_TRUE(stage.started());
    auto disabled = [&] {
        std::string out;
        for (const char* id : {"b", "i", "u", "l", "r", "x"})
            if (holder_of(stage, id)->states & state::DISABLED) out += id;
        return out;
    };
    const auto group_off = **bar.group_off;
    const auto bar_off = **bar.bar_off;
    const std::tuple<bool, bool, const char*> rows[] = {
        {false, true, "biu"}, {true, false, "biulrx"}, {true, true, "biulrx"}, {false, false, ""}};
    for (const auto& [whole, first, expected] : rows) {
        ASSERT_TRUE(stage.change([=] {
            bar_off.set(whole);
            group_off.set(first);
        }));
        EXPECT_EQ(disabled(), expected) << whole << first;
    }
    // With the first group off, Tab lands on the first enabled member and the arrows skip the group.
    ASSERT_TRUE(stage.change([=] { group_off.set(true); }));
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_member(stage), "l");
    ASSERT_TRUE(stage.key(key::LEFT));
    EXPECT_EQ(focused_member(stage), "x");
    ASSERT_TRUE(stage.click("b"));
    EXPECT_TRUE(stage.notes().empty());
}

TEST(ToolbarOnStage, TabReachesOneMemberAndComesBackToTheOneFocusedLast) {
    Bar bar;
    WidgetStage stage([&](const Notes& notes) { return bar.build(notes); }, {.width = 360, .height = 120});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_member(stage), "b");
    ASSERT_TRUE(stage.key(key::END));
    ASSERT_TRUE(stage.key(key::LEFT));
    EXPECT_EQ(focused_member(stage), "r");
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_member(stage), "after") << "the separator and the other members are passed by";
    ASSERT_TRUE(stage.tab(true));
    EXPECT_EQ(focused_member(stage), "r");
}

TEST(ToolbarOnStage, ItShowsItsControlsInARow) {
    Bar bar;
    WidgetStage stage([&](const Notes& notes) { return bar.build(notes); }, {.width = 280, .height = 72});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("toolbar_row");
    EXPECT_TRUE(match) << match.message;
}

// --- character cells ---

// A separator after a box of `lead` points in a bar 80 points wide, in a bar of the given
// orientation (none: outside any bar), on a host that lays out in cells of 8 points, or a graphical one.
struct SeparatorRow {
    std::optional<uint8_t> orientation;
    float lead = 40;
    bool cells = true;

    std::unique_ptr<kiv_base::testing::TerminalStage> mount() const {
        kiv_base::testing::StageOptions options;
        if (!cells) options.cell_width = std::nullopt;
        auto stage = std::make_unique<kiv_base::testing::TerminalStage>(options);
        const auto bar = orientation;
        const float width = lead;
        stage->view = [bar, width] {
            if (bar)
                roving::provide_bar(roving::Bar{roving::Roving::make(roving::BarKind::toolbar(Axis::Horizontal)),
                                                std::make_shared<std::optional<roving::OpenFn>>(), Prop<bool>(false),
                                                *bar});
            // A vertical bar stacks its members; the others put them in a row.
            return builder::View()
                .when(bar != roving::VERTICAL, [](builder::View v) { return std::move(v).flex_row(); })
                .w(80)
                .child(builder::View().w(width).h(18))
                .child(ComponentElement<ToolbarSeparator>(kiv_core::element::component::NoProps{}).into_element());
        };
        stage->render();
        return stage;
    }
};

std::string joined_texts(kiv_base::testing::TerminalStage& stage) {
    std::string out;
    for (const std::string& t : stage.texts()) out += t;
    return out;
}

TEST(ToolbarSeparatorCells, RulesInCharacterCellsOnlyAndAcrossOnlyInAVerticalBar) {
    const std::tuple<const char*, SeparatorRow, const char*> rows[] = {
        {"a horizontal bar: a vertical rule", {roving::HORIZONTAL}, "\u2502"},
        {"no bar: a vertical rule", {std::nullopt}, "\u2502"},
        {"a bar without orientation: a vertical rule", {roving::NO_ORIENTATION}, "\u2502"},
        // The line keeps a one-space text beside its glyphs.
        {"a vertical bar: a rule across its width", {roving::VERTICAL},
         " \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"},
        {"a graphical host: nothing", {roving::HORIZONTAL, 40, false}, ""},
    };
    for (const auto& [what, row, expected] : rows) {
        auto stage = row.mount();
        EXPECT_EQ(joined_texts(*stage), expected) << what << "\n" << stage->listing();
    }
}

TEST(ToolbarSeparatorCells, AVerticalRuleOpeningARowKeepsItsCellButIsNotDrawn) {
    for (const float lead : {0.0f, 8.0f, 16.0f, 40.0f}) {
        auto stage = SeparatorRow{roving::HORIZONTAL, lead}.mount();
        const auto glyph = stage->find_text("\u2502");
        ASSERT_TRUE(glyph) << stage->listing();
        const auto path = stage->path(*glyph);
        const uint32_t separator = path[path.size() - 2];
        EXPECT_EQ(stage->frame(separator)[2], 8.0f) << "it keeps its cell";
        const auto key = stage->core().key(separator);
        ASSERT_TRUE(key);
        const auto& look = stage->core().node(*key).view_style;
        const bool hidden = look && look->visibility != 0;
        EXPECT_EQ(hidden, lead < 16) << lead << "\n" << stage->listing();
    }
}

}  // namespace
}  // namespace kiv_base::toolbar
