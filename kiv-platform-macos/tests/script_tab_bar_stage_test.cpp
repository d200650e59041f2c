// The mobile tab bar as a script developer meets it: on this desktop a bundle's TabBar takes no
// space at all; on a phone system (the environment the platform reports says iOS or Android) it is
// the platform's bar, the native view "kiv/tab-bar", given the items, the selected index, whether it
// is hidden and the theme's primary colour, and a tab the bar reports picked reaches the script as
// "change". The phone's own bar is the mobile platform layer's; here the application registers a
// native view under that name that writes down what it is given.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/app/shell.h"
#include "kiv-platform-macos/native/component.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv_macos_app/root/native_root.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

constexpr std::string_view TAB_BAR_BUNDLE = R"(
import { element, insert, append, prop, cond } from "kiv:rt";
import { signal, mount } from "kiv";
import { TabBar } from "kiv/mobile";

const shown = signal(false);
const selected = signal(0);
const picked = signal("no pick");

function band(color, text) {
  const view = element("view");
  prop(view, "style", { height: 40, backgroundColor: color });
  const t = element("text");
  prop(t, "style", { fontSize: 14, color: "#ffffff" });
  insert(t, text);
  append(view, t);
  return view;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const opener = band("#3060c0", "Show bar");
  prop(opener, "onPress", () => shown.set(true));
  append(page, opener);
  // The bar comes when asked for, in a holder of its own between the two bands.
  const holder = element("view");
  append(page, holder);
  insert(holder, cond(() => shown(), () => TabBar({
    items: [{ title: "Home" }, { title: "Feeds", icon: "rss" }],
    get selectedIndex() { return selected(); },
    onChange: (e) => { picked.set("picked " + e.index); selected.set(e.index); },
  })));
  append(page, band("#c04030", "Below"));
  const line = element("text");
  prop(line, "style", { fontSize: 14, color: "#202020" });
  insert(line, () => picked());
  append(page, line);
  return page;
}

mount(Page);
)";

// What the bar the application registered was given, and how it reports a pick.
struct BarRecord {
    int made = 0;
    std::map<std::string, std::string> props;
    std::vector<std::string> tints;
    std::vector<std::string> selected;
    std::optional<kiv_engine::driver::EngineControl> control;
    uint32_t node = 0;
};
BarRecord* BAR = nullptr;

class RecordedBar final : public native::NativeComponent {
public:
    explicit RecordedBar(native::ComponentContext context)
        : m_view(std::make_shared<view::NativeView>(view::ViewClass::Foreign)) {
        ++BAR->made;
        BAR->control = context.control;
        BAR->node = context.node;
    }
    std::shared_ptr<view::NativeView> view() override { return m_view; }
    void set_prop(std::string_view name, const std::optional<kiv_core::element::Json>& value) override {
        const std::string text = value ? value->dump() : "removed";
        BAR->props[std::string(name)] = text;
        if (name == "tint") BAR->tints.push_back(text);
        if (name == "selectedIndex") BAR->selected.push_back(text);
    }
    void command(std::string_view, const kiv_core::element::Json&) override {}
    void set_animated_number(std::string_view, double) override {}
    void set_animated_color(std::string_view, uint32_t) override {}

private:
    std::shared_ptr<view::NativeView> m_view;
};

void register_bar(view::NativeViewTable& table) {
    table.add("kiv/tab-bar", [](native::ComponentContext context) { return std::make_unique<RecordedBar>(std::move(context)); });
}

class ScriptTabBar : public ::testing::Test {
public:
    void SetUp() override {
        BAR = &record;
        app::set_components(&register_bar);
    }
    void TearDown() override {
        app::set_components(nullptr);
        BAR = nullptr;
    }
    static StageOptions window() {
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        script->bundle = std::string(TAB_BAR_BUNDLE);
        StageOptions options;
        options.width = 320;
        options.height = 240;
        options.name = "Tab bar";
        options.script = std::move(script);
        return options;
    }
    // The platform reports the system the application runs on, as the phone's platform layer would.
    static bool report_system(AppStage& stage, kiv_core::platform::OsKind os) {
        kiv_core::platform::Environment env = stage.shell().link().environment();
        env.os = os;
        env.idiom = kiv_core::platform::Idiom::Phone;
        stage.shell().link().set_environment(std::move(env));
        return stage.settle();
    }
    static double top_of(const AppStage& stage, std::string_view text) {
        auto found = stage.find_text(text);
        return found ? found->frame.y : -1;
    }

protected:
    BarRecord record;
};

TEST_F(ScriptTabBar, OnThisDesktopTheBarTakesNoSpaceAndMakesNoNativeView) {
    AppStage stage(component::Root{}, window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    const double before = top_of(stage, "Below");
    ASSERT_EQ(before, 40) << stage.listing();
    const size_t views = stage.mounted().size();
    ASSERT_TRUE(stage.click_text("Show bar")) << stage.listing();
    EXPECT_EQ(top_of(stage, "Below"), before) << stage.listing();
    EXPECT_EQ(record.made, 0);
    // The bar's one view is there, hidden and without size.
    const std::vector<MountedView> mounted = stage.mounted();
    EXPECT_EQ(mounted.size(), views + 1) << stage.listing();
    const auto bar = std::find_if(mounted.begin(), mounted.end(), [](const MountedView& v) {
        return v.frame.height == 0 && v.frame.width == 0 && v.text.empty() && v.depth > 1;
    });
    EXPECT_NE(bar, mounted.end()) << stage.listing();
}

TEST(ScriptTabBarSystems, ABarTheSystemHasIsTheNativeViewWithTheGivenProps) {
    for (kiv_core::platform::OsKind os : {kiv_core::platform::OsKind::Ios, kiv_core::platform::OsKind::Android}) {
        BarRecord record;
        BAR = &record;
        app::set_components(&register_bar);
        struct Unset {
            ~Unset() {
                app::set_components(nullptr);
                BAR = nullptr;
            }
        } unset;
        AppStage stage(component::Root{}, ScriptTabBar::window());
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(ScriptTabBar::report_system(stage, os));
        ASSERT_TRUE(stage.click_text("Show bar")) << stage.listing();
        ASSERT_EQ(record.made, 1) << stage.listing();
        EXPECT_EQ(record.props["items"], R"([{"title":"Home"},{"title":"Feeds","icon":"rss"}])");
        EXPECT_EQ(record.props["selectedIndex"], "0");
        EXPECT_EQ(record.props["hidden"], "false");
        ASSERT_EQ(record.tints.size(), 1u);
        EXPECT_NE(record.tints[0], "null") << "the library's theme has a primary colour";

        // The bar reports a pick: the script hears it and selects the tab, which the bar is told.
        ASSERT_TRUE(record.control);
        record.control->dispatch_event(record.node, kiv_core::ops::EventKind::NativeEvent,
                                       kiv_core::ops::EventPayload::native(kiv_core::element::SharedString("change"),
                                                                           kiv_core::element::Json(1)));
        ASSERT_TRUE(stage.settle());
        EXPECT_TRUE(stage.find_text("picked 1")) << stage.listing();
        EXPECT_EQ(record.selected, (std::vector<std::string>{"0", "1"}));
        // A report that is no whole index is no pick.
        for (const char* data : {"-1", "1.5", "\"2\""}) {
            record.control->dispatch_event(record.node, kiv_core::ops::EventKind::NativeEvent,
                                           kiv_core::ops::EventPayload::native(kiv_core::element::SharedString("change"),
                                                                               kiv_core::element::Json::parse(data)));
            ASSERT_TRUE(stage.settle());
        }
        EXPECT_TRUE(stage.find_text("picked 1")) << stage.listing();
        EXPECT_EQ(record.selected.size(), 2u) << "selecting the selected tab again tells the bar nothing";

        // In dark appearance the bar's tint is the theme's dark primary colour.
        ASSERT_TRUE(stage.set_dark(true));
        ASSERT_EQ(record.tints.size(), 2u);
        EXPECT_NE(record.tints[1], record.tints[0]);
        EXPECT_NE(record.tints[1], "null");
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
