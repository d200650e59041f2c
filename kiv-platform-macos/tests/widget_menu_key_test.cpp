// A context menu opened from the keyboard, played on the application stage: the user moves the
// focus onto a region with a context menu and presses the menu key or Shift-F10, and the menu opens
// below the region with its first item highlighted; Escape closes it again. A screen reader's
// request for the menu opens it the same way. A native page with the component library's context
// menu, and a script bundle with one that hears the menu open and close.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-base/kit/popup/reason.h"
#include "kiv-base/menu/context_menu.h"
#include "kiv-base/menu/item.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/window/ax_export.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace key = kiv_host::window::key;
namespace modifier = kiv_host::window::modifier;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::element::style::AdaptiveColor;

builder::ElNode menu_key_slot(const char* name, builder::ElNode content) {
    builder::ElNode holder;
    holder.kind = builder::kind::Named{name};
    holder.children.push_back(std::move(content));
    return holder;
}

// A story row with a context menu of three items; the menu's events are shown in a line of text
// further down, below where the menu opens, so that what the component heard is on the page.
struct MenuKeyPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::MenuKeyPage";
    static builder::ElNode view(Props&, uint32_t) {
        auto heard = kiv_core::element::reactive::signal(std::string("heard:"));
        auto listener = builder::Listener<kiv_base::menu::MenuEvent>::of_event([heard](const kiv_base::menu::MenuEvent& e) {
            using Kind = kiv_base::menu::MenuEvent::Kind;
            if (e.kind == Kind::Position) return;
            std::string line = e.kind == Kind::OpenChange
                                   ? fmt::format("openChange {} {}", e.open, kiv_base::popup::reason_name(e.reason))
                                   : std::string(e.name());
            heard.set(heard.get_untracked() + " " + line);
        });
        auto props = kiv_base::menu::ContextMenuProps::initial();
        props.popup_class = Prop<std::optional<SharedString>>(SharedString("p-1 bg-[#f8fafc] border border-[#94a3b8] rounded-md"));
        builder::ElNode menu =
            component::ComponentElement<kiv_base::menu::ContextMenu>(std::move(props)).on_event(listener).into_element();
        menu.children.push_back(menu_key_slot(
            "trigger", builder::View()
                           .focusable(true)
                           .app_class(SharedString("w-48 h-10 px-3 justify-center bg-[#334155] focus:bg-[#b45309]"))
                           .child(builder::Text(SharedString("A story"))
                                      .text_size(14)
                                      .text_color(AdaptiveColor::rgb(0xffffff, 0xffffff)))
                           .into_element()));
        for (const char* label : {"Mark read", "Share", "Delete"}) {
            builder::ElNode item = component::ComponentElement<kiv_base::menu::MenuItem>(
                                       kiv_base::menu::MenuItemProps::initial())
                                       .into_element();
            item.children.push_back(builder::View()
                                        .app_class(SharedString("w-32 h-6 px-2 justify-center focus:bg-[#bfdbfe]"))
                                        .child(builder::Text(SharedString(label)).text_size(12))
                                        .into_element());
            menu.children.push_back(std::move(item));
        }
        return builder::View()
            .app_class(SharedString("flex-1 flex-col items-start p-4 gap-2 bg-[#ffffff]"))
            .child(std::move(menu))
            .child(builder::Text([heard] { return SharedString(heard.get()); }).text_size(11).mt(100));
    }
};

StageOptions menu_key_window() {
    StageOptions options;
    options.width = 320;
    options.height = 200;
    options.name = "Menus";
    return options;
}

// The text inside the view that has the keyboard, or "" when no node view has it.
std::string menu_key_focused_text(AppStage& stage) {
    auto root = stage.root_view();
    auto responder = root ? root->first_responder() : nullptr;
    auto* focused = view::KivView::from(responder.get());
    if (!focused || focused == root.get()) return "";
    std::vector<view::KivView*> pending{focused};
    while (!pending.empty()) {
        auto* v = pending.back();
        pending.pop_back();
        if (v->state().text && v->state().text->text) return v->state().text->text->text;
        auto children = v->child_views();
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(it->get());
    }
    return "";
}

bool menu_key_shows(const AppStage& stage, std::string_view text) {
    auto found = stage.find_text(text);
    return found && !found->hidden && found->frame.width > 0;
}

// The line of what the menu heard, or "" when none shows.
std::string menu_key_heard(const AppStage& stage) {
    for (const auto& t : stage.texts())
        if (t.rfind("heard:", 0) == 0) return t;
    return "";
}

// The view that holds the text (its parent node view), as mounted now.
std::optional<MountedView> menu_key_holder_of(const AppStage& stage, std::string_view text) {
    const auto views = stage.mounted();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].text != text) continue;
        for (size_t k = i; k-- > 0;)
            if (views[k].depth < views[i].depth) return views[k];
    }
    return std::nullopt;
}

TEST(WidgetMenuKey, TheMenuKeyOnTheFocusedRegionOpensItsMenuAndEscapeClosesIt) {
    struct Case {
        const char* name;
        uint16_t code;
        uint32_t modifiers;
    };
    for (const Case c : {Case{"Shift-F10", key::F10, modifier::SHIFT}, Case{"the menu key", key::CONTEXT_MENU, 0}}) {
        SCOPED_TRACE(c.name);
        AppStage stage(component::Root::of<MenuKeyPage>([] { return component::NoProps{}; }), menu_key_window());
        ASSERT_TRUE(stage.started()) << stage.listing();
        EXPECT_FALSE(menu_key_shows(stage, "Share")) << stage.listing();
        // Nothing has the keyboard yet: the key asks nothing of the region.
        ASSERT_TRUE(stage.key(c.code, "", c.modifiers));
        EXPECT_FALSE(menu_key_shows(stage, "Share")) << stage.listing();
        // Tab moves the keyboard onto the region; the key opens its menu below it.
        ASSERT_TRUE(stage.key(key::TAB));
        ASSERT_EQ(menu_key_focused_text(stage), "A story") << stage.listing();
        ASSERT_TRUE(stage.key(c.code, "", c.modifiers));
        ASSERT_TRUE(menu_key_shows(stage, "Share")) << stage.listing();
        EXPECT_EQ(menu_key_heard(stage), "heard: openChange true contextMenu open") << stage.listing();
        // The region is 40 high at (16, 16): the panel starts at its bottom-left corner, the first
        // row inside the panel's padding and border.
        const auto first = menu_key_holder_of(stage, "Mark read");
        ASSERT_TRUE(first);
        EXPECT_EQ(first->frame.x, 16 + 5) << stage.listing();
        EXPECT_EQ(first->frame.y, 16 + 40 + 5) << stage.listing();
        // Opened without a pointer, the menu highlights its first item.
        EXPECT_EQ(menu_key_focused_text(stage), "Mark read") << stage.listing();
        if (c.code == key::F10) {
            auto match = kiv_host::testing::compare_to_reference(
                *stage.screenshot(), "kiv-platform-macos/tests/reference/widget_menu_key.png",
                {.channel = 2, .pixel_share = 0.002});
            EXPECT_TRUE(match) << match.message;
        }
        // Escape closes the menu and gives the keyboard back to the region.
        ASSERT_TRUE(stage.key(key::ESCAPE));
        EXPECT_FALSE(menu_key_shows(stage, "Share")) << stage.listing();
        EXPECT_EQ(menu_key_heard(stage), "heard: openChange true contextMenu open cancel openChange false cancel close")
            << stage.listing();
        EXPECT_EQ(menu_key_focused_text(stage), "A story") << stage.listing();
    }
}

TEST(WidgetMenuKey, AScreenReadersRequestForTheMenuOpensIt) {
    AppStage stage(component::Root::of<MenuKeyPage>([] { return component::NoProps{}; }), menu_key_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto* exported = stage.host().headless_ax().adapter(&stage.window());
    ASSERT_TRUE(exported);
    const auto holder = menu_key_holder_of(stage, "A story");
    ASSERT_TRUE(holder) << stage.listing();
    const uint32_t region = holder->id;
    const uint32_t label = stage.find_text("A story")->id;
    // The exported tree offers the request on the region only.
    ASSERT_TRUE(exported->node(region));
    EXPECT_TRUE(exported->node(region)->shows_menu);
    ASSERT_TRUE(exported->node(label));
    EXPECT_FALSE(exported->node(label)->shows_menu);
    exported->show_menu(label);
    ASSERT_TRUE(stage.settle());
    EXPECT_FALSE(menu_key_shows(stage, "Share")) << stage.listing();
    exported->show_menu(region);
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(menu_key_shows(stage, "Share")) << stage.listing();
    EXPECT_EQ(menu_key_heard(stage), "heard: openChange true contextMenu open") << stage.listing();
    EXPECT_EQ(menu_key_focused_text(stage), "Mark read") << stage.listing();
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_FALSE(menu_key_shows(stage, "Share")) << stage.listing();
}

constexpr std::string_view MENU_KEY_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { ContextMenu, MenuItem } from "kiv/base";

const heard = signal("heard:");
const note = (line) => heard.set(heard() + " " + line);

function label(text, style) {
  const t = element("text");
  prop(t, "style", style);
  insert(t, text);
  return t;
}

function item(text) {
  const row = element("view");
  prop(row, "class", "w-32 h-6 px-2 justify-center focus:bg-[#bfdbfe]");
  append(row, label(text, { fontSize: 12 }));
  return MenuItem({ onSelect: () => note("select " + text), children: row });
}

function Page() {
  const page = element("view");
  prop(page, "class", "flex-1 flex-col items-start p-4 gap-2 bg-[#ffffff]");
  const trigger = element("view");
  prop(trigger, "focusable", true);
  prop(trigger, "class", "w-48 h-10 px-3 justify-center bg-[#334155] focus:bg-[#b45309]");
  append(trigger, label("A story", { fontSize: 14, color: "#ffffff" }));
  append(page, ContextMenu({
    trigger,
    popupClass: "p-1 bg-[#f8fafc] border border-[#94a3b8] rounded-md",
    onOpenChange: (e) => note(`openChange ${e.open} ${e.reason}`),
    onOpen: () => note("open"),
    onCancel: () => note("cancel"),
    onClose: () => note("close"),
    children: [item("Mark read"), item("Share"), item("Delete")],
  }));
  const line = element("text");
  prop(line, "style", { fontSize: 11, marginTop: 100 });
  insert(line, () => heard());
  append(page, line);
  return page;
}

mount(Page);
)";

// Whether a panel shows at the region's bottom-left corner, (16, 56), beside the page.
bool menu_key_panel_shows(const AppStage& stage) {
    for (const auto& v : stage.mounted())
        if (v.depth == 1 && v.frame.x == 16 && v.frame.y == 56 && !v.hidden) return true;
    return false;
}

// How often `part` comes in what the menu heard.
size_t menu_key_heard_count(const AppStage& stage, std::string_view part) {
    const auto heard = menu_key_heard(stage);
    size_t count = 0;
    for (auto at = heard.find(part); at != std::string::npos; at = heard.find(part, at + part.size())) ++count;
    return count;
}

TEST(WidgetMenuKey, AScriptsContextMenuOpensFromTheKeyboardAndTheScriptHearsItOpenAndClose) {
    auto options = menu_key_window();
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(MENU_KEY_BUNDLE);
    options.script = std::move(script);
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_FALSE(menu_key_panel_shows(stage)) << stage.listing();
    ASSERT_TRUE(stage.key(key::TAB));
    ASSERT_EQ(menu_key_focused_text(stage), "A story") << stage.listing();
    ASSERT_TRUE(stage.key(key::F10, "", modifier::SHIFT));
    EXPECT_TRUE(menu_key_panel_shows(stage)) << stage.listing();
    EXPECT_EQ(menu_key_heard_count(stage, "openChange true contextMenu"), 1u) << stage.listing();
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_FALSE(menu_key_panel_shows(stage)) << stage.listing();
    EXPECT_EQ(menu_key_heard_count(stage, "cancel openChange false cancel"), 1u) << stage.listing();
    EXPECT_EQ(menu_key_heard_count(stage, "close"), 1u) << stage.listing();
    EXPECT_EQ(menu_key_focused_text(stage), "A story") << stage.listing();
    // The menu key opens it again.
    ASSERT_TRUE(stage.key(key::CONTEXT_MENU));
    EXPECT_TRUE(menu_key_panel_shows(stage)) << stage.listing();
    EXPECT_EQ(menu_key_heard_count(stage, "openChange true contextMenu"), 2u) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
