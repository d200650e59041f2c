// The script environment through a real script host: the engine's reports reaching the accessors
// and the effects that read them, the colour-scheme override, tokens and themes, the setup call,
// the platform object and `select`, the re-exported natives, and reduced motion.
#include "kiv-core/animation/motion.h"
#include "kiv-core/js/animation.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-js/env/env.h"
#include "kiv-js/tests/script_host_vm.h"

#include <gtest/gtest.h>

namespace kiv_js::env {
namespace {

using kiv_core::geometry::Points;
using kiv_core::platform::Environment;
using kiv_core::platform::Idiom;
using kiv_core::platform::OsKind;
using kiv_js::testing::ScriptHostVm;
using Lines = std::vector<std::string>;

Environment phone() {
    Environment e;
    e.window_size = {Points(390), Points(844)};
    e.safe_area = {Points(47), Points(0), Points(34), Points(0)};
    e.font_scale = 1.1f;
    e.pixel_ratio = 3;
    return e;
}

// Every value an effect sees, one run per line.
constexpr const char* WATCH_ALL = R"(
    import { effect, colorScheme, fontScale, windowSize, pixelRatio, locale, lifecycle, localeSettings,
             reduceMotion, screenReaderEnabled, shadersAvailable, fpsEnabled } from "kiv";
    globalThis.seen = [];
    effect(() => seen.push([colorScheme(), fontScale(), windowSize(), pixelRatio(), locale(), lifecycle(),
                            reduceMotion(), screenReaderEnabled(), shadersAvailable(), fpsEnabled()]));
    globalThis.tz = [];
    effect(() => tz.push(localeSettings() && localeSettings().timeZone));
)";

TEST(ScriptEnvironment, TheFirstReportWritesEveryValueAndAnIdenticalOneNothing) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(WATCH_ALL), "");
    EXPECT_EQ(vm.json("seen"), "[[null,null,null,null,null,null,null,null,null,false]]");
    vm.host->set_environment(phone());
    EXPECT_EQ(vm.json("seen.length"), "2") << "one batch, one run";
    EXPECT_EQ(vm.json("seen[1]"),
              R"(["light",1.1,{"width":390,"height":844},3,"en-US","active",false,false,true,false])");
    EXPECT_EQ(vm.json("tz"), R"([null,"UTC"])");
    vm.host->set_environment(phone());
    EXPECT_EQ(vm.json("seen.length"), "2");
    EXPECT_EQ(vm.json("tz.length"), "2");
    // One change reaches its readers only.
    Environment dark = phone();
    dark.dark = true;
    vm.host->set_environment(dark);
    EXPECT_EQ(vm.json("[seen.length, seen[2][0], tz.length]"), R"([3,"dark",2])");
    vm.host->set_fps_enabled(true);
    EXPECT_EQ(vm.json("seen[3][9]"), "true");
}

TEST(ScriptEnvironment, SingleFloatsReachScriptsAsTheirShortestDecimal) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle("import { fontScale, pixelRatio } from 'kiv'; globalThis.f = fontScale; globalThis.p = pixelRatio;"), "");
    const std::vector<std::pair<float, const char*>> rows = {
        {1.1f, "1.1"}, {0.1f, "0.1"}, {2.0f, "2"}, {-0.0f, "0"}, {1e-7f, "1e-7"}, {16777216.0f, "16777216"}};
    for (auto [value, text] : rows) {
        Environment e = phone();
        e.font_scale = value;
        vm.host->set_environment(e);
        EXPECT_EQ(vm.json("f()"), text) << value;
    }
    EXPECT_TRUE(vm.holds("Number.isInteger(p()) && p() === 3"));
}

TEST(ScriptEnvironment, TheOverrideDecidesTheSchemeAndTellsTheRoot) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(R"(
        import { colorScheme, setColorScheme, effect } from "kiv";
        globalThis.setColorScheme = setColorScheme;
        globalThis.schemes = [];
        effect(() => schemes.push(colorScheme()));
    )"),
              "");
    vm.host->set_environment(phone());
    (void)vm.ops();
    ASSERT_EQ(vm.json("setColorScheme('dark')"), "undefined");
    const auto sent = vm.root_props<kiv_core::ops::prop::Appearance>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, kiv_core::ops::Appearance::Dark);
    for (bool dark : {true, false}) {
        Environment e = phone();
        e.dark = dark;
        vm.host->set_environment(e);
    }
    EXPECT_EQ(vm.json("schemes"), R"([null,"light","dark"])") << "the system's changes do not show under the override";
    ASSERT_EQ(vm.json("setColorScheme('system')"), "undefined");
    EXPECT_EQ(vm.json("schemes[schemes.length - 1]"), R"("light")");
    EXPECT_EQ(vm.json("setColorScheme('Dark')"), R"(throws: TypeError: setColorScheme: expected "light", "dark" or "system")");
    EXPECT_EQ(vm.json("setColorScheme()"), R"(throws: TypeError: setColorScheme: expected "light", "dark" or "system")");
}

TEST(ScriptEnvironment, TokensFollowTheAppearanceAndTheirRevision) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(R"(
        import { token, setColorScheme, effect } from "kiv";
        globalThis.setColorScheme = setColorScheme;
        globalThis.token = token;
        globalThis.accents = [];
        effect(() => accents.push(token("accent")));
    )"),
              "");
    auto tokens = std::make_shared<kiv_core::element::tokens::Tokens>();
    tokens->set_color("accent", kiv_core::element::style::AdaptiveColor::rgb(0x112233, 0xaabbcc));
    tokens->set_number("radius", 0.1f);
    tokens->set_font("body", "Inter");
    vm.host->set_tokens(tokens);
    vm.host->set_tokens(std::make_shared<kiv_core::element::tokens::Tokens>(*tokens));
    EXPECT_EQ(vm.json("accents"), R"([null,"#112233ff"])") << "an equal set changes nothing";
    vm.json("setColorScheme('dark')");
    EXPECT_EQ(vm.json("accents[accents.length - 1]"), R"("#aabbccff")");
    vm.json("setColorScheme('light')");
    EXPECT_EQ(vm.json("accents[accents.length - 1]"), R"("#112233ff")");
    EXPECT_EQ(vm.json("[token('radius'), token('body'), token('nothing'), token({ toString() { throw 1; } })]"),
              R"([0.1,"Inter",null,null])");
}

TEST(ScriptEnvironment, SetThemeSendsTheThemeAndRefusesWhatIsNoTheme) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle("import { setTheme } from 'kiv'; globalThis.setTheme = setTheme;"), "");
    (void)vm.ops();
    EXPECT_EQ(vm.json("setTheme(null)"), "undefined");
    auto themes = vm.root_props<kiv_core::ops::prop::UiTheme>();
    ASSERT_EQ(themes.size(), 1u);
    EXPECT_EQ(themes[0].value, R"({"cssVars":{}})");
    EXPECT_EQ(vm.json("setTheme({ cssVars: { light: { accent: '#fff' } } })"), "undefined");
    themes = vm.root_props<kiv_core::ops::prop::UiTheme>();
    ASSERT_EQ(themes.size(), 1u);
    EXPECT_EQ(themes[0].value, R"({"cssVars":{"light":{"accent":"#fff"}}})");
    EXPECT_EQ(vm.json("setTheme(5)"), "throws: TypeError: setTheme: expected a theme ({ cssVars }) or null");
    EXPECT_TRUE(vm.root_props<kiv_core::ops::prop::UiTheme>().empty());
    // After the setup call's theme, null goes back to it.
    ASSERT_EQ(vm.bundle(R"(import { setup } from "kiv:rt"; setup(undefined, '{"cssVars":{"dark":{}}}', "x");)"), "");
    (void)vm.ops();
    vm.json("setTheme(null)");
    themes = vm.root_props<kiv_core::ops::prop::UiTheme>();
    ASSERT_EQ(themes.size(), 1u);
    EXPECT_EQ(themes[0].value, R"({"cssVars":{"dark":{}}})");
}

TEST(ScriptEnvironment, SetupAppliesThemesAppearanceStatusBarAndAppInfo) {
    ScriptHostVm vm;
    kiv_core::log::Capture log;
    vm.host->set_environment(phone());
    ASSERT_EQ(vm.bundle(R"(
        import { setup } from "kiv:rt";
        import { appInfo, colorScheme } from "kiv";
        globalThis.appInfo = appInfo; globalThis.colorScheme = colorScheme; globalThis.setup = setup;
        setup(".a{}", '{"cssVars":{}}', "dark", '{"style":"light"}',
              '{"id":"app.test","name":"Test","version":"1.2","build":7,"development":true,"extra":1}');
    )"),
              "");
    std::vector<std::string> seen;
    for (const auto& op : vm.ops()) {
        if (const auto* set = std::get_if<kiv_core::ops::op::SetProp>(&op); set && set->node == 1)
            seen.push_back(std::string(set->prop->variant_name()));
        if (const auto* command = std::get_if<kiv_core::ops::op::Command>(&op))
            seen.push_back(kiv_core::ops::debug_text(command->command).substr(0, 12));
    }
    EXPECT_EQ(seen, (Lines{"ClassTheme", "UiTheme", "SetStatusBar", "Appearance"}));
    EXPECT_EQ(vm.json("colorScheme()"), R"("dark")");
    EXPECT_EQ(vm.json("appInfo()"), R"({"id":"app.test","name":"Test","version":"1.2","build":7,"development":true})");
    // A malformed app info is logged and changes nothing; so is one with a key given twice.
    for (const char* bad : {R"('{"name":5}')", R"('{"id":"a","id":"b"}')", "'not json'"}) {
        ASSERT_EQ(vm.json(std::string("setup(undefined, undefined, 'keep', 'no json', ") + bad + ")"), "undefined");
    }
    EXPECT_EQ(vm.json("appInfo().id"), R"("app.test")");
    const auto warnings = log.messages("kiv_js::env");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[1], "appInfo: a key is given twice, ignored");
    EXPECT_EQ(vm.json("colorScheme()"), R"("dark")") << "an unknown appearance leaves it";
}

TEST(ScriptEnvironment, ThePlatformObjectAndSelect) {
    struct Row {
        OsKind os;
        Idiom idiom;
        const char* platform;
        const char* selected;
    };
    const std::vector<Row> rows = {
        {OsKind::Android, Idiom::Phone, R"({"name":"android","os":"android","version":"14","idiom":"phone","desktop":false,"catalyst":false})", "1"},
        {OsKind::Macos, Idiom::Mac, R"({"name":"macos","os":"macos","version":"14.2","idiom":"desktop","desktop":true,"catalyst":false})", "1"},
        {OsKind::Web, Idiom::Phone, R"({"name":"web","os":"web","version":"14.2","idiom":"phone","desktop":false,"catalyst":false})", "2"},
        {OsKind::Ios, Idiom::Desktop, R"({"name":"ios","os":"ios","version":"14.2","idiom":"phone","desktop":false,"catalyst":false})", "1"},
        {OsKind::Web, Idiom::Terminal, R"({"name":"web","os":"web","version":"14.2","idiom":"terminal","desktop":true,"catalyst":false})", "2"},
    };
    for (const Row& row : rows) {
        ScriptHostVm vm;
        Environment e = phone();
        e.os = row.os;
        e.idiom = row.idiom;
        e.os_major = 14;
        e.os_minor = 2;
        vm.host->set_environment(e);
        ASSERT_EQ(vm.bundle("import { platform } from 'kiv'; globalThis.platform = platform;"), "");
        EXPECT_EQ(vm.json("platform"), row.platform);
        EXPECT_EQ(vm.json("platform.select({ native: 1, default: 2 })"), row.selected);
        EXPECT_EQ(vm.json("platform.select({ desktop: 'd', mobile: 'm' })"),
                  std::string(row.platform).find("\"desktop\":true") != std::string::npos ? R"("d")" : R"("m")");
        EXPECT_EQ(vm.json("[platform.select(5), platform.select({}), platform.select.length]"), "[null,null,1]");
    }
}

TEST(ScriptEnvironment, APlatformImportedBeforeAnyReportDescribesTheDefault) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle("import { platform } from 'kiv'; globalThis.platform = platform;"), "");
    EXPECT_EQ(vm.json("[platform.os, platform.idiom, platform.version]"), R"(["ios","phone","0.0"])");
}

TEST(ScriptEnvironment, DisplaysAndTheMainWindowState) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle("import { displays } from 'kiv/desktop'; globalThis.displays = displays;"), "");
    EXPECT_EQ(vm.json("displays()"), "[]");
    kiv_core::desktop::window_state::Display d;
    d.name = "Built-in";
    d.id = 7;
    d.bounds = {{Points(0), Points(0)}, {Points(1440), Points(900)}};
    d.scale_factor = 2;
    d.primary = true;
    vm.host->set_displays(std::make_shared<const std::vector<kiv_core::desktop::window_state::Display>>(
        std::vector<kiv_core::desktop::window_state::Display>{d}));
    EXPECT_EQ(vm.json("displays()"),
              R"([{"id":7,"name":"Built-in","bounds":{"x":0,"y":0,"width":1440,"height":900},)"
              R"("visibleBounds":{"x":0,"y":0,"width":0,"height":0},"scaleFactor":2,"refreshRate":null,"primary":true}])");
}

TEST(ScriptEnvironment, RuntimeNativesAreReexportedByExactName) {
    ScriptHostVm vm;
    vm.host->set_environment(phone());
    // The registry of the framework's "kiv" set re-exports these natives.
    ASSERT_EQ(vm.bundle(R"(
        import { safeArea, safeAreaInsets, keyboardFrame } from "kiv";
        globalThis.r = { safeArea, safeAreaInsets, keyboardFrame };
    )"),
              "");
    EXPECT_EQ(vm.json("r.safeArea()"), R"({"top":47,"right":0,"bottom":34,"left":0})");
    EXPECT_EQ(vm.json("[r.safeAreaInsets.name, r.safeAreaInsets.length, r.safeAreaInsets() === r.safeArea]"),
              R"(["safeAreaInsets",0,true])");
    EXPECT_EQ(vm.json("r.keyboardFrame()"), R"({"height":0,"duration":250})");
}

TEST(ScriptEnvironment, ReexportNamesAreCaseSensitive) {
    ScriptHostVm vm;
    EXPECT_TRUE(reexports("safeArea"));
    EXPECT_FALSE(reexports("safearea"));
    EXPECT_TRUE(reexports("NavStack"));
    EXPECT_FALSE(reexports("navstack"));
    // Made by name: functions of their declared length, named as asked.
    ASSERT_EQ(vm.bundle(R"(
        import { createNavStack, NavStack, NavPage, Dialog } from "kiv";
        globalThis.shapes = [createNavStack, NavStack, NavPage, Dialog].map((f) => `${f.name}/${f.length}`);
    )"),
              "");
    EXPECT_EQ(vm.json("shapes"), R"(["createNavStack/1","NavStack/1","NavPage/1","Dialog/1"])");
}

TEST(ScriptEnvironment, ReducedMotionComesFromTheEnvironment) {
    for (bool reduce : {false, true}) {
        ScriptHostVm vm;
        Environment e = phone();
        e.reduce_motion = reduce;
        vm.host->set_environment(e);
        (void)vm.ops();
        ASSERT_EQ(vm.bundle("import { createMotion } from 'kiv'; createMotion({ enter: 'fadeIn' });"), "");
        std::optional<kiv_core::animation::ops::op::StartComposite> start;
        for (const auto& op : vm.ops())
            if (const auto* a = std::get_if<kiv_core::ops::op::Animation>(&op))
                if (const auto* s = std::get_if<kiv_core::animation::ops::op::StartComposite>(&a->op->op)) start = *s;
        ASSERT_TRUE(start) << reduce;
        const auto spec = kiv_core::js::animation::motion_spec(kiv_core::js::animation::tables()["motions"]["fadeIn"]);
        ASSERT_TRUE(spec.has_value());
        // The motion's nine channels are the first values the fresh VM made.
        const kiv_core::animation::motion::ChannelNodes nodes{2, 4, 6, 8, 10, 12, 14, 16, 18};
        EXPECT_EQ(start->composite, spec->composite(nodes, reduce)) << reduce;
    }
}

}  // namespace
}  // namespace kiv_js::env
