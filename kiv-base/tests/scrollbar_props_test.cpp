// The scrollbar's props and the theme of the built-in bars as scripts give them: decoding and its
// messages, setting by name, the module function `Scrollbar.setTheme`, and the hook that turns a
// theme into the bar of one scroll view.

#include "kiv-base/scrollbar/props.h"
#include "kiv-base/scrollbar/scrollbar.h"
#include "kiv-base/scrollbar/theme.h"
#include "kiv-base/scrollbar/view_scrollbar.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/component/built_in_scrollbar.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/module_actions.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_base::scrollbar {
namespace {

using kiv_base::testing::ScriptValues;
using kiv_core::element::Json;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::BuiltInScrollbar;
using kiv_core::element::component::PropSpec;
namespace module = kiv_core::element::module;
namespace reactive = kiv_core::element::reactive;

const PropSpec& row(const std::vector<PropSpec>& rows, std::string_view name) {
    for (const PropSpec& r : rows)
        if (r.name == name) return r;
    throw std::runtime_error("no row " + std::string(name));
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// A theme decoded from JSON, or its message.
struct Decoded {
    std::optional<ScrollbarTheme> theme;
    std::string message;
};
Decoded theme_of(const char* json) {
    auto decoded = kiv_core::element::json_host::from_json<ScrollbarTheme>(Json::parse(json));
    if (!decoded) return {std::nullopt, decoded.error().message()};
    return {*decoded, {}};
}

TEST(ScrollbarProps, EightPlainValueRowsWithoutTypeTextsInOrder) {
    kiv_core::element::component::TsTypes types;
    const auto rows = ScrollbarProps::spec(types);
    EXPECT_EQ(testing::row_names(rows),
              (std::vector<std::string>{"scroll", "axis", "mode", "motion", "minThumbLength", "thumbClass",
                                        "thumbStyle", "accessibilityLabel"}));
    for (const PropSpec& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(r.ts.empty());
        EXPECT_TRUE(r.decode);
        EXPECT_EQ(r.kind, kiv_core::element::component::PropKind::Value);
    }
}

TEST(ScrollbarProps, DecodersTakeTheScriptFormsAndNameWhatTheyExpect) {
    kiv_core::element::component::TsTypes types;
    const auto rows = ScrollbarProps::spec(types);
    ScriptValues js;
    EXPECT_EQ(js.decoded<ScrollbarTarget>(row(rows, "scroll"), "null"), ScrollbarTarget::none());
    EXPECT_EQ(js.decoded<Axis>(row(rows, "axis"), R"("horizontal")"), Axis::Horizontal);
    EXPECT_EQ(js.decoded<ScrollbarMode>(row(rows, "mode"), R"("hover")"), ScrollbarMode::Hover);
    EXPECT_EQ(js.decoded<ScrollbarMode>(row(rows, "mode"), R"("always")"), ScrollbarMode::Always);
    EXPECT_EQ(js.decoded<Points>(row(rows, "minThumbLength"), "24"), Points(24));
    EXPECT_EQ(js.decoded<std::optional<SharedString>>(row(rows, "thumbClass"), "null"),
              std::make_optional(std::optional<SharedString>()));

    struct Refusal {
        const char* prop;
        const char* json;
        const char* expected;
    };
    const Refusal refusals[] = {
        {"scroll", "7", "expected a node, got "},
        {"scroll", R"({"id": 7})", "expected a node, got "},
        {"axis", R"("diagonal")", R"(expected one of "vertical" | "horizontal", got )"},
        {"mode", R"("Hover")", R"(expected one of "scrolling" | "hover" | "always", got )"},
        {"mode", "true", R"(expected one of "scrolling" | "hover" | "always", got )"},
        {"mode", R"("never")", R"(expected one of "scrolling" | "hover" | "always", got )"},
        {"motion", R"("fade")", "expected an object, got "},
        {"motion", R"({"entrance": "slide"})", R"(`entrance`: expected one of "fade" | "slideAndFade", got )"},
        {"motion", R"({"idle": "long"})", "`idle`: expected "},
        {"motion", R"({"idle": 5, "exit": "soon", "entrance": "slide"})", "`exit`: expected "},
        {"minThumbLength", R"("48")", "expected "},
        {"thumbClass", "3", "expected "},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.prop) + " " + r.json);
        const std::string message = js.refusal(row(rows, r.prop), r.json);
        EXPECT_TRUE(starts_with(message, r.expected)) << message;
    }
}

TEST(ScrollbarProps, MotionFieldsLeftOutOrNullTakeTheirDefaults) {
    struct Case {
        const char* json;
        ScrollbarMotion motion;
    };
    const Case cases[] = {
        {"{}", ScrollbarMotion{}},
        {R"({"idle": null})", ScrollbarMotion{}},
        {R"({"enter": 150})", ScrollbarMotion{2000, 150, 0, ScrollbarEntrance::Fade, ScrollbarEntrance::Fade}},
        // No range: a negative or fractional number stays as it came.
        {R"({"idle": -3.5, "exit": 0.25, "thumbHoverEntrance": "slideAndFade"})",
         ScrollbarMotion{-3.5, 0, 0.25, ScrollbarEntrance::Fade, ScrollbarEntrance::SlideAndFade}},
        {R"({"entrance": "slideAndFade", "thumbHoverEntrance": null})",
         ScrollbarMotion{2000, 0, 0, ScrollbarEntrance::SlideAndFade, ScrollbarEntrance::Fade}},
    };
    ScriptValues js;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto motion = kiv_core::element::value::from_js<ScrollbarMotion>(js.in(c.json));
        ASSERT_TRUE(motion) << motion.error().message();
        EXPECT_EQ(*motion, c.motion);
    }
}

TEST(ScrollbarProps, SetByNameWritesChangesRestoresDefaultsAndRefusesOtherNames) {
    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    auto [root, done] = reactive::create_root([]() -> bool {
        ScrollbarProps props = ScrollbarProps::initial();
        // A fresh bar.
        EXPECT_EQ(props.scroll.get_untracked(), ScrollbarTarget::none());
        EXPECT_EQ(props.axis.get_untracked(), Axis::Vertical);
        EXPECT_EQ(props.mode.get_untracked(), ScrollbarMode::Scrolling);
        EXPECT_EQ(props.motion.get_untracked(), ScrollbarMotion{});
        EXPECT_EQ(props.min_thumb_length.get_untracked(), Points(48));
        EXPECT_EQ(props.thumb_class.get_untracked(), std::nullopt);
        EXPECT_EQ(props.thumb_style.get_untracked(), Style{});
        EXPECT_EQ(props.accessibility_label.get_untracked(), std::nullopt);

        EXPECT_EQ(props.set("mode", AnyValue::of(ScrollbarMode::Hover)), true);
        EXPECT_EQ(props.set("mode", AnyValue::of(ScrollbarMode::Hover)), false);  // the same: nothing written
        EXPECT_EQ(props.mode.get_untracked(), ScrollbarMode::Hover);
        EXPECT_EQ(props.set("mode", std::nullopt), true);
        EXPECT_EQ(props.mode.get_untracked(), ScrollbarMode::Scrolling);
        EXPECT_EQ(props.set("minThumbLength", AnyValue::of(Points(20))), true);
        EXPECT_EQ(props.set("minThumbLength", std::nullopt), true);
        EXPECT_EQ(props.min_thumb_length.get_untracked(), Points(48));
        EXPECT_EQ(props.set("scroll", AnyValue::of(ScrollbarTarget::node(9))), true);
        EXPECT_EQ(props.scroll.get_untracked(), ScrollbarTarget::node(9));

        const auto unknown = props.set("minthumblength", AnyValue::of(Points(20)));
        EXPECT_EQ(unknown ? std::string("(set)") : unknown.error().message(), "unknown prop `minthumblength`");
        const auto wrong = props.set("mode", AnyValue::of(std::string("hover")));
        EXPECT_EQ(wrong ? std::string("(set)") : wrong.error().message(), "`mode`: a value of another type");
        EXPECT_EQ(props.mode.get_untracked(), ScrollbarMode::Scrolling);
        return true;
    });
    EXPECT_TRUE(done);
    root.dispose();
}

TEST(ScrollbarTheme, ThemesDecodeWithDefaultsAndNameTheOutermostBadField) {
    const ScrollbarLook plain{};
    struct Case {
        const char* json;
        std::optional<ScrollbarLook> vertical;
        std::optional<ScrollbarLook> horizontal;
        ScrollbarMode mode;
    };
    const Case cases[] = {
        {"{}", std::nullopt, std::nullopt, ScrollbarMode::Scrolling},
        {R"({"vertical": {}})", plain, std::nullopt, ScrollbarMode::Scrolling},
        {R"({"vertical": null, "horizontal": {"class": "x"}})", std::nullopt,
         ScrollbarLook{SharedString("x"), {}, {}, {}, {}}, ScrollbarMode::Scrolling},
        {R"({"vertical": {"class": null, "style": null}, "mode": "always", "motion": null})", plain, std::nullopt,
         ScrollbarMode::Always},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Decoded d = theme_of(c.json);
        ASSERT_TRUE(d.theme) << d.message;
        EXPECT_EQ(d.theme->vertical, c.vertical);
        EXPECT_EQ(d.theme->horizontal, c.horizontal);
        EXPECT_EQ(d.theme->mode, c.mode);
        EXPECT_EQ(d.theme->motion, ScrollbarMotion{});
        EXPECT_EQ(d.theme->min_thumb_length, Points(48));
    }
    const Decoded full = theme_of(
        R"({"minThumbLength": 20, "motion": {"idle": 500}, "vertical": {"thumbClass": "t", "accessibilityLabel": "Scroll"}})");
    ASSERT_TRUE(full.theme) << full.message;
    EXPECT_EQ(full.theme->min_thumb_length, Points(20));
    EXPECT_EQ(full.theme->motion.idle, 500);
    EXPECT_EQ(full.theme->vertical->thumb_class, SharedString("t"));
    EXPECT_EQ(full.theme->vertical->accessibility_label, SharedString("Scroll"));

    struct Refusal {
        const char* json;
        const char* expected;
    };
    const Refusal refusals[] = {
        {"3", "expected an object, got "},
        {R"({"mode": "never"})", R"(`mode`: expected one of "scrolling" | "hover" | "always", got )"},
        {R"({"vertical": "thin"})", "`vertical`: expected an object, got "},
        {R"({"horizontal": {"thumbClass": 4}})", "`horizontal`: `thumbClass`: expected "},
        {R"({"motion": {"entrance": "slide"}})", "`motion`: `entrance`: expected "},
        // The fields are read in order: the mode before the looks.
        {R"({"vertical": 1, "mode": 2})", "`mode`: "},
        {R"({"minThumbLength": "wide"})", "`minThumbLength`: expected "},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.json);
        const Decoded d = theme_of(r.json);
        EXPECT_FALSE(d.theme);
        EXPECT_TRUE(starts_with(d.message, r.expected)) << d.message;
    }
}

// The module as scripts see it, and what one call does.
struct SetTheme {
    std::vector<kiv_core::element::task::Action> actions;
    std::string thrown;

    explicit SetTheme(std::vector<Json> args) {
        kiv_core::element::JsonHost host(std::move(args));
        const auto& call = std::get<module::NativeOp>(ScrollbarModule::FUNCTIONS[0].call);
        auto operation = call.call(host);
        if (!operation) {
            thrown = operation.error().message();
            return;
        }
        module::ModuleCx cx;
        auto result = (*operation)(cx);
        EXPECT_TRUE(result);
        actions = cx.take_actions();
    }
    const module::action::SetBuiltinScrollbars* installed() const {
        if (actions.size() != 1) return nullptr;
        return actions[0].as<module::action::SetBuiltinScrollbars>();
    }
};

TEST(ScrollbarModule, SetThemeIsOneOptionalArgumentWithoutTypeOrResult) {
    const auto spec = module::ModuleSpec::of<ScrollbarModule>();
    EXPECT_EQ(spec->name, "Scrollbar");
    ASSERT_EQ(spec->functions.size(), 1u);
    const module::FunctionSpec& f = spec->functions[0];
    EXPECT_EQ(f.name, "setTheme");
    EXPECT_TRUE(f.doc.empty());
    EXPECT_EQ(f.args, (std::vector<module::ResolvedArg>{{"theme", "", true}}));
    EXPECT_TRUE(f.overloads.empty());
    EXPECT_FALSE(f.result);
    EXPECT_FALSE(f.returns_promise());
}

TEST(ScrollbarModule, SetThemeInstallsTheHookWithTheThemeOrRemovesIt) {
    struct Case {
        const char* name;
        std::vector<Json> args;
        bool theme;
    };
    const Case cases[] = {
        {"left out", {}, false},
        {"null", {Json(nullptr)}, false},
        {"a theme", {Json::parse(R"({"vertical": {"class": "w-2"}})")}, true},
        {"an empty theme", {Json::object()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SetTheme call(c.args);
        ASSERT_TRUE(call.thrown.empty()) << call.thrown;
        const auto* installed = call.installed();
        ASSERT_TRUE(installed);
        EXPECT_EQ(installed->render, &built_in);
        ASSERT_EQ(installed->state.has_value(), c.theme);
        if (c.theme) {
            EXPECT_TRUE(installed->state->holds<ScrollbarTheme>());
        }
    }
}

TEST(ScrollbarModule, ABadThemeThrowsTheBadArgumentErrorAndInstallsNothing) {
    struct Case {
        Json arg;
        const char* expected;
    };
    const Case cases[] = {
        {Json(3), "Scrollbar.setTheme: `theme`: expected an object, got "},
        {Json::parse(R"({"mode": "never"})"), "Scrollbar.setTheme: `theme`: `mode`: expected one of "},
        {Json::parse(R"({"vertical": "thin"})"), "Scrollbar.setTheme: `theme`: `vertical`: expected an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg.dump());
        const SetTheme call(std::vector<Json>{c.arg});
        EXPECT_TRUE(starts_with(call.thrown, c.expected)) << call.thrown;
        EXPECT_TRUE(call.actions.empty());
    }
}

// The hook's answers, read off the element it returns.
struct Bar {
    std::optional<ViewScrollbarProps> props;
    std::vector<std::string> warnings;
};
Bar hook(const char* own, std::optional<ScrollbarTheme> installed, bool horizontal,
         std::optional<AnyValue> other = std::nullopt) {
    kiv_core::log::Capture log;
    BuiltInScrollbar bar;
    if (own) bar.json = std::make_shared<const Json>(Json::parse(own));
    if (installed) bar.theme = AnyValue::of(*installed);
    if (other) bar.theme = other;
    bar.node = 42;
    bar.horizontal = horizontal;
    const auto element = built_in(bar);
    Bar out;
    out.warnings = log.messages("js");
    if (!element) return out;
    const auto* component = std::get_if<kiv_core::element::builder::kind::Component>(&element->kind);
    EXPECT_TRUE(component);
    if (!component) return out;
    EXPECT_EQ(component->el.name, ViewScrollbar::TYPE_NAME);
    if (const auto* props = component->el.props->get<ViewScrollbarProps>()) out.props = *props;
    return out;
}

TEST(BuiltInScrollbars, TheHookPicksTheThemeAndTheLookForTheBarsAxis) {
    const ScrollbarTheme vertical_only = *theme_of(R"({"vertical": {"class": "w-2"}, "mode": "hover"})").theme;
    const ScrollbarTheme both = *theme_of(R"({"vertical": {}, "horizontal": {"class": "h-2"}})").theme;
    struct Case {
        const char* name;
        const char* own;
        std::optional<ScrollbarTheme> installed;
        bool horizontal;
        bool bar;
    };
    const Case cases[] = {
        {"no theme, no object of its own", nullptr, std::nullopt, false, false},
        {"an installed theme with the vertical look", nullptr, vertical_only, false, true},
        {"the same theme has no horizontal look", nullptr, vertical_only, true, false},
        {"a theme without looks", nullptr, *theme_of("{}").theme, false, false},
        {"both looks, horizontal", nullptr, both, true, true},
        {"the view's own object", R"({"horizontal": {}})", std::nullopt, true, true},
        // The view's own object wins, also when it lacks the look the installed theme has.
        {"its own object lacks the look", R"({"horizontal": {}})", vertical_only, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bar bar = hook(c.own, c.installed, c.horizontal);
        EXPECT_EQ(bar.props.has_value(), c.bar);
        EXPECT_TRUE(bar.warnings.empty());
        if (!bar.props) continue;
        EXPECT_EQ(bar.props->target, ScrollbarTarget::node(42));
        EXPECT_EQ(bar.props->horizontal, c.horizontal);
    }
    const Bar themed = hook(nullptr, vertical_only, false);
    ASSERT_TRUE(themed.props);
    EXPECT_EQ(themed.props->theme, vertical_only);
}

TEST(BuiltInScrollbars, AnOwnObjectThatIsNoThemeWarnsAndAnInstalledValueOfAnotherTypeIsSilent) {
    const Bar bad = hook(R"({"mode": 3})", std::nullopt, false);
    EXPECT_FALSE(bad.props);
    ASSERT_EQ(bad.warnings.size(), 1u);
    EXPECT_TRUE(starts_with(bad.warnings[0], "`scrollbar`: `mode`: expected one of ")) << bad.warnings[0];

    const Bar other = hook(nullptr, std::nullopt, false, AnyValue::of(std::string("thin")));
    EXPECT_FALSE(other.props);
    EXPECT_TRUE(other.warnings.empty());
}

TEST(BuiltInScrollbars, TheViewScrollbarsPropsAreSetByNameAndTakenOverWhole) {
    kiv_core::element::component::TsTypes types;
    const auto rows = ViewScrollbarProps::spec(types);
    EXPECT_EQ(testing::row_names(rows), (std::vector<std::string>{"target", "horizontal", "theme"}));
    ScriptValues js;
    EXPECT_EQ(js.decoded<ScrollbarTarget>(row(rows, "target"), "null"), ScrollbarTarget::none());
    EXPECT_TRUE(starts_with(js.refusal(row(rows, "theme"), R"({"mode": 1})"), "`mode`: "));

    ViewScrollbarProps props = ViewScrollbarProps::initial();
    EXPECT_EQ(props.theme, ScrollbarTheme{});
    EXPECT_EQ(props.set("horizontal", AnyValue::of(true)), true);
    EXPECT_EQ(props.set("horizontal", AnyValue::of(true)), false);
    EXPECT_EQ(props.set("theme", AnyValue::of(ScrollbarTheme{})), false);
    EXPECT_EQ(props.set("target", AnyValue::of(ScrollbarTarget::node(3))), true);
    EXPECT_EQ(props.set("horizontal", std::nullopt), true);
    EXPECT_FALSE(props.horizontal);
    const auto unknown = props.set("scroll", std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "unknown prop `scroll`");

    ViewScrollbarProps newer = props;
    EXPECT_FALSE(props.update_from(newer));
    newer.theme.mode = ScrollbarMode::Always;
    newer.theme.vertical = ScrollbarLook{};
    EXPECT_TRUE(props.update_from(newer));
    EXPECT_EQ(props.theme, newer.theme);
}

TEST(BuiltInScrollbars, TheViewScrollbarWrapsAScrollbarMadeFromTheThemeAndLook) {
    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    auto [root, done] = reactive::create_root([]() -> bool {
        ViewScrollbarProps props;
        props.target = ScrollbarTarget::node(5);
        props.horizontal = true;
        props.theme = *theme_of(R"({"mode": "always", "minThumbLength": 12, "motion": {"exit": 90},
            "horizontal": {"class": "h-2", "thumbClass": "bg-black", "thumbStyle": {"borderRadius": 4},
                           "accessibilityLabel": "Across"}})")
                           .theme;
        const auto wrapper = ViewScrollbar::view(props, 0);
        EXPECT_EQ(wrapper.children.size(), 1u);
        if (wrapper.children.size() != 1) return false;
        const auto* component = std::get_if<kiv_core::element::builder::kind::Component>(&wrapper.children[0].kind);
        EXPECT_TRUE(component);
        if (!component) return false;
        EXPECT_EQ(component->el.name, Scrollbar::TYPE_NAME);
        const auto* bar = component->el.props->get<ScrollbarProps>();
        EXPECT_TRUE(bar);
        if (!bar) return false;
        EXPECT_EQ(bar->scroll.get_untracked(), ScrollbarTarget::node(5));
        EXPECT_EQ(bar->axis.get_untracked(), Axis::Horizontal);
        EXPECT_EQ(bar->mode.get_untracked(), ScrollbarMode::Always);
        EXPECT_EQ(bar->motion.get_untracked().exit, 90);
        EXPECT_EQ(bar->min_thumb_length.get_untracked(), Points(12));
        EXPECT_EQ(bar->thumb_class.get_untracked(), SharedString("bg-black"));
        EXPECT_EQ(bar->thumb_style.get_untracked(), testing::style_of(R"({"borderRadius": 4})"));
        EXPECT_EQ(bar->accessibility_label.get_untracked(), SharedString("Across"));
        return true;
    });
    EXPECT_TRUE(done);
    root.dispose();
}

}  // namespace
}  // namespace kiv_base::scrollbar
